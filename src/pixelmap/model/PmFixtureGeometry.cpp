/*
 * Places a fixture's pixels on a canvas and answers questions about that placement: where a cell's
 * corner lies, whether a point hits the fixture, what area it covers, and whether any pixel centre
 * leaves the context's source rectangle. One mapping underlies it all: turn the pixel about the
 * fixture's origin, add the fixture's position, scale by the cell size, then shift by the target
 * rectangle's corner. Hit testing and the bounds check repeat or shortcut this mapping for speed,
 * so a change to its arithmetic must be carried into them. Results are returned, except the
 * out-of-bounds flag, which is also stored in the fixture.
 */
#include "pixelmap/model/PmFixtureGeometry.h"

#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"

#include <algorithm>
#include <cmath>

QPointF PmFixtureGeometry::originForPixel(const PmFixture& fixture, QPointF pixel, QSizeF pixelSize,
                                          const QRectF& rect) {
    return originForPixel(fixture.mPosition(), fixture.mFreeRotation(), pixel, pixelSize, rect);
}

// Only the cell's corner is turned; the cell itself stays upright. With position (10, 5), rotation
// 90, pixel (2, 0), cell size 4x4 and a rect at (0, 0), the pixel turns to about (0, 2) and lands
// near (40, 28).
QPointF PmFixtureGeometry::originForPixel(QPointF pos, float rotation, QPointF pixel,
                                          QSizeF pixelSize, const QRectF& rect) {
    double x = pixel.x();
    double y = pixel.y();
    if (rotation != 0) {
        const float phi = rotation * 3.14159f / 180.0f;
        const float fx = float(x);
        const float fy = float(y);
        x = fx * std::cos(phi) - fy * std::sin(phi);
        y = fx * std::sin(phi) + fy * std::cos(phi);
    }
    return {rect.x() + pixelSize.width() * (pos.x() + x),
            rect.y() + pixelSize.height() * (pos.y() + y)};
}

QPointF PmFixtureGeometry::firstPixelOrigin(const PmFixture& fixture, const PmContext& context) {
    if (fixture.pixels().empty()) return {};
    const OmFixturePixel& first = fixture.pixels().front();
    // A 1x1 cell and a rect at (0, 0) leave the result in context pixels; the rect's size plays no
    // part.
    return originForPixel(fixture, {first.x, first.y}, {1, 1},
                          QRectF(QPointF(0, 0), context.context_size()));
}

bool PmFixtureGeometry::hitTest(const PmFixture& fixture, QPointF point, const PmContext* context,
                                bool* isMarginal) {
    const QSizeF size = context ? context->zoomedPixelSize() : QSizeF(1, 1);
    const QRectF rect = context ? context->drawableContextRect() : QRectF();
    // Written as a negated test so that NaN is refused too, before the divisions below.
    if (!(size.width() > 0) || !(size.height() > 0)) return false;
    // The point in the fixture's own pixel units, so that each pixel costs a
    // few comparisons: a click tests thousands of them.
    const QPointF pos = fixture.mPosition();
    // Undoes the shift, scale and position but not the rotation: cells stay upright, so the loop
    // turns each pixel's corner instead of the point.
    const double u = (point.x() - rect.x()) / size.width() - pos.x();
    const double v = (point.y() - rect.y()) / size.height() - pos.y();
    const float rotation = fixture.mFreeRotation();
    const float phi = rotation * 3.14159f / 180.0f;
    const float cs = rotation != 0 ? std::cos(phi) : 1.0f;
    const float sn = rotation != 0 ? std::sin(phi) : 0.0f;
    for (const OmFixturePixel& pixel : fixture.pixels()) {
        double x = pixel.x;
        double y = pixel.y;
        if (rotation != 0) {
            const float fx = float(x);
            const float fy = float(y);
            x = fx * cs - fy * sn;
            y = fx * sn + fy * cs;
        }
        // Half-open on the far edges, so that neighbouring pixels never both hit.
        if (u < x || v < y || u >= x + 1 || v >= y + 1) continue;
        if (isMarginal) {
            // Cells under 5 units on either side have no margin. In larger ones only the corners
            // count: in a 10x10 cell at (0, 0), point (1, 9) is marginal and (1, 5) is not.
            if (size.width() < 5 || size.height() < 5) {
                *isMarginal = false;
            } else {
                const QRectF r(originForPixel(fixture, {pixel.x, pixel.y}, size, rect), size);
                const double fw = r.width() / 5;
                const double fh = r.height() / 5;
                const bool inTopOrBottom = point.y() < r.top() + fh || point.y() >= r.bottom() - fh;
                const bool inLeftOrRight = point.x() < r.left() + fw || point.x() >= r.right() - fw;
                *isMarginal = inTopOrBottom && inLeftOrRight;
            }
        }
        return true;
    }
    // On a miss the caller's isMarginal keeps its old value.
    return false;
}

