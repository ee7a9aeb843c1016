#pragma once

#include "platform/InstalledInterface.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// How the pixel-map document reaches its bytes. The documents often live on a
// server's mounted volume, where the remote file manager does the work with
// its time-outs, overlay and Cancel; the composition root installs that. The
// default bodies work on local files. Main thread only, but for write().
class PixelMapFileAccess : public InstalledInterface<PixelMapFileAccess> {
public:
    // The largest document or import file read: a pixel map's own bound
    // (kMaxPmapInflatedSize); its CSV forms are smaller still.
    static constexpr qint64 kMaxFileSize = qint64(256) << 20;

    // What one look at a path found.
    struct FileInfo {
        bool exists = false;  // what a link names is there
        bool isDir = false;
        bool isSymLink = false;
        bool readable = false;
        // When it was made, else when its status last changed; invalid when
        // neither is known.
        QDateTime created;
        QDateTime modified;
    };

    virtual ~PixelMapFileAccess() = default;

    // The file's bytes; nothing with `fileNotFound` set when it is missing,
    // with `canceled` set when the operator gave up, else with `error` filled.
    virtual std::optional<QByteArray> read(const QString& path, bool* fileNotFound, bool* canceled,
                                           QString* error);
    // Writes the bytes so that an interrupted or failed write leaves the
    // previous file whole (written aside, then renamed over it). Answers the
    // file's new modification date, or nothing with `error` filled.
    virtual std::optional<QDateTime> write(const QByteArray& data, const QString& path,
                                           QString* error);
    // Whether write() may run on the document's writer thread; the default
    // bodies may.
    virtual bool writesOffMainThread() { return true; }
    // The file's modification date; an invalid date when it is gone, or
    // when the operator gave up asking (`canceled`).
    virtual QDateTime fileDate(const QString& path, bool* canceled = nullptr);
    // Whether the path exists (and is a folder); false with `canceled` set
    // when the operator gave up asking.
    virtual bool exists(const QString& path, bool* isDir = nullptr, bool* canceled = nullptr);
    // One look at the path, a link's target and the link itself; nothing
    // with `canceled` set when the operator gave up asking.
    virtual std::optional<FileInfo> info(const QString& path, bool* canceled = nullptr);
    // The names of a folder's entries, hidden ones too, by name; nothing
    // when it cannot be listed or the operator gave up (`canceled`).
    virtual std::optional<QStringList> entries(const QString& path, bool* canceled = nullptr);
    // The modification date the last read of `path` found, without asking
    // again; an invalid date when the last file looked at was another.
    virtual QDateTime lastKnownModDate(const QString& path) { return fileDate(path); }
};
