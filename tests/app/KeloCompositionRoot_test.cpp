/*
 * Checks that installing the composition root fills the interface slots which the lower layers
 * read through static calls, and that destroying it empties them again. A headless front end is
 * passed in, so slots can be compared with its address. The later tests share a fixture that joins
 * a root to a link over fake sockets, post notifications or tick by hand, and look at the
 * datagrams, log text and view counts that result. Since the slots outlive a single test, a root
 * has to be gone before the next test begins.
 */
#include "app/KeloCompositionRoot.h"
#include "app/KeloDesktopServices.h"

#include "app/KeloHeadlessFrontEnd.h"
#include "imageremap/ImageRemapMixes.h"
#include "app/KeloOutputsRemoteFiles.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloRemoteTickView.h"
#include "content/ContentUI.h"
#include "content/keloRootPath.h"
#include "foundation/KeloRootPathProvider.h"
#include "foundation/OmLog.h"
#include "graphics/ImageUtilColours.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeManager.h"
#include "platform/NotificationCenter.h"
#include "serverlink/FakeDatagramSocket.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KeloProfileNameProvider.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/MixRectangleServices.h"
#include "serverlink/OmNetInterface.h"
#include "serverlink/ServerLinkNotifications.h"
#include "status/KeloRemoteOwner.h"
#include "status/ServerCollections.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <cstdio>

namespace {

// The headless front end, keeping what it was asked to show.
class RecordingFrontEnd : public KeloHeadlessFrontEnd {
public:
    void updateInfoBar() override { ++infoBarUpdates; }

    // Expected to rise by one per tick, whether or not anything changed.
    int infoBarUpdates = 0;
};

// Returns what `run` printed. GoogleTest allows one capture of standard output at a time, so calls
// must not nest.
QString capturedStdout(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return QString::fromStdString(::testing::internal::GetCapturedStdout());
}

TEST(KeloCompositionRoot, InstallsEveryInterfaceAndRemovesThemAgain) {
    EXPECT_FALSE(KeloCompositionRoot::missing().isEmpty()) << "nothing installed before the root";
    RecordingFrontEnd frontEnd;
    {
        // Confined to the inner block so that its destructor has run when missing() is read below,
        // while frontEnd, which the slots point to, still exists.
        KeloCompositionRoot root(frontEnd.frontEnd());
        ASSERT_TRUE(root.install()) << KeloCompositionRoot::missing().join(", ").toStdString();
        EXPECT_TRUE(KeloCompositionRoot::missing().isEmpty());

        // The real implementations answer through the lower layers' interfaces.
        EXPECT_NE(dynamic_cast<KeloRootPathFinder*>(KeloRootPathProvider::installed()), nullptr);
        // For these seven slots &frontEnd is converted to the interface type being compared, so
        // the check holds even where the base subobjects lie at different addresses.
        EXPECT_EQ(KlStatusLine::installed(), &frontEnd);
        EXPECT_EQ(VTaskManagerUI::installed(), &frontEnd);
        EXPECT_EQ(HUDWindowServices::installed(), &frontEnd);
        EXPECT_EQ(StatusTabServices::installed(), &frontEnd);
        EXPECT_EQ(KeloRemoteOwner::installed(), &frontEnd);
        EXPECT_EQ(ContentUIServices::installed(), &frontEnd);
        EXPECT_EQ(ContentSyncServices::installed(), &frontEnd);
        EXPECT_NE(dynamic_cast<KeloDesktopServices*>(ContentDesktopServices::installed()), nullptr);
        EXPECT_EQ(ServerCollectionsContent::installed(), ContentUI::instance());
        EXPECT_NE(ImageRemapMixes::installed(), nullptr);
        EXPECT_NE(dynamic_cast<KeloOutputsRemoteFiles*>(KlOutputsRemoteFiles::installed()), nullptr);
        EXPECT_EQ(HUDThemeManager::keyedManager()->themeForKey(kHUDGradientThemeKey),
                  HUDThemeKelo::instance());
        KeloObject kelo;
        // The braces zero the whole structure, leaving the profile as the one value set.
        kle_general_stat s{};
        s.profile = 20;
        ASSERT_TRUE(kelo.setGeneralStatus(&s, sizeof s));
        kelo.setIsRunning(true);
        EXPECT_EQ(kelo.profileName(), "Heron v5.x");
        // The answer is 2 although the map holds one entry, so it is not a count of entries; the
        // list size is checked separately.
        EXPECT_EQ(MixRectangleServices::shared().applyRemoteChanges(
                      QVariantMap{{"002", QVariantMap{{"name", "Wall"}}}}),
                  2);
        // Fatal on failure, because the next line indexes the first element.
        ASSERT_EQ(MixRectangleServices::shared().sortedMixRectangles().size(), 1u);
        EXPECT_EQ(MixRectangleServices::shared().sortedMixRectangles()[0].name, "Wall");

    }
    const QStringList gone = KeloCompositionRoot::missing();
    for (const char* name :
         {"KeloRootPathProvider", "VTaskManagerUI", "InternetVersionCheckUI", "KlStatusLine",
          "ImageUtilColours", "KeloProfileNameProvider", "MixRectangleServices",
          "KeloNetworkInterfaceUI", "HUDWindowServices", "KeloPathLooks", "StatusTabServices", "KeloRemoteOwner",
          "ContentUIServices", "ContentSyncServices", "ContentDesktopServices",
          "ServerCollectionsContent", "ImageRemapMixes",
          "KlOutputsRemoteFiles"})
        EXPECT_TRUE(gone.contains(name)) << name;
}

TEST(KeloCompositionRoot, RefusesToStartWhenTheFrontEndLacksAService) {
    RecordingFrontEnd frontEnd;
    // A copy of the front end's table, so clearing one pointer leaves frontEnd itself as it was.
    KeloFrontEnd partial = frontEnd.frontEnd();
    partial.statusLine = nullptr;
    KeloCompositionRoot root(partial);
    // Starts as true so that the check below proves install() returned false.
    bool started = true;
    const QString log = capturedStdout([&] { started = root.install(); });
    EXPECT_FALSE(started);
    // Exact equality shows that the refused install still filled the other slots.
    EXPECT_EQ(KeloCompositionRoot::missing(), QStringList{"KlStatusLine"});
    EXPECT_TRUE(log.contains("cannot start: nothing installed for KlStatusLine"))
        << log.toStdString();
}

// A view that counts what the tick asked of it.
struct CountingView : KeloRemoteTickView {
    void reloadData() override { ++reloads; }
    void performUpdate() override { ++updates; }
    int reloads = 0;
    int updates = 0;
};

class RootWithLink : public ::testing::Test {
protected:
    void SetUp() override {
        // With no interfaces listed, the link's view of the network does not depend on the machine
        // running the test.
        OmNetInterface::setInterfaceLister([] { return std::vector<OmInterfaceAddress>{}; });
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        root = std::make_unique<KeloCompositionRoot>(frontEnd.frontEnd());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // half-installed root.
        ASSERT_TRUE(root->install());
    }
    void TearDown() override {
        // The root goes first because startLink() handed it a reference to the link.
        root.reset();
        link.reset();
        // The lister is set through a static call and would otherwise carry over into later tests.
        OmNetInterface::setInterfaceLister({});
    }

