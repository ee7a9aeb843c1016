/*
 * Tests the patch list's logic without a window: how cells are marked red, how typed entries are
 * accepted or refused, how fixtures are sorted, and how they travel through pasteboard data. The
 * patch list tests load a small document into a model, refresh it with updateAllPixelMapData, then
 * read the result through cellText and the model's own fixtures. Edits go through setCell, and
 * each outcome is checked in the cell, in the alerts caught by the callback and in the undo count.
 * The sort and pasteboard tests need no model and build their fixtures directly from profiles.
 */
#include "pixelmap/editor/PmPatchList.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmFixturePasteboard.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// Gives each test its own model, patch list and defaults file. The list is built from the model
// and its callback writes to alerts, so both must stay declared above it: members are constructed
// in that order and destroyed in reverse.
class PatchListTest : public ::testing::Test {
protected:
    // The defaults are redirected into the temporary directory before the stock profiles load, so
    // nothing from here on works on the user's own defaults file. The directory is checked first
    // because the path is built from it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        model.loadStockProfiles();
    }
    // Puts the fixtures into a single context with id 1. The profiles load before the pixel map,
    // whose fixtures refer to them by name. An ASSERT in a helper leaves only the helper, so after
    // a failed load the test body still runs on.
    void load(const QVariantList& fixtures, const QVariantList& profiles) {
        const QVariantMap doc = document({context(qint64(1), fixtures)}, profiles);
        model.loadFixtureProfiles(doc, false, false);
        // loadPixelMapData returns its error as text, and an empty string means it succeeded.
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    }
    // Indexes the model's own fixture list, with no range check. A row of the patch list is a
    // different thing: tests that load several fixtures ask rowOf for it.
    PmFixture* at(int i) { return model.fixList()[size_t(i)]; }

    QTemporaryDir dir;
    PixelMapModel model;
    QStringList alerts;
    // The first callback supplies the highest group number, which is why 2001 is refused below
    // with "1 to 2000". The second records each alert as "title: text" and drops its third
    // argument.
    PmPatchList list{model, [] { return 2000; },
                     [this](const QString& t, const QString& x, const QString&) { alerts << t + ": " + x; }};
};

// The two Tens overlap: addresses 1 to 10 against 5 to 14. The Six at 2/510 fills 510 to 512 and
// runs on into 1 to 3 of universe 3, where it meets the Six at 3/1, so both are in conflict
// although their universes differ.
TEST_F(PatchListTest, ConflictsAndRangesTurnCellsRed) {
    const QVariantList profiles{profile("Ten", 10, 1), profile("Six", 6, 1)};
    load({fixture("Ten", 1, 1), fixture("Ten", 1, 5), fixture("Six", 2, 510), fixture("Six", 3, 1),
          fixture("Six", 4, 0), fixture("Six", 40000, 1), fixture("Six", 5, 20)},
         profiles);
    // The conflict and range marks read below are worked out by this refresh, so it has to come
    // between loading and checking.
    model.updateAllPixelMapData();
    struct Row {
        int universe, address;
        bool conflict, outOfRange;
    };
    const std::vector<Row> rows{{1, 1, true, false},  {1, 5, true, false},    {2, 510, true, false},
                                {3, 1, true, false},  {4, 0, false, true},    {40000, 1, false, true},
                                {5, 20, false, false}};
    // Fixtures are found by universe and address, not by index, so the test does not depend on the
    // model's order. That works because no two fixtures in the data share the same pair.
    for (const Row& r : rows) {
        PmFixture* f = nullptr;
        for (PmFixture* candidate : model.fixList())
            if (candidate->mUniverse() == r.universe && candidate->mAddress() == r.address) f = candidate;
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->mAddrConflict(), r.conflict) << r.universe << "/" << r.address;
        EXPECT_EQ(f->mAddrOutOfRange(), r.outOfRange) << r.universe << "/" << r.address;
        bool red = false;
        list.cellText(list.rowOf(f), "address", &red);
        EXPECT_EQ(red, r.conflict || r.outOfRange);
        // The flag still holds the address column's answer, so for a faulty fixture this also
        // proves that cellText sets it back to false for a cell that is not red.
        list.cellText(list.rowOf(f), "profile", &red);
        EXPECT_FALSE(red);
    }
    // Two conflicting fixtures, both sides of the spill-over conflict and the
    // address 0; universe 40000 is marked without being counted.
    EXPECT_EQ(model.patchListErrorCount(), 5);
}

