/*
 * Checks how a table of network interfaces is built, searched and watched, with the machine's real
 * interfaces replaced by a list the tests edit. A scan reads that list through the installed
 * lister, so changing the list and scanning again stands for a cable being plugged or an address
 * changing. Conflict notices go to a recording object instead of a window, and port changes are
 * seen through the notification centre. The lister and the notice receiver are shared static
 * settings, so the fixture installs them before a test and takes them back after it.
 */
#include "serverlink/KeloNetworkInterface.h"

#include "platform/NotificationCenter.h"
#include "serverlink/KeloNetworkInterfaceUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlSockets.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

constexpr uint32_t k24 = 0xFFFFFF00u;

// The parts are widened to unsigned before shifting, because an int holding 192 shifted left by 24
// would not fit its positive range. For example ip(10, 0, 0, 5) gives 0x0A000005.
uint32_t ip(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

class NetworkInterface : public ::testing::Test {
protected:
    void SetUp() override {
        // The conflict notices begin with the application name, so the expected texts depend on
        // it.
        QCoreApplication::setApplicationName("Kelo Verozo");
        // The fourth value is the interface's own number, by which portDescriptionForInterface
        // finds it; wlan0 has 3. It is not the port's position in the table.
        list = {
            {"lo", kLoopbackAddress, 0xFF000000u, 1, 0, {}},
            {"eth0", ip(10, 0, 0, 5), k24, 2, 0, {}},
            {"wlan0", ip(192, 168, 1, 20), k24, 3, 0, {}},
        };
        // The lambda reads the list anew on each call, so a test can edit it between two scans. It
        // holds this fixture's pointer and must be removed before the fixture goes.
        OmNetInterface::setInterfaceLister([this] { return list; });
        KeloNetworkInterfaceUI::install(&ui);
    }
    void TearDown() override {
        OmNetInterface::setInterfaceLister({});
        KeloNetworkInterfaceUI::install(nullptr);
    }

    // Keeps the notices the operator would see.
    struct NoticeList : KeloNetworkInterfaceUI {
        QStringList& notices;
        explicit NoticeList(QStringList& n) : notices(n) {}
        void showConflictNotice(const QString& text) override { notices.append(text); }
    };

    std::vector<OmInterfaceAddress> list;
    QStringList notices;
    // It keeps a reference to notices, so notices has to be declared first and outlives it.
    NoticeList ui{notices};
    // Members are constructed before SetUp runs, so this object exists before the test list is
    // installed. Tests therefore scan before they look anything up in its table.
    KeloNetworkInterface ni;
};

// A mask ending on one of the three inner byte borders turns the host bytes into x. Others, such
// as the 25-bit 0xFFFFFF80, the full mask and zero, give a question mark.
TEST(SubnetStrings, ByMask) {
    const struct {
        uint32_t address, mask;
        const char* text;
    } cases[] = {
        {ip(10, 1, 2, 3), 0xFFFFFF00u, "10.1.2.x"},
        {ip(10, 1, 2, 3), 0xFFFF0000u, "10.1.x.x"},
        {ip(10, 1, 2, 3), 0xFF000000u, "10.x.x.x"},
        {ip(192, 168, 200, 17), 0xFFFFFF00u, "192.168.200.x"},
        {ip(10, 1, 2, 3), 0xFFFFFF80u, "?"},
        {ip(10, 1, 2, 3), 0xFFFFFFFFu, "?"},
        {ip(10, 1, 2, 3), 0, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeloNetworkInterface::subnetStringForIP(c.address, c.mask), c.text) << c.text;
    }

    // No port gives a null string, which differs from the question mark given for a mask that
    // cannot be shown.
    EXPECT_TRUE(KeloNetworkInterface::subnetStringForPort(std::nullopt).isNull());
    OmPortDescription port;
    port.address = ip(10, 1, 2, 3);
    port.mask = 0xFFFFFFFFu;
    EXPECT_EQ(KeloNetworkInterface::subnetStringForPort(port), "255.255.255.255");
    port.mask = 0xFFFF0000u;
    EXPECT_EQ(KeloNetworkInterface::subnetStringForPort(port), "10.1.x.x");
}

TEST_F(NetworkInterface, AddressesThroughTheTable) {
    ni.scanForInterfaces();
    // The list has three entries, but loopback is not counted as a port.
    EXPECT_EQ(ni.portCount(), 2);
    // One of the machine's own addresses becomes loopback. A neighbour in the same subnet and
    // another 127.x address come back unchanged.
    EXPECT_EQ(ni.convertLocalAddress(ip(10, 0, 0, 5)), kLoopbackAddress);
    EXPECT_EQ(ni.convertLocalAddress(ip(10, 0, 0, 6)), ip(10, 0, 0, 6));
    EXPECT_EQ(ni.convertLocalAddress(ip(127, 0, 0, 3)), ip(127, 0, 0, 3));
    EXPECT_TRUE(ni.isLocalAddress(ip(192, 168, 1, 20)));
    EXPECT_TRUE(ni.isReachable(ip(192, 168, 1, 99)));
    EXPECT_FALSE(ni.isReachable(ip(192, 168, 2, 99)));

    // Starts at a value that none of the lookups should return, so a mask left unwritten would
    // show.
    uint32_t mask = 1;
    EXPECT_EQ(ni.getInterfaceAddress("Wi-Fi (wlan0)", &mask), ip(192, 168, 1, 20));
    EXPECT_EQ(mask, k24);
    // The name Local is answered with a full mask, not with the 0xFF000000 listed for lo.
    EXPECT_EQ(ni.getInterfaceAddress("Local", &mask), kLoopbackAddress);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    // An unknown name must also reset the mask, or the caller would keep the one from the previous
    // lookup.
    EXPECT_EQ(ni.getInterfaceAddress("Thunderbolt", &mask), 0u);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(ni.getInterfaceAddress("Local", nullptr), kLoopbackAddress);

    EXPECT_EQ(ni.getPortName(1), "Wi-Fi (wlan0)");
    // Two ways of numbering meet here: this call takes the interface number 3 from the list, while
    // getPortName and portDescriptionForInterfaceNumber take a position counted from 0.
    EXPECT_EQ(ni.portDescriptionForInterface(3)->name, "Wi-Fi (wlan0)");
    EXPECT_EQ(KeloNetworkInterface::subnetStringForPort(ni.portDescriptionForInterfaceNumber(0)),
              "10.0.0.x");

    char name[16];
    EXPECT_TRUE(ni.getBSDInterfaceNameForPortName("Ethernet (eth0)", name, sizeof(name)));
    EXPECT_STREQ(name, "eth0");
    EXPECT_TRUE(ni.getBSDInterfaceNameForPortName("Local", name, sizeof(name)));
    EXPECT_STREQ(name, "lo");
    EXPECT_FALSE(ni.getBSDInterfaceNameForPortName("Thunderbolt", name, sizeof(name)));
    // A null buffer is refused even when a size is given with it, and a null port name is refused
    // as well.
    EXPECT_FALSE(ni.getBSDInterfaceNameForPortName("Ethernet (eth0)", nullptr, 16));
    EXPECT_FALSE(ni.getBSDInterfaceNameForPortName(QString(), name, sizeof(name)));
}

TEST_F(NetworkInterface, ConflictIsShownOncePerAppearance) {
    EXPECT_EQ(ni.changeCount(), 1);
    list.push_back({"eth1", ip(10, 0, 0, 9), k24, 4, 0, {}});
    ni.scanForInterfaces();
    EXPECT_TRUE(ni.conflict());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0],
              "Kelo Verozo: Network IP Address Conflict: - Ethernet (eth0) - Ethernet (eth1)");
    EXPECT_EQ(ni.changeCount(), 2);

    ni.scanForInterfaces();  // still there: not shown again
    EXPECT_EQ(notices.size(), 1);

    // Once a scan has found the conflict gone, its return counts as a new appearance and is shown
    // again.
    list.pop_back();
    ni.scanForInterfaces();
    EXPECT_FALSE(ni.conflict());
    list.push_back({"eth1", ip(10, 0, 0, 9), k24, 4, 0, {}});
    ni.scanForInterfaces();
    EXPECT_EQ(notices.size(), 2);

    // A detected change clears the flag, so the next scan shows it again.
    const int count = ni.changeCount();
    EXPECT_FALSE(ni.checkForInterfaceChanges());
    EXPECT_EQ(ni.changeCount(), count);
    // The new address is still in eth0's subnet, so the conflict itself remains. The check clears
    // the flag and raises the change count by one, and the scan that follows reports the conflict
    // afresh.
    list.back().address = ip(10, 0, 0, 10);
    EXPECT_TRUE(ni.checkForInterfaceChanges());
    EXPECT_FALSE(ni.conflict());
    EXPECT_EQ(ni.changeCount(), count + 1);
    ni.scanForInterfaces();
    EXPECT_EQ(notices.size(), 3);

    KeloNetworkInterface quiet;
    // Suppressing warnings silences the notice but not the detection: conflict() still answers
    // true.
    quiet.setSuppressWarnings(true);
    quiet.scanForInterfaces();
    EXPECT_TRUE(quiet.conflict());
    EXPECT_EQ(notices.size(), 3);
}

