/*
 * Sends transfer requests to collection masters over TCP, one task at a time, and follows the
 * progress replies. The main thread queues task dictionaries; one worker thread takes them from
 * the front, runs them and files finished transfers in the done list. taskListLock_ guards the
 * lists, the running task and the shared descriptor, while wake_ signals changes in both
 * directions. Progress returns to the main thread, which records it and posts it to observers. A
 * stop is a flag that the worker clears after aborting queued tasks; a forced stop also shuts the
 * socket down to free a blocked call.
 */
#include "serverlink/KeloContentTransferAgent.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "serverlink/BftpTransferMessage.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlContentRef.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/KlSockets.h"

#include <QDebug>
#include <QObject>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

QString describe(const QVariantMap& task) {
    QString text;
    QDebug(&text).nospace() << task;
    return text;
}

// A task without a "length" counts as 0 bytes in the sums.
uint64_t lengthOf(const QVariantMap& task) {
    return task.value("length").toULongLong();
}

KlContentRef contentOf(const QVariant& file) {
    if (file.metaType() == QMetaType::fromType<KlContentRef>()) return file.value<KlContentRef>();
    QByteArray bytes = file.toByteArray();
    // Padding with zeros gives fromData() a full kSize bytes even when the value is short or
    // empty.
    if (bytes.size() < qsizetype(KlContentRef::kSize)) {
        bytes.append(QByteArray(qsizetype(KlContentRef::kSize) - bytes.size(), '\0'));
    }
    return *KlContentRef::fromData(bytes);
}

// TCP may deliver a reply in pieces, so this reads on until `size` bytes are in. False means an
// error or a connection closed before that; a signal merely repeats the call.
bool readFully(int fd, char* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// Gives the byte count once all is sent, otherwise the 0 or -1 of the failing send();
// runTransfer() takes anything below 1 as a failed write.
ssize_t writeFully(int fd, const QByteArray& data) {
    size_t sent = 0;
    const auto size = size_t(data.size());
    while (sent < size) {
        // No SIGPIPE when the master has gone: the write just fails.
        const ssize_t n = send(fd, data.constData() + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        sent += size_t(n);
    }
    return ssize_t(sent);
}

// `status` may differ from reply.status, because a stop turns it into aborted. The meaning of the
// flags still follows the reply's own status, hence the two sources below. A raw progress of 32768
// becomes about 0.5.
QVariantMap progressDictionary(const BftpProgressReply& reply, uint32_t status,
                               const QVariantMap& task) {
    QVariantMap d{
        {"status", qint64(int32_t(status))},
        {"taskDictionary", task},
        {"name", QString::fromUtf8(reply.name)},
        {"transfer", qint64(reply.transferID)},
        {"collection", qint64(reply.collectionID)},
        {"task", QVariant::fromValue(reply.content)},
        {"progress", double(reply.progress) / 65535.0},
    };
    if (!reply.receivers.empty()) {
        QVariantList receivers;
        for (const auto& r : reply.receivers) {
            receivers.append(QVariantMap{{"address", qint64(r.address)},
                                         {"status", qint64(r.status)},
                                         {"resetCount", qint64(r.resetCount)}});
        }
        d.insert("receivers", receivers);
    }
    d.insert(reply.status == kTransferStatusProgress ? "mbps" : "reportFlags", qint64(reply.flags));
    return d;
}

}  // namespace

int setKeepAlive(int fd, const char* label) {
    if (fd < 1) return -1;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        // Saved at once, since the calls that follow may change errno.
        const int error = errno;
        OmLogNoFlood(kOmLogError, "%s setsockopt() SO_KEEPALIVE failure %d %s", label ? label : "",
                     error, strerror(error));
        // The descriptor is gone after this failure, so the caller must not close it again;
        // runTransfer() returns before it hands the number to endTask().
        close(fd);
        return -1;
    }
    return 0;
}

KeloContentTransferAgent::KeloContentTransferAgent(const Options& options)
    : options_(options),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      timerContext_(std::make_unique<QObject>()) {}

// Must run on the main thread: the lambdas queued there test alive_ before they touch the agent,
// and that test holds only if destruction cannot happen beside it. Clearing the flag turns those
// still queued into no-ops.
KeloContentTransferAgent::~KeloContentTransferAgent() {
    *alive_ = false;
    {
        std::lock_guard lock(taskListLock_);
        // Set under the lock so that the thread cannot miss it between testing its wait condition
        // and falling asleep. The shutdown then frees a blocked read.
        quit_ = true;
        if (tcpskt_ >= 0) shutdown(tcpskt_, SHUT_RDWR);
    }
    wake_.notify_all();
    if (transTCPthread_.joinable()) transTCPthread_.join();
    if (skt_ >= 0) safeCloseSocket(skt_);
}

