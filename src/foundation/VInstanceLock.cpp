#include "foundation/VInstanceLock.h"

#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Rounds of looking, setting aside and taking before the launch gives up on
// a path whose contents keep changing under it.
constexpr int kRounds = 32;
// How long a launch waits for another that sets something aside.
constexpr int kFolderWaitMs = 5000;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why what `st` (as lstat gives it) describes is no lock of this program's;
// empty when it may be one.
QString notALock(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return nonRegularFileKind(unsigned(st.st_mode)) + QStringLiteral(", not a regular file");
    if (st.st_uid != ::geteuid()) return QStringLiteral("another user's file");
    // Writing the process id into a file of another name would change that
    // file too.
    if (st.st_nlink != 1) return QStringLiteral("a file with other names too");
    if (st.st_size > VInstanceLock::kMaxBytes)
        return QStringLiteral("longer than %1 bytes").arg(VInstanceLock::kMaxBytes);
    return {};
}

// The runtime folder held locked while something is set aside there: two
// launches that found the same thing at the lock take turns, and the second
// looks again before it renames, rather than renaming the lock the first
// has made meanwhile.
class FolderTurn {
public:
    explicit FolderTurn(const QString& folder) {
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            problem_ = AtomicFileWriter::reasonFor(errno);
            return;
        }
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) {
                // A file system without locks has no turns to take; nor
                // would the lock itself hold there.
                problem_ = AtomicFileWriter::reasonFor(errno);
                return;
            }
            if (waited.elapsed() >= kFolderWaitMs) {
                problem_ = QStringLiteral("another process keeps the folder locked");
                return;
            }
            QThread::msleep(2);
        }
    }
    ~FolderTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;
    // Why the turn could not be had; empty once it is this process's.
    const QString& problem() const { return problem_; }

private:
    int fd_ = -1;
    QString problem_;
};

// What the lock open as `fd` holds, up to one byte past a lock's size;
// nothing when it cannot be read.
std::optional<QByteArray> contentsOf(int fd) {
    QByteArray text(VInstanceLock::kMaxBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, size_t(text.size() - got), got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    text.truncate(got);
    return text;
}

}  // namespace

VInstanceLock::VInstanceLock(const QString& path) : path_(path) {}

VInstanceLock::~VInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

VInstanceLock::State VInstanceLock::take() {
    if (fd_ >= 0) return state_ = State::Held;
    problem_.clear();
    const QByteArray name = QFile::encodeName(path_);
    for (int round = 0; round < kRounds; ++round) {
        struct stat seen {};
        if (::lstat(name.constData(), &seen) != 0) {
            if (errno != ENOENT) return notTaken(AtomicFileWriter::reasonFor(errno));
            // None there: made anew, and the first to make it is the only one.
            const int fd = ::open(
                name.constData(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return notTaken(AtomicFileWriter::reasonFor(errno));
            }
            struct stat made {};
            if (::fstat(fd, &made) != 0) {
                const int error = errno;
                ::close(fd);
                return notTaken(AtomicFileWriter::reasonFor(error));
            }
            if (lockAndClaim(fd, made) == Step::Done) return state_;
            continue;
        }
        // Set aside unopened: opening a FIFO or a device could hold the
        // launch, or do whatever that device does when opened.
        if (const QString why = notALock(seen); !why.isEmpty()) {
            if (setAside(seen, why) == Step::Done) return state_;
            continue;
        }
        const int fd =
            ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // Set aside by another launch meanwhile, or swapped.
            if (error == ENOENT || error == ELOOP || error == EISDIR) continue;
            // A file of the user's that the user may not write is no lock
            // made here.
            if (error == EACCES || error == EPERM) {
                if (setAside(seen, AtomicFileWriter::reasonFor(error)) == Step::Done) return state_;
                continue;
            }
            return notTaken(AtomicFileWriter::reasonFor(error));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !sameFile(opened, seen) || !notALock(opened).isEmpty()) {
            ::close(fd);
            continue;
        }
        // A lock holds a process id, or nothing yet while its holder writes
        // it; a stale one the id of a process long gone.
        const std::optional<QByteArray> contents = contentsOf(fd);
        if (!contents || (!contents->trimmed().isEmpty() && ownerOf(*contents) == 0)) {
            ::close(fd);
            if (setAside(opened, contents ? QStringLiteral("no process id in it")
                                          : QStringLiteral("unreadable")) == Step::Done)
                return state_;
            continue;
        }
        if (lockAndClaim(fd, opened) == Step::Done) return state_;
    }
    return notTaken(QStringLiteral("what stands there keeps changing"));
}

