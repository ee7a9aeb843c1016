#pragma once

// Holds the file manager's reads of one file (or another of its operations
// on it, such as its file information), as a share that stops answering
// holds them, until released (or the object goes). One on the main thread
// is not held, since the test could then never release it.

#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "support/HoldGate.h"

#include <QString>

#include <memory>

class HeldRead {
public:
    explicit HeldRead(const QString& file, int32_t heldOp = kRfmOpRead) : gate_(std::make_shared<HoldGate>()) {
        RemoteFileManager::setReadStepForTests([gate = gate_, file, heldOp](int32_t op, const QString& path) {
            if (op == heldOp && path == file) gate->pass();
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
    int reached() { return gate_->held(); }

    void release() { gate_->open(); }

private:
    std::shared_ptr<HoldGate> gate_;
};
