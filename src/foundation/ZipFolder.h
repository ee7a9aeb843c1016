#pragma once

#include <QString>

// A zip archive of a folder's files, each named by its path relative to the
// folder; what a crash report is sent as.
class ZipFolder {
public:
    // Writes the archive atomically: false (and no file, or the old one as
    // it was) when a file cannot be read, one is over 256 MB, the archive
    // would pass the format's 32-bit limits, or it cannot be written;
    // `reason` (when given) then says which.
    static bool write(const QString& folder, const QString& zipPath, QString* reason = nullptr);
};
