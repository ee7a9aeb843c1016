/*
 * Shows a pixel map source with its contexts and fixtures as a zoomable, scrollable GL canvas,
 * with an overview map in one corner. Zooming, resizing and showing go through updateContext,
 * which lays out the zoomed sizes and scroll ranges, and then calculateDrawableRects, which places
 * the contexts in document coordinates. drawScene times drawFrame, which compiles the display
 * lists again when needsFullRedraw_ is set or the view stands still, and replays them while it
 * moves. Lists, buried flags and fixture arrays share one index, the position in drawingOrder, so
 * they must be renewed together.
 */
#include "pixelmap/canvas/OmPixelMapView.h"

#include "graphics/ImageGeometry.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/canvas/PmCanvasHost.h"
#include "pixelmap/canvas/PmContextColours.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/canvas/PmFixtureDrawing.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "platform/ParallelWalk.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QSlider>
#include <QTimer>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QOpenGLFunctions_2_1>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace {

using Rgba = std::array<float, 4>;
constexpr Rgba kSelectionStroke{1.0f, 0.5696498f, 0.0126345f, 1.0f};
// Far more grid lines than any screen has pixels across.
constexpr double kMaxGridLines = 8192;

void setColour(QOpenGLFunctions_2_1& gl, const Rgba& c) { gl.glColor4f(c[0], c[1], c[2], c[3]); }

Rgba contextColour(int32_t uniqueId) {
    const QColor c = PmContextColours::forContext(uniqueId);
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// The colour with its largest component brought to k.
Rgba scaledTo(Rgba c, float k) {
    const float m = std::max({c[0], c[1], c[2]});
    // Black has no component to scale by and comes back as it is. With k at 0.5, a colour of 0.8,
    // 0.4, 0.2 is multiplied by 0.625 and becomes 0.5, 0.25, 0.125; alpha is left alone.
    if (m <= 0) return c;
    const float f = k / m;
    return {c[0] * f, c[1] * f, c[2] * f, c[3]};
}

// Corners are cut to whole units towards zero, so 12.7 is drawn at 12; fillQuad keeps the
// fractions.
void lineLoop(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    const float l = float(std::trunc(r.left()));
    const float t = float(std::trunc(r.top()));
    const float ri = float(std::trunc(r.right()));
    const float b = float(std::trunc(r.bottom()));
    gl.glBegin(GL_LINE_LOOP);
    gl.glVertex2f(l, b);
    gl.glVertex2f(l, t);
    gl.glVertex2f(ri, t);
    gl.glVertex2f(ri, b);
    gl.glEnd();
}

void fillQuad(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    gl.glBegin(GL_QUADS);
    gl.glVertex2f(float(r.left()), float(r.bottom()));
    gl.glVertex2f(float(r.left()), float(r.top()));
    gl.glVertex2f(float(r.right()), float(r.top()));
    gl.glVertex2f(float(r.right()), float(r.bottom()));
    gl.glEnd();
}

// The rectangle's greater y goes in as the bottom, so y grows downwards as in Qt's coordinates. It
// multiplies the current matrix, so an identity has to be loaded first.
void ortho(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    gl.glOrtho(r.left(), r.right(), r.bottom(), r.top(), -1, 1);
}

}  // namespace

OmPixelMapView::OmPixelMapView(PmCanvasHost* editor, QWidget* parent)
    : QAbstractScrollArea(parent), editor_(editor), backgrounds_(std::make_unique<PmContextBackgrounds>()) {
    // Neither callback sets needsFullRedraw_. With the view at rest, the frame they ask for finds
    // the same rectangle as the last one and rebuilds anyway.
    fixtures_ = std::make_unique<PmCanvasFixtures>(this, [this] {
        customNeedsDisplay_ = true;
        requestFrame();
    });
    backgrounds_->observeLanded([this](int32_t) {
        customNeedsDisplay_ = true;
        requestFrame();
    });
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    zoomSlider_ = new QSlider(Qt::Horizontal, this);
    zoomSlider_->setObjectName("zoomSlider");
    // Tenths of the square root of the zoom ratio: 1 .. 10.
    zoomSlider_->setRange(10, 100);
    zoomSlider_->setFixedWidth(120);
    // sliderUpdating_ is set while updateZoomSlider moves the handle, so that only other changes
    // of the value come back as a zoom. Position 25 is passed on as 2.5.
    QObject::connect(zoomSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (!sliderUpdating_) onSliderZoom(v / 10.0);
    });
    animateTimer_ = new QTimer(this);
    animateTimer_->setInterval(50);
    // Asks for a frame every 50 ms while the animation runs, and stops by itself once it ends or
    // the canvas is hidden; drawFrame starts it again.
    QObject::connect(animateTimer_, &QTimer::timeout, this, [this] {
        if (animator_.animating && isVisible())
            requestFrame();
        else
            animateTimer_->stop();
    });
}

OmPixelMapView::~OmPixelMapView() = default;

