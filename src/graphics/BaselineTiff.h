#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// The one TIFF form the program writes by itself, and reads by itself: 8-bit
// RGB, uncompressed, chunky, in strips. It is what a picture is stored as
// when no TIFF writer is installed, and any TIFF reader takes it; the reader
// here takes it (in either byte order, in any number of strips) without one,
// so a stored picture shows on a machine without Qt's TIFF plugin.
//
// The reader trusts nothing of its input: every offset and count is checked
// against the data before a byte is read, and the size against the caller's
// limits before a pixel is allocated. Any thread.
class BaselineTiff {
public:
    // Called with the share done (0..1); returning false stops the work.
    using Progress = std::function<bool(double)>;

    enum class Outcome {
        Read,         // the picture
        NotTiff,      // no TIFF header
        Unsupported,  // a sound TIFF of another form (compression, samples, ...)
        Damaged,      // a TIFF whose directory or strips lie outside the data
        TooLarge,     // past the limits given (no reason: the caller's limits)
    };

    struct Limits {
        int maxSide = 0;
        qint64 maxPixels = 0;
    };

    // The picture as a baseline TIFF (alpha dropped); empty when `progress`
    // stopped it or the picture is null.
    static QByteArray write(const QImage& image, const Progress& progress = {});

    // Decodes `data` into a Format_RGB888 picture. `why` gets the reason
    // when the outcome is not Read; `size` the size the directory gives (also
    // for TooLarge and Unsupported, invalid when none could be read).
    static QImage read(const QByteArray& data, const Limits& limits, Outcome* outcome = nullptr,
                       QString* why = nullptr, QSize* size = nullptr);
    // The directory only: the outcome read() would have, but for damage
    // found in the strips' pixels; nothing is decoded.
    static Outcome probe(const QByteArray& data, const Limits& limits, QSize* size = nullptr,
                         QString* why = nullptr);

    // The data starts as a TIFF does ("II*\0" or "MM\0*").
    static bool isTiff(const QByteArray& data);
};
