// The program's own TIFF: what it writes reads back pixel for pixel
// without Qt's TIFF plugin; the same form written by another writer (big
// endian, several strips, short values) reads too; everything else is told
// apart (another form, damage, past the limits), and no cut of a file is
// read past its end.

#include "graphics/BaselineTiff.h"

#include "support/TestMain.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Outcome = BaselineTiff::Outcome;

// The sides may reach 16384 pixels and the whole picture 32 << 20 = 33,554,432. The two limits are
// tried apart below: 16385 x 4 breaks only the first, 8200 x 8200 = 67,240,000 pixels only the
// second.
const BaselineTiff::Limits kLimits{16384, qint64(32) << 20};

// Four quadrants and a diagonal, so that rows or samples out of place show.
QImage picture(int w, int h, QImage::Format format) {
    // Drawn in RGB32 and converted at the end, because QPainter cannot paint on Format_Indexed8,
    // one of the formats asked for.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    // A new QImage holds uninitialised memory, so this fill has to cover every pixel before the
    // quadrants go on top.
    p.fillRect(0, 0, w, h, QColor(10, 20, 30));
    p.fillRect(0, 0, w / 2, h / 2, QColor(250, 0, 0));
    // Taking w - w / 2 gives the odd column to this quadrant: at w = 65 it starts at 32 and is 33
    // wide. At 1 x 1 the red quadrant is empty and this one is the whole picture.
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(0, 0, 250));
    p.setPen(QColor(0, 255, 0));
    p.drawLine(0, 0, w - 1, h - 1);
    // The painter has to finish with the image before it is converted and handed out.
    p.end();
    return image.convertToFormat(format);
}

// A TIFF laid out by hand: one directory of entries (values of more than
// four bytes placed after it), then the pixels in strips of `rowsPerStrip`.
struct TiffEntry {
    quint16 tag;
    quint16 type;  // 3 short, 4 long
    // Kept as 32 bits for both types; build narrows them to 16 when the type is 3.
    std::vector<quint32> values;
};

// Writes the same content in either byte order, so a reader that swaps bytes wrongly fails on one
// of the two. The layout is an 8-byte header, the directory at 8, the long values, zeros up to
// 4096 and then the pixels.
class HandTiff {
public:
    explicit HandTiff(bool bigEndian) : big_(bigEndian) {}

    // The entries are taken by value because the strip tables are added to them. A zero rowBytes
    // or rowsPerStrip yields no strips instead of a division by zero, which serves directories
    // that only announce a size.
    QByteArray build(std::vector<TiffEntry> entries, const QByteArray& pixels, quint32 rowBytes,
                     quint32 rowsPerStrip) {
        const quint32 rows = rowBytes ? quint32(pixels.size()) / rowBytes : 0;
        // Rounded up, so that a last, shorter strip counts: 7 rows at 3 per strip give (7 + 2) / 3
        // = 3.
        const quint32 strips = rowsPerStrip ? (rows + rowsPerStrip - 1) / rowsPerStrip : 0;
        // The pixels lie after everything else of these small files.
        const quint32 pixelsAt = 4096;
        std::vector<quint32> offsets, counts;
        for (quint32 k = 0; k < strips; ++k) {
            // With 15 bytes a row and 3 rows a strip the offsets are 4096, 4141 and 4186.
            offsets.push_back(pixelsAt + k * rowsPerStrip * rowBytes);
            // The last strip holds only the rows left: 7 rows in threes give 45, 45 and 15 bytes.
            counts.push_back(std::min(rowsPerStrip, rows - k * rowsPerStrip) * rowBytes);
        }
        // A strip table supplied by the caller wins over the computed one; that is how a wrong
        // byte count gets into the file.
        auto given = [&](quint16 tag) {
            return std::any_of(entries.begin(), entries.end(), [tag](const TiffEntry& e) { return e.tag == tag; });
        };
        if (!given(273)) entries.push_back({273, 4, offsets});
        if (!given(279)) entries.push_back({279, 4, counts});
        const quint32 ifd = 8;
        // The long values start after the 2-byte count, 12 bytes per entry and the 4-byte link to
        // a next directory. Nine entries put them at 8 + 2 + 108 + 4 = 122. It must be computed
        // after the strip entries are added, as they move it.
        const quint32 extraAt = ifd + 2 + quint32(entries.size()) * 12 + 4;
        QByteArray out(big_ ? "MM" : "II");
        u16(out, 42);
        u32(out, ifd);
        u16(out, quint16(entries.size()));
        QByteArray extra;
        for (const TiffEntry& e : entries) {
            u16(out, e.tag);
            u16(out, e.type);
            // The count is in values, not bytes: three shorts are stored as 3.
            u32(out, quint32(e.values.size()));
            QByteArray values;
            for (quint32 v : e.values) e.type == 3 ? u16(values, quint16(v)) : u32(values, v);
            // Up to four bytes sit in the entry itself, at its left end. A width of 5 as a
            // big-endian short is therefore 00 05 00 00, not 00 00 00 05.
            if (values.size() <= 4) {
                out.append(values.leftJustified(4, '\0'));
            } else {
                // The offset is taken before the values are appended, so it points at their first
                // byte.
                u32(out, extraAt + quint32(extra.size()));
                extra.append(values);
            }
        }
        // A zero link ends the chain of directories.
        u32(out, 0);
        out.append(extra);
        // The strip offsets already assume the pixels start at 4096, so header, directory and long
        // values together must stay below that.
        out.append(QByteArray(int(pixelsAt) - out.size(), '\0'));
        out.append(pixels);
        return out;
    }

private:
    void u16(QByteArray& out, quint16 v) const {
        big_ ? out.append(char(v >> 8)).append(char(v)) : out.append(char(v)).append(char(v >> 8));
    }
    void u32(QByteArray& out, quint32 v) const {
        // Big endian shifts by 24, 16, 8, 0 and little endian by 0, 8, 16, 24.
        for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * (big_ ? 3 - i : i))));
    }
    bool big_;
};

