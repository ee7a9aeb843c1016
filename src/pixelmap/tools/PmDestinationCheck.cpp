/*
 * Vets one row of a destinations file and turns its universe into the key to keep. Protocol,
 * universe and address are checked in that order, and the first failure ends the check, so a row
 * yields at most one message. The protocol has to come first because its number picks the range
 * the universe is read with. Nothing is kept between rows.
 */
#include "pixelmap/tools/PmDestinationCheck.h"

#include "foundation/NumberReader.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmPatchRanges.h"

#include <algorithm>
#include <limits>

bool PmDestinationCheck::isIpv4(QStringView text) {
    static const NumberReader octet = NumberReader::integer(0, 255);
    int parts = 0;
    for (QStringView part : text.tokenize(u'.')) {
        // The tokenizer keeps empty parts, so "10..0.1" and an empty text fail here. Leading zeros
        // pass up to three digits: "010" is taken, "0010" is not.
        if (++parts > 4 || part.isEmpty() || part.size() > 3) return false;
        for (QChar c : part)
            if (!c.isDigit()) return false;
        if (!octet.read(part).ok) return false;
    }
    return parts == 4;
}

PmDestinationCheck::Row PmDestinationCheck::read(int row, const QString& protocol,
                                                 const QString& universe, const QString& address) {
    // All three values go into one arg() call, so a "%1" quoted from the file inside `reason`
    // stays as it is.
    const auto bad = [row](const QString& column, const QString& reason) {
        return Row{QStringLiteral("Bad %1 value for destination at row %2! %3\n")
                       .arg(column, QString::number(row), reason),
                   {}};
    };
    if (!isProtocolName(protocol))
        return bad(QStringLiteral("protocol"),
                   QStringLiteral("'%1' is not a protocol.").arg(protocol));
    const int number = protocolForString(protocol);
    // The old-style default row stands for every universe of its protocol.
    QString key = universe;
    if (universe != QLatin1String("default")) {
        QString error;
        PixelMapModel::validateUnivKey(universe, number, &error, true);
        const bool kinet = number == kPmProtocolKinetDmxOut || number == kPmProtocolKinetPortOut;
        // A KiNET device is a number of its own, not bound to a universe's range.
        const NumberReading read =
            (kinet ? NumberReader::integer(0, std::numeric_limits<int32_t>::max())
                   : PmPatchRanges::universeReader(number))
                .read(universe);
        if (!read.ok) return bad(QStringLiteral("universe"), read.reason);
        if (!error.isEmpty()) return bad(QStringLiteral("universe"), error);
        key = QString::number(read.integer());
    }
    // The column also takes an interface name; only what is written as an
    // address must be one.
    const QString trimmed = address.trimmed();
    // "10.0.0" holds only digits and dots, so it is tested and refused for having three parts;
    // "eth0" and an empty column skip the test.
    const bool addressLike =
        !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(),
                                          [](QChar c) { return c.isDigit() || c == u'.'; });
    if (addressLike && !isIpv4(trimmed))
        return bad(QStringLiteral("ip_addr"),
                   QStringLiteral("'%1' is not an IPv4 address.").arg(trimmed));
    return {{}, key};
}
