#pragma once

#include "pixelmap/canvas/PmBatchWorker.h"

#include <QRectF>

#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class PmContext;
class PmContextSnapshot;
class PmFixtureBatch;
class QObject;
class QOpenGLFunctions_2_1;

// The canvas's fixtures, one batch of vertex arrays per context. A rebuild
// takes a snapshot of each context and builds only the contexts whose
// snapshot draws differently from the batch they have: a few pixels at once,
// more on the worker thread while the frames go on drawing the batches
// already there, each swapped in as it lands (unless the context changed
// again meanwhile, when a newer build is on its way). Main thread.
class PmCanvasFixtures {
public:
    // `landed` follows the batches swapped in from the worker (the last of a
    // build at once, those before it at most every kLandingFrameMs), and asks
    // for the rebuild that takes the snapshots a rebuild left for later.
    PmCanvasFixtures(QObject* receiver, std::function<void()> landed);
    ~PmCanvasFixtures();

    // Pixels to build that are built at once, within the frame: a small
    // change shows in the frame that asked for it.
    static constexpr size_t kBuildAtOnce = 200000;
    // And contexts: each batch costs its allocation and set-up whatever its
    // size, and ten thousand contexts of one fixture built within one frame
    // held the window for a third of a second.
    static constexpr size_t kBuildAtOnceContexts = 256;
    // Fixtures a rebuild takes snapshots of; contexts past them wait for the
    // next, which follows at once (a context larger than this is taken whole).
    // Taking half a million in one frame held the window for a quarter
    // second, on top of adopting the document that brought them.
    static constexpr size_t kTakeAtOnce = 100000;
    // What taking a context's snapshot costs beside its fixtures, counted
    // as fixtures against kTakeAtOnce: a hundred thousand contexts of one
    // fixture each cost as much as half a million fixtures.
    static constexpr size_t kTakeContextCost = 4;

    // While the worker still builds, landed batches are drawn by a frame at
    // most this often (ms).
    static constexpr int kLandingFrameMs = 200;
    // Contexts gone in one rebuild from which on their arrays are freed on
    // the program's pool.
    static constexpr size_t kReleasedAside = 1000;

    // The contexts in drawing order, `selected` drawn as the selected one.
    void update(const std::vector<PmContext*>& order, const PmContext* selected);
    // Draws the fixtures of the k-th context of the last update, as far as
    // they are built, those reaching `visible` (all when null).
    void draw(QOpenGLFunctions_2_1& gl, size_t k, const QRectF* visible);

    // Draws the k-th context's fixtures into the overview map: a large
    // context's coarse copy, built with its batch, else the batch.
    void drawOverview(QOpenGLFunctions_2_1& gl, size_t k);
    // The k-th context's coarse copy drawn into the overview; null when the
    // batch itself is.
    const PmFixtureBatch* overviewBatch(size_t k) const;

    // Contexts of the last update.
    int contextCount() const { return int(order_.size()); }
    // Vertices of the batches drawn.
    size_t vertexCount() const;
    // The k-th context's batch as drawn now; null while none was built.
    const PmFixtureBatch* batch(size_t k) const;
    // Whether a context still waits for its batch.
    bool pending() const;
    // Changes whenever a batch is swapped in.
    int generation() const { return generation_; }
    // Pixels built on the main thread by the last update, and the contexts
    // they belong to.
    size_t builtAtOnce() const { return builtAtOnce_; }
    size_t contextsBuiltAtOnce() const { return contextsBuiltAtOnce_; }
    // Fixtures the last update took snapshots of.
    size_t takenAtOnce() const { return takenAtOnce_; }

private:
    using Snapshot = std::shared_ptr<const PmContextSnapshot>;
    struct Slot {
        Snapshot built;
        std::shared_ptr<PmFixtureBatch> batch;
        std::shared_ptr<PmFixtureBatch> overview;
        // Handed to the worker and not landed yet.
        Snapshot requested;
        // Changed, and left to the next rebuild to be taken.
        bool waiting = false;
    };
    void landed(const Snapshot& snapshot, const std::shared_ptr<PmFixtureBatch>& batch,
                const std::shared_ptr<PmFixtureBatch>& overview);
    const Slot* slotAt(size_t k) const;

    QObject* receiver_;
    std::function<void()> onLanded_;
    bool moreAsked_ = false;
    bool frameAsked_ = false;
    std::unordered_map<const PmContext*, Slot> slots_;
    std::vector<const PmContext*> order_;
    int generation_ = 0;
    size_t builtAtOnce_ = 0;
    size_t contextsBuiltAtOnce_ = 0;
    size_t takenAtOnce_ = 0;
    // Last: stopped before the slots go.
    PmBatchWorker worker_;
};