TEST_F(PatchListTest, PixelsOutsideTheContextAreCountedAtItsPixelSize) {
    // Context pixels of 10 x 10 source pixels (192 x 108 over 1920 x 1080),
    // before any canvas has sized the context: a row of eight at x 184 ends
    // inside, one at x 190 does not.
    load({fixture("Eight", 1, 1, "Art-Net", 184, 50), fixture("Eight", 2, 1, "Art-Net", 190, 50)},
         {profile("Eight", 8, 1)});
    model.updateAllPixelMapData();
    PmFixture* inside = nullptr;
    PmFixture* outside = nullptr;
    // The two fixtures differ in universe, 1 for the inner and 2 for the outer, which is enough to
    // tell them apart whatever their order.
    for (PmFixture* f : model.fixList()) (f->mUniverse() == 1 ? inside : outside) = f;
    ASSERT_TRUE(inside && outside);
    // The context is 192 pixels wide, numbered 0 to 191. Eight pixels from x 184 end at 191, the
    // last one inside; from x 190 they would reach 197.
    EXPECT_FALSE(inside->mAnyOutOfBounds());
    EXPECT_TRUE(outside->mAnyOutOfBounds());
    EXPECT_EQ(model.patchListErrorCount(), 1);
    bool red = false;
    EXPECT_TRUE(list.cellText(list.rowOf(outside), "ctx", &red).endsWith(" outOfBounds"));
    EXPECT_TRUE(red);
    // Moved back inside, the next refresh clears the mark.
    outside->setMPosition(QPointF(100, 50));
    model.updateAllPixelMapData();
    EXPECT_FALSE(outside->mAnyOutOfBounds());
    EXPECT_EQ(model.patchListErrorCount(), 0);
}

