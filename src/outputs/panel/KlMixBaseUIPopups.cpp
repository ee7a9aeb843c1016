// The Outputs list's pop-ups and warning count, the gear menu of a row, the
// warning navigation, the zoom and snap buttons of the main map.

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "foundation/OmLog.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixRowPopups.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/MixItemView.h"
#include "outputs/model/MixRectangle.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>

// Fills the pop-ups of each row from the mixes and from the display and DeckLink data the
// lightweight monitor holds, and adds up the warnings those fills return. Rows and mixes are
// paired by index, so both fills stop when the two lists differ in length. Flags decide whether a
// fill runs, waits or is skipped. Warning navigation reads the marks back from the rows and
// selects through services_, while the zoom functions scale or scroll toMapView_ around the
// selected item.
HUDButton* KlMixBaseUI::outputListErrorButton(int which) const {
    switch (which) {
        case 0: return toOutputListPrevError_;
        case 1: return toOutputListError_;
        case 2: return toOutputListNextError_;
        default: return nullptr;
    }
}

HUDButton* KlMixBaseUI::editorButton(int mode) const {
    switch (mode) {
        case 0: return toEditLayoutButton_;
        case 1: return toEditWarpButton_;
        case 2: return toEditKeystoneButton_;
        case 3: return toReset_;
        default: return nullptr;
    }
}

void KlMixBaseUI::updateMastering() {
    // One run per request: the flag goes down before the checks below, so a call that stops at
    // them is not repeated until the flag is set again.
    if (!needsMasteringUpdate_) return;
    needsMasteringUpdate_ = false;
    const std::vector<MixRectangle*> list = mixes();
    if (!isOutputsUI_ || list.size() != rows_.size()) return;
    const int masters = KlOutputsIFDEFs::masterCount();
    for (size_t i = 0; i < list.size(); ++i)
        KlMixRowPopups::setupMasteringPopup(*rows_[i], *list[i], masters, true);
    fitRowsToMasteringStatus(list);
}

