/*
 * Tests a button that opens a pop-over of items, and the view that lays those items out as a list
 * or a grid. The first tests work on the button's items and data source with nothing open. The
 * fixture tests then send mouse events straight to the widgets and check the pop-over window's
 * global geometry, the chosen index and the recorded actions. A press on the button opens the
 * pop-over, a second press closes it, and a drag released over an item chooses it. All buttons
 * share one view, so each fixture test has to end with it hidden.
 */
#include "hud/controls/KeloPopOverButton.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/KeloPopOverView.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The expected sizes follow from columns being the square root of the count rounded up, and rows
// being the count divided by the columns, rounded up. For 7 items that is 3 columns and 3 rows;
// for 17 it is 5 columns and 4 rows, leaving three cells empty. No items gives a 0 by 0 grid, so
// the division by zero columns has to be avoided.
TEST(KeloPopOverView, GridIsAboutSquare) {
    const struct {
        int count, columns, rows;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 1}, {3, 2, 2},  {4, 2, 2},
                 {5, 3, 2}, {7, 3, 3}, {9, 3, 3}, {10, 4, 3}, {17, 5, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(KeloPopOverView::gridForItemCount(c.count), QSize(c.columns, c.rows)) << c.count;
    }
}

TEST(KeloPopOverButton, ItemList) {
    KeloPopOverButton button;
    button.setIsList(true);
    EXPECT_EQ(button.indexOfItemWithTitle("a"), -1);
    for (const char* t : {"Red", "Green", "Blue"}) button.addItemWithTitle(t);
    EXPECT_EQ(button.numberOfItems(), 3);
    EXPECT_EQ(button.indexOfItemWithTitle("Blue"), 2);
    // An index outside the list, on either side, gives a null title rather than the nearest
    // item's.
    EXPECT_TRUE(button.itemTitleAtIndex(3).isNull());
    EXPECT_TRUE(button.itemTitleAtIndex(-1).isNull());
    // With automatic enabling on there is no item object to hold a flag, so a caller must expect
    // null here even for a valid index.
    EXPECT_EQ(button.itemAtIndex(0), nullptr);  // every item enabled
    EXPECT_TRUE(button.objectEnableForPopOverItem(1));

    button.selectItemWithTitle("Green");
    EXPECT_EQ(button.indexOfSelectedItem(), 1);
    EXPECT_EQ(button.text(), "Green");
    // Choosing an index that does not exist leaves the earlier choice alone; it neither clears it
    // nor clamps to the last item.
    for (int bad : {-1, 3, 99}) button.selectItemAtIndex(bad);
    EXPECT_EQ(button.indexOfSelectedItem(), 1);
    EXPECT_EQ(button.titleOfSelectedItem(), "Green");

    button.setPullsDown(true);
    // A pull-down records the new index, but its face goes on showing "Green", so index and text
    // may differ from here on.
    button.selectItemAtIndex(2);
    EXPECT_EQ(button.indexOfSelectedItem(), 2);
    EXPECT_EQ(button.text(), "Green") << "a pull-down keeps its title";

    button.setAutoenablesItems(false);
    // With automatic enabling off, an item starts disabled until its own flag is set. Added as the
    // fourth item, "Amber" has index 3.
    button.addItemWithTitle("Amber");
    ASSERT_NE(button.itemWithTitle("Amber"), nullptr);
    EXPECT_FALSE(button.objectEnableForPopOverItem(3));
    button.itemAtIndex(3)->setEnabled(true);
    EXPECT_TRUE(button.objectEnableForPopOverItem(3));
    EXPECT_TRUE(button.itemAtIndex(3)->description().endsWith("YES"));
    button.setAutoenablesItems(true);
    // Turning automatic enabling back on makes the item objects unavailable again, so a pointer
    // fetched while it was off should not be kept across the switch.
    EXPECT_EQ(button.itemAtIndex(3), nullptr);
    button.removeAllItems();
    EXPECT_EQ(button.numberOfItems(), 0);
}

