#pragma once

// Holds the file manager's reads of one file (or another of its operations
// on it, such as its file information), as a share that stops answering
// holds them, until released (or the object goes).

#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class HeldRead {
public:
    explicit HeldRead(const QString& file, int32_t heldOp = kRfmOpRead) : gate_(std::make_shared<Gate>()) {
        RemoteFileManager::setReadStepForTests([gate = gate_, file, heldOp](int32_t op, const QString& path) {
            if (op != heldOp || path != file) return 0;
            std::unique_lock lock(gate->mutex);
            ++gate->reached;
            gate->opened.wait(lock, [&] { return gate->open; });
            return 0;
        });
    }
    ~HeldRead() {
        release();
        RemoteFileManager::setReadStepForTests({});
    }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    // How many of the operations reached the hold so far.
    int reached() {
        std::lock_guard lock(gate_->mutex);
        return gate_->reached;
    }

    void release() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->opened.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        int reached = 0;
    };
    std::shared_ptr<Gate> gate_;
};
