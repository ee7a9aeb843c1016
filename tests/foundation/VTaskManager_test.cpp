#include "foundation/VTaskManager.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "foundation/VOtherCopyWait.h"
#include "platform/UserDefaults.h"

#include "support/LogCapture.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ReleasedFifo.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Records what the task manager asks and answers from a script.
class ScriptedUI : public VTaskManagerUI {
public:
    QList<int> answers;  // one per alert, in order; -1 once they run out
    QStringList titles;
    QStringList revealed;
    QStringList mailLinks;
    bool mailWorks = false;
    int attention = 0;
    int relaunches = 0;

    int runAlert(const VTaskAlert& alert) override {
        titles << alert.title;
        texts << alert.text;
        // The operator takes a while to answer.
        if (answerMs) std::this_thread::sleep_for(std::chrono::milliseconds(answerMs));
        return answers.isEmpty() ? -1 : answers.takeFirst();
    }
    void requestUserAttention() override { ++attention; }
    void revealInFileViewer(const QString& path) override { revealed << path; }
    bool openMailLink(const QString& url) override {
        mailLinks << url;
        return mailWorks;
    }
    void relaunchNow() override { ++relaunches; }
    bool launchingFinished() override { return launched; }
    // Says nothing for `silentMs` first, when set, as a copy stopped as a
    // whole does, telling the launch every few milliseconds; the launch
    // may stop waiting meanwhile.
    OtherCopyQuit askOtherCopyToQuit(pid_t pid, const Waiting& waiting) override {
        asked << pid;
        QElapsedTimer silent;
        silent.start();
        while (silent.elapsed() < silentMs) {
            CopyNews news;
            news.silentMs = silent.elapsed();
            news.quietNow = [&] { return silent.elapsed(); };
            if (!waiting(news)) return OtherCopyQuit::Abandoned;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (quitAnswer == OtherCopyQuit::Quitting) kill(pid, SIGUSR2);
        return quitAnswer;
    }
    bool showWaiting(const QString& text, const QRect&) override {
        if (!text.isEmpty()) waited << text;
        return text.isEmpty() || !stopsWaiting;
    }
    bool launched = false;
    OtherCopyQuit quitAnswer = OtherCopyQuit::Unanswered;
    qint64 silentMs = 0;
    int answerMs = 0;
    bool stopsWaiting = false;
    QList<pid_t> asked;
    QStringList waited;
    QStringList texts;
};

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeText(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class VTaskManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        UserDefaults::setStandardFile(path("prefs.plist"));
        UserDefaults::standard().setObject("gLogCICVMEthernet", "3");
        UserDefaults::standard().synchronize();
        VTaskManagerUI::install(&ui);
    }
    void TearDown() override { VTaskManagerUI::install(nullptr); }

    QString path(const QString& name) const { return tmp.filePath(name); }
    QString logs() const { return path("root/Logs/KeloRemote"); }

    // A task manager pointed at the temporary folder, as after a start of
    // "/opt/kelo/KeloVerozo".
    std::unique_ptr<VTaskManager> manager() const {
        auto tm = std::make_unique<VTaskManager>(path("instance.lock"));
        tm->setRootLogsPath(logs());
        tm->setCrashReportFolders({path("CrashReporter"), path("DiagnosticReports")});
        tm->setMAppPath("/opt/kelo/KeloVerozo");
        return tm;
    }

    QStringList crashFolders() const {
        return QDir(logs()).entryList({"KeloRemoteCrashLog_*"}, QDir::Dirs);
    }

    QTemporaryDir tmp;
    ScriptedUI ui;
};

// --- Crash reports ------------------------------------------------------------

