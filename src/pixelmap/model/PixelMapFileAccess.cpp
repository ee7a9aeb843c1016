/*
 * Local-disk access that keeps no state between calls. A read passes checks of existence, kind and
 * size before the file is opened, and each refusal puts its reason in `error`. A write is handed
 * whole to AtomicFileWriter, then answered with the same UTC date lookup that later change checks
 * use, so the two dates compare directly. No call here waits on an operator, so `canceled` is only
 * ever cleared.
 */
#include "pixelmap/model/PixelMapFileAccess.h"

#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> PixelMapFileAccess::read(const QString& path, bool* fileNotFound,
                                                   bool* canceled, QString* error) {
    if (fileNotFound) *fileNotFound = false;
    if (canceled) *canceled = false;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (fileNotFound) *fileNotFound = true;
        if (error) *error = QStringLiteral("file not found %1").arg(path);
        return std::nullopt;
    }
    // Comes before open(), which on a named pipe, for example, can block until the other end
    // appears.
    if (const QString kind = nonRegularFileKind(path); !kind.isEmpty()) {
        if (error) *error = QStringLiteral("'%1' is %2, not a pixel map file").arg(path, kind);
        return std::nullopt;
    }
    if (info.size() > kMaxFileSize) {
        if (error)
            *error = QStringLiteral("'%1' holds %2 MB, more than the %3 MB a pixel map file may hold.")
                         .arg(path, QString::number(double(info.size()) / (1 << 20), 'f', 1))
                         .arg(kMaxFileSize >> 20);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read '%1': %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The file may have grown since its size was looked at: asking for one byte over the bound
    // caps the memory and still exposes a file that is too long.
    QByteArray data = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || data.size() > kMaxFileSize) {
        if (error) *error = QStringLiteral("cannot read '%1': %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // An empty file gives an empty array, not nothing.
    return data;
}

std::optional<QDateTime> PixelMapFileAccess::write(const QByteArray& data, const QString& path,
                                                   QString* error) {
    QString reason;
    if (!AtomicFileWriter::writeFile(path, data, &reason)) {
        if (error) *error = QStringLiteral("cannot write '%1': %2").arg(path, reason);
        return std::nullopt;
    }
    // If the file has vanished again by now, this holds an invalid date, which still counts as
    // written.
    return fileDate(path);
}

QDateTime PixelMapFileAccess::fileDate(const QString& path, bool* canceled) {
    if (canceled) *canceled = false;
    const QFileInfo info(path);
    if (!info.exists()) return {};
    return info.lastModified().toUTC();
}

bool PixelMapFileAccess::exists(const QString& path, bool* isDir, bool* canceled) {
    if (canceled) *canceled = false;
    const QFileInfo info(path);
    if (isDir) *isDir = info.isDir();
    return info.exists();
}

std::optional<PixelMapFileAccess::FileInfo> PixelMapFileAccess::info(const QString& path, bool* canceled) {
    if (canceled) *canceled = false;
    const QFileInfo look(path);
    FileInfo out;
    out.exists = look.exists();
    out.isDir = look.isDir();
    out.isSymLink = look.isSymLink();
    out.readable = look.isReadable();
    // A link whose target is missing has `exists` false but `isSymLink` true, and both dates stay
    // invalid.
    if (out.exists) {
        out.created = look.birthTime().isValid() ? look.birthTime().toUTC() : look.metadataChangeTime().toUTC();
        out.modified = look.lastModified().toUTC();
    }
    return out;
}

std::optional<QStringList> PixelMapFileAccess::entries(const QString& path, bool* canceled) {
    if (canceled) *canceled = false;
    const QDir dir(path);
    if (!dir.exists()) return std::nullopt;
    // An empty folder gives an empty list, unlike a missing one; System also keeps broken links.
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
