// The simulated server over real loopback sockets, read back with the
// controller's own wire readers. Runs only inside a loopback-only network
// namespace (the test suite's).

#include "support/KeloServerSim.h"
#include "graphics/KeloDecompressJPEG.h"
#include "platform/PropertyList.h"
#include "serverlink/BftpBeacon.h"
#include "serverlink/CitpMessage.h"
#include "serverlink/KlEStatMessage.h"
#include "serverlink/StatusReplyWalker.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// Each test runs in its own process beside the others (ctest -j): it takes
// an address and ports of its own, from its line number.
uint32_t gServerAddress = 0;
// SetUp() fills these before a test body runs, and testNetwork(), Peer and config() read them from
// there. They hold host byte order, so each use in a socket address goes through htons or htonl.
uint16_t gStatusPort = 0;
uint16_t gPrefsPort = 0;
uint16_t gCitpPort = 0;

// Only the announcement test names a controller, because it counts unicast copies beside the
// multicast ones. The others leave it 0.
KeloServerSim::Network testNetwork(uint32_t controller = 0) {
    KeloServerSim::Network n;
    n.controller = controller;
    n.statusPort = gStatusPort;
    n.prefsPort = gPrefsPort;
    n.citpPort = gCitpPort;
    return n;
}

// A UDP socket on 127.0.0.1: the controller's side.
class Peer {
public:
    // port 0: any; a non-zero port also joins the discovery group on loopback.
    explicit Peer(uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        // Both options must be set before bind(), or they do not help it. They let several sockets
        // hold the same discovery port at once.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(port ? INADDR_ANY : kLoopback);
        sa.sin_port = htons(port);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (port) {
            ip_mreq m{};
            m.imr_multiaddr.s_addr = htonl(0xE00000B4);
            m.imr_interface.s_addr = htonl(kLoopback);
            setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
        }
    }
    ~Peer() { close(fd_); }

    // Sends to this test's own server and no other. The result of sendto is not looked at: a
    // datagram that never left shows up as a time-out in the receive() that follows.
    void send(const QByteArray& d, uint16_t port) {
        const uint32_t address = gServerAddress;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(address);
        to.sin_port = htons(port);
        sendto(fd_, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    }

    // The next datagram within `ms`, with its sender; false on time-out.
    bool receive(QByteArray* out, int ms = 1000, uint32_t* from = nullptr) {
        // poll gives 1 for a waiting datagram, 0 on time-out and -1 on error, so both of the
        // latter end as false and `out` keeps its old content.
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return false;
        // Larger than the biggest UDP payload over IPv4 (65507 bytes), so a datagram is not cut.
        // The hostile catalogue is compared byte for byte and relies on this.
        QByteArray buffer(65536, '\0');
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        const ssize_t n = recvfrom(fd_, buffer.data(), size_t(buffer.size()), 0,
                                   reinterpret_cast<sockaddr*>(&sa), &length);
        if (n < 0) return false;
        buffer.resize(int(n));
        *out = buffer;
        if (from) *from = ntohl(sa.sin_addr.s_addr);
        return true;
    }

    // Sends a status request and returns the reply (empty on time-out).
    QByteArray ask(uint16_t word, int ms = 1000) {
        send(KlEStatMessage::statusRequest(word), gStatusPort);
        QByteArray reply;
        // Takes the next datagram in the queue, whatever it is. A test must therefore have read
        // earlier replies before it asks, or it gets an old answer.
        return receive(&reply, ms) ? reply : QByteArray();
    }

private:
    int fd_ = -1;
};

// The records hold pointers into `reply` and not copies of its bytes, so the caller must keep the
// reply in a named variable for as long as it uses them.
std::vector<StatusRecord> records(const QByteArray& reply) {
    std::vector<StatusRecord> out;
    StatusReplyWalker walker(reply.constData(), size_t(reply.size()));
    StatusRecord r;
    while (walker.next(&r)) out.push_back(r);
    // next() returning false ends the loop for a finished reply and for a broken one alike, and
    // this check tells the two apart.
    EXPECT_FALSE(walker.malformed());
    return out;
}

// Gives the first general status, or null if the reply has none. The result points into the reply
// and not into the vector, so it stays good after a temporary vector from records() is gone.
const kle_general_stat* simGeneralStatus(const std::vector<StatusRecord>& rs) {
    for (const StatusRecord& r : rs)
        if (r.kind == StatusRecord::GeneralStatus)
            return reinterpret_cast<const kle_general_stat*>(r.body);
    return nullptr;
}

class KeloServerSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        gServerAddress = 0x7F030000 + uint32_t(line);  // 127.3.x.x
        gCitpPort = uint16_t(20000 + 3 * line);
        gStatusPort = uint16_t(gCitpPort + 1);
        gPrefsPort = uint16_t(gCitpPort + 2);
    }

    KeloServerSim::Config config(int major = 4) {
        KeloServerSim::Config c;
        c.name = "Kelo Test";
        c.address = gServerAddress;
        c.layerCount = 3;
        c.vMajor = major;
        // The default is version 4.2, and config(3) gives 3.6. The picture test needs both, since
        // the two versions write their requests differently.
        c.vMinor = major == 4 ? 2 : 6;
        c.alias = "Front";
        return c;
    }
};

