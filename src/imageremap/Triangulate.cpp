#include "imageremap/Triangulate.h"

#include "foundation/OmLog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr float EPSILON = 1e-10f;

// Outlines from this many corners on use the z-ordered ear search; below it
// the walk round the ring is cheaper than ordering the corners.
constexpr int kIndexedFrom = 64;

OmLog& logger() {
    static OmLog* log = [] {
        auto* l = new OmLog;
        l->setLoggingTag("ImageRemap");
        return l;
    }();
    return *log;
}

// Which side of the edge from O along D the point P is on (>= 0: left or on
// the line). Every inside decision goes through this one expression so that
// all round alike.
inline float edgeSide(float Dx, float Dy, float Ox, float Oy, float Px, float Py) {
    return Dx * (Py - Oy) - Dy * (Px - Ox);
}

inline bool convexCorner(const Vector2d& A, const Vector2d& B, const Vector2d& C) {
    return !((B.x - A.x) * (C.y - A.y) - (B.y - A.y) * (C.x - A.x) < EPSILON);
}

// The rounded inside test of the ear ABC, with its edges worked out once.
struct Ear {
    Ear(const Vector2d& a, const Vector2d& b, const Vector2d& c)
        : A(a), B(b), C(c), ax(C.x - B.x), ay(C.y - B.y), bx(A.x - C.x), by(A.y - C.y), cx(B.x - A.x),
          cy(B.y - A.y) {}
    bool holds(float px, float py) const {
        return (edgeSide(ax, ay, B.x, B.y, px, py) >= 0) & (edgeSide(bx, by, C.x, C.y, px, py) >= 0) &
               (edgeSide(cx, cy, A.x, A.y, px, py) >= 0);
    }
    // holds() for four points at once, as bits 0 to 3; each lane rounds as
    // the single test does.
    uint32_t holds4(const float* xs, const float* ys) const {
        using F4 = float __attribute__((vector_size(16)));
        F4 px, py;
        std::memcpy(&px, xs, sizeof px);
        std::memcpy(&py, ys, sizeof py);
        const auto side = [&](float Dx, float Dy, float Ox, float Oy) { return Dx * (py - Oy) - Dy * (px - Ox); };
        const auto in = (side(ax, ay, B.x, B.y) >= 0) & (side(bx, by, C.x, C.y) >= 0) & (side(cx, cy, A.x, A.y) >= 0);
        return uint32_t(in[0] & 1) | uint32_t(in[1] & 2) | uint32_t(in[2] & 4) | uint32_t(in[3] & 8);
    }
    const Vector2d &A, &B, &C;
    const float ax, ay, bx, by, cx, cy;
};

struct Box {
    float x0, y0, x1, y1;
};

// The box outside which no point can pass the rounded inside test of the
// triangle ABC. Each of the three rounded edge tests errs by at most about 8
// float epsilons of the angle seen from the edge's origin, so a point that
// passes lies in the triangle with its sides turned outwards by that angle;
// its corners move by at most the longest side times that angle over the
// sine of the corner's angle. The bound is taken four times over. A thin
// triangle (whose smallest angle leaves no useful bound) reaches everywhere.
Box reachOf(const Vector2d& A, const Vector2d& B, const Vector2d& C) {
    constexpr double kTurn = 8.0 * 0x1p-24;
    constexpr float kEverywhere = std::numeric_limits<float>::infinity();
    const double abx = double(B.x) - A.x, aby = double(B.y) - A.y;
    const double acx = double(C.x) - A.x, acy = double(C.y) - A.y;
    const double bcx = double(C.x) - B.x, bcy = double(C.y) - B.y;
    const double ab = abx * abx + aby * aby, ac = acx * acx + acy * acy, bc = bcx * bcx + bcy * bcy;
    const double cross = std::abs(abx * acy - aby * acx);
    // Squared lengths: the longest side, and the second, which with it
    // encloses the smallest angle; its sine is cross / (longest * second).
    const double longest = std::max({ab, ac, bc});
    const double second = ab + ac + bc - longest - std::min({ab, ac, bc});
    if (!(cross * cross > 1e-10 * longest * second)) return {-kEverywhere, -kEverywhere, kEverywhere, kEverywhere};
    const double magnitude = std::max({std::abs(A.x), std::abs(A.y), std::abs(B.x), std::abs(B.y),
                                       std::abs(C.x), std::abs(C.y)});
    const double grow = 4.0 * kTurn * (longest * std::sqrt(second) / cross + magnitude);
    // Rounded outwards, so that the box holds at least the double one.
    const auto lo = [&](float a, float b, float c) {
        const double d = std::min({a, b, c}) - grow;
        const float f = float(d);
        return double(f) <= d ? f : std::nextafter(f, -kEverywhere);
    };
    const auto hi = [&](float a, float b, float c) {
        const double d = std::max({a, b, c}) + grow;
        const float f = float(d);
        return double(f) >= d ? f : std::nextafter(f, kEverywhere);
    };
    return {lo(A.x, B.x, C.x), lo(A.y, B.y, C.y), hi(A.x, B.x, C.x), hi(A.y, B.y, C.y)};
}

