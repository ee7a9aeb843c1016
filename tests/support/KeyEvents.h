#pragma once

// A key pressed as the windowing system would deliver it: to the widget
// that has the focus, else to the active window. Right after a window
// shows, neither may be set yet (there is no window manager in the tests),
// so `fallback` stands for the window the operator is looking at.

#include "support/ProcessUntil.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// Where a key goes that finds no widget to take it: QTest would end the
// whole program on a null widget, every case after it unrun. Belongs to no
// window, so the key does nothing.
inline QWidget* keySink() {
    static QWidget* sink = new QWidget;
    return sink;
}

inline QWidget* keyboardWidget(QWidget* fallback) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) target = fallback;
    if (!target) {
        ADD_FAILURE() << "a key was sent with no widget focused, no window active and none given";
        return keySink();
    }
    return target;
}

// The widget that has the keyboard focus, for a key typed into it. The
// focus may come a moment late (a window just shown or back from an alert
// hears of it from the X server): it is waited for. Where it does not come
// the case fails saying so, and the key goes nowhere.
inline QWidget* focusedWidget(int ms = 3000) {
    if (!processUntil([] { return QApplication::focusWidget() != nullptr; }, ms)) {
        ADD_FAILURE() << "a key was sent with no widget focused (another window on the display "
                         "may have the keyboard)";
        return keySink();
    }
    return QApplication::focusWidget();
}

// `widget` takes the keyboard focus as the operator's click into its window
// gives it, again when another window took it meanwhile (a closed alert, a
// window of another program on the display); false when it has not within
// `ms`.
inline bool focusOn(QWidget* widget, int ms = 5000) {
    return processUntil(
        [widget] {
            if (QApplication::focusWidget() == widget) return true;
            QWidget* window = widget->window();
            if (QApplication::activeWindow() != window) {
                window->activateWindow();
                QApplication::setActiveWindow(window);
            }
            widget->setFocus(Qt::MouseFocusReason);
            return QApplication::focusWidget() == widget;
        },
        ms);
}

inline void pressKey(Qt::Key key, QWidget* fallback,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(keyboardWidget(fallback), key, modifiers);
}

// A modifier key held down, and let go, as two separate events (a key
// held during a drag). Each event carries the modifiers held before it, as
// the windowing system gives them; Qt counts the key's own in or out.
inline Qt::KeyboardModifier modifierOf(Qt::Key key) {
    switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        default:
            return Qt::NoModifier;
    }
}

inline void holdKey(Qt::Key key, QWidget* fallback, Qt::KeyboardModifiers alreadyHeld = {}) {
    QTest::keyPress(keyboardWidget(fallback), key, alreadyHeld);
}

inline void letGoKey(Qt::Key key, QWidget* fallback, Qt::KeyboardModifiers stillHeld = {}) {
    QTest::keyRelease(keyboardWidget(fallback), key, stillHeld | modifierOf(key));
}
