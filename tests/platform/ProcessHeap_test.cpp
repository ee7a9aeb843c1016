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

TEST(ProcessHeap, ReleaseHandsFreedPagesBack) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "no C library heap to trim";
#endif
    ASSERT_TRUE(ProcessHeap::configure());
    // A tree of small nodes, as a large document's, dropped but for its last
    // node, so the heap's top cannot shrink on its own.
    constexpr size_t kNode = 4096;
    constexpr size_t kNodes = (96u << 20) / kNode;
    std::vector<void*> nodes(kNodes);
    for (void*& node : nodes) {
        node = std::malloc(kNode);
        ASSERT_NE(node, nullptr);
        std::memset(node, 1, kNode);
    }
    // The last node came from the top of the heap; kept, it pins the top.
    void* pin = nodes.back();
    nodes.pop_back();
    for (void* node : nodes) std::free(node);
    const long long held = residentBytes();
    ProcessHeap::release();
    const long long after = residentBytes();
    std::free(pin);
    ASSERT_GT(held, 0);
    EXPECT_GT(held - after, 64ll << 20) << "held " << held << ", after " << after;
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
    constexpr size_t kNode = 4096;
    constexpr size_t kNodes = (28u << 20) / kNode;
    std::promise<bool> worked;
    WorkPool::run([&] {
        std::vector<void*> nodes(kNodes);
        bool all = true;
        for (void*& node : nodes) {
            node = std::malloc(kNode);
            if (node) std::memset(node, 1, kNode);
            all = all && node;
        }
        for (void* node : nodes) std::free(node);
        worked.set_value(all);
    });
    ASSERT_TRUE(worked.get_future().get());
    const long long held = residentBytes();
    ProcessHeap::release();
    const long long after = residentBytes();
    ASSERT_GT(held, 0);
    EXPECT_GT(held - after, 20ll << 20) << "held " << held << ", after " << after;
}

}  // namespace

KELO_TEST_MAIN_CORE()
