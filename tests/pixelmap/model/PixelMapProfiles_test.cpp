/*
 * Applies profile edits to a loaded PixelMapModel and checks that the live fixtures, the document
 * dictionary and the undo stack agree afterwards. SetUp() loads the stock profiles, then the
 * document's own profiles, then its contexts, so the fixture-based tests begin with four fixtures
 * on the profiles LED and LE. An edit takes a copy of a profile from findFixtureProfile(), changes
 * it and hands it to updateProfile() together with the name it had before. The tests of renamed
 * fixture names and of merge types need no model and call PixelMapProfiles directly.
 */
#include "pixelmap/model/PixelMapProfiles.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmFixture.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

struct Shown : PixelMapModelDelegate {
    bool isVisible() override { return true; }
};

class PixelMapProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Points the user defaults at a file in the temporary directory before any profile is
        // loaded, so a run does not depend on the settings of the account it runs under.
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        model.loadStockProfiles();
        // The names cover three rename cases: "LED 12" contains its profile's name, "LE" equals
        // it, and "LEFT" merely begins with the two letters of its profile's name.
        QVariantMap named = fixture("LED", "1", 10);
        named["fix_name"] = "LED 12";
        QVariantMap exact = fixture("LE", "1", 40);
        exact["fix_name"] = "LE";
        QVariantMap inside = fixture("LE", "1", 50);
        inside["fix_name"] = "LEFT";
        doc = document({context(qint64(0), {fixture("LED", "1", 1), named, exact, inside})},
                       {profile("LED", 3), profile("LE", 2)});
        // The profiles go in before the document data, whose fixtures refer to them by name.
        model.loadFixtureProfiles(doc, false, false);
        ASSERT_EQ(model.loadPixelMapData(&doc), "");
    }
    // Looks the fixture up anew on each call, so a test sees whatever object the context holds
    // after an update or an undo. The context keeps ownership of the returned pointer.
    PmFixture* fixtureAt(int i) { return model.contextList()[0]->fixtures()[size_t(i)].get(); }

    QTemporaryDir dir;
    QVariantMap doc;
    // Declared before the model, which is built with its address, and therefore destroyed after
    // it.
    Shown shown;
    PixelMapModel model{&shown};
};

}  // namespace

TEST_F(PixelMapProfilesTest, RenamingAProfileRenamesReferencesAndNames) {
    QVariantMap strip = model.findFixtureProfile("LED");
    strip["profile_name"] = "Strip";
    // The map already carries the new name, so the old one has to be passed separately for the
    // profile and its references to be found.
    const auto result = PixelMapProfiles::updateProfile(model, strip, "LED");
    EXPECT_EQ(result.fixtures, 2);
    EXPECT_EQ(result.alertText, "2 fixtures profile references were updated with new name 'Strip'");
    EXPECT_EQ(fixtureAt(0)->mReference(), "Strip");
    EXPECT_EQ(fixtureAt(1)->mFixName(), "Strip 12");
    EXPECT_TRUE(model.findFixtureProfile("LED").isEmpty());
    EXPECT_EQ(model.undoManager().undoText(), "Edit Profile");
    // The document carries the renamed custom profile.
    EXPECT_EQ(PixelMapProfiles::popUpNames(model.pixelMapFile().dict()["profiles"].toList(), true),
              (QStringList{"Strip", "LE", QString()}));
    // Its fixtures' entries carry the new reference and names; the others
    // stay as they were.
    const QVariantList entries =
        model.pixelMapFile().dict()["contexts"].toList()[0].toMap()["fixtures"].toList();
    EXPECT_EQ(entries[0].toMap()["fix_reference"].toString(), "Strip");
    EXPECT_EQ(entries[1].toMap()["fix_name"].toString(), "Strip 12");
    EXPECT_EQ(entries[2].toMap()["fix_reference"].toString(), "LE");
    EXPECT_EQ(entries[3].toMap()["fix_name"].toString(), "LEFT");

    // This update changes a name and a value together, so it takes another message than the pure
    // rename above. The old name has two letters, which limits it to whole-name matches.
    QVariantMap le = model.findFixtureProfile("LE");
    le["profile_name"] = "XY";
    le["fix_rotation"] = 90.0;
    const auto two = PixelMapProfiles::updateProfile(model, le, "LE");
    EXPECT_EQ(fixtureAt(2)->mFixName(), "XY");    // exactly the old name
    EXPECT_EQ(fixtureAt(3)->mFixName(), "LEFT");  // too short to rewrite inside
    EXPECT_TRUE(two.alertText.endsWith("but will be applied to future instances.\n"));

    // One undo takes back the whole second update. Looking up a name that no profile has gives an
    // empty map, hence the size of 0.
    model.undo();
    EXPECT_EQ(model.findFixtureProfile("XY").size(), 0);
}

