#pragma once

// How long the program kept its window from answering: the longest stretch
// between two turns of the event loop (a short timer's ticks), less the time
// the main thread spent waiting for a processor within it. On a machine kept
// busy by other work the kernel can leave a ready thread unscheduled for a
// second or more; that is the machine's doing, not the program's, while time
// the program spends working, sleeping or waiting on a lock or a worker
// still counts in full. In the checked build (AddressSanitizer), which runs
// everything some times slower, the time is told as the program built for
// use would take it, so that the same bounds hold there.

#include "support/CheckedBuild.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kelo::test {

// Nanoseconds the calling thread has run on a processor and waited on a run
// queue since it started (0 where the kernel does not say).
struct ThreadSchedTimes {
    int64_t onCpuNs = 0;
    int64_t waitNs = 0;
};

inline ThreadSchedTimes threadSchedTimes() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (!file) return {};
    unsigned long long onCpu = 0, waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &onCpu, &waiting);
    std::fclose(file);
    return read == 2 ? ThreadSchedTimes{int64_t(onCpu), int64_t(waiting)} : ThreadSchedTimes{};
}

inline int64_t runQueueWaitNs() { return threadSchedTimes().waitNs; }

// Milliseconds since a mark, less the main thread's wait for a processor
// meanwhile. Marked and read on the main thread.
class AnsweringClock {
public:
    AnsweringClock() { restart(); }
    void restart() {
        clock_.start();
        waited_ = runQueueWaitNs();
    }
    qint64 elapsed() const {
        const qint64 waitedMs = (runQueueWaitNs() - waited_) / 1000000;
        return std::max<qint64>(0, clock_.elapsed() - waitedMs) / kCheckedSlowdown;
    }

private:
    QElapsedTimer clock_;
    int64_t waited_ = 0;
};

class MainThreadBlockProbe {
public:
    explicit MainThreadBlockProbe(int intervalMs = 5) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, sinceTick_.elapsed());
            sinceTick_.restart();
        });
        start();
    }
    // Starts counting afresh.
    void start() {
        sinceTick_.restart();
        longest_ = 0;
        timer_.start();
    }
    // The longest stretch so far, the one still running included.
    qint64 longest() const { return std::max(longest_, sinceTick_.elapsed()); }
    // The longest stretch so far; counting starts afresh.
    qint64 takeLongest() {
        const qint64 gap = longest();
        start();
        return gap;
    }

private:
    QTimer timer_;
    AnsweringClock sinceTick_;
    qint64 longest_ = 0;
};

}  // namespace kelo::test
