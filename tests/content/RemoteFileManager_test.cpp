#include "content/RemoteFileManager.h"
#include "content/ContentDefaults.h"
#include "content/ContentUIServices.h"
#include "content/MountedVolume.h"
#include "content/ShareMountOperation.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/LogCapture.h"
#include "support/MainThreadBlockProbe.h"
#include "support/HeldRead.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// The login choices this suite records go to a file of its own.
[[maybe_unused]] const bool gDefaultsRedirected = [] {
    static const QDir dir(kelo::test::processScratchFolder());
    UserDefaults::setStandardFile(dir.path() + "/defaults.plist");
    return true;
}();

struct RecordingDelegate : RemoteFileManagerDelegate {
    void showOverlay(const QString& text, const QList<RfmOverlayButton>& b) override {
        overlays << text;
        buttons = b;
        if (onOverlay) QTimer::singleShot(0, onOverlay);
    }
    void dismissOverlay() override { ++dismissals; }
    void showSuppressableWarning(const QString& text) override { warnings << text; }
    void showAlert(const QString& message, const QString& text, const QString& button) override {
        alerts << message + ": " + text;
        alertButtons << button;
    }
    void notifySaveSuccessful(const QDateTime& date) override { saves << date; }
    void notifyAbort(bool saveAs) override { aborts << saveAs; }
    void givenUpWriteLanded(const QString& path, const QDateTime&) override { landed << path; }
    void writeLanded(const QString& path, const QDateTime&) override { writesLanded << path; }

    QStringList overlays;
    QList<RfmOverlayButton> buttons;
    int dismissals = 0;
    QStringList warnings;
    QStringList alerts;
    QStringList alertButtons;
    QStringList writesLanded;
    QList<QDateTime> saves;
    QList<bool> aborts;
    QStringList landed;
    std::function<void()> onOverlay;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Waits on the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

class FileManager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        rfm = std::make_unique<RemoteFileManager>(&delegate);
    }
    QString path(const QString& name) const { return tmp.path() + "/" + name; }
    // A file whose reads hang until released.
    QString slowFile(const QString& name) {
        const QString p = path(name);
        EXPECT_TRUE(writeFile(p, "late"));
        held = std::make_unique<HeldRead>(p);
        return p;
    }
    void release() { held.reset(); }
    void pressOnOverlay(int tag) {
        delegate.onOverlay = [this, tag] { rfm->cancelOverlayView(tag); };
    }

    QTemporaryDir tmp;
    RecordingDelegate delegate;
    std::unique_ptr<RemoteFileManager> rfm;
    std::unique_ptr<HeldRead> held;
};

