// What the Outputs and Mixes panels derive from the mix table without their
// views: the order of the list and its nesting limit, the colour palette
// and the colour-id repair, and the window-scale text.

#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

// Checks the parts of the mix list that can be worked out without a widget. The scale text and the
// palette are called directly, while the ordering and colour-id tests first fill the mix table
// through PanelModel::load and then ask KlMixBaseUI about it. Lists of mixes are reduced to their
// index numbers here, so that a failure prints the order itself and not pointers.
std::vector<int> indexes(const std::vector<MixRectangle*>& list) {
    std::vector<int> out;
    for (const MixRectangle* m : list) out.push_back(m->mixIndex());
    return out;
}

class PanelModel : public MixTableTest {
protected:
    void load(const QVariantMap& d) {
        // An ASSERT in a helper leaves only the helper: after a refused dictionary the test body
        // still runs, against a table that was not loaded.
        ASSERT_TRUE(MixRectangle::configureWithDictionary(d));
        MixRectangle::updateConfiguration();
    }
};

TEST(WindowScaleText, PercentWithoutNeedlessDecimals) {
    // A factor of 0 reads as unscaled, 100. Whole percentages carry no decimals and others two, so
    // 0.333 gives 33.30.
    const std::pair<double, const char*> cases[] = {
        {1.0, "100"}, {0.5, "50"}, {0.333, "33.30"}, {0.0, "100"}, {1.5, "150"}, {0.1234, "12.34"},
    };
    for (const auto& [factor, text] : cases)
        EXPECT_EQ(KlMixBaseUI::windowScaleText(factor), text) << factor;
}

TEST(MixPalette, IdsOutsideTheRangeReadAsOneAndThePaletteGrowsOnDemand) {
    const QColor one = KlMixBaseUI::colorForMix(1, nullptr);
    EXPECT_EQ(KlMixBaseUI::colorForMix(0, nullptr), one);
    EXPECT_EQ(KlMixBaseUI::colorForMix(300, nullptr), one);
    // Asking for 300 has not stretched the palette: the id is replaced by 1 before any growth.
    EXPECT_EQ(KlMixBaseUI::paletteSize(), 10);
    // Entry 25 comes from base entry 25 mod 9 + 1 = 8 with k = 2.
    const QColor c = KlMixBaseUI::colorForMix(25, nullptr);
    EXPECT_EQ(KlMixBaseUI::paletteSize(), 26);
    float h8, s8, b8, a, h, s, b;
    KlMixBaseUI::colorForMix(8, nullptr).getHsvF(&h8, &s8, &b8, &a);
    c.getHsvF(&h, &s, &b, &a);
    // Hue moves up by 0.04 and drops 0.8 once past 0.95, saturation is held within 0.4 to 0.8, and
    // brightness falls by 0.04 but gains 0.1 if it would end below 0.18.
    EXPECT_NEAR(h, h8 + 0.04f > 0.95f ? h8 + 0.04f - 0.8f : h8 + 0.04f, 1e-3);
    EXPECT_NEAR(s, std::clamp(s8 + 0.08f, 0.4f, 0.8f), 1e-3);
    EXPECT_NEAR(b, b8 - 0.04f < 0.18f ? b8 - 0.04f + 0.1f : b8 - 0.04f, 1e-3);
}

TEST_F(PanelModel, ListOrderChildrenFollowTheirParentAndNestingStopsTwoLevelsDown) {
    load({
        {"000", entry({{"rect", "0,0,3840,1080"}, {"kKlMixVersion", "4100"}})},
        {"001", entry({{"rect", "0,0,1920,1080"}, {"is_output", "1"}, {"screen_index", "1"}})},
        {"002", entry({{"rect", "0,0,960,1080"}, {"is_output", "1"}, {"screen_index", "2"},
                       {"parent", "1"}})},
        {"033", entry({{"rect", "0,0,100,100"}})},
        {"034", entry({{"rect", "0,0,50,50"}, {"parent", "35"}})},
        {"035", entry({{"rect", "0,0,80,80"}, {"parent", "33"}})},
        {"036", entry({{"rect", "0,0,20,20"}, {"parent", "34"}})},
        {"037", entry({{"rect", "0,0,10,10"}, {"parent", "36"}})},
    });
    std::vector<int> tooDeep;
    // 035 comes before 034 although its index is higher, because 034 is its child.
    EXPECT_EQ(indexes(KlMixBaseUI::orderedMixes(false, &tooDeep)),
              (std::vector<int>{1, 2, 33, 35, 34}));
    // 036 is three levels below 033: left out, and its parent named.
    EXPECT_EQ(tooDeep, std::vector<int>{34});
    EXPECT_EQ(indexes(KlMixBaseUI::orderedMixes(true, nullptr)), (std::vector<int>{1, 2}));
}

TEST_F(PanelModel, ColourIdsAreMadeUniqueKeepingTheFirstHolder) {
    load({
        {"000", entry({{"rect", "0,0,100,100"}, {"kKlMixVersion", "4100"}})},
        {"033", entry({{"rect", "0,0,10,10"}, {"unique_ui_color_id", "2"}})},
        {"034", entry({{"rect", "0,0,10,10"}, {"unique_ui_color_id", "2"}})},
        {"035", entry({{"rect", "0,0,10,10"}, {"unique_ui_color_id", "0"}})},
        {"036", entry({{"rect", "0,0,10,10"}, {"unique_ui_color_id", "1"}})},
    });
    // Ids already held are reserved first: 033 keeps 2 and 036 keeps 1. Then 000, 034 (a repeat)
    // and 035 (id 0) are given 3, 4 and 5.
    KlMixBaseUI::updateUnique_ui_color_ids();
    std::vector<int> ids;
    for (int i : {0, 33, 34, 35, 36}) ids.push_back(MixRectangle::mixRectangleAtIndex(i)->unique_ui_color_id());
    // 000 had none and takes the lowest free id first, in table order.
    EXPECT_EQ(ids, (std::vector<int>{3, 2, 4, 5, 1}));
}

}  // namespace

KELO_TEST_MAIN()
