// The one writer of every file: the old file stays byte for byte until the
// new one is wholly on the disk, on a real full or read-only file system,
// and what a killed writer left beside a file is cleaned away (only that).

#include "platform/AtomicFileWriter.h"
#include "support/OwnMountNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

namespace {

using ownmount::contents;
using ownmount::put;

using ownmount::hiddenEntries;

void makeOld(const QString& path) {
    struct utimbuf old {};
    old.actime = old.modtime = time(nullptr) - 60;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
}

TEST(AtomicFileWriter, ReplacesThroughALinkKeepingPermissionsAndLeavesNothingBeside) {
    QTemporaryDir dir;
    const QString real = dir.filePath("settings.plist");
    put(real, "old");
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::link(real, dir.filePath("link.plist")));

    AtomicFileWriter out(dir.filePath("link.plist"));
    ASSERT_TRUE(out.write(QByteArray("new ")));
    ASSERT_TRUE(out.write(QByteArray(100000, 'x')));
    EXPECT_EQ(contents(real), "old") << "replaced before commit";
    ASSERT_TRUE(out.commit()) << out.errorString().toStdString();

    EXPECT_EQ(contents(real), "new " + QByteArray(100000, 'x'));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.plist")).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(' ').toStdString();

    // A write given up before commit leaves the file and nothing beside it.
    {
        AtomicFileWriter dropped(real);
        ASSERT_TRUE(dropped.write(QByteArray("half")));
        ASSERT_TRUE(dropped.finish());
    }
    EXPECT_EQ(contents(real).left(4), "new ");
    EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty());
}

// A long write told in blocks: the progress climbs to the whole, and a
// write stopped at any block, or at the last moment before the replace,
// leaves the old file and nothing beside it.
TEST(AtomicFileWriter, AWriteInBlocksTellsItsProgressAndStopsWhereAsked) {
    QTemporaryDir dir;
    const QString path = dir.filePath("export.csv");
    put(path, "old");
    const QByteArray data(5 * (1 << 20) + 17, 'x');
    std::vector<double> heard;
    ASSERT_TRUE(AtomicFileWriter::writeFile(path, data, nullptr, [&](double f) {
        heard.push_back(f);
        return true;
    }));
    EXPECT_EQ(contents(path), data);
    ASSERT_GE(heard.size(), 5u);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_DOUBLE_EQ(heard.back(), 1.0);

    for (const size_t stopAt : {size_t(0), size_t(2), heard.size() - 1}) {
        SCOPED_TRACE(stopAt);
        put(path, "old");
        size_t calls = 0;
        QString reason;
        EXPECT_FALSE(AtomicFileWriter::writeFile(path, data, &reason, [&](double) { return calls++ < stopAt; }));
        EXPECT_EQ(calls, stopAt + 1) << "went on after it was stopped";
        EXPECT_EQ(reason, AtomicFileWriter::reasonFor(ECANCELED));
        EXPECT_EQ(contents(path), "old");
        EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(' ').toStdString();
    }
}

TEST(AtomicFileWriter, AMissingFolderIsSaidInTheSystemsWords) {
    QString reason;
    EXPECT_FALSE(AtomicFileWriter::writeFile("/nonexistent-folder/x.pmap", "data", &reason));
    EXPECT_EQ(reason, AtomicFileWriter::reasonFor(ENOENT));
    EXPECT_FALSE(reason.isEmpty());
}

// Small files are written whole at the last moment, large ones run out
// half-way: the old file survives either way.
TEST(AtomicFileWriter, AFullDiskLeavesTheOldFileAsItWas) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QString path = dir.filePath("Kelo Verozo.plist");
    const QByteArray old(801, 'o');
    put(path, old);
    ASSERT_TRUE(ownmount::fillUntilFull(dir.path()));

    for (const qsizetype size : {qsizetype(10), qsizetype(900), qsizetype(1 << 20)}) {
        SCOPED_TRACE(size);
        AtomicFileWriter out(path);
        const bool written = out.write(QByteArray(size, 'n')) && out.commit();
        EXPECT_FALSE(written);
        EXPECT_EQ(out.error(), ENOSPC);
        EXPECT_EQ(out.errorString(), AtomicFileWriter::reasonFor(ENOSPC));
        EXPECT_EQ(contents(path), old);
        EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(' ').toStdString();
    }
    // Space freed: the same writer's next try lands.
    ASSERT_TRUE(QFile::remove(dir.filePath("filler")));
    QString reason;
    EXPECT_TRUE(AtomicFileWriter::writeFile(path, "new", &reason)) << reason.toStdString();
    EXPECT_EQ(contents(path), "new");
}

