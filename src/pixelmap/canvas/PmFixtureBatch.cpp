#include "pixelmap/canvas/PmFixtureBatch.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <cmath>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Quads per item. Neighbouring items in view go out as one draw, so items
// cost a bounds test each, not a draw: small ones let a frame skip nearly
// everything out of view.
constexpr int32_t kQuadsPerItem = 32;

// A quad further from its item than this many times its own size starts an
// item of its own, so that an item spans one fixture's pixels or a few
// neighbours', not a jump to the next row of fixtures.
constexpr float kItemReach = 2;

// Vertices handed to the GL between two flushes: a software rasteriser
// starts drawing what it has while the rest is still being sent.
constexpr int64_t kVerticesPerFlush = 128 * 1024;

// Window pixels a quad's bounds may be off by and still cover a pixel's
// centre: far more than the rasteriser's snapping moves a vertex.
constexpr double kCoverSlack = 1.0 / 32;

// Primitives on an item's edge may still touch the pixel beside it.
constexpr double kCullMargin = 2;

// The GL copies the vertices from the lowest to the highest index of a draw:
// quads further on than this start a draw of their own, so that a view
// showing a few items spread over a large batch copies about what it shows.
constexpr int32_t kMaxIndexGap = 64 * 1024;

}  // namespace

void PmFixtureBatch::clear() {
    vertices_.clear();
    items_.clear();
    contextStarts_.clear();
    openQuads_ = -1;
}

