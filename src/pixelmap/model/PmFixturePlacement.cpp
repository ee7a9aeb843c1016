/*
 * Two independent calculations for placing new fixtures: the next free address in the patch and
 * the positions of a whole array. The address search starts behind the last fixture of the basis,
 * moves the candidate past each fixture it overlaps in one pass over the patch, and finally checks
 * it against the protocol's limit. The array part validates its numbers first, then places
 * fixtures on a curve or walks a grid line by line.
 */
#include "pixelmap/model/PmFixturePlacement.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmPatchRanges.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kUniverseSize = 512;

// A KiNET_PORTOUT fixture after channel `high` of `port`: on the port that
// holds channel high + 1, or at address 1 of the next one when its
// `channels` do not fit in the rest of that port.
void nextOnPort(PmFixturePlacement::Address& next, int64_t high, int64_t channels) {
    // `high` counts from the start of next.port and may exceed one port. With high 510 and 4
    // channels, address 511 leaves too little room, so the result is address 1 on the next port;
    // high 512 gives rest 0 and lands there directly.
    const int64_t rest = high % kUniverseSize;
    next.port = int32_t(next.port + high / kUniverseSize);
    next.address = int32_t(rest + 1);
    // With rest 0 the fixture already starts a port, so even one longer than 512 channels is not
    // pushed on again.
    if (rest > 0 && rest + channels > kUniverseSize) {
        ++next.port;
        next.address = 1;
    }
}

// Only sets the noRoom message; the address found stays in `next`, so callers have to look at
// noRoom before using it.
void checkRoom(PmFixturePlacement::Address& next, int protocol) {
    if (protocol == kPmProtocolKinetPortOut) {
        if (next.port > PmPatchRanges::kMaxKinetPort)
            next.noRoom = QStringLiteral("No free address is left on KiNET device %1: its ports 1 to %2 are full.")
                              .arg(next.universe)
                              .arg(PmPatchRanges::kMaxKinetPort);
        return;
    }
    if (next.universe > PmPatchRanges::maxUniverse(protocol))
        next.noRoom = QStringLiteral("No free address is left: %1 universes end at %2.")
                          .arg(stringForProtocol(protocol))
                          .arg(PmPatchRanges::maxUniverse(protocol));
}

}  // namespace

PmFixturePlacement::Address PmFixturePlacement::findNextAvailableAddress(
    const std::vector<PmFixture*>& basis, const std::vector<PmFixture*>& protocolList, int32_t channelCount,
    int protocol, bool allowConflicts, QStringList* log) {
    Address next;
    if (basis.empty()) return next;
    // A fixture without channels is placed as if it had one, so the overlap test below never works
    // with an empty range.
    const int64_t n = std::max<int32_t>(channelCount, 1);
    const bool kinetPortOut = protocol == kPmProtocolKinetPortOut;
    // Only the last in patch order matters: no need to sort the basis.
    auto before = [](const PmFixture* a, const PmFixture* b) { return SortByUniverse(a, b) < 0; };
    const PmFixture* last = *std::max_element(basis.begin(), basis.end(), before);
    int64_t h = last->highestAddr();
    next.universe = last->mUniverse();
    next.port = last->mPort();
    next.address = int32_t(h + 1);
    if (h + n >= kUniverseSize + 1) {
        if (kinetPortOut) {
            nextOnPort(next, h, n);
        } else if (h >= kUniverseSize) {
            // Only whole universes are carried: last channel 512 gives address 1 one universe on,
            // and 1030 gives address 7 two universes on. Below 512 the universe stays, so 510
            // gives address 511 whatever the channel count.
            const int64_t carried = h / kUniverseSize;
            next.universe = int32_t(next.universe + carried);
            h -= carried * kUniverseSize;
            next.address = int32_t(h + 1);
        }
        if (log) *log << QStringLiteral("Incremented to Universe %1, Address %2").arg(next.universe).arg(next.address);
    }
    if (allowConflicts) {
        checkRoom(next, protocol);
        return next;
    }
    // One pass in patch order: each conflict pushes the candidate past the
    // fixture it met, and only later fixtures can meet it again. The patch
    // list is usually in that order already.
    std::vector<PmFixture*> resorted;
    const std::vector<PmFixture*>* ordered = &protocolList;
    if (!std::is_sorted(protocolList.begin(), protocolList.end(), before)) {
        resorted = protocolList;
        pmSortFixtures(resorted, SortByUniverse);
        ordered = &resorted;
    }
    // Universes below the candidate's cannot meet it, and past a later
    // universe nothing can: the candidate only moves when it meets one.
    auto it = std::lower_bound(ordered->begin(), ordered->end(), next.universe,
                               [](const PmFixture* f, int32_t u) { return f->mUniverse() < u; });
    for (; it != ordered->end(); ++it) {
        const PmFixture* f = *it;
        if (f->mUniverse() > next.universe) break;
        // The candidate may have moved to a later universe during the pass; the remaining fixtures
        // of the one it left are skipped.
        if (f->mUniverse() != next.universe) continue;
        // Each KiNET port has its own channel numbers, so equal addresses on different ports do
        // not collide.
        if (kinetPortOut && f->mPort() != next.port) continue;
        const PmFixture::Range r = f->addrRange();
        const int64_t fEnd = int64_t(r.location) + r.length;
        // Both ranges exclude their end: a fixture at 10 with length 5 ends before 15, so a
        // candidate at 15 is free, while one at 8 with 3 channels reaches 10 and conflicts.
        if (!(r.location < next.address + n && next.address < fEnd)) continue;
        const int64_t high = f->highestAddr();
        next.address = int32_t(high + 1);
        if (high + n >= kUniverseSize + 1) {
            if (kinetPortOut) {
                next.port = f->mPort();
                nextOnPort(next, high, n);
            } else {
                next.universe = int32_t(next.universe + high / kUniverseSize);
                next.address = int32_t(high % kUniverseSize + 1);
            }
        }
        if (log)
            *log << QStringLiteral("Incremented to Universe %1, Address %2 to avoid conflicts")
                        .arg(next.universe)
                        .arg(next.address);
    }
    checkRoom(next, protocol);
    return next;
}

