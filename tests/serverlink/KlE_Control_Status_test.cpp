/*
 * Drives the controller's link to its servers, first on fake sockets with a clock moved by hand,
 * then on real loopback sockets. In the first part datagrams go in through receive() and ploc(),
 * time moves through gNow and tick(), and the polls come out of takeSent(). A server is polled
 * once it is discovered, running and wanted, so many tests begin with wanted(). Changes gather as
 * bits in link->changes() until sendChangeNotificationsAndClear(), which tests call to start from
 * zero. In the second part datagrams pass from receive threads to the main thread, so tests wait
 * with processUntil().
 */
#include "serverlink/KlE_Control_Status.h"

#include "LinkTestSupport.h"
#include "foundation/OmLog.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "serverlink/BftpBeacon.h"
#include "serverlink/ReceiveThread.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "support/WireBuilders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

using namespace linktest;
using namespace WireBuilders;

namespace {

// XML and not a binary form, so that a test can edit the text, as the one for array preferences
// does when it replaces the empty dictionary.
QByteArray prefsText(const QVariantMap& prefs) {
    return PropertyList::write(prefs, PropertyList::Format::Xml);
}

// The type decides how a later single value is read: for "s_array" the text is parsed as a
// property list, while for "int" the test expects the string itself.
QVariantMap controlEntry(const QString& type, const QVariant& value) {
    return {{"_type", type}, {"_value", value}};
}

// Key and value each end in a NUL. They are added as characters, because a "\0" string literal
// would add nothing. A message without them is refused for lacking its key or value.
QByteArray controlOnePref(const QByteArray& key, const QByteArray& value) {
    return serverMessage(kKlEOpOnePref, 0, key + '\0' + value + '\0');
}

// The raw bytes of the struct with all but the version and the layer count zero, so a test can
// tell from layerCount() alone whether the status was filed.
QByteArray controlGeneralStatus(uint8_t layerCount) {
    kle_general_stat s{};
    s.vMajor = 4;
    s.layercount = layerCount;
    return QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
}

class Singleton : public LinkTest {
protected:
    Singleton() : LinkTest(24809) {}

    void SetUp() override {
        LinkTest::SetUp();
        // Tests read the refusal lines they cause: those of a test before do
        // not fold them away.
        OmLogResetFlood(0, tm{});
    }

    // A discovered server that a view wants polled.
    KeloObject* wanted(const QByteArray& name, uint32_t address) {
        // Discovery comes first, so that asking for the name finds a running server with an
        // address. The link keeps the object, also through a loss of contact, so tests hold on to
        // the pointer.
        ploc(name, address);
        return link->addKeloForName(QString::fromUtf8(name));
    }

    // The message is filed by its sender's address. Two entries are the least that moves the link
    // on from asking for preferences to asking for status; with one it keeps asking for the
    // dictionary.
    void givePrefs(uint32_t address, const QVariantMap& prefs) {
        receive(serverMessage(kKlEOpPrefsDict, 0, prefsText(prefs)), address);
    }

