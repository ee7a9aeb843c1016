// A second launch of the built program beside a running copy that stops,
// hangs or ends while the launch deals with it: every launch ends with one
// copy running, or with the running copy left as it was when its operator
// chose so, and no question stands for a copy that answers again or is gone.

#include "app/VerozoCopies.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/OwnMountNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

namespace {

// A launch from the desktop's menu beside `p`, with `arguments`, that takes
// a copy for one that does not respond after `notRespondingMs` rather than
// a minute.
void launchAsking(const PixelMapProcess& p, QProcess& launch, int notRespondingMs,
                  const QStringList& arguments = {}) {
    QProcessEnvironment env = p.proc.processEnvironment();
    env.insert("KELO_NOT_RESPONDING_MS", QString::number(notRespondingMs));
    launch.setProcessEnvironment(env);
    launch.start(KELO_VEROZO, arguments);
    ASSERT_TRUE(launch.waitForStarted(10000));
}

bool asksToOpenANewInstance(const OwnScreen& x) {
    return shows(x, "Open New Instance\\?");
}

// Lets go of a stopped process however the test ends.
struct Resumed {
    pid_t pid;
    ~Resumed() { ::kill(pid, SIGCONT); }
};

// A copy stopped as a whole while a launch asks it to quit: "Verozo Is Not
// Responding" comes, and goes again by itself once the copy answers again
// (resumed: it quits as asked) or is gone (killed by someone else). The
// launch then relaunches, and one fresh copy runs.
TEST(KeloVerozoLaunch, TheNotRespondingQuestionIsTakenBackOnceTheCopyAnswersOrIsGone) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const bool resumed : {true, false}) {
        SCOPED_TRACE(resumed ? "resumed" : "ended");
        PixelMapProcess p(QSize(1600, 1000));
        p.start();
        if (HasFatalFailure()) return;
        const pid_t first = pid_t(p.proc.processId());
        QProcess second;
        launchAsking(p, second, 3000);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitUntil([&] { return asksToOpenANewInstance(p.x); }, 30));
        const Resumed resume{first};
        ASSERT_EQ(::kill(first, SIGSTOP), 0);
        answerWindow(p.x, "Open New Instance?", {"Tab", "space"});
        ASSERT_TRUE(waitUntil([&] { return shows(p.x, "Verozo Is Not Responding"); }, 60))
            << second.readAllStandardError().constData();
        ASSERT_EQ(::kill(first, resumed ? SIGCONT : SIGKILL), 0);
        EXPECT_TRUE(waitUntil([&] { return !shows(p.x, "Verozo Is Not Responding"); }, 30))
            << "the question stands for a copy that "
            << (resumed ? "answers again" : "is gone");
        ASSERT_TRUE(p.proc.waitForFinished(30000));
        ASSERT_TRUE(second.waitForFinished(30000)) << "no relaunch without the operator's word";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        const auto oneFreshCopy = [&] {
            const QList<qint64> copies = copiesSettledIn(p.home).value_or(QList<qint64>());
            return copies.size() == 1 && copies[0] != first;
        };
        EXPECT_TRUE(waitUntil(oneFreshCopy, 60)) << copiesIn(p.home).size() << " copies";
        endFreshCopy(p);
    }
}

