#include "content/keloRootPath.h"

#include "content/MountedVolumeThread.h"
#include "platform/PropertyList.h"
#include "support/HangingShare.h"
#include "support/LogCapture.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProcessUntil.h"
#include "support/ReleasedFifo.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

class RootPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
    }
    void TearDown() override {
        setKeloRootPathSearchList({});
        setKeloRootPathVolumeLister(nullptr);
        setKeloRootPathVolumeQuery(nullptr);
        setKeloRootPathStepForTests(nullptr);
    }
    QString mkdir(const QString& rel) {
        EXPECT_TRUE(QDir(root).mkpath(rel));
        return root + "/" + rel;
    }
    void touch(const QString& rel, const QByteArray& bytes = {}) {
        QFile f(root + "/" + rel);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray settings(const QVariantMap& dict) {
        return PropertyList::write(dict, PropertyList::Format::Xml);
    }

    QTemporaryDir tmp;
    QString root;
};

TEST_F(RootPath, SearchListFirstThenVolumesInOrder) {
    mkdir("vol1/NotKelo");
    mkdir("vol2/Kelo");
    mkdir("vol3/Kelo");
    touch("file");
    setKeloRootPathSearchList({root + "/missing", root + "/file"});
    setKeloRootPathVolumeLister([this] {
        return QStringList{root + "/vol1", root + "/vol2/", root + "/vol3"};
    });
    EXPECT_EQ(keloRootPath(true), root + "/vol2/Kelo");

    // A candidate of the list wins over every volume.
    const QString app = mkdir("Applications/Kelo");
    setKeloRootPathSearchList({root + "/missing", app});
    EXPECT_EQ(keloRootPath(true), app);
}

