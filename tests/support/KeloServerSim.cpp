/*
 * Plays a group of servers inside the test process: each has its own address with a status and a
 * preference socket, announces itself every second and answers a controller's datagrams from state
 * in memory. Servers are added first; start() then binds the sockets and divides the servers among
 * worker threads, whose run() sends announcements and passes what arrives to handle(). Tests read
 * and change a server by index from their own thread, under that server's lock. The list of
 * servers has no lock, so it must not change while the threads run. stop() joins the threads
 * before it closes the sockets.
 */
#include "support/KeloServerSim.h"

#include "platform/PropertyList.h"
#include "support/ContentEditorSim.h"
#include "support/SimContentItems.h"
#include "support/SimPreferences.h"
#include "support/SimPreferenceSet.h"
#include "support/SimRequests.h"
#include "support/WireBuilders.h"

#include <QtEndian>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>

namespace {

constexpr int64_t kSecondNs = 1000000000;
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 90;
constexpr int kOutputWidth = 1920;
constexpr int kOutputHeight = 1080;
constexpr uint32_t kDaemonVersion = 0x04010000;

int64_t monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds in units of 1/256: 2.5 becomes 640. Negative times become 0, since converting them to an
// unsigned number would be undefined.
uint32_t fixed24_8(double seconds) {
    return uint32_t(std::max(0.0, seconds) * 256.0);
}

double layerLength(int layer) {
    return 20.0 + 10.0 * layer;
}

// Each layer plays its clip in a loop at its own speed, so positions move.
double layerPosition(int layer, double elapsed) {
    // The remainder keeps the position below the layer's length. Layer 1 after 30 seconds: 30 *
    // 1.25 + 2.5 = 40, and in a clip of 30 seconds that is position 10. The added 2.5 per layer
    // keeps the layers from starting in step.
    return std::fmod(elapsed * (1.0 + 0.25 * (layer % 3)) + 2.5 * layer, layerLength(layer));
}

// Falls by 16 per layer and starts again after 15 layers: layer 14 has 31, layer 15 has 255 again.
// The level therefore never reaches 0.
uint8_t layerLevel(int layer) {
    return uint8_t(255 - 16 * (layer % 15));
}

// The short form of a layer, sent in blocks with the general status. Level, folder, file, length
// and position use the same formulas as layerDetail(), so the two records agree for one moment in
// time; change them together. Four layers share a folder: layer 5 is file 6 in folder 2. A layer
// beyond the end of layerFlags keeps the record's default flags.
WireBuilders::LayerStatus layerStatus(int layer, double elapsed, const KeloServerSim::Config& c) {
    WireBuilders::LayerStatus s;
    if (size_t(layer) < c.layerFlags.size()) s.flags = c.layerFlags[size_t(layer)];
    s.level = layerLevel(layer);
    s.mediaFolder = uint8_t(1 + layer / 4);
    s.mediaFile = uint8_t(1 + layer);
    s.objectFile = 1;
    s.length = fixed24_8(layerLength(layer));
    s.position = fixed24_8(layerPosition(layer, elapsed));
    s.outPoint = fixed24_8(layerLength(layer));
    return s;
}

QByteArray layerDetail(int layer, double elapsed, const KeloServerSim::Config& c) {
    WireBuilders::LayerDetail d;
    d.level = layerLevel(layer);
    d.library = uint8_t(1 + layer / 4);
    d.number = uint8_t(1 + layer);
    d.playSpeed = 128;
    d.saturation = 255;
    d.objectNumber = 1;
    d.width = kOutputWidth;
    d.height = kOutputHeight;
    // A width of 0 means that no size was set, which is how setLayerSize() fills the gaps below
    // the layer it changes. Such layers, and those past the end of the list, report the output
    // size.
    if (size_t(layer) < c.layerSizes.size() && c.layerSizes[size_t(layer)].first > 0) {
        d.width = uint16_t(c.layerSizes[size_t(layer)].first);
        d.height = uint16_t(c.layerSizes[size_t(layer)].second);
    }
    d.codec = "avc1";
    d.length = fixed24_8(layerLength(layer));
    d.position = fixed24_8(layerPosition(layer, elapsed));
    d.outPoint = fixed24_8(layerLength(layer));
    d.fileFps = 25 << 8;
    d.playFps = 25 << 8;
    d.decompressMs = 4;
    d.fileMs = 2;
    d.clipName = QString::asprintf("clip_%02d.mov", layer + 1).toUtf8();
    d.objectName = "quad";
    return WireBuilders::layerDetail(d);
}

// Time code as hours, minutes, seconds and frames (25 per second) in the
// four bytes, first the hours.
uint32_t timeCode(double elapsed) {
    // A minute has 1500 frames and an hour 90000. After 3661.5 seconds there are 91537 whole
    // frames, which give 1 hour, 1 minute, 1 second and 12 frames, packed as 0x0101010C. The hours
    // wrap after a day.
    const auto frames = uint64_t(elapsed * 25.0);
    const uint32_t ff = frames % 25, ss = (frames / 25) % 60, mm = (frames / 1500) % 60,
                   hh = (frames / 90000) % 24;
    return hh << 24 | mm << 16 | ss << 8 | ff;
}

// A small picture whose colour says which server and picture it is and whose
// bars move with the clip position and the clock.
QByteArray previewJpeg(uint32_t address, int kind, int num, double position, double elapsed) {
    struct Compressor {
        tjhandle handle = tjInitCompress();
        ~Compressor() {
            if (handle) tjDestroy(handle);
        }
    };
    // One compressor per worker thread, since several threads draw previews at once and a handle
    // must not be shared between them. It is made on first use and destroyed when the thread ends.
    thread_local Compressor compressor;
    if (!compressor.handle) return {};

    std::vector<unsigned char> rgb(kPreviewWidth * kPreviewHeight * 3);
    // Mixes the low byte of the address with the picture's kind and number. The colour values
    // below are cut to bytes and wrap, so the picture shows repeating ramps shifted by the seed.
    const int seed = int(address & 0xFF) * 37 + kind * 11 + num * 53;
    // The vertical bar moves 7 pixels per second of clip position: position 30 gives 210, drawn at
    // column 50. The horizontal stripe follows the clock and crosses the 90 rows in 4.5 seconds,
    // so the picture changes even when the clip stands still.
    const int barX = int(position * 7.0) % kPreviewWidth;
    const int stripeY = int(elapsed * 20.0) % kPreviewHeight;
    for (int y = 0; y < kPreviewHeight; ++y) {
        for (int x = 0; x < kPreviewWidth; ++x) {
            unsigned char* p = &rgb[(y * kPreviewWidth + x) * 3];
            p[0] = uint8_t(seed + x);
            p[1] = uint8_t(seed * 3 + y * 2);
            p[2] = uint8_t(seed * 7);
            if (std::abs(x - barX) < 4 || std::abs(y - stripeY) < 2) p[0] = p[1] = p[2] = 250;
        }
    }
    // A null buffer with size 0 has the library allocate the output. It must go back through
    // tjFree(), on the failing path too. QByteArray makes its own copy, so the buffer can be freed
    // before returning.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(compressor.handle, rgb.data(), kPreviewWidth, 0, kPreviewHeight, TJPF_RGB, &out,
                    &size, TJSAMP_420, 70, TJFLAG_FASTDCT) != 0) {
        tjFree(out);
        return {};
    }
    QByteArray jpeg(reinterpret_cast<const char*>(out), int(size));
    tjFree(out);
    return jpeg;
}

