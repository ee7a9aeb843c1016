// The transfer side of a collection: its history entries, the sync marks of
// its rows and its transfer records, as the agent's notifications move them.

#include "content/ContentCollection.h"
#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Files above this many bytes report a rate; smaller ones count as files.
constexpr qint64 kRateReportMinLength = 100001;
// Retransmissions below this are normal and not worth a notice.
constexpr int64_t kResetNoticeCount = 11;
constexpr double kReanalyzeDelay = 2.0;  // seconds after a folder completes
constexpr int64_t kReferenceDateEpoch = 978307200;  // 2001-01-01 in Unix seconds

// Takes seconds counted from the 2001 reference date, as KeloObject::now() supplies them here, and
// shifts them to the Unix epoch before converting. An input of 0 is midnight UTC on 2001-01-01,
// shown in local time.
QString clockText(double referenceSeconds) {
    return QDateTime::fromMSecsSinceEpoch(
               qint64((referenceSeconds + double(kReferenceDateEpoch)) * 1000.0))
        .toLocalTime()
        .toString("HH:mm:ss");
}

// A map without "status" reads as 0. The value is stored as a signed 64-bit number and cut back to
// 32 bits here, so comparisons with the status constants work on the same width.
uint32_t statusOf(const QVariantMap& map) {
    return uint32_t(map.value("status").toLongLong());
}

bool isRunningStatus(uint32_t status) {
    return status == kTransferStatusStarted || status == kTransferStatusProgress;
}

bool isUnfinishedStatus(uint32_t status) {
    return status == kTransferStatusPending || isRunningStatus(status);
}

// The display names of the receivers that report `status`, comma-separated.
QString receiversWithStatus(const QVariantMap& note, uint32_t status, KlE_Control_Status* net) {
    QStringList names;
    for (const QVariant& r : note.value("receivers").toList()) {
        const QVariantMap receiver = r.toMap();
        if (statusOf(receiver) != status) continue;
        const auto address = uint32_t(receiver.value("address").toLongLong());
        // Without a server link, or for an address it does not know, the receiver is listed by its
        // IP address instead of its screen name.
        const KeloObject* kelo = net ? net->keloObjectForAddress(address) : nullptr;
        names << (kelo ? ContentUI::services().screenNameForKeloWithName(kelo->name())
                       : stringFromIPAddress(address));
    }
    return names.join(", ");
}

}  // namespace

// Adds a history entry and returns the index it ended up at. A transfer goes to the end; an entry
// without "transfer" is a plain message and goes above the run of waiting transfers at the end.
// With one finished and two waiting transfers in the list, a message lands at index 1. The walk
// stops at the first entry that is not waiting.
qsizetype ContentCollection::appendHistory(const QVariantMap& entry) {
    qsizetype at = fileTransferList.size();
    // Only transfers the agent still has count as waiting: a cancelled or
    // silent one never gets its time, and must not hold later lines up.
    const auto waiting = [this](const QVariantMap& above) {
        if (!above.contains("transfer") || above.contains("ended") ||
            !isUnfinishedStatus(statusOf(above)) || !syncUpdater ||
            !syncUpdater->syncActiveTransfers())
            return false;
        // The active transfers are keyed by 32-bit numbers, while the history keeps the number as
        // a variant, so it is narrowed for the lookup.
        return syncUpdater->syncActiveTransfers()->count(
                   int32_t(above.value("transfer").toLongLong())) > 0;
    };
    if (!entry.contains("transfer"))
        while (at > 0 && waiting(fileTransferList.at(at - 1).toMap())) --at;
    fileTransferList.insert(at, entry);
    // Keeps the index on the same entry when the new one is inserted at or above it. The value -1,
    // for no running transfer, is below any insert position and stays as it is.
    if (fileTransferCurrent >= at) ++fileTransferCurrent;
    // The oldest entries are dropped from the front, so every index held or returned moves down by
    // the same amount. With an excess of 1, a current index of 5 becomes 4, and 0 becomes -1
    // because its entry is gone.
    const qsizetype excess = fileTransferList.size() - kMaxTransferHistory;
    if (excess <= 0) return at;
    fileTransferList.remove(0, excess);
    if (fileTransferCurrent >= 0)
        fileTransferCurrent = fileTransferCurrent >= excess ? int32_t(fileTransferCurrent - excess) : -1;
    return std::max<qsizetype>(at - excess, 0);
}

