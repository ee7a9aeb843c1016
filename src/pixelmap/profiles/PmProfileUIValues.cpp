// The profile editor's values: reading the fields into the profile, showing
// a profile's or the fixtures' values, reverting, the fixture mode's edits
// and closing.
#include "pixelmap/profiles/PmProfileUI.h"

#include "foundation/NumberReader.h"
#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/OverlayView.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmProfileCheck.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/profiles/PmProfileFieldReaders.h"
#include "pixelmap/profiles/PmProfileGridView.h"
#include "pixelmap/profiles/PmProfilesHost.h"
#include "pixelmap/session/PmSessionServices.h"

#include <QApplication>
#include <QTimer>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

using CT = PmFixtureOverrides::ControlType;

// Indexed by the slew box's tag: controlValue stores kSlewValues[tag], so tag 2 gives 34.
// slewItemForValue is the inverse, and its bounds must stay in step with entries 1 to 7 here.
constexpr int kSlewValues[] = {0, 85, 34, 17, 11, 8, 4, 2, 1};

// Takes the first bound that the value reaches, so values between two entries fall to the lower
// one: 20 misses 85 and 34, reaches 17 and gives item 3. The result is used as a box index while
// controlValue reads the item's tag, so the items must stand in tag order.
int slewItemForValue(double v) {
    if (v < 1) return 0;
    const int bounds[] = {85, 34, 17, 11, 8, 4, 2};
    for (int i = 0; i < 7; ++i)
        if (v >= bounds[i]) return i + 1;
    return 8;
}

