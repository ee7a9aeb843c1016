// The heap settings keep freed memory for reuse; release() must still hand a
// large document's worth of it back once the document is gone.
#include "platform/ProcessHeap.h"

#include "platform/WorkPool.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace {

long long residentBytes() {
    long long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return -1;
    const int read = std::fscanf(statm, "%lld %lld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

constexpr size_t kNode = 4096;

// Nodes of `bytes` in all, each written to so that it is resident, as a
// document's; empty when one was refused.
std::vector<void*> residentNodes(size_t bytes) {
    std::vector<void*> nodes(bytes / kNode);
    for (void*& node : nodes) {
        node = std::malloc(kNode);
        if (!node) {
            for (void* made : nodes) std::free(made);
            return {};
        }
        std::memset(node, 1, kNode);
    }
    return nodes;
}

// What release() hands back of the resident memory.
long long released() {
    const long long held = residentBytes();
    ProcessHeap::release();
    const long long after = residentBytes();
    return held > 0 && after > 0 ? held - after : -1;
}

TEST(ProcessHeap, ReleaseHandsFreedPagesBack) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "no C library heap to trim";
#endif
    ASSERT_TRUE(ProcessHeap::configure());
    // A tree of small nodes, as a large document's, dropped but for its last
    // node, so the heap's top cannot shrink on its own.
    std::vector<void*> nodes = residentNodes(96u << 20);
    ASSERT_FALSE(nodes.empty());
    // The last node came from the top of the heap; kept, it pins the top.
    void* pin = nodes.back();
    nodes.pop_back();
    for (void* node : nodes) std::free(node);
    EXPECT_GT(released(), 64ll << 20);
    std::free(pin);
}

TEST(ProcessHeap, ReleaseReachesWhatAPoolThreadFreed) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "no C library heap to trim";
#endif
    ASSERT_TRUE(ProcessHeap::configure());
    // A parse's working memory on a pool thread, freed at its end: less
    // than the kept-for-reuse threshold, so no free hands it back on its
    // own. The pool thread stays, idle, as it does in the program for a
    // while after its work.
    std::promise<bool> worked;
    WorkPool::run([&] {
        const std::vector<void*> nodes = residentNodes(28u << 20);
        for (void* node : nodes) std::free(node);
        worked.set_value(!nodes.empty());
    });
    ASSERT_TRUE(worked.get_future().get());
    EXPECT_GT(released(), 20ll << 20);
}

}  // namespace

KELO_TEST_MAIN_CORE()