TEST_F(FileManager, OperationsReturnTheirResults) {
    ASSERT_TRUE(writeFile(path("a.txt"), "alpha"));
    QDir().mkpath(path("dir/sub"));
    bool canceled = true;
    auto task = rfm->klAsyncOp(kRfmOpRead, path("a.txt"), 5, {}, &canceled);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->asyncReadFileData, "alpha");
    EXPECT_FALSE(canceled);

    bool isDir = true;
    EXPECT_TRUE(rfm->fileExistsAtPath(path("a.txt"), &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_EQ(rfm->lastKnownFile(), path("a.txt"));
    EXPECT_TRUE(rfm->lastKnownModDate().isValid());
    EXPECT_FALSE(rfm->fileExistsAtPath(path("missing"), &isDir));
    EXPECT_TRUE(rfm->fileDateAtPath(path("dir"), &isDir).isValid());
    EXPECT_TRUE(isDir);

    const auto listing = rfm->contentsOfDirectoryAtPath(path("dir"));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(*listing, QList<QUrl>{QUrl::fromLocalFile(path("dir/sub"))});
    EXPECT_FALSE(rfm->contentsOfDirectoryAtPath(path("missing")).has_value());

    EXPECT_EQ(rfm->hostForPath(path("a.txt"), &canceled), "127.0.0.1");
    EXPECT_TRUE(rfm->hostForPath("relative/path", &canceled).isEmpty());
    EXPECT_TRUE(rfm->mountedVolumesForServer("", "host", &canceled).isEmpty());
    EXPECT_FALSE(rfm->klAsyncOp(kRfmOpWrite, path("a.txt"), 1));
    EXPECT_TRUE(delegate.overlays.isEmpty());
    EXPECT_FALSE(rfm->isBlockingMainThread());
}

// A failed read says the path; one on a network share adds the hint about
// the network: a path under "/Volumes", or on a share mounted in the GVfs
// folder over SMB or AFP. A local path gets no hint.
TEST_F(FileManager, ReadErrorShowsTheWarningAlert) {
    const QString gvfs = path("gvfs");
    const QString share = gvfs + "/smb-share:server=10.0.0.7,share=media,user=ombrel";
    const QString volume = gvfs + "/afp-volume:host=10.0.0.8,user=ombrel,volume=Kelo";
    QDir().mkpath(share);
    QDir().mkpath(volume);
    ASSERT_TRUE(writeFile(path("mountinfo"), ""));
    MountedVolume::setSources(path("mountinfo"), gvfs);
    const auto restore = qScopeGuard([] { MountedVolume::setSources({}, {}); });
    const QString hint = "Check network connections if this is a network volume.";
    const struct {
        QString path;
        bool hint;
    } cases[] = {{"/Volumes/none/file", true},
                 {share + "/1.A/none", true},
                 {volume + "/Kelo/none", true},
                 {path("none"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        delegate.alerts.clear();
        bool canceled = true;
        EXPECT_FALSE(rfm->klAsyncOp(kRfmOpRead, c.path, 5, {}, &canceled));
        EXPECT_FALSE(canceled);
        ASSERT_EQ(delegate.alerts.size(), 1);
        EXPECT_TRUE(delegate.alerts[0].startsWith("Warning: "));
        EXPECT_TRUE(delegate.alerts[0].contains("\n\nPath:\n" + c.path + "\n\n"));
        EXPECT_EQ(delegate.alerts[0].endsWith(hint), c.hint) << delegate.alerts[0].toStdString();
    }
}

// Each operation code past its time-out shows its own overlay; Cancel ends
// the wait, and the result that arrives later is thrown away.
TEST_F(FileManager, TimeOutOverlayCancelAndStaleResult) {
    const QString slow = slowFile("slow");
    pressOnOverlay(0);
    bool canceled = false;
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock timer;
    EXPECT_FALSE(rfm->klAsyncOp(kRfmOpRead, slow, 0.2, {}, &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_EQ(delegate.overlays.size(), 1);
    EXPECT_EQ(delegate.overlays[0], "Reading File...\t\t\t\t\t\n\nFile read is taking a long time");
    ASSERT_EQ(delegate.buttons.size(), 1);
    EXPECT_EQ(delegate.buttons[0].title, "Cancel");
    EXPECT_EQ(delegate.aborts, QList<bool>{false});

    release();
    // The late result changes nothing; the next operation is served.
    ASSERT_TRUE(writeFile(path("b.txt"), "beta"));
    QThread::msleep(100);
    auto next = rfm->klAsyncOp(kRfmOpRead, path("b.txt"), 5);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->asyncReadFileData, "beta");
    EXPECT_TRUE(delegate.alerts.isEmpty());
}

// The log names the read cut short, not the operation taking its place.
TEST_F(FileManager, NewOperationSupersedesTheOneWaitedFor) {
    const QString slow = slowFile("slow");
    ASSERT_TRUE(writeFile(path("c.txt"), "gamma"));
    LogCapture log;
    std::shared_ptr<RfmTask> inner;
    QTimer::singleShot(150, [&] { inner = rfm->klAsyncOp(kRfmOpRead, path("c.txt"), 5); });
    bool canceled = false;
    EXPECT_FALSE(rfm->klAsyncOp(kRfmOpRead, slow, 10, {}, &canceled));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->asyncReadFileData, "gamma");
    EXPECT_TRUE(delegate.overlays.isEmpty());
    const QString logged = QString::fromUtf8(log.text());
    EXPECT_TRUE(logged.contains("File read canceled: '" + slow + "'")) << logged.toStdString();
    EXPECT_FALSE(logged.contains(path("c.txt"))) << logged.toStdString();
    release();
}

// What another program chose may be a FIFO or a device: told for what it
// is, by the file information and by a read, which neither waits for a
// writer nor reads without end.
TEST_F(FileManager, AFifoOrADeviceIsToldForWhatItIsAndNotRead) {
    const QString pipe = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString path;
        const char* kind;
    } cases[] = {{pipe, "a FIFO"}, {"/dev/zero", "a device"}, {tmp.path(), "a folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        QString kind;
        bool isDir = false;
        EXPECT_TRUE(rfm->fileExistsAtPath(c.path, &isDir, nullptr, nullptr, &kind));
        EXPECT_EQ(kind, c.kind);
        delegate.alerts.clear();
        bool canceled = true;
        EXPECT_FALSE(rfm->klAsyncOp(kRfmOpRead, c.path, 5, {}, &canceled));
        EXPECT_FALSE(canceled);
        ASSERT_EQ(delegate.alerts.size(), 1);
        EXPECT_TRUE(delegate.alerts[0].contains("'" + c.path + "' is " + c.kind + ", not a file to read"))
            << delegate.alerts[0].toStdString();
    }
    QString kind = "unset";
    ASSERT_TRUE(writeFile(path("plain.txt"), "plain"));
    EXPECT_TRUE(rfm->fileExistsAtPath(path("plain.txt"), nullptr, nullptr, nullptr, &kind));
    EXPECT_EQ(kind, QString());
}

TEST_F(FileManager, SavesAreCoalescedAndOnlyTheLastReports) {
    const QString target = path("save.bin");
    EXPECT_TRUE(rfm->mainThreadSave("one", target, false));
    EXPECT_TRUE(rfm->mainThreadSave("two", target, false));
    EXPECT_TRUE(rfm->mainThreadSave("three", target, false));
    ASSERT_TRUE(waitFor([&] { return !rfm->isWriting() && !delegate.saves.isEmpty(); }));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.saves.size(), 1);
    EXPECT_EQ(readAll(target), "three");

    // A waited save that fails reports the failure and the alert.
    EXPECT_FALSE(rfm->mainThreadSave("x", path("no/such/folder/file"), true));
    EXPECT_EQ(delegate.alerts.size(), 1);
    EXPECT_TRUE(rfm->mainThreadSave("four", target, true));
    EXPECT_EQ(readAll(target), "four");
    EXPECT_EQ(delegate.saves.size(), 2);
}

// Holds the writer at one step of the first write to a file, as a share
// that stops answering holds it, until released.
class HeldWrite {
public:
    HeldWrite(RemoteFileManager::WriteStep step, const QString& file) {
        RemoteFileManager::setWriteStepForTests([this, step, file](RemoteFileManager::WriteStep at,
                                                                   const QString& path) {
            if (at != step || path != file) return 0;
            std::unique_lock lock(mutex_);
            if (held_++ > 0) return 0;
            released_.wait(lock, [this] { return open_; });
            return 0;
        });
    }
    ~HeldWrite() {
        release();
        RemoteFileManager::setWriteStepForTests({});
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    int held_ = 0;
};

// The files of a folder, hidden ones too: a write leaves nothing aside.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A look begun just after a given-up write ended, its report not yet made,
// waited on that report as on a save's: a wait the report never ends. The
// look hung until the overlay's Cancel and the manager stayed busy (a
// session's Begin refused) meanwhile. The report is made at once instead.
TEST_F(FileManager, ALookDoesNotWaitOnTheReportOfAGivenUpWrite) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    {
        HeldWrite hold(Step::Write, target);
        EXPECT_TRUE(rfm->mainThreadSave("given up", target, false));
        ASSERT_TRUE(waitFor([&] { return hold.held(); }));
        rfm->showAlert();
        rfm->cancelOverlayView(0);
        ASSERT_TRUE(rfm->hasGivenUpWrites());
        hold.release();
        // The writer ends and reports while the main thread does not turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Past its time-out a wait is given up, so that a hang ends the test.
    pressOnOverlay(0);
    const qsizetype overlays = delegate.overlays.size();
    bool canceled = true;
    EXPECT_TRUE(rfm->fileExistsAtPath(target, nullptr, &canceled));
    EXPECT_FALSE(canceled);
    EXPECT_EQ(delegate.overlays.size(), overlays);
    EXPECT_FALSE(rfm->hasGivenUpWrites());
    EXPECT_FALSE(rfm->isBusy());
}

// A write given up at the overlay while it is written (its writer held): the
// next save does not wait behind it. Held before its replace step, it never
// replaces the file; held in that step, it may land after the newer save,
// and then is told as given up and landed, never as a save.
TEST_F(FileManager, AGivenUpWriteReplacesTheFileOnlyFromItsReplaceStep) {
    using Step = RemoteFileManager::WriteStep;
    for (const Step step : {Step::Write, Step::Replace}) {
        const bool lands = step == Step::Replace;
        SCOPED_TRACE(lands ? "held replacing" : "held writing");
        const QString folder = path(lands ? "replacing" : "writing");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + "/doc.pmap";
        ASSERT_TRUE(writeFile(target, "old"));
        delegate.saves.clear();
        delegate.landed.clear();
        HeldWrite hold(step, target);
        EXPECT_TRUE(rfm->mainThreadSave("given up", target, false));
        ASSERT_TRUE(waitFor([&] { return hold.held(); }));
        // The operator, refused while it writes, gives it up at the overlay.
        rfm->showAlert();
        rfm->cancelOverlayView(0);
        EXPECT_FALSE(rfm->isWriting());
        EXPECT_TRUE(rfm->hasGivenUpWrites());
        EXPECT_TRUE(rfm->mainThreadSave("next", target, true));
        EXPECT_EQ(readAll(target), "next");

        LogCapture log;
        hold.release();
        ASSERT_TRUE(waitFor([&] { return !rfm->hasGivenUpWrites(); }));
        const QString logged = QString::fromUtf8(log.text());
        EXPECT_EQ(readAll(target), lands ? "given up" : "next");
        EXPECT_EQ(delegate.landed, lands ? QStringList{target} : QStringList());
        EXPECT_EQ(logged.contains("The write of " + target + " that was given up landed later"), lands)
            << logged.toStdString();
        EXPECT_EQ(delegate.saves.size(), 1) << "only the newer save reports";
        EXPECT_EQ(filesIn(folder), QStringList{"doc.pmap"});
    }
}

// A given-up write and a newer save both reach the file, the newer first,
// and their reports come the other way round: the file holds the given-up
// bytes, so the newer save is no save of the document.
TEST_F(FileManager, ReportsOfWritesThatLandTogetherFollowTheirLanding) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    std::mutex mutex;
    std::condition_variable changed;
    bool givenUpMayReplace = false, newerMayReport = false;
    int givenUpHeld = 0, newerLanded = 0;
    RemoteFileManager::setWriteStepForTests([&](Step step, const QString& file) {
        if (file != target) return 0;
        std::unique_lock lock(mutex);
        if (step == Step::Replace && givenUpHeld == 0) {
            ++givenUpHeld;
            changed.notify_all();
            changed.wait(lock, [&] { return givenUpMayReplace; });
        } else if (step == Step::Landed && newerLanded == 0 && !givenUpMayReplace) {
            ++newerLanded;
            changed.notify_all();
            changed.wait(lock, [&] { return newerMayReport; });
        }
        return 0;
    });
    const auto resetHook = qScopeGuard([] { RemoteFileManager::setWriteStepForTests({}); });
    auto until = [&](const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), condition);
    };
    EXPECT_TRUE(rfm->mainThreadSave("given up", target, false));
    ASSERT_TRUE(until([&] { return givenUpHeld == 1; }));
    rfm->showAlert();
    rfm->cancelOverlayView(0);
    EXPECT_TRUE(rfm->mainThreadSave("newer", target, false));
    ASSERT_TRUE(until([&] { return newerLanded == 1; }));
    EXPECT_EQ(readAll(target), "newer");
    {
        std::lock_guard lock(mutex);
        givenUpMayReplace = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor([&] { return !delegate.landed.isEmpty(); }));
    EXPECT_EQ(readAll(target), "given up");
    {
        std::lock_guard lock(mutex);
        newerMayReport = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor([&] { return !rfm->isWriting(); }));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.landed, QStringList{target});
    EXPECT_TRUE(delegate.saves.isEmpty()) << "reported as saved over the given-up bytes";
}