bool OmPixelMapView::viewportEvent(QEvent* event) {
    // Returning false hands the event on to the viewport widget. A resize taken this way does not
    // come through resizeEvent, so the layout is renewed here.
    if (GLScrollViewport::ownsEvent(event)) {
        if (event->type() == QEvent::Resize) viewportResized();
        return false;
    }
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        // A trackpad's touch is taken, so that its end arrives too and the
        // wheel goes back to notches; a touch screen's goes on to become
        // the mouse presses it makes.
        if (static_cast<QTouchEvent*>(event)->device()->type() == QInputDevice::DeviceType::TouchPad) {
            isTouchEventActive_ = true;
            event->accept();
            return true;
        }
        return QAbstractScrollArea::viewportEvent(event);
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        isTouchEventActive_ = false;
        return QAbstractScrollArea::viewportEvent(event);
    case QEvent::NativeGesture:
        nativeGesture(*static_cast<QNativeGestureEvent*>(event));
        return true;
    case QEvent::Leave:
        // What the window's info bar said of the map goes with the mouse.
        if (auto* window = dynamic_cast<ToolTipWindowProtocol*>(this->window()))
            if (!window->toolTipInfo(nullptr).isNull()) window->setToolTipInfo(QString(), QColor());
        viewport()->setCursor(Qt::ArrowCursor);
        cursorPixel_ = {-2, -2};
        return QAbstractScrollArea::viewportEvent(event);
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void OmPixelMapView::nativeGesture(const QNativeGestureEvent& event) {
    switch (event.gestureType()) {
    // Gestures set the same flag as touch events, so either kind of event marks the trackpad as in
    // use.
    case Qt::BeginNativeGesture:
        isTouchEventActive_ = true;
        break;
    case Qt::EndNativeGesture:
        isTouchEventActive_ = false;
        break;
    case Qt::ZoomNativeGesture:
        // A pinch zooms at once about the pointer; no animation runs after it.
        if (event.value() != 0) {
            allowAnimate(false);
            zoom(event.value(), false, false, true);
        }
        break;
    default:
        break;
    }
}

// The part of the document in view: the scroll values are its origin. These are logical pixels;
// drawFrame multiplies by dpr where GL needs device pixels.
QRectF OmPixelMapView::visibleDocRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(),
                  viewport()->width(), viewport()->height());
}

void OmPixelMapView::scrollToShow(const QRectF& rect) {
    // Shows as much of `rect` as fits, from its origin.
    horizontalScrollBar()->setValue(int(std::lround(rect.x())));
    // The scroll bars clamp to their ranges, so after a zoom the ranges must be renewed before
    // this is called, or a valid target is cut short.
    verticalScrollBar()->setValue(int(std::lround(rect.y())));
}

void OmPixelMapView::scrollRectToVisible(const QRectF& rect) {
    const QRectF vis = visibleDocRect();
    // Moves one axis by the least that shows the rectangle; one at least as long as the view is
    // aligned at its start. With a view from 100, 50 long, a rectangle 130 to 160 gives 110, one
    // 90 to 95 gives 90, and one 110 to 120 leaves 100.
    auto axis = [](double origin, double extent, double lo, double size) {
        if (size >= extent || lo < origin) return lo;
        if (lo + size > origin + extent) return lo + size - extent;
        return origin;
    };
    const double x = axis(vis.x(), vis.width(), rect.x(), rect.width());
    const double y = axis(vis.y(), vis.height(), rect.y(), rect.height());
    scrollToShow(QRectF(x, y, vis.width(), vis.height()));
}

// Turning animation off asks for a frame at once, so the animator runs again under the new
// setting; turning it on waits for the next frame.
void OmPixelMapView::allowAnimate(bool allow) {
    if (animator_.allowAnimate == allow) return;
    animator_.allowAnimate = allow;
    if (!allow) requestFrame();
}

void OmPixelMapView::updateZoomSlider() {
    // A viewport without width would make the ratio below a division by zero.
    if (viewport()->width() <= 0) return;
    const double r = geo_.fullsizeFrame.width() / viewport()->width();
    // The square root gives low zooms more of the slider's travel: a ratio of 16 shows as 4,
    // position 40. Ratios outside 1 to 100 skip the root and are clamped by the slider, so 0.5
    // gives 5 and ends at 10.
    const double shown = (r >= 1 && r <= 100) ? std::sqrt(r) : r;
    sliderUpdating_ = true;
    zoomSlider_->setValue(int(std::lround(shown * 10)));
    sliderUpdating_ = false;
}

void OmPixelMapView::onSliderZoom(double value) {
    allowAnimate(false);
    // Squaring undoes the root taken in updateZoomSlider: position 40 arrives as 4.0 and asks for
    // an absolute zoom of 16.
    zoom(value * value, true, true, false);
    updateContext();
}

// The base class is not called, so no pixels are shifted: the next frame draws the whole view from
// the new scroll values.
void OmPixelMapView::scrollContentsBy(int, int) {
    requestFrame();
}

// Before the first show there is no GL widget and the request is dropped; showEvent marks a full
// redraw when it makes one.
void OmPixelMapView::requestFrame() {
    if (gl_) gl_->update();
}

void OmPixelMapView::showEvent(QShowEvent* event) {
    // The GL widget replaces the plain viewport on the first show only. From then on viewport() is
    // this widget, and the layout below has to be computed from its size.
    if (!gl_) {
        gl_ = new OmPixelMapGLWidget(this);
        setViewport(gl_);
        // A trackpad's touches tell its scrolls from a wheel's notches.
        gl_->setAttribute(Qt::WA_AcceptTouchEvents);
        needsFullRedraw_ = true;
    }
    QAbstractScrollArea::showEvent(event);
    updateContext();
    calculateDrawableRects();
}

void OmPixelMapView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    viewportResized();
}

void OmPixelMapView::viewportResized() {
    zoomSlider_->move(6, std::max(0, viewport()->height() - zoomSlider_->sizeHint().height() - 6));
    // The viewport made in showEvent is a later sibling and would otherwise lie over the slider.
    zoomSlider_->raise();
    updateContext();
    calculateDrawableRects();
}

