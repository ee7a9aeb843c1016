#pragma once

#include "graphics/GLStringUnscaled.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <memory>

// One map item's geometry on one kind of map, in the drawable coordinates of
// that map (points of its full-size document, y down), with the name label
// drawn there. Main thread only.
class MapTypeDrawable {
public:
    // 0 not drawn in the last frame, 1 drawn, 2 drawn as a child or sibling of
    // the selected output (selected-output map only).
    int didDraw() const { return didDraw_; }
    void setDidDraw(int v) { didDraw_ = v; }
    // One source pixel in drawable coordinates.
    QSizeF zoomedPixelSize() const { return zoomedPixelSize_; }
    void setZoomedPixelSize(QSizeF s) { zoomedPixelSize_ = s; }
    QRectF drawable_mix_worldrect() const { return drawable_mix_worldrect_; }
    void setDrawable_mix_worldrect(const QRectF& r) { drawable_mix_worldrect_ = r; }
    QRectF drawableBounds() const { return drawableBounds_; }
    void setDrawableBounds(const QRectF& r) { drawableBounds_ = r; }
    const std::array<QPointF, 4>& drawable_worldVerts() const { return drawable_worldVerts_; }
    void setDrawable_worldVerts(const QPointF* verts);
    // Null until the first updateStrings of its item.
    GLStringUnscaled* nameGLString() const { return nameGLString_.get(); }
    GLStringUnscaled& ensureNameGLString();

private:
    int didDraw_ = 0;
    QSizeF zoomedPixelSize_;
    QRectF drawable_mix_worldrect_;
    QRectF drawableBounds_;
    std::array<QPointF, 4> drawable_worldVerts_{};
    std::unique_ptr<GLStringUnscaled> nameGLString_;
};

// offset + originScale x origin, sizeScale x size.
QRectF drawableRect(const QRectF& rect, QPointF offset, QSizeF originScale, QSizeF sizeScale);
