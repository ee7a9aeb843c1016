/*
 * Fits the union rectangle into the visible part of a zoomable, scrolled document and derives item
 * positions, overview geometry and scroll origins from it. The order is setMetaUnionRect, then
 * updateContext, which sizes drawing and document, then calculateDrawableRects, which places the
 * drawing; placeItems and updateScaleFactors read what that leaves. The steps hand their results
 * on through public members, so a step run out of turn works on values of an earlier layout. The
 * eased scrolling keeps its own state between frames, while zoomTarget and zoomScrollOrigin depend
 * on their arguments alone.
 */
#include "outputs/map/KlOutputsMapLayout.h"

#include "graphics/ImageGeometry.h"
#include "outputs/map/KlOutputsMapViewItem.h"

#include <algorithm>
#include <cmath>

namespace {

bool finiteRect(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Overlap as the platform counts it: empty rectangles meet nothing.
bool meets(const QRectF& a, const QRectF& b) {
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0) return false;
    // Strict comparisons: rectangles that only share an edge do not meet.
    return a.x() < b.x() + b.width() && b.x() < a.x() + a.width() && a.y() < b.y() + b.height() &&
           b.y() < a.y() + a.height();
}

double ratio(double a, double b) {
    return b != 0 ? a / b : 0.0;
}

}  // namespace

void KlOutputsMapLayout::setMetaUnionRect(const QRectF& unionRect, const QRectF& world) {
    if (finiteRect(unionRect) && unionRect.width() > 0 && unionRect.height() > 0)
        metaUnionRect = unionRect;
    else if (finiteRect(world) && world.width() > 0 && world.height() > 0)
        metaUnionRect = world;
    else
        metaUnionRect = QRectF(0, 0, 800, 600);
}

bool KlOutputsMapLayout::updateContext(QSizeF C, const QRectF& V, bool* zoomedSizeChanged) {
    if (zoomedSizeChanged) *zoomedSizeChanged = false;
    if (!finiteRect(V) || !(V.width() >= 1) || !(V.height() >= 1)) return false;
    const QRectF U = metaUnionRect;
    if (!(U.width() > 0) || !(U.height() > 0)) return false;

    const float ch = float(C.height());
    // The margin is taken off above and below: a height of 600 with a margin of 30 leaves 540, so
    // marginPct is about 1.11 and sizes are divided by it.
    const float inner = ch - 2.0f * float(overlayViewMargin);
    marginPct = inner > 0 ? double(ch / inner) : 1.0;
    const QRectF visible(0, 0, V.width(), V.height());
    const QRectF F = getCenteredRectFloat(visible, U.width(), U.height());
    drawableSizeWithMargins = F.size() * zoomFactor;

    QRectF R, M;
    marginSteps = 0;
    // Looks for a margin at which the centred drawing R clears the overview's corner M, both in
    // viewport coordinates. R is first tried centred, then moved down to 2.5% of the height above
    // the bottom edge; only if both overlap does the margin grow by 2.5% for another round.
    // kMaxMarginSteps ends the search when nothing fits.
    for (;;) {
        drawableSize = F.size() * (zoomFactor / marginPct);
        calculateMiniMapRect(V);
        R = getCenteredRectNoScaling(visible, C.width() / marginPct, C.height() / marginPct);
        M = QRectF(miniMapRect.x() - V.x() - 5, 0, miniMapRect.width(),
                   std::max(double(overlayViewMargin), miniMapRect.height()) + 5);
        if (!meets(R, M)) break;
        R.moveTop(V.height() - (R.height() + 0.025 * V.height()));
        if (!meets(R, M) || marginSteps >= kMaxMarginSteps) break;
        marginPct *= 1.025;
        ++marginSteps;
    }
    topMarginPercent = std::min(M.height(), R.y() + 5) / V.height();

    // Never smaller than the viewport, so a drawing that fits leaves nothing to scroll.
    fullsizeFrame = integralRect(QRectF(0, 0, std::max(C.width(), drawableSizeWithMargins.width()),
                                        std::max(C.height(), drawableSizeWithMargins.height())));
    calculateMiniMapRect(V);
    // Drawable points per world unit, taken from the width and used for both axes: 960 points for
    // a union 1920 wide give 0.5.
    realSourceZoomFactor = drawableSize.width() / U.width();
    const QSizeF z(realSourceZoomFactor, realSourceZoomFactor);
    if (zoomedSize != z) {
        zoomedSize = z;
        if (zoomedSizeChanged) *zoomedSizeChanged = true;
    }
    return true;
}

