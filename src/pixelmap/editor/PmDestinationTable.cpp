#include "pixelmap/editor/PmDestinationTable.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"

#include <QBrush>
#include <QColor>

namespace {

const QString kUnivKey = QStringLiteral("univKey");
const QString kIpAddress = QStringLiteral("ip_address");

}  // namespace

PmDestinationTable::PmDestinationTable(PixelMapModel& model,
                                       std::function<void(const QString&, const QString&)> alert, QObject* parent)
    : PmTableModel(parent), model_(model), alert_(std::move(alert)) {}

const QStringList& PmDestinationTable::columns() const {
    static const QStringList ids{"univ", "ip_address"};
    return ids;
}

QString PmDestinationTable::cellText(int row, const QString& column) const {
    const auto& list = model_.destList(model_.viewingProtocol());
    if (row < 0 || row >= list.size()) return {};
    return list[row].value(column == "univ" ? kUnivKey : kIpAddress).toString();
}

bool PmDestinationTable::setCell(int row, const QString& column, const QString& entry) {
    const int protocol = model_.viewingProtocol();
    QList<QVariantMap>& list = model_.mutableDestList(protocol);
    if (row < 0 || row > list.size()) return false;
    const QString text = entry.trimmed();
    if (text.compare("default", Qt::CaseInsensitive) == 0) return false;
    if (column == "univ" && row < list.size() && list[row].value(kUnivKey).toString() == "default") {
        PmLogPanel::shared().log(kOmLogWarning, "Warning: Destination 'default' must remain in place");
        return false;
    }
    if (!model_.markUndo()) return false;
    const bool emptyRow = row == list.size();
    QVariantMap entryMap = emptyRow ? QVariantMap{} : list[row];
    if (column == "univ") {
        if (text.isEmpty()) {
            if (emptyRow) return false;
            list.removeAt(row);
        } else {
            for (int i = 0; i < list.size(); ++i)
                if (i != row && list[i].value(kUnivKey).toString() == text) {
                    alert_("Duplicate Entry", "Another entry with this universe already exists.");
                    return false;
                }
            QString error;
            const QString accepted = PixelMapModel::validateUnivKey(text, protocol, &error, true);
            if (!error.isEmpty()) {
                alert_("Invalid", error);
                return false;
            }
            entryMap.insert(kUnivKey, accepted);
        }
    } else if (column == "ip_address") {
        if (text.isEmpty())
            entryMap.remove(kIpAddress);
        else
            entryMap.insert(kIpAddress, text);
    } else {
        return false;
    }
    if (!(column == "univ" && text.isEmpty())) {
        if (emptyRow) {
            if (!entryMap.contains(kUnivKey)) entryMap.insert(kUnivKey, kPmNoUniverse);
            list.append(entryMap);
        } else {
            list[row] = entryMap;
        }
    }
    model_.updateAllPixelMapData();
    model_.addUndo("Edit Destination(s)");
    reload();
    return true;
}

int PmDestinationTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(model_.destList(model_.viewingProtocol()).size()) + 1;
}

QVariant PmDestinationTable::decoration(int row, const QString& column, int role) const {
    if (role != Qt::ForegroundRole || column != "univ") return {};
    const QString text = cellText(row, column);
    if (text == "default") return QBrush(QColor(160, 160, 160));
    if (text == kPmNoUniverse) return QBrush(Qt::red);
    return {};
}

Qt::ItemFlags PmDestinationTable::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

QVariant PmDestinationTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int p = model_.viewingProtocol();
    const bool kinet = p == kPmProtocolKinetPortOut || p == kPmProtocolKinetDmxOut;
    if (section == 0) return kinet ? "device" : "universe";
    return kinet ? "ip address" : "interface name OR ip addresses";
}