// findData gives -1 for a tag that the box does not hold; the first item is chosen then, so that
// the box never ends up without a selection.
void selectTag(QComboBox* box, int tag) {
    const int index = box->findData(tag);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// Alpha goes in on the 0 to 255 scale, so the 0.6 used for the faded override colour arrives as
// 153.
QString colourStyle(const QColor& c) {
    return QStringLiteral("color: rgba(%1,%2,%3,%4);").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Pairs a tuning check box's key with the key of its text. An empty result means the key is no
// tuning box, and callers use it as that test.
QString tuningValueKeyFor(const QString& enableKey) {
    if (enableKey == "fix_rgbw2_whiteTuneEnable") return "fix_rgbw2_whiteTuneVal";
    if (enableKey == "fix_amber_whitePointEnable") return "fix_amber_whitePointVal";
    if (enableKey == "fix_lime_whitePointEnable") return "fix_lime_whitePointVal";
    return {};
}

// Rounds to hundredths, so 12.346 shows as 12.35 with a degree sign. typedValue reads this text
// back, so finer digits do not survive being shown and read again.
QString rotationText(double v) { return stringWithPrecision(2, std::round(v * 100) / 100, QLocale()) + QChar(0x00B0); }

// A KiNET device.port text as the universe field shows it.
QString kinetUniverseText(const QString& text) {
    // More than one point is no device.port, and the whole text falls back to 1.1 rather than
    // being read in part.
    const QStringList parts = text.split('.');
    if (parts.size() >= 3) return QStringLiteral("1.1");
    const int device = std::clamp(pmLeadingInt(parts[0]), 1, 65535);
    int port = 1;
    if (parts.size() == 2) {
        const QString p = parts[1];
        if (p.size() <= 2) {
            port = pmLeadingInt(p);
        } else {
            // Longer port texts are tried in turn: two leading digits if they lie in 11 to 16,
            // then the whole number if it is at most 10, else port 1. So "3.123" gives port 12,
            // "3.005" gives 5 and "3.170" gives 1.
            const int two = pmLeadingInt(p.left(2));
            const int one = pmLeadingInt(p.left(1));
            const int whole = pmLeadingInt(p);
            port = (two >= 11 && two <= 16) ? two : one > 16 ? one : whole <= 10 ? whole : 1;
        }
    }
    // The clamp settles what the short form lets through: "3.20" becomes 3.16 and "3.0" becomes
    // 3.1.
    return QStringLiteral("%1.%2").arg(device).arg(std::clamp(port, 1, 16));
}

}  // namespace

// Reads a field by the rule belonging to it and returns an invalid QVariant if the text is no
// value. The two reasons are optional and written only on failure. The result's type matters:
// shownText formats by it, so whole numbers are qint64, fractions double, and universes and
// tunings strings.
QVariant PmProfileUI::typedValue(QLineEdit* field, QString* reason, QString* logReason) const {
    const QString text = field->text();
    // Every number field takes a sum ("1+2", "10/4").
    const auto number = [&](const NumberReader& reader, bool whole) -> QVariant {
        const NumberReading r = reader.arithmetic().readTyped(text);
        if (!r.ok) {
            if (reason) *reason = r.reason;
            if (logReason) *logReason = reader.arithmetic().reasonForLog(text);
            return {};
        }
        return whole ? QVariant(qint64(r.integer())) : QVariant(r.value);
    };
    if (field == fixtureUniverse_) {
        // fixtures_ can be null while a profile is edited, so an empty protocol name is looked up
        // then.
        const int protocol = protocolForString(fixtures_ ? fixtures_->protocol() : QString());
        // A device.port is two numbers around its point, never a sum.
        if (protocol != kPmProtocolKinetPortOut) {
            const QVariant u = number(PmPatchRanges::universeReader(protocol), true);
            // The universe is returned as text even when it is a plain number, because it shares
            // this path with device.port texts and setUniverse takes a string for both.
            return u.isValid() ? QVariant(QString::number(u.toLongLong())) : u;
        }
        const PmPatchRanges::Universe u = PmPatchRanges::readUniverse(text, protocol);
        if (!u.ok) {
            if (reason) *reason = u.reason;
            return {};
        }
        return PmPatchRanges::universeText(u.universe, u.port, protocol);
    }
    if (field == editProfRotation_) {
        // As shown, with its degree sign, or a sum.
        const NumberReading plain = PmProfileFieldReaders::rotation(text);
        // The plain reading goes first, so text that rotationText wrote is accepted as it stands.
        // Only what it rejects is tried as a sum.
        if (plain.ok) return plain.value;
        QStringView degrees = QStringView(text).trimmed();
        // A sum may carry the sign at its end: "90+45°" loses it and is read as "90+45". The view
        // points into text, which has to outlive it.
        if (degrees.endsWith(QChar(0x00B0))) degrees.chop(1);
        const NumberReader reader = NumberReader::real(-360, 360).clamping().arithmetic();
        const NumberReading r = reader.readTyped(degrees);
        if (!r.ok && reason) *reason = r.reason;
        if (!r.ok && logReason) *logReason = reader.reasonForLog(degrees);
        return r.ok ? QVariant(r.value) : QVariant();
    }
    if (field == editProfRgbw2WhiteTuning_ || field == editProfAmberWhitePoint_ ||
        field == editProfLimeWhitePoint_) {
        const QString key =
            field == editProfRgbw2WhiteTuning_  ? QStringLiteral("fix_rgbw2_whiteTuneVal")
            : field == editProfAmberWhitePoint_ ? QStringLiteral("fix_amber_whitePointVal")
                                                : QStringLiteral("fix_lime_whitePointVal");
        // An emptied tuning text is accepted and means the default for its key, so clearing the
        // field is a way back to it and not an error.
        if (text.trimmed().isEmpty()) return PmPixelArray::defaultTuningValue(key);
        const PmProfileFieldReaders::Tuning t = PmProfileFieldReaders::tuning(text);
        if (!t.ok && reason) *reason = t.reason;
        return t.ok ? QVariant(t.text) : QVariant();
    }
    // An empty total lets the generator set it.
    if (field == editProfTotalChannels_)
        return text.trimmed().isEmpty() ? QVariant(qint64(0))
                                        : number(PmProfileFieldReaders::totalChannels(), true);
    if (field == fixtureGroup_)
        return number(PmProfileFieldReaders::group(editor_.maxGroups()), true);
    if (field == fixtureAddress_) return number(PmPatchRanges::addressReader(), true);
    if (field == fixtureMergeUniv_) return number(PmProfileFieldReaders::mergeUniverse(), true);
    if (field == fixtureMergeAddr_) return number(PmProfileFieldReaders::mergeAddress(), true);
    if (field == editProfLevel_ || field == editProfCieFactor_ || field == editProfFill_)
        return number(PmProfileFieldReaders::fraction(), false);
    if (field == editProfFixtureWidth_ || field == editProfFixtureHeight_ ||
        field == editProfPixelWidth_ || field == editProfPixelHeight_)
        return number(PmProfileFieldReaders::gridCells(), true);
    if (field == editProfStartAddress_) return number(PmProfileFieldReaders::pixelAddress(), true);
    if (field == editProfAddedPixelOffset_)
        return number(PmProfileFieldReaders::addedPixelOffset(), true);
    // Reached by fields without a number rule. The result is invalid and no reason is set, so
    // callers ask readsNumbers first.
    return {};
}

// This list and the branches of typedValue must name the same fields. A field listed here without
// a branch there would have each edit refused with an empty reason. Null gives false, which
// fixtureSettingChanged relies on when the control is not a line edit.
bool PmProfileUI::readsNumbers(const QLineEdit* field) const {
    const QLineEdit* const numberFields[] = {fixtureGroup_,
                                             fixtureUniverse_,
                                             fixtureAddress_,
                                             fixtureMergeUniv_,
                                             fixtureMergeAddr_,
                                             editProfRotation_,
                                             editProfLevel_,
                                             editProfCieFactor_,
                                             editProfFill_,
                                             editProfTotalChannels_,
                                             editProfFixtureWidth_,
                                             editProfFixtureHeight_,
                                             editProfPixelWidth_,
                                             editProfPixelHeight_,
                                             editProfStartAddress_,
                                             editProfAddedPixelOffset_,
                                             editProfRgbw2WhiteTuning_,
                                             editProfAmberWhitePoint_,
                                             editProfLimeWhitePoint_};
    return field && std::find(std::begin(numberFields), std::end(numberFields), field) !=
                        std::end(numberFields);
}

void PmProfileUI::watchNumberField(QLineEdit* field) {
    // The editor's own setText leaves the field unmodified; typing does not.
    QObject::connect(field, &QLineEdit::textChanged, this, [this, field](const QString& text) {
        // Remembers the last text the editor itself put in, which acceptTyped restores after a
        // refusal. Text being typed is left out, as it may not be readable yet.
        if (!field->isModified()) goodText_.insert(field, text);
    });
}

// Runs when a field's editing ends and tells whether the edit may be acted on. A readable text is
// rewritten in its shown form and remembered; an unreadable one is replaced by the last good text
// and the reason is shown.
bool PmProfileUI::acceptTyped(QLineEdit* field) {
    // Hiding the window ends the focused field's editing too: by then the
    // editor is closed and its texts are shown afresh at the next opening.
    if (updating_ || !open_) return false;
    // Names and other free texts have no number rule, so any content passes.
    if (!readsNumbers(field)) return true;
    QString reason, logReason;
    const QVariant value = typedValue(field, &reason, &logReason);
    if (value.isValid()) {
        // An edit ends again, with nothing typed, when the window loses the
        // keyboard (to the refusal's pop-over too): only a value typed or
        // changed takes a refusal away.
        const bool taken = field->isModified() || field->text() != goodText_.value(field);
        const QString shown = shownText(field, value);
        // A sum is replaced by its result, "1+2" by "3". An empty field is left empty although it
        // may have a value, such as the 0 of an empty total. setText also resets the modified
        // flag, which is why the line that sets taken has to come before it.
        if (!field->text().trimmed().isEmpty() && shown != field->text()) field->setText(shown);
        // Marks the text as settled, so that a second end of editing with nothing typed does not
        // count as a new value.
        field->setModified(false);
        // Stored by hand because watchNumberField skips typed text: when the typed form is already
        // the shown one, no setText runs that would record it.
        goodText_.insert(field, field->text());
        if (taken) withdrawRefusal();
        return true;
    }
    field->setText(goodText_.value(field));
    refuse(QStringLiteral("%1: %2").arg(fieldName(field), reason), field,
           logReason.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(fieldName(field), logReason));
    // The press that ended the editing goes on to its button next.
    refusedThisEvent_ = true;
    // A zero timer fires once the event loop is reached again, so the flag covers the handling of
    // the current event and no later one.
    QTimer::singleShot(0, this, [this] { refusedThisEvent_ = false; });
    return false;
}

QString PmProfileUI::fieldName(const QLineEdit* field) const {
    // Relies on a naming rule: the label's object name is the field's with "Label" added. Without
    // such a label the object name itself appears in the message.
    const auto* label = findChild<QLabel*>(field->objectName() + QStringLiteral("Label"));
    return label ? label->text() : field->objectName();
}

// Chooses the format by the value's type, as typedValue set it. Rotation is tested first because
// it is a double as well but needs its degree sign; other doubles show at most six significant
// digits.
QString PmProfileUI::shownText(const QLineEdit* field, const QVariant& value) const {
    if (field == editProfRotation_) return rotationText(value.toDouble());
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::LongLong) return QString::number(value.toLongLong());
    return NumberReader::typedText(value.toDouble(), 6, QLocale(), 'g');
}

