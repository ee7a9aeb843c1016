#include "platform/BackgroundWork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <stdexcept>

#include "support/TestMain.h"

namespace {

// Command-line tools and the fuzz targets have no application object. The
// outcome then reached `done` on a pool thread while the owner, back on the
// starting thread, could already be destroying what `done` writes to.
TEST(BackgroundWorkWithoutApp, OutcomeReachesDoneOnTheStartingThreadBeforeStartReturns) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    struct Case {
        BackgroundWork::Work work;
        BackgroundWork::Outcome outcome;
        QString error;
    };
    const Case cases[] = {
        {[](BackgroundWork& w) { w.setProgress(1); }, BackgroundWork::Outcome::Finished, {}},
        {[](BackgroundWork&) { throw std::runtime_error("bad row"); }, BackgroundWork::Outcome::Failed, "bad row"},
    };
    for (const Case& c : cases) {
        auto owner = std::make_unique<int>(0);
        QThread* workThread = nullptr;
        QThread* doneThread = nullptr;
        QString error;
        auto work = BackgroundWork::start(
            [&](BackgroundWork& w) {
                workThread = QThread::currentThread();
                c.work(w);
            },
            [&, written = owner.get()](BackgroundWork::Outcome outcome, const QString& e) {
                doneThread = QThread::currentThread();
                *written = int(outcome) + 1;
                error = e;
            });
        // What the owner's destructor frees is not touched after this.
        const int written = *owner;
        owner.reset();
        EXPECT_EQ(written, int(c.outcome) + 1) << c.error.toStdString();
        EXPECT_EQ(workThread, QThread::currentThread());
        EXPECT_EQ(doneThread, QThread::currentThread());
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(work->isRunning());
    }
}

}  // namespace

KELO_TEST_MAIN()
