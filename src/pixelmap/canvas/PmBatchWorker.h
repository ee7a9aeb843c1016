#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class PmContextSnapshot;
class PmFixtureBatch;
class QObject;

// Builds contexts' fixture arrays on a thread of its own, one context after
// the other, and hands each finished batch to the receiver's thread with the
// snapshot it was built from (and, for a large one, its coarse copy for the
// overview map): those finished meanwhile go over together, in the order
// built, so that thousands of small contexts cost the receiver's thread one
// event and not thousands. A new request replaces what was still to be
// built; the context being built goes on only when it is still asked for.
// Requests and the destructor on the receiver's thread (the destructor stops
// the build at its next check and waits for the thread). The receiver
// outlives the worker.
class PmBatchWorker {
public:
    using Snapshot = std::shared_ptr<const PmContextSnapshot>;
    using Batch = std::shared_ptr<PmFixtureBatch>;
    // The batch, and for a batch of more than kCoarseAbove vertices its
    // coarse copy for the overview (else null).
    using Landed = std::function<void(const Snapshot&, const Batch&, const Batch& overview)>;

    // Vertices above which a batch is drawn coarse into the overview map,
    // and the coarse copy's cells along its longer side: a few times as
    // fine as the map is wide on any screen.
    static constexpr size_t kCoarseAbove = 4 * 65536;
    static constexpr int kCoarseCells = 512;

    PmBatchWorker(QObject* receiver, Landed landed);
    ~PmBatchWorker();
    PmBatchWorker(const PmBatchWorker&) = delete;
    PmBatchWorker& operator=(const PmBatchWorker&) = delete;

    void request(std::vector<Snapshot> wanted);
    // Whether a build is queued or running.
    bool busy() const;

private:
    // Built and not yet handed over; shared with the event that hands them
    // over, which may be delivered after the worker is gone.
    struct Finished {
        Snapshot snapshot;
        Batch batch;
        Batch overview;
    };
    struct Mailbox {
        std::mutex mutex;
        std::vector<Finished> finished;
        bool posted = false;
    };
    void run();
    void handOver(Finished finished);

    // Outlives the worker.
    QObject* receiver_;
    Landed landed_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Snapshot> queue_;
    Snapshot building_;
    std::atomic<bool> cancel_{false};
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    bool quit_ = false;
    std::thread thread_;
};
