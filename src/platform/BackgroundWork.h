#pragma once

#include <QMetaObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Long work (reading and parsing a large file) taken off the main thread so
// that the window, the tick and the server link keep running while it goes.
//
// The work runs on a pool thread and sees only what it was given; it reports
// a progress fraction and polls canceled(). Its outcome reaches `done` on the
// main thread, exactly once, after the work has returned: the caller applies
// the result there in one step, so whatever it edits is untouched until then.
// After cancel() the outcome is Canceled whatever the work produced, so a
// late result is never applied. An exception thrown by the work, or an error
// it reports with fail(), arrives as Failed with its text.
//
// Work that may hang in the kernel (a file on a share that stopped
// answering, a path another program chose) runs on a thread of its own
// (Thread::Own): it holds none of the pool's threads, nothing waits for it
// at the end of the program, and cancel() hands Canceled to `done` on the
// next turn of the main loop without waiting for the work, which is left to
// end on its own. Such work checks canceled() before each step that cannot
// be taken back (a file replaced) and leaves it undone once it is set.
//
// Without an application object (command-line tools, fuzzing) there is no
// main loop to come back to: start() runs the work and hands its outcome to
// `done` before it returns, on the calling thread, so `done` never runs on a
// thread other than its owner's.
//
// start(), cancel() and the done callback: main thread. progress(),
// canceled(), setProgress() and fail(): any thread (atomics and a mutex).
class BackgroundWork : public std::enable_shared_from_this<BackgroundWork> {
public:
    enum class Outcome { Finished, Canceled, Failed };

    enum class Thread { Pool, Own };

    using Work = std::function<void(BackgroundWork& work)>;
    using Done = std::function<void(Outcome outcome, const QString& error)>;

    static std::shared_ptr<BackgroundWork> start(Work work, Done done, Thread thread = Thread::Pool);
    ~BackgroundWork();

    void cancel();
    bool canceled() const { return canceled_.load(std::memory_order_relaxed); }

    // 0..1; values outside are held to it.
    void setProgress(double fraction);
    double progress() const { return progress_.load(std::memory_order_relaxed); }
    // Whether the work has told a share yet: until then it runs without a
    // known length, and a bar shows that it runs rather than a share of 0.
    bool hasProgress() const { return progressed_.load(std::memory_order_relaxed); }

    // Ends the work as failed with `error` (the work should return after it).
    void fail(const QString& error);

    // True until `done` has returned.
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // The error of work that ran out of memory, as the operator reads it
    // after "Reason:"; work that finds memory short another way reports it
    // with this text too, so that it is told as such.
    static QString notEnoughMemory();

private:
    BackgroundWork(Work work, Done done, Thread thread);
    void run();
    QString error();
    Outcome outcome();
    void deliver(Outcome outcome, const QString& error);

    Work work_;
    Done done_;
    std::atomic<bool> canceled_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<bool> progressed_{false};
    std::atomic<bool> running_{true};
    const Thread thread_;
    bool delivered_ = false;  // main thread
    QMetaObject::Connection quitConnection_;  // main thread
    std::mutex errorLock_;  // guards error_
    QString error_;
};
