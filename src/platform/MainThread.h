#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

// Hand-off of work to the Qt main thread (the thread of the
// QCoreApplication). Without an application object there is no event loop to
// hand to, and the work runs inline on the calling thread.
class MainThread {
public:
    static bool isMainThread();
    // Queued: returns at once; the work runs on a later pass of the event loop.
    static void runOnMain(std::function<void()> fn);
    // Blocking: returns after the work ran. On the main thread it runs inline.
    static void runOnMainAndWait(std::function<void()> fn);

    // While one lives, the main thread carries out its operator's command
    // without turning the event loop (a large document written before the
    // program quits): its silence meanwhile is work, not a hang, and
    // whoever vouches for the program from another thread may answer for
    // it. Scopes nest. Main thread only.
    class OperatorWork {
    public:
        OperatorWork() {
            if (count_ == 0) began_ = now();
            ++count_;
        }
        ~OperatorWork() { --count_; }
        OperatorWork(const OperatorWork&) = delete;
        OperatorWork& operator=(const OperatorWork&) = delete;
        // Any thread.
        static bool running() { return count_.load() > 0; }
        // How long the outermost scope has lived, in milliseconds; 0 when
        // none does. Any thread.
        static int64_t runningMs() { return running() ? std::max<int64_t>(now() - began_, 0) : 0; }

    private:
        static int64_t now() {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }
        static inline std::atomic<int> count_{0};
        static inline std::atomic<int64_t> began_{0};
    };
};
