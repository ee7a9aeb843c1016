// A second launch hands its documents to the running copy over a local
// socket: only absolute paths get through, a
// message without its end within the bound is dropped, and documents are
// opened one after the other even when opening one runs an event loop.

#include "app/KeloOpenFileHandOver.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"

#include "platform/MainThread.h"
#include "support/LogCapture.h"
#include "support/MainThreadBlockProbe.h"
#include "support/OwnMountNamespace.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

// Runs `work` on a thread of its own (a QThread: sockets need one) while
// this thread's event loop serves the socket; its result once it finished.
template <typename Work>
auto whileServing(Work work) {
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    EXPECT_TRUE(processUntil([&] { return thread->isFinished(); }, 15000));
    thread->wait();
    return result;
}

// A message is taken for its path alone: what the path names is not looked
// at on the way (a stat() of a path on a share that hangs would hold the
// thread that answers), and the open refuses a FIFO, a folder or a missing
// file with its reason.
TEST(KeloOpenFileHandOver, AcceptsAbsolutePathsWithoutLookingAtThem) {
    QTemporaryDir dir;
    const QString doc = dir.filePath("Show.pmap");
    touch(doc);
    ASSERT_EQ(::symlink(QFile::encodeName(doc).constData(),
                        QFile::encodeName(dir.filePath("link.pmap")).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.pmap")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.pmap"));

    EXPECT_EQ(KeloOpenFileHandOver::acceptedPath(doc.toUtf8()), doc);
    EXPECT_EQ(KeloOpenFileHandOver::acceptedPath((dir.path() + "/./Show.pmap").toUtf8()), doc);
    for (const char* name : {"link.pmap", "pipe.pmap", "folder.pmap", "missing.pmap"})
        EXPECT_EQ(KeloOpenFileHandOver::acceptedPath(dir.filePath(name).toUtf8()), dir.filePath(name));
    for (const QByteArray& refused :
         {QByteArray("Show.pmap"), doc.toUtf8() + QByteArray("\0x", 2),
          dir.path().toUtf8() + "/\xff.pmap", QByteArray(),
          "/" + QByteArray(KeloOpenFileHandOver::kMaxMessage, 'a')}) {
        SCOPED_TRACE(refused.left(80).toStdString());
        EXPECT_TRUE(KeloOpenFileHandOver::acceptedPath(refused).isEmpty());
    }
}

