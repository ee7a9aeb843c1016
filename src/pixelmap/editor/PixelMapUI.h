#pragma once

#include "pixelmap/camera/PmCameraDevices.h"
#include "pixelmap/canvas/PmCanvasHost.h"
#include "pixelmap/canvas/PmContextColours.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/profiles/PmProfilesHost.h"
#include "pixelmap/session/PmSessionHost.h"
#include "pixelmap/tools/PmToolsHost.h"
#include "tabbar/TbTabBarControlDelegate.h"

#include <QColor>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class OmPixelMapView;
class PmBulkTools;
class PmContext;
class PmFixture;
class PmFixtureTesting;
class PmContextPane;
class PmFileCommands;
class PmSessionController;
class PmFixtureBox;
class PmTestingTabView;
class PmMapMouseEditing;
class PmProfileUI;
class KlLogUI;
class OmLog;
class QComboBox;
class QPushButton;
class QScrollArea;
class QSplitter;
class QMenu;
class PmTablesPanel;
class QLabel;
class QMouseEvent;
class QResizeEvent;
class TbTabBarControl;
class TbTabView;
class TbTabViewItem;

// The window half of the Pixel Map tab's controller: the page with the
// sources-and-contexts tab bar over the canvas, the editor's 0.1 s timer, and
// the model's refreshes shown on screen. The model (contexts, fixtures,
// sources, undo) is PixelMapModel's. Main thread only.
class PixelMapUI : public QWidget,
                   public PixelMapModelDelegate,
                   public TbTabBarControlDelegate,
                   public PmCanvasHost,
                   public PmSessionHost,
                   public PmToolsHost,
                   public PmProfilesHost,
                   public PmEditorHost {
public:
    explicit PixelMapUI(QWidget* parent = nullptr);
    ~PixelMapUI() override;

    PixelMapModel& model() override { return *model_; }
    OmPixelMapView* pixelMapView() const override { return view_; }
    // The page itself: the parent of the parts' panes and dialogs.
    QWidget* editorWidget() override { return this; }
    TbTabBarControl* contextTabBar() const { return tabBar_; }
    TbTabView* contextTabView() const { return tabView_; }

    // The main window's hooks: the tab the page is shown in, and the start of
    // the timer once the application runs (first tick 0.5 s later).
    void setPixelMapTab(const std::shared_ptr<TbTabViewItem>& item);
    void appFinishedLaunching();
    bool finishedLaunching() const { return finishedLaunching_; }
    // Loads the built-in default map: the first tick on which the tab shows.
    void finishLaunching();
    // A built-in map that cannot be read leaves nothing to edit: the
    // "Software Error" alert, then the process ends with status 1 (a
    // failure, so that scripts and service managers see it). Tests replace
    // the ending.
    void fatalStartupError(const QString& reason);
    static void setExitHandler(std::function<void(int)> handler);
    void timerProc();
    // A file handed to the program (the command line): ".pmap" files are
    // opened, once launching has finished, and anything else is refused.
    // A file that is not a document leaves the open one and shows why.
    // Safe while the program runs: a live session is ended only when the
    // operator agrees ("Live Session Active"), and unsaved edits are offered
    // for saving first; either answered Cancel keeps everything as it was.
    // `forcePlist` and `forceText` (or the user default
    // "kPixelMapFinderPlistEdit") hand the file to an external editor
    // instead, rewritten uncompressed in place first.
    bool applicationOpenFile(const QString& path, bool forcePlist = false, bool forceText = false) override;
    // Opens a file (path) in an editor (its desktop entry id); tests
    // replace it.
    static std::function<bool(const QString&, const QString&)>& externalEditor();
    // The document's last known modification date asked of the file again
    // (the program rewrote it itself).
    void updateLastKnownModDateForFile(const QString& path);
    // Where the file manager's waits show: the import or geometry window
    // while the operator works in it, else the begin-session sheet while it
    // is up, else the main window; and the view in it that takes the
    // overlays (the sheet's content, the gear button).
    QWidget* remoteFileManagerWindow();
    QWidget* fileManagerAlertView();
    QTimer& timer() { return timer_; }

    // Colour of the context with that unique id (PmContextColours).
    static QColor colorForContext(int32_t uniqueId, int32_t* tabNum = nullptr,
                                  const PixelMapModel* contexts = nullptr) {
        return PmContextColours::forContext(uniqueId, tabNum, contexts);
    }

    // Tabs: the sources, then one per context (PixelMapUIContexts.cpp).
    void updateContextTabs() override;
    // 0 selects the source tabs; n the n-th context.
    void selectContextNum(int32_t number, bool updateTab) override;
    int shownContextTab() const override;
    void onAddNewContext();
    // 1-based; refused while only one context exists.
    bool deleteContext(int32_t number);

    // 0 place fixture, 1 edit/select, 2 resequence, 3 place multiple, 4 pick
    // points.
    int32_t fixtureMode() const override { return fixtureMode_; }
    void setFixtureMode(int32_t mode) override;
    // A left press on the map, acted on by the mouse mode. A null event is a
    // plain single click.
    void handleMainMapMouseDown(QPointF docPoint, QMouseEvent* event) override;
    // The drag an edit-mode press started, fed by the canvas.
    bool isTrackingMouse() const override;
    void mapMouseDragged(QPointF docPoint, bool shift) override;
    void mapMouseUp(bool shift) override;
    // The hover box: context pixel (x = -1 hides it) and canvas point.
    void setMouseInfoBox(int32_t x, int32_t y, QPointF docPoint) override;
    QString mouseInfoText() const;
    // The pixel counters the timer keeps: all contexts, the selected one and
    // its selected fixtures.
    QString pixelCountText() const;
    // The counts as the label shows them (rich text).
    static QString pixelCountsShown(const QString& counts);

    PmFixtureBox* fixtureBox() const override { return fixtureBox_; }
    PmTestingTabView* testingTabView() const { return testingTabs_; }
    // The panes' settings the lower rooms read and set (PmToolsHost): the
    // fixture box's profile pop-up, array and snap, the patch list's view,
    // the mouse editing's selection box and zoom.
    void reloadProfiles() override;
    QString selectedProfileTitle() const override;
    void setSelectedProfileTitle(const QString& title) override;
    void setArrayParams(const PmFixturePlacement::ArrayParams& params) override;
    bool snapToWholePixels() const override;
    int patchListViewChoice() const override;
    QRectF selectionBoundingBox() const override;
    void zoomToSelection(double zoom) override;
    // The tab's log panel: its history of the editor's messages.
    KlLogUI* klLogUI() const { return klLogUI_; }
    QPushButton* logButton() const { return logButton_; }
    // Sessions, testing and sources; the file commands.
    PmSessionController& sessionController() override { return *session_; }
    PmFileCommands& fileCommands() override { return *fileCommands_; }
    // The quit question about unsaved edits; false keeps the program running.
    bool applicationShouldTerminate();
    // The program ends in order now, without destroying this editor: a
    // document of the last run read again and not yet drawn did not hang.
    void applicationWillTerminate();
    // A server's pixel-mapping folder listing, from the Content tab.
    void freshDatabaseFolder(const QVariantMap& listing, const QString& kelo);
    PmContextPane* contextPane() const { return contextPane_; }
    PmTablesPanel* tables() const { return tables_; }
    PmMapMouseEditing& mouseEditing() override { return *mouseEditing_; }
    // Re-addressing, renaming, geometry, place-multiple, import and export.
    PmBulkTools& bulkTools() override { return *bulkTools_; }
    // The patch list frames the rows of a running test; a flash row >= 0
    // is scrolled to two thirds of the view.
    void setSoloRows(const QList<int>& rows, int flashRow) override;
    // The patch list's selection follows the fixtures' (context protocol).
    void refreshTableSelection() override;
    void scrollPatchListTo(const PmFixture* fixture) override;
    // Shows the protocol's lists; with `modifyContextProtocolIfEmpty` an
    // empty selected context takes it.
    void updateViewingProtocol(int32_t protocol, bool modifyContextProtocolIfEmpty) override;
    // The fixture editor belongs to the profile tools; a double click asks
    // for it.
    void editFixture(PmFixture* fixture) override;
    // A warning alert (title, text) with "OK".
    void showWarning(const QString& title, const QString& text, const QString& logText = QString()) override;
    // The delete key on the map or the patch list; cut, copy, paste and
    // select all.
    void deleteKeyPressed() override;
    void cut();
    void copy();
    bool paste();
    void selectAll() override;
    // The nudge buttons: `step` context pixels; 0 right, 1 left, 2 up, 3 down.
    void nudge(int step, int direction) override;

    // A camera plugged in or unplugged (capture-card devices named
    // "Blackmagic ..." are not cameras here): the background pop-up follows,
    // and a context capturing from an unplugged camera lets it go.
    void deviceConnected(const PmCameraDevice& device);
    void deviceDisconnected(const PmCameraDevice& device);

    // Camera auto-place of the selected context's selected fixtures, with
    // `testing` lighting their pixels on the session's server. Refused
    // (with a warning) without a running camera behind the context or a
    // live session. True when placements were committed.
    bool autoPlaceFixtures(PmFixtureTesting* testing, bool sessionRunning);
    // Why the camera auto-place cannot run now (a camera behind the
    // selected context, a live session with the selected server running,
    // that server at 5.6 or later); empty when it can.
    // `reachable`, when given, says whether the menu offers the command: its
    // enabling leaves the server's version to the refusal, which says it.
    QString autoPlaceFailureMessage(bool* reachable = nullptr);

    // --- Profiles and menus (PixelMapUIProfiles.cpp)
    // The profile editor, made on first use and kept.
    PmProfileUI& profileEditor();
    // The profile pop-up's choice: item 0 forgets the last profile, items
    // 1-4 run their command (new, edit, import, delete), a profile is
    // remembered.
    void profilesWillPopup(int index) override;
    void onAddNewFixProfile();
    void onEditFixProfile();
    // The profile editor on the selected fixtures of the viewed list.
    void onEditFixture();
    void addProfile(const QVariantMap& profile) override;
    void updateProfile(const QVariantMap& profile, const QString& origProfileName) override;
    void saveFixtures(const std::vector<PmFixture*>& edited, const std::vector<PmFixture*>& orig) override;
    void reloadProfileControl();
    void resetProfilePopupIfNeeded() override;
    QString lastSelectedProfile() const { return lastSelectedProfile_; }
    int32_t maxGroups() const override;
    // The re-addressing dialog for the viewed fixtures (option 1: merge
    // addresses); refused for KiNET_PORTOUT contexts.
    void runPmArtnetRenumberDialog(int option) override;
    // Commands of other windows that the menus offer; each logs that it is
    // unavailable until its window is installed.
    std::function<void(int)> fixtureDialogHandler;
    enum FixtureDialog { kReaddressDialog = 0, kMergeReaddressDialog = 1, kRenameDialog = 2,
                         kGeometryWindow = 3, kAutoPlaceDialog = 4, kImportProfiles = 5, kDeleteProfiles = 6 };
    void runFixtureDialog(int which);
    // The map's and the patch list's context menu; `fixtureUnderPointer`
    // (from the map) is selected first.
    QMenu* menuForEvent(PmFixture* fixtureUnderPointer, bool shift, QWidget* parent);
    // A right click on the map: the selected context's fixture under it is
    // the one picked.
    QMenu* menuForMapEvent(QPointF docPoint, bool shift, QWidget* parent) override;
    // The editor's menu in the main menu, with "Select Context %d" items
    // while the tab shows.
    QMenu* mainMenu();
    // Puts the item into the window's menu bar before "Commands".
    void insertMainMenu();
    void rebuildMainMenu();
    // The patch list's context menu (the map opens its own).
    void installContextMenus();
    // Suppression of the "Fixtures Updated" alert, for this run.
    bool fixturesUpdatedSuppressed() const { return fixturesUpdatedSuppressed_; }

    // The informational alerts shown last (title, text), for the log and tests.
    QStringList shownAlerts() const { return shownAlerts_; }

    // PixelMapModelDelegate
    void pixelMapDataUpdated() override;
    bool sortHeldWhileNavigating() override;
    // An edit made without a snapshot: "Don't panic!", once in a process.
    void undoRegistrationLost() override;
    void contextSizeChanged() override;
    void editingRefused() override;
    void showPixelMapRepairs(const QString& text) override;
    void invalidPixelMapFileReported(const QString& text) override;
    bool isVisible() override { return QWidget::isVisible(); }
    void endSession() override;
    void liveSaveStarted() override;
    void saveSucceeded() override;
    std::optional<bool> saveThroughFileManager(const QByteArray& data, const QString& path,
                                               bool waitUntilDone, QString* error) override;
    bool writesThroughFileManager() override;
    bool finishFileManagerWrites() override;
    void clearFileManagerWait() override;
    // The view's half of an undo snapshot: tables, zoom, next-address fields.
    QVariantMap undoViewState() override;
    void restoreUndoViewState(const QVariantMap& snapshot) override;
    // Under the progress window, as opens and imports run; Undo and Redo
    // typed into it wait for the step, as typed before it showed.
    std::shared_ptr<BackgroundWork> runLongWork(const QString& title, BackgroundWork::Work work,
                                                BackgroundWork::Done done) override;

    // TbTabBarControlDelegate
    void tabViewDidSelectTabViewItem(TbTabView* view, const std::shared_ptr<TbTabViewItem>& item) override;
    QColor tabViewColorForItem(TbTabView* view, const TbItem& item) override;

protected:
    // The editor's main-menu item follows the tab's visibility.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The column of editing panes beside the map, and the least of it shown
    // when the screen leaves no room for all of it.
    static constexpr int kSidePaneWidth = 460;
    static constexpr int kSideViewMinimum = 160;
    // The page's width at the tab's least window width, where the map and
    // the whole column fit; on a screen too narrow for it the map keeps its
    // share of it and the column scrolls.
    static constexpr int kPageLeastWidth = 970;

    // The column shows whole where the page has room for it beside the
    // map's share; on a narrower page its view narrows and scrolls. Its
    // least width is all it asks of the window, so that it never holds the
    // window past a small screen's edge.
    void fitSideColumn();
    // The tab bar shows the selected context's tab, else the selected
    // source's.
    void selectTabOfSelection();
    // A context chosen by tab or menu: another context than the last one
    // starts with nothing selected, and the patch list shows its first row.
    void showContextRows(PmContext& context);
    // The context pane and the zoom button for the selected context.
    void showSelectedContext();
    void showZoomTarget();
    // The hover box for the fixtures under hoverDocPoint_ (hidden without one).
    void showHoverInfo();
    // Its lines: the title in white, each label dim before its value, or
    // how many fixtures lie under the mouse in yellow.
    QString hoverBoxHtml(const QStringList& lines) const;
    // The box's widest, by the map's width; and its place in a corner of
    // the map away from the pointer.
    int hoverBoxWidest() const;
    void placeHoverBox();
    // Shows an alert without running a nested loop, once per open alert, so
    // that timer steps never stack a second copy of their own alert.
    // `withCancel`: a hint that offers "Cancel" beside "OK", both closing it.
    void showAlert(const QString& title, const QString& text, bool warning = false, bool withCancel = false);
    // The same for a document's critical alerts: "OK" (Return) and "Cancel"
    // (Escape), both only closing it, as the load went its way already.
    void showDocumentAlert(const QString& title, const QString& text);
    // Another program changed or removed the open document: reload it, or
    // keep the edits here as unsaved.
    void checkFileChangedOnDisk();
    // At launch: the document of the last run, unless its last read never
    // finished and the operator gives up on it.
    void openLastDocument();
    static void readSafely();
    void confirmSafeDrawing();
    // Whether the last run's document can be read now. One on a network
    // volume that is not mounted may be left to a mount of its server's
    // volume, which opens it once there ("Mount Volume?"); false, after
    // saying why, when it cannot be read now.
    bool previousFileReachable(const QString& path, bool* canceled);
    // The plain form in the property-list editor, else (or with
    // `forceText`) in the text editor.
    bool openInExternalEditor(const QString& path, bool forceText);
    // Contexts showing the session server's live picture ask it for a new
    // one at each tick; a new picture redraws the canvas.
    void pollLiveImages();
    // Compares the cameras with the ones known before.
    void cameraDevicesChanged();

    std::unique_ptr<PixelMapModel> model_;
    TbTabBarControl* tabBar_;
    TbTabView* tabView_;
    OmPixelMapView* view_;
    PmFixtureBox* fixtureBox_;
    PmTestingTabView* testingTabs_ = nullptr;
    PmContextPane* contextPane_;
    PmTablesPanel* tables_;
    QLabel* hoverBox_;
    QLabel* pixelCounts_;
    // The last pixel counts and what they were counted from.
    struct CountCache {
        bool valid = false;
        uint64_t generation = 0;
        size_t lists = 0;
        QString text;
    };
    mutable CountCache countCache_;
    QPushButton* logButton_ = nullptr;
    QSplitter* logSplit_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* mapSide_ = nullptr;
    QScrollArea* sideScroller_ = nullptr;
    std::unique_ptr<OmLog> omLog_;
    KlLogUI* klLogUI_ = nullptr;
    std::unique_ptr<PmMapMouseEditing> mouseEditing_;
    PmSessionController* session_ = nullptr;
    std::unique_ptr<PmFileCommands> fileCommands_;
    std::unique_ptr<PmBulkTools> bulkTools_;
    QPoint prevMouseInfo_{-2, -2};
    // The canvas point under the mouse while it is over the map.
    std::optional<QPointF> hoverDocPoint_;
    QString hoverPlain_;
    QTimer timer_;
    std::shared_ptr<TbTabViewItem> pixelMapTab_;
    int32_t fixtureMode_ = 1;
    bool finishedLaunching_ = false;
    bool isUpdatingTabs_ = false;
    bool inTimer_ = false;
    // The display lists counted when the last document of the previous run
    // was adopted, until a frame with it was drawn; -1 when none waits.
    int safeguardFrames_ = -1;
    bool firstSelection_ = true;
    // The unique id of the context chosen last by tab or menu.
    int32_t prevUniqueId_ = 0;
    QStringList shownAlerts_;
    QStringList openAlerts_;
    QString pendingOpen_;
    QList<PmCameraDevice> knownCameras_;
    PmProfileUI* profileEditor_ = nullptr;
    QString lastSelectedProfile_;
    QMenu* mainMenu_ = nullptr;
    // The Edit menu's Undo and Redo keys while a step is restored under
    // the progress window; made with the first.
    QList<QAction*> stepKeys_;
    bool fixturesUpdatedSuppressed_ = false;
};