    // Ticks at 1/30 s up to (not past) `until`.
    void tickUntil(double until) {
        // Looks one step ahead, so the clock can stop up to one step short of `until`. From 0 to
        // 0.15 it makes four ticks and stops at about 0.133, since a fifth would reach 0.167.
        // Tests that need an exact moment set gNow themselves.
        while (gNow + 1.0 / 30 <= until) {
            // The clock moves before the tick, so the tick sees the new time.
            gNow += 1.0 / 30;
            tick();
        }
    }
};

TEST_F(Singleton, FirstTickOpensSocketsAndSendsNothingWithoutServers) {
    // The constructor opens nothing; the sockets come with the first tick.
    EXPECT_FALSE(link->sktValid());
    tick();
    EXPECT_TRUE(link->sktValid());
    for (int i = 0; i < 60; ++i) tick();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(link->changes() & 64);  // interfaces scanned at start
}

TEST_F(Singleton, PollsEveryWantedRunningServerOncePerTickPreferencesFirst) {
    const QVariantMap two{{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}};
    wanted("Kelo noPrefs", 0xC0000217);
    wanted("Kelo twoPrefs", 0xC0000218);
    givePrefs(0xC0000218, two);
    wanted("Kelo onePref", 0xC0000219);
    givePrefs(0xC0000219, {{"a", controlEntry("int", "1")}});
    ploc("Kelo notWanted", 0xC000021A);
    wanted("Kelo stopped", 0xC000021B);
    // The same server reports itself stopped. It is still wanted, so only its state keeps it from
    // being polled.
    ploc("Kelo stopped", 0xC000021B, "Stopped");
    // Throws away whatever the preparations sent, so that the counts below belong to the 30 ticks
    // alone.
    takeSent();

    std::map<uint32_t, std::vector<Sent>> byAddress;
    for (int i = 0; i < 30; ++i) {
        tick();
        for (auto& s : takeSent()) byAddress[s.address].push_back(s);
    }
    struct Case {
        uint32_t address;
        int op;
        uint16_t port;
    } cases[] = {
        {0xC0000217, kKlEOpPrefsDictRequest, 16437},
        {0xC0000218, kKlEOpStatusRequest, 14810},
        {0xC0000219, kKlEOpPrefsDictRequest, 16437},  // one entry is not a dictionary yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // One datagram for each of the 30 ticks: a server gets either a preference request or a
        // status request in a tick, not both.
        ASSERT_EQ(byAddress[c.address].size(), 30u);
        for (const Sent& s : byAddress[c.address]) {
            EXPECT_EQ(s.op(), c.op);
            EXPECT_EQ(s.port, c.port);
            EXPECT_EQ(s.datagram.size(), 14);
        }
    }
    // count() does not insert, unlike the [] used above. That matters for the size check below,
    // which expects the three polled servers and no other address.
    EXPECT_EQ(byAddress.count(0xC000021A), 0u);
    EXPECT_EQ(byAddress.count(0xC000021B), 0u);
    EXPECT_EQ(byAddress.size(), 3u);
}

TEST_F(Singleton, StatusRequestsCarryTheServersRequestSequence) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    givePrefs(kServerA, {{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}});
    // A twin fed the same history hands out the same sequence.
    KeloObject twin;
    // The twin needs the same dictionary before the first tick, since the sequence depends on what
    // the object was given.
    twin.setPrefsDict(kelo->prefsDict());
    takeSent();
    for (int i = 0; i < 10; ++i) {
        tick();
        const auto s = takeSent();
        ASSERT_EQ(s.size(), 1u);
        // The word is the last two of the 14 bytes, high byte first. The casts to uint8_t stop a
        // byte of 0x80 or more from being sign-extended: 0x01 0x80 must give 0x0180 and not
        // 0xFF80.
        const uint16_t word =
            uint16_t(uint8_t(s[0].datagram[12]) << 8 | uint8_t(s[0].datagram[13]));
        // The twin is asked exactly once for each tick. One call more or less would put it out of
        // step for the rest of the loop.
        EXPECT_EQ(word, twin.request().requestWord());
    }
}

TEST_F(Singleton, ServerOnThisComputerIsPolledAtLoopback) {
    KeloObject* kelo = wanted("Kelo here", kOwnAddress);
    // The address to send to becomes loopback, while the announced one is kept beside it. Both
    // must find the same object, because datagrams can arrive from either.
    EXPECT_EQ(kelo->address(), kLoopback);
    EXPECT_EQ(kelo->realEthernetAddress(), kOwnAddress);
    EXPECT_TRUE(kelo->isLocalIP());
    EXPECT_EQ(link->keloObjectForAddress(kOwnAddress), kelo);
    EXPECT_EQ(link->keloObjectForAddress(kLoopback, true), kelo);
    takeSent();
    tick();
    auto s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op(), kKlEOpPrefsDictRequest);
    EXPECT_EQ(s[0].address, kLoopback);
    // The reply comes from the announced address although the polls go to loopback, and it must
    // still reach this object.
    givePrefs(kOwnAddress, {{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}});
    tick();
    s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op(), kKlEOpStatusRequest);
    EXPECT_EQ(s[0].address, kLoopback);
}

TEST_F(Singleton, LostContactAfterPlocTimeoutAndBack) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    givePrefs(kServerA, {{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}});
    // The server was heard at the start, and five seconds of silence are still allowed. The tick
    // at 5.01 s is the first beyond the limit.
    tickUntil(kStart + 5.0);
    EXPECT_TRUE(link->current().contains("Kelo A"));
    link->sendChangeNotificationsAndClear();
    gNow = kStart + 5.01;
    tick();
    EXPECT_FALSE(link->current().contains("Kelo A"));
    // Losing contact clears the address and the running state but keeps the object, so a pointer
    // held elsewhere still points to the same server.
    EXPECT_EQ(link->keloObjectForName("Kelo A"), kelo);
    EXPECT_EQ(kelo->address(), 0u);
    EXPECT_FALSE(kelo->isRunning());
    EXPECT_FALSE(kelo->lastPLocValid());
    EXPECT_TRUE(kelo->needsPrefUpdate());
    EXPECT_TRUE(link->changes() & 16);
    // Drops what was sent up to the time-out, so that the next tick alone shows that a lost server
    // is no longer polled.
    takeSent();
    tick();
    EXPECT_TRUE(takeSent().empty());

    ploc("Kelo A", kServerA);
    EXPECT_TRUE(link->current().contains("Kelo A"));
    tick();
    auto s = takeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].op(), kKlEOpPrefsDictRequest);  // preferences asked for again
}