// A conflict found before anyone can show it (the link scans as it is made,
// before the program's windows exist) is shown once someone can, while it
// stands; the flag alone would keep it unshown for as long as it lasts.
TEST_F(NetworkInterface, AConflictFoundBeforeItCanBeShownIsShownLater) {
    // With no receiver installed, the scan and the first attempt to show the notice must leave it
    // pending rather than use it up.
    KeloNetworkInterfaceUI::install(nullptr);
    list.push_back({"eth1", ip(10, 0, 0, 9), k24, 4, 0, {}});
    ni.scanForInterfaces();
    ni.showPendingConflictNotice();
    KeloNetworkInterfaceUI::install(&ui);
    ni.scanForInterfaces();
    EXPECT_TRUE(notices.isEmpty()) << "still the same conflict: the scan shows nothing";
    ni.showPendingConflictNotice();
    // The second call finds nothing pending, so one notice is expected from the two calls.
    ni.showPendingConflictNotice();
    EXPECT_EQ(notices,
              QStringList{"Kelo Verozo: Network IP Address Conflict: - Ethernet (eth0) - Ethernet (eth1)"});

    // Gone before it could be shown: nothing to show.
    KeloNetworkInterfaceUI::install(nullptr);
    KeloNetworkInterface later;
    later.scanForInterfaces();
    list.pop_back();
    // This scan sees the conflict ended and must drop the pending notice, or it would be shown for
    // a state that is over.
    later.scanForInterfaces();
    KeloNetworkInterfaceUI::install(&ui);
    later.showPendingConflictNotice();
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(NetworkInterface, PortCheckPostsOnChange) {
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kKeloNetworkInterfacePortsHaveChangedNotification, &ni,
        [&posted](const Notification&) { ++posted; });
    // Gives portCheck a table to compare with; without this scan the first check might see the
    // test list itself as a change.
    ni.scanForInterfaces();
    ni.portCheck();
    EXPECT_EQ(posted, 0);
    list.pop_back();
    ni.portCheck();
    EXPECT_EQ(posted, 1);
}