// What stands where the replaced copy leaves its documents is read only
// when it is a short plain file: a FIFO there would hold the starting copy
// in its opening for good. What is refused is set aside as ".bad", out of
// the next copy's way, and handed to the start-up to say once its log is
// open, rather than said before it on standard output; a list read is
// cleared away.
TEST(KeloOpenFileHandOver, OnlyAShortPlainFileOfLeftDocumentsIsRead) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    const QString left = KeloOpenFileHandOver::leftDocumentsPathFor(socketPath);
    const QString doc = dir.filePath("Show.pmap");
    touch(doc);
    const auto fifo = [](const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    const struct {
        const char* what;
        std::function<bool()> make;
        QStringList taken;
    } cases[] = {
        {"a FIFO", [&] { return fifo(left); }, {}},
        {"a folder", [&] { return QDir().mkpath(left + "/inside"); }, {}},
        {"a link to /dev/zero", [&] { return QFile::link("/dev/zero", left); }, {}},
        {"a link to a FIFO",
         [&] { return fifo(dir.filePath("pipe")) && QFile::link(dir.filePath("pipe"), left); },
         {}},
        {"a file far too long",
         [&] {
             QFile file(left);
             return file.open(QIODevice::WriteOnly) &&
                    file.write((doc.toUtf8() + '\n')
                                   .repeated(64 * KeloOpenFileHandOver::kMaxMessage / doc.size())) >
                        0;
         },
         {}},
        {"a list",
         [&] {
             QFile file(left);
             return file.open(QIODevice::WriteOnly) && file.write(doc.toUtf8() + '\n') > 0;
         },
         {doc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(left + ".bad");
        ASSERT_TRUE(c.make());
        std::atomic<bool> done{false};
        QStringList taken;
        std::optional<SetAsideFile> setAside;
        LogCapture said;
        // Detached, so that a read stuck in its opening fails the case
        // instead of holding the test.
        std::thread([&taken, &setAside, &done, socketPath] {
            taken = KeloOpenFileHandOver::takeLeftDocuments(socketPath, &setAside);
            done = true;
        }).detach();
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(done) << "the read never ended";
        EXPECT_EQ(said.text(), QByteArray());
        EXPECT_EQ(taken, c.taken);
        EXPECT_FALSE(QFileInfo(left).isSymLink() || QFileInfo::exists(left)) << "left behind";
        EXPECT_EQ(QFileInfo(left + ".bad").isSymLink() || QFileInfo::exists(left + ".bad"), c.taken.isEmpty());
        ASSERT_EQ(setAside.has_value(), c.taken.isEmpty());
        if (setAside) {
            EXPECT_EQ(setAside->what, "list of left documents");
            EXPECT_EQ(setAside->path, left);
            EXPECT_TRUE(setAside->problem.startsWith("Documents left for this copy in " + left +
                                                     " not taken ("))
                << setAside->problem.toStdString();
            EXPECT_TRUE(setAside->problem.endsWith("); kept as " + left + ".bad"))
                << setAside->problem.toStdString();
        }
        QDir(left + ".bad").removeRecursively();
    }
}

TEST(KeloOpenFileHandOver, HandsOverDocumentsInOrderOverAStaleSocket) {
    QTemporaryDir dir;
    const QString socketPath = KeloOpenFileHandOver::socketPathFor(dir.filePath("KeloRemote.lock"));
    EXPECT_EQ(socketPath, dir.filePath("KeloRemote.socket"));
    // Left behind by a copy that crashed.
    touch(socketPath);
    touch(dir.filePath("A.pmap"));
    touch(dir.filePath("B.pmap"));

    // Nobody listens yet: nothing is taken and the launch does not hang.
    EXPECT_TRUE(KeloOpenFileHandOver::send(socketPath, {dir.filePath("A.pmap")}, 300).isEmpty());

    KeloOpenFileHandOver handOver;
    QStringList opened;
    ASSERT_TRUE(handOver.listen(socketPath, [&](const QString& path) { opened << path; }));
    // Relative paths are the second launch's, from its working folder.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QStringList taken = whileServing([&] {
        return KeloOpenFileHandOver::send(socketPath,
                                          {"B.pmap", "missing.pmap", dir.filePath("A.pmap")});
    });
    QDir::setCurrent(previous);
    // A missing one too: the open tells its operator that it is not there.
    const QStringList all{dir.filePath("B.pmap"), dir.filePath("missing.pmap"), dir.filePath("A.pmap")};
    EXPECT_EQ(taken, all);
    EXPECT_TRUE(processUntil([&] { return opened.size() == 3; }));
    EXPECT_EQ(opened, all);
}

// Raw messages as another program of the user could send them.
QByteArray exchange(const QString& socketPath, const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(2000)) return "no connection";
    socket.write(message);
    socket.waitForBytesWritten(2000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

TEST(KeloOpenFileHandOver, DropsOverlongUnfinishedAndRefusedMessages) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    KeloOpenFileHandOver handOver;
    QStringList opened;
    ASSERT_TRUE(handOver.listen(socketPath, [&](const QString& path) { opened << path; }));

    EXPECT_EQ(whileServing([&] { return exchange(socketPath, "Show.pmap\n"); }), "0\n");
    // Past the bound without an end: closed unanswered at once, whatever
    // follows.
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock overlong;
    EXPECT_EQ(whileServing([&] {
                  return exchange(socketPath,
                                  QByteArray(KeloOpenFileHandOver::kMaxMessage + 10, 'a') + "\n");
              }),
              QByteArray());
    EXPECT_LT(overlong.elapsed(), KeloOpenFileHandOver::kReadTimeoutMs);
    // A message that never ends is dropped after the read time-out.
    std::atomic<bool> closed = false;
    whileServing([&] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        socket.waitForConnected(2000);
        socket.write("/tmp");
        socket.waitForBytesWritten(2000);
        closed = socket.waitForDisconnected(KeloOpenFileHandOver::kReadTimeoutMs + 3000);
        return 0;
    });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(opened.isEmpty());
}

