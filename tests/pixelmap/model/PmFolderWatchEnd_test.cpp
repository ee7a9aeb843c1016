// A test process ends while the document folder's watch runs on, as a case
// that leaves a document open does: the watch firing as files beside the
// document are written, or held in a look by a share that does not answer.
// The process ends with its cases' status and nothing more said: what the
// watch thread uses is not destroyed under it.

#include "pixelmap/model/PmFolderWatch.h"
#include "support/ProcessScratchFolder.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr char kModeVariable[] = "KELO_WATCH_AT_THE_END";

// The share the held look waits on, owned by the process as the watch's
// own state is. Destroyed under the look only by an end that runs the
// statics' destructors while the watch thread still runs.
struct HeldShare {
    ~HeldShare() {
        if (holding.load())
            std::fputs("the held share was destroyed under the watch thread\n", stderr);
    }
    void hold() {
        std::unique_lock lock(mutex);
        holding = true;
        answered.wait(lock, [] { return false; });
    }
    std::mutex mutex;
    std::condition_variable answered;
    std::atomic<bool> holding{false};
} gShare;

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// Run by the case below in a process of its own, the watch left running
// when it passes; skipped in any other run.
TEST(PmFolderWatchAtTheEnd, WatchRunsOnWhenTheCaseEnds) {
    const QByteArray mode = qgetenv(kModeVariable);
    if (mode.isEmpty()) GTEST_SKIP() << "started by TheProcessEndsCleanlyWhileItsWatchRuns";
    const QDir folder(kelo::test::processScratchFolder());
    const QString document = folder.filePath("Show.pmap");
    writeBytes(document, "<plist/>");
    if (mode == "held") PmFolderWatch::setLookForTests([](const QString&) { gShare.hold(); });
    // Left to the application, as a document's watch is to its window.
    auto* watch = new PmFolderWatch(QCoreApplication::instance());
    static std::atomic<int> changes{0};
    QObject::connect(watch, &PmFolderWatch::changed, [] { ++changes; });
    watch->watch(document);
    if (mode == "held") {
        ASSERT_TRUE(processUntil([] { return gShare.holding.load(); }, 20000));
        return;
    }
    // Replaced, as a save replaces a file, until the process has gone.
    std::thread([temporary = folder.filePath("Beside.tmp"), path = folder.filePath("Beside.txt")] {
        for (int i = 0;; ++i) {
            writeBytes(temporary, QByteArray::number(i));
            std::rename(QFile::encodeName(temporary).constData(),
                        QFile::encodeName(path).constData());
        }
    }).detach();
    ASSERT_TRUE(processUntil([] { return changes.load() > 0; }, 20000));
}

TEST(PmFolderWatchAtTheEnd, TheProcessEndsCleanlyWhileItsWatchRuns) {
    for (int round = 0; round < 20; ++round) {
        for (const char* mode : {"firing", "held"}) {
            SCOPED_TRACE(testing::Message() << mode << " round " << round);
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kModeVariable, mode);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {"--gtest_filter=PmFolderWatchAtTheEnd.WatchRunsOnWhenTheCaseEnds"});
            ASSERT_TRUE(child.waitForFinished(120000));
            const QByteArray out = child.readAllStandardOutput();
            const QByteArray err = child.readAllStandardError();
            ASSERT_EQ(child.exitStatus(), QProcess::NormalExit)
                << out.constData() << err.constData();
            ASSERT_EQ(child.exitCode(), 0) << out.constData() << err.constData();
            ASSERT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
            ASSERT_TRUE(err.isEmpty()) << err.constData();
        }
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
