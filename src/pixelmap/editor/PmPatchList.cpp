#include "pixelmap/editor/PmPatchList.h"

#include "pixelmap/model/PixelMapProfiles.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QBrush>
#include <QColor>
#include <QHash>

#include <cmath>
#include <utility>

namespace {

QString intText(int32_t v) { return QString::number(v); }

// What a refusal calls a number column.
QString columnName(const QString& column) {
    static const QHash<QString, QString> names{
        {"address", "Address"},
        {"group", "Group"},
        {"xpos", "X"},
        {"ypos", "Y"},
        {"rotation", "Rotation"},
        {"fix_merge_univ", "Merge universe"},
        {"fix_merge_addr", "Merge address"},
        {"fix_track_type", "Tracking type"},
        {"fix_track_univ", "Tracking universe"},
        {"fix_track_addr", "Tracking address"},
        {"fix_track_scale", "Tracking scale"},
        {"fix_track_min", "Tracking min"},
        {"fix_track_max", "Tracking max"},
    };
    return names.value(column, column);
}

}  // namespace

const QStringList& PmPatchList::columnIds() {
    static const QStringList ids{"ctx", "profile", "universe", "address", "group", "xpos", "ypos",
                                 "rotation", "pixfill", "rfrsh", "slew", "mask", "level",
                                 "fix_merge_univ", "fix_merge_addr", "fix_merge_type",
                                 "fix_track_univ", "fix_track_addr", "fix_track_scale",
                                 "fix_track_min", "fix_track_max", "fix_track_type"};
    return ids;
}

QStringList PmPatchList::columnSet(int segment) {
    switch (segment) {
    case 1: return {"ctx", "profile", "xpos", "ypos", "rotation", "pixfill"};
    case 2: return {"ctx", "profile", "rfrsh", "slew", "mask", "level"};
    case 3: return {"ctx", "universe", "address", "fix_merge_univ", "fix_merge_addr", "fix_merge_type"};
    default: return {"ctx", "profile", "universe", "address", "group"};
    }
}

QString PmPatchList::universeHeader(int32_t protocol) {
    if (protocol == kPmProtocolKinetDmxOut) return "device";
    if (protocol == kPmProtocolKinetPortOut) return "device.port";
    return "univ";
}

PmPatchList::PmPatchList(PixelMapModel& model, std::function<int32_t()> maxGroups,
                         std::function<void(const QString&, const QString&, const QString&)> alert, QObject* parent)
    : PmTableModel(parent), model_(model), maxGroups_(std::move(maxGroups)), alert_(std::move(alert)) {}

PmFixture* PmPatchList::fixtureAt(int row) const {
    const auto& list = model_.fixList();
    return row >= 0 && size_t(row) < list.size() ? list[size_t(row)] : nullptr;
}

int PmPatchList::rowOf(const PmFixture* fixture) const {
    const auto& list = model_.fixList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == fixture) return int(i);
    return -1;
}