// Opening a document may ask the operator; a document handed over while
// the question is up is opened after it, not inside it.
TEST(KeloOpenFileHandOver, OpensOneDocumentAtATime) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    touch(dir.filePath("A.pmap"));
    touch(dir.filePath("B.pmap"));
    KeloOpenFileHandOver handOver;
    QStringList events;
    // B's launch hears "taken" once B is handed to the open, after A's.
    std::unique_ptr<QThread> launchB;
    ASSERT_TRUE(handOver.listen(socketPath, [&](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        events << "open " + name;
        if (name == "A.pmap") {
            launchB.reset(QThread::create(
                [&] { KeloOpenFileHandOver::send(socketPath, {dir.filePath("B.pmap")}); }));
            launchB->start();
            processUntil([&] { return !handOver.waitingDocuments().isEmpty(); }, 10000);
        }
        events << "done " + name;
    }));
    whileServing([&] { return KeloOpenFileHandOver::send(socketPath, {dir.filePath("A.pmap")}); });
    EXPECT_TRUE(processUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (QStringList{"open A.pmap", "done A.pmap", "open B.pmap", "done B.pmap"}));
    ASSERT_TRUE(launchB);
    EXPECT_TRUE(processUntil([&] { return launchB->isFinished(); }, 15000));
    launchB->wait();
}

// A document taken while a modal window is up, or while another document
// is still reading, waits for it instead of being dropped inside the
// window's own loop or refused by the open in progress; so does the next
// one, behind a document that itself began to read as it opened.
TEST(KeloOpenFileHandOver, HoldsDocumentsWhileTheProgramCannotOpenThem) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    touch(dir.filePath("A.pmap"));
    touch(dir.filePath("B.pmap"));
    KeloOpenFileHandOver handOver;
    QStringList opened;
    bool busy = true;
    ASSERT_TRUE(handOver.listen(
        socketPath,
        [&](const QString& path) {
            opened << QFileInfo(path).fileName();
            busy = true;
        },
        [&] { return busy; }));
    // The launch hears "taken" for each once it is handed to the open.
    QStringList taken;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        taken = KeloOpenFileHandOver::send(socketPath,
                                           {dir.filePath("A.pmap"), dir.filePath("B.pmap")});
    }));
    launch->start();
    EXPECT_TRUE(processUntil([&] { return !handOver.waitingDocuments().isEmpty(); }, 15000));
    processUntil([] { return false; }, 3 * KeloOpenFileHandOver::kHoldPollMs);
    EXPECT_TRUE(opened.isEmpty());
    busy = false;
    EXPECT_TRUE(processUntil([&] { return !opened.isEmpty(); }, 15000));
    processUntil([] { return false; }, 3 * KeloOpenFileHandOver::kHoldPollMs);
    EXPECT_EQ(opened, QStringList{"A.pmap"});
    busy = false;
    EXPECT_TRUE(processUntil([&] { return opened.size() == 2; }, 15000));
    EXPECT_EQ(opened, (QStringList{"A.pmap", "B.pmap"}));
    EXPECT_TRUE(processUntil([&] { return launch->isFinished(); }, 15000));
    launch->wait();
    EXPECT_EQ(taken.size(), 2);
}

