/*
 * Runs each file system look (a stat, a listing, a mkdir) on a background thread and hands its
 * result back as an ordinary return value. look(), list() and makeFolder() share one pattern: the
 * work fills a heap object it co-owns, waitOnOwnThread() spins a nested event loop until the work
 * ends or Cancel is clicked, and the object is read only when the wait reports success. Since
 * events keep running during the wait, a caller's widgets can change or go away before the call
 * returns.
 */
#include "hud/windows/KeloPathLooks.h"

#include "hud/views/OverlayView.h"
#include "hud/windows/HUDWindowServices.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BackgroundWork.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

// Runs `work` on a thread of its own while the main thread's events run,
// until it ends or the operator gives it up: past
// KeloPathLooks::kDefaultWaitMs an overlay over `view` offers Cancel. False
// when it was given up (the work is left to end on its own, and whatever it
// fills is dropped).
bool waitOnOwnThread(QWidget* view, std::function<void()> work) {
    // Shared between the waiting call and the completion callback, which may run after the call
    // has returned. By then `loop` reads null, so a late end touches no dead event loop.
    struct Wait {
        bool ended = false;
        bool finished = false;
        QPointer<QEventLoop> loop;
    };
    auto wait = std::make_shared<Wait>();
    const std::shared_ptr<BackgroundWork> job =
        BackgroundWork::start([work = std::move(work)](BackgroundWork&) { work(); },
                              [wait](BackgroundWork::Outcome outcome, const QString&) {
                                  wait->ended = true;
                                  wait->finished = outcome == BackgroundWork::Outcome::Finished;
                                  if (wait->loop) wait->loop->quit();
                              },
                              BackgroundWork::Thread::Own);
    // Work that has already ended found no loop to quit; entering one now would leave nothing but
    // Cancel to end it.
    if (!wait->ended) {
        QEventLoop loop;
        wait->loop = &loop;
        // The view may be destroyed while the loop runs; the pointer then reads null and
        // overlayView() looks for another widget.
        QPointer<QWidget> at = view;
        QPointer<OverlayView> overlay;
        QTimer due;
        due.setSingleShot(true);
        QObject::connect(&due, &QTimer::timeout, &loop, [&] {
            overlay = OverlayView::addOverlayViewWithTitle(KeloPathLooks::waitingText(),
                                                           KeloPathLooks::overlayView(at));
            if (overlay)
                overlay->addButtonWithTitle(QStringLiteral("Cancel"), 0, [wait](HUDButton*) {
                    // Quits without setting `ended`, which is how the code after the loop tells
                    // giving up from completion.
                    if (wait->loop) wait->loop->quit();
                });
        });
        due.start(KeloPathLooks::kDefaultWaitMs);
        loop.exec();
        if (overlay) overlay->dismiss();
    }
    if (!wait->ended) job->cancel();
    return wait->finished;
}

}  // namespace

QString KeloPathLooks::waitingText() {
    return QStringLiteral(
        "Waiting to retrieve file/folder...\t\t\t\t\t\n\nFile system read is taking a long time");
}

QWidget* KeloPathLooks::overlayView(QWidget* view) {
    const auto inside = [](QWidget* window) -> QWidget* {
        if (!window) return nullptr;
        // A window can be its own focus widget, yet the overlay needs something inside it.
        if (QWidget* focus = window->focusWidget(); focus && focus != window) return focus;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow()) return child;
        return nullptr;
    };
    if (view && view->window() != view) return view;
    if (QWidget* found = inside(view)) return found;
    if (QWidget* found = inside(QApplication::activeModalWidget())) return found;
    if (QWidget* found = inside(QApplication::activeWindow())) return found;
    return inside(HUDWindowServices::shared().klWindow());
}

std::optional<KeloPathLooks::Look> KeloPathLooks::look(QWidget* view, const QString& path,
                                                       bool* canceled) {
    // Owned jointly with the lambda: abandoned work still writes into live memory after this call
    // has returned.
    auto found = std::make_shared<Look>();
    const bool answered = waitOnOwnThread(view, [found, path] {
        const QFileInfo info(path);
        found->exists = info.exists();
        found->isDir = info.isDir();
    });
    if (canceled) *canceled = !answered;
    if (!answered) return std::nullopt;
    return *found;
}

std::optional<FolderListing> KeloPathLooks::list(QWidget* view, const QString& path,
                                                 bool* canceled) {
    auto listing = std::make_shared<FolderListing>();
    const bool answered = waitOnOwnThread(view, [listing, path] { *listing = listFolder(path); });
    if (canceled) *canceled = !answered;
    if (!answered) return std::nullopt;
    return *listing;
}

bool KeloPathLooks::makeFolder(QWidget* view, const QString& path, QString* error, bool* canceled) {
    auto failure = std::make_shared<int>(0);
    const bool answered = waitOnOwnThread(view, [failure, name = QFile::encodeName(path)] {
        // errno belongs to the thread that made the call, so it is saved here, before the main
        // thread resumes. A folder that already exists counts as a failure (EEXIST).
        if (::mkdir(name.constData(), 0777) != 0) *failure = errno;
    });
    if (canceled) *canceled = !answered;
    if (!answered) return false;
    if (*failure != 0 && error) *error = AtomicFileWriter::reasonFor(*failure);
    return *failure == 0;
}
