#include "pixelmap/canvas/PmContextSnapshot.h"

#include "pixelmap/model/PmContext.h"
#include "platform/ParallelWalk.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A snapshot of a million fixtures fills some 50 MB of fresh memory, in
// pages of 4 KB thousands of faults: most of the time it took. Large pages
// take a fault each 2 MB. Only advice: where refused, the memory works as
// before.
template <typename List>
void adviseLargePages(const List& v) {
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

PmContextSnapshot::Fixture PmContextSnapshot::record(PmFixture& fixture, bool selected) {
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
    f.selected = selected;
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
    // The selected fixtures after the others. A large context is recorded
    // in pieces on several threads: the selected ones of each piece are
    // counted first, which places every piece's records. Each fixture's
    // selection is read once, by the count: the records are placed and
    // marked by what was counted, so none can land past its piece's share.
    const size_t count = fixtures.size();
    const int pieces = ParallelWalk::piecesFor(count);
    std::vector<size_t> selectedIn(size_t(pieces), 0);
    std::vector<uint8_t, PmUnwrittenAllocator<uint8_t>> chosenAt(count);
    ParallelWalk::run(count, pieces, [&](int index, size_t begin, size_t end) {
        size_t selected = 0;
        for (size_t i = begin; i < end; ++i) {
            pmPrefetchAhead(fixtures, i, &PmFixture::prefetchFront);
            chosenAt[i] = fixtures[i]->mSelected() ? 1 : 0;
            selected += chosenAt[i];
        }
        selectedIn[size_t(index)] = selected;
    });
    size_t selected = 0;
    for (const size_t n : selectedIn) selected += n;
    std::vector<size_t> othersAt(static_cast<size_t>(pieces)), selectedAt(static_cast<size_t>(pieces));
    for (size_t i = 0, others = 0, chosen = count - selected; i < size_t(pieces); ++i) {
        othersAt[i] = others;
        selectedAt[i] = chosen;
        others += count * (i + 1) / size_t(pieces) - count * i / size_t(pieces) - selectedIn[i];
        chosen += selectedIn[i];
    }
    s->fixtures.resize(count);
    adviseLargePages(s->fixtures);
    // Fixtures of one profile share their pixel records: each record is held
    // once per run of fixtures sharing it, not once per fixture.
    std::vector<decltype(s->held_)> heldIn(static_cast<size_t>(pieces));
    std::vector<size_t> pixelsIn(size_t(pieces), 0);
    ParallelWalk::run(count, pieces, [&](int index, size_t begin, size_t end) {
        size_t others = othersAt[size_t(index)], chosen = selectedAt[size_t(index)];
        auto& held = heldIn[size_t(index)];
        const std::vector<OmFixturePixel>* last = nullptr;
        size_t pixels = 0;
        for (size_t i = begin; i < end; ++i) {
            pmPrefetchAhead(fixtures, i, &PmFixture::prefetchFront);
            PmFixture& f = *fixtures[i];
            const bool selected = chosenAt[i] != 0;
            s->fixtures[selected ? chosen++ : others++] = record(f, selected);
            pixels += f.pixels().size();
            if (&f.pixels() != last) {
                held.push_back(f.sharedPixels());
                last = &f.pixels();
            }
        }
        pixelsIn[size_t(index)] = pixels;
    });
    for (size_t i = 0; i < size_t(pieces); ++i) {
        s->pixelCount += pixelsIn[i];
        s->held_.insert(s->held_.end(), std::make_move_iterator(heldIn[i].begin()),
                        std::make_move_iterator(heldIn[i].end()));
    }
    return s;
}

PmContextSnapshot PmContextSnapshot::forFixture(PmFixture& fixture, const PmContext& context,
                                                const QRectF& rect, bool isSelectedCtx) {
    PmContextSnapshot s;
    s.lookOf(context, rect, isSelectedCtx);
    s.fixtures.push_back(record(fixture, fixture.mSelected()));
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
            const bool selected = f->mSelected();
            if (selected != selectedPass) continue;
            if (!(record(*f, selected) == fixtures[at++])) return false;
        }
    sameAt_ = now;
    sameKnown_ = true;
    return true;
}
