/*
 * Generates and edits the pixel list of a fixture profile. A request goes first through
 * generateErrors, which may correct its start address, then through generatePixels, which turns
 * the origin and direction codes into flags for pixelSequence; generate adds the conversion to
 * dictionaries. The add and delete functions change a copy of the profile's list and insert it
 * back, so the profile changes only at that insert. The last functions only normalise park and
 * tuning texts.
 */
#include "pixelmap/model/PmPixelArray.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kPixType = QStringLiteral("pix_type");
const QString kFixWidth = QStringLiteral("fix_width");
const QString kFixHeight = QStringLiteral("fix_height");
constexpr int32_t kMaxChannels = PmPixelArray::kMaxChannels;

QVariant integer(int64_t v) { return QVariant(qint64(v)); }

}  // namespace

int32_t PmPixelArray::calculateSpacing(double size, double count) {
    // Ten cells for 4 pixels give floor(6 / 3) + 1 = 3, so cells 0, 3, 6 and 9. The max keeps a
    // single pixel from dividing by zero. More pixels than cells, such as 6 on 4, give floor(-0.4)
    // + 1 = 0 and would all share one cell; generateErrors refuses such a request.
    return int32_t(std::floor((size - count) / std::max(count - 1, 1.0))) + 1;
}

QVariantMap PmPixelArray::pixForAddr(int32_t addr, int32_t type, int32_t shape, int32_t pixCnt,
                                     int32_t x, int32_t y) {
    return {{kPmPixAddr, integer(addr)}, {kPixType, integer(type)},
            {QStringLiteral("pix_shape"), integer(shape)}, {QStringLiteral("pix_cnt"), integer(pixCnt)},
            {QStringLiteral("pix_x"), integer(x)}, {QStringLiteral("pix_y"), integer(y)}};
}

QVariantList PmPixelArray::toDicts(const std::vector<Pixel>& pixels) {
    // Every dictionary has the same six keys. Each starts as a copy of one
    // template, detached by copying its tree node for node (no key
    // comparisons, no rebalancing), and its values are then written in
    // place in key order: pix_addr, pix_cnt, pix_shape, pix_type, pix_x,
    // pix_y.
    static const QVariantMap kTemplate = [] {
        // Each value has to be a qint64 from the start, because the loop below writes through a
        // raw qint64 pointer without converting.
        QVariantMap t;
        for (const QString& key : {kPmPixAddr, QStringLiteral("pix_cnt"), QStringLiteral("pix_shape"), kPixType,
                                   QStringLiteral("pix_x"), QStringLiteral("pix_y")})
            t.insert(key, QVariant(qint64(0)));
        return t;
    }();
    QVariantList out;
    out.reserve(qsizetype(pixels.size()));
    for (const Pixel& p : pixels) {
        // Values are assigned by position, so a new key needs its value at the matching sorted
        // place here, or the later ones land under the wrong keys.
        const qint64 values[] = {p.addr, p.cnt, p.shape, p.type, qint64(p.x), qint64(p.y)};
        // Made in its place in the list, so the one copy is the detach.
        auto& dict = *static_cast<QVariantMap*>(out.emplaceBack(kTemplate).data());
        const qint64* value = values;
        for (auto it = dict.begin(); it != dict.end(); ++it) *static_cast<qint64*>(it->data()) = *value++;
    }
    return out;
}

PmPixelArray::Pixel PmPixelArray::fromDict(const QVariant& entry) {
    Pixel p;
    if (entry.typeId() != QMetaType::QVariantMap) return p;
    // One walk over the dictionary's few keys, each value read where it
    // lies: no lookups, no copies, no detaching.
    static const QString kPixCnt = QStringLiteral("pix_cnt"), kPixShape = QStringLiteral("pix_shape"),
                         kPixX = QStringLiteral("pix_x"), kPixY = QStringLiteral("pix_y");
    // The cast is valid only because of the type check above.
    const auto& dict = *static_cast<const QVariantMap*>(entry.constData());
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        const QString& key = it.key();
        if (key == kPmPixAddr) p.addr = pmIntValue(*it);
        else if (key == kPixType) p.type = pmIntValue(*it);
        else if (key == kPixX) p.x = pmDoubleValue(*it);
        else if (key == kPixY) p.y = pmDoubleValue(*it);
        else if (key == kPixCnt) p.cnt = pmIntValue(*it);
        else if (key == kPixShape) p.shape = pmIntValue(*it);
    }
    return p;
}