TEST_F(Singleton, GracePeriodAfterStalledMainThread) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    tickUntil(kStart + 4.0);
    // The server has now been silent for 7 s, beyond the 5 s limit. What saves it is the 3 s gap
    // since the last tick: while no tick ran, its announcements could not be handled either.
    gNow = kStart + 7.0;  // the main thread was blocked for 3 s
    tick();
    EXPECT_TRUE(kelo->lastPLocValid());
    // The ticks go on from 7.0 in thirtieths of a second. The last one here is at about 8.133 and
    // the last one below at about 8.233, one on each side of the end of the period.
    tickUntil(kStart + 8.15);  // the grace period lasts to 8.2 s
    EXPECT_TRUE(kelo->lastPLocValid());
    EXPECT_TRUE(link->current().contains("Kelo A"));
    tickUntil(kStart + 8.25);
    EXPECT_FALSE(kelo->lastPLocValid());
    // The period has ended: the next silent server is dropped on time.
    ploc("Kelo B", kServerB);
    // Counts from the moment Kelo B was announced. If the grace period still ran, the tick at 5.01
    // s would not drop the server.
    const double heard = gNow;
    tickUntil(heard + 5.0);
    EXPECT_TRUE(link->keloObjectForName("Kelo B")->lastPLocValid());
    gNow = heard + 5.01;
    tick();
    EXPECT_FALSE(link->keloObjectForName("Kelo B")->lastPLocValid());
}

TEST_F(Singleton, FailedStatusSocketIsRetriedAtEveryTick) {
    // Only the status socket fails. The link counts as valid when both sockets are open, so it
    // must stay invalid and try again.
    sockets.status->failOpen = true;
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_FALSE(link->sktValid());
    sockets.status->failOpen = false;
    tick();
    EXPECT_TRUE(link->sktValid());
    EXPECT_TRUE(sockets.discovery->isOpen());
}

TEST_F(Singleton, InterfaceChangeRescansAndReopensTheSockets) {
    KeloObject* kelo = wanted("Kelo B", 0xC0000317);  // 192.0.3.23: no subnet of ours yet
    EXPECT_FALSE(kelo->isReachable());
    tick();
    ASSERT_TRUE(link->sktValid());
    link->sendChangeNotificationsAndClear();
    // Added after the first tick, which already scanned the interfaces, so only a later check can
    // find it.
    gInterfaces.push_back(testInterface("eth1", 0xC0000305, 3));
    // The first check comes 23 ticks after start; this is the second tick.
    int ticks = 0;
    // The link closes its sockets when it sees the change, and that ends the loop. The bound of 60
    // keeps a link that misses it from looping forever.
    while (link->sktValid() && ticks < 60) {
        tick();
        ++ticks;
    }
    // Together with the one tick before the loop this makes 23.
    EXPECT_EQ(ticks, 22);
    EXPECT_TRUE(link->changes() & 64);
    EXPECT_TRUE(kelo->isReachable());
    // The tick that found the change only closed the sockets; this one opens them again.
    tick();
    EXPECT_TRUE(link->sktValid());
    // Unchanged interfaces keep the sockets open at the next check.
    for (int i = 0; i < 31; ++i) tick();
    EXPECT_TRUE(link->sktValid());
}

TEST_F(Singleton, ChangeNotificationOnlyForAddressServerInterfaceOrCollectionBits) {
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "kKeloPatchChangedNotification", nullptr, [&](const Notification&) { ++posted; });
    ploc("Kelo A", kServerA);
    link->sendChangeNotificationsAndClear();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(link->changes(), 0);

    // A dictionary from a known server touches nothing but preferences. The bit is cleared below
    // although no notification is posted for it.
    givePrefs(kServerA, {{"a", controlEntry("int", "1")}});  // bit 8 alone
    ASSERT_EQ(link->changes(), 8);
    link->sendChangeNotificationsAndClear();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(link->changes(), 0);

    link->addKeloForName("Kelo A");  // bit 16
    link->sendChangeNotificationsAndClear();
    EXPECT_EQ(posted, 2);
}

TEST_F(Singleton, ScreenNames) {
    const struct {
        const char* name;
        const char* screen;
    } cases[] = {
        {"KeloEgret on Kelo on Stage", "Stage"},
        {"Kelo on KeloEgret on Stage", "KeloEgret on Stage"},
        {"Kelo on Stage", "Stage"},
        {"Kelo Stage", "Kelo Stage"},
        {"KeloEgret on ", ""},
    };
    // The expected names are what remains when a leading "KeloEgret on " is dropped first and a
    // leading "Kelo on " after it, each once. That order is why the first case loses both and the
    // second keeps "KeloEgret on Stage".
    for (const auto& c : cases) EXPECT_EQ(screenNameForKeloName(c.name), c.screen) << c.name;
    KeloObject* kelo = wanted("Kelo on Stage", kServerA);
    EXPECT_EQ(screenNameForKelo(kelo, false), "Stage");
    EXPECT_EQ(screenNameForKelo(kelo, true), "Stage (" + kelo->addressString() + ")");
}

// --- Dispatch ----------------------------------------------------------------