TEST_F(VTaskManagerTest, CrashedChildIsReportedAtNextStart) {
    const struct {
        int signal;
        bool producedBefore;  // a report was already made before the fault
    } cases[] = {{SIGSEGV, false}, {SIGABRT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        QDir(path("root")).removeRecursively();
        QDir(path("DiagnosticReports")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(logs()));

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OmLog log(path("applog"), "crash test child");
            for (int i = 0; i < 20; ++i) OmLogNoFlood(kOmLogInfo, "child line %d\n", i);
            std::fflush(stdout);
            auto tm = manager();
            tm->checkCrashLog();
            if (c.producedBefore) tm->produceCrashLog(1);
            if (c.signal == SIGSEGV) {
                volatile int* nowhere = nullptr;
                *nowhere = 1;
            } else {
                std::abort();
            }
            _exit(3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        auto tm = manager();
        ASSERT_TRUE(QFileInfo::exists(tm->checkCrashLogFilePath()));
        const QStringList folders = crashFolders();
        ASSERT_EQ(folders.size(), 1) << folders.join(' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(path("DiagnosticReports/KeloVerozo_%1.crash").arg(child)));

        ui = ScriptedUI();
        ui.answers = {2, 0};  // "Continue", then "Continue"
        tm->collectCrashReport();

        EXPECT_FALSE(QFileInfo::exists(tm->checkCrashLogFilePath()));
        const QString folder = QDir(logs()).filePath(folders[0]);
        EXPECT_TRUE(QFileInfo::exists(folder + "/KeloVerozo_" + QString::number(child) + ".crash"));
        EXPECT_TRUE(QFileInfo::exists(folder + '/' + QCoreApplication::applicationName()));
        const QString crashLog = readText(folder + "/crash.log");
        EXPECT_TRUE(crashLog.startsWith(QString::number(child) + '\n' + folder + '\n'));
        EXPECT_TRUE(crashLog.contains("Crash Reporter .crash file, with the system.log appended"));
        EXPECT_TRUE(crashLog.contains(QStringLiteral("Process: KeloVerozo [%1]").arg(child)));
        EXPECT_TRUE(crashLog.contains("Backtrace:"));
        EXPECT_TRUE(crashLog.contains("BEGIN APPENDED /var/log/system.log"));
        EXPECT_TRUE(crashLog.contains("child line 19"));

        const QString zip = folder + ".zip";
        EXPECT_TRUE(QFileInfo::exists(zip));
        EXPECT_EQ(readText(QDir(logs()).filePath("RemoteCrashLog.txt")).section('\n', 0, 0), zip);
        const QString unzip = QStandardPaths::findExecutable("unzip");
        if (!unzip.isEmpty()) {
            QProcess p;
            p.start(unzip, {"-Z1", zip});
            ASSERT_TRUE(p.waitForFinished(5000));
            QStringList names =
                QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            names.sort();
            QStringList expected{QCoreApplication::applicationName(),
                                 "KeloVerozo_" + QString::number(child) + ".crash", "crash.log"};
            expected.sort();
            EXPECT_EQ(names.join(' ').toStdString(), expected.join(' ').toStdString());
            p.start(unzip, {"-p", zip, "crash.log"});
            ASSERT_TRUE(p.waitForFinished(5000));
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), crashLog);
        }
        EXPECT_EQ(ui.titles, (QStringList{"Error", "Restarting"}));
        EXPECT_EQ(ui.attention, 1);
    }
}

// The defaults file a FIFO (nothing writes to it) when the program
// crashes: the handler copies only a plain file, so the crashing process
// does not wait there for good; it ends, its crash log made without the
// copy.
TEST_F(VTaskManagerTest, ACrashDoesNotWaitInADefaultsFileThatIsAFifo) {
    ASSERT_TRUE(QDir().mkpath(logs()));
    ASSERT_TRUE(QFile::remove(path("prefs.plist")));
    const ReleasedFifo fifo(path("prefs.plist"));
    ASSERT_TRUE(fifo.made());
    QElapsedTimer took;
    took.start();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OmLog log(path("applog"), "crash test child");
        auto tm = manager();
        tm->checkCrashLog();
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_LT(took.elapsed(), 4000) << "milliseconds the crash took to end";
    EXPECT_FALSE(fifo.released()) << "the crash handler waited in the FIFO";
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    const QStringList folders = crashFolders();
    ASSERT_EQ(folders.size(), 1) << folders.join(' ').toStdString();
    const QDir folder(QDir(logs()).filePath(folders[0]));
    EXPECT_TRUE(folder.exists("crash.log")) << "the log's tail, copied after the defaults";
    EXPECT_FALSE(folder.exists(QCoreApplication::applicationName())) << "a copy of the FIFO";
}

// The next start's check against hand-made leftovers of a crash.
TEST_F(VTaskManagerTest, LeftoversOfACrash) {
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    const struct {
        const char* what;
        const char* pid;
        bool folderExists;
        bool reportFolderListable;
        int reportPid;     // 0: none
        double reportAge;  // seconds before the recorded time
        bool zipAndAlert;
        bool reportTaken;
    } cases[] = {
        {"report found", "4242", true, true, 4242, 10, true, true},
        {"no valid pid", "zero", true, true, 4242, 10, false, false},
        {"crash folder gone", "4242", false, true, 4242, 10, false, false},
        {"no report folder to list", "4242", true, false, 0, 0, false, false},
        {"report of another process", "4242", true, true, 4243, 10, true, false},
        {"report too old", "4242", true, true, 4242, 150000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("root")).removeRecursively();
        QDir(path("DiagnosticReports")).removeRecursively();
        auto tm = manager();
        const QString folder = logs() + "/KeloRemoteCrashLog_Jan01_01_02_03";
        if (c.folderExists) {
            ASSERT_TRUE(writeText(folder + "/crash.log", "old log line\n"));
        }
        ASSERT_TRUE(writeText(
            tm->checkCrashLogFilePath(),
            QStringLiteral("%1\n%2\n%3").arg(c.pid, folder).arg(now, 64, 'G', 17).toUtf8()));
        if (c.reportFolderListable) {
            ASSERT_TRUE(QDir().mkpath(path("DiagnosticReports")));
        }
        const QString report = path("DiagnosticReports/KeloVerozo_x.crash");
        if (c.reportPid) {
            ASSERT_TRUE(writeText(
                report,
                QStringLiteral("Process: KeloVerozo [%1]\nmore\n").arg(c.reportPid).toUtf8()));
            QFile f(report);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(
                QDateTime::fromMSecsSinceEpoch(qint64((now + 978307200.0 - c.reportAge) * 1000)),
                QFileDevice::FileModificationTime);
        }
        ui = ScriptedUI();
        tm->collectCrashReport();

        EXPECT_FALSE(QFileInfo::exists(tm->checkCrashLogFilePath()));
        EXPECT_EQ(QFileInfo::exists(folder + ".zip"), c.zipAndAlert);
        EXPECT_EQ(ui.titles.contains("Error"), c.zipAndAlert);
        EXPECT_EQ(QFileInfo::exists(folder + "/KeloVerozo_x.crash"), c.reportTaken);
        if (c.zipAndAlert) {
            EXPECT_EQ(readText(folder + "/crash.log").contains("Process: KeloVerozo"),
                      c.reportTaken);
        }
    }
}

// The program's own small files, read at a start or a second launch, with
// a FIFO in their place (nothing writes to it): each look goes on at once
// rather than waiting in the FIFO for good, and the log says why it read
// nothing.
TEST_F(VTaskManagerTest, OwnFilesThatAreFifosAreNotWaitedIn) {
    auto tm = manager();
    const QString folder = logs() + "/KeloRemoteCrashLog_Mar03_03_04_05";
    const struct {
        const char* what;
        QString fifo;
        std::function<void()> look;
    } cases[] = {
        {"the crash note", tm->checkCrashLogFilePath(), [&] { tm->collectCrashReport(); }},
        {"the crash log sent",
         folder + "/crash.log",
         [&] {
             ASSERT_TRUE(writeText(tm->checkCrashLogFilePath(), ("77\n" + folder + "\n1").toUtf8()));
             ui.answers = {0, 0, 0};  // send; OK; continue
             tm->collectCrashReport();
         }},
        {"the instance lock", path("other.lock"),
         [&] { EXPECT_EQ(VTaskManager::instanceLockOwnerAt(path("other.lock")), 0); }},
    };
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(path("CrashReporter")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.fifo).path()));
        const ReleasedFifo fifo(c.fifo);
        ASSERT_TRUE(fifo.made());
        LogCapture log, systemLog(STDERR_FILENO);
        // A wait for a processor on a busy machine is not the code's time.
        kelo::test::AnsweringClock took;
        c.look();
        EXPECT_LT(took.elapsed(), 2000);
        EXPECT_FALSE(fifo.released()) << "the look waited in the FIFO";
        const QByteArray said = log.text() + systemLog.text();
        EXPECT_TRUE(said.contains(QFile::encodeName(c.fifo) + " not read: a FIFO, not a regular file"))
            << said.constData();
        QFile::remove(c.fifo);
    }
}