// Expects Format_RGB888. QImage pads each row to a multiple of four bytes, so only width * 3 bytes
// are taken from each: 15 of the 16 at width 5.
QByteArray rgbRows(const QImage& rgb888) {
    QByteArray rows;
    for (int y = 0; y < rgb888.height(); ++y)
        rows.append(reinterpret_cast<const char*>(rgb888.constScanLine(y)), rgb888.width() * 3);
    return rows;
}

// The smallest directory of an uncompressed RGB picture: width, height, bits per sample,
// compression, colour kind, samples per pixel and rows per strip. Strip offsets and byte counts
// are left to HandTiff::build. The sizes may be shorts or longs, hence sizeType.
std::vector<TiffEntry> rgbEntries(quint32 w, quint32 h, quint32 rowsPerStrip, quint16 sizeType) {
    return {{256, sizeType, {w}},       {257, sizeType, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}},
            {262, 3, {2}},              {277, 3, {3}},        {278, sizeType, {rowsPerStrip}}};
}

TEST(BaselineTiff, WhatItWritesReadsBackPixelForPixel) {
    struct Case {
        QSize size;
        QImage::Format format;
    };
    // Odd widths pad the picture's rows but not the file's; 130 rows run
    // over several of the writer's bands.
    const Case cases[] = {{{1, 1}, QImage::Format_RGB32},   {{3, 2}, QImage::Format_ARGB32},
                          {{7, 130}, QImage::Format_RGB888}, {{65, 67}, QImage::Format_Indexed8},
                          {{33, 9}, QImage::Format_Mono},    {{200, 3}, QImage::Format_RGB16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) + " format " +
                     std::to_string(int(c.format)));
        // Indexed8, Mono and RGB16 may already change colours here, so the result is compared with
        // this converted source and not with the painted picture.
        const QImage source = picture(c.size.width(), c.size.height(), c.format);
        const QByteArray tiff = BaselineTiff::write(source);
        EXPECT_TRUE(BaselineTiff::isTiff(tiff));
        // Header, entry count, ten entries, the end link, three 2-byte sample sizes, then the
        // unpadded pixels: 7 x 130 gives 140 + 2730 = 2870 bytes.
        EXPECT_EQ(tiff.size(), 8 + 2 + 10 * 12 + 4 + 6 + 3 * c.size.width() * c.size.height());
        QSize probed;
        EXPECT_EQ(BaselineTiff::probe(tiff, kLimits, &probed), Outcome::Read);
        EXPECT_EQ(probed, c.size);
        // Starts at a wrong value, so the check fails if read leaves it untouched.
        Outcome outcome = Outcome::NotTiff;
        const QImage read = BaselineTiff::read(tiff, kLimits, &outcome);
        EXPECT_EQ(outcome, Outcome::Read);
        EXPECT_EQ(read.format(), QImage::Format_RGB888);
        EXPECT_EQ(read, source.convertToFormat(QImage::Format_RGB888));
    }
    // Stopped half way, nothing is written.
    int calls = 0;
    EXPECT_TRUE(BaselineTiff::write(picture(10, 200, QImage::Format_RGB32), [&](double done) {
                    ++calls;
                    return done < 0.5;
                }).isEmpty());
    // The first report lies below a half and the second does not; after that refusal the callback
    // must not be called again.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(BaselineTiff::write(QImage()).isEmpty());
}

