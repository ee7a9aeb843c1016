/*
 * Reads and writes uncompressed 8-bit RGB TIFFs held in memory. Both probe() and read() go through
 * readTiffLayout(), which checks the header, the directory, the picture size and the range of each
 * strip, and fills a TiffLayout. read() then copies rows on the strength of those checks without
 * repeating them, so a check dropped there would let the copy run past the data. write() works out
 * its offsets first and builds header, directory and a single strip in one buffer.
 */
#include "graphics/BaselineTiff.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint16 kTiffWidth = 256;
constexpr quint16 kTiffHeight = 257;
constexpr quint16 kTiffBitsPerSample = 258;
constexpr quint16 kTiffCompression = 259;
constexpr quint16 kTiffPhotometric = 262;
constexpr quint16 kTiffStripOffsets = 273;
constexpr quint16 kTiffOrientation = 274;
constexpr quint16 kTiffSamplesPerPixel = 277;
constexpr quint16 kTiffRowsPerStrip = 278;
constexpr quint16 kTiffStripByteCounts = 279;
constexpr quint16 kTiffPlanarConfig = 284;

// The two value types the reader takes, 2 and 4 bytes wide; tiffValue() fails for a field of
// another type.
constexpr quint16 kTiffShort = 3;
constexpr quint16 kTiffLong = 4;

// Rows converted and copied at a time while writing: the picture is never
// held twice over whole.
constexpr int kTiffBandRows = 64;

// The data as the header's byte order reads it, every read checked against
// its end.
class TiffBytes {
public:
    // Keeps a pointer into `data`, not a copy: the array must outlive this object and stay
    // unchanged.
    TiffBytes(const QByteArray& data, bool bigEndian)
        : p_(reinterpret_cast<const uchar*>(data.constData())), n_(quint64(data.size())), big_(bigEndian) {}

    quint64 size() const { return n_; }
    // Subtracts rather than adds so that a huge `count` cannot wrap round. With 100 bytes, 4 at 96
    // pass and 5 at 96 do not.
    bool has(quint64 at, quint64 count) const { return at <= n_ && count <= n_ - at; }
    bool u16(quint64 at, quint32* v) const {
        if (!has(at, 2)) return false;
        *v = big_ ? quint32(p_[at]) << 8 | p_[at + 1] : quint32(p_[at + 1]) << 8 | p_[at];
        return true;
    }
    bool u32(quint64 at, quint32* v) const {
        if (!has(at, 4)) return false;
        quint32 r = 0;
        // Builds the value from its lowest byte up, which big-endian data holds last: 00 00 01 00
        // gives 256 there.
        for (int i = 0; i < 4; ++i) r |= quint32(p_[at + quint64(big_ ? 3 - i : i)]) << (8 * i);
        *v = r;
        return true;
    }
    // Unchecked: the caller must have tested the range with has().
    const uchar* at(quint64 offset) const { return p_ + offset; }

private:
    const uchar* p_;
    quint64 n_;
    bool big_;
};

// One directory entry: where its values lie, read one by one on demand so
// that a count field cannot make the reader allocate.
struct TiffField {
    bool present = false;
    quint32 type = 0;
    quint32 count = 0;
    // An offset into the whole data, whether the values sit in the entry itself or elsewhere. It
    // stays 0 for a type the reader does not take.
    quint64 valuesAt = 0;
};

// The first directory's fields the reader needs, its size and its strips.
struct TiffLayout {
    TiffField fields[kTiffPlanarConfig - kTiffWidth + 1];
    quint32 width = 0;
    quint32 height = 0;
    quint32 rowsPerStrip = 0;
    quint32 strips = 0;

    // No range check: the tag must lie within 256..284, the 29 slots of the array.
    TiffField& field(quint16 tag) { return fields[tag - kTiffWidth]; }
};

bool tiffValue(const TiffBytes& bytes, const TiffField& f, quint32 index, quint32* v) {
    if (!f.present || index >= f.count) return false;
    // The 64-bit factor keeps a large index from wrapping to a low offset.
    if (f.type == kTiffShort) return bytes.u16(f.valuesAt + 2ull * index, v);
    if (f.type == kTiffLong) return bytes.u32(f.valuesAt + 4ull * index, v);
    return false;
}