// Supplies values and titles separately: a value is what the button shows, a title is what it is
// called. A negative index asks for the title of the pop-over as a whole, so it must not be used
// to look up an item.
struct Source : KeloPopOverDataSource {
    int32_t numberOfPopOverItems(KeloPopOverButton*) override { return int32_t(items.size()); }
    QVariant objectValueForPopOverItem(KeloPopOverButton*, int32_t i) override {
        // The lower bound is tested before the cast to size_t, where -1 would turn into a huge
        // index. Outside the range the answer is an invalid QVariant.
        return i >= 0 && i < int32_t(items.size()) ? items[size_t(i)] : QVariant();
    }
    QString titleForPopOver(KeloPopOverButton*, int32_t i) override {
        return i < 0 ? QString("Palette") : QString("Swatch %1").arg(i);
    }
    std::vector<QVariant> items;
};

TEST(KeloPopOverButton, DataSourceItems) {
    KeloPopOverButton button;
    Source source;
    QImage swatch(8, 8, QImage::Format_ARGB32);
    swatch.fill(Qt::red);
    source.items = {QString("One"), QVariant::fromValue(swatch)};
    button.setDataSource(&source);
    // Gives the button a text beforehand, so that the empty text expected below shows the image
    // choice cleared it.
    button.setText("x");
    button.selectItemAtIndex(1);
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(button.image(), swatch);
    // An image has no words of its own, so the tool tip takes the source's title for that index.
    EXPECT_EQ(button.toolTip(), "Swatch 1");
    // Text and image replace each other: going back to the string item must also drop the swatch.
    button.selectItemAtIndex(0);
    EXPECT_EQ(button.text(), "One");
    EXPECT_TRUE(button.image().isNull());
    button.selectItemAtIndex(5);  // no item there
    EXPECT_EQ(button.indexOfSelectedItem(), 0);
}

// Puts a 100 by 20 button inside a shown host window and records the chosen index each time the
// button triggers. The host owns the button as its parent, so the raw pointer is never deleted
// here.
class PopOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host stands well inside the screen, leaving a list room to extend above and below
        // the button without being moved.
        host_.setGeometry(300, 400, 300, 200);
        button_ = new KeloPopOverButton(&host_);
        button_->setGeometry(50, 60, 100, 20);
        host_.show();
        QApplication::processEvents();
        QObject::connect(button_, &KeloPopOverButton::triggered, [this](KeloPopOverButton* b) {
            actions_.push_back(b->indexOfSelectedItem());
        });
    }
    void TearDown() override {
        // The shared view outlives the button of a single test. Left open after a failed
        // assertion, it would make the next test's first press act on an open pop-over. It may
        // still be null if nothing has been opened yet.
        if (view()) view()->window()->hide();
    }

    void addItems(int n) {
        for (int i = 0; i < n; ++i) button_->addItemWithTitle(QString("Item %1").arg(i));
    }
    KeloPopOverView* view() const { return KeloPopOverButton::sharedPopOverView(); }
    QPoint origin() const { return button_->mapToGlobal(QPoint(0, 0)); }
    QRect popOverFrame() const { return view()->window()->geometry(); }
    bool popOverOpen() const { return view() && view()->window()->isVisible(); }

    // Delivers the event directly to the target, even when the global point lies outside it. That
    // stands in for the mouse grab, under which the pressed button goes on receiving moves and
    // releases made over the pop-over.
    void mouse(QEvent::Type type, const QPointF& global, QWidget* target) {
        // On a release the button has already gone from the held set, while a press or a move
        // still reports it as down.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent e(type, target->mapFromGlobal(global), global, Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }
    void press() { mouse(QEvent::MouseButtonPress, origin() + QPointF(10, 10), button_); }
    // Press on the button, drag to `global`, release there.
    void dragTo(const QPointF& global) {
        press();
        mouse(QEvent::MouseMove, global, button_);
        mouse(QEvent::MouseButtonRelease, global, button_);
    }
    // Needs an open pop-over, since the cell frames and the mapping to global points depend on its
    // current layout and position.
    QPointF centreOfItem(int i) const {
        return QPointF(view()->mapToGlobal(view()->cellFrameForItem(i).center()));
    }

    QWidget host_;
    KeloPopOverButton* button_ = nullptr;
    std::vector<int> actions_;
};

