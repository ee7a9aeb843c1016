#include "graphics/BoundedImageReader.h"

#include <QBuffer>
#include <QImageReader>
#include <QIODevice>

#include <algorithm>
#include <cctype>

namespace {

// What is read of the data before it is decoded: the headers the checks
// below read (an XBM's fall within the first 4 KB, as Qt reads them).
constexpr qint64 kBoundedHeadBytes = 4096;

// A TIFF read whole from a device is at most its pixels and this much more.
constexpr qint64 kTiffSlackBytes = qint64(16) << 20;

int boundedBytesPerPixel(QImage::Format format) {
    if (format == QImage::Format_Invalid) return 4;
    return std::max(1, int(QImage::toPixelFormat(format).bitsPerPixel()) / 8);
}

// The most pixels a byte of data can give in the formats whose readers make
// up what a short file lacks (left as it was allocated, or grey): a few
// bytes that announce tens of megapixels would cost seconds and hundreds of
// megabytes of pixels no file held. 0: the reader refuses a short file.
// Each bound is well above what the format can pack into a byte: a bit a
// pixel uncompressed, four hex digits for eight pixels, a bit for a JPEG
// block of 64, a 12-bit code for a GIF run of at most 4,096.
qint64 boundedPixelsPerByte(const QByteArray& format, const QByteArray& head) {
    if (format == "bmp") {
        // Run-length BMPs can skip 255 x 255 pixels in four bytes.
        quint32 header = 0, compression = 0;
        for (int i = 0; i < 4 && head.size() >= 34; ++i) {
            header |= quint32(uchar(head[14 + i])) << (8 * i);
            compression |= quint32(uchar(head[30 + i])) << (8 * i);
        }
        return header >= 40 && (compression == 1 || compression == 2) ? 16384 : 8;
    }
    if (format == "xbm") return 2;
    if (format == "jpeg" || format == "jpg") return 1024;
    if (format == "gif") return 4096;
    return 0;
}

// The size the first two "#define" lines of an XBM give, read as Qt's
// reader reads them; invalid when the data does not start as an XBM. Qt's
// reader decodes the whole picture to tell whether it can read it, and past
// its allocation limit says only no.
QSize boundedXbmSize(const QByteArray& head) {
    int values[2] = {0, 0};
    int found = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (found == 0 && !line.startsWith('#')) continue;
        if (!line.startsWith("#define")) return {};
        qsizetype at = 7;
        auto skip = [&](auto&& pred) {
            while (at < line.size() && pred(line[at])) ++at;
        };
        skip([](char c) { return c == ' ' || c == '\t'; });
        skip([](char c) { return std::isalnum(uchar(c)) || c == '_' || c == '.'; });
        skip([](char c) { return c == ' ' || c == '\t'; });
        bool ok = false;
        values[found] = line.mid(at).trimmed().toInt(&ok);
        if (!ok || values[found] <= 0) return {};
        if (++found == 2) return QSize(values[0], values[1]);
    }
    return {};
}

