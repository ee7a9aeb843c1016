// The Content tab's refresh cycle: its 0.1 s timer with the guard against a
// backed-up main thread, the rescan and collection-switch rules, the header
// title, following the selected server, and the handlers of the server
// link's and the analyser's notifications.

#include "content/ContentDefaults.h"
#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "content/PixelMapContentClient.h"
#include "foundation/OmLog.h"
#include "foundation/VTaskManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"

#include <QObject>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Keeps the content tables in step with the servers by passing flags between event handlers and
// one refresh pass. timerProc calls updateTables unless the main thread lags or a scan is still
// going on. That pass works out the status, starts an analysis if needsRescan_ asks for one,
// installs a finished one if rescanDone_ is set, and posts the rows to redraw. Selection and
// status changes raise these flags, while thumbnail and folder replies edit the rows and bump
// their redraw counters. lastFullUpdateTick_ is the clock for the delays tested in the pass, so it
// is set before updateTables runs.
constexpr int kTimerMs = 100;
// The same interval as kTimerMs in seconds, 100 ms = 0.1 s; change both together, or the lag
// estimate in timerProc drifts from real time.
constexpr double kTimerPeriod = 0.1;
constexpr double kLatencyLimit = 1.0;         // seconds the main thread may lag
constexpr double kTimestampQuiet = 2.0;       // seconds after the last agent notification
constexpr double kFlashPeriod = 1.0;
constexpr double kRunningTransferWindow = 5.0;
// Loops over folder types run from 0 to 4 with this bound.
constexpr int kFolderTypes = 5;
constexpr int kPixelMapType = 3;
constexpr int kPixelMapFolder = 3;
// With fewer resets than this, syncStateForKelo reports a receiver as plain 3 whatever its reset
// percentage.
constexpr int32_t kBusyResets = 10;

// The server objects live for the process in the link's table; a sender
// pointer is used only once it is found there.
const KeloObject* knownKelo(KlE_Control_Status* net, const void* sender) {
    if (!net || !sender) return nullptr;
    for (const auto& [name, kelo] : net->keloes())
        if (kelo.get() == sender) return kelo.get();
    // An unknown sender becomes null, which the thumbnail and folder entry handlers turn into an
    // early return.
    return nullptr;
}

}  // namespace

ContentUI::~ContentUI() = default;

// A type with no entry yields default marks, and the lookup adds nothing to the map. This is the
// normal case just after a full redraw has cleared the marks while no collection is shown.
ContentUI::FolderTypeMarks ContentUI::folderTypeMarks(int type) const {
    const auto it = folderTypeMarks_.find(type);
    return it == folderTypeMarks_.end() ? FolderTypeMarks() : it->second;
}

void ContentUI::observeNotifications() {
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    // Drops the earlier registrations first, so that a second call leaves one set of observers in
    // the list, not two.
    observers_.clear();
    observers_.push_back(centre.addObserver(
        kKeloContentAnaysisCompleteNotification, nullptr, [this](const Notification&) {
            // Moves to the main thread because analysisComplete writes flags and the completed
            // analysis, which the refresh pass reads and clears. The other observers here call
            // their handlers directly.
            MainThread::runOnMain([this] { analysisComplete(); });
        }));
    observers_.push_back(centre.addObserver(kKeloStatusChangeNotification, nullptr,
                                            [this](const Notification&) { keloStatusChanged(); }));
    observers_.push_back(centre.addObserver(
        kKeloContentManagerNotification, nullptr,
        [this](const Notification& n) { KlEManagementNotification(n.userInfo); }));
    observers_.push_back(centre.addObserver(
        kKeloThumbnailDataNotification, nullptr, [this](const Notification& n) {
            KeloThumbnailNotification(knownKelo(network(), n.sender), n.userInfo);
        }));
    observers_.push_back(centre.addObserver(
        kKeloDatabaseFolderEntryNotification, nullptr, [this](const Notification& n) {
            KeloDatabaseFolderEntryNotification(knownKelo(network(), n.sender), n.userInfo);
        }));
    observers_.push_back(centre.addObserver(
        kKeloContentTransferAgentNotification, nullptr,
        [this](const Notification& n) { TransferAgentNotification(n.userInfo); }));
    observers_.push_back(centre.addObserver(
        kKeloContentTransferAgentPauseNotification, nullptr,
        [this](const Notification& n) { TransferAgentPauseNotification(n.userInfo); }));
}

// --- Timer --------------------------------------------------------------------------------

