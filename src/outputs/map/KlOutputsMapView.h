#pragma once

#include "outputs/map/KlOutputsMapLayout.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class GLStringUnscaled;
class KlOutputsMapDelegate;
class KlOutputsMapGLWidget;
class KlOutputsMapViewItem;
class QOpenGLFunctions_2_1;
class HUDSlider;
class QTimer;

// An OpenGL map of the edited server's global surface with its mixes and
// outputs. Map type 0 is the Outputs tab's main map, 1 its selected-output
// map (only the selected output with its parent and its siblings or
// children), 2 the Mixes tab's map. The panel that owns the map is its
// delegate: it supplies the items, the selection and the union rectangle,
// and gets the presses on the surface.
//
// A compatibility-profile GL widget is the scroll area's viewport; the
// document (the full zoomed size) exists only as the scroll range, and
// document coordinates are the scroll offsets plus viewport coordinates, y
// down. Drawable coordinates (items) are document coordinates: the drawable
// meta rectangle's origin + realSourceZoomFactor x world coordinates. The
// surface and the items are compiled into two display lists; scrolling
// replays the item list and rebuilds only the surface list.
//
// The GL widget is made when the map is first shown. Main thread only.
class KlOutputsMapView : public QAbstractScrollArea {
public:
    explicit KlOutputsMapView(QWidget* parent = nullptr);
    ~KlOutputsMapView() override;

    // --- Set-up by the panel ------------------------------------------------------------
    int mapType() const { return layout_.mapType; }
    void setMapType(int type);
    KlOutputsMapDelegate* delegate() const { return delegate_; }
    void setDelegate(KlOutputsMapDelegate* delegate) { delegate_ = delegate; }
    int overlayViewMargin() const { return layout_.overlayViewMargin; }
    void setOverlayViewMargin(int margin) { layout_.overlayViewMargin = margin; }
    int editKeystoneWarpMode() const { return editKeystoneWarpMode_; }
    // The keystone corner handles of an item on the selected-output map, in
    // the order (x, y), (x, y + h), (x + w, y + h), (x + w, y): where the
    // keystone pulled the corners. Drawn, and picked within the size given.
    static constexpr double kKeystoneHandleSize = 16.0;
    static std::array<QPointF, 4> keystoneHandles(const KlOutputsMapViewItem& item);
    void setEditKeystoneWarpMode(int mode) { editKeystoneWarpMode_ = mode; }
    // The slider the map reads and moves (not owned); null for none.
    void setZoomSlider(HUDSlider* slider);
    HUDSlider* toZoomSlider() const { return toZoomSlider_; }

    // --- Layout and drawing ------------------------------------------------------------
    void updateContext();
    void calculateDrawableRects();
    void setNeedsFullRedraw();
    bool needsFullRedraw() const { return needsFullRedraw_; }
    // Asks the GL widget for a frame.
    void setNeedsDisplay();
    const KlOutputsMapLayout& layout() const { return layout_; }
    QRectF drawableMetaRect() const { return layout_.drawableMetaRect; }
    QSizeF zoomedSize() const { return layout_.zoomedSize; }
    float scaleFactorX() const { return layout_.scaleFactorX; }
    float scaleFactorY() const { return layout_.scaleFactorY; }
    QRectF metaUnionRect() const { return layout_.metaUnionRect; }
    QRectF fullsizeFrame() const { return layout_.fullsizeFrame; }
    QRectF miniMapRect() const { return layout_.miniMapRect; }
    QRectF titleRect() const { return titleRect_; }
    QRectF snapHelpRect() const { return snapHelpRect_; }
    // The visible part of the document.
    QRectF visibleRect() const;
    // The rectangle the last frame drew (it trails visibleRect while easing).
    QRectF animatedVisRect() const { return animatedVisRect_; }

    // Snap lines: rectangle strings in world coordinates, 1 wide or 1 high.
    QStringList snapLines() const { return snapLines_; }
    void setSnapLines(const QStringList& lines) { snapLines_ = lines; }
    QStringList snapParentLines() const { return snapParentLines_; }
    void setSnapParentLines(const QStringList& lines) { snapParentLines_ = lines; }
    QStringList snapOrangeLines() const { return snapOrangeLines_; }
    void setSnapOrangeLines(const QStringList& lines) { snapOrangeLines_ = lines; }
    void clearSnapLines();

    // Draws one frame into the current GL context (the viewport's).
    void drawRect(QOpenGLFunctions_2_1& gl);
    // Frames that compiled the item list, and frames that replayed it.
    int itemListBuilds() const { return itemListBuilds_; }
    int itemListReplays() const { return itemListReplays_; }
    // Draw calls of the item list as last built, and its batch levels.
    int itemListDraws() const { return itemListDraws_; }
    int itemListLevels() const { return itemListLevels_; }
    // Every item drawn on its own, strictly in order: the picture the shared
    // draws must give, for comparing them against it.
    void setItemsDrawnInOrder(bool on) { itemsDrawnInOrder_ = on; }
    // Label textures made so far (one holds every label).
    int labelTextureCount() const;
    // Label textures loaded since the map was made.
    int labelTextureLoads() const;

