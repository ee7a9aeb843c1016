/*
 * Draws the frames around the rows under test over the normal table painting, and opens a refused
 * cell again. setSoloRows stores the rows and the flash row and asks for a repaint of the strips
 * concerned, and paintEvent later draws from those two values. editAgain only notes the cell and
 * its text; the repeating timer set up in the constructor acts on them once no modal window is
 * open and this window is active.
 */
#include "pixelmap/editor/PmPatchListTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

PmPatchListTable::PmPatchListTable(QWidget* parent) : QTableView(parent) {
    again_.setInterval(50);
    QObject::connect(&again_, &QTimer::timeout, this, [this] {
        if (!againIndex_.isValid()) return again_.stop();
        // The alert holds the keyboard until answered.
        if (QApplication::activeModalWidget() || !isActiveWindow()) return;
        again_.stop();
        const QModelIndex index = againIndex_;
        againIndex_ = QPersistentModelIndex();
        // Only while the keyboard is still in the patch list: the operator
        // may have gone on to another cell, here or in another table.
        if (QWidget* focus = QApplication::focusWidget(); focus != this && focus != viewport()) return;
        setFocus(Qt::OtherFocusReason);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        edit(index);
        // edit() gives the keyboard to the editor it opens, so the focus widget is that line edit
        // if the cell could be opened. The ancestor test leaves a line edit elsewhere untouched.
        if (auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            editor && viewport()->isAncestorOf(editor)) {
            editor->setText(againText_);
            editor->selectAll();
        }
    });
}

void PmPatchListTable::editAgain(const QModelIndex& index, const QString& text) {
    againIndex_ = index;
    againText_ = text;
    again_.start();
}

void PmPatchListTable::setSoloRows(const QList<int>& rows, int flashRow) {
    // Both the row that loses the flash and the one that gains it are drawn again. A flash row of
    // -1 needs no test, as frameOf answers an empty rectangle for it.
    if (flashRow != flashRow_) {
        updateRow(flashRow_);
        flashRow_ = flashRow;
        updateRow(flashRow_);
    }
    if (rows == soloRows_) return;
    // Every visible row in the old or the new set: a row leaving the set
    // loses its frame, and the others' colour depends on how many there are.
    const QList<int> before = std::exchange(soloRows_, rows);
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0 && model()) last = model()->rowCount(rootIndex()) - 1;
    for (int row = first; row <= last; ++row)
        if (isSoloRow(row) || std::binary_search(before.cbegin(), before.cend(), row)) updateRow(row);
}

bool PmPatchListTable::isSoloRow(int row) const {
    return std::binary_search(soloRows_.cbegin(), soloRows_.cend(), row);
}

QRect PmPatchListTable::frameOf(int row) const {
    if (row < 0 || !model() || row >= model()->rowCount(rootIndex())) return {};
    const int height = rowHeight(row);
    if (height <= 0) return {};
    return QRect(0, rowViewportPosition(row), viewport()->width(), height).adjusted(1, 1, -1, -1);
}

void PmPatchListTable::updateRow(int row) {
    const QRect frame = frameOf(row);
    // Grows the inset frame back to the whole strip of the row.
    if (!frame.isEmpty()) viewport()->update(frame.adjusted(-1, -1, 1, 1));
}

void PmPatchListTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (soloRows_.isEmpty() || !model()) return;
    const int first = std::max(0, rowAt(event->rect().top()));
    int last = rowAt(event->rect().bottom());
    // rowAt answers -1 below the last row, so a list shorter than the painted area ends at its
    // last row.
    if (last < 0) last = model()->rowCount(rootIndex()) - 1;
    const QColor green(Qt::green);
    QColor faint(Qt::white);
    faint.setAlphaF(kManySoloAlpha);
    const QColor others = soloRows_.size() == 1 ? green : faint;
    QPainter painter(viewport());
    painter.setBrush(Qt::NoBrush);
    for (int row = first; row <= last; ++row) {
        // The flash row gets its frame even when it is not among the solo rows.
        const bool flash = row == flashRow_;
        if (!flash && !isSoloRow(row)) continue;
        const QRect frame = frameOf(row);
        if (frame.isEmpty()) continue;
        painter.setPen(QPen(flash ? green : others, 1));
        // An outline within the frame's pixels.
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
}