// A code for each place in the outline's box, made by interleaving the bits
// of its two coordinates on a grid of 2^bits a side: it never falls as x or y
// grows, so every point of a box has a code between those of the box's two
// corners.
class ZCode {
public:
    ZCode(float minX, float minY, float size, int bits)
        : minX_(minX), minY_(minY), last_(float((1 << bits) - 1)), scale_(size > 0 ? last_ / size : 0) {}
    uint32_t operator()(float x, float y) const { return spread(cell(x - minX_)) | spread(cell(y - minY_)) << 1; }

private:
    uint32_t cell(float d) const {
        const float v = d * scale_;
        if (!(v > 0)) return 0;
        return v >= last_ ? uint32_t(last_) : uint32_t(v);
    }
    static uint32_t spread(uint32_t v) {
        v = (v | v << 8) & 0x00FF00FF;
        v = (v | v << 4) & 0x0F0F0F0F;
        v = (v | v << 2) & 0x33333333;
        return (v | v << 1) & 0x55555555;
    }
    float minX_, minY_, last_, scale_;
};

// Kept from call to call, so that a call allocates no more than its result.
struct Scratch {
    std::vector<int> next;  // the ring of corners in play, counter-clockwise
    std::vector<uint64_t> keys, spare;
    std::vector<float> xs, ys;  // the corners in z-order
    std::vector<int> ids;
    std::vector<int> slot;      // each corner's place in that order
    struct Block {
        float x0, y0, x1, y1;  // the box of its corners in play
        uint32_t zlo, zhi;     // the codes of all its corners
        int alive;
    };
    std::vector<Block> blocks;

    void release() { *this = Scratch(); }
};

// The corners in z-order, in blocks of consecutive ones. Those inside an
// ear's reach have codes between those of its reach's corners, so the search
// walks both ways from the block of the ear's own corner (which lies inside)
// until it leaves that range, skipping blocks whose box the ear cannot
// reach. A box is skipped only when the rounded edge test fails for every
// point it could hold: each rounding step in edgeSide is monotonic in Px and
// Py, so its largest value over a box is reached at one corner of the box.
// The answer is therefore the same as testing every corner one by one.
class ZIndex {
public:
    static constexpr int kBlock = 16;
    static_assert(kBlock < 32, "a block's corners are bits of one word");

    ZIndex(const Vector2dVector& pts, Scratch& s) : s_(s) {
        const int n = int(pts.size());
        float minX = pts[0].x, minY = pts[0].y, maxX = minX, maxY = minY;
        for (const Vector2d& p : pts) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        // A finer grid only pays with more corners to tell apart.
        const int gridBits = n > 4096 ? 15 : n > 256 ? 12 : 8;
        code_ = ZCode(minX, minY, std::max(maxX - minX, maxY - minY), gridBits);
        s.keys.resize(n);
        s.spare.resize(n);
        for (int i = 0; i < n; ++i) s.keys[i] = uint64_t(code_(pts[i].x, pts[i].y)) << 32 | uint32_t(i);
        // Stable passes of eight bits over the code.
        for (int shift = 32; shift < 32 + 2 * gridBits; shift += 8) {
            int counts[257] = {};
            for (uint64_t k : s.keys) ++counts[(k >> shift & 255) + 1];
            for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
            for (uint64_t k : s.keys) s.spare[counts[k >> shift & 255]++] = k;
            s.keys.swap(s.spare);
        }
        // The last block is filled up with corners that never count.
        const int padded = (n + kBlock - 1) / kBlock * kBlock;
        s.xs.assign(padded, pts[0].x), s.ys.assign(padded, pts[0].y), s.ids.resize(padded), s.slot.resize(n);
        for (int k = 0; k < n; ++k) {
            const int id = int(uint32_t(s.keys[k]));
            s.xs[k] = pts[id].x, s.ys[k] = pts[id].y, s.ids[k] = id;
            s.slot[id] = k;
        }
        s.blocks.resize((n + kBlock - 1) / kBlock);
        for (int b = 0; b < int(s.blocks.size()); ++b) {
            Scratch::Block& block = s.blocks[b];
            const int lo = b * kBlock, hi = std::min(n, lo + kBlock);
            block.zlo = uint32_t(s.keys[lo] >> 32), block.zhi = uint32_t(s.keys[hi - 1] >> 32);
            block.alive = hi - lo;
            fit(b);
        }
    }