QRectF PmFixtureGeometry::getBoundsRect(const PmFixture& fixture, const PmContext& context,
                                        const QRectF& drawable) {
    const QSizeF size = context.zoomedPixelSize();
    // The start values also limit the result: left and top never pass the drawable's far edges,
    // right and bottom never fall below 0.
    float minX = float(drawable.x() + drawable.width());
    float minY = float(drawable.y() + drawable.height());
    float maxX = 0;
    float maxY = 0;
    for (const OmFixturePixel& pixel : fixture.pixels()) {
        const QPointF o = originForPixel(fixture, {pixel.x, pixel.y}, size, drawable);
        minX = std::min({minX, float(o.x()), float(o.x() + size.width())});
        minY = std::min({minY, float(o.y()), float(o.y() + size.height())});
        maxX = std::max({maxX, float(o.x()), float(o.x() + size.width())});
        maxY = std::max({maxY, float(o.y()), float(o.y() + size.height())});
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

bool PmFixtureGeometry::updateOutOfBounds(PmFixture& fixture, const PmContext* context) {
    return updateOutOfBounds(fixture, context, context ? context->basePixelSize() : QSizeF(1, 1));
}

QSizeF PmFixtureGeometry::basePixelSizeFor(const PmContext& c) {
    const QSizeF cs(float(c.context_size().width()), float(c.context_size().height()));
    const QRectF sr = c.source_rect();
    // A zero context dimension gives 1 instead of a division by zero; a source 1920 wide over 480
    // context pixels gives 4.
    return {cs.width() != 0 ? sr.width() / cs.width() : 1, cs.height() != 0 ? sr.height() / cs.height() : 1};
}

bool PmFixtureGeometry::updateOutOfBounds(PmFixture& fixture, const PmContext* context, QSizeF size) {
    // Cleared first, so a fixture without pixels ends as in bounds. Without a context the bounds
    // are empty and contain no point, so any pixel sets the flag.
    fixture.setMAnyOutOfBounds(false);
    const QRectF bounds = context ? context->source_rect() : QRectF();
    const auto& pixels = fixture.pixels();
    // Every full refresh asks this of every fixture. Unrotated, a pixel's
    // centre grows with its coordinates on each axis (w, h > 0), so the
    // extreme pixels decide, with the same arithmetic as the loop below.
    if (fixture.mFreeRotation() == 0 && size.width() > 0 && size.height() > 0 && bounds.width() > 0 &&
        bounds.height() > 0 && !pixels.empty()) {
        const PmFixture::PixelSummary& s = fixture.pixelSummary();
        if (s.numbers) {
            // These corners need not be real pixels: (0, 3) and (5, 0) give (0, 0) and (5, 3).
            // That is enough, since the rectangle tests each axis separately.
            const QPointF lo = originForPixel(fixture, {s.minX, s.minY}, size, bounds);
            const QPointF hi = originForPixel(fixture, {s.maxX, s.maxY}, size, bounds);
            const QPointF a(lo.x() + size.width() / 2, lo.y() + size.height() / 2);
            const QPointF b(hi.x() + size.width() / 2, hi.y() + size.height() / 2);
            fixture.setMAnyOutOfBounds(!bounds.contains(a) || !bounds.contains(b));
            return fixture.mAnyOutOfBounds();
        }
    }
    // Reached for rotated fixtures, NaN coordinates and empty sizes. The centre decides, not the
    // whole cell: with cells 4 wide and bounds from 0 to 40, x = 9 has its centre at 38 and
    // passes, x = 10 at 42 does not.
    for (auto it = pixels.rbegin(); it != pixels.rend(); ++it) {
        const QPointF o = originForPixel(fixture, {it->x, it->y}, size, bounds);
        const QPointF centre(o.x() + size.width() / 2, o.y() + size.height() / 2);
        if (!bounds.contains(centre)) {
            fixture.setMAnyOutOfBounds(true);
            break;
        }
    }
    return fixture.mAnyOutOfBounds();
}
