#pragma once

#include "pixelmap/model/PmFixture.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class PmContext;

// Leaves a plain record unwritten when a list of them grows, so that the
// list's fresh memory is first written, page by page, by the threads that
// fill it rather than all at once by the one that sizes it.
template <class T>
struct PmUnwrittenAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = PmUnwrittenAllocator<U>;
    };
    PmUnwrittenAllocator() = default;
    template <class U>
    PmUnwrittenAllocator(const PmUnwrittenAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// A plain copy of what drawing one context's fixtures reads: the context's
// rectangle, pixel size and look, and each fixture's position, turn, fill,
// selection and solo state, in drawing order (the selected fixtures last).
// The pixel records are held, not copied: a fixture changes held pixels only
// on a copy of its own, so a snapshot stays as it was taken while the model
// goes on changing. Taken on the main thread; read on any thread.
class PmContextSnapshot {
public:
    // Every field is written by `record`: left without initial values, a
    // list of them is sized without writing its memory.
    struct Fixture {
        const std::vector<OmFixturePixel>* pixels;
        // Plain numbers: Qt's points and rectangles compare fuzzily.
        double x, y;
        float rotation;
        float pixelFill;
        int32_t firstDrawnPix;
        bool soloed;
        bool soloGreen;
        bool selected;
        bool operator==(const Fixture&) const = default;
    };
    using Fixtures = std::vector<Fixture, PmUnwrittenAllocator<Fixture>>;

    // The context's fixtures as drawn into `rect` (its source rectangle on the
    // canvas). Main thread.
    static std::shared_ptr<const PmContextSnapshot> take(const PmContext& context,
                                                         bool isSelectedCtx);
    // One fixture as drawn into `rect`, for drawing it at once (the pixels
    // are not held). Main thread.
    static PmContextSnapshot forFixture(PmFixture& fixture, const PmContext& context,
                                        const QRectF& rect, bool isSelectedCtx);

    // Whether drawing this gives exactly what drawing `other` gives.
    bool drawsAs(const PmContextSnapshot& other) const;
    // Whether drawing this gives exactly what a snapshot of `context` taken
    // now would: the check reads the fixtures where they are and copies
    // nothing, so that a frame costs an unchanged map of hundreds of
    // thousands of fixtures no snapshot. Main thread.
    bool drawsAs(const PmContext& context, bool isSelectedCtx) const;

    // The context it was taken of: a name only, never followed off the main
    // thread.
    const PmContext* source = nullptr;
    int32_t contextId = 0;
    QRectF rect;
    // The context's cells, and source pixels per cell.
    double cellsX = 0, cellsY = 0;
    double w = 1, h = 1;
    // Alpha of the fixtures over a background picture.
    float ghost = 1;
    // Segments of a round pixel's disc.
    int slices = 8;
    bool isSelectedCtx = false;
    Fixtures fixtures;
    size_t pixelCount = 0;

private:
    // `selected` as read once by the caller, which placed the record by it.
    static Fixture record(PmFixture& fixture, bool selected);
    void lookOf(const PmContext& context, const QRectF& rect, bool isSelectedCtx);
    // Whether all but the fixtures are the same.
    bool looksAs(const PmContextSnapshot& other) const;

    std::vector<std::shared_ptr<const std::vector<OmFixturePixel>>> held_;
    // PmFixture::looksGeneration when the fixtures were last found drawn as
    // recorded: while it stays, nothing drawn changed and they are not
    // compared again. Read and written on the main thread only.
    mutable uint64_t sameAt_ = 0;
    mutable bool sameKnown_ = false;
};
