#pragma once

#include "pixelmap/model/PmFixture.h"

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

class PmContext;

// A plain copy of what drawing one context's fixtures reads: the context's
// rectangle, pixel size and look, and each fixture's position, turn, fill,
// selection and solo state, in drawing order (the selected fixtures last).
// The pixel records are held, not copied: a fixture changes held pixels only
// on a copy of its own, so a snapshot stays as it was taken while the model
// goes on changing. Taken on the main thread; read on any thread.
class PmContextSnapshot {
public:
    struct Fixture {
        const std::vector<OmFixturePixel>* pixels = nullptr;
        // Plain numbers: Qt's points and rectangles compare fuzzily.
        double x = 0, y = 0;
        float rotation = 0;
        float pixelFill = 1;
        int32_t firstDrawnPix = -1;
        bool soloed = false;
        bool soloGreen = false;
        bool selected = false;
        bool operator==(const Fixture&) const = default;
    };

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
    std::vector<Fixture> fixtures;
    size_t pixelCount = 0;

private:
    static Fixture record(PmFixture& fixture);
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
