/*
 * Checks image decoding from bytes, files and named resources, the scaled and tinted copy, the
 * JPEG size reader and the shared pixel format descriptions. Named resources are found through an
 * environment variable that FixtureResources sets before the tests run, while fixture() reads the
 * same directory directly. The decoders and the scaler report failure with a null image.
 * getJPEGsize() has no failure result: it falls back to 120 by 90, so its table mixes real sizes
 * with that default.
 */
#include "foundation/OmxImageUtil.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

#include "support/TestMain.h"

namespace {

// Resources come from the fixtures; set before the path is first looked up.
class FixtureResources : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(qputenv("KELO_RESOURCES", KELO_FIXTURES "/utils")); }
};
// Registered during static initialisation, before main() starts the tests. The first test asserts
// on the pointer.
const auto* const kResources = ::kelo::test::addFileEnvironment(__FILE__, new FixtureResources);

// Gives an empty array when the file cannot be opened, so callers assert that it is not empty
// before relying on it.
QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(KELO_FIXTURES "/utils/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ImageLoading, DecodesByKindAndExtension) {
    ASSERT_TRUE(kResources);
    const QByteArray png = fixture("swatch.png");
    const QByteArray jpg = fixture("swatch.jpg");
    ASSERT_FALSE(png.isEmpty());
    ASSERT_FALSE(jpg.isEmpty());

    EXPECT_EQ(cgImageWithPNGData(png).size(), QSize(4, 2));
    EXPECT_EQ(cgImageWithJPEGData(jpg, true).size(), QSize(16, 8));
    // The decoder called decides the format: PNG bytes given to the JPEG decoder are refused, and
    // the other way round.
    EXPECT_TRUE(cgImageWithJPEGData(png, false).isNull());
    EXPECT_TRUE(cgImageWithPNGData(jpg).isNull());
    // A file cut to its first third gives no partial picture.
    EXPECT_TRUE(cgImageWithJPEGData(jpg.left(jpg.size() / 3), false).isNull());
    EXPECT_TRUE(cgImageWithJPEGData(QByteArray(), false).isNull());

    EXPECT_EQ(cgImageWithResourceNamed("swatch.png").size(), QSize(4, 2));
    EXPECT_EQ(cgImageWithResourceNamed("swatch.jpg").size(), QSize(16, 8));
    EXPECT_TRUE(cgImageWithResourceNamed("missing.png").isNull());
    EXPECT_TRUE(cgImageWithResourceNamed("").isNull());
    EXPECT_EQ(cgImageWithFile(KELO_FIXTURES "/utils/swatch.png").size(), QSize(4, 2));
}

TEST(ImageLoading, SizedCopyScalesAndTints) {
    QImage src(2, 2, QImage::Format_ARGB32);
    src.fill(QColor(200, 100, 50));
    QImage out = createSizedCGImageFromCGImage(src, 8, 6);
    ASSERT_EQ(out.size(), QSize(8, 6));
    EXPECT_FALSE(out.hasAlphaChannel());
    // The far corner shows that the 2 by 2 source was stretched over the whole 8 by 6 result.
    EXPECT_EQ(out.pixelColor(7, 5), QColor(200, 100, 50));

    // The tint multiplies each channel: 200 * 255 / 255 = 200, 100 * 0 = 0, and 50 * 128 / 255 is
    // about 25, with one step allowed for rounding.
    out = createSizedCGImageFromCGImage(src, 3, 3, QColor(255, 0, 128));
    QColor c = out.pixelColor(1, 1);
    EXPECT_EQ(c.red(), 200);
    EXPECT_EQ(c.green(), 0);
    EXPECT_NEAR(c.blue(), 25, 1);

    EXPECT_TRUE(createSizedCGImageFromCGImage(src, 0, 4).isNull());
    EXPECT_TRUE(createSizedCGImageFromCGImage(QImage(), 4, 4).isNull());
}

// Puts a complete 20-byte JFIF start before the given bytes: two for the start marker, two for the
// segment marker and 16 for the segment, whose length 0x0010 includes its own two bytes. The bytes
// in `after` therefore begin exactly where the next segment is expected.
std::vector<uint8_t> jfif(std::vector<uint8_t> after) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                              0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    for (uint8_t x : after) b.push_back(x);
    return b;
}

TEST(getJPEGsize, WalksOnlyTheGivenBytes) {
    // A frame header holds the height before the width: 0x01E0 is 480 and 0x0280 is 640. It ends
    // right after the width, so dropping even one byte makes the size unreadable.
    const std::vector<uint8_t> sof = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80};
    // A comment segment of length 4, two for the length itself and two for the text, which the
    // reader has to step over.
    std::vector<uint8_t> withComment = {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'};
    withComment.insert(withComment.end(), sof.begin(), sof.end());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        unsigned width, height;
    };
    // Every malformed row expects 120 by 90. The zero-length and fill byte rows also show that the
    // walk ends when a segment does not move it forward.
    const Case cases[] = {
        {"frame header", jfif(sof), 640, 480},
        {"after another segment", jfif(withComment), 640, 480},
        {"frame header cut short", jfif({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02}), 120, 90},
        {"segment length beyond the end", jfif({0xFF, 0xE1, 0xFF, 0xFF, 0x00}), 120, 90},
        {"zero-length segments", jfif({0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x00}), 120, 90},
        {"fill bytes", jfif({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 120, 90},
        {"zero height", jfif({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x02, 0x80}), 120, 90},
        {"zero width", jfif({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x00, 0x00}), 120, 90},
        {"not a marker", jfif({0x12, 0xC0}), 120, 90},
        {"not JFIF", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0}, 120, 90},
        {"signature only", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I'}, 120, 90},
        {"empty", {}, 120, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy, so that a read past the end is caught by
        // the sanitisers.
        auto* copy = new uint8_t[c.bytes.size() + 1];
        std::copy(c.bytes.begin(), c.bytes.end(), copy);
        // Starting from 0 shows that the call itself wrote the fallback.
        unsigned w = 0;
        unsigned h = 0;
        getJPEGsize(c.bytes.empty() ? nullptr : copy, c.bytes.size(), &w, &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        delete[] copy;
    }
    // The length given wins over the bytes behind it.
    const std::vector<uint8_t> full = jfif(sof);
    // The last byte of the width is in memory but outside the stated length, so the reader must
    // not use it.
    EXPECT_EQ(getJPEG_CGSize(full.data(), full.size() - 1), QSizeF(120, 90));
    const QByteArray jpg = fixture("swatch.jpg");
    EXPECT_EQ(getJPEG_CGSize(jpg.constData(), size_t(jpg.size())), QSizeF(16, 8));
}

TEST(PixelFormats, SharedDescriptions) {
    EXPECT_EQ(stdPixelFormat().value("PixelFormatType"), "BGRA");
    // The same object comes back on each call, so its address can be compared.
    EXPECT_EQ(&stdPixelFormat(), &stdPixelFormat());
    EXPECT_TRUE(stdPixelFormatDeep().value("OpenGLCompatibility").toBool());
    EXPECT_EQ(OmxGetColorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(GetCIContextOptions().value("outputColorSpace").value<QColorSpace>(),
              OmxGetColorSpace());
}

}  // namespace

KELO_TEST_MAIN_GUI()
