#include "outputs/panel/KlSettingsArchives.h"

#include "foundation/OmLog.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsRemoteFiles.h"
#include "outputs/model/MixRectangle.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kMixes = QStringLiteral("mixes");
const QString kPartSuffix = QStringLiteral(".kelo-restore");

// Sizes and counts of a folder tree, symbolic links not followed.
bool withinLimits(const QString& path, QString* error) {
    qint64 bytes = 0;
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
        if (!info.isSymLink() && info.isFile()) bytes += info.size();
        if (bytes > KlSettingsArchives::kMaxAllSettingsBytes) {
            *error = QStringLiteral("The archive is larger than %1 MiB.").arg(KlSettingsArchives::kMaxAllSettingsBytes >> 20);
            return false;
        }
    }
    return true;
}

// Copies a file so that `to` holds either all of it or what it held.
bool copyFile(const QString& from, const QString& to, QString* error) {
    QFile in(from);
    AtomicFileWriter out(to);
    QString reason;
    if (!in.open(QIODevice::ReadOnly)) {
        reason = in.errorString();
    } else {
        QByteArray block(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(block.data(), block.size());
            if (n < 0) {
                reason = in.errorString();
                break;
            }
            if (n == 0) {
                if (out.commit()) return true;
                reason = out.errorString();
                break;
            }
            if (!out.write(block.constData(), n)) {
                reason = out.errorString();
                break;
            }
        }
    }
    *error = QStringLiteral("Cannot copy \"%1\" to \"%2\": %3").arg(from, to, reason);
    return false;
}

// Copies a file or a folder tree; symbolic links are left out (an archive
// has no business pointing elsewhere on the server).
bool copyTree(const QString& from, const QString& to, QString* error) {
    const QFileInfo info(from);
    if (info.isSymLink()) {
        OmLogNoFlood(kOmLogWarning, "ignoring symbolic link '%s'\n", qPrintable(from));
        return true;
    }
    if (info.isDir()) {
        if (!QDir().mkpath(to)) {
            *error = QStringLiteral("Cannot create the folder \"%1\".").arg(to);
            return false;
        }
        const QStringList names =
            QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (!copyTree(from + '/' + name, to + '/' + name, error)) return false;
        return true;
    }
    return copyFile(from, to, error);
}

bool removeItem(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir()) return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// Puts `from` in the place of `to`, or at `to` when there is nothing: a
// file by one rename, so a reader never sees half of it; a folder beside
// it first.
bool replaceItem(const QString& from, const QString& to, QString* error) {
    const QString part = to + kPartSuffix;
    removeItem(part);
    if (!QDir().mkpath(QFileInfo(to).absolutePath()) || !copyTree(from, part, error)) {
        if (error->isEmpty()) *error = QStringLiteral("Cannot create the folder of \"%1\".").arg(to);
        removeItem(part);
        return false;
    }
    const QFileInfo target(to);
    if (target.exists() || target.isSymLink()) {
        if ((target.isDir() && !target.isSymLink()) || QFileInfo(part).isDir()) {
            if (!removeItem(to)) {
                *error = QStringLiteral("Cannot replace \"%1\".").arg(to);
                removeItem(part);
                return false;
            }
        }
    }
    // What `part` holds is on the disk already (each file went through the
    // atomic writer); the rename that shows it reaches the disk with the
    // folder.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) != 0) {
        *error = QStringLiteral("Cannot replace \"%1\": %2").arg(to, AtomicFileWriter::reasonFor(errno));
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

}  // namespace

QStringList KlSettingsArchives::menuEntries(const QStringList& archiveList) {
    QStringList entries;
    for (const QString& name : archiveList)
        if (!name.startsWith(QLatin1String(".DS"))) entries << QFileInfo(name).fileName();
    return entries;
}

bool KlSettingsArchives::reveal(bool allSettings, QWidget* view) {
    QString folder;
    const QStringList list = allSettings ? KlOutputsIFDEFs::getArchiveAllSettingsFiles(&folder, view)
                                         : KlOutputsIFDEFs::getArchiveKeloSettingsFiles(&folder, view);
    if (list.isEmpty() || folder.isEmpty()) return false;
    const QUrl url = QUrl::fromLocalFile(QDir(folder).filePath(list.first()) + '/');
    if (!url.isValid()) return false;
    KlOutputsRemoteFiles::shared().revealInFileViewer(url);
    return true;
}

bool KlSettingsArchives::restoreOutputs(const QString& title, KlMixPanelServices& panel, QWidget* view) {
    QString folder;
    const QStringList list = KlOutputsIFDEFs::getArchiveKeloSettingsFiles(&folder, view);
    return restoreOutputsFrom(folder, list, title, panel);
}

