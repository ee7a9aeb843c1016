#include "app/KeloPixelMapServices.h"

#include "content/ContentDesktopServices.h"
#include "content/ContentUI.h"
#include "content/ContentUIServices.h"
#include "content/KlParsedFileName.h"
#include "content/MountedVolume.h"
#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "app/PixelMapFileManagerDelegate.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"
#include "foundation/KlStatusLine.h"
#include "hud/windows/HUDWindowServices.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "platform/BackgroundWork.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/ServersUI.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

// Main thread only.
QPointer<PixelMapUI>& editor() {
    static QPointer<PixelMapUI> e;
    return e;
}

// A server on a loopback address (127.0.0.1, or another of 127/8 as
// simulated servers use) runs on this machine: its folders are ours.
bool isThisMachine(const KeloObject* kelo) { return (kelo->address() >> 24) == 127; }

// How soon a listing put off by a read in progress tries again.
constexpr int kListRetryMs = 200;

// How long a document's read may take before its overlay offers Cancel.
constexpr double kDocumentReadTimeout = 8.0;

}  // namespace

KeloPixelMapServices::KeloPixelMapServices() = default;
KeloPixelMapServices::~KeloPixelMapServices() = default;

void KeloPixelMapServices::setEditor(PixelMapUI* e) { editor() = e; }

QByteArray KeloPixelMapServices::bgImageData(const QString& name) {
    PixelMapUI* e = editor();
    if (!e || name.isEmpty()) return {};
    return e->model().pixelMapFile().dict().value(QStringLiteral("bgImages")).toMap().value(name).toByteArray();
}

QString KeloPixelMapServices::selectedServerName() {
    ServersUI* servers = ServersUI::instance();
    return servers ? servers->selectedServerName() : QString();
}

void KeloPixelMapServices::selectServer(const QString& name) {
    ServersUI* servers = ServersUI::instance();
    KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr;
    if (servers && kelo) servers->selectKeloObject(kelo);
}

QString KeloPixelMapServices::displayName(const QString& kelo) {
    return ContentUIServices::shared().screenNameForKeloWithName(kelo);
}

void KeloPixelMapServices::sessionServerChanged() {
    if (ServersUI* servers = ServersUI::instance()) servers->updatePixMapSessionKelo();
}

void KeloPixelMapServices::showStatusText(const QString& text, const QColor& colour) {
    KlStatusLine::shared().showStatusText(text, colour);
}

void KeloPixelMapServices::requestPixelMapFiles(const QStringList& kelos) {
    std::vector<KeloObject*> objects;
    for (const QString& name : kelos)
        if (KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr) objects.push_back(kelo);
    if (ContentUI* content = ContentUI::instance()) content->requestPixelMapFilesForKeloSet(objects);
    // The folders reached through a mounted volume are listed directly, once
    // the step that asked has finished.
    for (const QString& name : kelos)
        if (editor() && folders_.contains(name)) QTimer::singleShot(0, editor(), [this, name] { listFolder(name); });
}

void KeloPixelMapServices::setPixelMapWantsSession(bool wants) {
    if (ContentUI* content = ContentUI::instance()) content->setPixelMapWantsSession(wants);
}

RemoteFileManager* KeloPixelMapServices::fileManager() {
    if (!files_) files_ = std::make_unique<PixelMapFileManagerDelegate>(link_);
    files_->setEditor(editor());
    if (!editor()) files_->setView(HUDWindowServices::shared().klWindow());
    return files_->remoteFileManager();
}

std::optional<bool> KeloPixelMapServices::saveThroughFileManager(const QByteArray& data,
                                                                 const QString& path,
                                                                 bool waitUntilDone, QString* error) {
    const bool taken = fileManager()->mainThreadSave(data, path, waitUntilDone);
    // A failed write was said in the manager's alert and log.
    if (!taken && error) *error = QStringLiteral("%1 was not written.").arg(path);
    return taken;
}

bool KeloPixelMapServices::finishFileManagerWrites() {
    return !files_ || files_->remoteFileManager()->finishWrites();
}

