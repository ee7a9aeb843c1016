/*
 * Checks the table of network interfaces: which devices enter it, how they are named, which
 * addresses count as local or reachable, and when the system's list has changed since the scan.
 * The fixture replaces the system's list with a vector, so a test fills the vector, scans, and
 * then queries the table or edits the vector and asks for changes. Table positions follow the
 * order of the list. The last test reads the machine's real interfaces instead and needs a
 * loopback device.
 */
#include "serverlink/OmNetInterface.h"

#include "serverlink/KlSockets.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

// With this mask, addresses that differ only in the last octet share a subnet; with the next one,
// the last two octets may differ.
constexpr uint32_t kOm24 = 0xFFFFFF00u;
constexpr uint32_t k16 = 0xFFFF0000u;

// Each octet is widened before the shift, because 192 << 24 does not fit in a signed int.
// omIp(192, 168, 1, 20) gives 0xC0A80114.
uint32_t omIp(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// The interface list the table sees; tests edit it between scans and checks.
class InterfaceTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The lister captures this fixture and reads the vector at each call, so later edits are
        // seen without setting it again. TearDown() must remove it, or it would refer to a
        // destroyed fixture.
        OmNetInterface::setInterfaceLister([this] { return list; });
    }
    void TearDown() override { OmNetInterface::setInterfaceLister({}); }

    // Scans and then runs the change check once, so that the tests start from the state the table
    // has in normal use. Tests that need the scan's own result call scanForInterfaces() directly.
    OmNetInterface& scanned() {
        table.scanForInterfaces();
        table.checkForInterfaceChanges();  // as the interface object does after each scan
        return table;
    }

    std::vector<OmInterfaceAddress> list;
    OmNetInterface table;
};

TEST_F(InterfaceTable, TakesNetworkDevicesWithOperatorNames) {
    list = {
        {"lo", omIp(127, 0, 0, 1), 0xFF000000u, 1, 0, {}},
        {"enp3s0", omIp(10, 0, 0, 5), kOm24, 2, 0, {}},
        {"docker0", omIp(172, 17, 0, 1), k16, 3, 0, {}},
        {"wlan0", omIp(192, 168, 1, 20), kOm24, 4, 0, {}},
        {"veth12ab", omIp(169, 254, 3, 3), k16, 5, 0, {}},
        {"br0", omIp(10, 9, 0, 1), k16, 6, 0, "Studio Bridge"},
        {"eth1", omIp(10, 1, 0, 7), k16, 7, 0, {}},
    };
    // The scan returns whether addresses conflict, not whether it succeeded, so false is the good
    // result. Of the seven devices, lo, docker0 and veth12ab are left out.
    EXPECT_FALSE(table.scanForInterfaces());
    ASSERT_EQ(table.count(), 4);
    EXPECT_EQ(table.getPortName(0), "Ethernet (enp3s0)");
    EXPECT_EQ(table.getPortName(1), "Wi-Fi (wlan0)");
    EXPECT_EQ(table.getPortName(2), "Studio Bridge");
    EXPECT_EQ(table.getPortName(3), "Ethernet (eth1)");
    EXPECT_TRUE(table.getPortName(4).isNull());
    EXPECT_TRUE(table.getPortName(-1).isNull());
    // These names are sorted, unlike the numbers: br0 has number 2 and eth1 number 3, but
    // "Ethernet (eth1)" comes before "Studio Bridge".
    EXPECT_EQ(table.portNames(), (QStringList{"Ethernet (enp3s0)", "Ethernet (eth1)",
                                              "Studio Bridge", "Wi-Fi (wlan0)"}));

    const QVariantMap entry = table.interfaces().at(1).toMap();
    EXPECT_EQ(entry.value("BSD_name").toString(), "wlan0");
    EXPECT_EQ(entry.value("userVisibleName").toString(), "Wi-Fi (wlan0)");
    EXPECT_EQ(entry.value("Index").toLongLong(), 4);
    // This address is above the largest signed 32-bit value, so an entry stored as a signed int
    // would come back negative here.
    EXPECT_EQ(entry.value("ip_addr").toLongLong(), qint64(omIp(192, 168, 1, 20)));
    EXPECT_EQ(entry.value("ip_mask").toLongLong(), qint64(kOm24));
    EXPECT_EQ(table.nameIndex().value("Studio Bridge").toInt(), 2);

    // This lookup takes the system's interface index, 6 for br0.
    // portDescriptionForInterfaceNumber() below takes the position in the table, where 3 is eth1
    // with system index 7.
    const auto port = table.portDescriptionForInterface(6);
    ASSERT_TRUE(port);
    EXPECT_STREQ(port->bsdName, "br0");
    EXPECT_EQ(port->name, "Studio Bridge");
    EXPECT_EQ(port->address, omIp(10, 9, 0, 1));
    EXPECT_FALSE(table.portDescriptionForInterface(1));  // loopback is not in the table
    EXPECT_EQ(table.portDescriptionForInterfaceNumber(3)->interfaceIndex, 7u);
    EXPECT_FALSE(table.portDescriptionForInterfaceNumber(4));
}

