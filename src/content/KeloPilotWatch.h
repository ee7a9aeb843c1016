#pragma once

#include <QString>

#include <functional>
#include <memory>

// What is known of the companion program, Kelo Pilot: the program its own
// preferences name ("lastLaunchPath") and how many copies of it run.
// Finding out reads a file the companion wrote (a FIFO may stand there) and
// resolves a path it chose (on a share that may hang), so it never happens
// on the main thread: a look runs on a thread of its own, the main thread
// keeps the last answer and hears the next. A look still under way is
// joined rather than doubled, so a share that hangs holds one thread, not
// one per menu opened. Main thread only.
class KeloPilotWatch {
public:
    struct Found {
        QString launchPath;
        int running = 0;
    };

    explicit KeloPilotWatch(QString preferencesPath);
    ~KeloPilotWatch();
    KeloPilotWatch(const KeloPilotWatch&) = delete;
    KeloPilotWatch& operator=(const KeloPilotWatch&) = delete;

    // The last answer; none running until the first one comes.
    const Found& lastFound() const;
    // Looks again; `then`, when given, hears the answer on the main thread
    // (never from inside this call).
    void look(std::function<void(const Found&)> then = {});

    // The look itself, on the calling thread, waiting as long as the file
    // system does; `why`, when given, says why the preferences were not
    // read (empty when they were, or are not there). Any thread.
    static Found lookNow(const QString& preferencesPath, QString* why = nullptr);

private:
    struct State;
    std::shared_ptr<State> state_;
};