QVariantList PmPixelArray::addPixelSequence(int32_t pixCnt, int32_t shape, int32_t type,
                                            int32_t fixWidth, double pixPerRow, int32_t fixHeight,
                                            double pixPerColumn, bool fwd, bool down, bool zigzag,
                                            bool rowMajor, int32_t startAddress, int32_t offset) {
    return toDicts(pixelSequence(pixCnt, shape, type, fixWidth, pixPerRow, fixHeight, pixPerColumn, fwd, down,
                                 zigzag, rowMajor, startAddress, offset));
}

std::vector<PmPixelArray::Pixel> PmPixelArray::pixelSequence(int32_t pixCnt, int32_t shape, int32_t type,
                                                             int32_t fixWidth, double pixPerRow, int32_t fixHeight,
                                                             double pixPerColumn, bool fwd, bool down, bool zigzag,
                                                             bool rowMajor, int32_t startAddress, int32_t offset) {
    // Column by column is row by row with x and y exchanged.
    const int32_t alongSize = rowMajor ? fixWidth : fixHeight;
    const int32_t acrossSize = rowMajor ? fixHeight : fixWidth;
    const double alongCount = rowMajor ? pixPerRow : pixPerColumn;
    const double acrossCount = rowMajor ? pixPerColumn : pixPerRow;
    bool alongFwd = rowMajor ? fwd : down;
    const bool acrossFwd = rowMajor ? down : fwd;
    // Width 3 with 2 per row and height 2 with 2 per column give steps 2 and 1. With 3 channels,
    // offset 1, start 1 and snake order by rows from the top left, the pixels are (0,0) at 1,
    // (2,0) at 5, (2,1) at 9 and (0,1) at 13.
    const int32_t alongStep = calculateSpacing(alongSize, alongCount);
    const int32_t acrossStep = calculateSpacing(acrossSize, acrossCount);

    std::vector<Pixel> out;
    if (alongCount > 0 && acrossCount > 0 && alongCount * acrossCount <= kMaxChannels)
        out.reserve(size_t(alongCount * acrossCount));
    int64_t address = startAddress;
    const int64_t addressStep = int64_t(pixCnt) + offset;
    int32_t across = acrossFwd ? 0 : std::max(acrossSize - 1, 0);
    if (across < 0 || across > acrossSize - 1) return out;
    int32_t lines = 0;
    for (;;) {
        int32_t along = alongFwd ? 0 : std::max(alongSize - 1, 0);
        if (along >= 0 && along <= alongSize - 1) {
            // Both the count and the grid edge end a line; with a step of 0 only the count stops
            // it.
            for (int32_t emitted = 0; emitted < alongCount && along >= 0 && along <= alongSize - 1;
                 ++emitted) {
                const int32_t x = rowMajor ? along : across;
                const int32_t y = rowMajor ? across : along;
                out.push_back({int32_t(address), type, shape, pixCnt, double(x), double(y)});
                address += addressStep;
                along += alongFwd ? alongStep : -alongStep;
            }
        }
        // Tested after the line is written, so a first line is made even when acrossCount is below
        // 1.
        if (++lines >= acrossCount) break;
        // A reversed line starts at the far edge, not at the cell where the last line ended: 3
        // pixels on 6 cells go 0, 2, 4 and then 5, 3, 1.
        if (zigzag) alongFwd = !alongFwd;
        across += acrossFwd ? acrossStep : -acrossStep;
        if (across < 0 || across > acrossSize - 1) break;
    }
    return out;
}

int64_t PmPixelArray::channelTotal(const Request& r) {
    const int64_t c = dmxCountForPixType(r.type);
    // The offset after the last pixel is not counted: 20 pixels of 3 channels with offset 1 take
    // 20 * 4 - 1 = 79. The counts are cut to whole numbers before multiplying.
    return int64_t(r.pixPerColumn) * int64_t(r.pixPerRow) * (c + r.offset) - r.offset;
}

