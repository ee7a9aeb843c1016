#include "platform/ParallelWalk.h"

#include "platform/WorkPool.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/TestMain.h"

namespace {

// Walks `count` items in `pieces` and checks that every item was visited
// once, by the piece whose range holds it, and that the ranges follow each
// other in index order.
void expectWholeWalk(size_t count, int pieces) {
    std::vector<std::atomic<int>> visits(count);
    std::vector<std::pair<size_t, size_t>> ranges(size_t(std::max(pieces, 1)), {1, 0});
    ParallelWalk::run(count, pieces, [&](int index, size_t begin, size_t end) {
        ranges[size_t(index)] = {begin, end};
        for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    size_t next = 0;
    for (const auto& [begin, end] : ranges) {
        EXPECT_EQ(begin, next);
        EXPECT_LE(begin, end);
        next = end;
    }
    EXPECT_EQ(next, count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i].load(), 1) << "item " << i;
}

TEST(ParallelWalk, EveryItemIsWalkedOnceByThePieceThatHoldsIt) {
    for (const size_t count : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(300001)}) {
        SCOPED_TRACE(count);
        const int pieces = ParallelWalk::piecesFor(count);
        EXPECT_GE(pieces, 1);
        if (count < 65536) {
            EXPECT_EQ(pieces, 1) << "a short list is walked by the caller alone";
        }
        if (count > 65536 && QThread::idealThreadCount() > 1) {
            EXPECT_GT(pieces, 1);
        }
        expectWholeWalk(count, pieces);
    }
    // More pieces than items: the empty ones are walked too, and harmlessly.
    expectWholeWalk(3, 8);
}

// The pool may be full of long work (a parse, a free) when a walk starts,
// on the main thread or on a worker: the caller then walks it alone rather
// than waiting for threads that do not come.
TEST(ParallelWalk, AFullPoolLeavesTheWalkToTheCaller) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> waiting = 0;
    };
    auto gate = std::make_shared<Gate>();
    const int threads = WorkPool::pool().maxThreadCount();
    for (int i = 0; i < threads; ++i)
        WorkPool::run([gate] {
            ++gate->waiting;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    while (gate->waiting.load() < threads) QThread::msleep(1);

    expectWholeWalk(300001, 32);
    std::atomic<bool> walked = false;
    std::thread worker([&] {
        EXPECT_EQ(ParallelWalk::piecesFor(300001), 1) << "a worker walks alone";
        expectWholeWalk(100000, 16);
        walked = true;
    });
    worker.join();
    EXPECT_TRUE(walked);
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    WorkPool::waitForDone();
}

// Whether thread `tid` of this process sleeps in a wait, as the kernel
// tells it.
bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// A piece that throws (memory running out in a push_back) ends the walk
// with its exception, whichever thread ran it, and only once no other piece
// runs: the pieces read what lives on the caller's stack. The pool's piece
// holds on until the caller has either left run() or sleeps waiting for it.
TEST(ParallelWalk, AThrowingPieceEndsTheWalkOnceNoPieceRuns) {
    if (QThread::idealThreadCount() < 2) GTEST_SKIP() << "one processor: the caller walks alone";
    for (const bool callerThrows : {true, false}) {
        SCOPED_TRACE(callerThrows ? "the caller's piece throws" : "the pool's piece throws");
        const pid_t caller = gettid();
        std::atomic<bool> poolIn = false, thrown = false, returned = false;
        std::atomic<int> running = 0;
        struct Running {
            explicit Running(std::atomic<int>& n) : n(n) { ++n; }
            ~Running() { --n; }
            std::atomic<int>& n;
        };
        const std::function<void(int, size_t, size_t)> piece = [&](int, size_t, size_t) {
            if (gettid() == caller) {
                while (!poolIn.load()) std::this_thread::yield();
                if (callerThrows) {
                    thrown = true;
                    throw std::bad_alloc();
                }
                while (!thrown.load()) std::this_thread::yield();
                return;
            }
            const Running counted(running);
            poolIn = true;
            if (!callerThrows) {
                thrown = true;
                throw std::bad_alloc();
            }
            while (!returned.load() && !asleep(caller)) std::this_thread::yield();
        };
        EXPECT_THROW(ParallelWalk::run(2, 2, piece), std::bad_alloc);
        EXPECT_EQ(running.load(), 0) << "a piece still runs after the walk returned";
        returned = true;
        while (running.load() != 0) std::this_thread::yield();
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