    // --- Navigation ----------------------------------------------------------------------
    void zoom(double value, bool isSlider, bool isAbsolute, bool useMousePt);
    double zoomFactor() const { return layout_.zoomFactor; }
    double realSourceZoomFactor() const { return layout_.realSourceZoomFactor; }
    void setRealSourceZoomFactor(double f);
    void onSliderZoom(double value);
    void updateZoomSlider();
    void contextSizeChanged();
    QPointF focusPt();
    void savePersistentFocusPt(QPointF point);
    QPointF persistentFocusPt() const { return persistentFocusPt_; }
    QRectF animateVisRect(const QRectF& rect) { return layout_.animateVisRect(rect); }
    bool allowAnimate() const { return layout_.allowAnimate; }
    void allowAnimate(bool on);
    bool isAnimating() const { return layout_.animatingVisibleRect; }
    void startAnimatingNudgeCountDown();
    int animatingNudgeCountDown() const { return animatingNudgeCountDown_; }
    void animateTimer();
    QPointF miniMapMousePt(QPointF p) const { return layout_.miniMapMousePt(p); }
    void focusOnMiniMap(QPointF p);
    // Scrolls so that the document rectangle's origin is at the window's.
    void scrollToOrigin(QPointF origin);

    // --- Mouse and cursor --------------------------------------------------------------
    bool isHandlingMouseDown() const { return isHandlingMouseDown_; }
    bool isTouchEventActive() const { return isTouchEventActive_; }
    bool miniMapMouseDown() const { return miniMapMouseDown_; }
    void resetMouseInfo() { miniMapMouseDown_ = false; }
    // Chooses the cursor for a document point (the pixel read-out over the
    // surface); `mouseMoved` keeps the cursor outside the visible rectangle.
    void setCursorForPoint(QPointF docPoint, bool mouseMoved);
    // The read-out texts of the last crosshair cursor ("x\ny"), empty when
    // the cursor was no crosshair.
    QString cursorWorldText() const { return cursorWorldText_; }
    QString cursorItemText() const { return cursorItemText_; }
    void resetViewCursor();

    KlOutputsMapGLWidget* glWidget() const { return gl_; }
    // Deletes the map's display lists and textures in the widget's context;
    // the widget calls it as it goes.
    void releaseGL(KlOutputsMapGLWidget* widget);

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The viewport took a new size (with the view, or as scroll bars come and go).
    void viewportResized();
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct GLState;
    struct ItemLook;
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    QPointF docPoint(QPointF viewportPoint) const;
    void drawItems(QOpenGLFunctions_2_1& gl, KlOutputsMapViewItem* sel);
    ItemLook itemLook(KlOutputsMapViewItem* item, KlOutputsMapViewItem* sel) const;
    void drawItem(QOpenGLFunctions_2_1& gl, const ItemLook& look);
    // What the item list holds, with footprints kept `margin` world units
    // apart; `nextPart` and `visible` as KlOutputsMapBatches::draw takes them.
    void drawItemList(QOpenGLFunctions_2_1& gl, double margin, int parts = 1,
                      const std::function<void()>& nextPart = {}, const QRectF* visible = nullptr);
    // What the overview map's picture depends on beside the item list.
    std::array<double, 22> overviewKey(const KlOutputsMapLayout& layout) const;
    // Draws the overview map into its texture; false when it can't.
    bool drawOverview(QOpenGLFunctions_2_1& gl);
    void drawItemText(QOpenGLFunctions_2_1& gl, KlOutputsMapViewItem* item, const float* multiplier,
                      const QPointF* verts);
    void drawUnscaled(QOpenGLFunctions_2_1& gl, GLStringUnscaled& label, uint32_t tex,
                      const QRectF& worldRect, const QPointF* worldVerts, int constraints,
                      const float* multiplier);
    void drawSnapLines(QOpenGLFunctions_2_1& gl, const QStringList& lines, bool isGreen);
    void drawSnapLineHelp(QOpenGLFunctions_2_1& gl, const QRectF& A);
    void drawTitle(QOpenGLFunctions_2_1& gl, const QRectF& A);
    void drawKeystoneHandles(QOpenGLFunctions_2_1& gl, const KlOutputsMapViewItem& sel);
    void drawMiniMap(QOpenGLFunctions_2_1& gl, const QRectF& V);
    void buildSurfaceList(QOpenGLFunctions_2_1& gl);
    std::vector<KlOutputsMapViewItem*> drawingOrder(KlOutputsMapViewItem* sel) const;
    int drawFlag(KlOutputsMapViewItem* item, KlOutputsMapViewItem* sel) const;

    KlOutputsMapLayout layout_;
    KlOutputsMapDelegate* delegate_ = nullptr;
    KlOutputsMapGLWidget* gl_ = nullptr;
    HUDSlider* toZoomSlider_ = nullptr;
    std::unique_ptr<GLState> glState_;
    QPointF mouseFocusPt_;
    QPointF persistentFocusPt_;
    bool tempForcePersistentFocusPt_ = false;
    bool miniMapMouseDown_ = false;
    QPointF miniMapMouseCurrPt_;
    bool isHandlingMouseDown_ = false;
    bool isTouchEventActive_ = false;
    bool needsFullRedraw_ = true;
    bool showingSnapLines_ = false;
    int editKeystoneWarpMode_ = 0;
    int animatingNudgeCountDown_ = 0;
    QTimer* animateTimer_ = nullptr;
    QRectF animatedVisRect_;
    QRectF titleRect_;
    QRectF snapHelpRect_;
    QStringList snapLines_, snapParentLines_, snapOrangeLines_;
    QString cursorWorldText_, cursorItemText_;
    int itemListBuilds_ = 0;
    int itemListReplays_ = 0;
    int itemListDraws_ = 0;
    int itemListLevels_ = 0;
    bool itemsDrawnInOrder_ = false;
};
