#pragma once

#include "outputs/map/MapTypeDrawable.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>

class MixItemView;
class MixRectangle;

// One mix or output as the outputs maps show it: value copies of the mix's
// world geometry and colour, taken when the panel fills its rows, and one
// drawable for the Outputs and Mixes main maps (types 0 and 2) and another
// for the selected-output map (type 1), so that one item can be on both of
// the Outputs tab's maps at once. Nothing here follows the mix by itself.
//
// The row of the mix list that shows the mix is the panel's widget; the
// item keeps what the maps read of it (its mix index, whether it is a member
// of the multi-mix being edited, and its name text). Main thread only.
class KlOutputsMapViewItem {
public:
    KlOutputsMapViewItem();
    ~KlOutputsMapViewItem();
    KlOutputsMapViewItem(const KlOutputsMapViewItem&) = delete;
    KlOutputsMapViewItem& operator=(const KlOutputsMapViewItem&) = delete;

    // Copies, in this order, the colour id, custom colour and its switch, the
    // parent's world rectangle (zero without a parent), the rectangle, world
    // rectangle, world bounds, offset, world corners, the output flag, the
    // flip-screen flag and the screen orientation; and the row's mix index
    // and name. Labels are made separately (updateStrings).
    void fillFromMix(MixRectangle& mix);

    QRectF mix_rect() const { return mix_rect_; }
    void setMix_rect(const QRectF& r) { mix_rect_ = r; }
    QRectF mix_worldrect() const { return mix_worldrect_; }
    void setMix_worldrect(const QRectF& r) { mix_worldrect_ = r; }
    QRectF mix_parent_worldrect() const { return mix_parent_worldrect_; }
    void setMix_parent_worldrect(const QRectF& r) { mix_parent_worldrect_ = r; }
    QRectF mix_world_bounds() const { return mix_world_bounds_; }
    void setMix_world_bounds(const QRectF& r) { mix_world_bounds_ = r; }
    QPointF mix_offset() const { return mix_offset_; }
    void setMix_offset(QPointF p) { mix_offset_ = p; }
    const QPointF* mix_worldVerts() const { return mix_worldVerts_.data(); }
    void setMix_worldVerts(const QPointF* verts);
    bool mix_flip_screen() const { return mix_flip_screen_; }
    void setMix_flip_screen(bool on) { mix_flip_screen_ = on; }
    // 0 none, 1 mirrored left-right, 2 top-bottom, 3 both.
    int mix_orientation() const { return mix_orientation_; }
    void setMix_orientation(int v) { mix_orientation_ = v; }
    int unique_ui_color_id() const { return unique_ui_color_id_; }
    void setUnique_ui_color_id(int id) { unique_ui_color_id_ = id; }
    QColor customColor() const { return customColor_; }
    void setCustomColor(const QColor& c) { customColor_ = c; }
    bool customColorEnable() const { return customColorEnable_; }
    void setCustomColorEnable(bool on) { customColorEnable_ = on; }
    bool isOutput() const { return isOutput_; }
    void setIsOutput(bool on) { isOutput_ = on; }
    QSizeF basePixelSize() const { return basePixelSize_; }
    void setBasePixelSize(QSizeF s) { basePixelSize_ = s; }

    // What the maps read of the item's row.
    MixItemView* mixItemView() const { return mixItemView_; }
    void setMixItemView(MixItemView* row) { mixItemView_ = row; }
    int mixIndex() const { return mixIndex_; }
    void setMixIndex(int index) { mixIndex_ = index; }
    bool isMultiMixMember() const { return isMultiMixMember_; }
    void setIsMultiMixMember(bool on) { isMultiMixMember_ = on; }
    QString toName() const { return toName_; }
    void setToName(const QString& name) { toName_ = name; }

    // The drawable of map type 1 for 1, the other one for any other type;
    // made on first use.
    MapTypeDrawable& drawable(int mapType);
    // The drawable if it exists, else null.
    const MapTypeDrawable* existingDrawable(int mapType) const;
    const QPointF* drawable_worldVerts(int mapType);
    void setDrawable_worldVerts(const QPointF* verts, int mapType);
    // The zero rectangle while the drawable does not exist.
    QRectF drawableBounds(int mapType) const;
    void setDrawableBounds(const QRectF& r, int mapType);
    QRectF drawable_mix_worldrect(int mapType) const;
    void setDrawable_mix_worldrect(const QRectF& r, int mapType);
    int didDraw(int mapType) const;
    void setDidDraw(int v, int mapType);
    QSizeF zoomedPixelSize(int mapType) const;
    GLStringUnscaled* nameGLString(int mapType) const;

    // basePixelSize = size; the map's drawable zoomedPixelSize = size x zoom.
    void setPixelSizes(QSizeF size, double zoom, int mapType);
    // Renders the name on both drawables: the main maps' label at
    // `rotation` degrees, the selected-output map's upright.
    void updateStrings(const QColor& bgColor, float rotation);
    // The point (drawable coordinates) in the item's own source pixels from
    // corner 0; `isInside` says whether the point hits what the map last drew.
    QPointF pixelForMousePt(QPointF point, bool* isInside, int mapType) const;

    // "KlOutputsMapViewItem <colour id>".
    QString description() const;

private:
    QRectF mix_rect_;
    QRectF mix_worldrect_;
    QRectF mix_parent_worldrect_;
    QRectF mix_world_bounds_;
    QPointF mix_offset_;
    std::array<QPointF, 4> mix_worldVerts_{};
    bool mix_flip_screen_ = false;
    int mix_orientation_ = 0;
    int unique_ui_color_id_ = 0;
    QColor customColor_;
    bool customColorEnable_ = false;
    bool isOutput_ = false;
    QSizeF basePixelSize_;
    std::unique_ptr<MapTypeDrawable> drawable_;
    std::unique_ptr<MapTypeDrawable> drawableSelOutput_;
    MixItemView* mixItemView_ = nullptr;  // the panel's row widget, not owned
    int mixIndex_ = 0;
    bool isMultiMixMember_ = false;
    QString toName_;
};
