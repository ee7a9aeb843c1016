#pragma once

// Holds the workers that reach a test hook at one path, as a share that
// stops answering holds them, until released (or the object goes). The hook
// is any `setStepForTests`-like setter taking a `void(const QString&)`. A
// worker on the main thread is not held, since the test could then never
// release it: it is counted instead, for the test to fail on.

#include "platform/MainThread.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class HeldPath {
public:
    using Hook = std::function<void(const QString& path)>;
    using Install = std::function<void(Hook)>;

    HeldPath(Install install, std::function<bool(const QString& path)> matches)
        : gate_(std::make_shared<Gate>()), install_(std::move(install)) {
        install_([gate = gate_, matches = std::move(matches)](const QString& path) {
            if (!matches(path)) return;
            std::unique_lock lock(gate->mutex);
            if (MainThread::isMainThread()) {
                ++gate->onMainThread;
                return;
            }
            ++gate->held;
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }
    ~HeldPath() {
        release();
        install_({});
    }
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;

    void release() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->opened.notify_all();
    }
    // How many workers reached the path.
    int held() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->held;
    }
    // How many reached it on the main thread.
    int onMainThread() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->onMainThread;
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        int held = 0;
        int onMainThread = 0;
    };
    std::shared_ptr<Gate> gate_;
    Install install_;
};