VInstanceLock::Step VInstanceLock::lockAndClaim(int fd, const struct stat& opened) {
    const QByteArray name = QFile::encodeName(path_);
    const auto stillThere = [&] {
        struct stat now {};
        return ::lstat(name.constData(), &now) == 0 && sameFile(now, opened);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            notTaken(AtomicFileWriter::reasonFor(error));
            return Step::Done;
        }
        // Held, but by a file set aside meanwhile: no lock any more.
        if (!stillThere()) return Step::Again;
        state_ = State::HeldByAnother;
        return Step::Done;
    }
    if (!stillThere()) {
        ::close(fd);
        return Step::Again;
    }
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    // A lock whose holder cannot be told would be replaced without its
    // holder being asked.
    int error = 0;
    if (::ftruncate(fd, 0) != 0) {
        error = errno;
    } else {
        const ssize_t written = ::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
        // A short write is a full disk's.
        if (written != pid.size()) error = written < 0 ? errno : ENOSPC;
    }
    if (error) {
        ::close(fd);
        notTaken(QStringLiteral("its process id could not be written to it: %1")
                     .arg(AtomicFileWriter::reasonFor(error)));
        return Step::Done;
    }
    fd_ = fd;
    state_ = State::Held;
    return Step::Done;
}

VInstanceLock::Step VInstanceLock::setAside(const struct stat& seen, const QString& why) {
    const FolderTurn turn(QFileInfo(path_).path());
    if (!turn.problem().isEmpty()) {
        notTaken(
            QStringLiteral("what stands there (%1) could not be set aside: its folder could not be "
                           "locked for it (%2)")
                .arg(why, turn.problem()));
        return Step::Done;
    }
    struct stat now {};
    // Gone meanwhile, or another launch's doing since: looked at again.
    if (::lstat(QFile::encodeName(path_).constData(), &now) != 0 || !sameFile(now, seen))
        return Step::Again;
    const QString kept = setDamagedFileAside(path_);
    const QString sentence =
        QStringLiteral("Instance lock %1 unusable (%2); %3").arg(path_, why, kept);
    OmLogSystem("%s", qPrintable(sentence));
    if (!kept.startsWith(QStringLiteral("kept as "))) {
        // "could not keep it aside (<the system's reason>)"
        const qsizetype open = kept.indexOf(QLatin1Char('('));
        const QString reason = open < 0 ? kept : kept.mid(open + 1).chopped(1);
        notTaken(
            QStringLiteral("what stands there (%1) could not be set aside: %2").arg(why, reason));
        return Step::Done;
    }
    setAside_.push_back({QStringLiteral("instance lock"), path_, sentence});
    return Step::Again;
}

VInstanceLock::State VInstanceLock::notTaken(const QString& problem) {
    problem_ = QStringLiteral("its instance lock %1 could not be made (%2)").arg(path_, problem);
    state_ = State::NotTaken;
    return state_;
}

QList<SetAsideFile> VInstanceLock::takeSetAside() {
    return std::exchange(setAside_, {});
}

pid_t VInstanceLock::ownerOf(const QByteArray& contents) {
    bool ok = false;
    const int pid = contents.trimmed().toInt(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

pid_t VInstanceLock::ownerAt(const QString& path) {
    QString why;
    const std::optional<QByteArray> contents = readBoundedRegularFile(path, kMaxBytes, &why);
    if (!why.isEmpty())
        OmLogNoFlood(kOmLogWarning, "Instance lock %s not read: %s\n", qPrintable(path),
                     qPrintable(why));
    return contents ? ownerOf(*contents) : 0;
}