TEST_F(KeloServerSimTest, AnnouncesByMulticastAndUnicastOnceASecond) {
    // Opened before the simulator starts, so that the announcement made at start finds a socket
    // waiting for it.
    Peer listener(gCitpPort);
    KeloServerSim sim(testNetwork(kLoopback));
    sim.addServer(config());
    ASSERT_TRUE(sim.start());

    int plocs = 0, beacons = 0;
    // The window holds the announcements at 0 s and 1 s and closes well before the one at 2 s. Two
    // rounds by two routes make the four of each kind expected below.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    QByteArray d;
    uint32_t from = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The short wait brings the loop back to its deadline even when nothing arrives.
        if (!listener.receive(&d, 100, &from)) continue;
        EXPECT_EQ(from, gServerAddress);
        switch (KlEStatMessage::acceptDatagram(d.constData(), size_t(d.size()))) {
            case KlDatagramKind::CitpPresence: {
                CitpPresence p;
                ASSERT_TRUE(CitpMessage::readPLoc(d.constData(), size_t(d.size()), &p));
                EXPECT_EQ(p.name, "Kelo Test");
                EXPECT_TRUE(p.running);
                ++plocs;
                break;
            }
            case KlDatagramKind::BftpBeacon: {
                BftpTransferBeacon b;
                ASSERT_TRUE(BftpBeacon::readTransferBeacon(d.constData(), size_t(d.size()), &b));
                EXPECT_EQ(b.collectionID, 1);
                ++beacons;
                break;
            }
            default:
                ADD_FAILURE() << "unexpected datagram";
        }
    }
    // One announcement at start and one a second later, each by multicast
    // and by unicast.
    EXPECT_EQ(plocs, 4);
    EXPECT_EQ(beacons, 4);
}