TEST_F(PatchListTest, CellTextsEditsAndRefusals) {
    load({fixture("Bar3", 7, 12)}, {});
    model.updateAllPixelMapData();
    PmFixture* f = at(0);
    f->setMGroup(0);
    EXPECT_EQ(list.cellText(0, "group"), "");
    EXPECT_EQ(list.cellText(0, "ctx"), "1");
    EXPECT_EQ(list.cellText(0, "rotation"), QString("0") + QChar(0x00B0));
    // A row past the end and an unknown column both give empty text instead of failing.
    EXPECT_EQ(list.cellText(5, "address"), "");
    EXPECT_EQ(list.cellText(0, "no such column"), "");

    const int steps = model.undoManager().count();
    // An empty alert means the entry must be accepted. The check reads the fixture afterwards, for
    // the new value or, after a refusal, for the old one.
    struct Edit {
        QString column, entry, alert;
        std::function<bool()> check;
    };
    // The rows run in order on one fixture and build on each other: group 2001 must leave 0
    // because 17 is only entered afterwards. The checks capture f by reference, so they follow it
    // when the loop fetches the fixture again.
    const std::vector<Edit> edits{
        {"address", "600", "Invalid Entry: Address must be a number from 1 to 512",
         [&] { return f->mAddress() == 12; }},
        {"address", "300", "", [&] { return f->mAddress() == 300; }},
        {"group", "2001",
         "Invalid Entry: Group must be a number from 1 to 2000,\nor 0 for 'no group'",
         [&] { return f->mGroup() == 0; }},
        {"group", "17", "", [&] { return f->mGroup() == 17; }},
        {"universe", "12", "", [&] { return f->mUniverse() == 12; }},
        {"fix_merge_univ", "-1", "Invalid Entry: Merge universe: '-1' is outside 0 to 65535.",
         [&] { return f->mMergeUniv() == 0; }},
        {"fix_merge_addr", "12", "", [&] { return f->mMergeAddr() == 12; }},
        {"xpos", "5.25", "", [&] { return f->mPosition().x() == 5.25; }},
        {"profile", "Left bar", "", [&] { return f->mFixName() == "Left bar"; }},
        {"fix_track_addr", "3", "",
         [&] { return f->mTrackingAddr() == 3 && f->mTrackingType() == 1; }},
        // A sum is the number it makes; a tracking scale keeps a plain
        // number as typed and a sum as its number, both as files read them.
        {"universe", "2*7", "", [&] { return f->mUniverse() == 14; }},
        {"fix_track_scale", "3.50", "", [&] { return f->mTrackingScale() == "3.50"; }},
        {"fix_track_scale", "10/4", "", [&] { return f->mTrackingScale() == "2.5"; }},
    };
    // Ten of the thirteen entries are accepted, so the undo count must end ten higher. The two
    // tracking scale edits in a row count as two steps, not one.
    int accepted = 0;
    for (const Edit& e : edits) {
        alerts.clear();
        f = at(0);
        EXPECT_EQ(list.setCell(0, e.column, e.entry), e.alert.isEmpty()) << e.column.toStdString();
        accepted += e.alert.isEmpty() ? 1 : 0;
        f = at(0);
        EXPECT_TRUE(e.check()) << e.column.toStdString() << " " << e.entry.toStdString();
        // value(0) gives an empty string when no alert came, which matches the empty alert of an
        // accepted entry.
        EXPECT_EQ(alerts.value(0), e.alert) << e.column.toStdString();
    }
    // Every accepted edit is one step, a refused one none; past the end
    // nothing.
    EXPECT_EQ(model.undoManager().count(), steps + accepted);
    EXPECT_FALSE(list.setCell(3, "address", "4"));
    EXPECT_EQ(list.cellText(0, "profile"), "Left bar");
}

