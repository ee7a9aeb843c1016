#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloOpenFileHandOver.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloSecondLaunch.h"
#include "app/KeloWindowProbe.h"
#include "app/NSApplicationEventCatcher.h"
#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "foundation/VInstanceLock.h"
#include "foundation/VTaskManager.h"
#include "foundation/VWindowClaims.h"
#include "platform/BoundedRegularFile.h"
#include "platform/LibraryPaths.h"
#include "platform/ProcessEnd.h"
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Written by the SIGINT and SIGTERM handler, read on the main thread: the
// number of the signal, one byte each.
int gQuitSignalPipe[2] = {-1, -1};

void catch_quit_signal(int sig) {
    static const char interrupt[] = "\nKeloRemote - received SIGINT signal\n";
    static const char terminate[] = "\nKeloRemote - received SIGTERM signal\n";
    const bool term = sig == SIGTERM;
    [[maybe_unused]] auto n = write(STDOUT_FILENO, term ? terminate : interrupt,
                                    (term ? sizeof terminate : sizeof interrupt) - 1);
    const char byte = char(sig);
    n = write(gQuitSignalPipe[1], &byte, 1);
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
    // Before anything is written: a launch whose standard error is a closed
    // pipe (its terminal gone, a copy whose launch has ended) must still
    // say in a window what it says there, and a write that fails must not
    // end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread or large tree exists.
    if (!ProcessHeap::configure()) std::fputs("KeloRemote - heap thresholds not set\n", stderr);
    umask(2);

    NSApplicationEventCatcher app(argc, argv);
    // The application object took LC_NUMERIC from the environment; texts for
    // servers, documents and logs are in the C notation whatever it says
    // (the formatters hold to it themselves too), fields go through QLocale.
    std::setlocale(LC_NUMERIC, "C");
    // Every way out from here on: the orderly end is done where each way
    // leaves, and nothing is destroyed under the threads that may still run
    // (a look held by a hung share, the folder watch, the pools). Static, so
    // that the exit handlers below reach it too.
    static const auto leave = [](int status) {
        // What was set since the last write; logs its own failure.
        UserDefaults::standard().synchronize();
        ProcessEnd::leave(status);
    };
    OmLog::holdQuietLinesUntilOpened();
    QCoreApplication::setApplicationName("KeloRemote");
    QCoreApplication::setApplicationVersion(QStringLiteral(KELO_VERSION));
    if (const QString problem = openGLWidgetsProblem(); !problem.isNull()) {
        std::fprintf(stderr,
                     "KeloRemote - cannot start: %s (use an X display, e.g. QT_QPA_PLATFORM=xcb)\n",
                     qPrintable(problem));
        leave(1);
    }

    // The controller answers the crash and second-instance questions, so it
    // and the wiring come before the task manager's checks.
    KeloRemote remote(std::make_unique<KeloRemoteSettings>());
    KeloCompositionRoot root(remote.frontEnd());
    if (!root.install()) leave(1);

    // Every path given is dealt with and said, documents or not; options
    // ("-x") are no paths.
    QStringList paths, documents, notDocuments;
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        if (KeloSecondLaunch::isDocument(argument))
            documents << argument;
        else if (!argument.startsWith(QLatin1Char('-')))
            notDocuments << argument;
        else
            continue;
        paths << argument;
    }

    const bool relaunched = qEnvironmentVariableIsSet(KeloRemote::kRelaunchedVariable);
    qunsetenv(KeloRemote::kRelaunchedVariable);
    VTaskManager& tasks = VTaskManager::sharedTaskManager();
    const QString handOverPath = KeloOpenFileHandOver::socketPathFor(tasks.instanceLockPath());
    tasks.checkCrashLog();
    // Without the lock another copy may run already: this one runs only
    // once it holds it.
    if (tasks.instanceLockState() != VInstanceLock::State::Held) {
        KeloSecondLaunch launch(remote, tasks, paths, relaunched);
        if (const std::optional<int> status = launch.run()) leave(*status);
    }
    // This copy runs: documents handed to the one before it while it was
    // asked to quit for a launch are opened here.
    QStringList given;
    for (const QString& document : documents)
        given << QDir::cleanPath(QFileInfo(document).absoluteFilePath());
    std::optional<SetAsideFile> leftList;
    for (const QString& left : KeloOpenFileHandOver::takeLeftDocuments(handOverPath, &leftList))
        if (!given.contains(left)) documents << left;
    // Said once the log is open, with the settings' problems.
    QList<SetAsideFile> setAside = tasks.takeSetAsideFiles();
    if (leftList) setAside << *leftList;
    if (const std::optional<SetAsideFile> claims =
            VWindowClaims::setAsideWhatIsNoFolder(handOverPath))
        setAside << *claims;
    remote.setStartUpProblems(setAside);

    // Where the task manager collects it: under the server root folder when
    // this machine has one, else in the user's log folder.
    const QString rootLogs = tasks.rootLogsPath();
    OmLog log(rootLogs.isEmpty() ? libraryPath("~/Library/Logs/KeloRemote") : rootLogs,
              "Kelo Verozo %s starting up...\n", KELO_VERSION);
    log.setLoggingTag("Verozo");
    for (const QString& path : notDocuments)
        log.i("%s was not opened: Verozo opens Pixel Map documents (.pmap) only\n", qPrintable(path));
    KeloPrintfLog::setPrefixWithTime(true);

    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gQuitSignalPipe) != 0) {
        OmLog::log(kOmLogError, "Cannot create the quit signal pipe\n");
        log.flush();
        leave(1);
    }
    // An end of the session or a service stop sends SIGTERM: it quits as
    // an interrupt does, with the settings written.
    std::signal(SIGINT, catch_quit_signal);
    std::signal(SIGTERM, catch_quit_signal);
    QSocketNotifier quitSignal(gQuitSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitSignal, &QSocketNotifier::activated, [&] {
        char byte = 0;
        [[maybe_unused]] auto n = read(gQuitSignalPipe[0], &byte, 1);
        log.i("KeloRemote - received %s signal\n", byte == SIGTERM ? "SIGTERM" : "SIGINT");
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
    // Whether a document went to the Pixel Map tab before it had launched,
    // and which; the tab opens it once it is first shown.
    bool keptForLaunch = false;
    QString kept;
    auto openDocument = [&remote, &keptForLaunch, &kept](const QString& path) {
        KeloMainWindow* window = remote.mainWindow();
        remote.selectTab(KeloMainWindow::kPixelMapTab);
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        if (!remote.pixelMapHasLaunched()) {
            keptForLaunch = true;
            kept = path;
        }
        remote.applicationOpenFile(path);
    };
    KeloOpenFileHandOver handOver;
    handOver.setWorkState([&remote] {
        return KeloOpenFileHandOver::WorkState{remote.pixelMapIsSaving(),
                                               remote.pixelMapHasUnsavedWork()};
    });
    // A document handed over while another one opens waits its turn: the
    // open in progress would refuse it, and one kept for the tab's launch
    // would be replaced unopened.
    handOver.listen(
        handOverPath, openDocument,
        [&remote, &keptForLaunch] {
            return QApplication::activeModalWidget() != nullptr || remote.pixelMapIsOpening() ||
                   (keptForLaunch && !remote.pixelMapHasLaunched());
        },
        [&] {
            const bool quitting = remote.quitCommand();
            // Left for the copy that replaces this one, with those waiting.
            if (quitting && keptForLaunch && !remote.pixelMapHasLaunched())
                handOver.giveBackUnopened(kept);
            return quitting;
        });
    // A quit asked by a later launch does not wait for the operator to show
    // the tab a kept document goes to.
    handOver.setQuitHold([&remote] {
        return QApplication::activeModalWidget() != nullptr || remote.pixelMapIsOpening();
    });
    handOver.openInTurn(documents);
    remote.setQuitQuestionWatch([&handOver](bool up) { handOver.quitQuestion(up); });
    KeloWindowProbe probe(remote);
    probe.setHandOverWaiting([&handOver] { return handOver.waitingDocuments(); });
    probe.start();
    tick.start();

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        if (keptForLaunch && !remote.pixelMapHasLaunched()) handOver.giveBackUnopened(kept);
        handOver.ending();
        tick.stop();
        remote.applicationShouldTerminate();
        link->stopTimerAndCloseSockets();
        log.flush();
    });
    // A library may end the process itself while it runs: Qt calls exit(1)
    // when the X server goes away (the session ended, a forwarded display
    // dropped). That would destroy every static (the panels' windows among
    // them) under the threads still running, and crashed. Registered last,
    // this runs before those destructors and leaves as the program's own
    // ends do, with what was set written.
#if defined(__GLIBC__)
    on_exit([](int exitStatus, void*) { leave(exitStatus); }, nullptr);
#else
    std::atexit([] { leave(1); });
#endif
    const int status = app.exec();
    remote.setQuitQuestionWatch({});
    remote.relaunchIfAsked();
    log.flush();
    leave(status);
}
