/*
 * Collects coloured quads, label quads and line pairs into vertex arrays sorted by drawing level,
 * then sends them to OpenGL as client-side arrays. Adding an item compares its footprint with
 * those placed since the last barrier to find its level, and appends its vertices there; a barrier
 * takes a level of its own and raises the floor for what follows. Adding order is therefore
 * drawing order wherever items overlap, and drawing walks the levels upwards without changing
 * them.
 */
#include "outputs/KlOutputsMapBatches.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>

#ifndef GL_TEXTURE_RECTANGLE_ARB
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#endif

namespace {

// Overlap of the insides only: items that merely touch share no pixel centre.
bool overlaps(const QRectF& a, const QRectF& b) {
    // The comparisons are strict: spans 0 to 10 and 10 to 20 do not overlap, since 10 < 10 fails.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

void push(std::vector<float>& to, const KlOutputsMapBatches::Rgba& c) {
    to.insert(to.end(), c.begin(), c.end());
}

}  // namespace

// Growing the vector can move the levels, so a returned reference holds only until the next call
// that adds one.
KlOutputsMapBatches::Level& KlOutputsMapBatches::levelAt(int index) {
    if (size_t(index) >= levels_.size()) levels_.resize(size_t(index) + 1);
    return levels_[size_t(index)];
}

void KlOutputsMapBatches::whiteVertex(std::vector<float>& to, const QPointF& world, const Rgba& colour) const {
    // The middle of the block, texel position 2, 2 of 4 x 4, so that linear filtering also reads
    // nothing but white.
    constexpr float white = kWhiteBlock / 2.0f;
    const float v[4] = {float(world.x() * sx_), float(world.y() * sy_), white, white};
    to.insert(to.end(), v, v + 4);
    push(to, colour);
}

void KlOutputsMapBatches::addItem(const QRectF& footprint, const std::array<QPointF, 4>& fill,
                                  const Rgba& fillColour, const Label* label,
                                  const std::vector<QPointF>& outline, const Rgba& outlineColour) {
    int level = floor_;
    // Ends one above the highest overlapped item, whatever the order of the entries: overlapping
    // items at levels 0 and 2 give 3, and no overlap gives the floor.
    for (const auto& [box, at] : placed_)
        if (at >= level && overlaps(box, footprint)) level = at + 1;
    placed_.emplace_back(footprint, level);
    levelOfEach_.push_back(level);
    Level& L = levelAt(level);
    for (const QPointF& p : fill) whiteVertex(L.fills, p, fillColour);
    if (label) {
        // The quad's corners in the order a single label is drawn, the
        // image's first row at the low y.
        const QRectF& d = label->dest;
        const QRectF& t = label->texels;
        const float corners[4][4] = {{float(d.left()), float(d.bottom()), float(t.left()), float(t.bottom())},
                                     {float(d.right()), float(d.bottom()), float(t.right()), float(t.bottom())},
                                     {float(d.right()), float(d.top()), float(t.right()), float(t.top())},
                                     {float(d.left()), float(d.top()), float(t.left()), float(t.top())}};
        std::vector<float>& to = L.labels[label->texture];
        for (const auto& c : corners) {
            to.insert(to.end(), c, c + 4);
            push(to, label->colour);
        }
    }
    for (const QPointF& p : outline) whiteVertex(L.lines, p, outlineColour);
}

// With items at levels 0 and 1 the barrier takes 2 and the floor becomes 3. The earlier footprints
// can then be dropped, as the floor alone keeps later items above them. The id must not be
// negative, because -1 marks an ordinary level.
void KlOutputsMapBatches::addBarrier(int id) {
    int level = floor_;
    for (const auto& entry : placed_) level = std::max(level, entry.second + 1);
    levelAt(level).barrier = id;
    levelOfEach_.push_back(level);
    placed_.clear();
    floor_ = level + 1;
}

int KlOutputsMapBatches::drawCount() const {
    int n = 0;
    for (const Level& L : levels_) n += int(!L.fills.empty()) + int(L.labels.size()) + int(!L.lines.empty());
    return n;
}

void KlOutputsMapBatches::draw(QOpenGLFunctions_2_1& gl, uint32_t firstTexture,
                               const std::function<void(int)>& barrier) const {
    const bool textured = firstTexture != 0;
    constexpr GLsizei stride = 8 * sizeof(float);
    auto begin = [&] {
        // Everything is kept at the view's scale: the world scale comes off
        // the model-view.
        gl.glPushMatrix();
        // With sx 2, world x 10 is stored as 20, halved here and doubled again by the model-view,
        // so label sizes in view units come out unscaled. Neither scale may be zero.
        gl.glScalef(float(1 / sx_), float(1 / sy_), 1);
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glDisable(GL_LINE_STIPPLE);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_COLOR_ARRAY);
        if (!textured) return;
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glClientActiveTexture(GL_TEXTURE0);
        gl.glEnable(GL_TEXTURE_RECTANGLE_ARB);
        gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, firstTexture);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    };
    auto end = [&] {
        gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.glDisableClientState(GL_COLOR_ARRAY);
        gl.glDisableClientState(GL_VERTEX_ARRAY);
        gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        gl.glDisable(GL_TEXTURE_RECTANGLE_ARB);
        gl.glPopMatrix();
    };
    auto drawArrays = [&](GLenum mode, const std::vector<float>& verts) {
        if (verts.empty()) return;
        gl.glVertexPointer(2, GL_FLOAT, stride, verts.data());
        if (textured) gl.glTexCoordPointer(2, GL_FLOAT, stride, verts.data() + 2);
        gl.glColorPointer(4, GL_FLOAT, stride, verts.data() + 4);
        gl.glDrawArrays(mode, 0, GLsizei(verts.size() / 8));
    };
    begin();
    for (const Level& L : levels_) {
        if (L.barrier >= 0) {
            // The callback runs with the matrix popped and the arrays off; begin then sets up
            // everything again, whatever state the callback left.
            end();
            if (barrier) barrier(L.barrier);
            begin();
            continue;
        }
        drawArrays(GL_QUADS, L.fills);
        if (textured)
            for (const auto& [texture, verts] : L.labels) {
                gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
                drawArrays(GL_QUADS, verts);
            }
        // The last label texture may still be bound here and for the next level's fills; its white
        // block serves them equally well.
        drawArrays(GL_LINES, L.lines);
    }
    end();
}
