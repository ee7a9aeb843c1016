#pragma once

#include <QString>
#include <QStringList>

// Shows files of the Pixel Map tab in the file manager. A path that is gone
// (a file renamed on the server, a volume unmounted) is shown by the nearest
// folder above it that still exists. Main thread only.
class PmFileReveal {
public:
    // False, with a warning in the log, when nothing on the path exists; also
    // false at once while another reveal runs.
    static bool reveal(const QString& path);
    // All the files when the first exists, else the first one's folder (or
    // the nearest above it); false for an empty list.
    static bool revealAll(const QStringList& paths);
};
