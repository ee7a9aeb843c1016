/*
 * Builds fixtures from small dictionaries and profile lists, and checks what is read, worked out
 * and written back. A fixture finds its profile by reference or, lacking one, by name or values;
 * the profile gives its pixels, and what differs from it is kept as overrides. Address span and
 * overlaps follow from the pixels, and the written dictionary has to lead back to an equal
 * fixture. Two things reach beyond a single fixture: the solo cookie is static, and a
 * RecordingLogPanel has to exist before a fixture is built to catch the lines logged while it is
 * read.
 */
#include "pixelmap/model/PmFixture.h"

#include "pixelmap/RecordingLogPanel.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/PropertyList.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pmtest;

namespace {

// The arguments after the name are pixel count, channels per pixel and pixel type. Channels
// default to three, so Bar3 covers nine addresses, a number several tests below count on.
QVariantList stock() {
    return {profile("RGB", 1), profile("Bar3", 3), profile("Luma601 16", 1, 2, 23)};
}

}  // namespace

// A universe may be a number or text. For KiNET the text is device.port, so "12.3" gives universe
// 12 and port 3, and the text is kept as it was.
TEST(PmFixture, UniverseTextFromNumberOrKinetDevicePort) {
    PmFixture numeric(fixture("RGB", qint64(7), 1), stock(), 3);
    EXPECT_EQ(numeric.mUniverse(), 7);
    EXPECT_EQ(numeric.mUniverseStr(), "7");
    EXPECT_EQ(numeric.mContext_unique_id(), 3);

    PmFixture kinet(fixture("RGB", "12.3", 1, "kinet_portout"), stock(), 0);
    // Protocol names match in any letter case and are stored in one fixed spelling.
    EXPECT_EQ(kinet.mProtocol(), "KiNET_PORTOUT");
    EXPECT_EQ(kinet.mUniverse(), 12);
    EXPECT_EQ(kinet.mPort(), 3);
    EXPECT_EQ(kinet.mUniverseStr(), "12.3");

    PmFixture dmxOut(fixture("RGB", "4", 1, "KINET_dmxout"), stock(), 0);
    EXPECT_EQ(dmxOut.mProtocol(), "KiNET_DMXOUT");

    QVariantMap noProtocol = fixture("RGB", "1", 1);
    // A protocol that is not text is dropped and reads as a null string, not as "5".
    noProtocol.insert("fix_protocol", qint64(5));
    EXPECT_TRUE(PmFixture(noProtocol, stock(), 0).mProtocol().isNull());
}

TEST(PmFixture, ProfileResolutionAndRenamedProfiles) {
    RecordingLogPanel panel;
    // Only the front of the old name is replaced: "Intensity16" becomes "Luma601 16" and the rest,
    // " narrow", stays. The renamed reference then finds its profile, hence the one pixel.
    PmFixture renamed(fixture("Intensity16 narrow", "1", 1), {profile("Luma601 16 narrow", 1, 2, 23)}, 0);
    EXPECT_EQ(renamed.mReference(), "Luma601 16 narrow");
    EXPECT_EQ(renamed.mDMXCount(), 2);
    EXPECT_EQ(renamed.pixels().size(), 1u);

    // An unknown reference keeps its name, so it is not lost on the next save, but the fixture has
    // no pixels and an error is logged.
    PmFixture missing(fixture("Nope", "1", 1), stock(), 0);
    EXPECT_EQ(missing.mReference(), "Nope");
    EXPECT_TRUE(missing.pixels().empty());
    ASSERT_FALSE(panel.lines.isEmpty());
    EXPECT_EQ(panel.lines.last(), "4 ERROR: missing profile reference Nope for fixture");
}

