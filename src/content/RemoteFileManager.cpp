#include "content/RemoteFileManager.h"

#include "content/ContentUIServices.h"
#include "content/ShareMountOperation.h"
#include "foundation/OmLog.h"
#include "hud/windows/KlLogUI.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BackgroundWork.h"
#include "platform/BoundedRegularFile.h"
#include "platform/FolderListing.h"
#include "platform/TestHook.h"
#include "serverlink/KlE_Control_Status.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace {

constexpr double kSaveTimeout = 8.0;
constexpr double kFileInfoTimeout = 5.0;
constexpr double kVolumesTimeout = 2.0;
constexpr int kStepMs = 100;
constexpr uint32_t kLoopback = 0x7F000001;

// The time of the last suppressible warning, process-wide; main thread.
std::chrono::steady_clock::time_point gLastSuppressableWarning;
bool gSuppressableWarningShown = false;

// Only one mount-and-locate work at a time in the process. A second one
// waits a little for the first, then gives up; it never releases a lock
// that another job holds.
std::timed_mutex gFileUrlLock;

TestHook<int(RemoteFileManager::WriteStep, const QString&)> writeStepForTests;
TestHook<int(int32_t, const QString&)> readStepForTests;

// Whether an operation on `looked` must wait for a write of `written`: a
// read of the file being written reads what was saved. A look at a file's
// information or at a folder tells them as they stand (the file being
// written stays whole until the write replaces it), and the look-ups of a
// server's folder and volumes look at no file.
bool waitsFor(const QString& written, int32_t op, const QString& looked) {
    return op == kRfmOpRead && QDir::cleanPath(written) == QDir::cleanPath(looked);
}

// The work of an operation on `path`, in the operator's words.
QString describeWork(int32_t op, const QString& path) {
    switch (op) {
        case kRfmOpWrite:
            return QStringLiteral("the write of %1").arg(path);
        case kRfmOpRead:
            return QStringLiteral("the read of %1").arg(path);
        case kRfmOpFileInfo:
            return QStringLiteral("the look at %1").arg(path);
        case kRfmOpDirectory:
        case kRfmOpListing:
            return QStringLiteral("the listing of %1").arg(path);
        case kRfmOpMakeFolder:
            return QStringLiteral("the making of the folder %1").arg(path);
        case kRfmOpFileUrl:
            return QStringLiteral("the search for its %1 folder").arg(path);
        case kRfmOpVolumesForServer:
            return QStringLiteral("the search for its mounted volumes");
        default:
            return QStringLiteral("a look at %1").arg(path);
    }
}

bool failWrite(RfmTask* task, int error) {
    task->error = AtomicFileWriter::reasonFor(error);
    return false;
}

// Writes the task's bytes aside in the file's folder, then renames them over
// the file: a write that fails or is cut short leaves the file as it was.
// A write given up before its replace step ends there and never replaces
// the file. True once the file holds the bytes.
bool writeFile(RemoteFileManager::Shared& shared, RfmTask* task) {
    using Step = RemoteFileManager::WriteStep;
    if (const int error = writeStepForTests(Step::Write, task->fileName)) return failWrite(task, error);
    // What a writer killed half-way left beside the document goes with
    // the next save; a write of this process still running keeps its own.
    AtomicFileWriter::removeLeftovers(task->fileName);
    // A link to the document is followed: the document is replaced, not
    // the link.
    AtomicFileWriter out(task->fileName);
    // A share keeps what it was sent in its own caches until asked: finish()
    // is true only once the bytes are on the server's disk.
    if (!out.write(task->writeData) || !out.finish()) {
        task->error = out.errorString();
        return false;
    }
    {
        std::lock_guard lock(shared.lock);
        if (task->givenUp) return false;
    }
    if (const int error = writeStepForTests(Step::Replace, task->fileName)) return failWrite(task, error);
    // Writes of one file land one at a time and are numbered as they land:
    // which one the file holds is then known whatever order their reports
    // take. A rename that hangs holds only the writes of its own file.
    std::shared_ptr<std::mutex> fileLock;
    {
        std::lock_guard lock(shared.landingsLock);
        std::shared_ptr<std::mutex>& slot = shared.fileLandingLocks[out.targetPath()];
        if (!slot) slot = std::make_shared<std::mutex>();
        fileLock = slot;
    }
    {
        std::lock_guard landing(*fileLock);
        if (!out.replace()) {
            task->error = out.errorString();
            return false;
        }
        task->asyncModDate = QFileInfo(task->fileName).lastModified().toUTC();
        std::lock_guard lock(shared.landingsLock);
        task->landing = ++shared.landings;
    }
    (void)writeStepForTests(Step::Landed, task->fileName);
    return true;
}

