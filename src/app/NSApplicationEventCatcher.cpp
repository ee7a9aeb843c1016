#include "app/NSApplicationEventCatcher.h"

#include "app/KeloStatusLine.h"
#include "foundation/OmLog.h"
#include "hud/controls/NumberField.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/WindowUtilities.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <exception>

int gVAppCancelAction = kAppCancelNone;

namespace {

QPointer<QWidget> sExcludedResponder;  // main thread only

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A single-line field: what a click elsewhere ends the editing of. An
// editable combo or a spin box holds the focus for its line edit.
bool isFieldEditor(const QWidget* widget) {
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// A control whose value the wheel steps; a scroll bar scrolls.
bool isWheelStepped(const QObject* object) {
    return qobject_cast<const QAbstractSpinBox*>(object) ||
           qobject_cast<const QComboBox*>(object) ||
           (qobject_cast<const QAbstractSlider*>(object) &&
            !qobject_cast<const QScrollBar*>(object));
}

bool isTextView(const QWidget* widget) {
    return isFieldEditor(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

bool isChildWindowOf(const QWidget* clicked, const QWidget* window) {
    if (!clicked || clicked == window) return false;
    for (const QWidget* w = clicked->parentWidget(); w; w = w->parentWidget())
        if (w->window() == window) return true;
    return false;
}

// True when the modal window `modal` holds `window` back: every other window
// for one modal to the application, or modal to its window with no parent
// window; else the windows it stands over. Never a window of its own.
bool blocks(const QWidget* modal, const QWidget* window) {
    if (!modal || !modal->isModal() || modal == window || isChildWindowOf(window, modal))
        return false;
    return modal->windowModality() == Qt::ApplicationModal || !modal->parentWidget() ||
           isChildWindowOf(modal, window);
}

// Ends the editing of `field` as a resigning first responder would; a field
// of an inactive window gets no focus-out of its own, so it is sent one.
// Taking the value may rebuild the pane that holds the field.
void endEditing(QWidget* field) {
    const QPointer<QWidget> guard(field);
    const bool hadFocus = field->hasFocus();
    field->clearFocus();
    if (!hadFocus && guard) {
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(field, &out);
    }
}

// Notes the windows a field says something in while it takes what it
// shows: a pop-over pointing at it, or an alert.
class WordWatcher : public QObject {
public:
    WordWatcher() { qApp->installEventFilter(this); }
    ~WordWatcher() override { qApp->removeEventFilter(this); }
    bool said() const { return said_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow() &&
                (qobject_cast<const OverlayView*>(window) || qobject_cast<const QDialog*>(window)))
                said_ = true;
        }
        return false;
    }

private:
    bool said_ = false;
};

}  // namespace

NSApplicationEventCatcher::NSApplicationEventCatcher(int& argc, char** argv)
    : QApplication(argc, argv) {
    HUDThemeKeloWindow::initApplicationAppearance();
    // An application filter sees each widget a wheel event passes on its
    // way up, so a control can let it go on to the pane that scrolls.
    installEventFilter(this);
}

bool NSApplicationEventCatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Polish:
            // Qt hands the focus to these on a wheel turn over them, which
            // would let them take the wheel meant for the pane.
            if (isWheelStepped(watched)) {
                auto* control = static_cast<QWidget*>(watched);
                if (control->focusPolicy() == Qt::WheelFocus)
                    control->setFocusPolicy(Qt::StrongFocus);
            }
            break;
        case QEvent::Wheel:
            if (isWheelStepped(watched) && !static_cast<QWidget*>(watched)->hasFocus()) {
                event->ignore();
                return true;
            }
            break;
        default:
            break;
    }
    return QApplication::eventFilter(watched, event);
}

bool NSApplicationEventCatcher::notify(QObject* receiver, QEvent* event) {
    // The window system's own objects see the press before the widget does;
    // the check runs once, for the widget.
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress ||
         type == QEvent::KeyRelease) &&
        receiver->isWidgetType()) {
        // The value taken may rebuild the pane the click landed in: a
        // receiver gone with it gets nothing.
        const QPointer<QObject> guard(receiver);
        checkViewFocus(receiver, event);
        if (!guard) return true;
    }
    return dispatch(receiver, event);
}

bool NSApplicationEventCatcher::sendEventDirectly(QObject* receiver, QEvent* event) {
    const QPointer<QObject> guard(receiver);
    checkViewFocus(receiver, event);
    if (!guard) return true;
    return dispatch(receiver, event);
}