TEST(PmFixture, OverridesRoundTripAndPixelOverrides) {
    QVariantMap dict = fixture("Bar3", "1", 1);
    dict.insert("fix_level", 0.5);
    // pix_addr counts pixels from 1: address 2 lands on pixels[1], and address 0 matches no pixel,
    // so its park value appears nowhere.
    dict.insert("pixels", QVariantList{QVariantMap{{"pix_addr", qint64(2)}, {"pix_park", "7"}},
                                       QVariantMap{{"pix_addr", qint64(0)}, {"pix_park", "9"}}});
    PmFixture f(dict, stock(), 0);
    EXPECT_FLOAT_EQ(f.mLevel(), 0.5f);
    EXPECT_EQ(f.mProfileOverrides().value("fix_level").toDouble(), 0.5);
    const QVariantList pixels = f.mPixArray();
    ASSERT_EQ(pixels.size(), 3);
    EXPECT_EQ(pixels[1].toMap().value("pix_park").toString(), "7");
    EXPECT_FALSE(pixels[0].toMap().contains("pix_park"));
    EXPECT_FALSE(pixels[2].toMap().contains("pix_park"));

    const QVariantMap written = f.mutableCopyDeep();
    EXPECT_EQ(written.value("fix_level").toDouble(), 0.5);
    EXPECT_EQ(written.value("fix_reference").toString(), "Bar3");
    // Reading the written dictionary again has to give an equal fixture, overrides included.
    // Equality is checked both against a fixture and against a dictionary.
    PmFixture again(written, stock(), 0);
    EXPECT_TRUE(again.isEqualTo(f));
    EXPECT_TRUE(f.isEqualTo(written));
}

// Without fix_reference the profile is looked for in other ways: by the fixture's name, by that
// name without its leading stars, then by values equal to a profile's.
TEST(PmFixture, MissingReferenceIsFoundByNameStarOrValues) {
    RecordingLogPanel panel;
    QVariantMap byName{{"fix_name", "Bar3"}, {"fix_univ", "1"}, {"fix_addr", qint64(1)},
                       {"fix_level", 0.25}, {"fix_cnt", qint64(9)}};
    PmFixture named(byName, stock(), 0);
    EXPECT_EQ(named.mReference(), "Bar3");
    // Only fix_level is an override. The count of 9 is what Bar3 has anyway, three pixels of three
    // channels, so it is not kept.
    EXPECT_EQ(named.mProfileOverrides().keys(), QStringList{"fix_level"});
    EXPECT_TRUE(panel.lines.contains("3 fixed missing profile reference Bar3 for fixture"));

    QVariantMap starred{{"fix_name", "**RGB"}, {"fix_addr", qint64(1)}};
    EXPECT_EQ(PmFixture(starred, stock(), 0).mReference(), "RGB");

    // A whole profile stored in the fixture itself, under a name that matches nothing. The values
    // alone lead to Bar3, and as they are all equal no override is left.
    QVariantMap byValues = profile("Bar3", 3);
    byValues.remove("profile_name");
    byValues.insert("fix_name", "unnamed");
    PmFixture valued(byValues, stock(), 0);
    EXPECT_EQ(valued.mReference(), "Bar3");
    EXPECT_TRUE(valued.mProfileOverrides().isEmpty());

    PmFixture orphan(QVariantMap{{"fix_name", "nothing like it"}}, stock(), 0);
    EXPECT_TRUE(orphan.mReference().isEmpty());
    QVariantMap written;
    // With no profile found, no fix_reference is written, not even an empty one.
    orphan.dictFromFixture(written);
    EXPECT_FALSE(written.contains("fix_reference"));
    EXPECT_EQ(panel.lines.last(), "4 missing profile for fixture nothing like it");
}

// A pixel's channels may not run across the end of a universe, at 512, 1024 or 1536. One that
// would is moved to the start of the next universe and the pixels after it follow, so the span
// counts the skipped addresses too.
TEST(PmFixture, UniverseSpanKeepsPixelsOffUniverseBoundaries) {
    struct Case {
        int address;
        int pixels;
        int perPixel;
        int span;
        int highest;
    };
    // For address 1023 with two pixels of three: 1023..1025 would cross 1024, so the pixels take
    // 1025..1027 and 1028..1030. The span is 1030 - 1023 + 1 = 8, two more than the six channels.
    const Case cases[] = {
        {510, 3, 3, 9, 518},    // 510..512 fit exactly: nothing moves
        {511, 3, 3, 11, 521},   // the first pixel would straddle 512: it moves to 513
        {1, 3, 3, 9, 9},        // nowhere near a boundary
        {1023, 2, 3, 8, 1030},  // moves to 1025
        {1536, 1, 3, 4, 1539},  // moves to 1537
        {2048, 1, 3, 3, 2050},  // past the last boundary nothing moves
    };
    for (const Case& c : cases) {
        PmFixture f(fixture("P", "1", c.address), {profile("P", c.pixels, c.perPixel)}, 0);
        EXPECT_EQ(f.modifiedDMXCountFromUniverseSpan(), c.span) << c.address;
        EXPECT_EQ(f.highestAddr(), c.highest) << c.address;
        // The range starts at the fixture's own address even when its first pixel has moved on, so
        // the skipped addresses belong to it.
        EXPECT_EQ(f.addrRange().location, c.address);
        EXPECT_EQ(f.addrRange().length, c.span);
    }
    // A fixture without a profile has no channels but still takes up one address; its range is
    // never empty here.
    PmFixture empty(fixture("none", "1", 5), {}, 0);
    EXPECT_EQ(empty.addrRange().length, 1);
}

