#include "platform/BackgroundWork.h"

#include "platform/MainThread.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>
#include <utility>

std::shared_ptr<BackgroundWork> BackgroundWork::start(Work work, Done done, Thread thread) {
    std::shared_ptr<BackgroundWork> self(new BackgroundWork(std::move(work), std::move(done), thread));
    // Without an application there is no main loop to come back to: a pool
    // thread would run `done` while its owner may be going away on the
    // starting thread. The work and its outcome stay on the caller's thread.
    auto* app = QCoreApplication::instance();
    if (!app) {
        self->run();
        self->deliver(self->outcome(), self->error());
        return self;
    }
    // The thread holds the work alive until its outcome is delivered.
    auto body = [self] {
        self->run();
        // With the application gone the program is ending, and nothing is
        // left on the main thread to take the outcome.
        if (QCoreApplication::instance())
            MainThread::runOnMain([self, outcome = self->outcome(), error = self->error()] {
                self->deliver(outcome, error);
            });
    };
    if (thread == Thread::Own) {
        // Nothing waits for this thread at the end: a write the operator
        // asked for runs on while the program quits, and one held by a dead
        // share does not hold the quitting.
        std::thread([body = std::move(body)] {
            ProcessHeap::enlistThread();
            body();
        }).detach();
        return self;
    }
    // Quitting waits for the pool, so work still running is told to stop.
    std::weak_ptr<BackgroundWork> weak = self;
    self->quitConnection_ = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
        if (auto alive = weak.lock()) alive->cancel();
    });
    WorkPool::run(std::move(body));
    return self;
}

BackgroundWork::BackgroundWork(Work work, Done done, Thread thread)
    : work_(std::move(work)), done_(std::move(done)), thread_(thread) {}

BackgroundWork::~BackgroundWork() = default;

void BackgroundWork::cancel() {
    if (canceled_.exchange(true, std::memory_order_relaxed)) return;
    // Work on a thread of its own may be held by the kernel for good: its
    // outcome is not waited for. Handed over on the next turn of the loop,
    // not from inside the caller (a window's Cancel, which `done` closes).
    if (thread_ == Thread::Own && QCoreApplication::instance())
        MainThread::runOnMain([self = shared_from_this()] { self->deliver(Outcome::Canceled, QString()); });
}

void BackgroundWork::setProgress(double fraction) {
    progress_.store(std::clamp(fraction, 0.0, 1.0), std::memory_order_relaxed);
    progressed_.store(true, std::memory_order_relaxed);
}

void BackgroundWork::fail(const QString& error) {
    std::lock_guard<std::mutex> hold(errorLock_);
    if (error_.isEmpty()) error_ = error.isEmpty() ? QStringLiteral("The work failed.") : error;
}

void BackgroundWork::run() {
    try {
        work_(*this);
    } catch (const std::bad_alloc&) {
        // Said to the operator as the reason a document was not opened.
        fail(notEnoughMemory());
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(QStringLiteral("The work failed with an unknown error."));
    }
    // The work's captures (the parsed result among them) stay with the
    // caller's done callback; the function object itself is dropped here.
    work_ = nullptr;
}

QString BackgroundWork::notEnoughMemory() { return QStringLiteral("not enough memory"); }

QString BackgroundWork::error() {
    std::lock_guard<std::mutex> hold(errorLock_);
    return error_;
}

BackgroundWork::Outcome BackgroundWork::outcome() { return error().isEmpty() ? Outcome::Finished : Outcome::Failed; }

void BackgroundWork::deliver(Outcome outcome, const QString& error) {
    if (std::exchange(delivered_, true)) return;
    if (canceled()) outcome = Outcome::Canceled;
    {
        Done done = std::move(done_);
        done_ = nullptr;
        QObject::disconnect(quitConnection_);
        // Still running while `done` applies the outcome: `done` may turn
        // the event loop (a progress window redraws what it covered), and
        // whatever asks from there must not take the work for applied and
        // start another that `done` then overwrites.
        if (done) done(outcome, outcome == Outcome::Failed ? error : QString());
        running_.store(false, std::memory_order_release);
    }
    // Long work leaves large parsed data behind (applied, or dropped on
    // cancel); its pages go back to the system with the callback's captures,
    // from a pool thread: the trim walks the whole heap, a quarter second
    // after a document of half a million fixtures.
    WorkPool::run([] { ProcessHeap::release(); });
}
