/*
 * Presents the destinations of the protocol being viewed as an editable two-column table, a
 * universe or device beside its address. The table keeps no copy: cellText and rowCount read the
 * model's list at every call, and setCell writes into that same list. A typed universe is brought
 * to its plain number, checked against the other rows and then against the protocol before it is
 * stored. A finished edit refreshes the pixel map's data, adds the undo step and reloads the rows,
 * in that order.
 */
#include "pixelmap/editor/PmDestinationTable.h"

#include "foundation/NumberReader.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPatchRanges.h"

#include <QBrush>
#include <QColor>

#include <limits>

namespace {

// The list stores the universe under a different word from the column's id "univ"; cellText and
// setCell translate between the two.
const QString kUnivKey = QStringLiteral("univKey");
const QString kIpAddress = QStringLiteral("ip_address");

}  // namespace

PmDestinationTable::PmDestinationTable(
    PixelMapModel& model, std::function<void(const QString&, const QString&, const QString&)> alert,
    QObject* parent)
    : PmTableModel(parent), model_(model), alert_(std::move(alert)) {}

const QStringList& PmDestinationTable::columns() const {
    static const QStringList ids{"univ", "ip_address"};
    return ids;
}

// The blank row at the end has no entry: its index equals the list's size, so it reads as empty
// text.
QString PmDestinationTable::cellText(int row, const QString& column) const {
    const auto& list = model_.destList(model_.viewingProtocol());
    if (row < 0 || row >= list.size()) return {};
    return list[row].value(column == "univ" ? kUnivKey : kIpAddress).toString();
}

// A row equal to the list's size is the blank one, and text in it makes a new entry: with three
// destinations, row 3 appends and row 4 is turned away. The word "default" cannot be typed in
// either column, and the universe of the entry so named cannot be edited.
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
            // A universe or device is one number, a sum taken as the number
            // it makes: a text's digits alone would be another universe
            // ("1e3" as 13, "1+2" as 12). "<none>", and a KiNET device with
            // a port, are left to the protocol's own rules.
            QString key = text;
            if (text != kPmNoUniverse && (protocol != kPmProtocolKinetPortOut || !text.contains(u'.'))) {
                const NumberReader reader =
                    (protocol == kPmProtocolArtNet || protocol == kPmProtocolSACN
                         ? PmPatchRanges::universeReader(protocol)
                         : NumberReader::integer(0, std::numeric_limits<int32_t>::max()))
                        .arithmetic();
                const NumberReading typed = reader.readTyped(text);
                // The protocol's own wording of the objection is preferred; the reader's reason
                // serves when validateUnivKey finds nothing to say.
                if (!typed.ok) {
                    QString error;
                    PixelMapModel::validateUnivKey(text, protocol, &error, true);
                    if (!error.isEmpty()) {
                        alert_("Invalid", error, QString());
                    } else {
                        alert_("Invalid", typed.reason, reader.reasonForLog(text));
                    }
                    return false;
                }
                key = QString::number(typed.integer());
            }
            // Compared after the arithmetic, so "1+2" collides with a stored "3". Leaving out the
            // row itself lets its universe be entered again unchanged.
            for (int i = 0; i < list.size(); ++i)
                if (i != row && list[i].value(kUnivKey).toString() == key) {
                    alert_("Duplicate Entry", "Another entry with this universe already exists.", QString());
                    return false;
                }
            QString error;
            const QString accepted = PixelMapModel::validateUnivKey(key, protocol, &error, true);
            if (!error.isEmpty()) {
                alert_("Invalid", error, QString());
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
    // A cleared universe has already removed its row, and the index now belongs to the next entry,
    // which writing entryMap back would overwrite.
    if (!(column == "univ" && text.isEmpty())) {
        if (emptyRow) {
            // An address typed first gets the no-universe marker, which decoration paints red
            // until a universe is entered.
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