void KlOutputsMapLayout::calculateMiniMapRect(const QRectF& V) {
    if (!(V.width() >= 1) || !(V.height() >= 1)) return;
    const QRectF F = getCenteredRectFloat(QRectF(0, 0, V.width(), V.height()),
                                          drawableSizeWithMargins.width(),
                                          drawableSizeWithMargins.height());
    miniMapDivisorX = miniMapDivisorY = 4;
    miniWidth = int(std::trunc(F.width() * 0.25));
    miniHeight = int(std::trunc(F.height() / 4));
    // A document narrower than the viewport would make the overview narrower than a quarter of it.
    // With V 800 and F 400 wide the divisor drops to 2 and the overview gets 200, not 100;
    // miniMapMouseFactorX needs the same divisor to convert back.
    if (0.25 * V.width() > miniWidth && F.width() > 0) {
        miniMapDivisorX = 4 * F.width() / V.width();
        miniWidth = int(std::trunc(F.width() / miniMapDivisorX));
    }
    if (0.25 * V.height() > miniHeight && F.height() > 0) {
        miniMapDivisorY = 4 * F.height() / V.height();
        miniHeight = int(std::trunc(F.height() / miniMapDivisorY));
    }
    if (miniHeight < 40) {
        miniMapDivisorY = 4;
        miniHeight = int(std::trunc(F.height() / miniMapDivisorY));
    }
    // The overview's frame first: its size for this layout, not the last.
    miniExpandedRect = adjBounds.adjusted(-0.025 * adjBounds.width(), -0.025 * adjBounds.height(),
                                          0.025 * adjBounds.width(), 0.025 * adjBounds.height());
    QSizeF S = miniExpandedRect.size();
    if (V.width() > drawableMetaRect.width())
        S *= ratio(drawableMetaRect.width(), V.width());
    else if (V.height() > drawableMetaRect.height())
        S *= ratio(drawableMetaRect.height(), V.height());
    miniMapRect = QRectF(V.x() + V.width() - miniWidth, V.y(), miniWidth, miniHeight);
    miniMapRectActual = getCenteredRectFloat(miniMapRect, S.width(), S.height());
    // Relative to the viewport, not the document like miniMapRect; counted from OpenGL's bottom
    // left origin this is the top right corner, 2 points in.
    miniViewPort = QRectF(V.width() - miniWidth - 2, V.height() - miniHeight - 2, miniWidth, miniHeight);
    miniViewPortActual = getCenteredRectFloat(miniViewPort, S.width(), S.height());
}

void KlOutputsMapLayout::calculateDrawableRects() {
    adjBounds = QRectF(QPointF(0, 0), fullsizeFrame.size());
    const double t = double(float(topMarginPercent * adjBounds.height()));
    // setY moves the top edge and leaves the bottom, so the strip is cut off the height: 1000 high
    // with a share of 0.1 becomes 900 starting at 100, and the drawing is centred in that.
    adjBounds.setY(adjBounds.y() + t);
    const QRectF r =
        getCenteredRectNoScaling(adjBounds, drawableSize.width(), drawableSize.height());
    drawableMetaRect = QRectF(r.x(), r.y(), std::trunc(r.width()), std::trunc(r.height()));
}

bool KlOutputsMapLayout::updateScaleFactors() {
    const float s = metaUnionRect.width() > 0
                        ? float(drawableMetaRect.width() / metaUnionRect.width())
                        : 0.0f;
    const bool changed = s != scaleFactorX || s != scaleFactorY;
    scaleFactorX = scaleFactorY = s;
    return changed;
}

void KlOutputsMapLayout::placeItems(const std::vector<KlOutputsMapViewItem*>& items) const {
    const QPointF O = drawableMetaRect.topLeft();
    const QSizeF Z = zoomedSize;
    for (KlOutputsMapViewItem* item : items) {
        const QSizeF P = item->zoomedPixelSize(mapType);
        item->setDrawableBounds(drawableRect(item->mix_world_bounds(), O, Z, P), mapType);
        item->setDrawable_mix_worldrect(drawableRect(item->mix_worldrect(), O, Z, P), mapType);
        QPointF corners[4];
        for (int i = 0; i < 4; ++i) {
            const QPointF w = item->mix_worldVerts()[i];
            // World to drawable: with origin 40 and zoomed size 0.5, world 100 lands at 90.
            // setCursorForPoint inverts this.
            corners[i] = O + QPointF(Z.width() * w.x(), Z.height() * w.y());
        }
        item->setDrawable_worldVerts(corners, mapType);
    }
}

