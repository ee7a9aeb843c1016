#include "platform/ProcessHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool ProcessHeap::configure() {
#if defined(__GLIBC__)
    constexpr int kMappedFrom = 16 << 20;
    constexpr int kKeptFreed = 32 << 20;
    // Setting either one ends the library's own adaptation of both, so both
    // are set.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kMappedFrom) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kKeptFreed) == 1;
    return mapped && trimmed;
#else
    return true;
#endif
}

void ProcessHeap::release() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
