#pragma once

// Where the held workers of a test wait, as on a share that stops
// answering, until the test opens it. A worker on the main thread is not
// held, since the test could then never open the gate: it is counted
// instead, for the test to fail on.

#include "platform/MainThread.h"

#include <condition_variable>
#include <mutex>

class HoldGate {
public:
    // Waits until the gate opens; the answer it was opened with.
    int pass() {
        std::unique_lock lock(mutex_);
        if (MainThread::isMainThread()) {
            ++onMainThread_;
            return 0;
        }
        ++held_;
        opened_.wait(lock, [&] { return open_; });
        return answer_;
    }
    void open(int answer = 0) {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            answer_ = answer;
        }
        opened_.notify_all();
    }
    // How many workers reached the gate.
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // How many reached it on the main thread.
    int onMainThread() const {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int answer_ = 0;
    int held_ = 0;
    int onMainThread_ = 0;
};
