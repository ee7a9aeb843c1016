/*
 * Shows the group settings held in the pixel map file's dictionary as an editable grid and writes
 * edits back to it. No rows are cached here: cell texts and the row count are read through
 * PmGroupSpec from the model's dictionary on each call. An edit runs in a fixed order: mark the
 * undo state, change the dictionary, update the pixel map data, record the undo step, then reload
 * the table.
 */
#include "pixelmap/editor/PmGroupTable.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QBrush>
#include <QColor>

PmGroupTable::PmGroupTable(PixelMapModel& model,
                           std::function<void(const QString&, const QString&, const QString&)> alert,
                           QObject* parent)
    : PmTableModel(parent), model_(model), alert_(std::move(alert)) {}

// These ids serve as header texts and as the keys looked up in a group's entry. flags() relies on
// "group" being first.
const QStringList& PmGroupTable::columns() const {
    static const QStringList ids{"group", "univ", "address"};
    return ids;
}

// A row without a group key gives blank cells; testing the key first keeps such a row from showing
// a number or "0 = disabled".
QString PmGroupTable::cellText(int row, const QString& column) const {
    QString key;
    const QVariantMap entry = PmGroupSpec::groupSpecForRow(model_.pixelMapFile().dict(), row, &key);
    if (key.isEmpty()) return {};
    if (column == "group") return key;
    const qint64 v = pmIntValue(entry.value(column));
    if (column == "address" && v == 0) return QStringLiteral("0 = disabled");
    return QString::number(v);
}

bool PmGroupTable::setCell(int row, const QString& column, const QString& entry) {
    if (!model_.markUndo()) return false;
    QVariantMap& document = model_.pixelMapFile().dict();
    if (row == 0 && column == "group") {
        PmLogPanel::shared().log(kOmLogWarning, "Warning: Group 'default' must remain in place");
        return false;
    }
    // A refused entry is said and leaves the set-up as it was: no undo step
    // and nothing saved to a live server.
    QString title, text, logged;
    // The group column changes the group's key, the others a value inside its entry. Only setValue
    // can supply a separate log text.
    const bool changed = column == "group"
                             ? PmGroupSpec::setGroupNumber(document, row, entry, &title, &text)
                             : PmGroupSpec::setValue(document, row, column, entry, &title, &text, &logged);
    // The message and the result are independent: an entry can change nothing without an alert.
    if (!title.isEmpty()) alert_(title, text, logged);
    if (!changed) return false;
    model_.updateAllPixelMapData();
    model_.addUndo("Edit Group(s)");
    reload();
    return true;
}

// The text compared here must stay identical to the one cellText() returns, or the editor would
// open with the words.
QVariant PmGroupTable::data(const QModelIndex& index, int role) const {
    // The editor starts from the number, not from the words that explain
    // an address of 0, so that confirming it unchanged reads back as 0.
    if (role == Qt::EditRole && columns().value(index.column()) == "address" &&
        cellText(index.row(), "address") == QStringLiteral("0 = disabled"))
        return QStringLiteral("0");
    return PmTableModel::data(index, role);
}

int PmGroupTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : PmGroupSpec::rowCount(model_.pixelMapFile().dict());
}

QVariant PmGroupTable::decoration(int row, const QString& column, int role) const {
    if (role == Qt::ForegroundRole && row == 0 && column == "group") return QBrush(QColor(160, 160, 160));
    return {};
}

// Row 0 stays editable in its other columns; only its name is locked, matching the refusal in
// setCell().
Qt::ItemFlags PmGroupTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.row() == 0 && index.column() == 0) return flags;
    return flags | Qt::ItemIsEditable;
}

QVariant PmGroupTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return columns().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
