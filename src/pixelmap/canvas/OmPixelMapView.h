#pragma once

#include "pixelmap/canvas/OmPixelMapGeometry.h"
#include "pixelmap/canvas/OmPixelMapOverviewCache.h"
#include "pixelmap/canvas/PmCanvasFixtures.h"

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <cstdint>

class OmPixelMapGLWidget;
class PmCanvasHost;
class PmContext;
class PmFixture;
class PmContextBackgrounds;
class QNativeGestureEvent;
class QOpenGLFunctions_2_1;
class QSlider;
class QTimer;

// The Pixel Map tab's canvas: every context of the current source laid over
// the source picture, with grids, fixtures, the rubber band and an overview
// map in the top-right corner. An OpenGL widget is the scroll area's
// viewport; document coordinates are the scroll offsets plus viewport
// coordinates, y growing downwards. The scene is compiled into display lists
// and replayed while only the view scrolls. Redraw is pull-based: setters mark
// customNeedsDisplay and the editor's timer asks for the frame. Main thread
// only.
class OmPixelMapView : public QAbstractScrollArea {
public:
    explicit OmPixelMapView(PmCanvasHost* editor, QWidget* parent = nullptr);
    ~OmPixelMapView() override;

    // Null until the canvas is first shown: a GL surface in a window switches
    // the whole window to GL composition, which a hidden tab must not force.
    OmPixelMapGLWidget* glWidget() const { return gl_; }
    // Asks for a frame when the canvas has its surface.
    void requestFrame();
    const OmPixelMapGeometry& geometryState() const { return geo_; }

    // Recomputes the layout from the current source and its contexts.
    void updateContext();
    void calculateDrawableRects();
    void zoom(double amount, bool isSlider, bool isAbsolute, bool useMousePt);
    double zoomFactor() const { return geo_.zoomFactor; }
    void contextSizeChanged();

    // The visible part of the document.
    QRectF visibleDocRect() const;
    // The whole zoomed document.
    QRectF documentBounds() const { return QRectF(QPointF(0, 0), geo_.fullsizeFrame.size()); }
    // Scrolls as little as needed to show `rect` (its origin when it is
    // larger than the view).
    void scrollRectToVisible(const QRectF& rect);
    // The next scroll may be drawn as an animation.
    void allowAnimate(bool allow);
    bool animating() const { return animator_.animating; }
    const OmPixelMapScrollAnimator& animator() const { return animator_; }
    // The rectangle the last frame drew.
    QRectF animatedVisRect() const { return lastVisRect_; }

    // The zoom slider shows the square root of the zoom ratio.
    QSlider* zoomSlider() const { return zoomSlider_; }
    // A trackpad touch or gesture is in progress.
    bool isTouchEventActive() const { return isTouchEventActive_; }
    void updateZoomSlider();
    void onSliderZoom(double value);
    // The cursor for a document point: crosshair with the source pixel (and
    // the selected context's pixel) over the map, hands over the overview.
    void setCursorFor(QPointF docPoint);
    // The text beside the crosshair ("x\ny", then the context pixel).
    QString cursorText() const { return cursorText_; }
    QPointF focusPt();
    void savePersistentFocusPt(QPointF point);
    QPointF persistentFocusPt() const { return persistentFocusPt_; }
    void selectionChanged();
    QRectF getSelectionBoundingBox() const;

    // The fixture under a document point: the selected context first, then
    // the others from the top of the drawing down; later fixtures lie on top.
    PmFixture* fixtureAtPoint(QPointF docPoint, PmContext** context = nullptr,
                              bool* isMarginal = nullptr) const;

    void setNeedsFullRedraw();
    // The contexts' background pictures and cameras.
    PmContextBackgrounds& backgrounds() { return *backgrounds_; }
    bool needsFullRedraw() const { return needsFullRedraw_; }
    bool customNeedsDisplay() const { return customNeedsDisplay_; }
    void setCustomNeedsDisplay(bool v) { customNeedsDisplay_ = v; }
    void setRevealObscuredFixtures(bool v);
    QRectF dragSelectionBox() const { return dragSelectionBox_; }
    void setDragSelectionBox(const QRectF& box);
    void setOverlayViewMargin(int margin) { geo_.overlayViewMargin = margin; }
    void resetMouseInfo() { miniMapMouseDown_ = false; }

