/*
 * Turns what the operator types or picks for a mix or the global surface into changes of the
 * configuration. Readers make range-checked numbers of typed text; edit() takes the number, marks
 * for undo, applies the field and closes with an undo step if the mix needs saving. Choosing an
 * output takes longer: the pop-up schedules the assignment, the assignment may swap displays with
 * another mix, and that schedules the update of the display uid. These delayed steps find their
 * mix again by index and share two "ignore the warning" indexes, which the last of them clears.
 */
#include "outputs/panel/KlMixFieldEditing.h"

#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/model/KlOutputsNotifications.h"
#include "outputs/panel/KlOutputsPopups.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"
#include "platform/NotificationCenter.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

const QString KlMixFieldEditing::kBoundsText = QStringLiteral(
    "Bounds are too far outside the global surface.  Try increasing your global surface size or "
    "moving the mix first.");
// Given as corner and size, so it runs from -8192 to 24576 on both axes. Origins are limited to
// that span, offsets to its width in either direction.
const QRectF KlMixFieldEditing::kMapExtent(-8192, -8192, 32768, 32768);
const QString KlMixFieldEditing::kDeckLinkSizeText =
    QStringLiteral("Blackmagic output width/height must match the Blackmagic format chosen");

namespace {

const QString kChangeOutput = QStringLiteral("Change Output");
const QRectF kSurfaceLimit(0, 0, 16384, 16384);
// The world rectangle takes no less; a smaller size typed would be stored
// as this one.
const QSizeF kSmallestSurface(800, 600);

// Compares exactly. Qt's own == for QRectF is fuzzy and could take a very small change for none.
bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

void postNameChanged() {
    NotificationCenter::defaultCenter().post(kKeloScreenUpdateNameNotification);
}

// An unknown interface list is treated as an empty one, so lookups simply find nothing.
QVariantList deckLinkList() {
    return KlOutputsLightweightMonitor::decklinkInterfaces().value_or(QVariantList());
}

}  // namespace

NumberReader KlMixFieldEditing::reader(Field field) {
    switch (field) {
        case Field::Width:
        case Field::Height:
            return NumberReader::real(MixRectangle::minSize().width(), kSurfaceLimit.width());
        case Field::Rotation:
            // An angle beyond a full turn is brought to the limit here, while the other fields
            // keep their range without clamping.
            return NumberReader::real(-360, 360).clamping();
        case Field::OffsetX:
        case Field::OffsetY:
            return NumberReader::real(-kMapExtent.width(), kMapExtent.width());
        default:
            return NumberReader::real(kMapExtent.left(), kMapExtent.right());
    }
}

NumberReading KlMixFieldEditing::readField(Field field, const QString& text) {
    QString number = text;
    // geometry() writes the angle back with a degree sign, so the sign has to go before the text
    // is read as a number.
    if (field == Field::Rotation) number.remove(QChar(0x00B0));
    return reader(field).arithmetic().readTyped(number);
}

QString KlMixFieldEditing::fieldName(Field field) {
    switch (field) {
        case Field::OriginX: return QStringLiteral("Origin X");
        case Field::OriginY: return QStringLiteral("Origin Y");
        case Field::Width: return QStringLiteral("Width");
        case Field::Height: return QStringLiteral("Height");
        case Field::Rotation: return QStringLiteral("Rotation");
        case Field::OffsetX: return QStringLiteral("Offset X");
        case Field::OffsetY: return QStringLiteral("Offset Y");
        case Field::MultiMixList: return QStringLiteral("Mix list");
        default: return QStringLiteral("Name");
    }
}

// The width runs from 800 to 16384 and the height from 600 to 16384, in whole pixels.
NumberReader KlMixFieldEditing::surfaceReader(bool width) {
    const QSizeF least = kSmallestSurface, most = kSurfaceLimit.size();
    return width ? NumberReader::integer(int64_t(least.width()), int64_t(most.width()))
                 : NumberReader::integer(int64_t(least.height()), int64_t(most.height()));
}

double KlMixFieldEditing::roundToTenth(double value) {
    return std::trunc(value * 10 + 0.5) / 10;
}

