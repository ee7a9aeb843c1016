#pragma once

#include <functional>

class QThreadPool;

// The threads of the program's own long work: parses, imports, file
// transfers, and the frees and heap trims that follow them.
//
// Qt's global pool is left to Qt: its raster engine splits large fills over
// that pool and waits for them on the main thread, so a parse sitting there
// held every paint until the parse ended. Nothing of the program runs there.
class WorkPool {
public:
    static QThreadPool& pool();
    // Queues `fn`; returns at once.
    static void run(std::function<void()> fn);
    // Returns once every queued and running function has returned (tests, and
    // the end of the program).
    static void waitForDone();
};
