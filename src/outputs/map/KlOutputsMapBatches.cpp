/*
 * Collects map items as ready-made vertex arrays and merges them into as few draws as their
 * overlaps allow. Adding an item or a barrier appends an entry; assign gives each entry a level,
 * plan joins the vertices of each level, and draw walks the levels in order and issues the GL
 * calls. A vertex is eight floats in every array, so arrays are joined by plain appending. The
 * level numbers are cached, while the joined arrays are built anew for each plan.
 */
#include "outputs/map/KlOutputsMapBatches.h"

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

void KlOutputsMapBatches::whiteVertex(std::vector<float>& to, const QPointF& world, const Rgba& colour) const {
    // The centre of the white block, 2 texels in from each edge of a block of 4, so that linear
    // filtering would read white alone.
    constexpr float white = kWhiteBlock / 2.0f;
    // Scaled here because draw takes the world scale off the model-view; label rectangles arrive
    // in these units already.
    const float v[4] = {float(world.x() * sx_), float(world.y() * sy_), white, white};
    to.insert(to.end(), v, v + 4);
    push(to, colour);
}

void KlOutputsMapBatches::labelQuad(std::vector<float>& to, const Label& label, const Rgba& colour) {
    // The quad's corners in the order a single label is drawn, the image's
    // first row at the low y.
    const QRectF& d = label.dest;
    const QRectF& t = label.texels;
    const float corners[4][4] = {{float(d.left()), float(d.bottom()), float(t.left()), float(t.bottom())},
                                 {float(d.right()), float(d.bottom()), float(t.right()), float(t.bottom())},
                                 {float(d.right()), float(d.top()), float(t.right()), float(t.top())},
                                 {float(d.left()), float(d.top()), float(t.left()), float(t.top())}};
    for (const auto& c : corners) {
        to.insert(to.end(), c, c + 4);
        push(to, colour);
    }
}

void KlOutputsMapBatches::addItem(const QRectF& footprint, const std::array<QPointF, 4>& fill,
                                  const Rgba& fillColour, const Label* label,
                                  const std::vector<QPointF>& outline, const Rgba& outlineColour,
                                  const Outside* outside) {
    // The footprint stays in world units although the vertices are scaled, since assign and plan
    // compare footprints in world space.
    entries_.push_back(Entry{footprint, {}});
    Level& L = entries_.back().part;
    for (const QPointF& p : fill) whiteVertex(outside ? L.clippedFills : L.fills, p, fillColour);
    // The label goes in unclipped even when the item hangs over; the copy in outsideLabels is
    // drawn later over the part beyond the surface.
    if (label) labelQuad(L.labels[label->texture], *label, label->colour);
    for (const QPointF& p : outline) whiteVertex(outside ? L.clippedLines : L.lines, p, outlineColour);
    if (!outside) return;
    for (const QPointF& p : outside->quad) whiteVertex(L.outside, p, outside->colour);
    if (label) labelQuad(L.outsideLabels[label->texture], *label, outside->labelColour);
}

void KlOutputsMapBatches::addBarrier(int id) {
    // The footprint stays empty because a barrier is ordered against all entries, not by overlap.
    // The id must be 0 or more: a negative value marks an ordinary item.
    entries_.push_back(Entry{});
    entries_.back().part.barrier = id;
}

