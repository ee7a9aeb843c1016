#include "pixelmap/editor/PmTableModel.h"

void PmTableModel::reload() {
    beginResetModel();
    endResetModel();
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
    return setCell(index.row(), columns().value(index.column()), value.toString());
}

QVariant PmTableModel::decoration(int, const QString&, int) const { return {}; }