void OmPixelMapView::updateContext() {
    // Setting the scroll ranges can show or hide a scroll bar, which resizes the viewport and
    // leads back here; the nested call is dropped.
    if (updatingContext_) return;
    updatingContext_ = true;
    PixelMapModel& model = editor_->model();
    PixMapSource* src = model.currentPixMapSource();
    const auto& contexts = model.contextListForCurrentSource();
    // The union starts from the source at the origin and is widened by contexts that reach past
    // it: a source 100 wide with a context from -10 to 20 gives -10 to 100. Without a source the
    // start is a null rectangle, which united ignores.
    QRectF unionRect(0, 0, src ? src->source_width : 0, src ? src->source_height : 0);
    for (PmContext* c : contexts) unionRect = unionRect.united(c->source_rect());
    geo_.metaUnionRect = unionRect;
    geo_.contentSize = viewport()->size();
    geo_.visibleRect = visibleDocRect();
    geo_.update();

    const QRectF full = geo_.fullsizeFrame;
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setPageStep(viewport()->height());
    // What does not fit is what can be scrolled: a frame 1000 wide in a view of 400 gives 0 to
    // 600, and one that fits gives 0.
    horizontalScrollBar()->setRange(0, std::max(0, int(full.width()) - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, int(full.height()) - viewport()->height()));
    // Read a second time because a shrunken range may have clamped the scroll values since the
    // first reading.
    geo_.visibleRect = visibleDocRect();
    geo_.calculateMiniMapRect();

    const double z = geo_.realSourceZoomFactor;
    // The grid lists were compiled with line densities picked for the former zoom, so a new factor
    // makes them stale.
    if (src && (src->zoomedPixelSize.width() != z || src->zoomedPixelSize.height() != z)) {
        src->zoomedPixelSize = QSizeF(z, z);
        needsFullRedraw_ = true;
    }
    // Must come before calculateDrawableRects, which multiplies the contexts' cell counts by the
    // sizes set here.
    for (PmContext* c : contexts) c->setPixelSizes(PmFixtureGeometry::basePixelSizeFor(*c), z);
    customNeedsDisplay_ = true;
    updatingContext_ = false;
}

void OmPixelMapView::calculateDrawableRects() {
    geo_.calculateDrawableRects();
    PixMapSource* src = editor_->model().currentPixMapSource();
    const QSizeF s = src ? src->zoomedPixelSize : QSizeF(1, 1);
    const QRectF meta = geo_.drawableMetaRect;
    for (PmContext* c : editor_->model().contextListForCurrentSource()) {
        const QRectF sr = c->source_rect();
        const QSizeF z = c->zoomedPixelSize();
        // The origin scales with the source's pixels, the extent with the context's own cells. A
        // context at source x 10, with source pixels 4 wide and the map starting at 5, lands at
        // 45.
        c->setDrawableContextRect(QRectF(sr.x() * s.width() + meta.x(), sr.y() * s.height() + meta.y(),
                                         c->context_size().width() * z.width(),
                                         c->context_size().height() * z.height()));
    }
}

// Finds the document point a zoom is to hold still. The mouse's point counts if it is in view and
// tempForcePersistentFocusPt_ is unset, and it is then saved too, so this is more than a plain
// read. Over the overview map or outside the view the saved point serves instead.
QPointF OmPixelMapView::focusPt() {
    const QPointF local = viewport()->mapFromGlobal(QCursor::pos());
    const QRectF vis = visibleDocRect();
    const QPointF doc = local + vis.topLeft();
    if (geo_.miniMapRect.contains(doc)) return persistentFocusPt_ * geo_.zoomFactor;
    if (vis.contains(doc) && !tempForcePersistentFocusPt_) {
        savePersistentFocusPt(doc);
        mouseFocusPt_ = doc;
        return doc;
    }
    return persistentFocusPt_ * geo_.zoomFactor;
}

void OmPixelMapView::savePersistentFocusPt(QPointF point) {
    // Kept without the zoom so that it outlives a change of it: 300 saved at zoom 3 is stored as
    // 100 and read back as 500 at zoom 5.
    persistentFocusPt_ = point / geo_.zoomFactor;
}

// Changes the zoom and keeps the focus in place. The old focus, view and sizes have to be read
// before updateContext lays out the new zoom, because zoomScrollOrigin works from both states.
// isAbsolute makes amount a target instead of a step, and useMousePt lets the mouse choose the
// focus.
void OmPixelMapView::zoom(double amount, bool isSlider, bool isAbsolute, bool useMousePt) {
    tempForcePersistentFocusPt_ = !useMousePt;
    const double z = OmPixelMapGeometry::zoomTarget(amount, isAbsolute, geo_.zoomFactor);
    // Called while zoomFactor is still the old one, since focusPt multiplies or divides the saved
    // point by it.
    mouseFocusPt_ = focusPt();
    const QRectF vis = visibleDocRect();
    const double old = geo_.zoomFactor;
    geo_.zoomFactor = z;
    const double f0 = geo_.fullsizeFrame.height();
    const double d0 = geo_.drawableSizeWithMargins.height();
    updateContext();
    const QRectF nv = visibleDocRect();
    if (useMousePt || isSlider) {
        const QPointF origin = OmPixelMapGeometry::zoomScrollOrigin(
            mouseFocusPt_, vis, nv.size(), old, z, f0, d0, geo_.fullsizeFrame.height(),
            geo_.drawableSizeWithMargins.height());
        // updateContext has already set the new ranges, so the origin is not clamped to those of
        // the old zoom.
        scrollToShow(QRectF(origin, nv.size()));
        geo_.visibleRect = visibleDocRect();
        geo_.calculateMiniMapRect();
    }
    // A zoom that came from the slider leaves the handle where the user holds it.
    if (!isSlider) updateZoomSlider();
    calculateDrawableRects();
    // Taken again at the new zoom, and before the flag is dropped, so a zoom that ignores the
    // mouse does not save the mouse's point here.
    mouseFocusPt_ = focusPt();
    tempForcePersistentFocusPt_ = false;
    needsFullRedraw_ = true;
    customNeedsDisplay_ = true;
}