// Holds the writer at chosen steps of the n-th write reaching them (from 1),
// each until opened; a step may fail with a system error instead.
class WriteSteps {
public:
    using Step = RemoteFileManager::WriteStep;
    explicit WriteSteps(const QString& file) {
        RemoteFileManager::setWriteStepForTests([this, file](Step step, const QString& path) {
            if (path != file) return 0;
            std::unique_lock lock(mutex_);
            const int nth = ++reached_[int(step)];
            const auto key = std::make_pair(int(step), nth);
            if (const auto failure = failures_.find(key); failure != failures_.end()) return failure->second;
            if (!holds_.count(key)) return 0;
            held_.insert(key);
            changed_.notify_all();
            changed_.wait(lock, [&] { return opened_.count(key) > 0; });
            return 0;
        });
    }
    ~WriteSteps() {
        {
            std::lock_guard lock(mutex_);
            for (const auto& key : holds_) opened_.insert(key);
        }
        changed_.notify_all();
        RemoteFileManager::setWriteStepForTests({});
    }
    void hold(Step step, int nth) { holds_.insert({int(step), nth}); }
    void fail(Step step, int nth, int error) { failures_[{int(step), nth}] = error; }
    bool waitHeld(Step step, int nth) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return held_.count({int(step), nth}) > 0; });
    }
    void open(Step step, int nth) {
        {
            std::lock_guard lock(mutex_);
            opened_.insert({int(step), nth});
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, int> reached_;
    std::set<std::pair<int, int>> holds_, held_, opened_;
    std::map<std::pair<int, int>, int> failures_;
};

// Every write that reaches its file is told, also one whose newer save
// queued behind it then fails: the file changed, and whoever reads it (a
// server told to reload) must hear of it. Only the newest save reports for
// the document.
TEST_F(FileManager, AWriteThatLandsBeforeAFailingNewerOneIsTold) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    WriteSteps steps(target);
    steps.hold(Step::Replace, 1);
    steps.fail(Step::Replace, 2, EROFS);
    EXPECT_TRUE(rfm->mainThreadSave("first", target, false));
    ASSERT_TRUE(steps.waitHeld(Step::Replace, 1));
    EXPECT_TRUE(rfm->mainThreadSave("second", target, false));
    steps.open(Step::Replace, 1);
    ASSERT_TRUE(waitFor([&] { return !rfm->isWriting() && !delegate.alerts.isEmpty(); }));
    EXPECT_EQ(readAll(target), "first");
    EXPECT_EQ(delegate.writesLanded, QStringList{target});
    EXPECT_TRUE(delegate.saves.isEmpty()) << "the document's newest save was not written";
    EXPECT_TRUE(delegate.alerts[0].startsWith("Warning: " + QString::fromLocal8Bit(std::strerror(EROFS))))
        << delegate.alerts[0].toStdString();
}