std::vector<QPointF> PmFixturePlacement::arrayPositions(const ArrayParams& p, QSizeF size,
                                                        QPointF click, ArrayError* error) {
    std::vector<QPointF> out;
    auto fail = [&](ArrayError e) {
        if (error) *error = e;
        return std::vector<QPointF>{};
    };
    if (error) *error = ArrayError::None;
    const bool diagonal = p.arrangement == Arrangement::Diagonal;
    const bool round = p.arrangement == Arrangement::Arc || p.arrangement == Arrangement::Circle;
    const double R = p.rows;
    const double C = diagonal ? R : p.columns;
    // Has to come before the size limits, because NaN compares false with everything and would
    // pass them.
    if (!std::isfinite(R) || !std::isfinite(C) || !std::isfinite(p.hSpacing) ||
        !std::isfinite(p.vSpacing) || R + C <= 0)
        return fail(ArrayError::TooFew);
    const double count = round || diagonal ? R : R * C;
    // Rows and columns are also limited singly: zero columns make the product 0 however large the
    // row count is, and both are converted to int below.
    if (count > kMaxArrayFixtures || R > kMaxArrayFixtures || C > kMaxArrayFixtures)
        return fail(ArrayError::TooMany);

    if (round) {
        const int n = int(std::ceil(R));
        // Here hSpacing is the angle in degrees and vSpacing the radius. An arc of 4 over 90
        // degrees sits at 0, 30, 60 and 90; a circle of 4 over 360 divides by 4, giving 0, 90, 180
        // and 270, so the last does not land on the first.
        const double divisor = p.arrangement == Arrangement::Arc ? R - 1 : R;
        for (int i = 0; i < n; ++i) {
            // A one-fixture arc divides by zero: the single fixture sits at
            // angle 0 instead of nowhere.
            const double angle = divisor != 0 ? (i / divisor) * p.hSpacing : 0;
            const double t = -angle * 3.14159 / 180;
            out.emplace_back(click.x() + p.vSpacing * std::sin(t), click.y() + p.vSpacing * std::cos(t));
        }
        return out;
    }

    const double W = size.width(), H = size.height();
    const double TW = W * C + p.hSpacing * (C - 1);
    const double TH = H * R + p.vSpacing * (R - 1);
    QPointF P = click;
    // Three columns of width 10 with spacing 2 make TW 34; moving left by 33 puts the click on the
    // array's last pixel column.
    if (p.origin == 1 || p.origin == 3) P.rx() -= TW - 1;
    if (p.origin == 2 || p.origin == 3) P.ry() -= TH - 1;
    const bool fromRight = p.origin == 1 || p.origin == 3;
    const bool fromBottom = p.origin == 2 || p.origin == 3;
    // From the right, the same array starts at 24 and steps by -12 to 12 and 0. The max keeps the
    // start from going negative when negative spacing makes the array narrower than one fixture,
    // as the loop would then place nothing.
    const double xStart = fromRight ? std::trunc(std::max(TW - W, 0.0)) : 0;
    const double yStart = fromBottom ? std::trunc(std::max(TH - H, 0.0)) : 0;
    const double xStep = (fromRight ? -1 : 1) * (W + p.hSpacing);
    const double yStep = (fromBottom ? -1 : 1) * (H + p.vSpacing);
    const bool byColumns = p.layout == 1 || p.layout == 3;
    const bool snake = !diagonal && (p.layout == 2 || p.layout == 3);
    // A step of zero would never leave the array: one fixture per line then.
    const int maxOuter = int(std::ceil(byColumns ? C : R));
    const int perLine = int(std::ceil(byColumns ? R : C));
    double outerOffset = byColumns ? xStart : yStart;
    const double outerStep = byColumns ? xStep : yStep;
    const double outerTotal = byColumns ? TW : TH;
    const double innerTotal = byColumns ? TH : TW;
    double innerStart = byColumns ? yStart : xStart;
    double innerStep = byColumns ? yStep : xStep;
    for (int line = 0; line < maxOuter && outerOffset >= 0 && outerOffset < outerTotal; ++line) {
        double inner = innerStart;
        for (int k = 0; k < perLine && inner >= 0 && inner < innerTotal; ++k) {
            const QPointF offset = byColumns ? QPointF(outerOffset, inner) : QPointF(inner, outerOffset);
            // The diagonal keeps the fixture in the line's own column.
            if (!diagonal || k == line) out.push_back(P + offset);
            if (diagonal && k >= line) break;
            inner += innerStep;
        }
        if (snake) {
            // The next line starts where this one ended.
            innerStart = innerStart == 0 ? std::trunc(std::max(innerTotal - (byColumns ? H : W), 0.0)) : 0;
            innerStep = -innerStep;
        }
        outerOffset += outerStep;
        if (outerStep == 0) break;
    }
    return out;
}

// Cuts toward zero, so -2.7 becomes -2.
QPointF PmFixturePlacement::truncated(QPointF point) {
    return {std::trunc(point.x()), std::trunc(point.y())};
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
QPointF PmFixturePlacement::rounded(QPointF point) {
    return {std::round(point.x()), std::round(point.y())};
}
