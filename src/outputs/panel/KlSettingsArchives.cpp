#include "outputs/panel/KlSettingsArchives.h"

#include "foundation/OmLog.h"
#include "hud/windows/HUDProgressWindow.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsRemoteFiles.h"
#include "platform/AtomicFileWriter.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"
#include "platform/TestHook.h"
#include "platform/WorkPool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMixes = QStringLiteral("mixes");
const QString kPartSuffix = QStringLiteral(".kelo-restore");

// Where tests hold a worker's first touch of an archive path.
TestHook<void(const QString&)> step;

// What of an archive has been copied so far, told to the work that copies
// it: the copy fills the first half of its bar, the items replaced the
// second. Thousands of small files take far longer than their bytes tell
// (each one written, synced and renamed), and one large file longer than
// its count does: the copy's share is the mean of the files' share and the
// bytes', so that it moves while either does. (The larger of the two
// would stand still while the other caught up.)
struct CopyWatch {
    BackgroundWork* work = nullptr;
    qint64 totalBytes = 0;
    qint64 bytes = 0;
    int totalFiles = 0;
    int files = 0;
    bool canceled() const { return work && work->canceled(); }
    void addBytes(qint64 n) {
        bytes += n;
        tell();
    }
    void addFile() {
        ++files;
        tell();
    }
    void tell() {
        if (!work || totalFiles <= 0) return;
        const double byFiles = double(files) / double(totalFiles);
        const double byBytes = totalBytes > 0 ? double(bytes) / double(totalBytes) : byFiles;
        work->setProgress(0.25 * (byFiles + byBytes));
    }
    void replaced(qsizetype done, qsizetype count) {
        if (work && count > 0) work->setProgress(0.5 + 0.5 * double(done) / double(count));
    }
};

// Sizes and counts of a folder tree, symbolic links not followed; the
// bytes and files it holds go to `watch`.
bool withinLimits(const QString& path, QString* error, CopyWatch* watch = nullptr) {
    qint64 bytes = 0;
    int files = 0;
    int entries = 0;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (++entries > KlSettingsArchives::kMaxAllSettingsEntries) {
            *error = QStringLiteral("The archive holds more than %1 items.").arg(KlSettingsArchives::kMaxAllSettingsEntries);
            return false;
        }
        if (!info.isSymLink() && info.isFile()) {
            bytes += info.size();
            ++files;
        }
        if (bytes > KlSettingsArchives::kMaxAllSettingsBytes) {
            *error = QStringLiteral("The archive is larger than %1 MiB.").arg(KlSettingsArchives::kMaxAllSettingsBytes >> 20);
            return false;
        }
    }
    if (watch) {
        watch->totalBytes = bytes;
        watch->totalFiles = files;
    }
    return true;
}

// The system's reason for the last call that failed.
QString lastReason() {
    return AtomicFileWriter::reasonFor(errno);
}