// The copy that "Open New Instance?" asks about ends while the question is
// up, quit by its own operator or by an interrupt: the question closes and
// the launch takes the instance lock and runs as the copy itself, with the
// document it was given, rather than saying that another launch started
// Verozo and leaving nothing running.
TEST(KeloVerozoLaunch, ACopyThatEndsWhileTheLaunchAsksLeavesTheLaunchRunningAsTheCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const struct {
        const char* what;
        bool byItsOperator;
        bool document;
    } cases[] = {
        {"quit by its operator", true, false},
        {"interrupted", false, false},
        {"quit by its operator, with a document", true, true},
        {"interrupted, with a document", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PixelMapProcess p(QSize(1600, 1000));
        p.start();
        if (HasFatalFailure()) return;
        const pid_t first = pid_t(p.proc.processId());
        const QString handed = p.home.filePath("Handed.pmap");
        writeDocument(handed);
        QProcess second;
        {
            // A launch with a document asks only a copy that does not take
            // it: this one is stopped meanwhile.
            const Resumed resume{first};
            if (c.document) {
                ASSERT_EQ(::kill(first, SIGSTOP), 0);
            }
            launchAsking(p, second, 2000, c.document ? QStringList{handed} : QStringList());
            if (HasFatalFailure()) return;
            ASSERT_TRUE(waitUntil([&] { return asksToOpenANewInstance(p.x); }, 60))
                << second.readAllStandardError().constData();
        }
        if (c.byItsOperator) {
            const QByteArray title = linesStarting(p.out, "window: ").value(0);
            answerWindow(p.x, QString::fromUtf8(title), {"ctrl+q"});
        } else {
            ASSERT_EQ(::kill(first, SIGINT), 0);
        }
        ASSERT_TRUE(p.proc.waitForFinished(30000));
        QFile::remove(p.home.filePath("window.txt"));
        EXPECT_TRUE(waitUntil([&] { return !asksToOpenANewInstance(p.x); }, 20))
            << "the question stands for a copy that is gone";
        const auto shown = [&](const QByteArray& text) {
            return c.document ? showsDocument(handed)(text) : text.contains("tabs:");
        };
        const QByteArray listing = freshListing(p, shown, 60);
        EXPECT_TRUE(shown(listing)) << listing.constData()
                                    << second.readAllStandardError().constData();
        EXPECT_EQ(copiesIn(p.home), QList<qint64>{second.processId()});
        EXPECT_FALSE(shows(p.x, "Verozo Was Started Meanwhile"));
        quitProgram(second);
    }
}

// The files the program's logs say were opened, in order, by the copies
// whose home is `home`: a log of its own for each run, named by its start.
QString openedInLog(const QTemporaryDir& home) {
    const QRegularExpression named(R"(^\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d\.txt$)");
    QStringList logs;
    QDirIterator found(home.path(), {"*.txt"}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (found.hasNext())
        if (const QString path = found.next(); named.match(QFileInfo(path).fileName()).hasMatch())
            logs << path;
    std::sort(logs.begin(), logs.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    QStringList opened;
    for (const QString& path : logs) {
        QFile log(path);
        if (!log.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : log.readAll().split('\n'))
            if (const qsizetype at = line.indexOf("opened file "); at >= 0)
                opened << QString::fromUtf8(line.mid(at + 12));
    }
    return opened.join('\n');
}

// Whether a log of the copies whose home is `home` holds `text`.
bool loggedIn(const QTemporaryDir& home, const QString& text) {
    QDirIterator found(home.path(), {"*.txt"}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        QFile log(found.next());
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains(text.toUtf8())) return true;
    }
    return false;
}

bool saysInvalidPixelMap(const QByteArray& listing) {
    return linesStarting(listing, "modal: ").value(0) == "Invalid Pixel Map";
}

// The program's window answers again once its operator has read the
// refusal: the alert closes at Return and a fresh listing comes without it.
void readTheRefusal(const OwnScreen& x, QProcess& proc, const QTemporaryDir& home) {
    answerWindow(x, "Invalid Pixel Map", {"Return"});
    const auto answered = [](const QByteArray& text) {
        return text.contains("window: ") && !text.contains("modal: ");
    };
    const QByteArray out = waitForListing(proc, home, answered, 30);
    EXPECT_TRUE(answered(out)) << out.constData();
}

bool makeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A FIFO given as the document at start-up (nothing ever writes to it): the
// program reads it through its file manager, never on its main thread, so
// its window draws and says why the FIFO is no document, and goes on
// answering.
TEST(KeloVerozoLaunch, AFifoGivenAtStartUpIsRefusedWithItsReasonAndTheWindowDraws) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1600, 1000));
    ASSERT_TRUE(x.up());
    QTemporaryDir home, runtime;
    const QString fifo = home.filePath("Pipe.pmap");
    ASSERT_TRUE(makeFifo(fifo));
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    extra.insert("DISPLAY", x.display());
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra, {fifo});
    ASSERT_TRUE(proc.waitForStarted(10000));
    const auto refused = [](const QByteArray& text) {
        return text.contains("selected: Pixel Map\n") && saysInvalidPixelMap(text);
    };
    const QByteArray out = waitForListing(proc, home, refused, 60);
    ASSERT_TRUE(refused(out)) << out.constData();
    EXPECT_TRUE(shows(x, "Invalid Pixel Map"));
    readTheRefusal(x, proc, home);
    quitProgram(proc);
    EXPECT_TRUE(loggedIn(home, "'" + fifo + "' is a FIFO, not a pixel map file"));
}

