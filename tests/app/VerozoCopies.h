#pragma once

// The built program started on an X display of its own with a small
// document, and the launches beside it that a desktop's menu or file manager
// starts: the copies found by their home, the operator's answers given with
// real X input.

#include "app/VerozoProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

inline QString number(int n) {
    return QString::number(n);
}

inline void clickAt(const OwnScreen& x, QPoint at) {
    x.run("xdotool", {"mousemove", number(at.x()), number(at.y()), "click", "1"});
}

// The program started on its own screen with a small document open in the
// Pixel Map tab, its editing column listed.
struct PixelMapProcess {
    explicit PixelMapProcess(QSize screen) : x(screen) {}

    // With `contents` for the document when given, else a small one.
    void start(const QVariantMap& contents = {}) {
        ASSERT_TRUE(x.up());
        document = home.filePath("Stage.pmap");
        if (contents.isEmpty()) {
            writeDocument(document);
        } else {
            QFile file(document);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*pmapDataWithDictionary(contents, true));
        }
        if (::testing::Test::HasFatalFailure()) return;
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        extra.insert("DISPLAY", x.display());
        startProgram(proc, home, QString(), QString(), QString(), extra, {document});
        ASSERT_TRUE(proc.waitForStarted(10000));
        const auto shown = [&](const QByteArray& text) {
            return showsDocument(document)(text) && EditingColumn(text).listed() &&
                   !linesStarting(text, "pmmap: ").isEmpty() &&
                   !linesStarting(text, "pmcontext: ").isEmpty();
        };
        out = waitForListing(proc, home, shown, contents.isEmpty() ? 40 : 240);
        ASSERT_TRUE(shown(out)) << out.constData();
    }
    // The listing's "pmcontext" line: source size | sample size | undo steps.
    static QList<QByteArray> context(const QByteArray& text) {
        return linesStarting(text, "pmcontext: ").value(0).split('|');
    }

    OwnScreen x;
    QTemporaryDir home, runtime;
    QString document;
    QProcess proc;
    QByteArray out;
};

// The running copies of the built program whose home is `home`: a launch
// from the desktop's menu finds them by their home and runtime folder.
inline QList<qint64> copiesIn(const QTemporaryDir& home) {
    QList<qint64> found;
    const QString program = QFileInfo(KELO_VEROZO).canonicalFilePath();
    const QByteArray ownHome = "HOME=" + home.path().toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || QFileInfo("/proc/" + entry + "/exe").symLinkTarget() != program) continue;
        QFile stat("/proc/" + entry + "/stat"), environment("/proc/" + entry + "/environ");
        if (!stat.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly)) continue;
        const QByteArray state = stat.readAll();
        if (state.mid(state.lastIndexOf(')') + 2, 1) == "Z") continue;
        if (environment.readAll().split('\0').contains(ownHome)) found << pid;
    }
    return found;
}

// Waits up to `seconds` for `done`, letting the machine run meanwhile.
template <typename Done>
inline bool waitUntil(Done done, int seconds) {
    for (int i = 0; i < seconds * 10 && !done(); ++i) QThread::msleep(100);
    return done();
}

// The operator answers the window titled `title` with `keys`. With no
// window manager a window another copy shows or closes meanwhile takes the
// keyboard as it likes: the keys go once the window has it.
inline void answerWindow(const OwnScreen& x, QString title, const QStringList& keys) {
    const QString name = "^" + title.replace("?", "\\?") + "$";
    const QByteArray id = x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", name})
                              .split('\n')
                              .value(0);
    for (int i = 0; i < 100; ++i) {
        x.run("xdotool", {"windowfocus", "--sync", QString::fromLatin1(id)});
        if (x.run("xdotool", {"getwindowfocus"}).trimmed() == id) break;
        QThread::msleep(100);
    }
    x.run("xdotool", QStringList{"key"} + keys);
}

inline bool asksToSave(const QByteArray& text) {
    return linesStarting(text, "modal: ").value(0) == "Save Pixel Map?";
}

inline bool widthIs(const QByteArray& text, const QByteArray& width) {
    return PixelMapProcess::context(text).value(0).startsWith(width + "x");
}

// The operator types `width` into the context pane's Width and presses
// Return: an unsaved edit.
inline void editWidth(PixelMapProcess& p, const QByteArray& width) {
    const QRect field = EditingColumn(p.out).controls.value("contextWidth");
    ASSERT_FALSE(field.isEmpty()) << p.out.constData();
    clickAt(p.x, field.center());
    p.x.run("xdotool", {"key", "ctrl+a"});
    p.x.run("xdotool", {"type", QString::fromUtf8(width)});
    p.x.run("xdotool", {"key", "Return"});
    p.out = waitForListing(
        p.proc, p.home, [&](const QByteArray& t) { return widthIs(t, width); }, 20);
    ASSERT_TRUE(widthIs(p.out, width)) << p.out.constData();
}

