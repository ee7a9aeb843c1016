#include "pixelmap/editor/PmTableModel.h"

void PmTableModel::reload() {
    beginResetModel();
    endResetModel();
    shownRows_ = rowCount();
}

void PmTableModel::refreshCells() {
    const int rows = rowCount();
    if (rows != shownRows_) return reload();
    if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int PmTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns().size());
}

QVariant PmTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const QString column = columns().value(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) return cellText(index.row(), column);
    return decoration(index.row(), column, role);
}

bool PmTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    // An edit refreshes the document, which resets this model; done while
    // the view is still ending its editor, the reset took the editor from
    // under it (and a refusal's alert ran inside it). The edit waits until
    // the view has let go.
    QMetaObject::invokeMethod(
        this,
        [this, row = index.row(), column = columns().value(index.column()),
         entry = value.toString()] { setCell(row, column, entry); },
        Qt::QueuedConnection);
    return true;
}

QVariant PmTableModel::decoration(int, const QString&, int) const { return {}; }
