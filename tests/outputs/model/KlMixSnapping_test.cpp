// Edge snapping: thresholds by mode and zoom, which edge wins, rotated
// geometry, the candidates of the selected-output map, and the lines shown.

#include "outputs/model/KlMixSnapping.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

using Ctx = KlMixSnapping::Context;

TEST(SnapThreshold, ByOperationModeAndZoom) {
    struct Case {
        int op, mode;
        double zoom, want;
    } cases[] = {
        {1, 0, 1.0, 5.0},        {1, 0, 0.5, 10.0},       {1, 0, 4.0, 5.0},
        {1, 0, 6.0, 1.4 / 6.0},  {0, 0, 1.0, 1.5},        {0, 0, 0.25, 6.0},
        {1, 2, 0.1, 1.5},        {1, 3, 1.0, 0.4},        {1, 4, 1.0, 0.04},
        {1, 1, 1.0, 0.0},        {0, 3, 1.0, 0.0},        {1, 0, 0.0, 0.0},
        {1, 0, -2.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(KlMixSnapping::threshold(c.op, c.mode, c.zoom), c.want)
            << "op " << c.op << " mode " << c.mode << " zoom " << c.zoom;
}

// The surface, a parent 033 with two children 034 and 035, a top-level
// siblings 036 and 037 of the parent.
class Snapping : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        QVariantMap d{
            {"000", entry({{"rect", "0,0,4000,2000"}, {"kKlMixVersion", "4100"}})},
            {"033", entry({{"rect", "1000,100,1000,1000"}, {"unique_ui_color_id", "1"}})},
            {"034", entry({{"rect", "0,0,200,100"}, {"parent", "33"}, {"unique_ui_color_id", "2"}})},
            {"035", entry({{"rect", "500,300,200,100"}, {"parent", "33"},
                           {"unique_ui_color_id", "3"}})},
            {"036", entry({{"rect", "2100,100,500,500"}, {"unique_ui_color_id", "4"}})},
            {"037", entry({{"rect", "2600,100,300,300"}, {"unique_ui_color_id", "5"}})},
        };
        ASSERT_TRUE(MixRectangle::configureWithDictionary(d));
        MixRectangle::updateConfiguration();
        for (int i : {33, 34, 35, 36, 37}) mixes.push_back(MixRectangle::mixRectangleAtIndex(i));
    }
    MixRectangle* at(int i) { return MixRectangle::mixRectangleAtIndex(i); }
    static KlMixSnapping::Verts corners(const QRectF& r) {
        return {r.topLeft(), QPointF(r.x(), r.bottom()), r.bottomRight(), QPointF(r.right(), r.y())};
    }
    QRectF snap(MixRectangle* mix, const QRectF& r, int mode = 0, double zoom = 1.0, int map = 0) {
        MixRectangle* parent = mix->parent() ? at(int(mix->parent())) : nullptr;
        Ctx c{mode, map, zoom, &mixes};
        return KlMixSnapping::coreSnapOp(1, c, mix, parent, corners(r), r, nullptr);
    }
    KlSnapLines show(MixRectangle* mix, const QRectF& r, double zoom = 1.0, int map = 0) {
        MixRectangle* parent = mix->parent() ? at(int(mix->parent())) : nullptr;
        KlSnapLines lines;
        Ctx c{0, map, zoom, &mixes};
        EXPECT_EQ(KlMixSnapping::coreSnapOp(0, c, mix, parent, corners(r), r, &lines), r);
        return lines;
    }
    std::vector<MixRectangle*> mixes;
};

TEST_F(Snapping, ParentEdgesWinOverNearerSiblings) {
    // 034 (world 1000,100 200x100): 4 from the parent's left edge, 1 from
    // 035's top and bottom.
    EXPECT_EQ(snap(at(34), QRectF(1004, 399, 200, 100)), QRectF(1000, 400, 200, 100));
    // Its right edge 3 from 035's left edge; its top 4 from the parent's.
    EXPECT_EQ(snap(at(34), QRectF(1297, 104, 200, 100)), QRectF(1300, 100, 200, 100));
    // On one axis the parent's edge 4.5 away beats 035's edge 0.5 away.
    EXPECT_EQ(snap(at(34), QRectF(1004.5, 600, 495, 100)).x(), 1000);
}

