#pragma once

#include <cstddef>
#include <functional>

// A pass over a large list split into consecutive pieces, run on the
// program's pool and on the calling thread together. A walk over a million
// fixtures waits on memory at every one; several threads waiting at once
// take a fraction of the time, and the calling thread (often the main
// thread, with the window waiting) does only its share.
//
// The calling thread takes pieces too, so a pool busy with long work only
// slows the walk down to what the caller alone would take: it never waits
// for a thread that does not come.
class ParallelWalk {
public:
    // How many pieces a walk over `count` items is worth, at most `most` and
    // never more than the processors the process may run on: 1 (the caller
    // alone) for short lists, on one processor and off the main thread. A
    // walk whose pieces each keep something large of their own asks for few.
    static int piecesFor(size_t count, int most = 32);
    // Runs `piece(index, begin, end)` for each of `pieces` consecutive ranges
    // of [0, count) and returns once all have returned. Pieces run at the
    // same time: each touches only what belongs to its own range, and
    // whatever it sums up is kept per piece (by `index`) and joined by the
    // caller afterwards. When a piece throws, the pieces not yet begun are
    // passed over and the first exception is rethrown once no piece runs.
    static void run(size_t count, int pieces,
                    const std::function<void(int index, size_t begin, size_t end)>& piece);
};
