#include "pixelmap/model/PmFolderWatch.h"
#include "platform/TestHook.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThread>

#include <memory>

namespace {

TestHook<void(const QString&)> watchLook;

// One thread for every document's watch. Deliberately leaked: a look held
// by a share that hangs may never return, and nothing may wait for it.
QThread* folderWatchThread() {
    static QThread* thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("PmFolderWatch"));
        t->start();
        return t;
    }();
    return thread;
}

}  // namespace

// The watch thread's side: its own file-system watch and the looks.
class PmFolderWatcher : public QObject {
public:
    explicit PmFolderWatcher(QPointer<PmFolderWatch> owner) : owner_(std::move(owner)) {}

    void watch(uint64_t generation, const QString& file) {
        stop(generation);
        if (!fs_) {
            fs_ = std::make_unique<QFileSystemWatcher>();
            connect(fs_.get(), &QFileSystemWatcher::directoryChanged, this, &PmFolderWatcher::onPath);
            connect(fs_.get(), &QFileSystemWatcher::fileChanged, this, &PmFolderWatcher::onPath);
        }
        file_ = file;
        folder_ = QFileInfo(file).absolutePath();
        // The folder reports files replaced or removed; the file itself
        // reports writes made in place. A watch follows a folder that is
        // renamed and says nothing of it: the folders above it report that,
        // as the folder's own watch reports the file's.
        QStringList paths{folder_};
        for (QString above = folder_; above.size() > 1;) {
            above = QFileInfo(above).path();
            paths << above;
        }
        watchLook(file_);
        if (QFileInfo::exists(file_)) paths << file_;
        watchLook(folder_);
        fs_->addPaths(paths);
    }

    void stop(uint64_t generation) {
        generation_ = generation;
        if (!fs_) return;
        const QStringList watched = fs_->files() + fs_->directories();
        if (!watched.isEmpty()) fs_->removePaths(watched);
    }

private:
    void onPath(const QString& path) {
        if (path != file_ && path != folder_) {
            // A folder above: only the document's folder going away matters.
            watchLook(folder_);
            if (!QFileInfo(folder_).isDir()) post(file_);
            return;
        }
        // A file replaced by rename loses its watch; watch the new one.
        watchLook(file_);
        if (QFileInfo::exists(file_) && !fs_->files().contains(file_)) fs_->addPath(file_);
        post(path);
    }

    void post(const QString& path) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [owner = owner_, generation = generation_, path] {
                if (owner) owner->deliver(generation, path);
            },
            Qt::QueuedConnection);
    }

    QPointer<PmFolderWatch> owner_;  // read on the main thread only
    std::unique_ptr<QFileSystemWatcher> fs_;
    QString file_;
    QString folder_;
    uint64_t generation_ = 0;
};

PmFolderWatch::PmFolderWatch(QObject* parent) : QObject(parent), watcher_(new PmFolderWatcher(QPointer<PmFolderWatch>(this))) {
    watcher_->moveToThread(folderWatchThread());
}

PmFolderWatch::~PmFolderWatch() {
    // Its watch ends on its own thread, once that thread is free.
    watcher_->deleteLater();
}

void PmFolderWatch::watch(const QString& file) {
    active_ = true;
    QMetaObject::invokeMethod(
        watcher_, [watcher = watcher_, generation = ++generation_, file] { watcher->watch(generation, file); },
        Qt::QueuedConnection);
}

void PmFolderWatch::stop() {
    active_ = false;
    QMetaObject::invokeMethod(
        watcher_, [watcher = watcher_, generation = ++generation_] { watcher->stop(generation); },
        Qt::QueuedConnection);
}

void PmFolderWatch::deliver(uint64_t generation, const QString& path) {
    // Seen by a watch stopped or replaced since: our own save, or a file
    // no longer the document.
    if (active_ && generation == generation_) emit changed(path);
}

void PmFolderWatch::setLookForTests(std::function<void(const QString&)> hook) {
    watchLook.set(std::move(hook));
}
