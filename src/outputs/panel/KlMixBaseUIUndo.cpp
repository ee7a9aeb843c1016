// Snapshot undo of the panels: markUndo before an edit, addUndo after it.

#include "foundation/OmLog.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/windows/KeloAlert.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/model/MixRectangle.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

namespace {

const QString kMixesKey = QStringLiteral("mixes");
const QString kSelectedKey = QStringLiteral("selectedMapViewItemIdx");

// Shared by both panels, so the warning appears at most once per run of the program, whichever
// panel needs it first.
bool sUnmarkedEditWarned = false;

// One edit: the configuration before and after it. The stack runs redo()
// when the step is pushed; the edit is already made then.
class KlMixUndoCommand : public QUndoCommand {
public:
    // Keeps two whole snapshots rather than a difference, so either direction restores its state
    // without looking at the neighbouring steps.
    KlMixUndoCommand(bool outputsPanel, QVariantMap before, QVariantMap after, const QString& name)
        : QUndoCommand(name), outputsPanel_(outputsPanel), before_(std::move(before)),
          after_(std::move(after)) {}

    void undo() override {
        if (KlMixBaseUI* p = panel()) p->undo(before_, false);
    }
    void redo() override {
        // QUndoStack::push calls redo() at once. That first call only clears the flag, since
        // applying after_ would restore a state the panel already has.
        if (pushed_) {
            pushed_ = false;
            return;
        }
        if (KlMixBaseUI* p = panel()) p->undo(after_, true);
    }

private:
    // The command remembers which panel it belongs to instead of holding a pointer, as a step may
    // outlive its panel. The lookup can give null; undo() and redo() then do nothing.
    KlMixBaseUI* panel() const {
        return outputsPanel_ ? KlMixBaseUI::existingOutputsUI() : KlMixBaseUI::existingMixUI();
    }
    bool outputsPanel_;
    bool pushed_ = true;
    QVariantMap before_, after_;
};

}  // namespace

bool KlMixBaseUI::unmarkedEditWarned() {
    return sUnmarkedEditWarned;
}

QUndoStack* KlMixBaseUI::undoManager() const {
    // While the server status view is showing there is no stack: addUndo() still sends the edit
    // but pushes no step.
    if (serverStatusView_ && serverStatusView_->parentWidget() && serverStatusView_->isVisible())
        return nullptr;
    return KlOutputsIFDEFs::undoManager();
}

QString KlMixBaseUI::undoActionName(const QString& name) const {
    QString shown = name;
    // The plural must go first: replacing "Output" first would turn "Outputs" into "Mixs". On the
    // Mixes panel "Add Output(s)" becomes "Add Mix(s)".
    if (!isOutputsUI_) shown.replace("Outputs", "Mixes").replace("Output", "Mix");
    return shown;
}

QVariantMap KlMixBaseUI::buildUndoDict() const {
    // The selection is part of the snapshot so that undo can put it back. A changed selection
    // alone therefore makes two snapshots differ in addUndo().
    return {{kMixesKey, MixRectangle::rebuildDict()}, {kSelectedKey, selectedMapViewItemIdx_}};
}

// The counter tells addUndo() that a fresh baseline exists. A second mark before addUndo()
// replaces the first, so the step then covers only what follows the later call.
bool KlMixBaseUI::markUndo() {
    ++markUndoIncrement_;
    markUndo_ = buildUndoDict();
    return true;
}