// A FIFO opened from the file manager while the program runs: the launch
// hands it over and ends, asking nothing (it was a document it was given,
// not a launch without one), and the running copy refuses it with its
// reason, keeping the document it has open.
TEST(KeloVerozoLaunch, AFifoHandedOverIsRefusedWithItsReasonAndTheLaunchAsksNothing) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    const QString fifo = p.home.filePath("Pipe.pmap");
    ASSERT_TRUE(makeFifo(fifo));
    QProcess launch;
    launchBeside(p, launch, {fifo});
    if (HasFatalFailure()) return;
    const bool ended = launch.waitForFinished(30000);
    EXPECT_FALSE(asksToOpenANewInstance(p.x));
    if (!ended) launch.kill();
    ASSERT_TRUE(ended) << "the launch did not end";
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().constData();
    p.out = waitForListing(p.proc, p.home, saysInvalidPixelMap, 30);
    ASSERT_TRUE(saysInvalidPixelMap(p.out)) << p.out.constData();
    readTheRefusal(p.x, p.proc, p.home);
    p.out = waitForListing(p.proc, p.home, showsDocument(p.document), 10);
    EXPECT_TRUE(showsDocument(p.document)(p.out)) << p.out.constData();
    quitProgram(p.proc);
    EXPECT_TRUE(loggedIn(p.home, "'" + fifo + "' is a FIFO, not a pixel map file"));
}

// A launch given a path that is no document (a device here) while a copy
// runs: it says so in a window and ends, rather than asking to replace the
// copy as a launch given nothing would; the copy keeps its document.
TEST(KeloVerozoLaunch, APathThatIsNoDocumentIsRefusedAndTheLaunchAsksNothingElse) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    QProcess launch;
    launchBeside(p, launch, {"/dev/null"});
    if (HasFatalFailure()) return;
    const auto refused = [&] { return shows(p.x, "Document Not Opened"); };
    ASSERT_TRUE(waitUntil([&] { return refused() || asksToOpenANewInstance(p.x); }, 30));
    EXPECT_FALSE(asksToOpenANewInstance(p.x));
    ASSERT_TRUE(refused());
    answerWindow(p.x, "Document Not Opened", {"Return"});
    const bool ended = launch.waitForFinished(30000);
    if (!ended) launch.kill();
    ASSERT_TRUE(ended) << "the launch did not end";
    EXPECT_EQ(launch.exitCode(), 1);
    EXPECT_TRUE(launch.readAllStandardError().contains(
        "Verozo did not open /dev/null: it opens Pixel Map documents (.pmap) only."));
    p.out = waitForListing(p.proc, p.home, showsDocument(p.document), 10);
    EXPECT_TRUE(showsDocument(p.document)(p.out)) << p.out.constData();
    quitProgram(p.proc);
}

