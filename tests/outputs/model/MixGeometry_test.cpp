// Derived geometry of mixes, the matrix helpers and the surface limits.

#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MixGeometry = MixTableTest;

// Builds mixes in the static MixRectangle table and checks what is derived from them: corners in
// camera and world space, bounds, mask keys, parent offsets and the size of the surface. Camera y
// counts down from the world height, so the corner tests call setWorldRect() before they add a
// mix. mixAt() does the adding: it looks the mix up by the index addNewMix() returned, not the one
// it asked for, then sets rectangle and rotation. The table outlives a loop pass, so loops that
// reuse index 33 call removeAll() first. The dashed outlines and matrix helpers need no table.
MixRectangle* mixAt(int index, QRectF rect, float rotation = 0) {
    const int made = MixRectangle::addNewMix(rect.size(), 0, false, 0, index);
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(made);
    m->setRect(rect);
    m->setMix_rotation(rotation);
    return m;
}

// Compares corner by corner, so the order of the corners counts as well as their positions. The
// checks are non-fatal: one wrong corner still lets the others be reported.
void expectPoints(const std::array<QPointF, 4>& got, std::array<QPointF, 4> want) {
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(got[i].x(), want[i].x()) << "corner " << i;
        EXPECT_DOUBLE_EQ(got[i].y(), want[i].y()) << "corner " << i;
    }
}

// Takes the mix as const, so it only reads and cannot ask for a recalculation through a non-const
// method. Callers run recalculate() or worldrect() first.
bool allFinite(const MixRectangle& m) {
    for (const auto& p : m.texverts())
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    for (const auto& p : m.showverts())
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    for (const auto& p : m.diagverts())
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    return std::isfinite(m.cam_centre().x()) && std::isfinite(m.mix_cam_bounds().width());
}

TEST_F(MixGeometry, UnrotatedRectangleInCameraAndWorldSpace) {
    // A null return means the rectangle was accepted; a refusal returns a message.
    ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 3000, 1920}).isNull());
    MixRectangle* m = mixAt(33, {100, 50, 200, 100});
    // Camera y runs downwards: 1920 - 50 - 100 = 1770 for the upper edge, while x and size carry
    // over unchanged.
    EXPECT_EQ(m->camerarect(), QRectF(100, 1770, 200, 100));
    // The order starts at the lower left corner in world space, then goes up, right and down. An
    // index names the same corner in both lists: world y 50 is camera y 1920 - 50 = 1870.
    expectPoints(m->texVerts(), {QPointF(100, 1870), {100, 1770}, {300, 1770}, {300, 1870}});
    expectPoints(m->worldVerts(), {QPointF(100, 50), {100, 150}, {300, 150}, {300, 50}});
    // The shown outline lies 4 units inside the texture corners on each side.
    expectPoints(m->showverts(), {QPointF(104, 1866), {104, 1774}, {296, 1774}, {296, 1866}});
    EXPECT_TRUE(m->mask_id().isNull());
    EXPECT_EQ(m->mix_cam_bounds(), QRectF(100, 1770, 200, 100));
    EXPECT_EQ(m->mix_world_bounds(), QRectF(100, 50, 200, 100));
    EXPECT_EQ(m->cam_centre(), QPointF(200, 1820));
}

TEST_F(MixGeometry, RotationsGiveExactCornersAndMaskKeys) {
    ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 1920, 1080}).isNull());
    const struct {
        float rotation;
        bool masked;
    } cases[] = {{90, false}, {180, false}, {270, false}, {-90, false}, {45, true}, {12.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        MixRectangle::removeAll();
        ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 1920, 1080}).isNull());
        MixRectangle* m = mixAt(33, {100, 100, 400, 200}, c.rotation);
        const auto v = m->texVerts();
        // fmod() gives -0 for -90, which also equals 0, so the negative right angle takes this
        // branch too.
        if (std::fmod(c.rotation, 90.0f) == 0) {
            // No sine rounding: whole numbers.
            for (const QPointF& p : v) {
                EXPECT_EQ(p.x(), std::round(p.x()));
                EXPECT_EQ(p.y(), std::round(p.y()));
            }
        }
        // Right angles need no mask, so their key stays null; other angles get one.
        EXPECT_EQ(!m->mask_id().isNull(), c.masked);
    }
    // The mixes of earlier passes were removed from the table, so the one left by the last pass is
    // fetched again by its index.
    MixRectangle* turned = MixRectangle::mixRectangleAtIndex(33);
    // The unturned camera rectangle is (100, 780, 400, 200) with its centre at (300, 880). The
    // first corner (100, 980) lies at (-200, 100) from the centre, turns to (100, 200) and so
    // lands on (400, 1080).
    turned->setMix_rotation(90);
    // Clockwise in camera space: the top-left corner goes to the top-right.
    expectPoints(turned->texVerts(), {QPointF(400, 1080), {200, 1080}, {200, 680}, {400, 680}});
    turned->setMix_rotation(45);
    // Called for its effect, as the result is dropped: bounds and key are read afterwards, with
    // the new rotation in place.
    turned->texVerts();
    const QRectF box = turned->mix_cam_bounds();
    EXPECT_EQ(turned->mask_id(), QString::asprintf("%0.0fx%0.0f:45.00", box.width(), box.height()));
}

