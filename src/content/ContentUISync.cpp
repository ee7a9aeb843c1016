// The Content tab's folder and file synchronisation: a sync job's passes
// over its folders, the receivers each file can go to, the newer-file
// question, and the requests handed to the transfer agent.

#include "content/ContentFileDetail.h"
#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "foundation/OmLog.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// These bits are tested in the number that klIntValue reads from an .ErrArray entry, and one entry
// can carry several of them: a value of 516 is 0x0200 plus 0x0004. The two newer-file bits lead to
// a question in warnFile, while the other two take a server off the receivers in
// validSlavesForFile.
constexpr int kIssueNewerOnMember = 0x0002;
constexpr int kIssueNewerOnMaster = 0x0004;
constexpr int kIssueFinderPermissions = 0x0200;
constexpr int kIssueUndefinedVolume = 0x2000;
// With this tag a backwards sync also goes to the other valid members; with any other tag the
// master is the sole receiver.
constexpr int kBackwardsToAll = 23;
constexpr double kPauseAfterBatch = 3.5;  // seconds the agent waits after a batch

// The server an issue entry names: the text after its first blank; null
// when there is no blank or nothing follows it.
QString issueKeloName(const QString& entry) {
    // Only the first blank splits, so a server name may contain blanks itself: "512 Hall Left"
    // gives "Hall Left". "512 " gives null, which the callers test with isNull before they compare
    // names.
    const qsizetype blank = entry.indexOf(' ');
    if (blank < 0 || blank + 1 >= entry.size()) return {};
    return entry.mid(blank + 1);
}

QString lastPathComponent(const QString& path) {
    return path.section('/', -1);
}

}  // namespace

// The rate is rounded before it is kept, so the stored setting and the code put into transfer
// requests come from the same value. Requests read bitRate_ when they are built, so a change
// applies from the next batch on.
void ContentUI::setBitRate(const ContentBitRate& rate) {
    bitRate_ = rate.rounded();
    bitRate_.store(masterSettings_);
    commitMasterSettings();
}

// An agent set in agent_ takes precedence. Otherwise all ContentUI objects share one agent,
// created on the first call that needs it and never deleted.
KeloContentTransferAgent* ContentUI::transferAgent() {
    if (agent_) return agent_;
    // Lives for the process: its thread may still post while the program ends.
    static auto* agent = new KeloContentTransferAgent;
    return agent;
}

// Runs the same folder three times with one state: count the newer files, ask about them, then
// send. The state carries the count and the skipped content IDs from pass to pass, so it must not
// be recreated in between. Setting kSending at the end replaces a standing answer such as
// kSkipAll, which does no harm because each skipped file was recorded by its ID.
void ContentUI::syncFolder(const ContentTableRowPtr& folder, bool force, const RowIndexes* rows) {
    ContentDryRunState state;
    syncFolder(folder, force, rows, state);
    state.state = ContentDryRunState::kAsking;
    syncFolder(folder, force, rows, state);
    if (state.state == ContentDryRunState::kCancelled) return;
    state.state = ContentDryRunState::kSending;
    syncFolder(folder, force, rows, state);
}

void ContentUI::syncBackwards(int tag, const ContentTableRowPtr& folder, bool force,
                              const RowIndexes* rows) {
    ContentDryRunState state;
    // The direction has to be set before the counting pass: warnFile picks the issue bit from it,
    // and a late change would count the files that are newer on the wrong side.
    state.syncBackwards = true;
    state.backwardsTag = tag;
    syncFolder(folder, force, rows, state);
    state.state = ContentDryRunState::kAsking;
    syncFolder(folder, force, rows, state);
    if (state.state == ContentDryRunState::kCancelled) return;
    state.state = ContentDryRunState::kSending;
    syncFolder(folder, force, rows, state);
}

