// The foundation's writers on a real full or read-only file system (a small
// tmpfs in a mount namespace of the test's own): data dumped to disk, a
// crash report's zip and the window claims each leave the old file byte for
// byte and say the system's reason.

#include "foundation/OmxDefaults.h"
#include "foundation/VWindowClaims.h"
#include "foundation/ZipFolder.h"
#include "platform/AtomicFileWriter.h"
#include "support/LogCapture.h"
#include "support/OwnMountNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <unistd.h>

namespace {

using ownmount::contents;
using ownmount::put;

TEST(FoundationWrites, AFullOrReadOnlyDiskKeepsEachOldFileAndSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    // What the crash report's zip is made of lies elsewhere.
    QTemporaryDir crash;
    put(crash.filePath("crash.log"), QByteArray(2000, 'l'));
    VWindowClaims claims(dir.filePath("KeloRemote.lock"));
    claims.setClaims({{QRect(10, 20, 300, 100), 5}});
    ASSERT_TRUE(claims.waitUntilWritten(10000));
    const QString claimsFile = claims.folder() + '/' + QString::number(getpid());
    const QByteArray oldClaims = contents(claimsFile);
    ASSERT_EQ(oldClaims, "10 20 300 100 5\n");

    qint64 changes = 100;
    struct Writer {
        const char* name;
        QString path;
        // Writes; the reason it gives, or the log it wrote.
        std::function<bool(QString* said)> write;
    };
    const Writer writers[] = {
        {"dumped data", dir.filePath("dump.bin"),
         [&](QString* said) {
             LogCapture log;
             const bool written = dumpDataToDisk(QByteArray(900, 'd'), dir.filePath("dump.bin"));
             *said = QString::fromUtf8(log.text());
             return written;
         }},
        {"crash zip", dir.filePath("crash.zip"),
         [&](QString* said) {
             return ZipFolder::write(crash.path(), dir.filePath("crash.zip"), said);
         }},
        {"window claims", claimsFile,
         [&](QString* said) {
             LogCapture log;
             // A change each time: the same claims are not written again.
             claims.setClaims({{QRect(40, 50, 600, 200), ++changes}});
             EXPECT_TRUE(claims.waitUntilWritten(10000));
             *said = QString::fromUtf8(log.text());
             return contents(claimsFile) != oldClaims;
         }},
    };
    for (const Writer& w : writers)
        if (w.path != claimsFile) put(w.path, QByteArray("old ") + w.name);

    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(dir.path(), state));
        for (const Writer& w : writers) {
            SCOPED_TRACE(w.name);
            QString said;
            EXPECT_FALSE(w.write(&said));
            EXPECT_TRUE(said.contains(AtomicFileWriter::reasonFor(state.error)))
                << said.toStdString();
            EXPECT_EQ(contents(w.path),
                      w.path == claimsFile ? oldClaims : QByteArray("old ") + w.name);
            const QStringList hidden = QDir(QFileInfo(w.path).path())
                                           .entryList(QDir::Hidden | QDir::Files)
                                           .filter(QRegularExpression("^\\."));
            EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
        }
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