// What stands where the crash note goes and is no note (a FIFO, a folder,
// a link to a device, a gigabyte) is set aside unread as ".bad", not
// deleted (a folder could not be, and stayed), and listed for the start-up
// to say; no crash is offered.
TEST_F(VTaskManagerTest, WhatStandsWhereTheCrashNoteGoesIsSetAsideUnread) {
    auto tm = manager();
    const QString note = tm->checkCrashLogFilePath();
    const struct {
        const char* what;
        std::function<bool()> make;
        mode_t kind;
        const char* why;
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(QFile::encodeName(note).constData(), 0600) == 0; }, S_IFIFO,
         "a FIFO, not a regular file"},
        {"a folder", [&] { return QDir().mkpath(note + "/inside"); }, S_IFDIR,
         "a folder, not a regular file"},
        {"a link to /dev/zero", [&] { return QFile::link("/dev/zero", note); }, S_IFLNK,
         "a device, not a regular file"},
        {"a gigabyte",
         [&] {
             QFile file(note);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         S_IFREG, "longer than 8448 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(logs()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(note).path()));
        ASSERT_TRUE(c.make());
        ui = ScriptedUI();
        tm->collectCrashReport();
        struct stat aside {};
        EXPECT_NE(lstat(QFile::encodeName(note).constData(), &aside), 0)
            << "left where the next note goes";
        ASSERT_EQ(lstat(QFile::encodeName(note + ".bad").constData(), &aside), 0);
        EXPECT_EQ(aside.st_mode & S_IFMT, c.kind);
        const QList<SetAsideFile> said = tm->takeSetAsideFiles();
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(said[0].what, "crash note");
        EXPECT_EQ(said[0].problem,
                  "Crash note " + note + " not read: " + c.why + "; kept as " + note + ".bad");
        EXPECT_TRUE(tm->takeSetAsideFiles().isEmpty()) << "said twice";
        EXPECT_TRUE(ui.titles.isEmpty());
    }
}

