// Layout, zoom and eased scrolling of the outputs map, without a display.

#include "outputs/map/KlOutputsMapLayout.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

KlOutputsMapLayout laidOut(QRectF unionRect, QSizeF C, QRectF V, double zoom = 1, int margin = 0) {
    KlOutputsMapLayout L;
    L.zoomFactor = zoom;
    L.overlayViewMargin = margin;
    L.setMetaUnionRect(unionRect, QRectF(0, 0, 1920, 1080));
    EXPECT_TRUE(L.updateContext(C, V));
    L.calculateDrawableRects();
    L.calculateMiniMapRect(V);
    return L;
}

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

TEST(KlOutputsMapLayout, WideSurfaceKeepsClearOfTheOverviewMap) {
    const QRectF V(0, 0, 800, 600);
    const KlOutputsMapLayout L = laidOut({0, 0, 3840, 1080}, V.size(), V);
    // The overview map takes the top-right quarter of the fitted width.
    EXPECT_EQ(L.miniMapRect, QRectF(600, 0, 200, 150));
    // The drawing shrinks by 2.5 % steps until it sits below the overview.
    EXPECT_GT(L.marginSteps, 0);
    EXPECT_NEAR(L.marginPct, std::pow(1.025, L.marginSteps), 1e-9);
    EXPECT_NEAR(L.drawableSize.width(), 800 / L.marginPct, 1e-9);
    EXPECT_DOUBLE_EQ(L.realSourceZoomFactor, L.drawableSize.width() / 3840);
    EXPECT_EQ(L.zoomedSize, QSizeF(L.realSourceZoomFactor, L.realSourceZoomFactor));
    EXPECT_DOUBLE_EQ(L.topMarginPercent, 155.0 / 600);
    EXPECT_EQ(L.adjBounds, QRectF(0, 155, 800, 445));
    EXPECT_GE(L.drawableMetaRect.top(), L.miniMapRect.bottom());
    EXPECT_TRUE(L.adjBounds.contains(L.drawableMetaRect));
    EXPECT_EQ(L.drawableMetaRect.width(), std::trunc(L.drawableMetaRect.width()));
    EXPECT_EQ(L.fullsizeFrame, QRectF(0, 0, 800, 600));
}

TEST(KlOutputsMapLayout, ZoomGrowsTheDocument) {
    const QRectF V(0, 0, 800, 600);
    const KlOutputsMapLayout one = laidOut({0, 0, 1920, 1080}, V.size(), V);
    const KlOutputsMapLayout two = laidOut({0, 0, 1920, 1080}, V.size(), V, 2);
    EXPECT_EQ(two.fullsizeFrame.size(), QSizeF(1600, 900));
    EXPECT_NEAR(two.realSourceZoomFactor, 2 * one.realSourceZoomFactor, 1e-9);
    EXPECT_NEAR(two.drawableMetaRect.width(), 2 * one.drawableMetaRect.width(), 1.0);
}

TEST(KlOutputsMapLayout, DegenerateInputsStayFinite) {
    // An empty union falls back to the world rectangle, an empty world to
    // 800 x 600; the scale never divides by zero.
    KlOutputsMapLayout L;
    L.setMetaUnionRect(QRectF(), QRectF(0, 0, 3840, 2160));
    EXPECT_EQ(L.metaUnionRect, QRectF(0, 0, 3840, 2160));
    L.setMetaUnionRect(QRectF(0, 0, NAN, 10), QRectF());
    EXPECT_EQ(L.metaUnionRect, QRectF(0, 0, 800, 600));
    // Zero and NaN frames lay out nothing.
    for (const QRectF& V : {QRectF(0, 0, 0, 600), QRectF(0, 0, 800, 0.5), QRectF(0, 0, NAN, 600),
                            QRectF(NAN, 0, 800, 600)}) {
        KlOutputsMapLayout M;
        M.setMetaUnionRect(QRectF(0, 0, 100, 100), QRectF());
        EXPECT_FALSE(M.updateContext(QSizeF(800, 600), V));
        EXPECT_EQ(M.realSourceZoomFactor, 0);
    }
    // An overlay margin taller than the view, and a thin view whose overview
    // map always meets the drawing: the margin search ends.
    for (int margin : {0, 400, 100000}) {
        const KlOutputsMapLayout T = laidOut({0, 0, 100, 100000}, QSizeF(30, 600), QRectF(0, 0, 30, 600), 1, margin);
        EXPECT_LE(T.marginSteps, KlOutputsMapLayout::kMaxMarginSteps);
        EXPECT_TRUE(finite(T.drawableMetaRect) && finite(T.miniMapRect) && finite(T.adjBounds));
        EXPECT_TRUE(std::isfinite(T.realSourceZoomFactor));
    }
}