void PmProfileUI::refuse(const QString& reason, QWidget* field, const QString& logReason) {
    // The editor is modal over the tab: the reason shows in it too.
    note_->setText(reason);
    // The session gets the log's wording besides the user's. logReason may be empty, as it is for
    // a refused device.port or tuning text.
    PmSessionServices::shared().showRefusal(reason, logReason);
    // The previous pop-over goes before a new one is made, so repeated refusals do not stack.
    // Without a field there is nothing to attach one to, and the note alone carries the reason in
    // the editor.
    if (refusalPopOver_) refusalPopOver_->dismiss();
    if (!field) return;
    refusalPopOver_ = OverlayView::addOverlayViewWithTitle(reason, field);
    if (refusalPopOver_) refusalPopOver_->addOkButton();
}

void PmProfileUI::withdrawRefusal() {
    note_->clear();
    if (refusalPopOver_) refusalPopOver_->dismiss();
}

// Zero stands for an unreadable side, so callers can test for it without handling a QVariant.
int32_t PmProfileUI::gridSide(QLineEdit* field) const {
    const QVariant v = typedValue(field);
    return v.isValid() ? int32_t(v.toLongLong()) : 0;
}

// The counterpart of showValue: reads one control into the form stored under its key. An invalid
// result means unreadable text or a key not read here, and callers must then keep the old value.
// The order of tests counts: the check box cast precedes the "Val" test, which casts to a line
// edit unchecked.
QVariant PmProfileUI::controlValue(const PmControl& c) const {
    const QString& k = c.key;
    if (k == "profile_name") return editProfName_->text();
    if (k == "fix_rotation") return typedValue(editProfRotation_);
    if (k == "fix_slew") {
        const int tag = editProfSlewRate_->currentData().toInt();
        // The range test guards the array index. Tag 0, or a box without a selection, stores 0.
        return qint64(tag >= 1 && tag <= 8 ? kSlewValues[tag] : 0);
    }
    if (k == "fix_level") return typedValue(editProfLevel_);
    if (k == "fix_cie_factor") {
        const QVariant v = typedValue(editProfCieFactor_);
        return v.isValid() ? QVariant(std::round(v.toDouble() * 100) / 100) : v;
    }
    if (k == "fix_cie_whitepoint") return qint64(editProfCieWhitePoint_->currentData().toInt());
    if (k == "fix_cie_linearFunc") return qint64(editProfCieLinearFunc_->currentData().toInt());
    if (auto* check = qobject_cast<QCheckBox*>(c.control)) return check->isChecked();
    if (k.endsWith("Val")) return typedValue(static_cast<QLineEdit*>(c.control));
    if (k == "fix_refresh") return qint64(editProfRefresh_->currentData().toInt());
    if (k == "fix_mask") return editProfMask_->currentData().toInt() != 0;
    if (k == "fix_pixfill") return typedValue(editProfFill_);
    if (k == "fix_cnt") return typedValue(editProfTotalChannels_);
    return {};
}

