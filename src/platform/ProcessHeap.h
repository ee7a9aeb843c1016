#pragma once

// The heap thresholds the program runs with, set once at the top of main
// (and of the benchmarks that measure the program's own paths) before any
// thread starts.
//
// The document model and the editors build and drop trees of small nodes
// that run to megabytes: profiles with 2,048 pixel dictionaries, fixture
// lists of thousands, undo snapshots. With the C library's start-up
// thresholds every drop of such a tree hands its pages back to the kernel
// (the heap is trimmed above 128 KiB) and the next build faults them in
// again, which costs more than building the tree. The library raises the
// thresholds on its own once the program frees one large mapped block, so
// without this the speed of those paths depended on what the program had
// happened to do before. Fixed here at what that adaptation would reach for
// blocks of a few megabytes: blocks up to 16 MiB come from the heap, and up
// to 32 MiB of freed heap is kept for reuse. The heap's first 32 MiB are
// laid out at once and in huge pages where the kernel gives them on request,
// since faulting them in page by page made the first large action after
// start-up several times slower than its repeats. Small blocks are merged
// with their neighbours when freed, not piled up for one large merge later.
// Threads share at most one arena per processor (eight at most), since each
// arena holds 64 MiB of address space of its own.
namespace ProcessHeap {

// Whether the kernel hands out huge pages to a range that asks for them.
bool hugePagesOnRequest();

// False when the C library refused a setting (the program runs on with its
// defaults); a no-op answering true where there is no such library.
bool configure();

// Hands the heap's free pages back to the system, as after a large document
// was dropped: the kept-for-reuse threshold above would otherwise hold up to
// its size of them, and the top of the heap only shrinks from its end. That
// includes the arenas of the enlisted worker threads. Costs a walk of the
// heap; call it after a document change, not per edit.
void release();

// Called by a worker thread before each piece of its work (the program's
// pool does): its own arena, where what it allocates lives, is then handed
// back by release() too. Cheap after the first call; a no-op unless
// configure() set the thresholds.
void enlistThread();

}  // namespace ProcessHeap
