// Keystone corners written into a mix's projection: the cell grid and its
// keys, a corner drag step by step, the five-point interpolation and reset.

#include "outputs/model/KlKeystoneEditing.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

using KeystoneEditing = MixTableTest;

TEST(KeystoneGrid, CellsHaveKeysAndDefaultPositions) {
    struct Case {
        int cell;
        const char* key;
        QPointF position;
    } const cases[] = {
        {1, "000.000", {-1, -1}}, {3, "002.000", {1, -1}}, {5, "001.001", {0, 0}},
        {7, "000.002", {-1, 1}},  {9, "002.002", {1, 1}},  {0, nullptr, {-1, -1}},
        {-4, nullptr, {-1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KlKeystoneEditing::keystoneDictKeyForCell(c.cell).isNull(), c.key == nullptr) << c.cell;
        if (c.key) {
            EXPECT_EQ(KlKeystoneEditing::keystoneDictKeyForCell(c.cell), c.key);
        }
        EXPECT_EQ(KlKeystoneEditing::defaultPositionForPoint(c.cell), c.position) << c.cell;
    }
    // The handles of the keystone model name the corner cells.
    EXPECT_EQ(KlKeystoneEditing::cellForCorner(1), 7);
    EXPECT_EQ(KlKeystoneEditing::cellForCorner(2), 1);
    EXPECT_EQ(KlKeystoneEditing::cellForCorner(4), 3);
    EXPECT_EQ(KlKeystoneEditing::cellForCorner(8), 9);
    EXPECT_EQ(KlKeystoneEditing::cellForCorner(3), 0);
}

TEST(KeystoneGrid, PointsReadTheirOffsetsAndIgnoreMalformedValues) {
    KlKeystoneEditing k;
    k.keystoneDict = {{"002.000", "0.25,-0.5"}, {"000.002", "0.4"}, {"001.001", "x,y"}};
    EXPECT_EQ(k.pointForCell(3), QPointF(1.25, -1.5));
    EXPECT_EQ(k.pointForCell(7), QPointF(-1, 1));
    EXPECT_EQ(k.pointForCell(5), QPointF(0, 0));
    k.setPoint(QPointF(0.5, 0.25), 5);
    EXPECT_EQ(k.keystoneDict.value("001.001").toString(), "0.500,0.250");
    EXPECT_EQ(k.tween(0.5f, 1, 3), k.tween(0.5f, 3, 1));
    EXPECT_EQ(k.tween(0.5f, 1, 3), QPointF(0.125, -1.25));
}

TEST_F(KeystoneEditing, CornerDragWritesTheWarpOfTheProjectionStepByStep) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(MixRectangle::addNewMix({1920, 1080}, 1, true, 1, 0));
    ASSERT_FALSE(m->hasProjection());
    const QRectF rect(0, 0, 1920, 1080);
    KlKeystoneEditing k;
    k.trackingState = 1;
    // The top-right handle, a quarter of the width to the right.
    k.applyDeltasToKeystone(*m, 480, 0, 4, rect);
    QVariantMap warp = m->projection().value("warp").toMap();
    EXPECT_EQ(warp, (QVariantMap{{"fivepoint", "1"}, {"002.000", "0.5000,0.0000"}}));
    EXPECT_EQ(k.trackingState, 2);
    // Later steps of the drag add what moved since the last one.
    k.applyDeltasToKeystone(*m, 960, 270, 4, rect);
    warp = m->projection().value("warp").toMap();
    EXPECT_EQ(warp.value("002.000").toString(), "1.0000,-0.5000");
    // A press off the handles leaves the warp as it is.
    k.applyDeltasToKeystone(*m, 100, 100, 0, rect);
    EXPECT_EQ(m->projection().value("warp").toMap(), warp);

    // Another mix keeps its own.
    MixRectangle* other = MixRectangle::mixRectangleAtIndex(MixRectangle::addNewMix({800, 600}, 2, true, 1, 0));
    other->setProjection({{"type", "rect"}});
    k.trackingState = 1;
    k.applyDeltasToKeystone(*other, 0, -150, 1, QRectF(0, 0, 800, 600));
    EXPECT_EQ(other->projection().value("type"), "rect");
    EXPECT_EQ(other->projection().value("warp").toMap().value("000.002").toString(), "0.0000,0.5000");
    EXPECT_EQ(m->projection().value("warp").toMap(), warp);

    k.reset(*m, {});
    EXPECT_EQ(m->projection().value("warp").toMap(), (QVariantMap{{"fivepoint", "1"}}));
    k.reset(*other, {8});
    EXPECT_TRUE(other->projection().value("warp").toMap().contains("000.002"));
    k.reset(*other, {1});
    EXPECT_FALSE(other->projection().value("warp").toMap().contains("000.002"));
}

TEST_F(KeystoneEditing, FivePointModePlacesMidpointsAndCentreBetweenTheCorners) {
    KlKeystoneEditing k;
    k.keystoneDict = {{"000.000", "0.2,0"}, {"002.000", "-0.2,0"}, {"000.002", "0,0"}, {"002.002", "0,0"}};
    k.isCentre = true;
    k.linearity = QPointF(0.5, 2);
    k.fivePointAdjust();
    EXPECT_EQ(k.linearity, QPointF(0.5, 1));
    EXPECT_EQ(k.keystoneDict.value("linearity").toString(), "0.500,1.000");
    EXPECT_EQ(k.keystoneDict.value("001.000").toString(), "0.000,0.000");   // cell 2: midway on top
    EXPECT_EQ(k.keystoneDict.value("000.001").toString(), "0.000,1.000");   // cell 4: at cell 7 (t = 1)
    EXPECT_EQ(k.keystoneDict.value("001.001").toString(), "0.000,1.000");   // the centre follows 4 and 6
}

}  // namespace

KELO_TEST_MAIN()
