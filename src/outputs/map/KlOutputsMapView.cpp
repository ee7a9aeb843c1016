// Layout, navigation, mouse and cursor of the outputs map; the frame itself
// is drawn in KlOutputsMapDrawing.cpp.

#include "outputs/map/KlOutputsMapView.h"

#include "hud/controls/HUDSlider.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/VNSCursorCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "outputs/map/KlOutputsMapDelegate.h"
#include "outputs/map/KlOutputsMapGLState.h"
#include "outputs/map/KlOutputsMapGLWidget.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/Kelo3DObject.h"
#include "outputs/model/MixRectangle.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// One layout at a time across all maps: laying out one map can resize
// another (they share the panel's splitter).
bool sUpdatingContext = false;

QPointF centre(const QRectF& r) {
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
}

}  // namespace

KlOutputsMapView::KlOutputsMapView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette p = palette();
    p.setColor(QPalette::Window, darkStrokeColor());
    setPalette(p);
    setAutoFillBackground(true);
    // Without tracking, moves would arrive only with a button held, and the coordinates beside the
    // cursor would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// A map that was never shown has no GL widget and so nothing to release. Otherwise the objects are
// released while both the view and the widget still exist, and only then is the link cut.
KlOutputsMapView::~KlOutputsMapView() {
    KlOutputsMapGLWidget* widget = gl_;
    if (!widget) return;
    releaseGL(widget);
    widget->forgetView();
}

// Marks the item list as stale but neither lays out nor asks for a frame; that is left to the
// caller.
void KlOutputsMapView::setMapType(int type) {
    if (layout_.mapType == type) return;
    layout_.mapType = type;
    titleRect_ = QRectF();
    needsFullRedraw_ = true;
}

void KlOutputsMapView::setZoomSlider(HUDSlider* slider) {
    toZoomSlider_ = slider;
    if (slider) slider->cell()->setNumberOfTickMarks(2);
}

bool KlOutputsMapView::viewportEvent(QEvent* event) {
    // Returning false hands the event on to the GL viewport itself. A resize then does not reach
    // the base class through this call, so the layout for the new size is started here.
    if (GLScrollViewport::ownsEvent(event)) {
        if (event->type() == QEvent::Resize) viewportResized();
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            // Seen here rather than by a filter on the viewport: the GL viewport
            // made at the first show replaces the one a filter could be put on.
            if (delegate_) delegate_->pointerCrossedMap(this);
            return QAbstractScrollArea::viewportEvent(event);
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            isTouchEventActive_ = true;
            return QAbstractScrollArea::viewportEvent(event);
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            isTouchEventActive_ = false;
            return QAbstractScrollArea::viewportEvent(event);
        case QEvent::NativeGesture: {
            auto* g = static_cast<QNativeGestureEvent*>(event);
            if (g->gestureType() == Qt::BeginNativeGesture) isTouchEventActive_ = true;
            if (g->gestureType() == Qt::EndNativeGesture) isTouchEventActive_ = false;
            // A value of zero is dropped because zoomTarget would take it as a step of 10%
            // inwards. On map type 1 zoom() returns at once, so there the gesture only reaches the
            // delegate.
            if (g->gestureType() == Qt::ZoomNativeGesture && g->value() != 0) {
                allowAnimate(false);
                if (layout_.mapType == 1 && delegate_) delegate_->doNotAllowMirrorSelection();
                zoom(g->value(), false, false, true);
            }
            return true;
        }
        default:
            return QAbstractScrollArea::viewportEvent(event);
    }
}

// The scroll bars hold the document origin, so this rectangle is in document coordinates and
// follows each scroll without further bookkeeping.
QRectF KlOutputsMapView::visibleRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value(), viewport()->width(),
                  viewport()->height());
}

QPointF KlOutputsMapView::docPoint(QPointF viewportPoint) const {
    return viewportPoint + visibleRect().topLeft();
}

// The scroll bars clamp to their range, so after a change of size updateContext must have set the
// new range before this is called.
void KlOutputsMapView::scrollToOrigin(QPointF origin) {
    horizontalScrollBar()->setValue(int(std::lround(origin.x())));
    verticalScrollBar()->setValue(int(std::lround(origin.y())));
}

// The offsets are not needed, as visibleRect reads the scroll bars afresh; a new frame is enough.
void KlOutputsMapView::scrollContentsBy(int, int) {
    setNeedsDisplay();
}

