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
// of the items. Texturing stays on for the whole list: fills and outlines
// sample the opaque white block every label texture carries at its origin, so
// that the only state a level changes is the bound label texture. An item that needs its own GL state (stencil clipping, the
// selection's flip mark) is a barrier: drawn alone, after everything before
// it and before everything after it.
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

    // Texels of the white block at the origin of every label texture.
    static constexpr int kWhiteBlock = 4;

    KlOutputsMapBatches(double sx, double sy) : sx_(sx), sy_(sy) {}

    // `footprint`: world rectangle that holds everything the item draws.
    // `fill`: the quad in world units; `outline`: GL_LINES vertex pairs in
    // world units. They are kept at the view's scale (sx, sy).
    void addItem(const QRectF& footprint, const std::array<QPointF, 4>& fill, const Rgba& fillColour,
                 const Label* label, const std::vector<QPointF>& outline, const Rgba& outlineColour);
    // `id` is handed back to the barrier callback when it is drawn.
    void addBarrier(int id);

    // Draws all levels with the model-view at drawable origin x world scale;
    // `firstTexture` is any label texture (0 when there is none, and then
    // nothing is textured). Blending on, texturing off before and after.
    void draw(QOpenGLFunctions_2_1& gl, uint32_t firstTexture, const std::function<void(int)>& barrier) const;

    int levelCount() const { return int(levels_.size()); }
    // Draw calls draw makes (barriers not counted).
    int drawCount() const;
    // The level an added item went to, in order of adding (barriers too).
    const std::vector<int>& levelOfEach() const { return levelOfEach_; }

private:
    // Vertices x, y, s, t, r, g, b, a.
    struct Level {
        std::vector<float> fills;
        std::map<uint32_t, std::vector<float>> labels;
        std::vector<float> lines;
        int barrier = -1;
    };
    Level& levelAt(int index);
    void whiteVertex(std::vector<float>& to, const QPointF& world, const Rgba& colour) const;

    double sx_, sy_;
    std::vector<Level> levels_;
    // Footprints and levels of the items since the last barrier.
    std::vector<std::pair<QRectF, int>> placed_;
    int floor_ = 0;
    std::vector<int> levelOfEach_;
};
