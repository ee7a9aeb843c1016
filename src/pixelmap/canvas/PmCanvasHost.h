#pragma once

#include <QPointF>

#include <cstdint>

class PixelMapModel;
class QMenu;
class QMouseEvent;
class QWidget;

// What the pixel-map canvas asks of the editor that owns it: the document,
// the mouse mode, and the presses, drags and keys it hands back. The canvas
// sits below the editor, so it reaches the controller only through this
// interface (the Pixel Map tab's controller implements it). Main thread only.
class PmCanvasHost {
public:
    virtual ~PmCanvasHost() = default;

    virtual PixelMapModel& model() = 0;
    // 0 place fixture, 1 edit/select, 2 resequence, 3 place multiple, 4 pick
    // points.
    virtual int32_t fixtureMode() const = 0;
    virtual void setFixtureMode(int32_t mode) = 0;
    // The hover box: context pixel (x = -1 hides it) and canvas point.
    virtual void setMouseInfoBox(int32_t x, int32_t y, QPointF docPoint) = 0;
    // A left press on the map, acted on by the mouse mode; then the drag an
    // edit-mode press started.
    virtual void handleMainMapMouseDown(QPointF docPoint, QMouseEvent* event) = 0;
    virtual bool isTrackingMouse() const = 0;
    virtual void mapMouseDragged(QPointF docPoint, bool shift) = 0;
    virtual void mapMouseUp(bool shift) = 0;
    // The delete key on the map.
    virtual void deleteKeyPressed() = 0;
    // The editor's context menu for a right click at a document point (the
    // fixture there picked first), made as a child of `parent`; null for
    // none. The canvas pops it up.
    virtual QMenu* menuForMapEvent(QPointF docPoint, bool shift, QWidget* parent) = 0;
};