// Seconds on a steady clock, so setting the system time cannot fake or hide a stall. Only
// differences between two values mean anything.
double KeloContentTransferAgent::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

KlE_Control_Status* KeloContentTransferAgent::link() const {
    return options_.link ? options_.link : KlE_Control_Status::defaultObject();
}

// --- Queuing (main thread) ---------------------------------------------------

int32_t KeloContentTransferAgent::performTransfers(const QVariant& tasks) {
    // While a stop is pending, new tasks are refused with 0, and another forced stop is scheduled
    // in case the thread is still blocked.
    if (stopping_) {
        scheduleForceStop();
        return 0;
    }

    bool stalled = false;
    {
        std::lock_guard lock(taskListLock_);
        // Stalled means a connection is open and its last sign of life is older than stallTimeout.
        // A time of 0 means nothing is being measured.
        stalled = tcpskt_ >= 0 && lastTcpProgress_ != 0 &&
                  now() - lastTcpProgress_ > options_.stallTimeout;
        if (stalled) {
            stopping_ = true;
            // Remembers how many tasks belong to the stalled queue, so the thread aborts these and
            // spares those appended later.
            stalledQueue_ = tasksQueued_.size();
        }
    }
    if (stalled) {
        // forceStop() takes the lock itself, so the block above has to release it first.
        forceStop();
        // The new tasks are kept past the stalled queue however late the
        // thread clears it; a moment's wait keeps the next call from meeting
        // the stop still in progress, which refuses it.
        std::unique_lock lock(taskListLock_);
        wake_.wait_for(lock, std::chrono::duration<double>(options_.stallSettle),
                       [this] { return !stopping_; });
    }

    // Made once and kept until the destructor; after a failure the next call tries again.
    // getsockname() tells which port the socket has, and runTransfer() names that port in its
    // requests.
    if (skt_ < 0) {
        skt_ = createSocket(0);
        sockaddr_in sin{};
        socklen_t size = sizeof sin;
        if (skt_ >= 0 && getsockname(skt_, reinterpret_cast<sockaddr*>(&sin), &size) == 0) {
            udp_port_ = ntohs(sin.sin_port);
        }
    }

    QVariantList list;
    if (tasks.typeId() == QMetaType::QVariantMap) {
        list.append(tasks);
    } else if (tasks.typeId() == QMetaType::QVariantList) {
        list = tasks.toList();
    } else {
        // Neither a task nor a list: nothing is queued and the id is not used up.
        return transferID_;
    }

    KlE_Control_Status* servers = link();
    for (const QVariant& item : list) {
        QVariantMap task = item.toMap();
        const KeloObject* master = servers->keloObjectForName(task.value("master").toString());
        // A task whose master is unknown is dropped without an entry in the done list, yet the
        // call still returns an id.
        if (!master) continue;
        QVariantList slaveIps;
        for (const QVariant& name : task.value("slaves").toList()) {
            const KeloObject* slave = servers->keloObjectForName(name.toString());
            if (slave && slave->realEthernetAddress() != 0) {
                slaveIps.append(qint64(slave->realEthernetAddress()));
            }
        }
        // Ports and addresses are copied in here because the server table belongs to the main
        // thread; the transfer thread connects from the dictionary alone.
        task.insert("bftpTcpPort", qint64(master->bftpTcpPort()));
        task.insert("ip_address", qint64(master->realEthernetAddress()));
        task.insert("coll_id", qint64(master->collectionID()));
        task.insert("transfer", qint64(transferID_));
        task.insert("status", qint64(kTransferStatusPending));
        task.insert("slave_ips", slaveIps);
        // Locked per task, not per list: a running thread may start the first task while later
        // ones are still being added.
        std::lock_guard lock(taskListLock_);
        tasksQueued_.append(task);
        queueLength_ += lengthOf(task);
    }
    // The tasks of one call share an id. With transferID_ at 7, a list of two tasks is queued
    // under 7, the call returns 7, and the next call uses 8.
    const int32_t id = transferID_++;
    startThreadIfNeeded();
    wake_.notify_all();
    return id;
}

