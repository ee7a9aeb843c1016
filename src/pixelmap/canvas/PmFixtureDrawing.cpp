#include "pixelmap/canvas/PmFixtureDrawing.h"

#include "hud/theme/FPColorPalette.h"
#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/canvas/PmFixtureBatch.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>
#include <cmath>

namespace {

using Rgba = std::array<float, 4>;

constexpr Rgba kGray90{0.9f, 0.9f, 0.9f, 1.0f};
constexpr Rgba kGray65{0.65f, 0.65f, 0.65f, 1.0f};
constexpr Rgba kGray60Alpha50{0.6f, 0.6f, 0.6f, 0.5f};
constexpr Rgba kGray50Alpha50{0.5f, 0.5f, 0.5f, 0.5f};
constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kLightGrey{0.8f, 0.8f, 0.8f, 1};
constexpr Rgba kLightYellow{1, 1, 0.6f, 1};
constexpr Rgba kDarkGrey{0.2f, 0.2f, 0.2f, 0.9f};

Rgba fromColour(const QColor& c) {
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// Converted once: drawing runs for thousands of pixels per frame.
const Rgba& selFloats() {
    static const Rgba c = fromColour(kFPColorLightHighColorAmber);
    return c;
}
const Rgba& selPrimaryFloats() {
    static const Rgba c = fromColour(kFPColorHighlightAmber);
    return c;
}

// Main thread only: whether a run of quads is open (see beginQuadRun).
bool sQuadRunOpen = false;

// Draws at once.
struct ImmediateSink {
    QOpenGLFunctions_2_1& gl;
    void colour(const Rgba& c, float alphaFactor = 1) { gl.glColor4f(c[0], c[1], c[2], c[3] * alphaFactor); }
    void quad(const QRectF& r) {
        if (!sQuadRunOpen) gl.glBegin(GL_QUADS);
        gl.glVertex3f(float(r.left()), float(r.top()), 0);
        gl.glVertex3f(float(r.left()), float(r.bottom()), 0);
        gl.glVertex3f(float(r.right()), float(r.bottom()), 0);
        gl.glVertex3f(float(r.right()), float(r.top()), 0);
        if (!sQuadRunOpen) gl.glEnd();
    }
    void beginDisc(const QPointF& c, bool scaled, float sx) {
        // Matrix calls are not allowed inside a run of quads.
        reopen = sQuadRunOpen;
        PmFixtureDrawing::endQuadRun(gl);
        gl.glPushMatrix();
        gl.glTranslatef(float(c.x()), float(c.y()), 0);
        if (scaled) gl.glScalef(sx, 1, 1);
    }
    void disc(double radius, int slices) {
        if (radius <= 0) return;
        gl.glBegin(GL_TRIANGLE_FAN);
        gl.glVertex2f(0, 0);
        for (int i = 0; i <= slices; ++i) {
            const double a = 2 * M_PI * i / slices;
            gl.glVertex2f(float(radius * std::cos(a)), float(radius * std::sin(a)));
        }
        gl.glEnd();
    }
    void endDisc() {
        gl.glPopMatrix();
        if (reopen) PmFixtureDrawing::beginQuadRun(gl);
    }
    bool reopen = false;
};

// Appends to a batch the canvas draws later.
struct BatchSink {
    PmFixtureBatch& batch;
    void colour(const Rgba& c, float alphaFactor = 1) { batch.setColour(c, alphaFactor); }
    void quad(const QRectF& r) {
        batch.quad(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
    }
    void beginDisc(const QPointF& c, bool scaled, float sx) {
        batch.beginDisc(float(c.x()), float(c.y()), scaled, sx);
    }
    void disc(double radius, int slices) { batch.disc(radius, slices); }
    void endDisc() {}
};

QRectF insetBy(const QRectF& r, double d) { return r.adjusted(d, d, -d, -d); }

}  // namespace

void PmFixtureDrawing::beginQuadRun(QOpenGLFunctions_2_1& gl) {
    if (sQuadRunOpen) return;
    gl.glBegin(GL_QUADS);
    sQuadRunOpen = true;
}

void PmFixtureDrawing::endQuadRun(QOpenGLFunctions_2_1& gl) {
    if (!sQuadRunOpen) return;
    gl.glEnd();
    sQuadRunOpen = false;
}

namespace {

using Record = PmContextSnapshot::Fixture;

// What one fixture's pixels share in a draw.
struct FixtureLook {
    FixtureLook(const Record& fixture, const PmContextSnapshot& context)
        : ghost(context.ghost),
          w(context.w),
          h(context.h),
          soloed(fixture.soloed),
          selectedFixture(context.isSelectedCtx && fixture.selected),
          position(fixture.x, fixture.y),
          rotation(fixture.rotation),
          firstDrawnPix(fixture.firstDrawnPix),
          isSelectedCtx(context.isSelectedCtx) {
        const float fill = fixture.pixelFill;
        const double f = fill < 0.125f ? 0.875 : 1 - fill;
        dx = f * w / 2;
        dy = f * h / 2;
    }
    float ghost;
    double w, h, dx, dy;
    bool soloed;
    bool selectedFixture;
    QPointF position;
    float rotation;
    int32_t firstDrawnPix;
    bool isSelectedCtx;

    // Whether the pixel is drawn at all.
    static bool drawn(const OmFixturePixel& pixel) {
        int typeShape = 0;
        dmxCountForPixType(pixel.type, &typeShape);
        return typeShape != -1 && pixel.shape != -1;
    }
    QPointF origin(const OmFixturePixel& pixel, const QRectF& rect) const {
        return PmFixtureGeometry::originForPixel(position, rotation, {pixel.x, pixel.y}, {w, h},
                                                 rect);
    }
    bool inside(const QPointF& o, const QRectF& rect) const { return rect.contains(centre(o)); }
    QPointF centre(const QPointF& o) const { return {o.x() + w / 2, o.y() + h / 2}; }
    // The square pixel's outermost quad: everything drawn for the pixel lies in it.
    QRectF outerQuad(const QPointF& o) const { return QRectF(o, QSizeF(w, h)).adjusted(dx, dy, -dx, -dy); }
    Rgba colour(int i, const std::set<int>* selPix) const {
        const bool first = i == firstDrawnPix;
        if ((selPix && selPix->count(i)) || selectedFixture) return first ? selPrimaryFloats() : selFloats();
        if (isSelectedCtx) return first ? kGray90 : kGray65;
        return first ? kGray60Alpha50 : kGray50Alpha50;
    }
    // The alpha of the outermost quad: what lies below shows through unless it is 1.
    float outerAlpha(const Record& fixture, bool inside, const Rgba& pc) const {
        if (!inside) return kRed[3];
        if (soloed) return (fixture.soloGreen ? kGreen : kLightGrey)[3];
        return pc[3] * ghost;
    }
};

template <typename Sink, typename Overlaps>
void drawPixels(Sink& gl, const Record& fixture, const PmContextSnapshot& context,
                const std::set<int>* selPix, Overlaps& overlaps, const std::vector<bool>* hidden,
                size_t seq) {
    const auto& pixels = *fixture.pixels;
    if (pixels.empty()) return;
    const QRectF& rect = context.rect;
    const bool isSelectedCtx = context.isSelectedCtx;
    const FixtureLook look(fixture, context);
    const bool soloed = look.soloed;
    const float ghost = look.ghost;
    const double w = look.w;
    const double h = look.h;
    const double dx = look.dx;
    const double dy = look.dy;
    const double radius = std::min(w, h) / 2 - std::min(dx, dy);
    const int slices = context.slices;
    const Rgba& soloColour = fixture.soloGreen ? kGreen : kLightGrey;

    for (int i = int(pixels.size()) - 1; i >= 0; --i, ++seq) {
        const OmFixturePixel& pixel = pixels[size_t(i)];
        int shape = pixel.shape;
        if (!FixtureLook::drawn(pixel)) continue;
        const QPointF o = look.origin(pixel, rect);
        const QPointF c = look.centre(o);
        const bool inside = rect.contains(c);
        if (inside) {
            const long long cell = (long long)o.x() + (long long)o.y() * (long long)rect.width();
            if (overlaps.count(cell))
                shape = shape == 1 ? 11 : 10;
            else if (cell >= 0)
                overlaps.insert(cell);
        }
        if (hidden && (*hidden)[seq]) continue;
        const Rgba pc = look.colour(i, selPix);

        if (shape == 1 || shape == 11) {
            gl.beginDisc(c, h != 0, h != 0 ? float(w / h) : 1.0f);
            double rho = radius;
            float alpha = ghost;
            if (!inside) {
                gl.colour(kRed);
                gl.disc(rho, slices);
                rho = 0.875 * radius;
                // The marked pixel itself shows at full strength.
                alpha = 1;
            }
            if (soloed) {
                gl.colour(soloColour);
                gl.disc(rho, slices);
                rho *= 0.875;
            }
            gl.colour(pc, alpha);
            gl.disc(rho, slices);
            if (isSelectedCtx && shape == 11) {
                gl.colour(kLightYellow);
                gl.disc(rho, slices);
                gl.colour(kDarkGrey);
                gl.disc(rho - rho / 8, slices);
                gl.colour(pc, alpha);
                gl.disc(rho - rho / 4, slices);
            }
            gl.endDisc();
        } else if (shape == 0 || shape == 10) {
            QRectF q = look.outerQuad(o);
            if (!inside) {
                gl.colour(kRed);
                gl.quad(q);
                q = insetBy(q, q.width() / 15);
            }
            if (soloed) {
                gl.colour(soloColour);
                gl.quad(q);
                q = insetBy(q, q.width() / 15);
            }
            gl.colour(pc, ghost);
            gl.quad(q);
            if (isSelectedCtx && shape == 10) {
                const double t = q.width() / 15;
                gl.colour(kLightYellow);
                gl.quad(q);
                gl.colour(kDarkGrey);
                gl.quad(insetBy(q, t));
                gl.colour(pc, ghost);
                gl.quad(insetBy(q, 2 * t));
            }
        }
    }
}

}  // namespace

void PmFixtureDrawing::drawInContext(QOpenGLFunctions_2_1& gl, PmFixture& fixture, const PmContext& context,
                                     const QRectF& rect, bool isSelectedCtx, const std::set<int>* selPix,
                                     std::set<long long>& overlaps) {
    const PmContextSnapshot one =
        PmContextSnapshot::forFixture(fixture, context, rect, isSelectedCtx);
    ImmediateSink sink{gl};
    drawPixels(sink, one.fixtures.front(), one, selPix, overlaps, nullptr, 0);
}

bool PmFixtureDrawing::build(PmFixtureBatch& batch, const PmContextSnapshot& context, Hidden hidden,
                             const std::atomic<bool>* cancel) {
    // Scratch kept by each thread from one build to the next.
    thread_local Cells cells;
    thread_local std::vector<bool> hiddenPixels;
    batch.beginContext();
    cells.reset(context.rect, context.w, context.h);
    // Only a context with more pixels than cells must stack pixels on one
    // another; there, pixels painted over by later ones are not built.
    const bool skip =
        hidden == Hidden::Skip || (hidden == Hidden::WhenStacked &&
                                   double(context.pixelCount) > context.cellsX * context.cellsY);
    if (skip && !findHidden(context, hiddenPixels, cancel)) return false;
    BatchSink sink{batch};
    size_t first = 0;
    size_t sinceCheck = 0;
    for (const Record& f : context.fixtures) {
        drawPixels(sink, f, context, nullptr, cells, skip ? &hiddenPixels : nullptr, first);
        first += f.pixels->size();
        if (cancel && (sinceCheck += f.pixels->size()) >= 4096) {
            sinceCheck = 0;
            if (cancel->load(std::memory_order_relaxed)) return false;
        }
    }
    return true;
}

namespace {

// A quad's corners as the batch stores them, compared bit for bit.
struct QuadKey {
    uint32_t l, t, r, b;
    bool operator==(const QuadKey&) const = default;
};

uint64_t mixed(const QuadKey& k) {
    // Neighbouring pixels differ in few low bits of their corners: every bit
    // must reach the high bits the table's slot is taken from.
    uint64_t h = (uint64_t(k.l) << 32 | k.t) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h += uint64_t(k.r) << 32 | k.b;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// The outermost quads of opaque square pixels, in one flat table sized for
// every pixel of a context at once: millions of pixels are looked up per
// rebuild, and a table of nodes allocates one per quad and misses the cache
// on each.
class QuadSet {
public:
    // Empties the set for up to `most` quads. The memory stays for the next
    // rebuild: fresh pages cost a fault each, tens of thousands of them.
    void reset(size_t most) {
        size_t size = 16;
        while (size < 2 * most) size *= 2;
        mask_ = size - 1;
        shift_ = 64 - std::countr_zero(size);
        slots_.assign(size, 0);
        keys_.clear();
        keys_.reserve(most);
    }
    // Each slot holds part of its key's hash beside the key's place, so that
    // a probe reads the key itself only when that part matches.
    size_t slot(uint64_t hash) const { return size_t(hash >> shift_) & mask_; }
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[slot(hash)]); }
    bool contains(const QuadKey& k, uint64_t hash) const {
        const uint64_t tag = hash << 32;
        for (size_t s = slot(hash);; s = (s + 1) & mask_) {
            const uint64_t at = slots_[s];
            if (at == 0) return false;
            if ((at & ~uint64_t(0xFFFFFFFF)) == tag && keys_[(at & 0xFFFFFFFF) - 1] == k)
                return true;
        }
    }
    // `k` must not be in the set yet.
    void insert(const QuadKey& k, uint64_t hash) {
        size_t s = slot(hash);
        while (slots_[s] != 0) s = (s + 1) & mask_;
        keys_.push_back(k);
        slots_[s] = hash << 32 | uint64_t(keys_.size());
    }

private:
    size_t mask_ = 0;
    int shift_ = 0;
    std::vector<uint64_t> slots_;
    std::vector<QuadKey> keys_;
};

QuadKey keyOf(const QRectF& q) {
    auto bits = [](double v) { return std::bit_cast<uint32_t>(float(v)); };
    return {bits(q.left()), bits(q.top()), bits(q.right()), bits(q.bottom())};
}

}  // namespace

bool PmFixtureDrawing::findHidden(const PmContextSnapshot& context, std::vector<bool>& hidden,
                                  const std::atomic<bool>* cancel) {
    const size_t total = context.pixelCount;
    hidden.assign(total, false);
    // Outermost quads of opaque square pixels drawn after the one at hand,
    // kept by each thread from one build to the next.
    thread_local QuadSet covering;
    covering.reset(total);
    struct Pending {
        QuadKey key;
        uint64_t hash;
        size_t index;
        bool inside;
    };
    thread_local std::vector<Pending> pending;
    const QRectF& rect = context.rect;
    size_t end = total;
    size_t sinceCheck = 0;
    for (auto it = context.fixtures.rbegin(); it != context.fixtures.rend(); ++it) {
        const Record& fixture = *it;
        const auto& pixels = *fixture.pixels;
        const size_t first = end - pixels.size();
        end = first;
        if (pixels.empty()) continue;
        if (cancel && (sinceCheck += pixels.size()) >= 4096) {
            sinceCheck = 0;
            if (cancel->load(std::memory_order_relaxed)) return false;
        }
        const FixtureLook look(fixture, context);
        // A fixture's quads are worked out first and their slots fetched
        // together: one after the other, each waits for memory on its own.
        pending.clear();
        for (size_t i = 0; i < pixels.size(); ++i) {
            const OmFixturePixel& pixel = pixels[i];
            if (!FixtureLook::drawn(pixel) || (pixel.shape != 0 && pixel.shape != 10)) continue;
            const QPointF o = look.origin(pixel, rect);
            const QuadKey key = keyOf(look.outerQuad(o));
            const uint64_t hash = mixed(key);
            covering.prefetch(hash);
            pending.push_back({key, hash, i, look.inside(o, rect)});
        }
        // Drawn from the last pixel to the first, so walked back from the first.
        for (const Pending& p : pending) {
            const size_t seq = first + (pixels.size() - 1 - p.index);
            if (covering.contains(p.key, p.hash)) {
                hidden[seq] = true;
                continue;
            }
            const Rgba pc = look.colour(int(p.index), nullptr);
            if (look.outerAlpha(fixture, p.inside, pc) == 1) covering.insert(p.key, p.hash);
        }
    }
    return true;
}

// --- Cells

void PmFixtureDrawing::Cells::reset(const QRectF& rect, double w, double h) {
    others_.clear();
    // A pixel counts when its centre lies in the rectangle, so its origin
    // lies within half a pixel before it; one cell more on each side covers
    // the rounding of the origin.
    const double x0 = rect.left() - w / 2 - 1, x1 = rect.right() - w / 2 + 1;
    const double y0 = rect.top() - h / 2 - 1, y1 = rect.bottom() - h / 2 + 1;
    const double width = std::trunc(rect.width());
    const double lo = std::trunc(x0) + std::min(std::trunc(y0) * width, std::trunc(y1) * width);
    const double hi = std::trunc(x1) + std::max(std::trunc(y0) * width, std::trunc(y1) * width);
    // Up to 2^26 cells (8 MB of bits) are kept as bits; negative cells are
    // never stored.
    constexpr double kMaxBits = double(1 << 26);
    const double from = std::max(0.0, lo);
    if (!(hi >= from) || !(hi - from < kMaxBits)) {
        lo_ = 0, hi_ = -1;
        bits_.clear();
        return;
    }
    lo_ = (long long)from;
    hi_ = (long long)hi;
    const size_t words = size_t((hi_ - lo_) / 64 + 1);
    if (bits_.size() < words) bits_.resize(words);
    std::fill(bits_.begin(), bits_.begin() + ptrdiff_t(words), 0);
}

bool PmFixtureDrawing::Cells::count(long long cell) const {
    if (cell >= lo_ && cell <= hi_) {
        const auto i = size_t(cell - lo_);
        return (bits_[i / 64] >> (i % 64)) & 1;
    }
    return others_.count(cell) != 0;
}

void PmFixtureDrawing::Cells::insert(long long cell) {
    if (cell >= lo_ && cell <= hi_) {
        const auto i = size_t(cell - lo_);
        bits_[i / 64] |= uint64_t(1) << (i % 64);
        return;
    }
    others_.insert(cell);
}