// The span is worked out from what is kept of the pixels: a pixel added
// later must count.
TEST(PmFixture, UniverseSpanFollowsAddedPixels) {
    PmFixture f(fixture("P", "1", 505), {profile("P", 2, 3)}, 0);  // 505..510
    // Asking before the pixel is added matters: a span kept from this call would come back as 6
    // below.
    EXPECT_EQ(f.modifiedDMXCountFromUniverseSpan(), 6);
    f.addPixel(0, 0, 3, 0, 0);  // 511..513 would straddle 512: it moves to 513
    EXPECT_EQ(f.modifiedDMXCountFromUniverseSpan(), 8);
}

// Ranges include both ends: a covers 1..9 and b starts at 9, so they share one address, while c
// starts at 10 and shares none. The same addresses in another universe do not count.
TEST(PmFixture, OverlapsNeedSameUniverseAndKinetPort) {
    const QVariantList profiles = stock();
    PmFixture a(fixture("Bar3", "1", 1), profiles, 0);
    PmFixture b(fixture("Bar3", "1", 9), profiles, 0);
    PmFixture c(fixture("Bar3", "1", 10), profiles, 0);
    PmFixture d(fixture("Bar3", "2", 1), profiles, 0);
    EXPECT_TRUE(a.overlapsFixture(b));
    EXPECT_FALSE(a.overlapsFixture(c));
    EXPECT_FALSE(a.overlapsFixture(d));
    PmFixture k1(fixture("Bar3", "1.1", 1, "KiNET_PORTOUT"), profiles, 0);
    PmFixture k2(fixture("Bar3", "1.2", 1, "KiNET_PORTOUT"), profiles, 0);
    PmFixture k3(fixture("Bar3", "1.1", 5, "KiNET_PORTOUT"), profiles, 0);
    // Same device and addresses, but ports 1 and 2, so there is no overlap. k3 is on port 1 with
    // 5..13, which meets the 1..9 of k1.
    EXPECT_FALSE(k1.overlapsFixture(k2));
    EXPECT_TRUE(k1.overlapsFixture(k3));
}

TEST(PmFixture, TablesOfMergeTypesPixelTypesAndSlew) {
    PmFixture f(fixture("Bar3", "1", 1), stock(), 0);
    // The counts are those of a Bar3 with its three pixels. The values just outside the range, 10
    // and -1, give 0.
    const std::pair<int, int> merge[] = {{0, 0}, {1, 3}, {2, 6}, {3, 3}, {4, 6}, {5, 1},
                                         {6, 2}, {7, 9}, {8, 9}, {9, 9}, {10, 0}, {-1, 0}};
    for (auto [type, count] : merge) {
        f.setMMergeType(type);
        EXPECT_EQ(f.mergeDMXCount(), count) << type;
    }
    // Each entry is pixel type, channel count and shape. Types 0 and 64 lie outside the table and
    // give no channels and shape -1; types 21 and 22 have channels and shape -1 all the same.
    const std::tuple<int, int, int> pix[] = {{2, 1, 0}, {21, 1, -1}, {22, 2, -1}, {23, 2, 0}, {1, 3, 0},
                                             {19, 4, 0}, {20, 5, 0}, {24, 6, 0}, {39, 8, 0}, {63, 10, 0},
                                             {0, 0, -1}, {64, 0, -1}};
    for (auto [type, count, shape] : pix) {
        int32_t s = 0;
        EXPECT_EQ(dmxCountForPixType(type, &s), count) << type;
        EXPECT_EQ(s, shape) << type;
    }
    // The text depends on the range a value falls in, so neighbours can differ: 84 gives .25s and
    // 85 gives .1s. Values below zero read like 0.
    const std::pair<int, const char*> slew[] = {{-3, "0s"}, {0, "0s"}, {1, "8s"}, {3, "4s"}, {7, "2s"},
                                                {10, "1s"}, {16, ".75s"}, {33, ".5s"}, {84, ".25s"}, {85, ".1s"}};
    for (auto [value, text] : slew) {
        f.setMSlew(value);
        EXPECT_EQ(f.slewString(), text) << value;
    }
}