TEST_F(PopOverTest, ListOpensWithTheChosenRowOverTheButton) {
    button_->setIsList(true);
    addItems(5);
    for (int selected : {0, 3}) {
        button_->selectItemAtIndex(selected);
        press();
        ASSERT_TRUE(popOverOpen());
        // Cells default to the button's size; no frame image: no inset.
        EXPECT_EQ(popOverFrame(), QRect(origin().x(), origin().y() - selected * 20, 100, 100))
            << selected;
        EXPECT_EQ(view()->gridSize(), QSizeF(1, 5));
        press();  // pressing again closes without a choice
        EXPECT_FALSE(popOverOpen());
    }
    EXPECT_TRUE(actions_.empty());

    // An empty list is still one column wide.
    button_->removeAllItems();
    press();
    EXPECT_EQ(view()->gridSize(), QSizeF(1, 0));
    EXPECT_EQ(view()->sizeForCurrentFrame(), QSizeF(100, 0));
    press();
}

TEST_F(PopOverTest, PullDownOpensBelowAndPinnedSitsAtTheRightEdge) {
    button_->setIsList(true);
    addItems(3);
    button_->setPullsDown(true);
    button_->selectItemAtIndex(2);
    press();
    // A pull-down hangs from the button's lower edge, 20 points down, and the chosen row 2 does
    // not shift it.
    EXPECT_EQ(popOverFrame(), QRect(origin().x(), origin().y() + 20, 100, 60));
    press();

    button_->setPullsDown(false);
    button_->setPinPoint(QPointF(4, 30));
    press();
    EXPECT_TRUE(view()->isPinned());
    // The pin point, measured within the pop-over, is laid on the middle of the button's right
    // edge. With (4, 30) the corner lands at 100 - 4 = 96 across and 10 - 30 = -20 down from the
    // button's origin.
    EXPECT_EQ(popOverFrame().topLeft(), QPoint(origin().x() + 100 - 4, origin().y() + 10 - 30));
    press();
}

TEST_F(PopOverTest, StaysOnTheScreenItOpensOn) {
    const QRect room = button_->screen()->availableGeometry();
    button_->setIsList(true);
    addItems(8);
    // A chosen row far down the list would put the top ones above the
    // screen; near the right edge the list would run past it.
    for (const QPoint at : {room.topLeft() + QPoint(40, 0), room.topRight() - QPoint(120, -5),
                            room.bottomLeft() - QPoint(-40, 30)}) {
        // The button sits at (50, 60) in the host, so taking that off puts the button itself at
        // the wanted point.
        host_.move(at - QPoint(50, 60));
        QApplication::processEvents();
        // Row 7 over the button asks for 7 * 20 = 140 points above it, more than there is near the
        // top of the screen.
        button_->selectItemAtIndex(7);
        press();
        ASSERT_TRUE(popOverOpen());
        EXPECT_TRUE(room.contains(popOverFrame())) << at.x() << "," << at.y();
        // Every item can still be reached, and chosen with the pointer.
        EXPECT_TRUE(room.contains(centreOfItem(7).toPoint()));
        const QPointF first = centreOfItem(0);
        EXPECT_TRUE(room.contains(first.toPoint()));
        mouse(QEvent::MouseMove, first, button_);
        mouse(QEvent::MouseButtonRelease, first, button_);
        EXPECT_FALSE(popOverOpen());
        EXPECT_EQ(button_->indexOfSelectedItem(), 0);
    }
}

TEST_F(PopOverTest, AListTallerThanTheScreenGoesOnInColumns) {
    const QRect room = button_->screen()->availableGeometry();
    button_->setIsList(true);
    // Twenty-pixel rows: half again as many as the screen holds.
    const int count = room.height() / 20 * 3 / 2;
    addItems(count);
    for (int chosen : {0, count - 1}) {
        button_->selectItemAtIndex(chosen);
        press();
        ASSERT_TRUE(popOverOpen());
        EXPECT_TRUE(room.contains(popOverFrame())) << chosen;
        EXPECT_EQ(view()->gridSize().width(), 2);
        // Read down the first column, then on at the top of the next.
        const int rows = int(view()->gridSize().height());
        EXPECT_GT(centreOfItem(rows - 1).y(), centreOfItem(rows - 2).y());
        EXPECT_GT(centreOfItem(rows).x(), centreOfItem(rows - 1).x());
        EXPECT_LT(centreOfItem(rows).y(), centreOfItem(rows - 1).y());
        // The last item lies on the screen and is chosen with the pointer.
        const QPointF last = centreOfItem(count - 1);
        EXPECT_TRUE(room.contains(last.toPoint()));
        // Aims at the opposite end from the current choice, so an index that merely stayed the
        // same cannot pass.
        const int other = chosen == 0 ? count - 1 : 0;
        const QPointF at = centreOfItem(other);
        mouse(QEvent::MouseMove, at, button_);
        mouse(QEvent::MouseButtonRelease, at, button_);
        EXPECT_FALSE(popOverOpen());
        EXPECT_EQ(button_->indexOfSelectedItem(), other);
    }
}

