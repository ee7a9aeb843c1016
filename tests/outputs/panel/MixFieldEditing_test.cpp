// What each control of a mix row writes into its mix: rounding, limits,
// rotation, multi-mix lists, output assignment with its swap and DeckLink
// rules, the gear menu and the global surface fields.

#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/MixPanelHost.h"
#include "outputs/OutputsTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Field = KlMixFieldEditing::Field;

// Feeds values to the mix controls as a row would and reads back what reached the mix. edit()
// passes a number or text together with the mix's present geometry to KlMixFieldEditing. The
// returned outcome tells whether an undo step was made, which overlay to show and which text the
// field should take, and the panel host records alerts, marks and undo names. Choices from the
// output pop-up are finished by delayedConfigureMix_screen_uid, which the tests call directly. The
// table starts with two outputs on displays 1 and 2.
class FieldEditing : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        // The monitor's data is static and outlives a fixture, so it is cleared before and after
        // each test. Otherwise the DeckLink list taken in one test would still be known in the
        // next.
        KlOutputsLightweightMonitor::reset();
        MixRectangle::configureWithDictionary(
            {{"000", entry({{"rect", "0,0,8000,4000"}, {"name", "global surface"}, {"kKlMixVersion", "4100"}})},
             {"001", entry({{"rect", "100,100,1920,1080"}, {"screen_index", "1"}, {"is_output", "1"},
                            {"name", "Front"}})},
             {"002", entry({{"rect", "2100,100,1920,1080"}, {"screen_index", "2"}, {"is_output", "1"},
                            {"name", "Back"}})}});
    }
    void TearDown() override {
        KlOutputsLightweightMonitor::reset();
        MixTableTest::TearDown();
    }
    MixRectangle* mix(int index) { return MixRectangle::mixRectangleAtIndex(index); }
    // Taken anew for each edit: an earlier edit may have moved or turned the mix, and the editor
    // works from the geometry it is handed.
    KlMixFieldEditing::ItemGeometry item(int index) {
        MixRectangle* m = mix(index);
        return {m->worldrect(), {}, m->mix_world_bounds(), m->mix_offset()};
    }
    KlMixFieldEditing::Outcome edit(int index, Field f, double number, const QString& text = {}) {
        return editing.edit(*mix(index), f, number, text, item(index));
    }

    MixPanelHost panel;
    KlMixCommands commands{panel};
    // Declared last because it is built on both the panel and the commands, and members are
    // constructed in the order of declaration.
    KlMixFieldEditing editing{panel, commands};
};

TEST(FieldRules, NumbersRoundToATenthAndScalesStayInRange) {
    // -1.26 becomes -1.2 and not -1.3, which is what adding half a tenth and cutting toward zero
    // gives: -12.6 + 0.5 = -12.1, cut to -12.
    const std::pair<double, double> tenths[] = {{100.04, 100.0}, {100.05, 100.1}, {-1.26, -1.2}, {7, 7}};
    for (const auto& [in, out] : tenths) EXPECT_NEAR(KlMixFieldEditing::roundToTenth(in), out, 1e-9) << in;
    // Percent in, factor out. Empty text, 0, negative values and those above 100 mean unscaled.
    const std::pair<const char*, double> surface[] = {{"0", 1.0}, {"", 1.0}, {"250", 1.0}, {"50", 0.5}, {"-3", 1.0}};
    for (const auto& [in, out] : surface) {
        const NumberReading r = KlMixFieldEditing::surfaceScale(in);
        EXPECT_TRUE(r.ok && r.value == out) << in << " " << r.reason.toStdString();
    }
    // This scale stays a percentage and treats its ends differently: above 100 it stops at 100,
    // while 0, negative and empty fall back to 50. A leading blank is accepted.
    const std::pair<const char*, int> defaults[] = {{"0", 50}, {"-5", 50}, {"150", 100}, {" 75", 75}, {"", 50}};
    for (const auto& [in, out] : defaults) {
        const NumberReading r = KlMixFieldEditing::defaultScale(in);
        EXPECT_TRUE(r.ok && r.integer() == out) << in << " " << r.reason.toStdString();
    }
    // Clamping is for numbers; text that is none is refused, never read as 0.
    for (const char* typo : {"nan", "x", "12abc", "inf"}) {
        EXPECT_FALSE(KlMixFieldEditing::surfaceScale(typo).ok) << typo;
        EXPECT_FALSE(KlMixFieldEditing::defaultScale(typo).ok) << typo;
    }
    EXPECT_FALSE(KlMixFieldEditing::defaultScale("75.5").ok) << "a whole per cent";
}

