#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>

class MixRectangle;
class VEditableTextField;

// What the mix commands, field edits, menus and keystone editing ask of the
// Outputs or Mixes panel that runs them: its undo steps, its selection, the
// moves of its maps and the messages it shows. The panel implements it; the
// defaults answer as a panel without windows would. Main thread only.
class KlMixPanelServices {
public:
    virtual ~KlMixPanelServices() = default;

    // YES in the Outputs tab.
    virtual bool isOutputsUI() const = 0;
    // The undo step around every edit: a mark before, the step after.
    virtual bool markUndo() = 0;
    virtual void addUndo(const QString& name) = 0;
    // The mix of the selected map item, or null.
    virtual MixRectangle* selectedMix() = 0;
    // Selects the row showing that mix index (none: clears the selection).
    virtual void selectMixIndex(int index) { (void)index; }
    // The list and maps show the table again.
    virtual void rereadMixes() {}
    virtual void updateUnique_ui_color_ids() {}

    // One accumulated move of a mix as a drag on a map would apply it (map
    // type 0 the main map, 1 the selected-output map); `withView` says
    // whether that map takes part (snapping, snap lines).
    virtual void applyDeltasToMix(MixRectangle& mix, double dx, double dy, int dragVertex,
                                  const QRectF& worldrectOrig, const QRectF& boundsOrig,
                                  QPointF offsetOrig, const std::array<QPointF, 4>& vertsOrig,
                                  bool withView, int mapType) = 0;
    // A move by which turning a mix carries it or one of its children. It
    // lands exactly where the turn takes it, held only to the map's extent:
    // held to the surface as a drag is, a turn and the turn back would not
    // bring it home.
    virtual void carryMix(MixRectangle& mix, double dx, double dy, const QRectF& worldrectOrig,
                          const QRectF& boundsOrig, QPointF offsetOrig,
                          const std::array<QPointF, 4>& vertsOrig, bool withView) {
        applyDeltasToMix(mix, dx, dy, 0, worldrectOrig, boundsOrig, offsetOrig, vertsOrig, withView,
                         0);
    }
    // Moves an offset as a drag inside the parent does (inverse NO).
    virtual void adjustOffset(MixRectangle& mix, QPointF offsetOrig, double dx, double dy) = 0;
    virtual bool updateShouldSnapState(bool reset, bool force) {
        (void)reset;
        (void)force;
        return false;
    }
    virtual void setSnapMode(int mode) { (void)mode; }
    virtual void clearSnapLines() {}
    virtual void zoomToSelection(bool fit) { (void)fit; }
    // An undo group makes several steps one for the operator, named as the
    // steps would be.
    virtual void beginUndoGroup(const QString& name) { (void)name; }
    virtual void endUndoGroup() {}
    // The device identifier follow-up of the field edits, 0.5 s from now.
    virtual void delayedUpdateMix_screen_uid(int index) { (void)index; }
    virtual void zoomToSurface() {}

    // The panel's modal dialogs: adding a matrix (menu tag 101 or 103 and
    // the item's title) and changing the selected mix's index.
    virtual void addSubOutputsDialog(int tag, const QString& title) {
        (void)tag;
        (void)title;
    }
    virtual void editMixIndexDialog() {}
    // Binds a number field of those dialogs as the panel binds the rows'
    // number fields, so that both take what is typed alike.
    virtual void editableField(VEditableTextField* field) { (void)field; }

    // Messages. An alert with OK and Cancel answers whether OK was chosen;
    // an alert with the two given buttons whether the first was.
    virtual bool confirm(const QString& message, const QString& informative) {
        (void)message;
        (void)informative;
        return true;
    }
    virtual bool ask(const QString& message, const QString& informative, const QString& first,
                     const QString& second) {
        (void)message;
        (void)informative;
        (void)first;
        (void)second;
        return false;
    }
    virtual void alert(const QString& message, const QString& informative) {
        (void)message;
        (void)informative;
    }
    // An in-window note with an OK button at the edit buttons.
    virtual void overlay(const QString& text) { (void)text; }
};