// A document that waits for its turn (a window is up) when the program
// quits on its own is not lost under a "taken" told too soon: its launch
// hears that the program is quitting, and nothing opens it.
TEST(KeloOpenFileHandOver, ADocumentWaitingForItsTurnWhenTheProgramQuitsIsRefused) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    touch(dir.filePath("A.pmap"));
    KeloOpenFileHandOver handOver;
    QStringList opened;
    ASSERT_TRUE(handOver.listen(
        socketPath, [&](const QString& path) { opened << path; }, [] { return true; }));
    QStringList taken{"not answered"};
    bool answered = false, ending = false;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        taken = KeloOpenFileHandOver::send(socketPath, {dir.filePath("A.pmap")}, 5000, {},
                                           &answered, &ending);
    }));
    launch->start();
    EXPECT_TRUE(processUntil([&] { return !handOver.waitingDocuments().isEmpty(); }, 15000));
    handOver.ending();
    EXPECT_TRUE(processUntil([&] { return launch->isFinished(); }, 15000));
    launch->wait();
    EXPECT_TRUE(taken.isEmpty()) << qPrintable(taken.join(' '));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ending);
    EXPECT_TRUE(opened.isEmpty());
}

// A launch's side of one exchange, raw: writes `message` and reads the
// copy's lines, each given to `line`, until the copy ends the connection or
// says nothing for the launch's silence bound. The last line read, or empty
// when the copy fell silent.
template <typename Line>
QByteArray converse(const QString& socketPath, const QByteArray& message, Line line) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(message);
    socket.waitForBytesWritten(2000);
    QByteArray received, last;
    for (;;) {
        while (received.contains('\n')) {
            const qsizetype end = received.indexOf('\n');
            last = received.left(end);
            received.remove(0, end + 1);
            line(last);
        }
        if (socket.bytesAvailable()) {
            received += socket.readAll();
            continue;
        }
        if (socket.state() != QLocalSocket::ConnectedState) return last;
        if (!socket.waitForReadyRead(VTaskManager::kNotRespondingMs))
            return socket.state() == QLocalSocket::ConnectedState ? QByteArray() : last;
    }
}

// A second launch handing a document over while the copy asks its quit
// question; it is held ("alive") until the question is answered.
struct LaunchDuringTheQuestion {
    void start(const QString& socketPath, const QString& doc) {
        thread.reset(QThread::create([this, socketPath, doc] {
            answer = converse(socketPath, doc.toUtf8() + '\n', [this](const QByteArray& line) {
                if (line.startsWith("alive")) held = true;
            });
        }));
        thread->start();
        EXPECT_TRUE(processUntil([&] { return held || thread->isFinished(); }, 10000));
    }
    // The launch's answer, once it has one.
    QByteArray finish() {
        EXPECT_TRUE(processUntil([&] { return thread && thread->isFinished(); }, 15000));
        if (thread) thread->wait();
        return answer;
    }
    std::atomic<bool> held = false;
    QByteArray answer;
    std::unique_ptr<QThread> thread;
};

// A launch asks the copy it saw to quit: a copy started since, in its place,
// is left alone and its operator not asked; the one asked stays or quits as
// its operator says; once it ends, later launches are told so at once and a
// document is refused, saying why.
TEST(KeloOpenFileHandOver, AQuitReachesOnlyTheCopyItWasMadeFor) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    touch(dir.filePath("A.pmap"));
    KeloOpenFileHandOver handOver;
    int asked = 0;
    bool quits = false;
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) {}, {},
        [&] {
            ++asked;
            return quits;
        }));
    const auto ask = [&](pid_t pid) {
        return whileServing([&] { return KeloOpenFileHandOver::askToQuit(socketPath, pid); });
    };
    EXPECT_EQ(ask(getpid() + 1), Quit::Replaced);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(ask(getpid()), Quit::Stayed);
    quits = true;
    EXPECT_EQ(ask(getpid()), Quit::Quitting);
    EXPECT_EQ(ask(getpid()), Quit::Quitting);
    EXPECT_EQ(asked, 2);
    bool answered = false, ending = false;
    EXPECT_TRUE(whileServing([&] {
                    return KeloOpenFileHandOver::send(socketPath, {dir.filePath("A.pmap")}, 5000,
                                                      {}, &answered, &ending);
                }).isEmpty());
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ending);
}

