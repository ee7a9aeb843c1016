// Installation of a panel in its tab, the nudge menu and the split view.

#include "hud/controls/HUDComboBox.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/GLOverlayView.h"
#include "hud/views/OverlayView.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/panel/KlSplitView.h"
#include "outputs/panel/MixItemView.h"
#include "outputs/model/MixRectangle.h"
#include "platform/UserDefaults.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>

namespace {

constexpr double kSplitMinStart = 120.0;
constexpr double kSplitMinEnd = 180.0;

}  // namespace

void KlMixBaseUI::show(const std::shared_ptr<TbTabViewItem>& item) {
    if (!item) return;
    if (item->view() != getBaseView()) {
        item->setView(getBaseView());
        QPalette pal = getBaseView()->palette();
        pal.setColor(QPalette::Window, headerFillColor());
        getBaseView()->setPalette(pal);
        getBaseView()->setAutoFillBackground(true);
    }
    toMainWindowTabViewItem_ = item;
    toWindow_ = getBaseView()->window();
    UserDefaults& defaults = UserDefaults::standard();
    permanentSnapPref_ = defaults.string("kSnap_Outputs").toInt() != 0;
    permanentSnapOrtho_ = defaults.string("kSnap_Ortho").toInt() != 0;
    updateSnapButton(permanentSnapPref_, permanentSnapOrtho_);
    updateVisibleState();
    screensUpdated();
}

void KlMixBaseUI::updateVisibleState() {
    const bool shown = isShown();
    if (glOverlayView_) glOverlayView_->updateVisible(shown, false);
    // The warp controls sit above the selected-output map in the panel's
    // layout: the overlay made for them holds nothing and would float over
    // the map as an empty black box.
    if (glOverlayViewWarp_) glOverlayViewWarp_->updateVisible(false, false);
    toMainMenu_->menuAction()->setVisible(shown);
    // A refusal in this panel does not stand over another tab.
    if (!shown && note_) note_->dismiss();
    enableNudgeKeys();
    if (isOutputsUI_) {
        if (shown) updateMastering();
        // Shown, the title and the display pop-ups must still be the edited
        // server's: the monitor asks a newly chosen server for its displays.
        if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared();
            monitor && (!shown || KlOutputsIFDEFs::graphicsEnvironmentKeloChanged()))
            monitor->remoteKeloObjectChanged();
    }
    // The maps are about to be covered and their release would never come:
    // what was dragged so far is one step, recorded while the stack is there.
    if (drag_.active && !KlOutputsIFDEFs::serverStatus().isNull()) endDrag(drag_.view);
    const QString covered = KlOutputsIFDEFs::hideIfNeeded(
        getContainerView(), shown ? glOverlayView_ : nullptr, nullptr,
        serverStatusView());
    shownStatus_ = covered;
    if (!covered.isNull()) return;
    // A drag keeps its rows; otherwise the rows follow the table.
    if (!shown || drag_.active) return;
    followTable();
}

void KlMixBaseUI::followServer() {
    if (!isShown()) return;
    const QString status = KlOutputsIFDEFs::serverStatus();
    if (status != shownStatus_ || status.isNull() != shownStatus_.isNull()) {
        updateVisibleState();
        return;
    }
    // The arrow keys nudge only while the pointer is over a map.
    enableNudgeKeys();
    if (status.isNull() && !drag_.active) followTable();
    // The server's default scale comes back after every change it takes,
    // and another operator may have set it: the boxes follow it, once the
    // operator is not in the box.
    if (status.isNull() && KlOutputsIFDEFs::knownWinScaleText() != shownWinScale_ &&
        !keepsTypedText(toWindowScalePercent_default_))
        showWindowScales();
}

std::vector<std::array<int, 4>> KlMixBaseUI::rowsShape() {
    std::vector<std::array<int, 4>> shape;
    for (const MixRectangle* m : mixes())
        shape.push_back({m->mixIndex(), int(m->parent()), m->multiMix() ? 1 : 0, m->isOutput() ? 1 : 0});
    return shape;
}

void KlMixBaseUI::followTable() {
    // Refilling an open pop-up or menu would close it under the operator.
    if (QApplication::activePopupWidget()) return;
    if (popupsStale_) setupDisplayPopups();
    const bool empty = mixes().empty();
    if (rowsRevision_ == MixRectangle::tableRevision() && rows_.empty() == empty) return;
    const QWidget* focus = QApplication::focusWidget();
    if (!rowsFitTable() && focus && toOutputList_->isAncestorOf(focus)) return;
    refreshRows();
}