TEST_F(KeloServerSimTest, StatusRepliesRunOnOverTime) {
    KeloServerSim sim(testNetwork());
    sim.addServer(config());
    ASSERT_TRUE(sim.start());
    Peer controller;

    const QByteArray first = controller.ask(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const QByteArray second = controller.ask(1);
    const auto a = records(first), b = records(second);
    const kle_general_stat* ga = simGeneralStatus(a);
    const kle_general_stat* gb = simGeneralStatus(b);
    // Stops the test before a missing status is dereferenced below.
    ASSERT_TRUE(ga && gb);
    EXPECT_EQ(ga->layercount, 3);
    EXPECT_EQ(ga->vMajor, 4);
    EXPECT_STREQ(ga->alias, "Front");
    EXPECT_NE(ga->tc_value.value(), gb->tc_value.value());
    // The four bytes are compared as they came off the wire. Only a difference counts, since how
    // far the position moved depends on how long the sleep really took.
    EXPECT_NE(memcmp(&ga->flex_layer_stats[0].posn, &gb->flex_layer_stats[0].posn, 4), 0);
    // Plain status replies carry one layer's detail in turn.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].kind, StatusRecord::LayerDetail);
    EXPECT_EQ(b[1].kind, StatusRecord::LayerDetail);
    // This needs more than one layer: with the three of config(), two replies in a row name
    // different ones.
    EXPECT_NE(a[1].layer, b[1].layer);
    EXPECT_EQ(sim.counters(0).statusRequests, 2u);
}

TEST_F(KeloServerSimTest, PictureRequestsGetDecodablePreviews) {
    struct Case {
        int major;
        // For version 4 the word splits into a kind and a number: 0x4002 comes back as {0x4000, 2,
        // 0}. For version 3 the whole word stays in the second field: 0x0505 comes back as {2,
        // 0x0505, 0}.
        uint16_t word;
        KlReqV4 request;
    } cases[] = {
        {4, 0x8002, {0x8000, 2, 0}},  // layer 1
        {4, 0x4000, {0x4000, 0, 0}},  // global surface
        {4, 0x4002, {0x4000, 2, 0}},  // output 2
        {4, 0x2001, {0x2000, 1, 0}},  // mix 1
        {3, 0x0505, {2, 0x0505, 0}},  // packed: layer 2
        {3, 0x0101, {2, 0x0101, 0}},  // packed: output 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // A new simulator for each case. The one before is destroyed at the end of its round, so
        // its address and ports are free again.
        KeloServerSim sim(testNetwork());
        sim.addServer(config(c.major));
        ASSERT_TRUE(sim.start());
        Peer controller;
        const QByteArray reply = controller.ask(c.word);  // the records point into it
        const auto rs = records(reply);
        ASSERT_TRUE(simGeneralStatus(rs));
        // Points into `rs`, which must not change or go out of scope while it is used.
        const StatusRecord* picture = nullptr;
        for (const StatusRecord& r : rs)
            if (r.kind == StatusRecord::PreviewImage) picture = &r;
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->request, c.request);
        EXPECT_EQ(picture->originalWidth, 1920);
        const QImage image = cgImageWithJPEGData(QByteArray(picture->jpeg, int(picture->jpegSize)));
        // The size stated in the record must be that of the decoded JPEG. The original width above
        // is the source's and says nothing about the preview.
        EXPECT_EQ(image.size(), QSize(picture->imageWidth, picture->imageHeight));
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(KeloServerSimTest, AnswersPreferenceRequests) {
    KeloServerSim sim(testNetwork());
    KeloServerSim::Config echoing = config();
    echoing.echoPreferenceSets = true;
    sim.addServer(echoing);
    ASSERT_TRUE(sim.start());
    Peer controller;

    QByteArray d;
    // A time-out or an unreadable reply gives an empty map, so the checks on its entries fail
    // instead of the helper ending the test.
    auto dictionary = [&] {
        controller.send(KlEStatMessage::prefsDictRequest(), gPrefsPort);
        QByteArray reply, text;
        if (!controller.receive(&reply) ||
            !KlEStatMessage::readPrefsDict(reply.constData(), size_t(reply.size()), &text))
            return QVariantMap();
        return PropertyList::read(text).toMap();
    };
    // A missing key or field comes out as an empty string, because Qt's value() returns an invalid
    // QVariant for it.
    auto entry = [](const QVariantMap& prefs, const char* key, const char* field) {
        return prefs.value(key).toMap().value(field).toString();
    };
    const QVariantMap prefs = dictionary();
    EXPECT_GE(prefs.size(), 10);
    EXPECT_EQ(entry(prefs, "alias", "_value"), "Front");

    controller.send(KlEStatMessage::getPrefRequest("layerCount"), gPrefsPort);
    QByteArray key, value;
    ASSERT_TRUE(controller.receive(&d));
    ASSERT_TRUE(KlEStatMessage::readOnePref(d.constData(), size_t(d.size()), &key, &value));
    EXPECT_EQ(key, "layerCount");
    EXPECT_EQ(value, "3");

    // A change made by a controller shows in the general status with 0x40.
    // The server echoes the value it now holds.
    controller.send(KlEStatMessage::setPrefRequest("alias", "Back", 0), gPrefsPort);
    // Waiting for the echo makes sure the server has taken the new value before the status is
    // asked for. The two requests go to different ports, so their order of sending alone would
    // prove nothing.
    ASSERT_TRUE(controller.receive(&d));
    ASSERT_TRUE(KlEStatMessage::readOnePref(d.constData(), size_t(d.size()), &key, &value));
    EXPECT_EQ(key, "alias");
    EXPECT_EQ(value, "Back");
    const QByteArray reply = controller.ask(1);
    const kle_general_stat* g = simGeneralStatus(records(reply));
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->alias, "Back");
    EXPECT_TRUE(g->prefUpdates & 0x40);
    EXPECT_EQ(sim.counters(0).setPrefRequests, 1u);

    // The dictionary asked for again tells every change since, by the wire
    // and by command.
    const QVariantMap changed = dictionary();
    EXPECT_EQ(entry(changed, "alias", "_value"), "Back");
    // The entry carries the same update number as the general status, which ties the changed entry
    // to the status that told of it.
    EXPECT_EQ(entry(changed, "alias", "_prefUpdates").toInt(), g->prefUpdates);
    sim.setAlias(0, "Side");
    sim.setLayerCount(0, 7);
    const QVariantMap commanded = dictionary();
    EXPECT_EQ(entry(commanded, "alias", "_value"), "Side");
    EXPECT_EQ(entry(commanded, "layerCount", "_value"), "7");
    // One for each call of dictionary(); the request for the single key is not among them.
    EXPECT_EQ(sim.counters(0).prefsDictRequests, 3u);
}

TEST_F(KeloServerSimTest, FallsSilentAndChangesOnCommand) {
    Peer listener(gCitpPort);
    KeloServerSim sim(testNetwork());
    sim.addServer(config());
    ASSERT_TRUE(sim.start());
    Peer controller;
    QByteArray d;

    sim.setAnswering(0, false);
    EXPECT_TRUE(controller.ask(1, 300).isEmpty());
    EXPECT_EQ(sim.counters(0).statusRequests, 1u);  // still counted
    sim.setAnswering(0, true);
    sim.setAlias(0, "Renamed");
    sim.setLayerCount(0, 20);
    const QByteArray reply = controller.ask(1);
    const kle_general_stat* g = simGeneralStatus(records(reply));
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->alias, "Renamed");
    EXPECT_EQ(g->layercount, 20);

    ASSERT_TRUE(listener.receive(&d));  // the first announcement
    // Empties the queue until 50 ms pass in silence, so that the silence checked below is not
    // broken by announcements sent earlier.
    while (listener.receive(&d, 50)) {
    }
    sim.setRunning(0, false);
    sim.setAnnouncing(0, false);
    // Longer than the second between two announcements, so at least one would have been heard if
    // they went on.
    EXPECT_FALSE(listener.receive(&d, 1300));
    sim.setAnnouncing(0, true);
    CitpPresence p;
    // Beacons arrive on this port too, and readPLoc turns them down. The loop passes over them
    // until a presence message comes.
    do {
        ASSERT_TRUE(listener.receive(&d, 1300));
    } while (!CitpMessage::readPLoc(d.constData(), size_t(d.size()), &p));
    EXPECT_FALSE(p.running);
}