using Outcome = BaselineTiff::Outcome;

Outcome tiffFail(Outcome outcome, const QString& reason, QString* why) {
    if (why) *why = reason;
    return outcome;
}

// Reads and checks the first directory: everything but the pixels.
Outcome readTiffLayout(const QByteArray& data, const BaselineTiff::Limits& limits, TiffLayout& layout,
                       bool* bigEndian, QSize* size, QString* why) {
    // Cleared first, so that a failure before the dimensions are known leaves it invalid.
    if (size) *size = QSize();
    if (!BaselineTiff::isTiff(data)) return tiffFail(Outcome::NotTiff, QStringLiteral("it is no TIFF"), why);
    *bigEndian = data[0] == 'M';
    const TiffBytes bytes(data, *bigEndian);
    const QString damaged = QStringLiteral("the TIFF is damaged or cut short (%1)");
    quint32 ifd = 0, entries = 0;
    // The directory is a 2-byte count followed by 12-byte entries, and cannot start inside the
    // 8-byte header. The tests run in this order because each needs the value read by the one
    // before.
    if (!bytes.u32(4, &ifd) || ifd < 8 || !bytes.u16(ifd, &entries) || !bytes.has(quint64(ifd) + 2, 12ull * entries))
        return tiffFail(Outcome::Damaged, damaged.arg("its directory lies outside the data"), why);
    for (quint32 e = 0; e < entries; ++e) {
        const quint64 at = quint64(ifd) + 2 + 12ull * e;
        quint32 tag = 0, type = 0, count = 0;
        // These results need no test, as the whole directory was found to lie within the data.
        bytes.u16(at, &tag);
        bytes.u16(at + 2, &type);
        bytes.u32(at + 4, &count);
        if (tag < kTiffWidth || tag > kTiffPlanarConfig) continue;
        TiffField f;
        f.present = true;
        f.type = type;
        f.count = count;
        const quint64 width = type == kTiffShort ? 2 : type == kTiffLong ? 4 : 0;
        // Values of up to 4 bytes sit in the entry itself, longer ones at the offset it holds: two
        // SHORTs fit, three take 6 bytes and do not. The product is 64-bit, so no count can wrap
        // it.
        if (width && width * count <= 4) {
            f.valuesAt = at + 8;
        } else if (width) {
            quint32 offset = 0;
            bytes.u32(at + 8, &offset);
            if (!bytes.has(offset, width * count))
                return tiffFail(Outcome::Damaged, damaged.arg(QStringLiteral("the values of tag %1 lie outside the data").arg(tag)), why);
            f.valuesAt = offset;
        }
        // If a tag is repeated, the last entry wins.
        layout.field(quint16(tag)) = f;
    }
    quint32 w = 0, h = 0;
    if (!tiffValue(bytes, layout.field(kTiffWidth), 0, &w) || !tiffValue(bytes, layout.field(kTiffHeight), 0, &h) ||
        w == 0 || h == 0)
        return tiffFail(Outcome::Damaged, damaged.arg("it gives no width or height"), why);
    layout.width = w;
    layout.height = h;
    // Capped because a larger value would turn negative as an int. Set before the limits are
    // tested, so that a refused picture still reports its size.
    if (size) *size = QSize(int(std::min<quint32>(w, 0x7fffffff)), int(std::min<quint32>(h, 0x7fffffff)));
    // The sides are tested first: once both fit an int, their product cannot overflow 64 bits.
    if (qint64(w) > limits.maxSide || qint64(h) > limits.maxSide || qint64(w) * qint64(h) > limits.maxPixels)
        return tiffFail(Outcome::TooLarge, QString(), why);
    // A field of a form other than the one written here goes to another
    // reader, as does any value that form does not take.
    auto number = [&](quint16 tag, quint32 absent, quint32* v) {
        // Only an absent field takes the default; one that is present but unreadable counts as a
        // failure.
        const TiffField& f = layout.field(tag);
        if (!f.present) {
            *v = absent;
            return true;
        }
        return tiffValue(bytes, f, 0, v);
    };
    const QString other = QStringLiteral("it is a TIFF of a form this program reads only with Qt's TIFF image "
                                         "plugin (%1)");
    quint32 compression = 0, photometric = 0, samples = 0, planar = 0, orientation = 0;
    if (!number(kTiffCompression, 1, &compression) || compression != 1)
        return tiffFail(Outcome::Unsupported, other.arg(QStringLiteral("compression %1").arg(compression)), why);
    // The default matches no accepted value, which makes this field mandatory.
    if (!number(kTiffPhotometric, 0xffffffff, &photometric) || photometric != 2)
        return tiffFail(Outcome::Unsupported, other.arg("colours other than RGB"), why);
    if (!number(kTiffSamplesPerPixel, 1, &samples) || samples != 3)
        return tiffFail(Outcome::Unsupported, other.arg(QStringLiteral("%1 samples a pixel").arg(samples)), why);
    if (!number(kTiffPlanarConfig, 1, &planar) || planar != 1)
        return tiffFail(Outcome::Unsupported, other.arg("planes of their own"), why);
    if (!number(kTiffOrientation, 1, &orientation) || orientation != 1)
        return tiffFail(Outcome::Unsupported, other.arg("a turned or mirrored picture"), why);
    const TiffField& bits = layout.field(kTiffBitsPerSample);
    for (quint32 s = 0; s < samples; ++s) {
        quint32 b = 0;
        // One value stands for every sample.
        if (!tiffValue(bytes, bits, bits.count == 1 ? 0 : s, &b) || b != 8)
            return tiffFail(Outcome::Unsupported, other.arg("samples of other than 8 bits"), why);
    }
    quint32 rows = 0;
    if (!number(kTiffRowsPerStrip, h, &rows) || rows == 0)
        return tiffFail(Outcome::Damaged, damaged.arg("its rows per strip are 0"), why);
    // A value above the height means one strip for the whole picture. The strip count rounds up:
    // 100 rows at 64 a strip make 2 strips.
    layout.rowsPerStrip = std::min(rows, h);
    layout.strips = quint32((quint64(h) + layout.rowsPerStrip - 1) / layout.rowsPerStrip);
    const TiffField& offsets = layout.field(kTiffStripOffsets);
    const TiffField& counts = layout.field(kTiffStripByteCounts);
    if (!offsets.present || offsets.count < layout.strips)
        return tiffFail(Outcome::Damaged, damaged.arg("strips are missing"), why);
    const quint64 rowBytes = 3ull * w;
    for (quint32 k = 0; k < layout.strips; ++k) {
        const quint64 first = quint64(k) * layout.rowsPerStrip;
        // The last strip needs only the rows that remain, 36 in the case of 100 rows at 64 a
        // strip.
        const quint64 need = std::min<quint64>(layout.rowsPerStrip, h - first) * rowBytes;
        quint32 at = 0, held = 0;
        if (!tiffValue(bytes, offsets, k, &at) || !bytes.has(at, need))
            return tiffFail(Outcome::Damaged, damaged.arg(QStringLiteral("strip %1 lies outside the data").arg(k)), why);
        // Without byte counts the strips are as long as their rows.
        if (counts.present && (!tiffValue(bytes, counts, k, &held) || held < need))
            return tiffFail(Outcome::Damaged, damaged.arg(QStringLiteral("strip %1 is short").arg(k)), why);
    }
    return Outcome::Read;
}

}  // namespace

