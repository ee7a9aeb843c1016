// The output, DeckLink mode and mastering pop-ups of an Outputs row, filled
// from the graphics environment and DeckLink list as the server reports
// them, garbled or not.

#include "outputs/panel/KlOutputsPopups.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

using Popups = MixTableTest;

// Separators become "---", so one comparison covers a pop-up's rows, their order and its dividers.
QStringList titles(const std::vector<KlOutputsPopups::Item>& items) {
    QStringList t;
    for (const auto& i : items) t << (i.separator ? QString("---") : i.title());
    return t;
}

// The pointer leads into p.items, so it is good only until that pop-up is reassigned or destroyed.
// It is null when no row has the tag.
const KlOutputsPopups::Item* itemTagged(const KlOutputsPopups::DisplayPopup& p, int tag) {
    for (const auto& i : p.items)
        if (!i.separator && i.tag == tag) return &i;
    return nullptr;
}

// The mix belongs to the MixRectangle table; the pointer is only borrowed. A parent of 0 leaves
// the parent unset. Tests call updateConfiguration once their mixes are set up, before they build
// a pop-up.
MixRectangle* output(int screen, unsigned parent = 0) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(MixRectangle::addNewMix({1920, 1080}, screen, true, 1, 0));
    if (parent) m->setParent(parent);
    return m;
}

// Bounds are text, origin first and then size; the refresh rate is text too.
QVariantMap display(QVariant index, const QString& name, const QString& bounds = "{{0, 0}, {1920, 1080}}") {
    return {{"screen_index", index}, {"display_name", name}, {"display_bounds", bounds}, {"display_refresh", "60"}};
}

// The output index counts from 0, while the pop-up numbers its rows from 1 and tags them from 100.
QVariantMap deckLink(qint64 uid, const QString& name, int outputIndex, QVariantList modes) {
    return {{"DeckLinkUID", uid}, {"device_name", name}, {"output_index", outputIndex}, {"display_modes", modes}};
}

// The code is the four-character text whose intFromFourCC value a mix keeps as its
// decklink_format.
QVariantMap mode(const QString& name, const QString& code, int w = 1920, int h = 1080) {
    return {{"name", name}, {"mode", code}, {"deckLinkWidth", w}, {"deckLinkHeight", h}};
}

TEST_F(Popups, WithoutAnEnvironmentPlaceholdersStandFor1To8) {
    MixRectangle* m = output(1);
    MixRectangle::updateConfiguration();
    const auto p = KlOutputsPopups::displayPopup(*m, nullptr, {});
    QStringList expected{"<no display>"};
    for (int i = 1; i <= 8; ++i) expected << QString("%1: <unknown display>").arg(i);
    expected << "---" << "NDI Output";
    EXPECT_EQ(titles(p.items), expected);
    EXPECT_EQ(p.items.front().tag, KlOutputsPopups::kNoDisplayTag);
    EXPECT_EQ(p.items.back().tag, KlOutputsPopups::kNdiTag);
    // The mix's screen index selects the row, even though that row is only a placeholder.
    EXPECT_EQ(p.selectedTag, 1);
    EXPECT_FALSE(p.hasModePopup);
}

