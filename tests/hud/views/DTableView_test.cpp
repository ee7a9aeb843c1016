/*
 * Sends synthetic Qt events to a table view and checks what comes back through its model, its
 * delegate and its cells. Tests that need a delegate build a Fixture, whose Recorder keeps each
 * callback so the expectations can be read after the event returns; the others set up a bare
 * table. SearchModel stores the state that find-next leaves between calls, which makes successive
 * searches depend on one another. Cells handed to the table are watched through raw pointers,
 * because the table owns them from then on. Painting is forced by grabbing the viewport, and the
 * export tests go on to real files.
 */
#include "hud/views/DTableView.h"
#include "hud/views/DeleteKeyDelegate.h"
#include "hud/views/DoubleClickTableDelegate.h"
#include "hud/cells/HUDTextFieldCell.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/MouseHoverProtocol.h"
#include "hud/views/TableSearchProtocol.h"
#include "hud/views/TableViewDelegate.h"
#include "hud/views/VNSTableViewCategory.h"
#include "platform/AtomicFileWriter.h"
#include "platform/UserDefaults.h"
#include "support/OwnMountNamespace.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cerrno>

namespace {

class DTableTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test. The defaults file is moved into the scratch folder
    // and the themes are registered here so that both are in place before a test builds a table.
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
};

// A searchable model keeping its search state in a map.
class SearchModel : public QStandardItemModel, public TableSearchProtocol {
public:
    SearchModel(int rows, int columns) : QStandardItemModel(rows, columns) {}
    QVariant valueForKey(const QString& key) const override { return state.value(key); }
    void setValue(const QVariant& value, const QString& key) override {
        // An invalid value removes the key instead of storing an empty entry, so a test can use
        // state.contains() to tell a forgotten position from a kept one.
        if (value.isValid()) {
            state[key] = value;
        } else {
            state.remove(key);
        }
    }
    void beginSearch() override { ++begins; }
    void endSearch() override { ++ends; }
    void setPlaceholderRow(quint64 row) override { placeholder = qint64(row); }
    QVariantMap state;
    int begins = 0;
    int ends = 0;
    qint64 placeholder = -1;
};

// Each text names its own cell, for example r3c1 for row 3, column 1, so a wrong row or column
// shows up in the compared string. The parent owns the returned model.
SearchModel* makeModel(int rows, int columns, QObject* parent) {
    auto* model = new SearchModel(rows, columns);
    model->setParent(parent);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            model->setData(model->index(r, c), QStringLiteral("r%1c%2").arg(r).arg(c));
    return model;
}

// Records every callback a table makes to its delegate.
class Recorder : public TableViewDelegate,
                 public MouseHoverProtocol,
                 public DeleteKeyDelegate,
                 public DoubleClickTableDelegate {
public:
    void showMouseHoverInfo(DTableView*, const QPointF& p) override { shows << p; }
    void resetMouseHoverInfo(DTableView*) override { ++resets; }
    void deleteKeyPressed(DTableView*, qint64 row) override { deletes << row; }
    // The cell arrives by unique_ptr and is freed when the callback returns, so its text is copied
    // into the log line at once. The line reads kind, column, row, text.
    void doubleClickMultiRows(DTableView*, QMouseEvent*, int column, qint64 row,
                              std::unique_ptr<TextFieldCell> cell) override {
        clicks << QStringLiteral("multi %1 %2 %3").arg(column).arg(row).arg(cell->stringValue());
    }
    void doubleClickSingleRow(DTableView*, QMouseEvent*, int column, qint64 row,
                              std::unique_ptr<TextFieldCell> cell) override {
        clicks << QStringLiteral("single %1 %2 %3").arg(column).arg(row).arg(cell->stringValue());
    }
    // A refused row gets an explicit false; for other rows nullopt gives no answer and leaves the
    // choice to the table.
    std::optional<bool> shouldSelectRow(QAbstractItemView*, int row) override {
        if (refuse == row) return false;
        return std::nullopt;
    }
    QList<QPointF> shows;
    int resets = 0;
    QList<qint64> deletes;
    QStringList clicks;
    // Starts at -2, which equals neither a real row nor the -1 used for "no row", so nothing is
    // refused until a test sets it.
    int refuse = -2;
};

// One cell serves its whole column, so lastHover holds only the answer for the row prepared last.
// Read it straight after preparedCellAtColumn().
class HoverCell : public HUDTextFieldCell, public MouseHoverCell {
public:
    void mouseHoverCell(bool hover) override { lastHover = hover; }
    bool lastHover = false;
};