// Eases the drawn origin C towards the goal G by D per call, one call being one frame.
// allowAnimate has to be set again for every easing, as both the jump and the arrival clear it.
QRectF KlOutputsMapLayout::animateVisRect(const QRectF& R) {
    QPointF& C = animCurrTranslateVal;
    QPointF& G = animGoalTranslateVal;
    QPointF& D = animDeltaTranslateVal;
    if (!animInitialized) {
        animInitialized = true;
        animGoalSize = QSizeF(0, 0);
        animPrevZoomSize = drawableMetaRect.size();
        C = G = R.topLeft();
        D = QPointF(0, 0);
        animNumAnimateFrames = 0;
    }
    if (!allowAnimate || R.size() != animGoalSize ||
        std::fabs((R.x() + R.y()) - (C.x() + C.y())) < 10) {
        animGoalSize = R.size();
        animatingVisibleRect = false;
        animNumAnimateFrames = 0;
        D = QPointF(0, 0);
        allowAnimate = false;
        // The next easing starts from what this frame drew, not from where
        // an earlier one left off.
        C = G = R.topLeft();
        return R;
    }
    const QSizeF now = drawableMetaRect.size();
    // A zoom during the easing rescales position and goal, so both stay at the same place in the
    // drawing: 400 to 800 wide turns x 100 into 200.
    if (now != animPrevZoomSize) {
        if (animPrevZoomSize.width() != 0 && animPrevZoomSize.height() != 0) {
            const double sx = now.width() / animPrevZoomSize.width();
            const double sy = now.height() / animPrevZoomSize.height();
            C = QPointF(C.x() * sx, C.y() * sy);
            G = QPointF(G.x() * sx, G.y() * sy);
        }
        animPrevZoomSize = now;
    }
    auto cut = [](QPointF p) { return QPointF(std::trunc(p.x()), std::trunc(p.y())); };
    // Compared in whole points, so that a fraction of a point does not count as a new goal.
    if (cut(G) == cut(R.topLeft())) {
        if (cut(C) == cut(G)) {
            allowAnimate = animatingVisibleRect = false;
        } else {
            // For a goal 400 away D starts at 101, and the frames reach 101, 181.8, 246.4 and
            // 298.2; the fifth (n = 4) snaps to the goal. The step never overshoots.
            const int n = animNumAnimateFrames++;
            if (n > 0) {
                if (std::fabs(D.x()) > 20) D.setX(D.x() * 0.8);
                if (std::fabs(D.y()) > 20) D.setY(D.y() * 0.8);
            }
            auto step = [](double c, double d, double g) {
                const double next = c + d;
                return (d >= 0 && next > g) || (d < 0 && next < g) ? g : next;
            };
            C = QPointF(step(C.x(), D.x(), G.x()), step(C.y(), D.y(), G.y()));
            if (n > 3) {
                C = G;
                animatingVisibleRect = allowAnimate = false;
            }
        }
    } else {
        animNumAnimateFrames = 0;
        animatingVisibleRect = true;
        G = R.topLeft();
        auto start = [](double& c, double& d, double g) {
            // A quarter of the way, plus 1 so that the delta is never zero. Long ways are cut
            // short: 4000 gives 1001, so the easing starts 1000 before the goal with a delta of
            // 500.
            d = (g - c) * 0.25;
            d += d >= 0 ? 1 : -1;
            if (d > 500) {
                c = g - 1000;
                d = 500;
            } else if (d < -500) {
                c = g + 1000;
                d = -500;
            }
        };
        double cx = C.x(), cy = C.y(), dx = 0, dy = 0;
        start(cx, dx, G.x());
        start(cy, dy, G.y());
        C = QPointF(cx, cy);
        D = QPointF(dx, dy);
    }
    return {C, R.size()};
}

double KlOutputsMapLayout::zoomTarget(double value, bool isAbsolute, double current) {
    const double a = std::fabs(value);
    if (isAbsolute) return a >= 10 ? 10.0 : a;
    // Relative steps by size of the value, the sign giving the direction: from zoom 2, 0.04 leads
    // to 2.08 and -12 to 1.4. Zero counts as a step in, so callers filter it out.
    double step = value == 0 ? 0.1 : std::min(a, 0.1);
    if (a > 8) step = 0.3;
    if (a > 20) step = 0.5;
    return value < 0 ? (1 - step) * current : (1 + step) * current;
}

QPointF KlOutputsMapLayout::zoomScrollOrigin(QPointF focus, const QRectF& vis, QSizeF newVis,
                                              double oldZoom, double newZoom, double h0, double d0,
                                              double h1, double d1) {
    const double fx = ratio(focus.x() - vis.x(), vis.width());
    const double fy = ratio(focus.y() - vis.y(), vis.height());
    const double k = ratio(newZoom, oldZoom);
    // Height the document has beyond the drawing does not scale with the zoom; this corrects y for
    // the change in its share. On x, a focus of 500 in a view from 300, 800 wide, lies at a
    // quarter; doubling the zoom gives 1000 - 200 = 800.
    const double shift = (ratio(h0 - d0, d0) - ratio(h1 - d1, d1)) * d1;
    const double x = focus.x() * k - fx * newVis.width();
    const double y = focus.y() * k - fy * newVis.height() - shift;
    return {std::max(1.0, x), std::max(1.0, y)};
}

QPointF KlOutputsMapLayout::miniMapMousePt(QPointF p) const {
    return {p.x() - miniMapRectActual.x(),
            p.y() - miniMapRectActual.y() + miniMapRectActual.height() * topMarginPercent};
}

double KlOutputsMapLayout::miniMapMouseFactorX() const {
    return ratio(miniMapRect.width(), miniMapRectActual.width()) * miniMapDivisorX * zoomFactor;
}

double KlOutputsMapLayout::miniMapMouseFactorY() const {
    // Works with the strip miniMapMousePt adds: for a share of 0.1, height 150, divisor 4 and zoom
    // 1, the bottom becomes 165, and times 3.6 that is 594 of 600.
    return (1 - topMarginPercent) * ratio(miniMapRect.height(), miniMapRectActual.height()) *
           miniMapDivisorY * zoomFactor;
}
