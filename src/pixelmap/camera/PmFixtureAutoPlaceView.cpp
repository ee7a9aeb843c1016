/*
 * Paints the newest camera picture at the current scale, with grid, marks and crosshair on top,
 * and turns clicks on it into camera pixels. A frame is stored under the lock and a resize is
 * queued for the widget's own thread. drawScale_ links view and camera coordinates:
 * updateDrawGeometry() refreshes it when a frame is sized and when it is painted, and the
 * conversions use its last value. Marks and the hover point are kept in view points but the grid
 * rectangle in camera pixels, so a scale change moves the grid and leaves the marks where they
 * were set.
 */
#include "pixelmap/camera/PmFixtureAutoPlaceView.h"

#include "pixelmap/camera/PmFixtureAutoPlaceViewController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <cmath>

namespace {

void crossAndCircle(QPainter& p, QPointF c) {
    p.drawLine(QPointF(c.x() - 10, c.y()), QPointF(c.x() + 10, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 10));
    p.drawEllipse(c, 10.0, 10.0);
}

void DrawManualMarker(QPainter& p, const QColor& colour, double x, double y) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 2.0));
    p.drawLine(QPointF(x - 12, y), QPointF(x + 12, y));
    p.drawLine(QPointF(x, y - 12), QPointF(x, y + 12));
    p.drawEllipse(QPointF(x, y), 12.0, 12.0);
    p.setPen(QPen(colour, 1.5));
    p.drawEllipse(QPointF(x, y), 7.0, 7.0);
}

}  // namespace

PmFixtureAutoPlaceView::PmFixtureAutoPlaceView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events just while a button is down, and the crosshair would
    // not follow a bare pointer.
    setMouseTracking(true);
    setObjectName(QStringLiteral("autoPlacePreview"));
    resize(1, 1);
}

PmFixtureAutoPlaceView::~PmFixtureAutoPlaceView() {
    if (cursorHiddenForManualHover_) unsetCursor();
}

void PmFixtureAutoPlaceView::setCGImage(const QImage& image, QSize size) {
    {
        // The picture and its size change in one locked step; a null picture gets an empty size,
        // which the geometry code reads as no frame.
        std::lock_guard<std::mutex> lock(lock_);
        currentImage_ = image;
        imageSize_ = image.isNull() ? QSize() : size;
    }
    // Widgets may be touched on the main thread only, so the resize is queued there. With this as
    // the context object, Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(this, [this] { updateFrameForCurrentZoom(); }, Qt::QueuedConnection);
}

// The returned QImage shares its pixels with the stored one, so the lock covers just a cheap copy
// and painting runs without holding it.
QImage PmFixtureAutoPlaceView::currentCGImage() const {
    std::lock_guard<std::mutex> lock(lock_);
    return currentImage_;
}

QSize PmFixtureAutoPlaceView::currentImageSize() const {
    std::lock_guard<std::mutex> lock(lock_);
    return imageSize_;
}

void PmFixtureAutoPlaceView::setZoomMode(int mode) {
    if (mode == zoomMode_) return;
    zoomMode_ = mode;
    updateFrameForCurrentZoom();
}

// Zero, negative and NaN scales fail the comparison and become 1.0. In fit mode the value is just
// remembered until the mode changes.
void PmFixtureAutoPlaceView::setExplicitZoomScale(double scale) {
    explicitZoomScale_ = scale > 0 ? scale : 1.0;
    if (zoomMode_ == Explicit) updateFrameForCurrentZoom();
}

double PmFixtureAutoPlaceView::visibleWidth() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area->viewport()->width();
    return width();
}

// Fit divides the visible width by the picture's: 960 points for a 1920 pixel frame give 0.5. The
// height plays no part, so a tall picture can need vertical scrolling. With no frame or no visible
// width the answer is 1.0.
double PmFixtureAutoPlaceView::effectiveZoomScale() const {
    const QSize size = currentImageSize();
    if (size.width() <= 0) return 1.0;
    if (zoomMode_ == Explicit) return explicitZoomScale_ > 0 ? explicitZoomScale_ : 1.0;
    const double visible = visibleWidth();
    return visible > 0 ? visible / size.width() : 1.0;
}

