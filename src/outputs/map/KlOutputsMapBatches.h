#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QOpenGLFunctions_2_1;

// The items of one outputs map gathered into a few large draws instead of a
// dozen GL calls each. Items are drawn in a given order and blend over one
// another, so only items whose footprints do not overlap may share a draw:
// each item goes to the first level after every earlier item it overlaps,
// and a level draws its fills, then its labels (one draw per label texture),
// then its outlines. Per pixel the order of what is blended stays the order
// of the items. Texturing is on for the labels only: a filtered texel for
// every pixel of a fill or outline costs more on a software rasteriser than
// turning texturing on and off twice per level. Fills and outlines still
// carry texels of the opaque white block every label texture holds at its
// origin, so that all draws share one vertex format. An item
// that hangs over the surface is clipped against the stencil the list marks
// once for the surface: its fill and outline are drawn inside, and after the
// level's outlines its red overhang and red label outside. An item that needs
// its own GL state (clipping against its parent, the selection's flip mark)
// is a barrier: drawn alone, after everything before it and before everything
// after it.
class KlOutputsMapBatches {
public:
    using Rgba = std::array<float, 4>;

    // A label quad in unscaled view units (relative to the drawable origin)
    // with its texels in the label texture.
    struct Label {
        uint32_t texture = 0;
        QRectF dest;
        QRectF texels;
        Rgba colour{1, 1, 1, 1};
    };

    // What an item that hangs over the surface draws outside it: a quad in
    // world units and its colour, and its label again in `labelColour`.
    struct Outside {
        std::array<QPointF, 4> quad;
        Rgba colour{};
        Rgba labelColour{};
    };

    // Texels of the white block at the origin of every label texture.
    static constexpr int kWhiteBlock = 4;

    KlOutputsMapBatches(double sx, double sy) : sx_(sx), sy_(sy) {}

    // `footprint`: world rectangle that holds everything the item draws.
    // `fill`: the quad in world units; `outline`: GL_LINES vertex pairs in
    // world units. They are kept at the view's scale (sx, sy). `outside`:
    // non-null for an item clipped to the surface's stencil.
    void addItem(const QRectF& footprint, const std::array<QPointF, 4>& fill, const Rgba& fillColour,
                 const Label* label, const std::vector<QPointF>& outline, const Rgba& outlineColour,
                 const Outside* outside = nullptr);
    // `id` is handed back to the barrier callback when it is drawn.
    void addBarrier(int id);

    // Draws all levels with the model-view at drawable origin x world scale;
    // `firstTexture` is any label texture (0 when there is none, and then
    // nothing is textured). Blending on, texturing off before and after.
    // Footprints are grown by `margin` world units on every side before they
    // are compared: a pixel of the target, since lines are a pixel wide at
    // any scale and the overview map draws the same items much smaller.
    // `nextPart`, when given, is called between levels `parts` - 1 times,
    // where the vertices drawn so far first reach the next share of all of
    // them: a caller flushes there so that the rasteriser starts on what came
    // before. `visible`, when given, leaves out the items wholly outside it.
    void draw(QOpenGLFunctions_2_1& gl, uint32_t firstTexture, const std::function<void(int)>& barrier,
              double margin = 0, int parts = 1, const std::function<void()>& nextPart = {},
              const QRectF* visible = nullptr) const;

    int levelCount(double margin = 0) const { return int(plan(margin).size()); }
    // Draw calls draw makes (barriers not counted).
    int drawCount(double margin = 0) const;
    // The level each added item goes to, in order of adding (barriers too).
    std::vector<int> levelOfEach(double margin = 0) const;
    bool empty() const { return entries_.empty(); }

private:
    // Vertices x, y, s, t, r, g, b, a.
    // The clipped kinds are drawn with the stencil test: fills and lines
    // inside the surface, `outside` and `outsideLabels` beyond it.
    struct Level {
        std::vector<float> fills, clippedFills;
        std::map<uint32_t, std::vector<float>> labels;
        std::vector<float> lines, clippedLines;
        std::vector<float> outside;
        std::map<uint32_t, std::vector<float>> outsideLabels;
        int barrier = -1;
    };
    // One item's vertices (or a barrier), merged into levels when drawn.
    struct Entry {
        QRectF footprint;
        Level part;
    };
    const std::vector<int>& assign(double margin) const;
    // The levels with the vertices of every item, or only of those that
    // reach into `visible` (world units).
    std::vector<Level> plan(double margin, const QRectF* visible = nullptr) const;
    void whiteVertex(std::vector<float>& to, const QPointF& world, const Rgba& colour) const;
    static void labelQuad(std::vector<float>& to, const Label& label, const Rgba& colour);

    double sx_, sy_;
    std::vector<Entry> entries_;
    // The level of each entry for `assignedMargin_`.
    mutable std::vector<int> assigned_;
    mutable double assignedMargin_ = 0;
};
