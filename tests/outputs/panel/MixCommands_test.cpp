// The mix commands on the table: adding one or a matrix (with the
// 32-output limit), deleting with children, copy and paste, renumbering,
// rotating a family, and the warning navigation of the list.

#include "outputs/panel/KlMixCommands.h"
#include "outputs/MixPanelHost.h"
#include "outputs/OutputsTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QLineF>

#include <gtest/gtest.h>

namespace {

// Runs the mix commands against the mix table and a panel host that records what they ask of the
// panel. A test sets the host's selection, tab and prepared answer, calls a command, and then
// reads both sides: the table for the mixes themselves, the host for overlays, alerts, undo names
// and the new selection. Each test starts from a table that holds just the global surface. Where a
// test changes mixes itself, it calls updateConfiguration before relying on children or world
// positions.
class MixCommandsTest : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        MixRectangle::configureWithDictionary(
            {{"000", entry({{"rect", "0,0,8000,4000"}, {"name", "global surface"}, {"kKlMixVersion", "4100"}})}});
    }
    // `count` outputs on displays 1.. side by side.
    void addOutputs(int count) {
        // The parent is 0, the surface, so these are top-level outputs. With the table otherwise
        // empty they get the indexes 1, 2 and so on, which the tests below use as plain numbers.
        for (int i = 0; i < count; ++i) ASSERT_GE(commands.addNewMixWithParent(0, {100, 100}, 1, 0), 1);
        MixRectangle::updateConfiguration();
    }
    MixRectangle* mix(int index) { return MixRectangle::mixRectangleAtIndex(index); }

    // Must stay declared before the commands, which are built on it: members are constructed in
    // the order of their declaration.
    MixPanelHost panel;
    KlMixCommands commands{panel};
};

TEST(MixMatrix, CellsAreCentredInTheParentByTheirOverlap) {
    struct Case {
        int columns, rows;
        double w, h, oh, ov;
        QSizeF parent;
        std::vector<QPointF> offsets;
    };
    // Three columns of 1920 with 100 overlap span 5760 - 200 = 5560. In a parent of 6000 that
    // leaves 440, so the first cell moves in by 220 and each later one sits 100 further back: 220,
    // 120, 20.
    const Case cases[] = {
        {3, 1, 1920, 1080, 100, 0, {6000, 1080}, {{220, 0}, {120, 0}, {20, 0}}},
        // vertically: 2 x 1080 - 40 = 2120 in 2200 leaves 40 each side
        {1, 2, 1920, 1080, 0, 40, {1920, 2200}, {{0, 40}, {0, 0}}},
        // no overlap, no centring; a parent narrower than the matrix none either
        {2, 1, 1000, 500, 0, 0, {6000, 500}, {{0, 0}, {0, 0}}},
        {2, 1, 1000, 500, 10, 0, {1500, 500}, {{0, 0}, {-10, 0}}},
        // counts below 1 make one cell
        {0, -3, 640, 360, 0, 0, {640, 360}, {{0, 0}}},
    };
    for (const Case& c : cases) {
        KlMixCommands::Matrix m;
        m.columns = c.columns;
        m.rows = c.rows;
        m.width = c.w;
        m.height = c.h;
        m.overlapH = c.oh;
        m.overlapV = c.ov;
        m.parentSize = c.parent;
        const auto cells = KlMixCommands::matrixCells(m);
        // Stops here on a wrong count, since the loop below indexes the expected offsets by cell.
        ASSERT_EQ(cells.size(), c.offsets.size()) << c.columns << "x" << c.rows;
        for (size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i].offset, c.offsets[i]) << c.columns << "x" << c.rows << " cell " << i;
            EXPECT_EQ(cells[i].rect.size(), QSizeF(c.w, c.h));
        }
    }
    // Without overlap or parent size the plain grid remains. The cell's rect is column times
    // width, 2 x 1920 = 3840 for the third, and any overlap is kept apart in its offset.
    KlMixCommands::Matrix three;
    three.columns = 3;
    three.width = 1920;
    three.height = 1080;
    const auto cells = KlMixCommands::matrixCells(three);
    EXPECT_EQ(cells[2].rect, QRectF(3840, 0, 1920, 1080));
}

