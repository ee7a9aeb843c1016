#include "outputs/KlOutputsMapBatches.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>

#ifndef GL_TEXTURE_RECTANGLE_ARB
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#endif

namespace {

// Overlap of the insides only: items that merely touch share no pixel centre.
bool overlaps(const QRectF& a, const QRectF& b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

void push(std::vector<float>& to, const KlOutputsMapBatches::Rgba& c) {
    to.insert(to.end(), c.begin(), c.end());
}

}  // namespace

KlOutputsMapBatches::Level& KlOutputsMapBatches::levelAt(int index) {
    if (size_t(index) >= levels_.size()) levels_.resize(size_t(index) + 1);
    return levels_[size_t(index)];
}

void KlOutputsMapBatches::addItem(const QRectF& footprint, const std::array<QPointF, 4>& fill,
                                  const Rgba& fillColour, const Label* label,
                                  const std::vector<QPointF>& outline, const Rgba& outlineColour) {
    int level = floor_;
    for (const auto& [box, at] : placed_)
        if (at >= level && overlaps(box, footprint)) level = at + 1;
    placed_.emplace_back(footprint, level);
    levelOfEach_.push_back(level);
    Level& L = levelAt(level);
    for (const QPointF& p : fill) {
        L.fillVerts.push_back(float(p.x()));
        L.fillVerts.push_back(float(p.y()));
        push(L.fillColours, fillColour);
    }
    if (label) {
        // The quad's corners in the order a single label is drawn, the
        // image's first row at the low y.
        const QRectF& d = label->dest;
        const QRectF& t = label->texels;
        const float corners[4][4] = {{float(d.left()), float(d.bottom()), float(t.left()), float(t.bottom())},
                                     {float(d.right()), float(d.bottom()), float(t.right()), float(t.bottom())},
                                     {float(d.right()), float(d.top()), float(t.right()), float(t.top())},
                                     {float(d.left()), float(d.top()), float(t.left()), float(t.top())}};
        std::vector<float>& to = L.labelVerts[label->texture];
        for (const auto& c : corners) {
            to.insert(to.end(), c, c + 4);
            push(to, label->colour);
        }
    }
    for (const QPointF& p : outline) {
        L.lineVerts.push_back(float(p.x()));
        L.lineVerts.push_back(float(p.y()));
        push(L.lineColours, outlineColour);
    }
}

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
    for (const Level& L : levels_)
        n += int(!L.fillVerts.empty()) + int(L.labelVerts.size()) + int(!L.lineVerts.empty());
    return n;
}

void KlOutputsMapBatches::draw(QOpenGLFunctions_2_1& gl, double sx, double sy,
                               const std::function<void(int)>& barrier) const {
    auto arrays = [&gl](bool on) {
        for (GLenum a : {GL_VERTEX_ARRAY, GL_COLOR_ARRAY}) on ? gl.glEnableClientState(a) : gl.glDisableClientState(a);
    };
    for (const Level& L : levels_) {
        if (L.barrier >= 0) {
            if (barrier) barrier(L.barrier);
            continue;
        }
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        arrays(true);
        if (!L.fillVerts.empty()) {
            gl.glVertexPointer(2, GL_FLOAT, 0, L.fillVerts.data());
            gl.glColorPointer(4, GL_FLOAT, 0, L.fillColours.data());
            gl.glDrawArrays(GL_QUADS, 0, GLsizei(L.fillVerts.size() / 2));
        }
        if (!L.labelVerts.empty()) {
            // Labels are drawn at their own pixel size: the world scale comes
            // off the model-view.
            gl.glPushMatrix();
            gl.glScalef(float(1 / sx), float(1 / sy), 1);
            gl.glEnable(GL_TEXTURE_RECTANGLE_ARB);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glClientActiveTexture(GL_TEXTURE0);
            gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            for (const auto& [texture, verts] : L.labelVerts) {
                gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
                gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_LEVEL, 0);
                gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                const GLsizei stride = 8 * sizeof(float);
                gl.glVertexPointer(2, GL_FLOAT, stride, verts.data());
                gl.glTexCoordPointer(2, GL_FLOAT, stride, verts.data() + 2);
                gl.glColorPointer(4, GL_FLOAT, stride, verts.data() + 4);
                gl.glDrawArrays(GL_QUADS, 0, GLsizei(verts.size() / 8));
            }
            gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            gl.glDisable(GL_TEXTURE_RECTANGLE_ARB);
            gl.glPopMatrix();
        }
        if (!L.lineVerts.empty()) {
            gl.glDisable(GL_LINE_STIPPLE);
            gl.glVertexPointer(2, GL_FLOAT, 0, L.lineVerts.data());
            gl.glColorPointer(4, GL_FLOAT, 0, L.lineColours.data());
            gl.glDrawArrays(GL_LINES, 0, GLsizei(L.lineVerts.size() / 2));
        }
        arrays(false);
    }
}