QByteArray previewRecord(const KeloServerSim::Config& c, uint16_t typeWord, int kind, int num,
                         double position, double elapsed) {
    const QByteArray jpeg = previewJpeg(c.address, kind, num, position, elapsed);
    // A picture that could not be made gives an empty record. Appended to a status reply it adds
    // nothing, so the general status still goes out.
    if (jpeg.isEmpty()) return {};
    return WireBuilders::previewRecord(typeWord, kPreviewWidth, kPreviewHeight, kOutputWidth,
                                       kOutputHeight, jpeg);
}

QByteArray announcement(const KeloServerSim::Config& c) {
    return WireBuilders::citpPLoc(c.tcpPort, "MediaServer", c.name,
                                  c.running ? QByteArray("Running") : QByteArray("Stopped"));
}

QByteArray transferBeacon(const KeloServerSim::Config& c) {
    // A nonzero versionWord is announced as it stands, so the beacon can differ from the version
    // in the status replies. Otherwise the word is built from the two numbers: 4 and 2 give
    // 0x04020000.
    const uint32_t word = c.versionWord ? c.versionWord : uint32_t(c.vMajor) << 24 | c.vMinor << 16;
    return WireBuilders::transferBeacon(kDaemonVersion, word,
                                        0, 0, 0xFF000000, c.bftpPort, c.collectionID,
                                        c.contentTimeStamp);
}

}  // namespace

// Everything one simulated server holds. The two descriptors are written only while no worker
// runs, by start() before the threads begin and by stop() after they have ended, which is why
// run() may read them before it takes the lock. The mutex cannot be moved, so the servers are kept
// through pointers.
struct KeloServerSim::Server {
    Config config;
    int statusFd = -1;
    int prefsFd = -1;
    bool announcing = true;
    bool answering = true;
    Counters counters;
    uint32_t replyAddress = 0;  // host order
    // 0 until the first valid request. Nothing can be sent to a controller before that, and the
    // sending functions return false.
    uint16_t replyPort = 0;
    int64_t nextAnnounceNs = 0;
    // Counts the status replies. It decides which block of layers and which layer's detail the
    // next one carries, so repeated requests walk through all layers.
    int serial = 0;
    QVariantMap prefs;
    std::deque<Received> received;
    std::vector<int> remoteCommands;
    ContentEditorSim contentEditor;
    // When not empty, sent in place of the answer the content editor would give to a query.
    QByteArray contentEditorReply;
    SimPixelMapping pixelMapping;
    // The preference dictionary as last sent, and the update counter it
    // carries; empty once the dictionary changed.
    QByteArray prefsReply;
    uint8_t prefsReplyUpdates = 0;
    struct DelayedStore {
        int64_t dueNs = 0;
        QString key;
        QByteArray value;
    };
    // Worked off from the front only, so delayed values are stored in the order they came, even
    // when the delay was shortened in between.
    std::deque<DelayedStore> delayedStores;
    mutable std::mutex lock;  // all of the above, between its thread and commands
};

// The lock for one server, held for as long as the caller keeps the returned object. An index out
// of range gives an object that holds no lock, so each caller has to check the index again before
// it touches servers_[i].
std::unique_lock<std::mutex> KeloServerSim::lockServer(int i) const {
    if (i < 0 || i >= serverCount()) return {};
    return std::unique_lock(servers_[i]->lock);
}

KeloServerSim::KeloServerSim() : KeloServerSim(Network{}) {}

KeloServerSim::KeloServerSim(const Network& network) : network_(network) {}

KeloServerSim::~KeloServerSim() {
    stop();
}

// Returns the index by which the other calls name this server. The preferences are made from the
// clamped configuration and not from the argument, so a request for 30 layers gives 24 in both the
// status and the preference dictionary.
int KeloServerSim::addServer(const Config& config) {
    auto s = std::make_unique<Server>();
    s->config = config;
    s->config.layerCount = std::clamp(config.layerCount, 0, 24);
    s->config.outputs = std::clamp(config.outputs, 1, 32);
    s->prefs = preferenceDictionary(s->config);
    if (config.standardContentItems)
        for (const auto& items : {SimContentItems::standardItems(), SimContentItems::outputsItems(s->config.outputs)})
            for (const SimContentItems::Item& item : items) s->contentEditor.setItem(item.kind, item.ident, item.text);
    servers_.push_back(std::move(s));
    return int(servers_.size()) - 1;
}

// Consecutive addresses and varied settings: the layer counts run from 4 to 12 and the collections
// from 1 to 4, then repeat. The tenth server, i = 9, has 4 layers and collection 2.
void KeloServerSim::addServers(int count, uint32_t base, const QByteArray& prefix) {
    for (int i = 0; i < count; ++i) {
        Config c;
        c.name = prefix + ' ' + QByteArray::number(i + 1);
        c.address = base + uint32_t(i);
        c.layerCount = 4 + i % 9;
        c.collectionID = uint8_t(1 + i % 4);
        c.alias = "Stage " + QByteArray::number(i + 1);
        addServer(c);
    }
}