void KlOutputsMapView::setNeedsDisplay() {
    if (gl_) gl_->update();
}

// Only sets the mark; a frame comes when setNeedsDisplay is called as well.
void KlOutputsMapView::setNeedsFullRedraw() {
    needsFullRedraw_ = true;
}

void KlOutputsMapView::clearSnapLines() {
    snapLines_.clear();
    snapParentLines_.clear();
    snapOrangeLines_.clear();
}

// The first show swaps the plain viewport for the GL one, and setViewport takes ownership of it.
// The layout waits until here because updateContext does nothing while the map is hidden.
void KlOutputsMapView::showEvent(QShowEvent* event) {
    if (!gl_) {
        gl_ = new KlOutputsMapGLWidget(this);
        setViewport(gl_);
        needsFullRedraw_ = true;
    }
    QAbstractScrollArea::showEvent(event);
    updateContext();
    calculateDrawableRects();
}

void KlOutputsMapView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    viewportResized();
}

void KlOutputsMapView::viewportResized() {
    updateContext();
    calculateDrawableRects();
}

// Lays out for the present viewport and passes the result to the scroll bars and the items.
// calculateDrawableRects has to follow, as the item positions are not touched here.
void KlOutputsMapView::updateContext() {
    if (sUpdatingContext || !isVisible()) return;
    // Setting the ranges below can show or hide a scroll bar, which resizes the viewport and leads
    // back here through viewportResized; the flag turns that inner call away. It must be cleared
    // on each way out, so no return belongs between here and the end.
    sUpdatingContext = true;
    const QSizeF C = viewport()->size();
    const QRectF world = MixRectangle::worldRect();
    layout_.setMetaUnionRect(delegate_ ? delegate_->metaUnionRect(this) : QRectF(), world);
    bool zoomedChanged = false;
    if (layout_.updateContext(C, visibleRect(), &zoomedChanged)) {
        const QRectF full = layout_.fullsizeFrame;
        horizontalScrollBar()->setPageStep(viewport()->width());
        verticalScrollBar()->setPageStep(viewport()->height());
        horizontalScrollBar()->setRange(0, std::max(0, int(full.width()) - viewport()->width()));
        verticalScrollBar()->setRange(0, std::max(0, int(full.height()) - viewport()->height()));
        // The item list depends on the zoomed size, so it is rebuilt only when that moved and not
        // on a mere scroll.
        if (zoomedChanged) needsFullRedraw_ = true;
        if (delegate_)
            for (KlOutputsMapViewItem* item : delegate_->mapViewItems())
                item->setPixelSizes(QSizeF(1, 1), layout_.realSourceZoomFactor, layout_.mapType);
        // The new ranges may have moved the scroll position, and the overview sits at the top
        // right of the visible rectangle, so it is placed again.
        layout_.calculateMiniMapRect(visibleRect());
        setNeedsDisplay();
    }
    sUpdatingContext = false;
}

void KlOutputsMapView::calculateDrawableRects() {
    // Uses fullsizeFrame, drawableSize and topMarginPercent of the last updateContext, so that
    // goes first. The items are then moved to the new origin and scale.
    layout_.calculateDrawableRects();
    if (delegate_) layout_.placeItems(delegate_->mapViewItems());
}

// --- Zoom ---------------------------------------------------------------------------------

std::array<QPointF, 4> KlOutputsMapView::keystoneHandles(const KlOutputsMapViewItem& item) {
    // Corners run top left, bottom left, bottom right, top right, taken from the item's rectangle
    // for map type 1. They stay plain when the index has no mix or the mix no keystone model.
    const QRectF r = item.drawable_mix_worldrect(1);
    std::array<QPointF, 4> c{r.topLeft(), QPointF(r.x(), r.y() + r.height()),
                             QPointF(r.x() + r.width(), r.y() + r.height()),
                             QPointF(r.x() + r.width(), r.y())};
    if (MixRectangle* mix = MixRectangle::mixRectangleAtIndex(item.mixIndex()))
        if (const auto model = Kelo3DObject::uiKeystoneForMix(*mix)) {
            // The model writes into c while it reads the plain corners, so the input has to be a
            // copy.
            const std::array<QPointF, 4> plain = c;
            model->uiAdjustKeystoneVerts(c.data(), plain.data(), r);
        }
    return c;
}

