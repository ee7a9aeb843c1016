// What the link sends for preferences, remote and daemon commands, the
// collection assignment and layer details: byte for byte, and to where.

#include "LinkTestSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/channels/StatusChannel.h"
#include "settings/KlSettingsNotifications.h"
#include "support/TestMain.h"
#include "support/WireBuilders.h"

#include <functional>

using namespace linktest;
using namespace WireBuilders;

namespace {

// Daemon commands, collection assignments and layer requests go to the status port; preference
// requests and remote commands go to the preference port.
constexpr uint16_t kStatusPort = 14810;
constexpr uint16_t kPrefsPort = 16437;

// Lets the tables below spell headers as hex digits, two per byte, so "0016" becomes the bytes 00
// and 16.
QByteArray cmdHex(const char* text) {
    return QByteArray::fromHex(text);
}

// "KlEStat" and its NUL.
const QByteArray kMagic = cmdHex("4b6c455374617400");

// One preference in the shape the server's dictionary uses: a map with the type and the value
// under keys of their own.
QVariantMap entry(const QVariant& value) {
    return {{"_type", "s"}, {"_value", value}};
}

// Gives each test a link that knows two servers: "far" at a network address, and "here" on this
// computer, whose datagrams mostly go to the loopback address instead. Both pointers come from the
// link, and the tests do not delete them.
class Commands : public LinkTest {
protected:
    Commands() : LinkTest(26809) {}

    void SetUp() override {
        LinkTest::SetUp();
        // A server on the network and one on this computer.
        ploc("Kelo Far", kServerA);
        far = link->addKeloForName("Kelo Far");
        ploc("Kelo Here", kOwnAddress);
        here = link->addKeloForName("Kelo Here");
        // Reached by one of this computer's own addresses rather than 127.0.0.1.
        here->setAddress(kOwnAddress, kOwnAddress);
        here->setIsLocalIP(true);
        // The "_alias" of brightness is what lets a test name that preference "level" and still
        // expect "brightness" on the wire. The mixes entry holds an empty map, so not every value
        // is text.
        far->setPrefsDict({{"alias", entry("Stage")},
                           {"brightness", QVariantMap{{"_value", "5"}, {"_alias", "level"}}},
                           {"mixes", entry(QVariantMap())}});
        // Discards whatever the set-up caused to be sent, so the counts in the tests start from
        // zero.
        takeSent();
    }

