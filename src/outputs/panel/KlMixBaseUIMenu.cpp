// Installation of a panel in its tab, the nudge menu and the split view.

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/GLOverlayView.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/panel/KlSplitView.h"
#include "outputs/panel/MixItemView.h"
#include "outputs/model/MixRectangle.h"
#include "platform/UserDefaults.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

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
    if (glOverlayViewWarp_) glOverlayViewWarp_->updateVisible(shown, false);
    toMainMenu_->menuAction()->setVisible(shown);
    enableNudgeKeys();
    // The maps are about to be covered and their release would never come:
    // what was dragged so far is one step, recorded while the stack is there.
    if (drag_.active && !KlOutputsIFDEFs::serverStatus().isNull()) endDrag(drag_.view);
    const QString covered = KlOutputsIFDEFs::hideIfNeeded(
        getContainerView(), shown ? glOverlayView_ : nullptr, shown ? glOverlayViewWarp_ : nullptr,
        serverStatusView());
    shownStatus_ = covered;
    if (!covered.isNull()) return;
    // A drag keeps its rows; otherwise the rows follow the table.
    if (!shown || drag_.active) return;
    if (rowsRevision_ != MixRectangle::tableRevision() || rows_.empty() != mixes().empty())
        updateOutputList();
}

void KlMixBaseUI::followServer() {
    if (!isShown()) return;
    const QString status = KlOutputsIFDEFs::serverStatus();
    const bool rowsStale = status.isNull() && !drag_.active &&
                           (rowsRevision_ != MixRectangle::tableRevision() || rows_.empty() != mixes().empty());
    if (status != shownStatus_ || status.isNull() != shownStatus_.isNull() || rowsStale) updateVisibleState();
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