// The pause travels through the queue as an entry marked by its key, so it begins only after the
// tasks queued before it have ended.
void KeloContentTransferAgent::pauseAndNotify(double seconds, const QVariantMap& info) {
    QVariantMap task = info;
    task.insert("pauseAndNotify", seconds);
    {
        std::lock_guard lock(taskListLock_);
        tasksQueued_.append(task);
    }
    startThreadIfNeeded();
    wake_.notify_all();
}

void KeloContentTransferAgent::resume() {
    {
        std::lock_guard lock(taskListLock_);
        // Ends a pause that is under way. One that starts later is not shortened, since runPause()
        // clears the flag first.
        resumed_ = true;
    }
    wake_.notify_all();
}

void KeloContentTransferAgent::stop() {
    {
        std::lock_guard lock(taskListLock_);
        stopping_ = true;
        // -1 stands for the whole queue as the thread finds it, and replaces a count left by a
        // stall.
        stalledQueue_ = -1;
    }
    scheduleForceStop();
    OmLogNoFlood(kOmLogInfo, "[Content] received STOP\n");
    // Only the thread clears a stop; without it the agent would refuse every
    // later transfer.
    startThreadIfNeeded();
    wake_.notify_all();
}

void KeloContentTransferAgent::scheduleForceStop() {
    // The context object drops a pending timer when the agent is destroyed. stopGrace is in
    // seconds: 2.5 gives 2500 ms.
    QTimer::singleShot(int(options_.stopGrace * 1000), timerContext_.get(),
                       [this] { forceStop(); });
}

void KeloContentTransferAgent::forceStop() {
    // Acts however late its timer fired: a skipped forced stop would leave a
    // blocked task, and with it the whole queue, hanging.
    if (!stopping_) return;
    {
        std::lock_guard lock(taskListLock_);
        // Shut down only: the thread closes the descriptor itself, so that it
        // never reads from a number the system has handed out again.
        if (tcpskt_ >= 0) shutdown(tcpskt_, SHUT_RDWR);
        // The -1 tells the thread that its failed call came from a forced stop and not from the
        // connection; see socketTakenByForceStop().
        tcpskt_ = -1;
    }
    OmLogNoFlood(kOmLogInfo, "[Content] agent force stop\n");
    NotificationCenter::defaultCenter().post(kKeloContentTransferAgentNotification, this,
                                             {{"forceStop", "1"}});
}

void KeloContentTransferAgent::startThreadIfNeeded() {
    // The thread stays joinable until the destructor joins it, so it is started at most once.
    if (!transTCPthread_.joinable()) transTCPthread_ = std::thread([this] { transferTCPthread(); });
}

// --- Progress (main thread) --------------------------------------------------

void KeloContentTransferAgent::tcpProgress(const QVariantMap& progress) {
    {
        std::lock_guard lock(taskListLock_);
        // Also while only the running task is left: a healthy long transfer
        // must not count as stalled when the next task is queued.
        if (!tasksQueued_.isEmpty() || !currentTask_.isEmpty()) lastTcpProgress_ = now();
        taskStatus_ = int32_t(progress.value("status").toLongLong());
        taskName_ = progress.value("name").toString();
        taskProgress_ = progress.value("progress").toFloat();
    }
    // Posted after the lock is released, so that an observer can call the agent's queries, which
    // take the same lock.
    NotificationCenter::defaultCenter().post(kKeloContentTransferAgentNotification, this, progress);
}

// --- The transfer thread -----------------------------------------------------

