/*
 * Runs the scan of all servers as a queue of ContentTransfer tasks held by ui(), worked off from
 * the front. scanAllServers fills the queue and takes the first step; after that
 * continueScanAllServers has to be called repeatedly. Each call either waits, swaps the front task
 * for its follow-up step, or hands over to finishScanHead, which drops the task and goes straight
 * on to the next. The answer is true while work is left and false once the queue is empty.
 * scanTimeout_ is shared by the steps: it is the deadline of the current wait, and 0 means nothing
 * is being waited for.
 */
#include "content/ContentUIPanel.h"

#include "content/ContentAccordionItem.h"
#include "content/ContentCollectionCell.h"
#include "content/ContentDefaults.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentFileDetail.h"
#include "content/ContentFileStatusCell.h"
#include "content/ContentSyncCell.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "content/KeloContentID.h"
#include "content/RemoteFileManager.h"
#include "content/SimpleRemoteDelegate.h"
#include "content/keloRootPath.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilCategory.h"
#include "graphics/StretchImage.h"
#include "hud/cells/KeloTextFieldCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/KlAccordionView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "hud/windows/VSeparableController.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRemoteRescanCommand = 242;

}  // namespace

// --- Scan all servers -----------------------------------------------------------------

KeloContentTransferAgent* ContentUIPanel::agent() const {
    return ui().transferAgent();
}

// Two callers depend on this: scanAllServers doesn't start a scan while transfers are queued, and
// continueScanAllServers leaves the progress bar alone during them.
bool ContentUIPanel::agentBusy() const {
    return agent()->queueLengthForTransferID(0, 0) != 0;
}

void ContentUIPanel::setProgressText(const QString& text) {
    if (toProgressText_) toProgressText_->setStringValue(text);
}

// shift switches the rescan after each transfer on or off, and does so even when the scan itself
// can't start. With the agent idle, a shift-click both switches it on and scans at once; with the
// agent busy, nothing is queued and the user only gets a message.
void ContentUIPanel::scanAllServers(bool shift) {
    if (toScanAllServers_) {
        if (shift) {
            toScanAllServers_->setTitle(QString(QChar(0x21E7)) + "Scanning After Transfers");
            setAttributedColor(toScanAllServers_, Qt::green);
        } else {
            toScanAllServers_->setTitle("Scan All Servers");
            setAttributedColor(toScanAllServers_, QColor());
        }
    }
    ui().setScanAfterEachTransfer(shift);
    if (agentBusy()) {
        const QString said =
            shift ? QStringLiteral("Rescan will be scheduled after each folder transfer completed.")
                  : QStringLiteral("Can't scan while transfer in progress.  Shift-click to "
                                   "schedule rescan at end of transfer.");
        log(shift ? kOmLogInfo : kOmLogWarning, said);
        // The history may be folded away: the status line says it too.
        KlStatusLine::shared().showStatusText(said, QColor());
        return;
    }
    // A restart throws away an unfinished scan, so the old deadline goes with the old tasks; a
    // leftover one would be read as belonging to the new steps.
    scanTimeout_ = 0;
    auto& queue = ui().scanAllServersTasks();
    queue.clear();
    const int32_t id = ui().collectionID();
    queue.push_back(ContentTransfer::scanTask(kScanFetchDatabases, id));
    if (toProgressBar_) toProgressBar_->show();
    if (toProgressText_) toProgressText_->show();
    for (size_t index : ui().folderSelection()) {
        const ContentTableRow* r = contentTableRow(int(index), true);
        // A selected index past the end of the list gives a null row. Rows without a content ID or
        // a master folder lack the values a transfer is built from, so they are left out. Two
        // usable folders make a queue of four: fetch databases, folder, folder, send rescan.
        if (!r || !r->parsedName.contentID() || !r->masterFolder) continue;
        queue.push_back(ContentTransfer::transferWithTasks({}, r->masterFolder->SelfRefKey(),
                                                           r->parsedName.contentID(), 0, id));
    }
    queue.push_back(ContentTransfer::scanTask(kScanSendRescan, id));
    if (toProgressBar_) {
        toProgressBar_->setDoubleValue(0);
        toProgressBar_->setCustomTitle(std::nullopt);
    }
    continueScanAllServers();
    clearThumbnailCache();
    ui().requestRescan();
}

// Ends the front task unless a deadline is still set; then the task stays and the caller is told
// to come back. The next task is started through continueScanAllServers, which may end up here
// again, so one call can run through several tasks that need no waiting. Each round removes one
// task, which bounds the recursion.
void ContentUIPanel::finishScanHead(bool* answer) {
    auto& queue = ui().scanAllServersTasks();
    if (scanTimeout_ != 0) {
        *answer = true;
        return;
    }
    if (!queue.empty()) queue.erase(queue.begin());
    if (!queue.empty()) {
        *answer = continueScanAllServers();
        return;
    }
    if (toScanAllServers_) {
        toScanAllServers_->cell()->setHighlighted(false);
        toScanAllServers_->setState(0);
        toScanAllServers_->update();
    }
    if (toProgressBar_) toProgressBar_->setCustomTitle(std::nullopt);
    ui().periodicUpdateProgressBar(true);
    showProgress(true);
    *answer = false;
}