TEST_F(Popups, DisplaysOfTheEnvironmentReplacePlaceholdersAndStayWhenGone) {
    MixRectangle* parent = output(2);
    MixRectangle* child = output(0, unsigned(parent->mixIndex()));
    MixRectangle::updateConfiguration();
    // Out of order, one without a name, one far beyond 8, and junk entries.
    const QVariantMap environment{
        {"displays", QVariantList{display(12, "Side"), display(2, "Main", "{{0, 0}, {3840.7, 2160}}"),
                                  display(3, ""), "junk", QVariantMap{{"screen_index", "x"}}, display(-4, "Neg")}}};
    // Both sets belong to the caller and are passed to successive calls. The first gathers the
    // screen indexes seen and keeps them, which is how 12 outlives its display; the second holds
    // just those of the latest environment.
    std::set<int> indexes = KlOutputsPopups::initialScreenIndexSet(), uids;
    KlOutputsPopups::Sources s;
    s.environment = &environment;
    s.screenIndexSet = &indexes;
    s.uidIndexSet = &uids;
    auto p = KlOutputsPopups::displayPopup(*child, parent, s);
    // The child has screen index 0 and a parent on screen 2, so its first row offers the parent's
    // display by name.
    EXPECT_EQ(p.items[0].title(), "<use parent> Main");
    EXPECT_EQ(p.items[0].tag, KlOutputsPopups::kUseParentTag);
    // The width 3840.7 is cut to 3840, not rounded up to 3841.
    EXPECT_EQ(itemTagged(p, 2)->title(), "2: Main ( 3840 x 2160 ) @ 60 Hz");
    EXPECT_EQ(itemTagged(p, 3)->title(), "3: <display has no name?>");
    EXPECT_EQ(itemTagged(p, 3)->colour, QColor(Qt::red));
    EXPECT_EQ(itemTagged(p, 12)->title(), "12: Side ( 1920 x 1080 ) @ 60 Hz");
    // The nameless display 3 still counts as present, while the string, the index "x" and the
    // negative index leave nothing here.
    EXPECT_EQ(uids, (std::set<int>{2, 3, 12}));

    // The server stops reporting them: 12 stays, as a placeholder.
    const QVariantMap none{{"displays", "not a list"}};
    s.environment = &none;
    // The same index set goes in again; a fresh one would have lost 12.
    p = KlOutputsPopups::displayPopup(*parent, nullptr, s);
    EXPECT_EQ(itemTagged(p, 12)->title(), "12: <unknown display>");
    EXPECT_EQ(itemTagged(p, 2)->title(), "2: <unknown display>");
    EXPECT_TRUE(uids.empty());
}

TEST_F(Popups, MasterBeyondTheServersMastersIsOneWarning) {
    MixRectangle* m = output(1);
    m->setMaster_num(3);
    MixRectangle::updateConfiguration();
    const auto p = KlOutputsPopups::masteringPopup(*m, 2, true);
    EXPECT_EQ(titles(p.items),
              (QStringList{"<no mastering>", "Output Master 1", "Output Master 2", "-1: <Output 3 not patched!>"}));
    // The selection keeps the mix's own master number, 3, although the title of the warning row
    // starts with -1.
    EXPECT_EQ(p.selectedTag, 3);
    EXPECT_EQ(p.status, "DMX Output Master 3\nnot patched! ( only 2 master(s) )");
    EXPECT_TRUE(p.warning);
    // The last argument is the number of masters: master 3 is beyond 2 but within 3. An empty list
    // of mixes is a warning in itself, whatever that number.
    EXPECT_EQ(KlOutputsPopups::countWarnings(MixRectangle::sortedMixRectangles(), {}, 2), 1);
    EXPECT_EQ(KlOutputsPopups::countWarnings(MixRectangle::sortedMixRectangles(), {}, 3), 0);
    EXPECT_EQ(KlOutputsPopups::countWarnings({}, {}, 3), 1);
    EXPECT_EQ(KlOutputsPopups::warningLabel(0), "no warnings");
    EXPECT_EQ(KlOutputsPopups::warningLabel(2), "2");
    // With the last argument false there are no rows at all, not even the warning for the
    // unpatched master.
    EXPECT_TRUE(KlOutputsPopups::masteringPopup(*m, 2, false).items.empty());
}