void KeloPixelMapServices::clearFileManagerWait() {
    if (files_) files_->remoteFileManager()->clearWaitingForReadWrite();
}

bool KeloPixelMapServices::isFileManagerWriting() {
    return files_ && files_->remoteFileManager()->isWriting();
}

std::optional<QByteArray> KeloPixelMapServices::read(const QString& path, bool* fileNotFound, bool* canceled,
                                                     QString* error) {
    bool notFound = false, gaveUp = false;
    QString failure;
    std::optional<QByteArray> data;
    RemoteFileManager* manager = fileManager();
    auto answer = [&] {
        if (fileNotFound) *fileNotFound = notFound;
        if (canceled) *canceled = gaveUp;
        if (error) *error = failure;
        return data;
    };
    // A write of another file is no reason to refuse: the read runs inside
    // its wait, and one of this file is waited for first.
    if (manager->wouldSupersede() || manager->delayedQueueCount() > 0) {
        gaveUp = true;
        showFileManagerAlert();
        return answer();
    }
    bool isDir = false;
    qint64 size = -1;
    QString kind;
    if (!manager->fileExistsAtPath(path, &isDir, &gaveUp, &size, &kind)) {
        if (gaveUp) return answer();
        notFound = true;
        failure = QStringLiteral("file not found %1").arg(path);
        return answer();
    }
    // A folder, and a FIFO or a device that would hold the read for good.
    if (isDir || !kind.isEmpty()) {
        failure = QStringLiteral("'%1' is %2, not a pixel map file")
                      .arg(path, kind.isEmpty() ? QStringLiteral("a folder") : kind);
        return answer();
    }
    if (size > kMaxFileSize) {
        failure = QStringLiteral("'%1' holds %2 MB, more than the %3 MB a pixel map file may hold.")
                      .arg(path, QString::number(double(size) / (1 << 20), 'f', 1))
                      .arg(kMaxFileSize >> 20);
        return answer();
    }
    bool outOfMemory = false;
    const std::shared_ptr<RfmTask> task =
        manager->klAsyncOp(kRfmOpRead, path, kDocumentReadTimeout, {}, &gaveUp, &outOfMemory);
    if (gaveUp) return answer();
    // A failed read was said in the manager's alert and log; memory running
    // out is said here alone.
    if (outOfMemory) failure = BackgroundWork::notEnoughMemory();
    else if (!task) failure = QStringLiteral("cannot read '%1'").arg(path);
    else if (task->asyncReadFileData.size() > kMaxFileSize)
        failure = QStringLiteral("'%1' holds more than the %2 MB a pixel map file may hold.")
                      .arg(path)
                      .arg(kMaxFileSize >> 20);
    else
        data = task->asyncReadFileData;
    return answer();
}

QDateTime KeloPixelMapServices::fileDate(const QString& path, bool* canceled) {
    return fileManager()->fileDateAtPath(path, nullptr, canceled);
}

bool KeloPixelMapServices::exists(const QString& path, bool* isDir, bool* canceled) {
    return fileManager()->fileExistsAtPath(path, isDir, canceled);
}

std::optional<PixelMapFileAccess::FileInfo> KeloPixelMapServices::info(const QString& path, bool* canceled) {
    const std::shared_ptr<const RfmTask> task = fileManager()->fileInfoAtPath(path, canceled);
    if (!task) return std::nullopt;
    FileInfo out;
    out.exists = task->asyncFileExistsAtPath;
    out.isDir = task->asyncIsDir;
    out.isSymLink = task->asyncIsSymLink;
    out.readable = task->asyncIsReadable;
    out.created = task->asyncCreateDate.isValid() ? task->asyncCreateDate : task->asyncChangeDate;
    out.modified = task->asyncModDate;
    return out;
}

