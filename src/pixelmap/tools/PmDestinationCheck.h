#pragma once

#include <QString>
#include <QStringView>

// What a row of a destinations file must be before it reaches the lists: a
// known protocol, a universe (or KiNET device) its protocol takes, read as
// a number, and an address that is an IPv4 address where it is written as
// one. The lists' own reader would drop a bad row with only a repair line
// while the import counted it added. Any thread.
class PmDestinationCheck {
public:
    // Four dot-separated numbers 0..255.
    static bool isIpv4(QStringView text);
    struct Row {
        // Why the row cannot be stored, as a status line naming the row and
        // the column; empty when it can.
        QString problem;
        // The universe in the form the lists keep ("007" is 7).
        QString universe;
    };
    static Row read(int row, const QString& protocol, const QString& universe,
                    const QString& address);
};