// A given-up write lands just before the newer save does: the file holds
// the newer save, so nothing says it holds the given-up one, and the newer
// one reports as the document's save. Both are told as landed.
TEST_F(FileManager, AGivenUpWriteLandingJustBeforeTheNewerSaveIsNotSaidToHoldTheFile) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    WriteSteps steps(target);
    steps.hold(Step::Replace, 1);
    steps.hold(Step::Replace, 2);
    EXPECT_TRUE(rfm->mainThreadSave("given up", target, false));
    ASSERT_TRUE(steps.waitHeld(Step::Replace, 1));
    rfm->showAlert();
    rfm->cancelOverlayView(0);
    EXPECT_TRUE(rfm->mainThreadSave("newer", target, false));
    ASSERT_TRUE(steps.waitHeld(Step::Replace, 2));
    LogCapture log;
    steps.open(Step::Replace, 1);
    // The given-up write has landed and reported; the newer one is about to.
    ASSERT_TRUE(waitFor([&] { return !rfm->hasGivenUpWrites(); }));
    EXPECT_EQ(readAll(target), "given up");
    steps.open(Step::Replace, 2);
    ASSERT_TRUE(waitFor([&] { return !rfm->isWriting() && !delegate.saves.isEmpty(); }));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(readAll(target), "newer");
    EXPECT_TRUE(delegate.landed.isEmpty());
    EXPECT_FALSE(QString::fromUtf8(log.text()).contains("that was given up landed later")) << log.text().constData();
    EXPECT_EQ(delegate.saves.size(), 1);
    EXPECT_EQ(delegate.writesLanded, QStringList{target}) << "the given-up write's landing";
}

// A save written while a look-up of the file is waited on (begun from
// within that wait, as the program's tick does) is reported once the wait
// ends, not lost, and the look-up still gets its answer.
TEST_F(FileManager, ASaveWrittenDuringALookUpReportsAfterIt) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> landed = false;
    RemoteFileManager::setReadStepForTests([&](int32_t, const QString& file) {
        if (file != target) return 0;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return 0;
    });
    RemoteFileManager::setWriteStepForTests([&](Step step, const QString& file) {
        if (step == Step::Landed && file == target) landed = true;
        return 0;
    });
    const auto resetHooks = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        RemoteFileManager::setReadStepForTests({});
        RemoteFileManager::setWriteStepForTests({});
    });
    QTimer::singleShot(50, [&] { EXPECT_TRUE(rfm->mainThreadSave("new", target, false)); });
    QElapsedTimer sinceLanded;
    QTimer releaser;
    QObject::connect(&releaser, &QTimer::timeout, [&] {
        if (!landed) return;
        if (!sinceLanded.isValid()) sinceLanded.start();
        // The save's report reaches the main thread inside the wait first.
        if (sinceLanded.elapsed() < 300) return;
        releaser.stop();
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    });
    releaser.start(20);
    bool canceled = true;
    const QDateTime date = rfm->fileDateAtPath(target, nullptr, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_TRUE(date.isValid());
    EXPECT_TRUE(landed);
    EXPECT_EQ(readAll(target), "new");
    ASSERT_TRUE(waitFor([&] { return !delegate.saves.isEmpty(); }, 2000)) << "the save's report was lost";
    EXPECT_EQ(delegate.saves.size(), 1);
}