// The runtime folder full (a small disk of its own, filled once the copy
// runs): a launch's Continue and a document handed over while the copy asks
// whether to save. The two launches' waiting windows keep apart all the
// same, and once the copy quits, the document's launch says why it was not
// kept for the copy that starts next.
TEST(KeloVerozoLaunch, WithTheRuntimeFolderFullTheWaitingWindowsKeepApartAndTheRefusalSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    ASSERT_TRUE(ownmount::mountTmpfs(p.runtime.path(), 256 * 1024));
    // The user's alone, or the program takes another runtime folder.
    ASSERT_TRUE(QFile::setPermissions(p.runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    p.start();
    if (HasFatalFailure()) return;
    const QString handed = p.home.filePath("Second.pmap");
    writeDocument(handed);
    editWidth(p, "1800");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ownmount::fillUntilFull(p.runtime.path()));
    QProcess second, document;
    continueInASecondLaunch(p, second);
    if (HasFatalFailure()) return;
    launchBeside(p, document, {handed});
    if (HasFatalFailure()) return;
    // Both wait: the first for the copy to quit, the other for it to take
    // the document; each window placed by what it knows of the other.
    const auto apart = [&] {
        const QList<QRect> frames = p.x.windowFrames("Waiting for Verozo");
        return frames.size() == 2 && !frames[0].intersects(frames[1]);
    };
    EXPECT_TRUE(waitUntil(apart, 30)) << "the waiting windows stand on top of each other";
    // Discard Edits & Quit.
    answerWindow(p.x, "Save Pixel Map?", {"Tab", "space"});
    ASSERT_TRUE(p.proc.waitForFinished(30000));
    ASSERT_TRUE(waitUntil([&] { return shows(p.x, "Document Not Opened"); }, 30));
    answerWindow(p.x, "Document Not Opened", {"Return"});
    // On a loaded machine the key may come before the window, just mapped,
    // takes it: pressed again while the window stands, as an operator would.
    for (int i = 0; i < 3 && !document.waitForFinished(10000); ++i)
        if (shows(p.x, "Document Not Opened")) answerWindow(p.x, "Document Not Opened", {"Return"});
    ASSERT_EQ(document.state(), QProcess::NotRunning) << "the launch did not end";
    EXPECT_EQ(document.exitCode(), 1);
    const QByteArray said = document.readAllStandardError();
    EXPECT_TRUE(said.contains("did not take " + handed.toUtf8() + ": it is quitting, and could not leave it "
                              "for the copy that starts next (")) << said.constData();
    EXPECT_TRUE(said.contains(": No space left on device).")) << said.constData();
    ASSERT_TRUE(second.waitForFinished(30000));
    endFreshCopy(p);
}

// Two documents opened from the file manager while the running copy asks
// whether to save before it quits for a launch: the fresh copy opens both,
// in the order they were handed over (the second replacing the first, as a
// second open does), not the last one alone.
TEST(KeloVerozoLaunch, DocumentsHandedOverDuringTheQuitQuestionAllOpenInTheFreshCopyInOrder) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    const QStringList handed = {p.home.filePath("Second.pmap"), p.home.filePath("Third.pmap")};
    for (const QString& path : handed) writeDocument(path);
    editWidth(p, "1800");
    if (HasFatalFailure()) return;
    QProcess second;
    continueInASecondLaunch(p, second);
    if (HasFatalFailure()) return;
    QProcess documents[2];
    for (int i = 0; i < 2; ++i) {
        launchBeside(p, documents[i], {handed[i]});
        if (HasFatalFailure()) return;
        // One after the other: the copy holds the first before the second
        // launch starts.
        const auto held = [&](const QByteArray& text) {
            return linesStarting(text, "handedover: ").contains(handed[i].toUtf8());
        };
        p.out = waitForListing(p.proc, p.home, held, 60);
        ASSERT_TRUE(held(p.out)) << p.out.constData();
    }
    // Discard Edits & Quit.
    answerWindow(p.x, "Save Pixel Map?", {"Tab", "space"});
    ASSERT_TRUE(p.proc.waitForFinished(30000));
    for (QProcess& document : documents) {
        ASSERT_TRUE(document.waitForFinished(30000));
        EXPECT_EQ(document.exitCode(), 0) << document.readAllStandardError().constData();
    }
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    QFile::remove(p.home.filePath("window.txt"));
    const QByteArray listing = freshListing(p, showsDocument(handed[1]), 60);
    EXPECT_TRUE(showsDocument(handed[1])(listing)) << listing.constData();
    EXPECT_EQ(copiesIn(p.home).size(), 1);
    endFreshCopy(p);
    // The first copy's document, then the two handed over, each once.
    EXPECT_EQ(openedInLog(p.home).toStdString(),
              (QStringList({p.document}) + handed).join('\n').toStdString());
}

// Holds the main thread alone of the process `pid` (a child of this one),
// as a hang of that thread does, while the process's other threads run on;
// lets it go with the object.
class MainThreadHold {
public:
    explicit MainThreadHold(pid_t pid) : pid_(pid) {
        if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return;
        seized_ = true;
        int status = 0;
        held_ = ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0 &&
                waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status);
    }
    ~MainThreadHold() { release(); }
    bool held() const { return held_; }
    void release() {
        if (seized_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
        seized_ = held_ = false;
    }

private:
    pid_t pid_;
    bool seized_ = false;
    bool held_ = false;
};