// The point that the origin fields are measured from. For a mix whose first corner equals its
// origin it is exact; otherwise the corner is rounded to whole pixels, so that a turned mix does
// not show fractions.
QPointF KlMixFieldEditing::referencePoint(MixRectangle& mix) {
    const QPointF corner = mix.worldVerts()[0];
    const QPointF origin = mix.worldrect().topLeft();
    if (corner.x() == origin.x() && corner.y() == origin.y()) return corner;
    return QPointF(std::round(corner.x()), std::round(corner.y()));
}

std::optional<QStringList> KlMixFieldEditing::multiMixList(const QString& text, QString* why) {
    static const NumberReader index = NumberReader::integer(0, MixRectangle::kMaxMixIndex);
    QStringList list;
    for (const QString& piece : text.split(',')) {
        const NumberReading reading = index.readTyped(piece);
        // One unreadable piece rejects the whole list, with the reason in `why`; nothing is stored
        // in part.
        if (!reading.ok) {
            if (why) *why = reading.reason;
            return std::nullopt;
        }
        const QString entry = QString::number(reading.integer());
        // Indexes without a mix are dropped quietly and repeats are kept once, in the order typed:
        // "7,3,7" gives 7 and 3 when both exist.
        if (MixRectangle::mixRectangleAtIndex(int(reading.integer())) && !list.contains(entry))
            list << entry;
    }
    return list;
}

// Beyond the range a scale is a limit, not a typo, so it is clamped; a sum
// is the number it makes, as in every number field.
NumberReader KlMixFieldEditing::scaleReader(bool surface) {
    return (surface ? NumberReader::real(0, 100) : NumberReader::integer(0, 100)).clamping().arithmetic();
}

// An empty scale text asks for the default; any other must be a number.
NumberReading KlMixFieldEditing::surfaceScale(const QString& text) {
    NumberReading reading =
        text.trimmed().isEmpty() ? NumberReading{true, 0, {}} : scaleReader(true).readTyped(text);
    // The result is a fraction, not a percentage: 50 gives 0.5. An empty text and anything below 1
    // stand for 100 and give 1.
    if (reading.ok) reading.value = (reading.value < 1 ? 100 : reading.value) / 100;
    return reading;
}

NumberReading KlMixFieldEditing::defaultScale(const QString& text) {
    NumberReading reading =
        text.trimmed().isEmpty() ? NumberReading{true, 0, {}} : scaleReader(false).readTyped(text);
    // Stays a percentage, unlike surfaceScale(). An empty text or 0 gives the default of 50.
    if (reading.ok && reading.value <= 0) reading.value = 50;
    return reading;
}

// Applies one field. A return before closingStep() means no undo step: the value was refused or is
// the one already set. `out` tells the caller which text to show and whether a step was made.
KlMixFieldEditing::Outcome KlMixFieldEditing::edit(MixRectangle& mix, Field field, double number,
                                                   const QString& text, const ItemGeometry& item,
                                                   const QString& modeTitle) {
    Outcome out;
    if (!panel_.markUndo()) return out;
    switch (field) {
        case Field::Name:
            // A mix cannot lose its name: the field gets the present one back and nothing is
            // recorded.
            if (text.isEmpty()) {
                out.fieldText = mix.name();
                return out;
            }
            mix.setName(text);
            panel_.rereadMixes();
            postNameChanged();
            break;
        case Field::Orientation:
            mix.setScreen_orientation(int(number));
            MixRectangle::updateConfiguration();
            panel_.rereadMixes();
            // closingStep() records only a mix that needs saving, so the flag is set here
            // explicitly.
            mix.setNeedsSave(true);
            break;
        case Field::Hide:
            mix.setMix_hide(number != 0);
            panel_.rereadMixes();
            mix.setNeedsSave(true);
            break;
        case Field::OutputPopup:
            // Picking the output already in use must not start the delayed assignment.
            if (int(number) == mix.screen_index()) return out;
            outputPopup(mix, int(number), out);
            break;
        case Field::DecklinkPopup:
            if (!decklinkFormat(mix, int(number), modeTitle)) return out;
            break;
        case Field::MultiMixList: {
            const std::optional<QStringList> members = multiMixList(text);
            // A list that cannot be read leaves the old members in place.
            if (!members) return out;
            mix.setMulti_mix(*members);
            mix.forceUpdate();
            MixRectangle::updateConfiguration();
            panel_.rereadMixes();
            break;
        }
        case Field::Mastering:
            // Tested before the conversion, as a negative number would become a huge unsigned one.
            if (number < 0) return out;
            mix.setMaster_num(unsigned(number));
            postNameChanged();
            break;
        default:
            if (!geometry(mix, field, number, item, out)) return out;
            break;
    }
    closingStep(mix, out);
    return out;
}

