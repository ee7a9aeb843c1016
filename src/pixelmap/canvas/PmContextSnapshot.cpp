#include "pixelmap/canvas/PmContextSnapshot.h"

#include "pixelmap/model/PmContext.h"

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A snapshot of a million fixtures fills some 50 MB of fresh memory, in
// pages of 4 KB thousands of faults: most of the time it took. Large pages
// take a fault each 2 MB. Only advice: where refused, the memory works as
// before.
template <typename T>
void adviseLargePages(const std::vector<T>& v) {
#ifdef __linux__
    constexpr uintptr_t kLargePage = 2 << 20;
    const auto from = (reinterpret_cast<uintptr_t>(v.data()) + kLargePage - 1) & ~(kLargePage - 1);
    const auto to = reinterpret_cast<uintptr_t>(v.data() + v.capacity()) & ~(kLargePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)v;
#endif
}

}  // namespace

PmContextSnapshot::Fixture PmContextSnapshot::record(PmFixture& fixture) {
    const bool soloed = fixture.isSoloed();
    // A fixture soloed by a test that has ended forgets it when next drawn.
    if (!soloed && fixture.testingSoloCookie() != 0 &&
        fixture.testingSoloCookie() != PmFixture::sTestingSoloCookie())
        fixture.clearTestingSoloCookie();
    Fixture f;
    f.pixels = &fixture.pixels();
    f.x = fixture.mPosition().x();
    f.y = fixture.mPosition().y();
    f.rotation = fixture.mFreeRotation();
    f.pixelFill = fixture.mPixelFill();
    f.firstDrawnPix = fixture.firstDrawnPix();
    f.soloed = soloed;
    f.soloGreen = fixture.testingSoloGreen() != 0;
    f.selected = fixture.mSelected();
    return f;
}

void PmContextSnapshot::lookOf(const PmContext& context, const QRectF& r, bool selectedCtx) {
    source = &context;
    contextId = context.unique_id();
    rect = r;
    cellsX = context.context_size().width();
    cellsY = context.context_size().height();
    w = context.basePixelSize().width();
    h = context.basePixelSize().height();
    ghost = context.hasBgImage() ? 1 - context.dmx_ghost() : 1;
    slices = std::clamp(int(context.zoomedPixelSize().width()) + 30, 8, 200);
    isSelectedCtx = selectedCtx;
}

std::shared_ptr<const PmContextSnapshot> PmContextSnapshot::take(const PmContext& context,
                                                                 bool isSelectedCtx) {
    auto s = std::make_shared<PmContextSnapshot>();
    // Before the fixtures are read: a change while they are is a change after.
    s->sameAt_ = PmFixture::looksGeneration();
    s->sameKnown_ = true;
    s->lookOf(context, context.source_rect(), isSelectedCtx);
    const auto& fixtures = context.fixtures();
    s->fixtures.reserve(fixtures.size());
    s->held_.reserve(fixtures.size());
    adviseLargePages(s->fixtures);
    adviseLargePages(s->held_);
    // The selected fixtures after the others.
    size_t selected = 0;
    for (const auto& f : fixtures) {
        if (f->mSelected()) {
            ++selected;
            continue;
        }
        s->fixtures.push_back(record(*f));
        s->held_.push_back(f->sharedPixels());
    }
    if (selected > 0)
        for (const auto& f : fixtures) {
            if (!f->mSelected()) continue;
            s->fixtures.push_back(record(*f));
            s->held_.push_back(f->sharedPixels());
        }
    for (const auto& p : s->held_) s->pixelCount += p->size();
    return s;
}

PmContextSnapshot PmContextSnapshot::forFixture(PmFixture& fixture, const PmContext& context,
                                                const QRectF& rect, bool isSelectedCtx) {
    PmContextSnapshot s;
    s.lookOf(context, rect, isSelectedCtx);
    s.fixtures.push_back(record(fixture));
    s.pixelCount = fixture.pixels().size();
    return s;
}

bool PmContextSnapshot::drawsAs(const PmContextSnapshot& o) const {
    return looksAs(o) && pixelCount == o.pixelCount && fixtures == o.fixtures;
}

bool PmContextSnapshot::looksAs(const PmContextSnapshot& o) const {
    // Held pixel records stay alive and unchanged while held, so the same
    // address is the same pixels.
    return source == o.source && contextId == o.contextId && rect.x() == o.rect.x() &&
           rect.y() == o.rect.y() && rect.width() == o.rect.width() &&
           rect.height() == o.rect.height() && cellsX == o.cellsX && cellsY == o.cellsY &&
           w == o.w && h == o.h && ghost == o.ghost && slices == o.slices &&
           isSelectedCtx == o.isSelectedCtx;
}

bool PmContextSnapshot::drawsAs(const PmContext& context, bool selectedCtx) const {
    PmContextSnapshot look;
    look.lookOf(context, context.source_rect(), selectedCtx);
    if (!looksAs(look)) return false;
    const auto& all = context.fixtures();
    if (all.size() != fixtures.size()) return false;
    const uint64_t now = PmFixture::looksGeneration();
    if (sameKnown_ && sameAt_ == now) return true;
    // In the order `take` records them: the selected fixtures last. The
    // pixel records compared by address are held by this snapshot, so an
    // address met again is the same unchanged pixels.
    size_t at = 0;
    for (const bool selectedPass : {false, true})
        for (const auto& f : all) {
            if (f->mSelected() != selectedPass) continue;
            if (!(record(*f) == fixtures[at++])) return false;
        }
    sameAt_ = now;
    sameKnown_ = true;
    return true;
}
