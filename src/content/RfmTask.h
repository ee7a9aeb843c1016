#pragma once

#include "platform/FolderListing.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

// Operation codes of the remote file manager.
enum RfmAsyncOp : int32_t {
    kRfmOpNone = 0,
    kRfmOpWrite = 1,
    kRfmOpRead = 2,
    kRfmOpFileUrl = 3,  // local URL of a server content path, mounting its share
    kRfmOpFileInfo = 4,
    kRfmOpDirectory = 5,
    kRfmOpVolumesForServer = 6,
    kRfmOpHostForPath = 7,
    kRfmOpListing = 8,     // a folder's entries with their kinds, sizes and dates
    kRfmOpMakeFolder = 9,
    kRfmOpLast = kRfmOpMakeFolder,
};

// One operation of the remote file manager and its result. Made on the main
// thread, filled by one background worker, read back on the main thread after
// the worker handed it over; the manager's lock orders those steps.
class RfmTask {
public:
    static std::shared_ptr<RfmTask> task() { return std::make_shared<RfmTask>(); }

    int32_t readWriteCookie = 0;
    QString fileName;
    int32_t asyncOp = kRfmOpNone;
    QString error;    // empty: none
    // The operation ran out of memory (its error says so): the caller says
    // it, the manager only logs it.
    bool outOfMemory = false;
    QString warning;  // empty: none
    bool completed = false;
    QByteArray writeData;
    QByteArray asyncReadFileData;
    QString targetServerName;
    QString targetServerAddr;
    QString remotePath;
    bool doLocalMachine = false;
    QString bootVolumePath;
    QUrl asyncUrl;
    bool asyncFileExistsAtPath = false;
    bool asyncIsDir = false;
    // What the path names when it is no regular file ("a folder", "a FIFO",
    // "a device", ...); empty for a regular file or nothing.
    QString asyncFileKind;
    qint64 asyncFileSize = -1;
    // The path is a link (whether or not what it names is there), and what
    // it names may be read.
    bool asyncIsSymLink = false;
    bool asyncIsReadable = false;
    QDateTime asyncModDate;
    QDateTime asyncCreateDate;
    // The last change of the file's status: what stands for its making
    // where the file system keeps no creation time.
    QDateTime asyncChangeDate;
    QList<QUrl> asyncDirectoryUrls;
    // Code 8: what the folder holds.
    FolderListing asyncListing;
    // Code 9: why the folder was not made, in the operator's words; empty
    // when it was. Told as the operation's answer, not as its failure.
    QString asyncMakeFolderFailure;
    QList<QUrl> asyncVolumesForServer;
    QString asyncHostForPath;
    // A write: on its writer now, and given up by the operator meanwhile
    // (the manager's lock guards both).
    bool writing = false;
    bool givenUp = false;
    // A write that replaced its file: its place in the order of the writes
    // that did (RemoteFileManager::Shared::landings); 0 before.
    uint64_t landing = 0;
    // A write whose report (written, failed, given up) was made (main
    // thread only).
    bool reported = false;
};