void KeloContentTransferAgent::transferTCPthread() {
    while (!quit_) {
        // Tested before a task is taken, so a pending stop clears the old queue before anything
        // else is started.
        if (stopping_) {
            std::lock_guard lock(taskListLock_);
            // With a stalled count of 3 and two tasks appended since, the first three are aborted
            // and the two remain. The minimum guards against a queue that has become shorter than
            // the count.
            const qsizetype aborted = stalledQueue_ < 0
                                          ? tasksQueued_.size()
                                          : std::min(stalledQueue_, tasksQueued_.size());
            for (qsizetype i = 0; i < aborted; ++i) {
                QVariantMap task = tasksQueued_.takeFirst().toMap();
                // The minimum keeps the unsigned total from wrapping below zero.
                queueLength_ -= std::min(queueLength_, lengthOf(task));
                task.insert("status", qint64(kTransferStatusAborted));
                tasksDone_.append(task);
            }
            if (tasksQueued_.isEmpty()) queueLength_ = 0;
            stalledQueue_ = -1;
            stopping_ = false;
            lastTcpProgress_ = 0;
            // performTransfers() may be waiting for the stop to be cleared.
            wake_.notify_all();
            continue;
        }

        QVariantMap task;
        {
            std::unique_lock lock(taskListLock_);
            if (tasksQueued_.isEmpty()) {
                wake_.wait_for(lock, std::chrono::duration<double>(options_.idlePoll),
                               [this] { return !tasksQueued_.isEmpty() || stopping_ || quit_; });
                // Goes back to the top even when a task has arrived, so that a stop or the end is
                // looked at first.
                continue;
            }
            task = tasksQueued_.takeFirst().toMap();
            // Leaves the queue and becomes the current task under one lock; otherwise isActive()
            // could report an idle agent in between.
            currentTask_ = task;
            currTaskLength_ = lengthOf(task);
            queueLength_ -= std::min(queueLength_, currTaskLength_);
        }

        if (task.contains("pauseAndNotify")) {
            runPause(task);
            std::lock_guard lock(taskListLock_);
            // A pause ends here without an entry in the done list.
            currentTask_.clear();
            continue;
        }

        // Stays -1 unless runTransfer() hands over an open socket, which endTask() then closes.
        int fd = -1;
        const int reason = runTransfer(task, &fd);
        endTask(fd, reason);
    }
}

void KeloContentTransferAgent::runPause(const QVariantMap& task) {
    const auto ms = int64_t(task.value("pauseAndNotify").toDouble() * 1000);
    OmLogNoFlood(kOmLogDebug, "[Content] agent pause %lld...\n", static_cast<long long>(ms));
    {
        std::lock_guard lock(taskListLock_);
        // Cleared before the notification goes out: an observer that answers with resume() at once
        // would otherwise have its answer wiped.
        resumed_ = false;
    }
    NotificationCenter::defaultCenter().postOnMainThread(kKeloContentTransferAgentPauseNotification,
                                                         this, task);
    {
        std::unique_lock lock(taskListLock_);
        // Ends on resume(), on destruction or when the time is up; a negative time counts as 0. A
        // stop does not end the wait, so it takes effect afterwards.
        wake_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(ms, 0)),
                       [this] { return resumed_ || quit_.load(); });
    }
    OmLogNoFlood(kOmLogDebug, "[Content] agent resumed\n");
}

bool KeloContentTransferAgent::socketTakenByForceStop() const {
    std::lock_guard lock(taskListLock_);
    return tcpskt_ < 0;
}

