/*
 * Sets up a group of simulated servers from one set of options and plays out the file transfers
 * between them. The constructor derives each server's configuration from its index. start() then
 * makes the media trees, starts the UDP simulator and finally one TCP server per simulated server,
 * in that order because the TCP callbacks use the trees. A transfer request ends up in
 * serveTransfer(), which reports made-up progress at intervals and then really copies the file
 * from tree to tree. stop() ends the network side only; the trees stay until the destructor and
 * serve a later start().
 */
#include "support/KeloServerSimHost.h"

#include "support/BftpServerSim.h"
#include "support/SimRequests.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// These words serve both as the state of a single receiver and as that of the whole transfer.
constexpr uint32_t kStart = simFourCharCode("strt");
constexpr uint32_t kSent = simFourCharCode("sent");
constexpr uint32_t kFailed = simFourCharCode("fail");

// send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
// by the peer into a false result; without it SIGPIPE would by default end the process.
bool sendAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += w;
    }
    return true;
}

// The archive folders of the server application under its Kelo folder:
// one all-settings archive (a copy of the settings files and the plug-ins
// folder) to be restored from the Outputs tab, and no outputs and mixes
// archive yet.
bool writeSettingsArchive(const QString& root) {
    const QString archive = root + "/archive/AllSettings/AllSettings_4.0.1_2026_01_01_12_00_00";
    // Makes the folders above the file first, so nested names such as the one inside the plug-in
    // bundle need no preparation.
    const auto put = [&](const QString& name, const QByteArray& text) {
        const QString path = archive + '/' + name;
        QFile f(path);
        return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly) &&
               f.write(text) == text.size();
    };
    const auto plist = [](const char* entry) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>archived</key><string>") + entry + "</string>\n</dict>\n</plist>\n";
    };
    // The outputs and mixes archives' folder is there, empty.
    return put("KeloPatch.plist", plist("patch")) && put("KeloSettings.plist", plist("settings")) &&
           put("plugins/Sim Effect.bundle/Info.plist", plist("plug-in")) &&
           QDir().mkpath(root + "/archive/KeloSettings");
}

// Reads until `bytes` holds `length` bytes; false when the peer stops
// sending for 2 s or closes first.
bool readUpTo(int fd, QByteArray& bytes, size_t length) {
    // Adds to what `bytes` already holds and returns at once if that is enough. The 2 s wait
    // starts anew with each piece, so a slow but steady sender may take longer in total.
    char buffer[1024];
    while (size_t(bytes.size()) < length) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        // Asks for no more than is missing, so bytes beyond `length` stay in the socket.
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, length - size_t(bytes.size())));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes.append(buffer, got);
    }
    return true;
}

}  // namespace

KeloServerSimHost::KeloServerSimHost(const Options& options)
    : options_(options), sim_(options.network) {
    // Keeps the division below from dividing by zero.
    const int size = std::max(1, options.collectionSize);
    for (int i = 0; i < options.count; ++i) {
        // With collectionSize 4, index 5 becomes server 6 at base + 5 with 9 layers, in collection
        // 2. Layer counts run from 4 to 12, and collection numbers start again at 1 after 250.
        KeloServerSim::Config c;
        c.name = options.prefix + ' ' + QByteArray::number(i + 1);
        // serverAt() turns an address back into an index by subtraction, so the addresses must
        // stay consecutive.
        c.address = options.base + uint32_t(i);
        c.layerCount = 4 + i % 9;
        c.collectionID = uint8_t(1 + (i / size) % 250);
        c.alias = "Stage " + QByteArray::number(i + 1);
        c.tcpPort = options.productPort;
        c.bftpPort = options.bftpPort;
        c.standardContentItems = true;
        c.echoPreferenceSets = true;
        c.preferences = options.preferences;
        sim_.addServer(c);
    }
    // The counts start at zero. An array is used since atomics cannot be moved, as a growing
    // vector would require.
    transfers_ = std::make_unique<std::atomic<int>[]>(size_t(std::max(1, options.count)));
}

