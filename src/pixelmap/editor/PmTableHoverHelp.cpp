/*
 * Builds the sentence for the destination row under the mouse. KiNet rows have a wording of their
 * own; for the others destinationKind classifies a copy of the address and may rewrite it, and the
 * sentence quotes the result. Row 0 is the default destination.
 */
#include "pixelmap/editor/PmTableHoverHelp.h"

#include "pixelmap/model/PixelMapConstants.h"

#include <QStringList>

QString PmTableHoverHelp::destinationKind(int32_t protocol, QString& d) {
    if (d.endsWith(".xxx") || d.endsWith(".x") || d.endsWith("subnet")) {
        if (protocol == kPmProtocolSACN) return QStringLiteral("subnet ");
        if (protocol == kPmProtocolArtNet) {
            d.replace("xxx", "255");
            d.replace(".x", ".255");
            d.remove(" subnet");
            return QStringLiteral("broadcast IP address ");
        }
        return {};
    }
    const QStringList parts = d.split('.');
    if (parts.size() >= 5 && d.contains('+')) return QStringLiteral("IP addresses ");
    if (parts.size() == 4)
        return d.endsWith(".255") ? QStringLiteral("broadcast IP address ") : QStringLiteral("IP address ");
    return QStringLiteral("interface named");
}

QString PmTableHoverHelp::destinationText(int32_t protocol, int row, int rowCount, const QString& univ,
                                          const QString& address) {
    if (row < 0 || row >= rowCount) return {};
    if (protocol == kPmProtocolKinetPortOut || protocol == kPmProtocolKinetDmxOut) {
        if (univ.isEmpty() || address.isEmpty()) return {};
        return QStringLiteral("Kelo will send KiNet device '%1' to IP address '%2'").arg(univ, address);
    }
    QString d = address;
    const QString kind = destinationKind(protocol, d);
    const QString p = stringForProtocol(protocol);
    if (row >= 1) {
        if (univ.isEmpty() || d.isEmpty()) return {};
        return QStringLiteral("Kelo will send %1 universe '%2' to %3 '%4'").arg(p, univ, kind, d);
    }
    if (d.isEmpty()) return QStringLiteral("No default destination");
    // The count includes the empty last row, so with two rows the default is the only stored
    // destination.
    if (rowCount <= 2) return QStringLiteral("Kelo will send all %1 universes to the default %2 '%3'").arg(p, kind, d);
    return QStringLiteral("Kelo will send any leftover %1 universes to the default %2 '%3'").arg(p, kind, d);
}