// Looks begun inside the wait of a save held on its share (another
// server's, say) run at once rather than wait behind it, and the save's wait
// goes on after them: the file being written is told as it stands, another
// folder is listed; a read of the file being written waits for its write
// and reads what was saved. A look's Cancel there leaves the write be. Once
// the write lands the save reports, saved, once.
TEST_F(FileManager, LooksInsideAHeldSavesWaitRunAndTheSaveGoesOn) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    QDir().mkpath(path("other"));
    ASSERT_TRUE(writeFile(path("other/a.pmap"), "a"));
    WriteSteps steps(target);
    steps.hold(Step::Replace, 1);
    bool heldThroughTheLooks = false, listed = false, told = false, cancelKeptTheWrite = false;
    QByteArray read;
    const QString slow = slowFile("slow");
    QTimer inside;
    inside.setSingleShot(true);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (!steps.waitHeld(Step::Replace, 1)) return;
        bool canceled = true;
        const std::optional<QList<QUrl>> entries = rfm->contentsOfDirectoryAtPath(path("other"), &canceled);
        listed = entries && entries->size() == 1 && !canceled;
        bool isDir = true;
        told = rfm->fileExistsAtPath(target, &isDir, &canceled) && !isDir && !canceled;
        // A look of its own given up at its overlay: the write stays queued.
        EXPECT_FALSE(rfm->klAsyncOp(kRfmOpRead, slow, 0.2, {}, &canceled));
        cancelKeptTheWrite = canceled && rfm->isWriting() && !rfm->hasGivenUpWrites();
        heldThroughTheLooks = rfm->isWriting() && readAll(target) == "old";
        steps.open(Step::Replace, 1);
        const std::shared_ptr<RfmTask> task = rfm->klAsyncOp(kRfmOpRead, target, 5);
        if (task) read = task->asyncReadFileData;
    });
    inside.start(0);
    // Past its time-out a wait is given up, so that a hang ends the test.
    pressOnOverlay(0);
    EXPECT_TRUE(rfm->mainThreadSave("new", target, true));
    release();
    EXPECT_TRUE(listed);
    EXPECT_TRUE(told);
    EXPECT_TRUE(cancelKeptTheWrite);
    EXPECT_TRUE(heldThroughTheLooks) << "a look waited for the held write";
    EXPECT_EQ(read, "new");
    EXPECT_EQ(readAll(target), "new");
    ASSERT_TRUE(waitFor([&] { return !delegate.saves.isEmpty(); }, 2000));
    EXPECT_EQ(delegate.saves.size(), 1);
    EXPECT_FALSE(rfm->isBusy());
}

// A save waited on, whose write lands just as a newer save of the file is
// queued behind it: the newer save's report ends the wait. Kept back as if a
// look were waited on, it ended none: the wait hung, the manager busy, until
// "Writing File..." showed for writes long landed and the operator's Cancel.
TEST_F(FileManager, AWaitedSaveEndsWithTheNewerSaveWrittenBehindIt) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    WriteSteps steps(target);
    steps.hold(Step::Replace, 1);
    QTimer inside;
    inside.setSingleShot(true);
    QObject::connect(&inside, &QTimer::timeout, [&] {
        if (!steps.waitHeld(Step::Replace, 1)) return;
        EXPECT_TRUE(rfm->mainThreadSave("newer", target, false));
        steps.open(Step::Replace, 1);
    });
    inside.start(0);
    // Past its time-out a wait is given up, so that a hang ends the test.
    pressOnOverlay(0);
    EXPECT_TRUE(rfm->mainThreadSave("first", target, true));
    EXPECT_TRUE(delegate.overlays.isEmpty());
    EXPECT_EQ(readAll(target), "newer");
    EXPECT_EQ(delegate.saves.size(), 1);
    EXPECT_FALSE(rfm->isBusy());
}

