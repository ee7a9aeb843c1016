/*
 * Checks the themed table, outline, corner and header cell by painting them into images and
 * comparing single pixels with the colours of the Kelo theme. Row tests call the background and
 * selection passes directly, which leaves cell text out of the samples, and then grab the viewport
 * to see that the widget's own painting agrees. Input tests send mouse and wheel events straight
 * to a widget and read the selection, model and scroll bar afterwards. The suite setup has to run
 * first, since it points the user defaults at a scratch file and registers the themes that the
 * views look up.
 */
#include "hud/views/HUDTableView.h"
#include "hud/views/HUDOutlineView.h"
#include "hud/views/HUDTableCornerView.h"
#include "hud/views/HUDTableHeaderView.h"
#include "hud/cells/HUDTableViewHeaderCell.h"
#include "hud/theme/HUDThemeKelo.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

class TableTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The defaults file is redirected before the
    // themes are registered, so nothing from registration onwards works with the user's own
    // defaults.
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
    static HUDThemeKelo* kelo() { return HUDThemeKelo::instance(); }
};

// Each value encodes its place as row times ten plus column, so row 2, column 1 holds 21. Values
// stay unique only up to ten columns. They are stored as integers, which the wheel test needs for
// its sums.
QStandardItemModel* makeTableModel(int rows, int columns, QObject* parent) {
    auto* model = new QStandardItemModel(rows, columns, parent);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) model->setData(model->index(r, c), r * 10 + c);
    return model;
}

// A header cell of the application's own making.
class CustomHeaderCell : public TableHeaderCell {};

TEST_F(TableTest, HeaderCellsBecomeHudCellsAndCustomOnesOnlyGetTheKey) {
    HUDTableView table;
    QFont small("Sans", 7);
    // Header cells are set up before the table has a model, so this also covers settings made
    // ahead of the columns they belong to.
    table.tableHeaderView()->headerCell(0)->setFont(small);
    table.tableHeaderView()->headerCell(0)->setTag(7);
    auto custom = std::make_unique<CustomHeaderCell>();
    // The header takes ownership of the cell; the raw pointer is kept to show later that the very
    // same object is still in place.
    CustomHeaderCell* customPtr = custom.get();
    table.tableHeaderView()->setHeaderCell(2, std::move(custom));
    table.setThemeKey("flatTheme");
    table.setModel(makeTableModel(1, 3, &table));

    for (int column : {0, 1}) {
        // A plain cell would make the cast null. The ASSERT stops the test there, before the
        // pointer is used.
        auto* cell =
            dynamic_cast<HUDTableViewHeaderCell*>(table.tableHeaderView()->headerCell(column));
        ASSERT_NE(cell, nullptr) << column;
        EXPECT_EQ(cell->themeKey(), "flatTheme");
        EXPECT_EQ(cell->textColor(), theme(cell)->textColor());
    }
    auto* first = static_cast<HUDTableViewHeaderCell*>(table.tableHeaderView()->headerCell(0));
    // Font and tag were set on the cell that stood here earlier, so conversion has to carry them
    // over.
    EXPECT_EQ(first->font(), small);
    EXPECT_EQ(first->tag(), 7);
    EXPECT_EQ(table.tableHeaderView()->headerCell(2), customPtr);
    EXPECT_EQ(customPtr->themeKey(), "flatTheme");

    // An empty coder falls back to the gradient theme, while a stored key survives loading and
    // encoding again.
    std::unique_ptr<HUDTableView> loaded(HUDTableView::initWithCoder({}));
    EXPECT_EQ(loaded->themeKey(), "gradientTheme");
    EXPECT_EQ(loaded->backgroundColor(), kelo()->tableBackgroundColor());
    std::unique_ptr<HUDTableView> flat(HUDTableView::initWithCoder({{"themeKey", "flatTheme"}}));
    EXPECT_EQ(flat->encodeWithCoder().value("themeKey").toString(), "flatTheme");
}

TEST_F(TableTest, CornerViewIsInstalledAndReplacesForeignOnes) {
    HUDTableView table;
    // The scroll area takes ownership of the plain widget, yet the table must still report a
    // corner view of its own kind.
    table.setCornerWidget(new QWidget);
    EXPECT_NE(qobject_cast<HUDTableCornerView*>(table.cornerView()), nullptr);
    table.awakeFromNib();
    EXPECT_EQ(qobject_cast<HUDTableCornerView*>(table.cornerView())->themeKey(), "gradientTheme");

    HUDTableCornerView corner("gradientTheme");
    corner.resize(16, 20);
    QImage image = canvas(16, 20);
    QPainter p(&image);
    corner.drawRect(p, QRectF(0, 0, 16, 20));
    p.end();
    // The corner draws one column less than it is given: at width 16 the border lines are at x 0
    // and 14, and column 15 stays untouched.
    EXPECT_EQ(image.pixelColor(0, 10), kelo()->tableHeaderCellBorderColor());
    EXPECT_EQ(image.pixelColor(14, 10), kelo()->tableHeaderCellBorderColor());
    EXPECT_EQ(image.pixelColor(15, 10).alpha(), 0);  // the narrowed last column
}