void ContentUI::timerProc() {
    // The start time travels with the probe, so uiLatency can measure how long the event loop
    // really took to run it.
    const double scheduled = KeloObject::now();
    // The probe lambda captures this, so it is tied to a context object held by this instance:
    // once that object is destroyed, Qt no longer runs a probe still waiting.
    if (!timerContext_) timerContext_ = std::make_unique<QObject>();
    QTimer::singleShot(kTimerMs, timerContext_.get(), [this, scheduled] { uiLatency(scheduled); });
    // Counts up one period per tick until a probe comes back and overwrites the sum. If probes
    // stop arriving after a reading of 0.1, the value goes 0.2, 0.3 and so on, and after about ten
    // ticks it passes 1.0 and the refresh work is skipped. The probe is queued before this test,
    // so a recovered event loop can still bring the value down.
    mainThreadLatency_ += kTimerPeriod;
    if (mainThreadLatency_ > kLatencyLimit) {
        if (!VTaskManager::wasRecentlyStuckOnBreakpoint() && isVisible_)
            OmLogNoFlood(kOmLogDebug,
                         "[Content] Debug: main thread run loop queue is backed up by %0.2f "
                         "seconds\n",
                         mainThreadLatency_);
        return;
    }
    ContentSyncServices& sync = ContentSyncServices::shared();
    // A scan that reports true takes the whole tick: tables, progress bar and thumbnails wait, and
    // lastFullUpdateTick_ stays at its old value.
    if (sync.continueScanAllServers()) return;
    lastFullUpdateTick_ = KeloObject::now();
    periodicUpdateProgressBar(false);
    updateTables();
    sync.periodicFetchThumbnails();
}

void ContentUI::uiLatency(double scheduled) {
    // Replaces the running estimate with a measured one. The probe's own 0.1 s delay is included,
    // so an idle event loop gives about 0.1, not 0, and the 1.0 limit is reached with about 0.9 s
    // of real lag.
    mainThreadLatency_ = KeloObject::now() - scheduled;
    if (mainThreadLatency_ > kLatencyLimit && !VTaskManager::wasRecentlyStuckOnBreakpoint() &&
        isVisible_)
        OmLogNoFlood(kOmLogDebug,
                     "[Content] uiLatency: main thread run loop queue is backed up by %0.2f "
                     "seconds\n",
                     mainThreadLatency_);
}

void ContentUI::updateIsActive() {
    ContentSyncServices& sync = ContentSyncServices::shared();
    isVisible_ = sync.isContentTabSelected() && sync.isMainWindowVisible();
    // A pixel map session keeps the refresh going while the tab is hidden; isVisible_ stays
    // separate because the lag messages and syncStateForKelo depend on actual visibility.
    isActive_ = isVisible_ || pixelMapWantsSession_;
}

// --- Table refresh --------------------------------------------------------------------