bool KeloServerSim::start(QString* error) {
    // Running threads mark a started simulator, and a second call changes nothing.
    if (!threads_.empty()) return true;
    // Each failure leaves through here. stop() closes the sockets opened so far and resets their
    // descriptors to -1, so start() can be tried again.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    for (auto& s : servers_) {
        for (uint16_t port : {network_.statusPort, network_.prefsPort}) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return fail(QString("socket: %1").arg(strerror(errno)));
            (port == network_.statusPort ? s->statusFd : s->prefsFd) = fd;
            const int one = 1, buffer = 262144;
            // A whole image-remap document comes as one burst of megabytes
            // of 64 KB fragments: a smaller buffer drops some of every send
            // while this thread is busy, so the edit is never acknowledged
            // and is sent again and again. The kernel caps the size asked.
            const int prefsBuffer = 16 << 20;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (port == network_.prefsPort)
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &prefsBuffer, sizeof prefsBuffer);
            else
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(s->config.address);
            sa.sin_port = htons(port);
            if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                return fail(QString("bind %1:%2: %3")
                                .arg(QString::fromLatin1(inet_ntoa(sa.sin_addr)))
                                .arg(port)
                                .arg(strerror(errno)));
            }
        }
        // Announcements leave by the server's own address, so that the
        // controller sees them come from it.
        in_addr ifaddr{htonl(s->config.address)};
        if (setsockopt(s->statusFd, IPPROTO_IP, IP_MULTICAST_IF, &ifaddr, sizeof ifaddr) != 0)
            return fail(QString("IP_MULTICAST_IF: %1").arg(strerror(errno)));
    }
    // Must exist before the first thread starts, because each run() begins by watching it.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) return fail(QString("eventfd: %1").arg(strerror(errno)));

    startNs_ = monotonicNs();
    // Spread the announcements over the second so that many servers do not
    // burst into the controller's receive buffer together.
    const int n = int(servers_.size());
    // With four servers the first announcements fall at 0, 250, 500 and 750 ms, and run() keeps
    // this spacing by counting on from each due time.
    for (int i = 0; i < n; ++i) servers_[i]->nextAnnounceNs = startNs_ + kSecondNs * i / n;
    stopping_ = false;
    // Division rounded up, within 1 and kMaxThreads. At least one thread starts even without
    // servers, which matters because a filled threads_ is the sign of being started.
    const size_t threads =
        size_t(std::clamp((n + kServersPerThread - 1) / kServersPerThread, 1, kMaxThreads));
    // All epoll descriptors are opened before any thread is started, so a failure here has only
    // descriptors to close and no thread to end. Once started, each thread owns its descriptor and
    // closes it at the end of run().
    std::vector<int> epollFds;
    for (size_t t = 0; t < threads; ++t) {
        const int fd = epoll_create1(EPOLL_CLOEXEC);
        if (fd < 0) {
            for (int e : epollFds) close(e);
            return fail(QString("epoll_create1: %1").arg(strerror(errno)));
        }
        epollFds.push_back(fd);
    }
    for (size_t t = 0; t < threads; ++t) {
        // Adjoining ranges that cover every server once. Ten servers on three threads give 0 to 3,
        // 3 to 6 and 6 to 10, each end excluded. A server belongs to one thread for the whole run.
        const size_t first = size_t(n) * t / threads, end = size_t(n) * (t + 1) / threads;
        threads_.emplace_back([this, fd = epollFds[t], first, end] { run(fd, first, end); });
    }
    return true;
}

// May be called at any time, also twice or after a start that failed, since each step checks
// whether there is something to undo.
void KeloServerSim::stop() {
    if (!threads_.empty()) {
        // Set before the write, so that a thread woken by it finds the flag set and leaves its
        // loop.
        stopping_ = true;
        // Never read: it stays readable, so every thread sees it.
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        // The threads use the wake descriptor and the servers' sockets until they return, so
        // joining has to come before closing.
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
    wakeFd_ = -1;
    for (auto& s : servers_) {
        if (s->statusFd >= 0) close(s->statusFd);
        if (s->prefsFd >= 0) close(s->prefsFd);
        s->statusFd = s->prefsFd = -1;
    }
}

double KeloServerSim::elapsed() const {
    return double(monotonicNs() - startNs_) / 1e9;
}

// The loop of one worker for the servers from first up to but excluding end. Each pass sends the
// announcements that are due, stores delayed preferences, sleeps until the next due time or a
// datagram, and then handles what came in.
void KeloServerSim::run(int epollFd, size_t first, size_t end) {
    // Event data: the server index times two, plus one for its preference
    // socket; the wake descriptor has all bits set.
    constexpr uint64_t kWake = ~uint64_t(0);
    auto watch = [&](int fd, uint64_t data) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = data;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e);
    };
    watch(wakeFd_, kWake);
    for (size_t i = first; i < end; ++i) {
        watch(servers_[i]->statusFd, 2 * i);
        watch(servers_[i]->prefsFd, 2 * i + 1);
    }
    std::vector<epoll_event> events(256);
    std::vector<char> buffer(SimRequests::kMaxReceived);
    // 0 makes the first pass look at every server. After that it holds the earliest due time, so
    // passes caused by datagrams skip the loop and its locks.
    int64_t nextAnnounce = 0;
    while (!stopping_) {
        const int64_t now = monotonicNs();
        if (now >= nextAnnounce) {
            // An upper bound of one second, lowered in the loop to the nearest due time of this
            // thread's servers.
            nextAnnounce = now + kSecondNs;
            for (size_t i = first; i < end; ++i) {
                Server& s = *servers_[i];
                std::lock_guard<std::mutex> guard(s.lock);
                if (now >= s.nextAnnounceNs) {
                    if (s.announcing) announce(s);
                    // Counts on from the due time and not from now, so small delays do not add up.
                    // A server more than a second behind starts afresh from now instead of sending
                    // a burst. The time also moves on while announcing is off, so switching it on
                    // again makes up for nothing.
                    s.nextAnnounceNs += kSecondNs;
                    if (s.nextAnnounceNs <= now) s.nextAnnounceNs = now + kSecondNs;
                }
                nextAnnounce = std::min(nextAnnounce, s.nextAnnounceNs);
            }
        }
        int64_t wake = nextAnnounce;
        // The count covers all servers and spares the round of locks when nothing is queued. Only
        // this thread queues values for its servers, in handle(), so a new one is seen on the next
        // pass.
        if (delayedStores_ > 0)
            for (size_t i = first; i < end; ++i) {
                std::lock_guard<std::mutex> guard(servers_[i]->lock);
                const int64_t next = storeDelayed(*servers_[i], now);
                if (next >= 0) wake = std::min(wake, now + next);
            }
        // Nanoseconds rounded up to milliseconds: 1.2 ms waits 2. Rounded down, a rest below one
        // millisecond would become 0 and the loop would spin until the time came. The lower bound
        // matters as well, since a negative timeout would wait without end.
        const int timeoutMs =
            int(std::clamp<int64_t>((wake - now + 999999) / 1000000, 0, 1000));
        const int ready = epoll_wait(epollFd, events.data(), int(events.size()), timeoutMs);
        // One datagram per ready socket and pass: a socket that holds more
        // is reported again, and a busy server cannot starve the others.
        for (int k = 0; k < ready && !stopping_; ++k) {
            const uint64_t data = events[size_t(k)].data.u64;
            // The wake descriptor has nothing to read. The loop conditions look at stopping_ and
            // end the thread.
            if (data == kWake) continue;
            Server& s = *servers_[data / 2];
            const int fd = data % 2 ? s.prefsFd : s.statusFd;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            // Nothing to handle after a receive error. An empty datagram returns 0 and goes on to
            // handle(), where it is logged and counted.
            if (n < 0) continue;
            // Held until the datagram is handled and the reply sent, so a test's setter takes
            // effect between two datagrams and never in the middle of one.
            std::lock_guard<std::mutex> guard(s.lock);
            handle(s, fd, buffer.data(), size_t(n), from);
        }
    }
    close(epollFd);
}

