#include "platform/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "support/TestMain.h"

namespace {

struct Delivery {
    int calls = 0;
    BackgroundWork::Outcome outcome = BackgroundWork::Outcome::Finished;
    QString error;
    QThread* thread = nullptr;
};

BackgroundWork::Done recordInto(Delivery& d) {
    return [&d](BackgroundWork::Outcome outcome, const QString& error) {
        ++d.calls;
        d.outcome = outcome;
        d.error = error;
        d.thread = QThread::currentThread();
    };
}

// Spins the main loop until the outcome arrived, then a little longer so that
// a second delivery would be seen.
void waitFor(const std::shared_ptr<BackgroundWork>& work) {
    QElapsedTimer t;
    t.start();
    while (work->isRunning() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(BackgroundWork, ResultArrivesOnTheMainThreadAfterTheWorkOnAnother) {
    Delivery d;
    auto result = std::make_shared<std::vector<int>>();
    std::atomic<QThread*> workThread{nullptr};
    auto work = BackgroundWork::start(
        [result, &workThread](BackgroundWork& w) {
            workThread = QThread::currentThread();
            for (int i = 0; i < 100; ++i) {
                result->push_back(i);
                w.setProgress((i + 1) / 100.0);
            }
        },
        recordInto(d));
    // Nothing is delivered before the main loop runs, even if the work is done.
    EXPECT_EQ(d.calls, 0);
    waitFor(work);
    ASSERT_EQ(d.calls, 1);
    EXPECT_EQ(d.outcome, BackgroundWork::Outcome::Finished);
    EXPECT_TRUE(d.error.isEmpty());
    EXPECT_EQ(d.thread, QCoreApplication::instance()->thread());
    EXPECT_NE(workThread.load(), QCoreApplication::instance()->thread());
    EXPECT_EQ(result->size(), 100u);
    EXPECT_DOUBLE_EQ(work->progress(), 1.0);
}

TEST(BackgroundWork, CancelStopsTheWorkAndIsReportedEvenWhenItFinishedAnyway) {
    // Work that polls stops early; work that ignores the flag and finishes is
    // still reported as canceled, so its result is never applied. Neither
    // ends before the cancel, however fast the machine: the one polls until
    // it sees it, the other waits for the test to let it finish.
    for (const bool polls : {true, false}) {
        Delivery d;
        std::atomic<bool> started{false};
        std::atomic<bool> letFinish{false};
        std::atomic<bool> sawCancel{false};
        std::atomic<bool> finished{false};
        auto work = BackgroundWork::start(
            [&](BackgroundWork& w) {
                started = true;
                if (polls) {
                    while (!w.canceled()) QThread::msleep(1);
                    sawCancel = true;
                    return;
                }
                while (!letFinish) QThread::msleep(1);
                finished = true;
            },
            recordInto(d));
        while (!started) QThread::msleep(1);
        work->cancel();
        letFinish = true;
        waitFor(work);
        ASSERT_EQ(d.calls, 1) << polls;
        EXPECT_EQ(d.outcome, BackgroundWork::Outcome::Canceled) << polls;
        EXPECT_EQ(polls ? sawCancel.load() : finished.load(), true) << polls;
    }
}

TEST(BackgroundWork, ExceptionsAndReportedErrorsArriveAsFailures) {
    struct Case {
        BackgroundWork::Work work;
        QString error;
    };
    const std::vector<Case> cases = {
        {[](BackgroundWork&) { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[](BackgroundWork&) { throw 7; }, "The work failed with an unknown error."},
        // What the operator reads as the reason a document was not opened.
        {[](BackgroundWork&) { QByteArray(qsizetype(1) << 62, Qt::Uninitialized); }, "not enough memory"},
        {[](BackgroundWork& w) { w.fail("The file has 9 rows, more than 8."); }, "The file has 9 rows, more than 8."},
        {[](BackgroundWork& w) { w.fail(QString()); }, "The work failed."},
    };
    for (const Case& c : cases) {
        Delivery d;
        auto work = BackgroundWork::start(c.work, recordInto(d));
        waitFor(work);
        ASSERT_EQ(d.calls, 1) << c.error.toStdString();
        EXPECT_EQ(d.outcome, BackgroundWork::Outcome::Failed);
        EXPECT_EQ(d.error, c.error);
    }
}

// Applying the outcome may turn the event loop (a progress window redraws
// what it covered): whatever asks from there must not take the work for
// applied and start another that this outcome then overwrites.
TEST(BackgroundWork, CountsAsRunningUntilItsOutcomeIsApplied) {
    std::shared_ptr<BackgroundWork> work;
    std::optional<bool> runningWhileApplied;
    work = BackgroundWork::start(
        [](BackgroundWork&) {},
        [&](BackgroundWork::Outcome, const QString&) { runningWhileApplied = work->isRunning(); });
    waitFor(work);
    EXPECT_EQ(runningWhileApplied, std::optional<bool>(true));
    EXPECT_FALSE(work->isRunning());
}

// Work on a thread of its own may be held by the kernel for good (a file on
// a share that stopped answering): Cancel hands Canceled over without
// waiting for it, once, and the work, let go later, delivers nothing more.
TEST(BackgroundWork, CancelOfWorkOnItsOwnThreadDoesNotWaitForIt) {
    Delivery d;
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> started{false}, ended{false};
    auto work = BackgroundWork::start(
        [&](BackgroundWork&) {
            started = true;
            std::lock_guard<std::mutex> wait(gate);
            ended = true;
        },
        recordInto(d), BackgroundWork::Thread::Own);
    while (!started) QThread::msleep(1);
    work->cancel();
    // The outcome comes from the main loop, not from inside cancel().
    EXPECT_EQ(d.calls, 0);
    QElapsedTimer t;
    t.start();
    while (d.calls == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(d.calls, 1);
    EXPECT_EQ(d.outcome, BackgroundWork::Outcome::Canceled);
    EXPECT_FALSE(ended.load()) << "the outcome waited for the work";
    EXPECT_FALSE(work->isRunning());
    held.unlock();
    while (!ended) QThread::msleep(1);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(d.calls, 1);
}

}  // namespace

KELO_TEST_MAIN_CORE()