std::optional<QStringList> KeloPixelMapServices::entries(const QString& path, bool* canceled) {
    const std::optional<QList<QUrl>> urls = fileManager()->contentsOfDirectoryAtPath(path, canceled);
    if (!urls) return std::nullopt;
    QStringList names;
    for (const QUrl& url : *urls) names << QFileInfo(url.toLocalFile()).fileName();
    return names;
}

QDateTime KeloPixelMapServices::lastKnownModDate(const QString& path) {
    const RemoteFileManager* manager = files_ ? files_->remoteFileManager() : nullptr;
    return manager && manager->lastKnownFile() == path ? manager->lastKnownModDate() : QDateTime();
}

QString KeloPixelMapServices::pixelMappingFolder(KeloObject* kelo, bool* canceled) {
    if (canceled) *canceled = false;
    if (!kelo) return {};
    QVariantMap options{{"targetServerName", kelo->name()},
                        {"targetServerAddr", kelo->addressString()},
                        {"doLocalMachine", isThisMachine(kelo)}};
    const QVariantMap database = kelo->contentDatabase();
    for (const char* key : {".KeloBootVolumePath", ".KeloFolderPath"})
        if (database.contains(key)) options.insert(key, database.value(key));
    bool wasCanceled = false;
    const std::shared_ptr<RfmTask> task =
        fileManager()->klAsyncOp(kRfmOpFileUrl, "PixelMapping", 2.0, options, &wasCanceled);
    if (canceled) *canceled = wasCanceled;
    const QString folder = task && task->asyncUrl.isLocalFile() ? task->asyncUrl.toLocalFile() : QString();
    if (!folder.isEmpty()) folders_.insert(kelo->name(), folder);
    return folder;
}

void KeloPixelMapServices::listFolder(const QString& kelo) {
    const QString folder = folders_.value(kelo);
    if (folder.isEmpty() || !editor()) return;
    // Run from inside another look's wait, the listing would cancel that
    // look (a save's check of the folder, a session's step), and a write
    // into the folder would have it wait: it waits its turn instead. A
    // write of another folder does not hold it up.
    if (fileManagerWouldCutALookShort() || fileManagerWorkWith(kelo, nullptr) != FolderWork::None ||
        fileManager()->delayedQueueCount() > 0) {
        QTimer::singleShot(kListRetryMs, editor(), [this, kelo] { listFolder(kelo); });
        return;
    }
    bool canceled = false;
    const std::optional<QList<QUrl>> entries = fileManager()->contentsOfDirectoryAtPath(folder, &canceled);
    if (!entries || canceled) return;
    // The listing's shape as the server's database gives it: one entry per
    // file, keyed by its name, with its "Name".
    QVariantMap data;
    for (const QUrl& url : *entries) {
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        if (!name.startsWith(QLatin1Char('.'))) data.insert(name, QVariantMap{{"Name", name}});
    }
    if (editor()) editor()->freshDatabaseFolder({{"data", data}}, kelo);
}

std::optional<QStringList> KeloPixelMapServices::mountedVolumes(KeloObject* kelo, bool* canceled) {
    if (canceled) *canceled = false;
    if (!kelo || isThisMachine(kelo)) return std::nullopt;
    QStringList paths;
    for (const QUrl& url : fileManager()->mountedVolumesForServer(kelo->addressString(), kelo->name(), canceled))
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

QString KeloPixelMapServices::volumeFolder(const QString& path) {
    // A share mounted through GVfs has a folder of its own, named after the
    // server and share, which is there only while it is mounted; the
    // "/Volumes/<name>" form names a volume too.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'));
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        const QString parent = parts.mid(0, i).join(QLatin1Char('/'));
        if (MountedVolume::fromGvfsName(parent.isEmpty() ? QStringLiteral("/") : parent, parts[i]))
            return parent + QLatin1Char('/') + parts[i];
    }
    if (parts.size() > 3 && parts[0].isEmpty() && parts[1] == QLatin1String("Volumes"))
        return QStringLiteral("/Volumes/") + parts[2];
    return {};
}

bool KeloPixelMapServices::isFileManagerBusy() {
    return files_ && files_->remoteFileManager()->isBusy();
}