bool BaselineTiff::isTiff(const QByteArray& data) {
    // The literals keep their zero byte, so all four bytes are compared.
    return data.size() >= 4 && (data.startsWith(QByteArrayLiteral("II*\0")) || data.startsWith(QByteArrayLiteral("MM\0*")));
}

BaselineTiff::Outcome BaselineTiff::probe(const QByteArray& data, const Limits& limits, QSize* size, QString* why) {
    TiffLayout layout;
    bool big = false;
    return readTiffLayout(data, limits, layout, &big, size, why);
}

QImage BaselineTiff::read(const QByteArray& data, const Limits& limits, Outcome* outcome, QString* why, QSize* size) {
    TiffLayout layout;
    bool big = false;
    Outcome result = readTiffLayout(data, limits, layout, &big, size, why);
    QImage image;
    if (result == Outcome::Read) {
        image = QImage(int(layout.width), int(layout.height), QImage::Format_RGB888);
        // The size was within the limits but the pixels could not be allocated; this too is
        // reported as TooLarge, with an empty reason.
        if (image.isNull()) {
            result = tiffFail(Outcome::TooLarge, QString(), why);
        } else {
            const TiffBytes bytes(data, big);
            const TiffField& offsets = layout.field(kTiffStripOffsets);
            const size_t rowBytes = size_t(layout.width) * 3;
            for (quint32 k = 0; k < layout.strips; ++k) {
                quint32 at = 0;
                // Cannot fail here, as readTiffLayout() has read the same value and checked the
                // strip's range.
                tiffValue(bytes, offsets, k, &at);
                const quint32 first = k * layout.rowsPerStrip;
                const quint32 last = std::min(layout.height, first + layout.rowsPerStrip);
                // Copied row by row because QImage pads its lines to 4 bytes: 5 pixels take 15
                // bytes in the file but 16 in the image.
                for (quint32 y = first; y < last; ++y)
                    std::memcpy(image.scanLine(int(y)), bytes.at(at + quint64(y - first) * rowBytes), rowBytes);
            }
        }
    }
    if (outcome) *outcome = result;
    return result == Outcome::Read ? image : QImage();
}