// Each pass covers all folders before the next one starts. So the number of remaining files shown
// in a question spans the whole job, and cancelling at the second folder also keeps the first one
// from being sent.
void ContentUI::syncFolders(const ContentRows& folders, bool force) {
    ContentDryRunState state;
    for (;;) {
        for (const ContentTableRowPtr& folder : folders) syncFolder(folder, force, nullptr, state);
        if (state.state == ContentDryRunState::kCancelled ||
            state.state == ContentDryRunState::kSending)
            return;
        // Counting is followed by asking. Whatever state the asking pass ends in, be it kAsking,
        // kSyncAll or kSkipFolder, sending comes next; cancellation has already returned above.
        state.state = state.state != ContentDryRunState::kCounting ? ContentDryRunState::kSending
                                                                   : ContentDryRunState::kAsking;
    }
}

// Does one pass over one folder. The checks and the choice of files are the same in each pass, but
// requests are built only while the state is kSending, so the earlier passes end at the empty
// request list.
void ContentUI::syncFolder(const ContentTableRowPtr& folder, bool force, const RowIndexes* rows,
                           ContentDryRunState& state) {
    // An answer given for a whole folder ends with that folder. The next one starts at kAsking
    // again, whereas kSyncAll and kSkipAll stay in force.
    if (state.state == ContentDryRunState::kSyncFolder ||
        state.state == ContentDryRunState::kSkipFolder)
        state.state = ContentDryRunState::kAsking;
    if (state.state == ContentDryRunState::kCancelled || !folder) return;
    const std::optional<KeloContentID> folderID = folder->parsedName.contentID();
    if (!folderID || !folder->masterFolder) return;
    const bool backwards = state.syncBackwards;
    // A backwards job on a row that shows the master is held to the forward check; the backwards
    // check applies when a member is shown.
    if (!backwards || folder->isMasterSelected) {
        if (!folder->canTakeSyncAction(force)) return;
    } else if (!folder->canTakeSyncActionBackwards(true)) {
        return;
    }

    ContentCollection* collection = contentCollection(collectionID_);
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    if (!analysis) return;
    // The master is left out, so validSlavesForFile can't return it as a receiver. A collection
    // with no other server has nothing to sync and ends here.
    QStringList members;
    for (const std::shared_ptr<ContentMember>& member : analysis->members)
        if (member->name != analysis->masterName) members << member->name;
    if (members.isEmpty()) return;
    const QString folderKey = folder->masterFolder->SelfRefKey();
    if (!watchedMediaFolderArray_.contains(folderKey)) return;
    // A backwards sync goes on even if the folder needs no sync, because files that only the
    // selected member has are picked below without asking needsSync.
    if (!force && !folder->needsSync() && !backwards) return;
    // Given rows are positions in the list as it stands. Refreshing it here could make the same
    // index mean another file.
    if (!rows) updateFilesDataSourceIfNeeded(*folder);

    const QString selectedName =
        analysis->selectedMember ? analysis->selectedMember->name : QString();
    ContentUIServices& ui = services();
    ContentSyncServices& sync = ContentSyncServices::shared();
    ContentRows candidates;
    // This is a copy of the row pointers, so the loop keeps its own list even if the folder's list
    // is replaced meanwhile.
    const ContentRows files = folder->filesDataSource ? *folder->filesDataSource : ContentRows();
    for (size_t i = 0; i < files.size(); ++i) {
        if (rows && std::find(rows->begin(), rows->end(), i) == rows->end()) continue;
        const ContentTableRowPtr& file = files[i];
        // True for a file that only the selected member has. Without a selected member the name is
        // null, and the isNull test keeps it from matching a row whose own name is empty.
        const bool belongs = backwards && !file->isMasterSelected && file->isMemberOnly &&
                             !selectedName.isNull() && file->isMemberOnlyKeloName == selectedName;
        // A file only members have is not the master's to send, forced or not.
        const bool masterLacks = !backwards && file->isMemberOnly;
        // Force overrides needsSync, but not the exclusion of built-in files or of files the
        // master lacks.
        const bool candidate =
            !file->isBuiltIn && !masterLacks && (force || file->needsSync() || belongs);
        if (candidate) {
            candidates.push_back(file);
        } else if (backwards && !belongs && state.state == ContentDryRunState::kSending) {
            if (file->isMemberOnly)
                sync.log(kOmLogWarning,
                         QString("Warning: Skipping backwards sync.  Selected file belongs to "
                                 "'%1', which does not match selected '%2'.")
                             .arg(ui.screenNameForKeloWithName(file->isMemberOnlyKeloName),
                                  ui.screenNameForKeloWithName(selectedName)));
            else if (!file->needsSync())
                sync.log(kOmLogWarning,
                         QString("Warning: Skipping backwards sync.  File '%1' already synced.")
                             .arg(file->parsedName.name()));
        }
    }

    KeloContentTransferAgent* agent = transferAgent();
    // The ID is read before the batch is handed over because the history entries need it. It is
    // compared later with the ID that performTransfers returns.
    const int32_t transferKey = agent->transferID();
    // Asked only when there are candidates, so a folder with nothing to send doesn't trigger it. A
    // refusal ends this pass for the folder.
    if (!candidates.empty() && !userAttemptingToManage(collectionID_, true)) return;

    QVariantList requests;
    QVariantList entries;
    std::vector<KeloContentID> requested;
    QString sender;
    for (const ContentTableRowPtr& file : candidates) {
        const QVariantMap dict = file->parsedName.dict();
        if (!dict.contains("fileRef")) continue;
        const std::optional<KeloContentID> id =
            KeloContentID::contentWithData(dict.value("fileRef").toByteArray());
        if (!id) continue;
        const QStringList valid = validSlavesForFile(*file, members, true);
        if (valid.isEmpty()) continue;
        // Depending on the state this counts the file, asks about it or applies a standing answer.
        // It must run before the two checks below, since it can cancel the job or add the file to
        // the skipped ones.
        warnFile(*file, valid, collection, state);
        if (state.state == ContentDryRunState::kCancelled) return;
        if (state.state != ContentDryRunState::kSending) continue;
        if (state.skips(*id)) continue;

        QStringList receivers;
        if (!backwards) {
            sender = analysis->masterName;
            receivers = valid;
        } else {
            sender = selectedName;
            if (!valid.contains(sender)) {
                // Nothing of this pass reaches the agent, so nothing of it
                // goes into the history either.
                sync.log(kOmLogError,
                         QString("Member '%1' is unavailable.  Can't backwards sync.")
                             .arg(ui.screenNameForKeloWithName(sender)));
                return;
            }
            // With master A, members B and C and B as sender, the receivers are A, or A and C when
            // the tag is kBackwardsToAll and C is valid for this file.
            receivers << analysis->masterName;
            if (state.backwardsTag == kBackwardsToAll)
                for (const QString& name : valid)
                    if (name != sender && name != analysis->masterName) receivers << name;
        }
        // "master" means the sending server and "slaves" the receiving ones. In a backwards sync
        // the sender is therefore a member, and the collection's master is among the "slaves".
        QVariantMap request{
            {"file", contentIDVariant(*id)},
            {"length", dict.value("length")},
            {"master", sender},
            {"slaves", receivers},
            {"opcode", force ? 1 : 0},
            {"bitRate", int(bitRate_.code())},
        };
        if (backwards) request.insert("backwards_sync", sender);
        // The history entry is a copy of the request with status, name and transfer ID added. The
        // agent gets the plain request.
        QVariantMap entry = request;
        entry.insert("status", qint64(kTransferStatusPending));
        entry.insert("name", file->parsedName.name());
        entry.insert("transfer", transferKey);
        requests.append(request);
        entries.append(entry);
        requested.push_back(*id);
    }
    if (requests.isEmpty()) return;

    // The agent queues nothing for a sender it does not know, or while it
    // is stopping: then the job has not started and leaves no trace.
    KlE_Control_Status* net = network();
    // One check is enough, as all requests of a pass have the same sender: the master, or the
    // selected member when going backwards.
    if (!net || !net->keloObjectForName(sender)) {
        OmLogNoFlood(kOmLogWarning, "[Content] no server '%s' to send from\n", qPrintable(sender));
        return;
    }
    lastTransferAgentTime_ = KeloObject::now();
    const int32_t given = agent->performTransfers(requests);
    // A different ID means that the batch did not go out under the key already written into the
    // entries. Returning here keeps them out of the history and leaves the rows unmarked.
    if (given != transferKey) {
        sync.log(kOmLogWarning, "Transfers are stopping.  Please retry momentarily...");
        return;
    }
    // From here on the batch is recorded, which must wait until the agent has accepted it. The
    // folder is filed under the transfer key before markQueued asks the collection for the rows of
    // that key.
    collection->transferFolderDict[transferKey] = folderKey;
    for (const QVariant& entry : entries) collection->appendHistory(entry.toMap());
    collection->updater().addTransfer(
        ContentTransfer::transferWithTasks(requests, folderKey, folderID, transferKey,
                                           collectionID_),
        transferKey);
    OmLogNoFlood(kOmLogDebug, "[Content] Transfer %d files, transferID (%d)\n",
                 int(requests.size()), int(transferKey));
    postHistoryChanged(-1, false);
    markQueued(collection, transferKey, requested);
    // Each folder's batch gets its own pause. The map passed along identifies the folder, the
    // collection and the transfer the notification belongs to.
    agent->pauseAndNotify(kPauseAfterBatch, {{"folderKey", folderKey},
                                             {"collectionID", analysis->collectionID},
                                             {"contentID", contentIDVariant(*folderID)},
                                             {"transferKey", transferKey}});
}

