// The real network singleton against a simulated server over loopback:
// preference changes, preference reads and commands as the server receives
// them, and what comes back. Runs only inside a loopback-only network
// namespace (the test suite's).

#include "platform/NotificationCenter.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "settings/KlSettingsNotifications.h"
#include "support/KeloServerSim.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

namespace {

// Expected datagrams are joined from several short calls, one for a field or two, so that the
// layout stays readable: "000e" gives the two bytes 00 and 0E.
QByteArray roadHex(const char* text) {
    return QByteArray::fromHex(text);
}

// These eight bytes stand at offset 2 of every prefs-port datagram expected here, behind a
// two-byte field. The opcode follows in bytes 10 and 11.
const QByteArray kRoadMagic = roadHex("4b6c455374617400");

// SetUp builds the link and the simulated server from one set of options, so both ends agree on
// the ports, then waits until the link has found the server and settled its dictionary. Tests act
// through link or kelo and judge by the bytes and request counts that sim recorded and by kelo's
// change counters.
class PreferenceRoad : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        // Addresses and ports of its own, so tests may run side by side.
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        address_ = 0x7F020001 + (uint32_t(line) << 8);  // 127.2.x.1
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(44000 + 3 * line));
        statusPort_ = options.statusPort;
        prefsPort_ = options.prefsPort;
        link = std::make_unique<KlE_Control_Status>(options);

        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Road";
        config.address = address_;
        sim->addServer(config);
        ASSERT_TRUE(sim->start());

        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Road"); }, 3000));
        kelo = link->addKeloForName("Kelo Road");
        // Having a dictionary is not enough. A second read still on its way would move the change
        // counters and the dictionary request count after a test has taken its starting values.
        ASSERT_TRUE(processUntil(
            [&] {
                // The first status announces the server's update counter,
                // after which the dictionary is read once more.
                return kelo->hasPrefsDict() && !kelo->needsPrefUpdate() &&
                       kelo->prefUpdates() == sim->config(0).prefUpdates;
            },
            3000));
    }

    // This also runs when SetUp stopped early, which is harmless because resetting an empty
    // unique_ptr does nothing. The pointer kelo is not touched once link is gone.
    void TearDown() override {
        sim.reset();
        link.reset();
    }

    // The datagrams the server received since the last call, other than the
    // link's own polling.
    std::vector<KeloServerSim::Received> commands() {
        std::vector<KeloServerSim::Received> found;
        for (auto& r : sim->takeReceived(0)) {
            // The cast keeps opcodes from 0x80 up, such as 0xF2, from turning negative where char
            // is signed. A datagram too short to hold an opcode gets -1 and is kept as a command.
            const int op = r.bytes.size() > 11 ? uint8_t(r.bytes[11]) : -1;
            // The magic is checked along with the opcode because a "KlEC" datagram has command
            // data at byte 11, which could happen to equal a polling opcode.
            const bool polling = r.bytes.mid(2, 8) == kRoadMagic &&
                                 (op == kKlEOpStatusRequest || op == kKlEOpPrefsDictRequest);
            if (!polling) found.push_back(r);
        }
        return found;
    }

    uint32_t address_ = 0;
    uint16_t statusPort_ = 0, prefsPort_ = 0;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    // Borrowed from link and never deleted here; it stays null until the server has been found.
    KeloObject* kelo = nullptr;
};