KeloServerSimHost::~KeloServerSimHost() {
    // The network side must end first, because its callbacks hold plain pointers to the trees.
    stop();
    trees_.clear();
    dir_.reset();  // removes the media trees
}

bool KeloServerSimHost::makeMediaTrees(QString* error) {
    // A second start() keeps the existing trees, along with the changes made to them.
    if (!trees_.empty()) return true;
    const QString parent = options_.mediaParent.isEmpty() ? QDir::tempPath() : options_.mediaParent;
    dir_ = std::make_unique<QTemporaryDir>(parent + "/kelo-server-sim-XXXXXX");
    if (!dir_->isValid()) {
        if (error) *error = "cannot make a temporary folder in " + parent;
        dir_.reset();
        return false;
    }
    for (int i = 0; i < serverCount(); ++i) {
        const KeloServerSim::Config c = sim_.config(i);
        // The server's volume holds its Kelo folder: the media, the
        // pixel-mapping files and the settings archives side by side, as a
        // server keeps them.
        const QString root = dir_->filePath(QString::fromUtf8(c.name)) + "/Kelo";
        auto tree = std::make_unique<SimMediaTree>(root, c.name, c.collectionID);
        const QString pixelMapping = root + "/PixelMapping";
        // populate() receives the server's place within its collection: with collectionSize 4,
        // index 5 gets 1.
        if (!QDir().mkpath(pixelMapping) || !writeSettingsArchive(root) ||
            !tree->populate(i % std::max(1, options_.collectionSize))) {
            if (error) *error = "cannot write the media tree in " + root;
            trees_.clear();
            return false;
        }
        sim_.withPixelMapping(i, [&](SimPixelMapping& p) { p.setFolder(pixelMapping); });
        // The tree was filled before it had a change handler, so its first time stamp is handed
        // over here. Later changes reach the transfer beacon through the handler.
        sim_.setContentTimeStamp(i, tree->timeStamp());
        tree->setChangeHandler([this, i](const QByteArray& stamp) { sim_.setContentTimeStamp(i, stamp); });
        trees_.push_back(std::move(tree));
    }
    return true;
}

bool KeloServerSimHost::start(QString* error) {
    if (!makeMediaTrees(error)) return false;
    // Four sockets per server: a thousand servers pass the usual soft limit.
    rlimit files{};
    // Raising the soft limit as far as the hard one needs no privilege. The result is not checked;
    // a limit that is still too low shows up as a start that fails below.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // stop() leaves this set, and a transfer after a restart would otherwise break off at its
    // first pause.
    stopping_ = false;
    // Also takes down whatever had already started, so a failed start leaves no server running.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        stop();
        return false;
    };
    QString why;
    if (!sim_.start(&why)) return fail(why);
    for (int i = 0; i < serverCount(); ++i) {
        const KeloServerSim::Config c = sim_.config(i);
        KeloServerSimTcp::Config t;
        t.address = c.address;
        t.productPort = options_.productPort;
        t.bftpPort = options_.bftpPort;
        t.productName = "Kelo Sim Media Server";
        SimMediaTree* tree = trees_[size_t(i)].get();
        t.databaseSource = [tree] { return tree->database(); };
        t.transferHandler = [this, i](int fd, const QByteArray& head) { serveTransfer(i, fd, head); };
        // Stored before it is started, so that stop() also covers one whose start fails.
        tcp_.push_back(std::make_unique<KeloServerSimTcp>(t));
        if (!tcp_.back()->start(&why)) return fail(why);
    }
    return true;
}

void KeloServerSimHost::stop() {
    // Set first, so that transfers waiting in a pause give up within about 10 ms rather than
    // sitting out the whole interval.
    stopping_ = true;
    tcp_.clear();  // each stops on destruction
    sim_.stop();
}

// Null for a bad index and also before the trees exist; callers test for it.
SimMediaTree* KeloServerSimHost::mediaTree(int i) {
    return i >= 0 && size_t(i) < trees_.size() ? trees_[size_t(i)].get() : nullptr;
}

KeloServerSimTcp* KeloServerSimHost::tcp(int i) {
    return i >= 0 && size_t(i) < tcp_.size() ? tcp_[size_t(i)].get() : nullptr;
}