TEST_F(MixGeometry, ChildrenFollowTheirParent) {
    ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 1920, 1080}).isNull());
    MixRectangle* parent = mixAt(33, {100, 100, 500, 500});
    MixRectangle* child = mixAt(34, {10, 10, 50, 50});
    child->setParent(33);
    // Run once after the parent is set, before the first placed rectangle is read.
    MixRectangle::updateConfiguration();
    EXPECT_EQ(child->worldrect().topLeft(), QPointF(110, 110));
    // No second updateConfiguration() follows: moving the parent by 100 must reach the child
    // through worldrect() alone.
    parent->setRect({200, 100, 500, 500});
    EXPECT_EQ(child->worldrect().topLeft(), QPointF(210, 110)) << "moved on its next read";
}

TEST_F(MixGeometry, EmptyRectanglesStayFinite) {
    // Multi-mixes are 0 x 0; lines have no height or no width.
    for (QRectF r : {QRectF(0, 0, 0, 0), QRectF(5, 5, 100, 0), QRectF(5, 5, 0, 100)}) {
        SCOPED_TRACE(qPrintable(nsStringFromRect(r)));
        MixRectangle::removeAll();
        // The rotation of 30 sends the empty sizes through the turned case too, where a division
        // by width or height would give NaN or infinity.
        MixRectangle* m = mixAt(33, r, 30);
        m->recalculate();
        EXPECT_TRUE(allFinite(*m));
        EXPECT_FALSE(m->mixTitle().isEmpty());
    }
    // A world without height keeps its aspect finite.
    MixRectangle::removeAll();
    ASSERT_TRUE(MixRectangle::configureWithDictionary(
        {{"000", entry({{"rect", "0,0,0,0"}})}, {"035", entry({{"rect", "0,0,0,0"}, {"multi_mix", QVariantList{"1"}}})}}));
    // Width over height would be 0 / 0 here, which is NaN.
    EXPECT_TRUE(std::isfinite(MixRectangle::worldAspect()));
}

TEST_F(MixGeometry, ParentLoopsArePlacedAsWithoutParent) {
    // From the server: 16 and 33 name each other as parent, 34 hangs off
    // the loop, and the surface has no "rect" at all.
    const QVariantMap mixes{
        {"000", entry({{"name", "surface"}})},
        {"016", entry({{"rect", "9000000,9000000,10000000,10000000"}, {"parent", "33"},
                       {"mix_rotation", "33"}, {"is_output", "1"}})},
        {"033", entry({{"rect", "-9000000,5000000,10000000,3"}, {"parent", "16"}, {"mix_rotation", "17.5"}})},
        {"034", entry({{"rect", "10,20,30,40"}, {"parent", "33"}})},
    };
    ASSERT_EQ(MixRectangle::applyRemoteChanges(mixes), 2);
    for (const auto& [index, m] : MixRectangle::mixRectangles()) {
        SCOPED_TRACE(index);
        // Places the mix before allFinite() reads the stored corners; the returned rectangle
        // itself is not needed.
        m->worldrect();
        EXPECT_TRUE(allFinite(*m));
        for (const QPointF& p : m->texVerts()) EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
    // Each member of the loop sits at its own rectangle; what hangs off the
    // loop follows the member it names.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(16)->worldrect().topLeft(), QPointF(9000000, 9000000));
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(33)->worldrect().topLeft(), QPointF(-9000000, 5000000));
    // Mix 34 adds its own origin to that of 33: -9000000 + 10 and 5000000 + 20.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(34)->worldrect().topLeft(), QPointF(-8999990, 5000020));
    EXPECT_TRUE(std::isfinite(MixRectangle::worldAspect()));
}

TEST_F(MixGeometry, RotationMatrixIsExactAtRightAngles) {
    // Angles below 0 and above 360 are included: 450 has to give the same result as 90.
    for (double a : {90.0, 180.0, 270.0, 360.0, -90.0, -180.0, 450.0}) {
        SCOPED_TRACE(a);
        M3 m = m3_identity;
        m3_rotate(m, a);
        QPointF p(1, 0);
        m3_transform(m, p);
        const double r = a * M_PI / 180;
        // cos() of 90 degrees in radians is about 6e-17, not 0. Rounding the expected value gives
        // whole numbers, and EXPECT_EQ then demands that the matrix holds them exactly.
        EXPECT_EQ(p.x(), std::round(std::cos(r)));
        EXPECT_EQ(p.y(), std::round(std::sin(r))) << "counter-clockwise in a y-up frame";
    }
    M3 t = m3_identity;
    m3_translate(t, 5, -3);
    QPointF p(1, 1);
    m3_transform(t, p);
    EXPECT_EQ(p, QPointF(6, -2));
    MixRectangle m;
    m.setMix_rotation(90);
    // At 90 degrees (1, 0) turns to (0, 1), and transformFromWorld() undoes exactly that turn.
    EXPECT_EQ(m.transformToWorld({1, 0}), QPointF(0, 1));
    EXPECT_EQ(m.transformFromWorld({0, 1}), QPointF(1, 0));
}