// The common end of an edit. The save flag of the mix decides whether there is anything to record,
// and undoStep passes that answer on.
void KlMixFieldEditing::closingStep(MixRectangle& mix, Outcome& out) {
    if (!mix.needsSave()) return;
    panel_.addUndo(kChangeOutput);
    out.undoStep = true;
}

// Handles angle, offset, origin and size. False means that the value was refused and the fields
// were read again; edit() then makes no undo step.
bool KlMixFieldEditing::geometry(MixRectangle& mix, Field field, double number,
                                 const ItemGeometry& item, Outcome& out) {
    // Text that reads as no number ("nan", "inf") changes nothing.
    if (!std::isfinite(number)) {
        panel_.rereadMixes();
        return false;
    }
    if (field == Field::Rotation) {
        const float angle = float(std::clamp(number, -360.0, 360.0));
        if (angle != mix.mix_rotation()) {
            // A mix without parent or children can turn in place. With relatives the positions
            // have to be carried round the centre, which the commands object does.
            if (mix.children().empty() && mix.parent() == 0)
                mix.setMix_rotation(angle);
            else
                commands_.rotateAndPreserveChildren(angle, mix);
            out.fieldText = stringWithPrecision(2, angle, QLocale()) + QChar(0x00B0);
        }
        panel_.rereadMixes();
        return true;
    }
    if (field == Field::OffsetX || field == Field::OffsetY) {
        const bool x = field == Field::OffsetX;
        // For a top-level mix the typed number is the offset itself, so it replaces one coordinate
        // and keeps the other.
        if (mix.parent() == 0) {
            QPointF offset = item.offset;
            (x ? offset.rx() : offset.ry()) = number;
            panel_.adjustOffset(mix, offset, 0, 0);
        } else {
            // For a child the number is the distance from the parent's world corner and has to
            // become a move. With the child at 300 and the parent at 100 it stands at 200; typing
            // 250 moves it by 50.
            const QPointF current = item.worldrect.topLeft() - item.parentWorldrect.topLeft();
            QPointF wanted = current;
            (x ? wanted.rx() : wanted.ry()) = number;
            const QPointF d = wanted - current;
            panel_.applyDeltasToMix(mix, d.x(), d.y(), 0, item.worldrect, item.worldBounds, item.offset,
                                    mix.worldVerts(), false, 1);
        }
        panel_.rereadMixes();
        return true;
    }
    // The configuration keeps sizes in whole pixels: a size taken in tenths
    // would show what the server never holds.
    const bool size = field == Field::Width || field == Field::Height;
    const double v = size ? std::round(number) : roundToTenth(number);
    QRectF candidate = mix.rect();
    const QPointF ref = referencePoint(mix);
    switch (field) {
        // The typed number refers to the corner shown, not to the stored rectangle, so only the
        // difference is applied. With a stored x of 100, a shown corner of 140 and 150 typed, x
        // becomes 110.
        case Field::OriginX: candidate.moveLeft(candidate.x() + v - ref.x()); break;
        case Field::OriginY: candidate.moveTop(candidate.y() + v - ref.y()); break;
        case Field::Width: candidate.setWidth(v); break;
        default: candidate.setHeight(v); break;
    }
    // Typing the value already shown moves nothing, but still counts as handled.
    if (!sameRect(candidate, mix.rect())) {
        if (field == Field::OriginX || field == Field::OriginY) {
            // A new origin is applied as a move through the panel, while a new size is checked and
            // set on the rectangle directly.
            const QPointF d = candidate.topLeft() - mix.rect().topLeft();
            panel_.applyDeltasToMix(mix, d.x(), d.y(), 0, item.worldrect, item.worldBounds, item.offset,
                                    mix.worldVerts(), false, 0);
        } else {
            const QRectF maxRect = MixRectangle::uiMaxRect();
            const QRectF b = item.worldBounds;
            const QRectF allowed = nsUnionRect(
                nsUnionRect(maxRect, QRectF(-b.topLeft(), b.size())),
                QRectF(QPointF(maxRect.width(), maxRect.height()), b.size()));
            const QString why = MixRectangle::isRectInvalid(candidate, MixRectangle::minSize(), allowed);
            // A null text means that the rectangle is valid. Otherwise the operator sees the
            // general overlay, the log gets the exact reason, and the rectangle keeps its old
            // size.
            if (!why.isNull()) {
                out.overlay = kBoundsText;
                OmLogNoFlood(kOmLogWarning, "%s\n", qPrintable(why));
                panel_.rereadMixes();
                return false;
            }
            mix.setRect(candidate);
            if (mix.screen_type() == 1) {
                // A Blackmagic output has the size of its video mode. The typed size is
                // overwritten when the mode is found, and the overlay explains why the field did
                // not keep it.
                setSizeForDecklinkFormat(mix);
                if (mix.rect().size() != candidate.size()) out.overlay = kDeckLinkSizeText;
            }
        }
    }
    panel_.rereadMixes();
    return true;
}

