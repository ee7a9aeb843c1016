#pragma once

#include "foundation/NumberReader.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// What the profile editor's number fields take, as number readers: the
// fixture attributes (group, merge patch; the universe and address are
// PmPatchRanges'), the profile values and the pixel array's generator
// inputs. A profile's channels run 1..2048, so no grid side, row or
// address of a profile needs more. Values whose range is a limit (group,
// level, CIE factor, fill, rotation, tuning components) are held to it;
// the others are refused outside it. Any thread.
class PmProfileFieldReaders {
public:
    static NumberReader group(int32_t maxGroups);
    // Merge inputs come in on Art-Net or sACN; 0 is no merge patch.
    static NumberReader mergeUniverse();
    static NumberReader mergeAddress();
    // Level, CIE factor and pixel fill.
    static NumberReader fraction();
    // 0 until the generator or the operator sets it.
    static NumberReader totalChannels();
    // Grid width and height, pixels per row and per column.
    static NumberReader gridCells();
    // A pixel's address, the generator's first address.
    static NumberReader pixelAddress();
    static NumberReader addedPixelOffset();

    // Degrees, with or without a trailing degree sign ("90°" as shown).
    static NumberReading rotation(QStringView text);

    // A tuning text: three numbers joined by commas, each held to 0..255
    // and truncated; `text` is the value as stored ("255,0,7").
    struct Tuning {
        bool ok = false;
        QString text;
        QString reason;
    };
    static Tuning tuning(QStringView text);
};
