#pragma once

// A key pressed as the windowing system would deliver it: to the widget
// that has the focus, else to the active window. Right after a window
// shows, neither may be set yet (there is no window manager in the tests),
// so `fallback` stands for the window the operator is looking at.

#include <QApplication>
#include <QTest>
#include <QWidget>

inline QWidget* keyboardWidget(QWidget* fallback) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    return target ? target : fallback;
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
