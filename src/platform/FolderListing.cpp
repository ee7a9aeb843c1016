#include "platform/FolderListing.h"

#include "platform/AtomicFileWriter.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

QDateTime modifiedOf(const struct stat& st) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

}  // namespace

FolderListing listFolder(const QString& path) {
    FolderListing listing;
    const QByteArray name = QFile::encodeName(path);
    struct stat folder {};
    if (::stat(name.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return listing;
    listing.isDir = true;
    DIR* dir = ::opendir(name.constData());
    if (!dir) {
        listing.failure = AtomicFileWriter::reasonFor(errno);
        return listing;
    }
    const int fd = ::dirfd(dir);
    while (const dirent* found = ::readdir(dir)) {
        if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
        FolderEntry entry;
        entry.name = QFile::decodeName(found->d_name);
        // A folder is told by the listing itself and not looked at: it may
        // be where a share is mounted, and a share that stopped answering
        // holds every look at it. A file is looked at for its size and
        // date, from the folder being listed; what a link names, for what
        // it is.
        if (found->d_type == DT_DIR) {
            entry.isDir = true;
        } else {
            struct stat st {};
            if (::fstatat(fd, found->d_name, &st, 0) == 0) {
                entry.isDir = S_ISDIR(st.st_mode);
                if (!entry.isDir) entry.size = qint64(st.st_size);
                entry.modified = modifiedOf(st);
            }
        }
        listing.entries.append(std::move(entry));
    }
    ::closedir(dir);
    return listing;
}
