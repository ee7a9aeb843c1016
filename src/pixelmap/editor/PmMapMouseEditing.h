#pragma once

#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <vector>

class PmEditorHost;
class PmContext;
class PmFixture;

// What edit mode does with the mouse on the map: selecting, Shift toggling,
// dragging the selection (whole pixels with Snap), the rubber band; and the
// selection's nudging and the zooms to the selection and to the context. A
// press starts a drag that the canvas's later move and release events feed,
// so no private event loop runs. Main thread only.
class PmMapMouseEditing {
public:
    explicit PmMapMouseEditing(PmEditorHost& editor);

    // Canvas points; `shift` the Shift key; `clickCount` 2 for a double click.
    void editModeMouseDown(QPointF point, bool shift, int clickCount);
    bool isTracking() const { return tracking_; }
    void mouseDragged(QPointF point, bool shift);
    void mouseUp(bool shift);
    // The drag lost the mouse (the window or the canvas went away): it ends
    // as a release where it was.
    void cancelTracking();

    // Moves the selected fixtures by `step` context pixels: direction 0
    // right, 1 left, 2 up, 3 down. Negative positions are forced to 0 and
    // counted in an alert.
    void nudgeSelectedFixtures(int step, int direction);

    QRectF selectionBoundingBox() const;
    void scrollToSelection();
    // 0 fits the selection, anything else is the zoom factor.
    // False, and nothing changed, without a selection to zoom to.
    bool zoomToSelection(double zoom);
    void zoomToContext(bool force);

    // The hover box's lines for the fixture(s) of the selected context under
    // `point`; empty when none.
    QStringList hoverInfo(QPointF point) const;

private:
    void scrollToShowBox(QRectF box);
    std::vector<PmFixture*> selectedFixtures() const;

    PmEditorHost& editor_;
    bool tracking_ = false;
    QPointF press_;
    PmFixture* hit_ = nullptr;
    bool marginal_ = false;
    bool moved_ = false;
    bool refused_ = false;
};
