#pragma once

#include "platform/BoundedRegularFile.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Where the processes of one instance lock (the running copy and the
// launches that deal with it) have windows that another must not cover: the
// copy's question to its operator, a launch's question or the window saying
// what it waits for. Each process keeps its claims in a file of its own in a
// folder beside the lock, written only when they change and removed with
// the object; the claims of a process that has ended are ignored and
// removed. A claim is a frame on the screen and the moment it was first
// made: a later window keeps clear of an earlier one, so that two windows
// never chase each other.
//
// The file is written on a thread of its own, the latest claims replacing
// any not yet written: a dialog opens without waiting for a slow runtime
// folder. A folder too full for the file's bytes still takes an empty
// entry, so the claims then stand in the entry's name ("<pid>@<x>_<y>_<w>_
// <h>_<since>+..."), and the windows of the processes keep apart all the
// same. Main thread only.
class VWindowClaims {
public:
    struct Claim {
        QRect frame;
        // Milliseconds since the epoch; 0 for a claim every window keeps
        // clear of (the copy's question).
        qint64 since = 0;
    };

    // The claims beside the lock or its socket at `lockOrSocketPath`
    // ("<folder>/<name>.lock" gives "<folder>/<name>.windows").
    explicit VWindowClaims(const QString& lockOrSocketPath);
    ~VWindowClaims();
    VWindowClaims(const VWindowClaims&) = delete;
    VWindowClaims& operator=(const VWindowClaims&) = delete;

    // This process's claims, replacing those it made before; none removes
    // its file. Returns at once.
    void setClaims(const QList<Claim>& claims);
    // Waits up to `ms` until the claims made so far are written (or found
    // unwritable, which the log says); true once they are.
    bool waitUntilWritten(int ms) const;
    // The claims of every other process that still runs. A file that is
    // not a regular one (after following links), or is longer than a claims
    // file can be, counts as none, with a line in the log.
    QList<Claim> others() const;
    const QString& folder() const { return folder_; }

    // The folder of the claims beside `lockOrSocketPath`.
    static QString folderFor(const QString& lockOrSocketPath);
    // What stands where that folder goes and is no folder (a file, a FIFO,
    // a link), on which no claim could be made, is moved aside unread as
    // "<folder>.bad"; what became of it, for the start-up to say. None
    // when a folder or nothing stands there. Any thread.
    static std::optional<SetAsideFile> setAsideWhatIsNoFolder(const QString& lockOrSocketPath);

    // Where `frame` can stand on `area` clear of every one of `obstacles`:
    // where it is when it covers none; else beside one of them (below,
    // above, right, left), else the clear place nearest to it. Null when no
    // place on `area` is clear.
    static std::optional<QPoint> clearPlace(const QRect& frame, const QList<QRect>& obstacles,
                                            const QRect& area);

private:
    struct Writer;

    QString folder_;
    QString file_;
    QList<Claim> mine_;
    std::shared_ptr<Writer> writer_;
    // The files of others already said to be no claims files.
    mutable QSet<QString> refused_;
};