// Creates the updater on first use. The other methods here test syncUpdater themselves and treat a
// missing one as having no transfers, so merely asking does not create it.
ContentTransferUpdater& ContentCollection::updater() {
    if (!syncUpdater) syncUpdater = std::make_unique<ContentTransferUpdater>();
    return *syncUpdater;
}

bool ContentCollection::hasActiveTransfers() const {
    return syncUpdater && syncUpdater->syncActiveTransfers() &&
           !syncUpdater->syncActiveTransfers()->empty();
}

// Finds the history entry of a notification by transfer number and content ID together; neither
// alone is accepted. Returns -1 for an empty history, an unreadable task or no match.
qsizetype ContentCollection::historyIndexFor(const QVariantMap& note) const {
    const std::optional<KeloContentID> task = contentIDFromVariant(note.value("task"));
    const qint64 transfer = note.value("transfer").toLongLong();
    const qsizetype count = fileTransferList.size();
    if (count == 0 || !task) return -1;
    // The search begins two entries before the current one, where a match is likeliest, and wraps
    // round so that each entry is looked at once. With 5 entries and current 4 the order is 2, 3,
    // 4, 0, 1. Without a current entry it begins at 0.
    qsizetype i = std::max<qsizetype>(fileTransferCurrent - 2, 0);
    if (i >= count) i = 0;
    for (qsizetype looked = 0; looked < count; ++looked, i = (i + 1) % count) {
        const QVariant& item = fileTransferList.at(i);
        if (item.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap candidate = item.toMap();
        // The presence test matters because a missing number would read as 0 and could match a
        // note whose transfer is 0 or absent.
        if (!candidate.contains("transfer") ||
            candidate.value("transfer").toLongLong() != transfer)
            continue;
        const auto file = contentIDFromVariant(candidate.value("file"));
        if (file && *file == *task) return i;
    }
    return -1;
}

// Brings the history entry of a notification up to date and tells the caller which row to redraw
// and whether to scroll to it. Rows of the folder and file tables are left to
// finishTransferAgentNotification. When no entry matches, the change is returned with its
// defaults.
ContentCollection::HistoryChange ContentCollection::handleTransferAgentNotification(
    const QVariantMap& note, bool historyShown, float mbps) {
    const double now = KeloObject::now();
    // Taken before any early return, so even a notification that matches no entry counts as a sign
    // of life from the agent.
    lastTransferAgentTimeForCollection = now;
    HistoryChange change;
    const uint32_t status = statusOf(note);
    const std::optional<KeloContentID> task = contentIDFromVariant(note.value("task"));
    if (fileTransferList.isEmpty() || !task) return change;
    const qsizetype index = historyIndexFor(note);
    if (index < 0) return change;

    // This is a copy. Changes reach the history only when the entry is written back below, so a
    // return added in between would lose them.
    QVariantMap entry = fileTransferList.at(index).toMap();
    entry.insert("status", qint64(status));
    bool justStarted = false;
    if (isRunningStatus(status)) {
        // Only the first running notification stamps the start; later progress keeps it.
        // updateStaleTransfers removes the stamp, after which the next running notification counts
        // as a new start.
        if (!entry.contains("started")) {
            justStarted = true;
            entry.insert("started", clockText(now));
            const QVariantMap taskDictionary = note.value("taskDictionary").toMap();
            // The slave addresses and the backwards mark describe the transfer now running. They
            // are replaced at each start and emptied when a status other than started or progress
            // arrives.
            currentSlaveIps.clear();
            for (const QVariant& ip : taskDictionary.value("slave_ips").toList())
                currentSlaveIps << QString::number(uint32_t(ip.toLongLong()));
            currentBackwardsSync = taskDictionary.value("backwards_sync").toString();
        }
    } else {
        entry.insert("ended", clockText(now));
        currentSlaveIps.clear();
        currentBackwardsSync.clear();
    }
    // Values the notification does not carry keep what an earlier one stored.
    if (note.contains("progress")) entry.insert("progress", note.value("progress"));
    if (note.contains("reportFlags")) entry.insert("reportFlags", note.value("reportFlags"));
    fileTransferCurrent = isRunningStatus(status) ? int32_t(index) : -1;

    if (note.contains("receivers")) {
        const QVariantList receivers = note.value("receivers").toList();
        entry.insert("receivers", receivers);
        // The length comes from the history entry, not from the notification. A file of 100001
        // bytes stores the rate and zeroes the file counter; one of 100000 bytes adds to the
        // counter, and only once it is sent.
        if (entry.value("length").toLongLong() >= kRateReportMinLength) {
            entry.insert("sMbps", mbps);
            filesPerSecond = 0;
        } else if (status == kTransferStatusSent) {
            ++filesPerSecond;
        }
        // Finds the receiver with the most retransmissions. The strict comparison keeps the first
        // one on a tie, and if nobody had any, both values stay 0.
        int64_t largest = 0;
        uint32_t largestAddress = 0;
        for (const QVariant& r : receivers) {
            const QVariantMap receiver = r.toMap();
            const int64_t resets = receiver.value("resetCount").toLongLong();
            if (resets > largest) {
                largest = resets;
                largestAddress = uint32_t(receiver.value("address").toLongLong());
            }
        }
        if (analysis) {
            for (const std::shared_ptr<ContentMember>& member : analysis->members) {
                // Every member is cleared first, so one that is absent from this notification does
                // not keep the count of an earlier file.
                member->resetCount = 0;
                member->resetPercentage = 0;
                if (largest <= 0) continue;
                for (const QVariant& r : receivers) {
                    const QVariantMap receiver = r.toMap();
                    if (member->address == 0 ||
                        uint32_t(receiver.value("address").toLongLong()) != member->address)
                        continue;
                    // Negative counts become 0, which keeps the share below between 0 and 1.
                    const int64_t resets =
                        std::clamp<int64_t>(receiver.value("resetCount").toLongLong(), 0, largest);
                    member->resetCount = int32_t(std::min<int64_t>(resets, INT32_MAX));
                    // A fraction of the worst receiver's count, not of the packets sent: with
                    // counts of 5 and 20 the members get 0.25 and 1.0. The division is reached
                    // only when the largest count is above 0.
                    member->resetPercentage = float(double(resets) / double(largest));
                }
            }
        }
        // Only the worst receiver is named, from 11 retransmissions up. If its screen name cannot
        // be found, nothing is logged and the entry gets no notice.
        if (largest >= kResetNoticeCount) {
            KlE_Control_Status* net = network();
            const KeloObject* kelo = net ? net->keloObjectForAddress(largestAddress) : nullptr;
            const QString shown =
                kelo ? ContentUI::services().screenNameForKeloWithName(kelo->name()) : QString();
            if (!shown.isEmpty()) {
                const QString notice = QString("Kelo '%1' needed %2 retransmits.")
                                           .arg(shown)
                                           .arg(largest);
                ContentSyncServices::shared().log(kOmLogInfo, notice);
                // In the history entry this key holds the finished sentence, whereas in a
                // receiver's map the same key holds a number.
                entry.insert("resetCount", notice);
            }
        }
    }
    fileTransferList[index] = entry;

    change.row = int32_t(index);
    const bool ended = !isRunningStatus(status);
    // Progress alone does not scroll, nor does an abort. While the pointer is inside the history
    // the table stays put, so that it does not move under the operator.
    if (historyShown && (justStarted || (ended && status != kTransferStatusAborted)))
        change.scroll = !ContentSyncServices::shared().isMouseInsideHistory();
    return change;
}

// Logs the outcome of a notification and carries it into the given folder rows and their files. It
// reads the history to learn the file's name but does not change it.
void ContentCollection::finishTransferAgentNotification(const QVariantMap& note,
                                                        const ContentRows& folders) {
    const uint32_t status = statusOf(note);
    // A sender that lacks the file cannot name it: the request did.
    const qsizetype entry = historyIndexFor(note);
    const QString name = entry >= 0 ? fileTransferList.at(entry).toMap().value("name").toString()
                                    : note.value("name").toString();
    const std::optional<KeloContentID> task = contentIDFromVariant(note.value("task"));
    // Held in a variable because the log calls below use its raw character pointer, which would
    // dangle if the byte array were a temporary.
    const QByteArray statusText = transferStatusString(status).toLatin1();
    // Progress notifications skip both the debug line and the operator's reports.
    if (status != kTransferStatusProgress) {
        OmLogNoFlood(kOmLogDebug,
                     "T/A notification: contentID %08x   transferID (%d)   status '%.4s'   "
                     "name '%s'\n",
                     task ? task->intValue() : 0u, int(note.value("transfer").toLongLong()),
                     statusText.constData(), qPrintable(name));
        struct Report {
            uint32_t status;
            OmLogLevel level;
            const char* text;
        };
        static const Report reports[] = {
            {kTransferStatusFailed, kOmLogError,
             "Transfer of file '%1' failed to one or more receiving members"},
            {kTransferStatusAborted, kOmLogError, "Transfer of file '%1' was aborted\t"},
            {kTransferStatusRejected, kOmLogError,
             "File '%1' was rejected by one or more receiving members"},
            {kTransferStatusConflict, kOmLogWarning,
             "Conflict with file '%1' resolved on one or more receiving members"},
            {kTransferStatusMoved, kOmLogWarning,
             "File '%1' was moved or renamed on one or more receiving members"},
            {kTransferStatusSame, kOmLogWarning, "File '%1' is the same on all receiving members"},
        };
        // A failure says where it failed; the other reports keep their text.
        const QString members = status == kTransferStatusFailed
                                    ? receiversWithStatus(note, status, network())
                                    : QString();
        // A status that is not in the table, such as started or sent, produces no report.
        for (const Report& report : reports) {
            if (report.status != status) continue;
            QString text = QString(report.text).arg(name);
            // The member list is formatted in a string of its own, so a "%1" inside the file name
            // is not taken for a placeholder.
            if (!members.isEmpty()) text += QString(": %1").arg(members);
            ContentSyncServices::shared().log(report.level, text);
        }
    }

    bool matched = false;
    const double now = KeloObject::now();
    for (const ContentTableRowPtr& folder : folders) {
        int queued = 0;
        int complete = 0;
        if (folder->filesDataSource) {
            for (const ContentTableRowPtr& file : *folder->filesDataSource) {
                // Rows are matched by file name, not by content ID, so every row of that name in
                // the given folders is updated.
                if (file->parsedName.name() == name) {
                    matched = true;
                    ++file->redrawIncrement;
                    // A rejected file counts as complete too, as nothing more will arrive for it;
                    // otherwise its folder could not reach the end.
                    if (status == kTransferStatusSent || status == kTransferStatusRejected) {
                        file->syncProgress = 1.0f;
                        file->syncComplete = true;
                    } else if (status == kTransferStatusStarted) {
                        file->syncProgress = 0.01f;
                        ++file->syncAnimatingStep;
                    } else if (status == kTransferStatusProgress) {
                        file->syncProgress =
                            std::clamp(note.value("progress").toFloat(), 0.0f, 1.0f);
                        ++file->syncAnimatingStep;
                    } else if (status == kTransferStatusAborted) {
                        // The reset also clears the queued mark, so the file leaves the folder's
                        // sum: with 4 queued and 2 complete, aborting an unfinished one gives 2 of
                        // 3.
                        resetSyncForRow(*file);
                    } else {
                        OmLogNoFlood(kOmLogError, "Transfer?? '%.4s' %s\n", statusText.constData(),
                                     qPrintable(name));
                    }
                }
                // Counted after the row was updated, so the folder's figures already include this
                // notification.
                if (file->syncQueued) ++queued;
                if (file->syncComplete) ++complete;
            }
        }
        // A folder with nothing queued has nothing left to wait for.
        folder->syncProgress = queued ? float(complete) / float(queued) : 1.0f;
        // Also true for a folder without files, where both counts are 0. Each further notification
        // that finds the counts equal moves the time on to two seconds from then.
        if (queued == complete)
            folder->syncTimeToReanalyze = now + kReanalyzeDelay;
        else
            ++folder->syncAnimatingStep;
        ++folder->redrawIncrement;
    }
    if (!matched)
        OmLogNoFlood(kOmLogWarning, "!!! warning: transfer for unrecognized transferID %lld\n",
                     note.value("transfer").toLongLong());
}

// Clears the sync marks of one row. The redraw counter is raised rather than cleared, because its
// change is what signals that the row needs drawing.
void ContentCollection::resetSyncForRow(ContentTableRow& row) {
    row.syncQueued = false;
    row.syncComplete = false;
    row.syncProgress = 0;
    row.syncAnimating = false;
    row.syncAnimatingStep = 0;
    ++row.redrawIncrement;
}

// Ends the sync display of a folder row and its files, unless the updater still has that folder
// active. A row without a master folder cannot be looked up there and is reset in any case.
void ContentCollection::completeSyncProgressForFldrRow(ContentTableRow& row) {
    if (row.masterFolder && syncUpdater &&
        syncUpdater->isFolderActive(row.masterFolder->SelfRefKey()))
        return;
    resetSyncForRow(row);
    if (row.isFolder && row.filesDataSource)
        for (const ContentTableRowPtr& file : *row.filesDataSource) resetSyncForRow(*file);
}

// Takes the start time off the current entry and those after it, so that the next running
// notification stamps a fresh one. Entries before the current one keep theirs, and without a
// current entry nothing happens.
void ContentCollection::updateStaleTransfers() {
    if (fileTransferCurrent < 0) return;
    for (qsizetype i = fileTransferCurrent; i < fileTransferList.size(); ++i) {
        if (fileTransferList.at(i).typeId() != QMetaType::QVariantMap) continue;
        QVariantMap entry = fileTransferList.at(i).toMap();
        // remove() returns how many keys it took out, so only entries that had a start time are
        // written back.
        if (entry.remove("started")) fileTransferList[i] = entry;
    }
}

// Retires all transfers, then marks the waiting history entries as aborted and clears the sync
// marks of their folders. The sets must be emptied first, because completeSyncProgressForFldrRow
// skips folders the updater reports as active.
void ContentCollection::cancelAllTransfers() {
    if (syncUpdater && syncUpdater->syncActiveTransfers()) {
        auto& old = *syncUpdater->syncOldTransfers();
        for (auto& set : {&*syncUpdater->syncActiveTransfers(), &*syncUpdater->staleTransfers()}) {
            // Both sets end up among the old transfers. The stale set is copied second, so its
            // transfer replaces an active one with the same key.
            for (const auto& [key, transfer] : *set) old[key] = transfer;
            set->clear();
        }
    }
    if (fileTransferCurrent < 0) return;
    for (qsizetype i = fileTransferCurrent; i < fileTransferList.size(); ++i) {
        if (fileTransferList.at(i).typeId() != QMetaType::QVariantMap) continue;
        QVariantMap entry = fileTransferList.at(i).toMap();
        // Only waiting entries become aborted; one already started keeps its status. The folder
        // rows below are reset for both kinds.
        if (statusOf(entry) == kTransferStatusPending) {
            entry.insert("status", qint64(kTransferStatusAborted));
            fileTransferList[i] = entry;
        }
        if (!entry.contains("transfer")) continue;
        for (const ContentTableRowPtr& folder :
             folderRowsForTransferKey(int32_t(entry.value("transfer").toLongLong())))
            completeSyncProgressForFldrRow(*folder);
    }
}
