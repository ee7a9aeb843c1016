/*
 * Paints the Content tables and turns mouse events into selections, sync clicks and menus. For
 * each cell the delegate first lets the controller draw the row's fill and then draws the cell
 * that preparedCellAtColumn has set up. The model takes its row count from the controller and
 * holds it until reload(). A press in the sync column is kept from the base class and becomes a
 * sync click on release; a left press elsewhere on a row is proposed to the controller before the
 * base class may select it.
 */
#include "content/ContentTableView.h"

#include "content/ContentUIPanel.h"
#include "hud/cells/TextFieldCell.h"
#include "hud/views/MouseHoverProtocol.h"
#include "hud/views/VNSViewCategory.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>

namespace {

// Draws the controller's row fills under each cell, a separator row across
// the whole row from its first column, and every other cell with the
// table's prepared cell.
class ContentRowDelegate : public QStyledItemDelegate {
public:
    explicit ContentRowDelegate(ContentTableView* table)
        : QStyledItemDelegate(table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        ContentUIPanel* controller = table_->controller();
        if (!controller) return;
        // Counting only at column 0 adds one per painted row, however many columns the row has.
        if (index.column() == 0) table_->noteRowDrawn();
        painter->save();
        const QRectF cell(option.rect);
        const QRectF whole(0, cell.y(), table_->viewport()->width(), cell.height());
        // A true result means the row needs no cell content, as with a separator, so the cell is
        // skipped. The painter must be restored on this way out too, or its state would leak into
        // the next cell.
        if (controller->drawRow(*painter, table_->table(), index.row(), whole, cell,
                                index.column() == 0)) {
            painter->restore();
            return;
        }
        if (TextFieldCell* prepared = table_->preparedCellAtColumn(index.column(), index.row())) {
            // Nothing a cell draws reaches the next row or the heading.
            painter->setClipRect(cell, Qt::IntersectClip);
            prepared->drawWithFrame(*painter, textFrame(*prepared, cell), table_);
        }
        painter->restore();
    }

    // A text cut short to its column (a long name) shows whole as a tool tip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !table_->controller())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // Hover cells get an empty text here, so the test below shows no tip for them.
        const TextFieldCell* prepared = table_->preparedCellAtColumn(index.column(), index.row());
        const AttributedString text = prepared && !dynamic_cast<const MouseHoverCell*>(prepared)
                                          ? prepared->attributedStringValue()
                                          : AttributedString();
        // Measured with the same textFrame that paint uses, so a tip appears exactly when the text
        // is wider than the room it is drawn in.
        const QRectF room =
            prepared ? prepared->drawingRectForBounds(textFrame(*prepared, QRectF(option.rect)), table_)
                     : QRectF();
        if (text.isEmpty() || text.size().width() <= room.width()) {
            // Hiding the tip and returning true ends the event, so a tip left over from a
            // neighbouring cell does not linger over a text that fits.
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), plainToolTip(text.string().trimmed()),
                           view->viewport(), option.rect);
        return true;
    }

private:
    // A text cell draws from the top of its frame: in rows taller than a line
    // (the file table's, for thumbnails) its line is centred instead. The
    // picture cells (hover cells) centre their own pictures.
    static QRectF textFrame(const TextFieldCell& prepared, const QRectF& cell) {
        if (dynamic_cast<const MouseHoverCell*>(&prepared)) return cell;
        // With a font height of 15.2 the line is 16 + 4 = 20; in a row 48 high the frame then
        // starts floor((48 - 20) / 2) = 14 below the top. Rows no taller than the line keep the
        // full cell.
        const double line = std::ceil(QFontMetricsF(prepared.font()).height()) + 4;
        if (cell.height() <= line) return cell;
        return QRectF(cell.x(), cell.y() + std::floor((cell.height() - line) / 2), cell.width(), line);
    }

    ContentTableView* table_;
};

}  // namespace

ContentTableModel::ContentTableModel(ContentUIPanel* controller, int table, QStringList titles,
                                     QObject* parent)
    : QAbstractTableModel(parent),
      controller_(controller),
      table_(table),
      titles_(std::move(titles)) {
    rows_ = controller_->numberOfRows(table_);
}

int ContentTableModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : rows_;
}

int ContentTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant ContentTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return controller_->objectValue(table_, index.column(), index.row()).text;
}

QVariant ContentTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return section >= 0 && section < titles_.size() ? titles_[section] : QVariant();
}

Qt::ItemFlags ContentTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ContentTableModel::reload() {
    // The count has to change between the two calls, because Qt's views drop their indexes and
    // selection at a reset and ask for the size again.
    beginResetModel();
    rows_ = controller_->numberOfRows(table_);
    endResetModel();
}

