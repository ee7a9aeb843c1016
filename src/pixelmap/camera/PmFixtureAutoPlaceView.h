#pragma once

#include "pixelmap/camera/PmContextCapture.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <mutex>

class PmFixtureAutoPlaceViewController;

// The camera preview of the auto-place dialog: the newest frame at a zoom
// (fit to the visible width, or an explicit scale), the context's grid over
// the part of the picture it covers, and the dialog's marks: the detected
// spot, the fixture as a placement puts it, the manual markers and, in
// manual mode, a crosshair. y grows downward as in the camera picture.
// Frames arrive from any thread through setCGImage (under the view's lock);
// everything else is main thread only.
class PmFixtureAutoPlaceView : public QWidget, public PmCameraFrameSink {
public:
    enum ZoomMode { Fit = 0, Explicit = 1 };

    explicit PmFixtureAutoPlaceView(QWidget* parent = nullptr);
    ~PmFixtureAutoPlaceView() override;

    // PmCameraFrameSink: any thread.
    void setCGImage(const QImage& image, QSize size) override;
    QImage currentCGImage() const;
    QSize currentImageSize() const;

    void setController(PmFixtureAutoPlaceViewController* controller) { controller_ = controller; }
    PmFixtureAutoPlaceViewController* controller() const { return controller_; }

    void setZoomMode(int mode);
    int zoomMode() const { return zoomMode_; }
    void setExplicitZoomScale(double scale);
    double currentExplicitZoomScale() const { return explicitZoomScale_; }
    double effectiveZoomScale() const;
    void updateDrawGeometry();
    void updateFrameForCurrentZoom();
    double drawScale() const { return drawScale_; }

    QPointF viewPointFromCameraPoint(QPointF camera) const;
    QPointF cameraPointFromViewPoint(QPointF view) const;

    void setShowsContextGrid(bool shows);
    void setContextGridSourceRect(const QRectF& sourceRect, QSizeF contextSize);

    void setDebugPoint(QPointF view);
    void clearDebugPoint();
    bool hasDebugPoint() const { return hasDebugPoint_; }
    QPointF debugPoint() const { return debugPoint_; }
    void setManualFirstMarker(QPointF view);
    void setManualLastMarker(QPointF view);
    void clearManualMarkers();
    bool hasManualFirstMarker() const { return hasManualFirstMarker_; }
    bool hasManualLastMarker() const { return hasManualLastMarker_; }
    void setDerivedFixtureOverlayFirstPoint(QPointF first, QPointF last, bool hasLast);
    void clearDerivedFixtureOverlay();
    bool hasDerivedFixtureOverlay() const { return hasDerivedFixtureOverlay_; }
    QPointF derivedFirstPoint() const { return derivedFirstPoint_; }
    QPointF derivedLastPoint() const { return derivedLastPoint_; }
    void setHoverPoint(QPointF view, bool active);
    void clearHoverPoint();
    bool hoverActive() const { return hoverActive_; }
    void updateManualHoverCursorVisibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The width of what the enclosing scroll area shows, else the view's own.
    double visibleWidth() const;
    void drawGrid(class QPainter& p) const;

    mutable std::mutex lock_;
    QImage currentImage_;
    QSize imageSize_;
    double drawScale_ = 1.0;
    double drawWidth_ = 0;
    double drawHeight_ = 0;
    int zoomMode_ = Fit;
    QPointF debugPoint_;
    bool hasDebugPoint_ = false;
    PmFixtureAutoPlaceViewController* controller_ = nullptr;
    bool hoverActive_ = false;
    QPointF hoverPoint_;
    bool cursorHiddenForManualHover_ = false;
    bool hasDerivedFixtureOverlay_ = false;
    QPointF derivedFirstPoint_;
    QPointF derivedLastPoint_;
    bool derivedHasLastPoint_ = false;
    bool hasManualFirstMarker_ = false;
    bool hasManualLastMarker_ = false;
    QPointF manualFirstMarker_;
    QPointF manualLastMarker_;
    double explicitZoomScale_ = 1.0;
    bool showsContextGrid_ = false;
    QRectF gridSourceRect_;
    QSizeF gridContextSize_;
};
