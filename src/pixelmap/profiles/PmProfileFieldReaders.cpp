/*
 * Defines the ranges of the profile editor's number fields and whether a value outside is clamped
 * or refused. Most functions only return a configured reader; the rotation and tuning ones take
 * the typed text, prepare it and return the result.
 */
#include "pixelmap/profiles/PmProfileFieldReaders.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmPixelArray.h"

#include <QStringList>

NumberReader PmProfileFieldReaders::group(int32_t maxGroups) {
    return NumberReader::integer(0, maxGroups).clamping();
}

NumberReader PmProfileFieldReaders::mergeUniverse() {
    return NumberReader::integer(0, PmPatchRanges::kMaxMergeUniverse);
}

NumberReader PmProfileFieldReaders::mergeAddress() {
    return NumberReader::integer(0, PmPatchRanges::kMaxAddress);
}

NumberReader PmProfileFieldReaders::fraction() {
    return NumberReader::real(0, 1).clamping();
}

NumberReader PmProfileFieldReaders::totalChannels() {
    return NumberReader::integer(0, PmPixelArray::kMaxChannels);
}

NumberReader PmProfileFieldReaders::gridCells() {
    return NumberReader::integer(1, PmPixelArray::kMaxChannels);
}

NumberReader PmProfileFieldReaders::pixelAddress() {
    return NumberReader::integer(1, PmPixelArray::kMaxChannels);
}

NumberReader PmProfileFieldReaders::addedPixelOffset() {
    // An offset counts from 0 where an address counts from 1, so its top is one lower.
    return NumberReader::integer(0, PmPixelArray::kMaxChannels - 1);
}

NumberReading PmProfileFieldReaders::rotation(QStringView text) {
    QStringView number = text.trimmed();
    // Trimmed first, so that a degree sign followed by blanks is still found at the end.
    if (number.endsWith(QChar(0x00B0))) number.chop(1);
    return NumberReader::real(-360, 360).clamping().readTyped(number);
}

PmProfileFieldReaders::Tuning PmProfileFieldReaders::tuning(QStringView text) {
    Tuning result;
    const QList<QStringView> parts = text.split(u',');
    // Empty parts are kept by the split, so "1,,3" passes this check and its empty middle goes to
    // the reader.
    if (parts.size() != 3) {
        result.reason = QStringLiteral("'%1' is not three numbers from 0 to 255 joined by commas.")
                            .arg(text.trimmed().toString());
        return result;
    }
    // The commas part the numbers, so each is read in C notation.
    static const NumberReader component = NumberReader::real(0, 255).clamping();
    QStringList values;
    for (QStringView part : parts) {
        const NumberReading r = component.read(part);
        if (!r.ok) {
            // One refused component refuses the whole text: ok stays false and `text` empty.
            result.reason = r.reason;
            return result;
        }
        // Truncated after the clamp, so "300,12.9,0" becomes "255,12,0".
        values << QString::number(int(r.value));
    }
    result.ok = true;
    result.text = values.join(u',');
    return result;
}
