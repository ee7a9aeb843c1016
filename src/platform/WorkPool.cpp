#include "platform/WorkPool.h"

#include "platform/ProcessHeap.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace {

struct Pool {
    Pool() {
        // A file transfer the main thread waits for shares the pool with
        // parses that run for seconds: it gets a thread of its own even on a
        // machine of two cores.
        threads.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    }
    QThreadPool threads;
};

}  // namespace

QThreadPool& WorkPool::pool() {
    // Destroyed with the program's other statics; its destructor waits for
    // the work still running, which the end of the program told to stop.
    static Pool pool;
    return pool.threads;
}

void WorkPool::run(std::function<void()> fn) {
    pool().start([fn = std::move(fn)] {
        ProcessHeap::enlistThread();
        fn();
    });
}

void WorkPool::waitForDone() { pool().waitForDone(); }