// Gathers the controls into editProfile_, then shows them again so that formats and change marks
// match what was stored. In fixture mode edits go through fixtures_ instead, and the profile must
// not pick up the fixtures' values.
void PmProfileUI::populateEditProfile() {
    if (editMode_ == kEditFixtures) return;
    for (const PmControl& c : pmControls_) {
        // Attribute controls are blanked by showValue in profile mode, so reading them would store
        // those blanks. The size fields are skipped because they can hold the generator's input
        // and not the profile's own size.
        if (c.type == CT::kAttribute || c.key == "fix_width" || c.key == "fix_height") continue;
        const QVariant v = controlValue(c);
        // An unreadable field leaves the value already in the profile, rather than replacing it
        // with nothing.
        if (!v.isValid()) continue;
        // A refresh of 0 is expressed by leaving the key out; showValue then selects the first
        // item because the key is not found.
        if (c.key == "fix_refresh" && v.toInt() == 0)
            editProfile_.remove(c.key);
        else
            editProfile_.insert(c.key, v);
    }
    for (const PmControl& c : pmControls_) updatePmControlForKey(c.key);
}

void PmProfileUI::showValuesForProfile() {
    for (const PmControl& c : pmControls_) updatePmControlForKey(c.key);
}

// Puts a value into its control, with found false when the key is absent. updating_ is set
// meanwhile, because setting a control can emit the same signals as an edit, and acceptTyped and
// onFieldEdited ignore those while it is set.
void PmProfileUI::showValue(PmControl& c, const QVariant& value, bool found) {
    const QString& k = c.key;
    updating_ = true;
    if (c.type == CT::kAttribute && editMode_ != kEditFixtures) {
        if (auto* line = qobject_cast<QLineEdit*>(c.control)) line->setText(QString());
        if (auto* box = qobject_cast<QComboBox*>(c.control)) box->setCurrentIndex(0);
    } else if (k == "fix_rotation") {
        editProfRotation_->setText(rotationText(value.toDouble()));
    } else if (k == "profile_name") {
        if (editMode_ == kEditFixtures) {
            c.label->setText("Profile Reference");
            editProfReference_->clear();
            // The list is rebuilt each time, so it follows the current set of profiles. A name
            // that is not among them gives index -1, which leaves the box without a selection.
            for (const QVariant& p : fixtures_->profiles()) editProfReference_->addItem(p.toMap().value("profile_name").toString());
            editProfReference_->setCurrentIndex(editProfReference_->findText(value.toString()));
        } else {
            c.label->setText("Profile Name");
            editProfName_->setText(value.toString());
        }
    } else if (k == "fix_level") {
        // A missing level shows as 1. Since populateEditProfile reads the field back, showing a
        // default also leads to its being stored at the next edit of the profile. The same goes
        // for the defaults of the factor, white point and fill.
        editProfLevel_->setText(NumberReader::typedText(found ? pmDoubleValue(value) : 1.0, 6, QLocale(), 'g'));
    } else if (k == "fix_cie_factor") {
        editProfCieFactor_->setText(NumberReader::typedText(found ? pmDoubleValue(value) : 0.8, 6, QLocale(), 'g'));
    } else if (k == "fix_cie_whitepoint") {
        selectTag(editProfCieWhitePoint_, found ? pmIntValue(value) : 3);
    } else if (k == "fix_cie_linearFunc") {
        selectTag(editProfCieLinearFunc_, found ? pmIntValue(value) : 0);
    } else if (auto* check = qobject_cast<QCheckBox*>(c.control)) {
        check->setChecked(found && pmBoolValue(value));
    } else if (k.endsWith("Val")) {
        // Only a string counts as a tuning value. A missing key or another type shows the key's
        // default text.
        static_cast<QLineEdit*>(c.control)->setText(value.typeId() == QMetaType::QString ? value.toString()
                                                                                        : PmPixelArray::defaultTuningValue(k));
    } else if (k == "fix_refresh") {
        // Index 0 stands unless an item's data equals the found value, so a missing or unlisted
        // refresh selects the first item.
        int index = 0;
        for (int i = 0; i < editProfRefresh_->count(); ++i)
            if (found && editProfRefresh_->itemData(i).toInt() == pmIntValue(value)) index = i;
        editProfRefresh_->setCurrentIndex(index);
    } else if (k == "fix_mask") {
        selectTag(editProfMask_, pmBoolValue(value) ? 1 : 0);
    } else if (k == "fix_slew") {
        editProfSlewRate_->setCurrentIndex(slewItemForValue(pmDoubleValue(value)));
    } else if (k == "fix_cnt") {
        // A missing total is shown as an empty field, not as 0, in line with typedValue, which
        // accepts an empty total.
        editProfTotalChannels_->setText(found ? QString::number(pmIntValue(value)) : QString());
    } else if (k == "fix_pixfill") {
        editProfFill_->setText(NumberReader::typedText(found ? pmDoubleValue(value) : 1.0, 6, QLocale(), 'g'));
    } else if (k == "fix_width" || k == "fix_height") {
        const QVariantMap p = profileToDraw();
        // Before any pixels exist the fields are the generator's input.
        if (!p.contains("pixels") && editMode_ != kEditFixtures) {
            // This return skips the reset at the end of the method, so it has to clear the flag
            // itself. Left set, it would make the handlers ignore edits until another value is
            // shown.
            updating_ = false;
            return;
        }
        const bool both = p.contains("fix_width") && p.contains("fix_height");
        // Width and height count only as a pair: if either key is missing both fields show 1. A
        // stored 0 or negative side shows as 1 too.
        static_cast<QLineEdit*>(c.control)->setText(QString::number(both ? std::max(1, pmIntValue(p.value(k))) : 1));
    } else if (k == "fix_name") {
        fixtureName_->setText(pmStringValue(value));
    } else if (k == "fix_group") {
        fixtureGroup_->setText(QString::number(std::clamp(pmIntValue(value), 0, editor_.maxGroups())));
    } else if (k == "fix_univ") {
        const QString text = pmStringValue(value);
        // A point in the text marks the device.port form. Anything else is read as a plain number
        // and held within 0 to 63999, so the field shows a number even for odd stored text.
        fixtureUniverse_->setText(text.contains('.') ? kinetUniverseText(text)
                                                     : QString::number(std::clamp(pmLeadingInt(text), 0, 63999)));
    } else if (k == "fix_addr") {
        // The real address, whatever universe of the fixture's four it lies in.
        fixtureAddress_->setText(QString::number(pmIntValue(value)));
    } else if (k == "fix_merge_type") {
        selectTag(fixtureMergeType_, pmIntValue(value));
    } else if (k == "fix_merge_univ") {
        fixtureMergeUniv_->setText(QString::number(pmIntValue(value)));
    } else if (k == "fix_merge_addr") {
        fixtureMergeAddr_->setText(QString::number(pmIntValue(value)));
    } else {
        PmLogPanel::shared().log(kOmLogError, "PmProfileUI unhandled control");
    }
    updating_ = false;
}