TEST_F(Popups, DeckLinkInterfacesAreListedByOutputIndexWithTheirModes) {
    MixRectangle* m = output(101);
    m->setScreen_type(1);
    m->setDecklink_uid(0xF000000000000001ull);  // beyond the signed range: arrives negative
    m->setDecklink_format(intFromFourCC("Hp50"));
    MixRectangle::updateConfiguration();
    // Card B comes first in the list but has the higher output index. Its identifier as a qint64
    // is -1152921504606846975, the same 64 bits that the mix holds unsigned, so the match must
    // compare bits and not signed values.
    const QVariantList interfaces{
        deckLink(qint64(0xF000000000000001ull), "Card B", 1, {mode("1080p50", "Hp50"), mode("1080p25", "Hp25")}),
        deckLink(7, "Card A", 0, {}),
        "junk",
    };
    KlOutputsPopups::Sources s;
    s.decklinkInterfaces = &interfaces;
    const auto p = KlOutputsPopups::displayPopup(*m, nullptr, s);
    ASSERT_TRUE(itemTagged(p, 101));
    // Card B has output index 1, which gives tag 100 + 1 = 101 and row number 1 + 1 = 2.
    EXPECT_EQ(itemTagged(p, 101)->title(), "2: Card B");
    // A card without display modes stays in the list but cannot be chosen.
    EXPECT_EQ(itemTagged(p, 100)->title(), "1: Card A (Disabled)");
    EXPECT_FALSE(itemTagged(p, 100)->enabled);
    EXPECT_TRUE(titles(p.items).contains("Blackmagic Outputs"));
    EXPECT_EQ(p.selectedTag, 101);
    EXPECT_TRUE(p.modeShown);
    EXPECT_EQ(p.modes, (QStringList{"1080p50", "1080p25"}));
    // This is a position in modes, not a tag: the mix's format Hp50 belongs to the first entry.
    EXPECT_EQ(p.selectedMode, 0);
    EXPECT_FALSE(p.warningShown);
}

TEST_F(Popups, AMissingDeckLinkDeviceIsShownAndCountedOrFoundAgainByName) {
    // Screen index 100 is also the tag of Card A, at output index 0. The identifiers 55 and 66
    // differ, though, so the place alone must not select that card.
    MixRectangle* m = output(100);
    m->setScreen_type(1);
    m->setDecklink_uid(55);
    m->setDecklink_format(intFromFourCC("Hp50"));
    MixRectangle::updateConfiguration();
    const QVariantList interfaces{deckLink(66, "Card A", 0, {mode("1080p50", "Hp50")})};
    KlOutputsPopups::Sources s;
    s.decklinkInterfaces = &interfaces;
    auto p = KlOutputsPopups::displayPopup(*m, nullptr, s);
    EXPECT_EQ(p.items.back().title(), "<Blackmagic device not found, expecting UID 55>");
    EXPECT_FALSE(p.items.back().enabled);
    // The missing device gets a disabled row at the end, and no row is selected.
    EXPECT_EQ(p.selectedTag, KlOutputsPopups::kNoTag);
    EXPECT_EQ(p.warningToolTip, "Warning: Blackmagic device not found, expecting UID 55>");
    EXPECT_EQ(p.warnings, 1);

    // The history knows the card under its old and its new identifier.
    s.decklinkHistory = {QVariantMap{{"device_name", "Card A"}, {"DeckLinkUID", 55}},
                         QVariantMap{{"device_name", "Card A"}, {"DeckLinkUID", 66}}};
    p = KlOutputsPopups::displayPopup(*m, nullptr, s);
    // The history gives 55 the name Card A, and the same name leads to 66, which is in the list at
    // output index 0. That selects tag 100 and takes the warning away.
    EXPECT_EQ(p.selectedTag, 100);
    EXPECT_EQ(p.warnings, 0);
    EXPECT_EQ(m->decklink_uid(), 55u);  // the mix itself is not changed here
}

TEST(PopupsSort, ByScreenIndexEqualWhenMissing) {
    EXPECT_TRUE(SortByScreenIndex({{"screen_index", 1}}, {{"screen_index", 2}}));
    EXPECT_FALSE(SortByScreenIndex({{"screen_index", 2}}, {{"screen_index", 1}}));
    // The result means "sorts before". With the index missing on either side it is false both ways
    // round, so neither entry goes ahead of the other.
    EXPECT_FALSE(SortByScreenIndex({}, {{"screen_index", 1}}));
    EXPECT_FALSE(SortByScreenIndex({{"screen_index", 1}}, {}));
}

}  // namespace

KELO_TEST_MAIN()
