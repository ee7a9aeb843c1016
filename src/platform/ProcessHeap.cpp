#include "platform/ProcessHeap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace {

#if defined(__GLIBC__)
constexpr size_t kMappedFrom = 16 << 20;
constexpr size_t kKeptFreed = 32 << 20;
constexpr size_t kHugePage = 2 << 20;

// Grows the heap at start-up by what it may keep anyway (kKeptFreed),
// untouched, and asks for huge pages in it, so that the first large piece of
// work (opening a big document, an import) faults its pages in 2 MiB at a
// time instead of 4 KiB. Only this range: the heap's later growth and the
// pages it hands back and takes again stay in 4 KiB pages. In a virtual
// machine a huge page the host has not backed yet costs milliseconds to
// fault in, while 4 KiB pages come back already backed from earlier work;
// with all growth in huge pages a 100,000-row import spent a third of its
// time in the kernel.
void growInHugePages() {
    if (!ProcessHeap::hugePagesOnRequest() || mallopt(M_TOP_PAD, int(kKeptFreed)) != 1) return;
    // Under kMappedFrom, so from the heap: the heap grows by it and the pad.
    void* probe = std::malloc(kHugePage);
    if (!probe) return;
    const uintptr_t from = (uintptr_t(probe) + kHugePage - 1) & ~(kHugePage - 1);
    std::free(probe);
    // Read after the free, which trims the probe's own size off the top:
    // a range past the end is refused.
    const uintptr_t to = uintptr_t(sbrk(0)) & ~(kHugePage - 1);
    if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
#endif

}  // namespace

bool ProcessHeap::hugePagesOnRequest() {
#if defined(__GLIBC__)
    FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    return std::strstr(text, "[always]") || std::strstr(text, "[madvise]");
#else
    return false;
#endif
}

bool ProcessHeap::configure() {
#if defined(__GLIBC__)
    // Setting either one ends the library's own adaptation of both, so both
    // are set.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, int(kMappedFrom)) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, int(kKeptFreed)) == 1;
    // No fast bins: their chunks are merged all at once by the next request
    // of a kilobyte or more (any list's or text's growth), which after an
    // import or refresh dropped tens of thousands of dictionary nodes was a
    // walk over all of them, scattered through memory, on the next edit.
    // Freed nodes are merged as they are freed instead.
    mallopt(M_MXFAST, 0);
    if (mapped && trimmed) growInHugePages();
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
