#pragma once

#include <QString>

#include <cstdint>

// The status lines that explain, under the mouse, where the destinations
// table sends each universe.
class PmTableHoverHelp {
public:
    // `row` of `rowCount` rows (the empty last row included), showing
    // universe text `univ` and address text `address` for `protocol`.
    static QString destinationText(int32_t protocol, int row, int rowCount, const QString& univ,
                                   const QString& address);
    // What kind of destination an address text names ("broadcast IP address "
    // ...); `address` may be rewritten (an Art-Net subnet becomes its
    // broadcast address).
    static QString destinationKind(int32_t protocol, QString& address);
};
