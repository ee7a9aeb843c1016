#include "platform/AtomicFileWriter.h"
#include "platform/TestHook.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary younger than this may belong to a writer between creating it
// and taking its lock: it is never taken for a leftover.
constexpr time_t kLeftoverMinimumAgeSeconds = 2;
constexpr int kTemporaryHexDigits = 8;

// strerror_r comes in two forms; either way, the text.
[[maybe_unused]] const char* errorText(int, const char* buffer) { return buffer; }
[[maybe_unused]] const char* errorText(const char* text, const char*) { return text; }

// The file a path names, links followed (a chain of them too). A path that
// names nothing yet is its own target.
QString resolvedTarget(const QString& path) {
    QFileInfo info(path);
    for (int hops = 0; info.isSymLink() && hops < 40; ++hops) info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

QByteArray folderOf(const QString& target) { return QFile::encodeName(QFileInfo(target).absolutePath()); }

QString leftoverPrefix(const QString& target) {
    return QLatin1Char('.') + QFileInfo(target).fileName() + QLatin1Char('.');
}

bool isTemporaryName(const QString& name, const QString& prefix) {
    if (!name.startsWith(prefix) || name.size() != prefix.size() + kTemporaryHexDigits) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i)
        if (!isxdigit(static_cast<unsigned char>(name.at(i).toLatin1()))) return false;
    return true;
}

// The rename reaches the disk only with the folder: a crash right after a
// save must not bring the old file back. Folders that cannot be synced
// (some network file systems) are taken as they are.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

TestHook<int(AtomicFileWriter::Step, const QString&)> stepForTests;

// Blocks of a write that reports its progress: small enough for the bar to
// move on a slow share, large enough to cost nothing on a disk.
constexpr qint64 kProgressBlock = qint64(1) << 20;

}  // namespace

void AtomicFileWriter::setStepForTests(std::function<int(Step, const QString&)> hook) {
    stepForTests.set(std::move(hook));
}

AtomicFileWriter::AtomicFileWriter(const QString& path) : target_(resolvedTarget(path)) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (!replaced_) cancel();
}

QString AtomicFileWriter::temporaryPath() const { return QFile::decodeName(temporary_); }

bool AtomicFileWriter::fail(int error) {
    if (!error_) error_ = error ? error : EIO;
    cancel();
    return false;
}

bool AtomicFileWriter::open() {
    if (error_) return false;
    if (fd_ >= 0 || finished_) return true;
    if (const int error = stepForTests(Step::Open, target_)) return fail(error);
    const QString folder = QFileInfo(target_).absolutePath();
    const QString prefix = leftoverPrefix(target_);
    for (int attempt = 0; fd_ < 0 && attempt < 16; ++attempt) {
        // Hidden: listings of the folder pass over it.
        temporary_ = QFile::encodeName(
            QStringLiteral("%1/%2%3")
                .arg(folder, prefix)
                .arg(QRandomGenerator::global()->generate(), kTemporaryHexDigits, 16, QLatin1Char('0')));
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            temporary_.clear();
            return fail(errno);
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        return fail(EEXIST);
    }
    // Held until the temporary is renamed or removed: removeLeftovers()
    // passes over a temporary whose writer still runs. A file system
    // without locks still takes the write.
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    struct stat existing {};
    if (::stat(QFile::encodeName(target_).constData(), &existing) == 0)
        (void)::fchmod(fd_, existing.st_mode & 07777);
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 size) {
    if (finished_) return fail(EBADF);
    if (!open()) return false;
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (written == 0) return fail(ENOSPC);
        data += written;
        size -= written;
    }
    return true;
}

bool AtomicFileWriter::finish() {
    if (!open()) return false;
    if (finished_) return true;
    // Space a file system only claims when the data reaches it (delayed
    // allocation, network shares) is found missing here, not at write().
    if (::fsync(fd_) != 0) return fail(errno);
    finished_ = true;
    return true;
}

bool AtomicFileWriter::replace() {
    if (error_) return false;
    if (!finished_) return fail(EBADF);
    if (const int error = stepForTests(Step::Replace, target_)) return fail(error);
    if (::rename(temporary_.constData(), QFile::encodeName(target_).constData()) != 0) return fail(errno);
    replaced_ = true;
    // After fsync there is nothing left for close to write.
    ::close(fd_);
    fd_ = -1;
    syncFolder(folderOf(target_));
    return true;
}

void AtomicFileWriter::cancel() {
    if (replaced_) return;
    if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    temporary_.clear();
    finished_ = false;
}

QString AtomicFileWriter::errorString() const { return error_ ? reasonFor(error_) : QString(); }

bool AtomicFileWriter::writeFile(const QString& path, const QByteArray& data, QString* reason) {
    AtomicFileWriter out(path);
    if (out.write(data) && out.commit()) return true;
    if (reason) *reason = out.errorString();
    return false;
}