TEST_F(FieldEditing, SizesAreRoundedAndCheckedAgainstTheSurface) {
    // Whole pixels, as the configuration keeps them.
    EXPECT_TRUE(edit(1, Field::Width, 100.6).undoStep);
    EXPECT_EQ(mix(1)->rect().width(), 101);
    edit(1, Field::Height, -1.26);
    EXPECT_EQ(mix(1)->rect().height(), 1080);  // below the least size: refused
    EXPECT_EQ(panel.undoNames, QStringList{"Change Output"});
    // Too large a size is refused, not cut down to the surface: the width of 101 from the first
    // edit stays, and the outcome carries the overlay text.
    const auto far = edit(1, Field::Width, 90000);
    EXPECT_EQ(far.overlay, KlMixFieldEditing::kBoundsText);
    EXPECT_FALSE(far.undoStep);
    EXPECT_EQ(mix(1)->rect().width(), 101);
    // Text that is no number changes nothing.
    EXPECT_FALSE(edit(1, Field::Width, std::nan("")).undoStep);
    EXPECT_FALSE(edit(1, Field::Rotation, std::nan("")).undoStep);
    EXPECT_EQ(mix(1)->mix_rotation(), 0.0f);
}

TEST_F(FieldEditing, OriginMovesTheMixByTheDifferenceToItsFirstCorner) {
    // The fields show the world position of the mix's first corner, not its rect. Typing corner +
    // 50 moves the rect by the same 50, from 100 to 150, and the second edit takes y from 100 to
    // 70.
    const QPointF corner = KlMixFieldEditing::referencePoint(*mix(1));
    edit(1, Field::OriginX, corner.x() + 50);
    EXPECT_EQ(mix(1)->rect().x(), 150);
    edit(1, Field::OriginY, corner.y() - 30);
    EXPECT_EQ(mix(1)->rect().y(), 70);
}

TEST_F(FieldEditing, RotationIsClampedAndFamiliesTurnTogether) {
    // An outcome's field text is set where the control must show something other than what was
    // typed: 400 is held at 360 and 12.3456 is shown as 12.35. For 360, which needs no correction,
    // it stays null.
    const auto r = edit(1, Field::Rotation, 400);
    EXPECT_EQ(mix(1)->mix_rotation(), 360.0f);
    EXPECT_EQ(r.fieldText, QString("360") + QChar(0x00B0));
    EXPECT_TRUE(edit(1, Field::Rotation, 360).fieldText.isNull());
    EXPECT_EQ(edit(1, Field::Rotation, 12.3456).fieldText, QString("12.35") + QChar(0x00B0));

    // Makes the child a plain mix, so that turning output 002 also has something below it to carry
    // along.
    panel.outputs = false;
    const int child = commands.addNewMixWithParent(2, {200, 100}, 1, 0);
    MixRectangle::updateConfiguration();
    edit(2, Field::Rotation, 90);
    EXPECT_EQ(mix(child)->mix_rotation(), 90.0f);  // carried along with its parent
    // Snap mode 1 is what a family rotation switches on while it runs, so the edit went through
    // the command that preserves the children.
    EXPECT_TRUE(panel.snapModes.contains(1));
}

TEST_F(FieldEditing, MultiMixListKeepsExistingMixesOnceInOrder) {
    // The last argument fixes the index, so that 3 and 7 exist while 9 in the list below does not.
    MixRectangle::addNewMix({10, 10}, 0, false, 1, 3);
    MixRectangle::addNewMix({10, 10}, 0, false, 1, 7);
    EXPECT_EQ(KlMixFieldEditing::multiMixList("3, 3,7,9"), (QStringList{"3", "7"}));
    QString why;
    EXPECT_EQ(KlMixFieldEditing::multiMixList("not a number", &why), std::nullopt);
    EXPECT_EQ(why, "'not a number' is not a number.");
    // A list with a piece that is no mix index is refused whole.
    const QStringList before = mix(3)->multi_mix();
    EXPECT_FALSE(edit(3, Field::MultiMixList, 0, "7, 2,x7").undoStep);
    EXPECT_EQ(mix(3)->multi_mix(), before);
    // Index 0 is the global surface, which exists and may be listed. The order typed is kept, not
    // sorted.
    edit(3, Field::MultiMixList, 0, "7, 2,0");
    EXPECT_EQ(mix(3)->multi_mix(), (QStringList{"7", "2", "0"}));
}