// A launch from the desktop's menu while `p` runs, with `arguments`.
inline void launchBeside(const PixelMapProcess& p, QProcess& launch, const QStringList& arguments = {}) {
    launch.setProcessEnvironment(p.proc.processEnvironment());
    launch.start(KELO_VEROZO, arguments);
    ASSERT_TRUE(launch.waitForStarted(10000));
}

// A second launch whose operator chooses Continue, and the running copy's
// question about its unsaved edit up.
inline void continueInASecondLaunch(PixelMapProcess& p, QProcess& second) {
    launchBeside(p, second);
    if (::testing::Test::HasFatalFailure()) return;
    // Return would take Cancel, its first button.
    answerWindow(p.x, "Open New Instance?", {"Tab", "space"});
    p.out = waitForListing(p.proc, p.home, asksToSave, 30);
    ASSERT_TRUE(asksToSave(p.out)) << p.out.constData();
}

// The copy's window moved to the middle of its `screen`, where a launch's
// window comes up too, and its controls listed where they stand now: a
// question over that window stands where a launch's window would.
inline void centreTheCopysWindow(PixelMapProcess& p, QSize screen) {
    const QByteArray title = linesStarting(p.out, "window: ").value(0);
    const QRect frame = p.x.windowFrame(title);
    ASSERT_FALSE(frame.isEmpty()) << p.out.constData();
    p.x.run("xdotool", {"search", "--name", "^" + QString::fromUtf8(title) + "$", "windowmove",
                        number((screen.width() - frame.width()) / 2),
                        number((screen.height() - frame.height()) / 2)});
    p.out = waitForListing(
        p.proc, p.home, [&](const QByteArray&) { return p.x.windowFrame(title) != frame; }, 10);
    p.out = waitForListing(
        p.proc, p.home, [](const QByteArray&) { return false; }, 2);
}

// The listing of the copy that replaced `p`, once `done` holds for it.
template <typename Done>
inline QByteArray freshListing(PixelMapProcess& p, Done done, int seconds) {
    QByteArray listing;
    waitUntil(
        [&] {
            QFile file(p.home.filePath("window.txt"));
            if (file.open(QIODevice::ReadOnly)) listing = file.readAll();
            return done(listing);
        },
        seconds);
    return listing;
}

// A copy that is still starting may not take the interrupt yet: one that
// inherited it ignored, as a run without job control starts everything,
// loses it until the copy sets its own handler. It is sent again each
// second until no copy is left.
inline void endFreshCopy(const PixelMapProcess& p) {
    int polls = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            const QList<qint64> copies = copiesIn(p.home);
            if (polls++ % 10 == 0)
                for (const qint64 pid : copies) ::kill(pid_t(pid), SIGINT);
            return copies.isEmpty();
        },
        30));
}

// Whether a window titled `title` shows on `x`. A search that meets a
// window as it is destroyed (a copy quitting, say) dies of the X error and
// finds nothing: a search that said anything on its error output is made
// again.
inline bool shows(const OwnScreen& x, const QString& title) {
    for (int attempt = 0;; ++attempt) {
        QByteArray errors;
        const QByteArray found =
            x.run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, &errors);
        if (!found.trimmed().isEmpty()) return true;
        if (errors.trimmed().isEmpty() || attempt == 20) return false;
        QThread::msleep(50);
    }
}

// Launch scripts still waiting for a copy to end before they start the
// program for `home`.
inline QList<qint64> relaunchesWaitingIn(const QTemporaryDir& home) {
    QList<qint64> found;
    const QByteArray program = QFileInfo(KELO_VEROZO).canonicalFilePath().toUtf8();
    const QByteArray ownHome = "HOME=" + home.path().toUtf8();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid ||
            QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == QString::fromUtf8(program))
            continue;
        QFile command("/proc/" + entry + "/cmdline"), environment("/proc/" + entry + "/environ");
        if (!command.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly)) continue;
        if (command.readAll().split('\0').contains(program) &&
            environment.readAll().split('\0').contains(ownHome))
            found << pid;
    }
    return found;
}

// The running copies of the program for `home`, or nothing while a relaunch
// still waits to start one. The relaunches are looked for first: one that
// starts its copy between the two looks is then seen as that copy, where
// the other order misses it in both and finds one copy too few.
inline std::optional<QList<qint64>> copiesSettledIn(const QTemporaryDir& home) {
    if (!relaunchesWaitingIn(home).isEmpty()) return std::nullopt;
    return copiesIn(home);
}