void PmFixtureAutoPlaceView::updateDrawGeometry() {
    const QSize size = currentImageSize();
    if (size.width() > 0 && size.height() > 0) {
        const double s = effectiveZoomScale();
        drawScale_ = s > 0 ? s : 1.0;
        drawWidth_ = size.width() * drawScale_;
        drawHeight_ = size.height() * drawScale_;
    } else {
        drawScale_ = 1.0;
        drawWidth_ = drawHeight_ = 0;
    }
}

// Resizes the widget to the scaled picture. A 1920 x 1080 frame with 960 visible points becomes
// 960 x 540; at an explicit 0.33 it becomes 634 x 356. With no frame the present size stays.
void PmFixtureAutoPlaceView::updateFrameForCurrentZoom() {
    const QSize size = currentImageSize();
    if (size.width() <= 0 || size.height() <= 0) return;
    double s = effectiveZoomScale();
    if (!(s > 0)) s = 1.0;
    updateDrawGeometry();
    double w, h;
    if (zoomMode_ == Explicit) {
        w = std::round(size.width() * s);
        h = std::round(size.height() * s);
    } else {
        const double visible = visibleWidth();
        w = visible > 0 ? visible : size.width();
        h = std::round(size.height() * s);
    }
    resize(std::max(1, int(w)), std::max(1, int(h)));
    update();
}

QPointF PmFixtureAutoPlaceView::viewPointFromCameraPoint(QPointF camera) const {
    return camera * drawScale_;
}

// Inverse of viewPointFromCameraPoint() at the same scale: at 0.5 the view point (300, 150) is
// camera pixel (600, 300).
QPointF PmFixtureAutoPlaceView::cameraPointFromViewPoint(QPointF view) const {
    if (!(drawScale_ > 0)) return {};
    return view / drawScale_;
}

void PmFixtureAutoPlaceView::setShowsContextGrid(bool shows) {
    if (shows == showsContextGrid_) return;
    showsContextGrid_ = shows;
    update();
}

void PmFixtureAutoPlaceView::setContextGridSourceRect(const QRectF& sourceRect, QSizeF contextSize) {
    gridSourceRect_ = sourceRect;
    gridContextSize_ = contextSize;
    update();
}

void PmFixtureAutoPlaceView::setDebugPoint(QPointF view) {
    debugPoint_ = view;
    hasDebugPoint_ = true;
    update();
}

void PmFixtureAutoPlaceView::clearDebugPoint() {
    hasDebugPoint_ = false;
    update();
}

// Stored in view points, so the marker has to be set again after the scale changes to stay on the
// same spot in the picture.
void PmFixtureAutoPlaceView::setManualFirstMarker(QPointF view) {
    manualFirstMarker_ = view;
    hasManualFirstMarker_ = true;
    update();
}

void PmFixtureAutoPlaceView::setManualLastMarker(QPointF view) {
    manualLastMarker_ = view;
    hasManualLastMarker_ = true;
    update();
}

void PmFixtureAutoPlaceView::clearManualMarkers() {
    hasManualFirstMarker_ = hasManualLastMarker_ = false;
    update();
}

void PmFixtureAutoPlaceView::setDerivedFixtureOverlayFirstPoint(QPointF first, QPointF last, bool hasLast) {
    derivedFirstPoint_ = first;
    derivedLastPoint_ = last;
    derivedHasLastPoint_ = hasLast;
    hasDerivedFixtureOverlay_ = true;
    update();
}

void PmFixtureAutoPlaceView::clearDerivedFixtureOverlay() {
    hasDerivedFixtureOverlay_ = false;
    derivedHasLastPoint_ = false;
    update();
}

void PmFixtureAutoPlaceView::setHoverPoint(QPointF view, bool active) {
    hoverPoint_ = view;
    hoverActive_ = active;
    updateManualHoverCursorVisibility();
    update();
}

void PmFixtureAutoPlaceView::clearHoverPoint() {
    hoverActive_ = false;
    updateManualHoverCursorVisibility();
    update();
}

// The flag records that this view hid the cursor, so the cursor is touched on a change of state
// and not on every mouse move. Without a controller it is not hidden.
void PmFixtureAutoPlaceView::updateManualHoverCursorVisibility() {
    const bool hide = hoverActive_ && controller_ && controller_->shouldHideCursorForManualPreview();
    if (hide && !cursorHiddenForManualHover_) {
        setCursor(Qt::BlankCursor);
        cursorHiddenForManualHover_ = true;
    } else if (!hide && cursorHiddenForManualHover_) {
        unsetCursor();
        cursorHiddenForManualHover_ = false;
    }
}

