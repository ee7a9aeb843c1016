#pragma once

// Page faults taken by the process so far: the cold benchmarks report how
// many their timed part took, which is where a first call's time went.
#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>

inline long benchPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The process's time in the kernel so far, in microseconds: what page faults
// cost shows here rather than in their count.
inline double benchSystemMicros() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) * 1e6 + double(usage.ru_stime.tv_usec);
}

// The process's resident memory now, in bytes (0 where it cannot be read):
// repeated actions report how much each left behind.
inline long benchResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
