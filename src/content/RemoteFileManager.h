#pragma once

#include "content/RemoteFileManagerDelegate.h"
#include "content/RfmTask.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class KeloObject;
class KlE_Control_Status;
class OmLog;
class QEventLoop;
class ShareMountOperation;

// File operations on the servers' shares for the controller's screens: read,
// write, file information, listings, the mounted volumes of a server, the
// host serving a path, and the local URL of a server content path, mounting
// the server's share when needed. Each operation runs on a worker thread
// while the main thread waits, running its event loop in 0.1 s steps, for
// the result; past the operation's time-out the delegate shows an overlay
// whose Cancel ends the wait. Writes are queued for one writer thread and
// coalesced: at most one runs and one waits, a newer save replacing the
// waiting one.
//
// Threads: every public entry point is for the main thread unless marked
// "any thread". Workers hand results back only as blocks in a list that the
// main thread drains; a cookie per operation makes late results harmless.
// The manager's lock (inside `Shared`) guards the write queue, the cookie
// fields, the operation code, the result list and the mount state.
class RemoteFileManager {
public:
    // `link` answers server names and addresses; null: none are known.
    explicit RemoteFileManager(RemoteFileManagerDelegate* delegate,
                               KlE_Control_Status* link = nullptr);
    ~RemoteFileManager();
    RemoteFileManager(const RemoteFileManager&) = delete;
    RemoteFileManager& operator=(const RemoteFileManager&) = delete;

    // --- Operations -----------------------------------------------------
    // Options: "targetServerName", "targetServerAddr", "doLocalMachine",
    // ".KeloBootVolumePath". Returns the finished task, or null when the
    // operation failed, was superseded or was cancelled (`canceled` tells
    // the last). Code 1 gives null: writes go through mainThreadSave. A read
    // waits first for the write of its file queued last; begun while a look
    // is waited for, an operation takes its place; begun inside a write's
    // wait, it runs and that wait goes on after it.
    // `outOfMemory` tells an operation that failed for want of memory, which
    // the manager leaves to the caller to say.
    std::shared_ptr<RfmTask> klAsyncOp(int32_t op, const QString& fileName, double timeout,
                                       const QVariantMap& options = {}, bool* canceled = nullptr,
                                       bool* outOfMemory = nullptr);
    // Code 4 (5 s); records the dates of an existing file as the last known.
    // `size`, when given, takes the file's size (-1 when unknown); `kind`
    // what the path names when it is no regular file (nonRegularFileKind).
    bool fileExistsAtPath(const QString& path, bool* isDir, bool* canceled = nullptr,
                          qint64* size = nullptr, QString* kind = nullptr);
    QDateTime fileDateAtPath(const QString& path, bool* isDir, bool* canceled = nullptr);
    // Code 4 (5 s), its whole answer (the task's async file fields); null
    // when it failed or was cancelled.
    std::shared_ptr<const RfmTask> fileInfoAtPath(const QString& path, bool* canceled = nullptr);
    // Code 5 (5 s); nothing on failure.
    std::optional<QList<QUrl>> contentsOfDirectoryAtPath(const QString& path,
                                                         bool* canceled = nullptr);
    // Code 8 (5 s): what the folder holds, each entry's kind, size and date
    // as the worker found them (a file panel shows them without a look of
    // its own); null when it failed or was cancelled.
    std::shared_ptr<const RfmTask> folderListingAtPath(const QString& path, bool* canceled = nullptr);
    // Code 9 (5 s): makes the folder `path` (its parent must be there). False
    // with `error` saying why when it was not made, or with `canceled` set
    // when the wait was given up (it may still be made).
    bool makeFolderAtPath(const QString& path, QString* error, bool* canceled = nullptr);
    // Code 6 (2 s); empty for an empty server text.
    QList<QUrl> mountedVolumesForServer(const QString& server, const QString& hostname,
                                        bool* canceled);
    // Code 7 (2 s).
    QString hostForPath(const QString& path, bool* canceled);

    // Queues a write; with `waitUntilDone` waits up to 8 s for it. False
    // only when it waited and the user cancelled or the write failed.
    bool mainThreadSave(const QByteArray& data, const QString& path, bool waitUntilDone);

    // Waits, as a waited save does, for the write queued last; false when
    // the operator cancelled it or it failed. True with nothing queued.
    bool finishWrites();

    // The steps of a write: the bytes written aside in the file's folder,
    // then renamed over the file, and the file then holding them (before the
    // write is reported).
    enum class WriteStep { Write, Replace, Landed };
    // Tests hold the writer at each step of each file's write, as a share
    // that stops answering holds it (any thread). A non-zero answer fails
    // the step with that system error, as a share that went away would.
    static void setWriteStepForTests(std::function<int(WriteStep step, const QString& path)> hook);
    // Tests hold the worker of each read, file information and listing
    // (its operation code) the same way (any thread); a non-zero answer
    // fails it with that system error.
    static void setReadStepForTests(std::function<int(int32_t op, const QString& path)> hook);

