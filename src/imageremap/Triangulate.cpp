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

// How the "no corner inside the ear" test is made, by outline size: below
// kGroupedFrom corners a walk round the ring; then every corner in play four
// at a time; from kOrderedFrom on only the corners near the ear, found
// through their z-order. Each is the cheaper one in its range.
constexpr int kGroupedFrom = 32;
constexpr int kOrderedFrom = 64;

OmLog& logger() {
    static OmLog* log = [] {
        auto* l = new OmLog;
        l->setLoggingTag("ImageRemap");
        return l;
    }();
    return *log;
}

// Four lanes, which the compiler maps onto the vector registers there are.
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 splat(float v) { return F4{v, v, v, v}; }

template <typename V, typename T>
V load(const T* lanes) {
    V v;
    std::memcpy(&v, lanes, sizeof v);
    return v;
}

inline bool any(I4 lanes) {
#ifdef __SSE__
    return __builtin_ia32_movmskps(F4(lanes)) != 0;
#else
    uint64_t low, high;
    std::memcpy(&low, &lanes, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + 8, 8);
    return (low | high) != 0;
#endif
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
    const Vector2d &A, &B, &C;
    const float ax, ay, bx, by, cx, cy;
};

// The same test for four points at once; each lane rounds as holds() does.
struct Ear4 {
    explicit Ear4(const Ear& e)
        : ax(splat(e.ax)), ay(splat(e.ay)), bx(splat(e.bx)), by(splat(e.by)), cx(splat(e.cx)), cy(splat(e.cy)),
          Ax(splat(e.A.x)), Ay(splat(e.A.y)), Bx(splat(e.B.x)), By(splat(e.B.y)), Cx(splat(e.C.x)), Cy(splat(e.C.y)) {}
    I4 holds(F4 px, F4 py) const {
        return (ax * (py - By) - ay * (px - Bx) >= 0) & (bx * (py - Cy) - by * (px - Cx) >= 0) &
               (cx * (py - Ay) - cy * (px - Ax) >= 0);
    }
    F4 ax, ay, bx, by, cx, cy, Ax, Ay, Bx, By, Cx, Cy;
};

// The box outside which no point can pass the rounded inside test of the
// triangle ABC, as {x0, y0, -x1, -y1}. Each of the three rounded edge tests
// errs by at most about 8 float epsilons of the angle seen from the edge's
// origin, so a point that passes lies in the triangle with its sides turned
// outwards by that angle; its corners move by at most the longest side times
// that angle over the sine of the corner's angle. The bound is taken four
// times over. A thin triangle (whose smallest angle leaves no useful bound)
// reaches everywhere.
F4 reachOf(const Vector2d& A, const Vector2d& B, const Vector2d& C) {
    constexpr double kTurn = 8.0 * 0x1p-24;
    constexpr float kEverywhere = std::numeric_limits<float>::infinity();
    const double abx = double(B.x) - A.x, aby = double(B.y) - A.y;
    const double acx = double(C.x) - A.x, acy = double(C.y) - A.y;
    const double bcx = double(C.x) - B.x, bcy = double(C.y) - B.y;
    const double ab = abx * abx + aby * aby, ac = acx * acx + acy * acy, bc = bcx * bcx + bcy * bcy;
    const double cross = std::abs(abx * acy - aby * acx);
    // Squared lengths: the longest side, and the second, which with it
    // encloses the smallest angle; its sine is cross / (longest * second).
    const double longest = std::max(ab, std::max(ac, bc));
    const double second = ab + ac + bc - longest - std::min(ab, std::min(ac, bc));
    if (!(cross * cross > 1e-10 * longest * second)) return splat(-kEverywhere);
    // The triangle's box, without branches: which corner is furthest is
    // anybody's guess.
    const F4 a{A.x, A.y, -A.x, -A.y}, b{B.x, B.y, -B.x, -B.y}, c{C.x, C.y, -C.x, -C.y};
    F4 box = b < a ? b : a;
    box = c < box ? c : box;
    const F4 size = box < 0 ? -box : box;
    const float magnitude = std::max(std::max(size[0], size[1]), std::max(size[2], size[3]));
    const double grow = 4.0 * kTurn * (longest * std::sqrt(second) / cross + magnitude);
    // Each step rounded outwards: a float result is within 2^-24 of the
    // exact one, or exact below the normal range.
    const float g = float(grow * (1 + 0x1p-20) + 0x1p-126);
    const F4 d = box - g;
    return d - ((d < 0 ? -d : d) * 0x1p-22f + 0x1p-126f);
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

    // The codes of the two corners of a box given as {x0, y0, -x1, -y1},
    // each as operator() gives it.
    std::pair<int32_t, int32_t> range(F4 box) const {
        const F4 d = box * F4{1, 1, -1, -1} - F4{minX_, minY_, minX_, minY_};
        const F4 v = d * scale_, low = v > 0 ? v : 0;  // NaN too
        I4 c = __builtin_convertvector(low < last_ ? low : last_, I4);
        c = (c | c << 8) & 0x00FF00FF;
        c = (c | c << 4) & 0x0F0F0F0F;
        c = (c | c << 2) & 0x33333333;
        c = (c | c << 1) & 0x55555555;
        return {c[0] | c[1] << 1, c[2] | c[3] << 1};
    }

private:
    uint32_t cell(float d) const {
        const float v = d * scale_, low = v > 0 ? v : 0;  // NaN too
        return uint32_t(low < last_ ? low : last_);
    }
    // The bits of v (below 2^16) moved to the even places.
    static uint32_t spread(uint32_t v) { return kSpread[v & 255] | uint32_t(kSpread[v >> 8]) << 16; }
    static constexpr std::array<uint16_t, 256> kSpread = [] {
        std::array<uint16_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            for (int bit = 0; bit < 8; ++bit) t[v] |= uint16_t((v >> bit & 1) << 2 * bit);
        return t;
    }();
    float minX_, minY_, last_, scale_;
};

