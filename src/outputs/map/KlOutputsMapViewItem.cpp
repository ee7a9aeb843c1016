/*
 * Copies a mix's geometry, colour and name into plain values and keeps what each map computes for
 * drawing apart from them, in separate drawables. Setters and label making create a drawable on
 * demand, while the const readers fall back to a default when there is none, so asking about a map
 * never allocates. Hit testing works backwards from the corners, bounds and pixel size stored for
 * that map type, so those must be set before its answer means anything.
 */
#include "outputs/map/KlOutputsMapViewItem.h"

#include "graphics/VertGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <algorithm>

KlOutputsMapViewItem::KlOutputsMapViewItem() = default;
KlOutputsMapViewItem::~KlOutputsMapViewItem() = default;

void KlOutputsMapViewItem::fillFromMix(MixRectangle& mix) {
    unique_ui_color_id_ = mix.unique_ui_color_id();
    customColor_ = mix.customColor();
    customColorEnable_ = mix.customColorEnable();
    // Cleared first so that refilling an item whose mix has lost its parent doesn't keep the old
    // rectangle.
    mix_parent_worldrect_ = QRectF();
    // Index 0 means no parent. A failed lookup, or a mix that names itself as parent, also leaves
    // the rectangle zero.
    if (mix.parent() != 0)
        if (MixRectangle* p = MixRectangle::mixRectangleAtIndex(int(mix.parent())); p && p != &mix)
            mix_parent_worldrect_ = p->worldrect();
    mix_rect_ = mix.rect();
    mix_worldrect_ = mix.worldrect();
    mix_world_bounds_ = mix.mix_world_bounds();
    mix_offset_ = mix.mix_offset();
    mix_worldVerts_ = mix.worldVerts();
    isOutput_ = mix.isOutput();
    mix_flip_screen_ = mix.flip_screen();
    mix_orientation_ = mix.screen_orientation();
    mixIndex_ = mix.mixIndex();
    toName_ = mix.name();
}

void KlOutputsMapViewItem::setMix_worldVerts(const QPointF* verts) {
    // Reads exactly four points, so the caller's array must hold at least that many.
    std::copy(verts, verts + 4, mix_worldVerts_.begin());
}

MapTypeDrawable& KlOutputsMapViewItem::drawable(int mapType) {
    // Types 0 and 2 land in the same slot, so a value stored for one replaces the other's.
    auto& slot = mapType == 1 ? drawableSelOutput_ : drawable_;
    if (!slot) slot = std::make_unique<MapTypeDrawable>();
    return *slot;
}

const MapTypeDrawable* KlOutputsMapViewItem::existingDrawable(int mapType) const {
    return mapType == 1 ? drawableSelOutput_.get() : drawable_.get();
}

const QPointF* KlOutputsMapViewItem::drawable_worldVerts(int mapType) {
    return drawable(mapType).drawable_worldVerts().data();
}

void KlOutputsMapViewItem::setDrawable_worldVerts(const QPointF* verts, int mapType) {
    drawable(mapType).setDrawable_worldVerts(verts);
}

QRectF KlOutputsMapViewItem::drawableBounds(int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    return d ? d->drawableBounds() : QRectF();
}

void KlOutputsMapViewItem::setDrawableBounds(const QRectF& r, int mapType) {
    drawable(mapType).setDrawableBounds(r);
}

QRectF KlOutputsMapViewItem::drawable_mix_worldrect(int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    return d ? d->drawable_mix_worldrect() : QRectF();
}

void KlOutputsMapViewItem::setDrawable_mix_worldrect(const QRectF& r, int mapType) {
    drawable(mapType).setDrawable_mix_worldrect(r);
}

int KlOutputsMapViewItem::didDraw(int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    // Without a drawable this reads as not drawn.
    return d ? d->didDraw() : 0;
}

void KlOutputsMapViewItem::setDidDraw(int v, int mapType) {
    drawable(mapType).setDidDraw(v);
}

QSizeF KlOutputsMapViewItem::zoomedPixelSize(int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    // A default QSizeF is -1 by -1, not zero, so check it before using it as a measure.
    return d ? d->zoomedPixelSize() : QSizeF();
}

GLStringUnscaled* KlOutputsMapViewItem::nameGLString(int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    return d ? d->nameGLString() : nullptr;
}

void KlOutputsMapViewItem::setPixelSizes(QSizeF size, double zoom, int mapType) {
    // The base size is kept once per item, whichever map sets it; only the zoomed size is per
    // drawable. A base of 3 at zoom 0.5 stores 1.5.
    basePixelSize_ = size;
    drawable(mapType).setZoomedPixelSize(size * zoom);
}

void KlOutputsMapViewItem::updateStrings(const QColor& bgColor, float rotation) {
    // These two types reach both drawables, since type 2 shares the one of type 0. The name must
    // already be set, as the labels render its current value.
    for (int mapType : {0, 1}) {
        GLStringUnscaled& label = drawable(mapType).ensureNameGLString();
        label.setAutosizeFont(true);
        label.updateWithString(toName_, bgColor, QColor(), mapType == 1 ? 0.0 : double(rotation));
    }
}

QPointF KlOutputsMapViewItem::pixelForMousePt(QPointF point, bool* isInside, int mapType) const {
    const MapTypeDrawable* d = existingDrawable(mapType);
    QRectF box;
    QPointF corners[4];
    if (mapType == 1) {
        // Map type 1 tests against the upright rectangle, whereas the other maps use the stored
        // corners, which need not be axis-aligned.
        box = d ? d->drawable_mix_worldrect() : QRectF();
        nsGetVertsFromRect(corners, box);
    } else if (d) {
        box = d->drawableBounds();
        std::copy(d->drawable_worldVerts().begin(), d->drawable_worldVerts().end(), corners);
    }
    if (isInside) {
        // A closed box: a zero-size item still catches its own point.
        const bool inBox = point.x() >= box.left() && point.x() <= box.right() &&
                           point.y() >= box.top() && point.y() <= box.bottom();
        *isInside = inBox && nsHitTest(corners, 4, box, point) && d && d->didDraw() != 0;
    }
    // Worked out even when the point misses or the caller passes no flag.
    const QPointF local = nsPointInRectangle(corners, point);
    const QSizeF z = d ? d->zoomedPixelSize() : QSizeF();
    // Dividing by the zoomed size of one pixel turns a distance into pixels: 30 along an axis at
    // 1.5 per pixel gives 20. A zero size yields 0 instead of a division by zero.
    return {z.width() != 0 ? local.x() / z.width() : 0.0,
            z.height() != 0 ? local.y() / z.height() : 0.0};
}

QString KlOutputsMapViewItem::description() const {
    return QStringLiteral("KlOutputsMapViewItem %1").arg(unique_ui_color_id_);
}
