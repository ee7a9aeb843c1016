#pragma once

#include "graphics/BaselineTiff.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QIODevice;

// Pictures decoded from stored bytes or a file, held to the program's
// limits: a few bytes can announce a picture of gigabytes, so the size the
// data announces is checked before a pixel is made, and what was made is
// checked again. The baseline TIFF the program writes is read by its own
// reader; everything else by Qt's image readers. Every refusal comes with
// its reason in words an operator can act on, its numbers in C notation: the
// reason goes to the log as well as on screen. Any thread.
class BoundedImageReader {
public:
    // No side of a picture or texture is longer, and no texture larger.
    static constexpr int kMaxSide = 16384;
    static constexpr qint64 kMaxTexturePixels = qint64(64) << 20;
    // The most pixels of a decoded picture of `bytesPerPixel`: the texture
    // limit, or fewer where Qt's readers allocate no more (they count at
    // least 4 bytes a pixel against their allocation limit, by default 128
    // MB: 33.5 megapixels).
    static qint64 maxPixels(int bytesPerPixel = 4);
    // Empty when a picture of this size may be decoded, else why not.
    static QString sizeRefusal(QSize size, int bytesPerPixel = 4);

    // The size the data announces, read from its header only; invalid,
    // with the reason, when it announces none or one past the limits.
    static QSize announcedSize(const QByteArray& data, QString* why = nullptr);
    // The first picture of the data; null, with the reason, when there is
    // none, it is past the limits or it does not decode. `size` gets the
    // decoded size (invalid when null).
    static QImage read(const QByteArray& data, QSize* size = nullptr, QString* why = nullptr);
    // The same from a device open for reading (a file); a device whose reads
    // fail (as when stopped) ends the decoding with the device's error.
    static QImage read(QIODevice& device, QSize* size = nullptr, QString* why = nullptr);

    static BaselineTiff::Limits tiffLimits();
};
