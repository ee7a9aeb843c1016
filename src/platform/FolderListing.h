#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// What a folder holds, as a file panel shows it: each entry's name, whether
// it is a folder (what a link names), and a file's size and the date of its
// last change. A folder in it is told by the listing alone and never looked
// at (it may be where a share is mounted, which holds every look once it
// stops answering), so it has no date. Read where a share that stops
// answering may hold the reading (a worker), and handed to the main thread
// as plain values, so that showing them looks at nothing.
struct FolderEntry {
    QString name;
    bool isDir = false;
    qint64 size = -1;
    QDateTime modified;  // UTC
};

struct FolderListing {
    // The path names a folder (what a link names).
    bool isDir = false;
    // Why the folder's entries could not be read, in the operator's words;
    // empty when they were.
    QString failure;
    QList<FolderEntry> entries;
};

// Reads the folder `path`: every entry but "." and "..", hidden ones too, in
// no particular order. Blocks for as long as the file system does. Any
// thread.
FolderListing listFolder(const QString& path);