TEST_F(FieldEditing, NamesAndMasteringNeedAValue) {
    // An empty name is not stored. The outcome hands back the current name so that the field can
    // show it again.
    const auto empty = edit(1, Field::Name, 0, "");
    EXPECT_EQ(empty.fieldText, mix(1)->name());
    EXPECT_FALSE(empty.undoStep);
    EXPECT_FALSE(edit(1, Field::Mastering, -1).undoStep);
    edit(1, Field::Mastering, 2);
    EXPECT_EQ(mix(1)->master_num(), 2u);
}

TEST_F(FieldEditing, ChoosingTheSameOutputDoesNothingAndNdiAsksNothing) {
    EXPECT_FALSE(edit(1, Field::OutputPopup, 1).undoStep);
    // The panel is still asked for one mark, although the choice turns out to be the present
    // display.
    EXPECT_EQ(panel.marks, 1);
    // 99 selects the NDI kind, screen type 2. It belongs to no single output, so there is no swap
    // question, and the DeckLink uid is left at 0.
    editing.delayedConfigureMix_screen_uid(1, 99, "no uuid");
    EXPECT_EQ(mix(1)->screen_type(), 2);
    EXPECT_EQ(mix(1)->screen_index(), 99);
    EXPECT_EQ(mix(1)->decklink_uid(), 0u);
    EXPECT_TRUE(panel.alerts.isEmpty());
}

TEST_F(FieldEditing, TakingAnotherOutputsDisplayAsksToSwap) {
    panel.answer = false;
    editing.delayedConfigureMix_screen_uid(1, 2, "no uuid");
    ASSERT_EQ(panel.alerts.size(), 1);
    // The name is read from the mix and not written as a literal, because the table may give an
    // output another name than the dictionary did.
    EXPECT_EQ(panel.alerts[0].toStdString(), "Swap Displays? / Another output '" + mix(2)->name().toStdString() +
                                                 "' (002) is already assigned to display #2 / Swap Displays / Cancel");
    EXPECT_EQ(mix(1)->screen_index(), 1);
    panel.answer = true;
    // With a yes the two outputs exchange displays, so neither ends up sharing one: 001 goes to 2
    // and 002 to 1. After the no above, 001 was still on 1.
    editing.delayedConfigureMix_screen_uid(1, 2, "no uuid");
    EXPECT_EQ(mix(1)->screen_index(), 2);
    EXPECT_EQ(mix(2)->screen_index(), 1);
    EXPECT_EQ(panel.undoNames.last(), "Change Output");
    // Both follow-ups find their devices; nothing is reported missing.
    mix(1)->setScreen_real_uid(222);
    // The follow-ups run from the event loop, which has not turned since the swap, so both real
    // uids are in place before they look. 001 now expects the device of display 2, hence 222.
    mix(2)->setScreen_real_uid(111);
    ASSERT_TRUE(processUntil([&] { return mix(1)->screen_uid() == 222; }, 2000));
    EXPECT_EQ(mix(2)->screen_uid(), 111u);
}

TEST_F(FieldEditing, ATopLevelOutputWithoutDisplayGivesTheOtherNone) {
    // The swap hands over whatever the first output had. That is -1 here, so 002 ends without a
    // display instead of both showing on display 2.
    mix(1)->setScreen_index(-1);
    MixRectangle::updateConfiguration();
    editing.delayedConfigureMix_screen_uid(1, 2, "no uuid");
    EXPECT_EQ(mix(2)->screen_index(), -1);
}