// Finds the rows through the transfer key and matches files by content ID, not by row object. A
// folder row is marked only if at least one of its loaded files was, and redrawIncrement is raised
// on each row whose flag is set.
void ContentUI::markQueued(ContentCollection* collection, int32_t transferKey,
                           const std::vector<KeloContentID>& ids) {
    for (const ContentTableRowPtr& folder : collection->folderRowsForTransferKey(transferKey)) {
        if (!folder->filesDataSource) continue;
        bool marked = false;
        for (const ContentTableRowPtr& file : *folder->filesDataSource) {
            const std::optional<KeloContentID>& id = file->parsedName.contentID();
            if (!id || std::find(ids.begin(), ids.end(), *id) == ids.end()) continue;
            file->syncQueued = true;
            ++file->redrawIncrement;
            marked = true;
        }
        if (!marked) continue;
        folder->syncQueued = true;
        ++folder->redrawIncrement;
    }
}

// Starts with all given servers and removes those an issue entry blocks for this file, keeping the
// order. With B and C given, an entry "512 C" leaves B, while "2 C" leaves both, since a newer
// file is a matter for warnFile and not an obstacle.
QStringList ContentUI::validSlavesForFile(const ContentTableRow& file, const QStringList& slaves,
                                          bool log) {
    QStringList valid = slaves;
    const QString fullPath = file.parsedName.fullPath();
    KlE_Control_Status* net = network();
    for (const QVariant& item : file.parsedName.dict().value(".ErrArray").toList()) {
        const QString entry = item.toString();
        const int bits = klIntValue(entry);
        if (!(bits & (kIssueFinderPermissions | kIssueUndefinedVolume))) continue;
        const QString name = issueKeloName(entry);
        for (const QString& member : slaves) {
            // The test against valid also means that a second blocking entry for the same server
            // is passed over, so it isn't reported twice in one call.
            if (name.isNull() || member != name || !valid.contains(member)) continue;
            valid.removeAll(member);
            if (!log) continue;
            const KeloObject* kelo = net ? net->keloObjectForName(member) : nullptr;
            // The message shows the path on the member concerned, based on its content database.
            // If the server is unknown or no path results, the file's own full path stands in.
            QString path =
                kelo ? KeloObject::fullPathToFile(fullPath, kelo->contentDatabase()) : QString();
            if (path.isEmpty()) path = fullPath;
            const QString shown = services().screenNameForKeloWithName(member);
            ContentSyncServices& sync = ContentSyncServices::shared();
            // If an entry has both blocking bits, only the permissions are reported.
            if (bits & kIssueFinderPermissions) {
                sync.log(kOmLogError,
                         QString("Cannot sync '%1' file due to Finder permissions.  %2")
                             .arg(shown, path));
            } else if (const qsizetype dot = fullPath.indexOf("./"); dot >= 0) {
                // The tag shown is the path up to and including the first "./": "Media./clip.mov"
                // gives "Media./". A path without that mark gets no message here, though the
                // server has been removed all the same.
                sync.log(kOmLogError, "you must define extra_volumes in /Kelo/KeloSettings.plist");
                sync.log(kOmLogError,
                         QString("Cannot sync '%1' file due to undefined disk extra_volumes "
                                 "tagged '%2'.  %3")
                             .arg(shown, fullPath.left(dot + 2), path));
            }
        }
    }
    return valid;
}