// Changes the zoom factor and scrolls so that the focus stays where it was in the window. The
// focus is the pointer with useMousePt, else the remembered point. A zoom that is neither from the
// mouse nor from the slider leaves the scroll position to the scroll bars' clamping.
void KlOutputsMapView::zoom(double value, bool isSlider, bool isAbsolute, bool useMousePt) {
    if (layout_.mapType == 1) return;
    tempForcePersistentFocusPt_ = !useMousePt;
    const double z = KlOutputsMapLayout::zoomTarget(value, isAbsolute, layout_.zoomFactor);
    // Focus, visible rectangle and heights are read before zoomFactor changes, since
    // zoomScrollOrigin compares the state before with the one after. focusPt also scales the
    // remembered point by the factor then in force.
    mouseFocusPt_ = focusPt();
    const QRectF V = visibleRect();
    const QPointF F = mouseFocusPt_;
    const double z0 = layout_.zoomFactor;
    const double h0 = layout_.fullsizeFrame.height();
    const double d0 = layout_.drawableSizeWithMargins.height();
    // A target that is not finite keeps the old zoom; std::clamp alone would let NaN through.
    layout_.zoomFactor = std::clamp(std::isfinite(z) ? z : z0, KlOutputsMapLayout::kMinZoom,
                                    KlOutputsMapLayout::kMaxZoom);
    // Sets the new scroll ranges first; scrolling before that would be clamped to the old document
    // size.
    updateContext();
    const QRectF V1 = visibleRect();
    if (useMousePt || isSlider) {
        const QPointF origin = KlOutputsMapLayout::zoomScrollOrigin(
            F, V, V1.size(), z0, layout_.zoomFactor, h0, d0, layout_.fullsizeFrame.height(),
            layout_.drawableSizeWithMargins.height());
        scrollToOrigin(origin);
    }
    // A zoom from the slider does not write back to it, which would shift the knob under the
    // user's hand.
    if (!isSlider) updateZoomSlider();
    calculateDrawableRects();
    // After the scroll the pointer is over a new document point; reading it again, while the
    // forcing flag still holds, stores the remembered point for the new zoom.
    mouseFocusPt_ = focusPt();
    tempForcePersistentFocusPt_ = false;
    // Orange snap lines on show were worked out at the old zoom, so with Alt still held the
    // delegate is asked for them again.
    if (layout_.zoomFactor != z0 && !snapOrangeLines_.isEmpty() &&
        (QApplication::keyboardModifiers() & Qt::AltModifier) && delegate_)
        delegate_->updateShowSnapLines(true, this);
    setNeedsDisplay();
}

void KlOutputsMapView::setRealSourceZoomFactor(double f) {
    if (layout_.realSourceZoomFactor == 0) return;
    // The real factor grows in step with the zoom, so the wanted zoom follows by proportion: for
    // 1.0, with 0.5 in force at zoom 2, it is 4. A factor of zero means that no layout has been
    // made yet.
    zoom(f / layout_.realSourceZoomFactor * layout_.zoomFactor, false, true, false);
}

void KlOutputsMapView::onSliderZoom(double value) {
    // Stops a running easing before the zoom, so that the view does not glide towards an origin of
    // the old scale.
    allowAnimate(false);
    zoom(value, true, true, false);
    updateContext();
}

void KlOutputsMapView::updateZoomSlider() {
    if (!toZoomSlider_ || viewport()->width() <= 0) return;
    const double v = layout_.fullsizeFrame.width() / viewport()->width();
    // Setting the value emits no signal, so it cannot come back as a move of the slider by the
    // user.
    const QSignalBlocker block(toZoomSlider_);
    toZoomSlider_->setValue(int(std::lround(v)));
    toZoomSlider_->update();
}

void KlOutputsMapView::contextSizeChanged() {
    // Taken before the layout, as the ranges set there may move the scroll position. Zooming to
    // the factor already in force then restores the position around the remembered focus, and the
    // old centre becomes the new one.
    const QRectF V = visibleRect();
    if (V.width() < 1 || V.height() < 1) return;
    // The operator's zoom stays: derived from the document's widths it fell
    // back towards 1 on every re-read of the table.
    updateContext();
    calculateDrawableRects();
    zoom(layout_.zoomFactor, true, true, false);
    savePersistentFocusPt(centre(V));
}