// Marks a control's state after its value is shown: italic for values that differ between
// fixtures, colour for differing or overridden ones, and the revert button for changes. It also
// settles, by mode and control type, what can be edited.
void PmProfileUI::styleControl(PmControl& c, bool changed, bool mixed, bool overridden) {
    // In fixture mode the profile name appears in the reference box, so the marks go there.
    // Enabling and disabling still act on c.control.
    QWidget* w = c.key == "profile_name" && editMode_ == kEditFixtures ? static_cast<QWidget*>(editProfReference_) : c.control;
    QFont font = w->font();
    font.setItalic(mixed);
    w->setFont(font);
    w->setProperty("overridden", overridden);
    w->setProperty("mixed", mixed);
    if (editMode_ != kEditFixtures) {
        if (c.revertToOriginal) c.revertToOriginal->setVisible(c.type != CT::kAttribute);
        // Attributes belong to fixtures and not to a profile, so in profile mode they are
        // disabled. The enabled state of other controls is left alone in this mode.
        if (c.type == CT::kAttribute) setEnabledControl(c.control, false);
    } else if (c.type == CT::kShownOnly) {
        setEnabledControl(c.control, false);
        if (c.revertToOriginal) c.revertToOriginal->setVisible(false);
    } else {
        setEnabledControl(c.control, true);
        if (c.revertToOriginal) c.revertToOriginal->setVisible(true);
    }
    // Coloured after the enabling, which gives a field its plain or dim
    // text: before, it covered the colour of differing or overridden values.
    QPalette p = QApplication::palette();
    if (qobject_cast<QLineEdit*>(w)) p.setColor(QPalette::Text, w->isEnabled() ? defaultTextColor() : veryDimTextColor());
    // An override outranks a difference: a value that is both mixed and overridden gets the
    // override colour and keeps its italics.
    if (mixed)
        p.setColor(QPalette::Text, overridden ? overrideColor() : toolTipColor());
    else if (overridden)
        p.setColor(QPalette::Text, overrideColor());
    // A control disabled in profile mode keeps the look it already has, and the palette built
    // above is dropped.
    if (editMode_ == kEditFixtures || w->isEnabled()) {
        w->setPalette(p);
        if (auto* check = qobject_cast<QCheckBox*>(w)) check->setStyleSheet(overridden ? colourStyle(overrideColor()) : QString());
    }
    PmControl::updateClearButton(c.revertToOriginal, changed);
    // A changed tuning text marks its check box's button.
    if (changed && c.key.endsWith("Val") && c.key != "fix_rotation") {
        // Reverting the box also reverts its text, so its button must offer that when only the
        // text changed. The box's own update sets the button from the box alone, so the box has to
        // come before its text in pmControls_ for this mark to last.
        for (PmControl& box : pmControls_)
            if (tuningValueKeyFor(box.key) == c.key) PmControl::updateClearButton(box.revertToOriginal, true);
    }
}

// Refreshes one control from whichever source the mode uses: the values gathered over the selected
// fixtures, or editProfile_. Mixed and overridden stay false for a profile, as it holds one value
// per key.
void PmProfileUI::updatePmControlForKey(const QString& key) {
    PmControl* c = pmControlForKey(key);
    if (!c) {
        PmLogPanel::shared().log(kOmLogError, "PmProfileUI pmcontrol not found");
        return;
    }
    QVariant value;
    bool found = false, changed = false, mixed = false, overridden = false;
    if (editMode_ == kEditFixtures) {
        if (!fixtures_) return;
        const auto shown = fixtures_->gather(key, c->type);
        value = shown.value;
        found = shown.found;
        changed = shown.changed;
        mixed = shown.mixed;
        overridden = shown.overridden;
    } else {
        value = editProfile_.value(key);
        found = editProfile_.contains(key);
        // A new profile has no original to compare with, so nothing in it is marked. Otherwise a
        // key that was added or removed counts as a change, just like a different value.
        if (editMode_ != kNewProfile) changed = origProfile_.value(key) != value || origProfile_.contains(key) != found;
    }
    showValue(*c, value, found);
    styleControl(*c, changed, mixed, overridden);
}

