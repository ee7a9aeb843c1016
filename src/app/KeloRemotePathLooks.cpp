/*
 * Answers path questions by borrowing an idle manager for each call and copying the finished
 * task's fields into a plain result. The pool of delegates grows only when all of them are
 * waiting, and it is kept for reuse until this object goes.
 */
#include "app/KeloRemotePathLooks.h"

#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "content/SimpleRemoteDelegate.h"

KeloRemotePathLooks::KeloRemotePathLooks() = default;
KeloRemotePathLooks::~KeloRemotePathLooks() = default;

RemoteFileManager* KeloRemotePathLooks::freeManager(QWidget* view) {
    SimpleRemoteDelegate* free = nullptr;
    // The last idle delegate wins; which one does not matter. With two delegates both waiting, a
    // third is added.
    for (const auto& delegate : delegates_)
        if (!delegate->remoteFileManager()->waiting()) free = delegate.get();
    if (!free)
        free = delegates_.emplace_back(std::make_unique<SimpleRemoteDelegate>(nullptr)).get();
    // Set on every call, since a reused manager may still point at an earlier caller's view.
    free->setView(overlayView(view));
    return free->remoteFileManager();
}

std::optional<KeloPathLooks::Look> KeloRemotePathLooks::look(QWidget* view, const QString& path,
                                                             bool* canceled) {
    bool gaveUp = false;
    const std::shared_ptr<const RfmTask> task = freeManager(view)->fileInfoAtPath(path, &gaveUp);
    // Written before the null check, so a caller that gets no result can still tell whether the
    // operation was canceled.
    if (canceled) *canceled = gaveUp;
    if (!task) return std::nullopt;
    return Look{task->asyncFileExistsAtPath, task->asyncIsDir};
}

std::optional<FolderListing> KeloRemotePathLooks::list(QWidget* view, const QString& path,
                                                       bool* canceled) {
    bool gaveUp = false;
    const std::shared_ptr<const RfmTask> task =
        freeManager(view)->folderListingAtPath(path, &gaveUp);
    if (canceled) *canceled = gaveUp;
    if (!task) return std::nullopt;
    return task->asyncListing;
}

bool KeloRemotePathLooks::makeFolder(QWidget* view, const QString& path, QString* error,
                                     bool* canceled) {
    return freeManager(view)->makeFolderAtPath(path, error, canceled);
}