TEST_F(Singleton, StatusReplyIsFiledIntoTheSendersObjectOnly) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    link->sendChangeNotificationsAndClear();
    const QByteArray reply = statusReply({statusRecord(1, controlGeneralStatus(5))});
    // No server is known at this address, so the reply must vanish without a change bit, even
    // though the very same bytes count when they come from the right sender.
    receive(reply, kServerB);
    EXPECT_EQ(kelo->layerCount(), 0);
    EXPECT_EQ(link->changes(), 0);
    receive(reply, kServerA);
    EXPECT_EQ(kelo->layerCount(), 5);
    EXPECT_TRUE(link->changes() & 16);
}

TEST_F(Singleton, PreferenceDictionaryOnlyWhenItIsADictionary) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    // Set by hand so that the refused texts can be seen to leave it set. The one good dictionary
    // comes last, because it clears the flag for good.
    kelo->setNeedsPrefUpdate(true);
    const QVariantMap prefs{{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}};
    const struct {
        const char* what;
        QByteArray text;
        bool taken;
    } cases[] = {
        {"array", PropertyList::write(QVariantList{1, 2}, PropertyList::Format::Xml), false},
        {"empty", QByteArray(), false},
        {"garbage", "<plist><dict><key>a", false},
        {"dictionary", prefsText(prefs), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        link->sendChangeNotificationsAndClear();
        const ServerChanges before = kelo->changes();
        receive(serverMessage(kKlEOpPrefsDict, 0, c.text), kServerA);
        EXPECT_EQ(kelo->hasPrefsDict(), c.taken);
        EXPECT_EQ(kelo->needsPrefUpdate(), !c.taken);
        // Bit 8 must be the only one set when the dictionary is taken. The changes were cleared at
        // the top of the round, so nothing is left over from the case before.
        EXPECT_EQ(link->changes() == 8, c.taken);
        EXPECT_EQ(kelo->changes().prefsDict != before.prefsDict, c.taken);
    }
    EXPECT_EQ(kelo->prefsDict(), prefs);
    EXPECT_FALSE(kelo->needsPrefUpdate());
}

TEST_F(Singleton, RepeatedOnePreferenceChangesNothingTheSecondTime) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    givePrefs(kServerA,
              {{"speed", controlEntry("int", "1")}, {"list", controlEntry("s_array", QVariantList{"x"})}});
    link->sendChangeNotificationsAndClear();
    const ServerChanges before = kelo->changes();

    receive(controlOnePref("speed", "2"), kServerA);
    EXPECT_EQ(link->changes(), 8);
    EXPECT_EQ(kelo->changes().prefsDict, before.prefsDict + 1);
    QVariantMap item = kelo->prefsDict().value("speed").toMap();
    EXPECT_EQ(item.value("_value"), QVariant("2"));
    // The changed entry is stamped with the server's own update number, so a reader can tell which
    // entry changed last.
    EXPECT_EQ(item.value("_prefUpdates").toLongLong(), kelo->prefUpdates());

    link->sendChangeNotificationsAndClear();
    receive(controlOnePref("speed", "2"), kServerA);
    // The same value again sets no bit and does not move the counter, so a server that repeats
    // itself causes no work further up.
    EXPECT_EQ(link->changes(), 0);
    EXPECT_EQ(kelo->changes().prefsDict, before.prefsDict + 1);
    EXPECT_EQ(kelo->prefsDict().value("speed").toMap(), item);

    // An array preference arrives as property-list text; unparsable text
    // keeps the value the entry had.
    receive(controlOnePref("list", prefsText({}).replace("<dict/>", "<array><string>y</string></array>")),
            kServerA);
    EXPECT_EQ(kelo->prefsDict().value("list").toMap().value("_value"), QVariant(QVariantList{"y"}));
    link->sendChangeNotificationsAndClear();
    // The text breaks off inside a string and cannot be parsed, so neither the entry nor the
    // change bits may move.
    receive(controlOnePref("list", "<array><string>"), kServerA);
    EXPECT_EQ(kelo->prefsDict().value("list").toMap().value("_value"), QVariant(QVariantList{"y"}));
    EXPECT_EQ(link->changes(), 0);
}

TEST_F(Singleton, ContentItemDataIsPostedForItsServer) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    QVariantMap got;
    const void* sender = nullptr;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "KeloContentEditorNotification", nullptr, [&](const Notification& n) {
            got = n.userInfo;
            sender = n.sender;
        });
    // The byte 0x0b separates the fields. The escape ends there only because "v" is not a hex
    // digit; a letter from a to f would be read as part of it. The closing NUL is required, and
    // text without it is refused.
    receive(serverMessage(kKlEOpContentItemData, 0, QByteArray("item\x0bvalue") + '\0'), kServerA);
    EXPECT_EQ(sender, kelo);
    EXPECT_EQ(got.value("opcode").toInt(), 23);
    EXPECT_EQ(got.value("message").toString(), "item\x0bvalue");
    EXPECT_EQ(KlE_Control_Status::separatedStrings(got.value("message").toString()),
              QStringList({"item", "value"}));
}