// Returns the focus in document coordinates at the present zoom. Over the overview, outside the
// visible part or when forced, it is the remembered point; otherwise it is the pointer, which is
// remembered on the way.
QPointF KlOutputsMapView::focusPt() {
    const QPointF doc = docPoint(viewport()->mapFromGlobal(QCursor::pos()));
    const QRectF vis = visibleRect();
    if (layout_.miniMapRect.contains(doc) || !vis.contains(doc) || tempForcePersistentFocusPt_)
        return persistentFocusPt_ * layout_.zoomFactor;
    savePersistentFocusPt(doc);
    return doc;
}

void KlOutputsMapView::savePersistentFocusPt(QPointF point) {
    // Stored as if at zoom 1, so that it survives zooming: 600 at zoom 2 is kept as 300 and read
    // back as 900 at zoom 3.
    persistentFocusPt_ = point / layout_.zoomFactor;
}

// --- Animation ----------------------------------------------------------------------------

void KlOutputsMapView::allowAnimate(bool on) {
    if (layout_.allowAnimate == on) return;
    layout_.allowAnimate = on;
    // With easing off animateVisRect jumps to the visible rectangle. repaint() draws at once,
    // where update() would wait until the caller had gone on to change the zoom.
    if (!on && gl_) gl_->repaint();
}

void KlOutputsMapView::startAnimatingNudgeCountDown() {
    // Ten ticks of 50 ms, about half a second. A nudge during the countdown only starts the count
    // again on the timer that is already running.
    animatingNudgeCountDown_ = 10;
    if (!animateTimer_) {
        animateTimer_ = new QTimer(this);
        animateTimer_->setInterval(50);
        connect(animateTimer_, &QTimer::timeout, this, [this] { animateTimer(); });
        animateTimer_->start();
    }
    setNeedsFullRedraw();
    setNeedsDisplay();
}

void KlOutputsMapView::animateTimer() {
    if (animatingNudgeCountDown_ > 0) {
        // The item list is rebuilt on the first and the last tick; those between only draw a
        // frame.
        if (animatingNudgeCountDown_ == 10 || animatingNudgeCountDown_ == 1) setNeedsFullRedraw();
        --animatingNudgeCountDown_;
        setNeedsDisplay();
    }
    // A running easing needs further frames, so the timer outlives the countdown until the drawn
    // rectangle has arrived.
    if (layout_.animatingVisibleRect) {
        if (window() && window()->isVisible()) setNeedsDisplay();
        return;
    }
    if (animatingNudgeCountDown_ < 1 && animateTimer_) {
        animateTimer_->stop();
        // This runs inside the timer's own timeout signal, so it must not be deleted directly. The
        // null pointer lets the next nudge make a new one.
        animateTimer_->deleteLater();
        animateTimer_ = nullptr;
    }
}

// --- Overview map ---------------------------------------------------------------------------

void KlOutputsMapView::focusOnMiniMap(QPointF p) {
    const QPointF m = layout_.miniMapMousePt(p);
    miniMapMouseCurrPt_ = m;
    mouseFocusPt_ =
        QPointF(m.x() * layout_.miniMapMouseFactorX(), m.y() * layout_.miniMapMouseFactorY());
    savePersistentFocusPt(mouseFocusPt_);
    const QSizeF size = viewport()->size();
    scrollToOrigin(mouseFocusPt_ - QPointF(size.width() / 2, size.height() / 2));
}

// --- Mouse and keys -------------------------------------------------------------------------

void KlOutputsMapView::mousePressEvent(QMouseEvent* event) {
    resetMouseInfo();
    const QPointF p = docPoint(event->position());
    // A press on the overview is dealt with here and does not reach the delegate, whose items may
    // lie beneath it.
    if (layout_.miniMapRect.contains(p)) {
        miniMapMouseDown_ = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
        focusOnMiniMap(p);
        return;
    }
    setCursorForPoint(p, false);
    isHandlingMouseDown_ = true;
    if (delegate_) delegate_->handleMainMapMouseDown(p, event, this);
}

void KlOutputsMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF p = docPoint(event->position());
    if (miniMapMouseDown_) {
        // A drag that leaves the overview keeps hold of it but stops scrolling until the pointer
        // is back inside.
        if (layout_.miniMapRect.contains(p)) focusOnMiniMap(p);
        return;
    }
    if (isHandlingMouseDown_) {
        if (delegate_) delegate_->handleMainMapMouseDragged(p, event, this);
        return;
    }
    setCursorForPoint(p, true);
}