void KlMixBaseUI::setupDisplayPopups() {
    // fillingPopups_ stops a fill from starting inside another. It is raised after the last early
    // return and lowered at the end; a return added in between would block every later fill.
    if (!isOutputsUI_ || fillingPopups_) return;
    // Refilled, an open pop-up would close under the operator: it waits.
    popupsStale_ = QApplication::activePopupWidget() != nullptr;
    // popupsStale_ stays true here as the mark of a fill still owed; the next call with no pop-up
    // open sets it back to false and goes on.
    if (popupsStale_) return;
    const std::vector<MixRectangle*> list = mixes();
    if (list.size() != rows_.size()) {
        OmLogNoFlood(kOmLogError, "ERROR!  mismatched mix list count %d vs. %d\n", int(list.size()),
                     int(rows_.size()));
        return;
    }
    fillingPopups_ = true;
    // Filled once, then only added to here, so a display index an output has used stays among the
    // choices after that output moves elsewhere.
    if (screenIndexSet_.empty()) screenIndexSet_ = KlOutputsPopups::initialScreenIndexSet();
    // An output on a display the server does not report (yet) still finds
    // its choice in the pop-up, ticked, as "<unknown display>".
    for (const MixRectangle* m : list)
        if (m->screen_index() > 0) screenIndexSet_.insert(m->screen_index());
    std::set<int> uids;
    // Sources borrows: its pointers lead to the monitor's data, to screenIndexSet_ and to the
    // local uids, so it must not be kept beyond this call.
    KlOutputsPopups::Sources sources;
    const auto& environment = KlOutputsLightweightMonitor::graphicsEnvironment();
    const auto& interfaces = KlOutputsLightweightMonitor::decklinkInterfaces();
    if (environment) sources.environment = &*environment;
    if (interfaces) sources.decklinkInterfaces = &*interfaces;
    sources.decklinkHistory = UserDefaults::standard().object(QStringLiteral("decklinkHistory")).toList();
    sources.screenIndexSet = &screenIndexSet_;
    // uids goes in empty and is read after the loop, so it is for the row fills to put the ids
    // into it.
    sources.uidIndexSet = &uids;
    sources.outputsPanel = true;
    const int masters = KlOutputsIFDEFs::masterCount();
    // An empty list counts as one warning itself. With two rows whose fills return 1 and 0, then 1
    // and 1, the total is 3.
    int warnings = list.empty() ? 1 : 0;
    for (size_t i = 0; i < list.size(); ++i) {
        MixItemView* row = rows_[i];
        warnings += KlMixRowPopups::setupDisplayPopup(*row, *list[i], sources);
        warnings += KlMixRowPopups::setupMasteringPopup(*row, *list[i], masters, true);
        HUDPopUpButton* mode = KlMixRowPopups::decklinkPopup(*row, false);
        for (HUDPopUpButton* popUp : {row->toOutputPopup(), row->toMasteringPopup(), mode}) {
            // Rows are filled again and again but must be connected once; without this mark each
            // fill would add another handler, and one choice would be sent several times.
            if (!popUp || popUp->property("klWired").toBool()) continue;
            popUp->setProperty("klWired", true);
            // Before a pop-up opens its entries are made afresh from what the
            // server reported last, and the server is asked again.
            QObject::connect(popUp, &HUDPopUpButton::aboutToPopUp, this, [this] {
                if (!isShown()) return;
                KlOutputsLightweightMonitor::setEnvironmentChanged();
                KlOutputsLightweightMonitor::setDecklinkCheck();
                setupDisplayPopups();
                if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared())
                    monitor->screensUpdated(nullptr);
            });
            if (popUp == mode)
                QObject::connect(popUp, &HUDPopUpButton::activated, this,
                                 [this, popUp] { onEditMixField(popUp); });
        }
    }
    fitRowsToMasteringStatus(list);
    // Coming from a std::set, the ids arrive sorted and without duplicates.
    services_->fieldEditing().setScreenUidIndexSet(std::vector<int>(uids.begin(), uids.end()));
    // The tab's title counts the same warnings: it follows the rows.
    KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared();
    // Must run before the new count is stored below. The monitor's own count is compared too: if
    // the panel had 2 and still has 2 but the monitor says 1, an update is still asked for.
    if (monitor && (warnings != outputListErrorCount_ || warnings != monitor->outputListErrorCount()))
        monitor->delayedUpdate();
    outputListErrorCount_ = warnings;
    toOutputListErrorLabel_->setText(KlOutputsPopups::warningLabel(warnings));
    QPalette pal = toOutputListErrorLabel_->palette();
    pal.setColor(QPalette::WindowText, warnings ? QColor(Qt::yellow) : veryDimTextColor());
    toOutputListErrorLabel_->setPalette(pal);
    for (HUDButton* b : {toOutputListPrevError_, toOutputListError_, toOutputListNextError_}) {
        b->show();
        b->setEnabled(warnings > 0);
    }
    // The count is the label's; the button is the way to the next warning,
    // a plain sign while there is none.
    toOutputListError_->setTitle(warnings ? kOutputListErrorTitle : QString(QChar(0x26A0)));
    toOutputListErrorLabel_->show();
    fillingPopups_ = false;
}