TEST(AtomicFileWriter, AReadOnlyFolderIsRefusedAndLeftAlone) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QString path = dir.filePath("doc.pmap");
    put(path, "old");
    ASSERT_TRUE(ownmount::remountReadOnly(dir.path()));
    QString reason;
    EXPECT_FALSE(AtomicFileWriter::writeFile(path, "new", &reason));
    EXPECT_EQ(reason, AtomicFileWriter::reasonFor(EROFS));
    EXPECT_EQ(contents(path), "old");
}

TEST(AtomicFileWriter, LeftoversOfAWriterThatNoLongerRunsAreRemovedAndNothingElse) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Show.pmap");
    put(path, "old");
    // A writer killed half-way, in a process of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter out(path);
        if (out.write(QByteArray(4096, 'k'))) ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList left = hiddenEntries(dir.path());
    ASSERT_EQ(left.size(), 1);
    const QString killed = dir.filePath(left.first());

    // Not theirs: other files' temporaries, other shapes of name.
    const QStringList others = {".Other.pmap.0123abcd", ".Show.pmap.0123abc", ".Show.pmap.0123abcz", "Show.pmap.0123abcd"};
    for (const QString& name : others) {
        put(dir.filePath(name), "keep");
        makeOld(dir.filePath(name));
    }
    // One still written, by a writer of this process.
    AtomicFileWriter running(path);
    ASSERT_TRUE(running.write(QByteArray("live")));
    makeOld(running.temporaryPath());

    // Killed a moment ago: it could be a writer between making and locking it.
    EXPECT_EQ(AtomicFileWriter::removeLeftovers(path), 0);
    makeOld(killed);
    EXPECT_EQ(AtomicFileWriter::removeLeftovers(dir.filePath("Show.pmap")), 1);
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(running.temporaryPath()));
    for (const QString& name : others) EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    ASSERT_TRUE(running.commit());
    EXPECT_EQ(contents(path), "live");
}

// The crash handler's writer: the same promises with nothing that
// allocates. A full disk and a read-only folder leave the old file and
// nothing beside it; with room, the file is replaced whole.
TEST(AtomicFileWriter, TheSignalSafeWriterKeepsTheOldFileOnAFullOrReadOnlyDisk) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QByteArray path = QFile::encodeName(dir.filePath("crash.check"));
    put(QFile::decodeName(path), "old check");
    {
        AtomicFileWriter::SignalSafe out(path.constData());
        ASSERT_TRUE(out.write("4242\n", 5));
        ASSERT_TRUE(out.write(QByteArray(30000, 'x').constData(), 30000));
        EXPECT_EQ(contents(QFile::decodeName(path)), "old check") << "replaced before commit";
        ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(contents(QFile::decodeName(path)), "4242\n" + QByteArray(30000, 'x'));
    ASSERT_TRUE(AtomicFileWriter::writeFile(QFile::decodeName(path), "old check"));

    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(dir.path(), state));
        for (const size_t size : {size_t(10), size_t(1) << 20}) {
            SCOPED_TRACE(size);
            const QByteArray bytes(qsizetype(size), 'n');
            AtomicFileWriter::SignalSafe out(path.constData());
            EXPECT_FALSE(out.write(bytes.constData(), size) && out.commit());
            EXPECT_EQ(out.error(), state.error);
            EXPECT_EQ(contents(QFile::decodeName(path)), "old check");
            EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty()) << hiddenEntries(dir.path()).join(' ').toStdString();
        }
    }
}

// What a crash handler killed half-way left is a leftover like any other.
TEST(AtomicFileWriter, ASignalSafeWriteKilledHalfWayIsALeftover) {
    QTemporaryDir dir;
    const QString path = dir.filePath("KeloVerozo_1.crash");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const QByteArray name = QFile::encodeName(path);
        AtomicFileWriter::SignalSafe out(name.constData());
        if (out.write("Process: KeloVerozo\n", 20)) ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList left = hiddenEntries(dir.path());
    ASSERT_EQ(left.size(), 1);
    makeOld(dir.filePath(left.first()));
    EXPECT_EQ(AtomicFileWriter::removeLeftovers(path), 1);
    EXPECT_TRUE(hiddenEntries(dir.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace

KELO_TEST_MAIN_CORE()