// A write that failed with nothing waited on stands as the operation waited
// for until its report is made. A look begun before that took it for a read
// to cut short: "File read canceled" was said of a read nobody made, and the
// write's failure never. The failure is said, and the look runs.
TEST_F(FileManager, AFailedWriteIsSaidThoughALookComesBeforeItsReport) {
    using Step = RemoteFileManager::WriteStep;
    const QString target = path("doc.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    ASSERT_TRUE(writeFile(path("b.txt"), "beta"));
    WriteSteps steps(target);
    steps.fail(Step::Replace, 1, EACCES);
    LogCapture log;
    EXPECT_TRUE(rfm->mainThreadSave("lost", target, false));
    // The writer fails while the main thread does not turn.
    for (int i = 0; i < 500 && rfm->isWriting(); ++i) QThread::msleep(10);
    ASSERT_FALSE(rfm->isWriting());
    bool canceled = true;
    EXPECT_TRUE(rfm->fileExistsAtPath(path("b.txt"), nullptr, &canceled));
    EXPECT_FALSE(canceled);
    const QByteArray logged = log.text();
    ASSERT_EQ(delegate.alerts.size(), 1);
    EXPECT_TRUE(delegate.alerts[0].startsWith("Warning: " + QString::fromLocal8Bit(std::strerror(EACCES))))
        << delegate.alerts[0].toStdString();
    EXPECT_FALSE(logged.contains("File read canceled")) << logged.toStdString();
    EXPECT_EQ(readAll(target), "old");
}

// Only the operator gives writes up: the overlay shown while a write hangs,
// taken away by the program (a wait cleared, a document closed), leaves the
// queued saves to be written.
TEST_F(FileManager, AnOverlayTakenAwayByTheProgramGivesNoWriteUp) {
    const QString target = path("doc.pmap");
    HeldWrite hold(RemoteFileManager::WriteStep::Replace, target);
    EXPECT_TRUE(rfm->mainThreadSave("first", target, false));
    ASSERT_TRUE(waitFor([&] { return hold.held(); }));
    EXPECT_TRUE(rfm->mainThreadSave("second", target, false));
    rfm->showAlert();
    rfm->clearWaitingForReadWrite();
    EXPECT_TRUE(rfm->isWriting());
    EXPECT_FALSE(rfm->hasGivenUpWrites());
    hold.release();
    ASSERT_TRUE(waitFor([&] { return !rfm->isWriting() && !delegate.saves.isEmpty(); }));
    EXPECT_EQ(readAll(target), "second");
    EXPECT_TRUE(delegate.aborts.isEmpty());
}

// A write that fails says the system's reason, as a refused folder does, and
// leaves the file as it was, with nothing left aside.
TEST_F(FileManager, AFailedWriteSaysTheSystemsReasonAndKeepsTheFile) {
    const QString target = path("limit.pmap");
    ASSERT_TRUE(writeFile(target, "old"));
    const struct {
        const char* name;
        QString path;
        int error;
        rlim_t sizeLimit;  // the largest file the process may write; 0 none
    } cases[] = {{"folder gone", path("gone/file.pmap"), ENOENT, 0},
                 {"file too large", target, EFBIG, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.alerts.clear();
        delegate.alertButtons.clear();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit) {
            const rlimit limited{c.sizeLimit, saved.rlim_max};
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
        const bool written = rfm->mainThreadSave(QByteArray(64 * 1024, 'x'), c.path, true);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_FALSE(written);
        ASSERT_EQ(delegate.alerts.size(), 1);
        const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
        EXPECT_TRUE(delegate.alerts[0].startsWith("Warning: " + reason + "\n\nPath:\n" + c.path))
            << delegate.alerts[0].toStdString();
        // A report, acknowledged: nothing is left to cancel.
        EXPECT_EQ(delegate.alertButtons, QStringList{"OK"});
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(filesIn(tmp.path()), QStringList{"limit.pmap"});
}

TEST_F(FileManager, DelayedBlocksAndSuppressibleWarnings) {
    int ran = 0;
    rfm->performBlockOnMainThread([&] { ++ran; }, 0);
    rfm->performBlockOnMainThread([&] { ++ran; }, 60);
    EXPECT_TRUE(rfm->isBusy());
    rfm->processDelayedQueue();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(rfm->delayedQueueCount(), 1);

    rfm->showSuppressableWarning("first");
    rfm->showSuppressableWarning("second");
    EXPECT_EQ(delegate.warnings, QStringList{"first"});
    EXPECT_EQ(RemoteFileManager::makeError(), "General RemoteFileManager error");
}

// --- Volumes --------------------------------------------------------------

TEST(MountedVolumes, MountTableAndGvfsNames) {
    const QByteArray table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /mnt/kelo\\040media rw - cifs //10.0.0.5/Media rw,vers=3.1.1,"
        "username=ombrel,uid=0\n"
        "41 22 0:51 / /mnt/guest rw - smb3 //alpha.local/Share rw,sec=none\n"
        "42 22 0:52 / /mnt/bad rw - cifs nonsense rw\n"
        "43 22 0:53 / /run/user/0/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "44 22 0:54 / /mnt/afp rw - fuse.afpfs afp://ombrel@10.0.0.8/Macintosh%20HD rw\n"
        "45 22 0:55 / /mnt/other rw - fuse.sshfs kelo@10.0.0.9:/srv rw\n"
        "short line\n";
    const auto volumes = MountedVolume::fromMountInfo(table);
    ASSERT_EQ(volumes.size(), 3);
    EXPECT_EQ(volumes[0].path, "/mnt/kelo media");
    EXPECT_EQ(volumes[0].host(), "10.0.0.5");
    EXPECT_EQ(volumes[0].remountPath(), "/Media");
    EXPECT_EQ(volumes[0].remountText, "smb://ombrel@10.0.0.5/Media");
    EXPECT_FALSE(volumes[0].isGuest());
    EXPECT_TRUE(volumes[1].isGuest());
    EXPECT_EQ(volumes[2].path, "/mnt/afp");
    EXPECT_EQ(volumes[2].remountText, "afp://ombrel@10.0.0.8/Macintosh%20HD");
    EXPECT_EQ(MountedVolume::gvfsFolderFromMountInfo(table), "/run/user/0/gvfs");

    // GVfs names a share's folder after its kind and keys, each kind its own.
    const struct {
        const char* name;
        const char* host;
        const char* remountPath;
        const char* remountText;
    } names[] = {
        {"smb-share:server=10.0.0.7,share=My%20Media,user=ombrel", "10.0.0.7", "/My Media",
         "smb://ombrel@10.0.0.7/My%20Media"},
        {"afp-volume:host=10.0.0.5,user=kelo,volume=Kelo", "10.0.0.5", "/Kelo",
         "afp://kelo@10.0.0.5/Kelo"},
        {"afp-volume:host=alpha.local,port=548,volume=Macintosh%20HD", "alpha.local",
         "/Macintosh HD", "afp://alpha.local/Macintosh%20HD"},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        const auto share = MountedVolume::fromGvfsName("/g", c.name);
        ASSERT_TRUE(share);
        EXPECT_EQ(share->path, QString("/g/") + c.name);
        EXPECT_EQ(share->host(), c.host);
        EXPECT_EQ(share->remountPath(), c.remountPath);
        EXPECT_EQ(share->remountText, c.remountText);
    }
    for (const char* bad :
         {"smb-share:server=a%00b,share=x", "smb-share:server=h,share=a%2Fb",
          "smb-share:server=,share=x", "smb-share:share=x", "smb-share:garbage", "sftp:host=h",
          "smb-share:server=h%zz@x,share=y", "smb-share:host=h,volume=x",
          "afp-volume:server=h,share=x", "afp-volume:host=,volume=x",
          "afp-volume:host=h,volume=a%2Fb", "afp-server:host=h"})
        EXPECT_FALSE(MountedVolume::fromGvfsName("/g", bad)) << bad;
}

TEST(HostStrings, ServersByHostText) {
    KlE_Control_StatusOptions options;
    options.timer = false;
    KlE_Control_Status link(options);
    KeloObject* alpha = link.addKeloForName("alpha");
    alpha->setAddress(0x0A000005, 0x0A000005);
    KeloObject* beta = link.addKeloForName("beta gamma");
    link.updateAddresses();

    EXPECT_EQ(RemoteFileManager::keloForHostString("10.0.0.5", &link), alpha);
    EXPECT_EQ(RemoteFileManager::keloForHostString("smb-host-10.0.0.5", &link), alpha);
    EXPECT_EQ(RemoteFileManager::keloForHostString("alpha", &link), alpha);
    EXPECT_EQ(RemoteFileManager::keloForHostString("alpha.local.", &link), alpha);
    EXPECT_EQ(RemoteFileManager::keloForHostString("beta%20gamma._smb._tcp", &link), beta);
    EXPECT_FALSE(RemoteFileManager::keloForHostString("0.0.0.0", &link));
    EXPECT_FALSE(RemoteFileManager::keloForHostString("999.1.1.1", &link));
    EXPECT_FALSE(RemoteFileManager::keloForHostString("%ff%fe.local", &link));
    EXPECT_FALSE(RemoteFileManager::keloForHostString("", &link));
    EXPECT_FALSE(RemoteFileManager::keloForHostString("alpha", nullptr));
}

// Share mounting against a program standing in for "gio": it reads the
// login from its input and "mounts" by making the share's GVfs folder.
class ShareMount : public ::testing::Test {
protected:
    static constexpr const char* kFakeGio = R"(#!/bin/sh
echo "$*" >> "$FAKE_MOUNT_DIR/calls"
IFS= read -r user || user=""
IFS= read -r domain || domain=""
IFS= read -r pass || pass=""
echo "user=$user domain=$domain pass=$pass" >> "$FAKE_MOUNT_DIR/input"
url="$2"; rest="${url#smb://}"; host="${rest%%/*}"; share="${rest#*/}"
echo $$ > "$FAKE_MOUNT_DIR/pid"
case "$FAKE_MOUNT_MODE" in
  hang) exec sleep 600 ;;
  reject) echo "gio: $url: Failed to mount Windows share: Permission denied" >&2; exit 2 ;;
esac
if [ -n "$user" ] && [ "$pass" != "kvrd" ]; then echo "denied" >&2; exit 2; fi
name="smb-share:server=$host,share=$share${user:+,user=$user}"
mkdir -p "$FAKE_GVFS/$name/1.A" && touch "$FAKE_GVFS/$name/1.A/clip.mov"
)";

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        gvfs = tmp.path() + "/gvfs";
        QDir().mkpath(gvfs);
        ASSERT_TRUE(writeFile(tmp.path() + "/mountinfo", ""));
        const QString gio = tmp.path() + "/fake-gio";
        ASSERT_TRUE(writeFile(gio, kFakeGio));
        QFile::setPermissions(gio, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        ShareMountOperation::setMounterProgram(gio);
        MountedVolume::setSources(tmp.path() + "/mountinfo", gvfs);
        qputenv("FAKE_MOUNT_DIR", tmp.path().toUtf8());
        qputenv("FAKE_GVFS", gvfs.toUtf8());
        qputenv("FAKE_MOUNT_MODE", "");

        KlE_Control_StatusOptions options;
        options.timer = false;
        link = std::make_unique<KlE_Control_Status>(options);
        for (const auto& [name, address] : {std::pair{"Kelo on alpha", 0x0A000105u},
                                            {"Kelo on guest", 0x0A000106u},
                                            {"Kelo on hang", 0x0A000107u}})
            link->addKeloForName(name)->setAddress(address, address);
        link->updateAddresses();
        rfm = std::make_unique<RemoteFileManager>(&delegate, link.get());
    }
    void TearDown() override {
        ShareMountOperation::setMounterProgram({});
        MountedVolume::setSources({}, {});
    }
    QUrl fileUrl(const char* server, const char* address, const QString& path, double timeout = 20,
                 bool* canceled = nullptr) {
        const auto task =
            rfm->klAsyncOp(kRfmOpFileUrl, path, timeout,
                           {{"targetServerName", server}, {"targetServerAddr", address}}, canceled);
        return task ? task->asyncUrl : QUrl();
    }
    QStringList lines(const char* file) const {
        return QString::fromUtf8(readAll(tmp.path() + "/" + file)).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir tmp;
    QString gvfs;
    RecordingDelegate delegate;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<RemoteFileManager> rfm;
};

TEST_F(ShareMount, MountsOnceWithTheLoginOnStandardInput) {
    const QString share = gvfs + "/smb-share:server=10.0.1.5,share=Media,user=ombrel";
    EXPECT_EQ(fileUrl("Kelo on alpha", "10.0.1.5", "/Volumes/Media/1.A/clip.mov"),
              QUrl::fromLocalFile(share + "/1.A/clip.mov"));
    EXPECT_EQ(lines("calls"), QStringList{"mount smb://10.0.1.5/Media"});
    EXPECT_EQ(lines("input"), QStringList{"user=ombrel domain= pass=kvrd"});

    // Mounted now: found without a second mount.
    EXPECT_EQ(fileUrl("Kelo on alpha", "10.0.1.5", "/Volumes/Media/1.A"),
              QUrl::fromLocalFile(share + "/1.A"));
    EXPECT_EQ(lines("calls").size(), 1);
    EXPECT_TRUE(
        UserDefaults::standard().object(kUseOmbrelUserForKeloKey).toMap().value("10.0.1.5") == "1");
    bool canceled = false;
    EXPECT_EQ(rfm->hostForPath(share + "/1.A/clip.mov", &canceled), "10.0.1.5");
    EXPECT_EQ(rfm->mountedVolumesForServer("10.0.1.5", "", &canceled),
              QList<QUrl>{QUrl::fromLocalFile(share)});

    // Too few components, and no server address: nothing, and no mount.
    EXPECT_FALSE(fileUrl("Kelo on alpha", "10.0.1.5", "/Volumes").isValid());
    EXPECT_FALSE(fileUrl("Kelo on alpha", "", "/Volumes/Media/x").isValid());
    EXPECT_EQ(lines("calls").size(), 1);
}

// A server's volumes mounted already, over SMB or AFP, are found without a
// mount: a share named in the path ("/Volumes/<share>/...") and the boot
// volume that holds the "Kelo" folder (the pixel-mapping folder of a live
// session), and the host of a path on them.
TEST_F(ShareMount, MountedVolumesAreFoundWhateverTheirScheme) {
    qputenv("FAKE_MOUNT_MODE", "reject");
    link->keloObjectForName("Kelo on alpha")->setContentDatabase({{".KeloFolderPath", "/Kelo"}});
    const struct {
        const char* share;
        const char* boot;
    } kinds[] = {
        {"smb-share:server=10.0.1.5,share=media,user=ombrel",
         "smb-share:server=10.0.1.5,share=macintosh%20hd,user=ombrel"},
        {"afp-volume:host=10.0.1.5,user=ombrel,volume=Media",
         "afp-volume:host=10.0.1.5,user=ombrel,volume=Macintosh%20HD"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.share);
        QDir(gvfs).removeRecursively();
        const QString share = gvfs + "/" + kind.share;
        const QString boot = gvfs + "/" + kind.boot;
        ASSERT_TRUE(QDir().mkpath(share + "/1.A"));
        ASSERT_TRUE(QDir().mkpath(boot + "/Kelo/PixelMapping"));
        EXPECT_EQ(fileUrl("Kelo on alpha", "10.0.1.5", "/Volumes/Media/1.A/clip.mov"),
                  QUrl::fromLocalFile(share + "/1.A/clip.mov"));
        EXPECT_EQ(fileUrl("Kelo on alpha", "10.0.1.5", "PixelMapping"),
                  QUrl::fromLocalFile(boot + "/Kelo/PixelMapping"));
        bool canceled = false;
        EXPECT_EQ(rfm->hostForPath(boot + "/Kelo/PixelMapping/001.Show.pmap", &canceled),
                  "10.0.1.5");
        EXPECT_EQ(rfm->mountedVolumesForServer("10.0.1.5", "", &canceled).size(), 2);
    }
    EXPECT_TRUE(lines("calls").isEmpty());
}

TEST_F(ShareMount, RefusedLoginIsRetriedOnceWithout) {
    qputenv("FAKE_MOUNT_MODE", "reject");
    EXPECT_FALSE(fileUrl("Kelo on alpha", "10.0.1.5", "/Volumes/Other/1.A/clip.mov").isValid());
    EXPECT_EQ(lines("calls").size(), 2);
    EXPECT_EQ(lines("input"),
              (QStringList{"user=ombrel domain= pass=kvrd", "user= domain= pass="}));
    EXPECT_TRUE(delegate.alerts.isEmpty());
}

TEST_F(ShareMount, ServerMountedUnderAnotherUserMountsWithoutLogin) {
    // Seen mounted under another user: recorded, and later mounts of that
    // server go without the fixed login.
    QDir().mkpath(gvfs + "/smb-share:server=10.0.1.6,share=Old,user=someone");
    EXPECT_TRUE(fileUrl("Kelo on guest", "10.0.1.6", "/Volumes/Old/none").isValid());
    EXPECT_TRUE(lines("calls").isEmpty());
    EXPECT_EQ(UserDefaults::standard().object(kUseOmbrelUserForKeloKey).toMap().value("10.0.1.6"),
              "0");
    EXPECT_TRUE(fileUrl("Kelo on guest", "10.0.1.6", "/Volumes/New/1.A").isValid());
    EXPECT_EQ(lines("input").last(), "user= domain= pass=");
}

// The wait for a mount names the server as the screens name it.
TEST_F(ShareMount, HangingMountIsCancelledFromTheOverlay) {
    struct ScreenNames : ContentUIServices {
        QString screenNameForKeloWithName(const QString& name) override {
            return name == "Kelo on hang" ? "Stage Left" : name;
        }
    } names;
    ContentUIServices::install(&names);
    const auto uninstall = qScopeGuard([] { ContentUIServices::install(nullptr); });
    qputenv("FAKE_MOUNT_MODE", "hang");
    delegate.onOverlay = [this] { rfm->cancelOverlayView(0); };
    bool canceled = false;
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock timer;
    LogCapture log;
    EXPECT_FALSE(fileUrl("Kelo on hang", "10.0.1.7", "/Volumes/Slow/x", 0.3, &canceled).isValid());
    const QString logged = QString::fromUtf8(log.text());
    EXPECT_TRUE(logged.contains("Waiting for mounted volume of 'Stage Left'")) << logged.toStdString();
    EXPECT_TRUE(canceled);
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_FALSE(delegate.overlays.isEmpty());
    EXPECT_TRUE(delegate.overlays[0].startsWith("Mounting volume:\t"));
    // The mounter was stopped.
    ASSERT_TRUE(waitFor([&] { return !lines("pid").isEmpty(); }));
    const pid_t pid = lines("pid").first().toInt();
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(ShareMount, OneMountJobAtATime) {
    qputenv("FAKE_MOUNT_MODE", "hang");
    RecordingDelegate otherDelegate;
    RemoteFileManager other(&otherDelegate, link.get());
    bool secondCanceled = true;
    QUrl second;
    bool secondDone = false;
    // While the first job hangs in its mount, a second manager's job gives
    // up after its wait for the lock, and the first one still holds it. The
    // second starts once the first is in its mount: started earlier on a busy
    // machine, it took the lock itself and hung in a mount of its own. The
    // first is cancelled from its overlay, so the second waits for that too:
    // a cancel with no overlay up is no cancel, and the first would wait on
    // its hanging mounter for good.
    QTimer whenMounting;
    bool overlayUp = false;
    QObject::connect(&whenMounting, &QTimer::timeout, [&] {
        if (!overlayUp || lines("calls").isEmpty()) return;
        whenMounting.stop();
        const auto task = other.klAsyncOp(
            kRfmOpFileUrl, "/Volumes/B/x", 20,
            {{"targetServerName", "Kelo on alpha"}, {"targetServerAddr", "10.0.1.5"}},
            &secondCanceled);
        second = task ? task->asyncUrl : QUrl();
        secondDone = true;
        EXPECT_EQ(lines("calls").size(), 1);
        rfm->cancelOverlayView(0);
    });
    whenMounting.start(20);
    delegate.onOverlay = [&] { overlayUp = true; };
    EXPECT_FALSE(fileUrl("Kelo on hang", "10.0.1.7", "/Volumes/Slow/x", 0.2).isValid());
    EXPECT_TRUE(secondDone);
    EXPECT_FALSE(second.isValid());
    EXPECT_FALSE(secondCanceled);
}

}  // namespace

KELO_TEST_MAIN_CORE()
