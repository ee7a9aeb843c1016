#pragma once

// A share that has stopped answering: an operation on it (a stat, a read),
// standing in for the kernel's wait, calls hang() and is held there until
// comeBack(). Past `letGoAfterMs` it is let go all the same, so that a
// fault fails its case on time instead of holding it until the suite's
// limit. Hooks capture it by shared_ptr: a thread held there may wake after
// the test is over.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class HangingShare {
public:
    static std::shared_ptr<HangingShare> make(int letGoAfterMs = 5000) {
        return std::shared_ptr<HangingShare>(new HangingShare(letGoAfterMs));
    }

    void hang() {
        std::unique_lock hold(lock_);
        ++reached_;
        back_.wait_for(hold, std::chrono::milliseconds(letGoAfterMs_), [&] { return up_; });
    }
    void comeBack() {
        {
            std::lock_guard hold(lock_);
            up_ = true;
        }
        back_.notify_all();
    }
    // How many operations reached the share so far.
    int reached() {
        std::lock_guard hold(lock_);
        return reached_;
    }

private:
    explicit HangingShare(int letGoAfterMs) : letGoAfterMs_(letGoAfterMs) {}

    const int letGoAfterMs_;
    std::mutex lock_;
    std::condition_variable back_;
    bool up_ = false;
    int reached_ = 0;
};