// The entry dictionary of fixture `index` of the first context.
static QVariantMap firstContextEntry(PixelMapModel& model, int index) {
    return model.pixelMapFile().dict()["contexts"].toList()[0].toMap()["fixtures"].toList()[index].toMap();
}

TEST_F(PixelMapProfilesTest, RenameStepsKeepNoneOfTheReplacedEntries) {
    // Only this copy may hold the entry once the rename replaced it: an undo
    // step holding every renamed fixture's old entry kept megabytes per
    // rename of a large document.
    const QVariantMap original = firstContextEntry(model, 0);
    // isDetached() is true once a map is the sole user of its data. Being false here proves that
    // the document still shares the entry; without this check the expectation after the rename
    // could pass for a copy that never shared anything.
    ASSERT_FALSE(original.isDetached());
    QVariantMap strip = model.findFixtureProfile("LED");
    strip["profile_name"] = "Strip";
    ASSERT_EQ(PixelMapProfiles::updateProfile(model, strip, "LED").fixtures, 2);
    // The count of users has dropped to this one copy, so neither the document nor the recorded
    // undo step refers to the old entry.
    EXPECT_TRUE(original.isDetached());

    // The next rename's step shows the first one its entries are safe.
    const QVariantMap renamed = firstContextEntry(model, 0);
    strip["profile_name"] = "Band";
    ASSERT_EQ(PixelMapProfiles::updateProfile(model, strip, "Strip").fixtures, 2);
    EXPECT_TRUE(renamed.isDetached());
}

TEST_F(PixelMapProfilesTest, RenameUndoAndRedoGiveBackTheDocumentsBytes) {
    // One name renaming back does not restore ("Strip LED" -> "Strip Strip"),
    // fixtures of another profile between, a second context untouched, and
    // a later step recorded on top of the rename.
    QVariantMap named = fixture("LED", "2", 30);
    named["fix_name"] = "Strip LED";
    doc = document({context(qint64(0), {fixture("LED", "1", 1), named, fixture("LE", "1", 60)}),
                    context(qint64(1), {fixture("LE", "3", 1)}, 1)},
                   {profile("LED", 3), profile("LE", 2)});
    // The loop below counts its undo and redo steps, so the stack has to start empty.
    model.clearUndoBuffer();
    ASSERT_EQ(model.loadPixelMapData(&doc), "");
    // Serialises the whole dictionary as it stands at the time of the call, so one comparison
    // covers all keys, values and value types.
    auto bytes = [&] { return PropertyList::write(model.pixelMapFile().dict(), PropertyList::Format::Xml); };
    // As an undo step records it: with the custom profiles.
    model.updateProfilesToDict(model.pixelMapFile().dict());
    const QByteArray before = bytes();

    QVariantMap strip = model.findFixtureProfile("LED");
    strip["profile_name"] = "Strip";
    ASSERT_EQ(PixelMapProfiles::updateProfile(model, strip, "LED").fixtures, 2);
    ASSERT_EQ(fixtureAt(1)->mFixName(), "Strip Strip");
    const QByteArray renamed = bytes();
    // Puts a second step on top of the rename. Its effect is not in the bytes taken just before.
    ASSERT_TRUE(PixelMapProfiles::addProfile(model, profile("New", 1)));

    // Two undos remove the added profile and then the rename, giving the first bytes. One redo
    // brings the rename back, and one undo removes it again. Two redos and one undo leave the
    // rename alone once more. The last redo restores both steps, so the second round starts where
    // the first did and shows that a step can be replayed repeatedly.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(model.undo());
        ASSERT_TRUE(model.undo());
        EXPECT_EQ(bytes(), before) << round;
        EXPECT_EQ(fixtureAt(1)->mFixName(), "Strip LED");
        ASSERT_TRUE(model.redo());
        EXPECT_EQ(bytes(), renamed) << round;
        ASSERT_TRUE(model.undo());
        EXPECT_EQ(bytes(), before) << round;
        ASSERT_TRUE(model.redo());
        ASSERT_TRUE(model.redo());
        ASSERT_TRUE(model.undo());
        EXPECT_EQ(bytes(), renamed) << round;
        ASSERT_TRUE(model.redo());
    }
}