    KeloObject* far = nullptr;
    KeloObject* here = nullptr;
};

// One row for each operation: the call, the exact datagram, and the address and port it must go
// to. A wrong byte order, length field or destination therefore shows up under the name of its
// row.
TEST_F(Commands, EachOperationSendsItsDatagramToItsPort) {
    const QByteArray fiveKB(5000, 'd');
    // The leading length differs by request. A get counts everything: 2 + 8 + 4 + 2 + 6 = 22, hex
    // 16. A set gives 14, hex 0e, whatever its text; the text has its own count, 13 or hex 0d for
    // "brightness" and "7" with their NULs. Flags 254 become the last header byte, fe. Remote
    // command 0x1F2 is sent as f2, then 00 01 for the upper part, but with data the upper part is
    // dropped and the data follows at once. The literal before "7" is split because \07 would be
    // read as one octal escape.
    const struct Case {
        const char* what;
        std::function<void()> send;
        QByteArray bytes;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {"get preference", [&] { link->getPrefValue("alias", far); },
         cmdHex("0016") + kMagic + cmdHex("00120000") + cmdHex("0006") + QByteArray("alias\0", 6), kServerA,
         kPrefsPort},
        {"set preference with flags", [&] { link->setPref("alias", "X", far, 254); },
         cmdHex("000e") + kMagic + cmdHex("001400fe") + cmdHex("0008") + QByteArray("alias\0X\0", 8),
         kServerA, kPrefsPort},
        {"set preference by its alias", [&] { link->setPref("level", "7", far); },
         cmdHex("000e") + kMagic + cmdHex("00140000") + cmdHex("000d") +
             QByteArray("brightness\0"
                        "7\0",
                        13),
         kServerA, kPrefsPort},
        {"set preference of a server on this computer", [&] { link->setPref("a", "", here); },
         cmdHex("000e") + kMagic + cmdHex("00140000") + cmdHex("0003") + QByteArray("a\0\0", 3), kLoopback,
         kPrefsPort},
        {"remote command", [&] { link->sendKeloRemoteCommand(0x1F2, "Kelo Far"); },
         cmdHex("000e") + kMagic + cmdHex("00f20001"), kServerA, kPrefsPort},
        // Without data the command goes to the server's own address, with
        // data through the loopback substitution.
        {"remote command to this computer", [&] { link->sendKeloRemoteCommand(239, "Kelo Here"); },
         cmdHex("000e") + kMagic + cmdHex("00ef0000"), kOwnAddress, kPrefsPort},
        {"remote command with data",
         [&] { link->sendKeloRemoteCommand(0x1F2, "Kelo Here", QByteArray("xyz")); },
         cmdHex("000f") + kMagic + cmdHex("00f2") + "xyz", kLoopback, kPrefsPort},
        {"remote command with 5000 bytes",
         [&] { link->sendKeloRemoteCommand(242, "Kelo Far", fiveKB); },
         cmdHex("1394") + kMagic + cmdHex("00f2") + fiveKB, kServerA, kPrefsPort},
        {"forced remote command", [&] { link->forceSendKeloRemoteCommand(242, kFarAddress); },
         cmdHex("000e") + kMagic + cmdHex("00f20000"), kFarAddress, kPrefsPort},
        {"daemon command", [&] { link->sendKeloDaemonCommand(0x01020304, "Kelo Far"); },
         QByteArray("KlEC") + cmdHex("0c000000") + cmdHex("01020304"), kServerA, kStatusPort},
        {"daemon command with text",
         [&] { link->sendKeloDaemonCommand(7, QVariant(QString("a")), "Kelo Here"); },
         QByteArray("KlEC") + cmdHex("12000000") + cmdHex("00000007") + cmdHex("00000002") + cmdHex("6100"),
         kLoopback, kStatusPort},
        {"daemon command with bytes",
         [&] {
             // A byte array goes out as it is, with the NUL in its middle. Daemon datagrams give
             // their whole length low byte first, then command and data count high byte first: 4 +
             // 4 + 4 + 4 + 3 = 19, hex 13. The plain command has no count and is 12 long, while a
             // number as data is treated as none: count 0 and length 16.
             link->sendKeloDaemonCommand(7, QVariant(QByteArray("\x01\x00\x02", 3)), "Kelo Far");
         },
         QByteArray("KlEC") + cmdHex("13000000") + cmdHex("00000007") + cmdHex("00000003") + cmdHex("010002"),
         kServerA, kStatusPort},
        {"daemon command with a number as data",
         [&] { link->sendKeloDaemonCommand(7, QVariant(5), "Kelo Far"); },
         QByteArray("KlEC") + cmdHex("10000000") + cmdHex("00000007") + cmdHex("00000000"), kServerA,
         kStatusPort},
        {"collection assignment", [&] { link->setKeloCollectionID(3, far); },
         QByteArray("KlEC") + cmdHex("0d000000") + "COLL" + cmdHex("03"), kServerA, kStatusPort},
        {"collection assignment through the server", [&] { here->setKeloCollectionID(9); },
         QByteArray("KlEC") + cmdHex("0d000000") + "COLL" + cmdHex("09"), kLoopback, kStatusPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        const auto s = takeSent();
        // Exactly one datagram per operation; taking them here also empties the record for the
        // next row.
        ASSERT_EQ(s.size(), 1u);
        // Compared as hex text, so a failure prints readable digits.
        EXPECT_EQ(s[0].datagram.toHex(), c.bytes.toHex());
        EXPECT_EQ(s[0].address, c.address);
        EXPECT_EQ(s[0].port, c.port);
    }
}

// Each call lacks one thing it needs, and must end without a datagram.
TEST_F(Commands, NothingIsSentWithoutServerAddressCommandKeyOrValue) {
    ploc("Kelo Lost", kServerB);
    KeloObject* lost = link->addKeloForName("Kelo Lost");
    // Known by name but without an address, which is another case than "Kelo Nobody", for which
    // the link has no object at all.
    lost->setAddress(0, 0);
    // The value left out is a null QString. An empty one is a real value: in the table above,
    // setPref with "" is sent as a lone NUL.
    const std::function<void()> cases[] = {
        [&] { link->getPrefValue("alias", lost); },
        [&] { link->getPrefValue("alias", nullptr); },
        [&] { link->getPrefValue(QString(), far); },
        [&] { link->setPref("alias", "x", lost); },
        [&] { link->setPref(QString(), "x", far); },
        [&] { link->setPref("alias", QString(), far); },
        [&] { link->sendKeloRemoteCommand(0, "Kelo Far"); },
        [&] { link->sendKeloRemoteCommand(242, "Kelo Nobody"); },
        [&] { link->sendKeloRemoteCommand(242, "Kelo Lost"); },
        [&] { link->sendKeloRemoteCommand(0, "Kelo Far", QByteArray("x")); },
        [&] { link->sendKeloRemoteCommand(242, "Kelo Lost", QByteArray("x")); },
        [&] { link->forceSendKeloRemoteCommand(0, kServerA); },
        [&] { link->forceSendKeloRemoteCommand(242, 0); },
        [&] { link->sendKeloDaemonCommand(0, "Kelo Far"); },
        [&] { link->sendKeloDaemonCommand(1, "Kelo Lost"); },
        [&] { link->sendKeloDaemonCommand(0, QVariant("x"), "Kelo Far"); },
        [&] { link->sendKeloDaemonCommand(1, QVariant("x"), "Kelo Nobody"); },
        [&] { link->setKeloCollectionID(1, lost); },
    };
    int i = 0;
    for (const auto& c : cases) {
        // The calls have no names, so their position in the list, from 0, identifies a failing
        // one.
        SCOPED_TRACE(i++);
        c();
        EXPECT_TRUE(takeSent().empty());
    }
    // A refused setPref must not leave a mark that a change is expected, or a later announcement
    // could be taken for the link's own.
    EXPECT_EQ(lost->anticipatingPrefUpdates(), 0.0);
}

TEST_F(Commands, TooLongOrBrokenKeysAndValuesAreRefusedNotCut) {
    // The server reads a get request into 256 bytes: 239 key bytes fit.
    link->getPrefValue(QString(239, 'k'), far);
    ASSERT_EQ(takeSent().size(), 1u);
    // The header takes 16 bytes and the key's NUL one: 16 + 239 + 1 = 256. With 240 the request is
    // refused whole, since a shortened key would name another preference.
    link->getPrefValue(QString(240, 'k'), far);
    EXPECT_TRUE(takeSent().empty());

    // The largest set request is one full UDP payload of 65,507 bytes.
    const int room = 65507 - 18 - 1;
    // Sixteen header bytes, "k" and its NUL make 18, and the value's NUL one more, so room is
    // 65,488 and the datagram comes to exactly 65,507 bytes.
    link->setPref("k", QString(room, 'v'), far);
    auto s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].datagram.size(), 65507);
    const double anticipated = far->anticipatingPrefUpdates();
    // The clock moves on so that a mark set by the refused call would differ from the one
    // remembered above.
    gNow += 10;
    link->setPref("k", QString(room + 1, 'v'), far);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(far->anticipatingPrefUpdates(), anticipated) << "nothing sent, nothing anticipated";