// Typed text that is no number, not finite, not whole where the column is,
// or outside what the column sets, is refused with the reason: the fixture
// keeps its value and no undo step is made. Nothing is cut at its first
// letter, wrapped or stored as 0.
TEST_F(PatchListTest, FaultyEntriesChangeNothingAndSayWhy) {
    load({fixture("Bar3", 7, 12)}, {});
    model.updateAllPixelMapData();
    // The address column answers every faulty number with this one text, where most other columns
    // name the particular fault.
    const QString address = "Invalid Entry: Address must be a number from 1 to 512";
    struct Case {
        const char* column;
        const char* entry;
        QString alert;
    };
    // 4294967308 is 2^32 + 12: cut to 32 bits it would become 12, a valid address and the one
    // already there, so only the refusal and its alert would show the difference. "10/4" is worked
    // out first and then refused for universe because 2.5 is not whole.
    std::vector<Case> cases{
        {"universe", "12abc", "Invalid: '12abc' is not a number."},
        {"universe", "1e3x", "Invalid: '1e3x' is not a number."},
        {"universe", "10/4", "Invalid: '10/4' (2.5) is not a whole number."},
        {"universe", "99999999999",
         "Invalid: Invalid Art-Net universe '99999999999'. Universe must be a number from 0 to "
         "32767."},
        {"address", "12abc", address},
        {"address", "nan", address},
        {"address", "4294967308", address},
        {"address", "2.5", address},
        {"group", "abc",
         "Invalid Entry: Group must be a number from 1 to 2000,\nor 0 for 'no group'"},
        {"xpos", "inf", "Invalid Entry: X: 'inf' is not a finite number."},
        {"ypos", "1e300", "Invalid Entry: Y: '1e300' is outside -1000000 to 1000000."},
        {"rotation", "45abc", "Invalid Entry: Rotation: '45abc' is not a number."},
        {"fix_merge_univ", "65536", "Invalid Entry: Merge universe: '65536' is outside 0 to 65535."},
        {"fix_merge_addr", "12abc", "Invalid Entry: Merge address: '12abc' is not a number."},
        {"fix_track_type", "3", "Invalid Entry: Tracking type: '3' is outside 0 to 2."},
        {"fix_track_univ", "nan", "Invalid Entry: Tracking universe: 'nan' is not a finite number."},
        {"fix_track_addr", "513", "Invalid Entry: Tracking address: '513' is outside 0 to 512.9."},
        {"fix_track_addr", "7abc", "Invalid Entry: Tracking address: '7abc' is not a number."},
        {"fix_track_scale", "2x", "Invalid Entry: Tracking scale: '2x' is not a number."},
        {"fix_track_min", "-1", "Invalid Entry: Tracking min: '-1' is outside 0 to 65535."},
        {"fix_track_max", "1.5", "Invalid Entry: Tracking max: '1.5' is not a whole number."},
    };
    // An emptied cell of any number column, whatever its protocol's universe;
    // a cell that shows nothing (no group, no merge address) left empty is
    // no edit and says nothing.
    for (const char* column :
         {"address", "group", "xpos", "ypos", "rotation", "fix_merge_univ", "fix_merge_addr",
          "fix_track_type", "fix_track_univ", "fix_track_addr", "fix_track_scale", "fix_track_min",
          "fix_track_max"})
        cases.push_back({column, " ", "Invalid Entry: A number is needed."});
    // Universe is added apart from the loop because its alerts are titled "Invalid", not "Invalid
    // Entry".
    cases.push_back({"universe", "", "Invalid: A number is needed."});
    const int steps = model.undoManager().count();
    for (const Case& c : cases) {
        alerts.clear();
        const QString before = list.cellText(0, c.column);
        EXPECT_FALSE(list.setCell(0, c.column, c.entry)) << c.column << " " << c.entry;
        EXPECT_EQ(list.cellText(0, c.column), before) << c.column << " " << c.entry;
        // Blank typed into a blank cell still returns false from setCell, but must raise no alert.
        // In all other cases exactly one alert is expected, since the whole list is compared.
        const bool leftEmpty = before.trimmed().isEmpty() && QString::fromUtf8(c.entry).trimmed().isEmpty();
        EXPECT_EQ(alerts, leftEmpty ? QStringList() : QStringList{c.alert}) << c.column << " " << c.entry;
    }
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(std::make_pair(at(0)->mUniverse(), at(0)->mAddress()), std::make_pair(7, 12));
}

TEST(FixtureSort, NamesThenPatchOrder) {
    const QVariantList profiles{profile("Alpha", 1), profile("Beta", 1)};
    auto make = [&](const QString& reference, const QString& name, int universe, int address) {
        auto f = std::make_unique<PmFixture>(fixture(reference, universe, address), profiles, 1);
        f->setMFixName(name);
        return f;
    };
    auto a = make("Beta", "", 1, 1);
    auto b = make("Alpha", "Zed", 1, 1);
    auto c = make("Alpha", "", 2, 1);
    auto d = make("Alpha", "", 1, 9);
    std::vector<PmFixture*> list{a.get(), b.get(), c.get(), d.get()};
    pmSortFixtures(list, SortByName);
    // b comes last by its name Zed although its profile is Alpha. The unnamed ones follow their
    // profiles, Alpha before Beta, and d precedes c because universe 1 comes before 2, even though
    // d's address is higher.
    EXPECT_EQ(list, (std::vector<PmFixture*>{d.get(), c.get(), a.get(), b.get()}));
    pmSortFixtures(list, pmOrderForSortColumn(0));
    // Column 0 orders by universe, then address: 1/1, 1/1, 1/9, 2/1. a and b tie and stay in the
    // order the previous sort left them.
    EXPECT_EQ(list, (std::vector<PmFixture*>{a.get(), b.get(), d.get(), c.get()}));
    EXPECT_EQ(SortByUniverse(nullptr, a.get()), 0);
}

