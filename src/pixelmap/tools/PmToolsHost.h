#pragma once

#include "pixelmap/model/PmFixturePlacement.h"

#include <QRectF>
#include <QString>

#include <cstdint>

class OmPixelMapView;
class PixelMapModel;
class QWidget;

// What the Pixel Map tab's bulk tools and their windows (re-addressing,
// renaming, geometry, place-multiple, import) ask of the editor that owns
// them: the document and its canvas, the widget their dialogs sit on, the
// mouse mode, and the few settings of the editor's panes they read or set
// (the patch list's view, the fixture box's profile, array and snap). The
// tools sit below the editor, so they reach the controller and its panes only
// through this interface (the tab's controller implements it, forwarding to
// the panes). Main thread only.
class PmToolsHost {
public:
    virtual ~PmToolsHost() = default;

    virtual PixelMapModel& model() = 0;
    virtual OmPixelMapView* pixelMapView() const = 0;
    // The editor's page: parent of the tools' dialogs and windows; the tools'
    // menu follows its visibility.
    virtual QWidget* editorWidget() = 0;
    virtual bool isVisible() = 0;
    // 0 place fixture, 1 edit/select, 2 resequence, 3 place multiple, 4 pick
    // points.
    virtual int32_t fixtureMode() const = 0;
    virtual void setFixtureMode(int32_t mode) = 0;
    // The patch list's selection follows the fixtures'.
    virtual void refreshTableSelection() = 0;
    // The patch list's view (3 lists the merges, 4 the tracking).
    virtual int patchListViewChoice() const = 0;
    // The fixture box: its profile pop-up (reloaded from the document, its
    // chosen title), the array that place-multiple places, and whole-pixel
    // placement.
    virtual void reloadProfiles() = 0;
    virtual QString selectedProfileTitle() const = 0;
    virtual void setSelectedProfileTitle(const QString& title) = 0;
    virtual void setArrayParams(const PmFixturePlacement::ArrayParams& params) = 0;
    virtual bool snapToWholePixels() const = 0;
    // The selected fixtures' box in document points, and the canvas zoomed
    // onto it (0 keeps the zoom).
    virtual QRectF selectionBoundingBox() const = 0;
    virtual void zoomToSelection(double zoom) = 0;
};
