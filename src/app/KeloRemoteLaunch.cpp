// The controller as the application's delegate: what happens once the
// program has started, and when it loses or regains the active state.
#include "app/KeloRemote.h"

#include "app/AppConstants.h"
#include "app/KeloOpenFileHandOver.h"
#include "foundation/InternetVersionCheck.h"
#include "foundation/OmLog.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/WindowUtilities.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QPointer>
#include <QProgressDialog>

namespace {

// A window shown again can run code that closes another one: each is
// looked at only while it lives.
template <typename Call>
void forEachThemedWindow(Call call) {
    for (const QPointer<QWidget>& widget : guardedTopLevelWidgets())
        if (auto* window = qobject_cast<HUDThemeKeloWindow*>(widget.data())) call(window);
}

// The window of a launch that waits for the running copy.
QPointer<QProgressDialog> gWaiting;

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

VTaskManagerUI::OtherCopyQuit KeloRemote::askOtherCopyToQuit(pid_t pid, const Waiting& waiting) {
    // The copy holding the instance lock listens beside it.
    KeloOpenFileHandOver::QuitAnswer answer = KeloOpenFileHandOver::askToQuit(
        KeloOpenFileHandOver::socketPathFor(VTaskManager::sharedTaskManager().instanceLockPath()),
        pid, 5000, waiting);
    handedDocuments_ = std::move(answer.documents);
    return answer.outcome;
}

void KeloRemote::showWaiting(const QString& text) {
    if (text.isEmpty()) {
        delete gWaiting.data();
        return;
    }
    if (!gWaiting) {
        gWaiting = new QProgressDialog(text, QString(), 0, 0);
        gWaiting->setWindowTitle(QStringLiteral("Waiting for Verozo"));
        gWaiting->setObjectName(QStringLiteral("waitingForOtherCopy"));
        gWaiting->setCancelButton(nullptr);
        gWaiting->setMinimumDuration(0);
        gWaiting->setMinimumWidth(420);
        // Nothing to cancel: the copy was asked to quit and is waited for.
        gWaiting->setWindowFlag(Qt::WindowCloseButtonHint, false);
        // The keyboard stays with the running copy, whose operator may be
        // asked something this launch waits for.
        gWaiting->setAttribute(Qt::WA_ShowWithoutActivating);
        gWaiting->show();
        gWaiting->raise();
    } else if (gWaiting->labelText() != text) {
        gWaiting->setLabelText(text);
    }
    QCoreApplication::processEvents();
}

bool KeloRemote::pixelMapIsSaving() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().backgroundSavesRunning() > 0;
}

bool KeloRemote::pixelMapHasUnsavedWork() const {
    return pixelMap_ && pixelMap_->model().pixelMapFile().needsSave();
}