// Makes `path` and the folders above it that are missing; the system's
// reason when it cannot (QDir::mkpath tells none).
bool makeFolder(const QString& path, QString* reason) {
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    struct stat info {};
    if (::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    for (qsizetype at = 1; at <= name.size(); ++at) {
        if (at < name.size() && name[at] != '/') continue;
        const QByteArray part = name.left(at);
        if (::mkdir(part.constData(), 0777) == 0) continue;
        const int error = errno;
        if (::stat(part.constData(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        *reason = AtomicFileWriter::reasonFor(error);
        return false;
    }
    return true;
}

// Copies a file so that `to` holds either all of it or what it held.
bool copyFile(const QString& from, const QString& to, QString* error, CopyWatch* watch) {
    QFile in(from);
    AtomicFileWriter out(to);
    QString reason;
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
    } else {
        QByteArray block(1 << 16, Qt::Uninitialized);
        for (;;) {
            if (watch && watch->canceled()) {
                reason = AtomicFileWriter::reasonFor(ECANCELED);
                break;
            }
            const qint64 n = in.read(block.data(), block.size());
            if (n < 0) {
                reason = in.errorString();
                break;
            }
            if (n == 0) {
                if (!out.commit()) {
                    reason = out.errorString();
                    break;
                }
                if (watch) watch->addFile();
                return true;
            }
            if (!out.write(block.constData(), n)) {
                reason = out.errorString();
                break;
            }
            if (watch) watch->addBytes(n);
        }
    }
    *error = QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(from, to, reason);
    return false;
}

// Copies a file or a folder tree; symbolic links are left out (an archive
// has no business pointing elsewhere on the server).
bool copyTree(const QString& from, const QString& to, QString* error, CopyWatch* watch = nullptr) {
    const QFileInfo info(from);
    if (info.isSymLink()) {
        OmLogNoFlood(kOmLogWarning, "ignoring symbolic link '%s'\n", qPrintable(from));
        return true;
    }
    if (info.isDir()) {
        QString reason;
        if (!makeFolder(to, &reason)) {
            *error = QStringLiteral("Cannot create the folder \"%1\": %2").arg(to, reason);
            return false;
        }
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (!copyTree(from + '/' + name, to + '/' + name, error, watch)) return false;
        return true;
    }
    // Each file of the archive's copy (where tests hold it).
    if (watch) step(from);
    return copyFile(from, to, error, watch);
}

// Removes a file, a link or a folder tree; the system's reason when it
// cannot. Nothing there is no failure.
bool removeItem(const QString& path, QString* reason = nullptr) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT) return true;
    } else if (S_ISDIR(info.st_mode)) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden | QDir::System);
        for (const QString& n : names)
            if (!removeItem(path + '/' + n, reason)) return false;
        if (::rmdir(name.constData()) == 0) return true;
    } else if (::unlink(name.constData()) == 0) {
        return true;
    }
    if (reason) *reason = lastReason();
    return false;
}

// Puts `from` in the place of `to`, or at `to` when there is nothing: a
// file by one rename, so a reader never sees half of it; a folder beside
// it first.
bool replaceItem(const QString& from, const QString& to, QString* error) {
    const QString part = to + kPartSuffix;
    removeItem(part);
    QString reason;
    if (!makeFolder(QFileInfo(to).absolutePath(), &reason)) {
        *error = QStringLiteral("Cannot create the folder of \"%1\": %2").arg(to, reason);
        return false;
    }
    if (!copyTree(from, part, error)) {
        removeItem(part);
        return false;
    }
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink()) {
        if ((target.isDir() && !target.isSymLink()) || QFileInfo(part).isDir()) {
            if (!removeItem(to, &reason)) {
                *error = QStringLiteral("Cannot replace \"%1\": %2").arg(to, reason);
                removeItem(part);
                return false;
            }
        }
    }
    // What `part` holds is on the disk already (each file went through the
    // atomic writer); the rename that shows it reaches the disk with the
    // folder.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QStringLiteral("Cannot replace \"%1\": %2").arg(to, lastReason());
        removeItem(part);
        return false;
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