// What stands where a crash's report goes into its crash log and is no log
// to read (a FIFO, a gigabyte) is set aside unread as ".bad" before the
// report takes its place, and listed for the start-up to say; the report's
// zip leaves it out.
TEST_F(VTaskManagerTest, WhatStandsWhereTheCrashLogGoesIsSetAsideBeforeTheReportReplacesIt) {
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0 - 978307200.0;
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
        mode_t kind;
        QString why;
    } cases[] = {
        {"a FIFO",
         [](const QString& log) { return mkfifo(QFile::encodeName(log).constData(), 0600) == 0; },
         S_IFIFO, "a FIFO, not a regular file"},
        {"a gigabyte",
         [](const QString& log) {
             QFile file(log);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         S_IFREG, "longer than "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("root")).removeRecursively();
        auto tm = manager();
        const QString folder = logs() + "/KeloRemoteCrashLog_Jan01_01_02_03";
        const QString log = folder + "/crash.log";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(c.make(log));
        ASSERT_TRUE(
            writeText(tm->checkCrashLogFilePath(),
                      QStringLiteral("4242\n%1\n%2").arg(folder).arg(now, 64, 'G', 17).toUtf8()));
        ASSERT_TRUE(writeText(path("DiagnosticReports/KeloVerozo_x.crash"),
                              "Process: KeloVerozo [4242]\nmore\n"));
        ui = ScriptedUI();
        // A wait for a processor on a busy machine is not the code's time.
        kelo::test::AnsweringClock took;
        tm->collectCrashReport();
        EXPECT_LT(took.elapsed(), 5000);
        struct stat aside {};
        ASSERT_EQ(lstat(QFile::encodeName(log + ".bad").constData(), &aside), 0);
        EXPECT_EQ(aside.st_mode & S_IFMT, c.kind);
        if (c.kind == S_IFREG) {
            EXPECT_EQ(aside.st_size, qint64(1) << 30);
        }
        EXPECT_TRUE(readText(log).contains("Process: KeloVerozo [4242]"))
            << "the report in its place";
        const QList<SetAsideFile> said = tm->takeSetAsideFiles();
        ASSERT_EQ(said.size(), 1);
        EXPECT_EQ(said[0].what, "crash log");
        EXPECT_TRUE(said[0].problem.startsWith("Crash log " + log + " not read: " + c.why))
            << said[0].problem.toStdString();
        EXPECT_TRUE(said[0].problem.endsWith("; kept as " + log + ".bad"))
            << said[0].problem.toStdString();
    }
}