bool KlSettingsArchives::restoreOutputsFrom(const QString& folder, const QStringList& list, const QString& title,
                                            KlMixPanelServices& panel) {
    bool restored = false;
    for (const QString& name : list) {
        if (name != title || folder.isEmpty()) continue;
        const QFileInfo info(QDir(folder).filePath(name));
        if (info.isSymLink() || !info.isFile()) {
            OmLogNoFlood(kOmLogWarning, "archive '%s' is not a plain file\n", qPrintable(name));
            continue;
        }
        if (info.size() > kMaxMixesArchiveBytes) {
            OmLogNoFlood(kOmLogWarning, "archive '%s' is larger than %lld bytes\n", qPrintable(name),
                         (long long)kMaxMixesArchiveBytes);
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString why;
        const QVariant dict = PropertyList::read(file.read(kMaxMixesArchiveBytes + 1), &why);
        QVariantMap mixes;
        if (dict.typeId() != QMetaType::QVariantMap || !dict.toMap().contains(kMixes)) continue;
        if (!MixRectangle::validateMixes(dict.toMap().value(kMixes), &mixes, &why)) {
            OmLogNoFlood(kOmLogWarning, "archive '%s': %s\n", qPrintable(name), qPrintable(why));
            continue;
        }
        if (!panel.markUndo()) return false;
        if (!MixRectangle::configureWithDictionary(mixes)) continue;
        panel.rereadMixes();
        MixRectangle::saveToDisk(false);
        // Named, as every step is in the Edit menu.
        panel.addUndo(QStringLiteral("Restore From Archive"));
        restored = true;
    }
    if (!restored)
        OmLogNoFlood(kOmLogWarning, "Could not restore mixes from archive file %s\n", qPrintable(title));
    return restored;
}

KlSettingsArchives::Report KlSettingsArchives::restoreAllSettings(const QString& title, QWidget* view) {
    QString folder;
    const QStringList list = KlOutputsIFDEFs::getArchiveAllSettingsFiles(&folder, view);
    const QString root = KlOutputsIFDEFs::getRootPath(view);
    if (root.isEmpty()) return {};
    return restoreAllSettingsFrom(list.contains(title) ? folder : QString(), title, root);
}

KlSettingsArchives::Report KlSettingsArchives::restoreAllSettingsFrom(const QString& archiveFolder,
                                                                      const QString& title,
                                                                      const QString& root) {
    Report r;
    QString error;
    const QString src = QDir(archiveFolder).filePath(title);
    QString report;
    QTemporaryDir temporary;
    const QString copy = temporary.path() + '/' + QFileInfo(title).fileName();
    const QFileInfo source(src);
    const bool named = !archiveFolder.isEmpty() && !title.isEmpty() && !title.contains('/') &&
                       title != QLatin1String("..") && title != QLatin1String(".");
    if (!named || source.isSymLink() || !source.isDir())
        error = QStringLiteral("No archive folder named \"%1\".").arg(title);
    else if (!temporary.isValid())
        error = QStringLiteral("Cannot make a temporary folder: %1").arg(temporary.errorString());
    else if (withinLimits(src, &error))
        copyTree(src, copy, &error);

    if (error.isNull()) {
        const QStringList items =
            QDir(copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : items) {
            const QString from = copy + '/' + name;
            const QString dst = root + '/' + name;
            if (dst.endsWith(QLatin1String("/Media")) || dst.endsWith(QLatin1String("/Models"))) {
                QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
                while (error.isNull() && it.hasNext()) {
                    const QString file = it.next();
                    const QString target = dst + file.mid(from.size());
                    if (!target.endsWith(QLatin1String(".plist"))) continue;
                    if (replaceItem(file, target, &error)) report += '\n' + target;
                }
            } else if (dst.endsWith(QLatin1String("/PixelMapping")) || dst.endsWith(QLatin1String("/plugins")) ||
                       dst.endsWith(QLatin1String(".plist"))) {
                if (replaceItem(from, dst, &error)) report += '\n' + dst;
            } else {
                OmLogNoFlood(kOmLogWarning, "ignoring file restore '%s'\n", qPrintable(dst));
            }
            if (!error.isNull()) break;
        }
    }
    r.error = error;
    if (!error.isNull() && report.isEmpty()) {
        r.summary = QStringLiteral("Failed to Restore\n%1").arg(error);
        OmLogNoFlood(kOmLogWarning, "Could not restore ALL settings from archive %s\n", qPrintable(title));
        return r;
    }
    r.restored = !report.isEmpty();
    r.summary = QStringLiteral("Restored Files from Source Archive Folder:\n%1\n\nDestination Files:%2").arg(src, report);
    if (error.isNull())
        OmLogNoFlood(kOmLogInfo, "%s\n", qPrintable(r.summary));
    else
        OmLogNoFlood(kOmLogError, "Failed to Restore\n%s\n\n%s\n", qPrintable(error), qPrintable(r.summary));
    return r;
}