TEST_F(NetworkInterface, PortCheckTimerNoticesAChange) {
    // Nothing calls portCheck in this test. The notification has to come from the object's own
    // timer, which needs the running event loop below.
    ni.setNotifyPortChanges(true);
    ni.scanForInterfaces();
    QEventLoop loop;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kKeloNetworkInterfacePortsHaveChangedNotification, &ni,
        [&loop](const Notification&) { loop.quit(); });
    list.push_back({"eth1", ip(10, 1, 0, 9), k24, 4, 0, {}});
    bool timedOut = false;
    // Bounds the wait, so a missing notification fails the test instead of hanging it. The loop is
    // also the timer's context, so the shot is dropped if the loop goes first.
    QTimer::singleShot(3000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_FALSE(timedOut);
}

TEST_F(NetworkInterface, NetworkPopUp) {
    const QString eth = "Ethernet (eth0): 10.0.0.5";
    const QString wifi = "Wi-Fi (wlan0): 192.168.1.20";
    struct Case {
        const char* what;
        QStringList top;
        QString select;
        QStringList titles;
        int selected;
        bool lastEnabled;
    };
    // Top items come first and once each, then the interfaces with their addresses. An interface
    // already named at the top is not repeated. An unknown selection is added at the end,
    // disabled, so that it stays visible; an empty one selects index -1.
    const Case cases[] = {
        {"interface selected",
         {"Local", "Any"},
         "Ethernet (eth0)",
         {"Local", "Any", eth, wifi},
         2,
         true},
        {"top item selected", {"Local", "Any"}, "Any", {"Local", "Any", eth, wifi}, 1, true},
        {"unknown selection is appended",
         {"Local"},
         "Thunderbolt",
         {"Local", eth, wifi, "Thunderbolt"},
         3,
         false},
        {"nothing selected", {"Local"}, QString(), {"Local", eth, wifi}, -1, true},
        {"repeated top item",
         {"Local", "Local", "Any"},
         "Any",
         {"Local", "Any", eth, wifi},
         1,
         true},
        {"top item hides its interface",
         {"Wi-Fi (wlan0)"},
         "Wi-Fi (wlan0)",
         {"Wi-Fi (wlan0)", eth},
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkPopUp popUp;
        // An entry left from before must disappear, since loading replaces the items rather than
        // adding to them.
        popUp.items.push_back({"stale", "stale"});
        ni.loadNetworkPopUp(popUp, c.select, c.top);
        QStringList titles;
        for (const NetworkPopUpItem& item : popUp.items) titles.append(item.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(popUp.selectedIndex, c.selected);
        EXPECT_EQ(popUp.items.back().enabled, c.lastEnabled);
    }

    NetworkPopUp popUp;
    // This form takes a single top item as a string. The title carries the address for display,
    // while the name stays the bare port name.
    ni.loadNetworkPopUp(popUp, "Ethernet (eth0)", QString("Local"));
    ASSERT_EQ(popUp.items.size(), 3u);
    EXPECT_EQ(popUp.items[1].title, eth);
    EXPECT_EQ(popUp.items[1].name, "Ethernet (eth0)");
    EXPECT_EQ(popUp.selectedIndex, 1);
}

TEST(SharedNetworkInterface, DecidesWhichAddressesAreLocalToServerObjects) {
    KeloNetworkInterface* shared = KeloNetworkInterface::networkInterface();
    EXPECT_EQ(shared, KeloNetworkInterface::networkInterface());
    // Other servers on this machine listen on 127.0.0.2, … and are not "local".
    KeloObject other;
    other.setAddress(ip(127, 0, 0, 2), ip(127, 0, 0, 2));
    EXPECT_EQ(other.changes().address, 1);
    KeloObject local;
    local.setAddress(kLoopbackAddress, kLoopbackAddress);
    EXPECT_EQ(local.changes().address, 2);
}

}  // namespace

#include "support/TestMain.h"

KELO_TEST_MAIN_CORE()