// The sort keys each fixture once; every order must still match a stable
// sort by its comparison, names compared as UTF-8 bytes (characters beyond
// the first 65536, above the surrogates and lone surrogates included).
TEST(FixtureSort, KeyedSortsMatchTheComparisons) {
    const QVariantList profiles{profile("Alpha", 1), profile("Beta", 1)};
    // The name starting with byte F0 must sort after the one starting with EF. Comparing UTF-16
    // units would reverse them, because a four-byte character is stored as surrogates, which lie
    // below the characters that start with EF.
    const QString names[] = {"", "Zed", "zed", QString::fromUtf8("\xF0\x9F\x92\xA1 lamp"),
                             QString::fromUtf8("\xEF\xBC\xA1 wide"), QString(QChar(0xD800)) + "x",
                             QString(QChar(0xDC00)), "Alpha", "Alpha2", QString::fromUtf8("\xC3\xA9t\xC3\xA9")};
    std::vector<std::unique_ptr<PmFixture>> owned;
    // The steps are chosen to repeat: fixtures i and i + 40 share universe and address, and each
    // of the ten names occurs thirty times. Such ties are what show whether a sort is stable.
    for (int i = 0; i < 300; ++i) {
        auto f = std::make_unique<PmFixture>(
            fixture(i % 3 ? "Alpha" : "Beta", (i * 7) % 5, 1 + (i * 13) % 40, "Art-Net", (i * 5) % 9, (i * 3) % 4),
            profiles, i % 4);
        f->setMFixName(names[(i * 11) % std::size(names)]);
        owned.push_back(std::move(f));
    }
    std::vector<PmFixture*> start;
    for (const auto& f : owned) start.push_back(f.get());
    for (int column : {0, 1, 2, 3, 4}) {
        const PmFixtureOrder order = pmOrderForSortColumn(column);
        // Both copies begin in the same order. Otherwise tied fixtures could differ between the
        // two results without either sort being wrong.
        std::vector<PmFixture*> expected = start, sorted = start;
        std::stable_sort(expected.begin(), expected.end(),
                         [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; });
        pmSortFixtures(sorted, order);
        EXPECT_EQ(sorted, expected) << "column " << column;
    }
}

TEST(FixturePasteboard, RoundTripAndForeignData) {
    const QVariantList profiles{profile("Alpha", 2)};
    PmFixture f(fixture("Alpha", 3, 40, "Art-Net", 4, 5), profiles, 1);
    const QByteArray data = PmFixturePasteboard::copyData({&f});
    const auto read = PmFixturePasteboard::readFixtures(data);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->front().toMap().value("fix_reference").toString(), "Alpha");
    // Copying no fixtures still gives readable data holding an empty list, unlike the foreign data
    // below, which gives no value at all.
    EXPECT_TRUE(PmFixturePasteboard::readFixtures(PmFixturePasteboard::copyData({}))->isEmpty());

    // Each entry fails at a different depth: not a property list, no bytes, a list at the root,
    // "fixtures" that is no list, a list item that is no dictionary, a dictionary without
    // fix_reference, and real data cut in half.
    const QByteArray foreign[] = {
        QByteArray("plain text from another program"),
        QByteArray(),
        PropertyList::write(QVariantList{1, 2}, PropertyList::Format::Xml),
        PropertyList::write(QVariantMap{{"fixtures", "no list"}}, PropertyList::Format::Xml),
        PropertyList::write(QVariantMap{{"fixtures", QVariantList{qint64(4)}}}, PropertyList::Format::Binary),
        PropertyList::write(QVariantMap{{"fixtures", QVariantList{QVariantMap{{"fix_addr", qint64(1)}}}}},
                            PropertyList::Format::Binary),
        data.left(data.size() / 2),
    };
    for (const QByteArray& bytes : foreign) {
        // Declared inside the loop so that a message left by one case cannot satisfy the check for
        // the next.
        QString error;
        EXPECT_FALSE(PmFixturePasteboard::readFixtures(bytes, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
