#include "foundation/VWindowClaims.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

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
    const VWindowClaims other(dir.filePath("KeloRemote.socket"));
    const QList<VWindowClaims::Claim> seen = other.others();
    ASSERT_EQ(seen.size(), 2) << "this process's own claims are no other's";
    QList<QRect> frames;
    for (const auto& c : seen) frames << c.frame;
    EXPECT_TRUE(frames.contains(QRect(600, 400, 400, 200)));
    EXPECT_TRUE(frames.contains(QRect(50, 60, 70, 80)));
    EXPECT_FALSE(QFile::exists(mine.folder() + '/' + QString::number(ended.processId())))
        << "an ended process's claims are removed";

    mine.setClaims({});
    EXPECT_FALSE(QFile::exists(ownFile));
}

}  // namespace

KELO_TEST_MAIN_CORE()
