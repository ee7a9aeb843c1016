#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <vector>

class KlOutputsMapView;
class KlOutputsMapViewItem;
class QMouseEvent;

// What an outputs map asks of the panel that owns it: the items to show, the
// selection, the extent to lay out, and the hand-off of presses and of the
// snap-line key. A press is handed over as press, moves and release (the
// map runs no event loop of its own); the map reports isHandlingMouseDown
// from the press to the release. Main thread only.
class KlOutputsMapDelegate {
public:
    virtual ~KlOutputsMapDelegate() = default;
    // In list order; the items belong to the panel.
    virtual const std::vector<KlOutputsMapViewItem*>& mapViewItems() = 0;
    // The selected item or null; `which` is 0 for the selection itself.
    virtual KlOutputsMapViewItem* selectedItem(int which) = 0;
    // World coordinates: the world rectangle united with every item.
    virtual QRectF metaUnionRect(KlOutputsMapView* view) = 0;
    virtual bool multiMixEditMode() { return false; }
    // Palette colour of a colour number (the panel's tab 0 palette).
    virtual QColor colorForMix(int colourId) = 0;
    // `point` is in document coordinates of the map.
    virtual void handleMainMapMouseDown(QPointF /*point*/, QMouseEvent* /*event*/,
                                        KlOutputsMapView* /*view*/) {}
    virtual void handleMainMapMouseDragged(QPointF /*point*/, QMouseEvent* /*event*/,
                                           KlOutputsMapView* /*view*/) {}
    virtual void handleMainMapMouseUp(QPointF /*point*/, QMouseEvent* /*event*/,
                                      KlOutputsMapView* /*view*/) {}
    virtual void updateShowSnapLines(bool /*show*/, KlOutputsMapView* /*view*/) {}
    // The pointer came onto or left the map's drawing area.
    virtual void pointerCrossedMap(KlOutputsMapView* /*view*/) {}
    virtual void doNotAllowMirrorSelection() {}
};