TEST_F(PreferenceRoad, RemoteNotificationChangesAPreferenceAndTheReplyComesBack) {
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    QStringList announced;
    auto token = centre.addObserver(
        "kKeloPrefChangedNotification", nullptr,
        [&](const Notification& n) { announced << n.userInfo.value("prefName").toString(); });
    // Views poll both: one with poll type 2, one with another type.
    kelo->addPolledPref("frameRate", nullptr, 2);
    kelo->addPolledPref("timecodeSource", nullptr, 1);
    ASSERT_TRUE(processUntil([&] { return sim->counters(0).getPrefRequests >= 2; }, 2000));
    // SetUp and the first polls have already moved these counters, so the checks at the end
    // compare differences and not absolute values.
    const ServerChanges before = kelo->changes();
    const uint64_t dictionaries = sim->counters(0).prefsDictRequests;

    // As the composition root's route hands them over.
    link->KeloRemoteNotification({kKeloRemoteNotification,
                                  nullptr,
                                  {{"type", 2},
                                   {"fixtureName", "Kelo Road"},
                                   {"prefName", "timecodeSource"},
                                   {"prefValue", "external"}}});
    link->KeloRemoteNotification({kKeloRemoteNotification,
                                  nullptr,
                                  {{"type", 2},
                                   {"fixtureName", "Kelo Road"},
                                   {"prefName", "frameRate"},
                                   {"prefValue", "50.0"}}});
    std::vector<KeloServerSim::Received> got;
    ASSERT_TRUE(processUntil(
        [&] {
            // Every call to commands() empties the server's list, so matches are gathered over the
            // passes. The opcode test leaves out the reads that polling sends for the same two
            // keys.
            for (auto& r : commands())
                if (uint8_t(r.bytes[11]) == kKlEOpSetPref) got.push_back(r);
            return got.size() >= 2;
        },
        2000));
    EXPECT_EQ(got[0].port, prefsPort_);
    // The field 0018 counts both texts with their terminators: 14 + 1 + 8 + 1 = 24. The explicit
    // length keeps the embedded zero bytes, at which a plain C string would end.
    EXPECT_EQ(got[0].bytes.toHex(), (roadHex("000e") + kRoadMagic + roadHex("00140000") + roadHex("0018") +
                                     QByteArray("timecodeSource\0external\0", 24))
                                        .toHex());
    // The literal is split because "\050" would be read as one octal escape, not as a zero byte
    // followed by "50". The length is 9 + 1 + 4 + 1 = 15, or 000f.
    EXPECT_EQ(got[1].bytes.toHex(), (roadHex("000e") + kRoadMagic + roadHex("00140000") + roadHex("000f") +
                                     QByteArray("frameRate\0"
                                                "50.0\0",
                                                15))
                                        .toHex());

    // The server announces its update as one we caused; the polling pass
    // reads both keys again and the values come back one by one.
    ASSERT_TRUE(
        processUntil([&] { return kelo->prefUpdates() == sim->config(0).prefUpdates; }, 2000));
    // addPolledPref is also the way to read: it returns nothing until the entry is current again.
    // The poll types repeat those given above, so asking does not change how a reply is announced.
    ASSERT_TRUE(processUntil(
        [&] {
            const auto a = kelo->addPolledPref("timecodeSource", nullptr, 1);
            const auto b = kelo->addPolledPref("frameRate", nullptr, 2);
            return a && a->value("_value") == "external" && b && b->value("_value") == "50.0";
        },
        4000));
    // Only the type-2 key is announced by name. The type-1 key shows up as the single step of the
    // server counter below.
    EXPECT_EQ(announced, QStringList{"frameRate"});
    const ServerChanges after = kelo->changes();
    EXPECT_GE(after.prefsDict - before.prefsDict, 2);
    EXPECT_EQ(after.server - before.server, 1) << "the type-1 preference changed";
    EXPECT_EQ(sim->counters(0).prefsDictRequests, dictionaries) << "no full dictionary fetch";
    EXPECT_EQ(kelo->prefUpdates() & 0x40, 0x40);
}

TEST_F(PreferenceRoad, ReadsAndCommandsReachTheServerByteForByte) {
    // Throws away what arrived during SetUp, since the number of datagrams is compared exactly
    // below.
    commands();
    link->getPrefValue("mediaFolder", kelo);
    // The low byte of the number becomes the opcode and the high byte goes into the next field:
    // 0x1F2 is sent as 00f2 0001, while 242 (0xF2) gives 00f2 0000. With a payload, as in the next
    // call, the payload bytes stand in place of that field.
    link->sendKeloRemoteCommand(0x1F2, "Kelo Road");
    link->sendKeloRemoteCommand(239, "Kelo Road", QByteArray("\x01\x02", 2));
    link->sendKeloDaemonCommand(0x11223344, "Kelo Road");
    link->sendKeloDaemonCommand(5, QVariant(QString("go")), "Kelo Road");
    link->setKeloCollectionID(4, kelo);
    link->forceSendKeloRemoteCommand(242, address_);
    // In the "KlEC" entries the second field is the size of the whole datagram, low byte first,
    // while the command number goes high byte first. For "go" that is 4 + 4 + 4 + 4 + 3 = 19,
    // written 13000000.
    const struct {
        uint16_t port;
        QByteArray bytes;
    } expected[] = {
        {prefsPort_,
         roadHex("001c") + kRoadMagic + roadHex("00120000") + roadHex("000c") + QByteArray("mediaFolder\0", 12)},
        {prefsPort_, roadHex("000e") + kRoadMagic + roadHex("00f20001")},
        {prefsPort_, roadHex("000e") + kRoadMagic + roadHex("00ef") + roadHex("0102")},
        {statusPort_, QByteArray("KlEC") + roadHex("0c000000") + roadHex("11223344")},
        {statusPort_, QByteArray("KlEC") + roadHex("13000000") + roadHex("00000005") + roadHex("00000003") +
                          QByteArray("go\0", 3)},
        {statusPort_, QByteArray("KlEC") + roadHex("0d000000") + "COLL" + roadHex("04")},
        {prefsPort_, roadHex("000e") + kRoadMagic + roadHex("00f20000")},
    };
    std::vector<KeloServerSim::Received> got;
    ASSERT_TRUE(processUntil(
        [&] {
            for (auto& r : commands()) got.push_back(r);
            return got.size() >= std::size(expected);
        },
        2000));
    // The wait ends at seven or more, so this catches a surplus datagram that came in the same
    // pass.
    ASSERT_EQ(got.size(), std::size(expected));
    // Two sockets on the server's side: order holds per port only.
    for (uint16_t port : {prefsPort_, statusPort_}) {
        // Splitting both lists by port keeps the order within each: four datagrams for the prefs
        // port and three for the status port.
        std::vector<QByteArray> want, have;
        for (const auto& e : expected)
            if (e.port == port) want.push_back(e.bytes.toHex());
        for (const auto& r : got)
            if (r.port == port) have.push_back(r.bytes.toHex());
        EXPECT_EQ(have, want) << "port " << port;
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
