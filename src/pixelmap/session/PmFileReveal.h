#pragma once

#include <QString>
#include <QStringList>

// Shows files of the Pixel Map tab in the file manager. A path that is gone
// (a file renamed on the server, a volume unmounted) is shown by the nearest
// folder above it that still exists; nothing on the path is said in the log.
// The paths are looked at off the main thread, and shown when the look ends.
// Main thread only.
class PmFileReveal {
public:
    // False at once while another reveal still looks; true once the look
    // has begun.
    static bool reveal(const QString& path);
    // All the files when the first exists, else the first one's folder (or
    // the nearest above it); false for an empty list.
    static bool revealAll(const QStringList& paths);
    // True from a reveal until what it found has been shown (or said).
    static bool isLooking();
};