void writerThread(std::shared_ptr<RemoteFileManager::Shared> shared, int generation) {
    using Report = RemoteFileManager::Shared::Report;
    for (;;) {
        std::shared_ptr<RfmTask> task;
        {
            std::lock_guard lock(shared->lock);
            if (generation != shared->writerGeneration) return;
            while (shared->writeQueue.size() > 1) shared->writeQueue.removeFirst();
            if (shared->writeQueue.isEmpty()) {
                shared->writerRunning = false;
                return;
            }
            task = shared->writeQueue.first();
            task->writing = true;
        }
        const bool written = writeFile(*shared, task.get());
        std::lock_guard lock(shared->lock);
        task->writing = false;
        task->completed = written;
        if (written && task->landing != 0) {
            uint64_t& last = shared->lastLandings[task->fileName];
            last = std::max(last, task->landing);
        }
        // Given up meanwhile: nobody waits for this write any more, and the
        // queue is the next writer's. Only how it ended is told.
        if (task->givenUp) {
            RemoteFileManager::Shared::post(shared, task, Report::GivenUpWriteEnded);
            return;
        }
        // Only the newest save reports for the document; an older one that
        // reached the file is still told, since the file changed.
        if (shared->writeQueue.size() == 1 && shared->writeQueue.first() == task) {
            if (!written && shared->waitingForReadWrite == 0)
                shared->waitingForReadWrite = task->readWriteCookie;
            RemoteFileManager::Shared::post(shared, task, written ? Report::Done : Report::Failed);
        } else if (written) {
            RemoteFileManager::Shared::post(shared, task, Report::Landed);
        }
        if (!shared->writeQueue.isEmpty() && shared->writeQueue.first() == task)
            shared->writeQueue.removeFirst();
    }
}