TEST_F(Singleton, EveryChannelLogsARefusedDatagramInOneForm) {
    wanted("Kelo A", kServerA);
    // Cut to 62 bytes, shorter than a whole beacon, to get the refusal for a truncated one.
    const QByteArray beacon =
        transferBeacon(0x04000000, 1, 2, 3, 0xFFFFFF00, 4812, 7, "stamp").left(62);
    const struct {
        const char* channel;
        const char* what;
        QByteArray datagram;
        const char* how;
    } cases[] = {
        {"discovery", "presence message", citpPLoc(4811, "MediaServer", "Kelo A", "Stopped", 4000),
         "presence message claims 4000 bytes"},
        {"status", "preference dictionary", serverMessage(kKlEOpPrefsDict, 0, "<plist>", 60000),
         "preference dictionary claims 60000 bytes, 7 received"},
        {"status", "preference value", serverMessage(kKlEOpOnePref, 0, "a"),
         "preference value lacks its key or value"},
        {"content editor", "content item data", serverMessage(kKlEOpContentItemData, 0, "abc"),
         "content item text is not terminated"},
        {"BFTP beacon", "transfer beacon", beacon, "transfer beacon is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The log goes to standard output, so the capture must begin before the datagram is handed
        // in and end before any check prints.
        testing::internal::CaptureStdout();
        receive(c.datagram, kServerA);
        const std::string log = testing::internal::GetCapturedStdout();
        const std::string line =
            QString::asprintf("%s channel: %s of %d bytes from 192.0.2.23 refused: ", c.channel,
                              c.what, int(c.datagram.size()))
                .toStdString();
        EXPECT_NE(log.find(line + c.how), std::string::npos) << log;
    }
    // An operation this link does not know is named with its size.
    const QByteArray unknown = serverMessage(99, 0, "x");
    testing::internal::CaptureStdout();
    receive(unknown, kServerA);
    // The size stands in the line twice, once for the datagram and once in the reason, so it is
    // passed to the format twice.
    const int n = int(unknown.size());
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  QString::asprintf("status channel: server message of %d bytes from 192.0.2.23 "
                                    "refused: unknown KlEStat %d bytes, op 99",
                                    n, n)
                      .toStdString()),
              std::string::npos);
    // Another device's presence is not ours, but not wrong either: no line.
    testing::internal::CaptureStdout();
    // A well-formed presence message of a device that is not a media server is passed over in
    // silence, and the captured text must hold no refusal.
    receive(citpPLoc(4811, "LightingConsole", "Desk", "Running"), kServerB);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("refused"), std::string::npos);
}

// A sender flooding the link with bad datagrams of one kind, each of its own
// size, fills the log with at most a few lines of it, while its refusals of
// another kind are still told.
TEST_F(Singleton, RefusalsOfOneKindFromOneSenderFoldInTheLog) {
    wanted("Kelo A", kServerA);
    // Counts how often a text occurs. Moving on by one character after each hit keeps find() from
    // returning the same place again.
    const auto lines = [](const std::string& log, const char* of) {
        int found = 0;
        for (size_t at = 0; (at = log.find(of, at)) != std::string::npos; ++at) ++found;
        return found;
    };
    testing::internal::CaptureStdout();
    // The payloads grow from 1 to 20 bytes, so each refusal would read differently. Folding must
    // therefore go by kind and sender and not by equal text.
    for (int n = 0; n < 20; ++n)
        receive(serverMessage(kKlEOpPrefsDict, 0, QByteArray(n + 1, '<'), 60000), kServerA);
    receive(serverMessage(kKlEOpOnePref, 0, "a"), kServerA);
    const std::string log = testing::internal::GetCapturedStdout();
    // Two lines a window, and the test may straddle two windows.
    EXPECT_GE(lines(log, "preference dictionary of "), 1) << log;
    // Two lines in each of two windows give the four allowed here.
    EXPECT_LE(lines(log, "preference dictionary of "), 4) << log;
    EXPECT_EQ(lines(log, "preference value of "), 1) << log;
}

struct Snapshot {
    size_t servers;
    uint32_t address;
    bool running;
    int layers;
    QVariantMap prefs;
    QStringList current;
    // The defaulted comparison covers every field, so one added later is compared without further
    // work.
    bool operator==(const Snapshot&) const = default;
};

