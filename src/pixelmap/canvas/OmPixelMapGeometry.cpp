/*
 * Computes where the canvas content lies at a zoom factor and how scrolling follows it. update()
 * fits the union into the visible rectangle, scales it and shrinks it until the overview map at
 * the top right is clear or the search gives up; calculateDrawableRects() relies on those results
 * and has to run after it. The two zoom functions depend on their arguments alone, while the
 * scroll animator keeps its state between frames and moves at most one step per call.
 */
#include "pixelmap/canvas/OmPixelMapGeometry.h"

#include "graphics/ImageGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

void OmPixelMapGeometry::update() {
    const double cw = contentSize.width();
    const double ch = contentSize.height();
    const QRectF vis = visibleRect;
    // A viewport no taller than its two margins has nothing left to shrink
    // into: the margins are then ignored instead of turning the factor
    // negative or infinite.
    const double spare = ch - 2.0 * overlayViewMargin;
    // Content 500 high with a margin of 25 leaves 450, so marginPct is about 1.11.
    marginPct = spare > 0 ? ch / spare : 1.0;

    const QRectF fit = getCenteredRectFloat(QRectF(0, 0, vis.width(), vis.height()),
                                            metaUnionRect.width(), metaUnionRect.height());
    drawableSizeWithMargins = fit.size() * zoomFactor;
    drawableSize = drawableSizeWithMargins;

    QRectF c;
    marginSteps = 0;
    // Each round tests the shrunken content against the map, first centred, then moved down to
    // leave 2.5% of the height below it: 360 in 400 gets its top at 30. If both overlap the map,
    // marginPct grows by 2.5% and the next round is smaller.
    for (;;) {
        drawableSize = fit.size() * (zoomFactor / marginPct);
        calculateMiniMapRect();
        c = getCenteredRectNoScaling(QRectF(0, 0, vis.width(), vis.height()), cw / marginPct,
                                     ch / marginPct);
        const QRectF m(miniMapRect.x() - vis.x(), 0, miniMapRect.width(), miniMapRect.height());
        if (!c.intersects(m)) break;
        c.moveTop(vis.height() - float(c.height() + 0.025 * vis.height()));
        if (!c.intersects(m) || marginSteps >= kMaxMarginSteps || c.height() < 1) break;
        marginPct = float(marginPct * 1.025f);
        ++marginSteps;
    }
    // Kept as a share of the viewport height because calculateDrawableRects() applies it to the
    // full frame: 30 of 400 is 0.075, which is 120 in a frame 1600 high.
    topMarginPercent = vis.height() > 0 ? std::abs(c.y() - fit.y()) / vis.height() : 0;

    fullsizeFrame = QRectF(0, 0, std::max(cw, finiteOr(drawableSizeWithMargins.width(), cw)),
                           std::max(ch, finiteOr(drawableSizeWithMargins.height(), ch)));
    calculateMiniMapRect();
    realSourceZoomFactor =
        metaUnionRect.width() > 0 ? float(drawableSize.width() / metaUnionRect.width()) : 0.0;
    if (!std::isfinite(realSourceZoomFactor)) realSourceZoomFactor = 0;
}

void OmPixelMapGeometry::calculateMiniMapRect() {
    const QRectF r = getCenteredRectFloat(visibleRect, drawableSizeWithMargins.width(),
                                          drawableSizeWithMargins.height());
    miniWidth = int(finiteOr(r.width() / 5, 0));
    miniHeight = int(finiteOr(r.height() / 5, 0));
    miniMapRect = QRectF(visibleRect.x() + visibleRect.width() - miniWidth, visibleRect.y(),
                         miniWidth, miniHeight);
}

void OmPixelMapGeometry::calculateDrawableRects() {
    const double t = float(topMarginPercent * fullsizeFrame.height());
    adjBounds = QRectF(0, t, fullsizeFrame.width(), fullsizeFrame.height() - t);
    QRectF r = getCenteredRectNoScaling(adjBounds, drawableSize.width(), drawableSize.height());
    r.setSize(QSizeF(std::trunc(finiteOr(r.width(), 0)), std::trunc(finiteOr(r.height(), 0))));
    drawableMetaRect = r;
}

// A relative step is the size of amount capped at 10%, but 30% above 8 and 50% above 20; the sign
// gives the direction. An amount of -10 takes zoom 2 to about 1.4, and 0 zooms in by 10%.
double OmPixelMapGeometry::zoomTarget(double amount, bool isAbsolute, double current) {
    double z;
    if (isAbsolute) {
        z = std::abs(amount);
        if (z >= kMaxZoom) z = kMaxZoom;
    } else {
        const float magnitude = float(std::abs(amount));
        double step = amount == 0 ? double(0.1f) : std::min(double(magnitude), double(0.1f));
        if (magnitude > 8) step = double(0.3f);
        if (magnitude > 20) step = 0.5;
        z = amount < 0 ? (1 - step) * current : (1 + step) * current;
    }
    if (!std::isfinite(z)) z = current;
    return std::clamp(z, kMinZoom, kMaxZoom);
}

