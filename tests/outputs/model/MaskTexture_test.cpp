// Soft-edge mask rows: ramp shapes, directions, overlaps, boundary marks,
// row lengths and the text form of an edge.

#include "outputs/model/MaskTexture.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

uint8_t grey(uint32_t word) {
    return uint8_t(word >> 24);  // blue, the most significant byte
}

std::vector<uint32_t> ramp(int n, vignette_params e, bool marks = false) {
    std::vector<uint32_t> row(size_t(n), 0xFFFFFFFFu);
    MaskTexture::processEdge(row.data(), n, e, marks);
    return row;
}

TEST(MaskTexture, RampShapesAndDirections) {
    // Left (forward) linear ramp of amount 1 with power 0.4 (exponent 0.5).
    const auto left = ramp(11, {2, 1, 1.0f, 0.4f});
    EXPECT_EQ(left[0], 0u);
    EXPECT_EQ(grey(left[1]), 81);  // sqrt(0.1) x 255
    EXPECT_EQ(left[1], 81u * 0x01010101u) << "grey with equal alpha";
    EXPECT_EQ(grey(left[9]), 242);
    EXPECT_EQ(left[10], 0xFFFFFFFFu) << "n - 1 pixels written; the far end keeps the fill";
    // Right runs from the far end.
    const auto right = ramp(11, {4, 1, 1.0f, 0.4f});
    EXPECT_EQ(right[10], 0u);
    EXPECT_EQ(right[0], 0xFFFFFFFFu);
    // Half a row.
    const auto half = ramp(11, {3, 2, 0.5f, 0});
    EXPECT_EQ(half[0], 0u);
    EXPECT_EQ(half[5], 0xFFFFFFFFu);
    // Curve 3 is 0 for its first quarter; curve 4 starts at 0 and reaches 255.
    const auto delayed = ramp(101, {2, 3, 1.0f, 0});
    for (int i = 0; i < 25; ++i) EXPECT_EQ(delayed[size_t(i)], 0u) << i;
    EXPECT_GT(grey(delayed[30]), 0);
    const auto offset = ramp(1001, {2, 4, 1.0f, 0});
    EXPECT_EQ(grey(offset[0]), 0);
    EXPECT_EQ(grey(offset[999]), 255);
    // No ramp: amount 0, negative or NaN, or no edge id.
    for (vignette_params e : {vignette_params{2, 1, 0, 0}, vignette_params{2, 1, -1, 0},
                              vignette_params{2, 1, NAN, 0}, vignette_params{7, 1, 1, 0}})
        EXPECT_EQ(ramp(8, e), std::vector<uint32_t>(8, 0xFFFFFFFFu));
    // A one-pixel row is the ramp's start.
    EXPECT_EQ(ramp(1, {2, 1, 1.0f, 0}), std::vector<uint32_t>{0u});
}

TEST(MaskTexture, BoundaryMarks) {
    const auto left = ramp(100, {2, 1, 0.5f, 0}, true);
    EXPECT_EQ(left[50], 0u) << "the ramp's full length";
    EXPECT_EQ(left[25], 0x00FF0000u) << "green half mark";
    const auto right = ramp(100, {4, 1, 0.5f, 0}, true);
    EXPECT_EQ(right[50], 0u);
    EXPECT_EQ(right[75], 0x0000FF00u) << "red half mark";
    // A full-length forward mark falls outside the row and is not written.
    const auto full = ramp(10, {2, 1, 1.0f, 0}, true);
    EXPECT_EQ(full[5], 0x00FF0000u);
    EXPECT_EQ(full[9], 0xFFFFFFFFu);
}