TEST_F(InterfaceTable, RepeatedNamesGetANumber) {
    // The first holder keeps the plain name and later ones get 1, 2 and so on. Generated names
    // follow the same rule, as eth3 shows with its two addresses. The number keeps names unique,
    // so a lookup by name finds one address.
    list = {
        {"eth0", omIp(10, 0, 0, 5), kOm24, 2, 0, "Studio"},
        {"eth1", omIp(10, 1, 0, 5), kOm24, 3, 0, "Studio"},
        {"eth2", omIp(10, 2, 0, 5), kOm24, 4, 0, "Studio"},
        {"eth3", omIp(10, 3, 0, 5), kOm24, 5, 0, {}},
        {"eth3", omIp(10, 4, 0, 5), kOm24, 5, 0, {}},
    };
    scanned();
    EXPECT_EQ(table.getPortName(0), "Studio");
    EXPECT_EQ(table.getPortName(1), "Studio 1");
    EXPECT_EQ(table.getPortName(2), "Studio 2");
    EXPECT_EQ(table.getPortName(3), "Ethernet (eth3)");
    EXPECT_EQ(table.getPortName(4), "Ethernet (eth3) 1");
    uint32_t address = 0, mask = 0;
    EXPECT_EQ(table.getInterfaceAddress("Studio 1", &address, &mask), 0);
    EXPECT_EQ(address, omIp(10, 1, 0, 5));
    EXPECT_EQ(mask, kOm24);
}

TEST_F(InterfaceTable, InterfacesSharingASubnetConflict) {
    list = {
        {"eth0", omIp(192, 168, 1, 10), kOm24, 2, 0, {}},
        {"eth1", omIp(10, 0, 0, 1), k16, 3, 0, {}},
        {"eth2", omIp(192, 168, 1, 77), kOm24, 4, 0, {}},
    };
    EXPECT_TRUE(table.scanForInterfaces());
    EXPECT_EQ(table.conflicts(), (QStringList{"Ethernet (eth0)", "Ethernet (eth2)"}));
    const auto a = table.portDescriptionForInterfaceNumber(0);
    const auto b = table.portDescriptionForInterfaceNumber(1);
    const auto c = table.portDescriptionForInterfaceNumber(2);
    EXPECT_EQ(a->flags, OmPortDescription::kAddressConflict);
    EXPECT_EQ(a->conflictPartner, 2);
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(c->flags, OmPortDescription::kAddressConflict);
    EXPECT_EQ(c->conflictPartner, 0);

    // A rescan starts from clean flags.
    list.pop_back();
    EXPECT_FALSE(table.scanForInterfaces());
    EXPECT_TRUE(table.conflicts().isEmpty());
}