QString PmPixelArray::generateErrors(Request& r) {
    QString errors;
    if (r.pixPerRow > r.width) errors += "ERROR: Pixels per Row is greater than Fixture Width\n";
    if (r.pixPerColumn > r.height) errors += "ERROR: Pixels per Column is greater than Fixture Height\n";
    const int64_t n = channelTotal(r);
    if (n >= kMaxChannels + 1)
        errors += QStringLiteral("ERROR: Total Channels is more than 2048 (%1)\n").arg(n);
    else if (n < 1)
        errors += "ERROR: Pixels per Row and Pixels per Column must be at least 1\n";
    if (r.startAddress < 1) {
        r.startAddress = 1;
        errors += "ERROR: First Pixel Address cannot be less than 1";
    }
    // The last channel used is startAddress + n - 1, so a sum of 2049 still fits: start 1 with
    // 2048 channels ends at 2048. The start address has already been corrected here.
    if (r.startAddress + n >= kMaxChannels + 2)
        errors += QStringLiteral("ERROR: First Pixel Address + Total Channels more than 2049 (%1)\n")
                      .arg(r.startAddress + n);
    return errors;
}

QVariantList PmPixelArray::generate(const Request& r) { return toDicts(generatePixels(r)); }

std::vector<PmPixelArray::Pixel> PmPixelArray::generatePixels(const Request& r) {
    int32_t shape = r.shapeIndex == 1 ? 1 : 0;
    const int32_t c = dmxCountForPixType(r.type);
    // The scan origin: 0 bottom left, 1 bottom right, 2 top left, 3 top right.
    const bool fwd = r.scanOrigin != 1 && r.scanOrigin != 3;
    // An unknown origin makes both flags true and so scans from the top left.
    const bool down = r.scanOrigin != 0 && r.scanOrigin != 1;
    return pixelSequence(c, shape, r.type, r.width, r.pixPerRow, r.height, r.pixPerColumn, fwd, down,
                         r.sequence != 0, r.scanDir != 1, r.startAddress, r.offset);
}

bool PmPixelArray::SortByAddr(const QVariant& a, const QVariant& b) {
    if (a.typeId() != QMetaType::QVariantMap || b.typeId() != QMetaType::QVariantMap) return false;
    return pmIntValue(a.toMap().value(kPmPixAddr)) < pmIntValue(b.toMap().value(kPmPixAddr));
}

void PmPixelArray::sortByAddr(QVariantList& pixels) {
    std::stable_sort(pixels.begin(), pixels.end(), SortByAddr);
}

int32_t PmPixelArray::nextFreeAddress(const QVariantList& pixels) {
    // Finds the end of the furthest pixel, not the first gap: a 3-channel type at 10 gives 13 even
    // if lower addresses are free. The sum is 64-bit and is limited to INT32_MAX on return.
    int64_t next = 0;
    for (const QVariant& entry : pixels) {
        const QVariantMap pixel = entry.toMap();
        next = std::max<int64_t>(next, int64_t(pmIntValue(pixel.value(kPmPixAddr))) +
                                           dmxCountForPixType(pmIntValue(pixel.value(kPixType))));
    }
    return int32_t(std::min<int64_t>(next, INT32_MAX));
}

int32_t PmPixelArray::addPixel(QVariantMap& profile) {
    QVariantList pixels = profile.value(kPmPixels).toList();
    const int32_t next = nextFreeAddress(pixels);
    int32_t shape = 0;
    const int32_t count = dmxCountForPixType(21, &shape);
    if (next <= kMaxChannels) {
        pixels.append(pixForAddr(next, 21, shape, count, 0, 0));
    } else {
        // Past the last channel: address 0 for the sanity check to report.
        pixels.prepend(pixForAddr(0, 21, shape, count, 0, 0));
        sortByAddr(pixels);
    }
    profile.insert(kPmPixels, pixels);
    return int32_t(pixels.size()) - 1;
}

bool PmPixelArray::deletePixels(QVariantMap& profile, const std::set<int>& rows) {
    QVariantList pixels = profile.value(kPmPixels).toList();
    // The set is sorted, so its first and last rows bound the others. One row out of range refuses
    // the whole call and leaves the profile as it was.
    if (rows.empty() || *rows.rbegin() >= pixels.size() || *rows.begin() < 0) return false;
    // Goes from the highest row down, as each removal shifts the rows after it: with rows 1 and 3,
    // taking 1 first would make 3 name the old row 4.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) pixels.removeAt(*it);
    profile.insert(kPmPixels, pixels);
    return true;
}

