#include "foundation/VWindowClaims.h"
#include "platform/AtomicFileWriter.h"
#include "support/MainThreadBlockProbe.h"
#include "support/OwnMountNamespace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "support/TestMain.h"

namespace {

const QRect kScreen(0, 0, 1600, 1000);

TEST(WindowClaims, ClearPlaceKeepsOffEveryObstacle) {
    const QRect question(600, 400, 400, 200);
    const struct {
        const char* what;
        QRect frame;
        QList<QRect> obstacles;
        std::optional<QPoint> at;
    } cases[] = {
        {"nothing in the way: stays", {100, 100, 300, 100}, {question}, QPoint(100, 100)},
        {"over the question: below it", {650, 450, 300, 100}, {question}, QPoint(649, 608)},
        {"no room below: above it",
         {650, 800, 300, 150},
         {QRect(600, 700, 400, 300)},
         QPoint(649, 542)},
        {"below and above taken: right of it",
         {650, 450, 300, 100},
         {question, QRect(0, 600, 1600, 400), QRect(0, 0, 1600, 400)},
         QPoint(1008, 449)},
        {"a second window placed below the question keeps off the first one there",
         {650, 450, 300, 100},
         {question, QRect(650, 608, 300, 100)},
         QPoint(649, 292)},
        {"no clear place on the screen", {0, 0, 300, 100}, {kScreen}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPoint> at = VWindowClaims::clearPlace(c.frame, c.obstacles, kScreen);
        EXPECT_EQ(at, c.at);
        if (!at) continue;
        for (const QRect& r : c.obstacles) EXPECT_FALSE(QRect(*at, c.frame.size()).intersects(r));
    }

    // Crowded around it: the nearest clear place, on the screen.
    const QList<QRect> crowd = {QRect(0, 0, 1600, 300), QRect(0, 300, 700, 700),
                                QRect(1000, 300, 600, 700)};
    const std::optional<QPoint> at = VWindowClaims::clearPlace({500, 250, 300, 100}, crowd, kScreen);
    ASSERT_TRUE(at);
    const QRect placed(*at, QSize(300, 100));
    EXPECT_TRUE(kScreen.contains(placed));
    for (const QRect& r : crowd) EXPECT_FALSE(placed.intersects(r));
    EXPECT_LE(placed.top(), 320) << "the nearest, not any";
}

// What one process claims, another reads; claims of a process that has
// ended, and lines that are no claims (frames far past any screen among
// them, whose edges would overflow), are not read.
TEST(WindowClaims, OthersReadWhatLiveProcessesClaim) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString lock = dir.filePath("KeloRemote.lock");
    VWindowClaims mine(lock);
    EXPECT_EQ(mine.folder(), dir.filePath("KeloRemote.windows"));
    mine.setClaims({{QRect(10, 20, 300, 100), 5}});
    ASSERT_TRUE(mine.waitUntilWritten(10000));
    const QString ownFile = mine.folder() + '/' + QString::number(getpid());
    ASSERT_TRUE(QFile::exists(ownFile));
    EXPECT_TRUE(mine.others().isEmpty());

    // Another process of the lock: a live one (this one's parent) and one
    // that has ended.
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForFinished(10000));
    const auto write = [&](qint64 pid, const QByteArray& text) {
        QFile file(mine.folder() + '/' + QString::number(pid));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write(getppid(), "600 400 400 200 0\nnot a claim\n1 2 3\n700 700 100 -5 9\n50 60 70 80 12\n"
                     "-2000000000 0 2000000000 10 3\n");
    write(ended.processId(), "0 0 100 100 1\n");
    // Claims in an entry's name, as a process whose file could not be
    // written leaves them.
    const QString named = QString::number(getppid()) + "@-30_40_50_60_7+1_2_3_-4_5+x";
    const QString endedNamed = QString::number(ended.processId()) + "@0_0_100_100_1";
    for (const QString& name : {named, endedNamed}) {
        QFile entry(mine.folder() + '/' + name);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    }
    const VWindowClaims other(dir.filePath("KeloRemote.socket"));
    const QList<VWindowClaims::Claim> seen = other.others();
    ASSERT_EQ(seen.size(), 3) << "this process's own claims are no other's";
    QList<QRect> frames;
    for (const auto& c : seen) frames << c.frame;
    EXPECT_TRUE(frames.contains(QRect(600, 400, 400, 200)));
    EXPECT_TRUE(frames.contains(QRect(50, 60, 70, 80)));
    EXPECT_TRUE(frames.contains(QRect(-30, 40, 50, 60)));
    for (const QString& name : {QString::number(ended.processId()), endedNamed})
        EXPECT_FALSE(QFile::exists(mine.folder() + '/' + name)) << "an ended process's claims are removed";

    mine.setClaims({});
    ASSERT_TRUE(mine.waitUntilWritten(10000));
    EXPECT_FALSE(QFile::exists(ownFile));
}

// What stands where the claims folder goes and is no folder (a FIFO, a
// file of garbage, a gigabyte, a link to a device) is moved aside unread as
// ".bad", and said; the claims are then made in a folder of their own. A
// folder, or nothing, is left alone.
TEST(WindowClaims, WhatStandsWhereTheFolderGoesIsSetAsideUnread) {
    const struct {
        const char* what;
        std::function<bool(const QString&)> make;
        mode_t kind;
        const char* why;
    } cases[] = {
        {"a FIFO",
         [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; },
         S_IFIFO, "a FIFO"},
        {"garbage",
         [](const QString& at) {
             QFile file(at);
             return file.open(QIODevice::WriteOnly) && file.write("\x01\xff garbage\n") > 0;
         },
         S_IFREG, "a file"},
        {"a gigabyte",
         [](const QString& at) {
             QFile file(at);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         S_IFREG, "a file"},
        {"a link to /dev/zero", [](const QString& at) { return QFile::link("/dev/zero", at); },
         S_IFLNK, "a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString lock = dir.filePath("KeloRemote.lock");
        const QString folder = dir.filePath("KeloRemote.windows");
        ASSERT_TRUE(c.make(folder));
        // A wait for a processor on a busy machine is not the code's time.
        kelo::test::AnsweringClock took;
        const std::optional<SetAsideFile> said = VWindowClaims::setAsideWhatIsNoFolder(lock);
        EXPECT_LT(took.elapsed(), 2000);
        ASSERT_TRUE(said);
        EXPECT_EQ(said->what, "window claims folder");
        EXPECT_EQ(said->path, folder);
        EXPECT_EQ(
            said->problem,
            QStringLiteral("Window claims folder %1 unusable (%2, not a folder); kept as %1.bad")
                .arg(folder, c.why));
        struct stat aside {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder + ".bad").constData(), &aside), 0);
        EXPECT_EQ(aside.st_mode & S_IFMT, c.kind);
        VWindowClaims mine(lock);
        mine.setClaims({{QRect(10, 20, 300, 100), 5}});
        ASSERT_TRUE(mine.waitUntilWritten(10000));
        EXPECT_TRUE(QFile::exists(folder + '/' + QString::number(getpid())));
        EXPECT_FALSE(VWindowClaims::setAsideWhatIsNoFolder(lock)) << "a folder is left alone";
        mine.setClaims({});
        ASSERT_TRUE(mine.waitUntilWritten(10000));
    }
    QTemporaryDir empty;
    EXPECT_FALSE(VWindowClaims::setAsideWhatIsNoFolder(empty.filePath("KeloRemote.lock")));
    EXPECT_FALSE(QFileInfo::exists(empty.filePath("KeloRemote.windows.bad")));
}

// A dialog opens while the runtime folder takes its time over every write:
// its claim is handed on at once, and is on the disk once the folder has
// taken it.
TEST(WindowClaims, AClaimIsMadeWithoutWaitingForTheFolder) {
    QTemporaryDir dir;
    VWindowClaims mine(dir.filePath("KeloRemote.lock"));
    std::atomic<bool> slowFolder{true};
    AtomicFileWriter::setStepForTests([&](AtomicFileWriter::Step, const QString&) {
        for (int i = 0; i < 300 && slowFolder; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    });
    const auto restore = qScopeGuard([] { AtomicFileWriter::setStepForTests({}); });
    QElapsedTimer took;
    took.start();
    mine.setClaims({{QRect(10, 20, 300, 100), 5}});
    mine.setClaims({{QRect(40, 50, 300, 100), 5}});
    EXPECT_LT(took.elapsed(), 500) << "milliseconds the dialog waited";
    slowFolder = false;
    ASSERT_TRUE(mine.waitUntilWritten(10000));
    QFile file(mine.folder() + '/' + QString::number(getpid()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "40 50 300 100 5\n") << "the latest claims";
}

// A runtime folder too full for a claims file's bytes still takes an empty
// entry: the claims stand in its name until the file can be written again.
TEST(WindowClaims, AFullFolderHoldsTheClaimsInAnEntrysName) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    VWindowClaims mine(dir.filePath("KeloRemote.lock"));
    ASSERT_TRUE(QDir().mkpath(mine.folder()));
    ASSERT_TRUE(ownmount::fillUntilFull(dir.path()));
    mine.setClaims({{QRect(10, 20, 300, 100), 5}, {QRect(-40, 0, 30, 30), 6}});
    ASSERT_TRUE(mine.waitUntilWritten(10000));
    const QString pid = QString::number(getpid());
    EXPECT_EQ(QDir(mine.folder()).entryList(QDir::Files), QStringList{pid + "@10_20_300_100_5+-40_0_30_30_6"});

    ASSERT_TRUE(QFile::remove(dir.filePath("filler")));
    mine.setClaims({{QRect(70, 80, 300, 100), 5}});
    ASSERT_TRUE(mine.waitUntilWritten(10000));
    EXPECT_EQ(QDir(mine.folder()).entryList(QDir::Files), QStringList{pid}) << "the name's claims withdrawn";
}

// What a child process made `others()` count, and the log it wrote.
struct ChildRead {
    bool exited = false;  // by itself, with status 0
    int claims = -1;
    QByteArray log;
};

// `claims.others()` in a child process with bounded memory and time, so
// that a read without end fails the case rather than the machine.
ChildRead othersInAChild(const VWindowClaims& claims) {
    ChildRead result;
    int out[2];
    if (pipe(out) != 0) return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        const rlimit limit{room, room};
        setrlimit(RLIMIT_AS, &limit);
        alarm(10);
        const qsizetype n = claims.others().size();
        std::printf("claims=%d\n", int(n));
        std::fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return result;
    }
    for (;;) {
        pollfd readable{out[0], POLLIN, 0};
        if (poll(&readable, 1, 20000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.log.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) != child) {
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const qsizetype at = result.log.lastIndexOf("claims=");
    if (at >= 0) result.claims = result.log.mid(at + 7).trimmed().toInt();
    return result;
}

// A claims file that is no plain file of a few lines counts as no claims,
// and the log says which and why: read, a link to a device would never end
// and a FIFO would block the opening for good.
TEST(WindowClaims, OnlyRegularFilesWithinTheBoundAreRead) {
    const QByteArray claim = "50 60 70 80 12\n";
    const struct {
        const char* what;
        std::function<bool(const QString& entry, const QTemporaryDir& dir)> make;
        int claims;
    } cases[] = {
        {"a link to /dev/zero",
         [](const QString& entry, const QTemporaryDir&) { return QFile::link("/dev/zero", entry); },
         0},
        {"a FIFO",
         [](const QString& entry, const QTemporaryDir&) {
             return mkfifo(QFile::encodeName(entry).constData(), 0600) == 0;
         },
         0},
        {"a link to a FIFO",
         [](const QString& entry, const QTemporaryDir& dir) {
             return mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600) == 0 &&
                    QFile::link(dir.filePath("pipe"), entry);
         },
         0},
        {"a folder", [](const QString& entry, const QTemporaryDir&) { return QDir().mkpath(entry); }, 0},
        {"a file past the bound",
         [&](const QString& entry, const QTemporaryDir&) {
             QFile file(entry);
             return file.open(QIODevice::WriteOnly) && file.write(claim.repeated(300)) > 4096;
         },
         0},
        {"a claims file",
         [&](const QString& entry, const QTemporaryDir&) {
             QFile file(entry);
             return file.open(QIODevice::WriteOnly) && file.write(claim) == claim.size();
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const VWindowClaims claims(dir.filePath("KeloRemote.lock"));
        ASSERT_TRUE(QDir().mkpath(claims.folder()));
        // Named after a process that runs: this one's parent.
        const QString entry = claims.folder() + '/' + QString::number(getppid());
        ASSERT_TRUE(c.make(entry, dir));
        const ChildRead read = othersInAChild(claims);
        EXPECT_TRUE(read.exited) << read.log.constData();
        EXPECT_EQ(read.claims, c.claims) << read.log.constData();
        EXPECT_EQ(read.log.contains(entry.toUtf8() + " taken for none"), c.claims == 0)
            << read.log.constData();
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
