// How the outputs map groups its items into shared draws: only items that
// share no pixel go into one level, in the order they are drawn, and an item
// drawn on its own separates what comes before it from what comes after.

#include "outputs/map/KlOutputsMapBatches.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

void add(KlOutputsMapBatches& b, const QRectF& r) {
    const std::array<QPointF, 4> q{r.topLeft(), r.bottomLeft(), r.bottomRight(), r.topRight()};
    b.addItem(r, q, {1, 1, 1, 1}, nullptr, {r.topLeft(), r.topRight()}, {1, 1, 1, 1});
}

TEST(KlOutputsMapBatches, LevelsFollowOverlapsAndBarriers) {
    KlOutputsMapBatches b(0.5, 0.5);
    add(b, {0, 0, 100, 100});      // 0
    add(b, {100, 0, 100, 100});    // touches the first: same level
    add(b, {50, 50, 100, 100});    // overlaps both: above them
    add(b, {400, 0, 10, 10});      // apart: back at the bottom
    add(b, {60, 60, 10, 10});      // over the third: above it
    add(b, {405, 5, 10, 10});      // over the fourth only
    b.addBarrier(0);               // drawn alone, after everything so far
    add(b, {1000, 1000, 10, 10});  // apart from all, yet after the barrier
    EXPECT_EQ(b.levelOfEach(), (std::vector<int>{0, 0, 1, 0, 2, 1, 3, 4}));
    EXPECT_EQ(b.levelCount(), 5);
    // A pixel-wide margin keeps touching items apart: the second item's
    // outline may share pixels with the first's.
    EXPECT_EQ(b.levelOfEach(1), (std::vector<int>{0, 1, 2, 0, 3, 1, 4, 5}));
}

TEST(KlOutputsMapBatches, ItemsOverTheSurfaceShareDrawsWithTheirOverhang) {
    KlOutputsMapBatches b(1, 1);
    KlOutputsMapBatches::Label label{7, {0, 0, 20, 10}, {0, 6, 20, 10}, {1, 1, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        const QRectF r(i * 50, -10, 40, 40);
        const std::array<QPointF, 4> q{r.topLeft(), r.bottomLeft(), r.bottomRight(), r.topRight()};
        const KlOutputsMapBatches::Outside outside{q, {0.8f, 0, 0, 0.5f}, {1, 0.2f, 0.2f, 1}};
        b.addItem(r, q, {1, 0, 0, 1}, &label, {r.topLeft(), r.topRight()}, {1, 1, 1, 1},
                  i % 2 ? &outside : nullptr);
    }
    // One level: plain and clipped fills, the labels, plain and clipped
    // outlines, the overhangs and their labels.
    EXPECT_EQ(b.levelCount(), 1);
    EXPECT_EQ(b.drawCount(), 7);
}

TEST(KlOutputsMapBatches, OneDrawPerKindAndLabelTexturePerLevel) {
    KlOutputsMapBatches b(1, 1);
    KlOutputsMapBatches::Label first{7, {0, 0, 20, 10}, {0, 6, 20, 10}, {1, 1, 1, 1}};
    KlOutputsMapBatches::Label second{9, {0, 0, 20, 10}, {0, 6, 20, 10}, {1, 1, 1, 1}};
    for (int i = 0; i < 10; ++i) {
        const QRectF r(i * 50, 0, 40, 40);
        const std::array<QPointF, 4> q{r.topLeft(), r.bottomLeft(), r.bottomRight(), r.topRight()};
        b.addItem(r, q, {1, 0, 0, 1}, i % 2 ? &first : &second, {r.topLeft(), r.topRight()}, {1, 1, 1, 1});
    }
    // Ten items apart from each other: fills, two label textures, outlines.
    EXPECT_EQ(b.levelCount(), 1);
    EXPECT_EQ(b.drawCount(), 4);
}

}  // namespace

KELO_TEST_MAIN()
