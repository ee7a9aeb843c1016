// The global surface's controls of the panels: its size fields, its window
// check box and scale boxes; and the panel's note, which refuses what they,
// a row or a command cannot take.

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlOutputsIFDEFs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>

namespace {

// After the note took the window's keys they come back to the box's text,
// all of it selected, once the event under way is over; and once more when
// the window system makes the note active after that.
void takeKeyboardBackToBox(QComboBox* box, QWidget* from) {
    const QPointer<QComboBox> guarded(box);
    const auto takeKeyboard = [guarded] {
        if (!guarded || !guarded->isVisible() || !guarded->lineEdit()) return;
        guarded->window()->activateWindow();
        guarded->lineEdit()->setFocus(Qt::OtherFocusReason);
        guarded->lineEdit()->selectAll();
    };
    QTimer::singleShot(0, box, takeKeyboard);
    if (!from) return;
    auto* once = new QObject(from);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, once,
                     [from = QPointer<QWidget>(from), once, takeKeyboard](QWindow* window) {
                         if (!from || !window || window != from->windowHandle()) return;
                         once->deleteLater();
                         takeKeyboard();
                     });
}

}  // namespace

OverlayView* KlMixBaseUI::showNote(const QString& text, QWidget* at) {
    if (note_) note_->dismiss();
    note_ = OverlayView::addOverlayViewWithTitle(text, at);
    if (!note_) return nullptr;
    note_->addOkButton();
    // The note took the window's keys; typing goes on in the control, and
    // the keys that end an edit there take the note away.
    if (auto* field = qobject_cast<VEditableTextField*>(at))
        field->takeKeyboardBackLater(note_);
    else if (auto* box = qobject_cast<QComboBox*>(at))
        takeKeyboardBackToBox(box, note_);
    return note_;
}

void KlMixBaseUI::refuseSurfaceValue(QWidget* control, const QString& name, const QString& why,
                                     const QString& logged) {
    const QString reason = QStringLiteral("%1: %2").arg(name, why);
    // The log writes numbers as files do, whatever the operator's notation.
    OmLogNoFlood(kOmLogWarning, "global surface value refused: %s: %s\n", qPrintable(name),
                 qPrintable(logged));
    showNote(reason, control);
    rereadMixes();
}

void KlMixBaseUI::onEditSurface(QObject* sender) {
    auto* field = qobject_cast<VEditableTextField*>(sender);
    if (!field) return;
    const QScopedValueRollback<QObject*> editing(editSender_, sender);
    if (note_) note_->dismiss();
    const bool width = field == toSurfaceWidth_;
    const NumberReader reader = KlMixFieldEditing::surfaceReader(width).arithmetic();
    const NumberReading reading = field->readNumber(reader);
    // A typo would otherwise become the smallest surface, sent at once.
    if (!reading.ok) {
        refuseSurfaceValue(field, width ? QStringLiteral("Surface width") : QStringLiteral("Surface height"),
                           reading.reason, reader.reasonForLog(field->text()));
        return;
    }
    services_->fieldEditing().onEditSurface(width, int(reading.integer()));
    rereadMixes();
}

void KlMixBaseUI::onSurfaceOption(QObject* sender) {
    const QScopedValueRollback<QObject*> editing(editSender_, sender);
    using C = KlMixFieldEditing::SurfaceControl;
    C control = C::Other;
    if (sender == toSurfaceWindow_) control = C::Window;
    else if (sender == toAutoResizeSurface_) control = C::AutoResize;
    else if (sender == toWindowScalePercent_surface_) control = C::WindowScaleSurface;
    else if (sender == toWindowScalePercent_default_) control = C::WindowScaleDefault;
    const auto* button = qobject_cast<QAbstractButton*>(sender);
    auto* combo = qobject_cast<QComboBox*>(sender);
    const QString text = combo ? combo->currentText() : QString();
    // A typo in a scale is said beside it, and the scale in use shown again.
    if (combo && (control == C::WindowScaleSurface || control == C::WindowScaleDefault)) {
        if (note_) note_->dismiss();
        const bool surface = control == C::WindowScaleSurface;
        const NumberReading reading =
            surface ? KlMixFieldEditing::surfaceScale(text) : KlMixFieldEditing::defaultScale(text);
        if (!reading.ok) {
            refuseSurfaceValue(combo,
                               surface ? QStringLiteral("Surface window scale")
                                       : QStringLiteral("Default window scale"),
                               reading.reason,
                               KlMixFieldEditing::scaleReader(surface).reasonForLog(text));
            return;
        }
    }
    services_->fieldEditing().onSurfaceOption(control, button && button->isChecked(), text);
    rereadMixes();
}

void KlMixBaseUI::showWindowScales() {
    const MixRectangle* surface = MixRectangle::mixRectangleAtIndex(0);
    if (!surface) return;
    const double surfaceScale = surface->screen_wscale() == 0 ? 1.0 : surface->screen_wscale();
    // A scale the server holds that is no percent ("garbage", "50.7") is
    // shown as it is: shown as the 100 it would be taken for, leaving the box
    // would send 100, a scale nobody chose.
    const QString held = KlOutputsIFDEFs::winScaleText();
    const NumberReading percent = held.trimmed().isEmpty()
                                      ? NumberReading{true, 0, {}}
                                      : NumberReader::integer(0, 100).read(held);
    const double defaultScale = !percent.ok || percent.value == 0 ? 1.0 : percent.value / 100.0;
    if (!keepsTypedText(toWindowScalePercent_surface_))
        showScale(toWindowScalePercent_surface_, windowScaleText(surfaceScale));
    if (!keepsTypedText(toWindowScalePercent_default_)) {
        showScale(toWindowScalePercent_default_, percent.ok ? windowScaleText(defaultScale) : held);
        shownWinScale_ = KlOutputsIFDEFs::knownWinScaleText();
    }
    if (percent.ok)
        toWindowScaleLabel2_->setText("=" + windowScaleText(surfaceScale * defaultScale) + "%");
    else
        toWindowScaleLabel2_->clear();
}

void KlMixBaseUI::showScale(QComboBox* box, const QString& text) {
    // The entry of the scale shown becomes the current one: a box left with
    // a text of its list that is not its current entry takes that entry as
    // picked, and would send it.
    if (const int entry = box->findText(text, Qt::MatchExactly); entry >= 0)
        box->setCurrentIndex(entry);
    box->setEditText(text);
}

bool KlMixBaseUI::scaleBoxEvent(HUDComboBox* box, QEvent* event) {
    const bool typed = box->lineEdit() && box->lineEdit()->isModified();
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || typed) return false;
        // Nothing typed: the box may show a scale the server no longer
        // holds, and sending it would be a choice the operator never made.
        // (The box would also have taken its text as a new entry.)
        const QScopedValueRollback<QObject*> editing(editSender_, box);
        showWindowScales();
        return true;
    }
    if (event->type() == QEvent::FocusOut && typed) {
        // Leaving the box ends its edit as Return does, as the number
        // fields beside it do; its own list opening, a note or another
        // window taking the keys for a while do not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            onSurfaceOption(box);
    }
    return false;
}
