#pragma once

#include <QRectF>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLFunctions_2_1;

// The canvas's fixture pixels of one rebuild as vertex arrays, in the order
// they are drawn: runs of square pixels as quads, and each disc of a round
// pixel as a fan with the translation and x scale it is drawn under (so the
// GL transforms it exactly as a disc drawn on its own). Every item keeps its
// bounds, so that a frame draws only the items that reach the visible area,
// still in their order, and a frame that only scrolled costs what it shows.
// Of those, quads that cover no window pixel's centre are left out.
// Built on any one thread; drawn on the main thread, inside the canvas's GL
// drawing.
class PmFixtureBatch {
public:
    using Rgba = std::array<float, 4>;

    // Empties the batch, keeping its memory for the next rebuild.
    void clear();
    // Room for this many vertices: a large batch grown vertex by vertex is
    // copied over and over as it grows.
    void reserve(size_t vertices);
    // The items after this call belong to the next context; returns its index.
    int beginContext();
    int contextCount() const { return int(contextStarts_.size()); }

    // The colour of the vertices that follow (its alpha times the factor).
    void setColour(const Rgba& colour, float alphaFactor = 1);
    // A quad with the corners (l, t), (l, b), (r, b), (r, t).
    void quad(float l, float t, float r, float b);
    // Discs drawn about (tx, ty), x scaled by sx when `scaled`.
    void beginDisc(float tx, float ty, bool scaled, float sx);
    void disc(double radius, int slices);

    // Draws the items of `context` that reach `visible` (in the coordinates
    // of the vertices, none being null for all), in the model-view matrix.
    void draw(QOpenGLFunctions_2_1& gl, int context, const QRectF* visible);

    // The batch as a picture about `cells` cells along its longer side
    // shows it: a quad per cell that anything was drawn over, in the colour
    // of the last item drawn there (runs of one colour merged). For a small
    // picture of a batch of millions of pixels, which would cost a frame far
    // more to draw than it shows. Null when cancelled.
    std::shared_ptr<PmFixtureBatch> coarse(int cells,
                                           const std::atomic<bool>* cancel = nullptr) const;

    size_t vertexCount() const { return vertices_.size(); }
    // How many items the last draw sent (tests of the culling).
    int lastDrawnItems() const { return lastDrawnItems_; }
    // How many quads the last draw sent: quads covering no pixel's centre
    // in the window are not.
    int lastDrawnQuads() const { return lastDrawnQuads_; }

private:
    struct Vertex {
        float x, y;
        float r, g, b, a;
    };
    struct Item {
        bool fan;
        int32_t first;
        int32_t count;
        float tx, ty, sx;
        bool scaled;
        float x0, y0, x1, y1;
    };
    // Where vertices land in the window, when the transform only scales and
    // moves them.
    struct WindowMap {
        bool valid = false;
        double sx = 1, ox = 0, sy = 1, oy = 0;
        // Whether the quad at `q` may cover a window pixel's centre.
        bool mayCover(const Vertex* q) const;
    };
    static WindowMap windowMap(QOpenGLFunctions_2_1& gl);
    void addVertex(float x, float y);
    // Grows the last quad over (l, t, r, b) when they share an edge and
    // colour; answers whether it did.
    bool mergeWithLast(float l, float t, float r, float b);
    // Whether a quad lies too far from `item` to share its bounds.
    static bool farFrom(const Item& item, float l, float t, float r, float b);
    // Counts vertices drawn and flushes now and then (see kVerticesPerFlush).
    void sent(QOpenGLFunctions_2_1& gl, int64_t count);

    std::vector<Vertex> vertices_;
    std::vector<Item> items_;
    std::vector<uint32_t> indices_;
    std::vector<size_t> contextStarts_;
    Rgba colour_{0, 1, 1, 1};
    // The quad item still taking quads, or -1.
    long openQuads_ = -1;
    float discX_ = 0, discY_ = 0, discScale_ = 1;
    bool discScaled_ = false;
    int lastDrawnItems_ = 0;
    int lastDrawnQuads_ = 0;
    int64_t sentSinceFlush_ = 0;
};