void KlMixBaseUI::addUndo(const QString& actionName, QObject* sender) {
    const QVariantMap snapshot = buildUndoDict();
    // Without a difference nothing is recorded, saved or sent, and the mark stays open for a later
    // call.
    if (snapshot == markUndo_) return;
    // Unequal counters mean a mark not yet used. If a mark raises its counter from 4 to 5, the
    // first recorded step sets the other to 5, and the next edit without a mark finds 5 and 5.
    const bool marked = addUndoIncrement_ != markUndoIncrement_;
    const QString name = undoActionName(actionName);
    if (marked) {
        addUndoIncrement_ = markUndoIncrement_;
        if (QUndoStack* stack = undoManager())
            stack->push(new KlMixUndoCommand(isOutputsUI_, markUndo_, snapshot, name));
    }
    // A null name, unlike an empty one, asks for a quiet step: the rows are not refreshed, and a
    // marked edit is not saved here.
    if (!actionName.isNull()) {
        // An edit from a text field or combo box leaves the rows as they are. A null sender gives
        // null from both casts, so the rows are refreshed.
        const bool fieldEdit = qobject_cast<VEditableTextField*>(sender) || qobject_cast<QComboBox*>(sender);
        if (!fieldEdit) refreshRows();
    }
    if (!actionName.isNull() || !marked) MixRectangle::saveToDisk(false);
    // An edit made without markUndo before it still reaches the server: were
    // it not sent, the server's next "mixes" would take it back silently.
    afterUndoableChange();
    if (!marked && !sUnmarkedEditWarned) {
        sUnmarkedEditWarned = true;
        auto* alert = new KeloAlert(
            KeloAlert::kCritical, "Don't panic!",
            "Your latest change will not be undoable: the edit was not marked for undo before it "
            "was made. It has been saved and sent. Please report this, and say what you were "
            "doing when it happened. This warning will not be shown again.",
            {"OK"}, toWindow_);
        // No pointer to the alert is kept here, so it has to delete itself when closed.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->openWith([](int) {});
    }
}

void KlMixBaseUI::afterUndoableChange() {
    if (toMapView_) {
        toMapView_->contextSizeChanged();
        toMapView_->setNeedsFullRedraw();
        toMapView_->setNeedsDisplay();
    }
    if (KlOutputsMapView* map = toSelectedOutputMapView_) {
        if (shouldMirrorItem()) {
            map->contextSizeChanged();
            mirrorItem(selectedItem(nullptr));
        }
        map->updateContext();
        map->calculateDrawableRects();
        map->setNeedsFullRedraw();
        map->setNeedsDisplay();
    }
    // Raised over an open pop-up or menu, the window would hide it from the
    // operator while it still takes the keys.
    if (toWindow_ && !QApplication::activePopupWidget()) toWindow_->raise();
    // The full send below covers what a postponed drag send was waiting for, so that one is
    // dropped.
    dragSendTimer_->stop();
    dragSendPending_ = false;
    KlOutputsIFDEFs::remoteUpdate();
}

void KlMixBaseUI::undo(const QVariantMap& snapshot, bool redoing) {
    // When the other panel has the focus, this panel's tab is brought forward first so that the
    // operator sees what changes. Otherwise the request is logged and dropped.
    if (!hasFocus()) {
        KlMixBaseUI* other = isOutputsUI_ ? existingMixUI() : existingOutputsUI();
        if (other && other->hasFocus() && toMainWindowTabViewItem_ &&
            toMainWindowTabViewItem_->tabView()) {
            toMainWindowTabViewItem_->tabView()->selectTabViewItem(toMainWindowTabViewItem_);
        } else {
            omLog_->errorDev("should not normally happen... ignoring undo called while "
                             "Outputs/Mixes tab invisible?");
            return;
        }
    }
    markUndo();
    // Qt moves the stack's index only after the command returns, so these texts still name the
    // step being undone or redone.
    QUndoStack* stack = undoManager();
    const QString name = stack ? (redoing ? stack->redoText() : stack->undoText()) : QString();
    omLog_->i(redoing ? "Redo %s" : "Undo %s", qPrintable(name));
    // The snapshot is the editor's own: reading its surface must not turn
    // off the operator's auto-resize, or the resize below could never run.
    const bool autoresize = MixRectangle::uiAutoresizeSurface();
    MixRectangle::configureWithDictionary(snapshot.value(kMixesKey).toMap());
    MixRectangle::setUiAutoresizeSurface(autoresize);
    MixRectangle::updateConfiguration();
    updateOutputList();
    MixRectangle::performAutoresizeGlobalSurfaceIfNeeded();
    MixRectangle::saveToDisk(false);
    const int idx = snapshot.value(kSelectedKey, -1).toInt();
    // The index is a position in the item list, so it is used only after updateOutputList() and
    // only if it is in range. A missing key reads as -1 and leaves the selection alone.
    if (idx >= 0 && size_t(idx) < mapViewItems_.size()) setSelectedItem(mapViewItems_[size_t(idx)].get());
    // The stack keeps the inverse step itself.
    addUndoIncrement_ = markUndoIncrement_;
    afterUndoableChange();
}