void KlOutputsMapView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF p = docPoint(event->position());
    if (isHandlingMouseDown_) {
        // The delegate is told while the flag is still set, so the release belongs to the press it
        // was given.
        if (delegate_) delegate_->handleMainMapMouseUp(p, event, this);
        isHandlingMouseDown_ = false;
    }
    resetMouseInfo();
    setCursorForPoint(p, false);
}

void KlOutputsMapView::leaveEvent(QEvent* event) {
    // A hint the window shows for something under the pointer no longer holds.
    if (auto* tips = dynamic_cast<ToolTipWindowProtocol*>(window()))
        if (!tips->toolTipInfo(nullptr).isNull()) tips->setToolTipInfo(QString(), QColor());
    viewport()->setCursor(Qt::ArrowCursor);
    cursorWorldText_.clear();
    cursorItemText_.clear();
    QAbstractScrollArea::leaveEvent(event);
}

void KlOutputsMapView::flagsChanged(Qt::KeyboardModifiers modifiers) {
    // With a button held the snap lines stay as they are. Key repeats and other modifiers end at
    // the comparison below, so the delegate hears only of changes.
    if (QApplication::mouseButtons() != Qt::NoButton) return;
    const bool option = modifiers & Qt::AltModifier;
    if (option == showingSnapLines_) return;
    showingSnapLines_ = option;
    if (delegate_) delegate_->updateShowSnapLines(option, this);
}

void KlOutputsMapView::keyPressEvent(QKeyEvent* event) {
    flagsChanged(event->modifiers());
    QAbstractScrollArea::keyPressEvent(event);
}

void KlOutputsMapView::keyReleaseEvent(QKeyEvent* event) {
    flagsChanged(event->modifiers());
    QAbstractScrollArea::keyReleaseEvent(event);
}

void KlOutputsMapView::wheelEvent(QWheelEvent* event) {
    // One notch of a plain wheel is 120 units and becomes 1; devices that report pixels are taken
    // in pixels. The sum below accepts both axes, and a sum of zero stops there because zoomTarget
    // would zoom in on it.
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 120.0
                                                       : QPointF(event->pixelDelta());
    const double s = delta.x() + delta.y();
    if (s == 0) return;
    const QPointF p = docPoint(event->position());
    const Qt::KeyboardModifiers mods = event->modifiers();
    bool zoomIt = mods & (Qt::AltModifier | Qt::ControlModifier);
    if (layout_.miniMapRect.contains(p)) {
        const QPointF m = layout_.miniMapMousePt(p);
        // Converts the last focus back into an overview point. Only a pointer more than 20 points
        // away on an axis sets a new focus, so turning the wheel with a slightly moving hand zooms
        // about one place.
        if (std::fabs(mouseFocusPt_.x() / layout_.miniMapMouseFactorX() - m.x()) > 20 ||
            std::fabs(mouseFocusPt_.y() / layout_.miniMapMouseFactorY() - m.y()) > 20)
            focusOnMiniMap(p);
        zoomIt = true;
    } else if (!zoomIt) {
        // Momentum events after the fingers have left are ignored for scrolling.
        if (event->phase() == Qt::ScrollMomentum) return;
        QRectF V = visibleRect();
        const double step = V.width() / 10;
        const bool shift = mods & Qt::ShiftModifier;
        // A plain wheel moves a tenth of the visible width per event, however large the delta: 80
        // points for 800, sideways with Shift. Touch input moves in proportion instead, 8 pixels
        // across a width of 800 also giving 80.
        if (!isTouchEventActive_ && event->pixelDelta().isNull()) {
            const double d = s > 0 ? -step : step;
            V.translate(shift ? d : 0, shift ? 0 : d);
        } else if (shift) {
            V.translate(s > 0 ? -step : step, 0);
        } else {
            V.translate(delta.x() * V.width() / -80, delta.y() * V.height() / -80);
        }
        scrollToOrigin(V.topLeft());
        // Read again after scrolling, as the scroll bars may have stopped at the edge of the
        // document.
        savePersistentFocusPt(centre(visibleRect()));
        return;
    }
    allowAnimate(false);
    if (layout_.mapType == 1 && delegate_) delegate_->doNotAllowMirrorSelection();
    zoom(s, false, false, true);
}

// --- Cursor ---------------------------------------------------------------------------------

void KlOutputsMapView::resetViewCursor() {
    needsFullRedraw_ = true;
    setCursorForPoint(docPoint(viewport()->mapFromGlobal(QCursor::pos())), false);
    setNeedsDisplay();
}