void ContentUI::updateTables() {
    updateIsActive();
    if (!isActive_) return;
    KlE_Control_Status* net = network();
    ContentSyncServices& sync = ContentSyncServices::shared();
    const QString selectedName = services().selectedServerName();
    KeloObject* selected =
        net && !selectedName.isEmpty() ? net->keloObjectForName(selectedName) : nullptr;
    // Set when a selection arrived while this tab was inactive. selectKeloObject clears the flag
    // before it calls updateTables again, so the nesting goes one level deep; the outer pass then
    // carries on with whatever flags the inner one left.
    if (selectedKeloChanged_) {
        needsRescan_ = forceRescan_ = true;
        selectKeloObject(selected);
    }
    checkStaleTransfers();

    // A negative ID means no collection. A non-null selected also implies a non-null net, which is
    // why net is used unchecked in the branches below.
    int32_t selectedCollection = selected ? selected->collectionID() : -1;
    if (!selected) {
        // The status codes set here are 1 for no selected server, 5 for a collection without a
        // master, 6 for a master that is unknown or has no address, 7 while the invalid-analysis
        // flash runs, and 0 otherwise. A server outside a collection gets 3 without an address,
        // else 2 or 4 depending on whether it should be ready by now.
        contentStatus_ = 1;
    } else if (selectedCollection >= 0) {
        const QString masterName = services().masterForCollection(selectedCollection);
        const KeloObject* master = masterName.isEmpty() ? nullptr : net->keloObjectForName(masterName);
        if (masterName.isEmpty())
            contentStatus_ = 5;
        else if (!master || master->address() == 0)
            contentStatus_ = 6;
        else
            contentStatus_ = analysisInvalidFlash_ != 0 ? 7 : 0;
    } else if (selected->address() == 0) {
        contentStatus_ = 3;
        // A server without an address reports no collection itself, so the ID comes from the sync
        // services; if that is not negative, the rescan step below can still show the collection.
        selectedCollection = sync.collectionIDForKelo(selected);
    } else {
        contentStatus_ = shouldSelectedServerBeReady(selected) ? 2 : 4;
    }

    // Looks for an analysis that has fallen behind its data: a member that is online and still in
    // the collection, but whose current timestamp differs from the one stored in the analysed
    // database. It is skipped while a rescan is due or the analyser is busy, since either will
    // produce newer results anyway.
    if (!needsRescan_ && !analyser()->analysing() && selected && selected->collectionID() >= 0) {
        ContentCollection* collection = contentCollection(selected->collectionID());
        ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
        if (analysis) {
            for (const std::shared_ptr<ContentMember>& member : analysis->members) {
                const KeloObject* kelo = net->keloObjectForName(member->name);
                if (!kelo || kelo->address() == 0 ||
                    kelo->collectionID() != analysis->collectionID ||
                    kelo->contentTimeStamp() == member->dbase.value(".DatabaseTimestamp").toString())
                    continue;
                // Waits for a quiet spell, so that a transfer still moving the agent time forward
                // does not trigger a rescan. With the last agent time at 100.0, a tick at 101.5
                // does nothing and one at 102.1 asks for the rescan. Without a master for the
                // collection no rescan is asked for.
                if (lastFullUpdateTick_ >
                        collection->lastTransferAgentTimeForCollection + kTimestampQuiet &&
                    !services().masterForCollection(analysis->collectionID).isEmpty()) {
                    forceRescan_ = needsRescan_ = true;
                    break;
                }
            }
        }
    }

    if (needsRescan_) {
        // Cleared before the work, because the steps below may set it again for the next pass. If
        // the collection is the one already shown and forceRescan_ is off, the request ends here
        // without an analysis.
        needsRescan_ = false;
        if (selectedCollection < 0) {
            manageSegment_ = 0;
            collectionID_ = selectedCollection;
            NotificationCenter::defaultCenter().post(
                kContentHistoryChangedNotification, this,
                {{"collectionID", collectionID_}, {"row", -1}, {"scrollToLast", true}});
        } else if (selectedCollection != collectionID_ || forceRescan_) {
            if (selectedCollection != collectionID_) {
                // Coming from no collection there is nothing to switch from.
                if (collectionID_ < 0)
                    OmLogNoFlood(kOmLogInfo, "[Content] Showing collection '%s'\n",
                                 qPrintable(collectionIdToString(selectedCollection)));
                else
                    OmLogNoFlood(kOmLogInfo, "[Content] Switching from collection '%s' to '%s'\n",
                                 qPrintable(collectionIdToString(collectionID_)),
                                 qPrintable(collectionIdToString(selectedCollection)));
                // collectionID_ still holds the previous collection during this call and in the
                // log lines above; it moves to the new one straight after.
                loadSettingsForCollectionID(selectedCollection);
                collectionID_ = selectedCollection;
                ContentCollection* shown = contentCollection(collectionID_);
                if (!shown) shown = createCollection(collectionID_);
                updateHeaderTitle(selected);
                QVariantMap info{{"collectionID", collectionID_}, {"row", -1}};
                // A transfer in progress has an index of 0 or more, and the history scrolls to it;
                // a negative index means none, so the history goes to its end.
                if (shown->fileTransferCurrent >= 0)
                    info.insert("scrollTo", shown->fileTransferCurrent);
                else
                    info.insert("scrollToLast", true);
                NotificationCenter::defaultCenter().post(kContentHistoryChangedNotification, this,
                                                         info);
            }
            if (analyse())
                forceRescan_ = false;
            else
                needsRescan_ = true;
        }
    }

    if (rescanDone_) {
        OmLogNoFlood(kOmLogDebug, "[Content] rescanDone\n");
        // Takes the result out of the shared members before using it, so each completed analysis
        // is installed once.
        const std::shared_ptr<ContentAnalysis> done = completedAnalysis_;
        completedAnalysis_ = nullptr;
        rescanDone_ = false;
        ContentCollection* collection = done ? contentCollection(done->collectionID) : nullptr;
        if (done && !collection) collection = createCollection(done->collectionID);
        if (collection) {
            done->isStale = false;
            // The result is stored with the collection it was made for, which need not be the one
            // on screen if the selection moved on during the analysis. Only a result for the shown
            // collection goes on to refresh the selection, the header and the rows.
            collection->analysis = done;
            if (done->collectionID == collectionID_) {
                updateSelectedServer();
                fullRedrawNeeded_ = true;
                if (fleetingRefFolder_) collection->freshenFolder(*fleetingRefFolder_);
                freshenMarkedFolders(collection);
                sync.continueScanAllServers();
                updateHeaderTitle(selected);
            }
        }
    }

    if (masterSelected() || masterValid()) updateMasterStatus();

    if (fullRedrawNeeded_) {
        fullRedrawNeeded_ = false;
        // Row indexes may no longer fit after the folder rows were rebuilt, so a remembered folder
        // is searched for again by content. If it stood at row 4 and is now at row 6, the
        // selection becomes {6}; if it is gone, the selection is empty and the reference is
        // dropped. Without a remembered folder the old indexes are kept.
        RowIndexes selection = folderSelection_;
        if (fleetingRefFolder_) {
            selection.clear();
            for (size_t i = 0; i < folderDataSource_.size(); ++i) {
                const ContentTableRow& row = *folderDataSource_[i];
                // The member name decides only when both sides have one; a row or reference
                // without it matches on the folder alone.
                if (row.isEqualToFolder(*fleetingRefFolder_) &&
                    (row.isMemberOnlyKeloName.isEmpty() ||
                     fleetingRefFolder_->isMemberOnlyKeloName.isEmpty() ||
                     row.sameMemberAs(*fleetingRefFolder_))) {
                    selection = {i};
                    break;
                }
            }
            if (selection.empty()) fleetingRefFolder_ = nullptr;
        }
        changedSelectedFolder(selection);
        // The empty list accompanies a full redraw. The per-row posts further down always name at
        // least one row, so the two cases differ for a receiver.
        NotificationCenter::defaultCenter().post(kContentRowsNeedRedrawNotification, this,
                                                 {{"table", 0}, {"rows", QVariantList()}});
        folderTypeMarks_.clear();
    }

    if (ContentCollection* shown = contentCollection(collectionID_)) {
        for (const auto& [key, source] : shown->folderDataSources) {
            if (!source) continue;
            for (const ContentTableRowPtr& folder : *source) {
                // Zero means nothing is scheduled. Once the time has come, the folder's sync
                // progress is completed and the field goes back to zero, so this happens once per
                // scheduled time.
                if (folder->syncTimeToReanalyze == 0 ||
                    folder->syncTimeToReanalyze > lastFullUpdateTick_)
                    continue;
                shown->completeSyncProgressForFldrRow(*folder);
                // Raising redrawIncrement is how a row asks to be drawn: updateTable compares it
                // with uiRedrawIncrement. The files are raised too, as they are drawn in the other
                // table.
                ++folder->redrawIncrement;
                folder->syncTimeToReanalyze = 0;
                if (folder->filesDataSource)
                    for (const ContentTableRowPtr& file : *folder->filesDataSource)
                        ++file->redrawIncrement;
            }
        }
        // The marks are rebuilt on each pass from watched rows only, so an unwatched folder that
        // needs syncing does not mark its type. A type without rows gets default marks.
        for (int type = 0; type < kFolderTypes; ++type) {
            FolderTypeMarks marks;
            if (const auto rows = shown->folderDataSourceForType(type)) {
                for (const ContentTableRowPtr& row : *rows) {
                    if (!row->isWatched) continue;
                    marks.anyWatched = true;
                    if (row->needsSync()) marks.anyNeedsSync = true;
                }
            }
            folderTypeMarks_[type] = marks;
        }
    }

    // Must come before the updateTable calls, which set uiRedrawIncrement equal to redrawIncrement
    // for visible rows and so erase the difference tested here.
    if (fileSelection_.size() == 1 && currentFilesDataSource_ &&
        fileSelection_.front() < currentFilesDataSource_->size()) {
        const ContentTableRow& file = *(*currentFilesDataSource_)[fileSelection_.front()];
        if (file.uiRedrawIncrement != file.redrawIncrement) sync.updateFileDetailView();
    }
    for (const bool files : {true, false}) {
        const ContentRows empty;
        const ContentRows& rows =
            files ? (currentFilesDataSource_ ? *currentFilesDataSource_ : empty) : folderDataSource_;
        const std::vector<size_t> dirty = updateTable(files, rows);
        if (dirty.empty()) continue;
        QVariantList indexes;
        for (size_t i : dirty) indexes.append(qulonglong(i));
        NotificationCenter::defaultCenter().post(kContentRowsNeedRedrawNotification, this,
                                                 {{"table", files ? 1 : 0}, {"rows", indexes}});
    }

    // Zero means no flash; otherwise the value is the time of the next toggle. With a value of
    // 50.0, a tick at 50.1 flips the button tag and moves the next toggle to 51.1, so a full on
    // and off cycle takes about two seconds.
    if (collectionID_ >= 0 && analysisInvalidFlash_ != 0 &&
        lastFullUpdateTick_ > analysisInvalidFlash_) {
        analysisInvalidFlash_ = lastFullUpdateTick_ + kFlashPeriod;
        refreshButtonTag_ = refreshButtonTag_ ? 0 : 1;
    }
}

