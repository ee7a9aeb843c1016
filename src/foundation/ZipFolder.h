#pragma once

#include <QString>
#include <QStringList>

// A zip archive of a folder's files, each named by its path relative to the
// folder; what a crash report is sent as.
class ZipFolder {
public:
    // Writes the archive atomically: false (and no file, or the old one as
    // it was) when a file cannot be read, one is over 256 MB, the archive
    // would pass the format's 32-bit limits, or it cannot be written;
    // `reason` (when given) then says which. The files named in `leaveOut`
    // (relative to the folder) are not taken.
    static bool write(const QString& folder, const QString& zipPath, QString* reason = nullptr,
                      const QStringList& leaveOut = {});
};