// The tracking keys go together: without a tracking address none is written, so an untracked
// fixture stays short in the file.
TEST(PmFixture, TrackingIsWrittenOnlyWithAnAddressAndForcesAType) {
    PmFixture f(fixture("RGB", "1", 1), stock(), 0);
    QVariantMap none;
    f.dictFromFixture(none);
    EXPECT_FALSE(none.contains("fix_track_type"));
    EXPECT_FALSE(none.contains("fix_track_addr"));
    // No type was ever set, yet with an address the type is written as 1, and the fixture itself
    // reports 1 afterwards.
    f.setMTrackingAddr(12.2f);
    QVariantMap with;
    f.dictFromFixture(with);
    EXPECT_EQ(with.value("fix_track_type").toInt(), 1);
    EXPECT_EQ(f.mTrackingType(), 1);
}

TEST(PmFixture, PixelsAndFirstDrawnPixel) {
    QVariantMap hidden = profile("hidden", 2, 1, 21);
    QVariantList pixels = hidden.value("pixels").toList();
    // toList() and toMap() return copies, so each changed map has to be put back in the list, and
    // the list back in the profile, for the change to count.
    for (QVariant& p : pixels) {
        QVariantMap m = p.toMap();
        m.insert("pix_shape", qint64(-1));
        p = m;
    }
    hidden.insert("pixels", pixels);
    PmFixture f(fixture("hidden", "1", 1), {hidden}, 0);
    EXPECT_EQ(f.pixels().size(), 2u);
    // Shape -1 means a pixel is not drawn. Both pixels still count as pixels, but no index can be
    // given, so the answer is -1; for Bar3 it is 0, the first one.
    EXPECT_EQ(f.firstDrawnPix(), -1);
    EXPECT_EQ(PmFixture(fixture("Bar3", "1", 1), stock(), 0).firstDrawnPix(), 0);

    // A dummy is built from a profile alone. It has the pixels but no reference, because no
    // fixture dictionary named one.
    auto dummy = PmFixture::initDummyFixtureForProfile(profile("X", 4));
    EXPECT_EQ(dummy->pixels().size(), 4u);
    EXPECT_TRUE(dummy->mReference().isNull());
}

// A pixel override holds only while the profile's own pixel stays the same. Pixel 2 moves in the
// new profile, so its override goes; pixel 1 is unchanged and keeps its own.
TEST(PmFixture, RebuildDropsPixelOverridesThatNoLongerFit) {
    const QVariantMap oldProfile = profile("Bar3", 3);
    QVariantMap newProfile = oldProfile;
    QVariantList pixels = newProfile.value("pixels").toList();
    QVariantMap moved = pixels[1].toMap();
    moved.insert("pix_x", 5.0);
    pixels[1] = moved;
    newProfile.insert("pixels", pixels);

    QVariantMap dict = fixture("Bar3", "1", 1);
    dict.insert("pixels", QVariantList{QVariantMap{{"pix_addr", qint64(1)}, {"pix_park", "1"}},
                                       QVariantMap{{"pix_addr", qint64(2)}, {"pix_park", "2"}}});
    PmFixture f(dict, {oldProfile}, 0);
    // Both profiles are passed because the rebuild has to compare them pixel by pixel to tell
    // which overrides still fit.
    f.rebuildWithProfiles({newProfile}, oldProfile, newProfile);
    const QVariantList kept = f.mProfileOverrides().value("pixels").toList();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toMap().value("pix_addr").toInt(), 1);
}