// A document handed over while the operator is asked whether to quit waits
// for the answer: opened after it when the copy stays, handed to the launch
// that replaces the copy when it quits for that launch, and refused, saying
// why, when the program ends on its own. Its launch is told which.
TEST(KeloOpenFileHandOver, ADocumentHandedOverDuringTheQuitQuestionOpensAfterItOrIsRefused) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    const struct {
        const char* what;
        bool askedByALaunch;
        bool quits;
        QByteArray answer;
    } cases[] = {
        {"kept open", true, false, "1"},
        {"replaced by the launch that asked", true, true, "1"},
        {"quitting on its own", false, true, "ending"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString socketPath = dir.filePath("KeloRemote.socket");
        const QString doc = dir.filePath("Other.pmap");
        touch(doc);
        KeloOpenFileHandOver handOver;
        QStringList opened;
        LaunchDuringTheQuestion launch;
        const auto question = [&] {
            handOver.quitQuestion(true);
            launch.start(socketPath, doc);
            EXPECT_TRUE(launch.held) << "answered during the question: " << launch.answer.constData();
            if (!c.quits) handOver.quitQuestion(false);
            return c.quits;
        };
        ASSERT_TRUE(handOver.listen(
            socketPath, [&](const QString& path) { opened << path; }, {}, question));
        if (c.askedByALaunch) {
            const Quit quit =
                whileServing([&] { return KeloOpenFileHandOver::askToQuit(socketPath, getpid()); });
            EXPECT_EQ(quit, c.quits ? Quit::Quitting : Quit::Stayed);
            // Left for the copy that runs next.
            EXPECT_EQ(KeloOpenFileHandOver::takeLeftDocuments(socketPath),
                      c.quits ? QStringList{doc} : QStringList());
        } else {
            question();
            handOver.ending();
        }
        EXPECT_EQ(launch.finish(), c.answer);
        processUntil([&] { return !opened.isEmpty(); }, c.quits ? 0 : 3000);
        EXPECT_EQ(opened, c.quits ? QStringList() : QStringList{doc});
    }
}

// A copy whose main thread is still busy when a launch asks it to quit (the
// work of a large document, slow on a loaded machine) is waited for as long
// as one that falls silent later on, and is not taken for a hung one.
TEST(KeloOpenFileHandOver, ACopyBusyWhenAskedToQuitIsWaitedFor) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    KeloOpenFileHandOver handOver;
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) {}, {}, [] { return true; }));
    Quit outcome = Quit::Unanswered;
    std::unique_ptr<QThread> launch(QThread::create(
        [&] { outcome = KeloOpenFileHandOver::askToQuit(socketPath, getpid(), 100); }));
    launch->start();
    // Busy past the time a launch allows for connecting and reading, and
    // well within its silence bound.
    QElapsedTimer busy;
    busy.start();
    while (!launch->isFinished() && busy.elapsed() < 2 * KeloOpenFileHandOver::kReadTimeoutMs)
        QThread::msleep(20);
    EXPECT_TRUE(processUntil([&] { return launch->isFinished(); }, 15000));
    launch->wait();
    EXPECT_EQ(outcome, Quit::Quitting);
}

// A copy that writes what its operator asked it to save before quitting
// turns no event loop meanwhile; it keeps answering the launch that asked,
// however long the write takes, and then quits.
TEST(KeloOpenFileHandOver, ACopySavingBeforeItQuitsKeepsAnswering) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    KeloOpenFileHandOver handOver;
    std::atomic<int> alive = 0;
    std::atomic<bool> done = false;
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) {}, {},
        [&] {
            const MainThread::OperatorWork saving;
            // Blocked as a long save blocks it, until the launch heard from
            // the copy twice meanwhile, or stopped listening.
            const int before = alive;
            while (alive < before + 2 && !done) QThread::msleep(20);
            return true;
        }));
    const QByteArray last = whileServing([&] {
        const QByteArray line = converse(socketPath, "quit " + QByteArray::number(getpid()) + '\n',
                                         [&](const QByteArray& l) {
                                             if (l.startsWith("alive")) ++alive;
                                         });
        done = true;
        return line;
    });
    EXPECT_EQ(last, "quitting");
}