// Maps the source rectangle to view points and divides it into context cells. The smaller cell
// side m sets the detail: under 6 points just the outline, under 14 every fourth line. 32 columns
// over 320 points, with cells at least as tall, give m = 10, so lines fall 40, 80 and so on from
// the left edge.
void PmFixtureAutoPlaceView::drawGrid(QPainter& p) const {
    const double cw = gridContextSize_.width(), ch = gridContextSize_.height();
    if (!(cw > 0) || !(ch > 0) || !(drawScale_ > 0)) return;
    const QRectF r(gridSourceRect_.topLeft() * drawScale_, gridSourceRect_.size() * drawScale_);
    const double cellW = r.width() / cw, cellH = r.height() / ch;
    const double m = std::min(cellW, cellH);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.45), 1));
    p.drawRect(r);
    if (m < 6.0) return;
    const bool everyFourth = m < 14.0;
    const QPen major(QColor::fromRgbF(1, 1, 1, 0.3), 1), minor(QColor::fromRgbF(1, 1, 1, 0.12), 1);
    for (int i = 1; i < int(cw); ++i) {
        if (everyFourth && i % 4) continue;
        p.setPen(i % 4 == 0 ? major : minor);
        const double x = r.x() + i * cellW;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
    for (int i = 1; i < int(ch); ++i) {
        if (everyFourth && i % 4) continue;
        p.setPen(i % 4 == 0 ? major : minor);
        const double y = r.y() + i * cellH;
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

void PmFixtureAutoPlaceView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage image = currentCGImage();
    if (image.isNull()) return;
    // The viewport may have changed width since the last resize, so the scale is computed afresh,
    // and picture and grid use the same value.
    updateDrawGeometry();
    p.drawImage(QRectF(0, 0, drawWidth_, drawHeight_), image);
    p.setRenderHint(QPainter::Antialiasing);
    if (showsContextGrid_) drawGrid(p);
    p.setBrush(Qt::NoBrush);
    if (hasDebugPoint_) {
        p.setPen(QPen(Qt::green, 1));
        crossAndCircle(p, debugPoint_);
    }
    if (hasDerivedFixtureOverlay_) {
        p.setPen(QPen(Qt::green, 1));
        crossAndCircle(p, derivedFirstPoint_);
        if (derivedHasLastPoint_) {
            p.setPen(QPen(Qt::green, 1.5));
            p.drawLine(derivedFirstPoint_, derivedLastPoint_);
            p.setPen(QPen(Qt::green, 1));
            crossAndCircle(p, derivedLastPoint_);
        }
    }
    if (hasManualFirstMarker_)
        DrawManualMarker(p, QColor::fromRgbF(1.0, 0.9, 0.15), manualFirstMarker_.x(), manualFirstMarker_.y());
    if (hasManualLastMarker_)
        DrawManualMarker(p, QColor::fromRgbF(1.0, 0.4, 0.1), manualLastMarker_.x(), manualLastMarker_.y());
    if (hoverActive_) {
        const QColor colour = controller_ ? controller_->manualPreviewHoverColor() : QColor(255, 165, 0);
        p.setPen(QPen(colour, 1.5));
        p.drawLine(QPointF(0, hoverPoint_.y()), QPointF(width(), hoverPoint_.y()));
        p.drawLine(QPointF(hoverPoint_.x(), 0), QPointF(hoverPoint_.x(), height()));
    }
}

void PmFixtureAutoPlaceView::mouseMoveEvent(QMouseEvent* event) {
    if (!controller_) return;
    if (!controller_->isManualPreviewHoverEnabled()) {
        // If the mode was switched off under the pointer, the next move removes the crosshair left
        // over and restores the cursor.
        if (hoverActive_) clearHoverPoint();
        return;
    }
    setHoverPoint(event->position(), true);
}

void PmFixtureAutoPlaceView::leaveEvent(QEvent*) {
    clearHoverPoint();
}

void PmFixtureAutoPlaceView::mousePressEvent(QMouseEvent* event) {
    const QSize size = currentImageSize();
    if (!controller_ || !controller_->isManualPreviewHoverEnabled() || size.width() <= 0 ||
        size.height() <= 0 || !(drawScale_ > 0))
        return;
    controller_->manualPreviewClickedAtCameraPoint(cameraPointFromViewPoint(event->position()));
}