int KeloServerSimHost::serverAt(uint32_t address) const {
    const uint32_t first = options_.base;
    // The first test keeps the unsigned subtraction from wrapping round. With base 0x7F000002 and
    // 3 servers, 0x7F000004 gives 2 and 0x7F000005 gives -1.
    if (address < first || address - first >= uint32_t(serverCount())) return -1;
    return int(address - first);
}

int KeloServerSimHost::transfersServed(int i) const {
    return i >= 0 && i < serverCount() ? transfers_[size_t(i)].load() : 0;
}

// `head` holds the bytes already read from the connection. The first 8 are enough to work out the
// request's length, after which the rest is read. A request that is cut short or cannot be parsed
// gets no reply.
void KeloServerSimHost::serveTransfer(int master, int fd, const QByteArray& head) {
    QByteArray bytes = head;
    if (!readUpTo(fd, bytes, 8)) return;
    const size_t length = SimRequests::transferRequestLength(bytes);
    if (length == 0 || !readUpTo(fd, bytes, length)) return;
    const std::optional<SimRequests::TransferRequest> r = SimRequests::readTransferRequest(bytes);
    if (!r) return;
    // Counts requests understood, so transfers that fail or break off later are included.
    ++transfers_[size_t(master)];
    SimMediaTree* from = mediaTree(master);
    // An unknown item does not end the transfer here: the controller still sees the progress
    // replies and learns of the failure from the last one.
    const QString path = from ? from->pathOf(r->item.folder, r->item.file) : QString();
    const QByteArray name = path.isEmpty() ? QByteArray("unknown item")
                                           : QFileInfo(path).fileName().toUtf8();
    // Progress from 0 to 1 is scaled to 16 bits and truncated, so 0.5 is sent as 32767. False
    // means that the connection is gone.
    auto reply = [&](uint32_t status, uint16_t flags, double progress,
                     const std::vector<SimReceiverReport>& receivers) {
        return sendAll(fd, BftpServerSim::progressReply(r->transferID, status, r->collectionID,
                                                        flags, uint16_t(progress * 65535.0), r->item,
                                                        name, receivers));
    };
    auto pause = [&] {
        // Sleeps in 10 ms slices to notice stop() early, which rounds the interval up: 25 ms takes
        // three slices.
        for (int t = 0; t < options_.intervalMs && !stopping_; t += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stopping_;
    };
    std::vector<SimReceiverReport> receivers;
    for (uint32_t a : r->receivers) receivers.push_back({a, kStart, 0});
    if (!reply(kStart, 0, 0.0, receivers)) return;
    const int steps = std::max(1, options_.progressReplies);
    // Dividing by steps + 1 keeps full progress for the final reply: 3 steps report 0.25, 0.5 and
    // 0.75.
    for (int step = 1; step <= steps; ++step) {
        if (!pause()) return;
        for (SimReceiverReport& rr : receivers) rr.status = BftpServerSim::kStatusProgress;
        if (!reply(BftpServerSim::kStatusProgress, 80, double(step) / (steps + 1), receivers))
            return;
    }
    // The files arrive: each receiver's tree gets its copy.
    bool allSent = !path.isEmpty();
    for (SimReceiverReport& rr : receivers) {
        const int to = serverAt(rr.address);
        QString why;
        // The order of the tests matters: a path that is not empty proves `from` is not null, and
        // `to` must be in range before its tree is used. A master named as its own receiver counts
        // as failed.
        const bool ok = !path.isEmpty() && to >= 0 && to != master &&
                        mediaTree(to)->copyFrom(*from, r->item, &why);
        rr.status = ok ? kSent : kFailed;
        // One failed receiver fails the transfer as a whole, yet the others keep their copies.
        allSent = allSent && ok;
    }
    // The copies are in place before this wait, so whoever reads the final reply finds the files
    // there. When the host stops meanwhile, the copies stay but that reply is left out.
    if (!pause()) return;
    reply(allSent ? kSent : kFailed, 3, 1.0, receivers);
}
