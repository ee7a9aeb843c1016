/*
 * Snaps a mix's rectangle to the edges of its parent, the global surface and its siblings, or
 * reports the lines that show such alignments. coreSnapOp does both: it gets a distance limit from
 * threshold, gathers candidates with the parent-like ones first, and compares edge pairs on each
 * axis. Rotated mixes add strips through their vertices by way of populateMixRects, and
 * nearerVertex drops pairs for which another vertex fits better. Snapping returns a moved
 * rectangle; showing lines returns it unchanged and fills the line lists.
 */
#include "outputs/model/KlMixSnapping.h"

#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <algorithm>
#include <cmath>

namespace {

// Within this many world units rotated geometry counts as aligned: its
// vertices rarely land on whole numbers.
constexpr double kRotatedAlignment = 1.5;

// A mix whose edges are compared; the pointer is borrowed. Parent-like candidates take precedence
// when snapping, and `surface` marks the one taken from index 0.
struct Candidate {
    MixRectangle* mix;
    bool parentLike;  // the parent or the global surface
    bool surface;
};

// The line that shows an alignment on one axis: along the edge, spanning
// both rectangles.
QRectF alignmentLine(bool xAxis, double edge, const QRectF& a, const QRectF& b) {
    // For an x edge at 100 with one rectangle from y 0 to 50 and the other from 80 to 100, the
    // line is (100, 0, 1, 100).
    if (xAxis) {
        const double lo = std::min(a.top(), b.top());
        const double hi = std::max(a.top() + a.height(), b.top() + b.height());
        return QRectF(edge, lo, 1.0, hi - lo);
    }
    const double lo = std::min(a.left(), b.left());
    const double hi = std::max(a.left() + a.width(), b.left() + b.width());
    return QRectF(lo, edge, hi - lo, 1.0);
}

}  // namespace

double KlMixSnapping::threshold(int operation, int snapMode, double zoom) {
    // Written as a negated test so that a NaN zoom also turns snapping off.
    if (!(zoom > 0) || snapMode == kSnapOff) return 0;
    if (operation == kShowLines && snapMode != kSnapNormal) return 0;
    switch (snapMode) {
    case kSnapNormal: {
        // For snapping, zoom 0.5 gives 10 world units, which is 5 screen points; zoom 2 gives 5
        // units and zoom 10 gives 0.14.
        const double base = operation == kSnap ? 5.0 : 1.5;
        // Base screen points when zoomed out, base world units up to zoom 5,
        // then a fixed few points so that close edges stay apart.
        if (zoom > 5.0) return 1.4 / zoom;
        return std::max(base, base / zoom);
    }
    case kSnapFixed: return 1.5;
    case kSnapNudge: return 0.4;
    case kSnapFineNudge: return 0.04;
    default: return 0;
    }
}

bool KlMixSnapping::isRotated(const MixRectangle& mix) {
    const float r = mix.mix_rotation();
    return r != 0 && r != 90 && r != 180 && r != 360;
}

// Expects the bounds in rects[0] and returns how many entries are valid: 1, or 5 for a rotated
// mix. The extra strips put an edge at each vertex, so that a corner inside the bounds on one axis
// can align too. A diamond with vertices at x 0, 5, 10 and 5 gets one x strip from 0 to 10 and one
// of zero width at 5.
int KlMixSnapping::populateMixRects(MixRects& rects, int mapType, const MixRectangle& mix,
                                    const Verts& verts) {
    if (mapType == kSelectedOutputMap || !isRotated(mix)) return 1;
    const QRectF b = rects[0];
    auto xStrip = [&](QPointF p, QPointF q) {
        return QRectF(std::min(p.x(), q.x()), b.y(), std::abs(q.x() - p.x()), b.height());
    };
    auto yStrip = [&](QPointF p, QPointF q) {
        return QRectF(b.x(), std::min(p.y(), q.y()), b.width(), std::abs(q.y() - p.y()));
    };
    rects[1] = xStrip(verts[0], verts[2]);
    rects[2] = yStrip(verts[0], verts[2]);
    rects[3] = xStrip(verts[1], verts[3]);
    rects[4] = yStrip(verts[1], verts[3]);
    return 5;
}

// Tells whether another vertex of the moving mix is closer to the candidate edge than the mix edge
// is. For edges at 100 and 104, a vertex at 102 is closer, so that pairing is left to the vertex's
// own strip.
bool KlMixSnapping::nearerVertex(const Verts& verts, bool xAxis, double mixEdge,
                                 double candidateEdge) {
    const double edgeDistance = std::abs(candidateEdge - mixEdge);
    for (const QPointF& v : verts) {
        const double c = xAxis ? v.x() : v.y();
        if (c != mixEdge && std::abs(candidateEdge - c) < edgeDistance) return true;
    }
    return false;
}