// Handles at most one question per file, for the first entry that names a still valid server and
// has the bit for the job's direction. Further servers with a newer copy raise neither the count
// nor another question.
void ContentUI::warnFile(ContentTableRow& file, const QStringList& valid,
                         ContentCollection* collection, ContentDryRunState& state) {
    if (state.state == ContentDryRunState::kSending) return;
    const int bit = state.syncBackwards ? kIssueNewerOnMaster : kIssueNewerOnMember;
    QString newerOn;
    for (const QVariant& item : file.parsedName.dict().value(".ErrArray").toList()) {
        const QString entry = item.toString();
        const QString name = issueKeloName(entry);
        if ((klIntValue(entry) & bit) && !name.isNull() && valid.contains(name)) {
            newerOn = name;
            break;
        }
    }
    if (newerOn.isNull()) return;
    const std::optional<KeloContentID> id = file.parsedName.contentID();
    // Skipping works by content ID, which the sending pass looks up with state.skips. An ID is
    // stored once, and a file without one can't be recorded.
    const auto skip = [&] {
        if (id && !state.skips(*id)) state.skippedContentIDs.push_back(*id);
    };

    switch (state.state) {
    case ContentDryRunState::kCounting:
        // The remaining number follows the total while counting. With three newer files the first
        // question says 3 remaining, the next one 2, as the number is lowered after each answer.
        ++state.newerFileCount;
        state.newerFileRemaining = state.newerFileCount;
        return;
    case ContentDryRunState::kAsking:
        break;
    case ContentDryRunState::kSkipFolder:
    case ContentDryRunState::kSkipAll:
        // A standing skip is still recorded file by file, because the sending pass knows the
        // skipped IDs and not the answer that led to them.
        skip();
        --state.newerFileRemaining;
        return;
    default:
        // Under kSyncAll or kSyncFolder the file is merely counted off. Not being recorded as
        // skipped is what lets it be sent.
        --state.newerFileRemaining;
        return;
    }

    const bool backwards = state.syncBackwards;
    ContentSyncServices& sync = ContentSyncServices::shared();
    ContentNewerFileQuestion question;
    question.backwards = backwards;
    question.message = backwards ? "(Backwards Sync)\nOverwrite Newer File?"
                                 : "Overwrite Newer File?";
    question.informative =
        backwards ? "Master file is newer than member." : "Member file is newer than master.";
    question.memberName = newerOn;

    // Must be fetched before the selection is switched below, since it describes the file on the
    // side now shown.
    const QVariantMap here = sync.fetchFileDetail(file);
    const QString otherName =
        backwards ? lastPathComponent(here.value("Path").toString()) : file.parsedName.name();
    const QString otherDate = ContentFileDetail::modifiedText(here.value("Modified"));
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    QVariantMap there;
    std::optional<ContentWarnFileSide> side;
    if (analysis) {
        // To read the other side's details, the shared analysis and this row are switched to it
        // for a moment: to the master when going backwards, else to the member with the newer
        // copy. Both old values are kept here and must be put back before the question appears.
        const std::shared_ptr<ContentMember> selected = analysis->selectedMember;
        const bool masterSelected = file.isMasterSelected;
        analysis->selectedMember = analysis->memberWithName(backwards ? analysis->masterName
                                                                      : newerOn);
        file.isMasterSelected = backwards;
        ++file.redrawIncrement;
        there = sync.fetchFileDetail(file);
        side = sync.fillWarnFileDetail(file, newerOn);
        file.isMasterSelected = masterSelected;
        analysis->selectedMember = selected;
        ++file.redrawIncrement;
        // The result is dropped; the call repeats the fetch for the restored side after the one
        // made for the other side.
        sync.fetchFileDetail(file);
    }
    // Without the question's panel, the details say the same in plain.
    if (!side) {
        side = ContentWarnFileSide{there.value("Path").toString(),
                                   ContentFileDetail::modifiedText(there.value("Modified"))};
        if (side->name.isEmpty()) side->name = "?";
    }
    const QString thereName = side->name;
    const QString thereDate = side->modified;
    // Going backwards, the first fetch stands for the member and the second for the master; going
    // forwards it is the reverse. The question names its fields by role, so the pairs are assigned
    // by direction.
    if (backwards) {
        question.memberFile = otherName;
        question.memberModified = otherDate;
        question.masterFile = lastPathComponent(thereName);
        question.masterModified = thereDate;
    } else {
        question.memberFile = lastPathComponent(thereName);
        question.memberModified = thereDate;
        question.masterFile = otherName;
        question.masterModified = otherDate;
    }
    // This number still includes the file being asked about.
    question.remaining = state.newerFileRemaining;
    question.applyToThisFile = "to this file";
    question.applyToAll =
        QString("to all newer files (%1 remaining)").arg(state.newerFileRemaining);
    question.applyToAllInFolder =
        QString("to all newer files in folder '%1'")
            .arg(file.masterFolder ? file.masterFolder->foldername() : QString());

    const ContentNewerFileAnswer answer = sync.askOverwriteNewerFile(question);
    switch (answer.button) {
    case ContentNewerFileAnswer::Sync:
        // An answer for this file alone leaves the state at kAsking, so the next newer file is
        // asked about as well.
        if (answer.scope == ContentNewerFileAnswer::AllNewerFiles)
            state.state = ContentDryRunState::kSyncAll;
        else if (answer.scope == ContentNewerFileAnswer::AllInFolder)
            state.state = ContentDryRunState::kSyncFolder;
        break;
    case ContentNewerFileAnswer::Skip:
        if (answer.scope == ContentNewerFileAnswer::AllNewerFiles)
            state.state = ContentDryRunState::kSkipAll;
        else if (answer.scope == ContentNewerFileAnswer::AllInFolder)
            state.state = ContentDryRunState::kSkipFolder;
        // Runs for every scope: the wider answers take effect from the next file on, so this one
        // has to be recorded here.
        skip();
        break;
    case ContentNewerFileAnswer::Cancel:
        // Nothing has been sent yet at this point. syncFolder returns on this state, and its
        // callers then leave out the sending pass.
        state.state = ContentDryRunState::kCancelled;
        break;
    }
    --state.newerFileRemaining;
}