// A network mount whose server has gone: its stat blocks until the server
// comes back. The search passes it over after its time-out, a second search
// neither waits for it nor stats it again, and once it answers it counts in
// its place in the volume order again.
TEST_F(RootPath, ADeadMountCostsTheSearchOneTimeOutAndThenNothing) {
    mkdir("dead/Kelo");
    mkdir("live/Kelo");
    const auto dead = HangingShare::make(20000);
    const QString deadVolume = root + "/dead";
    setKeloRootPathVolumeLister([deadVolume, live = root + "/live"] { return QStringList{deadVolume, live}; });
    // A time-out of a second: waiting for the dead volume again would cost
    // that much, far more than a loaded machine's slowness.
    const std::chrono::milliseconds timeout{1000};
    setKeloRootPathVolumeQuery(
        [dead, deadVolume](const QString& volume) {
            if (volume == deadVolume) dead->hang();
            return QDir(volume + "/Kelo").exists() ? volume + "/Kelo" : QString();
        },
        timeout);
    setKeloRootPathSearchList({root + "/missing"});

    // Waits for a processor on a busy machine lengthen the time but are not
    // the code's: the wait is seen on the wall, the bounds without them.
    QElapsedTimer wall;
    wall.start();
    kelo::test::AnsweringClock clock;
    EXPECT_EQ(keloRootPath(true), root + "/live/Kelo");
    EXPECT_GE(wall.elapsed(), timeout.count() - 50) << "the first search waits for the volume";
    EXPECT_LT(clock.elapsed(), 10 * timeout.count()) << "but not for ever";
    clock.restart();
    EXPECT_EQ(keloRootPath(true), root + "/live/Kelo");
    EXPECT_LT(clock.elapsed(), timeout.count() / 2) << "the hanging volume is not waited for twice";
    EXPECT_EQ(MountedVolumeThread::runningQueries(), 1);
    EXPECT_EQ(dead->reached(), 1) << "no second stat while the first hangs";
    dead->comeBack();
    for (int i = 0; i < 200 && MountedVolumeThread::runningQueries() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(keloRootPath(true), deadVolume + "/Kelo");
}

// The server's files in the root, as another program left them: a FIFO
// (nothing writes to it) in place of the settings and a sparse gigabyte in
// place of the address list are refused unread with their reasons, the
// settings come from the older file instead, and the search answers at once.
TEST_F(RootPath, TheServersFilesAreReadOnlyFromPlainFilesWithinABound) {
    const QString kelo = mkdir("Kelo");
    touch("Kelo/KeloEgret.plist", settings({{"k", 1}}));
    touch("Kelo/KeloAddress.plist");
    ASSERT_TRUE(QFile::resize(kelo + "/KeloAddress.plist", qint64(1) << 30));
    const ReleasedFifo fifo(kelo + "/KeloSettings.plist");
    ASSERT_TRUE(fifo.made());
    setKeloRootPathSearchList({kelo});
    setKeloRootPathVolumeLister([] { return QStringList{}; });

    LogCapture log;
    kelo::test::AnsweringClock clock;
    const QString found = keloRootPath(true);
    const qint64 took = clock.elapsed();
    const QByteArray said = log.text();
    EXPECT_EQ(found, kelo);
    EXPECT_LT(took, 1000) << "milliseconds the search took";
    EXPECT_FALSE(fifo.released()) << "the search waited in the FIFO";
    EXPECT_TRUE(said.contains(QFile::encodeName(kelo) + "/KeloSettings.plist not read: a FIFO, not a regular file"))
        << said.constData();
    EXPECT_TRUE(said.contains(QFile::encodeName(kelo) + "/KeloAddress.plist not read: longer than 16777216 bytes"))
        << said.constData();
    EXPECT_EQ(KeloSettingsDict(), (QVariantMap{{"k", 1}}));
    EXPECT_TRUE(KeloAddressDict().isEmpty());
}

// The root on a share that stops answering once it was found: the caller
// waits for the search a bounded time, then has the root without its
// settings; a second search neither waits nor starts while the first
// hangs, and the settings come once the share answers again.
TEST_F(RootPath, ARootWhoseFilesHangCostsItsCallerOneBoundedWait) {
    const QString kelo = mkdir("Kelo");
    touch("Kelo/KeloSettings.plist", settings({{"k", 1}}));
    const auto share = HangingShare::make();
    setKeloRootPathStepForTests([share, held = kelo + "/KeloSettings.plist"](const QString& path) {
        if (path == held) share->hang();
    });
    setKeloRootPathSearchList({kelo});
    setKeloRootPathVolumeLister([] { return QStringList{}; });

    kelo::test::AnsweringClock clock;
    EXPECT_EQ(keloRootPath(true), kelo);
    EXPECT_LT(clock.elapsed(), 2000) << "milliseconds the first search kept its caller";
    EXPECT_TRUE(KeloSettingsDict().isEmpty());
    clock.restart();
    EXPECT_EQ(keloRootPath(true), kelo);
    EXPECT_LT(clock.elapsed(), 100) << "milliseconds the second search kept its caller";
    EXPECT_EQ(share->reached(), 1) << "a second search while the first hangs";
    share->comeBack();
    EXPECT_TRUE(processUntil([] { return !keloRootPathSearching(); }, 4000));
    EXPECT_EQ(KeloSettingsDict().value("k"), 1);
}

// The start-up asks for the root several times before the log opens, so
// the search's lines went to the console once per ask.
TEST_F(RootPath, RepeatedSearchesThatFindNothingAreToldOnce) {
    setKeloRootPathSearchList({root + "/missing"});
    setKeloRootPathVolumeLister([] { return QStringList{}; });
    ::testing::internal::CaptureStdout();
    keloRootPath(true);
    keloRootPath(false);
    keloRootPath(false);
    std::fflush(stdout);
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(out.count("Searching for Kelo Folder"), 1) << out.toStdString();
    EXPECT_EQ(out.count("checking '"), 1) << out.toStdString();
}

TEST_F(RootPath, CachedUntilForcedAndKeptWhenNothingFound) {
    const QString first = mkdir("first");
    setKeloRootPathSearchList({first});
    setKeloRootPathVolumeLister([] { return QStringList{}; });
    EXPECT_EQ(keloRootPath(true), first);

    const QString second = mkdir("second");
    setKeloRootPathSearchList({second});
    EXPECT_EQ(keloRootPath(false), first);
    EXPECT_EQ(keloRootPath(true), second);

    setKeloRootPathSearchList({root + "/gone"});
    EXPECT_EQ(keloRootPath(true), second);
}

TEST_F(RootPath, TildeLinksAndTrailingSlashes) {
    const QString target = mkdir("real/Kelo");
    ASSERT_TRUE(QFile::link(target, root + "/link"));
    setKeloRootPathVolumeLister([] { return QStringList{}; });
    setKeloRootPathSearchList({root + "/link"});
    EXPECT_EQ(keloRootPath(true), target);

    setKeloRootPathSearchList({root + "/real/Kelo///"});
    EXPECT_EQ(keloRootPath(true), target);

    const QString home = QDir::homePath();
    setKeloRootPathSearchList({"~"});
    EXPECT_EQ(keloRootPath(true), home.size() > 1 && home.endsWith('/') ? home.chopped(1) : home);
}

TEST_F(RootPath, LowerLayersAskThroughTheInstalledProvider) {
    const QString dir = mkdir("hooked");
    setKeloRootPathSearchList({dir});
    EXPECT_TRUE(KeloRootPathProvider::shared().keloRootPath(true).isEmpty());
    KeloRootPathFinder finder;
    KeloRootPathProvider::install(&finder);
    EXPECT_EQ(KeloRootPathProvider::shared().keloRootPath(true), dir);
    KeloRootPathProvider::install(nullptr);
}

TEST(MountTable, MountPointsInOrderWithoutPseudoFileSystems) {
    const QByteArray table =
        "proc /proc proc rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sdb1 /media/user/My\\040Disk vfat rw 0 0\n"
        "server:/x /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "broken\n"
        "\n";
    EXPECT_EQ(keloMountPointsFromTable(table),
              (QStringList{"/", "/media/user/My Disk", "/mnt/nfs"}));
    EXPECT_TRUE(keloMountedVolumes().contains("/"));
}

}  // namespace

KELO_TEST_MAIN()
