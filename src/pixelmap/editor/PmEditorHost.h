#pragma once

#include <QString>

#include <cstdint>

class OmPixelMapView;
class PixelMapModel;
class PmBulkTools;
class PmFixture;
class PmFixtureBox;
class PmMapMouseEditing;
class PmSessionController;

// What the Pixel Map tab's panes (the context pane, the fixture box, the
// tables, the map's mouse editing) ask of the controller that holds them: the
// document, the canvas and the sibling parts, and the few editor-wide actions
// they start. The panes reach the controller only through this interface, so
// that none of them depends on the whole controller (the tab's controller
// implements it). Main thread only.
class PmEditorHost {
public:
    virtual ~PmEditorHost() = default;

    virtual PixelMapModel& model() = 0;
    virtual OmPixelMapView* pixelMapView() const = 0;
    virtual PmSessionController& sessionController() = 0;
    virtual PmFixtureBox* fixtureBox() const = 0;
    virtual PmMapMouseEditing& mouseEditing() = 0;
    virtual PmBulkTools& bulkTools() = 0;

    // 0 place fixture, 1 edit/select, 2 resequence, 3 place multiple, 4 pick
    // points.
    virtual int32_t fixtureMode() const = 0;
    virtual void setFixtureMode(int32_t mode) = 0;
    // 0 selects the source tabs; n the n-th context.
    virtual void selectContextNum(int32_t number, bool updateTab) = 0;
    // Shows the protocol's lists; with `modifyContextProtocolIfEmpty` an
    // empty selected context takes it.
    virtual void updateViewingProtocol(int32_t protocol, bool modifyContextProtocolIfEmpty) = 0;
    // The patch list's selection follows the fixtures'; its row of a fixture
    // scrolled into view.
    virtual void refreshTableSelection() = 0;
    virtual void scrollPatchListTo(const PmFixture* fixture) = 0;
    // The profile editor on one fixture (a double click).
    virtual void editFixture(PmFixture* fixture) = 0;
    // The re-addressing dialog on the selected fixtures: 0 their start
    // addresses, 1 their merge patch.
    virtual void runPmArtnetRenumberDialog(int option) = 0;
    // The profile pop-up's choice (PixelMapUI's profilesWillPopup).
    virtual void profilesWillPopup(int index) = 0;
    // Moves the selected fixtures `step` context pixels; 0 right, 1 left,
    // 2 up, 3 down.
    virtual void nudge(int step, int direction) = 0;
    // A warning alert (title, text) with "OK", written in the tab's log too;
    // `logText`, when given, is what the log writes in place of `text` (its
    // numbers in C notation).
    virtual void showWarning(const QString& title, const QString& text, const QString& logText = QString()) = 0;
};
