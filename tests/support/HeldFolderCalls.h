#pragma once

// A folder whose share has stopped answering, as the system calls meet it:
// every stat, statx, fstatat, access, faccessat, open, openat, opendir,
// realpath, pathconf, statvfs, readlink, mkdir and inotify_add_watch (a
// watch of it) of a path in it, from any thread and any library (Qt's file
// system model and its thread, the file manager's workers), waits until
// released, as the kernel holds a call on a hung mount. A call on the main
// thread is not held, since the test could then never release it: it is
// counted and named instead, for the test to fail on. Past `letGoAfterMs`
// a held call goes on all the same, so that a fault fails its case on time.
//
// The calls are caught in the test program itself: the definitions in
// HeldFolderCalls.cpp come before the C library's for every library the
// program loads. Until a folder is held they pass straight through. One
// folder at a time; made and released on the main thread.

#include <QString>
#include <QStringList>

class HeldFolderCalls {
public:
    // `calls`, when given, names the only calls held ("mkdir"): the others
    // pass, as on a share that still answers its looks. A call on the main
    // thread is named whichever it is.
    explicit HeldFolderCalls(const QString& folder, int letGoAfterMs = 20000,
                             const QStringList& calls = {});
    ~HeldFolderCalls();
    HeldFolderCalls(const HeldFolderCalls&) = delete;
    HeldFolderCalls& operator=(const HeldFolderCalls&) = delete;

    // The held calls go on, and later ones pass.
    void release();
    // How many calls were held on other threads so far.
    int held() const;
    // The calls that reached the folder on the main thread ("statx /path").
    QStringList onMainThread() const;
};