// Runs one task on the transfer thread and returns an abort reason. The socket is left open in
// `*fd` for endTask(), which closes it together with the shared copy.
int KeloContentTransferAgent::runTransfer(const QVariantMap& task, int* fd) {
    const int s = safesocket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || setKeepAlive(s, "[Content] sender") < 0) return kTransferSocketFailure;
    const auto address = uint32_t(task.value("ip_address").toLongLong());
    {
        std::lock_guard lock(taskListLock_);
        *fd = s;
        // From here on forceStop() and the destructor can reach the socket. The stall clock starts
        // now, so a connect that hangs counts as a stall too.
        tcpskt_ = quit_ ? -1 : s;
        lastTcpProgress_ = now();
    }
    kelo::printf("BFTP socket - address: %s\n", qPrintable(IpAddressString(address)));

    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    sin.sin_port = htons(uint16_t(task.value("bftpTcpPort").toInt()));
    if (connect(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        // Saved before the lock is taken, which may change errno.
        const int error = errno;
        if (socketTakenByForceStop()) return kTransferForceStopped;
        OmLogNoFlood(kOmLogError, "Connect socket failure %d %s", error, strerror(error));
        return kTransferSocketFailure;
    }

    BftpTransferRequest request;
    request.transferID = uint32_t(task.value("transfer").toLongLong());
    request.collectionID = uint8_t(task.value("coll_id").toInt());
    request.bitRate = uint16_t(task.value("bitRate").toInt());
    request.udpPort = uint16_t(udp_port_);
    request.opcode = uint8_t(task.value("opcode").toInt());
    request.content = contentOf(task.value("file"));
    request.receivers = reachableReceivers(task.value("slave_ips").toList());
    // The wait for the receivers also ends, with an empty list, when the agent is being destroyed;
    // that list must not be sent.
    if (quit_) return kTransferStopRequested;
    ssize_t r = writeFully(s, BftpTransferMessage::request(request));

    std::vector<char> buffer(BftpTransferMessage::kMaxReplySize);
    // `r` carries the result of the previous step: first the bytes written, then the body size of
    // the last reply. Accepted replies have at least 56 bytes, which makes it 48 or more.
    for (;;) {
        if (r < 1) return kTransferNothingToRead;
        if (stopping_ || quit_) return kTransferStopRequested;
        if (socketTakenByForceStop()) return kTransferForceStopped;

        // The stream has no message borders, so the 8-byte header is read first to learn how much
        // follows. A length of 120 leaves 112 bytes to read, and the header check has already
        // limited it to the buffer.
        if (!readFully(s, buffer.data(), BftpTransferMessage::kReplyHeaderSize)) {
            return socketTakenByForceStop() ? kTransferForceStopped : kTransferShortHeader;
        }
        uint32_t length = 0;
        if (const int e = BftpTransferMessage::readReplyHeader(buffer.data(), &length)) {
            if (e == kTransferShortBody) {
                OmLogNoFlood(kOmLogWarning, "[Content] BFTP reply length %u refused\n", length);
            }
            return e;
        }
        if (!readFully(s, buffer.data() + BftpTransferMessage::kReplyHeaderSize,
                       length - BftpTransferMessage::kReplyHeaderSize)) {
            return socketTakenByForceStop() ? kTransferForceStopped : kTransferShortBody;
        }
        BftpProgressReply reply;
        if (const int e = BftpTransferMessage::readReply(buffer.data(), length, &reply)) return e;

        taskCount_ = reply.flags;
        // A stop that came during the read makes observers see this reply as aborted.
        const uint32_t status = stopping_ ? kTransferStatusAborted : reply.status;
        QVariantMap taskNow;
        {
            std::lock_guard lock(taskListLock_);
            currentTask_.insert("status", qint64(int32_t(status)));
            // A copy taken under the lock, so the dictionary can be built without holding it.
            taskNow = currentTask_;
        }
        const QVariantMap progress = progressDictionary(reply, status, taskNow);
        // The lambda may run after the agent is gone: it holds its own share of the flag and tests
        // that before using `this`.
        MainThread::runOnMain([this, alive = alive_, progress] {
            if (*alive) tcpProgress(progress);
        });

        // Counts as a normal end, so endTask() keeps the status stored above.
        if (stopping_) return kTransferEndedNormally;
        r = ssize_t(length) - ssize_t(BftpTransferMessage::kReplyHeaderSize);
    }
}

std::vector<uint32_t> KeloContentTransferAgent::reachableReceivers(const QVariantList& addresses) {
    {
        std::lock_guard lock(taskListLock_);
        // Drops the previous task's answer before asking, or the wait below would return it at
        // once.
        receiversAnswer_.reset();
    }
    // The server table belongs to the main thread: ask there, without
    // blocking it.
    MainThread::runOnMain([this, alive = alive_, addresses] {
        if (!*alive) return;
        std::vector<uint32_t> reachable;
        for (const QVariant& a : addresses) {
            // The request has a single byte for the count, so the search ends at 255.
            if (reachable.size() == BftpTransferMessage::kMaxReceivers) break;
            const auto address = uint32_t(a.toLongLong());
            const KeloObject* kelo = link()->keloObjectForAddress(address);
            if (kelo && kelo->address() != 0 && kelo->isReachable()) reachable.push_back(address);
        }
        {
            std::lock_guard lock(taskListLock_);
            receiversAnswer_ = std::move(reachable);
        }
        wake_.notify_all();
    });
    std::unique_lock lock(taskListLock_);
    // There is no time limit, so the main thread must keep running its event loop. quit_ belongs
    // in the condition because the destructor blocks that thread in join(), where the lambda can
    // no longer run.
    wake_.wait(lock, [this] { return receiversAnswer_.has_value() || quit_; });
    return receiversAnswer_.value_or(std::vector<uint32_t>());
}

void KeloContentTransferAgent::endTask(int fd, int reason) {
    QVariantMap task;
    {
        std::lock_guard lock(taskListLock_);
        // Closed and forgotten under one lock: forceStop() could otherwise shut down a number the
        // system has given to another socket.
        if (fd >= 0) close(fd);
        tcpskt_ = -1;
        // A normal end keeps the status of the last reply; other reasons overwrite it.
        if (reason != kTransferEndedNormally) {
            currentTask_.insert("status", qint64(kTransferStatusAborted));
        }
        task = currentTask_;
        tasksDone_.append(currentTask_);
        currentTask_.clear();
    }
    if (reason != kTransferEndedNormally) {
        OmLogNoFlood(kOmLogDebug, "[Content] abortCurrentTask %s\n", qPrintable(describe(task)));
        OmLogNoFlood(kOmLogDebug, "[Content] abortCurrentTask reason: %i\n", reason);
    }
}

