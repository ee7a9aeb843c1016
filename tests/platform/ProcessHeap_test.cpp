// The heap settings keep freed memory for reuse; release() must still hand a
// large document's worth of it back once the document is gone.
#include "platform/ProcessHeap.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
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

// Whether the kernel may back `address` with huge pages ("THPeligible" of
// its mapping), or -1 when that cannot be read.
int hugePageEligible(const void* address) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return -1;
    const auto at = uintptr_t(address);
    bool inside = false;
    int eligible = -1;
    char line[512];
    while (eligible < 0 && std::fgets(line, sizeof line, smaps)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && std::strchr(line, ' ') < line + 40)
            inside = at >= from && at < to;
        else if (inside)
            std::sscanf(line, "THPeligible: %d", &eligible);
    }
    std::fclose(smaps);
    return eligible;
}

// Memory kept past the range laid out at start (as undo steps keep theirs)
// must come in huge pages too once the growth was advised.
TEST(ProcessHeap, GrowthPastTheStartRangeGetsHugePages) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "no C library heap";
#endif
    if (!ProcessHeap::hugePagesOnRequest()) GTEST_SKIP() << "the kernel gives no huge pages on request";
    ASSERT_TRUE(ProcessHeap::configure());
    constexpr size_t kNode = 96;
    std::vector<void*> kept;
    // Nodes the size of a dictionary's, until the heap grew past what the
    // start laid out (whatever earlier work left in it).
    const uintptr_t laidOut = uintptr_t(sbrk(0));
    while (uintptr_t(sbrk(0)) < laidOut + (40u << 20)) kept.push_back(std::malloc(kNode));
    ProcessHeap::adviseGrowth();
    for (size_t bytes = 0; bytes < (4u << 20); bytes += kNode) kept.push_back(std::malloc(kNode));
    const int eligible = hugePageEligible(kept.back());
    for (void* node : kept) std::free(node);
    ASSERT_GE(eligible, 0) << "no THPeligible line";
    EXPECT_EQ(eligible, 1);
}

}  // namespace

KELO_TEST_MAIN_CORE()
