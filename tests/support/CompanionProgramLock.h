#pragma once

// Taken by every test that starts a program named as the companion, or that
// counts on none running: the program finds it by its name among all the
// machine's processes, and the suite runs its cases side by side in
// processes of their own. Held until the object goes.

#include <QByteArray>
#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class CompanionProgramLock {
public:
    CompanionProgramLock()
        : fd_(::open(QDir::temp().filePath(QStringLiteral("kelo-tests-companion.lock")).toLocal8Bit().constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
    }
    ~CompanionProgramLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    CompanionProgramLock(const CompanionProgramLock&) = delete;
    CompanionProgramLock& operator=(const CompanionProgramLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};