TEST(PixelMapProfilesNames, RenamedFixtureNamesReplaceEveryOccurrence) {
    struct Case {
        const char *name, *oldName, *newName, *expected;
    };
    // An old name equal to the whole name is replaced at any length, but "LE" is left alone inside
    // "LEFT". Matches do not overlap and the search goes on behind each one: in "aaaa" the first
    // three letters become "b" and the last "a" stays, giving "ba". An empty new name deletes the
    // match and keeps the space before it.
    for (const Case& c : {Case{"LED", "LED", "Strip", "Strip"}, Case{"LE", "LE", "Strip", "Strip"},
                          Case{"LEFT", "LE", "X", "LEFT"}, Case{"Left LED", "LED", "Strip", "Left Strip"},
                          Case{"LED LED 2", "LED", "Strip", "Strip Strip 2"}, Case{"LEDLED", "LED", "X", "XX"},
                          Case{"aaaa", "aaa", "b", "ba"}, Case{"Bar 1", "LED", "X", "Bar 1"},
                          Case{"A LED", "LED", "", "A "}})
        EXPECT_EQ(PixelMapProfiles::renamedFixtureName(c.name, c.oldName, c.newName), c.expected) << c.name;
}

TEST_F(PixelMapProfilesTest, ChangedProfileValuesRebuildItsFixtures) {
    QVariantMap led = model.findFixtureProfile("LED");
    // The name stays the same, so this is a change of value alone. Both LED fixtures take the new
    // level from the profile, and 0.25 has an exact binary form.
    led["fix_level"] = 0.25;
    const auto result = PixelMapProfiles::updateProfile(model, led, "LED");
    EXPECT_EQ(result.alertText, "2 fixtures updated with new profile settings");
    EXPECT_FLOAT_EQ(fixtureAt(0)->mLevel(), 0.25f);
}

TEST_F(PixelMapProfilesTest, NewProfilesAndPopUpOrder) {
    ASSERT_TRUE(PixelMapProfiles::addProfile(model, profile("New", 1)));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Profile/Fixture");
    const QStringList names = PixelMapProfiles::popUpNames(model.profileList());
    // A null QString equals the empty separator. indexOf() gives -1 if there is none, which the
    // assertion catches before the list is split at that place.
    const int sep = int(names.indexOf(QString()));
    ASSERT_GT(sep, 0);
    EXPECT_EQ(names.mid(0, sep), (QStringList{"LED", "LE", "New"}));
    EXPECT_FALSE(names.mid(sep + 1).isEmpty());  // the stock profiles
    EXPECT_EQ(PixelMapProfiles::copyName("LED", model.profileList()), "LED Copy");
    // With "LED Copy" taken, copyName() appends the suffix once more instead of counting up.
    PixelMapProfiles::addProfile(model, profile("LED Copy", 1));
    EXPECT_EQ(PixelMapProfiles::copyName("LED", model.profileList()), "LED Copy Copy");
}

TEST_F(PixelMapProfilesTest, SavedFixturesAreOneUndoStep) {
    // Copies and originals are paired by position. Only the first copy is edited, so the save
    // reports one fixture although two are passed. The second save finds no difference left and
    // returns 0; it uses the same original pointers, so the first save has to leave those objects
    // in place.
    std::vector<PmFixture*> orig{fixtureAt(0), fixtureAt(1)};
    auto a = fixtureAt(0)->copyWithProfiles(model.profileList());
    auto b = fixtureAt(1)->copyWithProfiles(model.profileList());
    a->setMAddress(700);
    EXPECT_EQ(PixelMapProfiles::saveFixtures(model, {a.get(), b.get()}, orig), 1);
    EXPECT_EQ(fixtureAt(0)->mAddress(), 700);
    EXPECT_EQ(model.undoManager().undoText(), "Edit 1 Fixture(s)");
    EXPECT_EQ(PixelMapProfiles::saveFixtures(model, {a.get(), b.get()}, orig), 0);
}