void OmPixelMapView::contextSizeChanged() {
    // Lays the new sizes out again at the zoom already shown.
    zoom(geo_.zoomFactor, true, true, false);
    // The layout the saved point belonged to is gone, so the middle of the view takes its place.
    savePersistentFocusPt(visibleDocRect().center());
}

void OmPixelMapView::selectionChanged() {
    const QRectF b = getSelectionBoundingBox();
    // An empty selection leaves the earlier focus as it is.
    if (b.width() > 0) savePersistentFocusPt(b.center());
    setNeedsFullRedraw();
}

QRectF OmPixelMapView::getSelectionBoundingBox() const {
    PmContext* sel = editor_->model().selectedContext();
    QRectF box;
    if (!sel) return box;
    const QRectF drawable = sel->drawableContextRect();
    const QSizeF size = sel->zoomedPixelSize();
    // A pixel's origin grows with its offset from the fixture's origin, so
    // the pixels at the least and greatest offsets bound the fixture: each
    // fixture costs its pixels' offsets, and an unturned fixture sharing its
    // pixels with the one before costs nothing (an import of a quarter of a
    // million fixtures selects them all).
    struct Extent {
        double x0, y0, x1, y1;
    };
    const auto& fixtures = sel->fixtures();
    // In pieces on several threads, each with a box of its own, joined in
    // order after.
    const int pieces = ParallelWalk::piecesFor(fixtures.size());
    std::vector<QRectF> boxes(static_cast<size_t>(pieces));
    ParallelWalk::run(fixtures.size(), pieces, [&](int index, size_t begin, size_t end) {
        QRectF& box = boxes[size_t(index)];
        // Remembers the last unturned extent within this piece. Only offsets are kept, so fixtures
        // at different positions can share it; a turned fixture neither uses nor replaces it.
        const std::vector<OmFixturePixel>* lastPixels = nullptr;
        Extent last{};
        for (size_t i = begin; i < end; ++i) {
            pmPrefetchAhead(fixtures, i, &PmFixture::prefetchFront);
            const auto& f = fixtures[i];
            if (!f->mSelected()) continue;
            const std::vector<OmFixturePixel>& pixels = f->pixels();
            const float rotation = f->mFreeRotation();
            Extent e{};
            if (rotation == 0 && &pixels == lastPixels) {
                e = last;
            } else if (!pixels.empty()) {
                // Degrees to radians, in float. A turn of 90 takes the offset (2, 0) to about (0,
                // 2).
                const float phi = rotation * 3.14159f / 180.0f;
                const float cs = std::cos(phi), sn = std::sin(phi);
                // Started inside out, so the first pixel sets all four sides.
                e = {INFINITY, INFINITY, -INFINITY, -INFINITY};
                for (const OmFixturePixel& pixel : pixels) {
                    double x = pixel.x, y = pixel.y;
                    if (rotation != 0) {
                        const float fx = float(x), fy = float(y);
                        x = fx * cs - fy * sn;
                        y = fx * sn + fy * cs;
                    }
                    e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
                    e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
                }
                if (rotation == 0) lastPixels = &pixels, last = e;
            }
            float minX = float(drawable.x() + drawable.width());
            float minY = float(drawable.y() + drawable.height());
            float maxX = 0, maxY = 0;
            if (!pixels.empty()) {
                const QPointF pos = f->mPosition();
                // Both ends are taken as whole pixels, from their origin to one pixel size
                // further. With the context at 100, pixels 10 wide, a position of 3 and offsets 0
                // to 4, the box runs from 130 to 180.
                for (const double lx : {e.x0, e.x1})
                    for (const double ly : {e.y0, e.y1}) {
                        const double ox = drawable.x() + size.width() * (pos.x() + lx);
                        const double oy = drawable.y() + size.height() * (pos.y() + ly);
                        minX = std::min({minX, float(ox), float(ox + size.width())});
                        minY = std::min({minY, float(oy), float(oy + size.height())});
                        maxX = std::max({maxX, float(ox), float(ox + size.width())});
                        maxY = std::max({maxY, float(oy), float(oy + size.height())});
                    }
            }
            const QRectF r(minX, minY, maxX - minX, maxY - minY);
            box = box.isNull() ? r : box.united(r);
        }
    });
    // Pieces without a selected fixture left a null box and add nothing.
    for (const QRectF& piece : boxes)
        if (!piece.isNull()) box = box.isNull() ? piece : box.united(piece);
    return box;
}

PmFixture* OmPixelMapView::fixtureAtPoint(QPointF docPoint, PmContext** context,
                                          bool* isMarginal) const {
    PixelMapModel& model = editor_->model();
    std::vector<PmContext*> order = model.contextListForCurrentSource();
    PmContext* sel = model.selectedContext();
    // Top of the drawing first: the selected context, then the others in
    // reverse drawing order.
    std::reverse(order.begin(), order.end());
    if (revealObscuredFixtures_) std::reverse(order.begin(), order.end());
    // The selected context is asked first even with revealObscuredFixtures_ set, where
    // drawingOrder puts it at the bottom.
    if (sel) {
        order.erase(std::remove(order.begin(), order.end(), sel), order.end());
        order.insert(order.begin(), sel);
    }
    for (PmContext* c : order) {
        // The selected context is tried even for a point outside its rectangle, as its fixtures
        // may run past it.
        if (!c->drawableContextRect().contains(docPoint) && c != sel) continue;
        const auto& fixtures = c->fixtures();
        // Walked from the last fixture to the first, so the later of two overlapping ones is
        // found. On a miss the result is null and `context` keeps what it held.
        for (auto it = fixtures.rbegin(); it != fixtures.rend(); ++it) {
            if (PmFixtureGeometry::hitTest(**it, docPoint, c, isMarginal)) {
                if (context) *context = c;
                return it->get();
            }
        }
    }
    return nullptr;
}

