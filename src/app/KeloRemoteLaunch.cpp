// The controller as the application's delegate: what happens once the
// program has started, and when it loses or regains the active state.
#include "app/KeloRemote.h"

#include "app/AppConstants.h"
#include "app/KeloOpenFileHandOver.h"
#include "foundation/InternetVersionCheck.h"
#include "foundation/OmLog.h"
#include "foundation/VWindowClaims.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/WindowUtilities.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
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

// The windows of this launch, each with the moment it first stood on the
// screen: the other processes of the instance lock keep clear of them.
struct LaunchWindow {
    QPointer<QWidget> window;
    qint64 since = 0;
};
QList<LaunchWindow> gLaunchWindows;
// Where the waiting window keeps clear of the running copy's question.
QRect gWaitingKeepsClearOf;
// How often a launch's window looks again at where the others stand.
constexpr int kPlacePollMs = 250;

// Where the processes of the instance lock say where their windows stand;
// null until this process is a launch beside a running copy.
std::unique_ptr<VWindowClaims> gClaims;

// Tells the other processes where this launch's windows stand now.
void publishLaunchWindows() {
    gLaunchWindows.removeIf([](const LaunchWindow& w) { return w.window.isNull(); });
    if (!gClaims) return;
    QList<VWindowClaims::Claim> claims;
    for (const LaunchWindow& w : gLaunchWindows)
        if (w.window->isVisible()) claims.push_back({w.window->frameGeometry(), w.since});
    gClaims->setClaims(claims);
}

// Moves the launch's `window` off `keepClear` (the running copy's question,
// as the copy said it), off the copy's question as it claims it and off the
// windows of other launches that stood before it, on its screen; without
// room anywhere it goes under the other windows.
void placeLaunchWindow(QWidget* window, const QRect& keepClear) {
    if (!window || !window->isVisible()) return;
    auto it = std::find_if(gLaunchWindows.begin(), gLaunchWindows.end(),
                           [window](const LaunchWindow& w) { return w.window == window; });
    if (it == gLaunchWindows.end()) {
        gLaunchWindows.push_back({window, QDateTime::currentMSecsSinceEpoch()});
        it = std::prev(gLaunchWindows.end());
    }
    QList<QRect> obstacles;
    if (!keepClear.isEmpty()) obstacles << keepClear;
    if (gClaims)
        for (const VWindowClaims::Claim& other : gClaims->others())
            if (other.since == 0 || other.since < it->since) obstacles << other.frame;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect frame = window->frameGeometry();
    if (const std::optional<QPoint> at = VWindowClaims::clearPlace(frame, obstacles, area)) {
        // A window's position is that of its frame.
        if (*at != frame.topLeft()) window->move(*at);
    } else {
        window->lower();
    }
    publishLaunchWindows();
}

// Keeps the launch's `window` placed while it is up: other windows come
// and go meanwhile.
void keepPlacing(QWidget* window, const std::function<QRect()>& keepClear) {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window,
                     [window, keepClear] { placeLaunchWindow(window, keepClear()); });
    poll->start(kPlacePollMs);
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
            placeLaunchWindow(shown, {});
            shown->raise();
            shown->activateWindow();
        });
        keepPlacing(shown, [] { return QRect(); });
        // Answered: no longer in the others' way.
        QObject::connect(shown, &QDialog::finished, [] { publishLaunchWindows(); });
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

void KeloRemote::keepLaunchWindowsApart(const QString& lockPath) {
    gClaims = lockPath.isEmpty() ? nullptr : std::make_unique<VWindowClaims>(lockPath);
}

bool KeloRemote::showWaiting(const QString& text, const QRect& keepClear) {
    if (text.isEmpty()) {
        delete gWaiting.data();
        publishLaunchWindows();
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
        keepPlacing(gWaiting, [] { return gWaitingKeepsClearOf; });
    } else if (gWaiting->labelText() != text) {
        gWaiting->setLabelText(text);
    }
    gWaitingKeepsClearOf = keepClear;
    placeLaunchWindow(gWaiting, keepClear);
    QCoreApplication::processEvents();
    if (!gStopped) return true;
    delete gWaiting.data();
    publishLaunchWindows();
    return false;
}

bool KeloRemote::pixelMapHasLaunched() const {
    return !pixelMap_ || pixelMap_->finishedLaunching();
}

bool KeloRemote::pixelMapIsSaving() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().backgroundSavesRunning() > 0;
}

bool KeloRemote::pixelMapHasUnsavedWork() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().needsSave();
}
