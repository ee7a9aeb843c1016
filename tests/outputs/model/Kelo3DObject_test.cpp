// The keystone mesh model: grid, indices, warp points and the mix's cache.

#include "outputs/model/Kelo3DObject.h"
#include "outputs/OutputsTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kelo3DObjectTest = MixTableTest;

TEST_F(Kelo3DObjectTest, GridIndicesAndCalibrationPoints) {
    Kelo3DObject model;
    model.configureWithDictionary({{"size", "0,0"}});
    EXPECT_TRUE(model.initDone());
    EXPECT_EQ(model.typeName(), "rect");
    // The 169 vertices are a grid of 13 x 13. The 336 indices are 12 strip rows of 28 each: two
    // per column makes 26, plus the repeated first and last index.
    EXPECT_EQ(model.vertexCount(), 169);
    EXPECT_EQ(model.indexCount(), 336);
    EXPECT_EQ(model.indices().size(), 336u);
    EXPECT_EQ(model.meshIndexCount(), 338);
    EXPECT_EQ(model.list_type(), 5u);
    EXPECT_EQ(model.boundingBox(), QRectF(-1, -1, 2, 2)) << "a zero size spans -1 .. 1";
    // Each strip row starts and ends with a repeated index.
    EXPECT_EQ(model.indices()[0], 0u);
    EXPECT_EQ(model.indices()[1], 0u);
    EXPECT_EQ(model.indices()[2], 13u);
    EXPECT_EQ(model.indices()[27], model.indices()[26]);
    // Vertex numbers are row x 13 + column. The centre comes first (6 x 13 + 6 = 84), then a ring
    // of edge midpoints and corners that starts at 6 and ends at the corner 12.
    EXPECT_EQ(model.calPoints(), (std::array<uint32_t, 9>{84, 6, 0, 78, 156, 162, 168, 90, 12}));
    // Without warp every control point is zero; the warp keeps the grid
    // with y mirrored.
    for (const QPointF& c : model.c_points()) EXPECT_EQ(c, QPointF());
    EXPECT_FLOAT_EQ(model.vertices()[0], -1);
    EXPECT_FLOAT_EQ(model.vertices()[1], 1);
    // Configured once.
    model.configureWithDictionary({{"size", "10,10"}});
    EXPECT_EQ(model.boundingBox(), QRectF(-1, -1, 2, 2));
}

TEST_F(Kelo3DObjectTest, WarpKeysAndValues) {
    LogCapture log;
    Kelo3DObject model;
    model.configureWithDictionary(
        {{"warp", QVariantMap{{"002.000", "0.100,0.200"},   // column 2, row 0: top right
                              {"000.002", "-0.5,0.25"},     // bottom left
                              {"003.000", "1,1"},           // column out of range
                              {"-1.001", "1,1"},            // negative
                              {"001.001", "nan,1"},         // not two numbers
                              {"001.000", "0.3"},
                              {"x", "1,1"}}}});
    // A key is column.row, and its point index is column + 3 x (2 - row): 002.000 gives 2 + 6 = 8,
    // and 000.002 gives 0.
    EXPECT_EQ(model.c_points()[8], QPointF(0.1, 0.2));
    EXPECT_EQ(model.c_points()[0], QPointF(-0.5, 0.25));
    // The refused values for 001.001 and 001.000 would have landed in points 4 and 7, so zeros
    // there show that a bad value is dropped whole, even when one of its numbers is good.
    for (size_t i : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) EXPECT_EQ(model.c_points()[i], QPointF()) << i;
    EXPECT_NE(log.text().indexOf("warp key '003.000' ignored"), -1);
    EXPECT_NE(log.text().indexOf("'nan,1' is not two numbers"), -1);
    // The text "nan" can be read as a floating-point value, so the mesh itself is checked too, not
    // just the control points.
    for (float v : model.vertices()) EXPECT_TRUE(std::isfinite(v));

    // The corner offsets land on the item's corners, in half sizes.
    const QPointF in[4] = {{0, 100}, {0, 0}, {200, 0}, {200, 100}};
    QPointF out[4];
    // An offset of 1 is half the side, and a positive y moves up. The bottom left corner moves by
    // -0.5 x 100 and -0.25 x 50, which takes (0, 100) to (-50, 87.5).
    model.uiAdjustKeystoneVerts(out, in, QRectF(0, 0, 200, 100));
    EXPECT_EQ(out[0], QPointF(-50, 87.5));
    EXPECT_EQ(out[1], QPointF(0, 0));
    EXPECT_EQ(out[2], QPointF(210, -10));
    EXPECT_EQ(out[3], QPointF(200, 100));

    std::array<QPointF, 9> same = model.c_points();
    // The answer tells whether the warp differs from the one already held.
    EXPECT_FALSE(model.updateWarp(same));
    same[4] = QPointF(0.1, 0);
    EXPECT_TRUE(model.updateWarp(same));
}

