/*
 * Stores a map item's corner points, creates its name label the first time it is asked for, and
 * converts rectangles into drawable coordinates.
 */
#include "outputs/map/MapTypeDrawable.h"

#include <algorithm>

// Reads exactly four points, so `verts` must point to at least that many.
void MapTypeDrawable::setDrawable_worldVerts(const QPointF* verts) {
    std::copy(verts, verts + 4, drawable_worldVerts_.begin());
}

GLStringUnscaled& MapTypeDrawable::ensureNameGLString() {
    if (!nameGLString_) nameGLString_ = std::make_unique<GLStringUnscaled>();
    return *nameGLString_;
}

QRectF drawableRect(const QRectF& rect, QPointF offset, QSizeF originScale, QSizeF sizeScale) {
    return {offset.x() + originScale.width() * rect.x(), offset.y() + originScale.height() * rect.y(),
            sizeScale.width() * rect.width(), sizeScale.height() * rect.height()};
}