TEST_F(VTaskManagerTest, SendingTheReportFallsBackToShowingIt) {
    auto tm = manager();
    const QString folder = logs() + "/KeloRemoteCrashLog_Feb02_02_03_04";
    ASSERT_TRUE(writeText(folder + "/crash.log", "line one & more\n"));
    ASSERT_TRUE(writeText(tm->checkCrashLogFilePath(), ("77\n" + folder + "\n1").toUtf8()));
    ASSERT_TRUE(QDir().mkpath(path("CrashReporter")));

    ui.answers = {0, 0, 0};  // send; OK; continue
    tm->collectCrashReport();
    EXPECT_EQ(ui.titles, (QStringList{"Error", "Failed to send report", "Restarting"}));
    ASSERT_EQ(ui.mailLinks.size(), 1);
    const QString link = ui.mailLinks[0];
    EXPECT_TRUE(
        link.startsWith("mailto:support@kelo.example?subject=KeloVerozo%20crash%20report&body="));
    EXPECT_TRUE(link.contains("%0D%0A%0D%0A%0D%0A%0D%0A%0D%0Aline%20one%20%26%20more"));
    EXPECT_EQ(ui.revealed, QStringList{folder});

    // "View details" only shows the folder.
    ui = ScriptedUI();
    ui.answers = {1, 0};
    ASSERT_TRUE(writeText(tm->checkCrashLogFilePath(), ("77\n" + folder + "\n1").toUtf8()));
    tm->collectCrashReport();
    EXPECT_TRUE(ui.mailLinks.isEmpty());
    EXPECT_EQ(ui.revealed, QStringList{folder});
}

TEST_F(VTaskManagerTest, NoLogsFolderMeansNoReport) {
    VTaskManager tm(path("instance.lock"));
    tm.setRootLogsPath(QString());
    if (tm.rootLogsPath().isEmpty()) {
        testing::internal::CaptureStderr();
        tm.produceCrashLog(1);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("could not produceCrashLog"),
                  std::string::npos);
    }
    EXPECT_EQ(tm.checkCrashLogFilePath().isEmpty(), tm.rootLogsPath().isEmpty());
    EXPECT_TRUE(
        manager()->checkCrashLogFilePath().endsWith("/Logs/KeloRemote/Logs/tempCheckCrashLog"));
}

// --- Second instance ------------------------------------------------------------