TEST_F(Singleton, MalformedDatagramsLeaveTheServerAlone) {
    KeloObject* kelo = wanted("Kelo A", kServerA);
    givePrefs(kServerA, {{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}});
    // Three layers here against nine in the damaged replies below, so that a reply filed in spite
    // of its damage would show in the snapshot.
    receive(statusReply({statusRecord(1, controlGeneralStatus(3))}), kServerA);
    auto snap = [&] {
        return Snapshot{link->keloes().size(), kelo->address(),   kelo->isRunning(),
                        kelo->layerCount(),    kelo->prefsDict(), link->current()};
    };
    const Snapshot before = snap();
    // A good reply that loses its last ten bytes, so that its record claims more than is there.
    QByteArray shortStatus = statusReply({statusRecord(1, controlGeneralStatus(9))});
    shortStatus.chop(10);
    // Each message that carries a state says "Stopped" and each status says nine layers, so any of
    // them taken by mistake changes the snapshot. Two are whole but not for this server: another
    // name that is not running, and another kind of device. They must not add a server or stop
    // this one.
    const QByteArray cases[] = {
        citpPLoc(4811, "MediaServer", "Kelo A", "Stopped").left(30),
        citpPLoc(4811, "MediaServer", "Kelo A", "Stopped", 4000),
        citpPLoc(4811, "MediaServer", "Kelo A", "Stopped", 20),
        citpPLoc(4811, "MediaServer", "Other", "Stopped"),
        citpPLoc(4811, "LightingConsole", "Kelo A", "Stopped"),
        serverMessage(kKlEOpPrefsDict, 0, prefsText({}), 60000),
        serverMessage(kKlEOpOnePref, 0, "a"),
        statusReply({statusRecord(1, controlGeneralStatus(9), 4000)}),
        statusReply({statusRecord(1, controlGeneralStatus(9) + "xyz")}),
        shortStatus,
        serverHeader(kKlEOpStatusReply).left(9),
        QByteArray("\0\x0eKlEStatX\0\x11", 12),
        QByteArray(3, 'C'),
        QByteArray(),
    };
    for (const QByteArray& d : cases) receive(d, kServerA);
    EXPECT_EQ(snap(), before);

    // Random damage to valid datagrams must never crash the dispatch.
    const QByteArray seeds[] = {
        citpPLoc(4811, "MediaServer", "Kelo A", "Running"),
        statusReply({statusRecord(1, controlGeneralStatus(4)),
                     previewRecord(0x8001, 8, 8, 16, 16, QByteArray(40, 'j'))}),
        controlOnePref("a", "5"),
        serverMessage(kKlEOpPrefsDict, 0, prefsText({{"a", 1}})),
        transferBeacon(0x04000000, 1, 2, 3, 0xFFFFFF00, 4812, 7, "stamp"),
        BftpBeacon::managerBeacon(7, "someone"),
    };
    // The fixed seed gives the same damage at each run of a build, so a crash can be brought back.
    std::mt19937 random(4810);
    for (int i = 0; i < 20000; ++i) {
        QByteArray d = seeds[random() % std::size(seeds)];
        const int edits = 1 + int(random() % 4);
        // A datagram cut to nothing ends the edits, since the remainder by its size would then
        // divide by zero.
        for (int e = 0; e < edits && !d.isEmpty(); ++e) {
            switch (random() % 3) {
                case 0:
                    d[qsizetype(random() % d.size())] = char(random());
                    break;
                case 1:
                    // The new length is 0 to size - 1, so this always takes at least one byte
                    // away.
                    d.truncate(qsizetype(random() % d.size()));
                    break;
                default:
                    // Adds 0 to 63 copies of one random byte, which makes the datagram longer than
                    // its own length fields say.
                    d.append(QByteArray(qsizetype(random() % 64), char(random())));
                    break;
            }
        }
        receive(d, random() % 2 ? kServerA : kServerB);
    }
    // Damage to a name in a presence message can yield servers that were never announced. However
    // many there are, the link must stay within its own limit.
    EXPECT_LE(link->keloes().size(), KlE_Control_StatusOptions().maxServers);
}

// The spacing of the polls is taken by its median, so that the moments a
// busy machine holds the event loop back are not counted as the timer's.
TEST(SingletonTimer, PollsThirtyTimesASecondOnTheEventLoop) {
    useTestInterfaces();
    // Declared before the link and so destroyed after it, because the link works on the sockets
    // this object makes.
    FakeSockets sockets;
    KlE_Control_Status::Options options;
    options.citpPort = 26809;
    options.socketFactory = sockets.factory();
    KlE_Control_Status link(options);
    sockets.inject(citpPLoc(4811, "MediaServer", "Kelo A", "Running"), kServerA);
    link.addKeloForName("Kelo A");
    // Forgets what was sent before the measurement.
    sockets.sent.clear();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::vector<std::chrono::steady_clock::duration> gaps;
    std::optional<std::chrono::steady_clock::time_point> last;
    for (const Sent& s : sockets.sent) {
        if (s.address != kServerA) continue;
        // The first poll has none before it to measure from, so n polls give n - 1 gaps.
        if (last) gaps.push_back(s.at - *last);
        last = s.at;
    }
    // Two seconds at 30 a second make about 60 polls. More than 20 gaps are asked for, which
    // leaves room for a busy machine and makes sure that there is a middle element to take.
    ASSERT_GT(gaps.size(), 20u);
    // Puts the middle gap in its place without sorting the rest. For gaps of 33, 33, 34, 33 and
    // 200 ms the median is 33, while the mean would be about 67 and look like half the rate.
    std::nth_element(gaps.begin(), gaps.begin() + ptrdiff_t(gaps.size() / 2), gaps.end());
    // A median of 33.3 ms gives a rate of 30. The limits below allow gaps from about 31.7 to 37.0
    // ms.
    const double rate = 1.0 / std::chrono::duration<double>(gaps[gaps.size() / 2]).count();
    EXPECT_GT(rate, 27.0);
    EXPECT_LT(rate, 31.5);
}

