#pragma once

#include <QColor>
#include <QPointF>

// What the auto-place preview asks of the dialog that drives it. Main thread
// only.
class PmFixtureAutoPlaceViewController {
public:
    virtual ~PmFixtureAutoPlaceViewController() = default;
    virtual bool isManualPreviewHoverEnabled() { return false; }
    virtual bool shouldHideCursorForManualPreview() { return false; }
    virtual QColor manualPreviewHoverColor() { return QColor(255, 165, 0); }
    // A click in manual mode, in camera-image pixels.
    virtual void manualPreviewClickedAtCameraPoint(QPointF camera) { (void)camera; }
};