// The usable mixes of the outputs and mixes archive `title` in `folder`,
// or nothing (said in the log). Any thread.
std::optional<QVariantMap> readOutputsArchive(const QString& folder, const QStringList& list,
                                              const QString& title) {
    if (folder.isEmpty() || !list.contains(title)) return std::nullopt;
    const QFileInfo info(QDir(folder).filePath(title));
    if (info.isSymLink() || !info.isFile()) {
        OmLogNoFlood(kOmLogWarning, "archive '%s' is not a plain file\n", qPrintable(title));
        return std::nullopt;
    }
    if (info.size() > KlSettingsArchives::kMaxMixesArchiveBytes) {
        OmLogNoFlood(kOmLogWarning, "archive '%s' is larger than %lld bytes\n", qPrintable(title),
                     (long long)KlSettingsArchives::kMaxMixesArchiveBytes);
        return std::nullopt;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QString why;
    const QVariant dict = PropertyList::read(file.read(KlSettingsArchives::kMaxMixesArchiveBytes + 1), &why);
    QVariantMap mixes;
    if (dict.typeId() != QMetaType::QVariantMap || !dict.toMap().contains(kMixes)) return std::nullopt;
    if (!MixRectangle::validateMixes(dict.toMap().value(kMixes), &mixes, &why)) {
        OmLogNoFlood(kOmLogWarning, "archive '%s': %s\n", qPrintable(title), qPrintable(why));
        return std::nullopt;
    }
    return mixes;
}

// Applies what readOutputsArchive() found, as one undo step of the panel.
bool applyOutputsArchive(const std::optional<QVariantMap>& mixes, const QString& title,
                         KlMixPanelServices& panel) {
    bool restored = false;
    if (mixes) {
        if (!panel.markUndo()) return false;
        if (MixRectangle::configureWithDictionary(*mixes)) {
            panel.rereadMixes();
            MixRectangle::saveToDisk(false);
            // Named, as every step is in the Edit menu.
            panel.addUndo(QStringLiteral("Restore From Archive"));
            restored = true;
        }
    }
    if (!restored)
        OmLogNoFlood(kOmLogWarning, "Could not restore mixes from archive file %s\n", qPrintable(title));
    return restored;
}

// Restores the archive `title` of `archiveFolder` into `root` through a
// copy of it in `temporary`, which the caller removes. Any thread.
KlSettingsArchives::Report restoreThrough(const QTemporaryDir& temporary,
                                          const QString& archiveFolder, const QString& title,
                                          const QString& root, BackgroundWork* work);

}  // namespace

void KlSettingsArchives::setStepForTests(std::function<void(const QString& path)> hook) {
    step.set(std::move(hook));
}

QStringList KlSettingsArchives::menuEntries(const QStringList& archiveList) {
    QStringList entries;
    for (const QString& name : archiveList)
        if (!name.startsWith(QLatin1String(".DS"))) entries << QFileInfo(name).fileName();
    return entries;
}

QStringList KlSettingsArchives::listFolder(const QString& folder) {
    if (folder.isEmpty()) return {};
    step(folder);
    QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    entries.removeIf([](const QFileInfo& e) { return !e.lastModified().isValid(); });
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() > b.lastModified();
    });
    QStringList names;
    for (const QFileInfo& e : entries) names << e.fileName();
    return names;
}

QString KlSettingsArchives::folder(bool allSettings, QWidget* view) {
    QString folder;
    KlOutputsIFDEFs::archiveFolder(allSettings, &folder, view);
    return folder;
}

void KlSettingsArchives::list(const QString& folder, Listed listed) {
    if (folder.isEmpty()) return listed(folder, {});
    auto entries = std::make_shared<QStringList>();
    // A share that stops answering holds the listing's thread, never the
    // window: the menu it fills stays as it was.
    BackgroundWork::start([folder, entries](BackgroundWork&) { *entries = listFolder(folder); },
                          [folder, entries, listed = std::move(listed)](BackgroundWork::Outcome outcome,
                                                                        const QString&) {
                              if (outcome == BackgroundWork::Outcome::Finished) listed(folder, *entries);
                          },
                          BackgroundWork::Thread::Own);
}

void KlSettingsArchives::reveal(bool allSettings, QWidget* view) {
    list(folder(allSettings, view), [](const QString& folder, const QStringList& entries) {
        if (entries.isEmpty() || folder.isEmpty()) return;
        const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath(entries.first()) + '/');
        if (url.isValid()) KlOutputsRemoteFiles::shared().revealInFileViewer(url);
    });
}

void KlSettingsArchives::restoreOutputs(const QString& title, KlMixPanelServices& panel, QWidget* view) {
    const QString folder = KlSettingsArchives::folder(false, view);
    if (folder.isEmpty()) {
        OmLogNoFlood(kOmLogWarning, "Could not restore mixes from archive file %s\n", qPrintable(title));
        return;
    }
    auto mixes = std::make_shared<std::optional<QVariantMap>>();
    // The panel outlives its views: a view gone means the panel may be too.
    QPointer<QWidget> alive = view;
    BackgroundWork::start(
        [folder, title, mixes](BackgroundWork&) { *mixes = readOutputsArchive(folder, listFolder(folder), title); },
        [alive, title, mixes, &panel](BackgroundWork::Outcome outcome, const QString&) {
            if (!alive || outcome != BackgroundWork::Outcome::Finished) return;
            applyOutputsArchive(*mixes, title, panel);
        },
        BackgroundWork::Thread::Own);
}

