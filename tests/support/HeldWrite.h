#pragma once

// Holds the atomic writer's writes of one file at one of its steps, as a
// share that stops answering holds them, until released (or the object
// goes). A write that reaches the step on the main thread is not held, since
// the test could then never release it: it is counted instead, for the test
// to fail on.

#include "platform/AtomicFileWriter.h"
#include "support/HoldGate.h"

#include <QFileInfo>
#include <QString>

#include <memory>

class HeldWrite {
public:
    explicit HeldWrite(const QString& file, AtomicFileWriter::Step step = AtomicFileWriter::Step::Open)
        : gate_(std::make_shared<HoldGate>()) {
        AtomicFileWriter::setStepForTests(
            [gate = gate_, target = QFileInfo(file).absoluteFilePath(), step](AtomicFileWriter::Step at,
                                                                              const QString& path) {
                return at == step && path == target ? gate->pass() : 0;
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
    void release(int error = 0) { gate_->open(error); }
    // How many writes reached the step on a worker.
    int held() const { return gate_->held(); }
    // How many reached it on the main thread.
    int onMainThread() const { return gate_->onMainThread(); }

private:
    std::shared_ptr<HoldGate> gate_;
};