// Kept from call to call, so that a call allocates no more than its result.
struct Scratch {
    std::vector<int> next;  // the ring of corners in play, counter-clockwise
    std::vector<uint64_t> keys, spare;
    std::vector<int> counts;
    // The corners, four to a group, in z-order or as given.
    struct Quad {
        alignas(16) float x[4];
        alignas(16) float y[4];
        alignas(16) int32_t z[4];
        F4 xs() const { return load<F4>(x); }
        F4 ys() const { return load<F4>(y); }
    };
    std::vector<Quad> quads;
    std::vector<int> ids;   // the corner at each place
    std::vector<int> slot;  // each corner's place

    void release() { *this = Scratch(); }
};

// The corners of a finite outline, searched four at a time. A corner taken
// out of play gets a NaN x, which fails every comparison, and the corners
// still in play close up when half the places are empty.
//
// With the z-order on, those inside an ear's reach have codes between those
// of its reach's corners, so the search starts from the ear's own corner
// (which lies inside) and walks both ways until it leaves that range,
// testing only the corners within the reach. Without it (few corners) every
// corner is tested. Either way the answer is that of testing every corner in
// play one by one.
class CornerIndex {
public:
    CornerIndex(const Vector2dVector& pts, bool ordered, Scratch& s) : s_(s), ordered_(ordered) {
        const int n = int(pts.size());
        s.ids.resize(n);
        if (ordered) {
            float minX = pts[0].x, minY = pts[0].y, maxX = minX, maxY = minY;
            for (const Vector2d& p : pts) {
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
            }
            // A grid some times finer than the corners' spacing: finer
            // only makes the codes longer to sort.
            const int gridBits = std::clamp(int(std::bit_width(unsigned(n)) + 1) / 2 + 3, 4, 15);
            code_ = ZCode(minX, minY, std::max(maxX - minX, maxY - minY), gridBits);
            slack_ = std::max(std::max(-minX, maxX), std::max(-minY, maxY)) * 0x1p-17f;
            s.keys.resize(n);
            s.spare.resize(n);
            for (int i = 0; i < n; ++i) s.keys[i] = uint64_t(code_(pts[i].x, pts[i].y)) << 32 | uint32_t(i);
            // Two stable passes over the code, half of it each.
            const uint64_t digit = (1u << gridBits) - 1;
            s.counts.resize(digit + 2);
            for (int shift = 32; shift < 32 + 2 * gridBits; shift += gridBits) {
                std::fill(s.counts.begin(), s.counts.end(), 0);
                int* counts = s.counts.data();
                for (uint64_t k : s.keys) ++counts[(k >> shift & digit) + 1];
                for (uint64_t b = 0; b <= digit; ++b) counts[b + 1] += counts[b];
                for (uint64_t k : s.keys) s.spare[counts[k >> shift & digit]++] = k;
                s.keys.swap(s.spare);
            }
            for (int k = 0; k < n; ++k) s.ids[k] = int(uint32_t(s.keys[k]));
        } else {
            for (int k = 0; k < n; ++k) s.ids[k] = k;
        }
        s.quads.resize((n + 3) / 4);
        s.slot.resize(n);
        for (int k = 0; k < n; ++k) {
            const int id = s.ids[k];
            Scratch::Quad& q = s.quads[k / 4];
            q.x[k % 4] = pts[id].x, q.y[k % 4] = pts[id].y;
            q.z[k % 4] = ordered ? int32_t(s.keys[k] >> 32) : 0;
            s.slot[id] = k;
        }
        places_ = alive_ = n;
        padTail();
    }

    void remove(int id) {
        const int k = s_.slot[id];
        at(k) = kGone;
        // Closing up costs the corners in play, as many as have gone since.
        if (--alive_ * 2 < places_ && places_ >= 16) closeUp();
    }