// Shows a small table wired to a recorder. The 300 by 200 size matters: tests click at fixed
// points that must fall inside the viewport but outside the cells.
struct Fixture {
    explicit Fixture(int rows = 5, int columns = 3) {
        table.setModel(makeModel(rows, columns, &table));
        table.setDelegate(&recorder);
        table.resize(300, 200);
        table.show();
    }
    // The result is in viewport coordinates, so events built from it must be sent to
    // table.viewport() and not to the table.
    QPoint cellCentre(int row, int column) const {
        return table.visualRect(table.model()->index(row, column)).center();
    }
    DTableView table;
    Recorder recorder;
};

// The event is delivered synchronously, so its effects can be checked on return. A release or a
// move carries no held buttons: Qt leaves the released button out of that set, and a move with
// none held is a hover, not a drag.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(
        type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button,
        Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(DTableTest, HoverFollowsThePointerAndTellsDelegateAndCells) {
    Fixture f;
    auto cell = std::make_unique<HoverCell>();
    HoverCell* hover = cell.get();
    f.table.setDataCell(1, std::move(cell));
    EXPECT_EQ(f.table.mouseHoverRow(), kNSNotFound);
    // The arguments are column, then row, the reverse of cellCentre(). This call, made before the
    // pointer has moved, gives the starting state: no cell is hovered.
    f.table.preparedCellAtColumn(1, 0);
    EXPECT_FALSE(hover->lastHover);

    const QPoint at = f.cellCentre(2, 1);
    mouse(f.table.viewport(), QEvent::MouseMove, at);
    // One pixel to the right is still the same cell. The delegate must hear of this move too,
    // hence two entries in shows, while the hover row and column stay put.
    mouse(f.table.viewport(), QEvent::MouseMove, at + QPoint(1, 0));
    EXPECT_EQ(f.table.mouseHoverRow(), 2u);
    EXPECT_EQ(f.table.mouseHoverColumn(), 1u);
    EXPECT_EQ(f.recorder.shows.size(), 2);
    f.table.preparedCellAtColumn(1, 2);
    EXPECT_TRUE(hover->lastHover);
    // Same column, next row: the cell object is shared, so preparing it for row 3 has to switch
    // off the hover state that row 2 left in it.
    f.table.preparedCellAtColumn(1, 3);
    EXPECT_FALSE(hover->lastHover);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.table.viewport(), &leave);
    EXPECT_EQ(f.table.mouseHoverRow(), kNSNotFound);
    EXPECT_EQ(f.table.mouseHoverColumn(), kNSNotFound);
    EXPECT_EQ(f.recorder.resets, 1);
}

void rightClick(DTableView& table, QPoint at) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, table.viewport()->mapToGlobal(at));
    QApplication::sendEvent(table.viewport(), &e);
}

