#include "pixelmap/canvas/PmCanvasFixtures.h"

#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/canvas/PmFixtureBatch.h"
#include "pixelmap/canvas/PmFixtureDrawing.h"
#include "pixelmap/model/PmContext.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"

#include <QTimer>

#include <utility>

PmCanvasFixtures::PmCanvasFixtures(QObject* receiver, std::function<void()> landed)
    : receiver_(receiver),
      onLanded_(std::move(landed)),
      worker_(receiver,
              [this](const Snapshot& snapshot, const std::shared_ptr<PmFixtureBatch>& batch,
                     const std::shared_ptr<PmFixtureBatch>& overview) {
                  this->landed(snapshot, batch, overview);
              }) {}

PmCanvasFixtures::~PmCanvasFixtures() = default;

void PmCanvasFixtures::update(const std::vector<PmContext*>& order, const PmContext* selected) {
    std::unordered_map<const PmContext*, Slot> next;
    next.reserve(order.size());
    std::vector<Slot*> stale;
    size_t stalePixels = 0;
    size_t taken = 0;
    size_t kept = 0;
    bool more = false;
    order_.assign(order.begin(), order.end());
    for (PmContext* c : order) {
        const bool isSelected = c == selected;
        Slot slot;
        if (auto it = slots_.find(c); it != slots_.end()) {
            slot = std::move(it->second);
            ++kept;
        }
        slot.waiting = false;
        // Checked in place: only a context that changed is copied.
        if (slot.built && slot.built->drawsAs(*c, isSelected)) {
            slot.requested.reset();
        } else if (!slot.requested || !slot.requested->drawsAs(*c, isSelected)) {
            const size_t cost = c->fixtures().size() + kTakeContextCost;
            if (taken > 0 && taken + cost > kTakeAtOnce) {
                slot.waiting = more = true;
                next[c] = std::move(slot);
                continue;
            }
            taken += cost;
            Snapshot snapshot = PmContextSnapshot::take(*c, isSelected);
            stalePixels += snapshot->pixelCount;
            slot.requested = std::move(snapshot);
            stale.push_back(nullptr);
        }
        Slot& placed = next[c] = std::move(slot);
        if (!stale.empty() && !stale.back()) stale.back() = &placed;
    }
    // Contexts gone give their arrays back: many of them on the program's
    // pool, since a hundred thousand took the replacing document's first
    // frame half a second to free.
    if (slots_.size() - kept >= kReleasedAside)
        WorkPool::run(
            [gone = std::make_shared<decltype(slots_)>(std::exchange(slots_, std::move(next)))] {
                gone->clear();
                ProcessHeap::release();
            });
    else
        slots_ = std::move(next);
    takenAtOnce_ = taken;
    builtAtOnce_ = 0;
    contextsBuiltAtOnce_ = 0;
    if (stalePixels <= kBuildAtOnce && stale.size() <= kBuildAtOnceContexts) {
        contextsBuiltAtOnce_ = stale.size();
        for (Slot* slot : stale) {
            auto batch = std::make_shared<PmFixtureBatch>();
            // As the worker does: grown quad by quad, a context of thousands
            // of fixtures was copied over a dozen times within the frame.
            batch->reserve(4 * slot->requested->pixelCount + 64);
            PmFixtureDrawing::build(*batch, *slot->requested);
            builtAtOnce_ += slot->requested->pixelCount;
            slot->built = std::move(slot->requested);
            slot->batch = std::move(batch);
            slot->overview.reset();
            ++generation_;
        }
    }
    std::vector<Snapshot> wanted;
    for (const PmContext* c : order_)
        if (const Slot& slot = slots_[c]; slot.requested) wanted.push_back(slot.requested);
    worker_.request(std::move(wanted));
    if (more && !moreAsked_ && onLanded_) {
        // A timer, not a queued call: the window answers between the two.
        moreAsked_ = true;
        QTimer::singleShot(1, receiver_, [this] {
            moreAsked_ = false;
            onLanded_();
        });
    }
}

void PmCanvasFixtures::landed(const Snapshot& snapshot,
                              const std::shared_ptr<PmFixtureBatch>& batch,
                              const std::shared_ptr<PmFixtureBatch>& overview) {
    const auto it = slots_.find(snapshot->source);
    // A build the context has outgrown is dropped: a newer one is on its way
    // or was built at once.
    if (it == slots_.end() || it->second.requested != snapshot) return;
    it->second.built = snapshot;
    it->second.batch = batch;
    it->second.overview = overview;
    it->second.requested.reset();
    ++generation_;
    if (!onLanded_) return;
    // The last of a build shows at once; while more are being built, a frame
    // now and then: each draws every context, and one per landing kept the
    // window drawing ten thousand contexts over and over.
    if (!worker_.busy()) {
        onLanded_();
    } else if (!frameAsked_) {
        frameAsked_ = true;
        QTimer::singleShot(kLandingFrameMs, receiver_, [this] {
            frameAsked_ = false;
            onLanded_();
        });
    }
}

const PmCanvasFixtures::Slot* PmCanvasFixtures::slotAt(size_t k) const {
    if (k >= order_.size()) return nullptr;
    const auto it = slots_.find(order_[k]);
    return it == slots_.end() ? nullptr : &it->second;
}

void PmCanvasFixtures::draw(QOpenGLFunctions_2_1& gl, size_t k, const QRectF* visible) {
    const Slot* slot = slotAt(k);
    if (slot && slot->batch) slot->batch->draw(gl, 0, visible);
}

void PmCanvasFixtures::drawOverview(QOpenGLFunctions_2_1& gl, size_t k) {
    const Slot* slot = slotAt(k);
    if (!slot) return;
    if (slot->overview)
        slot->overview->draw(gl, 0, nullptr);
    else if (slot->batch)
        slot->batch->draw(gl, 0, nullptr);
}

const PmFixtureBatch* PmCanvasFixtures::overviewBatch(size_t k) const {
    const Slot* slot = slotAt(k);
    return slot ? slot->overview.get() : nullptr;
}

size_t PmCanvasFixtures::vertexCount() const {
    size_t n = 0;
    for (size_t k = 0; k < order_.size(); ++k)
        if (const Slot* slot = slotAt(k); slot && slot->batch) n += slot->batch->vertexCount();
    return n;
}

const PmFixtureBatch* PmCanvasFixtures::batch(size_t k) const {
    const Slot* slot = slotAt(k);
    return slot ? slot->batch.get() : nullptr;
}

bool PmCanvasFixtures::pending() const {
    for (const auto& [context, slot] : slots_)
        if (slot.requested || slot.waiting) return true;
    return false;
}
