#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <set>

class MixRectangle;

// The keystone of an output: its corners pulled away from the corners of
// its rectangle, kept as the "warp" dictionary of the mix's projection in a
// 3 x 3 grid of cells (1 to 9, row 0 on top; the grid spans -1..1 each way,
// y growing downward). A corner drag on the selected-output map writes the
// dragged corner's cell; the five-point interpolation places the others.
// One per panel. Main thread only.
class KlKeystoneEditing {
public:
    // The keystone model's corner handles: 1, 2, 4, 8 (0: none).
    static int cellForCorner(int cornerBit);

    static QPointF defaultPositionForPoint(int cell);
    // "%03d.%03d" of column and row; null for a cell of 0 or less.
    static QString keystoneDictKeyForCell(int cell);
    static QVariantMap defaultKeystoneDict();

    QPointF pointForCell(int cell) const;
    void setPoint(QPointF point, int cell);
    QPointF tween(float t, int a, int b) const;
    void fivePointAdjust();

    // One step of a corner drag with the drag (dx, dy) accumulated in world
    // units since the press; `worldrectOrig` is the mix's rectangle then.
    void applyDeltasToKeystone(MixRectangle& mix, double dx, double dy, int dragVertex,
                               const QRectF& worldrectOrig);
    // The reset button: the selected handles' cells, or the whole warp, of
    // the mix's projection.
    void reset(MixRectangle& mix, const std::set<int>& selectedVertices);

    // The press sets 1, its end 0.
    int32_t trackingState = 0;
    QPointF trackingDelta;
    bool fivePointMode = false;
    bool isCentre = false;
    QPointF linearity;
    QVariantMap keystoneDict;
    QVariantMap parentDict;

private:
    // The working copy of the mix's projection and its warp.
    void takeProjection(const MixRectangle& mix);
    void giveProjection(MixRectangle& mix);
};
