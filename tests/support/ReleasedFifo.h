#pragma once

// A FIFO where the program expects a file of its own, nothing ever writing
// to it: code that opens it to read waits for good. Past `releaseAfterMs`
// the FIFO is opened for writing and closed again, which lets such a
// reader go (it reads nothing), so that a fault fails its case on time
// instead of holding it until the suite's limit; released() tells that it
// had to.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class ReleasedFifo {
public:
    explicit ReleasedFifo(const QString& path, int releaseAfterMs = 5000)
        : path_(QFile::encodeName(path)),
          made_(::mkfifo(path_.constData(), 0600) == 0),
          watch_([this, releaseAfterMs] {
              const auto start = std::chrono::steady_clock::now();
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(releaseAfterMs))
                      continue;
                  // Fails at once while no reader waits; a file the program
                  // wrote in its place since is left alone.
                  const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd < 0) continue;
                  struct stat st {};
                  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) released_ = true;
                  ::close(fd);
              }
          }) {}
    ~ReleasedFifo() {
        stop_ = true;
        watch_.join();
    }
    ReleasedFifo(const ReleasedFifo&) = delete;
    ReleasedFifo& operator=(const ReleasedFifo&) = delete;

    bool made() const { return made_; }
    bool released() const { return released_; }

private:
    const QByteArray path_;
    const bool made_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> released_{false};
    std::thread watch_;
};