// A copy whose main thread hangs goes on answering from its own thread that
// it is busy; its main thread's tick stands still, and the launch asks
// about it as about a silent one. After Wait, its waiting window offers a
// way out: Stop Waiting ends the launch, which says it started nothing, and
// leaves the copy alone; running again, the copy stays.
TEST(KeloVerozoLaunch, ACopyWhoseMainThreadHangsIsAskedAboutAndTheWaitHasAWayOut) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    const pid_t first = pid_t(p.proc.processId());
    QProcess second;
    launchAsking(p, second, 6000);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return asksToOpenANewInstance(p.x); }, 30));
    MainThreadHold hold(first);
    ASSERT_TRUE(hold.held());
    answerWindow(p.x, "Open New Instance?", {"Tab", "space"});
    ASSERT_TRUE(waitUntil([&] { return shows(p.x, "Verozo Is Not Responding"); }, 60))
        << "a copy whose main thread gets nowhere is waited for without end";
    EXPECT_EQ(second.state(), QProcess::Running);
    // Wait, its first button.
    answerWindow(p.x, "Verozo Is Not Responding", {"Return"});
    ASSERT_TRUE(waitUntil([&] { return shows(p.x, "Waiting for Verozo"); }, 20));
    answerWindow(p.x, "Waiting for Verozo", {"space"});
    ASSERT_TRUE(second.waitForFinished(20000)) << "the way out did not end the launch";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1) << "a launch that started nothing says so";
    EXPECT_EQ(p.proc.state(), QProcess::Running);
    hold.release();
    // Its main thread back, the copy learns that nobody waits for its quit.
    const QByteArray out = waitForListing(
        p.proc, p.home, [](const QByteArray&) { return false; }, 3);
    EXPECT_EQ(p.proc.state(), QProcess::Running) << out.constData();
    EXPECT_EQ(copiesIn(p.home), QList<qint64>{first});
    quitProgram(p.proc);
}

// The notice of the program's own files set aside at start stands.
bool setAsideNoticeStands(const QByteArray& listing) {
    return listing.contains("notice: Files Set Aside|");
}

// What can stand where the program keeps its files in the runtime folder.
bool makeFolder(const QString& path) {
    return QDir().mkpath(path + "/inside");
}
bool makeZeroLink(const QString& path) {
    return QFile::link("/dev/zero", path);
}

// The program started on `x` with a home and a runtime folder of its own.
void startOn(const OwnScreen& x, QProcess& proc, const QTemporaryDir& home,
             const QTemporaryDir& runtime) {
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    extra.insert("DISPLAY", x.display());
    startProgram(proc, home, QString(), QString(), QString(), extra);
    ASSERT_TRUE(proc.waitForStarted(10000));
}

// What stands at the instance lock and is no lock (a folder, a FIFO, a link
// to a device), with something as hostile where the documents left for this
// copy go: the program sets both aside, says so in its log, in a notice
// and in its empty server list, and runs as the one copy. A second
// launch with the same home and runtime folder meets it and asks "Open New
// Instance?"; Cancel leaves that one copy running.
TEST(KeloVerozoLaunch, WhatStandsAtTheLockIsSetAsideAndSaidAndASecondLaunchMeetsTheCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1600, 1000));
    ASSERT_TRUE(x.up());
    const struct {
        const char* what;
        bool (*lock)(const QString&);
        bool (*documents)(const QString&);
        const char* lockWhy;
        const char* documentsWhy;
    } cases[] = {
        {"a folder at the lock, a FIFO for the documents", makeFolder, makeFifo,
         "a folder, not a regular file", "a FIFO, not a regular file"},
        {"a FIFO at the lock, a folder for the documents", makeFifo, makeFolder,
         "a FIFO, not a regular file", "a folder, not a regular file"},
        {"links to /dev/zero at both", makeZeroLink, makeZeroLink, "a link, not a regular file",
         "a device, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home, runtime;
        const QString lock = runtime.filePath("KeloRemote.lock");
        const QString documents = runtime.filePath("KeloRemote.documents");
        ASSERT_TRUE(c.lock(lock));
        ASSERT_TRUE(c.documents(documents));
        QProcess proc;
        startOn(x, proc, home, runtime);
        if (HasFatalFailure()) return;
        // The notice says it once the window is up.
        const QByteArray out = waitForListing(proc, home, setAsideNoticeStands, 60);
        ASSERT_TRUE(setAsideNoticeStands(out)) << out.constData();
        const QString notice = QString::fromUtf8(linesStarting(out, "notice: ").value(0));
        EXPECT_TRUE(notice.contains("Instance lock " + lock + " unusable (" + c.lockWhy +
                                    "); kept as " + lock + ".bad"))
            << notice.toStdString();
        EXPECT_TRUE(notice.contains("Documents left for this copy in " + documents +
                                    " not taken (" + c.documentsWhy + "); kept as " + documents +
                                    ".bad"))
            << notice.toStdString();
        EXPECT_TRUE(
            linesStarting(out, "serverlisthelp: ")
                .value(0)
                .startsWith("Instance lock set aside kept as KeloRemote.lock.bad List of left "
                            "documents set aside kept as KeloRemote.documents.bad (see the log)"))
            << out.constData();
        answerWindow(x, "Files Set Aside", {"Return"});
        for (const QString& aside : {lock + ".bad", documents + ".bad"}) {
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(aside).constData(), &st), 0) << aside.toStdString();
        }
        QProcess second;
        second.setProcessEnvironment(proc.processEnvironment());
        second.start(KELO_VEROZO);
        ASSERT_TRUE(second.waitForStarted(10000));
        const bool asked = waitUntil([&] { return asksToOpenANewInstance(x); }, 60);
        EXPECT_TRUE(asked) << "a second copy started: " << copiesIn(home).size();
        if (asked) answerWindow(x, "Open New Instance?", {"Return"});  // Cancel, its first button
        if (!second.waitForFinished(30000)) second.kill();
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        EXPECT_EQ(copiesIn(home), QList<qint64>{proc.processId()});
        quitProgram(proc);
        EXPECT_TRUE(loggedIn(home, "Instance lock " + lock + " unusable (" + c.lockWhy +
                                       "); kept as " + lock + ".bad"));
        EXPECT_TRUE(loggedIn(home, "Documents left for this copy in " + documents + " not taken (" +
                                       c.documentsWhy + "); kept as " + documents + ".bad"));
    }
}