void KlMixFieldEditing::outputPopup(MixRectangle& mix, int tag, Outcome&) {
    const int index = mix.mixIndex();
    // The assignment may open a dialog, so it runs later from the timer, not inside the pop-up's
    // own edit. Only index and tag are carried; the mix is looked up again then.
    QTimer::singleShot(kAssignDelayMs, &context_, [this, index, tag] {
        delayedConfigureMix_screen_uid(index, tag, QStringLiteral("no uuid"));
    });
    // Tags below the base are not Blackmagic outputs, so genlock and sync settings from an earlier
    // choice have no meaning any more.
    if (tag < KlOutputsPopups::kDeckLinkTagBase) {
        mix.setBmd_genlock_master(false);
        mix.setBmd_genlock_lock_to_master(false);
        mix.setBmd_sync_group(0);
    }
    // Any newly picked output starts out visible in fullscreen mode.
    mix.setHide_in_fullscreen(false);
}

void KlMixFieldEditing::scheduleUidUpdate(int mixIndex) {
    QTimer::singleShot(kUidDelayMs, &context_, [this, mixIndex] { delayedUpdateMix_screen_uid(mixIndex); });
}

void KlMixFieldEditing::delayedConfigureMix_screen_uid(int mixIndex, int t, const QString& uuid) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(mixIndex);
    // The mix may have been deleted during the delay; then there is nothing to assign.
    if (!m || !panel_.markUndo()) return;
    const bool deckLink = t >= KlOutputsPopups::kDeckLinkTagBase;
    // Declared at function level because the chosen entry is read again further down and may point
    // into it, while the list itself is a temporary.
    QVariantMap storage;
    const QVariantMap* chosen =
        deckLink ? interfaceAtOutputIndex(deckLinkList(), t - KlOutputsPopups::kDeckLinkTagBase,
                                          &storage)
                 : nullptr;
    if (deckLink && !chosen) {
        // Gone from the server's list since the pop-up showed it: taken
        // anyway, the output would ask for a display of that number.
        OmLogNoFlood(kOmLogWarning,
                     "mix %d: Blackmagic output %d no longer listed, output unchanged\n", mixIndex,
                     t - KlOutputsPopups::kDeckLinkTagBase + 1);
        panel_.rereadMixes();
        return;
    }
    // Several mixes may use NDI, so there is no search for another owner. The remembered index
    // lets delayedUpdateMix_screen_uid() accept a uid of 0 for this mix.
    if (t == KlOutputsPopups::kNdiTag) {
        sUserWantsToIgnoreMixWarning = mixIndex;
    } else if (t == m->screen_index()) {
        if (t >= 1) sUserWantsToIgnoreMixWarning = mixIndex;
    } else if (t >= 1) {
        MixRectangle* other = nullptr;
        // Looks for another mix that already holds this number, for displays and Blackmagic
        // outputs alike.
        for (MixRectangle* o : MixRectangle::sortedMixRectangles())
            if (o != m && o->screen_index() == t) {
                other = o;
                break;
            }
        if (!other) {
            // A number nobody holds and the display list does not report was picked knowingly, so
            // its missing display is not to be treated as a fault.
            const bool reported = std::find(screenUidIndexSet_.begin(), screenUidIndexSet_.end(), t) !=
                                  screenUidIndexSet_.end();
            if (t <= 98 && !reported) sUserWantsToIgnoreMixWarning = mixIndex;
        } else if (!deckLink) {
            const QString text = cFormat("Another output '%s' (%03d) is already assigned to display #%d",
                                         qPrintable(other->name()), other->mixIndex(), t);
            // Cancelling reads the rows again, which takes the pop-up back to the output still
            // assigned.
            if (!panel_.ask(QStringLiteral("Swap Displays?"), text, QStringLiteral("Swap Displays"),
                            QStringLiteral("Cancel"))) {
                panel_.rereadMixes();
                return;
            }
            // The other mix must receive these values now, because the mix's own are overwritten
            // right after this branch.
            other->setScreen_uuid(m->screen_uuid());
            // If this mix had no display to give, the other one ends up with none: -1 for a
            // top-level mix, 0 for a child.
            other->setScreen_index(m->screen_index() >= 1 ? m->screen_index()
                                                          : (other->parent() == 0 ? -1 : 0));
            other->setScreen_type(m->screen_type());
            other->setDecklink_uid(m->decklink_uid());
            other->setDecklink_format(m->decklink_format());
            scheduleUidUpdate(mixIndex);
            sUserWantsToIgnoreMixWarning = mixIndex;
            // The second index makes the uid update follow the swapped partner too, not only the
            // mix that was edited.
            sUserWantsToIgnoreMixWarning2 = other->mixIndex();
        } else {
            // Blackmagic outputs are not swapped: the operator is told who holds the output, and
            // the assignment is given up.
            panel_.alert(QStringLiteral("Already Assigned"),
                         cFormat("Another output '%s' (%03d) is already assigned to this Blackmagic Output",
                                 qPrintable(other->name()), other->mixIndex()));
            panel_.rereadMixes();
            return;
        }
    }
    m->setScreen_index(t);
    m->setScreen_uuid(uuid);
    if (!deckLink) {
        m->setDecklink_uid(0);
        // The types set here are 0 for a display, 1 for Blackmagic and 2 for NDI; the gear menu
        // and the size rules test the same numbers.
        m->setScreen_type(t == KlOutputsPopups::kNdiTag ? 2 : 0);
    } else {
        // The entry chosen names its interface by output index, whatever
        // the order the server listed them in.
        m->setDecklink_uid(deckLinkUid(chosen->value("DeckLinkUID")));
        m->setScreen_type(1);
        const QVariantList modes = chosen->value("display_modes").toList();
        const QString current = fourCCfromInt(m->decklink_format());
        // The old video format is kept if the new interface offers it too, otherwise the first
        // mode listed is taken. With no modes listed the format stays as it is.
        const bool kept = std::any_of(modes.begin(), modes.end(), [&](const QVariant& md) {
            return !current.isNull() && md.toMap().value("mode").toString() == current;
        });
        if (!kept && !modes.isEmpty()) {
            m->setDecklink_format(intFromFourCC(modes.first().toMap().value("mode").toString()));
            m->forceUpdate();
        }
        // Runs after the uid and the format are set, because it looks up the size by both.
        setSizeForDecklinkFormat(*m);
    }
    MixRectangle::updateConfiguration();
    scheduleUidUpdate(mixIndex);
    if (m->needsSave()) panel_.addUndo(kChangeOutput);
}

