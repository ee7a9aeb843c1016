/*
 * Checks the compact form of a snapshot after a profile rename: when only the reference and name
 * of fixtures changed, PmProfileRenameDelta can rebuild the old snapshot from the renamed
 * document. The first test calls make on a finished snapshot and document, then rebuilds before
 * and after settle. The second lets write change the document through a callback and looks at
 * whether the snapshot was stripped or left whole. Maps are compared as property list bytes, so a
 * changed number type counts as a difference.
 */
#include "pixelmap/model/PmProfileRenameDelta.h"

#include "platform/PropertyList.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

QVariantMap deltaEntry(const QString& reference, const QString& name, const QVariant& address) {
    return {{"fix_addr", address}, {"fix_name", name}, {"fix_reference", reference}};
}

// The document sits under pixDict, beside a key that is not part of it; a rebuilt snapshot has to
// carry that key as well.
QVariantMap deltaSnapshot(const QVariantList& fixtures) {
    const QVariantMap context{{"context", QVariantMap{{"unique_id", qint64(0)}}}, {"fixtures", fixtures}};
    return {{"pixDict", QVariantMap{{"contexts", QVariantList{context}}, {"pmapVersion", qint64(3)}}},
            {"viewingProtocol", qint64(0)}};
}

QVariantMap deltaDocument(const QVariantList& fixtures) { return deltaSnapshot(fixtures)["pixDict"].toMap(); }

// Types and all: an integer that came back as a real would be written so.
QByteArray deltaBytes(const QVariantMap& map) { return PropertyList::write(map, PropertyList::Format::Xml); }

}  // namespace

TEST(PmProfileRenameDelta, OnlyARenameIsKeptAndItGivesTheSnapshotBack) {
    // LE is the beginning of LED, so a match by prefix would wrongly take the second entry for one
    // of the renamed profile.
    const QVariantList before{deltaEntry("LED", "LED 1", qint64(1)), deltaEntry("LE", "LE 2", qint64(2))};
    const QVariantMap snapshot = deltaSnapshot(before);
    struct Case {
        const char* what;
        QVariantMap renamed;
        bool kept;
    };
    // "Bar" cannot be turned back into "LED 1" by swapping the profile name, so the delta has to
    // hold the old name itself. An address of 1.0 equals 1 in value but not in type, and Band is
    // not the new reference Strip, so neither counts as a mere rename.
    for (const Case& c : {Case{"renamed", deltaEntry("Strip", "Strip 1", qint64(1)), true},
                          Case{"a name renaming back does not give", deltaEntry("Strip", "Bar", qint64(1)), true},
                          Case{"address changed too", deltaEntry("Strip", "Strip 1", qint64(5)), false},
                          Case{"address became a real", deltaEntry("Strip", "Strip 1", 1.0), false},
                          Case{"another reference", deltaEntry("Band", "Strip 1", qint64(1)), false}}) {
        const QVariantMap document = deltaDocument({c.renamed, before[1]});
        const auto delta = PmProfileRenameDelta::make(snapshot, document, "LED", "Strip");
        ASSERT_EQ(delta.has_value(), c.kept) << c.what;
        if (!delta) continue;
        const auto back = delta->snapshot(document);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(deltaBytes(*back), deltaBytes(snapshot)) << c.what;
        // Once a later step holds the same entries, the document's are read.
        delta->settle(document);
        const auto fromDocument = delta->snapshot(document);
        ASSERT_TRUE(fromDocument) << c.what;
        EXPECT_EQ(deltaBytes(*fromDocument), deltaBytes(snapshot)) << c.what;
        // After settle the entries come from the document passed in, so one with a single fixture
        // in place of two has to be refused, not rebuilt short.
        EXPECT_FALSE(delta->snapshot(deltaDocument({c.renamed}))) << c.what;
    }
}

TEST(PmProfileRenameDelta, AWriteOfMoreThanARenameLeavesTheSnapshotWhole) {
    const QVariantList before{deltaEntry("LED", "LED 1", qint64(1)), deltaEntry("LED", "LED 2", qint64(2)),
                              deltaEntry("LE", "LE 3", qint64(3))};
    const QVariantList after{deltaEntry("Strip", "Strip 1", qint64(1)), deltaEntry("Strip", "Strip 2", qint64(9)),
                             before[2]};
    QVariantMap snapshot = deltaSnapshot(before);
    const QByteArray original = deltaBytes(snapshot);
    QVariantMap document = snapshot["pixDict"].toMap();
    std::optional<PmProfileRenameDelta> delta;
    // Gets the context and entry index. Returning nullopt leaves the entry as it is, which keeps
    // the LE fixture out of the rename.
    auto renamed = [&](qsizetype, qsizetype entry) -> std::optional<QVariantMap> {
        if (entry == 2) return std::nullopt;
        return after[entry].toMap();
    };
    // Only entry 1 goes beyond a rename, its address moving from 2 to 9, yet that gives up the
    // delta for the whole write. The document is still written, so a result of true does not mean
    // that a delta was made.
    ASSERT_TRUE(PmProfileRenameDelta::write(snapshot, document, "LED", "Strip", {0}, renamed, delta));
    EXPECT_FALSE(delta);
    EXPECT_EQ(deltaBytes(snapshot), original);
    EXPECT_EQ(deltaBytes(document), deltaBytes(deltaDocument(after)));

    // A rename alone: the snapshot keeps no entry of the renamed context.
    snapshot = deltaSnapshot(before);
    document = snapshot["pixDict"].toMap();
    const QVariantList renamedOnly{after[0], deltaEntry("Strip", "Strip 2", qint64(2)), before[2]};
    auto only = [&](qsizetype, qsizetype entry) -> std::optional<QVariantMap> {
        if (entry == 2) return std::nullopt;
        return renamedOnly[entry].toMap();
    };
    ASSERT_TRUE(PmProfileRenameDelta::write(snapshot, document, "LED", "Strip", {0}, only, delta));
    ASSERT_TRUE(delta);
    // With its fixtures gone the snapshot is no longer complete by itself; it takes the delta and
    // the renamed document together to get it back.
    EXPECT_FALSE(snapshot["pixDict"].toMap()["contexts"].toList()[0].toMap().contains("fixtures"));
    EXPECT_EQ(deltaBytes(document), deltaBytes(deltaDocument(renamedOnly)));
    const auto back = delta->snapshot(document);
    ASSERT_TRUE(back);
    EXPECT_EQ(deltaBytes(*back), original);

    // A document holding other entries than the snapshot is not written.
    QVariantMap other = deltaDocument(before);
    QVariantMap whole = deltaSnapshot(before);
    // The document passed here equals the snapshot's in value, but its context list was built
    // separately instead of being taken from the snapshot as above.
    EXPECT_FALSE(PmProfileRenameDelta::write(whole, other, "LED", "Strip", {0}, only, delta));
    EXPECT_EQ(deltaBytes(whole), original);
}

KELO_TEST_MAIN_CORE()
