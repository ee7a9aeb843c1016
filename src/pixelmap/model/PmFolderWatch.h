#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class PmFolderWatcher;

// The watch of a document's file, its folder and the folders above it for
// changes others make. The watch, and every look it takes at those paths
// (whether the file is there, whether the folder still is), runs on a thread
// of its own: the document often lies on a server's share, and a share that
// stops answering after its listing holds that thread, never the window.
// What it saw reaches `changed` on the main thread; nothing of a watch that
// was stopped or replaced meanwhile does. Main thread only, but for the
// test hook.
class PmFolderWatch : public QObject {
    Q_OBJECT

public:
    explicit PmFolderWatch(QObject* parent = nullptr);
    ~PmFolderWatch() override;
    PmFolderWatch(const PmFolderWatch&) = delete;
    PmFolderWatch& operator=(const PmFolderWatch&) = delete;

    // Watches `file` afresh; an earlier watch ends.
    void watch(const QString& file);
    void stop();

    // Runs before each look the watch takes at a path, on the thread that
    // takes it (any thread); tests hold it there as a share that hangs.
    static void setLookForTests(std::function<void(const QString& path)> hook);

signals:
    // The file or its folder changed (the path that did), or the folder
    // went away with a folder above it (the file's path).
    void changed(const QString& path);

private:
    friend class PmFolderWatcher;
    void deliver(uint64_t generation, const QString& path);

    PmFolderWatcher* watcher_;  // lives on the watch thread, which deletes it
    uint64_t generation_ = 0;
    bool active_ = false;
};
