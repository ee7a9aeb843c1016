/*
 * Sets the universe, port and address limits of each output protocol, and turns texts into checked
 * patch numbers and back. The range functions feed the number readers, which readUniverse applies
 * after splitting a device.port text itself. A refusal comes back as a reason in the result, so ok
 * has to be looked at before the numbers are used.
 */
#include "pixelmap/model/PmPatchRanges.h"

#include "pixelmap/model/PixelMapConstants.h"

#include <QLocale>

#include <cmath>

int32_t PmPatchRanges::minUniverse(int protocol) {
    // sACN and KiNET port-out count from 1; every other protocol value, unknown ones included,
    // starts at 0.
    return protocol == kPmProtocolSACN || protocol == kPmProtocolKinetPortOut ? 1 : 0;
}

int32_t PmPatchRanges::maxUniverse(int protocol) {
    switch (protocol) {
    case kPmProtocolArtNet: return 32767;
    case kPmProtocolSACN: return 63999;
    default: return 65535;  // a KiNET device or universe number
    }
}

NumberReader PmPatchRanges::universeReader(int protocol) {
    return NumberReader::integer(minUniverse(protocol), maxUniverse(protocol));
}

NumberReader PmPatchRanges::addressReader() { return NumberReader::integer(1, kMaxAddress); }

NumberReader PmPatchRanges::trackingScaleReader() {
    // The 0.9 lets the largest scale keep its one decimal: 255.9 is in range, 256 is not.
    return NumberReader::real(0, kMaxTrackingScale + 0.9);
}

QString PmPatchRanges::trackingScaleText(QStringView typed, double value) {
    if (trackingScaleReader().read(typed).ok) return typed.trimmed().toString();
    // Going through qint64 writes a whole value without point or exponent, so 2.0 is kept as 2.
    return value == std::trunc(value) ? QString::number(qint64(value))
                                      : QString::number(value, 'g', QLocale::FloatingPointShortest);
}

PmPatchRanges::Universe PmPatchRanges::readUniverse(QStringView text, int protocol) {
    Universe result;
    QStringView number = text;
    if (protocol == kPmProtocolKinetPortOut) {
        const qsizetype dot = text.indexOf(u'.');
        // "16.1" would read as one real number: the device and the port are
        // two whole numbers around the point.
        if (dot < 0) {
            result.reason = QStringLiteral("'%1' is not a device.port; the port is a number from 1 to %2.")
                                .arg(text.trimmed().toString())
                                .arg(kMaxKinetPort);
            return result;
        }
        // The port is read before the device, so when both are wrong the port's reason is shown.
        const NumberReading port = NumberReader::integer(1, kMaxKinetPort).read(text.mid(dot + 1));
        if (!port.ok) {
            result.reason = QStringLiteral("Port: ") + port.reason;
            return result;
        }
        result.port = int32_t(port.integer());
        number = text.left(dot);
    }
    const NumberReading universe = universeReader(protocol).read(number);
    if (!universe.ok) {
        result.reason = universe.reason;
        return result;
    }
    result.universe = int32_t(universe.integer());
    result.ok = true;
    return result;
}

QString PmPatchRanges::universeText(int32_t universe, int32_t port, int protocol) {
    return protocol == kPmProtocolKinetPortOut ? QStringLiteral("%1.%2").arg(universe).arg(port)
                                               : QString::number(universe);
}