TEST_F(PopOverTest, GridWithFrameImageAndSpacing) {
    addItems(5);
    QImage frame(20, 24, QImage::Format_ARGB32);
    frame.fill(Qt::darkGray);
    button_->setPopOverImage(frame);
    // The frame image splits at its middle, 20 / 2 and 24 / 2, and those halves become the margins
    // around the content.
    EXPECT_EQ(button_->borderSplitPoint(), QPointF(10, 12));
    button_->setPopOverCellSize(QSizeF(30, 30));
    button_->setPopOverCellSpacing(QSizeF(10, 4));
    press();
    EXPECT_EQ(view()->gridSize(), QSizeF(3, 2));
    EXPECT_EQ(view()->cellSize(), QSizeF(40, 34));
    EXPECT_EQ(view()->cellInset(), QSizeF(2, 2));
    EXPECT_TRUE(view()->hasTitleBar());  // a grid of list items has an (empty) title
    const QRectF content = view()->contentRect();
    // Five items make a 3 by 2 grid. The width is 3 * 40 = 120 and the height 2 * 34 = 68, plus 20
    // for the title bar. The margins of 10 and 12 on both sides bring the window to 140 by 112.
    EXPECT_EQ(content, QRectF(10, 12, 120, 68 + 20));
    EXPECT_EQ(popOverFrame().size(), QSize(140, 112));
    // Item 4 is in the second column of the second row, so its frame is one cell across and one
    // cell down, below the title bar.
    EXPECT_EQ(view()->cellFrameForItem(4), QRectF(10 + 40, 12 + 20 + 34, 40, 34));
    press();
}

TEST_F(PopOverTest, ClickLeavesItOpenDragChooses) {
    addItems(5);  // grid: 3 x 2
    press();
    mouse(QEvent::MouseMove, origin() + QPointF(18, 18), button_);  // 8 points: still a click
    mouse(QEvent::MouseButtonRelease, origin() + QPointF(18, 18), button_);
    EXPECT_TRUE(popOverOpen());
    EXPECT_TRUE(button_->isTracking());
    EXPECT_TRUE(actions_.empty());
    press();  // closes
    EXPECT_FALSE(popOverOpen());

    // A drag to the third column chooses it.
    press();
    const QPointF third = centreOfItem(2);
    mouse(QEvent::MouseMove, third, button_);
    mouse(QEvent::MouseButtonRelease, third, button_);
    EXPECT_FALSE(popOverOpen());
    // Comparing the whole vector also shows that the drag triggered once, and that the earlier
    // click and the closing press added nothing.
    EXPECT_EQ(actions_, std::vector<int>{2});
    EXPECT_EQ(button_->indexOfSelectedItem(), 2);
}

TEST_F(PopOverTest, ClickInsidePopOverButOffTheItemsRepeatsTheCurrentChoice) {
    addItems(5);
    button_->setPopOverCellSpacing(QSizeF(0, 0));
    button_->setShowChosen(false);
    button_->selectItemAtIndex(1);
    press();
    // Releasing where the press was makes this a click, which leaves the pop-over open for the
    // next press.
    mouse(QEvent::MouseButtonRelease, origin() + QPointF(10, 10), button_);
    ASSERT_TRUE(popOverOpen());
    // The empty last cell of the 3 x 2 grid.
    const QPointF empty = QPointF(view()->mapToGlobal(view()->cellFrameForItem(5).center()));
    // This press goes to the view, not the button, as it would once the pop-over is open and no
    // button is held. An empty cell holds no item, yet the action is still sent, with the index
    // chosen before.
    mouse(QEvent::MouseButtonPress, empty, view());
    EXPECT_FALSE(popOverOpen());
    EXPECT_EQ(actions_, std::vector<int>{1});
}