// The range starts at first and spans count rows. It may reach past the end of the table, as
// updateTable cuts it to the rows that exist.
void ContentUI::setVisibleRows(bool files, size_t first, size_t count) {
    (files ? visibleFiles_ : visibleFolders_) = {first, count};
}

// Returns the visible rows whose redraw counter has moved and marks them as drawn. Changed rows
// outside the visible range keep their difference, so they are reported once they are scrolled
// into view.
std::vector<size_t> ContentUI::updateTable(bool files, const ContentRows& rows) {
    const auto [first, count] = files ? visibleFiles_ : visibleFolders_;
    std::vector<size_t> dirty;
    // Compares count with the rows left after first instead of adding the two, which keeps the
    // unsigned arithmetic from wrapping. With 10 rows, first 8 and count 5, two rows are left, so
    // end is 10 and rows 8 and 9 are checked. If first lies beyond the table, the loop does not
    // run.
    const size_t end = count > rows.size() - std::min(first, rows.size())
                           ? rows.size()
                           : first + count;
    ContentSyncServices& sync = ContentSyncServices::shared();
    for (size_t i = first; i < end; ++i) {
        ContentTableRow& row = *rows[i];
        if (row.redrawIncrement == row.uiRedrawIncrement) continue;
        // Details are fetched only for changed files in view, which spares the cost for the rest
        // of a long list.
        if (files) row.fileDetail = sync.fetchFileDetail(row);
        row.uiRedrawIncrement = row.redrawIncrement;
        dirty.push_back(i);
    }
    return dirty;
}

