#pragma once

#include "foundation/VTaskManager.h"

#include <sys/types.h>

// "Continue" in "Open New Instance?": the running copy `other` is asked to
// quit as its own Quit command does, and waited for, with a window saying
// what for, until every thread of it has ended. It is ended only when this
// launch's operator says so, asked once it has said nothing for
// `notRespondingMs` (or, once quitting, has not ended for twice that), as a
// desktop asks about a program that does not respond.
class VOtherCopyWait {
public:
    VOtherCopyWait(VTaskManagerUI& ui, pid_t other, int notRespondingMs);
    // Relaunched once the copy is gone (relaunchNow asked), KeptOpen or
    // Replaced (each said in a window).
    VTaskManager::OtherApp run();
    // True once the process `pid` has ended, every thread of it, waiting up
    // to `ms` for it.
    static bool processEndsWithin(pid_t pid, int ms);

private:
    VTaskManagerUI& ui_;
    pid_t other_;
    int notRespondingMs_;
};