const std::vector<int>& KlOutputsMapBatches::assign(double margin) const {
    // Each item goes to the first level after every earlier item it
    // overlaps; a barrier gets a level of its own after everything so far.
    // Kept for the margin, as a view draws with one margin every frame.
    if (assigned_.size() == entries_.size() && assignedMargin_ == margin) return assigned_;
    assigned_.clear();
    std::vector<std::pair<QRectF, int>> placed;
    // The lowest level a new entry may take. It rises past each barrier, so that nothing added
    // later is drawn before it.
    int floor = 0;
    for (const Entry& e : entries_) {
        int level = floor;
        if (e.part.barrier >= 0) {
            // With items on levels 0 and 2 the barrier takes level 3 and the floor becomes 4. The
            // items placed so far can then be forgotten, as later entries start above them.
            for (const auto& entry : placed) level = std::max(level, entry.second + 1);
            placed.clear();
            floor = level + 1;
        } else {
            // Both boxes of a pair are grown, so two items need a gap of at least twice the margin
            // to share a level.
            const QRectF box = e.footprint.adjusted(-margin, -margin, margin, margin);
            // The result is one more than the highest level among the overlapped items, in
            // whatever order they are met: overlaps at levels 0 and 3 give level 4, and no overlap
            // leaves the floor.
            for (const auto& [other, at] : placed)
                if (at >= level && overlaps(other, box)) level = at + 1;
            placed.emplace_back(box, level);
        }
        assigned_.push_back(level);
    }
    assignedMargin_ = margin;
    return assigned_;
}

std::vector<KlOutputsMapBatches::Level> KlOutputsMapBatches::plan(double margin, const QRectF* visible) const {
    const std::vector<int>& assigned = assign(margin);
    std::vector<Level> levels;
    auto levelAt = [&levels](int index) -> Level& {
        // Growing the vector may move its levels, so a reference from levelAt holds only until a
        // call with a higher index.
        if (size_t(index) >= levels.size()) levels.resize(size_t(index) + 1);
        return levels[size_t(index)];
    };
    auto append = [](std::vector<float>& to, const std::vector<float>& from) {
        to.insert(to.end(), from.begin(), from.end());
    };
    for (size_t n = 0; n < entries_.size(); ++n) {
        const Entry& e = entries_[n];
        // Fetched before the visibility test, so a level whose items are all out of view still
        // exists, empty, and the numbering matches assign.
        Level& L = levelAt(assigned[n]);
        if (e.part.barrier >= 0) {
            L.barrier = e.part.barrier;
            continue;
        }
        // An item wholly outside what is in view draws nothing there.
        if (visible && !overlaps(e.footprint.adjusted(-margin, -margin, margin, margin), *visible)) continue;
        const Level& p = e.part;
        append(L.fills, p.fills);
        append(L.clippedFills, p.clippedFills);
        for (const auto& [texture, verts] : p.labels) append(L.labels[texture], verts);
        append(L.lines, p.lines);
        append(L.clippedLines, p.clippedLines);
        append(L.outside, p.outside);
        for (const auto& [texture, verts] : p.outsideLabels) append(L.outsideLabels[texture], verts);
    }
    return levels;
}

std::vector<int> KlOutputsMapBatches::levelOfEach(double margin) const {
    return assign(margin);
}

int KlOutputsMapBatches::drawCount(double margin) const {
    int n = 0;
    // Planned without a visible rectangle, so a draw that leaves out items may make fewer calls
    // than this.
    for (const Level& L : plan(margin))
        n += int(!L.fills.empty()) + int(!L.clippedFills.empty()) + int(L.labels.size()) + int(!L.lines.empty()) +
             int(!L.clippedLines.empty()) + int(!L.outside.empty()) + int(L.outsideLabels.size());
    return n;
}