void ContentUI::updateHeaderTitle(const KeloObject* kelo) {
    // Starts from a blank title, so each early return below leaves the parts not yet known empty:
    // no text for a server that is offline or in no collection, and just the collection name for
    // one that is not in the analysis.
    headerTitle_ = HeaderTitle();
    if (!kelo || kelo->address() == 0 || kelo->collectionID() < 0) return;
    const int32_t id = kelo->collectionID();
    headerTitle_.collection = collectionIdToString(id);
    ContentCollection* collection = contentCollection(id);
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    const QStringList valid = services().validServersForCollection(id);
    // The analysis covered a different list of servers than the one valid now, so it must be
    // redone on a later pass. While the invalid-analysis flash runs this is held back; otherwise a
    // failing collection would be analysed again with each title update.
    if (analysis && valid != analysis->serverNames && analysisInvalidFlash_ == 0)
        needsRescan_ = forceRescan_ = true;
    const std::shared_ptr<ContentMember> member =
        analysis ? analysis->memberWithName(kelo->name()) : nullptr;
    if (!member) return;
    headerTitle_.server = member->isMaster ? "master" : "member";
    QStringList unavailable = ContentSyncServices::shared().unavailableDatabasesForCollection(id);
    for (const QString& name : valid)
        if (!analysis->serverNames.contains(name)) unavailable << name;
    // Counts problems without counting a server twice: an error that names an unavailable server
    // cancels its own increment. With Foyer and Stage unavailable and the errors "Foyer offline"
    // and "disk full", the count is 2 + 0 + 1 = 3.
    qsizetype count = unavailable.size();
    for (const QString& error : analysis->errors) {
        ++count;
        for (const QString& name : unavailable)
            if (error.contains(name)) --count;
    }
    // Stale wins over the count, because the count would be based on an analysis that is out of
    // date.
    if (analysis->isStale)
        headerTitle_.offline = "stale";
    else if (count != 0)
        headerTitle_.offline = QString("%1 unavailable").arg(count);
}

void ContentUI::selectKeloObject(KeloObject* kelo) {
    // Stays set if the tab is inactive, which makes updateTables repeat the selection, with a
    // forced rescan, once the tab is active again.
    selectedKeloChanged_ = true;
    updateIsActive();
    if (!isActive_) {
        // The switch sits in the Status tab, where this tab is hidden: it
        // shows the selected server's collection, the one a click on it
        // manages.
        mirrorManageSwitch(ContentSyncServices::shared().collectionIDForKelo(kelo));
        return;
    }
    selectedKeloChanged_ = false;
    updateMasterStatus();
    updateSelectedServer();
    const int32_t id = ContentSyncServices::shared().collectionIDForKelo(kelo);
    // An ID of -1 stands for no pending analysis, so a server in a collection then takes the
    // second branch and sets needsRescan_. That flag by itself starts an analysis only if the
    // collection differs from the shown one.
    const int32_t pending = pendingAnalysis_ ? pendingAnalysis_->collectionID : -1;
    if (id < 0) {
        forceRescan_ = true;
    } else if (id != pending) {
        needsRescan_ = true;
    } else if (id == collectionID_) {
        // The pending analysis already covers the collection on screen, so it is redone only when
        // a rescan was forced or the last result was invalid.
        if (forceRescan_ || analysisInvalidFlash_ != 0) forceRescan_ = needsRescan_ = true;
    } else {
        needsRescan_ = true;
    }
    fullRedrawNeeded_ = true;
    updateTables();
    // Done after updateTables, which may have switched the collection or installed a new analysis
    // that the title draws on. A rescan requested by the title update waits for the next pass.
    updateHeaderTitle(kelo);
}

void ContentUI::updateVisibleKeloes(bool force) {
    KlE_Control_Status* net = network();
    if (!net) return;
    ContentAnalysis* analysis = shownAnalysis();
    const QString selectedName = services().selectedServerName();
    const bool followsSelection = analysis && analysis->selectedMember &&
                                  analysis->selectedMember->name == selectedName;
    // The change test applies only while the shown analysis was made for the selected server. In
    // other cases the view has to catch up with the selection, so the rescan below goes ahead
    // without it.
    if (followsSelection) {
        bool changed = false;
        for (const auto& [name, kelo] : net->keloes()) {
            // A member of the analysis that now reports no collection has left it, which counts as
            // a change whatever its other fields say.
            if (kelo->collectionID() == -1 && analysis->memberWithName(name)) {
                changed = true;
                continue;
            }
            // Servers of other collections are passed over until a change is found. The loop does
            // not stop there but goes on storing snapshots, so that further differences seen in
            // this pass do not cause another rescan at the next notification.
            if (kelo->collectionID() != collectionID_ && !changed) continue;
            ServerChanges* seen = changeIncrementsDict_.changesForKelo(name);
            const ServerChanges now = kelo->changes();
            if (seen->address != now.address || seen->state != now.state ||
                seen->prefsDict != now.prefsDict || seen->server != now.server ||
                seen->network != now.network || seen->name != now.name)
                changed = true;
            *seen = now;
        }
        if (!changed && !force) return;
    }
    // Both flags are needed, as the collection is often the one already shown and updateTables
    // ignores an unforced rescan of it.
    if (!(needsRescan_ && forceRescan_)) needsRescan_ = forceRescan_ = true;
    selectKeloObject(selectedName.isEmpty() ? nullptr : net->keloObjectForName(selectedName));
}