QByteArray BaselineTiff::write(const QImage& image, const Progress& progress) {
    if (image.isNull()) return {};
    const quint32 w = quint32(image.width()), h = quint32(image.height());
    const quint16 entries = 10;
    // With 10 entries the bit depths start at 8 + 2 + 120 + 4 = 134 and the pixels at 140. These
    // sums must match what is appended below.
    const quint32 ifd = 8, bitsAt = ifd + 2 + entries * 12 + 4, dataAt = bitsAt + 6;
    const qsizetype rowBytes = qsizetype(w) * 3;
    QByteArray out;
    out.reserve(dataAt + rowBytes * h);
    auto u16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
    };
    out.append("II");
    u16(42);
    u32(ifd);
    u16(entries);
    // A SHORT is written as 32 bits too: in little-endian order its two bytes come first, where a
    // reader looks for them.
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    // TIFF wants the entries in rising tag order, and their number must equal `entries`.
    entry(kTiffWidth, kTiffLong, 1, w);
    entry(kTiffHeight, kTiffLong, 1, h);
    // Three SHORTs do not fit in the entry, so it holds their offset instead.
    entry(kTiffBitsPerSample, kTiffShort, 3, bitsAt);
    entry(kTiffCompression, kTiffShort, 1, 1);    // none
    entry(kTiffPhotometric, kTiffShort, 1, 2);    // RGB
    entry(kTiffStripOffsets, kTiffLong, 1, dataAt);  // the one strip
    entry(kTiffSamplesPerPixel, kTiffShort, 1, 3);
    entry(kTiffRowsPerStrip, kTiffLong, 1, h);
    entry(kTiffStripByteCounts, kTiffLong, 1, quint32(rowBytes * h));
    entry(kTiffPlanarConfig, kTiffShort, 1, 1);  // chunky
    u32(0);
    u16(8), u16(8), u16(8);
    out.resize(dataAt + rowBytes * h);
    // Taken after the last resize, which could have moved the buffer.
    char* pixels = out.data() + dataAt;
    for (quint32 y = 0; y < h; y += kTiffBandRows) {
        const int rows = int(std::min<quint32>(kTiffBandRows, h - y));
        const bool asIs = image.format() == QImage::Format_RGB888;
        const QImage band = asIs ? image : image.copy(0, int(y), int(w), rows).convertToFormat(QImage::Format_RGB888);
        // A converted band starts at its own row 0, while an image used as it is counts from the
        // top of the picture.
        const int from = asIs ? int(y) : 0;
        for (int r = 0; r < rows; ++r)
            std::memcpy(pixels + (qsizetype(y) + r) * rowBytes, band.constScanLine(from + r), size_t(rowBytes));
        // For 100 rows the calls give 0.64 and then 1. Stopping discards the buffer, even after
        // the last band.
        if (progress && !progress(double(y + quint32(rows)) / h)) return {};
    }
    return out;
}
