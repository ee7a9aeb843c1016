#pragma once

// Full disks and read-only folders, for real: a test runs itself again in a
// user and mount namespace of its own (`unshare -rm`), where it may mount a
// small tmpfs on a folder of its own and fill it, or mount one read-only.
// Root ignores a folder's permissions, but not a full or read-only file
// system, so these tests bite where CI runs as root too.
//
//     TEST(Suite, Name) {
//         KELO_IN_OWN_MOUNT_NAMESPACE();      // the rest runs in the namespace
//         QTemporaryDir dir;
//         ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
//         ... put the old file there, then ownmount::fillUntilFull(dir.path()) ...
//     }
//
// Outside, the macro runs this one case again under `unshare -rm` and passes
// or fails with it; where the suite promises namespaces (KELO_REQUIRE_NETNS=1)
// a machine that cannot make one fails rather than skips.

#include "support/RunCaseAgain.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ownmount {

inline constexpr const char* kInsideVariable = "KELO_IN_OWN_MOUNT_NAMESPACE";

inline bool inside() { return std::getenv(kInsideVariable) != nullptr; }

inline bool required() {
    const char* value = std::getenv("KELO_REQUIRE_NETNS");
    return value && std::strcmp(value, "1") == 0;
}

// Runs the current case again in a namespace of its own; what it printed
// goes to `output`. The exit status, or -1 when it could not be started.
inline int runCurrentCaseInside(QString* output) {
    QProcessEnvironment inside;
    inside.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    return runCurrentCaseAgain(
        {QStringLiteral("unshare"), QStringLiteral("-rm"), QStringLiteral("--")}, inside, output);
}

// Mounts a tmpfs of `bytes` on `folder` (read-only when asked); only inside.
inline bool mountTmpfs(const QString& folder, qint64 bytes, bool readOnly = false) {
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                   options.constData()) == 0;
}

// Turns a mounted folder read-only, keeping what it holds; only inside.
inline bool remountReadOnly(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    return ::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Takes every byte left on the file system of `folder` with a file named
// `name` in it; true once a write was refused for want of space.
inline bool fillUntilFull(const QString& folder, const QString& name = QStringLiteral("filler")) {
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    static const QByteArray block(4096, 'f');
    bool full = false;
    for (int size = block.size(); size > 0 && !full; size /= 2) {
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n < 0 && errno == ENOSPC) break;
            if (n <= 0) {
                ::close(fd);
                return false;
            }
        }
        full = size == 1;
    }
    ::fsync(fd);
    ::close(fd);
    return full;
}

// What a file holds, or "<unreadable>": old files are compared byte for byte.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An old file put in place before the disk turns bad.
inline void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden entries beside a file: a temporary left behind shows here.
inline QStringList hiddenEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
}

// The two ways a disk refuses a write, each made real on a tmpfs of the
// test's own: the operator's old files must come through both unchanged.
struct BadDisk {
    const char* state;
    int error;
};
inline constexpr BadDisk kBadDisks[] = {{"full", ENOSPC}, {"read-only", EROFS}};

inline bool makeBad(const QString& folder, const BadDisk& disk) {
    return disk.error == ENOSPC ? fillUntilFull(folder) : remountReadOnly(folder);
}

}  // namespace ownmount

// In a test body: the rest of the body runs in a user and mount namespace
// of its own. Outside, runs this case there and ends with its result.
#define KELO_IN_OWN_MOUNT_NAMESPACE()                                                          \
    do {                                                                                       \
        if (!ownmount::inside()) {                                                             \
            QString output_;                                                                   \
            const int status_ = ownmount::runCurrentCaseInside(&output_);                      \
            if (status_ < 0 || output_.contains(QLatin1String("unshare failed")) ||            \
                output_.contains(QLatin1String("unshare: "))) {                                \
                if (ownmount::required())                                                      \
                    FAIL() << "cannot make a user and mount namespace here:\n"                 \
                           << output_.toStdString();                                           \
                GTEST_SKIP() << "needs `unshare -rm` (user and mount namespaces)";             \
            }                                                                                  \
            EXPECT_EQ(status_, 0) << output_.toStdString();                                    \
            return;                                                                            \
        }                                                                                      \
    } while (0)