    // A NUL would end the text early at the server.
    link->setPref("k", QString("a") + QChar(0) + "b", far);
    // A NUL at the very end of a key is refused as well, not only one in the middle.
    link->setPref(QString("k") + QChar(0), "v", far);
    link->getPrefValue(QString("k") + QChar(0) + "x", far);
    // Each of these is one byte too long. A remote command with data has 12 header bytes: 12 +
    // 65,496 = 65,508. A daemon command with data has 16: 16 + 65,492 = 65,508.
    link->sendKeloRemoteCommand(242, "Kelo Far", QByteArray(65507 - 11, 'd'));
    link->sendKeloDaemonCommand(7, QVariant(QByteArray(65507 - 15, 'd')), "Kelo Far");
    EXPECT_TRUE(takeSent().empty());
    // One byte less each, and both come to exactly 65,507, so the limit itself is still allowed.
    link->sendKeloRemoteCommand(242, "Kelo Far", QByteArray(65507 - 12, 'd'));
    link->sendKeloDaemonCommand(7, QVariant(QByteArray(65507 - 16, 'd')), "Kelo Far");
    EXPECT_EQ(takeSent().size(), 2u);
}

TEST_F(Commands, SettingAPreferenceAnticipatesTheServersAnnouncement) {
    // Moves the clock away from its value during the set-up, so the time found below must stem
    // from this setPref.
    gNow += 3;
    link->setPref("alias", "New", far);
    EXPECT_EQ(far->anticipatingPrefUpdates(), gNow);
    // The server then announces the change it made for us (bit 0x40).
    kle_general_stat s{};
    s.vMajor = 4;
    s.prefUpdates = 0x41;
    far->setGeneralStatus(&s, sizeof s);
    // The change announced is the one just made here, so the dictionary need not be fetched again.
    EXPECT_FALSE(far->needsPrefUpdate());
}

