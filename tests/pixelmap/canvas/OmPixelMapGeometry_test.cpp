/*
 * Checks the map's layout arithmetic and its scroll animation as plain calculations, without
 * opening a window. The geometry tests go through one helper that fills in the inputs and runs
 * both calculation passes, then compare the resulting rectangles and factors with worked values.
 * Zoom targets and scroll origins are checked directly through static functions. The animator
 * keeps state between calls, so its test is one sequence in which each step depends on the one
 * before.
 */
#include "pixelmap/canvas/OmPixelMapGeometry.h"

#include "support/TestMain.h"

#include <cmath>

namespace {

// Lays out a view scrolled to the origin. The inputs have to be set before update(), and
// calculateDrawableRects() runs after it.
OmPixelMapGeometry layout(QSizeF viewport, QRectF unionRect, double zoom = 1, int margin = 0) {
    OmPixelMapGeometry g;
    g.metaUnionRect = unionRect;
    g.contentSize = viewport;
    g.visibleRect = QRectF(QPointF(0, 0), viewport);
    g.zoomFactor = zoom;
    g.overlayViewMargin = margin;
    g.update();
    g.calculateDrawableRects();
    return g;
}

// Checks all four parts, because a division by a zero size may spoil just one of them.
bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

TEST(OmPixelMapGeometry, ZoomStepsAndLimits) {
    struct Case {
        // A relative amount of 0.05 is used as it is, while larger ones give fixed steps: 5 adds a
        // tenth, 9 three tenths, 25 a half, and -25 takes a half away. Results are held between 1
        // and 100, so 25 from 90 gives 100 and not 135. An absolute amount loses its sign, and NaN
        // keeps the current zoom.
        double amount;
        bool absolute;
        double from;
        double want;
    } cases[] = {
        {0.05, false, 2, 2 * 1.05}, {5, false, 2, 2 * (1 + double(0.1f))},
        {9, false, 2, 2 * (1 + double(0.3f))}, {25, false, 2, 3}, {-25, false, 4, 2},
        {0, false, 10, 10 * (1 + double(0.1f))}, {-25, false, 1.5, 1}, {25, false, 90, 100},
        {250, true, 5, 100}, {0.5, true, 5, 1}, {-7, true, 5, 7},
        {NAN, true, 5, 5}, {INFINITY, false, 5, 7.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(OmPixelMapGeometry::zoomTarget(c.amount, c.absolute, c.from), c.want, 1e-6)
            << c.amount << (c.absolute ? " absolute" : " relative") << " from " << c.from;
}

TEST(OmPixelMapGeometry, FitsTheUnionAndGrowsWithZoom) {
    // The width limits the fit: 1000/1920 is about 0.521 and 600/1080 about 0.556, so the union
    // becomes 1000 by 562.5. A fifth of that is 200 by 112.5, which gives the overview map its 200
    // by 112.
    const auto g = layout({1000, 600}, {0, 0, 1920, 1080});
    EXPECT_NEAR(g.drawableSizeWithMargins.width(), 1000, 1e-6);
    EXPECT_EQ(g.fullsizeFrame, QRectF(0, 0, 1000, 600));
    // The overview map sits in the top-right corner, a fifth of the fit.
    EXPECT_EQ(g.miniMapRect, QRectF(800, 0, 200, 112));
    // The drawable shrank until it cleared the overview map.
    EXPECT_GT(g.marginPct, 1.0);
    // Staying below the limit shows that the search ended because it found room, not because it
    // ran out of steps.
    EXPECT_LT(g.marginSteps, OmPixelMapGeometry::kMaxMarginSteps);
    EXPECT_NEAR(g.realSourceZoomFactor, g.drawableSize.width() / 1920, 1e-5);

    const auto z = layout({1000, 600}, {0, 0, 1920, 1080}, 4);
    EXPECT_NEAR(z.fullsizeFrame.width(), 4000, 1e-3);
    EXPECT_NEAR(z.realSourceZoomFactor, 4 * g.realSourceZoomFactor, 1e-4);
    EXPECT_TRUE(QRectF(z.adjBounds).contains(z.drawableMetaRect));
}

TEST(OmPixelMapGeometry, BadSizesStayFiniteAndEndTheMarginSearch) {
    const struct {
        QSizeF viewport;
        QRectF unionRect;
        int margin;
    } cases[] = {
        {{1000, 30}, {0, 0, 1920, 1080}, 20},  // shorter than its two margins
        {{1000, 40}, {0, 0, 1920, 1080}, 20},  // exactly its two margins
        {{0, 0}, {0, 0, 1920, 1080}, 20},
        {{1000, 600}, {0, 0, 0, 0}, 0},
        {{1000, 600}, {0, 0, 0, 1080}, 10},
        {{1, 1}, {0, 0, 1920, 1080}, 0},
    };
    for (const auto& c : cases) {
        // With a margin of 20 on both sides, a height of 30 leaves -10 and a height of 40 leaves
        // 0, so the fit would divide by or scale to nothing usable.
        const auto g = layout(c.viewport, c.unionRect, 1, c.margin);
        SCOPED_TRACE(testing::Message() << c.viewport.width() << "x" << c.viewport.height()
                                        << " margin " << c.margin);
        EXPECT_TRUE(std::isfinite(g.marginPct));
        EXPECT_GE(g.marginPct, 1.0);
        // Reaching the step limit is allowed here, unlike in the ordinary fit; the search only has
        // to end.
        EXPECT_LE(g.marginSteps, OmPixelMapGeometry::kMaxMarginSteps);
        EXPECT_TRUE(std::isfinite(g.realSourceZoomFactor));
        EXPECT_TRUE(finite(g.fullsizeFrame));
        EXPECT_TRUE(finite(g.drawableMetaRect));
        EXPECT_GE(g.fullsizeFrame.width(), c.viewport.width());
    }
}

TEST(OmPixelMapGeometry, ZoomKeepsTheFocusPointOnScreen) {
    const QRectF vis(0, 0, 1000, 600);
    // Doubling the zoom around (500, 300): the point moves to (1000, 600) in
    // the document and the view scrolls by half a viewport to keep it.
    const QPointF o = OmPixelMapGeometry::zoomScrollOrigin({500, 300}, vis, {1000, 600}, 1, 2,
                                                           600, 600, 1200, 1200);
    // The point's new place less its place on screen: 1000 - 500 across and 600 - 300 down.
    // Halving the zoom at (10, 10) would give 5 - 10 = -5 by the same sum, which is held at 1.
    EXPECT_NEAR(o.x(), 500, 1e-3);
    EXPECT_NEAR(o.y(), 300, 1e-3);
    // Never before the first point, and nothing from a zero viewport.
    EXPECT_EQ(OmPixelMapGeometry::zoomScrollOrigin({10, 10}, vis, {1000, 600}, 2, 1, 1, 1, 1, 1),
              QPointF(1, 1));
    EXPECT_EQ(OmPixelMapGeometry::zoomScrollOrigin({10, 10}, QRectF(), {0, 0}, 1, 2, 0, 0, 0, 0),
              QPointF(1, 1));
}

}  // namespace

TEST(OmPixelMapScrollAnimator, LagsBehindAJumpAndCatchesUpInFourFrames) {
    OmPixelMapScrollAnimator a;
    const QSizeF size(800, 600), drawable(4000, 3000);
    EXPECT_EQ(a.animateVisRect(QRectF(QPointF(0, 0), size), drawable).topLeft(), QPointF(0, 0));
    a.allowAnimate = true;
    const QRectF goal(QPointF(5000, 0), size);
    std::vector<double> shown;
    // Each call stands for one drawn frame with the same goal. The view trails it by 1000, 500,
    // 100 and then 0 points, and the fifth call shows that it stays there.
    for (int i = 0; i < 5; ++i) shown.push_back(a.animateVisRect(goal, drawable).x());
    EXPECT_EQ(shown, (std::vector<double>{4000, 4500, 4900, 5000, 5000}));
    EXPECT_FALSE(a.animating);
    // Arriving uses up the permission, so it has to be given again before another jump can be
    // animated.
    EXPECT_FALSE(a.allowAnimate);
    // A move of less than 10 points is drawn at once.
    a.allowAnimate = true;
    EXPECT_EQ(a.animateVisRect(QRectF(QPointF(5006, 0), size), drawable).x(), 5006);
    EXPECT_FALSE(a.animating);
    // Without permission every jump is drawn where it lands.
    EXPECT_EQ(a.animateVisRect(QRectF(QPointF(100, 900), size), drawable).topLeft(), QPointF(100, 900));
}

KELO_TEST_MAIN()