// Sets the flags only; no frame is asked for here.
void OmPixelMapView::setNeedsFullRedraw() {
    needsFullRedraw_ = true;
    customNeedsDisplay_ = true;
}

void OmPixelMapView::setRevealObscuredFixtures(bool v) {
    revealObscuredFixtures_ = v;
    // The flag reverses the drawing order, and the lists are indexed by that order, so they have
    // to be compiled again.
    setNeedsFullRedraw();
}

void OmPixelMapView::setDragSelectionBox(const QRectF& box) {
    dragSelectionBox_ = box;
    // The box is drawn straight into each frame, outside the lists, so no full redraw is marked.
    customNeedsDisplay_ = true;
}

// Draws the source's grid when `context` is null, else one context's fill and outline. Inner lines
// are drawn for the source and the selected context only. Calls are made while a list is being
// compiled, so the blending switched on here is recorded and takes effect at each replay.
void OmPixelMapView::drawGrid(QOpenGLFunctions_2_1& gl, const QRectF& rect, QSizeF cells,
                              QSizeF cellSize, const PmContext* context, const PmContext* selected,
                              bool drawTenths, bool drawOnes, const QRectF* visible) {
    const bool isSel = context && context == selected;
    const bool lines = !context || isSel;
    const double W = std::trunc(rect.width());
    const double H = std::trunc(rect.height());
    Rgba base{};
    if (!context) {
        gl.glColor4f(0.25f, 0.25f, 0.25f, 1);
        fillQuad(gl, rect);
    } else {
        base = contextColour(context->unique_id());
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glColor4f(base[0], base[1], base[2], fillAlpha(*context, selected));
        // A context with a background image gets no fill, which would cover the image;
        // buriedContexts counts fills by the same rule.
        if (!context->hasBgImage()) fillQuad(gl, rect);
    }
    // Only the lines in and around the view are drawn: a source may be tens
    // of thousands of pixels wide, and a context's cells finer still. The
    // lists are made again once a scroll comes to rest; the margin keeps the
    // grid under a scroll in progress.
    const QRectF near = visible ? visible->adjusted(-visible->width(), -visible->height(),
                                                    visible->width(), visible->height())
                                : rect;
    const auto lineNumbers = [](double origin, double step, double count, double from, double to,
                                int every, const auto& line) {
        // Written as a negation so that a NaN step is turned away along with zero and negative
        // ones.
        if (!(step > 0) || !std::isfinite(count)) return;
        const double first =
            std::ceil(std::max(0.0, std::floor((from - origin) / step)) / every) * every;
        const double last = std::min(count, std::ceil((to - origin) / step));
        // More lines than a view has pixels cannot be told apart.
        if (!(last >= first) || (last - first) / every > kMaxGridLines) return;
        for (double k = first; k <= last; k += every) line(float(origin + k * step));
    };
    auto walk = [&](int every) {
        lineNumbers(rect.x(), cellSize.width(), cells.width(), near.left(), near.right(), every,
                    [&](float x) {
                        gl.glBegin(GL_LINES);
                        gl.glVertex2f(x, float(rect.y()));
                        gl.glVertex2f(x, float(rect.y() + H));
                        gl.glEnd();
                    });
        lineNumbers(rect.y(), cellSize.height(), cells.height(), near.top(), near.bottom(), every,
                    [&](float y) {
                        gl.glBegin(GL_LINES);
                        gl.glVertex2f(float(rect.x()), y);
                        gl.glVertex2f(float(rect.x() + W), y);
                        gl.glEnd();
                    });
    };
    if (lines && drawOnes) {
        if (context) setColour(gl, scaledTo(base, 0.1f));
        else gl.glColor4f(0, 0, 0, 1);
        walk(1);
    }
    if (lines && drawTenths) {
        if (context) setColour(gl, scaledTo(base, 0.5f));
        else gl.glColor4f(0.35f, 0.35f, 0.35f, 1);
        walk(10);
    }
    if (!context) gl.glColor4f(0.5f, 0.5f, 0.5f, 1);
    else setColour(gl, scaledTo(base, isSel ? 0.6f : 0.4f));
    // Hundredths do not depend on the zoom and take the outline's colour.
    if (lines) walk(100);
    lineLoop(gl, rect);
}

// The opacity of a context's fill. drawGrid paints with it and buriedContexts reckons with it, so
// both must go on using this one function. The selected context is nearly opaque, and a little
// less so once its cells pass 40 in both directions over source pixels wider than 4.
float OmPixelMapView::fillAlpha(const PmContext& context, const PmContext* selected) const {
    if (&context != selected) return 0.35f;
    const QSizeF z = context.zoomedPixelSize();
    PixMapSource* src = editor_->model().currentPixMapSource();
    const bool fine =
        z.width() > 40 && z.height() > 40 && src && src->zoomedPixelSize.width() > 4.0;
    return fine ? 0.82f : 0.94f;
}

