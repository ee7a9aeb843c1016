#pragma once

// Holds back the program's background work started from now on: the pool
// its work runs on (WorkPool) takes no new task until release(). Work that
// would otherwise end before the test got to look at it (a short parse, a
// fast machine) is still waiting then, however fast the machine.
//
// The program's walks that split over the pool take every piece themselves
// when no thread comes, so the main thread is never held by this.

#include "platform/WorkPool.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

class HeldBackWork {
public:
    HeldBackWork() : pool_(WorkPool::pool()), threads_(pool_.maxThreadCount()) {
        pool_.setMaxThreadCount(1);
        // Shared with the task that holds the pool's thread: it may wake
        // after this object is gone.
        pool_.start([state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->holding = true;
            state->released.wait(lock, [&] { return state->release; });
        });
    }
    ~HeldBackWork() { release(); }
    HeldBackWork(const HeldBackWork&) = delete;
    HeldBackWork& operator=(const HeldBackWork&) = delete;

    // Whether the pool's one thread is taken; work started before then may
    // still run.
    bool holding() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->holding;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->release) return;
            state_->release = true;
        }
        state_->released.notify_all();
        pool_.setMaxThreadCount(threads_);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool holding = false;
        bool release = false;
    };
    QThreadPool& pool_;
    const int threads_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};