TEST_F(FieldEditing, DeckLinkChoiceTakesTheInterfaceItsFormatAndSize) {
    // A device the server does not list leaves the output as it was, not
    // on a display of the entry's number.
    editing.delayedConfigureMix_screen_uid(1, 101, "no uuid");
    EXPECT_EQ(mix(1)->screen_index(), 1);
    EXPECT_EQ(mix(1)->screen_type(), 0);
    EXPECT_TRUE(panel.undoNames.isEmpty());

    // A reply has its kind, a second field and the body, separated by the byte 0x0B. The body is
    // an old-style property list. Card 9001 with output index 1 stands first on purpose, so index
    // and list position differ.
    const QString reply = QString("decklinkInterfaces\x0B \x0B") +
                          "({DeckLinkUID = 9001; device_name = \"Card\"; output_index = 1; display_modes = ("
                          "{name = \"720p50\"; mode = \"hp50\"; deckLinkWidth = 1280; deckLinkHeight = 720;},"
                          "{name = \"1080i50\"; mode = \"Hi50\"; deckLinkWidth = 1920; deckLinkHeight = 1080;});},"
                          "{DeckLinkUID = 9000; device_name = \"Other\"; output_index = 0; display_modes = ();})";
    ASSERT_TRUE(KlOutputsLightweightMonitor::takeReply(reply));
    // The entry names its interface by output index, not by list position.
    editing.delayedConfigureMix_screen_uid(1, 101, "no uuid");
    // Entry 101 means output index 1. Counted by position from 0 it would have been the second
    // card, 9000.
    EXPECT_EQ(mix(1)->decklink_uid(), 9001u);
    EXPECT_EQ(mix(1)->screen_type(), 1);
    EXPECT_EQ(fourCCfromInt(mix(1)->decklink_format()), "hp50");
    // With no format chosen, the first of the card's list is taken, and the mix gets that format's
    // size.
    EXPECT_EQ(mix(1)->rect().size(), QSizeF(1280, 720));

    const int steps = int(panel.undoNames.size());
    // The format already in use makes no undo step. Another one does, and it resizes the mix along
    // with it.
    EXPECT_FALSE(editing.edit(*mix(1), Field::DecklinkPopup, 101, {}, item(1), "720p50").undoStep);
    EXPECT_EQ(panel.undoNames.size(), steps);
    EXPECT_TRUE(editing.edit(*mix(1), Field::DecklinkPopup, 101, {}, item(1), "1080i50").undoStep);
    EXPECT_EQ(mix(1)->rect().size(), QSizeF(1920, 1080));
    // Its size follows the format, whatever is typed.
    EXPECT_EQ(edit(1, Field::Width, 1000).overlay, KlMixFieldEditing::kDeckLinkSizeText);
    EXPECT_EQ(mix(1)->rect().width(), 1920);
}

TEST_F(FieldEditing, GearMenuFollowsTheOutputKind) {
    // Taken for an output on an ordinary display: hiding in fullscreen is listed but cannot be
    // chosen.
    auto items = KlMixFieldEditing::gearMenu(*mix(1), false);
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[2].title, "Hide Output in Fullscreen Mode");
    EXPECT_FALSE(items[2].enabled);
    EXPECT_FALSE(items[3].enabled);
    EXPECT_TRUE(items[6].checked);
    // The first entry stands for no window group, which leaves eight groups to choose from.
    ASSERT_EQ(items[11].submenu.size(), 9u);
    EXPECT_TRUE(items[11].submenu[0].checked);  // no window group
    // Command 201 clears the flag when it is set, and sets it when it is clear, here after the
    // output has become type 2.
    mix(1)->setHide_in_fullscreen(true);
    editing.onMixGearMenu(1, 201);
    EXPECT_FALSE(mix(1)->hide_in_fullscreen());
    mix(1)->setScreen_type(2);
    editing.onMixGearMenu(1, 201);
    EXPECT_TRUE(mix(1)->hide_in_fullscreen());
    editing.onMixGearMenu(1, 2);
    EXPECT_EQ(mix(1)->fitMode(), 2);
    // Command 12 picks the last entry of the window group submenu, group 8.
    editing.onMixGearMenu(1, 12);
    EXPECT_EQ(mix(1)->screen_group(), 8);
}

TEST_F(FieldEditing, SurfaceScaleAndSize) {
    editing.onSurfaceOption(KlMixFieldEditing::SurfaceControl::WindowScaleSurface, false, "50");
    EXPECT_EQ(mix(0)->screen_wscale(), 0.5f);
    EXPECT_EQ(panel.undoNames.last(), "surface window scale %");
    // Entering the same percentage again is no change and must not add a step to the undo list.
    const int steps = int(panel.undoNames.size());
    editing.onSurfaceOption(KlMixFieldEditing::SurfaceControl::WindowScaleSurface, false, "50");
    EXPECT_EQ(panel.undoNames.size(), steps);
    editing.onEditSurface(true, 9000);
    EXPECT_EQ(MixRectangle::worldRect().width(), 9000);
    // The first argument chooses width or height. Unlike the size of a mix, too large a surface is
    // cut to the limit, 16384, instead of refused.
    editing.onEditSurface(false, 99999);
    EXPECT_EQ(MixRectangle::worldRect().height(), 16384);
    EXPECT_EQ(panel.undoNames.last(), "Change Global Surface Size");
}

}  // namespace

KELO_TEST_MAIN_CORE()