bool NSApplicationEventCatcher::dispatch(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportException(QString::fromLocal8Bit(e.what()), steadySeconds());
    } catch (...) {
        reportException("unknown exception", steadySeconds());
    }
    return false;
}

void NSApplicationEventCatcher::setExcludedResponder(QWidget* responder) {
    sExcludedResponder = responder;
}

void NSApplicationEventCatcher::checkViewFocus(QObject* receiver, const QEvent* event) {
    gVAppCancelAction = kAppCancelNone;
    if (event->type() != QEvent::MouseButtonPress) return;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return;
    const QPoint global = mouse->globalPosition().toPoint();

    gVAppCancelAction = kAppCancelExamining;
    // Ending one field's editing can delete any widget, top-level ones
    // included (a pane rebuilt with its pop-ups): everything held across a
    // step is guarded.
    const QPointer<QWidget> clicked =
        receiver && receiver->isWidgetType() ? static_cast<QWidget*>(receiver)->window() : nullptr;
    QPointer<QWidget> kept;
    if (clicked) {
        gVAppCancelAction = kAppCancelClickElsewhere;
        QWidget* first = clicked->focusWidget();
        if (first && first != sExcludedResponder) sExcludedResponder = nullptr;
        if (first && isTextView(first)) {
            if (first->rect().contains(first->mapFromGlobal(global))) {
                kept = first;
            } else {
                QWidget* hit = clicked->childAt(clicked->mapFromGlobal(global));
                if (!hit || hit == clicked) {
                    gVAppCancelAction = kAppCancelBackground;
                } else {
                    gVAppCancelAction = kAppCancelClickElsewhere;
                    if (first == sExcludedResponder) kept = first;
                }
            }
        }
    }

    for (const QPointer<QWidget>& window : guardedTopLevelWidgets()) {
        if (!window) continue;
        QWidget* field = window->focusWidget();
        if (!field || field == window || field == kept || !isFieldEditor(field)) continue;
        // A click in the window's own pop-up is part of the editing.
        if (isChildWindowOf(clicked, window)) {
            gVAppCancelAction = kAppCancelNone;
            return;
        }
        // So is a click in an alert that holds the window back: the editing
        // goes on once it is answered. Ended here, a field whose value
        // opened the alert took it again and opened a second alert over the
        // first, whose button never got the click.
        if (blocks(clicked, window)) continue;
        const bool elsewhere = window != clicked && gVAppCancelAction == kAppCancelClickElsewhere;
        if (elsewhere) gVAppCancelAction = kAppCancelExamining;
        endEditing(field);
        if (elsewhere) gVAppCancelAction = kAppCancelClickElsewhere;
    }
    gVAppCancelAction = kAppCancelNone;
}

bool NSApplicationEventCatcher::endFieldEditing() {
    bool refused = false;
    // Fields other than NumberField say a refusal on the status line, in
    // red: one said while they took what they show is one too. Looked up
    // afresh, since ending an editing may close a window.
    const auto refusalsShown = [] {
        int shown = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            for (const KeloStatusLine* line : window->findChildren<KeloStatusLine*>())
                shown += line->refusalsShown();
        return shown;
    };
    const int shownBefore = refusalsShown();
    // Others say it in a window of their own, as the Preferences rows do.
    const WordWatcher words;
    for (const QPointer<QWidget>& window : guardedTopLevelWidgets()) {
        if (!window) continue;
        QWidget* field = window->focusWidget();
        if (!field || field == window || !isFieldEditor(field)) continue;
        QMetaObject::Connection refusal;
        if (auto* number = qobject_cast<NumberField*>(field))
            refusal =
                QObject::connect(number, &NumberField::refused, [&refused] { refused = true; });
        gVAppCancelAction = kAppCancelClickElsewhere;
        endEditing(field);
        gVAppCancelAction = kAppCancelNone;
        QObject::disconnect(refusal);
    }
    return !refused && !words.said() && refusalsShown() == shownBefore;
}

bool NSApplicationEventCatcher::reportException(const QString& text, double now) {
    std::fprintf(stderr, "exception: %s\n", qPrintable(text));
    const int before = sOtherExceptionCount_++;
    if (before >= kAlwaysLogged && now - sOtherExceptionOccurred_ < kQuietSeconds) return false;
    sOtherExceptionOccurred_ = now;
    OmLogNoFlood(kOmLogError, "exception: %s\n", qPrintable(text));
    return true;
}