// The first copy is asked to quit and waited for until its process is gone;
// it is ended only when this launch's operator says so, asked once it has
// said nothing for the bound (the next time no sooner than the bound after
// the operator's answer), or, quitting, has made no progress in ending for
// that long: one that ends slowly while working is not asked about. A copy
// that answers what the launch does not understand is asked about in those
// words. One whose operator keeps it stays untouched, nothing is relaunched,
// and the launch says so in a window of its own; one that another launch
// replaced meanwhile is left to its successor; the launch's operator can
// stop waiting, and the copy is left as it is.
TEST_F(VTaskManagerTest, SecondInstanceStopsTheFirstOnContinue) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    using Outcome = VTaskManager::OtherApp;
    constexpr int kBound = 400;
    enum class Ending { Sleeps, Works, Hangs };
    const struct {
        const char* what;
        Quit answer;
        int silentMs;              // says nothing this long first
        int answerMs;              // how long the operator takes to answer
        Ending ending;             // once asked to quit
        QList<int> afterContinue;  // answers to the questions that follow
        QStringList questions;
        int endSignal;  // 0: still running; -1: ended on its own
        Outcome outcome;
        const char* said;  // in the last question
    } cases[] = {
        {"quitting, slowly but working", Quit::Quitting, 0, 0, Ending::Works, {}, {}, -1,
         Outcome::Relaunched, ""},
        {"silent, waited for, then quitting", Quit::Quitting, 3 * kBound / 2, 0, Ending::Sleeps,
         {0}, {"Verozo Is Not Responding"}, -1, Outcome::Relaunched, "has not answered for"},
        {"silent on after a slow Wait, asked again only a bound after it", Quit::Quitting,
         3 * kBound, 3 * kBound / 2, Ending::Sleeps, {0}, {"Verozo Is Not Responding"}, -1,
         Outcome::Relaunched, "has not answered for"},
        {"silent, ended by the operator", Quit::Quitting, 3 * kBound / 2, 0, Ending::Sleeps, {1},
         {"Verozo Is Not Responding"}, SIGKILL, Outcome::Relaunched, "has not answered for"},
        {"quitting but never ending, ended by the operator", Quit::Quitting, 0, 0, Ending::Hangs,
         {0, 1}, {"Verozo Is Not Responding", "Verozo Is Not Responding"}, SIGKILL,
         Outcome::Relaunched, "made no progress in ending"},
        {"an answer not understood, ended by the operator", Quit::NotUnderstood, 0, 0,
         Ending::Hangs, {1}, {"Verozo Did Not Answer"}, SIGKILL, Outcome::Relaunched,
         "does not understand"},
        {"kept open by its operator", Quit::Stayed, 0, 0, Ending::Sleeps, {0},
         {"Verozo Stays Open"}, 0, Outcome::KeptOpen, "stays open"},
        {"replaced meanwhile", Quit::Replaced, 0, 0, Ending::Sleeps, {}, {}, 0, Outcome::Gone, ""},
        {"the launch stops waiting", Quit::Quitting, 3 * kBound, 0, Ending::Sleeps, {}, {}, 0,
         Outcome::StoppedWaiting, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t first = fork();
        ASSERT_GE(first, 0);
        if (first == 0) {
            // Nothing but its operator's word, or the kill, ends it.
            signal(SIGINT, SIG_IGN);
            signal(SIGTERM, SIG_IGN);
            // Asked to quit, it takes its time to end.
            static volatile sig_atomic_t quitting = 0;
            if (c.ending != Ending::Hangs)
                signal(SIGUSR2, [](int) { quitting = 1; });
            else
                signal(SIGUSR2, SIG_IGN);
            const int fd =
                open(path("instance.lock").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
            const QByteArray pid = QByteArray::number(getpid()) + '\n';
            if (ftruncate(fd, 0) != 0 || write(fd, pid.constData(), size_t(pid.size())) < 0)
                _exit(2);
            if (write(ready[1], "x", 1) != 1) _exit(2);
            while (!quitting) pause();
            if (c.ending == Ending::Works) {
                // Longer than twice the bound, busy all along.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kBound);
                while (std::chrono::steady_clock::now() < until) {
                }
            } else {
                usleep(kBound * 1000 / 2);
            }
            _exit(7);
        }
        close(ready[1]);
        char x;
        ASSERT_EQ(read(ready[0], &x, 1), 1);
        close(ready[0]);

        {
            auto tm = manager();
            tm->setNotRespondingMs(kBound);
            EXPECT_EQ(tm->mWarnOtherApp(), 1);
            ui = ScriptedUI();
            ui.quitAnswer = c.answer;
            ui.silentMs = c.silentMs;
            ui.answers = {0};  // "Cancel"
            EXPECT_EQ(tm->warnOtherApp(), Outcome::Cancelled);
            EXPECT_EQ(kill(first, 0), 0);
            EXPECT_TRUE(ui.asked.isEmpty());
            EXPECT_EQ(ui.relaunches, 0);

            ui.answers = QList<int>{1} + c.afterContinue;  // "Continue", then the rest
            ui.answerMs = c.answerMs;
            ui.stopsWaiting = c.outcome == Outcome::StoppedWaiting;
            EXPECT_EQ(tm->warnOtherApp(), c.outcome);
            EXPECT_EQ(ui.titles,
                      QStringList({"Open New Instance?", "Open New Instance?"}) + c.questions);
            EXPECT_TRUE(ui.texts.last().contains(c.said)) << ui.texts.last().toStdString();
            EXPECT_EQ(ui.asked, QList<pid_t>{first});
            EXPECT_EQ(ui.relaunches, c.outcome == Outcome::Relaunched ? 1 : 0);
            if (c.endSignal != 0) {
                EXPECT_FALSE(ui.waited.isEmpty()) << "the launch waited without a word";
            }
        }
        int status = 0;
        if (c.endSignal == 0) {
            EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the copy kept open was stopped";
            kill(first, SIGKILL);
            ASSERT_EQ(waitpid(first, &status, 0), first);
            continue;
        }
        ASSERT_EQ(waitpid(first, &status, 0), first);
        if (c.endSignal < 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.endSignal);
        }

        auto again = manager();
        EXPECT_EQ(again->mWarnOtherApp(), 0);
        // While it holds the lock, a third one is refused.
        EXPECT_EQ(manager()->mWarnOtherApp(), 1);
    }
}

// The waiting window says what the copy does, and for how long where that
// matters: a save that has run for minutes, a main thread stuck, silence.
TEST_F(VTaskManagerTest, TheWaitingWindowSaysHowLongTheCopyHasBeenAtIt) {
    const struct {
        QByteArray state;
        qint64 silentMs, stalledMs, savingMs;
        const char* said;
    } cases[] = {
        {"saving", 0, 0, 185000, "saving its document. The save has run for 3 minutes 5 seconds."},
        {"saving", 0, 0, 75000, "The save has run for 75 seconds."},
        {"busy", 0, 42000, -1, "busy. Its main thread has made no progress for 42 seconds."},
        {"", 12000, 0, -1, "It has not answered for 12 seconds."},
    };
    for (const auto& c : cases) {
        VTaskManagerUI::CopyNews news;
        news.state = c.state;
        news.silentMs = c.silentMs;
        news.stalledMs = c.stalledMs;
        news.savingMs = c.savingMs;
        const QString text = VOtherCopyWait::waitingText(news);
        EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
        EXPECT_TRUE(text.contains("Stop Waiting")) << text.toStdString();
    }
}

