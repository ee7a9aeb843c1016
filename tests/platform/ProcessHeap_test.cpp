// The heap settings keep freed memory for reuse; release() must still hand a
// large document's worth of it back once the document is gone.
#include "platform/ProcessHeap.h"

#include "platform/WorkPool.h"
#include "support/CheckedBuild.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The process's address space, from VmSize.
long long addressSpaceBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmSize: %lld kB", &kb) == 1) break;
    std::fclose(status);
    return kb < 0 ? -1 : kb << 10;
}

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
    if (!kelo::test::kCLibraryHeap) GTEST_SKIP() << "no C library heap to trim";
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
    if (!kelo::test::kCLibraryHeap) GTEST_SKIP() << "no C library heap to trim";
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

TEST(ProcessHeap, ManyThreadsDoNotEachReserveAnArena) {
    if (!kelo::test::kCLibraryHeap) GTEST_SKIP() << "no C library heap";
    ASSERT_TRUE(ProcessHeap::configure());
    // As many threads as the program runs, each allocating a little and all
    // alive at once. An arena of its own for each would reserve 64 MiB of
    // address space apiece, two gigabytes for these.
    constexpr int kThreads = 32;
    const long long before = addressSpaceBytes();
    ASSERT_GT(before, 0);
    std::mutex lock;
    std::condition_variable turn;
    std::vector<void*> blocks;
    bool leave = false;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            void* block = std::malloc(1024);
            std::unique_lock hold(lock);
            blocks.push_back(block);
            turn.notify_all();
            turn.wait(hold, [&] { return leave; });
        });
    long long during = -1;
    {
        std::unique_lock hold(lock);
        turn.wait(hold, [&] { return blocks.size() == size_t(kThreads); });
        during = addressSpaceBytes();
        leave = true;
        turn.notify_all();
    }
    for (std::thread& t : threads) t.join();
    for (void* block : blocks) std::free(block);
    // Their stacks (8 MiB each) and eight arenas at most.
    EXPECT_LT(during - before, (kThreads * 8ll + 8 * 64ll + 64) << 20);
}

}  // namespace

KELO_TEST_MAIN_CORE()