TEST(BaselineTiff, TheSameFormLaidOutByAnotherWriterReads) {
    const QImage source = picture(5, 7, QImage::Format_RGB888);
    const QByteArray rows = rgbRows(source);
    for (bool big : {false, true})
        for (quint32 rowsPerStrip : {1u, 3u, 7u, 1000u})
            for (quint16 sizeType : {quint16(3), quint16(4)}) {
                SCOPED_TRACE(std::string(big ? "MM" : "II") + " rows per strip " + std::to_string(rowsPerStrip) +
                             " type " + std::to_string(sizeType));
                // The directory may claim 1000 rows per strip while the picture has 7. The strips
                // are laid out with the smaller number, so the reader must accept a single strip
                // shorter than announced.
                const QByteArray tiff =
                    HandTiff(big).build(rgbEntries(5, 7, rowsPerStrip, sizeType), rows, 15, std::min(rowsPerStrip, 7u));
                Outcome outcome = Outcome::NotTiff;
                EXPECT_EQ(BaselineTiff::read(tiff, kLimits, &outcome), source);
                EXPECT_EQ(outcome, Outcome::Read);
            }
}

TEST(BaselineTiff, OtherFormsDamageAndHugeSizesAreToldApart) {
    const QImage source = picture(4, 4, QImage::Format_RGB888);
    const QByteArray rows = rgbRows(source);
    // Builds a readable 4 x 4 file, one strip of 48 bytes, with a single tag changed. A tag the
    // base directory lacks is added as a short, so each refusal below comes from that one value.
    auto with = [&](quint16 tag, std::vector<quint32> values) {
        std::vector<TiffEntry> entries = rgbEntries(4, 4, 4, 4);
        bool replaced = false;
        for (TiffEntry& e : entries)
            if (e.tag == tag) e.values = values, replaced = true;
        if (!replaced) entries.push_back({tag, 3, values});
        return HandTiff(false).build(entries, rows, 12, 4);
    };
    QByteArray stripOutside = BaselineTiff::write(source);
    // Skips the header, the count and five entries, then 8 bytes of tag, type and count. The low
    // byte 0xf0 makes the offset at least 240, past the end of this 188-byte file.
    stripOutside[8 + 2 + 5 * 12 + 8] = char(0xf0);  // the strip's offset
    QByteArray directoryOutside = BaselineTiff::write(source);
    // Bytes 4 to 7 of the header hold the directory's offset, low byte first; this makes it at
    // least 0x7f00.
    directoryOutside[5] = char(0x7f);
    struct Case {
        const char* name;
        QByteArray data;
        Outcome outcome;
        const char* reason;  // part of why
    };
    // The case with too many pixels carries no pixel data at all, so its size has to be refused
    // before the strips are looked at.
    const Case cases[] = {
        {"PNG bytes", QByteArray("\x89PNG\r\n\x1a\n0000", 12), Outcome::NotTiff, "no TIFF"},
        {"LZW", with(259, {5}), Outcome::Unsupported, "compression 5"},
        {"four samples", with(277, {4}), Outcome::Unsupported, "4 samples a pixel"},
        {"grey", with(262, {1}), Outcome::Unsupported, "colours other than RGB"},
        {"16 bits", with(258, {16, 16, 16}), Outcome::Unsupported, "other than 8 bits"},
        {"planes", with(284, {2}), Outcome::Unsupported, "planes of their own"},
        {"mirrored", with(274, {2}), Outcome::Unsupported, "turned or mirrored"},
        {"no rows per strip", with(278, {0}), Outcome::Damaged, "rows per strip are 0"},
        {"strip outside", stripOutside, Outcome::Damaged, "strip 0 lies outside"},
        {"directory outside", directoryOutside, Outcome::Damaged, "directory lies outside"},
        {"short strip", with(279, {11}), Outcome::Damaged, "strip 0 is short"},
        {"no width", with(256, {0}), Outcome::Damaged, "no width or height"},
        {"wider than the limit", with(256, {16385}), Outcome::TooLarge, ""},
        {"more pixels than the limit", HandTiff(false).build(rgbEntries(8200, 8200, 8200, 4), {}, 0, 0),
         Outcome::TooLarge, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        QSize size;
        Outcome outcome = Outcome::Read;
        EXPECT_TRUE(BaselineTiff::read(c.data, kLimits, &outcome, &why, &size).isNull());
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << why.toStdString();
        // The probe has to reach the same verdict as a full read, including for strips that are
        // short or out of bounds.
        EXPECT_EQ(BaselineTiff::probe(c.data, kLimits), c.outcome);
        // A picture past the limits still reports its size, so that a caller can name it in a
        // message.
        if (c.outcome == Outcome::TooLarge) {
            EXPECT_GT(qint64(size.width()) * size.height(), 0);
        }
    }
    // No cut of a file is read: each is damaged or no TIFF at all.
    const QByteArray whole = BaselineTiff::write(picture(6, 5, QImage::Format_RGB32));
    // The file is 140 + 90 = 230 bytes long, so the last cut lacks just one byte of the final
    // pixel and must still be refused.
    for (int cut = 0; cut < whole.size(); ++cut) {
        Outcome outcome = Outcome::Read;
        EXPECT_TRUE(BaselineTiff::read(whole.left(cut), kLimits, &outcome).isNull()) << cut;
        EXPECT_TRUE(outcome == Outcome::Damaged || outcome == Outcome::NotTiff) << cut;
    }
}

}  // namespace

KELO_TEST_MAIN()
