#include "foundation/VInstanceLock.h"

#include "support/OwnMountNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

using State = VInstanceLock::State;

QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path);
}

// The kind of what stands at `path`, itself (a link is not followed); 0
// when nothing does.
mode_t kindAt(const QString& path) {
    struct stat st {};
    return ::lstat(encodedPath(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

QByteArray bytesAt(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool putFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What can stand where the lock goes, in a fresh runtime folder: each is
// set aside as "<lock>.bad", untouched (a link still a link, the file it
// names unchanged), and one lock made anew in its place.
struct Intruder {
    const char* what;
    std::function<bool(const QString& lock, const QString& folder)> make;
    mode_t kind;
    const char* why;
};

const Intruder kIntruders[] = {
    {"a folder",
     [](const QString& lock, const QString&) { return QDir().mkpath(lock + "/inside"); }, S_IFDIR,
     "(a folder, not a regular file)"},
    {"a FIFO",
     [](const QString& lock, const QString&) {
         return ::mkfifo(encodedPath(lock).constData(), 0600) == 0;
     },
     S_IFIFO, "(a FIFO, not a regular file)"},
    {"a link to /dev/zero",
     [](const QString& lock, const QString&) { return QFile::link("/dev/zero", lock); }, S_IFLNK,
     "(a link, not a regular file)"},
    {"a link to a file of the user's",
     [](const QString& lock, const QString& folder) {
         return putFile(folder + "/settings", "the operator's\n") &&
                QFile::link(folder + "/settings", lock);
     },
     S_IFLNK, "(a link, not a regular file)"},
    {"another name of a file of the user's",
     [](const QString& lock, const QString& folder) {
         return putFile(folder + "/settings", "the operator's\n") &&
                ::link(encodedPath(folder + "/settings").constData(),
                       encodedPath(lock).constData()) == 0;
     },
     S_IFREG, "(a file with other names too)"},
    {"text that is no process id",
     [](const QString& lock, const QString&) { return putFile(lock, "not a lock\n"); }, S_IFREG,
     "(no process id in it)"},
    {"a gigabyte",
     [](const QString& lock, const QString&) {
         QFile file(lock);
         return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
     },
     S_IFREG, "(longer than 64 bytes)"},
};

// Launches racing each other over what stands at the lock: each looks, sets
// aside, makes and takes at once, from threads of their own, as processes
// started together do. One holds the lock, every other finds it held, and
// what stood there is set aside once, not the lock made meanwhile.
TEST(VInstanceLock, WhatIsNoLockIsSetAsideAndLaunchesRacingEndWithOneHolder) {
    constexpr int kLaunches = 6;
    constexpr int kRounds = 12;
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    for (const Intruder& intruder : kIntruders) {
        SCOPED_TRACE(intruder.what);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            QTemporaryDir folder;
            const QString lock = folder.filePath("KeloRemote.lock");
            ASSERT_TRUE(intruder.make(lock, folder.path()));
            std::vector<std::unique_ptr<VInstanceLock>> locks;
            for (int i = 0; i < kLaunches; ++i)
                locks.push_back(std::make_unique<VInstanceLock>(lock));
            std::vector<State> states(kLaunches, State::NotTaken);
            std::latch start(kLaunches);
            std::vector<std::thread> launches;
            for (int i = 0; i < kLaunches; ++i)
                launches.emplace_back([&, i] {
                    start.arrive_and_wait();
                    states[size_t(i)] = locks[size_t(i)]->take();
                });
            for (std::thread& launch : launches) launch.join();

            EXPECT_EQ(std::count(states.begin(), states.end(), State::Held), 1);
            EXPECT_EQ(std::count(states.begin(), states.end(), State::HeldByAnother),
                      kLaunches - 1);
            EXPECT_EQ(kindAt(lock), S_IFREG);
            EXPECT_EQ(bytesAt(lock), pid);
            EXPECT_EQ(kindAt(lock + ".bad"), intruder.kind);
            QList<SetAsideFile> said;
            for (const auto& each : locks) said += each->takeSetAside();
            ASSERT_EQ(said.size(), 1);
            EXPECT_EQ(said[0].what, "instance lock");
            EXPECT_EQ(said[0].problem, "Instance lock " + lock + " unusable " + intruder.why +
                                           "; kept as " + lock + ".bad");
            // What the thing set aside named is as it was.
            if (QFileInfo::exists(folder.filePath("settings"))) {
                EXPECT_EQ(bytesAt(folder.filePath("settings")), "the operator's\n");
            }
            if (intruder.kind == S_IFLNK) {
                EXPECT_TRUE(QFileInfo(lock + ".bad").isSymLink());
            }
        }
    }
    struct stat zero {};
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    EXPECT_TRUE(S_ISCHR(zero.st_mode));
}

// A lock of this program's is never set aside: one left by a copy that has
// ended is taken over in place, an empty one (its holder about to write
// its id) too, and one held is left to its holder until it lets it go.
TEST(VInstanceLock, ALockOfTheProgramsOwnIsTakenOverInPlace) {
    for (const QByteArray& left : {QByteArray("999999\n"), QByteArray()}) {
        SCOPED_TRACE(left.constData());
        QTemporaryDir folder;
        const QString lock = folder.filePath("KeloRemote.lock");
        ASSERT_TRUE(putFile(lock, left));
        auto first = std::make_unique<VInstanceLock>(lock);
        EXPECT_EQ(first->take(), State::Held);
        EXPECT_TRUE(first->takeSetAside().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(lock + ".bad"));
        VInstanceLock second(lock);
        EXPECT_EQ(second.take(), State::HeldByAnother);
        EXPECT_EQ(VInstanceLock::ownerAt(lock), ::getpid());
        first.reset();
        EXPECT_EQ(second.take(), State::Held);
        EXPECT_TRUE(second.takeSetAside().isEmpty());
    }
}

// A runtime folder where no lock can be had says why, and the launch runs
// as no copy: a full one (the id cannot be written, wherever the lock came
// from), a read-only one, and one where what stands at the lock cannot be
// set aside. A lock left by an ended copy in a full folder is taken over:
// its own room holds the new id.
TEST(VInstanceLock, WhereNoLockCanBeHadItSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    const struct {
        const char* what;
        const char* before;  // at the lock: "" nothing, "fifo", else a file's contents
        int error;           // of the disk, once it holds that
        State state;
        const char* said;
        mode_t left;  // what stands at the lock afterwards
    } cases[] = {
        {"full", "", ENOSPC, State::NotTaken,
         "(its process id could not be written to it: No space left on device)", S_IFREG},
        {"full, a FIFO at the lock", "fifo", ENOSPC, State::NotTaken,
         "(its process id could not be written to it: No space left on device)", S_IFREG},
        {"full, a lock of an ended copy", "999999\n", ENOSPC, State::Held, "", S_IFREG},
        {"read-only", "", EROFS, State::NotTaken, "(Read-only file system)", 0},
        {"read-only, a FIFO at the lock", "fifo", EROFS, State::NotTaken,
         "(what stands there (a FIFO, not a regular file) could not be set aside: Read-only file "
         "system)",
         S_IFIFO},
        {"read-only, a lock of an ended copy", "999999\n", EROFS, State::NotTaken,
         "(Read-only file system)", S_IFREG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(ownmount::mountTmpfs(folder.path(), 16 * 1024));
        const QString lock = folder.filePath("KeloRemote.lock");
        if (QByteArray(c.before) == "fifo") {
            ASSERT_EQ(::mkfifo(encodedPath(lock).constData(), 0600), 0);
        } else if (*c.before) {
            ASSERT_TRUE(putFile(lock, c.before));
        }
        ASSERT_TRUE(c.error == ENOSPC ? ownmount::fillUntilFull(folder.path())
                                      : ownmount::remountReadOnly(folder.path()));
        VInstanceLock instance(lock);
        EXPECT_EQ(instance.take(), c.state);
        EXPECT_EQ(instance.state(), c.state);
        if (c.state == State::NotTaken) {
            EXPECT_EQ(instance.problem(),
                      "its instance lock " + lock + " could not be made " + c.said);
        } else {
            EXPECT_EQ(bytesAt(lock), QByteArray::number(::getpid()) + '\n');
        }
        EXPECT_EQ(kindAt(lock), c.left);
        // Asked again, as a launch waiting for the lock does: the same.
        EXPECT_EQ(instance.take(), c.state);
        ::umount2(encodedPath(folder.path()).constData(), MNT_DETACH);
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