// --- Real sockets on loopback ------------------------------------------------

// A server's end of the link on 127.0.0.x.
class FakeServer {
public:
    // With port 0 the kernel picks a free one, which is enough for a server that only sends. One
    // that must be reached at a fixed port has to check bound(), since a failed bind is not
    // reported in any other way.
    FakeServer(uint32_t address, uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~FakeServer() { close(fd_); }
    bool bound() const { return bound_; }
    void sendTo(const QByteArray& d, uint32_t address, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(port);
        sendto(fd_, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram within `ms`, with its sender; empty on time-out.
    QByteArray receive(int ms, sockaddr_in* from = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return {};
        // Large enough for the 14-byte requests a server gets here. A longer datagram would be cut
        // to this size.
        char buf[2048];
        sockaddr_in f{};
        socklen_t len = sizeof f;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&f), &len);
        // Written only when a datagram has come; after a time-out the caller's address is as it
        // was.
        if (from) *from = f;
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(RecvAndDiscover, InterfaceNameOnlyWhenItFitsWithRoomToSpare) {
    const int rx = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // With this option the kernel delivers the arrival interface beside each datagram, which is
    // where the name comes from. It has to be on before the datagram arrives.
    ASSERT_EQ(setsockopt(rx, IPPROTO_IP, IP_PKTINFO, &on, sizeof on), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000003);
    ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    // The socket was bound to port 0, so the port the kernel chose has to be read back before
    // anyone can send to it.
    getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
    FakeServer tx(0x7F000002, 0);
    // "lo" needs a capacity of 4: its 2 characters must be fewer than capacity - 1.
    const struct {
        size_t capacity;
        const char* name;
    } cases[] = {{3, ""}, {4, "lo"}, {32, "lo"}};
    for (const auto& c : cases) {
        tx.sendTo("ping", 0x7F000003, ntohs(a.sin_port));
        char buffer[64];
        char name[32];
        // Filled with a visible character, so the empty name expected for a capacity of 3 appears
        // only if the function writes the terminator itself.
        std::memset(name, 'x', sizeof name);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvAndDiscover(rx, buffer, sizeof buffer, &from, &fromLength, name, c.capacity);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000002u);
        EXPECT_STREQ(name, c.name) << c.capacity;
    }
    close(rx);
}

// Each test has its own discovery port: ctest runs the tests as parallel
// processes in one namespace, and a shared port would hand one test's
// datagrams to another.
class LoopbackLink : public ::testing::Test {
protected:
    // Only one test in this fixture binds server sockets to these two ports. A second one doing so
    // could meet it there, because the tests run side by side.
    static constexpr uint16_t kStatus = 34810, kPrefs = 36437;
    static constexpr uint32_t kSim = 0x7F000002;

    void SetUp() override { KELO_NEEDS_LOOPBACK_NAMESPACE(); }

    void start(uint16_t citpPort) {
        useTestInterfaces();
        // Takes away the hand-moved clock, since these tests run on real sockets and real waits.
        // TearDown() puts it back for the tests that step gNow.
        KeloObject::setClock({});
        citp = citpPort;
        KlE_Control_Status::Options options;
        // Without the timer nothing is sent except when a test calls timerProc(), so each request
        // can be tied to one call. The call below is the first and opens the sockets.
        options.timer = false;
        options.citpPort = citpPort;
        options.statusPort = kStatus;
        options.prefsPort = kPrefs;
        link = std::make_unique<KlE_Control_Status>(options);
        link->timerProc();
        ASSERT_TRUE(link->sktValid());
    }
    void TearDown() override {
        // The link goes first, so that the clock is not exchanged while it is still at work.
        link.reset();
        KeloObject::setClock([] { return gNow; });
    }

    uint16_t citp = 0;
    std::unique_ptr<KlE_Control_Status> link;
};

// Counts the entries the process has under /proc/self/fd. The System filter is needed to see
// sockets and devices, which Files alone would leave out.
int openDescriptors() {
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

TEST_F(LoopbackLink, FailedOpeningLeaksNoDescriptors) {
    // Sets up the link without start(), because start() makes the first tick and expects it to
    // succeed. Here that tick must come after the descriptors have run short.
    useTestInterfaces();
    KlE_Control_Status::Options options;
    options.timer = false;
    options.citpPort = 34804;
    options.statusPort = kStatus;
    options.prefsPort = kPrefs;
    link = std::make_unique<KlE_Control_Status>(options);
    const auto tick = [this] { link->timerProc(); };
    // Leave exactly one free descriptor: the discovery socket opens, the
    // UDP socket cannot, and every tick tries again.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    // Taken after the link is built but before its first tick, so that the difference at the end
    // is the two sockets.
    const int baseline = openDescriptors();
    int highest = 0;
    for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System))
        highest = std::max(highest, fd.toInt());
    // The limit is one more than the highest number allowed. With 9 as the highest in use it
    // becomes 11, which allows 0 to 10. Filling up to 10 open descriptors, gaps included, then
    // leaves one free.
    const int limit = highest + 2;
    std::vector<int> fillers;
    while (openDescriptors() < limit - 1) fillers.push_back(open("/dev/null", O_RDONLY));
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without privileges.
    tight.rlim_cur = rlim_t(limit);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Each tick must give the discovery socket back when the second one cannot be opened.
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_FALSE(link->sktValid());
    // The old limit comes back before anything else needs a descriptor, and the fillers are closed
    // before the final count.
    setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers) close(fd);
    tick();
    EXPECT_TRUE(link->sktValid());
    EXPECT_EQ(openDescriptors(), baseline + 2);  // the two sockets, nothing more
}