TEST_F(KeloServerSimTest, SendsTheHostileCatalogueOnCommand) {
    Peer listener(gCitpPort);
    KeloServerSim sim(testNetwork());
    sim.addServer(config());
    ASSERT_TRUE(sim.start());
    Peer controller;

    const auto catalogue = KeloServerSim::hostileDatagrams("Kelo Test");
    // Nothing to reply to before the first request.
    EXPECT_FALSE(sim.sendDatagram(0, catalogue[1].bytes, KeloServerSim::Target::ReplyPort));
    // This request shows the simulator where replies go; until then sendDatagram with the reply
    // port as target fails, as just checked.
    ASSERT_FALSE(controller.ask(1).isEmpty());
    EXPECT_EQ(sim.sendHostile(0), int(catalogue.size()));

    // Every datagram arrives whole, beside the regular announcements.
    std::vector<QByteArray> replies, discovery;
    QByteArray d;
    while (controller.receive(&d, 200)) replies.push_back(d);
    while (listener.receive(&d, 200)) discovery.push_back(d);
    for (const auto& h : catalogue) {
        const auto& got = h.target == KeloServerSim::Target::ReplyPort ? replies : discovery;
        // Looks for the exact bytes anywhere in what arrived. Order and extra datagrams do not
        // matter, so the regular announcements and the status replies do no harm.
        EXPECT_NE(std::find(got.begin(), got.end(), h.bytes), got.end()) << h.what;
    }
}

}  // namespace

KELO_TEST_MAIN()
