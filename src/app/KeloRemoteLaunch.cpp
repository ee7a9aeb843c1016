// The controller as the application's delegate: what happens once the
// program has started, and when it loses or regains the active state.
#include "app/KeloRemote.h"

#include "app/AppConstants.h"
#include "app/KeloOpenFileHandOver.h"
#include "foundation/InternetVersionCheck.h"
#include "foundation/OmLog.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/WindowUtilities.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// A window shown again can run code that closes another one: each is
// looked at only while it lives.
template <typename Call>
void forEachThemedWindow(Call call) {
    for (const QPointer<QWidget>& widget : guardedTopLevelWidgets())
        if (auto* window = qobject_cast<HUDThemeKeloWindow*>(widget.data())) call(window);
}

// The window of a launch that waits for the running copy, and whether its
// operator chose to stop waiting.
QPointer<QProgressDialog> gWaiting;
bool gStopped = false;

// Moves `window` off `keepClear` (the running copy's question) when it
// covers it: below, above, right or left of it, on the screen; without
// room anywhere it goes under the other windows.
void keepClearOf(QWidget* window, const QRect& keepClear) {
    const QRect frame = window->frameGeometry();
    if (keepClear.isEmpty() || !frame.intersects(keepClear)) return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    constexpr int kGap = 8;
    const int x = std::clamp(keepClear.center().x() - frame.width() / 2, area.left(),
                             std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(keepClear.center().y() - frame.height() / 2, area.top(),
                             std::max(area.top(), area.bottom() + 1 - frame.height()));
    for (const QPoint at : {QPoint(x, keepClear.bottom() + 1 + kGap),
                            QPoint(x, keepClear.top() - kGap - frame.height()),
                            QPoint(keepClear.right() + 1 + kGap, y),
                            QPoint(keepClear.left() - kGap - frame.width(), y)}) {
        const QRect placed(at, frame.size());
        if (area.contains(placed)) {
            // A window's position is that of its frame.
            window->move(at);
            return;
        }
    }
    window->lower();
}

// A launch has no window of its own up: what it says comes up on top and
// active, not under the windows of a copy that starts meanwhile.
std::unique_ptr<KeloAlert> alertFor(const VTaskAlert& alert, QWidget* mainWindow) {
    const bool launch = !mainWindow || !mainWindow->isVisible();
    auto box = std::make_unique<KeloAlert>(alert.critical ? KeloAlert::kCritical : KeloAlert::kWarning,
                                           alert.title, alert.text, alert.buttons,
                                           launch ? nullptr : mainWindow);
    if (launch) {
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        KeloAlert* shown = box.get();
        QTimer::singleShot(0, shown, [shown] {
            shown->raise();
            shown->activateWindow();
        });
    }
    return box;
}

}  // namespace

void KeloRemote::applicationDidFinishLaunching(const QString& bundlePath) {
    OmLogNoFlood(kOmLogInfo, "writing last_launch_path %s\n", qPrintable(bundlePath));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kLastLaunchPathKey, bundlePath);
    defaults.synchronize();
    InternetVersionCheck::instance()->internetVersionCheck();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Inactive, hidden and suspended are all "not active": only the
        // change between active and not is told.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, window_.get(),
                         [this, active = app->applicationState() == Qt::ApplicationActive](
                             Qt::ApplicationState state) mutable {
                             if ((state == Qt::ApplicationActive) == active) return;
                             active = !active;
                             if (active)
                                 applicationWillBecomeActive();
                             else
                                 applicationDidResignActive();
                         });
    }
}

void KeloRemote::applicationDidResignActive() {
    forEachThemedWindow([](HUDThemeKeloWindow* window) { window->appDeactivating(); });
}

void KeloRemote::applicationWillBecomeActive() {
    forEachThemedWindow([](HUDThemeKeloWindow* window) { window->appActivating(); });
}

int KeloRemote::runAlert(const VTaskAlert& alert) {
    return alertFor(alert, window_.get())->runModal();
}

int KeloRemote::runAlertWhile(const VTaskAlert& alert, const std::function<bool()>& stands) {
    const std::unique_ptr<KeloAlert> box = alertFor(alert, window_.get());
    // A question that no longer stands closes, rather than waiting unseen.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, box.get(), [&] {
        if (!stands()) box->done(-1);
    });
    poll.start(250);
    const int chosen = box->runModal();
    return stands() ? chosen : -1;
}

VTaskManagerUI::OtherCopyQuit KeloRemote::askOtherCopyToQuit(pid_t pid, const Waiting& waiting) {
    const VTaskManager& tasks = VTaskManager::sharedTaskManager();
    // The copy holding the instance lock listens beside it.
    return KeloOpenFileHandOver::askToQuit(
        KeloOpenFileHandOver::socketPathFor(tasks.instanceLockPath()), pid, 5000, waiting,
        tasks.notRespondingMs());
}

bool KeloRemote::showWaiting(const QString& text, const QRect& keepClear) {
    if (text.isEmpty()) {
        delete gWaiting.data();
        gStopped = false;
        return true;
    }
    if (gStopped) return false;
    if (!gWaiting) {
        gWaiting = new QProgressDialog(text, QStringLiteral("Stop Waiting"), 0, 0);
        gWaiting->setWindowTitle(QStringLiteral("Waiting for Verozo"));
        gWaiting->setObjectName(QStringLiteral("waitingForOtherCopy"));
        gWaiting->setMinimumDuration(0);
        gWaiting->setMinimumWidth(420);
        // Stop Waiting, or the close box, ends this launch: the running
        // copy is left as it is.
        QObject::connect(gWaiting.data(), &QProgressDialog::canceled, [] { gStopped = true; });
        // Never under the copy's windows, and kept clear of its question.
        gWaiting->setWindowFlag(Qt::WindowStaysOnTopHint);
        // The keyboard stays with the running copy, whose operator may be
        // asked something this launch waits for.
        gWaiting->setAttribute(Qt::WA_ShowWithoutActivating);
        gWaiting->show();
        gWaiting->raise();
    } else if (gWaiting->labelText() != text) {
        gWaiting->setLabelText(text);
    }
    keepClearOf(gWaiting, keepClear);
    QCoreApplication::processEvents();
    if (!gStopped) return true;
    delete gWaiting.data();
    return false;
}

bool KeloRemote::pixelMapIsSaving() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().backgroundSavesRunning() > 0;
}

bool KeloRemote::pixelMapHasUnsavedWork() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().needsSave();
}