    // True when a corner in play other than ia, ib, ic passes the ear's test.
    bool blocked(const Ear& ear, int ia, int ib, int ic) {
        Scratch::Quad* quads = s_.quads.data();
        const int count = int(s_.quads.size()), home = int(unsigned(s_.slot[ib]) / 4);
        // The ear's own corners sit out the search.
        float& xa = at(s_.slot[ia]);
        float& xb = at(s_.slot[ib]);
        float& xc = at(s_.slot[ic]);
        const float keep[] = {xa, xb, xc};
        xa = xb = xc = kGone;
        const Ear4 e(ear);
        bool found = false;
        if (!ordered_) {
            for (int q = 0; q < count && !found; ++q) found = any(e.holds(quads[q].xs(), quads[q].ys()));
        } else {
            const auto [lo, hi] = code_.range(reach(ear));
            // Corners outside the reach fail the test anyway, which costs
            // less than sorting them out first.
            const auto hit = [&](const Scratch::Quad& p) { return any(e.holds(p.xs(), p.ys())); };
            for (int q = home; q < count && quads[q].z[0] <= hi && !found; ++q) found = hit(quads[q]);
            for (int q = home - 1; q >= 0 && quads[q].z[3] >= lo && !found; --q) found = hit(quads[q]);
        }
        xa = keep[0], xb = keep[1], xc = keep[2];
        return found;
    }

private:
    static constexpr float kGone = std::numeric_limits<float>::quiet_NaN();

    float& at(int k) { return s_.quads[unsigned(k) / 4].x[unsigned(k) % 4]; }

    void closeUp() {
        int to = 0;
        for (int k = 0; k < places_; ++k) {
            Scratch::Quad& from = s_.quads[k / 4];
            Scratch::Quad& into = s_.quads[to / 4];
            into.x[to % 4] = from.x[k % 4], into.y[to % 4] = from.y[k % 4], into.z[to % 4] = from.z[k % 4];
            s_.ids[to] = s_.ids[k];
            s_.slot[s_.ids[to]] = to;
            // Copied whether in play or not, which costs less than guessing.
            to += !std::isnan(from.x[k % 4]);
        }
        places_ = to;
        s_.quads.resize((to + 3) / 4);
        padTail();
    }

    // Places past the last corner match nothing and end every walk.
    void padTail() {
        for (int k = places_; k % 4; ++k) {
            Scratch::Quad& q = s_.quads[k / 4];
            q.x[k % 4] = q.y[k % 4] = kGone;
            q.z[k % 4] = std::numeric_limits<int32_t>::max();
        }
    }

    // reachOf's box in single precision, for all but the thinnest ears: the
    // walk's guesses as to where it ends wait for this box, and a slow one
    // makes every wrong guess dear. The cross product, less what its
    // rounding can have cost, is a lower bound of the true one. The longest
    // side L over the sine of the smallest angle is L^2 S / cross, S the
    // second longest side. For a wide ear no division is needed: every side
    // is at most the box's width plus height, W + H, half the sum of the
    // sides' spans, so that is at most (W + H)^3 / cross, here at most
    // 2^10 (W + H). A thinner one takes it as it is. The outline's magnitude
    // stands in for the box's; each term is taken twice over, which also
    // covers the rounding here, and only where the sine is surely above
    // reachOf's own limit.
    F4 reach(const Ear& e) const {
        const float span = ((std::abs(e.ax) + std::abs(e.bx)) + (std::abs(e.cx) + std::abs(e.ay))) +
                           (std::abs(e.by) + std::abs(e.cy));
        const float p1 = e.cx * e.by, p2 = e.cy * e.bx;
        const float cross = p2 - p1 - 0x1p-20f * (std::abs(p1) + std::abs(p2)), square = span * span;
        float grow = span * 0x1p-9f;
        if (!(cross >= 0x1p-11f * square && span >= 0x1p-30f)) {
            if (!(cross >= 0x1p-17f * square && span >= 0x1p-30f)) return reachOf(e.A, e.B, e.C);
            const float la = e.ax * e.ax + e.ay * e.ay, lb = e.bx * e.bx + e.by * e.by, lc = e.cx * e.cx + e.cy * e.cy;
            const float longest = std::max(la, std::max(lb, lc));
            const float second = std::max(std::min(la, lb), std::min(std::max(la, lb), lc));
            grow = longest * std::sqrt(second) / cross * 0x1p-18f;
        }
        const F4 a{e.A.x, e.A.y, -e.A.x, -e.A.y}, b{e.B.x, e.B.y, -e.B.x, -e.B.y}, c{e.C.x, e.C.y, -e.C.x, -e.C.y};
        F4 box = b < a ? b : a;
        box = c < box ? c : box;
        return box - (grow + slack_);
    }

    Scratch& s_;
    bool ordered_;
    float slack_ = 0;  // the outline's magnitude times 2^-17
    int places_ = 0, alive_ = 0;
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
    std::optional<CornerIndex> index;
    if (indexed) index.emplace(contour, n >= kOrderedFrom, s);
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
    const bool ok = clipEars(contour, result, n >= kGroupedFrom && allFinite(contour), scratch);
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