// The entry point for finished edits. Fixture mode passes the edit to fixtures_ and refreshes;
// profile mode reads the controls into editProfile_ and refreshes from there.
void PmProfileUI::onFieldEdited(QWidget* control) {
    // Hiding the window ends the focused field's editing too: by then the
    // editor is closed and cleared.
    if (updating_ || !open_ || (editMode_ == kEditFixtures && !fixtures_)) return;
    if (editMode_ == kEditFixtures) {
        fixtureSettingChanged(control);
        updateFixtureMode();
        return;
    }
    if (control == editProfShape_) {
        QVariantList pixels = editProfile_.value("pixels").toList();
        for (QVariant& entry : pixels) {
            QVariantMap p = entry.toMap();
            int shape = 0;
            dmxCountForPixType(pmIntValue(p.value("pix_type")), &shape);
            // The shape applies to all pixels at once, except those whose type reports shape -1 or
            // that carry -1 themselves; these keep what they have.
            if (shape == -1 || pmIntValue(p.value("pix_shape")) == -1) continue;
            p.insert("pix_shape", qint64(editProfShape_->currentIndex()));
            // entry.toMap() and the pixel list are copies, so each changed map must be put back
            // into the list, and the list back into the profile below.
            entry = p;
        }
        editProfile_.insert("pixels", pixels);
    }
    populateEditProfile();
    if (control == editProfFixtureWidth_ || control == editProfFixtureHeight_) refitGrid(true);
    if (editMode_ == kEditCustom && qobject_cast<QLineEdit*>(control)) saveAsNew_->setEnabled(true);
    updateAll();
}

// Undoes one setting. Fixture mode leaves it to fixtures_; profile mode takes the value from
// origProfile_, for a tuning box together with its text, so that the pair returns to a matching
// state.
void PmProfileUI::clearButtonClicked(PmControl& c) {
    if (editMode_ == kEditFixtures) {
        fixtures_->revertSetting(c.key, c.type);
        updateFixtureMode();
        return;
    }
    QStringList keys{c.key};
    if (!tuningValueKeyFor(c.key).isEmpty()) keys << tuningValueKeyFor(c.key);
    for (const QString& k : keys) {
        if (origProfile_.contains(k))
            editProfile_.insert(k, origProfile_.value(k));
        else
            editProfile_.remove(k);
    }
    showValuesForProfile();
    updateAll();
}

// Returns the whole profile, pixels included, to its state at the start of editing. The controls
// are refilled from the restored copy; reading them first would bring the old edits back.
void PmProfileUI::revertProfileToOriginal() {
    editProfile_ = origProfile_;
    showValuesForProfile();
    if (grid_->isVisible()) grid_->updateContext();
    updateAll();
}

// changesMade_ is more than a display state: it decides whether Escape asks before discarding and
// whether re-addressing offers to save first.
void PmProfileUI::updateChangesMade(bool changed) {
    changesMade_ = changed;
    revert_->setEnabled(changed);
    const QString tint = changed ? QStringLiteral("background-color: rgb(40,150,60);") : QString();
    revert_->setStyleSheet(tint);
    commit_->setStyleSheet(tint);
}

// --- Fixture mode

void PmProfileUI::revertFixturesToOriginal() {
    // Uses fixtures_ without a check, so it must be set by the time this runs; updateFixtureMode,
    // in contrast, returns quietly without it.
    fixtures_->revertFixturesToOriginal();
    const QString protocol = fixtures_->protocol();
    const bool portOut = protocol == "KiNET_PORTOUT";
    // With port output the two re-address buttons are hidden, and the label below asks for a
    // device.port instead of one number.
    fixtureReAddressButton_->setVisible(!portOut);
    fixtureMergeReAddressButton_->setVisible(!portOut);
    fixtureUniverseLabel_->setText(protocol == "KiNET_DMXOUT" ? "Device" : portOut ? "Device.port" : "Universe");
    updateFixtureMode();
}

// The refresh that follows each change in fixture mode. fixtures_ updates its own state first,
// because the controls, the grid, the table and the buttons are all filled from it afterwards.
void PmProfileUI::updateFixtureMode() {
    if (!fixtures_) return;
    fixtures_->updateFixtureMode();
    // Pixel data belongs to one profile. With several referenced there is no single set to show,
    // so the box is hidden and the title says why; it is also hidden when no profile is found.
    if (fixtures_->fixturesModeMultipleProfiles()) {
        pixelDataBox_->setVisible(false);
        editProfPixelDataTitle_->setText(
            QStringLiteral("Cannot edit pixel data.  Fixtures in selection reference <i><font color=\"%1\">"
                           "multiple profiles</font></i>.")
                .arg(toolTipColor().name()));
    } else {
        editProfPixelDataTitle_->setText("Edit Pixel Data");
        pixelDataBox_->setVisible(!fixtures_->fixturesModeProfile().isEmpty());
    }
    showValuesForProfile();
    // The table and its first column follow the override check box: while it is off, the table is
    // disabled and that column hidden.
    table_->setEnabled(modeOverrides_->isChecked());
    table_->setColumnHidden(0, !modeOverrides_->isChecked());
    grid_->updateContext();
    const bool anyPixelOverrides = fixtures_->pixelOverrideCount() > 0;
    // Existing pixel overrides stay noticeable while the box is off: it is then drawn in the
    // override colour at 60 percent.
    QColor faded = overrideColor();
    faded.setAlphaF(0.6f);
    modeOverrides_->setStyleSheet(
        anyPixelOverrides ? colourStyle(modeOverrides_->isChecked() ? overrideColor() : faded) : QString());
    const bool any = fixtures_->overrideCount() > 0;
    // The enabled state doubles as a record that overrides exist: editProfileButtonClicked tests
    // it before offering to copy them.
    clearOverrides_->setEnabled(any);
    clearOverrides_->setStyleSheet(any ? colourStyle(overrideColor()) : QString());
    updateChangesMade(fixtures_->changesMade());
    reloadTable();
}

