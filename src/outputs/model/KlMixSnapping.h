#pragma once

#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <array>
#include <vector>

class MixRectangle;

// The three lists of snap lines a map draws, each line a rectangle text one
// unit thick: exact alignments with a sibling, exact alignments with the
// parent or the global surface, and near alignments.
struct KlSnapLines {
    QStringList snapLines;
    QStringList snapParentLines;
    QStringList snapOrangeLines;
    bool empty() const {
        return snapLines.isEmpty() && snapParentLines.isEmpty() && snapOrangeLines.isEmpty();
    }
};

// Edge snapping of a moving mix against its parent, the global surface and
// its siblings, in world units. The panel supplies what it knows of itself
// and of the map (its snap mode, the map type and zoom, its mix list); this
// class is headless so that the rules can be checked and timed alone.
// Main thread only (it reads the mix table).
class KlMixSnapping {
public:
    enum Operation { kShowLines = 0, kSnap = 1 };
    enum SnapMode { kSnapNormal = 0, kSnapOff = 1, kSnapFixed = 2, kSnapNudge = 3, kSnapFineNudge = 4 };
    static constexpr int kSelectedOutputMap = 1;

    struct Context {
        int snapMode = kSnapNormal;
        int mapType = 0;
        double zoom = 1.0;  // the map's screen points per world unit
        // The panel's mix list, the candidates for siblings.
        const std::vector<MixRectangle*>* mixes = nullptr;
    };

    using Verts = std::array<QPointF, 4>;
    using MixRects = std::array<QRectF, 5>;

    // How far an edge may be to be taken, in world units; 0 when nothing is
    // snapped or shown for this mode, operation and zoom.
    static double threshold(int operation, int snapMode, double zoom);
    // Rotated by anything but 0, 90, 180 and 360 degrees.
    static bool isRotated(const MixRectangle& mix);
    // Entry 0 must be filled. Off the selected-output map a rotated mix adds
    // the strips between its opposite vertices: it then snaps by its bounding
    // box and by every vertex. Answers the count, 1 or 5.
    static int populateMixRects(MixRects& rects, int mapType, const MixRectangle& mix,
                                const Verts& verts);
    // Whether one of the vertices (other than those on the edge itself)
    // lies strictly nearer to the candidate edge than the mix edge does.
    static bool nearerVertex(const Verts& verts, bool xAxis, double mixEdge, double candidateEdge);
    // Operation kSnap answers the rectangle moved onto the chosen edges;
    // kShowLines answers it unchanged and fills `lines` (which may be null
    // for kSnap).
    static QRectF coreSnapOp(int operation, const Context& context, MixRectangle* mix,
                             MixRectangle* parent, const Verts& verts, const QRectF& rect,
                             KlSnapLines* lines);
};