// Each corner handle is a single bit. The cell is row x 3 + column + 1, so handle 8 at column 2,
// row 2 is cell 9. A combination such as 3 or an unknown bit such as 16 gives zeros and cell 1.
TEST_F(Kelo3DObjectTest, HandleTable) {
    struct Case {
        int handle, cPoint, corner, column, row, cell;
    } cases[] = {{1, 0, 0, 0, 2, 7}, {2, 6, 1, 0, 0, 1}, {4, 8, 2, 2, 0, 3},
                 {8, 2, 3, 2, 2, 9}, {3, 0, 0, 0, 0, 1}, {16, 0, 0, 0, 0, 1}};
    for (const Case& c : cases) {
        const KeloVertexInfo v = vertexInfo(c.handle);
        EXPECT_EQ(v.cPointIndex, c.cPoint) << c.handle;
        EXPECT_EQ(v.cornerNumber, c.corner) << c.handle;
        EXPECT_EQ(v.column, c.column) << c.handle;
        EXPECT_EQ(v.row, c.row) << c.handle;
        EXPECT_EQ(v.cell, c.cell) << c.handle;
    }
}

TEST_F(Kelo3DObjectTest, MixKeepsItsModelUntilTheProjectionChanges) {
    ASSERT_EQ(MixRectangle::applyRemoteChanges(sampleMixes()), 2);
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(1);
    EXPECT_EQ(Kelo3DObject::uiKeystoneForMix(*m), nullptr) << "no projection";
    const QVariantMap head{{"warp", QVariantMap{{"000.000", "0.25,0"}}},
                           {"topo", QVariantMap{{"type", "sphere"}, {"keep", "1"}}}};
    // Both places set the same corner, so the value read below tells which one was used.
    m->setProjection({{"multihead", QVariantList{head}}, {"warp", QVariantMap{{"000.000", "9,9"}}}});
    const auto model = Kelo3DObject::uiKeystoneForMix(*m);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->c_points()[6], QPointF(0.25, 0)) << "the first head's warp";
    // The "type" inside "topo" is dropped from the model's source; its other keys stay.
    EXPECT_EQ(model->sourceDict().value("topo").toMap(), QVariantMap({{"keep", "1"}}));
    EXPECT_EQ(model->texverts()[0], m->texVerts()[0]);
    EXPECT_EQ(Kelo3DObject::uiKeystoneForMix(*m), model) << "cached";
    // With no "multihead" list the projection's own warp counts: 002.002 is point 2 + 3 x 0 = 2.
    m->setProjection({{"warp", QVariantMap{{"002.002", "0,0.5"}}}});
    const auto next = Kelo3DObject::uiKeystoneForMix(*m);
    EXPECT_NE(next, model);
    EXPECT_EQ(next->c_points()[2], QPointF(0, 0.5));
}

}  // namespace

KELO_TEST_MAIN()