// Sends presence and transfer beacon to the multicast group and, when one is configured, to the
// controller directly. The counter rises by one for the round, not per datagram. The caller holds
// the server's lock.
void KeloServerSim::announce(Server& s) {
    const QByteArray ploc = announcement(s.config);
    const QByteArray bftt = transferBeacon(s.config);
    for (const QByteArray& d : {ploc, bftt}) {
        sendTo(s.statusFd, d, network_.citpGroup, network_.citpPort);
        if (network_.controller) sendTo(s.statusFd, d, network_.controller, network_.citpPort);
    }
    ++s.counters.announcements;
}

// Address and port are in host order. True means that the whole datagram was handed to the socket;
// one above the size limit is refused without trying.
bool KeloServerSim::sendTo(int fd, const QByteArray& datagram, uint32_t address, uint16_t port) {
    if (fd < 0 || datagram.size() > WireBuilders::kMaxDatagram) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    return sendto(fd, datagram.constData(), size_t(datagram.size()), 0,
                  reinterpret_cast<sockaddr*>(&to), sizeof to) == datagram.size();
}

// Takes one datagram, with the server's lock held by the caller. The order matters: the log comes
// first, then messages that need no reply address, then remote commands and pixel mapping, and
// last the requests told apart by their op. Replies leave by the socket the request came in on.
void KeloServerSim::handle(Server& s, int fd, const char* data, size_t size,
                           const sockaddr_in& from) {
    // Logged before any check, so tests also see datagrams that are malformed or get no answer.
    // When the log is full the oldest entry goes.
    s.received.push_back({fd == s.prefsFd ? network_.prefsPort : network_.statusPort,
                          QByteArray(data, qsizetype(size)), monotonicNs()});
    if (s.received.size() > kMaxReceivedLog) s.received.pop_front();
    using namespace WireBuilders;
    // A collection assignment: "KlEC", its length, "COLL" and the new ID,
    // announced from the next transfer beacon on.
    if (size == 13 && std::memcmp(data, "KlEC", 4) == 0 && std::memcmp(data + 8, "COLL", 4) == 0) {
        // The 13 bytes are three fields of four and the ID in the last. A server that does not
        // accept collections counts the message and keeps its ID.
        ++s.counters.otherDatagrams;
        if (s.config.acceptsCollection) s.config.collectionID = uint8_t(data[12]);
        return;
    }
    const std::optional<uint8_t> messageOp = SimRequests::serverMessageOp(data, size);
    // Anything without a readable op, or too short for the word at byte 12, ends here, before the
    // reply address is changed. A stray datagram can therefore not redirect later replies.
    if (!messageOp || size < 14) {
        ++s.counters.otherDatagrams;
        return;
    }
    // The latest valid sender gets everything sent from now on, including delayed echoes and
    // datagrams a test sends by hand. Both sockets share this one address.
    s.replyAddress = ntohl(from.sin_addr.s_addr);
    s.replyPort = ntohs(from.sin_port);
    // A remote command: 14 bytes on the preference port, the command's low
    // byte as the op and the rest of it in the word at byte 12. Command 242
    // has the server read its files again, the image remap's among them.
    if (const uint8_t op = *messageOp; fd == s.prefsFd && size == 14 && op != kPrefsDictRequest &&
                                       op != kGetPref && op != kSetPref && op != kContentQuery &&
                                       op != kContentSet) {
        // The word is shifted before it is combined: op 5 with word 1 gives 5 + 256 = 261. The
        // datagram then runs on through the code below, where an op without a case of its own is
        // counted among the others.
        const int command = op | SimRequests::requestWord(data, size) << 8;
        s.remoteCommands.push_back(command);
        if (command == kRereadImageRemap) s.contentEditor.multiScreen().rereadFile();
    }
    // Pixel mapping sees preference port messages before the general cases and is told the file
    // index now in the preferences. What it takes is finished here, without a reply from the cases
    // below.
    if (fd == s.prefsFd &&
        s.pixelMapping.receive(data, size,
                               s.prefs.value("pixmap_file_index").toMap().value("_value").toInt()))
        return;
    const uint8_t op = *messageOp;
    QByteArray reply;
    switch (op) {
        case kStatusRequest: {
            ++s.counters.statusRequests;
            const uint16_t word = SimRequests::requestWord(data, size);
            // The serial moves on only with a reply, so a silent spell leaves no gap in the
            // rotation through the layers.
            if (s.answering) reply = replyToStatusRequest(s.config, word, elapsed(), s.serial++);
            break;
        }
        case kPrefsDictRequest: {
            ++s.counters.prefsDictRequests;
            if (s.answering) reply = prefsDictReply(s);
            break;
        }
        case kGetPref: {
            ++s.counters.getPrefRequests;
            QByteArray key;
            if (!s.answering || !SimRequests::readText(data, size, 16, &key, nullptr)) break;
            const QVariantMap entry = s.prefs.value(QString::fromUtf8(key)).toMap();
            // An unknown key gets no reply at all, so the controller sees the same silence as with
            // a lost datagram.
            if (entry.isEmpty()) break;
            reply = onePref(key, entry.value("_value"));
            break;
        }
        case kSetPref: {
            ++s.counters.setPrefRequests;
            QByteArray key, value;
            size_t end = 0;
            // The key starts at byte 16 and the value where the key's text ended. If either cannot
            // be read, nothing is stored and nothing is echoed.
            if (!SimRequests::readText(data, size, 16, &key, &end) ||
                !SimRequests::readText(data, size, end, &value, nullptr))
                break;
            const QString k = QString::fromUtf8(key);
            if (!s.prefs.contains(k)) break;
            if (s.config.storeDelayMs > 0) {
                // With a delay, both the storing and the echo are left to storeDelayed(). Until
                // then a request for this key still gets the old value.
                s.delayedStores.push_back(
                    {monotonicNs() + int64_t(s.config.storeDelayMs) * 1000000, k, value});
                ++delayedStores_;
                break;
            }
            // Stored by the value rule and echoed, so that the controller
            // shows what the server now holds, also when it kept its value.
            storePreference(s, k, value, true);
            if (s.answering && s.config.echoPreferenceSets)
                reply = onePref(key, s.prefs.value(k).toMap().value("_value"));
            break;
        }
        case kContentQuery:
        case kContentSet:
            // receive() has to run first and for both ops, as it takes in the message; the last
            // message's text is read only once it has returned true. Sets are taken in even when
            // the server is not answering.
            if (s.contentEditor.receive(data, size) && op == kContentQuery && s.answering) {
                const QByteArray answer =
                    s.contentEditorReply.isEmpty()
                        ? s.contentEditor.answer(s.contentEditor.messages().back().text)
                        : s.contentEditorReply;
                if (!answer.isEmpty()) sendContentItem(s, fd, answer);
            }
            // Taken for queries and sets alike, and before answering is looked at. While the
            // server is silent it is taken but not sent.
            if (const QByteArray ack = s.contentEditor.takeSetReply(); !ack.isEmpty() && s.answering)
                sendContentItem(s, fd, ack);
            break;
        default:
            ++s.counters.otherDatagrams;
            break;
    }
    if (!reply.isEmpty() && sendTo(fd, reply, s.replyAddress, s.replyPort))
        ++s.counters.repliesSent;
}