// Five of the program's own files damaged at once: settings holding a
// server whose display names are text where a dictionary goes, a FIFO at
// the crash note and at the lock, a folder where the left documents go, a
// file of garbage where the window claims folder goes. One notice over the
// window names each whole, where it stood, why and where it was kept, on
// the screen whole; Return answers it, and the status line is left free.
TEST(KeloVerozoLaunch, EveryFileSetAsideAtStartIsSaidWholeInOneNotice) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1600, 1000));
    ASSERT_TRUE(x.up());
    QTemporaryDir home, runtime;
    const QString settings =
        home.path() + "/.local/share/com.OMBREL.KeloApplications/KeloRemote.plist";
    const QString note = home.path() + "/Kelo/Logs/KeloRemote/Logs/tempCheckCrashLog";
    const QString lock = runtime.filePath("KeloRemote.lock");
    const QString documents = runtime.filePath("KeloRemote.documents");
    const QString claims = runtime.filePath("KeloRemote.windows");
    for (const QString& path : {settings, note}) ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QVariantMap stored{
        {"active_keloes", "srv1"},
        {"layouts",
         QVariantList{QVariantMap{{"monitor", QVariantList{QVariantMap{{"name", "srv1"}}}}}}}};
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(stored, PropertyList::Format::Xml));
        QFile garbage(claims);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("\x01\xfe not claims\n");
    }
    ASSERT_TRUE(makeFifo(note));
    ASSERT_TRUE(makeFifo(lock));
    ASSERT_TRUE(makeFolder(documents));
    QProcess proc;
    startOn(x, proc, home, runtime);
    if (HasFatalFailure()) return;
    QByteArray out = waitForListing(proc, home, setAsideNoticeStands, 60);
    ASSERT_TRUE(setAsideNoticeStands(out)) << out.constData();
    const QList<QByteArray> notice = linesStarting(out, "notice: ").value(0).split('|');
    ASSERT_EQ(notice.size(), 3) << out.constData();
    const QString text = QString::fromUtf8(notice[1]);
    for (const QString& sentence :
         {"Settings file " + settings +
              " holds values of the wrong type (\"active_keloes\" is not a "
              "dictionary); kept as " +
              settings + ".bad",
          "Crash note " + note + " not read: a FIFO, not a regular file; kept as " + note + ".bad",
          "Instance lock " + lock + " unusable (a FIFO, not a regular file); kept as " + lock +
              ".bad",
          "Documents left for this copy in " + documents +
              " not taken (a folder, not a regular file); kept as " + documents + ".bad",
          "Window claims folder " + claims + " unusable (a file, not a folder); kept as " + claims +
              ".bad"})
        EXPECT_TRUE(text.contains(sentence)) << sentence.toStdString() << "\n"
                                             << text.toStdString();
    const QRect frame = rectFrom(notice[2]);
    EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(frame)) << notice[2].constData();
    EXPECT_FALSE(linesStarting(out, "statusline: ").value(0).startsWith("Error"))
        << out.constData();
    for (const QString& path : {settings, note, lock, documents, claims}) {
        struct stat aside {};
        EXPECT_EQ(::lstat(QFile::encodeName(path + ".bad").constData(), &aside), 0)
            << path.toStdString();
    }

    answerWindow(x, "Files Set Aside", {"Return"});
    const auto answered = [](const QByteArray& text) {
        return text.contains("window: ") && !setAsideNoticeStands(text);
    };
    out = waitForListing(proc, home, answered, 30);
    EXPECT_TRUE(answered(out)) << out.constData();
    quitProgram(proc);
    // The server the settings named is still theirs.
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap saved = PropertyList::read(file.readAll()).toMap();
    EXPECT_EQ(saved.value("layouts").toList().value(0).toMap().value("monitor"),
              stored.value("layouts").toList().value(0).toMap().value("monitor"));
    EXPECT_TRUE(loggedIn(home, "Window claims folder " + claims +
                                   " unusable (a file, not a folder); kept as " + claims + ".bad"));
}