// selectedRows() returns only rows selected across all their columns, in no promised order, so the
// list is sorted before it is compared.
QList<int> selectedRows(const QTableView& table) {
    QList<int> rows;
    for (const QModelIndex& i : table.selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(DTableTest, RightClickSelectsTheRowUnderIt) {
    Fixture f;
    // Extended selection lets rows 0 and 1 be selected together, so the test can tell a kept
    // selection from one replaced by a single row.
    f.table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    f.table.selectionModel()->select(f.table.model()->index(0, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.table.selectionModel()->select(f.table.model()->index(1, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    rightClick(f.table, {5, 190});  // below the last row
    EXPECT_EQ(selectedRows(f.table), (QList<int>{0, 1}));
    // When the delegate refuses row 3, the right click must leave rows 0 and 1 selected. Row 4 is
    // not refused, and it replaces the selection instead of joining it.
    f.recorder.refuse = 3;
    rightClick(f.table, f.cellCentre(3, 0));
    EXPECT_EQ(selectedRows(f.table), (QList<int>{0, 1}));
    rightClick(f.table, f.cellCentre(4, 0));
    EXPECT_EQ(selectedRows(f.table), (QList<int>{4}));
}

// Space carries its text as a real key press would. Key events go to the table itself, unlike the
// mouse events, which go to its viewport.
void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, k == Qt::Key_Space ? " " : QString());
    QApplication::sendEvent(w, &press);
}

TEST_F(DTableTest, SpaceIsSwallowedAndDeleteKeysGoToTheDelegate) {
    Fixture f;
    // With nothing selected the delegate is still called, with row -1. After row 2 is selected the
    // Delete key reports 2, so a delegate has to expect the negative row.
    key(&f.table, Qt::Key_Backspace);
    f.table.selectRow(2);
    key(&f.table, Qt::Key_Delete);
    EXPECT_EQ(f.recorder.deletes, (QList<qint64>{-1, 2}));
    // A standard item view acts on Space by editing or selecting the current item. Here neither
    // the current index nor the selection may change.
    const QModelIndex current = f.table.currentIndex();
    key(&f.table, Qt::Key_Space);
    EXPECT_EQ(f.table.currentIndex(), current);
    EXPECT_EQ(selectedRows(f.table), (QList<int>{2}));
}

TEST_F(DTableTest, DoubleClickPicksMultiOrSingleRowCallback) {
    Fixture f(5, 2);
    // Two columns of 60 end at x 120, so the double click at x 250 is level with row 3 but hits no
    // column. It must add nothing to clicks.
    f.table.setColumnWidth(0, 60);
    f.table.setColumnWidth(1, 60);
    // Without this a double click could open an editor on the cell.
    f.table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    f.table.setSelectionMode(QAbstractItemView::MultiSelection);
    // The first click of the pair; the selection is then made as the test needs it.
    mouse(f.table.viewport(), QEvent::MouseButtonPress, f.cellCentre(3, 1));
    mouse(f.table.viewport(), QEvent::MouseButtonRelease, f.cellCentre(3, 1));
    f.table.clearSelection();
    f.table.selectRow(1);
    f.table.selectRow(3);
    mouse(f.table.viewport(), QEvent::MouseButtonDblClick, f.cellCentre(3, 1));
    mouse(f.table.viewport(), QEvent::MouseButtonDblClick, {250, f.cellCentre(3, 1).y()});
    // In MultiSelection a click toggles what it hits and does not replace the rest, so this pair
    // starts from a different selection than the first. Its double click must arrive through the
    // single-row callback, with column 0 and row 1.
    mouse(f.table.viewport(), QEvent::MouseButtonPress, f.cellCentre(1, 0));
    mouse(f.table.viewport(), QEvent::MouseButtonRelease, f.cellCentre(1, 0));
    mouse(f.table.viewport(), QEvent::MouseButtonDblClick, f.cellCentre(1, 0));
    EXPECT_EQ(f.recorder.clicks, (QStringList{"multi 1 3 r3c1", "single 0 1 r1c0"}));
}

// Each call repaints the viewport, and a paint moves the flash on by one step. The number and
// order of calls therefore decide the colour: calling this once more for debugging shifts the
// results after it.
QColor flashPixel(DTableView& table, int row) {
    const QImage image = table.viewport()->grab().toImage();
    const QRect cell = table.visualRect(table.model()->index(row, 0));
    return image.pixelColor(image.width() / 2, cell.top());
}

TEST_F(DTableTest, FlashRowAlternatesWhiteAndYellow) {
    Fixture f;
    f.table.setFlashRow(2);
    f.table.setFlashType(1);
    EXPECT_EQ(flashPixel(f.table, 2), QColor(Qt::white));
    EXPECT_EQ(flashPixel(f.table, 2), QColor(Qt::yellow));
    EXPECT_EQ(flashPixel(f.table, 2), QColor(Qt::white));
    // By alternation the fourth paint would be yellow, so white here shows that changing the type
    // to 0 breaks the sequence.
    f.table.setFlashType(0);
    EXPECT_EQ(flashPixel(f.table, 2), QColor(Qt::white));
    f.table.setFlashRow(kNSNotFound);
    EXPECT_NE(flashPixel(f.table, 2), QColor(Qt::white));
    f.table.awakeFromNib();
    EXPECT_EQ(f.table.flashRow(), kNSNotFound);
}

// Asks the table for its geometry while it draws, as hover cells do.
class GeometryCell : public HUDTextFieldCell {
public:
    explicit GeometryCell(DTableView* table) : table_(table) {}
    // The answers are taken in the middle of a paint, when the table may use its cache. A null
    // view stands for the window, and back converts window again, so it must return the starting
    // rectangle.
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) override {
        visible = table_->visibleRect();
        window = table_->convertRectToView(QRectF(10, 40, 20, 5), nullptr);
        back = table_->convertRectFromView(window, nullptr);
        point = table_->convertPoint(QPointF(3, 40), nullptr);
        self = table_->convertPoint(QPointF(3, 40), table_);
        HUDTextFieldCell::drawWithFrame(painter, frame, view);
    }
    DTableView* table_;
    QRectF visible, window, back;
    QPointF point, self;
};

TEST_F(DTableTest, GeometryWhileDrawingMatchesTheStandardAnswers) {
    // The table is a child placed at (20, 30), so table and window coordinates differ. In a
    // top-level table a missing offset could go unnoticed.
    QWidget window;
    auto* table = new DTableView(&window);
    table->setModel(makeModel(40, 2, table));
    table->setGeometry(20, 30, 250, 150);
    window.resize(300, 200);
    window.show();
    // Forty rows overflow a height of 150, which leaves room to scroll. The visible rectangle must
    // then start at y 35, so the scroll value counts points, not rows.
    table->verticalScrollBar()->setValue(35);
    auto cell = std::make_unique<GeometryCell>(table);
    GeometryCell* geometry = cell.get();
    table->setDataCell(0, std::move(cell));
    // grab() paints before it returns, which runs the cell's drawing code and fills in its fields.
    // The same questions are then asked outside a paint, and both answers must agree.
    table->viewport()->grab();
    EXPECT_EQ(geometry->visible, table->visibleRect());
    EXPECT_EQ(geometry->visible.y(), 35);
    EXPECT_EQ(geometry->window, table->convertRectToView(QRectF(10, 40, 20, 5), nullptr));
    EXPECT_EQ(geometry->back, QRectF(10, 40, 20, 5));
    EXPECT_EQ(geometry->point, table->convertPoint(QPointF(3, 40), nullptr));
    EXPECT_EQ(geometry->self, QPointF(3, 40));
    EXPECT_EQ(table->convertRectCache().visRectIncrement, DTableView::sVisRectIncrement);

    // A later pass after scrolling refreshes the cache.
    table->verticalScrollBar()->setValue(60);
    table->viewport()->grab();
    EXPECT_EQ(geometry->visible.y(), 60);
    EXPECT_EQ(geometry->window, table->convertRectToView(QRectF(10, 40, 20, 5), nullptr));
}

// visibleRow() gives -1 for an empty table, the selected row if it is in view, and otherwise the
// middle of the visible span: with first 0 and six rows showing, that is row 3.
TEST_F(DTableTest, VisibleRowAndScrollingIntoTheUpperPart) {
    DTableView empty;
    empty.setModel(makeModel(0, 2, &empty));
    EXPECT_EQ(visibleRow(&empty), -1);

    Fixture f(100, 2);
    const auto [first, count] = visibleRows(&f.table);
    EXPECT_EQ(first, 0);
    // More than three rows in view guarantees that row 2, selected next, is visible.
    EXPECT_GT(count, 3);
    EXPECT_EQ(visibleRow(&f.table), first + count / 2);
    f.table.selectRow(2);
    EXPECT_EQ(visibleRow(&f.table), 2);
    f.table.selectRow(90);
    // Selecting a row makes it current, which can scroll it into view. Going back to the top puts
    // row 90 out of sight again, so the middle row is the answer.
    f.table.verticalScrollBar()->setValue(0);
    EXPECT_EQ(visibleRow(&f.table), first + count / 2);

    // The last row has nothing after it, so scrolling stops at the end and it rests on the bottom
    // edge of the viewport.
    scrollRowToVisibleTwoThirds(&f.table, 99);
    const int bottom = f.table.visualRect(f.table.model()->index(99, 0)).bottom();
    EXPECT_EQ(bottom, f.table.viewport()->height() - 1);

    // A row with enough rows after it lands a quarter of the way down: in a viewport 180 high its
    // top is at 45. The tolerance of 1 allows for rounding.
    scrollRowToVisibleTwoThirds(&f.table, 50);
    const int y = f.table.visualRect(f.table.model()->index(50, 0)).top();
    EXPECT_NEAR(y, f.table.viewport()->height() / 4, 1);
}

TEST_F(DTableTest, FindNextWalksTheCellsAndKeepsItsPlace) {
    Fixture f(6, 3);
    // The cast holds because Fixture takes its model from makeModel(), which creates a
    // SearchModel.
    auto* model = static_cast<SearchModel*>(f.table.model());
    model->setData(model->index(0, 0), "apple");  // column 0 of the start row is skipped
    model->setData(model->index(1, 2), "Apple pie");
    model->setData(model->index(4, 1), "APPLES");

    // Matching ignores case and accepts part of a text. From (0, 0) the walk finds "Apple pie" at
    // (1, 2), then "APPLES" at (4, 1), and reaches the starting cell last. Each call resumes from
    // the row and column the previous one stored in the model.
    search(&f.table, QString("apple"));
    EXPECT_EQ(model->state.value("virtSearchRow"), 1);
    EXPECT_EQ(model->state.value("virtSearchColumn"), 2);
    EXPECT_EQ(model->state.value("virtSearchString"), "apple");
    EXPECT_EQ(model->placeholder, 1);
    search(&f.table, QString("apple"));
    EXPECT_EQ(model->state.value("virtSearchRow"), 4);
    EXPECT_EQ(model->state.value("virtSearchColumn"), 1);
    search(&f.table, QString("apple"));  // wraps round to row 0
    EXPECT_EQ(model->state.value("virtSearchRow"), 0);
    EXPECT_EQ(model->state.value("virtSearchColumn"), 0);
    EXPECT_EQ(model->begins, 3);
    EXPECT_EQ(model->ends, 3);

    // A search without a match forgets the stored row, yet still calls endSearch(), so begin and
    // end stay paired. A null string clears the stored search text too.
    search(&f.table, QString("pear"));
    EXPECT_FALSE(model->state.contains("virtSearchRow"));
    EXPECT_EQ(model->ends, 4);
    search(&f.table, QString());
    EXPECT_FALSE(model->state.contains("virtSearchString"));
}

TEST_F(DTableTest, ExportGivesTabSeparatedLines) {
    DTableView table;
    table.setModel(makeModel(2, 3, &table));
    // Tabs stand between cells and a newline ends each row, including the last, so a table without
    // rows exports as an empty string.
    EXPECT_EQ(exportTable(&table), "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2\n");
    DTableView empty;
    empty.setModel(makeModel(0, 3, &empty));
    EXPECT_EQ(exportTable(&empty), "");

    QTemporaryDir dir;
    const QString path = dir.filePath("table.txt");
    ASSERT_TRUE(writeExportedTable(path, QString::fromUtf8("é\t1\n")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes are compared, not text: é must be written as the two UTF-8 bytes c3 a9, with nothing
    // in front of them and the newline unchanged.
    EXPECT_EQ(file.readAll(), QByteArray("\xc3\xa9\t1\n"));
    EXPECT_FALSE(writeExportedTable(dir.filePath("missing/x.txt"), "x"));
}

// On a full or read-only disk the old export stays and the reason is said.
TEST_F(DTableTest, AFailedExportKeepsTheOldFileAndSaysWhy) {
    // The test mounts, fills and remounts a file system, so it does this in a mount namespace of
    // its own. The 64 KiB size lets the disk fill quickly.
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QString path = dir.filePath("table.txt");
    // The old export has to be written before the disk is filled, or there would be no earlier
    // content to keep.
    ASSERT_TRUE(writeExportedTable(path, "old\n"));
    ASSERT_TRUE(ownmount::fillUntilFull(dir.path()));
    QString reason;
    EXPECT_FALSE(writeExportedTable(path, QString(900, 'n'), &reason));
    EXPECT_EQ(reason, AtomicFileWriter::reasonFor(ENOSPC));
    // The same write now fails for another cause, and reason must be overwritten with it. Both
    // texts are compared with reasonFor(), so their wording can change without touching this test.
    ASSERT_TRUE(ownmount::remountReadOnly(dir.path()));
    EXPECT_FALSE(writeExportedTable(path, QString(900, 'n'), &reason));
    EXPECT_EQ(reason, AtomicFileWriter::reasonFor(EROFS));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old\n");
}

TEST_F(DTableTest, EachEditGetsAFreshUndoStack) {
    Fixture f;
    QUndoStack* first = f.table.undoManagerForTextView();
    EXPECT_EQ(f.table.undoManagerForTextView(), first);
    // Opening and closing a real editor ends one edit. The delegate's closeEditor signal is how Qt
    // tells the view that editing is over.
    f.table.edit(f.table.model()->index(0, 0));
    QWidget* editor = f.table.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    emit f.table.itemDelegate()->closeEditor(editor);
    auto* second = f.table.undoManagerForTextView();
    second->push(new QUndoCommand("typing"));
    f.table.textDidEndEditing();
    // Freshness is judged by the count, not the address, since a new stack may be allocated where
    // a deleted one stood.
    EXPECT_EQ(f.table.undoManagerForTextView()->count(), 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
