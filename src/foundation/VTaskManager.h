#pragma once

#include "foundation/VInstanceLock.h"
#include "platform/BoundedRegularFile.h"
#include "platform/InstalledInterface.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include <sys/types.h>

class QTimer;

// An alert the task manager wants shown.
struct VTaskAlert {
    bool critical = true;  // else a warning
    QString title;
    QString text;
    QStringList buttons;  // first is the default
};

// What the task manager needs of the application's user interface; the
// composition root installs one at start-up. Without one, questions are
// answered with -1 (nobody to ask) and the offers end up in the log.
class VTaskManagerUI : public InstalledInterface<VTaskManagerUI> {
public:
    virtual ~VTaskManagerUI() = default;
    // Index of the button chosen; -1 when nobody can be asked.
    virtual int runAlert(const VTaskAlert& alert) {
        (void)alert;
        return -1;
    }
    // As runAlert, asking `stands` while the alert is up: once false, the
    // question no longer stands and the alert closes unanswered (-1).
    virtual int runAlertWhile(const VTaskAlert& alert, const std::function<bool()>& stands) {
        return stands() ? runAlert(alert) : -1;
    }
    virtual void requestUserAttention() {}
    virtual void revealInFileViewer(const QString& path) { (void)path; }
    // Opens a "mailto:" link; true when a mail program took it.
    virtual bool openMailLink(const QString& url) {
        (void)url;
        return false;
    }
    virtual void relaunchNow() {}
    virtual bool launchingFinished() { return false; }

    // How the running copy took the request to quit.
    enum class OtherCopyQuit {
        Unanswered,     // not reached
        Disconnected,   // it closed the connection without a word
        NotUnderstood,  // it said something this launch does not know
        Stayed,         // its operator kept it open
        Quitting,       // past its questions, ending
        Replaced,       // gone already, and another copy runs in its place
        Abandoned,      // this launch stopped waiting for it
    };
    // What a launch waiting for the running copy knows of it.
    struct CopyNews {
        // What the copy says it is doing: "saving", "asking", "busy",
        // "unsaved", "quitting" or empty.
        QByteArray state;
        // How long it has said nothing at all.
        qint64 silentMs = 0;
        // How long its main thread has made no progress while it says it
        // is busy.
        qint64 stalledMs = 0;
        // How long the save it is writing has run; -1 when it does not say.
        qint64 savingMs = -1;
        // Where the copy asks its operator something, on the screen.
        QRect question;
        // Takes in what the copy said meanwhile and tells how long it has
        // been quiet (quietMs() as of now); -1 once it closed the connection.
        std::function<qint64()> quietNow;
        // Silent, or busy without progress: a copy that does not respond.
        qint64 quietMs() const { return std::max(silentMs, stalledMs); }
    };
    // Told while a launch waits for the running copy; false: stop waiting.
    using Waiting = std::function<bool(const CopyNews& news)>;
    // Asks the running copy `pid` to quit as its own Quit command does, so
    // that it asks about unsaved work first; returns once it has decided,
    // telling `waiting` meanwhile. Only that copy is asked: one started
    // since is left alone.
    virtual OtherCopyQuit askOtherCopyToQuit(pid_t pid, const Waiting& waiting) {
        (void)pid;
        (void)waiting;
        return OtherCopyQuit::Unanswered;
    }
    // Shows, or brings up to date, a window saying what this launch waits
    // for, with a way out, kept clear of `keepClear` (where the running copy
    // asks its operator something); an empty text closes it. Called often
    // while the launch waits, it lets the window be drawn meanwhile. False
    // once the operator chose to stop waiting; the window is gone then.
    virtual bool showWaiting(const QString& text, const QRect& keepClear = QRect()) {
        (void)text;
        (void)keepClear;
        return true;
    }
};

// Start-up guard of the application: refuses a second instance, installs the
// crash handlers, collects the report of a previous crash on the next start,
// and watches for machine sleep and lost heartbeats from a thread of its own.
//
// A second instance is noticed through the instance lock, a file in the
// runtime folder that holds the owner's process id (VInstanceLock). The
// files of the program's own it finds unusable at start-up (what stood at
// the lock, a crash note) are set aside and listed for the start-up to say.
// The crash-signal handler
// runs on a 131072-byte alternate stack and only writes files through
// pre-opened paths; everything that needs more (reading, zipping, asking the
// user) happens at the next start.
class VTaskManager {
public:
    enum Heartbeat {
        kApplicationHeartbeat,
        kGUIUpdateHeartbeat,
        kCommHeartbeat,
        kPlayThreadHeartbeat
    };
    // Exception kinds of exceptionHandler().
    enum : unsigned { kTopLevelExceptionMask = 64 | 128 };

    static VTaskManager& sharedTaskManager();
    // Takes the single-instance lock at `instanceLockPath`, by default
    // "<runtime folder>/<application name>.lock".
    explicit VTaskManager(const QString& instanceLockPath = QString());
    ~VTaskManager();
    VTaskManager(const VTaskManager&) = delete;
    VTaskManager& operator=(const VTaskManager&) = delete;

