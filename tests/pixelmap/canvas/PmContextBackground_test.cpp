// The pictures behind a context: still images decoded once per change and
// refused when too large or broken, the camera's part of its frame, the
// ghosting brightness and the id limit. Without a GL context only the
// pictures are built.

#include "pixelmap/canvas/PmContextBackground.h"

#include "pixelmap/model/PmBackgroundImageSource.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace {

using pmtest::png;

struct Images : PmBackgroundImageSource {
    QByteArray bgImageData(const QString& name) override { return data.value(name); }
    QMap<QString, QByteArray> data;
};

std::unique_ptr<PmContext> contextWith(qint64 id, const QString& background) {
    QVariantMap c = pmtest::context(id, {});
    QVariantMap settings = c["context"].toMap();
    settings["ctx_bgimage"] = background;
    c["context"] = settings;
    return std::make_unique<PmContext>(c, QVariantList{});
}

TEST(ContextBackground, GhostingDimsBelowThreeQuarters) {
    EXPECT_FLOAT_EQ(PmContextBackground::ghostBrightness(0.375f), 0.5f);
    EXPECT_FLOAT_EQ(PmContextBackground::ghostBrightness(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(PmContextBackground::ghostBrightness(0.75f), 1.0f);
    EXPECT_FLOAT_EQ(PmContextBackground::ghostBrightness(2.0f), 1.0f);
    EXPECT_FLOAT_EQ(PmContextBackground::ghostBrightness(-0.1f), 1.0f);
}

TEST(ContextBackground, StillImagesAreDecodedOncePerChangeAndBadOnesLeaveItEmpty) {
    Images images;
    images.data["stage.png"] = png(QSize(40, 30));
    images.data["broken.png"] = png(QSize(40, 30)).left(30);
    images.data["garbage"] = QByteArray(500, 'x');
    PmBackgroundImageSource::install(&images);
    {
        auto context = contextWith(3, "stage.png");
        PmContextBackground bg;
        EXPECT_TRUE(bg.updateBgImage(nullptr, *context)) << "became ready";
        EXPECT_EQ(bg.textureImage().size(), QSize(40, 30));
        EXPECT_EQ(bg.bgOrigDimensions(*context), QSize(40, 30));
        const qint64 key = bg.textureImage().cacheKey();
        EXPECT_FALSE(bg.updateBgImage(nullptr, *context)) << "already ready";
        EXPECT_EQ(bg.textureImage().cacheKey(), key) << "not decoded again";

        for (const char* bad : {"broken.png", "garbage", "missing.png"}) {
            auto other = contextWith(4, bad);
            PmContextBackground b;
            EXPECT_FALSE(b.updateBgImage(nullptr, *other)) << bad;
            EXPECT_FALSE(b.isReady()) << bad;
            EXPECT_EQ(b.bgOrigDimensions(*other), QSize()) << bad;
        }
        // A context id of 256 or more never gets a background.
        auto high = contextWith(300, "stage.png");
        PmContextBackground b;
        EXPECT_FALSE(b.updateBgImage(nullptr, *high));
    }
    PmBackgroundImageSource::install(nullptr);
}

TEST(ContextBackground, HugeImagesAreRefusedBeforeDecoding) {
    // A PNG header that announces 100000 × 100000 pixels.
    QByteArray header = png(QSize(2, 2));
    header[16] = 0, header[17] = 1, header[18] = char(0x86), header[19] = char(0xA0);
    header[20] = 0, header[21] = 1, header[22] = char(0x86), header[23] = char(0xA0);
    QSize size(7, 7);
    EXPECT_TRUE(PmContextBackground::decodeImage(header, &size).isNull());
    EXPECT_EQ(size, QSize());
    EXPECT_TRUE(PmContextBackground::decodeImage({}).isNull());
}

TEST(ContextBackground, TexturesAreHalvedDownToTwiceTheImage) {
    const QImage image(10, 10, QImage::Format_RGB32);
    double factor = 0;
    const QImage t = PmContextBackground::textureFromImage(image, QRectF(0, 0, 100, 100), QSizeF(100, 100), true, &factor);
    // 100 → 50 → 25 → 12.5, which is no longer more than twice 10.
    EXPECT_EQ(factor, 8.0);
    EXPECT_EQ(t.size(), QSize(13, 13));
    const QImage u = PmContextBackground::textureFromImage(image, QRectF(0, 0, 7, 7), QSizeF(7.2, 3.5), false, &factor);
    EXPECT_EQ(factor, 1.0);
    EXPECT_EQ(u.size(), QSize(8, 4)) << "sides rounded up";
}

// Pictures that are small to send but huge to draw: a texture is held to
// the pixel limit as the decoded pictures are. One that may be scaled is
// halved until it fits (a long thin picture stops the usual halving, a
// context asks for a huge square); one that may not is refused before a
// byte of it is made. A 70-byte XBM that decodes to 5792 × 5792 pixels,
// drawn three times its size as the fuzzed path does, stays within it.
TEST(ContextBackground, TexturesAreHeldToThePixelLimit) {
    const qint64 limit = PmContextBackground::kMaxImagePixels;
    auto pixels = [](const QImage& i) { return qint64(i.width()) * i.height(); };
    double factor = 0;
    const QImage thin(16384, 1, QImage::Format_Mono);
    const QImage scaled = PmContextBackground::textureFromImage(
        thin, QRectF(0, 0, 16384, 1), QSizeF(16384, 16384), true, &factor);
    EXPECT_EQ(factor, 2.0);
    EXPECT_EQ(scaled.size(), QSize(8192, 8192));
    EXPECT_LE(pixels(scaled), limit);

    const QImage dot(1, 1, QImage::Format_RGB32);
    EXPECT_TRUE(PmContextBackground::textureFromImage(dot, QRectF(0, 0, 1, 1), QSizeF(10000, 10000),
                                                      false, &factor)
                    .isNull());
    EXPECT_TRUE(PmContextBackground::textureFromImage(dot, QRectF(0, 0, 1, 1), QSizeF(20000, 10),
                                                      false, &factor)
                    .isNull());

    const QByteArray xbm(
        "#define _width 5792\n#define _height 5792\nstatic char _bits[] = {\n 0xff");
    QSize decoded;
    const QImage huge = PmContextBackground::decodeImage(xbm, &decoded);
    ASSERT_EQ(decoded, QSize(5792, 5792)) << xbm.size() << " bytes";
    const QImage texture = PmContextBackground::textureFromImage(
        huge, QRectF(QPointF(0, 0), huge.size()), QSizeF(huge.size()) * 3, true, &factor);
    EXPECT_FALSE(texture.isNull());
    EXPECT_LE(pixels(texture), limit);
    EXPECT_EQ(factor, 4.0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
