// Stored pictures read within the limits, each refusal with its reason:
// a few bytes that announce a huge picture are refused from their header,
// with the size and the limit; data that is no picture, a cut picture and a
// TIFF only Qt's plugin reads each say so. The program's own TIFF is read
// without that plugin.

#include "graphics/BoundedImageReader.h"

#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

namespace {

TEST(BoundedImageReader, RefusalsSayWhy) {
    const qint64 most = BoundedImageReader::maxPixels();
    ASSERT_GE(most, qint64(5792) * 5792) << "a 33.5 megapixel picture is read";
    const QString limit = QStringLiteral("past the largest image this program reads (16384 pixels a side, %1 pixels in all)").arg(most);
    QImage wall(40, 30, QImage::Format_RGB32);
    wall.fill(Qt::red);
    QByteArray lzw = BaselineTiff::write(wall);
    lzw[8 + 2 + 3 * 12 + 8] = 5;  // compression: LZW
    const bool qtTiff = QImageReader::supportedImageFormats().contains("tiff");
    struct Case {
        const char* name;
        QByteArray data;
        QString why;  // a part of it
    };
    const Case cases[] = {
        {"an 8,200² XBM", "#define w 8200\n#define h 8200\nstatic char b[] = {\n0x00", "it is 8200 x 8200 pixels, " + limit},
        {"a PNG claiming 100,000²", pngClaiming(100000), "it is 100000 x 100000 pixels, " + limit},
        {"a 20,000 × 2 TIFF", [] {
             QByteArray t = BaselineTiff::write(QImage(2, 2, QImage::Format_RGB32));
             t[8 + 2 + 8] = char(20000 & 0xff), t[8 + 2 + 9] = char(20000 >> 8);
             return t;
         }(), "it is 20000 x 2 pixels, " + limit},
        {"no picture", QByteArray(300, 'x'), "it is in no image format this program reads"},
        {"nothing", QByteArray(), "there is no image data"},
        {"a cut PNG", encodedImage(wall, "PNG").chopped(20), "the image data is damaged or cut short ("},
        {"an LZW TIFF", lzw,
         qtTiff ? QStringLiteral("damaged")
                : QStringLiteral("it is a TIFF of a form this program reads only with Qt's TIFF image plugin "
                                 "(compression 5), which is not installed (Debian's qt6-image-formats-plugins)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        QSize size(7, 7);
        EXPECT_TRUE(BoundedImageReader::read(c.data, &size, &why).isNull());
        EXPECT_TRUE(why.contains(c.why)) << why.toStdString();
        EXPECT_FALSE(size.isValid());
        QString announced;
        BoundedImageReader::announcedSize(c.data, &announced);
        // A cut body shows only when decoded.
        if (QByteArray(c.name) != "a cut PNG" && QByteArray(c.name) != "an LZW TIFF") {
            EXPECT_EQ(announced, why);
        }
    }
}

TEST(BoundedImageReader, TheProgramsOwnTiffIsReadAndSized) {
    QImage wall(320, 180, QImage::Format_RGB32);
    wall.fill(QColor(0, 200, 0));
    const QByteArray tiff = BaselineTiff::write(wall);
    QString why;
    EXPECT_EQ(BoundedImageReader::announcedSize(tiff, &why), QSize(320, 180));
    EXPECT_TRUE(why.isEmpty());
    QSize size;
    const QImage read = BoundedImageReader::read(tiff, &size, &why);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_EQ(size, QSize(320, 180));
    EXPECT_EQ(read.pixelColor(160, 90), QColor(0, 200, 0));
    // The same from a device, as a file is read.
    QBuffer device;
    device.setData(tiff);
    device.open(QIODevice::ReadOnly);
    EXPECT_EQ(BoundedImageReader::read(device, &size, &why), read);
}

}  // namespace

KELO_TEST_MAIN_GUI()