    // Draws a frame into the current GL context (the viewport's).
    void drawScene(QOpenGLFunctions_2_1& gl, double devicePixelRatio);
    // How many frames rebuilt the display lists, and how many replayed them.
    int rebuildCount() const { return rebuildCount_; }
    // How many grid lists hold a grid: those of contexts neither gone nor
    // buried at the last rebuild.
    size_t gridsHeld() const {
        return size_t(std::count(gridListsFilled_.begin(), gridListsFilled_.end(), 1));
    }
    int replayCount() const { return replayCount_; }
    // The longest a frame took since the last reset (benchmarks of what a
    // frame costs the main thread).
    double longestFrameMs() const { return longestFrameMs_; }
    void resetLongestFrame() { longestFrameMs_ = 0; }
    // The fixtures' vertex arrays as drawn now (a large rebuild lands after
    // the frame that asked for it), and the overview map's picture (tests of
    // what a frame draws).
    const PmCanvasFixtures& fixtureBatch() const { return *fixtures_; }
    const OmPixelMapOverviewCache& overviewCache() const { return overview_; }

protected:
    bool viewportEvent(QEvent* event) override;
    // Trackpad pinches zoom; touches and gestures in progress are tracked.
    void nativeGesture(const QNativeGestureEvent& event);
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The viewport took a new size (with the view, or as scroll bars come and go).
    void viewportResized();
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The editor's menu, none over the overview map. Handled here rather
    // than by a filter on the viewport: the first show replaces the viewport.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scrollToShow(const QRectF& rect);
    void focusOnMiniMap();
    void drawGrid(QOpenGLFunctions_2_1& gl, const QRectF& rect, QSizeF cells, QSizeF cellSize,
                  const PmContext* context, const PmContext* selected, bool drawTenths,
                  bool drawOnes, const QRectF* visible);
    void drawFrame(QOpenGLFunctions_2_1& gl, double devicePixelRatio);
    void rebuildLists(QOpenGLFunctions_2_1& gl, const QRectF* visible);
    // The alpha of a context's fill.
    float fillAlpha(const PmContext& context, const PmContext* selected) const;
    // For contexts in drawing order, those that leave no trace on the screen
    // under the fills drawn over them.
    std::vector<char> buriedContexts(const std::vector<PmContext*>& ctxs,
                                     const PmContext* selected) const;
    // The current source's contexts in drawing order: the selected one last,
    // all reversed while obscured fixtures are revealed.
    std::vector<PmContext*> drawingOrder();
    // Each context's grid, then its fixtures (those reaching `visible`, in
    // source pixels; all when null), coarse where large for the overview.
    void drawContexts(QOpenGLFunctions_2_1& gl, const QRectF* visible, bool overview = false);

    // Grid lists for `count` contexts: the ones past them are deleted.
    void keepGridLists(QOpenGLFunctions_2_1& gl, size_t count);
    // Deleting at least this many lists hands the heap's free memory back.
    static constexpr size_t kGridListsReleased = 1000;

    // Draws the contexts' backgrounds under their grids and fixtures.
    void drawBackgrounds(QOpenGLFunctions_2_1& gl, const std::vector<PmContext*>& contexts);

    PmCanvasHost* editor_;
    OmPixelMapGLWidget* gl_ = nullptr;
    std::unique_ptr<PmContextBackgrounds> backgrounds_;
    OmPixelMapGeometry geo_;
    QPointF mouseFocusPt_;
    QPointF persistentFocusPt_;
    bool tempForcePersistentFocusPt_ = false;
    bool revealObscuredFixtures_ = false;
    bool miniMapMouseDown_ = false;
    QPointF miniMapMouseCurrPt_;
    QRectF dragSelectionBox_;
    bool customNeedsDisplay_ = false;
    bool needsFullRedraw_ = true;
    bool updatingContext_ = false;
    QRectF lastVisRect_;
    uint32_t displaylist_ = 0;
    uint32_t bgImgDisplayList_ = 0;
    // The contexts' grids, one list per context in drawing order; with their
    // fixtures they make up the contexts' layer.
    std::vector<uint32_t> gridLists_;
    // Per grid list: it holds a grid (an empty list holds nothing).
    std::vector<char> gridListsFilled_;
    size_t drawnContexts_ = 0;
    // Per context in drawing order: its grid is not drawn (see
    // buriedContexts).
    std::vector<char> buried_;
    std::unique_ptr<PmCanvasFixtures> fixtures_;
    OmPixelMapOverviewCache overview_;
    OmPixelMapScrollAnimator animator_;
    QTimer* animateTimer_ = nullptr;
    QSlider* zoomSlider_ = nullptr;
    bool isTouchEventActive_ = false;
    bool sliderUpdating_ = false;
    QString cursorText_;
    QPoint cursorPixel_{-2, -2};
    QPoint cursorContextPixel_{-2, -2};
    int cursorMode_ = -1;
    int rebuildCount_ = 0;
    int replayCount_ = 0;
    double longestFrameMs_ = 0;
};
