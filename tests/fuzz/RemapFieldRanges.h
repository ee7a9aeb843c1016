#pragma once

// What an image-remap import may make: every place, size and corner of its
// screens is one the editor's fields take.
#include "imageremap/MultiScreenDocument.h"

#include <optional>

inline bool taken(MultiScreenDocument::Range range, double value) {
    return MultiScreenDocument::reader(range).take(QString(), value).ok;
}

// A screen's rectangles, centres, mode, vertices and its controls' limits as
// the editor's fields take them; a width or height of 0 stands for no
// rectangle.
inline bool inFieldRanges(const PlistNode& screen) {
    using Range = MultiScreenDocument::Range;
    for (const char* key : {"activeRect", "texRect"}) {
        if (!screen.contains(key)) continue;
        const QRectF r = MultiScreenDocument::rectFromNode(screen.value(key));
        if (!taken(Range::Place, r.x()) || !taken(Range::Place, r.y())) return false;
        for (const double side : {r.width(), r.height()})
            if (side != 0 && !taken(Range::Extent, side)) return false;
    }
    for (const char* key : {"tcentre", "pcentre"}) {
        if (!screen.contains(key)) continue;
        const QPointF p = MultiScreenDocument::pointFromNode(screen.value(key));
        if (!taken(Range::Place, p.x()) || !taken(Range::Place, p.y())) return false;
    }
    if (screen.contains("tmode") && !taken(Range::JoinMode, screen.doubleValue("tmode", -1)))
        return false;
    const PlistNode::Ptr controls = screen.value("controls");
    for (int i = 0; controls && i < controls->count(); ++i) {
        const PlistNode::Ptr control = controls->at(i);
        if (!control->contains("min_max")) continue;
        const QSizeF limits = MultiScreenDocument::sizeFromNode(control->value("min_max"));
        if (!taken(Range::Limit, limits.width()) || !taken(Range::Limit, limits.height()))
            return false;
    }
    const PlistNode::Ptr vertices = screen.value("vertices");
    for (int row = 0; vertices && row < vertices->count(); ++row) {
        const std::optional<MultiScreenVertex> v = MultiScreenDocument::vertexAt(screen, row);
        if (!v) return false;
        for (const float n : {v->x, v->y, v->u, v->v})
            if (!taken(Range::Place, n)) return false;
    }
    return true;
}