void ContentUI::keloStatusChanged() {
    // Passes no force, so a status notification that alters none of the compared fields is ignored
    // while the analysis follows the selected server.
    updateVisibleKeloes(false);
}

// --- Analysis, thumbnails, folder entries -------------------------------------------------

void ContentUI::analysisComplete() {
    // Ends any flash from the previous result; the outcomes below start it again where needed. A
    // valid result is handed on, a run already restarted is left to report later, and a failure
    // marks the existing analysis as stale.
    analysisInvalidFlash_ = 0;
    refreshButtonTag_ = 0;
    KeloContentAnalyser* a = analyser();
    const double now = KeloObject::now();
    if (a->valid()) {
        const std::shared_ptr<ContentAnalysis> done = a->contentAnalysis();
        if (!done) return;
        OmLogNoFlood(kOmLogInfo, "[Content] analysis complete collectionID %d, %d issues\n",
                     done->dict.value(".CollectionID").toInt(),
                     done->dict.value(".IssueCount").toInt());
        // Nothing is installed here: the next active updateTables pass finds this flag and stores
        // the analysis with its collection.
        rescanDone_ = true;
        completedAnalysis_ = done;
        KlE_Control_Status* net = network();
        const KeloObject* master =
            net && !done->masterName.isEmpty() ? net->keloObjectForName(done->masterName) : nullptr;
        // The analysis itself is valid and still handed over, but its named master is unknown or
        // has no address, so the refresh button flashes.
        if (!done->masterName.isEmpty() && (!master || master->address() == 0))
            analysisInvalidFlash_ = now + kFlashPeriod;
        return;
    }
    if (a->analysing()) {
        OmLogNoFlood(kOmLogInfo, "[Content] analysis complete but re-analysing\n");
        return;
    }
    const QStringList errors = a->errors();
    OmLogNoFlood(kOmLogInfo, "[Content] analysis complete but has errors %s\n",
                 qPrintable(errors.join(", ")));
    ContentCollection* collection = contentCollection(a->collectionID());
    // The last good analysis stays in place with the new errors attached, so the tables keep their
    // contents while the header reads "stale". Installing a later valid result resets the mark.
    if (collection && collection->analysis) {
        collection->analysis->errors = errors;
        collection->analysis->isStale = true;
    }
    analysisInvalidFlash_ = now + kFlashPeriod;
}

void ContentUI::KeloThumbnailNotification(const KeloObject* kelo, const QVariantMap& info) {
    // The "file" value must be a byte array holding a content ID; other types are ignored before
    // decoding.
    if (!kelo || info.value("file").typeId() != QMetaType::QByteArray) return;
    const std::optional<KeloContentID> id =
        KeloContentID::contentWithData(info.value("file").toByteArray());
    ContentCollection* collection = contentCollection(collectionID_);
    if (!id || !collection) return;
    const std::optional<QVariantMap> entry = collection->databaseEntryForContentID(*id, kelo->name());
    // The thumbnail is cached with the entry's modification value, so data for content without one
    // is dropped.
    if (!entry || !entry->contains("Modified")) return;
    const QString folderKey = KeloContentID::folderKeyForContentID(*id);
    const QByteArray data = info.value("data").toByteArray();
    // The cache is nested by server name, folder key and content number. toMap returns copies, so
    // each level has to be inserted back into the one above, innermost first, or the new thumbnail
    // is lost.
    QVariantMap server = thumbnailCache_.value(kelo->name()).toMap();
    QVariantMap folder = server.value(folderKey).toMap();
    folder.insert(QString::number(id->intValue()),
                  QVariantMap{{"Modified", entry->value("Modified")}, {"data", data}});
    server.insert(folderKey, folder);
    thumbnailCache_.insert(kelo->name(), server);

    // The same ID with its last part set to 0 is the one under which the folder rows are looked
    // up.
    const KeloContentID folderID =
        KeloContentID::contentWithType(id->type(), id->ident(), id->folder(), 0);
    for (const ContentTableRowPtr& row : collection->folderRowsForContentID(folderID.intValue())) {
        if (!row->filesDataSource) continue;
        for (const ContentTableRowPtr& file : *row->filesDataSource) {
            if (file->parsedName.contentID() != id) continue;
            file->thumbData = data;
            // Clears the image along with replacing the data, so the old picture is not kept
            // beside the new bytes.
            file->thumbnail = QImage();
            ++file->redrawIncrement;
        }
    }
    QVariantList requests = thumbnailCache_.value(".ThumbRequests").toList();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QVariantMap request = requests.at(i).toMap();
        // The stored number is cut to 32 bits before the comparison, so an ID saved as a negative
        // value still matches its unsigned form: -1 becomes 4294967295.
        if (uint32_t(request.value("contentID").toLongLong()) != id->intValue() ||
            request.value("keloName").toString() != kelo->name())
            continue;
        // Removes the first matching request and leaves the loop at once, so the index is not used
        // on the shortened list.
        requests.removeAt(i);
        thumbnailCache_.insert(".ThumbRequests", requests);
        break;
    }
}