void KlMixFieldEditing::delayedUpdateMix_screen_uid(int mixIndex) {
    const auto follow = [this](int index) {
        MixRectangle* m = MixRectangle::mixRectangleAtIndex(index);
        // Nothing is marked or recorded when the stored uid already matches the display really in
        // use.
        if (!m || m->screen_real_uid() == m->screen_uid()) return;
        const uint64_t r = m->screen_real_uid();
        // A display that cannot be found keeps its stored uid, so the mix can still be matched to
        // it later. Only a mix on the ignore list has its uid replaced by 0.
        if (r == 0 && m->screen_index() > 0 && index != sUserWantsToIgnoreMixWarning &&
            index != sUserWantsToIgnoreMixWarning2) {
            OmLogNoFlood(kOmLogInfo, "mix %d screen_uid %llu not found\n", index,
                         (unsigned long long)m->screen_uid());
            return;
        }
        // Each uid that changes is marked and recorded separately, so a swap can give one step for
        // each of the two mixes.
        panel_.markUndo();
        m->setScreen_uid(r);
        OmLogNoFlood(kOmLogInfo, "updating mix %d screen_uid to %llu\n", index, (unsigned long long)r);
        m->setScreen_errors(0);
        panel_.addUndo(kChangeOutput);
    };
    follow(mixIndex);
    if (sUserWantsToIgnoreMixWarning2 != 0 && mixIndex != 0 && mixIndex != sUserWantsToIgnoreMixWarning2)
        follow(sUserWantsToIgnoreMixWarning2);
    // The permission holds for one update only. Cleared here, a display that goes missing later is
    // kept and logged again.
    sUserWantsToIgnoreMixWarning = 0;
    sUserWantsToIgnoreMixWarning2 = 0;
    panel_.rereadMixes();
    if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared()) monitor->delayedUpdate();
}