TEST(KlOutputsMapLayout, ZoomSteps) {
    struct Case {
        double value;
        bool absolute;
        double want;  // from a zoom of 2
    } cases[] = {
        {30, false, 3.0},   {10, false, 2.6},    {0.05, false, 2.1}, {-30, false, 1.0},
        {-0.05, false, 1.9}, {0, false, 2.2},    {12, true, 10.0},   {-3, true, 3.0},
        {0.5, true, 0.5},  // clamped to 1 by the map
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KlOutputsMapLayout::zoomTarget(c.value, c.absolute, 2), c.want, 1e-12)
            << c.value << (c.absolute ? " absolute" : " relative");
}

TEST(KlOutputsMapLayout, ZoomKeepsTheFocusInPlace) {
    // Doubling the zoom about the centre of a 800 x 600 window at the origin.
    const QPointF o = KlOutputsMapLayout::zoomScrollOrigin({400, 300}, {0, 0, 800, 600}, {800, 600},
                                                           1, 2, 600, 600, 1200, 1200);
    EXPECT_EQ(o, QPointF(400, 300));
    // Never scrolls before the document's start.
    EXPECT_EQ(KlOutputsMapLayout::zoomScrollOrigin({0, 0}, {0, 0, 800, 600}, {800, 600}, 2, 1, 1200,
                                                   1200, 600, 600),
              QPointF(1, 1));
}

TEST(KlOutputsMapLayout, EasedScrolling) {
    KlOutputsMapLayout L;
    L.drawableMetaRect = QRectF(0, 0, 4000, 3000);
    const QSizeF size(800, 600);
    // The first frame and anything without permission are drawn at once.
    EXPECT_EQ(L.animateVisRect({{0, 0}, size}), QRectF(QPointF(0, 0), size));
    EXPECT_EQ(L.animateVisRect({{300, 0}, size}), QRectF(QPointF(300, 0), size));
    EXPECT_FALSE(L.animatingVisibleRect);

    // Less than 10 points in all is drawn at once even when allowed.
    L.allowAnimate = true;
    EXPECT_EQ(L.animateVisRect({{305, 4}, size}).topLeft(), QPointF(305, 4));
    EXPECT_FALSE(L.allowAnimate);

    // A long jump starts 1000 points before the goal and lands in at most
    // five frames, never passing it.
    L.allowAnimate = true;
    const QRectF goal(QPointF(5305, 4), size);
    QRectF drawn = L.animateVisRect(goal);
    EXPECT_TRUE(L.animatingVisibleRect);
    EXPECT_DOUBLE_EQ(drawn.x(), 5305 - 1000);
    int frames = 1;
    while (L.animatingVisibleRect && frames < 20) {
        drawn = L.animateVisRect(goal);
        EXPECT_LE(drawn.x(), goal.x());
        ++frames;
    }
    EXPECT_LE(frames, 6);
    EXPECT_EQ(drawn.topLeft(), goal.topLeft());
    EXPECT_FALSE(L.allowAnimate);
}

TEST(KlOutputsMapLayout, OverviewMapPointsMapBackToTheDocument) {
    const QRectF V(0, 0, 800, 600);
    KlOutputsMapLayout L = laidOut({0, 0, 1920, 1080}, V.size(), V, 2);
    L.calculateMiniMapRect(V);
    const QRectF actual = L.miniMapRectActual;
    ASSERT_GT(actual.width(), 0);
    // The overview's far corner is the far corner of the (expanded) document.
    const QPointF m = L.miniMapMousePt(actual.bottomRight());
    const QPointF doc(m.x() * L.miniMapMouseFactorX(), m.y() * L.miniMapMouseFactorY());
    EXPECT_TRUE(std::isfinite(doc.x()) && std::isfinite(doc.y()));
    EXPECT_GT(doc.x(), L.fullsizeFrame.width() * 0.9);
    EXPECT_LT(doc.x(), L.fullsizeFrame.width() * 1.1);
}

}  // namespace

KELO_TEST_MAIN()
