// The canvas draws fixtures from vertex arrays (merged rows of square
// pixels, discs under their own transform, items out of view skipped). Each
// scene here is drawn both ways into a framebuffer on the display's OpenGL:
// pixel by pixel the arrays must show what drawing each pixel at once shows.

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/canvas/PmFixtureBatch.h"
#include "pixelmap/canvas/PmFixtureDrawing.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "support/OffscreenGL.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <memory>

namespace {

// A profile of pixels at the given cells, each of the given shape.
QVariantMap cellsProfile(const QString& name, const std::vector<QPointF>& cells, int shape) {
    QVariantList list;
    int address = 1;
    for (const QPointF& c : cells) {
        list.append(pmtest::pixel(c.x(), c.y(), 3, 1, address, shape));
        address += 3;
    }
    return {{"profile_name", name},  {"fix_cnt", qint64(3 * cells.size())},
            {"fix_width", qint64(8)}, {"fix_height", qint64(2)},
            {"fix_level", 1.0},       {"fix_pixfill", 1.0},
            {"pixels", list}};
}

QVariantMap placed(const QString& profile, double x, double y, double rotation = 0) {
    QVariantMap f = pmtest::fixture(profile, qint64(1), 1, "Art-Net", x, y);
    f["fix_rotation"] = rotation;
    return f;
}

class FixtureBatch : public ::testing::Test {
protected:
    void SetUp() override {
        gl_ = offscreen_.open();
        ASSERT_NE(gl_, nullptr);
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(QSize(kWidth, kHeight));
    }
    void TearDown() override {
        fbo_.reset();
        offscreen_.context.doneCurrent();
    }

    // A context of 48 x 24 cells over a 480 x 360 source rectangle (pixels
    // of 10 x 15 source pixels), with fixtures of row, grid and round
    // profiles: full and partial fill, rotated, overlapping, half outside,
    // selected and soloed.
    std::unique_ptr<PmContext> scene() {
        const QVariantList profiles{
            pmtest::profile("Row8", 8),
            cellsProfile("Grid", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, 0),
            cellsProfile("Dots", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1),
        };
        QVariantList fixtures{placed("Row8", 1, 1),      placed("Row8", 4, 1),  placed("Grid", 2, 5),
                              placed("Row8", 10, 8, 30), placed("Dots", 1, 12), placed("Dots", 2, 12.5),
                              placed("Row8", 44, 20),    placed("Grid", 30, 3), placed("Dots", 40, -0.6),
                              placed("Row8", 20, 16, 90)};
        QVariantMap c = pmtest::context(qint64(7), fixtures);
        QVariantMap settings = c["context"].toMap();
        settings["source_rect"] = "{{20, 10}, {480, 360}}";
        settings["context_size"] = "{48, 24}";
        c["context"] = settings;
        auto context = std::make_unique<PmContext>(c, profiles);
        context->setPixelSizes(QSizeF(10, 15), 1.37);
        const auto& f = context->fixtures();
        f[5]->setMSelected(true);
        f[2]->setMPixelFill(0.5f);
        f[7]->setMPixelFill(0.3f);
        PmFixture::incrementTestingSoloCookie();
        f[1]->setTestingSoloCookie(1);
        f[8]->setTestingSoloCookie(0);
        return context;
    }