QRectF KlMixSnapping::coreSnapOp(int operation, const Context& context, MixRectangle* mix,
                                 MixRectangle* parent, const Verts& verts, const QRectF& rect,
                                 KlSnapLines* lines) {
    const bool show = operation == kShowLines;
    // Cleared before any early return, so that lines from an earlier call do not linger.
    if (lines) *lines = KlSnapLines();
    if (show && !lines) return rect;
    const double limit = mix ? threshold(operation, context.snapMode, context.zoom) : 0;
    if (limit <= 0) return rect;
    const bool selectedOutputMap = context.mapType == kSelectedOutputMap;

    std::vector<Candidate> candidates;
    candidates.reserve(2 + (context.mixes ? context.mixes->size() : 0));
    // Order matters: the parent comes before the surface, and both before the siblings, because
    // the loop below lets the first parent-like match settle an axis.
    if (parent) candidates.push_back({parent, true, false});
    if (!selectedOutputMap)
        if (MixRectangle* surface = MixRectangle::mixRectangleAtIndex(0))
            candidates.push_back({surface, true, true});
    if (context.mixes) {
        for (MixRectangle* m : *context.mixes) {
            if (!m || m == mix || m == parent) continue;
            // With a parent, siblings are the mixes sharing it; without one they are the top-level
            // mixes, except on the selected-output map, which then offers none.
            const bool sibling = parent ? m->parent() == unsigned(parent->mixIndex())
                                        : m->parent() == 0 && !selectedOutputMap;
            if (sibling) candidates.push_back({m, false, false});
        }
    }

    MixRects mixRects;
    mixRects[0] = rect;
    // `verts` and `rect` must describe the same position of the mix, since the strips take their
    // extents from both.
    const int mixCount = populateMixRects(mixRects, context.mapType, *mix, verts);
    const bool mixRotated = isRotated(*mix);
    const bool hasParent = mix->parent() != 0;

    // Per axis (0 x, 1 y): the correction, whether a parent edge set it, the
    // best sibling distance so far, and whether a parent line was recorded.
    float correction[2] = {0, 0};
    bool parentTaken[2] = {false, false};
    double best[2] = {limit, limit};
    bool parentLineRecorded[2] = {false, false};

    // Reused for each candidate, so only the first candCount entries belong to the current one.
    MixRects candRects;
    for (const Candidate& c : candidates) {
        candRects[0] = selectedOutputMap ? c.mix->worldrect() : c.mix->mix_world_bounds();
        const int candCount =
            populateMixRects(candRects, context.mapType, *c.mix, c.mix->worldVerts());
        const bool rotatedGeometry = !selectedOutputMap && (mixRotated || isRotated(*c.mix));
        for (int i = 0; i < mixCount; ++i) {
            const QRectF& m = mixRects[i];
            const double mEdges[8] = {m.left(),   m.left(),   m.right(), m.right(),
                                      m.top(),    m.top(),    m.bottom(), m.bottom()};
            for (int j = 0; j < candCount; ++j) {
                const QRectF& r = candRects[j];
                // left-left, right-left, right-right, left-right; then the
                // same four for the other axis.
                const double cEdges[8] = {r.left(), r.right(), r.right(), r.left(),
                                          r.top(),  r.bottom(), r.bottom(), r.top()};
                QRectF pendingNear[2];
                bool hasPending[2] = {false, false};
                for (int k = 0; k < 8; ++k) {
                    const double diff = cEdges[k] - mEdges[k];
                    // The limit itself is excluded: a distance equal to it does not snap.
                    if (!(std::abs(diff) < limit)) continue;
                    const int axis = k < 4 ? 0 : 1;
                    if (rotatedGeometry && nearerVertex(verts, axis == 0, mEdges[k], cEdges[k]))
                        continue;
                    if (!show) {
                        if (c.parentLike) {
                            // The first parent-like edge within the limit wins, even if a later
                            // one is nearer. Siblings compete by distance, but only on an axis
                            // that no parent-like edge has taken.
                            if (!parentTaken[axis]) {
                                correction[axis] = float(diff);
                                parentTaken[axis] = true;
                            }
                        } else if (!parentTaken[axis] && std::abs(diff) < best[axis]) {
                            correction[axis] = float(diff);
                            best[axis] = std::abs(diff);
                        }
                        continue;
                    }
                    // Compared as floats, so differences below float precision still count as
                    // aligned.
                    bool equal = float(cEdges[k]) == float(mEdges[k]);
                    if (!equal && rotatedGeometry) {
                        // Zoomed out to 0.5 the line limit is 3 units: a rotated pair 1 unit apart
                        // counts as aligned, while one 2 units apart gives a near line for a
                        // sibling and nothing for a parent.
                        if (std::abs(diff) < kRotatedAlignment)
                            equal = true;
                        else if (c.parentLike)
                            continue;
                    }
                    const QRectF line = alignmentLine(axis == 0, mEdges[k], m, r);
                    if (equal) {
                        if (c.parentLike) {
                            lines->snapParentLines << nsStringFromRect(line);
                            parentLineRecorded[axis] = true;
                        } else {
                            lines->snapLines << nsStringFromRect(line);
                        }
                    } else if (c.parentLike) {
                        // A later near match on the same axis replaces this one, so a pair of
                        // rectangles yields at most one parent-like near line per axis.
                        pendingNear[axis] = line;
                        hasPending[axis] = true;
                    } else {
                        lines->snapOrangeLines << nsStringFromRect(line);
                    }
                }
                for (int axis = 0; axis < 2; ++axis) {
                    if (!hasPending[axis]) continue;
                    // For a mix with a parent, a near line to the surface is left out once the
                    // axis has a parent-like line.
                    if (c.surface && hasParent && parentLineRecorded[axis]) continue;
                    lines->snapOrangeLines << nsStringFromRect(pendingNear[axis]);
                    parentLineRecorded[axis] = true;
                }
            }
        }
    }
    if (show) return rect;
    // Only the position changes, never the size; an axis without a match has a correction of 0.
    return rect.translated(correction[0], correction[1]);
}