// Stores and echoes the values whose time has come. Returns the nanoseconds until the next one is
// due, or -1 when the queue is empty, and run() shortens its sleep to that. The caller holds the
// lock.
int64_t KeloServerSim::storeDelayed(Server& s, int64_t now) {
    while (!s.delayedStores.empty() && s.delayedStores.front().dueNs <= now) {
        // A copy, because the entry is removed before it is used.
        const Server::DelayedStore d = s.delayedStores.front();
        s.delayedStores.pop_front();
        --delayedStores_;
        storePreference(s, d.key, d.value, true);
        if (s.answering && s.config.echoPreferenceSets)
            sendTo(s.prefsFd, onePref(d.key.toUtf8(), s.prefs.value(d.key).toMap().value("_value")),
                   s.replyAddress, s.replyPort);
    }
    return s.delayedStores.empty() ? -1 : s.delayedStores.front().dueNs - now;
}

// The key and the value's text, each ended by a NUL, in one message.
QByteArray KeloServerSim::onePref(const QByteArray& key, const QVariant& value) {
    return WireBuilders::serverMessage(WireBuilders::kOnePref, 0,
                                       key + '\0' + SimPreferences::valueText(value) + '\0');
}

// Changes one existing preference and returns false, with nothing altered, for an unknown key or a
// text the entry's rule refuses. The update counter runs from 1 to 63 and skips 0: after 5, a
// controller's change gives 6 with 0x40 set, so 0x46, and after 63 comes 1. The caller holds the
// lock.
bool KeloServerSim::storePreference(Server& s, const QString& key, const QByteArray& text,
                                    bool byController) {
    QVariantMap entry = s.prefs.value(key).toMap();
    if (entry.isEmpty() || !SimPreferences::applyValue(entry, text)) return false;
    s.prefs[key] = entry;
    s.prefsReply.clear();
    // Status replies are built from the configuration and not from the dictionary, so these two
    // values are kept in both places.
    if (key == "alias") s.config.alias = text.left(59);
    if (key == "layerCount") s.config.layerCount = std::clamp(text.toInt(), 0, 24);
    // The counter runs in the low six bits; 0x40 says the change came from
    // a controller.
    s.config.prefUpdates =
        uint8_t(((s.config.prefUpdates & 0x3F) % 63 + 1) | (byController ? 0x40 : 0));
    return true;
}

const QByteArray& KeloServerSim::prefsDictReply(Server& s) {
    // Written afresh only when the dictionary or its counter changed: a
    // controller asks again every tick until one arrives.
    if (!s.prefsReply.isEmpty() && s.prefsReplyUpdates == s.config.prefUpdates) return s.prefsReply;
    // The counter is written into every entry of a copy. The stored dictionary stays without it,
    // and setters need not keep it up to date.
    QVariantMap prefs = s.prefs;
    for (auto it = prefs.begin(); it != prefs.end(); ++it) {
        QVariantMap entry = it->toMap();
        entry["_prefUpdates"] = qint64(s.config.prefUpdates);
        *it = entry;
    }
    const QByteArray text = PropertyList::write(prefs, PropertyList::Format::Xml);
    s.prefsReply = WireBuilders::serverMessage(WireBuilders::kPrefsDict, 0, text + '\0');
    s.prefsReplyUpdates = s.config.prefUpdates;
    return s.prefsReply;
}

// Sends one content item, split into as many datagrams as it needs, and counts it as a single
// reply. It stops at the first one that fails. The lock is held during the pauses, so with a long
// item other calls for this server wait about 2 ms per datagram.
bool KeloServerSim::sendContentItem(Server& s, int fd, const QByteArray& text) {
    if (s.replyPort == 0) return false;
    bool first = true;
    for (const QByteArray& d : ContentEditorSim::contentItemDatagrams(text)) {
        // The controller handles one datagram at a time on its main thread.
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        first = false;
        if (!sendTo(fd, d, s.replyAddress, s.replyPort)) return false;
    }
    ++s.counters.repliesSent;
    return true;
}

// Like the other getters here it returns a copy, which the test can read without the lock while
// the server runs on.
std::vector<ContentEditorSim::Message> KeloServerSim::contentEditorMessages(int i) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->contentEditor.messages()
                                       : std::vector<ContentEditorSim::Message>{};
}

// An empty text brings back the answers made by the content editor.
void KeloServerSim::setContentEditorReply(int i, const QByteArray& text) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->contentEditorReply = text;
}

void KeloServerSim::setContentItem(int i, const QByteArray& kind, const QByteArray& ident,
                                   const QByteArray& text) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->contentEditor.setItem(kind, ident, text);
}

QByteArray KeloServerSim::contentItem(int i, const QByteArray& kind,
                                      const QByteArray& ident) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->contentEditor.item(kind, ident)
                                       : QByteArray();
}

// The function runs on the caller's thread with the server locked. It must not call this simulator
// for the same server, since the lock cannot be taken twice, and should not keep the reference.
// With an index out of range it is not called.
void KeloServerSim::withPixelMapping(int i, const std::function<void(SimPixelMapping&)>& fn) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) fn(servers_[i]->pixelMapping);
}