void PmFixtureBatch::reserve(size_t vertices) {
    if (vertices <= vertices_.capacity()) return;
    vertices_.reserve(vertices);
#ifdef __linux__
    // A map of millions of pixels fills a gigabyte of fresh memory: in pages
    // of 4 KB that is hundreds of thousands of faults, seconds of a rebuild.
    // Large pages take a fault each 2 MB. Only advice: where refused, the
    // memory works as before.
    constexpr uintptr_t kLargePage = 2 << 20;
    const auto from =
        (reinterpret_cast<uintptr_t>(vertices_.data()) + kLargePage - 1) & ~(kLargePage - 1);
    const auto to =
        (reinterpret_cast<uintptr_t>(vertices_.data() + vertices_.capacity())) & ~(kLargePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

int PmFixtureBatch::beginContext() {
    contextStarts_.push_back(items_.size());
    openQuads_ = -1;
    return int(contextStarts_.size()) - 1;
}

void PmFixtureBatch::setColour(const Rgba& colour, float alphaFactor) {
    colour_ = {colour[0], colour[1], colour[2], colour[3] * alphaFactor};
}

void PmFixtureBatch::addVertex(float x, float y) {
    vertices_.push_back({x, y, colour_[0], colour_[1], colour_[2], colour_[3]});
}

void PmFixtureBatch::quad(float l, float t, float r, float b) {
    if (contextStarts_.empty()) beginContext();
    if (openQuads_ < 0 || items_[size_t(openQuads_)].count >= 4 * kQuadsPerItem ||
        farFrom(items_[size_t(openQuads_)], l, t, r, b)) {
        openQuads_ = long(items_.size());
        items_.push_back({false, int32_t(vertices_.size()), 0, 0, 0, 1, false, l, t, l, t});
    }
    Item& item = items_[size_t(openQuads_)];
    item.x0 = std::min({item.x0, l, r});
    item.x1 = std::max({item.x1, l, r});
    item.y0 = std::min({item.y0, t, b});
    item.y1 = std::max({item.y1, t, b});
    if (item.count > 0 && mergeWithLast(l, t, r, b)) return;
    addVertex(l, t);
    addVertex(l, b);
    addVertex(r, b);
    addVertex(r, t);
    item.count += 4;
}

bool PmFixtureBatch::farFrom(const Item& item, float l, float t, float r, float b) {
    const float reach = kItemReach * std::max(std::fabs(r - l), std::fabs(b - t));
    const float x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
    return x0 > item.x1 + reach || x1 < item.x0 - reach || y0 > item.y1 + reach || y1 < item.y0 - reach;
}

bool PmFixtureBatch::mergeWithLast(float l, float t, float r, float b) {
    // Square pixels at full fill touch their neighbours: a row of them in
    // one colour is one quad. Merged only when the shared edge is the same
    // number in both, so every pixel of the screen is covered as before,
    // once; nothing is drawn between the two.
    if (!(l < r && t < b)) return false;
    Vertex* v = &vertices_[vertices_.size() - 4];
    const float pl = v[0].x, pt = v[0].y, pr = v[2].x, pb = v[2].y;
    if (!(pl < pr && pt < pb)) return false;
    if (v[0].r != colour_[0] || v[0].g != colour_[1] || v[0].b != colour_[2] || v[0].a != colour_[3]) return false;
    if (t == pt && b == pb && (r == pl || l == pr)) {
        const bool left = r == pl;
        (left ? v[0] : v[2]).x = left ? l : r;
        (left ? v[1] : v[3]).x = left ? l : r;
        return true;
    }
    if (l == pl && r == pr && (b == pt || t == pb)) {
        const bool above = b == pt;
        (above ? v[0] : v[1]).y = above ? t : b;
        (above ? v[3] : v[2]).y = above ? t : b;
        return true;
    }
    return false;
}

void PmFixtureBatch::beginDisc(float tx, float ty, bool scaled, float sx) {
    discX_ = tx;
    discY_ = ty;
    discScaled_ = scaled;
    discScale_ = sx;
}

void PmFixtureBatch::disc(double radius, int slices) {
    if (radius <= 0) return;
    if (contextStarts_.empty()) beginContext();
    openQuads_ = -1;
    Item item{true, int32_t(vertices_.size()), slices + 2, discX_, discY_, discScale_, discScaled_, 0, 0, 0, 0};
    addVertex(0, 0);
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (int i = 0; i <= slices; ++i) {
        const double a = 2 * M_PI * i / slices;
        const float x = float(radius * std::cos(a));
        const float y = float(radius * std::sin(a));
        addVertex(x, y);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const float sx = discScaled_ ? std::fabs(discScale_) : 1.0f;
    item.x0 = discX_ + std::min(x0 * sx, -x1 * sx);
    item.x1 = discX_ + std::max(x1 * sx, -x0 * sx);
    item.y0 = discY_ + y0;
    item.y1 = discY_ + y1;
    items_.push_back(item);
}

PmFixtureBatch::WindowMap PmFixtureBatch::windowMap(QOpenGLFunctions_2_1& gl) {
    double mv[16], p[16];
    GLint vp[4];
    gl.glGetDoublev(GL_MODELVIEW_MATRIX, mv);
    gl.glGetDoublev(GL_PROJECTION_MATRIX, p);
    gl.glGetIntegerv(GL_VIEWPORT, vp);
    double m[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += p[k * 4 + r] * mv[c * 4 + k];
            m[c * 4 + r] = v;
        }
    GLint samples = 0;
    gl.glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
    WindowMap w;
    // Only a transform that scales and moves keeps a quad's bounds a box, and
    // only single-sampled, unsmoothed polygons cover just the pixels whose
    // centres they hold.
    w.valid = m[1] == 0 && m[4] == 0 && m[3] == 0 && m[7] == 0 && m[15] == 1 &&
              (samples == 0 || !gl.glIsEnabled(GL_MULTISAMPLE)) && !gl.glIsEnabled(GL_POLYGON_SMOOTH);
    w.sx = m[0] * vp[2] / 2;
    w.ox = (m[12] + 1) * vp[2] / 2 + vp[0];
    w.sy = m[5] * vp[3] / 2;
    w.oy = (m[13] + 1) * vp[3] / 2 + vp[1];
    return w;
}

bool PmFixtureBatch::WindowMap::mayCover(const Vertex* q) const {
    auto axis = [](double a, double b, double c, double d) {
        const double lo = std::min({a, b, c, d}), hi = std::max({a, b, c, d});
        return std::ceil(lo - 0.5 - kCoverSlack) <= std::floor(hi - 0.5 + kCoverSlack);
    };
    return axis(q[0].x * sx + ox, q[1].x * sx + ox, q[2].x * sx + ox, q[3].x * sx + ox) &&
           axis(q[0].y * sy + oy, q[1].y * sy + oy, q[2].y * sy + oy, q[3].y * sy + oy);
}

void PmFixtureBatch::sent(QOpenGLFunctions_2_1& gl, int64_t count) {
    sentSinceFlush_ += count;
    if (sentSinceFlush_ >= kVerticesPerFlush) {
        gl.glFlush();
        sentSinceFlush_ = 0;
    }
}

void PmFixtureBatch::draw(QOpenGLFunctions_2_1& gl, int context, const QRectF* visible) {
    lastDrawnItems_ = 0;
    lastDrawnQuads_ = 0;
    if (context < 0 || size_t(context) >= contextStarts_.size()) return;
    const size_t begin = contextStarts_[size_t(context)];
    const size_t end = size_t(context) + 1 < contextStarts_.size() ? contextStarts_[size_t(context) + 1]
                                                                   : items_.size();
    if (begin == end) return;
    // The arrays stay in client memory: a buffer object would copy the whole
    // batch, a gigabyte for a map of millions of pixels, after every rebuild,
    // while a frame reads only the items it draws.
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    gl.glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices_.front().x);
    gl.glColorPointer(4, GL_FLOAT, sizeof(Vertex), &vertices_.front().r);
    gl.glMatrixMode(GL_MODELVIEW);
    // Every primitive has one colour on all its vertices: flat shading draws
    // the same colours without interpolating them.
    gl.glShadeModel(GL_FLAT);
    const WindowMap window = windowMap(gl);

    QRectF reach;
    if (visible) reach = visible->adjusted(-kCullMargin, -kCullMargin, kCullMargin, kCullMargin);
    indices_.clear();
    auto flushQuads = [&] {
        if (indices_.empty()) return;
        gl.glDrawElements(GL_QUADS, GLsizei(indices_.size()), GL_UNSIGNED_INT, indices_.data());
        lastDrawnQuads_ += int(indices_.size() / 4);
        sent(gl, int64_t(indices_.size()));
        indices_.clear();
    };
    bool pushed = false;
    float pushedX = 0, pushedY = 0, pushedScale = 1;
    bool pushedScaled = false;
    auto popDisc = [&] {
        if (pushed) gl.glPopMatrix();
        pushed = false;
    };
    for (size_t i = begin; i < end; ++i) {
        const Item& item = items_[i];
        if (visible && (item.x1 < reach.left() || item.x0 > reach.right() || item.y1 < reach.top() ||
                        item.y0 > reach.bottom()))
            continue;
        ++lastDrawnItems_;
        if (!item.fan) {
            popDisc();
            if (!indices_.empty() && item.first - int32_t(indices_.back()) > kMaxIndexGap)
                flushQuads();
            // At small scales most spaced pixels fall between the centres of
            // window pixels and draw nothing: they are not sent.
            for (int32_t q = item.first; q < item.first + item.count; q += 4) {
                if (window.valid && !window.mayCover(&vertices_[size_t(q)])) continue;
                for (int32_t k = 0; k < 4; ++k) indices_.push_back(uint32_t(q + k));
            }
            if (indices_.size() >= size_t(kVerticesPerFlush)) flushQuads();
            continue;
        }
        flushQuads();
        // The discs of one pixel share their transform.
        if (!pushed || pushedX != item.tx || pushedY != item.ty || pushedScaled != item.scaled ||
            pushedScale != item.sx) {
            popDisc();
            gl.glPushMatrix();
            gl.glTranslatef(item.tx, item.ty, 0);
            if (item.scaled) gl.glScalef(item.sx, 1, 1);
            pushed = true;
            pushedX = item.tx, pushedY = item.ty, pushedScale = item.sx, pushedScaled = item.scaled;
        }
        gl.glDrawArrays(GL_TRIANGLE_FAN, item.first, item.count);
        sent(gl, item.count);
    }
    flushQuads();
    popDisc();
    gl.glShadeModel(GL_SMOOTH);
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
}

std::shared_ptr<PmFixtureBatch> PmFixtureBatch::coarse(int cells,
                                                       const std::atomic<bool>* cancel) const {
    auto out = std::make_shared<PmFixtureBatch>();
    out->beginContext();
    if (items_.empty() || cells <= 0) return out;
    float x0 = items_.front().x0, y0 = items_.front().y0, x1 = items_.front().x1,
          y1 = items_.front().y1;
    for (const Item& item : items_) {
        x0 = std::min(x0, item.x0), y0 = std::min(y0, item.y0);
        x1 = std::max(x1, item.x1), y1 = std::max(y1, item.y1);
    }
    const double side = std::max(double(x1) - x0, double(y1) - y0) / cells;
    if (!(side > 0) || !std::isfinite(side)) return out;
    const int nx = std::clamp(int(std::ceil((double(x1) - x0) / side)), 1, cells);
    const int ny = std::clamp(int(std::ceil((double(y1) - y0) / side)), 1, cells);
    // Per cell, one past the first vertex of the last primitive over it.
    std::vector<uint32_t> last(size_t(nx) * size_t(ny), 0);
    auto cover = [&](double l, double t, double r, double b, uint32_t vertex) {
        const int c0 = std::clamp(int((l - x0) / side), 0, nx - 1);
        const int c1 = std::clamp(int((r - x0) / side), 0, nx - 1);
        const int r0 = std::clamp(int((t - y0) / side), 0, ny - 1);
        const int r1 = std::clamp(int((b - y0) / side), 0, ny - 1);
        for (int row = r0; row <= r1; ++row)
            std::fill_n(&last[size_t(row) * size_t(nx) + size_t(c0)], c1 - c0 + 1, vertex + 1);
    };
    size_t done = 0;
    for (const Item& item : items_) {
        if (cancel && (++done & 1023) == 0 && cancel->load(std::memory_order_relaxed))
            return nullptr;
        if (item.fan) {
            cover(item.x0, item.y0, item.x1, item.y1, uint32_t(item.first));
            continue;
        }
        for (int32_t q = item.first; q < item.first + item.count; q += 4) {
            const Vertex* v = &vertices_[size_t(q)];
            cover(std::min(v[0].x, v[2].x), std::min(v[0].y, v[2].y), std::max(v[0].x, v[2].x),
                  std::max(v[0].y, v[2].y), uint32_t(q));
        }
    }
    for (int row = 0; row < ny; ++row) {
        const float t = float(y0 + row * side), b = float(y0 + (row + 1) * side);
        for (int col = 0; col < nx; ++col) {
            const uint32_t at = last[size_t(row) * size_t(nx) + size_t(col)];
            if (at == 0) continue;
            const Vertex& v = vertices_[at - 1];
            out->setColour({v.r, v.g, v.b, v.a});
            out->quad(float(x0 + col * side), t, float(x0 + (col + 1) * side), b);
        }
    }
    return out;
}
