#pragma once

#include "platform/LastAnswer.h"

#include <QString>

#include <functional>

// What is known of the companion program, Kelo Pilot: the program its own
// preferences name ("lastLaunchPath") and how many copies of it run.
// Finding out reads a file the companion wrote (a FIFO may stand there) and
// resolves a path it chose (on a share that may hang), so it is a
// LastAnswer: asked on a thread of its own, one look at a time. Main thread
// only.
class KeloPilotWatch {
public:
    struct Found {
        QString launchPath;
        int running = 0;
    };

    explicit KeloPilotWatch(const QString& preferencesPath);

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
    LastAnswer<Found> last_;
};