void KlMixBaseUI::showGearMenu(MixItemView* row) {
    MixRectangle* mix = row ? MixRectangle::mixRectangleAtIndex(row->mixIndex()) : nullptr;
    if (!isOutputsUI_ || !mix) return;
    // The callback runs later, when an entry is chosen, so it keeps the index and not the mix
    // pointer.
    const int index = mix->mixIndex();
    const KeloObject* kelo = KlOutputsIFDEFs::kelo();
    if (gearMenu_) gearMenu_->deleteLater();
    // The menu belongs to the panel: a choice rebuilds the rows.
    gearMenu_ = KlMixRowPopups::gearMenu(
        KlMixFieldEditing::gearMenu(*mix, kelo && kelo->isInWindow()),
        [this, index](int tag) {
            services_->fieldEditing().onMixGearMenu(index, tag);
            rereadMixes();
        },
        getContentView());
    // The menu destroys itself once closed, so the test of gearMenu_ above relies on the member
    // going null with it, as a guarded pointer does.
    gearMenu_->setAttribute(Qt::WA_DeleteOnClose);
    HUDButton* button = row->toGearButton();
    gearMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void KlMixBaseUI::outputListNextErrorClicked(QObject* sender) {
    MixRectangle* selected = nullptr;
    selectedItem(&selected);
    // Only the previous button goes backwards; any other sender, the middle button included, goes
    // forward.
    const bool forward = sender != toOutputListPrevError_;
    const int found = KlMixCommands::nextWarningIndex(
        selected ? selected->mixIndex() : -1, forward, [this](int index) {
            // Answers 1 for a row with a warning, 0 for one without, and -1 when no row has the
            // index. isHidden() looks at the mark's own state, so a warning counts even while its
            // parent is not on screen.
            for (MixItemView* row : rows_)
                if (row->mixIndex() == index) return row->toOutputWarning()->isHidden() ? 0 : 1;
            return -1;
        });
    if (found < 0) return;
    // Cleared first, so that a row selected already is shown again.
    setSelectedItem(nullptr);
    services_->selectMixIndex(found);
}

void KlMixBaseUI::zoomToSurface() {
    if (toMapView_) toMapView_->zoom(1.0, false, true, false);
}

void KlMixBaseUI::setAllowMirrorSelection(bool on) {
    allowMirrorSelection_ = on;
    if (!toZoomToSelection_) return;
    toZoomToSelection_->cell()->setBackgroundColor(on ? boxFillColor() : textFillColor());
    toZoomToSelection_->update();
}

void KlMixBaseUI::doNotAllowMirrorSelection() {
    setAllowMirrorSelection(false);
}

void KlMixBaseUI::onZoomToSurface() {
    setAllowMirrorSelection(true);
    zoomToSurface();
}

void KlMixBaseUI::onZoomToSelection() {
    setAllowMirrorSelection(true);
    zoomToSelection(true);
}

// With fit the map is rescaled around the selected item; without it the map only scrolls, and only
// if the item is not wholly in view. With nothing selected the map returns to zoom 1.0 and the
// selected output's view takes over its source zoom factor.
void KlMixBaseUI::zoomToSelection(bool fit) {
    MixRectangle* mix = nullptr;
    KlOutputsMapViewItem* item = selectedItem(&mix);
    if (!toMapView_) return;
    if (!item) {
        setAllowMirrorSelection(true);
        toMapView_->zoom(1.0, false, true, false);
        if (toSelectedOutputMapView_)
            toSelectedOutputMapView_->setRealSourceZoomFactor(toMapView_->realSourceZoomFactor());
        return;
    }
    if (mix && mix->multiMix()) return;
    const QRectF visible = toMapView_->visibleRect();
    QRectF b = item->drawableBounds(0);
    if (fit) {
        // An item without area would make the divisions below divide by zero.
        if (b.width() <= 0 || b.height() <= 0) return;
        setAllowMirrorSelection(true);
        toMapView_->savePersistentFocusPt(b.center());
        // The tighter direction wins. With 850 x 690 visible and an item of 400 x 200, the ratios
        // are 800/400 = 2 and 600/200 = 3, so f is 2 and a zoom of 0.5 becomes 1.0. std::abs keeps
        // the factor from going negative in a map smaller than the margins.
        const double f = std::min(std::abs((visible.width() - 50) / b.width()),
                                  std::abs((visible.height() - 90) / b.height()));
        toMapView_->zoom(toMapView_->zoomFactor() * f, false, true, false);
    } else if (visible.contains(b)) {
        mirrorItem(item);
        return;
    }
    // Read again, like the visible area below, because a fit has just changed the scale.
    b = item->drawableBounds(0);
    const QRectF wanted = b.adjusted(-25, -80, 25, 5);
    toMapView_->savePersistentFocusPt(b.center());
    const QRectF now = toMapView_->visibleRect();
    if (!now.contains(wanted)) {
        // The least scroll that shows the rectangle (its top-left when it is
        // larger than the map).
        QPointF origin = now.topLeft();
        // With 0 to 800 in view and 700 to 900 wanted, the origin moves to 900 - 800 = 100; an
        // item already inside on this axis leaves it alone.
        if (wanted.width() >= now.width() || wanted.left() < now.left()) origin.setX(wanted.left());
        else if (wanted.right() > now.right()) origin.setX(wanted.right() - now.width());
        if (wanted.height() >= now.height() || wanted.top() < now.top()) origin.setY(wanted.top());
        else if (wanted.bottom() > now.bottom()) origin.setY(wanted.bottom() - now.height());
        toMapView_->allowAnimate(true);
        toMapView_->scrollToOrigin(origin);
    }
    mirrorItem(item);
}

void KlMixBaseUI::onSnapClicked(QObject* sender) {
    const bool ortho = sender == toSnapOrtho_;
    // A reference, so the toggle below changes the member itself and updateSnapButton sees the new
    // value.
    bool& pref = ortho ? permanentSnapOrtho_ : permanentSnapPref_;
    pref = !pref;
    updateSnapButton(permanentSnapPref_, permanentSnapOrtho_);
    UserDefaults& defaults = UserDefaults::standard();
    // Stored as the text "1" or "0", not as a boolean, so whatever reads these keys has to expect
    // a string.
    defaults.setObject(ortho ? QStringLiteral("kSnap_Ortho") : QStringLiteral("kSnap_Outputs"),
                       pref ? QStringLiteral("1") : QStringLiteral("0"));
    defaults.synchronize();
}
