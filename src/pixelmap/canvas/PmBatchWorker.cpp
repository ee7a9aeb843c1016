#include "pixelmap/canvas/PmBatchWorker.h"

#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/canvas/PmFixtureBatch.h"
#include "pixelmap/canvas/PmFixtureDrawing.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <utility>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

PmBatchWorker::PmBatchWorker(QObject* receiver, Landed landed)
    : receiver_(receiver), landed_(std::move(landed)) {}

PmBatchWorker::~PmBatchWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        queue_.clear();
        cancel_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PmBatchWorker::request(std::vector<Snapshot> wanted) {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        bool keep = false;
        for (Snapshot& s : wanted) {
            if (s == building_) {
                keep = true;
                continue;
            }
            queue_.push_back(std::move(s));
        }
        if (building_ && !keep) cancel_ = true;
        if (!thread_.joinable() && !queue_.empty()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

bool PmBatchWorker::busy() const {
    std::lock_guard lock(mutex_);
    return building_ || !queue_.empty();
}

void PmBatchWorker::run() {
#ifdef __linux__
    // The build gives way to the window's own threads (and the software
    // rasteriser's): on few cores, a build at the same priority slowed the
    // frames it was meant to spare. Only a wish: refused, it runs as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        building_ = std::move(queue_.front());
        queue_.pop_front();
        cancel_ = false;
        const Snapshot snapshot = building_;
        lock.unlock();
        auto batch = std::make_shared<PmFixtureBatch>();
        // Room for a quad a pixel, the usual case; marks grow it.
        batch->reserve(4 * snapshot->pixelCount + 64);
        bool built = PmFixtureDrawing::build(*batch, *snapshot,
                                             PmFixtureDrawing::Hidden::WhenStacked, &cancel_);
        Batch overview;
        if (built && batch->vertexCount() > kCoarseAbove) {
            overview = batch->coarse(kCoarseCells, &cancel_);
            if (!overview) built = false;
        }
        lock.lock();
        building_.reset();
        if (!built || quit_) continue;
        handOver({snapshot, std::move(batch), std::move(overview)});
    }
}

void PmBatchWorker::handOver(Finished finished) {
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->finished.push_back(std::move(finished));
        if (std::exchange(mailbox_->posted, true)) return;
    }
    // Queued to the receiver's thread; dropped with the receiver when it is
    // gone before the event is delivered.
    QMetaObject::invokeMethod(
        receiver_,
        [landed = landed_, mailbox = mailbox_] {
            std::vector<Finished> all;
            {
                std::lock_guard lock(mailbox->mutex);
                all.swap(mailbox->finished);
                mailbox->posted = false;
            }
            for (const Finished& f : all) landed(f.snapshot, f.batch, f.overview);
        },
        Qt::QueuedConnection);
}