// A copy whose main thread is held up (a large document on a starved
// machine) goes on answering from its own thread, saying that it is busy,
// or saving while its document is written; the launch never hears silence
// for long, and the quit follows once the main thread gets to it.
TEST(KeloOpenFileHandOver, ACopyWhoseMainThreadIsHeldUpKeepsAnswering) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    KeloOpenFileHandOver handOver;
    std::atomic<bool> saving = false;
    handOver.setWorkState([&] { return KeloOpenFileHandOver::WorkState{saving, true}; });
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) {}, {}, [] { return true; }));
    std::mutex heardLock;
    QList<QByteArray> states;
    std::atomic<qint64> longestSilence = 0;
    std::atomic<qint64> longestSave = -1;
    std::atomic<bool> done = false;
    Quit outcome = Quit::Unanswered;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        outcome = KeloOpenFileHandOver::askToQuit(
            socketPath, getpid(), 5000, [&](const VTaskManagerUI::CopyNews& news) {
                longestSilence = std::max<qint64>(longestSilence, news.silentMs);
                longestSave = std::max<qint64>(longestSave, news.savingMs);
                const std::lock_guard<std::mutex> lock(heardLock);
                if (states.isEmpty() || states.last() != news.state) states << news.state;
                return true;
            });
        done = true;
    }));
    launch->start();
    // The main thread turns no loop: first busy with its own work, then
    // writing its document.
    const auto heard = [&](const QByteArray& state) {
        const std::lock_guard<std::mutex> lock(heardLock);
        return states.contains(state);
    };
    QElapsedTimer held;
    held.start();
    while (!heard("busy") && held.elapsed() < 30000) QThread::msleep(20);
    saving = true;
    {
        const MainThread::OperatorWork writing;
        held.restart();
        while (!heard("saving") && held.elapsed() < 30000) QThread::msleep(20);
        // Long enough for the launch to hear how long the save has run.
        while (longestSave < 1500 && held.elapsed() < 30000) QThread::msleep(20);
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(heard("busy"));
    EXPECT_TRUE(heard("saving"));
    EXPECT_GE(longestSave, 1500) << "how long the save has run is not told";
    EXPECT_LT(longestSilence,
              KeloOpenFileHandOver::kBusyMs + 3 * KeloOpenFileHandOver::kKeepAliveMs);
    EXPECT_TRUE(processUntil([&] { return launch->isFinished(); }, 15000));
    launch->wait();
    EXPECT_EQ(outcome, Quit::Quitting);
}

// A busy copy's tick tells whether its main thread gets anywhere: held up
// without working (stopped, or waiting on something that never comes) it
// stands still and the launch counts the copy as stalled; working, however
// long, it moves on and the copy is not.
TEST(KeloOpenFileHandOver, ABusyCopysTickTellsWhetherItsMainThreadGetsAnywhere) {
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    KeloOpenFileHandOver handOver;
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) {}, {}, [] { return true; }));
    std::atomic<qint64> stalled = -1, longestStall = -1;
    std::atomic<bool> busy = false;
    std::unique_ptr<QThread> launch(QThread::create([&] {
        KeloOpenFileHandOver::askToQuit(
            socketPath, getpid(), 5000, [&](const VTaskManagerUI::CopyNews& news) {
                busy = news.state == "busy";
                stalled = news.stalledMs;
                longestStall = std::max<qint64>(longestStall, news.stalledMs);
                return true;
            });
    }));
    launch->start();
    // Held, turning no loop and doing nothing at all, as on a lock that is
    // never let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(KeloOpenFileHandOver::kBusyMs + 4000));
    EXPECT_GE(longestStall, 2000) << "a main thread that gets nowhere is not told";
    // Working all along: the tick moves, and the stall is over.
    QElapsedTimer held;
    held.start();
    volatile quint64 sum = 0;
    while (held.elapsed() < 4000)
        for (int i = 0; i < 100000; ++i) sum = sum + quint64(i);
    EXPECT_TRUE(busy);
    EXPECT_LT(stalled, 1500) << "a working main thread taken for a stalled one";
    EXPECT_TRUE(processUntil([&] { return launch->isFinished(); }, 15000));
    launch->wait();
}

