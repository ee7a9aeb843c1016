#include "platform/LastAnswer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <memory>

#include "support/HangingShare.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

namespace {

// A question whose asking hangs, as a read on a share that stopped
// answering does, until the share is back.
LastAnswer<QString>::Ask question(const std::shared_ptr<HangingShare>& share, const QString& answer) {
    return [share, answer](QString* why) {
        share->hang();
        *why = answer == "unread" ? QStringLiteral("a FIFO, not a regular file") : QString();
        return answer;
    };
}

// The main thread asks and goes on at once while the asking hangs; asking
// again meanwhile joins the asking under way, and a question changed
// meanwhile is asked once the hanging one is back, only its answer heard.
TEST(LastAnswer, AHangingAskingHoldsOneThreadAndNeverTheCaller) {
    const auto share = HangingShare::make();
    QStringList unread;
    LastAnswer<QString> answer(question(share, "first"), [&](const QString& why) { unread << why; });
    QStringList heard;
    kelo::test::AnsweringClock clock;
    answer.ask([&](const QString& a) { heard << "1:" + a; });
    answer.ask([&](const QString& a) { heard << "2:" + a; });
    EXPECT_LT(clock.elapsed(), 500) << "milliseconds the caller waited";
    EXPECT_TRUE(answer.asking());
    EXPECT_TRUE(answer.last().isEmpty());
    ASSERT_TRUE(processUntil([&] { return share->reached() == 1; }));
    runFor(50);
    EXPECT_EQ(share->reached(), 1) << "asked again while the first asking hangs";
    EXPECT_TRUE(heard.isEmpty());

    answer.setAsk(question(share, "unread"));
    share->comeBack();
    ASSERT_TRUE(processUntil([&] { return !heard.isEmpty(); }, 4000));
    EXPECT_EQ(heard, (QStringList{"1:unread", "2:unread"}));
    EXPECT_EQ(answer.last(), "unread");
    EXPECT_EQ(share->reached(), 2);
    EXPECT_EQ(unread, QStringList{"a FIFO, not a regular file"});

    // The same reason again is not told twice.
    answer.ask();
    ASSERT_TRUE(processUntil([&] { return !answer.asking(); }, 4000));
    EXPECT_EQ(unread.size(), 1);
}

}  // namespace

KELO_TEST_MAIN_CORE()
