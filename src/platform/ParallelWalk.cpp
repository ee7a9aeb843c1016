#include "platform/ParallelWalk.h"

#include "platform/WorkPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// Below this, handing pieces to other threads costs more than it saves.
constexpr size_t kItemsPerPiece = 32768;

struct Walk {
    const std::function<void(int, size_t, size_t)>* piece = nullptr;
    size_t count = 0;
    int pieces = 0;
    std::atomic<int> next{0};
    std::atomic<int> left{0};
    std::atomic<bool> failed{false};
    // The first exception a piece threw, kept under `mutex`.
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable done;

    // Takes pieces until none is left. A thread that comes after the walk
    // ended finds none and never touches `piece`, which is gone by then.
    // Every piece is taken and counted even after one threw (the rest are
    // passed over), so the caller returns only once no thread can still be
    // in `piece`.
    void take() {
        for (int i = next.fetch_add(1); i < pieces; i = next.fetch_add(1)) {
            if (!failed.load()) {
                try {
                    (*piece)(i, count * size_t(i) / size_t(pieces),
                             count * size_t(i + 1) / size_t(pieces));
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!failure) failure = std::current_exception();
                    failed = true;
                }
            }
            if (left.fetch_sub(1) == 1) {
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }
};

// The processors this process may run on (its affinity): a piece beyond
// them only waits for one, and each piece costs what it keeps of its own.
int threads() { return std::clamp(QThread::idealThreadCount(), 1, 8); }

// Only the thread the window waits on splits its walks: a worker's walk
// keeps to its own thread and leaves the pool to the work queued there.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

int ParallelWalk::piecesFor(size_t count, int most) {
    if (count < 2 * kItemsPerPiece || threads() < 2 || !onMainThread()) return 1;
    return int(std::clamp<size_t>(count / kItemsPerPiece, 1, size_t(std::min(most, threads()))));
}

void ParallelWalk::run(size_t count, int pieces,
                       const std::function<void(int index, size_t begin, size_t end)>& piece) {
    if (pieces <= 1) {
        piece(0, 0, count);
        return;
    }
    auto walk = std::make_shared<Walk>();
    walk->piece = &piece;
    walk->count = count;
    walk->pieces = pieces;
    walk->left = pieces;
    const int helpers = std::min(pieces, threads()) - 1;
    for (int h = 0; h < helpers; ++h) WorkPool::run([walk] { walk->take(); });
    walk->take();
    std::unique_lock lock(walk->mutex);
    walk->done.wait(lock, [&] { return walk->left.load() == 0; });
    if (walk->failure) std::rethrow_exception(walk->failure);
}