// What a launch hears from a copy of another kind is told for what it is: an
// answer it does not know, or a connection closed without a word; one that
// said it lives and then went ends on its own.
TEST(KeloOpenFileHandOver, AnAnswerTheLaunchCannotTakeIsToldForWhatItIs) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    const struct {
        QByteArray said;  // then the connection closes
        Quit outcome;
    } cases[] = {
        {"0\n", Quit::NotUnderstood},
        {"", Quit::Disconnected},
        {"alive\n", Quit::Quitting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        QTemporaryDir dir;
        const QString socketPath = dir.filePath("KeloRemote.socket");
        QLocalServer server;
        ASSERT_TRUE(server.listen(socketPath));
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            QLocalSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &c] {
                if (!socket->canReadLine()) return;
                socket->write(c.said);
                socket->flush();
                socket->disconnectFromServer();
            });
        });
        EXPECT_EQ(whileServing([&] {
                      return KeloOpenFileHandOver::askToQuit(
                          socketPath, getpid(), 5000,
                          [](const VTaskManagerUI::CopyNews&) { return true; });
                  }),
                  c.outcome);
    }
}

// A document kept for a tab not shown yet holds the documents after it, not
// a launch's request to quit, which needs none of them opened: the copy
// quits, and the document it kept and the one still waiting go with the
// relaunch.
TEST(KeloOpenFileHandOver, AQuitDoesNotWaitForWhatHoldsDocuments) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    const QString kept = dir.filePath("Kept.pmap"), next = dir.filePath("Next.pmap");
    touch(kept);
    touch(next);
    KeloOpenFileHandOver handOver;
    QStringList opened;
    ASSERT_TRUE(handOver.listen(
        socketPath, [&](const QString& path) { opened << path; },
        [&] { return !opened.isEmpty(); },
        [&] {
            handOver.giveBackUnopened(opened.value(0));
            return true;
        }));
    handOver.setQuitHold([] { return false; });
    handOver.openInTurn({kept, next});
    EXPECT_EQ(opened, QStringList{kept});
    const Quit quit =
        whileServing([&] { return KeloOpenFileHandOver::askToQuit(socketPath, getpid()); });
    EXPECT_EQ(quit, Quit::Quitting);
    EXPECT_EQ(opened, QStringList{kept});
    EXPECT_EQ(KeloOpenFileHandOver::takeLeftDocuments(socketPath), (QStringList{kept, next}));
}

