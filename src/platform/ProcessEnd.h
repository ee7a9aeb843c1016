#pragma once

// The way out of a process that may hold threads it cannot stop: a look held
// by a share that hangs may never return, and such threads are left running
// on purpose (the folder watch, the root path searches, the file manager's
// workers, the pools). Returning from main() or calling exit() would destroy
// the statics and objects those threads still use under them; this ends the
// process without running any destructor.
//
// The caller does its orderly end first: whatever must be written is written
// or given up and said before it leaves. Any thread.
class ProcessEnd {
public:
    // Flushes every standard stream (the log among them) and ends the
    // process with `status`.
    [[noreturn]] static void leave(int status);
};