// End It reaches only the process it was asked about: one that started at
// another time under the same ID (an ended copy's ID taken again) is left
// alone.
TEST_F(VTaskManagerTest, AProcessIsSignalledOnlyWhileItIsTheOneAskedAbout) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const uint64_t started = ProcessStartTime(child);
    ASSERT_NE(started, 0u);
    EXPECT_FALSE(SignalProcessStartedAt(child, started + 1, SIGKILL));
    EXPECT_FALSE(VTaskManager::processEndsWithin(child, 300));
    EXPECT_TRUE(SignalProcessStartedAt(child, started, SIGKILL));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Gone and reaped: its ID names nobody.
    EXPECT_EQ(ProcessStartTime(child), 0u);
    EXPECT_FALSE(SignalProcessStartedAt(child, started, SIGKILL));
}

// A process whose main thread has ended while another of its threads still
// runs holds all it held, the instance lock among them: it has not ended
// until that thread has.
TEST_F(VTaskManagerTest, AProcessEndsWithItsLastThread) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd =
            open(path("instance.lock").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(2);
        pthread_t late;
        pthread_create(
            &late, nullptr,
            [](void*) -> void* {
                usleep(1500000);
                _exit(0);
            },
            nullptr);
        if (write(ready[1], "x", 1) != 1) _exit(2);
        // The main thread alone, without unwinding into the test.
        syscall(SYS_exit, 0);
    }
    close(ready[1]);
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    // The main thread is gone by now, the other one still sleeps.
    usleep(300000);
    EXPECT_FALSE(VTaskManager::processEndsWithin(child, 200));
    EXPECT_EQ(manager()->mWarnOtherApp(), 1);
    EXPECT_TRUE(VTaskManager::processEndsWithin(child, 30000));
    EXPECT_EQ(manager()->mWarnOtherApp(), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
}

// --- Exceptions and the heartbeat -------------------------------------------------

