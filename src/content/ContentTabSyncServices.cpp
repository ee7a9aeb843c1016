/*
 * Answers the synchronisation model's questions by passing them to the Content tab's panel, to the
 * Status tab's controller or to modal alerts. Calls that need a window first check its pointer and
 * otherwise fall back to the base class, a neutral value or no action, so the object can be used
 * before the windows exist. Servers are named by the model but asked about as objects, so kelo()
 * translates names through the link.
 */
#include "content/ContentTabSyncServices.h"

#include "content/ContentFileDetail.h"
#include "content/ContentNewerFileDialog.h"
#include "content/ContentUIPanel.h"
#include "foundation/KlStatusLine.h"
#include "foundation/VTaskManager.h"
#include "hud/views/DTableView.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/ServersUI.h"
#include "status/ServersUICollections.h"

#include <QCursor>

namespace {

// Index of "Attempt Take over" in the button list given to runAlert() in askTakeOver(); reordering
// that list means changing this number.
constexpr int kTakeOverButton = 1;

}  // namespace

void ContentTabSyncServices::setPanel(ContentUIPanel* panel) {
    panel_ = panel;
}

// Gives null for an empty name or before the link is set; the callers pass that null on to the
// Status tab's controller.
const KeloObject* ContentTabSyncServices::kelo(const QString& name) const {
    return link_ && !name.isEmpty() ? link_->keloObjectForName(name) : nullptr;
}

ContentNewerFileAnswer ContentTabSyncServices::askOverwriteNewerFile(
    const ContentNewerFileQuestion& question) {
    // Parenting to the panel's window keeps the dialog above it; without a page the dialog is a
    // top-level window of its own.
    QWidget* parent = panel_ && panel_->page() ? panel_->page()->window() : nullptr;
    ContentNewerFileDialog dialog(question, parent);
    // The panel is only lent: the dialog is local, and its destructor gives the panel back before
    // this function returns, ready for the next question.
    if (panel_) dialog.setFileDetail(panel_->warnContentFileDetail());
    return dialog.ask();
}

bool ContentTabSyncServices::askTakeOver(const QString& informativeText) {
    return VTaskManagerUI::shared().runAlert({true,
                                              "Blocked by Other Verozo",
                                              informativeText,
                                              {"Cancel", "Attempt Take over"}}) == kTakeOverButton;
}

void ContentTabSyncServices::showNotSupported(const QString& informativeText) {
    // Both buttons only close the alert, so the result is dropped.
    VTaskManagerUI::shared().runAlert({true, "Not Supported", informativeText, {"OK", "Cancel"}});
}

void ContentTabSyncServices::log(OmLogLevel level, const QString& text) {
    if (panel_) {
        panel_->log(level, text);
        return;
    }
    ContentSyncServices::log(level, text);
    // Stays an invalid QColor for levels other than error and warning, so those pass no colour of
    // their own.
    QColor colour;
    if (level == kOmLogError)
        colour = Qt::red;
    else if (level == kOmLogWarning)
        colour = Qt::yellow;
    KlStatusLine::shared().showStatusText(text, colour);
}

bool ContentTabSyncServices::isMouseInsideHistory() {
    DTableView* history = panel_ ? panel_->historyTable() : nullptr;
    // A hidden table keeps its geometry, so without this test the pointer could count as inside a
    // table that is not on screen.
    if (!history || !history->isVisible()) return false;
    QWidget* viewport = history->viewport();
    // The pointer position is global and has to be mapped into the viewport, which leaves out the
    // table's headers and scroll bars.
    return viewport->rect().contains(viewport->mapFromGlobal(QCursor::pos()));
}

int32_t ContentTabSyncServices::collectionIDForKelo(const KeloObject* kelo) {
    // The Status tab can be set while its collections are still null, so both are checked before
    // the base class answers instead.
    if (servers_ && servers_->collections())
        return servers_->collections()->collectionIDForKelo(kelo);
    return ContentSyncServices::collectionIDForKelo(kelo);
}

QString ContentTabSyncServices::externalInterfaceForKelo(const QString& name) {
    if (!servers_) return ContentSyncServices::externalInterfaceForKelo(name);
    return servers_->externalInterfaceForKelo(kelo(name));
}

QString ContentTabSyncServices::troubleShootStringForKelo(const QString& name, bool shortString) {
    if (!servers_) return ContentSyncServices::troubleShootStringForKelo(name, shortString);
    return servers_->troubleShootStringForKelo(kelo(name), shortString);
}

bool ContentTabSyncServices::isContentTabSelected() {
    QWidget* page = panel_ ? panel_->page() : nullptr;
    // isVisibleTo() asks whether the page would show if its window did, so a selected tab still
    // counts while the main window is hidden. isMainWindowVisible() covers the window itself.
    return page && page->isVisibleTo(page->window());
}

bool ContentTabSyncServices::isMainWindowVisible() {
    QWidget* page = panel_ ? panel_->page() : nullptr;
    return page && page->window()->isVisible();
}

QVariantMap ContentTabSyncServices::fetchFileDetail(ContentTableRow& row) {
    return panel_ ? panel_->fetchFileDetail(row) : ContentSyncServices::fetchFileDetail(row);
}

void ContentTabSyncServices::updateFileDetailView() {
    if (panel_) panel_->updateFileDetailView();
}

std::optional<ContentWarnFileSide> ContentTabSyncServices::fillWarnFileDetail(
    ContentTableRow& row, const QString& member) {
    if (!panel_) return std::nullopt;
    return panel_->fillWarnFileDetail(row, member);
}

void ContentTabSyncServices::updateFolderDetailView() {
    if (panel_) panel_->updateFolderDetailView();
}

bool ContentTabSyncServices::continueScanAllServers() {
    // Without a panel this returns false, meaning that no scan step used up the cycle.
    return panel_ && panel_->continueScanAllServers();
}

void ContentTabSyncServices::periodicFetchThumbnails() {
    if (panel_) panel_->periodicFetchThumbnails();
}
