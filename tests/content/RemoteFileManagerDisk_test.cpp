// The file manager's saves and reads against a real disk's failures: a full
// or read-only file system (a small tmpfs in a mount namespace of the
// test's own), a save killed half-way whose temporary the next save or open
// removes, and a read that runs out of memory.

#include "content/RemoteFileManager.h"
#include "platform/AtomicFileWriter.h"
#include "platform/UserDefaults.h"
#include "support/OwnMountNamespace.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

[[maybe_unused]] const bool gDiskDefaultsRedirected = [] {
    static const QDir dir(kelo::test::processScratchFolder());
    UserDefaults::setStandardFile(dir.path() + "/defaults.plist");
    return true;
}();

struct DiskDelegate : RemoteFileManagerDelegate {
    void showAlert(const QString& message, const QString& text, const QString&) override {
        alerts << message + ": " + text;
    }
    void notifySaveSuccessful(const QDateTime& date) override { saves << date; }
    QStringList alerts;
    QList<QDateTime> saves;
};

using ownmount::contents;
using ownmount::put;


// A minute old: past the moment in which a writer may not have locked its
// temporary yet.
void makeOld(const QString& path) {
    struct utimbuf old {};
    old.actime = old.modtime = time(nullptr) - 60;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
}

class FileManagerDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        rfm = std::make_unique<RemoteFileManager>(&delegate);
    }
    QTemporaryDir tmp;
    DiskDelegate delegate;
    std::unique_ptr<RemoteFileManager> rfm;
};

// A Pixel Map document saved into a full or read-only folder: the alert
// says the system's words, the save is not reported, and the document on
// the disk is what it was, with nothing left beside it.
TEST_F(FileManagerDisk, AFullOrReadOnlyFolderKeepsTheDocumentAndSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_TRUE(ownmount::mountTmpfs(tmp.path(), 64 * 1024));
    const QString document = tmp.filePath("Show.pmap");
    const QByteArray old(700, 'o');
    put(document, old);
    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(tmp.path(), state));
        // Small ones are written whole at the last moment, large ones run
        // out half-way.
        for (const qsizetype size : {qsizetype(300), qsizetype(1 << 20)}) {
            SCOPED_TRACE(size);
            delegate.alerts.clear();
            EXPECT_FALSE(rfm->mainThreadSave(QByteArray(size, 'n'), document, true));
            ASSERT_EQ(delegate.alerts.size(), 1);
            EXPECT_TRUE(delegate.alerts[0].startsWith(
                "Warning: " + AtomicFileWriter::reasonFor(state.error) + "\n\nPath:\n" + document))
                << delegate.alerts[0].toStdString();
            EXPECT_TRUE(delegate.saves.isEmpty());
            EXPECT_EQ(contents(document), old);
            EXPECT_TRUE(ownmount::hiddenEntries(tmp.path()).isEmpty())
                << ownmount::hiddenEntries(tmp.path()).join(' ').toStdString();
        }
    }
}

// A save killed half-way, in a process of its own, leaves its temporary
// beside the document; the next save, or the next open, takes it away, and
// leaves the temporary of a writer still running.
TEST_F(FileManagerDisk, WhatAKilledSaveLeftGoesWithTheNextSaveOrOpen) {
    const QString document = tmp.filePath("Show.pmap");
    put(document, "old");
    const auto killedSave = [&]() -> QString {
        const QStringList before = ownmount::hiddenEntries(tmp.path());
        const pid_t child = fork();
        if (child == 0) {
            // Killed with every byte written aside, before the replace.
            RemoteFileManager::setWriteStepForTests(
                [](RemoteFileManager::WriteStep step, const QString&) {
                    if (step == RemoteFileManager::WriteStep::Replace) ::kill(::getpid(), SIGKILL);
                    return 0;
                });
            RemoteFileManager writer(nullptr);
            writer.mainThreadSave(QByteArray(64 * 1024, 'k'), document, false);
            while (writer.isWriting()) ::usleep(1000);
            _exit(3);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        QStringList left = ownmount::hiddenEntries(tmp.path());
        for (const QString& name : before) left.removeAll(name);
        EXPECT_EQ(left.size(), 1);
        if (left.isEmpty()) return {};
        makeOld(tmp.filePath(left.first()));
        return tmp.filePath(left.first());
    };
    // A writer of this process, still at work.
    AtomicFileWriter running(document);
    ASSERT_TRUE(running.write(QByteArray("running")));
    makeOld(running.temporaryPath());

    const QString afterSave = killedSave();
    ASSERT_FALSE(afterSave.isEmpty());
    ASSERT_TRUE(rfm->mainThreadSave("saved", document, true));
    EXPECT_FALSE(QFileInfo::exists(afterSave));
    EXPECT_EQ(contents(document), "saved");

    const QString afterOpen = killedSave();
    ASSERT_FALSE(afterOpen.isEmpty());
    const auto task = rfm->klAsyncOp(kRfmOpRead, document, 5);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->asyncReadFileData, "saved");
    EXPECT_FALSE(QFileInfo::exists(afterOpen));

    EXPECT_EQ(ownmount::hiddenEntries(tmp.path()), QStringList{QFileInfo(running.temporaryPath()).fileName()});
    EXPECT_TRUE(delegate.alerts.isEmpty()) << delegate.alerts.join('\n').toStdString();
}

// A document larger than the memory left is refused in words: the read's
// thread neither ends the program nor says "std::bad_alloc". The manager
// tells the caller, whose alert says what could not be done, and shows none.
TEST_F(FileManagerDisk, AReadShortOfMemorySaysSo) {
    const QString document = tmp.filePath("Huge.pmap");
    {
        QFile f(document);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(512) << 20));  // sparse: no disk taken
    }
    // The address space this process has now, and a little more.
    QFile statm("/proc/self/statm");
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    ASSERT_GT(pages, 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    const rlimit limited{rlim_t(pages * sysconf(_SC_PAGESIZE) + (qint64(128) << 20)),
                         saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    bool canceled = true, outOfMemory = false;
    const auto task = rfm->klAsyncOp(kRfmOpRead, document, 60, {}, &canceled, &outOfMemory);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_FALSE(task);
    EXPECT_FALSE(canceled);
    EXPECT_TRUE(outOfMemory);
    EXPECT_TRUE(delegate.alerts.isEmpty()) << delegate.alerts.join('\n').toStdString();
}

}  // namespace

KELO_TEST_MAIN_CORE()