TEST_F(Commands, RemoteNotificationReadsAndSetsPreferences) {
    // Calls the handler directly, with no sender, so the test does not depend on how notifications
    // are delivered.
    auto post = [&](const QVariantMap& info) {
        link->KeloRemoteNotification({kKeloRemoteNotification, nullptr, info});
    };
    post({{"type", 1}, {"fixtureName", "Kelo Far"}, {"prefName", "brightness"}});
    auto s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op(), kKlEOpGetPref);
    // The first 16 bytes are the header: length 2, magic 8, operation word 4 and text count 2.
    // What follows is the text.
    EXPECT_EQ(s[0].datagram.mid(16), QByteArray("brightness\0", 11));

    // The value is the number 9 and must arrive as the text "9"; the alias "level" is resolved on
    // this path too.
    post({{"type", 2}, {"fixtureName", "Kelo Far"}, {"prefName", "level"}, {"prefValue", 9}});
    s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].datagram.mid(16), QByteArray("brightness\0"
                                                "9\0",
                                                13));
    // Setting an ordinary preference leaves the cached dictionary in place, unlike the name change
    // further down.
    EXPECT_TRUE(far->hasPrefsDict());

    ::testing::internal::CaptureStdout();
    post({{"type", 3}, {"fixtureName", "Kelo Far"}, {"prefName", "alias"}});
    // Pushes buffered output into the capture before it is read.
    fflush(stdout);
    // A QVariantMap is ordered by key, so the printed order is fixed: fixtureName, prefName, type.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "ERROR: unhandled KeloRemoteNotification {fixtureName = Kelo Far; prefName = "
                  "alias; type = 3;}"),
              std::string::npos);
    post({{"type", 2}, {"fixtureName", "Kelo Nobody"}, {"prefName", "alias"}, {"prefValue", "x"}});
    // Without a type nothing is asked or set. The check below also covers the unhandled type 3
    // above.
    post({{"fixtureName", "Kelo Far"}});
    EXPECT_TRUE(takeSent().empty());

    // A new name: the server is read afresh, so the next tick asks for the
    // whole dictionary.
    far->setNeedsPrefUpdate(false);
    // Puts the server into a settled state first; otherwise the checks after the post could pass
    // without the post having done anything.
    far->setGeneralStatusArrived(gNow);
    post({{"type", 2}, {"fixtureName", "Kelo Far"}, {"prefName", "alias"}, {"prefValue", "B"}});
    s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].datagram.mid(16), QByteArray("alias\0B\0", 8));
    EXPECT_FALSE(far->hasPrefsDict());
    EXPECT_TRUE(far->needsPrefUpdate());
    EXPECT_EQ(far->generalStatusArrived(), 0.0);
    // Leaves "far" as the one active server, so the tick's single datagram must be its request.
    here->setActive(false);
    tick();
    s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op(), kKlEOpPrefsDictRequest);
}

TEST_F(Commands, LayerDetailOnlyForAnExistingLayerOfARunningWantedServer) {
    kle_general_stat s{};
    s.vMajor = 4;
    // Four layers are numbered 0 to 3, so 2 and 3 below are valid, 3 being the last.
    s.layercount = 4;
    far->setGeneralStatus(&s, sizeof s);
    here->setGeneralStatus(&s, sizeof s);
    link->requestLayerDetail(2, far);
    link->requestLayerDetail(3, here);
    auto sent = takeSent();
    ASSERT_EQ(sent.size(), 2u);
    // The operation is 0a, and the layer number 2 goes out with the top bit of its 16-bit word
    // set: 8002.
    EXPECT_EQ(sent[0].datagram.toHex(), (cmdHex("000e") + kMagic + cmdHex("000a8002")).toHex());
    EXPECT_EQ(sent[0].address, kServerA);
    EXPECT_EQ(sent[0].port, kStatusPort);
    EXPECT_EQ(sent[1].address, kLoopback);

    // One past the last layer, and a negative number; both are refused here instead of reaching
    // the server.
    link->requestLayerDetail(4, far);
    link->requestLayerDetail(-1, far);
    // The layer count stays at 4 and layer 1 exists, so nothing but the running flag, and for
    // "here" the active flag, can stop these requests.
    far->setIsRunning(false);
    link->requestLayerDetail(1, far);
    here->setActive(false);
    link->requestLayerDetail(1, here);
    EXPECT_TRUE(takeSent().empty());
}

// Bytes prepared by the caller are sent unchanged, and the return value is their number. Although
// the status channel sends them, they go to the preference port. Without a server the result is
// -1.
TEST_F(Commands, PreparedDatagramsGoToThePreferencePort) {
    const QByteArray d("prepared");
    EXPECT_EQ(link->statusChannel().sendMsg(d.constData(), size_t(d.size()), far), d.size());
    const auto s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].datagram, d);
    EXPECT_EQ(s[0].address, kServerA);
    EXPECT_EQ(s[0].port, kPrefsPort);
    EXPECT_EQ(link->statusChannel().sendMsg(d.constData(), size_t(d.size()), nullptr), -1);
    // The class operations use the process's link only, which no test here
    // made: a separate link never stands in for it.
    EXPECT_EQ(KlE_Control_Status::sendMsg(d.constData(), size_t(d.size()), far), -1);
    EXPECT_EQ(KlE_Control_Status::_privateUdpSocket(), -1);
    EXPECT_TRUE(takeSent().empty());
}

}  // namespace

KELO_TEST_MAIN()
