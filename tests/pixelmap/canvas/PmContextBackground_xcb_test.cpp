// A still background's texture holds only the part of the picture its
// placement shows (a 33.5-megapixel picture took the window over a second
// to hand over whole). Drawn on the display's OpenGL from that part, the
// background must be what it is drawn from the whole picture, for
// placements moved, sized, turned and reaching past the picture's edges.

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/model/PmBackgroundImageSource.h"
#include "pixelmap/model/PmContext.h"
#include "support/OffscreenGL.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QOpenGLFramebufferObject>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

struct OnePicture : PmBackgroundImageSource {
    QByteArray bgImageData(const QString& name) override { return name == "plan.png" ? data : QByteArray(); }
    QByteArray data;
};

// Every pixel its own: gradients across and down, a checker of 7 pixels.
QImage plan() {
    QImage image(600, 500, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 599, y * 255 / 499, ((x / 7 + y / 7) % 2) * 200));
    return image;
}

std::unique_ptr<PmContext> placedContext(const QString& rect, double turn) {
    QVariantMap c = pmtest::context(qint64(3), {});
    QVariantMap settings = c["context"].toMap();
    settings["source_rect"] = QStringLiteral("{{0, 0}, {%1, %2}}").arg(kWidth).arg(kHeight);
    settings["context_size"] = "{80, 60}";
    settings["ctx_bgimage"] = "plan.png";
    settings["dmx_ghost"] = 0.75;
    settings["bgimage_rect"] = rect;
    settings["bgimage_rotate"] = turn;
    c["context"] = settings;
    return std::make_unique<PmContext>(c, QVariantList{});
}

void place(PmContext& context, const QString& rect, double turn) {
    QVariantMap settings = context.dict().value("context").toMap();
    settings["bgimage_rect"] = rect;
    settings["bgimage_rotate"] = turn;
    context.updateContextDict(settings, {});
}

TEST(ContextBackgroundGL, ThePartHandedOverDrawsAsTheWholePicture) {
    OffscreenGL offscreen;
    QOpenGLFunctions_2_1* gl = offscreen.open();
    ASSERT_NE(gl, nullptr);
    QOpenGLFramebufferObject fbo(QSize(kWidth, kHeight));
    ASSERT_TRUE(fbo.bind());
    OnePicture picture;
    const QImage source = plan();
    picture.data = encodedImage(source, "PNG");
    PmBackgroundImageSource::install(&picture);
    auto frame = [&](PmContextBackground& bg, const PmContext& context) {
        gl->glViewport(0, 0, kWidth, kHeight);
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, kWidth, kHeight, 0, -1, 1);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glClearColor(1, 0, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        bg.updateBgImage(gl, context);
        EXPECT_TRUE(bg.drawBgImage(*gl, context));
        gl->glFinish();
        return fbo.toImage().convertToFormat(QImage::Format_RGB32);
    };
    struct Case {
        const char* rect;
        double turn;
    };
    const Case cases[] = {{"0,0,80,60", 0},         {"120,90,200,150", 0},   {"50,40,300,200", 30},
                          {"-20,-30,100,80", -45},   {"450,380,400,300", 90}, {"300,200,80,60", 170.5},
                          {"-900,-900,80,60", 0},    {"0,0,600,500", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rect) + " turned " + std::to_string(c.turn));
        auto context = placedContext(c.rect, c.turn);
        PmContextBackground fresh;
        const QImage fromPart = frame(fresh, *context);
        const QRect part = PmContextBackground::stillPart(*context, source.size());
        EXPECT_TRUE(source.rect().contains(part));

        // The whole picture handed over first, then the same placement.
        auto whole = placedContext("-1,-1,602,502", 0);
        PmContextBackground wide;
        frame(wide, *whole);
        ASSERT_EQ(PmContextBackground::stillPart(*whole, source.size()), source.rect());
        place(*whole, c.rect, c.turn);
        const QImage fromWhole = frame(wide, *whole);
        int worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgb a = fromPart.pixel(x, y), b = fromWhole.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_LE(worst, 2);
        if (worst > 2) {
            fromPart.save(artefactPath(QStringLiteral("background_part_%1.png").arg(c.rect)));
            fromWhole.save(artefactPath(QStringLiteral("background_whole_%1.png").arg(c.rect)));
        }
    }
    // Placed as a document leaves it, a corner of the picture is all the
    // texture holds.
    EXPECT_EQ(PmContextBackground::stillPart(*placedContext("0,0,80,60", 0), QSize(5792, 5792)),
              QRect(0, 0, 81, 61));
    fbo.release();
    PmBackgroundImageSource::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