bool AtomicFileWriter::writeFile(const QString& path, const QByteArray& data, QString* reason,
                                 const Progress& progress) {
    AtomicFileWriter out(path);
    const qint64 size = data.size();
    bool written = out.open();
    for (qint64 at = 0; written && at < size;) {
        const qint64 block = std::min(kProgressBlock, size - at);
        written = out.write(data.constData() + at, block);
        at += block;
        if (written && progress && at < size && !progress(double(at) / double(size))) {
            out.fail(ECANCELED);
            written = false;
        }
    }
    written = written && out.finish();
    // The last chance to leave the file as it was.
    if (written && progress && !progress(1.0)) {
        out.fail(ECANCELED);
        written = false;
    }
    if (written && out.replace()) return true;
    if (reason) *reason = out.errorString();
    return false;
}

int AtomicFileWriter::removeLeftovers(const QString& path) {
    const QString target = resolvedTarget(path);
    const QByteArray folder = folderOf(target);
    const QString prefix = leftoverPrefix(target);
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return 0;
    QList<QByteArray> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (isTemporaryName(QFile::decodeName(entry->d_name), prefix)) candidates.append(entry->d_name);
    ::closedir(dir);
    int removed = 0;
    const time_t now = ::time(nullptr);
    for (const QByteArray& name : candidates) {
        const QByteArray full = folder + '/' + name;
        const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        struct stat named {};
        // Only a regular file still under that name, whose writer gave up
        // its lock by ending; a file system that cannot lock cannot tell.
        const bool leftover = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                              ::lstat(full.constData(), &named) == 0 && named.st_ino == st.st_ino &&
                              named.st_dev == st.st_dev && now - st.st_mtime >= kLeftoverMinimumAgeSeconds &&
                              ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (leftover && ::unlink(full.constData()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

QString AtomicFileWriter::reasonFor(int error) {
    char buffer[256] = {};
    return QString::fromLocal8Bit(errorText(strerror_r(error, buffer, sizeof buffer), buffer));
}

// --- SignalSafe: only system calls on fixed buffers --------------------------

AtomicFileWriter::SignalSafe::SignalSafe(const char* path) : target_(path) {}

AtomicFileWriter::SignalSafe::~SignalSafe() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && temporary_[0]) ::unlink(temporary_);
}

bool AtomicFileWriter::SignalSafe::fail(int error) {
    if (!error_) error_ = error ? error : EIO;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_[0]) ::unlink(temporary_);
    temporary_[0] = '\0';
    return false;
}

bool AtomicFileWriter::SignalSafe::open() {
    if (error_) return false;
    if (fd_ >= 0) return true;
    if (!target_ || !target_[0]) return fail(ENOENT);
    size_t length = 0;
    size_t nameStart = 0;
    for (; target_[length]; ++length)
        if (target_[length] == '/') nameStart = length + 1;
    // The folder, ".", the name, ".", eight hex digits and the NUL.
    if (length + 11 > sizeof temporary_) return fail(ENAMETOOLONG);
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t seed = uint32_t(::getpid()) * 2654435761u ^ uint32_t(now.tv_nsec);
    for (int attempt = 0; attempt < 16; ++attempt, seed = seed * 1664525u + 1013904223u) {
        size_t n = 0;
        for (size_t i = 0; i < nameStart; ++i) temporary_[n++] = target_[i];
        temporary_[n++] = '.';
        for (size_t i = nameStart; i < length; ++i) temporary_[n++] = target_[i];
        temporary_[n++] = '.';
        for (int shift = 28; shift >= 0; shift -= 4) temporary_[n++] = "0123456789abcdef"[(seed >> shift) & 0xF];
        temporary_[n] = '\0';
        fd_ = ::open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) break;
        if (errno != EEXIST) {
            const int error = errno;
            temporary_[0] = '\0';
            return fail(error);
        }
    }
    if (fd_ < 0) {
        temporary_[0] = '\0';
        return fail(EEXIST);
    }
    (void)::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
}

bool AtomicFileWriter::SignalSafe::write(const char* data, size_t size) {
    if (committed_ || !open()) return false;
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (written == 0) return fail(ENOSPC);
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool AtomicFileWriter::SignalSafe::commit() {
    if (committed_) return true;
    if (!open()) return false;
    if (::fsync(fd_) != 0) return fail(errno);
    if (::rename(temporary_, target_) != 0) return fail(errno);
    committed_ = true;
    ::close(fd_);
    fd_ = -1;
    // The folder, in the temporary's buffer, which is no longer needed.
    size_t slash = 0;
    bool hasSlash = false;
    for (size_t i = 0; target_[i]; ++i)
        if (target_[i] == '/') {
            slash = i;
            hasSlash = true;
        }
    if (!hasSlash) {
        temporary_[0] = '.';
        temporary_[1] = '\0';
    } else {
        const size_t length = slash == 0 ? 1 : slash;
        for (size_t i = 0; i < length; ++i) temporary_[i] = target_[i];
        temporary_[length] = '\0';
    }
    const int folder = ::open(temporary_, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    temporary_[0] = '\0';
    return true;
}
