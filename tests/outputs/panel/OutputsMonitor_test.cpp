// The Outputs tab monitor without a server: replies taken or refused, the
// warning count and the tab title it gives.

#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/model/KlOutputsNotifications.h"
#include "outputs/OutputsTestSupport.h"
#include "serverlink/ServerLinkNotifications.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabViewItem.h"

#include <gtest/gtest.h>

namespace {

// Feeds reply strings straight to the monitor's static takeReply, then checks what its getters
// return, what reaches the MixRectangle table, and which title a monitor instance gives its tab.
// The replies taken are static state shared by the whole program, so the fixture resets them
// before and after each test, inside the mix table's own set-up and tear-down. The last test needs
// neither and calls the notification handler directly.
class Monitor : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        KlOutputsLightweightMonitor::reset();
    }
    void TearDown() override {
        KlOutputsLightweightMonitor::reset();
        MixTableTest::TearDown();
    }
};

// Two 0x0B characters with a blank between them frame the payload; takeReply refuses a reply with
// only one, as the first test shows.
QString reply(const char* kind, const char* payload) {
    return QString(kind) + QChar(0x0B) + " " + QChar(0x0B) + payload;
}

TEST_F(Monitor, RepliesOfTheWrongShapeLeaveNothing) {
    const char* badEnvironments[] = {"", "   ", "( 1, 2 )", "{ displays = (", "\"text\"", "<00ff>"};
    for (const char* payload : badEnvironments) {
        // A good environment goes in before each bad one, so the null found afterwards proves that
        // the bad payload cleared it, not that nothing was ever stored.
        EXPECT_TRUE(KlOutputsLightweightMonitor::takeReply(reply("graphicsEnvironment", "{ a = b; }")));
        EXPECT_TRUE(KlOutputsLightweightMonitor::takeReply(reply("graphicsEnvironment", payload))) << payload;
        EXPECT_FALSE(KlOutputsLightweightMonitor::graphicsEnvironment()) << payload;
    }
    const char* badLists[] = {"", "{ a = b; }", "(", "7"};
    for (const char* payload : badLists) {
        EXPECT_TRUE(KlOutputsLightweightMonitor::takeReply(reply("decklinkInterfaces", payload))) << payload;
        // A bad list leaves an empty list, where a bad environment leaves null. The assertion
        // guards the dereference that follows.
        ASSERT_TRUE(KlOutputsLightweightMonitor::decklinkInterfaces());
        EXPECT_TRUE(KlOutputsLightweightMonitor::decklinkInterfaces()->isEmpty()) << payload;
    }
    // True means that the frame and kind were recognised, even with a useless payload. These three
    // fail on that: one separator, another kind, nothing at all.
    EXPECT_FALSE(KlOutputsLightweightMonitor::takeReply("graphicsEnvironment\x0B{ a = b; }"));
    EXPECT_FALSE(KlOutputsLightweightMonitor::takeReply(reply("multiscreen", "{ a = b; }")));
    EXPECT_FALSE(KlOutputsLightweightMonitor::takeReply(""));
}

TEST_F(Monitor, EnvironmentSetsTheDisplaysFoundForTheMixes) {
    MixRectangle::configureWithDictionary(sampleMixes());
    // A value already in place shows that the reply overwrites it.
    MixRectangle::mixRectangleAtIndex(2)->setScreen_real_uid(99);
    // Keys are mix indexes written as text: "1" gives mix 1 the value 4660, and " 2" still reaches
    // mix 2 despite its leading blank.
    ASSERT_TRUE(KlOutputsLightweightMonitor::takeReply(reply(
        "graphicsEnvironment",
        "{ displays = ( { screen_index = 1; display_name = A; } ); screen_real_uids = "
        "{ \"1\" = 4660; \"junk\" = 5; \"500\" = 6; \" 2\" = -1; }; }")));
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->screen_real_uid(), 4660u);
    // Negative numbers are 64-bit identifiers past the signed range.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->screen_real_uid(), ~uint64_t(0));
    const QString text = KlOutputsLightweightMonitor::graphicsEnvironmentAsString();
    EXPECT_TRUE(text.contains("display_name = A;")) << qPrintable(text);
    EXPECT_TRUE(text.contains("1 = 4660;")) << qPrintable(text);
}

TEST_F(Monitor, TitleWarnsWithoutMixesAndOnlyChangesWithTheCount) {
    TbTabViewItem tab(5, KlOutputsLightweightMonitor::kTitle);
    int changes = 0;
    QObject::connect(&tab, &TbTabViewItem::labelChanged, [&] { ++changes; });
    KlOutputsLightweightMonitor monitor(&tab);
    // Nothing here asks for an update, so the first title has to come through the event loop.
    ASSERT_TRUE(processUntil([&] { return tab.label() == KlOutputsLightweightMonitor::kWarningTitle; }, 2000));
    EXPECT_EQ(tab.label(), QString("Outputs\u26A0\uFE0F"));
    // An empty mix table counts as one warning by itself.
    EXPECT_EQ(monitor.outputListErrorCount(), 1);
    // The count is still 1, so this update must not emit labelChanged again.
    monitor.delayedUpdate();
    EXPECT_EQ(changes, 1);

    MixRectangle::configureWithDictionary(
        {{"000", entry({{"rect", "0,0,1920,1080"}, {"kKlMixVersion", "4100"}})},
         {"001", entry({{"rect", "0,0,1920,1080"}, {"screen_index", "1"}, {"is_output", "1"}})}});
    monitor.delayedUpdate();
    EXPECT_EQ(tab.label(), KlOutputsLightweightMonitor::kTitle);
    // A DeckLink output counts while its device is not in the list.
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(1);
    // No DeckLink list has been taken since the reset, so device 42 cannot be found.
    m->setScreen_type(1);
    m->setDecklink_uid(42);
    monitor.delayedUpdate();
    EXPECT_EQ(monitor.outputListErrorCount(), 1);
    KlOutputsLightweightMonitor::takeReply(reply("decklinkInterfaces", "( { DeckLinkUID = 42; } )"));
    m->setScreen_uid(5);  // its screen warning no longer matters
    monitor.delayedUpdate();
    EXPECT_EQ(monitor.outputListErrorCount(), 0);
}

TEST(MonitorIncrements, OnlyEnvironmentIncrementsAskAgain) {
    EXPECT_FALSE(handlePref_IncrNotification({QString(kKeloPrefChangedNotification), nullptr, {}}));
    // Types 3 and 10 both give true, so this result does not tell them apart.
    EXPECT_TRUE(handlePref_IncrNotification({QString(kKeloPref_IncrNotification), nullptr, {{"type", 3}}}));
    EXPECT_TRUE(handlePref_IncrNotification({QString(kKeloPref_IncrNotification), nullptr, {{"type", 10}}}));
}

}  // namespace

KELO_TEST_MAIN_CORE()