TEST_F(MixCommandsTest, MatrixUpTo32OutputsIsAddedAndBeyondRefused) {
    addOutputs(17);
    KlMixCommands::Matrix m;
    m.columns = m.rows = 4;
    m.width = 100;
    m.height = 100;
    m.title = "Add Matrix of Outputs...";
    // 17 outputs and 16 cells make 33. The matrix is refused as a whole: the call returns 0, the
    // 17 outputs stay as they were, and no undo step is named.
    EXPECT_EQ(commands.buildMatrix(m), 0);
    EXPECT_EQ(panel.overlays, QStringList{KlMixCommands::kOutputLimitText});
    EXPECT_EQ(MixRectangle::screenMixes().size(), 17u);
    EXPECT_TRUE(panel.undoNames.isEmpty());

    // One output fewer lets the same matrix fit exactly, 16 + 16 = 32, which shows that the limit
    // itself is still allowed.
    MixRectangle::deleteMixes({17});
    ASSERT_EQ(MixRectangle::screenMixes().size(), 16u);
    const int last = commands.buildMatrix(m);
    EXPECT_GE(last, 1);
    EXPECT_EQ(MixRectangle::screenMixes().size(), 32u);
    EXPECT_EQ(panel.undoNames, (QStringList{"Add Matrix of Outputs...", "|"}));
    EXPECT_EQ(panel.selected, last);
    // The new top-level outputs take the free displays from 17 on.
    EXPECT_EQ(mix(last)->screen_index(), 32);
}

TEST_F(MixCommandsTest, MatrixUnderARotatedParentKeepsTheAngleInOneGroup) {
    const int parent = commands.addNewMixWithParent(0, {4000, 1000}, 1, 0);
    // The angle is set before the matrix is built, so the cells have to be laid out under a parent
    // that is already turned.
    mix(parent)->setMix_rotation(30);
    MixRectangle::updateConfiguration();
    panel.selected = parent;
    KlMixCommands::Matrix m;
    m.parent = unsigned(parent);
    // Two cells of 2000 fill the parent's width of 4000 with no overlap, so no centring comes into
    // play.
    m.columns = 2;
    m.width = 2000;
    m.height = 1000;
    m.parentSize = mix(parent)->worldrect().size();
    m.title = "Add Matrix of Sub-Outputs to 001...";
    const int last = commands.buildMatrix(m);
    ASSERT_GE(last, 1);
    EXPECT_EQ(mix(parent)->mix_rotation(), 30.0f);
    for (const MixRectangle* c : mix(parent)->children()) {
        EXPECT_EQ(c->mix_rotation(), 30.0f);
        EXPECT_TRUE(c->isOutput());
    }
    EXPECT_EQ(mix(parent)->children().size(), 2u);
    EXPECT_EQ(panel.groups, 1);
    EXPECT_EQ(panel.groupNames, QStringList{m.title}) << "the group is the step the Edit menu names";
    // The title is recorded twice, yet inside one group, so that the several changes of the build
    // are undone together.
    EXPECT_EQ(panel.undoNames, (QStringList{m.title, m.title, "|"}));
}

TEST_F(MixCommandsTest, AddOneStopsAt32OutputsInBothTabs) {
    addOutputs(31);
    // The 32nd output is still accepted and shows no overlay. The next one is refused, also with
    // the panel switched away from its outputs tab, because the limit counts the table and not the
    // tab.
    EXPECT_GE(commands.addOne(100), 1);
    MixRectangle::updateConfiguration();
    EXPECT_EQ(MixRectangle::screenMixes().size(), 32u);
    EXPECT_TRUE(panel.overlays.isEmpty());
    panel.outputs = false;
    EXPECT_EQ(commands.addOne(100), 0);
    EXPECT_EQ(panel.overlays, QStringList{KlMixCommands::kOutputLimitText});
    // The add is finished half a second later as one undo step.
    ASSERT_TRUE(processUntil([&] { return !panel.undoNames.isEmpty(); }, 2000));
    // The refused second add leaves no name of its own here.
    EXPECT_EQ(panel.undoNames, QStringList{"Add Output(s)"});
}

TEST_F(MixCommandsTest, SubOutputTakesTheParentsSizeAndRotation) {
    const int parent = commands.addNewMixWithParent(0, {1000, 600}, 1, 0);
    // Set before adding: the child copies the parent's angle at the moment it is made.
    mix(parent)->setMix_rotation(90);
    panel.selected = parent;
    const int child = commands.addOne(102);
    ASSERT_GE(child, 1);
    EXPECT_EQ(mix(child)->parent(), unsigned(parent));
    EXPECT_EQ(mix(child)->rect().size(), QSizeF(1000, 600));
    EXPECT_EQ(mix(child)->mix_rotation(), 90.0f);
    // A top-level output would be given a display counted from 1. A sub-output gets 0 instead.
    EXPECT_EQ(mix(child)->screen_index(), 0);
    MixRectangle::updateConfiguration();
    EXPECT_TRUE(mix(parent)->renderChildren());
}