void ContentUI::KeloDatabaseFolderEntryNotification(const KeloObject* kelo,
                                                    const QVariantMap& info) {
    if (!kelo || info.value("file").typeId() != QMetaType::QByteArray) return;
    const std::optional<KeloContentID> id =
        KeloContentID::contentWithData(info.value("file").toByteArray());
    if (!id) return;
    // Comes before the collection tests, so servers named in requestPixelMapFilesForKeloSet get
    // their callback even if they belong to no collection.
    if (id->type() == kPixelMapType && id->folder() == kPixelMapFolder)
        for (const QString& name : pixelMapWantsCallbackForKeloSet_)
            if (name == kelo->name()) PixelMapContentClient::shared().freshDatabaseFolder(info, name);
    if (kelo->collectionID() < 0) return;
    ContentCollection* collection = contentCollection(kelo->collectionID());
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    if (!analysis) return;
    const ContentRows rows = collection->folderRowsForContentID(id->intValue());
    if (rows.empty()) return;
    const ContentTableRowPtr first = rows.front();
    const QString key = first->masterFolder ? first->masterFolder->SelfRefKey() : QString();
    KlE_Control_Status* net = network();
    std::shared_ptr<ContentTransfer> awaited;
    // The folder is analysed again only when no online member still owes its entry. If B and C are
    // awaited and B answers first, B's data is stored and the method returns; when C answers, both
    // entries are in and the update runs.
    bool allAnswered = true;
    for (const std::shared_ptr<ContentMember>& member : analysis->members) {
        if (key.isEmpty()) {
            OmLogNoFlood(kOmLogError, "[Content] ignoring deleted folder\n");
            continue;
        }
        if (member->name == kelo->name()) {
            // A reply without data means the server has no such folder entry, so the old one is
            // removed from the member's copy.
            if (info.contains("data"))
                member->dbase.insert(key, info.value("data"));
            else
                member->dbase.remove(key);
            const auto waiting = member->waitingForDbFolders.find(key);
            if (waiting != member->waitingForDbFolders.end()) {
                awaited = waiting->second;
                member->waitingForDbFolders.erase(waiting);
            }
            continue;
        }
        if (!member->waitingForDbFolders.count(key)) continue;
        const KeloObject* other = net ? net->keloObjectForName(member->name) : nullptr;
        const bool online = other && other->address() != 0 &&
                            other->collectionID() == analysis->collectionID;
        if (online)
            allAnswered = false;
        else
            member->waitingForDbFolders.clear();
    }
    if (!allAnswered || key.isEmpty()) return;

    ContentSyncServices::shared().continueScanAllServers();
    // Read before the analysis is updated, so the comparison at the end can tell whether the
    // folder's paths changed.
    const QVariantList oldPaths = first->masterFolder->Paths();
    // Holds its own reference, because the loop replaces masterFolder in the rows, including the
    // first, while later rows still need the old folder.
    const std::shared_ptr<MasterFolder> oldFolder = first->masterFolder;
    KeloContentAnalyser::updateAnalysisForFolder(*oldFolder, analysis);
    const std::shared_ptr<MasterFolder> fresh = analysis->masterFolder(key);
    for (const ContentTableRowPtr& row : rows) {
        std::shared_ptr<MasterFolder> folder = fresh;
        // The folder is no longer in the updated analysis. Rows with the same member-only key keep
        // the old object, and others are left as they are.
        if (!folder) {
            if (!row->masterFolder || row->masterFolder->MemberOnlyKey() != oldFolder->MemberOnlyKey())
                continue;
            folder = oldFolder;
        }
        row->masterFolder = folder;
        ++row->filesDataSourceIncrement;
        updateFilesDataSourceIfNeeded(*row);
        // The answer completes the transfer that was waiting for it, so it moves from the active
        // to the old transfers. It is copied before the erase, which invalidates the iterator.
        // With several rows, the first one moves it and the rest no longer find it.
        if (awaited && collection->syncUpdater && collection->syncUpdater->syncActiveTransfers()) {
            ContentTransferUpdater& updater = *collection->syncUpdater;
            const auto active = updater.syncActiveTransfers()->find(awaited->transferKey());
            if (active != updater.syncActiveTransfers()->end()) {
                (*updater.syncOldTransfers())[active->first] = active->second;
                updater.syncActiveTransfers()->erase(active);
            }
        }
        collection->completeSyncProgressForFldrRow(*row);
        if (row->needsSync()) KeloContentAnalyser::updateAnalysisForFolder(*row->masterFolder, analysis);
    }
    // Only a vanished folder or changed paths affect the list of folders itself, so only then is
    // the full redraw done, and at once instead of on the next tick.
    if (!fresh || oldPaths != fresh->Paths()) {
        updateSelectedServer();
        fullRedrawNeeded_ = true;
        updateTables();
    }
}

