// Map items: their copies of a mix, their drawables per map and hit testing.

#include "outputs/map/KlOutputsMapLayout.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using KlOutputsMapViewItemTest = MixTableTest;

// Item of a mix at (100, 100) 200 x 100 turned 90 degrees, placed on a map
// whose drawable origin is (10, 20) at two document points per world pixel.
struct Placed {
    KlOutputsMapViewItem item;
    QPointF doc(QPointF world) const { return QPointF(10, 20) + 2 * world; }
};

void place(Placed& p, int mapType) {
    KlOutputsMapLayout L;
    L.mapType = mapType;
    L.drawableMetaRect = QRectF(10, 20, 3840, 2160);
    L.zoomedSize = QSizeF(2, 2);
    p.item.setPixelSizes(QSizeF(1, 1), 2, mapType);
    L.placeItems({&p.item});
    p.item.setDidDraw(1, mapType);
}

TEST_F(KlOutputsMapViewItemTest, CopiesTheMixAndItsParent) {
    ASSERT_EQ(MixRectangle::applyRemoteChanges(sampleMixes()), 2);
    MixRectangle* inset = MixRectangle::mixRectangleAtIndex(34);
    KlOutputsMapViewItem item;
    item.fillFromMix(*inset);
    EXPECT_EQ(item.mixIndex(), 34);
    EXPECT_EQ(item.toName(), "Inset");
    EXPECT_EQ(item.unique_ui_color_id(), 4);
    EXPECT_EQ(item.customColor(), QColor(0, 127, 255));
    EXPECT_EQ(item.mix_rect(), QRectF(10, 10, 200, 100));
    EXPECT_EQ(item.mix_worldrect(), QRectF(1930, 10, 200, 100));
    EXPECT_EQ(item.mix_parent_worldrect(), QRectF(1920, 0, 1920, 1080));
    EXPECT_EQ(item.mix_offset(), QPointF(2.5, -1.0));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(item.mix_worldVerts()[i], inset->worldVerts()[size_t(i)]);
    KlOutputsMapViewItem stage;
    stage.fillFromMix(*MixRectangle::mixRectangleAtIndex(33));
    EXPECT_EQ(stage.mix_parent_worldrect(), QRectF()) << "no parent";
    EXPECT_EQ(item.description(), "KlOutputsMapViewItem 4");
}

TEST_F(KlOutputsMapViewItemTest, OneDrawableServesBothMainMaps) {
    KlOutputsMapViewItem item;
    EXPECT_EQ(item.drawableBounds(0), QRectF()) << "no drawable yet";
    EXPECT_EQ(item.didDraw(1), 0);
    EXPECT_EQ(&item.drawable(0), &item.drawable(2));
    EXPECT_NE(&item.drawable(0), &item.drawable(1));
    item.setDidDraw(2, 1);
    EXPECT_EQ(item.didDraw(1), 2);
    EXPECT_EQ(item.didDraw(0), 0);
    // Before the first layout the pixel size is 0: a hit test answers the
    // zero pixel, nothing infinite.
    bool inside = true;
    const QPointF p = item.pixelForMousePt({5, 5}, &inside, 0);
    EXPECT_FALSE(inside);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

TEST_F(KlOutputsMapViewItemTest, HitTestFollowsEachMapsShape) {
    ASSERT_TRUE(MixRectangle::setWorldRect({0, 0, 1920, 1080}).isNull());
    const int index = MixRectangle::addNewMix({200, 100}, 0, false, 0, 33);
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(index);
    m->setRect({100, 100, 200, 100});
    m->setMix_rotation(90);
    Placed p;
    p.item.fillFromMix(*m);
    place(p, 0);
    place(p, 1);
    EXPECT_EQ(p.item.drawable_mix_worldrect(1), QRectF(210, 220, 400, 200));
    EXPECT_EQ(p.item.drawableBounds(0), QRectF(310, 120, 200, 400)) << "turned on the main maps";

    struct Case {
        QPointF world;
        int mapType;
        bool inside;
    } cases[] = {
        {{200, 150}, 0, true},  {{200, 150}, 1, true},   // the centre
        {{120, 150}, 0, false}, {{120, 150}, 1, true},   // in the rectangle, outside the turned corners
        {{200, 105}, 0, true},  {{200, 195}, 1, true},
        {{400, 400}, 0, false}, {{400, 400}, 1, false},
    };
    for (const Case& c : cases) {
        bool inside = !c.inside;
        p.item.pixelForMousePt(p.doc(c.world), &inside, c.mapType);
        EXPECT_EQ(inside, c.inside) << c.world.x() << "," << c.world.y() << " map " << c.mapType;
    }
    // Source pixels from corner 0 (top left of the upright rectangle).
    const QPointF px = p.item.pixelForMousePt(p.doc({120, 150}), nullptr, 1);
    EXPECT_NEAR(std::fabs(px.x()), 20, 1e-4);
    EXPECT_NEAR(std::fabs(px.y()), 50, 1e-4);
    // Outside, a position is still answered.
    bool inside = true;
    const QPointF out = p.item.pixelForMousePt(p.doc({50, 150}), &inside, 1);
    EXPECT_FALSE(inside);
    EXPECT_NEAR(std::fabs(out.x()), 50, 1e-4);

    // What the map did not draw is never hit.
    p.item.setDidDraw(0, 0);
    inside = true;
    p.item.pixelForMousePt(p.doc({200, 150}), &inside, 0);
    EXPECT_FALSE(inside);
}

}  // namespace

KELO_TEST_MAIN()