QString PmPatchList::cellText(int row, const QString& c, bool* red) const {
    if (red) *red = false;
    const PmFixture* f = fixtureAt(row);
    if (!f) return {};
    const bool addressBad = f->mAddrConflict() || f->mAddrOutOfRange();
    auto mark = [&](bool v) {
        if (red) *red = v;
    };
    if (c == "ctx") {
        QString text = intText(f->mContext_unique_id());
        if (!f->mProfileOverrides().isEmpty()) text += " override";
        if (f->mAnyOutOfBounds()) text += " outOfBounds";
        mark(f->mAnyOutOfBounds() || addressBad);
        return text;
    }
    if (c == "profile") return f->mFixName().isEmpty() ? f->mReference() : f->mFixName();
    if (c == "universe") {
        mark(addressBad);
        return f->mUniverseStr();
    }
    if (c == "address") {
        mark(addressBad);
        return intText(f->mAddress());
    }
    if (c == "group") return f->mGroup() == 0 ? QString() : intText(f->mGroup());
    if (c == "xpos" || c == "ypos") {
        mark(f->mAnyOutOfBounds());
        return stringWithPrecision(2, c == "xpos" ? f->mPosition().x() : f->mPosition().y(), QLocale());
    }
    if (c == "rotation") return stringWithPrecision(2, f->mFreeRotation(), QLocale()) + QChar(0x00B0);
    if (c == "pixfill") return QString::asprintf("%0.0f", double(f->mPixelFill()) * 100);
    if (c == "rfrsh") return intText(f->mRefresh());
    if (c == "slew") return f->slewString();
    if (c == "mask") return f->mMask() == 0 ? QString() : QString(QChar(0x2022));
    if (c == "level") return QString::asprintf("%0.0f", double(f->mLevel()) * 100);
    if (c == "fix_merge_univ" || c == "fix_merge_addr") {
        const int32_t u = f->mMergeUniv();
        mark(u < 0 || u > 65535 || (u > 255 && protocolForString(f->mProtocol()) == kPmProtocolArtNet));
        if (c == "fix_merge_univ") return intText(u);
        return f->mMergeAddr() == 0 ? QString() : intText(f->mMergeAddr());
    }
    if (c == "fix_merge_type") return PixelMapProfiles::mergeTypeTitle(f->mMergeType());
    if (c == "fix_track_type") return intText(f->mTrackingType());
    if (c == "fix_track_univ") return intText(f->mTrackingUniv());
    if (c == "fix_track_addr") return QString::number(double(f->mTrackingAddr()));
    if (c == "fix_track_scale") return f->mTrackingScale();
    if (c == "fix_track_min") return intText(f->mTrackingMin());
    if (c == "fix_track_max") return intText(f->mTrackingMax());
    OmLogNoFlood(kOmLogError, "ERROR: no table column?\n");
    return {};
}

