#pragma once

#include <QRect>
#include <QRectF>

#include <cstdint>
#include <functional>

class QOpenGLFunctions_2_1;

// The canvas's overview map as a picture: drawn into a texture when the
// scene was rebuilt or the map's layout changed, and copied pixel for pixel
// into the frame otherwise, so that a frame that only scrolled does not draw
// every fixture a second time. The copy is exact (nearest texels, no
// blending), so the frame shows what drawing the map directly shows. Main
// thread, inside the canvas's GL drawing; the GL objects live as long as the
// canvas's context.
class OmPixelMapOverviewCache {
public:
    // What the picture depends on.
    struct Key {
        int generation = -1;
        // The fixtures' arrays swapped in.
        int fixtures = -1;
        // The map's area in the framebuffer (device pixels).
        QRect area;
        QRectF inner, bounds, adjBounds, meta, uni;
        bool operator==(const Key&) const = default;
    };

    // Paints the map into `area` of the bound framebuffer: through the
    // picture, painted again by `paint` when `key` differs from the last.
    // `paint` sets its viewports less the offset it is given. Answers false,
    // painting nothing, when no texture can be drawn into; the caller then
    // paints directly.
    bool draw(QOpenGLFunctions_2_1& gl, const Key& key, const std::function<void(QPoint offset)>& paint);
    // The next draw paints again.
    void invalidate() { key_ = Key(); }
    // What the picture was last painted for.
    const Key& key() const { return key_; }
    // How many times the picture was painted.
    int paintCount() const { return paintCount_; }

private:
    bool prepare(QOpenGLFunctions_2_1& gl, QSize size);
    void copyToFrame(QOpenGLFunctions_2_1& gl, const QRect& area);

    Key key_;
    uint32_t texture_ = 0;
    uint32_t framebuffer_ = 0;
    QSize size_;
    bool failed_ = false;
    int paintCount_ = 0;
};