// The work of one operation; false when it failed.
bool runFileTask(RemoteFileManager::Shared& shared, RfmTask& task) {
    if (task.asyncOp == kRfmOpRead || task.asyncOp == kRfmOpFileInfo || task.asyncOp == kRfmOpDirectory ||
        task.asyncOp == kRfmOpListing || task.asyncOp == kRfmOpMakeFolder) {
        if (const int error = readStepForTests(task.asyncOp, task.fileName)) {
            task.error = AtomicFileWriter::reasonFor(error);
            return false;
        }
    }
    bool done = true;
    switch (task.asyncOp) {
        case kRfmOpRead: {
            // What a writer killed half-way left beside the document goes
            // when it is opened again.
            AtomicFileWriter::removeLeftovers(task.fileName);
            // Opened without waiting and looked at before it is read: a FIFO
            // would hold its opening for a writer, a device its read without
            // end, even where the file information said a file a moment ago.
            QString why;
            std::optional<QByteArray> data = readRegularFile(task.fileName, &why);
            done = data.has_value();
            if (done)
                task.asyncReadFileData = std::move(*data);
            else
                task.error = why;
            break;
        }
        case kRfmOpFileUrl:
            if (gFileUrlLock.try_lock_for(std::chrono::seconds(2))) {
                task.asyncUrl = shared.fileUrl(&task);
                gFileUrlLock.unlock();
            }
            done = task.asyncUrl.isValid();
            break;
        case kRfmOpFileInfo: {
            const QFileInfo info(task.fileName);
            task.asyncFileExistsAtPath = info.exists();
            task.asyncIsDir = info.isDir();
            task.asyncIsSymLink = info.isSymLink();
            task.asyncIsReadable = info.isReadable();
            if (info.exists()) {
                task.asyncFileKind = nonRegularFileKind(task.fileName);
                task.asyncFileSize = info.size();
                task.asyncModDate = info.lastModified().toUTC();
                task.asyncCreateDate = info.birthTime().toUTC();
                task.asyncChangeDate = info.metadataChangeTime().toUTC();
            }
            break;
        }
        case kRfmOpDirectory: {
            const QDir dir(task.fileName);
            task.asyncIsDir = dir.exists();
            if (task.asyncIsDir) {
                for (const QFileInfo& entry : dir.entryInfoList(
                         QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
                    task.asyncDirectoryUrls.append(QUrl::fromLocalFile(entry.filePath()));
            }
            break;
        }
        case kRfmOpListing:
            task.asyncListing = listFolder(task.fileName);
            task.asyncIsDir = task.asyncListing.isDir;
            break;
        case kRfmOpMakeFolder:
            if (::mkdir(QFile::encodeName(task.fileName).constData(), 0777) != 0)
                task.asyncMakeFolderFailure = AtomicFileWriter::reasonFor(errno);
            break;
        case kRfmOpVolumesForServer:
            task.asyncVolumesForServer = RemoteFileManager::mountedVolumesForServer(
                task.fileName, task.targetServerName, &task.warning);
            break;
        case kRfmOpHostForPath:
            task.asyncHostForPath = RemoteFileManager::hostForPath(task.fileName);
            break;
        default:
            done = false;
    }
    return done;
}

void backgroundWork(const std::shared_ptr<RemoteFileManager::Shared>& shared,
                    const std::shared_ptr<RfmTask>& task) {
    bool done = false;
    try {
        done = runFileTask(*shared, *task);
    } catch (const std::bad_alloc&) {
        // A file too large for what memory is left is refused in words; on
        // this thread it would otherwise end the program.
        task->error = BackgroundWork::notEnoughMemory();
        task->outOfMemory = true;
    }
    RemoteFileManager::Shared::post(shared, task, done ? RemoteFileManager::Shared::Report::Done : RemoteFileManager::Shared::Report::Failed);
}

}  // namespace

void RemoteFileManager::Shared::post(const std::shared_ptr<Shared>& shared,
                                     const std::shared_ptr<RfmTask>& task, Report report) {
    {
        std::lock_guard lock(shared->lock);
        shared->results.append({[shared, task, report] {
                                    RemoteFileManager* owner = shared->owner;
                                    if (!owner) return;
                                    if (report == Report::GivenUpWriteEnded)
                                        owner->mainThreadGivenUpWriteEnded(task);
                                    else if (report == Report::Landed)
                                        owner->mainThreadWriteLanded(task);
                                    else if (report == Report::Failed)
                                        owner->mainThreadReadWriteFailed(task);
                                    else if (task->asyncOp == kRfmOpWrite)
                                        owner->mainThreadNotifySaveDone(task);
                                    else
                                        owner->mainThreadTaskDone(task);
                                },
                                task});
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    std::weak_ptr<Shared> weak = shared;
    QMetaObject::invokeMethod(
        app,
        [weak] {
            const auto s = weak.lock();
            if (!s || !s->owner) return;
            if (s->stepLoop)
                s->stepLoop->quit();
            else if (!s->owner->waiting())
                s->owner->processDelayedQueue();
        },
        Qt::QueuedConnection);
}

bool RemoteFileManager::Shared::bgThreadCheckIsCanceled(const RfmTask& task) const {
    std::lock_guard guard(lock);
    return mainThreadCancellingVolumeOp || userCanceledVolumeOp ||
           task.readWriteCookie != waitingForReadWrite;
}

RemoteFileManager::RemoteFileManager(RemoteFileManagerDelegate* delegate, KlE_Control_Status* link)
    : delegate_(delegate), link_(link), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

RemoteFileManager::~RemoteFileManager() {
    cancelVolumeOp();
    std::lock_guard lock(shared_->lock);
    shared_->owner = nullptr;
    shared_->results.clear();
}

void RemoteFileManager::logWarning(const QString& text) {
    if (KlLogUI* panel = delegate_ ? delegate_->klLogUI() : nullptr)
        panel->log(kOmLogWarning, text);
    else
        OmLogNoFlood(kOmLogWarning, "%s\n", qPrintable(text));
}

// --- Operations -----------------------------------------------------------

std::shared_ptr<RfmTask> RemoteFileManager::klAsyncOp(int32_t op, const QString& fileName,
                                                      double timeout, const QVariantMap& options,
                                                      bool* canceled, bool* outOfMemory) {
    if (canceled) *canceled = false;
    if (outOfMemory) *outOfMemory = false;
    if (op == kRfmOpWrite) return nullptr;
    auto task = RfmTask::task();
    task->asyncOp = op;
    task->fileName = fileName;
    task->targetServerName = options.value("targetServerName").toString();
    task->targetServerAddr = options.value("targetServerAddr").toString();
    task->doLocalMachine = options.value("doLocalMachine").toBool();
    task->bootVolumePath = options.value(".KeloBootVolumePath").toString();
    if (op == kRfmOpFileUrl && !task->targetServerName.isEmpty() && link_) {
        if (KeloObject* kelo = link_->keloObjectForName(task->targetServerName)) {
            task->remotePath = kelo->fullPathToFile(fileName);
            if (!task->doLocalMachine && kelo == link_->keloObjectForAddress(kLoopback))
                task->doLocalMachine = true;
        }
    }

    // A read of a file being written waits for its write queued last. Any
    // other write (another file, another server's folder) neither holds the
    // operation up nor is cut short by it: begun inside that write's wait,
    // the operation runs, and the write's wait goes on after it.
    // A write that has ended is told now, unless a look is waited for (its
    // wait takes the report). Waited on like a save, the report of a write
    // given up (or landed under a newer one) ended no wait: the operation
    // hung, and kept the manager busy, until the overlay's Cancel. And a
    // failed write, which stands as the operation waited for until its
    // report is made, is no look for this one to take the place of: it
    // would be said as a read cancelled, and its failure never.
    bool writeReported = false;
    {
        std::lock_guard lock(shared_->lock);
        writeReported = std::any_of(shared_->results.cbegin(), shared_->results.cend(),
                                    [](const Shared::Result& r) { return r.task->asyncOp == kRfmOpWrite; });
    }
    if (writeReported && !wouldSupersede()) processDelayedQueue();
    std::shared_ptr<RfmTask> pendingWrite;
    {
        std::lock_guard lock(shared_->lock);
        for (qsizetype i = shared_->writeQueue.size() - 1; i >= 0 && !pendingWrite; --i)
            if (waitsFor(shared_->writeQueue[i]->fileName, op, fileName)) pendingWrite = shared_->writeQueue[i];
    }
    if (pendingWrite && !waitForSave(pendingWrite)) {
        if (canceled) *canceled = true;
        return nullptr;
    }
    // Only a look still waited for is cut short; a cookie its wait left
    // behind is nobody's. The line names the look cut short.
    if (wouldSupersede())
        logWarning(QString("File read canceled: '%1'").arg(waits_.back()->task->fileName));
    // The write's wait this look runs inside, if it still waits.
    const std::shared_ptr<Wait> write = waiting() && waits_.back()->op == kRfmOpWrite ? waits_.back() : nullptr;

    {
        std::lock_guard lock(shared_->lock);
        shared_->klAsyncOp = op;
        task->readWriteCookie = ++shared_->readWriteCookie;
        shared_->waitingForReadWrite = task->readWriteCookie;
    }
    startBackgroundWork(task);
    if (write) ++looksInsideWrite_;
    std::shared_ptr<RfmTask> done = syncWaitForTask(task, op, timeout, canceled, bool(write));
    if (write) {
        --looksInsideWrite_;
        // The write is waited on again, unless its report came meanwhile
        // or it was given up.
        if (write->active && !write->task->reported) {
            std::lock_guard lock(shared_->lock);
            shared_->waitingForReadWrite = write->task->readWriteCookie;
            shared_->klAsyncOp = kRfmOpWrite;
        }
        if (std::shared_ptr<RfmTask> failed = std::exchange(deferredWriteFailure_, nullptr))
            mainThreadReadWriteFailed(failed);
    }
    if (outOfMemory) *outOfMemory = !done && task->completed && task->outOfMemory;
    // A save that was written while this operation was waited on reports
    // now that the wait is over.
    reportDeferredSave();
    return done;
}

void RemoteFileManager::startBackgroundWork(const std::shared_ptr<RfmTask>& task) {
    std::shared_ptr<Shared> shared = shared_;
    // A thread of its own: a look-up waited on must not queue behind a parse
    // holding the pool's threads, and a share that stops answering holds
    // this thread, not one of the pool's.
    std::thread([shared, task] { backgroundWork(shared, task); }).detach();
}

bool RemoteFileManager::fileExistsAtPath(const QString& path, bool* isDir, bool* canceled, qint64* size,
                                         QString* kind) {
    const auto task = klAsyncOp(kRfmOpFileInfo, path, kFileInfoTimeout, {}, canceled);
    if (isDir) *isDir = task && task->asyncIsDir;
    if (size) *size = task ? task->asyncFileSize : -1;
    if (kind) *kind = task ? task->asyncFileKind : QString();
    if (!task) return false;
    if (task->asyncModDate.isValid()) {
        lastKnownModDate_ = task->asyncModDate;
        lastKnownCreateDate_ = task->asyncCreateDate;
        lastKnownFile_ = path;
    }
    return task->asyncFileExistsAtPath;
}

std::shared_ptr<const RfmTask> RemoteFileManager::fileInfoAtPath(const QString& path, bool* canceled) {
    return klAsyncOp(kRfmOpFileInfo, path, kFileInfoTimeout, {}, canceled);
}

QDateTime RemoteFileManager::fileDateAtPath(const QString& path, bool* isDir, bool* canceled) {
    const auto task = klAsyncOp(kRfmOpFileInfo, path, kFileInfoTimeout, {}, canceled);
    if (isDir) *isDir = task && task->asyncIsDir;
    return task ? task->asyncModDate : QDateTime();
}

std::optional<QList<QUrl>> RemoteFileManager::contentsOfDirectoryAtPath(const QString& path,
                                                                        bool* canceled) {
    const auto task = klAsyncOp(kRfmOpDirectory, path, kFileInfoTimeout, {}, canceled);
    // Asked of the worker: the folder may lie on a share that hangs.
    if (!task || !task->asyncIsDir) return std::nullopt;
    return task->asyncDirectoryUrls;
}

std::shared_ptr<const RfmTask> RemoteFileManager::folderListingAtPath(const QString& path,
                                                                     bool* canceled) {
    return klAsyncOp(kRfmOpListing, path, kFileInfoTimeout, {}, canceled);
}

bool RemoteFileManager::makeFolderAtPath(const QString& path, QString* error, bool* canceled) {
    bool gaveUp = false;
    const auto task = klAsyncOp(kRfmOpMakeFolder, path, kFileInfoTimeout, {}, &gaveUp);
    if (canceled) *canceled = gaveUp;
    if (!task) {
        if (error && !gaveUp) *error = QStringLiteral("the file manager's operation failed");
        return false;
    }
    if (error) *error = task->asyncMakeFolderFailure;
    return task->asyncMakeFolderFailure.isEmpty();
}

QList<QUrl> RemoteFileManager::mountedVolumesForServer(const QString& server,
                                                       const QString& hostname, bool* canceled) {
    if (canceled) *canceled = false;
    if (server.isEmpty()) return {};
    const auto task = klAsyncOp(kRfmOpVolumesForServer, server, kVolumesTimeout,
                                {{"targetServerName", hostname}}, canceled);
    return task ? task->asyncVolumesForServer : QList<QUrl>();
}

QString RemoteFileManager::hostForPath(const QString& path, bool* canceled) {
    const auto task = klAsyncOp(kRfmOpHostForPath, path, kVolumesTimeout, {}, canceled);
    return task ? task->asyncHostForPath : QString();
}

// --- Waiting --------------------------------------------------------------

void RemoteFileManager::runStep() {
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    QEventLoop loop;
    QPointer<QEventLoop> outer = shared_->stepLoop;
    shared_->stepLoop = &loop;
    QTimer::singleShot(kStepMs, &loop, &QEventLoop::quit);
    loop.exec();
    shared_->stepLoop = outer;
}

std::shared_ptr<RfmTask> RemoteFileManager::syncWaitForTask(const std::shared_ptr<RfmTask>& task,
                                                            int32_t op, double timeout,
                                                            bool* canceled, bool insideWrite) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(qint64(std::max(0.0, timeout) * 1000));
    // A wait already running (this one was started from inside it) ends,
    // but for a write's, inside which a look at another file runs.
    if (!insideWrite)
        for (const std::shared_ptr<Wait>& below : waits_) below->active = false;
    const auto wait = std::make_shared<Wait>(Wait{task, op});
    waits_.push_back(wait);
    for (;;) {
        if (!wait->active) break;
        bool ended = false;
        bool showOverlay = false;
        {
            std::lock_guard lock(shared_->lock);
            if (shared_->waitingForReadWrite == 0 ||
                shared_->waitingForReadWrite != task->readWriteCookie) {
                ended = true;
            } else if (shared_->waitingForReadWriteReady == shared_->waitingForReadWrite) {
                shared_->klAsyncOp = 0;
                shared_->waitingForReadWrite = 0;
                shared_->userCanceledVolumeOp = false;
                ended = true;
            } else if (!wait->overlayDue && std::chrono::steady_clock::now() >= deadline) {
                wait->overlayDue = showOverlay = true;
            } else if (wait->overlayDue && !overlayShown_) {
                // A look run inside this wait took the overlay away with it.
                showOverlay = true;
            }
        }
        if (showOverlay) showAlert();
        if (!ended) runStep();
        processDelayedQueue();
        if (ended) break;
    }
    wait->active = false;
    if (!overlayOf_ || overlayOf_ == wait) cancelOverlayView(-1);
    waits_.erase(std::remove(waits_.begin(), waits_.end(), wait), waits_.end());
    bool nothingWaited = false;
    {
        // A wait that stopped without a result leaves nothing waited for,
        // so that its late result is dropped as stale.
        std::lock_guard lock(shared_->lock);
        if (shared_->waitingForReadWrite == task->readWriteCookie && op != kRfmOpWrite) {
            shared_->waitingForReadWrite = 0;
            shared_->klAsyncOp = 0;
        }
        nothingWaited = shared_->waitingForReadWrite == 0;
    }
    // A save written while a look was waited on reports once nothing is
    // waited on any more (a write's wait, once it cleared what it waited
    // for).
    if (nothingWaited && op != kRfmOpWrite && !insideWrite) reportDeferredSave();

    const bool failed = !task->completed || (op == kRfmOpWrite && !task->error.isEmpty());
    if (canceled) *canceled = failed && (op == kRfmOpWrite || !task->completed);
    if (!task->completed || !task->error.isEmpty()) return nullptr;
    showSuppressableWarning(task->warning);
    if (op < kRfmOpWrite || op > kRfmOpLast) {
        OmLogNoFlood(kOmLogError, "RemoteFileManager unhandled asyncOp\n");
        return nullptr;
    }
    return op == kRfmOpWrite ? nullptr : task;
}

bool RemoteFileManager::waitForSave(const std::shared_ptr<RfmTask>& task) {
    {
        std::lock_guard lock(shared_->lock);
        // The write's own cookie: a read may have taken a newer one since it
        // was queued, and a result of another cookie is dropped as stale.
        shared_->waitingForReadWrite = task->readWriteCookie;
        shared_->klAsyncOp = kRfmOpWrite;
    }
    bool canceled = false;
    syncWaitForTask(task, kRfmOpWrite, kSaveTimeout, &canceled);
    {
        std::lock_guard lock(shared_->lock);
        shared_->waitingForReadWrite = 0;
        shared_->klAsyncOp = 0;
    }
    reportDeferredSave();
    return !canceled;
}

void RemoteFileManager::reportDeferredSave() {
    // Kept for the end of a look alone, the report was lost to a write's
    // wait begun inside that look, and the document stayed unsaved.
    if (std::shared_ptr<RfmTask> save = std::exchange(deferredSaveReport_, nullptr)) mainThreadNotifySaveDone(save);
}

bool RemoteFileManager::mainThreadSave(const QByteArray& data, const QString& path,
                                       bool waitUntilDone) {
    auto task = RfmTask::task();
    {
        std::lock_guard lock(shared_->lock);
        task->readWriteCookie = ++shared_->readWriteCookie;
        shared_->klAsyncOp = kRfmOpWrite;
        task->writeData = data;
        task->fileName = path;
        task->asyncOp = kRfmOpWrite;
        shared_->lastQueuedWrite = task->readWriteCookie;
        if (shared_->writeQueue.size() < 2)
            shared_->writeQueue.append(task);
        else
            shared_->writeQueue[1] = task;
        if (!shared_->writerRunning) {
            shared_->writerRunning = true;
            std::thread(writerThread, shared_, shared_->writerGeneration).detach();
        }
    }
    if (delegate_) delegate_->updateProgress();
    if (!waitUntilDone) return true;
    if (delegate_) delegate_->setProgressText("Saving");
    return waitForSave(task);
}

void RemoteFileManager::setWriteStepForTests(std::function<int(WriteStep, const QString&)> hook) {
    writeStepForTests.set(std::move(hook));
}

void RemoteFileManager::setReadStepForTests(std::function<int(int32_t, const QString&)> hook) {
    readStepForTests.set(std::move(hook));
}

bool RemoteFileManager::finishWrites() {
    std::shared_ptr<RfmTask> last;
    {
        std::lock_guard lock(shared_->lock);
        if (!shared_->writeQueue.isEmpty()) last = shared_->writeQueue.last();
    }
    if (last) return waitForSave(last);
    // Written already: its report is still to be run.
    processDelayedQueue();
    return true;
}

bool RemoteFileManager::isWriting() const {
    std::lock_guard lock(shared_->lock);
    return !shared_->writeQueue.isEmpty();
}

bool RemoteFileManager::isBlockingMainThread() const {
    return !waits_.empty();
}

bool RemoteFileManager::isBusy() const {
    return isWriting() || waiting() || !delayedQueue_.isEmpty();
}

RemoteFileManager::Pending RemoteFileManager::pendingWith(const QString& folder, const QString& server,
                                                          QString* what) const {
    const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
    const auto within = [&](const QString& path) {
        return !folder.isEmpty() && (QDir::cleanPath(path) + QLatin1Char('/')).startsWith(inside);
    };
    // Innermost first: the wait that whoever asks runs inside of.
    for (auto it = waits_.crbegin(); it != waits_.crend(); ++it) {
        const Wait& wait = **it;
        if (!wait.active) continue;
        const bool lookUp = (wait.op == kRfmOpFileUrl || wait.op == kRfmOpVolumesForServer) && !server.isEmpty() &&
                            wait.task->targetServerName == server;
        if (!lookUp && (!within(wait.task->fileName) || wait.op == kRfmOpVolumesForServer)) continue;
        if (what) *what = describeWork(wait.op, wait.task->fileName);
        return Pending::Waited;
    }
    std::lock_guard lock(shared_->lock);
    for (qsizetype i = shared_->writeQueue.size() - 1; i >= 0; --i)
        if (within(shared_->writeQueue[i]->fileName)) {
            if (what) *what = describeWork(kRfmOpWrite, shared_->writeQueue[i]->fileName);
            return Pending::Queued;
        }
    return Pending::None;
}

bool RemoteFileManager::wouldSupersede() const {
    return waiting() && waits_.back()->op != kRfmOpWrite;
}

bool RemoteFileManager::finishWritesInto(const QString& folder) {
    const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
    std::shared_ptr<RfmTask> last;
    {
        std::lock_guard lock(shared_->lock);
        for (qsizetype i = shared_->writeQueue.size() - 1; i >= 0 && !last && !folder.isEmpty(); --i)
            if ((QDir::cleanPath(shared_->writeQueue[i]->fileName) + QLatin1Char('/')).startsWith(inside))
                last = shared_->writeQueue[i];
    }
    return !last || waitForSave(last);
}

// --- Results on the main thread ---------------------------------------------

void RemoteFileManager::mainThreadTaskDone(const std::shared_ptr<RfmTask>& task) {
    {
        std::lock_guard lock(shared_->lock);
        if (task->readWriteCookie != shared_->waitingForReadWrite) {
            OmLogNoFlood(kOmLogDebug, "throw away stale task result, cookie %d\n",
                         task->readWriteCookie);
            return;
        }
    }
    cancelVolumeOp();
    dismissOverlayOf(task);
    std::lock_guard lock(shared_->lock);
    shared_->waitingForReadWriteReady = shared_->waitingForReadWrite;
    task->completed = true;
}

void RemoteFileManager::mainThreadReadWriteFailed(const std::shared_ptr<RfmTask>& task) {
    if (task->asyncOp == kRfmOpWrite) settleGivenUpLandings();
    {
        std::lock_guard lock(shared_->lock);
        if (task->readWriteCookie != shared_->waitingForReadWrite) {
            // The write whose wait a look runs inside: told once the look is
            // over and the write is waited on again.
            if (task->asyncOp == kRfmOpWrite && looksInsideWrite_ > 0)
                deferredWriteFailure_ = task;
            else if (task->asyncOp == kRfmOpWrite)
                task->reported = true;
            return;
        }
        task->completed = true;
        if (task->asyncOp == kRfmOpWrite) task->reported = true;
    }
    if (!task->error.isEmpty()) {
        QString text = task->error + QString("\n\nPath:\n%1\n\n").arg(task->fileName);
        if (isOnMountedShare(task->fileName)) {
            text += text.contains("permission", Qt::CaseInsensitive)
                        ? "\n\nNOTE!  A permissions problem can often be resolved by dismounting "
                          "*all* volumes for this Kelo first (using Finder), then remounting using "
                          "Kelo Verozo."
                        : "Check network connections if this is a network volume.";
        }
        logWarning("Warning: " + text);
        // A report to acknowledge: there is nothing left to cancel. Memory
        // running out is the caller's to say, in the words of what it was
        // doing (a document that could not be opened), in one alert.
        if (delegate_ && !task->outOfMemory) delegate_->showAlert("Warning", text, "OK");
    }
    clearWaitingForReadWrite();
}

void RemoteFileManager::mainThreadNotifySaveDone(const std::shared_ptr<RfmTask>& task) {
    settleGivenUpLandings();
    {
        std::lock_guard lock(shared_->lock);
        // A save queued since, even one already written, holds newer bytes
        // and reports for itself: this report would say those are saved.
        if (task->readWriteCookie != shared_->lastQueuedWrite) {
            task->reported = true;
            OmLogNoFlood(kOmLogDebug,
                         "throw away stale task result, cookie %d (mainThreadNotifySaveDone)\n",
                         task->readWriteCookie);
            return;
        }
        // A read or look-up is waited on (begun while this save was being
        // written): its wait must not be ended here, nor the save's report
        // lost. It is made once that wait is over. The wait for an older
        // save of the document (which landed under this one) ends with it.
        if (shared_->waitingForReadWrite != 0 && task->readWriteCookie != shared_->waitingForReadWrite &&
            !(waiting() && waits_.back()->op == kRfmOpWrite)) {
            deferredSaveReport_ = task;
            return;
        }
        task->reported = true;
    }
    // A given-up write that landed over this one holds the file: that was
    // said when it was reported, and this write is not what the file holds.
    if (!isLatestLanding(*task))
        OmLogNoFlood(kOmLogVerbose, "write of %s was landed over by a given-up write\n", qPrintable(task->fileName));
    else if (!isWriting() && delegate_)
        delegate_->notifySaveSuccessful(task->asyncModDate);
    clearWaitingForReadWrite();
    if (delegate_) delegate_->updateProgress();
}

void RemoteFileManager::mainThreadGivenUpWriteEnded(const std::shared_ptr<RfmTask>& task) {
    task->reported = true;
    --givenUpWrites_;
    givenUpTasks_.removeAll(task);
    if (!task->completed) {
        OmLogNoFlood(kOmLogVerbose, "given-up write of %s ended unwritten\n", qPrintable(task->fileName));
        settleGivenUpLandings();
        return;
    }
    if (delegate_) delegate_->writeLanded(task->fileName, task->asyncModDate);
    unsettledGivenUps_.append(task);
    settleGivenUpLandings();
}

void RemoteFileManager::mainThreadWriteLanded(const std::shared_ptr<RfmTask>& task) {
    settleGivenUpLandings();
    if (delegate_) delegate_->writeLanded(task->fileName, task->asyncModDate);
}

void RemoteFileManager::settleGivenUpLandings() {
    for (qsizetype i = 0; i < unsettledGivenUps_.size();) {
        const std::shared_ptr<RfmTask> givenUp = unsettledGivenUps_[i];
        bool open = false;
        uint64_t latest = 0;
        {
            std::lock_guard lock(shared_->lock);
            latest = shared_->lastLandings.value(givenUp->fileName);
            QList<std::shared_ptr<RfmTask>> others = shared_->writeQueue;
            others += givenUpTasks_;
            for (const std::shared_ptr<RfmTask>& other : others) {
                if (other == givenUp || other->fileName != givenUp->fileName) continue;
                uint64_t landing = 0;
                {
                    std::lock_guard landings(shared_->landingsLock);
                    landing = other->landing;
                }
                // Still on its way: it may yet land after the given-up one.
                if (landing == 0 && (other->writing || shared_->writeQueue.contains(other))) open = true;
                latest = std::max(latest, landing);
            }
        }
        if (open) {
            ++i;
            continue;
        }
        unsettledGivenUps_.removeAt(i);
        if (latest > givenUp->landing || !isLatestLanding(*givenUp)) {
            OmLogNoFlood(kOmLogVerbose, "given-up write of %s was landed over by a newer one\n",
                         qPrintable(givenUp->fileName));
            continue;
        }
        // The file now holds bytes older than what may have been saved
        // since; whoever watches it must not take this for someone else's
        // change.
        logWarning(QStringLiteral("Warning: The write of %1 that was given up landed later: the file holds "
                                  "that save, not what was edited or saved since.")
                       .arg(givenUp->fileName));
        if (delegate_) delegate_->givenUpWriteLanded(givenUp->fileName, givenUp->asyncModDate);
    }
}

bool RemoteFileManager::isLatestLanding(const RfmTask& task) {
    if (task.landing == 0) return true;
    uint64_t& last = reportedLandings_[task.fileName];
    if (task.landing < last) return false;
    last = task.landing;
    return true;
}

void RemoteFileManager::performBlockOnMainThread(std::function<void()> block, double delay) {
    delayedQueue_.append(
        {std::move(block), QDateTime::currentDateTimeUtc().addMSecs(qint64(delay * 1000))});
}

void RemoteFileManager::processDelayedQueue() {
    QList<Shared::Result> results;
    {
        // Run outside the lock: a block may call the delegate, which may
        // start another operation.
        std::lock_guard lock(shared_->lock);
        results.swap(shared_->results);
    }
    for (const Shared::Result& r : results) r.block();

    while (!delayedQueue_.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        qsizetype due = -1;
        for (qsizetype i = 0; i < delayedQueue_.size(); ++i)
            if (delayedQueue_[i].date <= now) {
                due = i;
                break;
            }
        if (due < 0) return;
        if (!waits_.empty()) {
            // Waiting for an operation: stop the wait instead; the block
            // runs after it.
            for (const std::shared_ptr<Wait>& wait : waits_) wait->active = false;
            return;
        }
        const std::function<void()> block = delayedQueue_.takeAt(due).block;
        block();
    }
}

// --- Overlays ---------------------------------------------------------------

void RemoteFileManager::dismissOverlay() {
    if (!overlayShown_) return;
    overlayShown_ = false;
    overlayOf_.reset();
    if (delegate_) delegate_->dismissOverlay();
}

void RemoteFileManager::dismissOverlayOf(const std::shared_ptr<RfmTask>& task) {
    if (!overlayOf_ || overlayOf_->task == task) dismissOverlay();
}

void RemoteFileManager::showAlert() {
    dismissOverlay();
    int32_t op;
    QString server;
    {
        std::lock_guard lock(shared_->lock);
        op = shared_->klAsyncOp;
        // Shown for a refusal while only a queued write keeps the manager busy.
        if (op == kRfmOpNone && !shared_->writeQueue.isEmpty()) op = kRfmOpWrite;
    }
    if (const std::shared_ptr<RfmTask> task = currentTask()) server = task->targetServerName;
    QString text;
    QList<RfmOverlayButton> buttons{{"Cancel", 0}};
    switch (op) {
        case kRfmOpFileUrl:
            logWarning(QString("Waiting for mounted volume of '%1'")
                           .arg(ContentUIServices::shared().screenNameForKeloWithName(server)));
            text =
                "Mounting volume:\t\t\t\t\t\t\n\ttrying smb...\n\n\tKelo computer must have "
                "'System "
                "Preferences' -> 'Sharing' -> 'File Sharing' turned on.\n\n\tNOTE! smb will not "
                "mount unless date/time of both computers is within 5 minutes.";
            break;
        case kRfmOpRead:
            text = "Reading File...\t\t\t\t\t\n\nFile read is taking a long time";
            break;
        case kRfmOpWrite:
            text = "Writing File...\t\t\t\t\t\n\nFile write is taking a long time";
            buttons.append({"Save As...", kRfmSaveAsButtonTag});
            break;
        case kRfmOpMakeFolder:
            text = "Making folder...\t\t\t\t\t\n\nFile system write is taking a long time";
            break;
        default:
            text =
                "Waiting to retrieve file/folder...\t\t\t\t\t\n\nFile system read is taking a long "
                "time";
    }
    overlayShown_ = true;
    overlayOf_ = waits_.empty() ? nullptr : waits_.back();
    if (delegate_) delegate_->showOverlay(text, buttons);
}

void RemoteFileManager::cancelOverlayView(int senderTag) {
    if (!overlayShown_ || cancellingOverlay_) return;
    cancellingOverlay_ = true;
    // The overlay of a write's wait left on show while a look runs inside
    // it: its buttons give the write up, and the look goes on.
    const std::shared_ptr<Wait> of = overlayOf_;
    const bool writeUnderLook = of && !waits_.empty() && waits_.back() != of;
    dismissOverlay();
    bool mounting;
    {
        std::lock_guard lock(shared_->lock);
        mounting = !writeUnderLook && (shared_->klAsyncOp == kRfmOpFileUrl || shared_->volumeOp);
    }
    if (mounting) cancelVolumeOp();
    if (writeUnderLook)
        of->active = false;
    else
        clearWaitingForReadWrite();
    // Only the operator gives writes up: an overlay taken away because its
    // wait ended leaves the saves queued to be written; the Cancel of a look
    // run inside a write's wait leaves that write be.
    if (senderTag >= 0 && (writeUnderLook || looksInsideWrite_ == 0)) {
        std::lock_guard lock(shared_->lock);
        for (const std::shared_ptr<RfmTask>& write : shared_->writeQueue) {
            if (!write->writing) continue;
            write->givenUp = true;
            ++givenUpWrites_;
            givenUpTasks_.append(write);
        }
        shared_->writeQueue.clear();
        ++shared_->writerGeneration;
        shared_->writerRunning = false;
    }
    if (delegate_ && senderTag >= 0) delegate_->notifyAbort(senderTag == kRfmSaveAsButtonTag);
    cancellingOverlay_ = false;
}

void RemoteFileManager::clearWaitingForReadWrite() {
    {
        std::lock_guard lock(shared_->lock);
        shared_->klAsyncOp = 0;
        shared_->waitingForReadWrite = 0;
        shared_->userCanceledVolumeOp = false;
    }
    if (overlayShown_) cancelOverlayView(-1);
    cancelVolumeOp();
    OmLogNoFlood(kOmLogVerbose, "clear waiting for read/write\n");
}

void RemoteFileManager::showSuppressableWarning(const QString& warning) {
    if (warning.isEmpty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (gSuppressableWarningShown && now - gLastSuppressableWarning < std::chrono::seconds(10))
        return;
    gSuppressableWarningShown = true;
    gLastSuppressableWarning = now;
    if (delegate_) delegate_->showSuppressableWarning(warning);
}

QString RemoteFileManager::makeError(const QString& text) {
    return text.isEmpty() ? QStringLiteral("General RemoteFileManager error") : text;
}
