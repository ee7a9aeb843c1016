#pragma once

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Standard output, where the log and the console lines go, for the span of
// one check; or standard error (`fd`), where the system log's lines go.
class LogCapture {
public:
    explicit LogCapture(int fd = STDOUT_FILENO) : fd_(fd) {
        file_.open();
        std::fflush(nullptr);
        saved_ = dup(fd_);
        dup2(file_.handle(), fd_);
    }
    ~LogCapture() { text(); }
    QByteArray text() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
        file_.seek(0);
        return file_.readAll();
    }

private:
    QTemporaryFile file_;
    const int fd_;
    int saved_ = -1;
};
