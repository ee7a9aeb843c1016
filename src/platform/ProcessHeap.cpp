#include "platform/ProcessHeap.h"

// The settings and trims below are the C library's heap's. A checked build
// (AddressSanitizer, ThreadSanitizer, MemorySanitizer) puts an allocator of
// its own in its place: that heap is then never set up, and trimming it from
// two threads at once read through its unset arenas.
#if defined(__GLIBC__)
#define KELO_C_LIBRARY_HEAP 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#undef KELO_C_LIBRARY_HEAP
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#undef KELO_C_LIBRARY_HEAP
#endif

#if defined(KELO_C_LIBRARY_HEAP)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>
#endif

namespace {

#if defined(KELO_C_LIBRARY_HEAP)
constexpr size_t kMappedFrom = 16 << 20;
constexpr size_t kKeptFreed = 32 << 20;
constexpr size_t kHugePage = 2 << 20;
// The library's own top pad, put back when configure() left it alone.
constexpr size_t kDefaultTopPad = 128 << 10;
// Freeing a block this large runs the trim of the arena it came from.
constexpr size_t kKeyBlock = 72 << 10;
// The C library gives each new thread an arena of its own, up to eight per
// processor, and each arena holds 64 MiB of address space however little
// it uses. The program runs some forty threads (its pool, Qt's, the GL
// rasteriser's, the file and network workers), so arenas alone held
// two and a half gigabytes: with one large document open, a second did not
// fit under a 4 GB address-space limit. One arena per processor keeps the
// pool's parallel walks apart; the other threads share them.
constexpr long kArenasMost = 8;

bool configured = false;
size_t topPad = kDefaultTopPad;

// A worker thread's allocations come from an arena of its own, and
// malloc_trim() hands back only what sits in that arena's free lists, never
// its free end: what was freed there after the work (a parse's working
// memory, a compiled preview's arrays dropped by the main thread) stays
// resident up to the kept-for-reuse threshold, in every worker's arena. An
// arena trims its end when a large enough block of its own is freed, so
// each enlisted thread keeps one such block, which release() frees with
// both thresholds at zero; the thread takes a new one at its next work.
struct Enlisted {
    std::mutex lock;
    std::unordered_set<std::atomic<void*>*> keys;  // guarded by lock
};

Enlisted& enlisted() {
    // Never destroyed: pool threads leave after the program's statics go.
    static auto* e = new Enlisted;
    return *e;
}

struct ThreadKey {
    // Emptied by release() on another thread.
    std::atomic<void*> block{nullptr};
    bool listed = false;
    ~ThreadKey() {
        if (!listed) return;
        Enlisted& e = enlisted();
        std::lock_guard<std::mutex> hold(e.lock);
        e.keys.erase(&block);
        std::free(block.exchange(nullptr));
    }
};

thread_local ThreadKey threadKey;

void trimEnlistedArenas() {
    if (!configured) return;
    Enlisted& e = enlisted();
    std::lock_guard<std::mutex> hold(e.lock);
    std::vector<void*> blocks;
    for (std::atomic<void*>* key : e.keys)
        if (void* block = key->exchange(nullptr)) blocks.push_back(block);
    if (blocks.empty()) return;
    // Process-wide for this moment: a free elsewhere meanwhile trims its
    // arena's end too, as malloc_trim() is about to do to the main one.
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, 0);
    for (void* block : blocks) std::free(block);
    mallopt(M_TRIM_THRESHOLD, int(kKeptFreed));
    mallopt(M_TOP_PAD, int(topPad));
}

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
    topPad = kKeptFreed;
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
#if defined(KELO_C_LIBRARY_HEAP)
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
#if defined(KELO_C_LIBRARY_HEAP)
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
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, int(std::clamp(processors, 2L, kArenasMost)));
    if (mapped && trimmed) growInHugePages();
    configured = mapped && trimmed;
    return configured;
#else
    return true;
#endif
}

void ProcessHeap::enlistThread() {
#if defined(KELO_C_LIBRARY_HEAP)
    if (!configured || threadKey.block.load(std::memory_order_relaxed)) return;
    // From this thread's own arena.
    void* block = std::malloc(kKeyBlock);
    if (!block) return;
    Enlisted& e = enlisted();
    std::lock_guard<std::mutex> hold(e.lock);
    threadKey.block.store(block);
    if (!threadKey.listed) {
        e.keys.insert(&threadKey.block);
        threadKey.listed = true;
    }
#endif
}

void ProcessHeap::release() {
#if defined(KELO_C_LIBRARY_HEAP)
    trimEnlistedArenas();
    malloc_trim(0);
#endif
}
