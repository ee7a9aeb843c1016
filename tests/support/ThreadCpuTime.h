#pragma once

#include <ctime>

// The calling thread's own processor time in milliseconds: another
// program's load on the machine does not add to it.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