    QString mAppPath() const { return mAppPath_; }
    void setMAppPath(const QString& path) { mAppPath_ = path; }
    int32_t mWarnOtherApp() const { return mWarnOtherApp_; }
    QString instanceLockPath() const { return lock_.path(); }
    // Whether this process holds the instance lock; when no lock could be
    // had, instanceLockProblem() says why, and this process must not run
    // as the copy: another may run already.
    VInstanceLock::State instanceLockState() const { return lock_.state(); }
    QString instanceLockProblem() const { return lock_.problem(); }
    // The files of the program's own found unusable and set aside since
    // the last call: what stood at the instance lock, the crash note.
    QList<SetAsideFile> takeSetAsideFiles();
    void setMWarnOtherApp(int32_t warn) { mWarnOtherApp_ = warn; }

    // Handlers, the previous run's crash report, then the heartbeat thread.
    void checkCrashLog();
    void installCrashHandlers();
    void collectCrashReport();
    enum class OtherApp {
        Cancelled,       // this launch's operator answered Cancel
        Relaunched,      // the other instance is gone; this one relaunches
        KeptOpen,        // its operator kept the other instance open
        Gone,            // it ended without this launch's word, or another
                         // copy answers in its place
        StoppedWaiting,  // this launch's operator stopped waiting for it
    };
    // "Open New Instance?"; on "Continue" the instance the question was
    // about is asked to quit as its own Quit command does, and waited for,
    // with a window saying what for and a way out, until its process is
    // gone; this one then relaunches. It is ended only by this launch's
    // operator, asked once it has not responded for notRespondingMs() (or,
    // once quitting, has made no progress in ending for that long), and only
    // while it is that same process. Every outcome but Cancel, a relaunch and
    // a stop is said in a window. A question whose instance is gone
    // meanwhile closes (Gone).
    OtherApp warnOtherApp();
    // The process id an instance lock file holds; 0 when it holds none.
    static pid_t instanceLockOwner(const QByteArray& contents) {
        return VInstanceLock::ownerOf(contents);
    }
    // The same for the lock at `lockPath`, read only when it is a short plain
    // file: a FIFO there would hold the launch that looks for good.
    static pid_t instanceLockOwnerAt(const QString& lockPath) {
        return VInstanceLock::ownerAt(lockPath);
    }
    // Far beyond what a busy machine keeps a copy's answering thread
    // waiting. KELO_NOT_RESPONDING_MS in the environment sets another (the
    // tests' own launches).
    static constexpr int kNotRespondingMs = 60000;
    static int defaultNotRespondingMs();
    int notRespondingMs() const { return notRespondingMs_; }
    void setNotRespondingMs(int ms) { notRespondingMs_ = ms; }
    // True once the process `pid` has ended, every thread of it, waiting up
    // to `ms` for it.
    static bool processEndsWithin(pid_t pid, int ms);
    // Takes the instance lock when its holder has let it go since; true
    // once this instance holds it (instanceLockState() tells the rest).
    bool retakeInstanceLock();

    // Writes the crash folder and the crash-check file; at most once per
    // process. Safe inside a signal handler.
    void produceCrashLog(int flag);
    bool exceptionHandler(const QString& name, const QString& reason, unsigned mask);
    bool checkForFatalException();
    void mainThreadModalHeartbeat();
    [[noreturn]] void lookAtHung_Thread_0_ForCrashReason();
    static bool wasRecentlyStuckOnBreakpoint();

    // The logs folder: "Logs/KeloRemote" below the server root path; empty
    // while there is no root. setRootLogsPath overrides it (empty: back to
    // the root path).
    QString rootLogsPath() const;
    void setRootLogsPath(const QString& path) { rootLogsPathOverride_ = path; }
    QString checkCrashLogFilePath() const;
    // Folders where the platform's crash reports are looked for, in order;
    // the crash handler writes its own report into the last one.
    QStringList crashReportFolders() const { return crashReportFolders_; }
    void setCrashReportFolders(const QStringList& folders) { crashReportFolders_ = folders; }

    void printStackTrace(const char* exceptionName);
    static int64_t getPrefValue(const QVariant& value);
    // The user defaults' "gLogCICVMEthernet" as read at initialisation.
    static int64_t logCICVMEthernet();
    // Runs `tool` with `argument` split at double blanks; its output, or the
    // empty text after 1000 ms or a failure.
    static QString unixShellCommand(const QString& tool, const QString& argument);

    // The four stamps the watchdog checks (milliseconds of getMilliS, 0 = unused).
    static void setHeartbeat(Heartbeat which, uint64_t milliS);
    // One pass of the heartbeat thread at `now`; true when the process should
    // abort. The thread calls it every 2 s.
    static bool checkHeartbeatPass(uint64_t now);
    static bool heartbeatTimeoutOccurred();
    static int heartbeatCountdown();
    // Tests: back to the state of a fresh process with an armed watchdog or not.
    static void resetHeartbeatState(bool armed);

    static const char* supportAddress() { return "support@kelo.example"; }

private:
    QString appName() const;
    // Works out, outside any handler, every path the crash handler writes to.
    void prepareCrashPaths() const;
    QString zipPathFor(const QString& crashFolder) const;
    void offerCrashReport(const QString& crashFolder, const QString& zipPath, bool zipped);
    [[noreturn]] static void checkHeartbeatThread();

    QString mAppPath_;
    int32_t mWarnOtherApp_ = 0;
    QString rootLogsPathOverride_;
    QStringList crashReportFolders_;
    VInstanceLock lock_;
    QList<SetAsideFile> setAside_;
    int notRespondingMs_ = defaultNotRespondingMs();
    std::unique_ptr<QTimer> modalHeartbeatTimer_;
};

// Crash-signal handler of SIGBUS, SIGSEGV, SIGABRT, SIGFPE and SIGILL.
void catch_crash_signal(int sig);
