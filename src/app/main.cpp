#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloOpenFileHandOver.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloWindowProbe.h"
#include "app/NSApplicationEventCatcher.h"
#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "foundation/VTaskManager.h"
#include "platform/LibraryPaths.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"
#include "serverlink/KlE_Control_Status.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QOpenGLContext>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// How long a relaunch waits for the copy it replaces to let the lock go.
constexpr int kRelaunchLockWaitMs = 30000;
// A launch handing over a document shows that it waits after this long.
constexpr int kDocumentWaitShownMs = 2000;

// Written by the SIGINT handler, read on the main thread.
int gSigIntPipe[2] = {-1, -1};

void catch_int_signal(int) {
    static const char line[] = "\nKeloRemote - received SIGINT signal\n";
    [[maybe_unused]] auto n = write(STDOUT_FILENO, line, sizeof line - 1);
    const char byte = 1;
    n = write(gSigIntPipe[1], &byte, 1);
}

// Why the views' OpenGL widgets cannot draw here; null when they can. Qt
// lets such a widget be made on a platform that cannot compose it and then
// crashes at its first paint, so the platform is checked first.
QString openGLWidgetsProblem() {
    const QString platform = QGuiApplication::platformName();
    for (const char* without : {"offscreen", "minimal", "minimalegl", "vnc", "linuxfb"})
        if (platform == QLatin1String(without))
            return QStringLiteral("the \"%1\" platform has no OpenGL widgets").arg(platform);
    QOpenGLContext context;
    if (!context.create())
        return QStringLiteral("no OpenGL context can be made on \"%1\"").arg(platform);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread or large tree exists.
    if (!ProcessHeap::configure()) std::fputs("KeloRemote - heap thresholds not set\n", stderr);
    umask(2);

    NSApplicationEventCatcher app(argc, argv);
    // Gone before the application object: work still running on the pool
    // at the end hands its outcome to the main thread through that object,
    // and must not find it half destroyed.
    struct PoolDrain {
        ~PoolDrain() { WorkPool::waitForDone(); }
    } poolDrain;
    OmLog::holdQuietLinesUntilOpened();
    QCoreApplication::setApplicationName("KeloRemote");
    QCoreApplication::setApplicationVersion(QStringLiteral(KELO_VERSION));
    if (const QString problem = openGLWidgetsProblem(); !problem.isNull()) {
        std::fprintf(stderr,
                     "KeloRemote - cannot start: %s (use an X display, e.g. QT_QPA_PLATFORM=xcb)\n",
                     qPrintable(problem));
        return 1;
    }

    // The controller answers the crash and second-instance questions, so it
    // and the wiring come before the task manager's checks.
    KeloRemote remote(std::make_unique<KeloRemoteSettings>());
    KeloCompositionRoot root(remote.frontEnd());
    if (!root.install()) return 1;

    QStringList documents;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        if (argument.endsWith(".pmap", Qt::CaseInsensitive)) documents << argument;

    // A relaunch that finds another copy running lost a race with another
    // relaunch: it hands its documents over and asks nobody anything.
    const bool relaunched = qEnvironmentVariableIsSet(KeloRemote::kRelaunchedVariable);
    qunsetenv(KeloRemote::kRelaunchedVariable);
    VTaskManager& tasks = VTaskManager::sharedTaskManager();
    const QString handOverPath = KeloOpenFileHandOver::socketPathFor(tasks.instanceLockPath());
    tasks.checkCrashLog();
    // A relaunch waits for the copy it replaces to let the instance lock go:
    // that copy's process may outlive its last window by a moment. It gives
    // way only to another copy that runs and answers.
    bool anotherAnswers = false;
    if (tasks.mWarnOtherApp() != 0 && relaunched) {
        QElapsedTimer waited;
        waited.start();
        while (!tasks.retakeInstanceLock() && waited.elapsed() < kRelaunchLockWaitMs) {
            QLocalSocket probe;
            probe.connectToServer(handOverPath);
            if ((anotherAnswers = probe.waitForConnected(200))) break;
            QThread::msleep(200);
        }
    }
    if (tasks.mWarnOtherApp() != 0) {
        // Said in a window too: a launch from a menu or a file manager has
        // no terminal to read.
        const auto refuse = [&remote](const QString& title, const QString& text) {
            std::fprintf(stderr, "KeloRemote - %s\n", qPrintable(text));
            remote.runAlert({false, title, text, {QStringLiteral("OK")}});
        };
        // A document opened from the file manager goes to the running copy.
        // A copy that answered is alive and may hold unsaved work: only one
        // that gave no answer at all is offered to be replaced.
        const auto handOver = [&](int connectMs, bool* answered) {
            bool ending = false;
            QElapsedTimer waited;
            waited.start();
            const QStringList taken = KeloOpenFileHandOver::send(
                handOverPath, documents, connectMs, answered, &ending,
                [&](const QByteArray&, qint64 silentMs) {
                    if (waited.elapsed() >= kDocumentWaitShownMs)
                        remote.showWaiting(
                            QStringLiteral("Waiting for the running instance of "
                                           "Verozo to take the document."));
                    return silentMs < KeloOpenFileHandOver::kQuitSilenceMs;
                });
            remote.showWaiting({});
            QStringList refused;
            for (const QString& document : documents)
                if (!taken.contains(QDir::cleanPath(QFileInfo(document).absoluteFilePath())))
                    refused << document;
            if (refused.isEmpty()) return 0;
            refuse(QStringLiteral("Document Not Opened"),
                   QStringLiteral("The running instance of Verozo did not take %1%2.")
                       .arg(refused.join(QStringLiteral(", ")),
                            ending ? QStringLiteral(": it is quitting") : QString()));
            return 1;
        };
        if (!documents.isEmpty()) {
            bool answered = false;
            // The copy that won the race may still be starting up.
            const int status = handOver(relaunched ? 30000 : 5000, &answered);
            if (answered || relaunched) return status;
        }
        if (relaunched && anotherAnswers) {
            std::fputs("KeloRemote - another copy runs already; this relaunch ends\n", stderr);
            return 0;
        }
        if (relaunched) {
            // Nothing would run, and nobody would know.
            refuse(QStringLiteral("Verozo Did Not Start"),
                   QStringLiteral("Verozo could not start again: another process still holds its "
                                  "instance lock %1 and does not answer.")
                       .arg(tasks.instanceLockPath()));
            return 1;
        }
        // The documents go with the fresh copy, started once this one and
        // the copy it replaces are gone.
        switch (tasks.warnOtherApp()) {
            case VTaskManager::OtherApp::Relaunched:
                remote.relaunchIfAsked(documents);
                return 0;
            case VTaskManager::OtherApp::Cancelled:
                return 0;
            case VTaskManager::OtherApp::KeptOpen:
                return 1;
            case VTaskManager::OtherApp::Replaced: {
                // The copy asked about is gone, and another launch's copy
                // runs in its place: the documents go to that one.
                bool answered = false;
                if (!documents.isEmpty()) return handOver(30000, &answered);
                // A fresh copy runs, as Continue asked, though not this one's.
                refuse(QStringLiteral("Verozo Was Started Meanwhile"),
                       QStringLiteral("Another launch replaced the running instance of Verozo "
                                      "meanwhile. This launch started no instance of its own."));
                return 0;
            }
        }
        return 1;
    }

    // Where the task manager collects it: under the server root folder when
    // this machine has one, else in the user's log folder.
    const QString rootLogs = tasks.rootLogsPath();
    OmLog log(rootLogs.isEmpty() ? libraryPath("~/Library/Logs/KeloRemote") : rootLogs,
              "Kelo Verozo %s starting up...\n", KELO_VERSION);
    log.setLoggingTag("Verozo");
    KeloPrintfLog::setPrefixWithTime(true);

    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSigIntPipe) != 0) {
        OmLog::log(kOmLogError, "Cannot create the SIGINT pipe\n");
        return 1;
    }
    std::signal(SIGINT, catch_int_signal);
    // A copy started by a launch that has since ended writes its log to a
    // closed pipe: that write fails, it must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    QSocketNotifier sigInt(gSigIntPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigInt, &QSocketNotifier::activated, [&] {
        char byte;
        [[maybe_unused]] auto n = read(gSigIntPipe[0], &byte, 1);
        log.i("KeloRemote - received SIGINT signal\n");
        // A quit asked while a document opens or a modal window is up is
        // refused by them and would be lost: it waits for both to be done,
        // as a quit handed over by a later launch does.
        auto* quitting = new QTimer(&app);
        quitting->setInterval(250);
        QObject::connect(quitting, &QTimer::timeout, &app, [quitting, &remote] {
            if (QApplication::activeModalWidget() || remote.pixelMapIsOpening()) return;
            quitting->deleteLater();
            QCoreApplication::quit();
        });
        quitting->start();
    });

    KlE_Control_Status* link = KlE_Control_Status::defaultObject();
    KeloRemoteTick& tick = root.startLink(*link, log);
    remote.awakeFromNib(*link, tick, QCoreApplication::applicationVersion(),
                        applicationBundlePath());
    remote.mainWindow()->show();
    remote.applicationDidFinishLaunching(applicationBundlePath());
    auto openDocument = [&remote](const QString& path) {
        KeloMainWindow* window = remote.mainWindow();
        remote.selectTab(KeloMainWindow::kPixelMapTab);
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        remote.applicationOpenFile(path);
    };
    for (const QString& document : documents) openDocument(document);
    KeloOpenFileHandOver handOver;
    handOver.setWorkState([&remote] {
        return KeloOpenFileHandOver::WorkState{remote.pixelMapIsSaving(),
                                               remote.pixelMapHasUnsavedWork()};
    });
    // A document handed over while another one opens waits its turn: the
    // open in progress would refuse it.
    handOver.listen(
        handOverPath, openDocument,
        [&remote] {
            return QApplication::activeModalWidget() != nullptr || remote.pixelMapIsOpening();
        },
        [&remote] { return remote.quitCommand(); });
    remote.setQuitQuestionWatch([&handOver](bool up) { handOver.quitQuestion(up); });
    KeloWindowProbe probe(remote);
    probe.setHandOverWaiting([&handOver] { return handOver.waitingDocuments(); });
    probe.start();
    tick.start();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        handOver.ending();
        tick.stop();
        remote.applicationShouldTerminate();
        link->stopTimerAndCloseSockets();
        log.flush();
    });
    const int status = app.exec();
    remote.setQuitQuestionWatch({});
    remote.relaunchIfAsked();
    return status;
}