void KlOutputsMapBatches::draw(QOpenGLFunctions_2_1& gl, uint32_t firstTexture,
                               const std::function<void(int)>& barrier, double margin, int parts,
                               const std::function<void()>& nextPart, const QRectF* visible) const {
    const std::vector<Level> levels = plan(margin, visible);
    auto vertices = [](const Level& L) {
        size_t n = L.fills.size() + L.clippedFills.size() + L.lines.size() + L.clippedLines.size() +
                   L.outside.size();
        for (const auto& [texture, verts] : L.labels) n += verts.size();
        for (const auto& [texture, verts] : L.outsideLabels) n += verts.size();
        return n;
    };
    size_t total = 0, drawn = 0;
    // Counted in floats rather than vertices; only the ratio of drawn to total matters below.
    for (const Level& L : levels) total += vertices(L);
    int part = 0;
    const bool textured = firstTexture != 0;
    constexpr GLsizei stride = 8 * sizeof(float);
    auto begin = [&] {
        // Everything is kept at the view's scale: the world scale comes off
        // the model-view.
        gl.glPushMatrix();
        gl.glScalef(float(1 / sx_), float(1 / sy_), 1);
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glDisable(GL_LINE_STIPPLE);
        // Every shape has one colour at all its vertices, so flat shading
        // gives the same pixels and spares the rasteriser the gradients.
        gl.glShadeModel(GL_FLAT);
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
        gl.glShadeModel(GL_SMOOTH);
        gl.glPopMatrix();
    };
    // Only labels are textured: sampling the white block costs every pixel
    // of the fills and outlines a filtered texel for the same colour.
    bool texturing = textured;
    auto setTexturing = [&](bool on) {
        if (!textured || on == texturing) return;
        texturing = on;
        if (on) gl.glEnable(GL_TEXTURE_RECTANGLE_ARB);
        else gl.glDisable(GL_TEXTURE_RECTANGLE_ARB);
    };
    auto drawArrays = [&](GLenum mode, const std::vector<float>& verts, bool label = false) {
        if (verts.empty()) return;
        setTexturing(label);
        // These are client-side pointers into the vector, which GL reads during glDrawArrays; the
        // levels live until draw returns.
        gl.glVertexPointer(2, GL_FLOAT, stride, verts.data());
        if (textured) gl.glTexCoordPointer(2, GL_FLOAT, stride, verts.data() + 2);
        gl.glColorPointer(4, GL_FLOAT, stride, verts.data() + 4);
        gl.glDrawArrays(mode, 0, GLsizei(verts.size() / 8));
    };
    begin();
    for (const Level& L : levels) {
        // The integer form of drawn / total >= (part + 1) / parts. With 1000 floats in 4 parts,
        // calls come before the first levels at which 250, 500 and 750 have been reached. One
        // level brings at most one call.
        if (nextPart && part + 1 < parts && drawn * size_t(parts) >= total * size_t(part + 1)) {
            ++part;
            nextPart();
        }
        drawn += vertices(L);
        if (L.barrier >= 0) {
            // The callback sets GL state of its own, so the shared state is taken down first and
            // set up again afterwards. As begin turns texturing on, the flag must be reset with
            // it.
            end();
            if (barrier) barrier(L.barrier);
            begin();
            texturing = textured;
            continue;
        }
        auto labels = [&](const std::map<uint32_t, std::vector<float>>& byTexture) {
            if (textured)
                for (const auto& [texture, verts] : byTexture) {
                    gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
                    drawArrays(GL_QUADS, verts, true);
                }
        };
        // The stencil holds 1 on the surface; writing to it is off.
        auto clipped = [&](GLenum func, auto draw) {
            gl.glEnable(GL_STENCIL_TEST);
            gl.glStencilFunc(func, 1, 0xFF);
            draw();
            gl.glDisable(GL_STENCIL_TEST);
        };
        drawArrays(GL_QUADS, L.fills);
        if (!L.clippedFills.empty()) clipped(GL_EQUAL, [&] { drawArrays(GL_QUADS, L.clippedFills); });
        labels(L.labels);
        drawArrays(GL_LINES, L.lines);
        if (!L.clippedLines.empty()) clipped(GL_EQUAL, [&] { drawArrays(GL_LINES, L.clippedLines); });
        // Comes after the outlines of the level, and the label follows the overhang quad because
        // it has to blend over it.
        if (!L.outside.empty())
            clipped(GL_NOTEQUAL, [&] {
                drawArrays(GL_QUADS, L.outside);
                labels(L.outsideLabels);
            });
    }
    end();
}
