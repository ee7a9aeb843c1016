/*
 * Reads files only when they are regular ones, and moves damaged ones aside.
 * readBoundedRegularFile() checks kind and size by name, opens, checks the kind again on the
 * descriptor and reads up to the bound; readBoundedDictionary() parses what it returns.
 * openRegularFile() sets no bound and looks only at the descriptor, and readRegularFile() reads
 * through it. Reasons go out through `why`, which must not be null.
 */
#include "platform/BoundedRegularFile.h"

#include "platform/PropertyList.h"
#include "platform/TestHook.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TestHook<void(const QString&)> readStepForTests;

}  // namespace

void setBoundedReadStepForTests(std::function<void(const QString& path)> hook) {
    readStepForTests.set(std::move(hook));
}

std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maxBytes,
                                                 QString* why) {
    // Cleared first, because an empty `why` with no result tells the caller that the file is not
    // there; other refusals have to fill it.
    why->clear();
    readStepForTests(path);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT) *why = QString::fromLocal8Bit(strerror(errno));
        return std::nullopt;
    }
    const auto refuse = [&](unsigned mode) {
        *why = QStringLiteral("%1, not a regular file").arg(nonRegularFileKind(mode));
        return std::nullopt;
    };
    const auto tooLong = [&] {
        *why = QStringLiteral("longer than %1 bytes").arg(maxBytes);
        return std::nullopt;
    };
    if (!S_ISREG(st.st_mode)) return refuse(unsigned(st.st_mode));
    // Refused by its size alone: a gigabyte is not read to learn that.
    if (st.st_size > maxBytes) return tooLong();
    // Without O_NONBLOCK, opening a FIFO to read would wait for a writer. O_NOCTTY keeps a
    // terminal from becoming the process's controlling one, and O_CLOEXEC keeps the descriptor
    // from programs started by exec.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) *why = QString::fromLocal8Bit(strerror(errno));
        return std::nullopt;
    }
    // Swapped for something else since the look above.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(unsigned(st.st_mode));
    }
    // Room for what the file holds now and one byte more, which tells a
    // file that grew past the bound meanwhile; more only as it grows.
    QByteArray text(qMin<qint64>(st.st_size, maxBytes) + 1, Qt::Uninitialized);
    qint64 got = 0;
    int readError = 0;
    for (;;) {
        // For a file of 100 bytes and a bound of 1000 the buffer is 101: one read brings 100, the
        // next finds the end with the spare byte still free. If that fills too, the buffer grows
        // to 202, and in the end to 1001 at most.
        if (got == text.size()) {
            // A full buffer of maxBytes + 1 proves the file too long; the check after the loop
            // refuses it.
            if (text.size() > maxBytes) break;
            text.resize(qMin<qint64>(text.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (readError) {
        *why = QString::fromLocal8Bit(strerror(readError));
        return std::nullopt;
    }
    if (got > maxBytes) return tooLong();
    text.truncate(got);
    return text;
}

QVariantMap readBoundedDictionary(const QString& path, qint64 maxBytes, QString* why) {
    const std::optional<QByteArray> bytes = readBoundedRegularFile(path, maxBytes, why);
    // `why` already holds the reason, or is empty for a missing file.
    if (!bytes) return {};
    QString error;
    const QVariant value = PropertyList::read(*bytes, &error);
    if (value.typeId() == QMetaType::QVariantMap) return value.toMap();
    *why = error.isEmpty() ? QStringLiteral("no dictionary") : QStringLiteral("no property list (%1)").arg(error);
    return {};
}

QString nonRegularFileKind(unsigned mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISLNK(mode)) return QStringLiteral("a link");
    return QStringLiteral("a special file");
}

QString setDamagedFileAside(const QString& path) {
    const QString bad = path + QStringLiteral(".bad");
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(bad);
    // Renamed, not copied: whatever stands there (a gigabyte, a FIFO, a
    // folder) moves aside at once, its bytes untouched and none read. An
    // older copy of another kind (a file where a folder goes) is not this
    // one's, and goes first.
    int error = 0;
    // rename() replaces an older file by itself; the second attempt is for kinds it will not mix,
    // such as a folder moving onto a file, and is made only if the older one could be removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::rename(from.constData(), to.constData()) == 0) return QStringLiteral("kept as ") + bad;
        // Saved before QFile::remove(), which may change errno.
        error = errno;
        if (attempt == 0 && !QFile::remove(bad)) break;
    }
    // Nor is it once this one could not take its place.
    QFile::remove(bad);
    return QStringLiteral("could not keep it aside (%1)").arg(QString::fromLocal8Bit(strerror(error)));
}

QString nonRegularFileKind(const QString& path) {
    struct stat st {};
    // Any failure of stat(), not just a missing file, gives an empty string.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return nonRegularFileKind(unsigned(st.st_mode));
}

int openRegularFile(const QString& path, QString* why) {
    why->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    // The descriptor is examined, not the path, so the file judged is the one that will be read,
    // whatever takes its name meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("'%1' is %2, not a file to read").arg(path, nonRegularFileKind(unsigned(st.st_mode)));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and has to close it.
    return fd;
}

std::optional<QByteArray> readRegularFile(const QString& path, QString* why) {
    const int fd = openRegularFile(path, why);
    if (fd < 0) return std::nullopt;
    QFile file;
    // Once this succeeds, QFile closes the descriptor on each way out; when it fails, the
    // descriptor is still this function's to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // readAll() returns what it had when an error came, so only error() tells a part from the
    // whole.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    return data;
}