// Puts each wrong value under each key in turn. Whatever is read, the position has to stay finite
// and not negative, since drawing and address work build on it.
TEST(PmFixture, HostileValuesAreReadSafelyAndCounted) {
    const QVariant hostile[] = {QVariantList{1, 2}, QVariantMap{{"a", 1}}, QByteArray("x"),
                                std::numeric_limits<double>::quiet_NaN(), 1e300, QString("12abc")};
    for (const QVariant& value : hostile) {
        for (const QString& key : PmFixture::fixtureKeys() + PmFixture::profileKeys() +
                                      QStringList{"fix_track_addr", "fix_track_scale"}) {
            QVariantMap dict = fixture("Bar3", "1", 1);
            dict.insert(key, value);
            // Made anew for every fixture, so a repair counted for one key cannot stand in for
            // another.
            PmTypeRepairs repairs;
            PmFixture f(dict, stock(), 0, &repairs);
            EXPECT_TRUE(std::isfinite(f.mPosition().x()) && f.mPosition().x() >= 0) << qPrintable(key);
            EXPECT_TRUE(std::isfinite(f.mPosition().y()) && f.mPosition().y() >= 0) << qPrintable(key);
            // The result is not looked at: writing only has to get through whatever was kept of
            // the bad value.
            f.mutableCopyDeep();
            // Only a list under a fixture key has to be counted. Other values, such as "12abc",
            // can be read as a number or text in some fields and need no repair there.
            if (value.typeId() == QMetaType::QVariantList && PmFixture::fixtureKeys().contains(key)) {
                EXPECT_FALSE(repairs.isEmpty()) << qPrintable(key);
            }
        }
    }
    QVariantMap negative = fixture("RGB", "1", 1);
    negative.insert("fix_xpos", -4.0);
    EXPECT_EQ(PmFixture(negative, stock(), 0).mPosition().x(), 0.0);
    // Numbers out of range stop at the largest 32-bit value instead of wrapping round. Text is
    // read from its leading number: spaces are skipped, the sign counts, and reading stops at the
    // first other character.
    EXPECT_EQ(pmIntValue(QVariant(1e300)), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(pmLeadingInt("  -42x"), -42);
    EXPECT_EQ(pmLeadingInt("99999999999999999999"), std::numeric_limits<int32_t>::max());
}

// Numbers written as text read as the nearest double of their leading
// number, exactly as Qt's own reading of that number gives it.
TEST(PmFixture, NumberTextsReadAsTheirLeadingNumberExactly) {
    // An exponent without digits is ignored, so "1e" is 1. A number too large for a double gives 0
    // and not infinity, and the words nan and inf are no numbers, so whatever is read is finite.
    // "0x10" ends at the x and gives 0.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0.1", 0.1}, {"+2.5", 2.5}, {"-0.30000000000000004", -0.30000000000000004},
        {"  7e2px", 700.0}, {"5.", 5.0}, {".25", 0.25}, {"1e", 1.0}, {"3E-2", 0.03},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"2.2250738585072011e-308", 2.2250738585072011e-308}, {"4.9e-324", 4.9e-324},
        {"1e400", 0.0}, {"-1e400", 0.0}, {"1e-400", 0.0}, {"nan", 0.0}, {"inf", 0.0}, {"abc", 0.0},
        {"", 0.0}, {"-", 0.0}, {"0x10", 0.0},
        // Longer than the short path takes.
        {"0.000000000000000000000000000000000000000000000000000000000000000000000001", 1e-72},
    };
    for (const auto& c : cases) {
        const double read = pmDoubleValue(QString::fromLatin1(c.text));
        EXPECT_EQ(read, c.expected) << c.text;
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own. "-" and "-1e400" have
        // to give a plain 0, while "-0" below keeps its sign.
        EXPECT_EQ(std::signbit(read), std::signbit(c.expected)) << c.text;
    }
    EXPECT_TRUE(std::signbit(pmDoubleValue(QStringLiteral("-0"))));
}

TEST(PmFixture, CopiesKeepSelectionAndTestState) {
    PmFixture f(fixture("Bar3", "3", 20), stock(), 4);
    f.setMSelected(true);
    f.setMOrigPosition(QPointF(2, 3));
    PmFixture::incrementTestingSoloCookie();
    // The value set here comes back as the solo green. The mark holds only until the shared cookie
    // is raised again, which ends the solo of all fixtures without visiting them.
    f.setTestingSoloCookie(77);
    auto copy = f.copyWithProfiles(stock());
    EXPECT_TRUE(copy->mSelected());
    EXPECT_EQ(copy->mOrigPosition(), QPointF(2, 3));
    EXPECT_EQ(copy->testingSoloGreen(), 77);
    EXPECT_TRUE(copy->isSoloed());
    EXPECT_EQ(copy->mContext_unique_id(), 4);
    PmFixture::incrementTestingSoloCookie();
    EXPECT_FALSE(copy->isSoloed());

    // Copying into an existing fixture replaces its address and profile too, so nothing of the RGB
    // fixture at 100 is left in them.
    PmFixture other(fixture("RGB", "9", 100), stock(), 4);
    other.copyFromFixture(f, stock());
    EXPECT_EQ(other.mAddress(), 20);
    EXPECT_EQ(other.mReference(), "Bar3");
}