std::vector<char> OmPixelMapView::buriedContexts(const std::vector<PmContext*>& ctxs,
                                                 const PmContext* selected) const {
    // Under n translucent fills of alpha a that each cover all of it, a
    // context's own colour reaches the screen weakened to (1 - a)^n; its
    // outline is painted over by an opaque outline of the same rectangle.
    // Thousands of contexts laid on one rectangle cost seconds a frame to
    // fill in software: those whose share is below a quarter of a colour
    // step are left out. Only the grid: fixtures are always drawn (their
    // pixels may run past the rectangle), and those inside it sit under the
    // same fills as the grid.
    constexpr double kInvisible = 1.0 / 1024;
    // Fills looked at above each context: enough for any alpha drawn.
    constexpr size_t kLookAbove = 64;
    auto same = [](const QRectF& a, const QRectF& b) {
        return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() &&
               a.height() == b.height();
    };
    auto within = [](const QRectF& inner, const QRectF& outer) {
        return outer.left() <= inner.left() && outer.top() <= inner.top() &&
               inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
    };
    std::vector<char> buried(ctxs.size(), 0);
    // The last context has nothing above it and is never buried. Adding to k instead of
    // subtracting from the size keeps an empty list from wrapping round.
    for (size_t k = 0; k + 1 < ctxs.size(); ++k) {
        const PmContext& c = *ctxs[k];
        const QRectF rect = c.source_rect();
        double share = 1;
        bool outlined = false;
        for (size_t j = k + 1; j < ctxs.size() && j <= k + kLookAbove; ++j) {
            const PmContext& above = *ctxs[j];
            const QRectF r = above.source_rect();
            // Fills multiply: sixteen unselected ones at 0.35 leave about 0.00102, just over the
            // limit, and the seventeenth brings it to about 0.00066. A context with a background
            // image paints no fill and takes nothing away, though its outline still counts below.
            if (!above.hasBgImage() && within(rect, r)) share *= 1.0 - fillAlpha(above, selected);
            outlined = outlined || same(rect, r);
            if (share < kInvisible && outlined) {
                buried[k] = 1;
                break;
            }
        }
    }
    return buried;
}

// Contexts from bottom to top, the selected one last and so uppermost. With
// revealObscuredFixtures_ the whole order is turned round, which puts the selected one at the
// bottom.
std::vector<PmContext*> OmPixelMapView::drawingOrder() {
    PixelMapModel& model = editor_->model();
    std::vector<PmContext*> ctxs = model.contextListForCurrentSource();
    if (PmContext* sel = model.selectedContext()) {
        auto it = std::find(ctxs.begin(), ctxs.end(), sel);
        if (it != ctxs.end()) {
            ctxs.erase(it);
            ctxs.push_back(sel);
        }
    }
    if (revealObscuredFixtures_) std::reverse(ctxs.begin(), ctxs.end());
    return ctxs;
}

void OmPixelMapView::drawContexts(QOpenGLFunctions_2_1& gl, const QRectF* visible, bool overview) {
    // The count is that of the last rebuild, not the model's present one, so a replay stays within
    // the lists and arrays that exist. Each grid is followed at once by its fixtures, so a context
    // above covers both.
    for (size_t k = 0; k < drawnContexts_; ++k) {
        if (!buried_[k]) gl.glCallList(gridLists_[k]);
        if (overview)
            fixtures_->drawOverview(gl, k);
        else
            fixtures_->draw(gl, k, visible);
    }
}

void OmPixelMapView::rebuildLists(QOpenGLFunctions_2_1& gl, const QRectF* visible) {
    // Also serves as the generation in the overview's key, so each rebuild makes that picture
    // stale.
    ++rebuildCount_;
    // Cleared at the start because drawBackgrounds, further down, may set it again for the next
    // frame.
    needsFullRedraw_ = false;
    if (!displaylist_) displaylist_ = gl.glGenLists(1);
    if (!bgImgDisplayList_) bgImgDisplayList_ = gl.glGenLists(1);
    PixelMapModel& model = editor_->model();
    PixMapSource* src = model.currentPixMapSource();
    PmContext* sel = model.selectedContext();

    // Compiled and drawn in one go, as this frame needs it too. It resets the modelview matrix but
    // leaves the projection alone, so the same list serves both the scene and the overview.
    gl.glNewList(displaylist_, GL_COMPILE_AND_EXECUTE);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_DEPTH_TEST);
    if (src) {
        const double zw = src->zoomedPixelSize.width();
        // The source's cells are single pixels. At a zoom of 2 the tenths and hundredths are
        // drawn, and above 3 the single lines too.
        drawGrid(gl, QRectF(0, 0, src->source_width, src->source_height),
                 QSizeF(src->source_width, src->source_height), QSizeF(1, 1), nullptr, sel,
                 zw > 0.3, zw > 3.0, visible);
    }
    gl.glEndList();

    const std::vector<PmContext*> ctxs = drawingOrder();

    // Background images are drawn by their own code once they have a
    // texture; the list stays so that the order of layers is fixed.
    gl.glNewList(bgImgDisplayList_, GL_COMPILE_AND_EXECUTE);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glEndList();
    drawBackgrounds(gl, ctxs);

    // Lists are made as contexts come and kept for the next rebuilds while
    // their contexts stay; the driver holds what a list was compiled with
    // until the list goes, so the lists of contexts gone or buried let it go.
    keepGridLists(gl, ctxs.size());
    buried_ = buriedContexts(ctxs, sel);
    // Lists added just now start as unfilled.
    gridListsFilled_.resize(ctxs.size(), 0);
    for (size_t k = 0; k < ctxs.size(); ++k) {
        // A context newly buried still has a filled list and goes on, to have it compiled empty;
        // from the next rebuild on it is skipped here.
        if (buried_[k] && !gridListsFilled_[k]) continue;
        // Compiled without drawing: the grids have to alternate with the fixtures, which
        // drawContexts sees to once all are ready.
        gl.glNewList(gridLists_[k], GL_COMPILE);
        if (!buried_[k]) {
            PmContext* c = ctxs[k];
            const double zw = c->zoomedPixelSize().width();
            drawGrid(gl, c->source_rect(), c->context_size(), c->basePixelSize(), c, sel, zw > 0.3,
                     zw > 3.0, visible);
        }
        gl.glEndList();
        gridListsFilled_[k] = !buried_[k];
    }
    // Contexts whose fixtures did not change keep their arrays; a large
    // change is built off the main thread and shows once it lands, the
    // arrays there before drawn meanwhile.
    fixtures_->update(ctxs, sel);
    // Set only when lists, buried flags and fixtures match the new order, as drawContexts relies
    // on all three.
    drawnContexts_ = ctxs.size();
    drawContexts(gl, visible);
}