void KlOutputsMapView::setCursorForPoint(QPointF p, bool mouseMoved) {
    // The hit test below relies on the items' drawable positions, so these are brought up to date
    // first.
    calculateDrawableRects();
    cursorWorldText_.clear();
    cursorItemText_.clear();
    KlOutputsMapViewItem* sel = delegate_ ? delegate_->selectedItem(0) : nullptr;
    bool inSel = false;
    QPointF selPixel;
    if (sel) selPixel = sel->pixelForMousePt(p, &inSel, layout_.mapType);
    const QRectF vis = visibleRect();
    if (layout_.miniMapRect.contains(p)) {
        viewport()->setCursor(miniMapMouseDown_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        return;
    }
    // The selected item may reach beyond the union rectangle, so a hit on it counts as well.
    if (vis.contains(p) && (layout_.drawableMetaRect.contains(p) || inSel)) {
        const QRectF meta = layout_.drawableMetaRect;
        const QSizeF z = layout_.zoomedSize;
        // Undoes the placing of items: a pointer at 90 with the drawing from 40 and a zoomed size
        // of 0.5 is world 100. A size of zero, before the first layout, gives 0.
        const int wx = z.width() != 0 ? clampToInt((p.x() - meta.x()) / z.width()) : 0;
        const int wy = z.height() != 0 ? clampToInt((p.y() - meta.y()) / z.height()) : 0;
        const QPixmap cross = klCrosshairCursor().pixmap();
        QFont font = QApplication::font();
        font.setPixelSize(10);
        AttributedString world, item;
        if (layout_.mapType != 1) {
            cursorWorldText_ = QString::asprintf("%d\n%d", wx, wy);
            world = attrStringWithColor(cursorWorldText_, Qt::white, 10);
            setBackgroundColor(world, QColor::fromRgbF(0, 0, 0, 0.05f));
        }
        if (sel && inSel) {
            cursorItemText_ =
                QString::asprintf("%d\n%d", clampToInt(selPixel.x()), clampToInt(selPixel.y()));
            QColor c = sel->customColorEnable()
                           ? sel->customColor()
                           : (delegate_ ? delegate_->colorForMix(sel->unique_ui_color_id())
                                        : QColor(Qt::gray));
            // Full value keeps a dark item colour readable. Greys report a hue of -1, which
            // fromHsvF does not accept for this, so they take 0 and come out white.
            c = QColor::fromHsvF(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), c.hsvSaturationF(), 1, 1);
            item = attrStringWithColor(cursorItemText_, c, 10);
            setBackgroundColor(item, QColor::fromRgbF(0, 0, 0, 0.05f));
        }
        const QSizeF ws = cursorWorldText_.isEmpty() ? QSizeF() : world.size();
        const QSizeF is = cursorItemText_.isEmpty() ? QSizeF() : item.size();
        // The 16 is a gap of 8 before the item text and 8 after it: a cross of 20 and texts of 30
        // and 25 make 91, with the item text from 58 to 83.
        const int width = cross.width() + int(std::ceil(ws.width())) +
                          (cursorItemText_.isEmpty() ? 0 : 16 + int(std::ceil(is.width())));
        const int height =
            std::max({cross.height(), int(std::ceil(ws.height())), int(std::ceil(is.height()))});
        QPixmap image(width, height);
        image.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is made into a cursor.
            QPainter painter(&image);
            painter.drawPixmap(0, 0, cross);
            if (!cursorWorldText_.isEmpty()) {
                const QRectF r(cross.width(), -1, ws.width(), ws.height());
                drawInRectEmbossed(world, painter, r);
                drawInRectEngraved(world, painter, r);
            }
            if (!cursorItemText_.isEmpty()) {
                const double x =
                    layout_.mapType == 1 ? cross.width() : cross.width() + ws.width() + 8;
                const QRectF r(x, -1, is.width(), is.height());
                drawInRectEmbossed(item, painter, r);
                drawInRectEngraved(item, painter, r);
            }
        }
        // The cross is drawn at the pixmap's origin, so its own hot spot still fits the larger
        // image.
        const QPoint hot = klCrosshairCursor().hotSpot();
        viewport()->setCursor(QCursor(image, hot.x(), hot.y()));
        return;
    }
    // A move outside the visible part leaves the cursor as it is; other calls reset it to the
    // arrow.
    if (mouseMoved && !vis.contains(p)) return;
    viewport()->setCursor(Qt::ArrowCursor);
}