// What Qt's readers make of the data (of `bytes` bytes, starting with
// `head`), within the limits. `tiffWhy` is why the program's own reader left
// a TIFF to them.
QImage boundedQtRead(QImageReader& reader, const QByteArray& head, qint64 bytes, bool announcedOnly,
                     const QString& tiffWhy, QSize* size, QString* why) {
    auto refuse = [&](const QString& reason) {
        if (why) *why = reason;
        return QImage();
    };
    const QSize xbm = boundedXbmSize(head);
    if (!xbm.isValid() && !reader.canRead())
        return refuse(tiffWhy.isEmpty() ? QStringLiteral("it is in no image format this program reads") : tiffWhy);
    const QSize announced = xbm.isValid() ? xbm : reader.size();
    if (!announced.isValid() || announced.isEmpty())
        return refuse(QStringLiteral("it gives no picture size"));
    const QString refusal = BoundedImageReader::sizeRefusal(
        announced, xbm.isValid() ? 1 : boundedBytesPerPixel(reader.imageFormat()));
    if (!refusal.isEmpty()) return refuse(refusal);
    const qint64 perByte = boundedPixelsPerByte(xbm.isValid() ? QByteArray("xbm") : reader.format(), head);
    if (perByte > 0 && qint64(announced.width()) * announced.height() > perByte * bytes)
        return refuse(QStringLiteral("the image data is cut short: %1 x %2 pixels need more than its %3 bytes")
                          .arg(announced.width())
                          .arg(announced.height())
                          .arg(bytes));
    if (announcedOnly) {
        if (size) *size = announced;
        return {};
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return refuse(QStringLiteral("the image data is damaged or cut short (%1)").arg(reader.errorString()));
    const QString made = BoundedImageReader::sizeRefusal(image.size(), boundedBytesPerPixel(image.format()));
    if (!made.isEmpty()) return refuse(made);
    if (size) *size = image.size();
    return image;
}

// The bytes by the program's own TIFF reader first when they are a TIFF,
// else (or when it leaves them) by Qt's.
QImage boundedReadBytes(const QByteArray& data, bool announcedOnly, QSize* size, QString* why) {
    if (size) *size = QSize();
    if (why) why->clear();
    if (data.isEmpty()) {
        if (why) *why = QStringLiteral("there is no image data");
        return {};
    }
    QString tiffWhy;
    if (BaselineTiff::isTiff(data)) {
        BaselineTiff::Outcome outcome = BaselineTiff::Outcome::NotTiff;
        QSize tiffSize;
        QImage image;
        if (announcedOnly)
            outcome = BaselineTiff::probe(data, BoundedImageReader::tiffLimits(), &tiffSize, &tiffWhy);
        else
            image = BaselineTiff::read(data, BoundedImageReader::tiffLimits(), &outcome, &tiffWhy, &tiffSize);
        if (outcome == BaselineTiff::Outcome::Read) {
            if (size) *size = tiffSize;
            return image;
        }
        if (outcome == BaselineTiff::Outcome::TooLarge) {
            if (why) *why = BoundedImageReader::sizeRefusal(tiffSize, 3);
            // A size the limits take but memory did not.
            if (why && why->isEmpty()) *why = QStringLiteral("there is not enough memory for its pixels");
            return {};
        }
        // Another form of TIFF, or one the program's reader finds damaged,
        // is left to Qt's TIFF reader when there is one.
        if (!QImageReader::supportedImageFormats().contains("tiff")) {
            if (why)
                *why = outcome == BaselineTiff::Outcome::Unsupported
                           ? tiffWhy + QStringLiteral(", which is not installed (Debian's qt6-image-formats-plugins)")
                           : tiffWhy;
            return {};
        }
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return boundedQtRead(reader, data.left(kBoundedHeadBytes), data.size(), announcedOnly, tiffWhy, size, why);
}

}  // namespace

qint64 BoundedImageReader::maxPixels(int bytesPerPixel) {
    const qint64 limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0) return kMaxTexturePixels;
    return std::min(kMaxTexturePixels, (limitMb << 20) / std::max(4, bytesPerPixel));
}

QString BoundedImageReader::sizeRefusal(QSize size, int bytesPerPixel) {
    const qint64 most = maxPixels(bytesPerPixel);
    if (size.width() <= kMaxSide && size.height() <= kMaxSide && qint64(size.width()) * size.height() <= most)
        return {};
    return QStringLiteral("it is %1 x %2 pixels, past the largest image this program reads (%3 pixels a side, "
                          "%4 pixels in all)")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxSide)
        .arg(most);
}

BaselineTiff::Limits BoundedImageReader::tiffLimits() {
    return {kMaxSide, maxPixels(3)};
}

QSize BoundedImageReader::announcedSize(const QByteArray& data, QString* why) {
    QSize size;
    QString reason;
    boundedReadBytes(data, true, &size, &reason);
    if (why) *why = reason;
    return reason.isEmpty() ? size : QSize();
}

QImage BoundedImageReader::read(const QByteArray& data, QSize* size, QString* why) {
    return boundedReadBytes(data, false, size, why);
}

QImage BoundedImageReader::read(QIODevice& device, QSize* size, QString* why) {
    if (size) *size = QSize();
    if (why) why->clear();
    const QByteArray head = device.peek(kBoundedHeadBytes);
    // A TIFF is read whole for the program's own reader; a file far larger
    // than any picture it may hold goes to Qt's reader as it is.
    if (BaselineTiff::isTiff(head) &&
        (device.isSequential() || device.size() <= 4 * maxPixels(4) + kTiffSlackBytes)) {
        const QByteArray data = device.readAll();
        if (!device.isSequential() && !device.atEnd()) {
            if (why) *why = QStringLiteral("the file could not be read (%1)").arg(device.errorString());
            return {};
        }
        return boundedReadBytes(data, false, size, why);
    }
    QImageReader reader(&device);
    return boundedQtRead(reader, head, device.size(), false, QString(), size, why);
}