// Returns false only when the chosen mode is the one already set, which makes edit() stop without
// an undo step.
bool KlMixFieldEditing::decklinkFormat(MixRectangle& mix, int outputTag, const QString& modeTitle) {
    QVariantMap storage;
    const QVariantMap* i = outputTag >= KlOutputsPopups::kDeckLinkTagBase
                               ? interfaceAtOutputIndex(deckLinkList(), outputTag - KlOutputsPopups::kDeckLinkTagBase,
                                                        &storage)
                               : nullptr;
    if (i) {
        const unsigned old = mix.decklink_format();
        mix.setDecklink_uid(deckLinkUid(i->value("DeckLinkUID")));
        for (const QVariant& v : i->value("display_modes").toList()) {
            const QVariantMap mode = v.toMap();
            // The pop-up hands over the mode's title, so modes are matched by name and then stored
            // by their code. An unknown title leaves the format unchanged.
            if (mode.value("name").toString() != modeTitle) continue;
            const unsigned code = intFromFourCC(mode.value("mode").toString());
            if (code == old) return false;
            mix.setDecklink_format(code);
            mix.setScreen_type(1);
            setSizeForDecklinkFormat(mix);
            mix.forceUpdate();
            break;
        }
    }
    MixRectangle::updateConfiguration();
    scheduleUidUpdate(mix.mixIndex());
    return true;
}

// Gives a Blackmagic mix the pixel size of its mode and keeps its top left corner. Other screen
// types, an unlisted interface or an unlisted mode leave the rectangle as it is.
void KlMixFieldEditing::setSizeForDecklinkFormat(MixRectangle& mix) {
    if (mix.screen_type() != 1) return;
    const QString format = fourCCfromInt(mix.decklink_format());
    for (const QVariant& v : deckLinkList()) {
        const QVariantMap i = v.toMap();
        if (deckLinkUid(i.value("DeckLinkUID")) != mix.decklink_uid()) continue;
        for (const QVariant& md : i.value("display_modes").toList()) {
            const QVariantMap mode = md.toMap();
            // A format code without a text form matches no mode, not even one whose entry lacks
            // its code.
            if (format.isNull() || mode.value("mode").toString() != format) continue;
            const int w = mode.value("deckLinkWidth").toInt(), h = mode.value("deckLinkHeight").toInt();
            // A mode without a usable size leaves the rectangle alone.
            if (w >= 1 && h >= 1) mix.setRect(QRectF(mix.rect().topLeft(), QSizeF(w, h)));
        }
    }
}