TEST_F(VTaskManagerTest, TopLevelExceptionsAreLoggedNineTimes) {
    auto tm = manager();
    VTaskManager::resetHeartbeatState(false);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(tm->exceptionHandler("NSRangeException", "index beyond bounds", 64));
    const std::string err = testing::internal::GetCapturedStderr();
    int lines = 0;
    for (size_t at = 0;
         (at = err.find("uncaught exception: NSRangeException", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 9);

    // An exception of another kind is reported once by checkForFatalException.
    EXPECT_FALSE(tm->checkForFatalException());
    EXPECT_FALSE(tm->exceptionHandler("NSInvalidArgumentException", "", 0));
    EXPECT_TRUE(tm->checkForFatalException());
    EXPECT_FALSE(tm->checkForFatalException());
    EXPECT_FALSE(tm->exceptionHandler("NSInvalidArgumentException", "", 0));
    EXPECT_FALSE(tm->checkForFatalException());
}

TEST_F(VTaskManagerTest, HeartbeatNoticesSleepAndLostStamps) {
    // A gap of more than 2.5 s between passes is a sleep or a stop.
    VTaskManager::resetHeartbeatState(false);
    VTaskManager::checkHeartbeatPass(getMilliS());
    EXPECT_FALSE(VTaskManager::wasRecentlyStuckOnBreakpoint());
    VTaskManager::resetHeartbeatState(false);
    const uint64_t now = getMilliS();
    VTaskManager::checkHeartbeatPass(now - 8000);
    VTaskManager::checkHeartbeatPass(now - 500);
    EXPECT_TRUE(VTaskManager::wasRecentlyStuckOnBreakpoint());

    // Unarmed, a lost stamp does nothing.
    const uint64_t base = 5000000;
    VTaskManager::resetHeartbeatState(false);
    VTaskManager::setHeartbeat(VTaskManager::kCommHeartbeat, base - 20000);
    for (int k = 0; k < 3; ++k) VTaskManager::checkHeartbeatPass(base + 2000 * k);
    EXPECT_EQ(VTaskManager::heartbeatCountdown(), 10);

    // Armed: ten passes count down, the flag from the fourth on; without a
    // top-level exception there is no abort.
    VTaskManager::resetHeartbeatState(true);
    VTaskManager::setHeartbeat(VTaskManager::kCommHeartbeat, base - 20000);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(VTaskManager::checkHeartbeatPass(base + 2000 * k));
        EXPECT_EQ(VTaskManager::heartbeatCountdown(), 10 - k);
        EXPECT_EQ(VTaskManager::heartbeatTimeoutOccurred(), k >= 4);
    }
    auto tm = manager();
    tm->exceptionHandler("NSGenericException", "", 128);
    EXPECT_TRUE(VTaskManager::checkHeartbeatPass(base + 2000 * 11));

    // The stamp coming back resets the countdown.
    VTaskManager::setHeartbeat(VTaskManager::kCommHeartbeat, base + 2000 * 12);
    EXPECT_FALSE(VTaskManager::checkHeartbeatPass(base + 2000 * 12));
    EXPECT_EQ(VTaskManager::heartbeatCountdown(), 10);
    EXPECT_FALSE(VTaskManager::heartbeatTimeoutOccurred());
}

TEST_F(VTaskManagerTest, WatchdogIsArmedOnceLaunchingHasFinished) {
    const uint64_t now = getMilliS();
    for (bool launched : {false, true}) {
        SCOPED_TRACE(launched);
        VTaskManager::resetHeartbeatState(false);
        VTaskManager::setHeartbeat(VTaskManager::kGUIUpdateHeartbeat, now - 30000);
        ui.launched = launched;
        auto tm = manager();
        tm->checkForFatalException();
        VTaskManager::checkHeartbeatPass(now);
        EXPECT_EQ(VTaskManager::heartbeatCountdown(), launched ? 9 : 10);
    }
}

TEST_F(VTaskManagerTest, ModalLoopKeepsTheWatchdogQuiet) {
    auto tm = manager();
    const uint64_t now = getMilliS();
    // The modal stamp lands after the pass's clock reading, as it may when the
    // main thread stamps while the heartbeat thread checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    for (bool modal : {false, true}) {
        SCOPED_TRACE(modal);
        VTaskManager::resetHeartbeatState(true);
        VTaskManager::setHeartbeat(VTaskManager::kApplicationHeartbeat, now - 30000);
        if (modal) {
            // A dialog's loop inside the main loop.
            QEventLoop outer;
            QTimer::singleShot(0, [&] {
                QEventLoop nested;
                QTimer::singleShot(0, [&] {
                    tm->mainThreadModalHeartbeat();
                    nested.quit();
                });
                nested.exec();
                outer.quit();
            });
            outer.exec();
        } else {
            tm->mainThreadModalHeartbeat();
        }
        VTaskManager::checkHeartbeatPass(now);
        EXPECT_EQ(VTaskManager::heartbeatCountdown(), modal ? 10 : 9);
    }
}

// --- Preferences and tools -----------------------------------------------------

TEST_F(VTaskManagerTest, PrefValuesAndDebugSwitch) {
    const struct {
        QVariant value;
        int64_t expected;
    } cases[] = {
        {QVariant(42), 42},
        {QVariant(qint64(1) << 40), int64_t(1) << 40},
        {QVariant(true), 1},
        {QVariant(false), 0},
        {QVariant(2.9), 2},
        {QVariant(QString(" -17abc")), -17},
        {QVariant(QString("x1")), 0},
        {QVariant(QVariantList{1}), 0},
        {QVariant(), 0},
        {QVariant(1e300), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTaskManager::getPrefValue(c.value), c.expected)
            << c.value.toString().toStdString();
    auto tm = manager();
    EXPECT_EQ(VTaskManager::logCICVMEthernet(), 3);
}

TEST_F(VTaskManagerTest, ShellCommandsRunWithArgumentLists) {
    EXPECT_EQ(VTaskManager::unixShellCommand("/usr/bin/printf", "[%s]  a b;c  $(id)"),
              "[a b;c][$(id)]");
    EXPECT_EQ(VTaskManager::unixShellCommand("/nonexistent/tool", "x"), "");
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock timer;
    EXPECT_EQ(VTaskManager::unixShellCommand("/bin/sleep", "10"), "");
    // Stopped after its one-second wait, well before the ten seconds it asked
    // for, however busy the machine.
    EXPECT_LT(timer.elapsed(), 8000);
}

}  // namespace

KELO_TEST_MAIN_CORE()