    bool isWriting() const;
    // Writes given up at the overlay whose writer has not ended yet: one
    // may still land on its file.
    bool hasGivenUpWrites() const { return givenUpWrites_ > 0; }
    bool isBlockingMainThread() const;
    bool isBusy() const;
    // What of the work pending touches `folder` (a path inside it) or is
    // the look-up of `server`'s content folder: an operation waited for on
    // the main thread (whoever asks runs inside that wait, and can only let
    // it end), a write queued into the folder, or nothing. `what`, when
    // given, says which in the operator's words. Work on anything else is
    // not this folder's.
    enum class Pending { None, Waited, Queued };
    Pending pendingWith(const QString& folder, const QString& server, QString* what = nullptr) const;
    // Whether an operation started now would cut short a look waited for
    // (a write's wait is not: a look at another file runs inside it).
    bool wouldSupersede() const;
    // Waits, as a waited save does, for the write queued last into
    // `folder`; false when the operator gave it up or it failed. True with
    // none queued.
    bool finishWritesInto(const QString& folder);
    bool waiting() const { return !waits_.empty() && waits_.back()->active; }

    // Runs the block on the main thread after the delay, from the wait's
    // steps or the next processDelayedQueue.
    void performBlockOnMainThread(std::function<void()> block, double delay);
    int delayedQueueCount() const { return int(delayedQueue_.size()); }
    // Runs the workers' result blocks, then the delayed blocks that are due.
    void processDelayedQueue();

    // The overlay of an operation that outlasts its time-out.
    void showAlert();
    // At most one every 10 s in the process.
    void showSuppressableWarning(const QString& warning);
    // An overlay button (its tag), or -1 for none: ends the wait and
    // cancels a mount; a button also gives up the queued writes. A write
    // given up before its replace step never replaces its file; one given
    // up during it may still land, and the delegate hears of that.
    void cancelOverlayView(int senderTag = -1);
    void clearWaitingForReadWrite();

    QDateTime lastKnownModDate() const { return lastKnownModDate_; }
    void setLastKnownModDate(const QDateTime& date) { lastKnownModDate_ = date; }
    QDateTime lastKnownCreateDate() const { return lastKnownCreateDate_; }
    QString lastKnownFile() const { return lastKnownFile_; }

    // --- Volumes and hosts (any thread) ------------------------------------
    // A server by host text: "localhost", a text ending in a dotted IPv4
    // address, a server name, or the name before the first dot.
    static KeloObject* keloForHostString(const QString& text, const KlE_Control_Status* link);
    static QString makeError(const QString& text = QString());
    // Local URLs of the mounted shares of a server (by address text, or by
    // host name); a guest mount among them fills `warning`.
    static QList<QUrl> mountedVolumesForServer(const QString& server, const QString& hostname,
                                               QString* warning);
    // The host serving a path: "127.0.0.1" for a path on no mounted share,
    // nothing for a relative path.
    static QString hostForPath(const QString& path);
    // Whether a path lies on a network share: under "/Volumes", as the
    // servers name their shares, or on a share mounted here (the mount table
    // or the GVfs folder).
    static bool isOnMountedShare(const QString& path);
    // The local path of the mounted share that holds the server's content
    // path (volume path and leaf path as the server names them), or nothing.
    static QString searchForMountedVolume(const QString& volumePath, const QString& leafPath,
                                          const QString& shareName, const QString& targetServerAddr,
                                          const QString& targetServerName,
                                          const QString& bootVolumePath, bool log,
                                          QString* warning);
    // The guest-mount warning for a volume.
    static QString guestWarning(const QString& volume);

    // Cancels the share mount in progress, waiting up to 1 s on the main
    // thread for it to end.
    void cancelVolumeOp();

    // What the workers share with the manager; outlives it while workers run.
    struct Shared {
        mutable std::recursive_mutex lock;
        QList<std::shared_ptr<RfmTask>> writeQueue;  // the running write, then one pending
        bool writerRunning = false;
        // Writes given up (the overlay's buttons) leave their writer to end
        // on its own: the next save starts a writer of the next generation
        // rather than waiting behind a write that hangs. The given-up write
        // reports only how it ended.
        int writerGeneration = 0;
        int32_t readWriteCookie = 1;
        int32_t waitingForReadWrite = 0;       // cookie waited for; 0 none
        int32_t waitingForReadWriteReady = 0;  // cookie of the last finished operation
        int32_t klAsyncOp = 0;
        int32_t lastQueuedWrite = 0;  // cookie of the save queued last
        // Numbers the writes in the order they replaced their files: a
        // given-up write and a newer one may land in either order, and
        // their reports may come in the other. Guarded by landingsLock,
        // which a write holds, for its own file, from its rename until it
        // is numbered.
        std::mutex landingsLock;
        uint64_t landings = 0;
        QHash<QString, std::shared_ptr<std::mutex>> fileLandingLocks;
        // Per file, the landing number of the last write that ended on it
        // (guarded by `lock`, set as the write leaves its writer).
        QHash<QString, uint64_t> lastLandings;
        struct Result {
            std::function<void()> block;
            std::shared_ptr<RfmTask> task;
        };
        QList<Result> results;
        RemoteFileManager* owner = nullptr;  // main thread only; null once it is gone
        QPointer<QEventLoop> stepLoop;       // main thread only
        // The share mount.
        ShareMountOperation* volumeOp = nullptr;  // owned by the mounting worker
        bool userCanceledVolumeOp = false;
        int volumeOpErr = 0;
        std::atomic<bool> mainThreadCancellingVolumeOp{false};
        bool tryingWithoutPassword = false;