    // A block keeps its corners in play at the front of its range.
    void remove(int id) {
        const int k = s_.slot[id], b = k / kBlock;
        Scratch::Block& block = s_.blocks[b];
        const int last = b * kBlock + --block.alive;
        std::swap(s_.xs[k], s_.xs[last]);
        std::swap(s_.ys[k], s_.ys[last]);
        std::swap(s_.ids[k], s_.ids[last]);
        s_.slot[s_.ids[k]] = k;
        s_.slot[s_.ids[last]] = last;
        // Boxes shrink to what remains, so that late, large ears meet few.
        fit(b);
    }

    // True when a corner in play other than ia, ib, ic passes the ear's test.
    bool blocked(const Ear& ear, int ia, int ib, int ic) const {
        const Box r = reachOf(ear.A, ear.B, ear.C);
        const uint32_t lo = code_(r.x0, r.y0), hi = code_(r.x1, r.y1);
        const Scratch::Block* blocks = s_.blocks.data();
        const int count = int(s_.blocks.size()), home = s_.slot[ib] / kBlock;
        const auto hit = [&](int b) {
            const Scratch::Block& k = blocks[b];
            if ((k.alive == 0) | (k.x0 > r.x1) | (k.x1 < r.x0) | (k.y0 > r.y1) | (k.y1 < r.y0)) return false;
            if (outside(k, ear.ax, ear.ay, ear.B) | outside(k, ear.bx, ear.by, ear.C) |
                outside(k, ear.cx, ear.cy, ear.A))
                return false;
            // The whole block at once, which the compiler can do several
            // corners at a time; then only the corners in play count.
            const float *xs = s_.xs.data() + b * kBlock, *ys = s_.ys.data() + b * kBlock;
            uint32_t inside = 0;
            for (int i = 0; i < kBlock; i += 4) inside |= ear.holds4(xs + i, ys + i) << i;
            inside &= (1u << k.alive) - 1;
            for (; inside; inside &= inside - 1) {
                const int id = s_.ids[b * kBlock + std::countr_zero(inside)];
                if ((id != ia) & (id != ib) & (id != ic)) return true;
            }
            return false;
        };
        if (hit(home)) return true;
        for (int b = home - 1; b >= 0 && blocks[b].zhi >= lo; --b)
            if (hit(b)) return true;
        for (int b = home + 1; b < count && blocks[b].zlo <= hi; ++b)
            if (hit(b)) return true;
        return false;
    }

private:
    static bool outside(const Scratch::Block& k, float Dx, float Dy, const Vector2d& O) {
        const float px = Dy >= 0 ? k.x0 : k.x1;
        const float py = Dx >= 0 ? k.y1 : k.y0;
        return edgeSide(Dx, Dy, O.x, O.y, px, py) < 0;
    }

    void fit(int b) {
        Scratch::Block& block = s_.blocks[b];
        const int lo = b * kBlock;
        if (block.alive == 0) return;
        block.x0 = block.x1 = s_.xs[lo];
        block.y0 = block.y1 = s_.ys[lo];
        for (int k = lo + 1; k < lo + block.alive; ++k) {
            block.x0 = std::min(block.x0, s_.xs[k]), block.x1 = std::max(block.x1, s_.xs[k]);
            block.y0 = std::min(block.y0, s_.ys[k]), block.y1 = std::max(block.y1, s_.ys[k]);
        }
    }

    Scratch& s_;
    ZCode code_{0, 0, 0, 0};
};

// Ears are tried in the order of the index-array walk: the corners in play
// form a ring, a failed try moves on by one corner, and a cut resumes at the
// corner after the removed one.
bool clipEars(const Vector2dVector& contour, Vector2dVector& result, bool indexed, Scratch& s) {
    const int n = int(contour.size());
    const bool ccw = 0.0f < Triangulate::Area(contour);
    std::vector<int>& next = s.next;
    next.resize(n);
    for (int i = 0; i < n; ++i) next[i] = ccw ? (i + 1 < n ? i + 1 : 0) : (i > 0 ? i - 1 : n - 1);
    std::optional<ZIndex> index;
    if (indexed) index.emplace(contour, s);
    int nv = n;
    int count = 2 * nv;
    int u = ccw ? n - 1 : 0;
    while (nv > 2) {
        // A simple polygon always has an ear; running out of tries means it
        // crosses itself or is degenerate.
        if (0 >= (count--)) return false;
        const int v = next[u];
        const int w = next[v];
        const Vector2d &A = contour[u], &B = contour[v], &C = contour[w];
        bool ear = convexCorner(A, B, C);
        if (ear) {
            const Ear e(A, B, C);
            if (index) {
                ear = !index->blocked(e, u, v, w);
            } else {
                for (int p = next[w]; p != u && ear; p = next[p]) ear = !e.holds(contour[p].x, contour[p].y);
            }
        }
        if (ear) {
            result.push_back(A);
            result.push_back(B);
            result.push_back(C);
            next[u] = w;
            if (index) index->remove(v);
            --nv;
            count = 2 * nv;
            u = w;
        } else {
            u = v;
        }
    }
    return true;
}