// --- Queries -----------------------------------------------------------------

QVariantList KeloContentTransferAgent::tasksQueued() const {
    std::lock_guard lock(taskListLock_);
    return tasksQueued_;
}

QVariantList KeloContentTransferAgent::tasksDone() const {
    std::lock_guard lock(taskListLock_);
    return tasksDone_;
}

bool KeloContentTransferAgent::isActive() const {
    std::lock_guard lock(taskListLock_);
    // Also true during a pause, whose entry is the current task until it ends.
    return !tasksQueued_.isEmpty() || !currentTask_.isEmpty();
}

uint64_t KeloContentTransferAgent::lengthOfQueuedTasksWithValue(const QVariant& value,
                                                                const QString& key) const {
    std::lock_guard lock(taskListLock_);
    uint64_t sum = 0;
    for (const QVariant& queued : tasksQueued_) {
        const QVariantMap task = queued.toMap();
        if (task.value(key) == value) sum += lengthOf(task);
    }
    if (!currentTask_.isEmpty() && currentTask_.value(key) == value) {
        // The running task counts with what is left of it by the last reported progress: 1000
        // bytes at 0.25 add 750.
        sum += uint64_t((1.0 - double(taskProgress_)) * double(lengthOf(currentTask_)));
    }
    return sum;
}

uint64_t KeloContentTransferAgent::queueLengthForTransferID(uint32_t transferID,
                                                            uint32_t mask) const {
    std::lock_guard lock(taskListLock_);
    const auto matches = [&](const QVariantMap& task) {
        // Only the bits set in the mask are compared: with 0xFFFF, id 0x10007 matches 7, and a
        // mask of 0 matches any task.
        return (uint32_t(task.value("transfer").toLongLong()) & mask) == (transferID & mask);
    };
    uint64_t sum = 0;
    for (const QVariant& queued : tasksQueued_) {
        const QVariantMap task = queued.toMap();
        if (matches(task)) sum += lengthOf(task);
    }
    if (!currentTask_.isEmpty() && matches(currentTask_)) {
        sum += uint64_t((1.0 - double(taskProgress_)) * double(lengthOf(currentTask_)));
    }
    return sum;
}

QString KeloContentTransferAgent::description() const {
    std::lock_guard lock(taskListLock_);
    char code[5] = {};
    // Unpacks the status from its high byte down, so the pending code reads "pend". The cast to
    // unsigned keeps the shifts free of sign bits.
    for (int i = 0; i < 4; ++i) code[i] = char(uint32_t(taskStatus_) >> (24 - 8 * i));
    return QString::asprintf("TransferAgent %s (%.4s, %0.3f)", qPrintable(taskName_), code,
                             double(taskProgress_));
}

QString KeloContentTransferAgent::taskName() const {
    std::lock_guard lock(taskListLock_);
    return taskName_;
}

void KeloContentTransferAgent::setTaskName(const QString& name) {
    std::lock_guard lock(taskListLock_);
    taskName_ = name;
}

float KeloContentTransferAgent::taskProgress() const {
    std::lock_guard lock(taskListLock_);
    return taskProgress_;
}

void KeloContentTransferAgent::setTaskProgress(float progress) {
    std::lock_guard lock(taskListLock_);
    // Holds until the next progress report replaces it, and the remaining-length sums use it
    // meanwhile.
    taskProgress_ = progress;
}

int32_t KeloContentTransferAgent::taskStatus() const {
    std::lock_guard lock(taskListLock_);
    return taskStatus_;
}

void KeloContentTransferAgent::setTaskStatus(int32_t status) {
    std::lock_guard lock(taskListLock_);
    taskStatus_ = status;
}

int32_t KeloContentTransferAgent::transferID() const {
    return transferID_;
}

void KeloContentTransferAgent::setTransferID(int32_t id) {
    // Affects the next performTransfers(); queued tasks keep the id they were given.
    transferID_ = id;
}

uint64_t KeloContentTransferAgent::currTaskLength() const {
    std::lock_guard lock(taskListLock_);
    // Keeps the last task's length after that task has ended, until another is taken.
    return currTaskLength_;
}

uint64_t KeloContentTransferAgent::queueLength() const {
    std::lock_guard lock(taskListLock_);
    // Leaves out the running task, whose length was subtracted when it left the queue.
    return queueLength_;
}