TEST_F(MixGeometry, WorldRectangleLimits) {
    const struct {
        QRectF asked, set;
    } cases[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {{0, 0, 600, 400}, {0, 0, 800, 600}},
        {{0, 0, 20000, 1080}, {0, 0, 16384, 1080}},
        {{-50, -20, 1000, 1000}, {0, 0, 1000, 1000}},
    };
    // Sizes out of range are adjusted and still accepted: they are raised to at least 800 x 600
    // and cut to 16384, and a negative origin becomes 0 while the size is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(nsStringFromRect(c.asked)));
        EXPECT_TRUE(MixRectangle::setWorldRect(c.asked).isNull());
        EXPECT_EQ(MixRectangle::worldRect(), c.set);
    }
    const QRectF before = MixRectangle::worldRect();
    EXPECT_FALSE(MixRectangle::setWorldRect({NAN, 0, 1000, 1000}).isNull());
    EXPECT_EQ(MixRectangle::worldRect(), before) << "a refused rectangle changes nothing";
    // The arguments are the rectangle, the smallest size and the bounds. The height of 10 passes
    // its minimum of 1, so the width alone fails.
    EXPECT_EQ(MixRectangle::isRectInvalid({0, 0, 10, 10}, {20, 1}, {0, 0, 100, 100}),
              "width must be at least 20");
    EXPECT_EQ(MixRectangle::isRectInvalid({0, 0, 30, 10}, {20, 20}, {0, 0, 100, 100}),
              "height must be at least 20");
    // Big enough, but 90 + 30 = 120 runs past the right bound of 100.
    EXPECT_EQ(MixRectangle::isRectInvalid({90, 0, 30, 30}, {20, 20}, {0, 0, 100, 100}),
              "{{90, 0}, {30, 30}} does not fit within bounds {{0, 0}, {100, 100}}");
    // The origin stays and the size gives way: 50 + 100 exceeds 120, leaving 120 - 50 = 70 on both
    // axes.
    EXPECT_EQ(MixRectangle::constrainRectSize({50, 50, 100, 100}, {1, 1}, {0, 0, 120, 120}),
              QRectF(50, 50, 70, 70));
}

TEST_F(MixGeometry, AutoresizeProposesWholeSixteenths) {
    ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 4000, 3000}).isNull());
    mixAt(33, {0, 0, 1000, 700});
    // Ends at 500 + 300.5 = 800.5, inside the 1000 of mix 33, so the fractional width does not
    // decide the result.
    mixAt(34, {500, 0, 300.5, 100});
    EXPECT_TRUE(MixRectangle::performAutoresizeGlobalSurfaceIfNeeded().isNull());
    EXPECT_EQ(MixRectangle::worldRect(), QRectF(0, 0, 4000, 3000)) << "auto-resize is off";
    MixRectangle::setUiAutoresizeSurface(true);
    const int changes = MixRectangle::worldChanged();
    EXPECT_TRUE(MixRectangle::performAutoresizeGlobalSurfaceIfNeeded().isNull());
    // The width of 1000 is 62.5 sixteens and goes up to 63 x 16 = 1008; the height stays at the
    // 700 the mixes need.
    EXPECT_EQ(MixRectangle::worldRect(), QRectF(0, 0, 1008, 700));
    EXPECT_GT(MixRectangle::worldChanged(), changes);
    EXPECT_EQ(MixRectangle::uiMaxRect(), QRectF(0, 0, 16384, 16384));
}

TEST_F(MixGeometry, DashedOutlines) {
    const std::vector<QPointF> points = drawPointsForFirstPoint({0, 0}, {64, 0});
    // One point for each unit with both ends included, hence 65 and not 64.
    ASSERT_EQ(points.size(), 65u);
    EXPECT_EQ(points.front(), QPointF(64, 0)) << "from the larger coordinate";
    EXPECT_EQ(points[1], QPointF(63, 0));
    EXPECT_EQ(points.back(), QPointF(0, 0));

    const std::array<QPointF, 4> square{QPointF(0, 0), {0, 64}, {64, 64}, {64, 0}};
    EXPECT_EQ(showRectInUI(square, false).points.size(), 4u);
    const MixOutline dashes = showRectInUI(square, true);
    // The points are pairs, each one a separate dash, so they must not be joined into a closed
    // line.
    EXPECT_FALSE(dashes.loop);
    // Every second of 65 points leaves 33; the odd one has no partner and is dropped, which makes
    // 32 for each edge.
    EXPECT_EQ(dashes.points.size(), 4u * 32) << "every second of 65 points, paired";
    // A long edge before a short one thins the short one's dashes.
    const std::array<QPointF, 4> wide{QPointF(0, 0), {0, 64}, {256, 64}, {256, 0}};
    // The terms follow the edges, with lengths 64, 256, 64 and 256. An edge of 64 gives 16 points
    // here against 32 in the square.
    EXPECT_EQ(showRectInUI(wide, true).points.size(), 16u + 32 + 16 + 32);
}

}  // namespace

KELO_TEST_MAIN()