bool allFinite(const Vector2dVector& contour) {
    return std::all_of(contour.begin(), contour.end(),
                       [](const Vector2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Twice the signed area of the triangle, positive when counter-clockwise.
float winding(const QPointF& p1, const QPointF& p2, const QPointF& p3) {
    const double det = p1.x() * (p2.y() - p3.y()) + p2.x() * (p3.y() - p1.y()) +
                       p3.x() * (p1.y() - p2.y());
    return float(det);
}

}  // namespace

float Triangulate::Area(const Vector2dVector& contour) {
    const int n = int(contour.size());
    float A = 0.0f;
    for (int p = n - 1, q = 0; q < n; p = q++)
        A += contour[p].x * contour[q].y - contour[q].x * contour[p].y;
    return A * 0.5f;
}

bool Triangulate::InsideTriangle(float Ax, float Ay, float Bx, float By, float Cx, float Cy,
                                 float Px, float Py) {
    return edgeSide(Cx - Bx, Cy - By, Bx, By, Px, Py) >= 0 &&
           edgeSide(Ax - Cx, Ay - Cy, Cx, Cy, Px, Py) >= 0 &&
           edgeSide(Bx - Ax, By - Ay, Ax, Ay, Px, Py) >= 0;
}

bool Triangulate::Snip(const Vector2dVector& contour, int u, int v, int w, int n, const int* V) {
    const Vector2d &A = contour[V[u]], &B = contour[V[v]], &C = contour[V[w]];
    if (!convexCorner(A, B, C)) return false;
    for (int p = 0; p < n; ++p) {
        if (p == u || p == v || p == w) continue;
        const Vector2d& P = contour[V[p]];
        if (InsideTriangle(A.x, A.y, B.x, B.y, C.x, C.y, P.x, P.y)) return false;
    }
    return true;
}

bool Triangulate::Process(const Vector2dVector& contour, Vector2dVector& result) {
    const int n = int(contour.size());
    if (n < 3) return false;
    const size_t needed = result.size() + 3 * size_t(n - 2);
    if (result.capacity() < needed) result.reserve(std::max(needed, 2 * result.capacity()));
    thread_local Scratch scratch;
    const bool ok = clipEars(contour, result, n >= kIndexedFrom && allFinite(contour), scratch);
    // An outline of this size is rare; its scratch is not worth keeping.
    if (n > (1 << 16)) scratch.release();
    return ok;
}

void CheckTriangleWinding(QPointF& p1, QPointF& p2, QPointF& p3, bool allowReversed) {
    if (winding(p1, p2, p3) < 0) {
        if (allowReversed)
            std::swap(p2, p3);
        else
            logger().w("Triangle has wrong (CCW) winding direction which has NOT been fixed!");
    }
}

bool BoundaryDoesntCollideChk(const QPointF& p1, const QPointF& p2, const QPointF& p3) {
    return winding(p1, p2, p3) <= 0;
}

bool TrianglesOverlap(std::array<QPointF, 3>& t1, std::array<QPointF, 3>& t2) {
    CheckTriangleWinding(t1[0], t1[1], t1[2], true);
    CheckTriangleWinding(t2[0], t2[1], t2[2], true);
    // Separating edges: a triangle wholly on the outer side of (or on) one
    // edge of the other shares no area with it.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (BoundaryDoesntCollideChk(t1[i], t1[j], t2[0]) &&
            BoundaryDoesntCollideChk(t1[i], t1[j], t2[1]) &&
            BoundaryDoesntCollideChk(t1[i], t1[j], t2[2]))
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (BoundaryDoesntCollideChk(t2[i], t2[j], t1[0]) &&
            BoundaryDoesntCollideChk(t2[i], t2[j], t1[1]) &&
            BoundaryDoesntCollideChk(t2[i], t2[j], t1[2]))
            return false;
    }
    return true;
}