void OmPixelMapView::keepGridLists(QOpenGLFunctions_2_1& gl, size_t count) {
    while (gridLists_.size() < count) gridLists_.push_back(gl.glGenLists(1));
    // Enough lists were there or have just been added, so nothing is to be freed.
    if (gridLists_.size() == count) return;
    const size_t gone = gridLists_.size() - count;
    for (size_t k = count; k < gridLists_.size(); ++k) gl.glDeleteLists(gridLists_[k], 1);
    gridLists_.resize(count);
    // The flags can be fewer than the lists, as rebuildLists extends them only afterwards; the
    // smaller count keeps this from growing them.
    gridListsFilled_.resize(std::min(gridListsFilled_.size(), count));
    // What thousands of lists held sits in the freed memory of the heap.
    if (gone >= kGridListsReleased) WorkPool::run([] { ProcessHeap::release(); });
}

void OmPixelMapView::drawBackgrounds(QOpenGLFunctions_2_1& gl, const std::vector<PmContext*>& contexts) {
    std::vector<PmContext*> all;
    for (const auto& c : editor_->model().contextList()) all.push_back(c.get());
    backgrounds_->sync(all);
    // A background that came or went changes the grids' fills: the next
    // frame rebuilds them.
    if (backgrounds_->draw(gl, contexts)) customNeedsDisplay_ = needsFullRedraw_ = true;
}

void OmPixelMapView::drawScene(QOpenGLFunctions_2_1& gl, double dpr) {
    QElapsedTimer frameTime;
    frameTime.start();
    drawFrame(gl, dpr);
    // Milliseconds spent in the calls on this thread. glFlush does not wait for the driver, so
    // time still to be spent on the GPU is not in it.
    longestFrameMs_ = std::max(longestFrameMs_, frameTime.nsecsElapsed() / 1e6);
}