// The same terms as withPixelMapping(): server locked, no calls back for that server.
void KeloServerSim::withMultiScreen(int i, const std::function<void(MultiScreenSim&)>& fn) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) fn(servers_[i]->contentEditor.multiScreen());
}

// Sends an item without being asked, from the preference socket, to the last controller that made
// a request.
bool KeloServerSim::sendContentItem(int i, const QByteArray& text) {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() && sendContentItem(*servers_[i], servers_[i]->prefsFd, text);
}

// Builds one status reply: the general status first, then either the picture the word asks for or
// the detail of one layer in turn, and two zero bytes at the end. The serial picks the parts that
// rotate, and elapsed is the same for all records, so their positions agree.
QByteArray KeloServerSim::replyToStatusRequest(const Config& c, uint16_t word, double elapsed,
                                               int serial) {
    WireBuilders::GeneralStatus g;
    g.usbStat = 1;
    g.universe = c.universe;
    g.profile = c.profile;
    g.width = kOutputWidth;
    g.height = kOutputHeight;
    g.dmxSourceIp = 0x7F000001;
    g.fps = 60;
    g.timeCode = timeCode(elapsed);
    g.expanded = c.expanded;
    g.layerCount = uint8_t(c.layerCount);
    g.vMajor = uint8_t(c.vMajor);
    g.vMinor = uint8_t(c.vMinor);
    g.dimmer1 = 255;
    g.dimmer2 = 200;
    g.groups[0] = 1;
    g.groups[1] = 2;
    g.groups[2] = 3;
    g.prefUpdates = c.prefUpdates;
    g.prefIncrType = uint8_t(serial % 13);
    g.outputCount = uint8_t(c.outputs);
    if (c.vMajor == 3 && c.vMinor >= 6) g.flags = uint8_t(std::min(c.outputs, 7));
    // One reply carries at most 14 layers. With 24 there are two blocks, and serial 3 sends block
    // 1, layers 14 to 23. Without layers there is still one empty block, which also keeps the
    // remainder below from dividing by zero.
    const int blocks = std::max(1, (c.layerCount + 13) / 14);
    const int block = serial % blocks;
    g.flexBlock = uint8_t(block);
    for (int i = 0; i < 14 && 14 * block + i < c.layerCount; ++i)
        g.layers.push_back(layerStatus(14 * block + i, elapsed, c));
    g.version = QString::asprintf("%d.%d.0 sim", c.vMajor, c.vMinor).toUtf8();
    g.alias = c.alias;
    const QByteArray general = WireBuilders::statusRecord(1, WireBuilders::generalStatus(g));

    auto detail = [&](uint16_t typeWord, int layer) {
        return WireBuilders::statusRecord(typeWord, layerDetail(layer, elapsed, c));
    };

    // Servers before version 4 number their layer details in the packed form.
    auto rotatingDetail = [&] {
        // Without layers there is no detail to send, and the remainder below would divide by zero.
        if (c.layerCount <= 0) return QByteArray();
        const int layer = serial % c.layerCount;
        return detail(uint16_t(c.vMajor < 4 ? 3 + layer : 0x8800 | (layer + 1)), layer);
    };

    QByteArray records = general;
    // The top three bits name the kind of picture and the low ten bits its number. If all three
    // are zero the word is in the packed form: 0x0500 has code 5 and means the layer with index 2.
    const uint16_t type = word & 0xE000;
    const int num = word & 0x3FF;
    const int code = (word >> 8) & 0xF;  // packed form: 1 and 2 the outputs, 3 and up the layers
    if (type == 0 && code >= 3 && code - 3 < c.layerCount) {
        // The preview is labelled with the request's own word, so the controller can match it to
        // what it asked for.
        records += previewRecord(c, word, 0, code - 3, layerPosition(code - 3, elapsed), elapsed);
    } else if (type == 0 && (code == 1 || code == 2)) {
        records += previewRecord(c, word, 1, code - 1, elapsed, elapsed);
    } else if (type == WireBuilders::kLayerImageRequest && num >= 1 && num <= c.layerCount) {
        // Numbers count from 1 and indexes from 0. Request number 3 is answered with detail 0x8803
        // and picture 0x8003, both for the layer with index 2.
        records += detail(uint16_t(0x8800 | num), num - 1);
        records += previewRecord(c, uint16_t(0x8000 | num), 0, num - 1,
                                 layerPosition(num - 1, elapsed), elapsed);
    } else if (type == WireBuilders::kOutputImageRequest && num <= c.outputs) {
        records += previewRecord(c, uint16_t(0x4000 | num), 1, num, elapsed, elapsed);
    } else if (type == WireBuilders::kMixImageRequest && num >= 1 && num < c.mixes) {
        records += previewRecord(c, uint16_t(0x2000 | num), 2, num, elapsed, elapsed);
    } else {
        // Also reached by a request for a picture that does not exist. The controller then gets
        // status and a layer detail, but no picture.
        records += rotatingDetail();
    }
    return WireBuilders::serverHeader(WireBuilders::kStatusReply) + records + QByteArray(2, '\0');
}

QVariantMap KeloServerSim::preferenceDictionary(const Config& c) {
    SimPreferences::Identity id;
    id.name = c.name;
    id.alias = c.alias;
    id.universe = c.universe;
    id.layerCount = c.layerCount;
    id.outputs = c.outputs;
    id.width = kOutputWidth;
    id.height = kOutputHeight;
    QVariantMap prefs = SimPreferences::standardDictionary(id);
    // The configuration has the last word over the standard entries. A valid value adds or
    // replaces a key, and an invalid variant removes it, which is how a test gets a server without
    // that preference.
    for (auto it = c.preferences.begin(); it != c.preferences.end(); ++it) {
        if (it->isValid())
            prefs.insert(it.key(), *it);
        else
            prefs.remove(it.key());
    }
    return prefs;
}

void KeloServerSim::setAnnouncing(int i, bool on) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->announcing = on;
}

void KeloServerSim::setContentKindSilent(int i, const QByteArray& kind, bool silent) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->contentEditor.setSilent(kind, silent);
}

// Applies to values that arrive from now on. Those already queued keep their due time.
void KeloServerSim::setStoreDelay(int i, int ms) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->config.storeDelayMs = ms;
}

// A server that does not answer still announces itself, and it logs, counts and stores what it
// receives. Only its replies stop.
void KeloServerSim::setAnswering(int i, bool on) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->answering = on;
}

void KeloServerSim::setRunning(int i, bool running) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->config.running = running;
}