bool PmPatchList::setCell(int row, const QString& c, const QString& entry) {
    PmFixture* f = fixtureAt(row);
    if (!f || !model_.isEditingAllowed()) return false;
    // The entry is read before anything changes: a refused one is said, and
    // neither changes the fixture nor makes an undo step (nor a live save).
    QString text = entry.trimmed();
    // Return on the text the cell showed is no edit: read back, a rounded
    // position or rotation would replace the value it stands for, and a
    // cell that shows nothing (no merge address, no group) left empty is
    // no number missing.
    if (text == cellText(row, c).trimmed()) return false;
    // The refused text given back to the operator and left as it was (a
    // click away) is dropped: its alert was said once.
    const Refused refused = std::exchange(lastRefused_, {});
    if (refused.row == row && refused.column == c && refused.entry == entry) return false;
    std::function<void(PmFixture&)> change;
    // Set when the entry is what the fixture already holds.
    bool same = false;
    auto refuse = [&](const QString& title, const QString& why, const QString& logged = QString()) {
        alert_(title, why, logged);
        // The operator corrects what was typed rather than typing it anew.
        if (editRefused_) {
            lastRefused_ = {row, c, entry};
            editRefused_(row, c, entry);
        }
        return false;
    };
    // A number column: the reading's reason, or the column's own message,
    // tells why an entry is refused.
    // `get` is what the fixture holds; a float the value is stored in
    // (`asFloat`) makes a typed value equal to it when it rounds to it.
    auto number = [&](const NumberReader& reader, std::function<double(const PmFixture&)> get,
                      std::function<void(PmFixture&, double)> set, const QString& message = {},
                      bool asFloat = false) {
        // Sums are taken as the number they make, as in every number field.
        const NumberReading r = reader.arithmetic().readTyped(text);
        // An emptied cell is told what is missing, not the column's range.
        if (!r.ok) {
            auto said = [&](const QString& reason) {
                return text.isEmpty()      ? reason
                       : message.isEmpty() ? QStringLiteral("%1: %2").arg(columnName(c), reason)
                                           : message;
            };
            return refuse(QStringLiteral("Invalid Entry"), said(r.reason),
                          said(reader.arithmetic().reasonForLog(text)));
        }
        same = get(*f) == (asFloat ? double(float(r.value)) : r.value);
        change = [set = std::move(set), v = r.value](PmFixture& x) { set(x, v); };
        return true;
    };
    const auto whole = [](int64_t high) { return NumberReader::integer(0, high); };
    // Whole parts up to `high`; only the first decimal means anything here.
    const auto tenths = [](int32_t high) { return NumberReader::real(0, high + 0.9); };
    bool ok = true;
    if (c == "universe") {
        const int32_t protocol = model_.contextProtocol();
        if (text.isEmpty()) {
            // An emptied cell is no universe 0.
            return refuse(QStringLiteral("Invalid"),
                          PmPatchRanges::universeReader(protocol).readTyped(text).reason);
        } else {
            // A sum is the universe it makes; a device.port is two numbers
            // around its point, never a sum.
            const bool sums = protocol != kPmProtocolKinetPortOut;
            const NumberReader reader = PmPatchRanges::universeReader(protocol).arithmetic();
            const NumberReading sum = sums ? reader.readTyped(text) : NumberReading{};
            if (sum.ok) text = QString::number(sum.integer());
            // The protocol's own message first; the whole text must then be
            // the universe (or device.port) it reads as.
            QString error;
            PixelMapModel::validateUnivKey(text, protocol, &error, false);
            const PmPatchRanges::Universe u = PmPatchRanges::readUniverse(text, protocol);
            if (!error.isEmpty() || !sums) {
                if (!error.isEmpty() || !u.ok)
                    return refuse(QStringLiteral("Invalid"), error.isEmpty() ? u.reason : error);
            } else if (!u.ok) {
                return refuse(QStringLiteral("Invalid"), sum.reason, reader.reasonForLog(text));
            }
            change = [u, protocol](PmFixture& x) {
                if (protocol == kPmProtocolKinetPortOut)
                    x.setKinetDeviceAndPort(
                        PmPatchRanges::universeText(u.universe, u.port, protocol));
                x.setMUniverse(u.universe);
            };
            same =
                protocol == kPmProtocolKinetPortOut
                    ? PmPatchRanges::universeText(u.universe, u.port, protocol) == f->mUniverseStr()
                    : u.universe == f->mUniverse();
        }
    } else if (c == "address") {
        ok = number(
            PmPatchRanges::addressReader(), [](const PmFixture& x) { return double(x.mAddress()); },
            [](PmFixture& x, double v) { x.setMAddress(int32_t(v)); },
            QStringLiteral("Address must be a number from 1 to %1")
                .arg(PmPatchRanges::kMaxAddress));
    } else if (c == "group") {
        const int32_t max = maxGroups_ ? maxGroups_() : PmGroupSpec::kMinGroups;
        ok = number(
            whole(max), [](const PmFixture& x) { return double(x.mGroup()); },
            [](PmFixture& x, double v) { x.setMGroup(int32_t(v)); },
            QStringLiteral("Group must be a number from 1 to %1,\nor 0 for 'no group'").arg(max));
    } else if (c == "profile") {
        same = entry == f->mFixName();
        change = [entry](PmFixture& x) { x.setMFixName(entry); };
    } else if (c == "xpos" || c == "ypos") {
        const bool x = c == "xpos";
        ok = number(
            NumberReader::real(-kPmMaxPosition, kPmMaxPosition),
            [x](const PmFixture& fixture) {
                return x ? fixture.mPosition().x() : fixture.mPosition().y();
            },
            [x](PmFixture& fixture, double v) {
                QPointF p = fixture.mPosition();
                (x ? p.rx() : p.ry()) = v;
                fixture.setMPosition(p);
            });
    } else if (c == "rotation") {
        text.remove(QChar(0x00B0));
        ok = number(
            NumberReader::real(-360, 360),
            [](const PmFixture& x) { return double(x.mFreeRotation()); },
            [](PmFixture& x, double v) { x.setMFreeRotation(float(v)); }, {}, true);
    } else if (c == "fix_merge_univ") {
        ok = number(
            whole(PmPatchRanges::kMaxMergeUniverse),
            [](const PmFixture& x) { return double(x.mMergeUniv()); },
            [](PmFixture& x, double v) { x.setMMergeUniv(int32_t(v)); });
    } else if (c == "fix_merge_addr") {
        ok = number(
            whole(PmPatchRanges::kMaxAddress),
            [](const PmFixture& x) { return double(x.mMergeAddr()); },
            [](PmFixture& x, double v) { x.setMMergeAddr(int32_t(v)); });
    } else if (c == "fix_track_type") {
        ok = number(
            whole(PmPatchRanges::kMaxTrackingType),
            [](const PmFixture& x) { return double(x.mTrackingType()); },
            [](PmFixture& x, double v) { x.setMTrackingType(int32_t(v)); });
    } else if (c == "fix_track_univ") {
        ok = number(
            whole(PmPatchRanges::kMaxTrackingUniverse),
            [](const PmFixture& x) { return double(x.mTrackingUniv()); },
            [](PmFixture& x, double v) { x.setMTrackingUniv(int32_t(v)); });
    } else if (c == "fix_track_addr") {
        // The whole part is the address, the first decimal the width.
        // An address also switches tracking on: no edit only where it is on.
        ok = number(
            tenths(PmPatchRanges::kMaxAddress),
            [](const PmFixture& x) {
                return x.mTrackingType() == 0 ? NAN : double(x.mTrackingAddr());
            },
            [](PmFixture& x, double v) {
                x.setMTrackingAddr(float(v));
                if (x.mTrackingType() == 0) x.setMTrackingType(1);
            },
            {}, true);
    } else if (c == "fix_track_scale") {
        // A text is kept, whose whole part is the scale: a sum as the number
        // it makes.
        const NumberReader reader = PmPatchRanges::trackingScaleReader();
        const NumberReading typed = reader.arithmetic().readTyped(text);
        const QString scale = typed.ok ? PmPatchRanges::trackingScaleText(text, typed.value) : text;
        ok = number(
            reader, [](const PmFixture&) { return NAN; },
            [scale](PmFixture& x, double) { x.setMTrackingScale(scale); });
        same = ok && scale == f->mTrackingScale();
    } else if (c == "fix_track_min") {
        ok = number(
            whole(PmPatchRanges::kMaxTrackingLevel),
            [](const PmFixture& x) { return double(x.mTrackingMin()); },
            [](PmFixture& x, double v) { x.setMTrackingMin(int32_t(v)); });
    } else if (c == "fix_track_max") {
        ok = number(
            whole(PmPatchRanges::kMaxTrackingLevel),
            [](const PmFixture& x) { return double(x.mTrackingMax()); },
            [](PmFixture& x, double v) { x.setMTrackingMax(int32_t(v)); });
    }
    if (!ok || !change || same || !model_.markUndo()) return false;
    change(*f);
    model_.setNeedSort(true);
    model_.updateAllPixelMapData();
    model_.addUndo("Edit Fixture(s)");
    return true;
}

