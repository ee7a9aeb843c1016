#pragma once

#include "foundation/NumberReader.h"

#include <QString>
#include <QStringView>

#include <cstdint>

// What a patch address may be on each output protocol: the universes
// Art-Net (0..32767) and sACN (1..63999) carry, a KiNET power supply's
// device number and its ports 1..16, and the start addresses 1..512 of a
// universe or port. Typed and imported universe and address texts are read
// here, so that no patch outside these reaches a document. Any thread.
class PmPatchRanges {
public:
    static constexpr int32_t kMaxAddress = 512;
    static constexpr int32_t kMaxKinetPort = 16;
    // The merge and tracking patches a fixture keeps beside its output
    // patch: 16-bit universes and tracking levels, tracking types 0..2 and a
    // tracking scale of at most 255. A merge address of 0 means none.
    static constexpr int32_t kMaxMergeUniverse = 65535;
    static constexpr int32_t kMaxTrackingUniverse = 65535;
    static constexpr int32_t kMaxTrackingLevel = 65535;
    static constexpr int32_t kMaxTrackingType = 2;
    static constexpr int32_t kMaxTrackingScale = 255;
    // Group masters arrive on a 16-bit universe of the server's own.
    static constexpr int32_t kMaxGroupUniverse = 65535;

    static int32_t minUniverse(int protocol);
    static int32_t maxUniverse(int protocol);
    static NumberReader universeReader(int protocol);
    static NumberReader addressReader();
    // A tracking scale is kept as text; its whole part is the scale, and
    // only its first decimal means anything.
    static NumberReader trackingScaleReader();
    // The text a fixture keeps for a tracking scale typed as `typed` and
    // read as `value`: the text itself where it is a plain number in C
    // notation, as files and the server read it; else (a sum, a decimal
    // comma) the number it made, in C notation, since kept as typed it would
    // read as no scale at all.
    static QString trackingScaleText(QStringView typed, double value);

    struct Universe {
        bool ok = false;
        int32_t universe = 0;
        int32_t port = 0;  // KiNET_PORTOUT only
        QString reason;
    };
    // A universe as its field or file cell writes it; for KiNET_PORTOUT the
    // "device.port" form.
    static Universe readUniverse(QStringView text, int protocol);
    // The text a universe field shows for it.
    static QString universeText(int32_t universe, int32_t port, int protocol);
};
