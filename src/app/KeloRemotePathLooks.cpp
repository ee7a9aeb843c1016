#include "app/KeloRemotePathLooks.h"

#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "content/SimpleRemoteDelegate.h"
#include "hud/windows/HUDWindowServices.h"

#include <QApplication>
#include <QWidget>

namespace {

// A widget the overlay can point at: one inside a window (a window itself
// cannot carry it), else the one with the keyboard in the window that has
// it, else in the main window.
QWidget* overlayView(QWidget* view) {
    const auto inside = [](QWidget* window) -> QWidget* {
        if (!window) return nullptr;
        if (QWidget* focus = window->focusWidget(); focus && focus != window) return focus;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow()) return child;
        return nullptr;
    };
    if (view && view->window() != view) return view;
    if (QWidget* found = inside(view)) return found;
    if (QWidget* found = inside(QApplication::activeModalWidget())) return found;
    return inside(HUDWindowServices::shared().klWindow());
}

}  // namespace

KeloRemotePathLooks::KeloRemotePathLooks() = default;
KeloRemotePathLooks::~KeloRemotePathLooks() = default;

std::optional<KeloPathLooks::Look> KeloRemotePathLooks::look(QWidget* view, const QString& path,
                                                             bool* canceled) {
    SimpleRemoteDelegate* free = nullptr;
    for (const auto& delegate : delegates_)
        if (!delegate->remoteFileManager()->waiting()) free = delegate.get();
    if (!free)
        free = delegates_.emplace_back(std::make_unique<SimpleRemoteDelegate>(nullptr)).get();
    free->setView(overlayView(view));
    bool gaveUp = false;
    const std::shared_ptr<const RfmTask> task =
        free->remoteFileManager()->fileInfoAtPath(path, &gaveUp);
    if (canceled) *canceled = gaveUp;
    if (!task) return std::nullopt;
    return Look{task->asyncFileExistsAtPath, task->asyncIsDir};
}
