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

    using Work = std::function<void(BackgroundWork& work)>;
    using Done = std::function<void(Outcome outcome, const QString& error)>;

    static std::shared_ptr<BackgroundWork> start(Work work, Done done);
    ~BackgroundWork();

    void cancel();
    bool canceled() const { return canceled_.load(std::memory_order_relaxed); }

    // 0..1; values outside are held to it.
    void setProgress(double fraction);
    double progress() const { return progress_.load(std::memory_order_relaxed); }

    // Ends the work as failed with `error` (the work should return after it).
    void fail(const QString& error);

    // True until `done` has returned.
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

private:
    BackgroundWork(Work work, Done done);
    void run();
    QString error();
    Outcome outcome();
    void deliver(Outcome outcome, const QString& error);

    Work work_;
    Done done_;
    std::atomic<bool> canceled_{false};
    std::atomic<double> progress_{0.0};
    std::atomic<bool> running_{true};
    QMetaObject::Connection quitConnection_;  // main thread
    std::mutex errorLock_;  // guards error_
    QString error_;
};