PmPixelArray::GridFit PmPixelArray::grokGridDimensions(QVariantMap& profile, int32_t width,
                                                       int32_t height, bool allowShrinkage) {
    GridFit fit;
    // The needed size starts as the asked one and, without shrinkage, grows until each pixel fits:
    // a pixel at x 7 needs width 8. With shrinkage the pixels are not looked at.
    double w = width, h = height;
    if (!allowShrinkage) {
        for (const QVariant& entry : profile.value(kPmPixels).toList()) {
            const QVariantMap pixel = entry.toMap();
            const double x = pmDoubleValue(pixel.value(QStringLiteral("pix_x")));
            const double y = pmDoubleValue(pixel.value(QStringLiteral("pix_y")));
            if (x + 1 > w) w = std::ceil(x + 1);
            if (y + 1 > h) h = std::ceil(y + 1);
        }
    }
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
    fit.width = width;
    fit.height = height;
    const double pw = pmDoubleValue(profile.value(kFixWidth));
    const double ph = pmDoubleValue(profile.value(kFixHeight));
    auto resize = [&] {
        profile.insert(kFixWidth, integer(int64_t(w)));
        profile.insert(kFixHeight, integer(int64_t(h)));
        fit.resized = true;
    };
    // The profile already covers the needed size. Without shrinkage nothing is written, so a
    // larger grid stays. With shrinkage a field below 1 comes back as 1 with its flag set, and the
    // grid comes down to w by h.
    if (pw >= w && ph >= h) {
        if (!allowShrinkage) return fit;
        if (width < 1) {
            fit.width = 1;
            fit.widthTooSmall = true;
        }
        if (height < 1) {
            fit.height = 1;
            fit.heightTooSmall = true;
        }
        if (pw > w || ph > h) resize();
        return fit;
    }
    // The grid is too small on at least one side here. A needed size of 1 by 1 is not written, so
    // a profile without sizes stays without them.
    if (!(w == 1 && h == 1)) resize();
    return fit;
}

QString PmPixelArray::pixParkString(const QVariant& value) {
    QString text = pmIsNumber(value) ? QString::number(value.toDouble(), 'g', 10) : value.toString();
    static const QRegularExpression kNotPark(QStringLiteral("[^0-9,.]"));
    text.remove(kNotPark);
    if (text.isEmpty()) return QString();
    // The comma is tested before the point, so a list such as "1.5,2" is kept as it is and not
    // read as one number.
    if (text.contains(',')) return text;
    if (!text.contains('.')) return QString::number(pmLeadingInt(text));
    // 12.5 becomes "12.50". A text that is no number, such as "1.2.3", reads as 0 and gives
    // "0.00".
    return QString::asprintf("%0.2f", text.toDouble());
}

QString PmPixelArray::defaultTuningValue(const QString& valueKey) {
    if (valueKey == QLatin1String("fix_amber_whitePointVal")) return QStringLiteral("0,63,255");
    if (valueKey == QLatin1String("fix_lime_whitePointVal")) return QStringLiteral("63,0,255");
    return QStringLiteral("0,0,0");
}

QString PmPixelArray::validateTuningValue(const QString& text, const QString& valueKey) {
    const QByteArray key = valueKey.toUtf8();
    if (text.isNull()) {
        std::printf("# %s nil string. Force to default\n", key.constData());
        return defaultTuningValue(valueKey);
    }
    const QStringList parts = text.split(',');
    if (parts.size() != 3) {
        std::printf("# %s elements != 3: (%i). Force to default\n", key.constData(), int(parts.size()));
        return defaultTuningValue(valueKey);
    }
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        double d = parts[i].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d)) d = pmLeadingInt(parts[i]);
        // Clamped before the conversion, so a huge number cannot overflow int: "12.9,300,-4" gives
        // 12,255,0.
        v[i] = int(std::clamp(d, 0.0, 255.0));
    }
    return QString::asprintf("%i,%i,%i", v[0], v[1], v[2]);
}