TEST_F(InterfaceTable, AddressQueries) {
    list = {
        {"eth0", omIp(10, 0, 0, 5), kOm24, 2, 0, {}},
        {"wlan0", omIp(172, 16, 4, 2), k16, 3, 0, {}},
    };
    scanned();

    // Starting from 1 shows that the call writes both values. "Local" stands for loopback with a
    // full mask, and an unknown name returns -1 and sets both to 0.
    uint32_t address = 1, mask = 1;
    EXPECT_EQ(table.getInterfaceAddress("Local", &address, &mask), 0);
    EXPECT_EQ(address, kLoopbackAddress);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    address = mask = 1;
    EXPECT_EQ(table.getInterfaceAddress("Ethernet (eth9)", &address, &mask), -1);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(mask, 0u);

    struct Case {
        uint32_t address;
        bool local, reachable;
        const char* outgoing;  // name of the outgoing interface, null when none
    };
    const Case cases[] = {
        {kLoopbackAddress, true, true, nullptr},
        {omIp(127, 0, 0, 2), false, true, nullptr},  // another server on this machine
        {omIp(10, 0, 0, 5), true, true, "Ethernet (eth0)"},
        {omIp(10, 0, 0, 200), false, true, "Ethernet (eth0)"},
        {omIp(10, 0, 1, 5), false, false, nullptr},
        {omIp(172, 16, 250, 9), false, true, "Wi-Fi (wlan0)"},
        {omIp(8, 8, 8, 8), false, false, nullptr},  // beyond every subnet, route or not
        {0, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(IpAddressString(c.address)));
        EXPECT_EQ(table.isLocalAddress(c.address), c.local);
        EXPECT_EQ(table.isReachableAddress(c.address), c.reachable);
        QString name;
        uint32_t outMask = 0;
        const uint32_t out = table.getOutgoingInterface(c.address, &outMask, &name);
        if (c.outgoing) {
            uint32_t expected = 0, expectedMask = 0;
            // The expected values are looked up by name, so both routes to an interface must agree
            // on its address and mask.
            table.getInterfaceAddress(c.outgoing, &expected, &expectedMask);
            EXPECT_EQ(name, c.outgoing);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(outMask, expectedMask);
        } else {
            EXPECT_EQ(out, 0u);
        }
    }

    const struct {
        const char* text;
        const char* name;
    } dotted[] = {
        {"10.0.0.5", "Ethernet (eth0)"}, {"172.16.4.2", "Wi-Fi (wlan0)"},
        {"10.0.0.6", nullptr},           {"10.0.0", nullptr},
        {"ten.0.0.5", nullptr},          {"", nullptr},
        {"10.0.0.261", nullptr},  // would read as 10.0.1.5 if the octet spilled over
        {"10.0.-1.5", nullptr},
    };
    for (const auto& d : dotted) {
        SCOPED_TRACE(d.text);
        const QString name = table.getPortNameForIP(d.text);
        if (d.name) {
            EXPECT_EQ(name, d.name);
        } else {
            EXPECT_TRUE(name.isNull());
        }
    }
}

TEST_F(InterfaceTable, BsdNameOfAnAddress) {
    list = {
        {"lo", kLoopbackAddress, 0xFF000000u, 1, 0, {}},
        {"enp3s0", omIp(10, 0, 0, 5), kOm24, 2, 0, {}},
    };
    scanned();
    char name[16];
    EXPECT_TRUE(table.bsdInterfaceNameForIPv4(omIp(10, 0, 0, 5), name, sizeof(name)));
    EXPECT_STREQ(name, "enp3s0");
    // Loopback is found here although the table of ports leaves it out.
    EXPECT_TRUE(table.bsdInterfaceNameForIPv4(kLoopbackAddress, name, sizeof(name)));
    EXPECT_STREQ(name, "lo");

    // A short buffer still counts as success: four bytes hold "enp" and the terminator. A missing
    // buffer or a size of 0 makes the call fail.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_TRUE(table.bsdInterfaceNameForIPv4(omIp(10, 0, 0, 5), small, sizeof(small)));
    EXPECT_STREQ(small, "enp");

    EXPECT_FALSE(table.bsdInterfaceNameForIPv4(0, name, sizeof(name)));
    EXPECT_FALSE(table.bsdInterfaceNameForIPv4(omIp(10, 0, 0, 5), nullptr, 16));
    EXPECT_FALSE(table.bsdInterfaceNameForIPv4(omIp(10, 0, 0, 5), name, 0));
    EXPECT_FALSE(table.bsdInterfaceNameForIPv4(omIp(10, 0, 0, 6), name, sizeof(name)));
}

