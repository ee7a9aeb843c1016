#pragma once

// Holds the atomic writer's writes of one file at one of its steps, as a
// share that stops answering holds them, until released (or the object
// goes). A write that reaches the step on the main thread is not held, since
// the test could then never release it: it is counted instead, for the test
// to fail on.

#include "platform/AtomicFileWriter.h"
#include "platform/MainThread.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class HeldWrite {
public:
    explicit HeldWrite(const QString& file, AtomicFileWriter::Step step = AtomicFileWriter::Step::Open)
        : gate_(std::make_shared<Gate>()) {
        AtomicFileWriter::setStepForTests(
            [gate = gate_, target = QFileInfo(file).absoluteFilePath(), step](AtomicFileWriter::Step at,
                                                                              const QString& path) {
                if (at != step || path != target) return 0;
                if (MainThread::isMainThread()) {
                    ++gate->onMainThread;
                    return 0;
                }
                std::unique_lock lock(gate->mutex);
                ++gate->held;
                gate->opened.wait(lock, [&] { return gate->open; });
                return gate->answer;
            });
    }
    ~HeldWrite() {
        release();
        AtomicFileWriter::setStepForTests({});
    }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    // Lets the held writes go on; a non-zero `error` fails their step with
    // that errno, as a share that went away would.
    void release(int error = 0) {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
            gate_->answer = error;
        }
        gate_->opened.notify_all();
    }
    // How many writes reached the step on a worker.
    int held() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->held;
    }
    // How many reached it on the main thread.
    int onMainThread() const { return gate_->onMainThread.load(); }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        int answer = 0;
        int held = 0;
        std::atomic<int> onMainThread{0};
    };
    std::shared_ptr<Gate> gate_;
};