KeloPixelMapServices::FolderWork KeloPixelMapServices::fileManagerWorkWith(const QString& kelo, QString* what) {
    if (!files_) return FolderWork::None;
    switch (files_->remoteFileManager()->pendingWith(folders_.value(kelo), kelo, what)) {
        case RemoteFileManager::Pending::Waited:
            return FolderWork::Waited;
        case RemoteFileManager::Pending::Queued:
            return FolderWork::Queued;
        case RemoteFileManager::Pending::None:
            break;
    }
    return FolderWork::None;
}

bool KeloPixelMapServices::finishFileManagerWritesInto(const QString& kelo) {
    return !files_ || folders_.value(kelo).isEmpty() || files_->remoteFileManager()->finishWritesInto(folders_.value(kelo));
}

bool KeloPixelMapServices::fileManagerWouldCutALookShort() {
    return files_ && files_->remoteFileManager()->wouldSupersede();
}

bool KeloPixelMapServices::isFileManagerBlocking() {
    const RemoteFileManager* manager = files_ ? files_->remoteFileManager() : nullptr;
    return manager && (manager->isBlockingMainThread() || manager->delayedQueueCount() > 0);
}

void KeloPixelMapServices::showFileManagerAlert() {
    if (files_) fileManager()->showAlert();
}

bool KeloPixelMapServices::fileManagerHasGivenUpWrites() {
    return files_ && files_->remoteFileManager()->hasGivenUpWrites();
}

bool KeloPixelMapServices::hasContentDatabase(KeloObject* kelo) {
    return kelo && !kelo->contentDatabase().isEmpty();
}

QStringList KeloPixelMapServices::pmapConflicts(const QString& path, QString* problem, bool* canceled) {
    if (canceled) *canceled = false;
    if (!KlParsedFileName::isValidDatabasePmap(path)) return {};
    // Listed by the file manager: the folder lies on the server's share.
    const std::optional<QList<QUrl>> urls =
        fileManager()->contentsOfDirectoryAtPath(QFileInfo(path).absolutePath(), canceled);
    if (!urls) return {};
    QStringList clashes;
    for (const QUrl& url : KlParsedFileName::wouldCreatePmapConflict(path, *urls, problem))
        clashes << url.toLocalFile();
    return clashes;
}

void KeloPixelMapServices::revealInFileViewer(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        if (!path.isEmpty()) urls << QUrl::fromLocalFile(path);
    if (!urls.isEmpty()) ContentDesktopServices::shared().revealInFileManager(urls);
}

QString KeloPixelMapServices::keloForPath(const QString& path) {
    if (!path.contains(QStringLiteral("/Kelo/PixelMapping"), Qt::CaseInsensitive)) return {};
    // The folders found for the servers so far (a mounted volume, or this
    // machine's own disk for a server here).
    const QString file = QFileInfo(path).absoluteFilePath();
    for (auto it = folders_.cbegin(); it != folders_.cend(); ++it)
        if (file.startsWith(it.value() + QLatin1Char('/'), Qt::CaseInsensitive)) return it.key();
    return {};
}

void KeloPixelMapServices::freshDatabaseFolder(const QVariantMap& payload, const QString& keloName) {
    // A folder reached directly is what the session reads and writes; the
    // database's entry lags behind it until the server rescans, and would
    // undo a newer listing.
    if (folders_.contains(keloName)) return;
    if (editor()) editor()->freshDatabaseFolder(payload, keloName);
}

void KeloPixelMapServices::log(OmLogLevel level, const QString& text) {
    PmLogPanel::log(level, text);
    // The tab's history shows the line in the status line itself.
    if (PmLogPanel::history()) return;
    const OmLogLevel counted = PmLogPanel::levelOfText(level, text);
    if (counted >= kOmLogWarning)
        KlStatusLine::shared().showStatusText(text.section(QLatin1Char('\n'), 0, 0),
                                              counted >= kOmLogError ? QColor(Qt::red) : QColor(Qt::yellow));
}
