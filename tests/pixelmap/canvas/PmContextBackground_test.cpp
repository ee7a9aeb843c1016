// The pictures behind a context: still images decoded once per change and
// refused when too large or broken, the camera's part of its frame, the
// ghosting brightness and the id limit. Without a GL context only the
// pictures are built.

#include "pixelmap/canvas/PmContextBackground.h"

#include "graphics/BaselineTiff.h"
#include "pixelmap/model/PmBackgroundImageSource.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>

#include <ctime>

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
// byte of it is made. A picture of 5792 × 5792 pixels, drawn three times
// its size as the fuzzed path does, stays within it; a 70-byte XBM that
// announces that size is no longer decoded at all.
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
    EXPECT_TRUE(PmContextBackground::decodeImage(xbm, &decoded).isNull());
    QImage huge(5792, 5792, QImage::Format_MonoLSB);
    huge.fill(1);
    const QImage texture = PmContextBackground::textureFromImage(
        huge, QRectF(QPointF(0, 0), huge.size()), QSizeF(huge.size()) * 3, true, &factor);
    EXPECT_FALSE(texture.isNull());
    EXPECT_LE(pixels(texture), limit);
    EXPECT_EQ(factor, 4.0);
}

// The bytes the camera image fuzzer found: 29 bytes of a BMP whose header
// announces 5792 x 5792 pixels of 32 bits and holds three. Decoded, they
// made 134 MB of pixels no file held, and its texture drawn three times its
// size seconds more. Refused from the header now, as the 70-byte XBM is,
// in a blink.
TEST(ContextBackground, PicturesTheirDataCannotCarryAreRefusedAtOnce) {
    const QByteArray bmp = QByteArray::fromHex("424d1d000000000000001a0000000c000000a016a01601002000000000");
    ASSERT_EQ(bmp.size(), 29);
    const QByteArray xbm("#define _width 5792\n#define _height 5792\nstatic char _bits[] = {\n 0xff");
    // The image plugins are loaded before the clock starts: their first
    // loading is no part of the refusal, and takes long on a busy machine.
    {
        QSize ignored;
        PmContextBackground::decodeImage(bmp, &ignored);
    }
    for (const QByteArray& data : {bmp, xbm}) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        QString why;
        QSize size;
        const QImage image = PmContextBackground::decodeImage(data, &size, &why);
        double factor = 0;
        // As the fuzzer goes on with what was decoded.
        if (!image.isNull())
            PmContextBackground::textureFromImage(image, QRectF(QPointF(0, 0), image.size()),
                                                  QSizeF(image.size()) * 3, true, &factor);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        const double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        EXPECT_TRUE(image.isNull()) << data.size() << " bytes";
        EXPECT_EQ(why.toStdString(),
                  QStringLiteral("the image data is cut short: 5792 x 5792 pixels need more than its %1 bytes")
                      .arg(data.size())
                      .toStdString());
        // Decoding what the header announces takes seconds; a refusal from
        // the header, a few milliseconds even on a loaded machine.
        EXPECT_LT(seconds, 0.5) << data.size() << " bytes";
    }
    // What such a format packs into its bytes still reads.
    QImage stripes(300, 200, QImage::Format_RGB32);
    stripes.fill(Qt::white);
    for (const char* format : {"BMP", "XBM", "JPEG", "GIF"}) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!stripes.save(&buffer, format)) continue;  // no writer for it here
        QString why;
        EXPECT_FALSE(PmContextBackground::decodeImage(data, nullptr, &why).isNull()) << format << ": " << why.toStdString();
    }
}

// A still image of more than a megapixel is decoded on the program's pool:
// the first update returns at once with nothing to draw while its size is
// already read from its header; the landing asks for a frame, which shows
// it. Its placement changed, the picture is not decoded again.
TEST(ContextBackground, LargeStillImagesAreDecodedOffTheMainThread) {
    QImage wall(1600, 900, QImage::Format_RGB32);
    wall.fill(QColor(0, 200, 0));
    Images images;
    images.data["wall.tif"] = BaselineTiff::write(wall);
    PmBackgroundImageSource::install(&images);
    auto context = contextWith(2, "wall.tif");
    int landed = 0;
    PmContextBackground bg(nullptr, [&] { ++landed; });
    EXPECT_FALSE(bg.updateBgImage(nullptr, *context));
    EXPECT_TRUE(bg.isDecoding());
    EXPECT_EQ(bg.bgOrigDimensions(*context), QSize(1600, 900));
    EXPECT_TRUE(bg.bgImageError(*context).isEmpty());
    const QElapsedTimer waited = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    while (!landed && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(landed, 1);
    EXPECT_TRUE(bg.updateBgImage(nullptr, *context));
    EXPECT_FALSE(bg.isDecoding());
    EXPECT_EQ(bg.textureImage().size(), QSize(1600, 900));
    EXPECT_EQ(bg.textureImage().pixelColor(800, 450), QColor(0, 200, 0));

    const qint64 key = bg.textureImage().cacheKey();
    QVariantMap settings = context->dict().value("context").toMap();
    settings["bgimage_rect"] = "10,20,800,450";
    settings["bgimage_rotate"] = 30.0;
    context->updateContextDict(settings, {});
    EXPECT_FALSE(bg.updateBgImage(nullptr, *context)) << "ready all along";
    EXPECT_TRUE(bg.isReady());
    EXPECT_EQ(bg.textureImage().cacheKey(), key);
    EXPECT_EQ(landed, 1);
    PmBackgroundImageSource::install(nullptr);
}

// A stored image the program cannot show says why, and what the header
// gives until the body proves damaged; nothing of it says "-1 x -1".
TEST(ContextBackground, AStoredImageThatCannotBeDecodedSaysWhy) {
    QImage wall(40, 30, QImage::Format_RGB32);
    wall.fill(Qt::blue);
    QByteArray lzw = BaselineTiff::write(wall);
    lzw[8 + 2 + 3 * 12 + 8] = 5;  // compression: LZW
    Images images;
    images.data["cut.png"] = png(QSize(40, 30)).chopped(20);
    images.data["lzw.tif"] = lzw;
    images.data["notes.txt"] = QByteArray(200, 'x');
    PmBackgroundImageSource::install(&images);
    struct Case {
        const char* name;
        QSize beforeDecoding;
        const char* why;  // a part of it
    };
    const bool qtTiff = QImageReader::supportedImageFormats().contains("tiff");
    const Case cases[] = {
        {"cut.png", QSize(40, 30), "the image data is damaged or cut short"},
        {"lzw.tif", qtTiff ? QSize(40, 30) : QSize(), qtTiff ? "damaged" : "qt6-image-formats-plugins"},
        {"notes.txt", QSize(), "it is in no image format this program reads"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = contextWith(5, c.name);
        PmContextBackground bg;
        EXPECT_EQ(bg.bgOrigDimensions(*context), c.beforeDecoding);
        EXPECT_FALSE(bg.updateBgImage(nullptr, *context));
        EXPECT_FALSE(bg.isReady());
        EXPECT_EQ(bg.bgOrigDimensions(*context), QSize());
        EXPECT_TRUE(bg.bgImageError(*context).contains(QLatin1String(c.why)))
            << bg.bgImageError(*context).toStdString();
    }
    PmBackgroundImageSource::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