// Passes one edited control to the matching setter of fixtures_. Controls without a setter of
// their own are looked up in pmControls_ and become overrides. The caller refreshes the editor
// afterwards.
void PmProfileUI::fixtureSettingChanged(QWidget* control) {
    // Null for boxes and check boxes. The branches that use line are those of text fields, where
    // the cast succeeds.
    auto* line = qobject_cast<QLineEdit*>(control);
    // Number fields were read as their edit ended; a text that is no value
    // changes nothing.
    const QVariant typed = readsNumbers(line) ? typedValue(line) : QVariant();
    if (readsNumbers(line) && !typed.isValid()) return;
    const auto whole = [&typed] { return int32_t(typed.toLongLong()); };
    if (control == fixtureName_) {
        fixtures_->setName(line->text());
    } else if (control == fixtureGroup_) {
        fixtures_->setGroup(whole());
    } else if (control == fixtureUniverse_) {
        fixtures_->setUniverse(typed.toString());
    } else if (control == fixtureAddress_) {
        fixtures_->setAddress(whole());
    } else if (control == fixtureMergeUniv_) {
        fixtures_->setMergeUniv(whole());
    } else if (control == fixtureMergeAddr_) {
        fixtures_->setMergeAddr(whole());
    } else if (control == fixtureMergeType_) {
        fixtures_->setMergeType(fixtureMergeType_->currentData().toInt());
    } else if (control == editProfRotation_) {
        fixtures_->setRotation(typed.toDouble());
    } else if (control == editProfReference_) {
        const QString name = editProfReference_->currentText();
        // setReference runs twice: with false it only reports what the change would do, with true
        // it carries it out.
        const auto preview = fixtures_->setReference(name, false);
        if (!preview.found) return;
        // Dropping pixel overrides is asked for before it happens.
        if (preview.anyDropped() && alert("Profile Change", preview.message(), {"OK", "Cancel"}) != 0) return;
        fixtures_->setReference(name, true);
    } else {
        for (const PmControl& c : pmControls_) {
            if (c.control != control || c.type != CT::kOverridable) continue;
            // The 0 item stands for no refresh value, so choosing it does not create an override
            // of 0.
            if (c.key == "fix_refresh" && controlValue(c).toInt() == 0) return;
            // A tuning box or its text sets both keys.
            QString enableKey = tuningValueKeyFor(c.key).isEmpty() ? QString() : c.key;
            // Finds the pair from either end. Editing fix_amber_whitePointVal matches the box
            // fix_amber_whitePointEnable; editing that box has already set enableKey above.
            for (const PmControl& box : pmControls_)
                if (tuningValueKeyFor(box.key) == c.key) enableKey = box.key;
            // A null value would clear the override on every fixture.
            if (!enableKey.isEmpty()) {
                // Both keys are written together, so no fixture overrides a tuning switch without
                // its text. Each key needs a control in pmControls_, since the pointer is used
                // unchecked.
                for (const QString& k : {enableKey, tuningValueKeyFor(enableKey)})
                    if (const QVariant v = controlValue(*pmControlForKey(k)); v.isValid())
                        fixtures_->overrideFixtureValue(v, k, false);
                return;
            }
            if (const QVariant v = controlValue(c); v.isValid())
                fixtures_->overrideFixtureValue(v, c.key, false);
        }
    }
}