TEST_F(InterfaceTable, ChangeCheck) {
    const std::vector<OmInterfaceAddress> base = {
        {"eth0", omIp(10, 0, 0, 5), kOm24, 2, 0, {}},
        {"wlan0", omIp(192, 168, 1, 20), kOm24, 3, 0, {}},
    };
    // Each edit is applied to a freshly scanned base list, so one row cannot affect the next.
    // Devices that the table ignores must not count as a change, while a second address on a known
    // interface must.
    struct Case {
        const char* what;
        std::function<void(std::vector<OmInterfaceAddress>&)> edit;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, false},
        {"ignored device added",
         [](auto& l) {
             l.push_back({"docker0", omIp(172, 17, 0, 1), k16, 9, 0, {}});
         },
         false},
        {"address changed", [](auto& l) { l[1].address = omIp(192, 168, 1, 21); }, true},
        {"mask changed", [](auto& l) { l[0].mask = k16; }, true},
        {"interface removed", [](auto& l) { l.pop_back(); }, true},
        {"interface added",
         [](auto& l) {
             l.push_back({"eth1", omIp(10, 1, 0, 1), kOm24, 4, 0, {}});
         },
         true},
        {"second address added",
         [](auto& l) {
             l.push_back({"eth0", omIp(10, 0, 7, 5), kOm24, 2, 0, {}});
         },
         true},
        {"everything gone", [](auto& l) { l.clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list = base;
        scanned();
        c.edit(list);
        EXPECT_EQ(table.checkForInterfaceChanges(), c.changed);
    }

    // With nothing scanned, any interface is a change.
    OmNetInterface empty;
    list = base;
    EXPECT_TRUE(empty.checkForInterfaceChanges());
}

TEST_F(InterfaceTable, ChangeCheckOfAnInterfaceWithTwoAddresses) {
    list = {
        {"eth0", omIp(10, 0, 0, 5), kOm24, 2, 0, {}},
        {"eth0", omIp(10, 0, 7, 5), kOm24, 2, 0, {}},
    };
    scanned();
    // Asked twice because the check must give the same answer while nothing changes. With two
    // entries for eth0, comparing by name alone could match the second address against the first
    // and report a change that never happened.
    EXPECT_FALSE(table.checkForInterfaceChanges());
    EXPECT_FALSE(table.checkForInterfaceChanges());
    // Only the second address differs, so a check that stopped at the first entry for eth0 would
    // miss it.
    list[1].address = omIp(10, 0, 7, 6);
    EXPECT_TRUE(table.checkForInterfaceChanges());
    scanned();
    list.pop_back();
    EXPECT_TRUE(table.checkForInterfaceChanges());
}

TEST_F(InterfaceTable, SharedInstanceIsTheLatest) {
    EXPECT_EQ(OmNetInterface::SharedInterface(), &table);
    {
        // The newest instance takes over as the shared one. When it is destroyed, the pointer to
        // it must not be handed out again; the call below has to return a usable instance with an
        // empty table.
        OmNetInterface other;
        EXPECT_EQ(OmNetInterface::SharedInterface(), &other);
    }
    OmNetInterface* made = OmNetInterface::SharedInterface();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->count(), 0);
}

TEST(SystemInterfaces, ListsLoopback) {
    bool loopback = false;
    for (const OmInterfaceAddress& e : OmNetInterface::systemInterfaces()) {
        if (e.address != kLoopbackAddress) continue;
        loopback = true;
        EXPECT_EQ(e.mask, 0xFF000000u);
        EXPECT_EQ(e.index, if_nametoindex(qPrintable(e.name)));
        EXPECT_TRUE(e.flags & IFF_LOOPBACK);
        EXPECT_FALSE(OmNetInterface::isTableInterfaceName(e.name));
    }
    EXPECT_TRUE(loopback);
}

}  // namespace

#include "support/TestMain.h"

KELO_TEST_MAIN()