namespace {

KlMixFieldEditing::GearItem gear(const QString& title, int tag, const QString& toolTip, bool checked,
                                 bool enabled = true) {
    KlMixFieldEditing::GearItem item;
    item.title = title;
    item.tag = tag;
    item.toolTip = toolTip;
    item.checked = checked;
    item.enabled = enabled;
    return item;
}

KlMixFieldEditing::GearItem gearSeparator() {
    KlMixFieldEditing::GearItem item;
    item.separator = true;
    return item;
}

}  // namespace

// Builds the menu as plain data. The tags are the contract with onMixGearMenu(): 0 to 3 fit modes,
// 4 to 12 window groups, 200 to 202 switches. Heading and submenu title carry -1, which no branch
// there handles.
std::vector<KlMixFieldEditing::GearItem> KlMixFieldEditing::gearMenu(const MixRectangle& m, bool serverInWindow) {
    // Blackmagic or NDI; only these have an output window that the next item can hide.
    const bool video = m.screen_type() == 1 || m.screen_type() == 2;
    std::vector<GearItem> items{
        gear("Show HUD", 200, {}, m.showHUD()),
        gearSeparator(),
        gear("Hide Output in Fullscreen Mode", 201,
             "Hide NDI or Blackmagic output window when Kelo is in fullscreen mode", m.hide_in_fullscreen(), video),
        gear("Force Update in Fullscreen Mode", 202,
             "Force video output with no associated display to update even when Kelo is in fullscreen mode",
             m.screen_update_fs(), serverInWindow),
        gearSeparator(),
        gear("Full Screen Fit Mode:", -1, {}, false, false),
        gear("Fit Mode Center (Default)", 0, "Don't adjust source dimensions, just center in output",
             m.fitMode() == 0),
        gear("Fit Mode Underscan", 1, "Fit largest source dimension to output, letterbox or pillarbox as required",
             m.fitMode() == 1),
        gear("Fit Mode Overscan", 2, "Fit smallest source dimension to output, image may be clipped",
             m.fitMode() == 2),
        gear("Fit Mode Anamorphic", 3,
             "Scale both source dimensions to fit screen, image aspect ratio may be distorted", m.fitMode() == 3),
        gearSeparator(),
    };
    GearItem groups = gear("Set Window Group", -1,
                           "Add screen to a group of screens that are moved together on the desktop", false);
    groups.submenu.push_back(gear("Off", 4, "Turn off display grouping for this desktop window", m.screen_group() == 0));
    // Group g has tag 4 + g, so group 3 is 7, and the handler gets 3 back by taking 4 away. Tag 4
    // itself is "Off", group 0.
    for (int g = 1; g <= 8; ++g)
        groups.submenu.push_back(gear(
            QString::asprintf("Window Group %d", g), 4 + g,
            QString::asprintf("Add this window to group %d. All windows in a group move together on the desktop", g),
            m.screen_group() == g));
    items.push_back(std::move(groups));
    return items;
}

void KlMixFieldEditing::onMixGearMenu(int mixIndex, int tag) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(mixIndex);
    if (!m || !panel_.markUndo()) return;
    if (tag >= 0 && tag <= 3) {
        m->setFitMode(tag);
        m->forceUpdate();
        MixRectangle::updateConfiguration();
    } else if (tag >= 4 && tag <= 12) {
        m->setScreen_group(tag - 4);
        m->forceUpdate();
    } else if (tag == 200) {
        m->setShowHUD(!m->showHUD());
        m->forceUpdate();
    } else if (tag == 201) {
        const bool video = m->screen_type() == 1 || m->screen_type() == 2;
        // The test from the menu is repeated here, so for a mix without video output the flag
        // always ends up off, whatever it was.
        m->setHide_in_fullscreen(video && !m->hide_in_fullscreen());
        m->forceUpdate();
        NotificationCenter::defaultCenter().post(kKeloScreenUpdateHideInFullscreenNotification);
    } else if (tag == 202) {
        m->setScreen_update_fs(!m->screen_update_fs());
        m->forceUpdate();
        NotificationCenter::defaultCenter().post(kKeloScreenUpdateForceUpdateInFullscreenNotification);
    }
    panel_.rereadMixes();
    // The branches need not set the flag themselves; a tag that changed nothing makes no step.
    if (m->needsSave()) panel_.addUndo(kChangeOutput);
}