// A folder counts as selected only if exactly one row is chosen, lies within the list and is no
// separator. No row, several rows or a stale index all lead to an empty file list, yet
// folderSelection_ keeps the rows as given.
void ContentUI::changedSelectedFolder(const RowIndexes& rows) {
    ContentTableRowPtr selected;
    if (rows.size() == 1 && rows.front() < folderDataSource_.size() &&
        !folderDataSource_[rows.front()]->isSeparatorRow)
        selected = folderDataSource_[rows.front()];
    folderSelection_ = rows;
    if (selected) {
        // The reference is a copy without a file list, so it doesn't hold on to the rows; the
        // selected folder keeps its own list. It is set before the folder detail view is updated.
        fleetingRefFolder_ = selected->copy();
        fleetingRefFolder_->filesDataSource = nullptr;
    } else {
        fleetingRefFolder_ = nullptr;
    }
    ContentSyncServices& sync = ContentSyncServices::shared();
    sync.updateFolderDetailView();
    if (selected) {
        // The increment is raised before the update is requested. If that returns false, the file
        // selection is cleared and the folder's present list is shown from here.
        ++selected->filesDataSourceIncrement;
        if (!updateFilesDataSourceIfNeeded(*selected)) {
            fileSelection_.clear();
            currentFilesDataSource_ = selected->filesDataSource;
        }
    } else {
        // One shared empty list, so that the file table's source compares equal.
        static const auto sEmpty = std::make_shared<ContentRows>();
        currentFilesDataSource_ = sEmpty;
        fileSelection_.clear();
    }
    sync.updateFileDetailView();
}
