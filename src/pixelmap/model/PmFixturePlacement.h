#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class PmFixture;

// The arithmetic of placing fixtures, apart from the editor's widgets: the
// next free patch address after a set of fixtures, the positions of an array
// placed with one click, and the snapping rules of placement and dragging.
class PmFixturePlacement {
public:
    struct Address {
        Address(int32_t u = 16, int32_t a = 1, int32_t p = 1, QString reason = {})
            : universe(u), address(a), port(p), noRoom(std::move(reason)) {}
        int32_t universe = 16;
        int32_t address = 1;
        int32_t port = 1;
        // Why no fixture can go there (past the protocol's last universe, or
        // a KiNET device's last port); empty while there is room.
        QString noRoom;
        bool operator==(const Address&) const = default;
    };

    // The patch address after the last of `basis` (sorted by universe, port
    // and address) for a fixture of `channelCount` channels; unless
    // `allowConflicts`, moved past every fixture of `protocolList` it would
    // overlap. KiNET_PORTOUT starts a fixture that does not fit in the rest
    // of a port at address 1 of the next port; the other protocols carry
    // into the next universe. An empty basis gives universe 16, address 1,
    // port 1. The log-panel lines go to `log`.
    static Address findNextAvailableAddress(const std::vector<PmFixture*>& basis,
                                            const std::vector<PmFixture*>& protocolList,
                                            int32_t channelCount, int protocol,
                                            bool allowConflicts, QStringList* log = nullptr);

    enum class Arrangement { Rectangular, Diagonal, Arc, Circle };
    struct ArrayParams {
        double rows = 1;     // R; fixtures on an arc or circle
        double columns = 1;  // C; ignored for the diagonal
        double hSpacing = 0; // gap between columns; the total angle of an arc or circle
        double vSpacing = 0; // gap between rows; the radius of an arc or circle
        int origin = 0;      // clicked corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right
        int layout = 0;      // 0 rows, 1 columns, 2 rows turning back, 3 columns turning back
        Arrangement arrangement = Arrangement::Rectangular;
    };
    // More fixtures than this in one array are refused: a typing slip in the
    // rows field must not freeze the editor making millions of fixtures.
    static constexpr int kMaxArrayFixtures = 10000;
    enum class ArrayError { None, TooFew, TooMany };
    // The positions (context pixels) of the array's fixtures in the order
    // they are made, for a fixture `size` and the clicked pixel `click`
    // (already snapped). `error` tells why none are given.
    static std::vector<QPointF> arrayPositions(const ArrayParams& params, QSizeF size,
                                               QPointF click, ArrayError* error = nullptr);

    // Placement with Snap on: each coordinate truncated toward zero.
    static QPointF truncated(QPointF point);
    // Dragging with Snap on: each coordinate to the nearest whole pixel,
    // halves away from zero.
    static QPointF rounded(QPointF point);
};