// Paints the table's rows for the whole viewport into an image.
QImage paintRows(HUDTableView& table) {
    const QSize size = table.viewport()->size();
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    // The background has to come first, as the selection pass paints over it.
    table.drawBackgroundInClipRect(p, QRectF(QPointF(), QSizeF(size)));
    table.highlightSelectionInClipRect(p, QRectF(QPointF(), QSizeF(size)));
    return image;
}

TEST_F(TableTest, RowsStripesSelectionAndEmptyArea) {
    HUDTableView table;
    table.setModel(makeTableModel(3, 2, &table));
    table.resize(200, 300);
    table.show();
    // Samples are taken at the middle of each row. With a height of 30 the three rows are read at
    // y 15, 45 and 75, and the empty area, which begins at 90, at 91.
    const int h = table.rowHeight(0);
    const QList<QColor> pair = kelo()->cellAlternatingRowColors();

    table.setAlternatingRowColors(true);
    QImage image = paintRows(table);
    EXPECT_EQ(image.pixelColor(5, h / 2), pair[0]);
    EXPECT_EQ(image.pixelColor(5, h + h / 2), pair[1]);
    EXPECT_EQ(image.pixelColor(5, 2 * h + h / 2), pair[0]);
    EXPECT_EQ(image.pixelColor(5, 3 * h + 1), kelo()->emptyTableColor());
    EXPECT_EQ(image.pixelColor(5, image.height() - 1), kelo()->emptyTableColor());

    table.selectRow(1);
    // Row 1 would have the second stripe colour, so the highlight has to win over the striping.
    EXPECT_EQ(paintRows(table).pixelColor(5, h + h / 2), kelo()->cellHighlightColor());
    table.setAlternatingRowColors(false);
    image = paintRows(table);
    EXPECT_EQ(image.pixelColor(5, h + h / 2), kelo()->cellHighlightColor());
    // Without alternating colours the unselected rows and the area below them share the table's
    // background colour, and neither the stripes nor the empty-table colour is used.
    EXPECT_EQ(image.pixelColor(5, h / 2), table.backgroundColor());
    EXPECT_EQ(image.pixelColor(5, image.height() - 1), table.backgroundColor());

    // The arguments are column, then row, the reverse of QAbstractItemModel::index. So (0, 1) is
    // in the selected row, and (1, 2) below reads row 2, column 1, which holds 21.
    EXPECT_EQ(table.preparedCellAtColumn(0, 1)->textColor(), kelo()->cellSelectedTextColor());
    EXPECT_EQ(table.preparedCellAtColumn(0, 0)->textColor(), kelo()->textColor());
    EXPECT_EQ(table.preparedCellAtColumn(1, 2)->stringValue(), "21");

    // The whole widget draws the same rows.
    const QImage grabbed = table.viewport()->grab().toImage();
    // A grab includes cell text as well, so the sample sits near the right edge, where glyphs are
    // less likely to cover the fill.
    EXPECT_EQ(grabbed.pixelColor(grabbed.width() - 2, h + h / 2), kelo()->cellHighlightColor());
}

// Delivers a press and a release to the widget directly, with the point in its own coordinates.
// Both name the left button as the one that changed, but only the press lists it as held.
// sendEvent returns after handling, so callers can check results at once.
void click(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), w->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

TEST_F(TableTest, ClickOnNonEditableLabelSelectsTheRow) {
    HUDTableView table;
    table.setModel(makeTableModel(3, 2, &table));
    table.resize(200, 200);
    table.show();
    auto* label = new QLabel("status");
    table.setIndexWidget(table.model()->index(2, 1), label);
    // An index widget is a child of the viewport, so its geometry is already in viewport
    // coordinates. The hit test must look through the label.
    EXPECT_EQ(table.hitTest(label->geometry().center()), table.viewport());
    // Sent to the label itself, not to the table, so the row is selected only if the click gets
    // from the label to the table.
    click(label, {2, 2});
    EXPECT_TRUE(table.selectionModel()->isRowSelected(2, {}));
}