// Cut to 59 bytes, which are not always 59 characters. Unlike setPreference() this leaves the
// update counter alone. The cached dictionary is dropped, so the next one sent has the new alias.
void KeloServerSim::setAlias(int i, const QByteArray& alias) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return;
    servers_[i]->config.alias = alias.left(59);
    QVariantMap entry = servers_[i]->prefs.value("alias").toMap();
    entry["_value"] = QString::fromUtf8(alias.left(59));
    servers_[i]->prefs["alias"] = entry;
    servers_[i]->prefsReply.clear();
}

// A change made at the server itself: the counter moves on without the 0x40 that marks a
// controller's change. No echo is sent.
bool KeloServerSim::setPreference(int i, const QString& key, const QByteArray& text) {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() && storePreference(*servers_[i], key, text, false);
}

QVariantMap KeloServerSim::preference(int i, const QString& key) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->prefs.value(key).toMap() : QVariantMap();
}

void KeloServerSim::setContentTimeStamp(int i, const QByteArray& stamp) {
    const auto guard = lockServer(i);
    if (i >= 0 && i < serverCount()) servers_[i]->config.contentTimeStamp = stamp;
}

// The list grows as far as needed, with 0 by 0 for the layers in between, which layerDetail()
// replaces by the output size. Width 0 brings that size back. The clamp fits the 16 bits of the
// record's fields.
void KeloServerSim::setLayerSize(int i, int layer, int width, int height) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount() || layer < 0 || layer >= 24) return;
    std::vector<std::pair<int, int>>& sizes = servers_[i]->config.layerSizes;
    if (sizes.size() <= size_t(layer)) sizes.resize(size_t(layer) + 1, {0, 0});
    sizes[size_t(layer)] = {std::clamp(width, 0, 65535), std::clamp(height, 0, 65535)};
}

void KeloServerSim::setLayerFlags(int i, int layer, uint8_t flags) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount() || layer < 0 || layer >= 24) return;
    std::vector<uint8_t>& all = servers_[i]->config.layerFlags;
    if (all.size() <= size_t(layer)) all.resize(size_t(layer) + 1, 0);
    all[size_t(layer)] = flags;
}

// 0 returns to the word made from the version numbers. Status replies keep their own version.
void KeloServerSim::setVersionWord(int i, uint32_t word) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return;
    servers_[i]->config.versionWord = word;
}

// Updates the number the status replies use and the preference together, and drops the cached
// dictionary. The update counter does not move.
void KeloServerSim::setLayerCount(int i, int layers) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return;
    Server& s = *servers_[i];
    s.config.layerCount = std::clamp(layers, 0, 24);
    QVariantMap entry = s.prefs.value("layerCount").toMap();
    entry["_value"] = QString::number(s.config.layerCount);
    s.prefs["layerCount"] = entry;
    s.prefsReply.clear();
}

// A datagram for the reply port needs an earlier request, since the address is not known before.
// One for discovery goes to the group and to a configured controller. The second is sent even if
// the first failed, and the result is true only if both went out.
bool KeloServerSim::sendDatagram(int i, const QByteArray& datagram, Target target) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return false;
    Server& s = *servers_[i];
    if (target == Target::ReplyPort)
        return s.replyPort != 0 && sendTo(s.statusFd, datagram, s.replyAddress, s.replyPort);
    bool sent = sendTo(s.statusFd, datagram, network_.citpGroup, network_.citpPort);
    if (network_.controller)
        sent = sendTo(s.statusFd, datagram, network_.controller, network_.citpPort) && sent;
    return sent;
}

// Returns how many were sent. The lock is taken per datagram and not during the pauses, so the
// server goes on answering in between. An index out of range sends nothing and gives 0.
int KeloServerSim::sendHostile(int i) {
    int sent = 0;
    for (const Hostile& h : hostileDatagrams(config(i).name)) {
        if (sendDatagram(i, h.bytes, h.target)) ++sent;
        // Paced, so that none is lost to a full receive buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sent;
}

KeloServerSim::Counters KeloServerSim::counters(int i) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->counters : Counters{};
}

std::vector<int> KeloServerSim::remoteCommands(int i) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->remoteCommands : std::vector<int>{};
}

std::vector<KeloServerSim::Received> KeloServerSim::received(int i) const {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return {};
    return {servers_[i]->received.begin(), servers_[i]->received.end()};
}

// Empties the log, so the next call returns only what came after this one. received() leaves it as
// it is.
std::vector<KeloServerSim::Received> KeloServerSim::takeReceived(int i) {
    const auto guard = lockServer(i);
    if (i < 0 || i >= serverCount()) return {};
    std::deque<Received> taken;
    taken.swap(servers_[i]->received);
    return {taken.begin(), taken.end()};
}

KeloServerSim::Config KeloServerSim::config(int i) const {
    const auto guard = lockServer(i);
    return i >= 0 && i < serverCount() ? servers_[i]->config : Config{};
}

