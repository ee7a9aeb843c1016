#include "pixelmap/editor/PmPatchList.h"

#include "pixelmap/model/PixelMapProfiles.h"

#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QBrush>
#include <QColor>

namespace {

QString intText(int32_t v) { return QString::number(v); }

// The entry's integer value; unsigned checks refuse anything negative.
qint64 entryValue(const QString& entry) { return pmIntValue(entry.trimmed()); }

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
                         std::function<void(const QString&, const QString&)> alert, QObject* parent)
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
        return stringWithPrecision(2, c == "xpos" ? f->mPosition().x() : f->mPosition().y());
    }
    if (c == "rotation") return stringWithPrecision(2, f->mFreeRotation()) + QChar(0x00B0);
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
    if (!f || !model_.markUndo()) return false;
    const qint64 v = entryValue(entry);
    auto unsignedIn = [&](qint64 max) { return v >= 0 && v <= max; };
    if (c == "universe") {
        const int32_t protocol = model_.contextProtocol();
        QString text = entry.trimmed();
        bool ok = true;
        if (!text.isEmpty()) {
            QString error;
            text = PixelMapModel::validateUnivKey(text, protocol, &error, false);
            if (!error.isEmpty()) {
                alert_("Invalid", error);
                ok = false;
            }
        }
        if (ok) {
            if (protocol == kPmProtocolKinetPortOut) f->setKinetDeviceAndPort(text);
            f->setMUniverse(text.isEmpty() ? 0 : int32_t(pmIntValue(text)));
        }
    } else if (c == "address") {
        if (v >= 1 && v <= 512)
            f->setMAddress(int32_t(v));
        else
            alert_("Invalid Entry", "Address must be a number from 1 to 512");
    } else if (c == "group") {
        const int32_t max = maxGroups_ ? maxGroups_() : 2000;
        if (v >= 0 && v <= max)
            f->setMGroup(int32_t(v));
        else
            alert_("Invalid Entry",
                   QStringLiteral("Group must be a number from 1 to %1,\nor 0 for 'no group'").arg(max));
    } else if (c == "profile") {
        f->setMFixName(entry);
    } else if (c == "xpos" || c == "ypos") {
        bool number = false;
        const double d = entry.trimmed().toDouble(&number);
        if (number && std::isfinite(d)) {
            QPointF p = f->mPosition();
            (c == "xpos" ? p.rx() : p.ry()) = d;
            f->setMPosition(p);
        }
    } else if (c == "rotation") {
        QString text = entry.trimmed();
        text.remove(QChar(0x00B0));
        bool number = false;
        const float d = text.toFloat(&number);
        if (number && std::isfinite(d)) f->setMFreeRotation(d);
    } else if (c == "fix_merge_univ") {
        if (unsignedIn(65535)) f->setMMergeUniv(int32_t(v));
    } else if (c == "fix_merge_addr") {
        if (unsignedIn(512)) f->setMMergeAddr(int32_t(v));
    } else if (c == "fix_track_type") {
        if (unsignedIn(2)) f->setMTrackingType(int32_t(v));
    } else if (c == "fix_track_univ") {
        if (unsignedIn(65535)) f->setMTrackingUniv(int32_t(v));
    } else if (c == "fix_track_addr") {
        bool number = false;
        const float d = entry.trimmed().toFloat(&number);
        if (number && unsignedIn(512) && d >= 0 && d < 513) {
            f->setMTrackingAddr(d);
            if (f->mTrackingType() == 0) f->setMTrackingType(1);
        }
    } else if (c == "fix_track_scale") {
        if (unsignedIn(255)) f->setMTrackingScale(entry.trimmed());
    } else if (c == "fix_track_min") {
        if (unsignedIn(65535)) f->setMTrackingMin(int32_t(v));
    } else if (c == "fix_track_max") {
        if (unsignedIn(65535)) f->setMTrackingMax(int32_t(v));
    }
    // The step is recorded even when a check refused the entry.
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
    return id;
}