// Moves from the fixtures to editing the profile they reference, with or without their overrides
// merged in. The choice is the index of the button pressed; 1, do not copy, also applies when
// there is nothing to ask about.
void PmProfileUI::editProfileButtonClicked() {
    const QVariantMap found = editor_.model().findFixtureProfile(editProfReference_->currentText());
    if (found.isEmpty()) return;
    QVariantMap profile = found;
    int choice = 1;
    if (!fixtures_->fixturesModeMultipleProfiles() && clearOverrides_->isEnabled()) {
        choice = alert("Copy overrides to profile?",
                       "Overrides can be copied into the profile.  You can clear fixture overrides later (if needed).",
                       {"Copy Overrides", "Do Not Copy", "Cancel"});
        // A negative answer, given by no button, is treated as Cancel.
        if (choice == 2 || choice < 0) return;
    }
    if (choice == 0) {
        QVariantMap merged = profile;
        // Takes the shown value of each overridable control, whether or not it is overridden;
        // unreadable ones leave the profile's value in place.
        for (const PmControl& c : pmControls_)
            if (c.type == CT::kOverridable)
                if (const QVariant v = controlValue(c); v.isValid()) merged.insert(c.key, v);
        QVariantList pixels = merged.value("pixels").toList();
        for (QVariant& entry : pixels) {
            QVariantMap p = entry.toMap();
            // Park values are held per pixel, so they are merged by address. An empty text means
            // no park value, and the key is then removed rather than stored empty.
            const auto park = fixtures_->parkFor(pmIntValue(p.value("pix_addr")), pmStringValue(p.value("pix_park")));
            if (park.text.isEmpty()) p.remove("pix_park");
            else p.insert("pix_park", park.text);
            entry = p;
        }
        merged.insert("pixels", pixels);
        // The merged copy has to be complete by now, because it was built from the controls and
        // fixtures_ of the mode being left.
        clearAll();
        const int32_t mode = startEditingProfile(merged);
        QVariantMap orig = profile;
        // A copy of a built-in profile goes by another name and is no stock profile. Giving the
        // original the same two values keeps them from counting as changes, while the copied
        // overrides still do.
        if (mode == kCopyBuiltIn) {
            orig.insert("profile_name", merged.value("profile_name"));
            orig.insert("stock_type", false);
        }
        // The original is kept without the overrides, so reverting drops what was copied in.
        origProfile_ = orig;
        editProfile_ = merged;
        startEditMode(mode, false);
        return;
    }
    clearAll();
    const int32_t mode = startEditingProfile(profile);
    origProfile_ = profile;
    editProfile_ = profile;
    startEditMode(mode, true);
}

// Either path closes the editor before the renumber dialog opens; Cancel leaves the editor as it
// was and opens nothing.
void PmProfileUI::fixtureReAddressClicked(int option) {
    if (changesMade_) {
        if (alert("Save & Continue?", "Save this dialog before advancing to Re-Address dialog?",
                  {"Save & Continue", "Cancel"}) != 0)
            return;
        saveFixtureChanges();
    } else {
        clearAll();
        close();
    }
    editor_.runPmArtnetRenumberDialog(option);
}

void PmProfileUI::saveFixtureChanges() {
    // The edited fixtures and their originals are handed over before clearAll, which resets the
    // editor's state.
    editor_.saveFixtures(fixtures_->editedFixturePointers(), fixtures_->origFixtures());
    clearAll();
    close();
}

// --- Closing

bool PmProfileUI::sanityCheckProfile(const QVariantMap& profile) {
    const PmProfileCheck::Result r = PmProfileCheck::check(profile);
    if (r.clean()) return true;
    if (!r.passes()) {
        alert(r.alertTitle(), r.alertText(), {"OK"});
        return false;
    }
    return alert(r.alertTitle(), r.alertText(), {"Save Anyway", "Cancel"}) == 0;
}

// Ends the dialog. Tag 1 cancels, tag 0 saves, and another tag saves the profile as a new one.
// Each check returns with the editor still open and its edits kept, so the user can correct them.
void PmProfileUI::onCloseDialog(int tag, bool byKey) {
    // exchange clears the hold as it reads it, so one held save is swallowed and the next goes
    // through. Cancelling is not stopped by the hold and leaves it set.
    if (tag != 1 && std::exchange(closeHeld_, false)) return;
    if (tag == 1) {
        // Only the key asks before discarding; the cancel button closes at once even with changes
        // made.
        if (byKey && changesMade_ &&
            alert("Discard All Changes?", "Discard All Changes?", {"Discard", "Cancel"}) != 0)
            return;
        clearAll();
        close();
        editor_.resetProfilePopupIfNeeded();
        return;
    }
    if (editMode_ == kEditFixtures) {
        saveFixtureChanges();
        return;
    }
    const QString name = editProfName_->text();
    if (name.isEmpty()) {
        alert("Error Creating/Editing Profile", "Please enter a Profile Name", {"OK"});
        return;
    }
    // A name already in use is allowed in one case: saving a custom profile over itself under its
    // unchanged name. Saving it as new, or renaming it to another profile's name, is refused
    // below.
    const bool ownName = editMode_ == kEditCustom && tag == 0 && name == origProfile_.value("profile_name").toString();
    if (!ownName && !editor_.model().findFixtureProfile(name).isEmpty()) {
        alert("Problem Creating Profile", QStringLiteral("Profile name '%1' already exists").arg(name), {"OK"});
        return;
    }
    if (!editProfile_.contains("pixels")) {
        alert("Problem Creating Profile", "Pixel Data is missing or invalid", {"OK"});
        return;
    }
    // Reads the controls once more, so that the check and the saved profile include the latest
    // field contents.
    populateEditProfile();
    if (!sanityCheckProfile(editProfile_)) return;
    // The profile, its old name and the kind of save are copied out before clearAll, as they come
    // from state that belongs to the running edit.
    const QVariantMap profile = editProfile_;
    const QString origName = origProfile_.value("profile_name").toString();
    const bool update = editMode_ == kEditCustom && tag == 0;
    clearAll();
    close();
    if (update)
        editor_.updateProfile(profile, origName);
    else
        editor_.addProfile(profile);
}

void PmProfileUI::close() {
    // Must come before hide(): hiding ends the focused field's editing, and the handlers recognise
    // that late signal by open_ being false.
    open_ = false;
    hide();
}

void PmProfileUI::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject the dialog on Escape by itself. Catching the key here sends it through
    // onCloseDialog, with its question about unsaved changes and its cleanup.
    if (event->key() == Qt::Key_Escape) {
        onCloseDialog(1, true);
        return;
    }
    QDialog::keyPressEvent(event);
}