int PmPatchList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(model_.fixList().size());
}

QVariant PmPatchList::decoration(int row, const QString& column, int role) const {
    if (role != Qt::ForegroundRole) return {};
    bool red = false;
    cellText(row, column, &red);
    if (red) return QBrush(Qt::red);
    const PmFixture* f = fixtureAt(row);
    const PmContext* sel = model_.selectedContext();
    // Rows of other contexts recede while a context is selected.
    if (f && sel && f->mContext_unique_id() != sel->unique_id()) return QBrush(QColor(255, 255, 255, 70));
    // A merge that is off (no type or no address) recedes in its cells.
    if (f && (f->mMergeType() == 0 || f->mMergeAddr() == 0)) {
        if (column == QLatin1String("fix_merge_univ") || column == QLatin1String("fix_merge_addr"))
            return QBrush(veryDimTextColor());
        if (column == QLatin1String("fix_merge_type")) return QBrush(dimTextColor());
    }
    return {};
}

Qt::ItemFlags PmPatchList::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const QString column = columnIds().value(index.column());
    static const QStringList readOnly{"ctx", "pixfill", "rfrsh", "slew", "mask", "level", "fix_merge_type"};
    if (readOnly.contains(column)) return flags;
    if (column == "profile" && viewChoice_ == 0) return flags;
    return flags | Qt::ItemIsEditable;
}

QVariant PmPatchList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    const QString id = columnIds().value(section);
    if (id == "universe") return universeHeader(model_.viewingProtocol());
    // The merge and tracking columns are named by their document keys; the
    // list shows words.
    if (id.startsWith(QLatin1String("fix_merge_")) || id.startsWith(QLatin1String("fix_track_")))
        return QString(id).remove(0, 4).replace(u'_', u' ');
    return id;
}