bool KlSettingsArchives::restoreOutputsFrom(const QString& folder, const QStringList& list, const QString& title,
                                            KlMixPanelServices& panel) {
    return applyOutputsArchive(readOutputsArchive(folder, list, title), title, panel);
}

void KlSettingsArchives::restoreAllSettings(const QString& title, QWidget* view, Restored restored) {
    const QString folder = KlSettingsArchives::folder(true, view);
    const QString root = KlOutputsIFDEFs::getRootPath(view);
    if (root.isEmpty()) return;
    // Cancel takes the window away at once, while the work may be replacing
    // an item still: what it replaced is told once it has stopped.
    struct Outcome {
        std::mutex lock;
        Report report;
        bool stopped = false;       // guarded by lock
        bool canceledEarly = false;  // guarded by lock
        Restored restored;           // main thread
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->restored = std::move(restored);
    const auto tell = [](const std::shared_ptr<Outcome>& o) {
        if (o->restored && (!o->report.canceled || o->report.restored)) o->restored(o->report);
    };
    HUDProgressWindow::run(
        view, QStringLiteral("Restoring ALL Settings"),
        [folder, title, root, outcome, tell](BackgroundWork& work) {
            const QStringList entries = listFolder(folder);
            auto temporary = std::make_shared<const QTemporaryDir>();
            Report r = restoreThrough(*temporary, entries.contains(title) ? folder : QString(),
                                      title, root, &work);
            {
                std::lock_guard guard(outcome->lock);
                outcome->report = std::move(r);
                outcome->stopped = true;
                if (outcome->canceledEarly)
                    MainThread::runOnMain([outcome, tell] { tell(outcome); });
            }
            // The archive's copy may hold thousands of files, seconds of
            // removing on a busy disk: it goes once the operator is told,
            // and the window goes (and the outcome is told) without waiting.
            WorkPool::run([temporary = std::move(temporary)]() mutable {
                step(temporary->path());
                temporary.reset();
            });
        },
        [outcome, tell](BackgroundWork::Outcome how, const QString&) {
            {
                std::lock_guard guard(outcome->lock);
                if (how == BackgroundWork::Outcome::Canceled && !outcome->stopped) {
                    outcome->canceledEarly = true;
                    return;
                }
            }
            tell(outcome);
        },
        {}, BackgroundWork::Thread::Own);
}

KlSettingsArchives::Report KlSettingsArchives::restoreAllSettingsFrom(const QString& archiveFolder,
                                                                      const QString& title,
                                                                      const QString& root, BackgroundWork* work) {
    const QTemporaryDir temporary;
    return restoreThrough(temporary, archiveFolder, title, root, work);
}

namespace {

KlSettingsArchives::Report restoreThrough(const QTemporaryDir& temporary,
                                          const QString& archiveFolder, const QString& title,
                                          const QString& root, BackgroundWork* work) {
    using Report = KlSettingsArchives::Report;
    Report r;
    QString error;
    const QString src = QDir(archiveFolder).filePath(title);
    QString report;
    const QString copy = temporary.path() + '/' + QFileInfo(title).fileName();
    if (!archiveFolder.isEmpty()) step(src);
    const QFileInfo source(src);
    const bool named = !archiveFolder.isEmpty() && !title.isEmpty() && !title.contains('/') &&
                       title != QLatin1String("..") && title != QLatin1String(".");
    CopyWatch watch;
    watch.work = work;
    if (!named || source.isSymLink() || !source.isDir())
        error = QStringLiteral("No archive folder named \"%1\".").arg(title);
    else if (!temporary.isValid())
        error = QStringLiteral("Cannot make a temporary folder: %1").arg(temporary.errorString());
    else if (withinLimits(src, &error, &watch))
        copyTree(src, copy, &error, &watch);
    const auto canceledUntouched = [&] {
        OmLogNoFlood(kOmLogInfo, "Restoring ALL settings from archive %s canceled\n", qPrintable(title));
        r.canceled = true;
        r.error = AtomicFileWriter::reasonFor(ECANCELED);
        r.summary = QStringLiteral("Failed to Restore\n%1").arg(r.error);
        return r;
    };
    // Given up while the archive was copied: nothing of the root replaced.
    if (watch.canceled()) return canceledUntouched();
    // Each item replaced is final: a Cancel stops the restore before the next.
    const auto replace = [&](const QString& from, const QString& to) {
        step(to);
        if (watch.canceled()) {
            r.canceled = true;
            error = AtomicFileWriter::reasonFor(ECANCELED);
        } else if (replaceItem(from, to, &error)) {
            report += '\n' + to;
        }
    };
    if (error.isNull()) {
        // What is to be replaced, in order, is known before the first item
        // is: the bar tells the share of the items done.
        QList<std::pair<QString, QString>> replacements;
        const QStringList items =
            QDir(copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : items) {
            const QString from = copy + '/' + name;
            const QString dst = root + '/' + name;
            if (dst.endsWith(QLatin1String("/Media")) || dst.endsWith(QLatin1String("/Models"))) {
                QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
                while (it.hasNext()) {
                    const QString file = it.next();
                    const QString target = dst + file.mid(from.size());
                    if (target.endsWith(QLatin1String(".plist"))) replacements.append({file, target});
                }
            } else if (dst.endsWith(QLatin1String("/PixelMapping")) || dst.endsWith(QLatin1String("/plugins")) ||
                       dst.endsWith(QLatin1String(".plist"))) {
                replacements.append({from, dst});
            } else {
                OmLogNoFlood(kOmLogWarning, "ignoring file restore '%s'\n", qPrintable(dst));
            }
        }
        watch.replaced(0, replacements.size());
        for (qsizetype i = 0; i < replacements.size() && error.isNull(); ++i) {
            replace(replacements[i].first, replacements[i].second);
            watch.replaced(i + 1, replacements.size());
        }
    }
    if (r.canceled && report.isEmpty()) return canceledUntouched();
    r.error = error;
    if (r.canceled) {
        r.restored = true;
        r.summary = QStringLiteral("Restore Canceled\nThese files had been replaced from \"%1\" when it stopped:%2")
                        .arg(src, report);
        OmLogNoFlood(kOmLogWarning, "%s\n", qPrintable(r.summary));
        return r;
    }
    if (!error.isNull() && report.isEmpty()) {
        r.summary = QStringLiteral("Failed to Restore\n%1").arg(error);
        OmLogNoFlood(kOmLogWarning, "Could not restore ALL settings from archive %s\n", qPrintable(title));
        return r;
    }
    r.restored = !report.isEmpty();
    const QString replaced =
        QStringLiteral("Restored Files from Source Archive Folder:\n%1\n\nDestination Files:%2")
            .arg(src, report);
    // Given up while the last item was being replaced: there was nothing
    // left to stop, and the operator, who saw the window go as canceled, is
    // told that the restore went to its end.
    if (error.isNull() && r.restored && watch.canceled()) {
        r.canceled = true;
        r.summary = QStringLiteral("Cancel Came Too Late\nThe restore had replaced every file from \"%1\":%2").arg(src, report);
        OmLogNoFlood(kOmLogWarning, "%s\n", qPrintable(r.summary));
        return r;
    }
    if (error.isNull()) {
        r.summary = replaced;
        OmLogNoFlood(kOmLogInfo, "%s\n", qPrintable(r.summary));
        return r;
    }
    // Stopped by an item it could not write: the operator is told which
    // and why, and what had been replaced before it, as the log has it.
    r.summary = QStringLiteral("Failed to Restore\n%1\n\n%2").arg(error, replaced);
    OmLogNoFlood(kOmLogError, "%s\n", qPrintable(r.summary));
    return r;
}

}  // namespace