void OmPixelMapView::drawFrame(QOpenGLFunctions_2_1& gl, double dpr) {
    // Cleared before drawing, so that a background landing during this frame can ask for another.
    customNeedsDisplay_ = false;
    gl.glClearColor(0.15f, 0.15f, 0.15f, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const QRectF vis = visibleDocRect();
    // Comes before the animator, which is given the size of the rectangle computed here.
    calculateDrawableRects();
    const QRectF a = animator_.animateVisRect(vis, geo_.drawableMetaRect.size());
    // `a` is the rectangle really shown, which the animator may hold apart from the scroll
    // position. Equal to the last frame's, it means the view is at rest and the lists can be made
    // again around it; while it moves they are replayed.
    const bool same = a == lastVisRect_;
    lastVisRect_ = a;
    const QRectF meta = geo_.drawableMetaRect;
    const QRectF uni = geo_.metaUnionRect;
    // Guards the divisions by the union's and the map's sizes below.
    const bool drawable = uni.width() > 0 && uni.height() > 0 && meta.width() > 0 &&
                          meta.height() > 0 && vis.width() > 0 && vis.height() > 0;

    // Takes source pixels to document coordinates. With the map at 20 and 400 wide over a union of
    // 100, source x 10 lands at 60.
    auto sceneProjection = [&] {
        gl.glTranslatef(float(meta.x()), float(meta.y()), 0);
        gl.glScalef(float(meta.width() / uni.width()), float(meta.height() / uni.height()), 1);
    };
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glViewport(0, 0, int(vis.width() * dpr), int(vis.height() * dpr));
    if (drawable) {
        ortho(gl, a);
        sceneProjection();
        gl.glDisable(GL_LIGHTING);
        gl.glDisable(GL_DEPTH_TEST);
        // The part of the scene in view, in source pixels: fixtures beyond
        // it are not sent.
        const double sx = uni.width() / meta.width();
        const double sy = uni.height() / meta.height();
        // The inverse of sceneProjection: with the numbers above, a view starting at document x 60
        // starts at source x 10.
        const QRectF visible((a.x() - meta.x()) * sx, (a.y() - meta.y()) * sy, a.width() * sx, a.height() * sy);
        if (!displaylist_ || needsFullRedraw_ || same) {
            rebuildLists(gl, &visible);
        } else {
            ++replayCount_;
            gl.glCallList(displaylist_);
            gl.glCallList(bgImgDisplayList_);
            // Backgrounds are not held in a list, so a replay draws them afresh, at the same place
            // in the order as a rebuild does: over the source's grid and under the contexts.
            drawBackgrounds(gl, drawingOrder());
            drawContexts(gl, &visible);
        }
    }

    // The scene's scaling is dropped here; the frame and the selection box are given in document
    // coordinates.
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    ortho(gl, a);
    if (editor_->fixtureMode() != 1) {
        gl.glColor4f(0, 1, 0, 1);
        // Drawn one unit inside the view, as lines on its very edge could be clipped.
        lineLoop(gl, a.adjusted(1, 1, -1, -1));
    }
    if (dragSelectionBox_.width() != 0) {
        setColour(gl, kSelectionStroke);
        lineLoop(gl, dragSelectionBox_);
    }

    const int mw = geo_.miniWidth;
    const int mh = geo_.miniHeight;
    if (drawable && displaylist_ && mw > 0 && mh > 0) {
        // A GL viewport counts from the bottom, so this offset puts the map in the upper right
        // corner, 2 units from both edges.
        const QPoint o(int(vis.width() - mw - 2), int(vis.height() - mh - 2));
        auto device = [&](const QRectF& r) {
            return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
        };
        const QRectF adj = geo_.adjBounds;
        // Leaves a margin of a fortieth on each side: bounds 1000 wide become 1050.
        const QRectF b = adj.adjusted(-0.025 * adj.width(), -0.025 * adj.height(),
                                      0.025 * adj.width(), 0.025 * adj.height());
        // When the map does not fill the view, both sides shrink by the share it fills, which
        // keeps the proportions: a map 300 wide in a view of 600 halves them. Width is looked at
        // first, and height only if the width fills the view.
        QSizeF s = b.size();
        if (vis.width() > meta.width())
            s *= meta.width() / vis.width();
        else if (vis.height() > meta.height())
            s *= meta.height() / vis.height();
        const QRectF r = getCenteredRectNoScaling(b, s.width(), s.height());
        const QRectF r2f = getCenteredRectFloat(QRectF(o.x(), o.y(), mw, mh), r.width(), r.height());
        const QRectF r2(int(r2f.x()), int(r2f.y()), int(r2f.width()), int(r2f.height()));

        // The map itself, with every fixture: painted into its picture when
        // the scene or the map's layout changed, else copied from it.
        auto paintMap = [&](QPoint offset) {
            auto viewportTo = [&](const QRectF& area) {
                const QRect d = device(area);
                // Inside the picture the area's corner is at 0, 0, so the offset is taken off:
                // with the area at 600, 400, a viewport at 610, 410 moves to 10, 10. Painting
                // straight into the frame passes no offset.
                gl.glViewport(d.x() - offset.x(), d.y() - offset.y(), d.width(), d.height());
            };
            gl.glMatrixMode(GL_MODELVIEW);
            gl.glLoadIdentity();
            gl.glMatrixMode(GL_PROJECTION);
            gl.glLoadIdentity();
            viewportTo(QRectF(o.x(), o.y(), mw, mh));
            ortho(gl, b);
            gl.glColor4f(0.1f, 0.1f, 0.1f, 1);
            fillQuad(gl, b);
            // ortho multiplies, so the projection of the surrounding panel has to be cleared
            // first.
            gl.glLoadIdentity();
            viewportTo(r2);
            ortho(gl, b);
            gl.glColor4f(0, 0, 0, 1);
            fillQuad(gl, adj);
            sceneProjection();
            gl.glCallList(displaylist_);
            gl.glCallList(bgImgDisplayList_);
            // Without a visible rectangle the fixtures are not limited to those in view.
            drawContexts(gl, nullptr, true);
        };
        OmPixelMapOverviewCache::Key key;
        key.generation = rebuildCount_;
        key.fixtures = fixtures_->generation();
        // While fixtures are still being built the map keeps the picture it
        // has (drawing every fixture into it again costs the main thread
        // most of a second at millions of pixels), unless its layout
        // changed; it is painted again once they land.
        if (fixtures_->pending() && overview_.key().generation >= 0) {
            // A stored generation below 0 means there is no picture yet, or that it was
            // invalidated; the new counts then stand and it is painted even while fixtures are
            // pending.
            key.generation = overview_.key().generation;
            key.fixtures = overview_.key().fixtures;
        }
        key.area = device(QRectF(o.x(), o.y(), mw, mh));
        key.inner = r2;
        key.bounds = b;
        key.adjBounds = adj;
        key.meta = meta;
        key.uni = uni;
        // False means no texture could be drawn into, so the map is painted straight into the
        // frame instead.
        if (!overview_.draw(gl, key, paintMap)) paintMap(QPoint());

        // Both the copy and the direct painting leave the viewport and the matrices changed, so
        // they are set anew for the outlines.
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        const QRect d = device(r2);
        gl.glViewport(d.x(), d.y(), d.width(), d.height());
        ortho(gl, adj);
        gl.glColor4f(1, 1, 1, 1);
        lineLoop(gl, adj.adjusted(1, 1, -1, -1));
        setColour(gl, kSelectionStroke);
        QRectF box(vis.x(), std::max(adj.y(), vis.y()), vis.width(), vis.height());
        // The view's box is cut off at the map's top: a view from 0, 300 high, over bounds
        // starting at 40 gives a box from 40, 260 high.
        if (vis.y() < adj.y()) box.setHeight(vis.height() - (adj.y() - vis.y()));
        lineLoop(gl, box.adjusted(1, 1, -1, -1));
    }
    gl.glFlush();
    // Checked after drawing, since the animator ran during this frame; the timer then keeps frames
    // coming until the animation ends.
    if (animator_.animating && !animateTimer_->isActive()) animateTimer_->start();
}
