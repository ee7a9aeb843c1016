/*
 * Drives a status view as its owner would: a target creates one cell per description, the view
 * places the cells in columns, and keys, clicks, drops and add or remove calls then change the
 * selection or the caller's description list. List and cells have to stay in step: a test that
 * edits the list directly calls createCellArray and then reloadData, while the view's own add,
 * remove and drop calls edit the list themselves. Fixed-size cells make the geometry exact; the
 * last test paints monitor cells and looks at their pixels.
 */
#include "status/KeloStatusView.h"
#include "status/BreakoutScrollView.h"

#include "StatusTestSupport.h"
#include "StatusViewTestSupport.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QDataStream>

#include <QKeyEvent>
#include <QMouseEvent>

KELO_TEMP_DEFAULTS();

namespace {

using namespace statustest;

// A cell of a fixed size; its server is whatever the test gives it.
class FixedCell : public KeloRemoteCell {
public:
    explicit FixedCell(QSizeF size) : size_(size) {}
    QSizeF size() const override { return size_; }

private:
    QSizeF size_;
};

// Hands out cells 100 wide whose height comes from the description, or 40 if it names none. Every
// cell gets the same server, so removing that server empties the view.
class SizedTarget : public ServerTarget {
public:
    std::unique_ptr<KeloRemoteCell> createCellForDescription(const QVariantMap& d, bool,
                                                             KeloStatusView*) override {
        auto cell = std::make_unique<FixedCell>(QSizeF(100, d.value("height", 40).toDouble()));
        cell->setKeloObject(&kelo);
        return cell;
    }
    KeloObject kelo;
};

class Grid : public ::testing::Test {
protected:
    // Creates the cells but does not place them; the tests call reloadData themselves, after
    // choosing their columns.
    void SetUp() override {
        target.kelo.setName("Kelo on A");
        descriptions = {{{"height", 40}}, {{"height", 60}}, {{"height", 50}}};
        view.setTarget(&target);
        view.setDataSource(&descriptions);
        view.createCellArray();
    }
    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
    // The view works on the target and the list through pointers, so it is declared after both and
    // destroyed first.
    SizedTarget target;
    QList<QVariantMap> descriptions;
    KeloStatusView view{QRectF(0, 0, 80, 10)};
};

TEST_F(Grid, ColumnsAndHeights) {
    view.reloadData();
    EXPECT_EQ(view.height(), 150);
    EXPECT_EQ(view.width(), 100);  // the widest cell beats the minimum width
    // In one column the heights add up: 40 + 60 puts the third cell at y 100.
    EXPECT_EQ(view.cellAtIndex(2)->frame(), QRectF(0, 100, 100, 50));
    view.setNumColumns(2);
    view.reloadData();
    EXPECT_EQ(view.height(), 100);  // last cell's height × rows
    EXPECT_EQ(view.width(), 200);
    EXPECT_EQ(view.cellAtIndex(1)->frame(), QRectF(100, 0, 100, 60));
    // The second row starts below the taller of the first two cells, 60 against 40.
    EXPECT_EQ(view.cellAtIndex(2)->frame(), QRectF(0, 60, 100, 50));
    EXPECT_EQ(view.cellAtIndex(3), nullptr);
    EXPECT_EQ(view.cellAtIndex(-1), nullptr);
    int index = 0;
    int part = 0;
    EXPECT_EQ(view.cellAtPoint({150, 10}, &index, &part), view.cellAtIndex(1));
    EXPECT_EQ(index, 1);
    // The second column has no cell in the second row; a miss returns null and sets both outputs
    // to -1.
    EXPECT_EQ(view.cellAtPoint({150, 90}, &index, &part), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(part, -1);
}

// With two columns, up and down move by two places and stop at the ends: from 1, down aims at 3
// and lands on 2, up goes to 0, and a further up stays there. Selecting what is already selected
// does not tell the target again.
TEST_F(Grid, ArrowKeysMoveTheSelectionWithinTheCells) {
    view.setNumColumns(2);
    view.reloadData();
    key(Qt::Key_Down);
    EXPECT_EQ(view.selectedItem(), -1);  // no selection: swallowed
    view.changeSelection(1, 0);
    EXPECT_EQ(target.selectionChanges, 1);
    view.changeSelection(1, 0);
    EXPECT_EQ(target.selectionChanges, 1);
    key(Qt::Key_Down);
    EXPECT_EQ(view.selectedItem(), 2);  // past the last cell: the last
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(view.selectedItem(), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(view.selectedItem(), 1);
    EXPECT_EQ(view.selectedPart(), -1);
}

TEST_F(Grid, UpdatesRemovalAndAdding) {
    view.reloadData();
    EXPECT_FALSE(view.performUpdate());
    view.setNeedsLayout(true);
    EXPECT_TRUE(view.performUpdate());
    EXPECT_FALSE(view.needsLayout());
    // An index outside the list is ignored, so only the cell 60 high goes, and 40 + 50 = 90
    // remains.
    view.removeItemAtIndex(7);
    view.removeItemAtIndex(1);
    EXPECT_EQ(descriptions.size(), 2);
    EXPECT_EQ(view.height(), 90);
    view.removeKeloObject(&target.kelo);
    EXPECT_TRUE(view.cellArray().empty());
    EXPECT_TRUE(descriptions.isEmpty());
    EXPECT_TRUE(view.isEmpty());

    // The first argument picks the kind of entry: 0x8000 stores the number under "layer", 0x12000
    // under "mix".
    view.addItem(0x8000, 3, &target.kelo, "sub");
    ASSERT_EQ(descriptions.size(), 1);
    EXPECT_EQ(descriptions[0].value("layer"), 3);
    EXPECT_EQ(descriptions[0].value("subName"), "sub");
    view.addItem(0x12000, 2, &target.kelo, {});
    EXPECT_EQ(descriptions[1].value("mix"), 2);
    view.addItem(0x8000, 3, &target.kelo, "sub");  // an equal entry moves to the end
    EXPECT_EQ(descriptions.size(), 2);
    EXPECT_EQ(descriptions[1].value("layer"), 3);
}

TEST_F(Grid, DragDataNamesTheCellKind) {
    view.reloadData();
    QVariantMap data;
    // The drag data is a streamed map; reading it back needs the same stream type and a map as the
    // target.
    QDataStream stream(KeloStatusView::dragData(2, view.cellAtIndex(2), 4));
    stream >> data;
    EXPECT_EQ(data.value("idx"), 2);
    EXPECT_EQ(data.value("part"), 4);
    EXPECT_EQ(data.value("layer"), 0);
}

TEST_F(Grid, DropsReorderOrAddBreakouts) {
    descriptions = {{{"name", "Kelo on A"}}, {{"name", "Kelo on A"}, {"layer", 2}}};
    view.createCellArray();
    view.reloadData();
    // Dropped on its own place: nothing moves; past the last cell: to the end.
    const QByteArray first = KeloStatusView::dragData(0, view.cellAtIndex(0), 0);
    EXPECT_TRUE(view.performDragOperation(first, {5, 5}, &view));
    EXPECT_EQ(descriptions[0], (QVariantMap{{"name", "Kelo on A"}}));
    EXPECT_TRUE(view.performDragOperation(first, {5, 500}, &view));
    ASSERT_EQ(descriptions.size(), 2);
    EXPECT_EQ(descriptions[1], (QVariantMap{{"name", "Kelo on A"}}));
    EXPECT_EQ(view.selectedItem(), -1);

    // A monitor pane refuses drops from other views; a breakout pane takes a
    // layer part as a layer breakout.
    KeloStatusView other(QRectF(0, 0, 100, 10));
    QList<QVariantMap> otherList;
    other.setTarget(&target);
    other.setDataSource(&otherList);
    EXPECT_FALSE(view.performDragOperation(KeloStatusView::dragData(0, other.cellAtIndex(0), 0),
                                           {5, 5}, &other));
    other.setIsBreakout(true);
    // After the move, place 1 holds the entry without a layer, so it is the dragged part, 3, that
    // becomes the layer number.
    EXPECT_TRUE(other.performDragOperation(KeloStatusView::dragData(1, view.cellAtIndex(1), 3),
                                           {5, 5}, &view));
    ASSERT_EQ(otherList.size(), 1);
    EXPECT_EQ(otherList[0], (QVariantMap{{"name", "Kelo on A"}, {"layer", 3}}));
    EXPECT_FALSE(other.performDragOperation("garbage", {5, 5}, &view));
    // The same data from another program has no source view here.
    EXPECT_FALSE(other.performDragOperation(first, {5, 5}, nullptr));
    EXPECT_EQ(otherList.size(), 1);
    // The source view has only two entries, so an index of 9 is refused.
    EXPECT_FALSE(
        other.performDragOperation(KeloStatusView::dragData(9, nullptr, 0), {5, 5}, &view));
}

TEST(BreakoutPane, HelpTexts) {
    ServerTarget target;
    KeloObject kelo;
    kelo.setName("Kelo on A");
    target.servers[kelo.name()] = &kelo;
    // The list stays empty throughout, so the pane shows a help text. Which one depends on the
    // selected-server switch, and reloadData follows each change of it.
    QList<QVariantMap> none;
    BreakoutScrollView scroll;
    auto* view = new KeloStatusView(QRectF(0, 0, 200, 10));
    scroll.setWidget(view);
    view->setTarget(&target);
    view->setDataSource(&none);
    view->setIsBreakout(true);
    view->setShowSelectedServerOnly(true);
    view->createCellArray();
    view->reloadData();
    EXPECT_EQ(scroll.helpText(), "select a server");
    view->setShowSelectedServerOnly(false);
    view->reloadData();
    EXPECT_TRUE(scroll.helpText().startsWith("drag/drop servers here."));
    scroll.resize(300, 200);
    QImage image(scroll.size(), QImage::Format_ARGB32_Premultiplied);
    scroll.render(&image);
    ASSERT_TRUE(image.save(artefactPath("status-breakout-help.png")));
}

// Monitor cells of several servers in two columns, painted as one tick paints them.
TEST(StatusViewMonitorGrid, TwoColumnsOfServers) {
    ServerTarget target;
    std::vector<std::unique_ptr<KeloObject>> servers;
    QList<QVariantMap> descriptions;
    // Blue falls by 40 per server: 200, 160, 120, 80. The checks below tell the pictures apart by
    // that channel, with a tolerance of 12 because JPEG does not keep colours exactly.
    for (int i = 0; i < 4; ++i) {
        auto kelo = std::make_unique<KeloObject>();
        kelo->setName(QString("Kelo on Server %1").arg(i + 1));
        kelo->setAddress(0x7F000010 + uint32_t(i), 0x7F000010 + uint32_t(i));
        kelo->setIsReachable(true);
        fillServer(*kelo, 2, uint32_t(256 * (100 + i)));
        setPreview(*kelo, outputRequest(*kelo), jpeg(320, 180, QColor(50 * i, 120, 200 - 40 * i)),
                   {320, 180}, {1920, 1080});
        target.servers[kelo->name()] = kelo.get();
        descriptions.append({{"name", kelo->name()}});
        servers.push_back(std::move(kelo));
    }
    KeloStatusView view(QRectF(0, 0, 284, 10));
    view.setNumColumns(2);
    view.setTarget(&target);
    view.setDataSource(&descriptions);
    view.createCellArray();
    view.reloadData();
    view.show();
    QImage image;
    for (int i = 0; i < 6; ++i) {
        view.performUpdate();
        image = grab(view);
    }
    ASSERT_TRUE(image.save(artefactPath("status-grid.png")));
    // The second column's thumbnails show inside their own cells.
    auto* cell = view.cellAtIndex(3);
    const QRectF f = cell->frame();
    const QRectF r = cell->rectlist()[0]->rect();
    // Cell rectangles count y from the cell's bottom while the view counts from the top, hence the
    // subtraction from the frame's height.
    const QPoint inside =
        QRectF(f.x() + r.x(), f.y() + f.height() - r.y() - r.height(), r.width(), r.height())
            .center()
            .toPoint() +
        QPoint(10, 10);
    EXPECT_LE(std::abs(image.pixelColor(inside).blue() - 80), 12);
    EXPECT_EQ(view.thumbLayers().size(), 4u);

    // Each cell registered its tool tip over its whole frame.
    EXPECT_TRUE(view.toolTipAt(inside).startsWith("Server 4\n- "));
    // Five points left of the cell is the same row but the first column, so server 3 answers.
    EXPECT_TRUE(view.toolTipAt({f.x() - 5, f.y() + 5}).startsWith("Server 3"));
    // A click selects the cell under it, with the part.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(inside), QPointF(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_EQ(view.selectedItem(), 3);
    EXPECT_EQ(view.clickedItem(), 3);
    EXPECT_EQ(view.selectedPart(), 0);  // monitor parts carry no numbers
    image = grab(view);
    EXPECT_TRUE(static_cast<KeloMonitorCell*>(view.cellAtIndex(3))->selected());
    // Rebuilding the selected cell leaves the other cells' thumbnails alone.
    const QRectF f2 = view.cellAtIndex(2)->frame();
    // Moves the same spot one column to the left, into server 3's picture with its blue of 200 - 2
    // * 40 = 120.
    EXPECT_LE(std::abs(image.pixelColor(inside - QPoint(int(f.x() - f2.x()), 0)).blue() - 120), 12);
    ASSERT_TRUE(image.save(artefactPath("status-grid-selected.png")));
}

}  // namespace

KELO_TEST_MAIN_GUI()