// The dictionary handed out again while a fixture is unchanged must follow
// every change of a written field: each edit below is checked against the
// fixture written anew, byte for byte as a save writes it.
TEST(PmFixture, DictionaryFollowsEveryWrittenField) {
    const QVariantList profiles = stock();
    // The edits run in this order on one fixture, and each has to change what is written. The name
    // is emptied before it is dropped because an empty name and no name are written differently.
    // The tracking edits set an address too, since nothing about tracking is written without one.
    const std::vector<std::pair<const char*, std::function<void(PmFixture&)>>> edits{
        {"position", [](PmFixture& f) { f.setMPosition(QPointF(3.5, 2)); }},
        {"name emptied", [](PmFixture& f) { f.setMFixName(QString("")); }},
        {"name dropped", [](PmFixture& f) { f.setMFixName(QString()); }},
        {"group", [](PmFixture& f) { f.setMGroup(4); }},
        {"merge", [](PmFixture& f) { f.setMMergeUniv(2), f.setMMergeAddr(3), f.setMMergeType(7); }},
        {"protocol", [](PmFixture& f) { f.setMProtocol("sACN"); }},
        {"universe", [](PmFixture& f) { f.setMUniverse(9); }},
        {"address", [](PmFixture& f) { f.setMAddress(77); }},
        {"rotation", [](PmFixture& f) { f.setMFreeRotation(90); }},
        {"tracking", [](PmFixture& f) { f.setMTrackingAddr(12.5f), f.setMTrackingUniv(3); }},
        {"tracking range", [](PmFixture& f) { f.setMTrackingAddr(1), f.setMTrackingMin(5), f.setMTrackingMax(9); }},
        {"tracking scale", [](PmFixture& f) { f.setMTrackingAddr(1), f.setMTrackingScale("2"); }},
        {"tracking type", [](PmFixture& f) { f.setMTrackingAddr(1), f.setMTrackingType(2); }},
        {"reference", [](PmFixture& f) { f.setMReference("RGB"); }},
        {"override added", [](PmFixture& f) { f.addOverride(0.5, "fix_level"); }},
        {"override replaced", [](PmFixture& f) { f.addOverride(qint64(1), "fix_level"); }},
        {"override cleared", [](PmFixture& f) { f.clearOverride("fix_level"); }},
        {"overrides set", [](PmFixture& f) { f.setMProfileOverrides({{"fix_slew", qint64(2)}}); }},
    };
    PmFixture f(fixture("Bar3", "1", 1), profiles, 1);
    f.addOverride(1.0, "fix_level");
    for (const auto& [name, edit] : edits) {
        // Besides giving the old state to compare with, this call makes the fixture hand out its
        // dictionary before the edit, so a copy kept too long would show up afterwards.
        const QVariantMap before = f.mutableCopyDeep();
        edit(f);
        // The extra key makes sure the map is not empty when the fixture writes into it. It is
        // removed again, so only the fixture's own keys are compared.
        QVariantMap fresh{{"~", 0}};
        f.dictFromFixture(fresh);
        fresh.remove("~");
        // Compared as saved text, so a difference in type shows as well: a real 1 and an integer 1
        // are written with different tags.
        EXPECT_EQ(PropertyList::write(f.mutableCopyDeep(), PropertyList::Format::Xml),
                  PropertyList::write(fresh, PropertyList::Format::Xml))
            << name;
        // An edit that changed nothing would pass the check above without testing anything, so the
        // text has to differ from the one before it.
        EXPECT_NE(PropertyList::write(before, PropertyList::Format::Xml),
                  PropertyList::write(fresh, PropertyList::Format::Xml))
            << name;
    }
}

KELO_TEST_MAIN()