QPointF OmPixelMapGeometry::zoomScrollOrigin(QPointF focus, const QRectF& vis, QSizeF newVis,
                                             double oldZoom, double newZoom, double f0, double d0,
                                             double f1, double d1) {
    if (oldZoom <= 0 || vis.width() <= 0 || vis.height() <= 0) return {1, 1};
    // Keeps the focus at the same fraction of the view: 300 in a view from 100, 400 wide, is at
    // one half; zoom 2 to 4 moves it to 600, so the new origin is 600 - 200 = 400.
    const double x = newZoom * focus.x() / oldZoom -
                     float((focus.x() - vis.x()) / vis.width()) * newVis.width();
    // The full height's excess over the drawable one can change with the zoom: ratios of 0.2
    // before and 0.1 after, with d1 = 1000, move the origin up by 100.
    const double shift = (d0 > 0 && d1 > 0) ? float(float((f0 - d0) / d0 - (f1 - d1) / d1) * d1) : 0;
    const double y = newZoom * focus.y() / oldZoom -
                     float((focus.y() - vis.y()) / vis.height()) * newVis.height() - shift;
    return {std::max(1.0, finiteOr(x, 1)), std::max(1.0, finiteOr(y, 1))};
}

QRectF OmPixelMapScrollAnimator::animateVisRect(const QRectF& r, QSizeF drawable) {
    if (!started) {
        started = true;
        previousDrawable = drawable;
        current = goal = r.topLeft();
    }
    const double moved = std::abs((r.x() + r.y()) - (current.x() + current.y()));
    // Animating needs allowAnimate set by the caller, an unchanged size and a coordinate sum at
    // least 10 away. Otherwise the view snaps to r and allowAnimate is cleared, so it must be set
    // again for the next jump.
    if (!(allowAnimate && r.size() == goalSize && moved >= 10)) {
        goalSize = r.size();
        animating = allowAnimate = false;
        frames = 0;
        delta = {};
        current = goal = r.topLeft();
        return r;
    }
    if (drawable != previousDrawable) {
        if (previousDrawable.width() != 0 && previousDrawable.height() != 0) {
            const double sx = drawable.width() / previousDrawable.width();
            const double sy = drawable.height() / previousDrawable.height();
            current = {current.x() * sx, current.y() * sy};
            goal = {goal.x() * sx, goal.y() * sy};
        }
        previousDrawable = drawable;
    }
    auto same = [](QPointF a, QPointF b) { return int(a.x()) == int(b.x()) && int(a.y()) == int(b.y()); };
    if (same(goal, r.topLeft())) {
        if (same(current, goal)) {
            allowAnimate = animating = false;
        } else {
            if (frames > 0) {
                if (std::abs(delta.x()) > 20) delta.rx() *= 0.8;
                if (std::abs(delta.y()) > 20) delta.ry() *= 0.8;
            }
            auto step = [](double c, double d, double g) {
                const double n = c + d;
                return (d >= 0 && n > g) || (d < 0 && n < g) ? g : n;
            };
            current = {step(current.x(), delta.x(), goal.x()), step(current.y(), delta.y(), goal.y())};
            // A jump from 0 to 400 is drawn at 0, 101, 181.8, 246.4 and 298.2; the fifth step then
            // lands on the goal whatever distance is left.
            if (frames >= 4) {
                current = goal;
                animating = allowAnimate = false;
            }
            ++frames;
        }
    } else {
        frames = 0;
        animating = true;
        goal = r.topLeft();
        // The first step is a quarter of the distance plus one point, so a short distance still
        // moves. From 0 to 5000 that would be 1251, over the cap, so drawing starts at 4000 with a
        // step of 500.
        auto startAxis = [](double& c, double g) {
            double d = (g - c) * 0.25;
            d += d >= 0 ? 1 : -1;
            if (d > 500) {
                c = g - 1000;
                d = 500;
            } else if (d < -500) {
                c = g + 1000;
                d = -500;
            }
            return d;
        };
        double cx = current.x(), cy = current.y();
        const double dx = startAxis(cx, goal.x());
        const double dy = startAxis(cy, goal.y());
        current = {cx, cy};
        delta = {dx, dy};
    }
    return QRectF(current, r.size());
}