// The angle delta is 120, one wheel notch, whatever the pixel delta. With zero pixels the event
// looks like one from a plain wheel that reports no precise movement.
QWheelEvent wheelAt(QWidget* w, QPoint at, int pixels, Qt::KeyboardModifiers mods) {
    return QWheelEvent(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(0, pixels), QPoint(0, 120),
                       Qt::NoButton, mods, Qt::NoScrollPhase, false);
}

// Qt::ControlModifier is the Command key on macOS. For a cell that holds 101, one pixel of wheel
// makes it 121, with Shift 181 and with Alt 103.
TEST_F(TableTest, CommandWheelChangesTheValueUnderThePointer) {
    struct Case {
        bool custom;
        Qt::KeyboardModifiers mods;
        int added;
        bool scrolls;
        // With zero pixels the last case expects neither a new value nor a scroll: the event is
        // used up without effect.
        int pixels = 1;  // 0: a wheel without precise deltas
    };
    const Case cases[] = {
        {true, Qt::ControlModifier, 20, false},
        {true, Qt::ControlModifier | Qt::ShiftModifier, 80, false},
        {true, Qt::ControlModifier | Qt::AltModifier, 2, false},
        {true, Qt::NoModifier, 0, true},
        {false, Qt::ControlModifier, 0, true},
        {true, Qt::ControlModifier, 0, false, 0},
    };
    for (const Case& c : cases) {
        HUDTableView table;
        table.setModel(makeTableModel(100, 2, &table));
        table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Adding the frame on both sides, with the scroll bar off, leaves a viewport of exactly
        // 200, which the ASSERT below confirms before x 150 is used.
        table.resize(200 + 2 * table.frameWidth(), 200);
        table.show();
        ASSERT_EQ(table.viewport()->width(), 200);
        // A positive wheel delta scrolls up, which would have no visible effect from the top, so
        // the table starts further down.
        table.verticalScrollBar()->setValue(10);
        table.setAllowsCustomValueScrolling(c.custom);
        // Looked up after scrolling and before the event. The index names the cell, not the place
        // on screen, so the check below reads the same cell even if the view has scrolled.
        const QModelIndex index = table.indexAt({150, 5});
        const int before = index.data().toInt();
        QWheelEvent event = wheelAt(table.viewport(), {150, 5}, c.pixels, c.mods);
        QApplication::sendEvent(table.viewport(), &event);
        EXPECT_EQ(table.model()->data(index).toInt(), before + c.added) << int(c.mods);
        EXPECT_EQ(table.verticalScrollBar()->value() != 10, c.scrolls) << int(c.mods);
        // Changing a value also selects its row. Cases that add nothing make no claim about the
        // selection.
        if (c.added) {
            EXPECT_TRUE(table.selectionModel()->isRowSelected(index.row(), {}));
        }
    }
}

TEST_F(TableTest, HeaderCellDrawsFrameGradientAndSortTriangle) {
    HUDTableViewHeaderCell cell;
    cell.setTextColor(Qt::red);
    // Setting the cell's own text colour must leave the colour it reports from the theme alone.
    EXPECT_EQ(cell.themeTextColor(), kelo()->textColor());
    QImage image = canvas(80, 20);
    QPainter p(&image);
    cell.drawWithFrame(p, {0, 0, 80, 20}, nullptr);
    p.end();
    EXPECT_EQ(image.pixelColor(0, 10), kelo()->tableHeaderCellBorderColor());
    EXPECT_EQ(image.pixelColor(40, 0), kelo()->tableHeaderCellBorderColor());
    EXPECT_EQ(image.pixelColor(40, 19), kelo()->tableHeaderCellBorderColor());
    EXPECT_NE(image.pixelColor(40, 10), kelo()->tableHeaderCellBorderColor());

    // Width of the triangle's ink per line, top to bottom.
    auto widths = [&](bool ascending, int priority) {
        QImage tri = canvas(80, 20);
        QPainter tp(&tri);
        cell.drawSortIndicatorWithFrame(tp, {0, 0, 80, 20}, nullptr, ascending, priority);
        tp.end();
        QList<int> out;
        for (int y = 0; y < 20; ++y) {
            int n = 0;
            // Each pixel more than half opaque adds one, so faint antialiased edges do not count.
            for (int x = 0; x < 80; ++x) n += qAlpha(tri.pixel(x, y)) > 128;
            if (n) out << n;
        }
        return out;
    };
    const QList<int> up = widths(true, 0);
    // At least three lines are needed for first and last to exist and to show a slope: an
    // ascending triangle widens downwards, a descending one narrows.
    ASSERT_GE(up.size(), 3);
    EXPECT_LT(up.first(), up.last());
    const QList<int> down = widths(false, 0);
    ASSERT_GE(down.size(), 3);
    EXPECT_GT(down.first(), down.last());
    // A column with sort priority 1 gets no triangle; the ones above had priority 0.
    EXPECT_TRUE(widths(true, 1).isEmpty());
}

