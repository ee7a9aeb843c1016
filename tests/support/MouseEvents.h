#pragma once

// Mouse sequences sent straight to a widget, in the order a windowing system
// delivers them; QTest's double click and its move (which takes no
// modifiers) do not give that offscreen.

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

inline void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

inline void doubleClick(QWidget* w, QPoint at) {
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
}

// A move with the left button held.
inline void drag(QWidget* w, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
    sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
}

// The pointer moved onto a widget as the X server moves it. QTest's move
// only warps the pointer and takes what has come: on a busy machine the
// server's motion comes later, and none comes where the pointer already
// stands. The move is delivered here all the same; the server's, when it
// comes, finds the widget where it is.
inline void pointTo(QWidget* w, QPoint at) {
    QCursor::setPos(w->mapToGlobal(at));
    QTest::mouseMove(w, at);
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, QApplication::mouseButtons());
}