// --- Sync state and whole collections -----------------------------------------------------

int ContentUI::syncStateForKelo(const KeloObject* kelo) {
    // During a running transfer the result is 3 for the master, 3 to 5 for a receiver, 6 for the
    // server named as the backwards source, and 1 or 0 for the rest. Otherwise it is 2 for a
    // member without errors, 1 for one that is missing from the analysis or named in an error, and
    // 0 if there is nothing to judge by. isKeloSyncing relies on 3 to 5 being the syncing states.
    if (!kelo || kelo->collectionID() < 0) return 0;
    ContentCollection* collection = contentCollection(kelo->collectionID());
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    // A transfer counts as running only while agent news is recent: with the last at 100.0, a tick
    // at 104.9 still qualifies and one at 105.0 does not. This keeps a transfer that went silent
    // from showing as busy for good.
    const bool running = collection && lastTransferAgentTime_ != 0 &&
                         lastFullUpdateTick_ - lastTransferAgentTime_ < kRunningTransferWindow &&
                         collection->hasActiveTransfers() && collection->fileTransferCurrent >= 0;
    const QString name = kelo->name();
    if (running) {
        const std::shared_ptr<ContentMember> member =
            analysis ? analysis->memberWithName(name) : nullptr;
        if (analysis && name == analysis->masterName) return 3;
        // The receiver list holds addresses as decimal strings, and a server may be listed under
        // either of its two addresses.
        const bool receiver =
            collection->currentSlaveIps.contains(QString::number(kelo->realEthernetAddress())) ||
            collection->currentSlaveIps.contains(QString::number(kelo->address()));
        if (!receiver) {
            if (collection->currentBackwardsSync == name) return 6;
            return collection->currentBackwardsSync.isEmpty() ? 1 : 0;
        }
        // The finer states need a known member, at least ten resets and more than one receiver.
        // Then a reset percentage of 0.9 gives 4, 0.6 gives 5, and 0.5 or less gives 3.
        if (!member || member->resetCount < kBusyResets || collection->currentSlaveIps.size() == 1)
            return 3;
        if (member->resetPercentage > 0.8f) return 4;
        if (member->resetPercentage > 0.5f) return 5;
        return 3;
    }
    if (!analysis || !isVisible_) return 0;
    if (!analysis->memberWithName(name)) return 1;
    for (const QString& error : analysis->errors)
        if (error.contains(name)) return 1;
    return 2;
}

bool ContentUI::isKeloSyncing(const KeloObject* kelo) {
    const int state = syncStateForKelo(kelo);
    return state >= 3 && state <= 5;
}

// Works only for the master of the shown collection and returns false for other servers. The
// result tells whether any watched folder needs syncing, and it is the same for a dry run, which
// just leaves out the call to syncFolders.
bool ContentUI::syncAllContent(const KeloObject* kelo, bool dryRunOnly) {
    ContentCollection* collection = contentCollection(collectionID_);
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    if (!kelo || !analysis || kelo->name() != analysis->masterName) return false;
    ContentRows folders;
    for (int type = 0; type < kFolderTypes; ++type)
        if (const std::shared_ptr<ContentRows> rows = collection->folderDataSourceForType(type))
            for (const ContentTableRowPtr& row : *rows)
                if (row->isWatched && row->needsSync()) folders.push_back(row);
    if (!dryRunOnly) syncFolders(folders, false);
    return !folders.empty();
}

void ContentUI::requestPixelMapFilesForKeloSet(const std::vector<KeloObject*>& keloes) {
    pixelMapWantsCallbackForKeloSet_.clear();
    const KeloContentID folder = KeloContentID::contentWithType(kPixelMapType, 0, kPixelMapFolder, 0);
    for (KeloObject* kelo : keloes) {
        if (!kelo) continue;
        // The name is recorded before the request goes out, so the reply finds it. The list was
        // emptied first, so each call replaces the previous set of servers.
        pixelMapWantsCallbackForKeloSet_.push_back(kelo->name());
        kelo->fetchDatabaseFolderEntry(folder.contentRef());
    }
}

// Returns the stored value if it is a number within min and max, both included. A missing,
// unreadable or out-of-range value is overwritten with the default and committed: with limits 0 to
// 1 and default 0.5, a stored 3 becomes 0.5. The default itself is not checked against the limits.
float ContentUI::assertFloatPref(const QString& key, float min, float max, float dflt) {
    bool ok = false;
    const float value = masterSettings_.value(key).toFloat(&ok);
    if (ok && value >= min && value <= max) return value;
    masterSettings_.insert(key, dflt);
    commitMasterSettings();
    return dflt;
}

// Follows the same rule as assertFloatPref for whole numbers, so reading a preference can also
// write and commit the master settings.
int ContentUI::assertIntPref(const QString& key, int min, int max, int dflt) {
    bool ok = false;
    const int value = masterSettings_.value(key).toInt(&ok);
    if (ok && value >= min && value <= max) return value;
    masterSettings_.insert(key, dflt);
    commitMasterSettings();
    return dflt;
}