// Two launches started at once over a FIFO at the lock, each setting it
// aside and making the lock anew: one runs as the copy, the other meets it
// and asks "Open New Instance?"; one main window stands on the screen.
TEST(KeloVerozoLaunch, TwoLaunchesAtOnceOverAFifoAtTheLockEndWithOneCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1600, 1000));
    ASSERT_TRUE(x.up());
    QTemporaryDir home, runtime;
    ASSERT_TRUE(makeFifo(runtime.filePath("KeloRemote.lock")));
    QProcess launches[2];
    for (QProcess& launch : launches) startOn(x, launch, home, runtime);
    if (HasFatalFailure()) return;
    const auto drawn = [](const QByteArray& text) { return text.contains("tabs:"); };
    const QByteArray out = waitForListing(launches[0], home, drawn, 60);
    ASSERT_TRUE(drawn(out)) << out.constData();
    ASSERT_TRUE(waitUntil([&] { return asksToOpenANewInstance(x); }, 60))
        << copiesIn(home).size() << " copies";
    EXPECT_EQ(copiesIn(home).size(), 2) << "the launch asking is gone already";
    EXPECT_EQ(x.windowFrames(linesStarting(out, "window: ").value(0)).size(), 1);
    answerWindow(x, "Open New Instance?", {"Return"});
    int ended = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 0; i < 2 && ended < 0; ++i)
                if (launches[i].waitForFinished(50)) ended = i;
            return ended >= 0;
        },
        30));
    EXPECT_EQ(launches[ended].exitCode(), 0) << launches[ended].readAllStandardError().constData();
    QProcess& copy = launches[1 - ended];
    EXPECT_EQ(copiesIn(home), QList<qint64>{copy.processId()});
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(runtime.filePath("KeloRemote.lock.bad")).constData(), &st),
              0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    quitProgram(copy);
}

// The runtime folder full (a small disk of its own): no lock can hold this
// launch's process id, so it says in a window why it did not start and
// ends with status 1, rather than running as a copy that the next launch
// could not find.
TEST(KeloVerozoLaunch, WithTheRuntimeFolderFullTheLaunchSaysWhyItDidNotStart) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1600, 1000));
    ASSERT_TRUE(x.up());
    QTemporaryDir home, runtime;
    ASSERT_TRUE(ownmount::mountTmpfs(runtime.path(), 16 * 1024));
    // The user's alone, or the program takes another runtime folder.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(ownmount::fillUntilFull(runtime.path()));
    QProcess proc;
    startOn(x, proc, home, runtime);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return shows(x, "Verozo Did Not Start"); }, 60))
        << proc.readAllStandardError().constData();
    EXPECT_FALSE(QFile::exists(home.filePath("window.txt"))) << "a main window was made";
    answerWindow(x, "Verozo Did Not Start", {"Return"});
    ASSERT_TRUE(proc.waitForFinished(30000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 1);
    const QByteArray said = proc.readAllStandardError();
    EXPECT_TRUE(said.contains(
        "Verozo could not start: its instance lock " +
        runtime.filePath("KeloRemote.lock").toUtf8() +
        " could not be made (its process id could not be written to it: No space left on "
        "device)."))
        << said.constData();
    ::umount2(QFile::encodeName(runtime.path()).constData(), MNT_DETACH);
}

}  // namespace

KELO_TEST_MAIN_CORE()