TEST_F(TableTest, OutlinePaintsRowsAndConvertsHeaders) {
    HUDOutlineView outline;
    auto* model = new QStandardItemModel(0, 2, &outline);
    for (int i = 0; i < 3; ++i) model->appendRow({new QStandardItem("a"), new QStandardItem("b")});
    outline.setModel(model);
    outline.resize(200, 300);
    outline.show();
    EXPECT_NE(dynamic_cast<HUDTableViewHeaderCell*>(outline.tableHeaderView()->headerCell(1)),
              nullptr);
    outline.setAlternatingRowColors(true);
    // Only column 0 is named, but the Rows flag extends the selection to the whole row. That is
    // why the cell in column 1 has the selected text colour at the end of this test.
    outline.selectionModel()->select(model->index(2, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const int h = outline.visualRect(model->index(0, 0)).height();
    const QSize size = outline.viewport()->size();
    QImage image = canvas(size.width(), size.height());
    QPainter p(&image);
    // Called without the background pass: in the outline this one call must fill the stripes, the
    // highlight and the empty area.
    outline.highlightSelectionInClipRect(p, QRectF(QPointF(), QSizeF(size)));
    p.end();
    const QList<QColor> pair = kelo()->cellAlternatingRowColors();
    EXPECT_EQ(image.pixelColor(5, h / 2), pair[0]);
    EXPECT_EQ(image.pixelColor(5, h + h / 2), pair[1]);
    EXPECT_EQ(image.pixelColor(5, 2 * h + h / 2), kelo()->cellHighlightColor());
    EXPECT_EQ(image.pixelColor(5, size.height() - 1), kelo()->emptyTableColor());
    EXPECT_EQ(outline.preparedCellAtIndex(model->index(2, 1))->textColor(),
              kelo()->cellSelectedTextColor());
}

TEST_F(TableTest, EmptyTablesAndOutlinesFillTheirAreaInBands) {
    const QList<QColor> pair = kelo()->cellAlternatingRowColors();
    // Takes the theming base so that one lambda serves outline and table. The viewport comes
    // separately because it gives the image size, while the clip may be smaller.
    const auto paint = [](HUDTableTheming& view, QWidget* viewport, const QRectF& clip) {
        QImage image = canvas(viewport->width(), viewport->height());
        QPainter p(&image);
        view.drawBackgroundInClipRect(p, clip);
        view.highlightSelectionInClipRect(p, clip);
        return image;
    };
    HUDOutlineView outline;
    outline.setModel(new QStandardItemModel(0, 2, &outline));
    outline.setAlternatingRowColors(true);
    outline.resize(200, 300);
    outline.show();
    QWidget* viewport = outline.viewport();
    QImage image = paint(outline, viewport, QRectF(viewport->rect()));
    for (int y : {0, viewport->height() / 2, viewport->height() - 1}) {
        EXPECT_EQ(image.pixelColor(5, y), kelo()->emptyTableColor()) << y;
    }
    // A repaint of a strip in the middle fills the strip alone.
    image = paint(outline, viewport, QRectF(0, 100, viewport->width(), 20));
    EXPECT_EQ(image.pixelColor(5, 110), kelo()->emptyTableColor());
    EXPECT_EQ(image.pixelColor(5, 90).alpha(), 0);

    HUDTableView table;
    table.setModel(makeTableModel(0, 2, &table));
    table.setAlternatingRowColors(true);
    table.resize(200, 300);
    table.show();
    image = paint(table, table.viewport(), QRectF(table.viewport()->rect()));
    EXPECT_EQ(image.pixelColor(5, 0), kelo()->emptyTableColor());
    EXPECT_EQ(image.pixelColor(5, image.height() - 1), kelo()->emptyTableColor());
    // The whole empty outline, as it reaches the screen.
    const QImage grabbed = outline.viewport()->grab().toImage();
    EXPECT_EQ(grabbed.pixelColor(5, grabbed.height() / 2), kelo()->emptyTableColor());
    // Without this difference the checks above could not tell the empty-area fill from a first
    // stripe.
    EXPECT_NE(pair[0], kelo()->emptyTableColor());
}

}  // namespace

KELO_TEST_MAIN_GUI()