bool ContentUIPanel::continueScanAllServers() {
    auto& queue = ui().scanAllServersTasks();
    if (queue.empty()) return false;
    if (ui().scanAfterEachTransfer() && toScanAllServers_) {
        toScanAllServers_->setButtonType(2);
        toScanAllServers_->cell()->setHighlighted(true);
        toScanAllServers_->setState(1);
    }
    // The bar grows as the queue shrinks: 4 tasks left give 0.2, 2 give 0.4 and the last one 0.8.
    if (!agentBusy() && toProgressBar_) toProgressBar_->setDoubleValue(0.8 / double(queue.size()));
    bool answer = false;
    // Holding its own reference keeps the task alive when a step below replaces queue.front() or
    // finishScanHead erases it.
    const std::shared_ptr<ContentTransfer> head = queue.front();
    const double t = now();
    // A negative step is handled as a folder fetch, not as one of the scan steps. If the
    // collection accepts it, the task turns into a wait for that folder; otherwise it goes to
    // finishScanHead at once.
    if (head->scanStep() < 0) {
        ContentCollection* c = ui().contentCollection(head->collectionID());
        if (c && c->fetchDatabaseFolder(head)) {
            queue.front() = ContentTransfer::scanTask(kScanWaitForFolders, head->collectionID());
            return true;
        }
        finishScanHead(&answer);
        return answer;
    }
    ContentCollection* c = ui().contentCollection(head->collectionID());
    ContentAnalysis* a = c ? c->analysis.get() : nullptr;
    KlE_Control_Status* net = network();
    QStringList names;
    // The servers the Status tab lists: the link's table.
    if (net)
        for (const auto& [name, object] : net->keloes())
            if (object) names << name;
    switch (head->scanStep()) {
        case kScanCleanUp:
            if (scanTimeout_ > t) return true;
            if (a)
                for (const auto& member : a->members)
                    if (KeloObject* k = kelo(member->name)) k->cleanUpAfterSync();
            scanTimeout_ = 0;
            break;
        case kScanFetchDatabases: {
            setProgressText("Fetching databases");
            scanTimeout_ = 0;
            // Only servers that have an address but no valid database are asked. Any request opens
            // a 10 second window and turns the task into kScanAnalyse; if none was needed, the
            // task ends here and the analysis is skipped.
            for (const QString& name : names) {
                KeloObject* k = kelo(name);
                if (!k || k->address() == 0 || k->contentDatabaseValid()) continue;
                setProgressText(QString("Fetching '%1' database").arg(screenName(name)));
                k->updateContentDatabase();
                scanTimeout_ = t + 10.0;
            }
            if (scanTimeout_ == 0) break;
            queue.front() = ContentTransfer::scanTask(kScanAnalyse, head->collectionID());
            return true;
        }
        case kScanAnalyse: {
            setProgressText("Analysing");
            // Databases still on their way get until the fetch deadline.
            bool missing = false;
            for (const QString& name : names) {
                KeloObject* k = kelo(name);
                if (k && k->address() != 0 && !k->contentDatabaseValid()) missing = true;
            }
            if (missing && scanTimeout_ > t) return true;
            scanTimeout_ = 0;
            // analyse() is only started for the collection now shown. If the user has moved to
            // another one, or the selected server has changed, the step ends without it.
            if (head->collectionID() < 0 || head->collectionID() != ui().collectionID() ||
                ui().selectedKeloChanged())
                break;
            // Must be cleared before analyse(): kScanWaitForAnalysis takes a true flag as the end
            // of this run and would otherwise stop on the one left by an earlier run.
            ui().setRescanDone(false);
            if (!ui().analyse()) break;
            scanTimeout_ = t + 3.0;
            queue.front() = ContentTransfer::scanTask(kScanWaitForAnalysis, head->collectionID());
            return true;
        }
        case kScanWaitForAnalysis:
            // Ends on rescanDone() or after 3 seconds, whichever comes first, so an analysis that
            // doesn't report back can't hold up the queue.
            if (scanTimeout_ > t && !ui().rescanDone()) return true;
            scanTimeout_ = 0;
            break;
        case kScanWaitForFolders:
            if (a)
                for (const auto& member : a->members) {
                    if (member->waitingForDbFolders.empty()) continue;
                    // The first member found waiting starts a 3.5 second wait. Later calls return
                    // from the loop until no member is waiting or the time is up; after that the
                    // loop runs on, so each member still waiting gets its own log line.
                    if (scanTimeout_ == 0) {
                        scanTimeout_ = t + 3.5;
                        setProgressText("Retrieving Newest Folders");
                        return true;
                    }
                    if (scanTimeout_ > t) return true;
                    OmLogNoFlood(kOmLogDebug, "Note: waitingForDbFolders timeout %s\n",
                                 qPrintable(member->name));
                    if (c) c->freshFolders.clear();
                }
            scanTimeout_ = 0;
            break;
        case kScanSendRescan:
            OmLogNoFlood(kOmLogInfo, "[Content] Sending Rescan to all Keloes\n");
            setProgressText("Sending Rescan to all Keloes");
            if (net)
                for (const QString& name : names)
                    net->sendKeloRemoteCommand(kRemoteRescanCommand, name);
            // The progress text is gone once the scan ends; this stays a while.
            KlStatusLine::shared().showStatusText(
                names.size() == 1
                    ? QStringLiteral("Scan All Servers: rescan sent to 1 server")
                    : QStringLiteral("Scan All Servers: rescan sent to %1 servers").arg(names.size()),
                QColor());
            // The task comes back as a one second pause, which keeps the scan from ending in the
            // same call that sent the commands.
            queue.front() = ContentTransfer::scanTask(kScanWaitAfterRescan, head->collectionID());
            scanTimeout_ = t + 1.0;
            return true;
        case kScanWaitAfterRescan:
            if (scanTimeout_ > t) return true;
            scanTimeout_ = 0;
            break;
        case kScanResumeAgent:
            agent()->resume();
            break;
        default:
            break;
    }
    finishScanHead(&answer);
    return answer;
}