// Builds malformed or unexpected datagrams, each with a description and the port it is meant for.
// The presence messages carry the server's real name where the name is not the thing varied, so
// one taken in error would change a server the test can see. The bytes are the same on every run.
std::vector<KeloServerSim::Hostile> KeloServerSim::hostileDatagrams(const QByteArray& name) {
    using namespace WireBuilders;
    const Target reply = Target::ReplyPort, discovery = Target::DiscoveryPort;
    std::vector<Hostile> list;

    // Server messages on the reply port.
    list.push_back({"empty datagram", QByteArray(), reply});
    list.push_back({"header cut after 7 bytes", serverHeader(kStatusReply).left(7), reply});
    QByteArray noNul = serverHeader(kStatusReply) + QByteArray(2, '\0');
    noNul[9] = 'X';
    list.push_back({"magic without its NUL", noNul, reply});
    list.push_back({"status reply without records", serverHeader(kStatusReply), reply});
    list.push_back({"status reply ending at once", statusReply({}), reply});
    list.push_back({"record longer than the datagram",
                    statusReply({statusRecord(1, QByteArray(100, 'x'), 0xFFFF)}, false), reply});
    // A record's length includes its own 4 byte head, as the next cases show: 455 bytes of content
    // make 459. Lengths of 1 and 3 are shorter than the head, and a reader that simply steps on by
    // them lands inside it.
    list.push_back(
        {"record length 1", statusReply({statusRecord(1, QByteArray(8, 'y'), 1)}), reply});
    list.push_back(
        {"record length 3", statusReply({statusRecord(1, QByteArray(8, 'y'), 3)}), reply});
    list.push_back({"general status of 459 bytes",
                    statusReply({statusRecord(1, QByteArray(455, 'g'))}), reply});
    list.push_back({"general status cut short",
                    statusReply({statusRecord(1, QByteArray(100, 'g'), 460)}, false), reply});
    // The low ten bits of 0x8BFF are 1023. Numbers count from 1, so this is index 1022, far beyond
    // the 24 layers a server here can have.
    list.push_back({"layer detail of layer 1022",
                    statusReply({statusRecord(0x8BFF, QByteArray(192, 'd'))}), reply});
    // Claims 60000 bytes of picture and holds 6.
    list.push_back({"preview data longer than its record",
                    statusReply({previewRecord(0x8001, 16, 16, 64, 64, "\xFF\xD8junk", 60000)}),
                    reply});
    // A record for no picture ends the walk: the general status after it
    // must not be filed.
    list.push_back({"general status after a picture that does not exist",
                    statusReply({previewRecord(0x8000, 16, 16, 64, 64, "\xFF\xD8"),
                                 statusRecord(1, QByteArray(456, '\x7F'))}),
                    reply});
    QByteArray noise = serverHeader(kStatusReply);
    noise.append(char(0xFF)).append(char(0xFF));
    // A fixed formula and not random numbers, so a failure can be repeated with the same bytes.
    for (int i = 0; noise.size() < 65000; ++i) noise.append(char((i * 7919 + 13) >> 3));
    list.push_back({"65000 bytes of noise as a status reply", noise, reply});
    list.push_back({"preference dictionary longer than the datagram",
                    serverMessage(kPrefsDict, 0, "<plist>", 60000), reply});
    list.push_back({"preference dictionary that is no property list",
                    serverMessage(kPrefsDict, 0, QByteArray("not a plist\0", 12)), reply});
    list.push_back(
        {"preference dictionary that is an array",
         serverMessage(kPrefsDict, 0,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>"
                       "<string>a</string><string>b</string></array></plist>"),
         reply});
    list.push_back({"empty preference dictionary", serverMessage(kPrefsDict, 0, ""), reply});
    // The arrays are opened and never closed. At 7 bytes each they come to 63000 bytes, so the
    // whole still fits into one datagram while a reader that recurses has to go very deep.
    list.push_back({"preference dictionary nested 9000 deep",
                    serverMessage(kPrefsDict, 0,
                                  "<plist version=\"1.0\">" + QByteArray("<array>").repeated(9000)),
                    reply});
    // Binary property list whose only array holds itself.
    QByteArray cycle("bplist00\xA1\x00\x08", 11);
    // The trailer after the data: unused bytes, then offsets and references of one byte each, then
    // one object, object 0 at the top, and the offset table at byte 10. That table places object 0
    // at byte 8, an array whose single element is object 0 again.
    cycle.append(QByteArray(6, '\0')).append(char(1)).append(char(1));
    for (uint64_t v : {uint64_t(1), uint64_t(0), uint64_t(10)}) {
        char b[8];
        qToBigEndian<quint64>(v, b);
        cycle.append(b, 8);
    }
    list.push_back({"binary preference dictionary containing itself",
                    serverMessage(kPrefsDict, 0, cycle), reply});
    list.push_back(
        {"one preference without NUL", serverMessage(kOnePref, 0, "alias-no-nul"), reply});
    list.push_back({"one preference of an unknown key",
                    serverMessage(kOnePref, 0, QByteArray("noSuchKey\0v\0", 12)), reply});
    list.push_back({"content fragment of noise",
                    serverMessage(kContentItemData, 0x0100, QByteArray(40, '\x5A')), reply});
    list.push_back({"content fragment claiming more than it holds",
                    serverMessage(kContentItemData, 0x0100, QByteArray(40, '\x01'), 65000), reply});
    list.push_back({"content text without NUL", serverMessage(kContentItemData, 0, "abc"), reply});
    list.push_back({"unknown op 99", serverMessage(99, 0, QByteArray(20, 'u')), reply});

    // Discovery packets. Each presence message says "Stopped", so one that
    // is wrongly taken shows in the server's running state.
    list.push_back({"presence with message size 41",
                    citpPLoc(4811, "MediaServer", name, "Stopped", 41), discovery});
    list.push_back({"presence with message size 2^32-1",
                    citpPLoc(4811, "MediaServer", name, "Stopped", 0xFFFFFFFF), discovery});
    list.push_back(
        {"presence of a longer type", citpPLoc(4811, "MediaServerX", name, "Stopped"), discovery});
    list.push_back({"presence of another kind of device",
                    citpPLoc(4811, "LightingConsole", name, "Stopped"), discovery});
    list.push_back(
        {"presence named Kel", citpPLoc(4811, "MediaServer", "Kel", "Stopped"), discovery});
    QByteArray cut = citpPLoc(4811, "MediaServer", name, "Stopped");
    // 8 bytes for the state with its NUL and one more for the NUL of the name. The size in the
    // header is then set to the new length, so the missing end of the name is all that is wrong.
    cut.chop(int(sizeof "Stopped") + 1);  // the state, its NUL and the name's NUL
    qToLittleEndian<quint32>(quint32(cut.size()), cut.data() + 8);
    list.push_back({"presence whose name does not end", cut, discovery});
    QByteArray otherCitp = citpPLoc(4811, "MediaServer", name, "Stopped");
    // The four bytes after the 20 byte header name the kind of message. The new name is as long as
    // the old, so the sizes stay right.
    otherCitp.replace(20, 4, "PNam");
    list.push_back({"CITP message of another kind", otherCitp, discovery});
    list.push_back(
        {"transfer beacon cut at 40 bytes",
         transferBeacon(kDaemonVersion, 0x04020000, 1, 2, 0xFFFFFF00, 4812, 99, "x").left(40),
         discovery});
    list.push_back(
        {"transfer beacon cut before its collection",
         transferBeacon(kDaemonVersion, 0x04020000, 1, 2, 0xFFFFFF00, 4812, 99, "x").left(62),
         discovery});
    QByteArray manager("BFTP");
    // 4 + 28 + 4 gives the 36 bytes, with the kind at byte 32 as in the next case.
    manager.append(28, '\0').append("BFTM");
    list.push_back({"manager beacon of 36 bytes", manager, discovery});
    QByteArray otherBftp("BFTP");
    otherBftp.append(28, '\0').append("BFTX").append(40, 'z');
    list.push_back({"BFTP beacon of another kind", otherBftp, discovery});
    return list;
}

// True when every interface that is up is a loopback one; interfaces that are down do not count.
// If the list cannot be read the answer is false, so an unknown network is not mistaken for an
// isolated one.
bool KeloServerSim::loopbackOnlyNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool onlyLoopback = true;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if ((i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK)) onlyLoopback = false;
    }
    freeifaddrs(list);
    return onlyLoopback;
}
