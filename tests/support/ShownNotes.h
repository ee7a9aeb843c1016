#pragma once

// The notes (overlay views) standing over the program's windows, and the
// standing notices, as the operator reads them.

#include "hud/views/OverlayView.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWindow>

#include <functional>

// The texts of the notes shown, in no particular order.
inline QStringList notesShown() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible())
            for (OverlayTextField* text : note->findChildren<OverlayTextField*>())
                out << text->attributedStringValue().string();
    return out;
}

// A note on show, or null.
inline OverlayView* noteShown() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible()) return note;
    return nullptr;
}

// Every note on show taken away, as its button would.
inline void dismissNotes() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible()) note->dismiss();
}

// The standing notice of that object name once it is on the screen (its
// window mapped and drawn), or null.
inline QMessageBox* noticeOnScreen(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == objectName &&
                                                       box->isVisible() && box->windowHandle() &&
                                                       box->windowHandle()->isExposed())
            return box;
    return nullptr;
}

// Lets the program run by its own event loop alone, no input given and
// nothing polled or sent by hand, until `shown()` holds after one of its
// events, or `ms` have passed; whether it held. What is shown from a path
// that waits for input, or for a loop nobody wakes, never shows here.
template <typename Pred>
bool waitWithoutInput(Pred shown, int ms) {
    if (shown()) return true;
    QEventLoop loop;
    bool held = false;
    struct Watch : QObject {
        std::function<void()> check;
        bool eventFilter(QObject*, QEvent*) override {
            check();
            return false;
        }
    } watch;
    watch.check = [&] {
        if (!held && shown()) {
            held = true;
            loop.quit();
        }
    };
    qApp->installEventFilter(&watch);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&watch);
    return held || shown();
}