TEST_F(PixelMapProfilesTest, OldProfilesGrowAndFlip) {
    // The stored size of 1 x 1 is too small for a pixel at (1, 2), so it grows to 2 x 3. Rows are
    // then mirrored within the new height: y becomes 3 - 1 - y, which swaps 0 and 2.
    QVariantMap old{{"fix_width", 1}, {"fix_height", 1},
                    {"pixels", QVariantList{pixel(0, 0, 3, 1, 1), pixel(1, 2, 3, 1, 4)}}};
    PixelMapProfiles::flipOldProfile(old);
    EXPECT_EQ(old["fix_width"].toInt(), 2);
    EXPECT_EQ(old["fix_height"].toInt(), 3);
    EXPECT_EQ(old["pixels"].toList()[0].toMap()["pix_y"].toInt(), 2);
    EXPECT_EQ(old["pixels"].toList()[1].toMap()["pix_y"].toInt(), 0);
}

TEST_F(PixelMapProfilesTest, LoadingAnOldListFlipsOnlyTheProfilesItAdds) {
    // An older entry named by "fix_name" without addresses, a duplicate of a
    // stock profile (logged, still added) and a stock entry (skipped).
    QVariantMap old{{"fix_name", "Old"}, {"fix_width", 1}, {"fix_height", 1},
                    {"pixels", QVariantList{QVariantMap{{"pix_type", 2}, {"pix_cnt", 1}, {"pix_x", 0}, {"pix_y", 0}},
                                            QVariantMap{{"pix_type", 2}, {"pix_cnt", 1}, {"pix_x", 0}, {"pix_y", 3}}}}};
    QVariantMap stock = profile("Stocked", 1);
    stock["stock_type"] = true;
    const qsizetype before = model.profileList().size();
    // The last argument asks for the flip. The height grows from 1 to 4 to hold the pixel at y =
    // 3, then 0 and 3 trade places while the list order stays. Pixels without addresses are
    // numbered from 1 in that order. The stock entry is left out, so the list grows by one.
    model.loadFixtureProfiles(QVariantMap{{"profiles", QVariantList{old, stock}}}, false, true, true);
    ASSERT_EQ(model.profileList().size(), before + 1);
    const QVariantMap loaded = model.findFixtureProfile("Old");
    EXPECT_FALSE(loaded.contains("fix_name"));
    EXPECT_EQ(loaded["fix_height"].toInt(), 4);
    const QVariantList pixels = loaded["pixels"].toList();
    ASSERT_EQ(pixels.size(), 2);
    EXPECT_EQ(pixels[0].toMap()["pix_addr"].toInt(), 1) << "renumbered";
    EXPECT_EQ(pixels[1].toMap()["pix_addr"].toInt(), 2);
    EXPECT_EQ(pixels[0].toMap()["pix_y"].toInt(), 3) << "flipped, order kept";
    EXPECT_EQ(pixels[1].toMap()["pix_y"].toInt(), 0);
    EXPECT_TRUE(model.findFixtureProfile("Stocked").isEmpty());
    // Without the flag the same entry keeps its rows.
    model.loadFixtureProfiles(QVariantMap{{"profiles", QVariantList{old}}}, false, true);
    EXPECT_EQ(model.findFixtureProfile("Old")["pixels"].toList()[1].toMap()["pix_y"].toInt(), 3);
}

TEST(PixelMapProfilesMerge, MenuOrderAndTitles) {
    QStringList titles;
    for (const auto& t : PixelMapProfiles::mergeTypes()) titles << t.title;
    EXPECT_EQ(titles.first(), "No Merge");
    EXPECT_EQ(titles.indexOf("One To Many:"), 4);
    EXPECT_EQ(PixelMapProfiles::mergeTypeTitle(9), "Profile Non-Pixels Force");
    // A type outside the list gives an empty title instead of failing.
    EXPECT_EQ(PixelMapProfiles::mergeTypeTitle(-1), "");
}

KELO_TEST_MAIN_CORE()
