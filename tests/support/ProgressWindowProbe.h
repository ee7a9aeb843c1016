#pragma once

// Long work as the operator meets it in the program's tests: a file chosen
// by typing its path into the file dialog the work starts from, and the
// progress window the work runs under, found, waited for and canceled with
// the key the windowing system sends.

#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "support/KeyEvents.h"
#include "support/ProcessUntil.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// `openDialog` brings up a file dialog; the path is typed into its focused
// name field and, after a second of ticks, Return pressed.
inline void typeIntoTheFileDialog(const QString& path, const std::function<void()>& openDialog) {
    bool typed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        if (!dialog || typed) return;
        // No window manager here: the dialog is made the active window as a
        // click on it would; its file-name field has the focus then.
        QApplication::setActiveWindow(dialog);
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != dialog) return;
        typed = true;
        poll.stop();
        QTest::keyClicks(focusedWidget(), path);
        runFor(1100);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
    });
    poll.start(50);
    openDialog();
    ASSERT_TRUE(processUntil([&] { return typed && !QApplication::activeModalWidget(); }, 10000));
}

inline HUDProgressWindow* progressWindowShownOrNot() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<HUDProgressWindow*>(w)) return p;
    return nullptr;
}

inline HUDProgressWindow* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<HUDProgressWindow*>(w); p && p->isVisible()) return p;
    return nullptr;
}

// The progress window titled `title` once it shows, after `meanwhile` and
// 300 ms of the program running (ticks and the link included); null when it
// never showed or the work ended within that time, too soon to be canceled.
inline QPointer<HUDProgressWindow> progressAfterAWhile(const QString& title,
                                                       const std::function<void()>& meanwhile = {}) {
    if (!processUntil([] { return progressWindow() != nullptr; }, 5000)) {
        ADD_FAILURE() << "no progress window showed";
        return nullptr;
    }
    QPointer<HUDProgressWindow> progress = progressWindow();
    EXPECT_EQ(progress->windowTitle(), title);
    if (meanwhile) meanwhile();
    runFor(300);
    return progress;
}

// Esc pressed as the windowing system sends it; true once the window is gone
// and 1.5 s have passed for anything the work could still have sent.
inline bool cancelWithEsc(HUDProgressWindow* progress) {
    pressKey(Qt::Key_Escape, progress);
    const bool gone = processUntil([] { return progressWindow() == nullptr; }, 10000);
    runFor(1500);
    return gone;
}

// Esc pressed in the progress window once `reached()` holds and the window
// shows, after 300 ms more of the program running, as an operator who saw
// it first; its title checked against `title`, and `*canceled` set then.
// The watch runs for as long as the returned timer lives.
inline std::unique_ptr<QTimer> escOnceReached(std::function<bool()> reached, const QString& title,
                                              bool* canceled) {
    auto watch = std::make_unique<QTimer>();
    QTimer* timer = watch.get();
    QObject::connect(timer, &QTimer::timeout, [timer, reached = std::move(reached), title, canceled] {
        if (!reached() || !progressWindow()) return;
        timer->stop();
        QTimer::singleShot(300, [title, canceled] {
            if (HUDProgressWindow* progress = progressWindow()) {
                EXPECT_EQ(progress->windowTitle(), title);
                pressKey(Qt::Key_Escape, progress);
                *canceled = true;
            }
        });
    });
    timer->start(20);
    return watch;
}