TEST_F(LoopbackLink, DiscoveryPreferencesAndStatusThroughTheReceiveThreads) {
    start(34801);
    FakeServer status(kSim, kStatus), prefs(kSim, kPrefs);
    ASSERT_TRUE(status.bound() && prefs.bound());
    // Sent from the preference socket, so the sender's address is the one the link files the
    // server under, as checked below.
    prefs.sendTo(citpPLoc(4811, "MediaServer", "Kelo sim", "Running"), kLoopback, citp);
    ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo sim") != nullptr; }));
    KeloObject* kelo = link->keloObjectForName("Kelo sim");
    EXPECT_EQ(kelo->address(), kSim);
    EXPECT_TRUE(kelo->ethIfNames().contains("lo"));  // the arrival interface came along

    link->addKeloForName("Kelo sim");
    link->timerProc();
    // receive() fills this with the address the request came from. The answer goes there, since
    // the link's own port is not known in advance.
    sockaddr_in controller{};
    const QByteArray ask = prefs.receive(1000, &controller);
    ASSERT_EQ(KlEStatMessage::op(ask.constData(), size_t(ask.size())), kKlEOpPrefsDictRequest);
    const QVariantMap dict{{"a", controlEntry("int", "1")}, {"b", controlEntry("int", "2")}};
    prefs.sendTo(serverMessage(kKlEOpPrefsDict, 0, prefsText(dict)),
                 ntohl(controller.sin_addr.s_addr), ntohs(controller.sin_port));
    // The reply passes from a receive thread to the main thread's event loop, so the object
    // changes only while that loop runs.
    ASSERT_TRUE(processUntil([&] { return kelo->hasPrefsDict(); }));
    EXPECT_EQ(kelo->prefsDict(), dict);

    // With a dictionary of two entries in place the next tick asks for status, and it does so at
    // the other port.
    link->timerProc();
    const QByteArray request = status.receive(1000, &controller);
    ASSERT_EQ(KlEStatMessage::op(request.constData(), size_t(request.size())), kKlEOpStatusRequest);
    status.sendTo(statusReply({statusRecord(1, controlGeneralStatus(6))}),
                  ntohl(controller.sin_addr.s_addr), ntohs(controller.sin_port));
    EXPECT_TRUE(processUntil([&] { return kelo->layerCount() == 6; }));
}

TEST_F(LoopbackLink, ReopenedSocketsAreServedWithoutDelay) {
    start(34802);
    FakeServer sim(kSim, 0);
    link->closeSockets();
    EXPECT_FALSE(link->sktValid());
    link->timerProc();  // reopens; the threads must not sit out their idle second
    ASSERT_TRUE(link->sktValid());
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock t;
    sim.sendTo(citpPLoc(4811, "MediaServer", "Kelo again", "Running"), kLoopback, citp);
    ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo again") != nullptr; }));
    // Half of the idle second: a thread that slept on through the reopening would take longer than
    // this.
    EXPECT_LT(t.elapsed(), 500);
}

TEST_F(LoopbackLink, DestroyingWithDatagramsQueuedForTheMainThreadDoesNotDeadlock) {
    start(34803);
    FakeServer sim(kSim, 0);
    // The main thread does not run its event loop: both datagrams stay
    // queued for it when the link goes.
    sim.sendTo(citpPLoc(4811, "MediaServer", "Kelo one", "Running"), kLoopback, citp);
    sim.sendTo(citpPLoc(4811, "MediaServer", "Kelo two", "Running"), kLoopback, citp);
    // Gives the receive threads time to take both datagrams and queue them. Without the wait the
    // link might go before anything is queued, and the test would show nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::atomic<bool> done{false};
    // A deadlock in the destructor would hang the main thread, which then could not report it.
    // This thread looks every 50 ms, up to 100 times, and aborts the process if the link has not
    // gone by then.
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) {
            std::fprintf(stderr, "deadlock: the link did not stop within 5 s\n");
            std::abort();
        }
    });
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock t;
    link.reset();
    // Set as soon as the destructor returns, so the watchdog ends at its next look and join() does
    // not wait out the 5 s.
    done = true;
    watchdog.join();
    EXPECT_LT(t.elapsed(), 1000);
    // The hand-off queued before the stop must not reach the destroyed link.
    QCoreApplication::processEvents();
}

}  // namespace

KELO_TEST_MAIN_CORE()