    RecordingFrontEnd frontEnd;
    OmLog log;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloCompositionRoot> root;
    // Members are destroyed in reverse order, so this would go before link if TearDown had not
    // already released link.
    linktest::FakeSockets sockets;
    std::vector<linktest::Sent>& sent = sockets.sent;
};

TEST_F(RootWithLink, RoutesTheRemoteNotificationToTheLink) {
    KeloObject* kelo = link->addKeloForName("Kelo Far");
    kelo->setAddress(0x7F000002, 0x7F000002);
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    const QVariantMap set{
        {"type", 2}, {"fixtureName", "Kelo Far"}, {"prefName", "level"}, {"prefValue", "7"}};
    centre.post(kKeloRemoteNotification, nullptr, set);
    EXPECT_TRUE(sent.empty()) << "no route before the link is started";

    root->startLink(*link, log);
    centre.post(kKeloRemoteNotification, nullptr, set);
    ASSERT_EQ(sent.size(), 1u);
    // The length is explicit because the text contains NUL bytes: "level" and its NUL make 6, "7"
    // and its NUL make 2, together 8. The literal is split since "\07" would be read as one octal
    // escape.
    EXPECT_TRUE(
        sent[0].datagram.endsWith(QByteArray("level\0"
                                             "7\0",
                                             8)));

    // Moves are the controller's own: logged, never sent.
    const QString logged = capturedStdout([&] {
        centre.post(kKeloRemoteNotification, nullptr, {{"type", 3}, {"fixtureName", "Kelo Far"}});
    });
    EXPECT_TRUE(logged.contains(" move ")) << logged.toStdString();
    // Still the one datagram from the level change, so the move added none.
    EXPECT_EQ(sent.size(), 1u);
    const QString unknown = capturedStdout([&] {
        centre.post(kKeloRemoteNotification, nullptr, {{"type", 9}});
    });
    EXPECT_TRUE(unknown.contains("unhandled KeloRemoteNotification")) << unknown.toStdString();
}

TEST_F(RootWithLink, TickReloadsOnServerListChangesAndPostsTheLinksNotification) {
    KeloRemoteTick& tick = root->startLink(*link, log);
    EXPECT_EQ(&tick, root->tick());
    EXPECT_EQ(&root->startLink(*link, log), &tick) << "one tick per root";
    CountingView first, second;
    tick.addView(&first);
    tick.addView(&second);
    // Added a second time on purpose: the single reload and update counted below show that a
    // duplicate is not called twice.
    tick.addView(&first);
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "kKeloPatchChangedNotification", nullptr, [&](const Notification&) { ++posted; });

    link->addKeloForName("Kelo New");  // a server appeared
    tick.tick();
    EXPECT_EQ(first.reloads, 1);
    EXPECT_EQ(second.reloads, 1);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(posted, 1);
    // The tick uses up the pending changes, which is why the second tick finds nothing to reload
    // or post.
    EXPECT_EQ(link->changes(), 0);
    EXPECT_EQ(frontEnd.infoBarUpdates, 1);

    // Nothing changed: views update, nothing reloads or posts.
    tick.removeView(&second);
    tick.tick();
    EXPECT_EQ(first.reloads, 1);
    EXPECT_EQ(first.updates, 2);
    // Keeps its count from the first tick, since it was removed before the second.
    EXPECT_EQ(second.updates, 1);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(frontEnd.infoBarUpdates, 2);

    // Calling tick() by hand does not make it active; start() does.
    EXPECT_FALSE(tick.isActive());
    tick.start();
    EXPECT_TRUE(tick.isActive());
    tick.stop();
}

}  // namespace

KELO_TEST_MAIN_GUI()
