#pragma once

// Page faults taken by the process so far: the cold benchmarks report how
// many their timed part took, which is where a first call's time went.
#include <sys/resource.h>

inline long benchPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}