bool KlMixBaseUI::rowsFitTable() {
    return rowsShape() == rowsShape_ && rows_.empty() == mixes().empty();
}

void KlMixBaseUI::refreshRows() {
    if (!rowsFitTable()) {
        updateOutputList();
        return;
    }
    rereadMixes();
    rowsRevision_ = MixRectangle::tableRevision();
}

bool KlMixBaseUI::keepsTypedText(const QWidget* field) const {
    if (!field || field == editSender_) return false;
    const auto* f = qobject_cast<const VEditableTextField*>(field);
    // Another window holding the keyboard for a while is no end of the
    // edit: the text typed and not yet sent waits for the operator's return.
    if (!field->isActiveWindow())
        return f && field->window()->focusWidget() == field && f->isModified();
    if (!field->hasFocus()) return false;
    return f ? f->hasActiveFieldEditor() : true;
}

KlServerStatusView* KlMixBaseUI::serverStatusView() {
    if (!serverStatusView_) {
        serverStatusView_ = new KlServerStatusView;
        serverStatusView_->setGeometry(getBaseView()->rect());
    }
    return serverStatusView_;
}

KlOutputsMapView* KlMixBaseUI::mainMenuTargetView() const {
    for (KlOutputsMapView* map : {toMapView_, toSelectedOutputMapView_}) {
        if (!map || !map->isVisible()) continue;
        const QPoint p = map->viewport()->mapFromGlobal(QCursor::pos());
        if (map->viewport()->rect().contains(p)) return map;
    }
    return nullptr;
}

void KlMixBaseUI::menuNeedsUpdate(QMenu* menu) {
    if (menu != toMainMenu_) return;
    const bool enable = selectedItem(0) && mainMenuTargetView();
    for (QAction* a : menu->actions()) a->setEnabled(enable);
}

void KlMixBaseUI::enableNudgeKeys() {
    // Hidden, the panel leaves the arrow keys to the other tabs.
    if (isShown()) {
        menuNeedsUpdate(toMainMenu_);
        return;
    }
    for (QAction* a : toMainMenu_->actions()) a->setEnabled(false);
}

void KlMixBaseUI::mainMenuAction(QAction* item, Qt::KeyboardModifiers modifiers) {
    if (!item) return;
    QPointF step;
    switch (item->data().toInt()) {
    case kNudgeLeft: step = {-1, 0}; break;
    case kNudgeRight: step = {1, 0}; break;
    case kNudgeUp: step = {0, -1}; break;
    case kNudgeDown: step = {0, 1}; break;
    default: return;
    }
    MixRectangle* mix = nullptr;
    KlOutputsMapViewItem* sel = selectedItem(&mix);
    KlOutputsMapView* target = mainMenuTargetView();
    if (!sel || !mix || !target || !markUndo()) return;
    double factor = 1.0;
    snapMode_ = KlMixSnapping::kSnapNudge;
    if (modifiers & Qt::ShiftModifier) {
        factor = 10.0;
    } else if (modifiers & Qt::AltModifier) {
        factor = 0.1;
        snapMode_ = KlMixSnapping::kSnapFineNudge;
    }
    modifiers_ = modifiers;
    const MoveStart start{mix->worldrect(), mix->mix_world_bounds(), mix->mix_offset(), mix->worldVerts()};
    applyDeltasToMix(mix, step.x() * factor, step.y() * factor, 0, start, target, item,
                     target->mapType());
    snapMode_ = KlMixSnapping::kSnapNormal;
    addUndo(QString("Output %1").arg(item->text()), item);
    target->startAnimatingNudgeCountDown();
    showSnapLinesForMix(mix, mix->parent() ? MixRectangle::mixRectangleAtIndex(int(mix->parent()))
                                           : nullptr);
}

double KlMixBaseUI::splitViewConstrainMinCoordinate(double proposed, int dividerIndex) const {
    (void)dividerIndex;
    return std::max(proposed, kSplitMinStart);
}

double KlMixBaseUI::splitViewConstrainMaxCoordinate(double proposed, int dividerIndex) const {
    (void)proposed;
    (void)dividerIndex;
    return toSplitView_->height() - kSplitMinEnd;
}
