/*
 * Edits the keystone warp in a mix's projection, for corner drags and for resets. Each edit copies
 * the projection and its warp into parentDict and keystoneDict, changes the warp copy, and writes
 * both back through giveProjection. Cells are stored as text offsets from their default grid
 * positions, so a cell without an entry sits at its default.
 */
#include "outputs/model/KlKeystoneEditing.h"

#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <QStringList>

#include <algorithm>

namespace {

const QString kWarp = QStringLiteral("warp");

// Cells count from 1 along the rows: cell 6 is column 2, row 1.
int column(int cell) {
    return (cell - 1) % 3;
}

int row(int cell) {
    return (cell - 1) / 3;
}

}  // namespace

int KlKeystoneEditing::cellForCorner(int cornerBit) {
    switch (cornerBit) {
        case 1: return 7;
        case 2: return 1;
        case 4: return 3;
        case 8: return 9;
        default: return 0;
    }
}

QPointF KlKeystoneEditing::defaultPositionForPoint(int cell) {
    if (cell <= 0) return {-1, -1};
    return QPointF(column(cell) - 1, row(cell) - 1);
}

QString KlKeystoneEditing::keystoneDictKeyForCell(int cell) {
    if (cell <= 0) return {};
    return QString::asprintf("%03d.%03d", column(cell), row(cell));
}

QVariantMap KlKeystoneEditing::defaultKeystoneDict() {
    return {{"fivepoint", "1"}};
}

// Returns the grid position, default plus stored offset; a missing or unreadable entry gives the
// default.
QPointF KlKeystoneEditing::pointForCell(int cell) const {
    const QPointF base = defaultPositionForPoint(cell);
    const QStringList parts = keystoneDict.value(keystoneDictKeyForCell(cell)).toString().split(',');
    if (parts.size() < 2) return base;
    bool okX = false, okY = false;
    const float x = parts[0].trimmed().toFloat(&okX), y = parts[1].trimmed().toFloat(&okY);
    if (!okX || !okY) return base;
    return base + QPointF(x, y);
}

// The inverse of pointForCell: takes a grid position and stores its offset, rounded to three
// decimals.
void KlKeystoneEditing::setPoint(QPointF point, int cell) {
    const QString key = keystoneDictKeyForCell(cell);
    if (key.isNull()) return;
    const QPointF d = point - defaultPositionForPoint(cell);
    keystoneDict.insert(key, cFormat("%0.3f,%0.3f", d.x(), d.y()));
}

QPointF KlKeystoneEditing::tween(float t, int a, int b) const {
    const QPointF lo = pointForCell(std::min(a, b)), hi = pointForCell(std::max(a, b));
    return lo + double(t) * (hi - lo);
}

// Places the edge cells between the corners, then the centre. Cell 5 must come last because it is
// read from the new cells 4 and 6. With default corners and linearity x of 0.25, cell 2 lies at x
// -0.5 and is stored as "-0.500,0.000".
void KlKeystoneEditing::fivePointAdjust() {
    if (isCentre) {
        linearity = QPointF(std::clamp(linearity.x(), 0.0, 1.0), std::clamp(linearity.y(), 0.0, 1.0));
        keystoneDict.insert("linearity", cFormat("%0.3f,%0.3f", linearity.x(), linearity.y()));
    }
    const float tx = float(linearity.x()), ty = float(linearity.y());
    setPoint(tween(tx, 1, 3), 2);
    setPoint(tween(tx, 7, 9), 8);
    setPoint(tween(ty, 1, 7), 4);
    setPoint(tween(ty, 3, 9), 6);
    setPoint(tween(tx, 4, 6), 5);
}

void KlKeystoneEditing::takeProjection(const MixRectangle& mix) {
    parentDict = mix.hasProjection() ? mix.projection() : QVariantMap();
    const QVariant warp = parentDict.value(kWarp);
    keystoneDict = warp.typeId() == QMetaType::QVariantMap ? warp.toMap() : defaultKeystoneDict();
    parentDict.insert(kWarp, keystoneDict);
}

// The warp is inserted again because parentDict holds its own copy, which edits to keystoneDict do
// not reach.
void KlKeystoneEditing::giveProjection(MixRectangle& mix) {
    parentDict.insert(kWarp, keystoneDict);
    mix.setProjection(parentDict);
}

void KlKeystoneEditing::applyDeltasToKeystone(MixRectangle& mix, double dx, double dy, int dragVertex,
                                              const QRectF& worldrectOrig) {
    // A press off the corner handles drags no corner: the warp stays.
    const int cell = cellForCorner(dragVertex);
    if (cell == 0) return;
    takeProjection(mix);
    QPointF delta(dx, dy);
    // The drag arrives as a running total, but the projection already contains the earlier steps,
    // so after the first step only the increase is added: totals of 10 and then 14 add 10 and then
    // 4.
    if (trackingState == 1) {
        trackingDelta = delta;
        trackingState = 2;
    } else if (trackingState == 2) {
        delta = QPointF(dx, dy) - trackingDelta;
        trackingDelta = QPointF(dx, dy);
    }
    const double w = worldrectOrig.width(), h = worldrectOrig.height();
    // A rectangle without area cannot scale the drag, so the mix is left unchanged.
    if (w <= 0 || h <= 0) return;
    const QPointF p = pointForCell(cell) - defaultPositionForPoint(cell);
    // Half the rectangle's size is one grid unit: 50 units across a width of 200 add 0.5. The y
    // sign is reversed to match Kelo3DObject::uiAdjustKeystoneVerts, which subtracts the offset's
    // y.
    keystoneDict.insert(keystoneDictKeyForCell(cell),
                        cFormat("%0.4f,%0.4f", p.x() + 2 * delta.x() / w, p.y() - 2 * delta.y() / h));
    if (fivePointMode) fivePointAdjust();
    giveProjection(mix);
}

void KlKeystoneEditing::reset(MixRectangle& mix, const std::set<int>& selectedVertices) {
    takeProjection(mix);
    if (selectedVertices.empty()) {
        keystoneDict = defaultKeystoneDict();
    } else {
        for (int bit : selectedVertices) {
            // Removing the entry puts the corner back at its default; in five-point mode the cells
            // between must then be placed again.
            keystoneDict.remove(keystoneDictKeyForCell(cellForCorner(bit)));
            if (fivePointMode) fivePointAdjust();
        }
    }
    giveProjection(mix);
}