TEST_F(MixCommandsTest, DeleteAsksForChildrenAndTakesThemAlong) {
    panel.outputs = false;
    const int parent = commands.addNewMixWithParent(0, {1000, 600}, 1, 0);
    const int child = commands.addNewMixWithParent(unsigned(parent), {100, 100}, 1, 0);
    mix(child)->setName("Left");
    MixRectangle::updateConfiguration();
    panel.selected = parent;
    // With the answer set to no, the command returns false and the child is still there. The alert
    // lists the child by kind, index and name, so the user sees what would go along.
    panel.answer = false;
    EXPECT_FALSE(commands.deleteSelected());
    EXPECT_TRUE(mix(child));
    ASSERT_EQ(panel.alerts.size(), 1);
    EXPECT_EQ(panel.alerts[0], QString("Delete sub-outputs/sub-mixes? / Selected mix has sub-mixes/outputs.\n"
                                       "Will delete sub-outputs/sub-mixes also:\n sub-mix %1 'Left'\n")
                                   .arg(child));
    panel.answer = true;
    EXPECT_TRUE(commands.deleteSelected());
    EXPECT_FALSE(mix(parent));
    EXPECT_FALSE(mix(child));
    // Parent and child leave as one step, and the declined attempt before has recorded none.
    EXPECT_EQ(panel.undoNames, QStringList{"Delete Output"});
    panel.selected = 0;
    EXPECT_FALSE(commands.deleteSelected());  // the surface stays
}

TEST_F(MixCommandsTest, DeletingTheLastChildOutputStopsTheParentRenderingChildren) {
    panel.outputs = false;
    const int parent = commands.addNewMixWithParent(0, {1000, 600}, 1, 0);
    // The tab decides what is created: the parent is made as a plain mix, the child as an output.
    // Only the child's presence then makes the parent render its children.
    panel.outputs = true;
    const int child = commands.addNewMixWithParent(unsigned(parent), {100, 100}, 1, 0);
    MixRectangle::updateConfiguration();
    ASSERT_TRUE(mix(parent)->renderChildren());
    panel.selected = child;
    EXPECT_TRUE(commands.deleteSelected());
    // No updateConfiguration is called in between, so the delete has to bring the parent's flag up
    // to date by itself.
    EXPECT_FALSE(mix(parent)->renderChildren());
}

TEST_F(MixCommandsTest, PasteTakesTheCopiedMixAsItIsNowAndNothingOnceItIsGone) {
    EXPECT_EQ(commands.pasteMix(), 0);
    addOutputs(1);
    panel.selected = 1;
    // Copying remembers which mix was meant and not its contents. The name set afterwards
    // therefore shows up in the pasted copy, and once mix 1 is deleted there is nothing left to
    // paste.
    commands.copySelected();
    mix(1)->setName("Front");
    const int copy = commands.pasteMix();
    ASSERT_GE(copy, 1);
    EXPECT_TRUE(mix(copy)->name().startsWith("Front (copy)")) << qPrintable(mix(copy)->name());
    MixRectangle::deleteMixes({1});
    EXPECT_EQ(commands.pasteMix(), 0);
    panel.selected = 0;
    // The global surface cannot be copied, so selecting it leaves no copy behind.
    commands.copySelected();
    EXPECT_FALSE(commands.hasCopy());
}

TEST_F(MixCommandsTest, ChangingTheIndexRefusesATakenOne) {
    addOutputs(2);
    panel.selected = 1;
    EXPECT_EQ(commands.editMixIndex(2), KlMixCommands::IndexChange::Refused);
    EXPECT_EQ(panel.alerts, QStringList{"Mix Already Exists / Cannot change mix index. Mix 002 already exists"});
    EXPECT_TRUE(mix(1));
    // A free index moves the mix: 001 disappears, 007 takes its place and the selection follows to
    // 7. The refused attempt before left the mix alone and recorded no undo step.
    EXPECT_EQ(commands.editMixIndex(7), KlMixCommands::IndexChange::Closed);
    EXPECT_FALSE(mix(1));
    EXPECT_TRUE(mix(7));
    EXPECT_EQ(panel.selected, 7);
    EXPECT_EQ(panel.undoNames, QStringList{"Change Mix Index"});
    // Without the panel's mark the change to 9 is not made. The calls below still answer Closed
    // with the mark withheld, so a change to the same index or to none is settled before the mark
    // matters.
    panel.allowMark = false;
    EXPECT_EQ(commands.editMixIndex(9), KlMixCommands::IndexChange::NotMarked);
    EXPECT_TRUE(mix(7));
    // The current index (or none) closes the dialog without a change.
    EXPECT_EQ(commands.editMixIndex(7), KlMixCommands::IndexChange::Closed);
    EXPECT_EQ(commands.editMixIndex(0), KlMixCommands::IndexChange::Closed);
}