        // What a worker reports of its task.
        // Landed: a write that reached its file with a newer save queued
        // behind it, which reports for the document.
        enum class Report { Done, Failed, GivenUpWriteEnded, Landed };
        // Queues a result block and wakes the main thread. Any thread.
        static void post(const std::shared_ptr<Shared>& shared,
                         const std::shared_ptr<RfmTask>& task, Report report);
        // The cookie is no longer waited for, or the mount is to stop.
        bool bgThreadCheckIsCanceled(const RfmTask& task) const;
        // Starts a share mount; kMountOK or a negative code.
        int mountServer(ShareMountOperation* op, const QString& server, const QString& share,
                        bool credentials);
        // The work of code 3: the local URL of the task's content path.
        QUrl fileUrl(RfmTask* task);
    };

private:
    // A wait of the main thread, innermost last. A new wait ends those
    // below it, as a new operation takes the place of the one waited for,
    // except that a look at another file runs inside a write's wait, which
    // goes on once the look is over.
    struct Wait {
        std::shared_ptr<RfmTask> task;
        int32_t op = kRfmOpNone;
        bool active = true;
        // Its deadline passed: its overlay is due while it waits.
        bool overlayDue = false;
    };
    std::shared_ptr<RfmTask> syncWaitForTask(const std::shared_ptr<RfmTask>& task, int32_t op,
                                             double timeout, bool* canceled, bool insideWrite = false);
    bool waitForSave(const std::shared_ptr<RfmTask>& task);
    // Makes the report of a save written while a look was waited on.
    void reportDeferredSave();
    void runStep();
    void startBackgroundWork(const std::shared_ptr<RfmTask>& task);
    void mainThreadTaskDone(const std::shared_ptr<RfmTask>& task);
    void mainThreadReadWriteFailed(const std::shared_ptr<RfmTask>& task);
    void mainThreadNotifySaveDone(const std::shared_ptr<RfmTask>& task);
    void mainThreadGivenUpWriteEnded(const std::shared_ptr<RfmTask>& task);
    void mainThreadWriteLanded(const std::shared_ptr<RfmTask>& task);
    // Decides, for each given-up write that landed, whether it landed last
    // on its file, once no other write of that file may still land; only
    // then is it said that the file holds it.
    void settleGivenUpLandings();
    void dismissOverlay();
    void logWarning(const QString& text);
    // Whether a write that reached its file, reported now, holds what the
    // file holds: false when a write that landed on it later was reported
    // already. Records the landing otherwise.
    bool isLatestLanding(const RfmTask& task);

    // The task of the innermost wait; null while none runs.
    std::shared_ptr<RfmTask> currentTask() const { return waits_.empty() ? nullptr : waits_.back()->task; }
    // Dismisses the overlay when it is the wait's of `task` (or nobody's).
    void dismissOverlayOf(const std::shared_ptr<RfmTask>& task);

    RemoteFileManagerDelegate* delegate_;  // not owned
    KlE_Control_Status* link_;             // not owned
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<Wait>> waits_;
    bool overlayShown_ = false;
    // The wait whose overlay is on show; null for an overlay shown while
    // none ran (a refusal's).
    std::shared_ptr<Wait> overlayOf_;
    bool cancellingOverlay_ = false;
    // Looks running inside a write's wait.
    int looksInsideWrite_ = 0;
    int givenUpWrites_ = 0;
    // The report of a save that was written while another operation was
    // waited on; made when that wait ends.
    std::shared_ptr<RfmTask> deferredSaveReport_;
    // The failure of the write whose wait a look runs inside; reported
    // once the look is over and the write's wait is the one waited on again.
    std::shared_ptr<RfmTask> deferredWriteFailure_;
    // Per file, the landing number of the last write reported as landed.
    QHash<QString, uint64_t> reportedLandings_;
    // Writes given up whose writer has not ended yet.
    QList<std::shared_ptr<RfmTask>> givenUpTasks_;
    // Given-up writes that landed, until it is known whether one landed
    // after them.
    QList<std::shared_ptr<RfmTask>> unsettledGivenUps_;
    struct DelayedBlock {
        std::function<void()> block;
        QDateTime date;
    };
    QList<DelayedBlock> delayedQueue_;
    QDateTime lastKnownModDate_;
    QDateTime lastKnownCreateDate_;
    QString lastKnownFile_;
};
