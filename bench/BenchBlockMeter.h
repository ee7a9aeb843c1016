#pragma once

// How long a benchmark's step kept the main thread from answering: the
// longest stretch between two ticks of a short timer, with the processor
// time the thread took of its own in a stretch and the time it waited for a
// processor apart (the wait is the machine's doing, the own time the
// program's).
#include "support/MainThreadBlockProbe.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <string>

// A counter's name: `what` after `prefix` ("import", "longestMs" gives
// "importLongestMs"), or `what` alone.
inline std::string benchCounterName(const std::string& prefix, std::string what) {
    if (prefix.empty()) return what;
    what[0] = char(std::toupper(static_cast<unsigned char>(what[0])));
    return prefix + what;
}

// The longest stretch the main thread did not answer a timer of `interval`
// ms, from start() on: its wall time, and apart the most time of its own a
// stretch took on a processor and the time the longest one waited for a
// processor (a machine busy with other work leaves a ready thread waiting;
// that is not the program's doing).
class BenchBlockMeter {
public:
    struct Stretch {
        double wallMs = 0, cpuMs = 0, waitMs = 0;
    };

    explicit BenchBlockMeter(int interval = 5) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        lastSched_ = kelo::test::threadSchedTimes();
        longest_ = mostCpu_ = {};
        timer_.start();
    }
    // The longest so far, the stretch still running included (ms of wall time).
    qint64 longest() const { return qint64(std::max(longest_.wallMs, running().wallMs)); }
    // The stretch of the longest wall time, with its own CPU and wait.
    Stretch longestStretch() const {
        const Stretch now = running();
        return now.wallMs > longest_.wallMs ? now : longest_;
    }
    // The most own CPU time of one stretch (ms).
    double mostCpuMs() const { return std::max(mostCpu_.cpuMs, running().cpuMs); }
    // Stops counting; the stretch still running counts too.
    qint64 stop() {
        tick();
        timer_.stop();
        return longest();
    }
    qint64 elapsed() const { return clock_.elapsed(); }
    // longestMs, longestCpuMs and longestWaitMs, each name after `prefix`
    // ("import" gives importLongestMs).
    template <typename State>
    void report(State& state, const std::string& prefix = {}) const {
        state.counters[benchCounterName(prefix, "longestMs")] = double(longest());
        state.counters[benchCounterName(prefix, "longestCpuMs")] = mostCpuMs();
        state.counters[benchCounterName(prefix, "longestWaitMs")] = longestStretch().waitMs;
    }

private:
    Stretch running() const {
        if (!clock_.isValid()) return {};
        const kelo::test::ThreadSchedTimes now = kelo::test::threadSchedTimes();
        return {double(clock_.nsecsElapsed()) / 1e6 - double(last_),
                double(now.onCpuNs - lastSched_.onCpuNs) / 1e6,
                double(now.waitNs - lastSched_.waitNs) / 1e6};
    }
    void tick() {
        const Stretch s = running();
        if (s.wallMs > longest_.wallMs) longest_ = s;
        if (s.cpuMs > mostCpu_.cpuMs) mostCpu_ = s;
        last_ = double(clock_.nsecsElapsed()) / 1e6;
        lastSched_ = kelo::test::threadSchedTimes();
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    kelo::test::ThreadSchedTimes lastSched_;
    Stretch longest_, mostCpu_;
};