    void begin(const QRectF& shown) {
        fbo_->bind();
        gl_->glViewport(0, 0, kWidth, kHeight);
        gl_->glClearColor(0.15f, 0.15f, 0.15f, 1);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
        gl_->glMatrixMode(GL_PROJECTION);
        gl_->glLoadIdentity();
        gl_->glOrtho(shown.left(), shown.right(), shown.bottom(), shown.top(), -1, 1);
        gl_->glMatrixMode(GL_MODELVIEW);
        gl_->glLoadIdentity();
        gl_->glEnable(GL_BLEND);
        gl_->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // The canvas's order: the unselected fixtures, then the selected ones.
    template <typename Draw>
    static void inOrder(PmContext& context, Draw draw) {
        for (const auto& f : context.fixtures())
            if (!f->mSelected()) draw(*f);
        for (const auto& f : context.fixtures())
            if (f->mSelected()) draw(*f);
    }

    QImage immediately(PmContext& context, bool selectedCtx, const QRectF& shown) {
        begin(shown);
        std::set<long long> overlaps;
        PmFixtureDrawing::beginQuadRun(*gl_);
        inOrder(context, [&](PmFixture& f) {
            PmFixtureDrawing::drawInContext(*gl_, f, context, context.source_rect(), selectedCtx, nullptr, overlaps);
        });
        PmFixtureDrawing::endQuadRun(*gl_);
        return fbo_->toImage();
    }

    // With `skipHidden`, pixels painted over by later ones are left out as
    // the canvas leaves them out of a crowded context.
    QImage batched(PmContext& context, bool selectedCtx, const QRectF& shown, const QRectF* visible,
                   bool skipHidden = false) {
        begin(shown);
        batch_.clear();
        const auto snapshot = PmContextSnapshot::take(context, selectedCtx);
        PmFixtureDrawing::build(
            batch_, *snapshot,
            skipHidden ? PmFixtureDrawing::Hidden::Skip : PmFixtureDrawing::Hidden::Keep);
        batch_.draw(*gl_, 0, visible);
        return fbo_->toImage();
    }

    static int differingPixels(const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    static constexpr int kWidth = 700, kHeight = 500;
    OffscreenGL offscreen_;
    QOpenGLFunctions_2_1* gl_ = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
    PmFixtureBatch batch_;
};

TEST_F(FixtureBatch, ArraysShowWhatDrawingEachPixelShows) {
    auto context = scene();
    // The whole context with a margin, at a scale that puts edges between
    // screen pixels.
    const QRectF shown(0, 0, 700 / 1.37, 500 / 1.37);
    // Over a background image the pixels are see-through by the context's
    // ghost value, blended in the frame as the half-transparent greys are.
    for (bool background : {false, true})
    for (bool selectedCtx : {true, false}) {
        context->setHasBgImage(background);
        const QImage reference = immediately(*context, selectedCtx, shown);
        const QImage arrays = batched(*context, selectedCtx, shown, nullptr);
        EXPECT_EQ(differingPixels(reference, arrays), 0) << "selected context " << selectedCtx << " background " << background;
        if (selectedCtx && !background) {
            reference.save(artefactPath("pixelmap_fixtures_immediate.png"));
            arrays.save(artefactPath("pixelmap_fixtures_arrays.png"));
            // Something of each kind was drawn: the soloed row's green, the
            // overlap mark's yellow and the out-of-bounds red.
            bool green = false, yellow = false, red = false;
            for (int y = 0; y < arrays.height(); ++y)
                for (int x = 0; x < arrays.width(); ++x) {
                    const QColor c = arrays.pixelColor(x, y);
                    green |= c == QColor(0, 255, 0);
                    yellow |= c == QColor(255, 255, 153);
                    red |= c == QColor(255, 0, 0);
                }
            EXPECT_TRUE(green && yellow && red) << green << yellow << red;
        }
    }
    // A row of eight touching square pixels is two quads: the first drawn
    // pixel has its own colour.
    PmFixtureBatch row;
    PmContextSnapshot first = PmContextSnapshot::forFixture(*context->fixtures()[0], *context,
                                                            context->source_rect(), true);
    PmFixtureDrawing::build(row, first);
    EXPECT_EQ(row.vertexCount(), 8u);
}

TEST_F(FixtureBatch, ItemsOutOfViewAreSkippedWithoutChangingTheView) {
    auto context = scene();
    // Zoomed on the top-left corner of the context.
    const QRectF shown(10, 0, 150, 150 * kHeight / double(kWidth));
    const QImage all = batched(*context, true, shown, nullptr);
    const int everything = batch_.lastDrawnItems();
    const QImage culled = batched(*context, true, shown, &shown);
    EXPECT_LT(batch_.lastDrawnItems(), everything);
    EXPECT_GT(batch_.lastDrawnItems(), 0);
    EXPECT_EQ(differingPixels(all, culled), 0);
    EXPECT_EQ(differingPixels(immediately(*context, true, shown), culled), 0);

    // Nothing in view: nothing drawn, and a context index out of range draws
    // nothing either.
    const QRectF away(5000, 5000, 10, 10);
    batched(*context, true, shown, &away);
    EXPECT_EQ(batch_.lastDrawnItems(), 0);
    batch_.draw(*gl_, 3, nullptr);
    EXPECT_EQ(batch_.lastDrawnItems(), 0);
}

// Rows of spaced square pixels, as a large map has them: many small items,
// more vertices than go out between two flushes, selected and unselected
// colours side by side. Drawn at scales that put pixel edges at odd places,
// whole and zoomed on a corner (items out of view skipped).
TEST_F(FixtureBatch, ManySpacedPixelsShowTheSameAtOddScales) {
    QVariantList fixtures;
    for (int n = 0; n < 2400; ++n) {
        QVariantMap f = placed("Row16", n % 30 * 17.5, n / 30 * 4.0 + (n % 3) * 0.25, n % 7 == 0 ? 90 : 0);
        fixtures.append(f);
    }
    QVariantMap c = pmtest::context(qint64(3), fixtures);
    QVariantMap settings = c["context"].toMap();
    settings["source_rect"] = "{{0, 0}, {520, 330}}";
    settings["context_size"] = "{520, 330}";
    c["context"] = settings;
    QVariantMap profile = pmtest::profile("Row16", 16);
    profile["fix_pixfill"] = 0.5;
    PmContext context(c, QVariantList{profile});
    for (size_t i = 0; i < context.fixtures().size(); i += 11) context.fixtures()[i]->setMSelected(true);
    for (double scale : {0.61, 1.0, 1.37, 2.9}) {
        for (bool zoomed : {false, true}) {
            context.setPixelSizes(QSizeF(1, 1), scale);
            const QRectF shown = zoomed ? QRectF(130.3, 7.7, kWidth / (3 * scale), kHeight / (3 * scale))
                                        : QRectF(-3, -2, kWidth / scale, kHeight / scale);
            const QImage reference = immediately(context, true, shown);
            const QImage arrays = batched(context, true, shown, &shown);
            EXPECT_GT(batch_.vertexCount(), 140000u);
            EXPECT_EQ(differingPixels(reference, arrays), 0) << "scale " << scale << " zoomed " << zoomed;
            // Half-fill pixels at 0.61 window pixels mostly fall between
            // pixel centres and are not sent.
            if (!zoomed && scale == 0.61) {
                EXPECT_LT(batch_.lastDrawnQuads(), 2400 * 16 / 2);
            }
            if (scale == 1.37 && !zoomed) arrays.save(artefactPath("pixelmap_spaced_pixels_arrays.png"));
        }
    }
}

// Fixtures stacked many deep on the same cells, running past the context's
// rectangle (red marks), with half-fill, round, rotated, selected and soloed
// ones among them: leaving out what later opaque pixels paint over shows the
// same, and builds far fewer vertices.
TEST_F(FixtureBatch, StackedPixelsPaintedOverShowTheSame) {
    QVariantList fixtures;
    for (int n = 0; n < 600; ++n) {
        const QString profile = n % 13 == 0 ? "Dots" : "Row8";
        fixtures.append(placed(profile, n % 30, n / 30 % 10, n % 17 == 0 ? 90 : 0));
    }
    QVariantMap c = pmtest::context(qint64(5), fixtures);
    QVariantMap settings = c["context"].toMap();
    settings["source_rect"] = "{{20, 10}, {240, 150}}";
    settings["context_size"] = "{24, 10}";
    c["context"] = settings;
    PmContext context(c, QVariantList{pmtest::profile("Row8", 8),
                                      cellsProfile("Dots", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 1)});
    context.setPixelSizes(QSizeF(10, 15), 1.37);
    const auto& f = context.fixtures();
    for (size_t i = 0; i < f.size(); i += 23) f[i]->setMSelected(true);
    for (size_t i = 5; i < f.size(); i += 29) f[i]->setMPixelFill(0.5f);
    PmFixture::incrementTestingSoloCookie();
    f[44]->setTestingSoloCookie(1);
    f[300]->setTestingSoloCookie(0);
    const QRectF shown(0, 0, 700 / 1.37, 500 / 1.37);
    for (bool background : {false, true})
    for (bool selectedCtx : {true, false}) {
        context.setHasBgImage(background);
        const QImage reference = immediately(context, selectedCtx, shown);
        batched(context, selectedCtx, shown, nullptr);
        const size_t everything = batch_.vertexCount();
        const QImage arrays = batched(context, selectedCtx, shown, nullptr, true);
        EXPECT_EQ(differingPixels(reference, arrays), 0) << "selected context " << selectedCtx << " background " << background;
        // Half-transparent greys (an unselected context, or any over a
        // background) hide nothing; the red marks past the rectangle still do.
        EXPECT_LT(batch_.vertexCount(), selectedCtx && !background ? everything / 2 : everything)
            << "selected context " << selectedCtx << " background " << background;
        if (selectedCtx && !background) arrays.save(artefactPath("pixelmap_stacked_pixels_arrays.png"));
    }
}

TEST(FixtureCells, BitsForTheRectangleAndASetForTheRest) {
    PmFixtureDrawing::Cells cells;
    cells.reset(QRectF(100, 50, 480, 360), 10, 15);
    for (long long k : {0LL, 600LL + 50 * 480, 579LL + 409 * 480, -3LL, 1LL << 40}) {
        EXPECT_FALSE(cells.count(k)) << k;
        cells.insert(k);
        EXPECT_TRUE(cells.count(k)) << k;
    }
    EXPECT_FALSE(cells.count(601 + 50 * 480));
    cells.reset(QRectF(100, 50, 480, 360), 10, 15);
    EXPECT_FALSE(cells.count(600 + 50 * 480)) << "emptied";
    EXPECT_FALSE(cells.count(1LL << 40)) << "emptied";
    // A rectangle too large for bits keeps working through the set.
    cells.reset(QRectF(0, 0, 1e9, 1e9), 1, 1);
    cells.insert(123456789012LL);
    EXPECT_TRUE(cells.count(123456789012LL));
    EXPECT_FALSE(cells.count(5));
}

}  // namespace

KELO_TEST_MAIN_GUI()