void KlMixFieldEditing::onSurfaceOption(SurfaceControl control, bool on, const QString& text) {
    // The scale texts are checked before markUndo(), so an unreadable one leaves the undo baseline
    // untouched.
    if ((control == SurfaceControl::WindowScaleSurface && !surfaceScale(text).ok) ||
        (control == SurfaceControl::WindowScaleDefault && !defaultScale(text).ok))
        return;
    if (!panel_.markUndo()) return;
    MixRectangle* surface = MixRectangle::mixRectangleAtIndex(0);
    QString name;
    switch (control) {
        case SurfaceControl::Window:
            // For the global surface, mix 000, a screen index of -1 means that its window is shown
            // and 0 that it is not.
            if (surface) surface->setScreen_index(on ? -1 : 0);
            KlOutputsIFDEFs::updateConfiguration();
            name = QStringLiteral("Show Global Surface window");
            break;
        case SurfaceControl::WindowScaleSurface: {
            const NumberReading reading = surfaceScale(text);
            const float scale = float(reading.value);
            if (!reading.ok) return;
            // Confirming the scale already set makes no undo step.
            if (!surface || scale == surface->screen_wscale()) return;
            surface->setScreen_wscale(scale);
            surface->forceUpdate();
            KlOutputsIFDEFs::updateConfiguration();
            name = QStringLiteral("surface window scale %");
            break;
        }
        case SurfaceControl::WindowScaleDefault: {
            const NumberReading reading = defaultScale(text);
            if (!reading.ok) return;
            const int scale = int(reading.integer());
            // Tested first because the surface is refreshed even when the scale is the same, while
            // the undo step is made only for a real change.
            const bool changed = scale != KlOutputsIFDEFs::win_scale();
            if (changed) KlOutputsIFDEFs::set_win_scale(scale);
            if (surface) surface->forceUpdate();
            if (!changed) return;
            KlOutputsIFDEFs::updateConfiguration();
            name = QStringLiteral("default window scale %");
            break;
        }
        case SurfaceControl::AutoResize:
            // Takes effect at the next move or undo; the surface is left as
            // it is until then.
            MixRectangle::setUiAutoresizeSurface(on);
            MixRectangle::updateConfiguration();
            break;
        case SurfaceControl::Other:
            MixRectangle::updateConfiguration();
            break;
    }
    panel_.rereadMixes();
    // The name is still null for the auto-resize and other controls, which KlMixBaseUI::addUndo()
    // takes as a quiet step.
    panel_.addUndo(name);
}

void KlMixFieldEditing::onEditSurface(bool width, int value) {
    // Starts from the present rectangle, so changing one dimension keeps the other and the origin.
    QRectF c = MixRectangle::worldRect();
    if (width)
        c.setWidth(value);
    else
        c.setHeight(value);
    // The origin is brought inside the limits before the size, both against the same 16384 square.
    c = MixRectangle::constrainRectOrigin(c, MixRectangle::minSize(), kSurfaceLimit);
    c = MixRectangle::constrainRectSize(c, MixRectangle::minSize(), kSurfaceLimit);
    // Tested after the limits are applied: a value that they bring back to the present size only
    // resets the field.
    if (sameRect(c, MixRectangle::worldRect())) {
        panel_.rereadMixes();
        return;
    }
    panel_.markUndo();
    const QString error = MixRectangle::setWorldRect(c);
    MixRectangle::updateConfiguration();
    panel_.rereadMixes();
    // A null error means that the size was taken. On failure the rows have already been read
    // again, so they show the old size, and no undo step is made.
    if (!error.isNull()) {
        OmLogNoFlood(kOmLogError, "Cannot edit global surface size.  Error: %s\n", qPrintable(error));
        return;
    }
    panel_.addUndo(QStringLiteral("Change Global Surface Size"));
    // Comes last, so that the map is fitted to the surface in its new size.
    panel_.zoomToSurface();
}