// A document handed over while the operator is asked whether to quit goes
// to the copy that runs next even when the launch that asked first has
// stopped waiting meanwhile: a later launch that asked relaunches the
// program, and finds it left beside the socket.
TEST(KeloOpenFileHandOver, ADocumentHandedOverDuringTheQuestionOutlivesTheFirstAsker) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath("KeloRemote.socket");
    const QString doc = dir.filePath("Other.pmap");
    touch(doc);
    KeloOpenFileHandOver handOver;
    std::atomic<bool> firstStops = false, secondHeard = false;
    QByteArray handed;
    Quit first = Quit::Unanswered, second = Quit::Unanswered;
    std::unique_ptr<QThread> firstLaunch, secondLaunch, documentLaunch;
    const auto question = [&] {
        handOver.quitQuestion(true);
        documentLaunch.reset(QThread::create(
            [&] { handed = converse(socketPath, doc.toUtf8() + '\n', [](const QByteArray&) {}); }));
        documentLaunch->start();
        EXPECT_TRUE(processUntil([&] { return !handOver.waitingDocuments().isEmpty(); }, 10000));
        firstStops = true;
        EXPECT_TRUE(processUntil([&] { return firstLaunch->isFinished(); }, 10000));
        secondLaunch.reset(QThread::create([&] {
            second = KeloOpenFileHandOver::askToQuit(socketPath, getpid(), 5000,
                                                     [&](const VTaskManagerUI::CopyNews&) {
                                                         secondHeard = true;
                                                         return true;
                                                     });
        }));
        secondLaunch->start();
        EXPECT_TRUE(processUntil([&] { return bool(secondHeard); }, 10000));
        // Its request reaches this thread.
        processUntil([] { return false; }, 300);
        return true;
    };
    ASSERT_TRUE(handOver.listen(
        socketPath, [](const QString&) { ADD_FAILURE() << "opened by the copy that quits"; }, {},
        question));
    firstLaunch.reset(QThread::create([&] {
        first = KeloOpenFileHandOver::askToQuit(
            socketPath, getpid(), 5000,
            [&](const VTaskManagerUI::CopyNews&) { return !firstStops; });
    }));
    firstLaunch->start();
    ASSERT_TRUE(processUntil([&] { return secondLaunch && secondLaunch->isFinished(); }, 30000));
    secondLaunch->wait();
    ASSERT_TRUE(processUntil([&] { return documentLaunch->isFinished(); }, 15000));
    documentLaunch->wait();
    firstLaunch->wait();
    EXPECT_EQ(first, Quit::Abandoned);
    EXPECT_EQ(second, Quit::Quitting);
    EXPECT_EQ(handed, "1");
    EXPECT_EQ(KeloOpenFileHandOver::takeLeftDocuments(socketPath), QStringList{doc});
    EXPECT_TRUE(KeloOpenFileHandOver::takeLeftDocuments(socketPath).isEmpty()) << "taken once";
}

// With the runtime folder full, a document handed over during the quit
// question cannot be left for the copy that runs next: its launch hears
// that nothing opens it and why (and says so), rather than being told it
// was taken, and the documents an earlier copy left there stay as they
// were.
TEST(KeloOpenFileHandOver, ADocumentThatCannotBeLeftForTheNextCopyIsRefusedAndEarlierOnesStay) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QTemporaryDir documents;
    const QString earlier = documents.filePath("Earlier.pmap");
    const QString doc = documents.filePath("Other.pmap");
    touch(earlier);
    touch(doc);
    for (const bool leftBefore : {false, true}) {
        SCOPED_TRACE(leftBefore ? "documents left before" : "nothing left before");
        QTemporaryDir runtime;
        ASSERT_TRUE(ownmount::mountTmpfs(runtime.path(), 64 * 1024));
        const QString socketPath = runtime.filePath("KeloRemote.socket");
        const QString left = KeloOpenFileHandOver::leftDocumentsPathFor(socketPath);
        if (leftBefore) {
            QFile file(left);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(earlier.toUtf8() + '\n');
        }
        KeloOpenFileHandOver handOver;
        LaunchDuringTheQuestion launch;
        const auto question = [&] {
            handOver.quitQuestion(true);
            launch.start(socketPath, doc);
            return true;
        };
        ASSERT_TRUE(handOver.listen(
            socketPath, [](const QString&) { ADD_FAILURE() << "opened by the copy that quits"; }, {},
            question));
        ASSERT_TRUE(ownmount::fillUntilFull(runtime.path()));
        EXPECT_EQ(whileServing([&] { return KeloOpenFileHandOver::askToQuit(socketPath, getpid()); }),
                  Quit::Quitting);
        // Told why, in the launch's own answer.
        EXPECT_EQ(launch.finish(), "ending could not leave it for the copy that starts next (" +
                                       left.toUtf8() + ": " + AtomicFileWriter::reasonFor(ENOSPC).toUtf8() +
                                       ")");
        QString why;
        EXPECT_EQ(KeloOpenFileHandOver::readLeftDocuments(left, &why),
                  leftBefore ? QStringList{earlier} : QStringList());
        EXPECT_EQ(why, QString());
        handOver.ending();
        ::umount2(QFile::encodeName(runtime.path()).constData(), MNT_DETACH);
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