TEST(MaskTexture, RowsAreRenderedOnlyWhenTheyChange) {
    MaskTexture mask;
    EXPECT_EQ(mask.texMatrix()[0], 1);
    EXPECT_EQ(mask.texMatrix()[15], 1);
    vignette_params edges[4] = {{2, 1, 0.25f, 0}, {4, 2, 0.25f, 0}, {1, 1, 0.5f, 0}, {0, 0, 0, 0}};
    mask.loadWithEdges(edges, QSizeF(1, 64));
    EXPECT_EQ(mask.size(), QSizeF(1024, 64)) << "a width below 2 with side edges";
    EXPECT_TRUE(mask.valid() && mask.x_y_mode() && mask.needsTexUpdate());
    ASSERT_EQ(mask.x_buf().size(), 1024u);
    EXPECT_EQ(mask.x_buf().front(), 0u);
    EXPECT_EQ(mask.x_buf().back(), 0u);
    EXPECT_EQ(mask.x_buf()[512], 0xFFFFFFFFu);
    EXPECT_EQ(mask.y_buf().back(), 0u) << "top edge at the high end";
    EXPECT_EQ(mask.y_buf().front(), 0xFFFFFFFFu);

    // Where both ramps of a row overlap, the second (right) wins.
    vignette_params both[4] = {{2, 1, 1.0f, 0}, {4, 1, 1.0f, 0}, {}, {}};
    MaskTexture overlap;
    overlap.loadWithEdges(both, QSizeF(11, 4));
    const auto right = ramp(11, {4, 1, 1.0f, 0});
    EXPECT_EQ(std::vector<uint32_t>(overlap.x_buf().begin() + 1, overlap.x_buf().end()),
              std::vector<uint32_t>(right.begin() + 1, right.end()));
    EXPECT_EQ(overlap.x_buf()[0], 0u) << "the right ramp stops short of it";

    mask.setTexMatrixSize(QSizeF(256, 1));
    EXPECT_EQ(mask.texMatrix()[0], 256);
    EXPECT_EQ(mask.texMatrix()[5], 1);
    EXPECT_EQ(mask.texMatrix()[1], 0);

    // Sizes that are no row.
    MaskTexture odd;
    odd.loadWithEdges(nullptr, QSizeF(NAN, -5));
    EXPECT_EQ(odd.size(), QSizeF(0, 0));
    odd.loadWithEdges(edges, QSizeF(1e12, 3));
    EXPECT_EQ(odd.size().width(), MaskTexture::kMaxRowLength);
}

TEST(MaskTexture, MaskList) {
    auto mask = std::make_shared<MaskTexture>();
    MaskTexture::setMaskForKey("1920x1080:12.50", mask);
    EXPECT_EQ(MaskTexture::maskForKey("1920x1080:12.50"), mask);
    EXPECT_EQ(MaskTexture::maskForKey("other"), nullptr);
    MaskTexture::clearMaskList();
    EXPECT_EQ(MaskTexture::maskForKey("1920x1080:12.50"), nullptr);
}

TEST(MaskTexture, EdgeTexts) {
    struct Case {
        const char* text;
        bool enabled;
        int curve;
        float width, power, offset;
    } cases[] = {
        {"1/4,2,0.5,3", true, 2, 0.25f, 0.5f, 3},
        {"0.1,1,2,4", true, 1, 0.2f, 2, 8},  // width and offset scaled by 2
        {"1/0,1,2,3", true, 0, 2, 1, 0},     // no fraction: the reading stops at "/"
        {"0,1,1,1", false, 1, 0, 1, 2},
        {"nonsense", false, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        edge_rec r;
        setEdgeRecFromString(r, QString::fromLatin1(c.text), 2);
        EXPECT_EQ(r.enabled, c.enabled) << c.text;
        EXPECT_EQ(r.curve, c.curve) << c.text;
        EXPECT_FLOAT_EQ(r.width, c.width) << c.text;
        EXPECT_FLOAT_EQ(r.power, c.power) << c.text;
        EXPECT_FLOAT_EQ(r.offset, c.offset) << c.text;
    }
    edge_rec none;
    none.enabled = true;
    setEdgeRecFromString(none, QString(), 1);
    EXPECT_FALSE(none.enabled);
    EXPECT_FLOAT_EQ(widthFromString("3/4,1"), 0.75f);
    EXPECT_FLOAT_EQ(widthFromString("0.3,1"), 0.3f);
    EXPECT_FLOAT_EQ(widthFromString(QString()), 0);
}

}  // namespace

KELO_TEST_MAIN()
