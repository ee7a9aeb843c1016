/*
 * Draws a horizontal header through one TableHeaderCell per column, kept in cells_ by logical
 * index. The base class's paint calls paintSection for the sections, which loads the cell with
 * title and state before drawing; paintEvent can then fill the space past the last column with the
 * first column's cell.
 */
#include "hud/views/HUDTableHeaderView.h"

#include <QPainter>

HUDTableHeaderView::HUDTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

HUDTableHeaderView::~HUDTableHeaderView() = default;

// The view owns the cell, and the pointer is good until setHeaderCell replaces it. A column
// without a cell, or set to null, gets a default one here.
TableHeaderCell* HUDTableHeaderView::headerCell(int column) {
    auto& cell = cells_[column];
    if (!cell) cell = std::make_unique<TableHeaderCell>();
    return cell.get();
}

void HUDTableHeaderView::setHeaderCell(int column, std::unique_ptr<TableHeaderCell> cell) {
    cells_[column] = std::move(cell);
    viewport()->update();
}

void HUDTableHeaderView::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    // Columns 300 long scrolled by 40 end at 260, so a viewport 400 wide has 140 left to fill.
    const int end = length() - offset();
    if (!fillsPastColumns_ || count() == 0 || end >= viewport()->width()) return;
    // Drawn as the first column's cell is, with no title.
    TableHeaderCell* cell = headerCell(logicalIndex(0));
    const QString title = cell->stringValue();
    cell->setStringValue(QString());
    cell->setHighlighted(false);
    QPainter painter(viewport());
    cell->drawWithFrame(painter, QRectF(end, 0, viewport()->width() - end, viewport()->height()),
                        viewport());
    // The cell is shared with the real column, so its title is put back; paintSection sets the
    // highlight anew before each draw.
    cell->setStringValue(title);
}

void HUDTableHeaderView::paintSection(QPainter* painter, const QRect& rect,
                                      int logicalIndex) const {
    auto* self = const_cast<HUDTableHeaderView*>(this);
    TableHeaderCell* cell = self->headerCell(logicalIndex);
    if (model()) {
        const QVariant title = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole);
        // Without a title from the model the cell keeps its own.
        if (title.isValid()) cell->setStringValue(title.toString());
    }
    cell->setEnabled(isEnabled());
    cell->setHighlighted(highlightSections() && selectionModel() &&
                         selectionModel()->columnIntersectsSelection(logicalIndex, rootIndex()));
    painter->save();
    cell->drawWithFrame(*painter, QRectF(rect), viewport());
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex) {
        cell->drawSortIndicatorWithFrame(*painter, QRectF(rect), viewport(),
                                         sortIndicatorOrder() == Qt::AscendingOrder, 0);
    }
    painter->restore();
}
