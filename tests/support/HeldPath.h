#pragma once

// Holds the workers that reach a test hook at one path, as a share that
// stops answering holds them, until released (or the object goes). The hook
// is any `setStepForTests`-like setter taking a `void(const QString&)`. A
// worker on the main thread is not held, since the test could then never
// release it: it is counted instead, for the test to fail on.

#include "support/HoldGate.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

class HeldPath {
public:
    using Hook = std::function<void(const QString& path)>;
    using Install = std::function<void(Hook)>;

    HeldPath(Install install, std::function<bool(const QString& path)> matches)
        : gate_(std::make_shared<HoldGate>()), install_(std::move(install)) {
        install_([gate = gate_, matches = std::move(matches)](const QString& path) {
            if (matches(path)) gate->pass();
        });
    }
    ~HeldPath() {
        release();
        install_({});
    }
    HeldPath(const HeldPath&) = delete;
    HeldPath& operator=(const HeldPath&) = delete;

    void release() { gate_->open(); }
    // How many workers reached the path.
    int held() const { return gate_->held(); }
    // How many reached it on the main thread.
    int onMainThread() const { return gate_->onMainThread(); }

private:
    std::shared_ptr<HoldGate> gate_;
    Install install_;
};