TEST_F(Snapping, ThresholdsOfDragsAndNudges) {
    struct Case {
        double x;
        int mode;
        double zoom, want;
    } cases[] = {
        {1004.9, 0, 1.0, 1000},  {1005.0, 0, 1.0, 1005},  {1009.9, 0, 0.5, 1000},
        {1010.0, 0, 0.5, 1010},  {1000.3, 3, 1.0, 1000},  {1000.5, 3, 1.0, 1000.5},
        {1000.03, 4, 1.0, 1000}, {1000.05, 4, 1.0, 1000.05}, {1000.3, 1, 1.0, 1000.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(snap(at(34), QRectF(c.x, 600, 200, 100), c.mode, c.zoom).x(), c.want, 1e-4)
            << c.x << " mode " << c.mode << " zoom " << c.zoom;
}

TEST_F(Snapping, OfTwoSiblingEdgesTheNearerWins) {
    // 036's left edge 3 from 033's right edge, its right edge 2 from 037's
    // left edge (found later).
    EXPECT_EQ(snap(at(36), QRectF(2003, 700, 599, 100)), QRectF(2001, 700, 599, 100));
}

TEST_F(Snapping, SelectedOutputMapKnowsOnlyTheParentAndItsChildren) {
    // Near the surface's left edge and nowhere near 033: nothing on map 1,
    // the surface edge on the main map.
    EXPECT_EQ(snap(at(36), QRectF(3, 1000, 500, 500), 0, 1.0, 1), QRectF(3, 1000, 500, 500));
    EXPECT_EQ(snap(at(36), QRectF(3, 1000, 500, 500), 0, 1.0, 0), QRectF(0, 1000, 500, 500));
    // A child still snaps to its sibling there.
    EXPECT_EQ(snap(at(34), QRectF(1302, 500, 200, 100), 0, 1.0, 1).x(), 1300);
}

TEST_F(Snapping, RotatedMixesSnapByBoundsAndVertices) {
    at(36)->setMix_rotation(270);
    MixRectangle::updateConfiguration();
    EXPECT_TRUE(KlMixSnapping::isRotated(*at(36)));
    KlMixSnapping::MixRects rects;
    rects[0] = at(36)->mix_world_bounds();
    ASSERT_EQ(KlMixSnapping::populateMixRects(rects, 0, *at(36), at(36)->worldVerts()), 5);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(rects[i], rects[0]) << i;
    EXPECT_EQ(KlMixSnapping::populateMixRects(rects, 1, *at(36), at(36)->worldVerts()), 1);

    // A diamond (45 degrees): its top vertex aligns with a horizontal edge;
    // the bounding box's top is the vertex, so the box snaps; a vertex that
    // lies nearer to the candidate edge than the box edge blocks the pair.
    const KlMixSnapping::Verts diamond = {QPointF(50, 0), QPointF(0, 50), QPointF(50, 100),
                                          QPointF(100, 50)};
    EXPECT_FALSE(KlMixSnapping::nearerVertex(diamond, false, 0, -2));
    EXPECT_TRUE(KlMixSnapping::nearerVertex(diamond, true, 0, 60));
    for (int r : {0, 90, 180, 360}) {
        at(36)->setMix_rotation(float(r));
        EXPECT_FALSE(KlMixSnapping::isRotated(*at(36))) << r;
    }
}

TEST_F(Snapping, LinesExactNearAndTheirPlaces) {
    // 034 exactly on the parent's left edge and 1 unit off 035's top.
    const KlSnapLines lines = show(at(34), QRectF(1000, 399, 200, 100));
    EXPECT_TRUE(lines.snapParentLines.contains(nsStringFromRect(QRectF(1000, 100, 1, 1000))))
        << lines.snapParentLines.join(" ").toStdString();
    EXPECT_TRUE(lines.snapOrangeLines.contains(nsStringFromRect(QRectF(1000, 399, 700, 1))))
        << lines.snapOrangeLines.join(" ").toStdString();
    EXPECT_TRUE(lines.snapLines.isEmpty());
    // Exactly on 035's top: a sibling line.
    EXPECT_TRUE(show(at(34), QRectF(1000, 400, 200, 100))
                    .snapLines.contains(nsStringFromRect(QRectF(1000, 400, 700, 1))));
    // Beyond the line threshold (1.5 at zoom 1) nothing shows.
    EXPECT_TRUE(show(at(34), QRectF(1002, 600, 200, 100)).empty());
    // Against the parent one near line per axis survives, the last found:
    // 1 inside the parent's left edge and 1 outside its right edge.
    const KlSnapLines near = show(at(34), QRectF(1001, 600, 998, 100));
    EXPECT_EQ(near.snapOrangeLines, QStringList{nsStringFromRect(QRectF(1999, 100, 1, 1000))});
}

TEST_F(Snapping, NothingWithoutAMixOrWithSnappingOff) {
    const QRectF r(1003, 600, 200, 100);
    Ctx c{0, 0, 1.0, &mixes};
    EXPECT_EQ(KlMixSnapping::coreSnapOp(1, c, nullptr, at(33), corners(r), r, nullptr), r);
    KlSnapLines lines;
    lines.snapLines << "stale";
    c.snapMode = 3;
    KlMixSnapping::coreSnapOp(0, c, at(34), at(33), corners(r), r, &lines);
    EXPECT_TRUE(lines.empty());
}

}  // namespace

KELO_TEST_MAIN()