ContentTableView::ContentTableView(QWidget* parent) : DTableView(parent) {
    // setItemDelegate does not take ownership; the delegate is freed because the table is its
    // QObject parent.
    setItemDelegate(new ContentRowDelegate(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

// The two table flags exclude each other, and with both off table() answers the history table.
// Turning one off does not turn the other on.
void ContentTableView::setIsFolderTable(bool on) {
    isFolderTable_ = on;
    if (on) isFileTable_ = false;
}

void ContentTableView::setIsFileTable(bool on) {
    isFileTable_ = on;
    if (on) isFolderTable_ = false;
}

void ContentTableView::setDrawingContentStatus(int status) {
    if (status == contentStatus_) return;
    contentStatus_ = status;
    viewport()->update();
}

// Ten rows of 18 in a viewport 100 high, scrolled to the top, give {0, 6}: y = 99 falls in row 5.
// A row cut by an edge counts as visible.
std::pair<int, int> ContentTableView::visibleRows() const {
    if (!model()) return {0, 0};
    const int count = model()->rowCount();
    const int first = rowAt(0);
    if (first < 0) return {0, 0};
    int last = rowAt(viewport()->height() - 1);
    // No row at the bottom edge means the rows end above it, so the last row of the model is the
    // last visible one.
    if (last < 0) last = count - 1;
    return {first, last - first + 1};
}

int ContentTableView::updateRows(const std::vector<size_t>& rows) {
    const auto [first, count] = visibleRows();
    QRegion dirty;
    int scheduled = 0;
    const int width = viewport()->width();
    for (size_t row : rows) {
        // With nothing visible first and count are both 0, so every row is skipped and 0 is
        // returned. A row listed twice is counted twice but painted once, as the region merges the
        // rectangles.
        if (row < size_t(first) || row >= size_t(first + count)) continue;
        dirty += QRect(0, rowViewportPosition(int(row)), width, rowHeight(int(row)));
        ++scheduled;
    }
    if (!dirty.isEmpty()) viewport()->update(dirty);
    return scheduled;
}

TextFieldCell* ContentTableView::preparedCellAtColumn(int column, int row) {
    if (!toController_) return DTableView::preparedCellAtColumn(column, row);
    TextFieldCell* cell = DTableView::preparedCellAtColumn(column, row);
    if (!cell) return nullptr;
    // The controller comes after the base class, so what it sets on the cell has the last word.
    // Both painting and tool tips pass through here and so see the same cell.
    toController_->prepareCell(*this, *cell, column, row);
    return cell;
}

void ContentTableView::paintEvent(QPaintEvent* event) {
    DTableView::paintEvent(event);
    // Painted after the rows, so the message lies on top of them; status 0 stands for no message.
    if (contentStatus_ == 0 || !toController_) return;
    QPainter painter(viewport());
    toController_->drawContentStatus(painter, contentStatus_, QRectF(viewport()->rect()));
}

void ContentTableView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Kept in content coordinates, so scrolling before the release does not change which row was
    // pressed. A press at y = 40 with offset 100 stores 140; with the offset at 118 on release,
    // the row is looked up at y = 22.
    startPt_ = QPointF(at) + QPointF(horizontalOffset(), verticalOffset());
    mouseDragged_ = false;
    mouseDownInSyncColumn_ = false;
    if (event->button() == Qt::LeftButton && columnAt(at.x()) == syncColumn()) {
        // The base class does not see this press, so a click on the sync column leaves the
        // selection as it was.
        mouseDownInSyncColumn_ = true;
        event->accept();
        return;
    }
    // A click proposes its row; separator rows are not taken, and the
    // folder table may queue a rescan of the folder.
    const int row = rowAt(at.y());
    if (row >= 0 && toController_ && event->button() == Qt::LeftButton) {
        const auto chosen = toController_->selectionIndexesForProposedSelection(this, {row});
        // Only an engaged but empty answer refuses the click. No answer, or a list with rows, lets
        // the base class select in its usual way.
        if (chosen && chosen->isEmpty()) {
            event->accept();
            return;
        }
    }
    DTableView::mousePressEvent(event);
}

void ContentTableView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) mouseDragged_ = true;
    DTableView::mouseMoveEvent(event);
}

void ContentTableView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    endPt_ = QPointF(at) + QPointF(horizontalOffset(), verticalOffset());
    if (!mouseDownInSyncColumn_) {
        DTableView::mouseReleaseEvent(event);
        return;
    }
    mouseDownInSyncColumn_ = false;
    event->accept();
    const int pressed = rowAt(int(startPt_.y() - verticalOffset()));
    const int released = rowAt(at.y());
    // A sync click needs press and release on the same row with no left-button move in between, so
    // dragging off the row cancels it.
    if (!mouseDragged_ && pressed >= 0 && pressed == released && toController_)
        toController_->folderSyncClicked(this, pressed);
}

// Qt delivers a double click as press, release, double click, release. With the flag cleared, the
// last release goes to the base class and does not call folderSyncClicked a second time.
void ContentTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (columnAt(event->position().toPoint().x()) == syncColumn()) {
        // The first click of the pair was a sync click already.
        mouseDownInSyncColumn_ = false;
        event->accept();
        return;
    }
    DTableView::mouseDoubleClickEvent(event);
}

QMenu* ContentTableView::contextMenuAt(const QPoint& pos) {
    const int row = rowAt(pos.y());
    if (row < 0 || !toController_ || !selectionModel()) return nullptr;
    // A row that is already selected keeps the whole selection, so the menu can act on several
    // rows. Otherwise the selection becomes what the controller proposes, or just this row if it
    // gives no answer; an empty proposal leaves nothing selected and no menu.
    if (!selectionModel()->isRowSelected(row, rootIndex())) {
        const std::optional<QList<int>> chosen =
            toController_->selectionIndexesForProposedSelection(this, {row});
        const QList<int> rows = chosen ? *chosen : QList<int>{row};
        selectionModel()->clearSelection();
        for (int r : rows)
            selectionModel()->select(model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (rows.isEmpty()) return nullptr;
    }
    return toController_->menuForEvent(this);
}

void ContentTableView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (QMenu* menu = contextMenuAt(event->pos())) menu->popup(event->globalPos());
}
