#pragma once

// X displays of a test's own: one for a program started as its own process,
// and the desktop an operator has, a window manager included, for a case
// that needs windows stacked as a desktop stacks them (the suite's shared
// display has no window manager: there a window stays where it was mapped,
// whatever it floats above or is transient for).
//
//     TEST(Suite, Name) {
//         KELO_ON_OWN_DESKTOP();      // the rest runs on a desktop of its own
//         ...
//         EXPECT_TRUE(ownscreen::standsAbove(notice, panel));
//     }
//
// Outside, the macro runs this one case again on that desktop and passes or
// fails with it; where the suite promises its tools (KELO_REQUIRE_NETNS=1) a
// machine without them fails rather than skips.

#include "support/RunCaseAgain.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// An X server of its own with one screen of `size`, for a program that must
// see that screen, with a window manager when asked; stopped with the object.
class OwnScreen {
public:
    enum Desk { kBare, kWindowManager };

    explicit OwnScreen(QSize size, Desk desk = kBare) {
        // Without -noreset the server starts over when its last client
        // leaves, as the program does when it quits; a relaunched copy that
        // connects meanwhile is accepted and then never served, and hangs
        // opening the display.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0",
                             QString::asprintf("%dx%dx24", size.width(), size.height())});
        for (int i = 0; i < 100 && !xvfb_.canReadLine(); ++i) xvfb_.waitForReadyRead(100);
        display_ = ":" + QString::fromLatin1(xvfb_.readLine().trimmed());
        if (desk == kWindowManager && up()) startWindowManager();
    }
    ~OwnScreen() {
        if (wm_.state() != QProcess::NotRunning) {
            wm_.terminate();
            wm_.waitForFinished(5000);
        }
        xvfb_.terminate();
        xvfb_.waitForFinished(5000);
    }
    OwnScreen(const OwnScreen&) = delete;
    OwnScreen& operator=(const OwnScreen&) = delete;

    bool up() const { return display_.size() > 1; }
    // The window manager runs and manages the screen.
    bool managed() const { return managed_; }
    const QString& display() const { return display_; }
    // What an X tool run on this screen prints; what it says of errors in
    // `errors`, when given.
    QByteArray run(const QString& tool, const QStringList& arguments,
                   QByteArray* errors = nullptr) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start(tool, arguments);
        p.waitForFinished(10000);
        if (errors) *errors = p.readAllStandardError();
        return p.readAllStandardOutput();
    }
    // The frame of the top-level window titled `title`, as the X server
    // places it on the screen.
    QRect windowFrame(const QByteArray& title) const { return windowFrames(title).value(0); }
    // The frames of every top-level window titled `title`.
    QList<QRect> windowFrames(const QByteArray& title) const {
        static const QRegularExpression geometry(
            R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
        QList<QRect> frames;
        for (const QByteArray& line : run("xwininfo", {"-root", "-tree"}).split('\n')) {
            if (!line.contains('"' + title + '"')) continue;
            const QRegularExpressionMatch m = geometry.match(QString::fromUtf8(line));
            if (m.hasMatch())
                frames << QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(),
                                m.captured(2).toInt());
        }
        return frames;
    }

private:
    void startWindowManager() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        // A home of its own: none of the machine user's configuration, and
        // its log goes with the screen.
        env.insert("HOME", wmHome_.path());
        env.remove("XDG_CONFIG_HOME");
        env.remove("XDG_CACHE_HOME");
        wm_.setProcessEnvironment(env);
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.start("openbox", {"--sm-disable"});
        if (!wm_.waitForStarted(10000)) return;
        // Managing once it names itself on the root window.
        for (int i = 0; i < 100 && !managed_; ++i) {
            managed_ = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
            if (!managed_) QThread::msleep(100);
        }
    }

    QProcess xvfb_;
    QTemporaryDir wmHome_;
    QProcess wm_;
    QString display_;
    bool managed_ = false;
};

namespace ownscreen {

inline constexpr const char* kOnDesktopVariable = "KELO_ON_OWN_DESKTOP";

inline bool onDesktop() {
    return std::getenv(kOnDesktopVariable) != nullptr;
}

inline bool required() {
    const char* value = std::getenv("KELO_REQUIRE_NETNS");
    return value && std::strcmp(value, "1") == 0;
}

// What an X tool prints about this process's display.
inline QByteArray runTool(const QString& tool, const QStringList& arguments) {
    QProcess p;
    p.start(tool, arguments);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// The program's managed windows as the window manager stacks them, lowest
// first (X window ids).
inline QList<qulonglong> stackingOrder() {
    QList<qulonglong> ids;
    const QByteArray line = runTool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto m = id.globalMatch(QString::fromLatin1(line)); m.hasNext();)
        ids << m.next().captured().toULongLong(nullptr, 16);
    return ids;
}

// True when the window manager stacks `upper` above `lower`, both shown.
inline bool standsAbove(const QWidget* upper, const QWidget* lower) {
    const QList<qulonglong> order = stackingOrder();
    const qsizetype u = order.indexOf(qulonglong(upper->winId()));
    const qsizetype l = order.indexOf(qulonglong(lower->winId()));
    return u >= 0 && l >= 0 && u > l;
}

// The operator's click at `at` in `widget`, given through the X server as
// the mouse gives it: the window manager sees it too.
inline void click(const QWidget* widget, QPoint at) {
    const QPoint global = widget->mapToGlobal(at);
    runTool("xdotool", {"mousemove", "--sync", QString::number(global.x()),
                        QString::number(global.y()), "click", "1"});
}

// Keys typed as the keyboard gives them, to the window that has the focus:
// text, or key names ("Return", "ctrl+a").
inline void type(const QString& text) {
    runTool("xdotool", {"type", "--delay", "20", "--", text});
}
inline void key(const QString& name) {
    runTool("xdotool", {"key", name});
}

// Runs the current case again on a desktop of its own (a 1280 x 1024 screen
// and a window manager); what it printed goes to `output`. The exit status;
// -1 when it could not run, with the reason in `output`.
inline int runCurrentCaseOnDesktop(QString* output) {
    if (QStandardPaths::findExecutable("openbox").isEmpty() ||
        QStandardPaths::findExecutable("xprop").isEmpty()) {
        *output = QStringLiteral("needs openbox and xprop (scripts/install-deps.sh installs them)");
        return -1;
    }
    OwnScreen desk(QSize(1280, 1024), OwnScreen::kWindowManager);
    if (!desk.managed()) {
        *output = QStringLiteral("Xvfb with openbox did not start");
        return -1;
    }
    QProcessEnvironment environment;
    environment.insert(QString::fromLatin1(kOnDesktopVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), desk.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return runCurrentCaseAgain({}, environment, output);
}

}  // namespace ownscreen

// In a test body: the rest of the body runs on a desktop of its own, with a
// window manager. Outside, runs this case there and ends with its result.
#define KELO_ON_OWN_DESKTOP()                                                 \
    do {                                                                      \
        if (!ownscreen::onDesktop()) {                                        \
            QString output_;                                                  \
            const int status_ = ownscreen::runCurrentCaseOnDesktop(&output_); \
            if (status_ < 0 && output_.startsWith(QLatin1String("needs "))) { \
                if (ownscreen::required()) FAIL() << output_.toStdString();   \
                GTEST_SKIP() << output_.toStdString();                        \
            }                                                                 \
            EXPECT_EQ(status_, 0) << output_.toStdString();                   \
            return;                                                           \
        }                                                                     \
    } while (0)
