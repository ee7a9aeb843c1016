#pragma once

// A key pressed as the windowing system would deliver it: to the widget
// that has the focus, else to the active window. Right after a window
// shows, neither may be set yet (there is no window manager in the tests),
// so `fallback` stands for the window the operator is looking at.

#include <QApplication>
#include <QTest>
#include <QWidget>

inline void pressKey(Qt::Key key, QWidget* fallback,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    if (!target) target = fallback;
    QTest::keyClick(target, key, modifiers);
}
