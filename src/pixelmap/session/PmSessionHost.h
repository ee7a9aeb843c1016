#pragma once

#include <QList>
#include <QString>

#include <cstdint>

class OmPixelMapView;
class PixelMapModel;
class PmFileCommands;
class PmSessionController;
class QWidget;

// What the Pixel Map tab's sessions and file commands ask of the editor that
// owns them: the document and its canvas, the widget their panes and dialogs
// sit on, the tabs and modes a newly opened document resets, and the profile
// pop-up it reloads. Sessions sit below the editor, so they reach the
// controller only through this interface (the tab's controller implements
// it). Main thread only.
class PmSessionHost {
public:
    virtual ~PmSessionHost() = default;

    virtual PixelMapModel& model() = 0;
    virtual OmPixelMapView* pixelMapView() const = 0;
    // The editor's page: parent of the session panes and the dialogs.
    virtual QWidget* editorWidget() = 0;
    virtual bool isVisible() = 0;
    virtual PmSessionController& sessionController() = 0;
    virtual PmFileCommands& fileCommands() = 0;
    // A file handed over as if from the command line (PixelMapUI's
    // applicationOpenFile).
    virtual bool applicationOpenFile(const QString& path, bool forcePlist = false, bool forceText = false) = 0;
    // A document could not be read: the "Invalid Pixel Map" alert text.
    virtual void invalidPixelMapFileReported(const QString& text) = 0;
    // Tabs: the sources, then one per context; 0 selects the source tabs,
    // n the n-th context.
    virtual void updateContextTabs() = 0;
    virtual void selectContextNum(int32_t number, bool updateTab) = 0;
    // The index of the editor's tab shown; -1 when none.
    virtual int shownContextTab() const { return -1; }
    virtual void setFixtureMode(int32_t mode) = 0;
    // Every fixture of the viewed list selected.
    virtual void selectAll() = 0;
    // The profile pop-up reloads the document's profiles.
    virtual void reloadProfiles() = 0;
    // The patch list frames the tested rows (ascending); a flash row >= 0 is
    // the one stepped to, scrolled into view.
    virtual void setSoloRows(const QList<int>& rows, int flashRow) = 0;
};
