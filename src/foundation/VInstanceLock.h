#pragma once

#include "platform/BoundedRegularFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// The lock that keeps one copy of the program running for a user and a
// runtime folder: a small regular file of the user's own, opened without
// following a link and without blocking, held with flock(2) for the life of
// the process and holding its process id.
//
// Whatever else stands at the path (a folder, a FIFO, a device, a link, a
// file of another user or with another name, one longer than a lock or
// holding no process id) is no lock of this program's: it is set aside by a
// rename as "<path>.bad", unopened (a file holding no process id is read,
// within the lock's size), and the lock is made anew with O_CREAT|O_EXCL.
// Launches racing each other end with one holder: a lock is only ever
// taken through flock on a file still standing at the path, and what is set
// aside is renamed only while the runtime folder is held locked by the one
// setting it aside, after it has looked again that the same thing still
// stands there; a lock of this program's is never renamed.
//
// When no lock can be had (a read-only or full runtime folder, something
// there that cannot be set aside) problem() says why. Main thread: it may
// wait briefly for another launch that sets something aside.
class VInstanceLock {
public:
    enum class State {
        Held,           // by this process
        HeldByAnother,  // another process holds it
        NotTaken,       // no lock could be had; problem() says why
    };
    // A process id in decimal and a newline; anything longer is no lock.
    static constexpr qint64 kMaxBytes = 64;

    explicit VInstanceLock(const QString& path);
    ~VInstanceLock();
    VInstanceLock(const VInstanceLock&) = delete;
    VInstanceLock& operator=(const VInstanceLock&) = delete;

    const QString& path() const { return path_; }
    // Takes the lock unless this process holds it already.
    State take();
    State state() const { return state_; }
    // Why the lock could not be had, for the operator: "its instance lock
    // <path> could not be made (Read-only file system)".
    const QString& problem() const { return problem_; }
    // What was found at the path and set aside since the last call.
    QList<SetAsideFile> takeSetAside();

    // The process id a lock's `contents` hold; 0 when they hold none.
    static pid_t ownerOf(const QByteArray& contents);
    // The same for the lock at `path`, read only when it is a short plain
    // file: a FIFO there would hold the launch that looks for good.
    static pid_t ownerAt(const QString& path);

private:
    enum class Step { Done, Again };
    Step lockAndClaim(int fd, const struct stat& opened);
    // Sets aside what `seen` describes, found at the path for `why`;
    // Again once it is gone from there, Done (NotTaken) when it stays.
    Step setAside(const struct stat& seen, const QString& why);
    State notTaken(const QString& problem);

    QString path_;
    int fd_ = -1;
    State state_ = State::NotTaken;
    QString problem_;
    QList<SetAsideFile> setAside_;
};