TEST_F(PopOverTest, DisabledItemsAreNotChosen) {
    button_->setIsList(true);
    addItems(2);
    button_->setAutoenablesItems(false);
    button_->itemAtIndex(0)->setEnabled(true);
    press();
    dragTo(centreOfItem(1));
    EXPECT_FALSE(popOverOpen());
    EXPECT_TRUE(actions_.empty());
    EXPECT_EQ(button_->indexOfSelectedItem(), 0);
}

TEST_F(PopOverTest, LeavingThePopOverEndsWithoutAChoice) {
    addItems(4);
    press();
    mouse(QEvent::MouseButtonRelease, origin() + QPointF(10, 10), button_);
    QEvent leave(QEvent::Leave);
    // A Leave event on the view ends the tracking as well as hiding the window, so the next press
    // starts afresh.
    QApplication::sendEvent(view(), &leave);
    EXPECT_FALSE(popOverOpen());
    EXPECT_FALSE(button_->isTracking());
    EXPECT_TRUE(actions_.empty());
}

// Closing the button's window (a panel closed while its pop-over is up)
// takes the pop-over with it, without a choice: left open, it went on
// choosing for a control nobody could see.
TEST_F(PopOverTest, ClosingTheButtonsWindowClosesThePopOver) {
    button_->setIsList(true);
    addItems(4);
    button_->selectItemAtIndex(1);
    press();
    mouse(QEvent::MouseButtonRelease, origin() + QPointF(10, 10), button_);
    ASSERT_TRUE(popOverOpen());
    // The point is taken while the pop-over is still open; the press below then lands where item 2
    // used to be.
    const QPointF third = centreOfItem(2);
    host_.close();
    EXPECT_FALSE(popOverOpen());
    EXPECT_FALSE(button_->isTracking());
    mouse(QEvent::MouseButtonPress, third, view());
    EXPECT_TRUE(actions_.empty());
    EXPECT_EQ(button_->indexOfSelectedItem(), 1);

    // Shown again, the button opens its pop-over as before.
    host_.show();
    QApplication::processEvents();
    press();
    EXPECT_TRUE(popOverOpen());
    press();
}

TEST_F(PopOverTest, DrawsItemsStrikesDisabledOnesAndFramesTheHighlight) {
    button_->setIsList(true);
    addItems(3);
    button_->setAutoenablesItems(false);
    button_->itemAtIndex(0)->setEnabled(true);
    button_->itemAtIndex(2)->setEnabled(true);
    button_->setBackgroundColour(QColor(10, 20, 30));
    button_->setTextColour(QColor(250, 250, 0));
    button_->setHighlightColour(QColor(0, 200, 255));
    press();
    const QImage shot = view()->grab().toImage();
    const QRectF disabled = view()->cellFrameForItem(1);
    // The strike-through runs along the middle of the disabled item.
    const int middle = int(disabled.top() + (disabled.height() - 1) / 2);
    EXPECT_EQ(shot.pixelColor(int(disabled.right()) - 8, middle), QColor(250, 250, 0));
    const QRectF current = view()->cellFrameForItem(0);
    EXPECT_EQ(shot.pixelColor(int(current.center().x()), int(current.top())), QColor(0, 200, 255));
    // Without frame artwork the list stands apart from the panel it opens
    // over (whose colour the button shares): a floating window's ground in
    // a light frame.
    EXPECT_EQ(shot.pixelColor(int(disabled.right()) - 8, int(disabled.top()) + 2),
              floatingWindowColor());
    EXPECT_NE(floatingWindowColor(), button_->backgroundColour());
    const int bottom = shot.height() - 1;
    // The top edge is left out because the highlight of the first row is drawn there, as checked
    // above.
    for (const QPoint edge : {QPoint(0, bottom / 2), QPoint(shot.width() - 1, bottom / 2),
                              QPoint(shot.width() / 2, bottom)})
        EXPECT_EQ(shot.pixelColor(edge), dimTextColor()) << edge.x() << "," << edge.y();
    ASSERT_TRUE(shot.save(artefactPath("hud-popover-list.png")));
    press();
}

}  // namespace

KELO_TEST_MAIN_GUI()
