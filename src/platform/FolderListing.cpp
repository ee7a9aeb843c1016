#include "platform/FolderListing.h"

#include "platform/AtomicFileWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <cerrno>

FolderListing listFolder(const QString& path) {
    FolderListing listing;
    const QFileInfo folder(path);
    listing.isDir = folder.isDir();
    if (!listing.isDir) return listing;
    // Opened once first: a folder that may not be read says why, where
    // Qt's listing would only come back empty.
    if (DIR* dir = ::opendir(QFile::encodeName(path).constData())) {
        ::closedir(dir);
    } else {
        listing.failure = AtomicFileWriter::reasonFor(errno);
        return listing;
    }
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        FolderEntry entry;
        entry.name = info.fileName();
        entry.isDir = info.isDir();
        if (!entry.isDir) entry.size = info.size();
        entry.modified = info.lastModified().toUTC();
        listing.entries.append(std::move(entry));
    }
    return listing;
}
