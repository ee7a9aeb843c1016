#pragma once

#include "hud/controls/VEditableTextField.h"
#include "hud/windows/VSeparableController.h"
#include "outputs/model/KlMixSnapping.h"
#include "outputs/map/KlOutputsMapDelegate.h"
#include "outputs/panel/KlSplitViewDelegate.h"
#include "outputs/panel/MixItemColorWellDelegate.h"
#include "outputs/panel/MixItemViewDelegate.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <memory>
#include <set>
#include <vector>

class GLOverlayView;
class HUDButton;
class HUDComboBox;
class QComboBox;
class HUDLabel;
class HUDSegmentedControl;
class HUDSlider;
class KlMixPanelAdapter;
class KlOutputsMapView;
class KlOutputsMapViewItem;
class KlServerStatusView;
class KlSplitView;
class OverlayView;
class MixItemView;
class MixRectangle;
class OmLog;
class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QUndoStack;
class TbTabView;
class TbTabViewItem;
class VEditableTextField;

// The panel of the Outputs tab (KlOutputsUI) and of the Mixes tab (KlMixUI):
// the list of mixes on the left, one row per mix, and the maps on the
// right. Both panels edit the process-wide mix table and send it to the
// server selected in the Status tab after every edit.
//
// Every edit is bracketed by markUndo (a snapshot of the whole
// configuration) and addUndo (one step on the selected server's undo stack,
// saved and sent). The files of this class: KlMixBaseUI.cpp (set-up,
// visibility, re-reading, selection, colours), KlMixBaseUIList.cpp (the
// rows), KlMixBaseUIUndo.cpp, KlMixBaseUIMoves.cpp (map presses, drags,
// moves and snapping) and KlMixBaseUIMenu.cpp (installation, the nudge
// menu, the split view). The maps, the rows, their colour badges and the
// split view reach it through the small interfaces it implements.
// Main thread only.
class KlMixBaseUI : public VSeparableController,
                    public KlOutputsMapDelegate,
                    public MixItemViewDelegate,
                    public MixItemColorWellDelegate,
                    public KlSplitViewDelegate,
                    public VEditableTextFieldDelegate {
    Q_OBJECT
public:
    ~KlMixBaseUI() override;

    // Binds a number field to the panel: arithmetic and the locale's
    // number rules, as every number field of the rows and dialogs has.
    void editableField(VEditableTextField* field);

    // The link's tick: a drag sends at most one "mixes" per tick.
    static constexpr int kDragSendIntervalMs = 1000 / 30;

    // The two panels, made on first use (each owns its views; they live for
    // the process). Null while the other has not been made.
    static KlMixBaseUI* existingOutputsUI();
    static KlMixBaseUI* existingMixUI();
    // Forgets both panels (tests).
    static void destroyPanels();

    bool isOutputsUI() const { return isOutputsUI_; }
    OmLog& omLog() { return *omLog_; }

    // --- Class operations -----------------------------------------------------------------
    // Kind 2 rebuilds both lists; both panels then re-check the screens.
    static void remoteUpdateLivePreference(int kind);
    // The palette colour of a colour id (ids outside 1..255 read as 1). With
    // `tabNum` the 1-based position in the Mixes list of the first mix with
    // that id (0 when none).
    static QColor colorForMix(int colourId, int* tabNum);
    // The palette's size so far (it grows on demand).
    static int paletteSize();
    // "100" for 1.0 (and 0), "50" for 0.5, "33.30" for 0.333.
    static QString windowScaleText(double factor);
    // Every mix gets a colour id of its own, keeping the first holder of each.
    static void updateUnique_ui_color_ids();
    // The rows' mixes in list order; `tooDeep` (may be null) gets the
    // indexes of mixes whose children were left out.
    static std::vector<MixRectangle*> orderedMixes(bool outputsPanel, std::vector<int>* tooDeep);

    // --- The list and its rows (KlMixBaseUIList.cpp) ------------------------------------
    std::vector<MixRectangle*> mixes();
    void updateOutputList();
    // Takes the item.
    void addItem(KlOutputsMapViewItem* item, MixItemView* row, MixRectangle* mix);
    void setupMapViewItem(KlOutputsMapViewItem* item, MixItemView* row, MixRectangle* mix);
    void reflowMixViewFrames();
    // The rows of `list` (the mixes the rows show) as high as their
    // mastering status needs, the list stacked again when one changed.
    void fitRowsToMasteringStatus(const std::vector<MixRectangle*>& list);
    const std::vector<MixItemView*>& rows() const { return rows_; }
    QWidget* outputList() const;
    // The list's scroll view: what shows of the list, where the dialogs go.
    QWidget* outputListScrollView() const;

    // --- Refresh -------------------------------------------------------------------------
    void rereadMixes();
    // The window scale boxes and their product, from mix 000 and the
    // server's default scale; a box the operator typed in keeps its text.
    void showWindowScales();
    static void showScale(QComboBox* box, const QString& text);
    void screensUpdated();
    void patchChanged();
    void sourceIPChanged();

    // --- Selection -----------------------------------------------------------------------
    // With `mix`, the mix of the same position of mixes() (null when the list
    // is shorter); null when nothing is selected.
    KlOutputsMapViewItem* selectedItem(MixRectangle** mix);
    int selectedMapViewItemIdx() const { return selectedMapViewItemIdx_; }
    void setSelectedItem(KlOutputsMapViewItem* item);
    void setSelectedMixItemView(MixItemView* row) override;
    void mouseDownInSubview(QWidget* view);
    bool shouldMirrorItem();
    void mirrorItem(KlOutputsMapViewItem* item);
    void multiMixToggleClickedMix(MixRectangle* mix);
    int multiMixSelected() const { return multiMixSelected_; }
    void setMultiMixEditMode(bool on) { multiMixEditMode_ = on; }
    void setMultiMixSelected(int index) { multiMixSelected_ = index; }
    void updateMultiMixState();
    bool hasFocus() const;
    // The main window moved or was resized: the floating controls follow.
    void windowDidResize();
    // Lays the floating zoom and snap controls out in one or two rows, so
    // that they stay within the map.
    void fitOverlayControls();
    // Refills the rows' mastering pop-ups once the DMX source address changed.
    void updateMastering();

    // --- Editor mode ---------------------------------------------------------------------
    void updateKeystoneWarpMode();
    void updateKeystoneButton(HUDButton* button, bool on);
    int editKeystoneWarpMode() const { return editKeystoneWarpMode_; }

    // --- Undo (KlMixBaseUIUndo.cpp) -------------------------------------------------------
    // The selected server's stack; null while the server status covers the
    // panel or no server is selected.
    QUndoStack* undoManager() const;
    QVariantMap buildUndoDict() const;
    bool markUndo();
    void addUndo(const QString& actionName, QObject* sender);
    // An undo step's name as this panel shows it ("Mix" where the Outputs
    // panel says "Output").
    QString undoActionName(const QString& name) const;
    // Restores a snapshot (the undo stack's commands call it).
    void undo(const QVariantMap& snapshot, bool redoing);
    // Whether the once-per-process warning for an unmarked edit was shown.
    static bool unmarkedEditWarned();

    // --- Installation, menu, split view (KlMixBaseUIMenu.cpp) --------------------------
    void show(const std::shared_ptr<TbTabViewItem>& item);
    // Whether the panel's tab is shown: the overlays and the menu follow it,
    // the server status covers the panel while the server cannot be edited,
    // and the rows are rebuilt when the table changed.
    void updateVisibleState();
    // Called every tick: a shown panel follows its server without waiting for
    // a tab change, as the preferences arrive after the tab was opened or the
    // server goes away. Does nothing while nothing it shows has changed.
    void followServer();
    // Brings the rows to the table: a rebuild when the mixes listed changed,
    // else a re-read of their values. Waits while a pop-up or menu is open,
    // and a rebuild also while the keyboard focus is in the list.
    void followTable();
    // An on button: the active selection highlight and a white title.
    void showButtonOn(HUDButton* button, bool on);
    // A new title for a button shown on or off, which keeps its look.
    void retitleShownButton(HUDButton* button, const QString& title);
    static constexpr const char* kShownOnProperty = "klShownOn";
    // Rebuilds the rows when the mixes listed changed, else re-reads them:
    // a command leaves the row the keyboard focus is in where it is.
    void refreshRows();
    bool rowsFitTable();
    // After the rows were built: their values, and what they were built for.
    void rowsBuilt();
    std::vector<std::array<int, 4>> rowsShape();
    // A field the operator is typing in keeps its text through a re-read.
    bool keepsTypedText(const QWidget* field) const;
    // A scale box's Return and focus loss; true when the event was taken.
    bool scaleBoxEvent(HUDComboBox* box, QEvent* event);
    void menuNeedsUpdate(QMenu* menu);
    void enableNudgeKeys();
    void mainMenuAction(QAction* item, Qt::KeyboardModifiers modifiers);
    KlOutputsMapView* mainMenuTargetView() const;
    double splitViewConstrainMinCoordinate(double proposed, int dividerIndex) const override;
    double splitViewConstrainMaxCoordinate(double proposed, int dividerIndex) const override;
    KlServerStatusView* serverStatusView();
    GLOverlayView* glOverlayView() const { return glOverlayView_; }
    GLOverlayView* glOverlayViewWarp() const { return glOverlayViewWarp_; }
    QMenu* mainMenu() const { return toMainMenu_; }
    // The nudge items' tags.
    enum NudgeTag { kNudgeLeft = 305, kNudgeRight = 306, kNudgeUp = 307, kNudgeDown = 308 };

    // --- Moves and snapping (KlMixBaseUIMoves.cpp) ----------------------------------------
    struct MoveStart {
        QRectF worldrect, worldBounds;
        QPointF offset;
        std::array<QPointF, 4> verts{};
        // A turn carries the mix (KlMixPanelServices::carryMix).
        bool carried = false;
    };
    void applyDeltasToMix(MixRectangle* mix, double deltaX, double deltaY, int dragVertex,
                          const MoveStart& start, KlOutputsMapView* view, QObject* sender,
                          int mapType);
    static QString applyDeltasToRect(QRectF& rect, const QRectF& maxRect,
                                     const QRectF& worldBoundsOrig, double& deltaX, double& deltaY);
    // The same for a carried move: whole units, kept on the map's extent.
    static QString carryRect(QRectF& rect, const QRectF& worldBoundsOrig, double& deltaX,
                             double& deltaY);
    // One step of a corner drag in keystone mode (the keystone editing is
    // built on top of the panel).
    virtual void applyDeltasToKeystone(MixRectangle* mix, double deltaX, double deltaY,
                                       int dragVertex, const MoveStart& start);
    static void adjustOffset(MixRectangle* mix, QPointF offsetOrig, double deltaX, double deltaY,
                             bool inverse);
    int keystoneMeshVertexForMousePt(QPointF point, bool* isInside, KlOutputsMapViewItem* item,
                                     int mapType) const;
    bool updateShouldSnapState(bool reset, bool forceRedraw);
    // Each state 0, 1 or -1 (a held key inverts the stored choice).
    void updateSnapButton(int snap, int ortho);
    int snapMode() const { return snapMode_; }
    void setSnapMode(int mode) { snapMode_ = mode; }
    bool permanentSnapPref() const { return permanentSnapPref_; }
    bool permanentSnapOrtho() const { return permanentSnapOrtho_; }
    QRectF snapMix(MixRectangle* mix, MixRectangle* parent, const std::array<QPointF, 4>& verts,
                   const QRectF& rect, KlOutputsMapView* view);
    void showSnapLinesForMix(MixRectangle* mix, MixRectangle* parent);
    // Both maps' snap lines.
    void clearSnapLines();
    QRectF coreSnapOp(int operation, MixRectangle* mix, MixRectangle* parent,
                      const std::array<QPointF, 4>& verts, const QRectF& rect,
                      KlOutputsMapView* view);
    // The drag in progress (tests and the maps' cursor).
    bool isDragging() const { return drag_.active; }
    int trackingState() const { return trackingState_; }
    // The modifier keys the snapping reads; a drag's events set them.
    void setCurrentModifiers(Qt::KeyboardModifiers modifiers) { modifiers_ = modifiers; }
    // "mixes" sends made by drags so far (each one datagram).
    int dragSends() const { return dragSends_; }

    // --- Map delegate --------------------------------------------------------------------
    const std::vector<KlOutputsMapViewItem*>& mapViewItems() override { return itemPointers_; }
    // Also the rows' and their colour badges' selectedItem.
    KlOutputsMapViewItem* selectedItem(int which) override;
    QRectF metaUnionRect(KlOutputsMapView* view) override;
    bool multiMixEditMode() override { return multiMixEditMode_; }
    QColor colorForMix(int colourId) override { return colorForMix(colourId, nullptr); }
    void handleMainMapMouseDown(QPointF point, QMouseEvent* event, KlOutputsMapView* view) override;
    void handleMainMapMouseDragged(QPointF point, QMouseEvent* event,
                                   KlOutputsMapView* view) override;
    void handleMainMapMouseUp(QPointF point, QMouseEvent* event, KlOutputsMapView* view) override;
    void updateShowSnapLines(bool show, KlOutputsMapView* view) override;
    // A zoom on the selected-output map: it stops following the selection,
    // and the zoom-to-selection button says so until the next zoom to the
    // selection or the surface.
    void doNotAllowMirrorSelection() override;
    bool allowMirrorSelection() const { return allowMirrorSelection_; }
    // The arrow keys nudge only while the pointer is over a map.
    void pointerCrossedMap(KlOutputsMapView*) override { enableNudgeKeys(); }

    // --- Views -----------------------------------------------------------------------------
    KlOutputsMapView* mapView() const { return toMapView_; }
    KlOutputsMapView* selectedOutputMapView() const { return toSelectedOutputMapView_; }
    KlSplitView* splitView() const { return toSplitView_; }
    VEditableTextField* surfaceWidthField() const { return toSurfaceWidth_; }
    VEditableTextField* surfaceHeightField() const { return toSurfaceHeight_; }
    HUDComboBox* windowScaleDefault() const { return toWindowScalePercent_default_; }
    HUDComboBox* windowScaleSurface() const { return toWindowScalePercent_surface_; }
    QLabel* windowScaleLabel2() const { return toWindowScaleLabel2_; }
    HUDButton* snapButton() const { return toSnapButton_; }
    HUDButton* orthoButton() const { return toSnapOrtho_; }

    // --- Command entry points (the commands are built on top of the panel) ---------------
    // A field, button or pop-up of a row changed.
    virtual void onEditMixField(QObject* sender);
    // The surface width or height field.
    virtual void onEditSurface(QObject* sender);
    // A surface option: auto-resize, window, the two window scales.
    virtual void onSurfaceOption(QObject* sender);
    virtual void onEditorsButtonClicked(QObject* sender);
    virtual void onEditOutputsButtonsClicked(QObject* sender);
    virtual void outputListNextErrorClicked(QObject* sender);
    virtual void onZoomToSurface();
    virtual void onZoomToSelection();
    virtual void onSnapClicked(QObject* sender);

    // --- Pop-ups, warnings, gear menu, zoom (KlMixBaseUIPopups.cpp) ----------------------
    // Fills every row's output, DeckLink mode and mastering pop-ups from the
    // monitor's graphics environment and DeckLink list, and shows the
    // warning count under the list.
    void setupDisplayPopups();
    int outputListErrorCount() const { return outputListErrorCount_; }
    QLabel* outputListErrorLabel() const { return toOutputListErrorLabel_; }
    // 0 previous, 1 the counter, 2 next.
    HUDButton* outputListErrorButton(int which) const;
    // The counter button's title while there are warnings.
    inline static const QString kOutputListErrorTitle = QStringLiteral("!");
    // A row's gear menu pops up under its button (Outputs tab).
    void showGearMenu(MixItemView* row);
    QMenu* gearMenu() const { return gearMenu_; }
    void zoomToSelection(bool fit);
    void zoomToSurface();
    HUDButton* zoomToSurfaceButton() const { return toZoomToSurface_; }
    HUDButton* zoomToSelectionButton() const { return toZoomToSelection_; }
    HUDButton* editorButton(int mode) const;  // 0 layout, 1 warp, 2 keystone, 3 reset

    // What runs the commands, field edits, menus and keystone drags on this
    // panel.
    KlMixPanelAdapter& services() { return *services_; }
    HUDSegmentedControl* editOutputsButtons() const { return toEditOutputsButtons_; }
    // A note with an OK button over the window, pointing at `at`; it takes
    // the place of the panel's standing note. A field or scale box it points
    // at keeps the keyboard. Null when no note could be shown.
    OverlayView* showNote(const QString& text, QWidget* at);

    // VEditableTextFieldDelegate: nothing beyond the field's own behaviour.

signals:
    // After every rebuild of the rows.
    void outputListRebuilt();

protected:
    explicit KlMixBaseUI(bool isOutputsUI);
    // The base view's size reaches the container and the content.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The two panels.
    inline static std::unique_ptr<KlMixBaseUI> sOutputsPanel;
    inline static std::unique_ptr<KlMixBaseUI> sMixPanel;
    // Builds the views and wires them (set-up).
    void awakeFromNib();

private:
    struct DragState {
        bool active = false;
        bool hasPosition = false;
        bool lastSnap = false;
        int mixIndex = 0;
        int dragVertex = 0;
        QPointF pressPoint, position;
        MoveStart start;
        QPointer<KlOutputsMapView> view;
    };
    void buildViews();
    QWidget* buildSurfaceControls();
    QWidget* buildOverlayControls();
    void redrawMaps(bool full);
    void applyDragMove(Qt::KeyboardModifiers modifiers);
    // A modifier key went down or up during a drag: the snap and ortho
    // buttons show it at once; the move waits for the pointer.
    void dragModifiersChanged(Qt::KeyboardModifiers modifiers);
    void endDrag(KlOutputsMapView* view);
    // A value a global-surface control cannot take: said in a note at the
    // control under the control's name ("Surface width: ..."); the control
    // shows the value in use and keeps the keyboard. `logged` is `why` as
    // the log writes it, its numbers in C notation.
    void refuseSurfaceValue(QWidget* control, const QString& name, const QString& why,
                            const QString& logged);
    // The ortho button without an axis: titled "orth", not highlighted.
    void showOrthoResting();
    void sendDuringDrag();
    void afterUndoableChange();
    bool isShown() const;
    KlOutputsMapView* otherMap(KlOutputsMapView* view) const;
    void setAllowMirrorSelection(bool on);

    bool isOutputsUI_ = false;
    KlOutputsMapView* toSelectedOutputMapView_ = nullptr;
    bool allowMirrorSelection_ = false;
    KlSplitView* toSplitView_ = nullptr;
    QPointer<QWidget> toWindow_;
    std::shared_ptr<TbTabViewItem> toMainWindowTabViewItem_;
    std::unique_ptr<OmLog> omLog_;
    QMenu* toMainMenu_ = nullptr;
    HUDSegmentedControl* toEditOutputsButtons_ = nullptr;
    QScrollArea* toOutputListScroll_ = nullptr;
    QWidget* toOutputList_ = nullptr;
    VEditableTextField* toSurfaceWidth_ = nullptr;
    // The panel's one standing note: a refused value or command, until the
    // next commit of a value or the panel is hidden.
    QPointer<OverlayView> note_;
    VEditableTextField* toSurfaceHeight_ = nullptr;
    HUDButton* toAutoResizeSurface_ = nullptr;
    HUDComboBox* toWindowScalePercent_default_ = nullptr;
    HUDButton* toSurfaceWindow_ = nullptr;
    HUDComboBox* toWindowScalePercent_surface_ = nullptr;
    QLabel* toWindowScaleLabel2_ = nullptr;
    HUDButton* toOutputListPrevError_ = nullptr;
    HUDButton* toOutputListError_ = nullptr;
    HUDButton* toOutputListNextError_ = nullptr;
    QLabel* toOutputListErrorLabel_ = nullptr;
    int outputListErrorCount_ = 0;
    bool multiMixEditMode_ = false;
    int multiMixSelected_ = 0;
    KlOutputsMapView* toMapView_ = nullptr;
    std::vector<std::unique_ptr<KlOutputsMapViewItem>> mapViewItems_;
    std::vector<KlOutputsMapViewItem*> itemPointers_;
    std::vector<MixItemView*> rows_;
    int selectedMapViewItemIdx_ = -1;
    int snapMode_ = 0;
    QVariantMap markUndo_;
    uint64_t markUndoIncrement_ = 0;
    uint64_t addUndoIncrement_ = 0;
    bool coalescingNudgeUndos_ = false;
    bool applyingDeltasOnly_ = false;
    bool needsMasteringUpdate_ = false;
    GLOverlayView* glOverlayView_ = nullptr;
    QWidget* toOverlayControls_ = nullptr;
    int oneRowOverlayWidth_ = 0;
    HUDButton* toZoomToSurface_ = nullptr;
    HUDButton* toZoomToSelection_ = nullptr;
    HUDSlider* toZoomSlider_ = nullptr;
    HUDButton* toSnapButton_ = nullptr;
    HUDButton* toSnapOrtho_ = nullptr;
    bool permanentSnapPref_ = true;
    bool permanentSnapOrtho_ = false;
    int snapButtonState_ = 1;
    int orthoButtonState_ = 0;
    GLOverlayView* glOverlayViewWarp_ = nullptr;
    QWidget* toOverlayControlsWarp_ = nullptr;
    HUDLabel* toEditors_ = nullptr;
    HUDButton* toEditLayoutButton_ = nullptr;
    HUDButton* toEditKeystoneButton_ = nullptr;
    HUDButton* toEditWarpButton_ = nullptr;
    HUDButton* toReset_ = nullptr;
    int selectedVertices_ = 0;
    int editKeystoneWarpMode_ = 0;
    int trackingState_ = 0;
    KlServerStatusView* serverStatusView_ = nullptr;
    DragState drag_;
    // Watches the program's keys while a drag runs, wherever the keyboard is.
    std::unique_ptr<QObject> dragKeyWatch_;
    Qt::KeyboardModifiers modifiers_;
    QTimer* dragSendTimer_ = nullptr;
    bool dragSendPending_ = false;
    int dragSends_ = 0;
    bool repairingColourIds_ = false;
    // The table's revision when the rows last showed it, and which mixes
    // (index, parent, multi-mix, output) they were built for: a change of
    // values re-reads the rows, only a change of this shape rebuilds them.
    uint64_t rowsRevision_ = 0;
    std::vector<std::array<int, 4>> rowsShape_;
    // The control whose action is being handled: its text is re-read even
    // while it still holds the keyboard focus.
    QObject* editSender_ = nullptr;
    // The server status that last covered the panel (null: none did).
    QString shownStatus_;
    // The server's default window scale the boxes last showed, as it holds it.
    QString shownWinScale_;
    std::vector<NotificationCenter::Token> observers_;
    std::unique_ptr<KlMixPanelAdapter> services_;
    // Every display index seen since start (the pop-ups keep them listed).
    std::set<int> screenIndexSet_;
    QPointer<QMenu> gearMenu_;
    bool fillingPopups_ = false;
    bool popupsStale_ = false;  // a refill waited for an open pop-up
    // A click on the Outputs panel's main map is changing the selection.
    inline static bool sIsSelectingOnGlobalSurface = false;
};