TEST_F(MixCommandsTest, RotatingAParentCarriesChildrenAndGrandchildrenAboutItsCentre) {
    panel.outputs = false;
    const int parent = commands.addNewMixWithParent(0, {2000, 1000}, 1, 0);
    // Rects are relative to the parent. The child's corner is therefore at 1000 + 100 = 1100 in
    // the world, and the parent's centre at (2000, 1500).
    mix(parent)->setRect({1000, 1000, 2000, 1000});
    const int child = commands.addNewMixWithParent(unsigned(parent), {400, 200}, 1, 0);
    mix(child)->setRect({100, 100, 400, 200});
    const int grandchild = commands.addNewMixWithParent(unsigned(child), {100, 50}, 1, 0);
    mix(grandchild)->setRect({20, 10, 100, 50});
    MixRectangle::updateConfiguration();
    const QPointF centre = mix(parent)->worldrect().center();
    // A turn about the parent's centre keeps each mix at its distance from it. The allowance of
    // 1.5 leaves room for positions rounded to whole pixels.
    auto distance = [&](int i) { return QLineF(centre, mix(i)->mix_world_bounds().center()).length(); };
    const double before[] = {distance(child), distance(grandchild)};

    commands.rotateAndPreserveChildren(90, *mix(parent));
    MixRectangle::updateConfiguration();
    for (int i : {parent, child, grandchild}) EXPECT_EQ(mix(i)->mix_rotation(), 90.0f) << i;
    EXPECT_NEAR(distance(child), before[0], 1.5);
    EXPECT_NEAR(distance(grandchild), before[1], 1.5);
    // A quarter turn puts the child's centre a quarter turn round the centre.
    const QPointF was(1000 + 100 + 200 - centre.x(), 1000 + 100 + 100 - centre.y());
    const QPointF now = mix(child)->mix_world_bounds().center() - centre;
    // The child's centre was at (-700, -300) from the parent's, so after the quarter turn the two
    // amounts change places: 300 across and 700 down. Absolute values leave the direction of the
    // turn open.
    EXPECT_NEAR(std::abs(now.x()), std::abs(was.y()), 1.5);
    EXPECT_NEAR(std::abs(now.y()), std::abs(was.x()), 1.5);
    // The snap mode is switched to 1 for the turn and has to be back at 0 when the command
    // returns.
    EXPECT_EQ(panel.snapModes.front(), 1);
    EXPECT_EQ(panel.snapModes.back(), 0);

    // The angle is the one to reach, not an amount to add: 0 takes the family back, with the
    // child's first corner at 1100 again.
    commands.rotateAndPreserveChildren(0, *mix(parent));
    MixRectangle::updateConfiguration();
    EXPECT_NEAR(mix(child)->worldVerts()[0].x(), 1100, 1.5);
    EXPECT_NEAR(distance(grandchild), before[1], 1.5);
}

TEST_F(MixCommandsTest, WarningNavigationFindsOutputsWithWarningsAndWraps) {
    addOutputs(3);
    // The callback reports a row's state: -1 for no row, 0 for a row without warning text, 1 for a
    // row that shows it. Here 3 is the last index with a row.
    auto rows = [](int index) { return index <= 3 ? 0 : -1; };
    EXPECT_EQ(KlMixCommands::nextWarningIndex(-1, true, rows), -1);
    mix(2)->setScreen_uid(77);  // its display is not the one found
    EXPECT_EQ(KlMixCommands::nextWarningIndex(-1, true, rows), 2);
    EXPECT_EQ(KlMixCommands::nextWarningIndex(2, true, rows), 2);  // round the list back to itself
    EXPECT_EQ(KlMixCommands::nextWarningIndex(1, false, rows), 2);  // backward from 1 wraps to 255
    // A row showing its warning text counts; one without a row does not.
    auto third = [](int index) { return index == 3 ? 1 : (index < 3 ? 0 : -1); };
    // Output 002 still has its display mismatch, but the search begins after the given index and
    // so meets 003 first.
    EXPECT_EQ(KlMixCommands::nextWarningIndex(2, true, third), 3);
    EXPECT_EQ(KlMixCommands::nextWarningIndex(0, true, [](int) { return -1; }), -1);
}

}  // namespace

KELO_TEST_MAIN_CORE()
