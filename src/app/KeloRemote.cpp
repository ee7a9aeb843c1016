#include "app/KeloRemote.h"

#include "app/AppConstants.h"
#include "app/KeloFileWriteNotices.h"
#include "app/KeloMainWindow.h"
#include "app/KeloPixelMapServices.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloStatusLine.h"
#include "app/NSApplicationEventCatcher.h"
#include "app/OmLogDebugMenu.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentTabSyncServices.h"
#include "content/ContentUI.h"
#include "content/ContentUIPanel.h"
#include "foundation/OmLog.h"
#include "hud/windows/KeloAlert.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlOutputsUI.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionController.h"
#include "platform/FileWriteProblemUI.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlPanel.h"
#include "status/KeloMonitorHUD.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloServerListPanel.h"
#include "status/KeloStatusView.h"
#include "status/ServerCollections.h"
#include "status/ServersUI.h"
#include "status/ServersUIColumns.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {

KeloRemote* gKeloRemote = nullptr;  // main thread only

// Waits for the process whose id is $1 to end, then starts the program $0
// again: the new copy must not meet this one's instance lock. The script is
// fixed; the path and the id come in as arguments.
const char kRelaunchScript[] =
    "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done; exec \"$0\" \"$@\"";

// Qt closes every window before the event loop ends and aboutToQuit is
// sent: what the windows show when a quit begins is read here, first.
class KeloRemoteQuitFilter : public QObject {
public:
    explicit KeloRemoteQuitFilter(std::function<void()> quitting) : quitting_(std::move(quitting)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit) quitting_();
        return false;
    }

private:
    std::function<void()> quitting_;
};

// The name of the copy an unreadable file was set aside as, as its load
// `problem` says; empty when none was kept (an older copy of that name is
// not this file's).
QString keptCopy(const QString& problem) {
    static const QString kept = QStringLiteral("; kept as ");
    const qsizetype at = problem.lastIndexOf(kept);
    return at < 0 ? QString() : QFileInfo(problem.mid(at + kept.size())).fileName();
}

}  // namespace

// The Status tab on the tick, refreshed after the controller so that it sees
// the server list the controller has just taken. The Content tab re-reads its
// servers after it: a server that dropped off the network posts no status
// change of its own.
class KeloRemote::StatusTabTickView : public KeloRemoteTickView {
public:
    explicit StatusTabTickView(ServersUI& servers) : servers_(servers) {}
    void reloadData() override {
        servers_.reloadData(false);
        ServerCollectionsContent::shared().updateVisibleKeloes(false);
    }
    void performUpdate() override { servers_.performUpdate(); }

private:
    ServersUI& servers_;
};

KeloRemote::KeloRemote(std::unique_ptr<KeloRemoteSettings> settings)
    : settings_(std::move(settings)),
      contentSync_(std::make_unique<ContentTabSyncServices>()),
      fileWriteNotices_(std::make_unique<KeloFileWriteNotices>()) {
    gKeloRemote = this;
}

KeloRemote::~KeloRemote() {
    QObject::disconnect(editFocusConnection_);
    if (gKeloRemote == this) gKeloRemote = nullptr;
    // The panels live in this controller's window and menus.
    KlMixBaseUI::destroyPanels();
}

KeloRemote* KeloRemote::instance() {
    return gKeloRemote;
}

KeloFrontEnd KeloRemote::frontEnd() {
    KeloFrontEnd frontEnd{this, this, this, this, this, this};
    frontEnd.contentSync = contentSync_.get();
    frontEnd.fileWriteProblems = fileWriteNotices_.get();
    return frontEnd;
}

void KeloRemote::awakeFromNib(KlE_Control_Status& link, KeloRemoteTick& tick,
                              const QString& version, const QString& bundlePath) {
    link_ = &link;
    tick_ = &tick;
    OmLogNoFlood(kOmLogInfo, "Kelo Verozo version %s\n", qPrintable(version));
    UserDefaults& defaults = UserDefaults::standard();
    settings_->loadSettings(defaults.object(kSettingsDefaultsKey));

    preferences_ = std::make_unique<KlRemoteControlPanel>(&link);
    controls_ = preferences_->list();
    window_ = std::make_unique<KeloMainWindow>();
    window_->tabItem(KeloMainWindow::kPreferencesTab)->setView(preferences_.get());
    window_->setWindowTitle(mainWindowTitle(version, bundlePath));
    window_->setDelegate(this);
    // Closing the window quits: the Pixel Map tab's document is asked about
    // first, then the settings are written, as the Quit command does. The
    // quit is asked for here, not left to the last window closing: the
    // floating panels (monitor HUD, server list, projection editor) are
    // windows of their own and would keep the program running with no menu
    // left to quit it. Once the close is done, as a quit closes every
    // window, this one included.
    window_->setCloseGuard([this] {
        // The document first: saving it may take a while, and the settings
        // are written as late as they can be.
        if (!pixelMapAllowsQuit() || !settingsAllowQuit()) {
            quitStarted_ = false;
            return false;
        }
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return true;
    });
    window_->setGeometryObserver([] {
        for (KlMixBaseUI* panel : {KlMixBaseUI::existingOutputsUI(), KlMixBaseUI::existingMixUI()})
            if (panel) panel->windowDidResize();
    });
    buildWindowMenu();

    const CurrentLayoutSettings layout = settings_->loadLayoutSettings();
    servers_ = std::make_unique<ServersUI>(nullptr, &link);
    // The panels that ask for the Status tab's controller reach this one.
    ServersUI::setInstance(servers_.get());
    servers_->setOwner(this);
    servers_->awakeFromNib();
    setUpMonitor(link);
    servers_->setStatusTab(window_->tabItem(KeloMainWindow::kStatusTab));
    window_->setServersPane(servers_->getBaseView());
    servers_->reloadMonitorPanes(monitorList_.keloList(), layout);
    showLoadProblems(defaults);
    servers_->columns()->reloadBreakouts(layoutDict());
    followPageBar();

    contentEditorWindow_ = std::make_unique<KeloRemoteContentEditorWindow>();
    contentEditor_ = &contentEditorWindow_->editor();
    contentEditor_->setKeloes(&link);
    contentEditor_->setKeloName(QString());
    contentEditor_->setRestricted(defaults.integer(kContentEditorFullyEnabledKey) == 0);
    contentEditor_->setVisible(defaults.boolValue(kContentEditorVisKey));

    ContentUIPanel::Options contentOptions;
    contentOptions.network = &link;
    contentPanel_ = std::make_unique<ContentUIPanel>(contentOptions);
    contentSync_->setPanel(contentPanel_.get());
    contentSync_->setServers(servers_.get(), &link);
    contentSync_->setUnavailableDatabases(
        [this](int32_t id) { return unavailableDatabasesForCollection(id); });
    if (auto item = window_->tabItem(KeloMainWindow::kContentTab))
        item->setView(contentPanel_->page());
    pixelMap_ = new PixelMapUI;
    KeloPixelMapServices::setEditor(pixelMap_);
    pixelMap_->setPixelMapTab(window_->tabItem(KeloMainWindow::kPixelMapTab));
    contentPanel_->setContentTab(nullptr, window_->progressBar(), window_->progressText(),
                                 window_->cancelTransferButton());
    contentPanel_->setScanAllServers(window_->scanAllServersButton());
    imageRemap_ = std::make_unique<MultiScreenEditor>([this]() -> KeloObject* {
        const QString name = nameOfSelectedKeloInMainWindow();
        return name.isEmpty() || !link_ ? nullptr : link_->keloObjectForName(name);
    });
    imageRemapPage_ = new MultiScreenEditorPanel(*imageRemap_);
    if (auto item = window_->tabItem(KeloMainWindow::kImageRemapTab))
        item->setView(imageRemapPage_);
    imageRemap_->start();
    // The Outputs and Mixes panels take their pages; each is refreshed when
    // its tab is shown (updateKlOutputsUI).
    for (int id : {KeloMainWindow::kOutputsTab, KeloMainWindow::kMixesTab}) {
        KlMixBaseUI* panel = id == KeloMainWindow::kOutputsTab ? static_cast<KlMixBaseUI*>(KlOutputsUI::instance())
                                                               : KlMixUI::instance();
        if (auto item = window_->tabItem(id)) item->setView(panel->getBaseView());
    }
    contentPanel_->setMonitorOrManage(servers_->getMonitorOrManageControl());
    updateScanAllServers();
    buildMenus();
    // Its menu joins the bar when its tab is first shown, as the Outputs one does.
    imageRemapPage_->setShown(false);

    tick.addView(this);
    serversTick_ = std::make_unique<StatusTabTickView>(*servers_);
    tick.addView(serversTick_.get());
    // Scheduled on every Linux: the refresh guards against cells that the
    // tick's change checks missed, whatever the desktop.
    // The projection editor's visibility is kept as the quit found it, not
    // as the closing of its window leaves it.
    quitFilter_ = std::make_unique<KeloRemoteQuitFilter>([this] {
        saveKeloes();
        quitStarted_ = true;
    });
    qApp->installEventFilter(quitFilter_.get());
    updateUiTimer_ = std::make_unique<QTimer>();
    updateUiTimer_->setInterval(kUpdateUiSeconds * 1000);
    QObject::connect(updateUiTimer_.get(), &QTimer::timeout, [this] { update_ui(); });
    updateUiTimer_->start();
    validateWindowMenu();
    defaults.setObject(kAppSleepDisabledKey, true);
}

void KeloRemote::installPanelMenu(QMenu* menu) {
    if (!menuBar_ || menuBar_->actions().contains(menu->menuAction())) return;
    QAction* window = nullptr;
    for (QAction* a : menuBar_->actions())
        if (a->text() == "Window") window = a;
    if (window)
        menuBar_->insertMenu(window, menu);
    else
        menuBar_->addMenu(menu);
}

void KeloRemote::updateKlOutputsUI(const std::shared_ptr<TbTabViewItem>& selected) {
    if (!window_) return;
    const QString label = selected ? selected->label() : QString();
    if (label.contains("Outputs")) {
        installPanelMenu(KlOutputsUI::instance()->mainMenu());
        KlOutputsUI::instance()->show(selected);
    } else {
        KlOutputsUI::updateVisible(window_->tabView());
    }
    if (label.contains("Mixes")) {
        installPanelMenu(KlMixUI::instance()->mainMenu());
        KlMixUI::instance()->show(selected);
    } else {
        KlMixUI::updateVisible();
    }
    // Once in the bar, the Image Remap menu shows only with its tab.
    if (imageRemapPage_) {
        const bool shown = label.contains("Image Remap");
        if (shown) installPanelMenu(imageRemapPage_->mainMenu());
        imageRemapPage_->setShown(shown);
        panelKeysFollowTab(shown);
        validateEditMenu(false);
    }
}

void KeloRemote::updateScanAllServers() {
    if (window_)
        window_->scanAllServersButton()->setVisible(!monitorList_.activeKeloes().isEmpty());
}

QVariantList KeloRemote::logMessages() {
    return contentPanel_ ? contentPanel_->logMessages() : QVariantList();
}

int KeloRemote::currentSelectedCollectionID() {
    return collections_ ? collections_->currentSelectedCollectionID() : -1;
}

bool KeloRemote::pixelMapAllowsQuit() {
    // A value typed and not yet taken would be lost unasked.
    if (!NSApplicationEventCatcher::endFieldEditing()) return false;
    if (!pixelMap_) return true;
    if (quitQuestionWatch_) quitQuestionWatch_(true);
    const bool allowed = pixelMap_->applicationShouldTerminate();
    if (!allowed && quitQuestionWatch_) quitQuestionWatch_(false);
    return allowed;
}

bool KeloRemote::quitCommand() {
    if (!pixelMapAllowsQuit() || !settingsAllowQuit()) return false;
    QCoreApplication::quit();
    // The quit closes every window, or none when one refuses.
    const bool quitting = !window_ || !window_->isVisible();
    if (!quitting) {
        quitWithoutSettings_ = false;
        if (quitQuestionWatch_) quitQuestionWatch_(false);
    }
    return quitting;
}

bool KeloRemote::settingsAllowQuit() {
    // After a reset nothing more is written.
    if (quitWithoutSettings_ || relaunchAsked_) return true;
    std::vector<FileWriteProblem> problems;
    QString reason;
    if (!writeSettings(&reason)) {
        problems.push_back({QStringLiteral("settings"), settings_->path(), reason});
        FileWriteProblemUI::tell(problems.back());
        settingsFailing_ = true;
    }
    // The preferences log their own failure.
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.synchronize())
        problems.push_back({QStringLiteral("preferences"), defaults.filePath(), defaults.lastError()});
    if (problems.empty()) return true;
    if (quitQuestionWatch_) quitQuestionWatch_(true);
    if (fileWriteNotices_->askToQuitWithout(problems, window_.get())) {
        quitWithoutSettings_ = true;
        return true;
    }
    if (quitQuestionWatch_) quitQuestionWatch_(false);
    return false;
}

bool KeloRemote::pixelMapIsOpening() const {
    return pixelMap_ && pixelMap_->fileCommands().isOpening();
}

QString KeloRemote::sessionKelo() {
    return pixelMap_ ? pixelMap_->sessionController().session().sessionKelo() : QString();
}

bool KeloRemote::showTurtle() {
    return contentPanel_ && contentPanel_->showTurtle();
}

int KeloRemote::syncStateForKelo(const KeloObject* kelo) {
    ContentUI* content = ContentUI::instance();
    return content ? content->syncStateForKelo(kelo) : 0;
}

bool KeloRemote::applicationShouldTerminate() {
    OmLogNoFlood(kOmLogInfo, "KeloRemote received quit command\n");
    // The program leaves without destroying the document, whose end would
    // wait for them: the saves in flight land, or are given up and said,
    // now.
    if (pixelMap_) {
        const MainThread::OperatorWork saving;
        pixelMap_->model().pixelMapFile().finishBackgroundSaves();
        pixelMap_->applicationWillTerminate();
    }
    if (relaunchAsked_) return true;
    QString reason;
    const bool saved = writeSettings(&reason);
    // Nobody is left to read a notice now: the log has it.
    if (!saved) FileWriteProblemUI::tell({QStringLiteral("settings"), settings_->path(), reason});
    UserDefaults::standard().synchronize();
    return saved;
}

bool KeloRemote::writeSettings(QString* reason) {
    if (relaunchAsked_) return true;
    saveKeloes();
    if (!settings_->save(reason)) return false;
    settingsFailing_ = false;
    return true;
}

// --- Tick --------------------------------------------------------------------------------

void KeloRemote::reloadData() {
    serverListRows_ = link_->current();
    if (!window_) return;
    QListWidget* list = window_->serverList();
    list->clear();
    list->addItems(serverListRows_);
    if (serverListPanel_) serverListPanel_->reloadData();
    if (hud_) hud_->monitorHudView()->reloadData();
}

bool KeloRemote::applicationOpenFile(const QString& path) {
    OmLogNoFlood(kOmLogInfo, "application:openFile: called for file '%s'\n", qPrintable(path));
    static bool first = true;
    if (std::exchange(first, false)) {
        const UserDefaults& defaults = UserDefaults::standard();
        if (defaults.object(kPixMapPatchFileKey).isValid())
            OmLogNoFlood(kOmLogInfo, "reading last_launch_path %s\n",
                         qPrintable(defaults.string(kLastLaunchPathKey)));
    }
    return pixelMap_ && pixelMap_->applicationOpenFile(path);
}

void KeloRemote::performUpdate() {
    if (!finishedLaunching_ && pixelMap_) pixelMap_->appFinishedLaunching();
    finishedLaunching_ = true;
    controls_->update();
    // Made once a server is selected, with mixes or not: until then nothing
    // is known about outputs to warn of.
    if (!outputsMonitor_ && KlOutputsIFDEFs::kelo())
        if (auto tab = window_->tabItem(KeloMainWindow::kOutputsTab)) {
            outputsMonitorDelegate_.setWindow(window_.get());
            outputsMonitor_ = std::make_unique<KlOutputsLightweightMonitor>(tab.get(), &outputsMonitorDelegate_);
        }
    // Another server, or its mixes arriving: the tab title and the displays
    // are that server's from now on.
    // Once they are known they are not asked for here again.
    const void* kelo = KlOutputsIFDEFs::kelo();
    if (kelo != outputsEdited_.first || (kelo && !outputsEdited_.second && KlOutputsIFDEFs::mixesAvailable())) {
        outputsEdited_ = {kelo, kelo && KlOutputsIFDEFs::mixesAvailable()};
        KlOutputsUI::updateVisible(window_->tabView());
    }
    for (const QVariantMap& entry : *monitorList_.keloList()) updateKelo(entry);
    // Before the Status tab, as the tick's views go.
    if (hud_) hud_->monitorHudView()->performUpdate();
    for (KlMixBaseUI* panel : {KlMixBaseUI::existingOutputsUI(), KlMixBaseUI::existingMixUI()})
        if (panel) panel->followServer();
    // Renames are told and saved once a tick: a network coming back renames
    // every server at once, and each save synchronises to disk.
    if (renamed_) {
        renamed_ = false;
        servers_->setRenamed(true);
        if (hud_)
            for (KeloRemoteCell* cell : hud_->monitorHudView()->cellArray()) cell->setRenamed(true);
        controls_->setFixtureName(selectedKelo_.isNull() ? QString("") : selectedKelo_);
        contentEditor_->setKeloName(selectedKelo_);
        contentEditor_->updateTitle();
        // The Content tab's rows carry the names shown.
        if (contentPanel_) contentPanel_->refreshButtonClicked();
        saveKeloes();
    }
}

void KeloRemote::updateKelo(const QVariantMap& entry) {
    const QString name = entry.value(kNameKey).toString();
    const KeloObject* kelo = link_->keloObjectForName(name);
    if (!kelo) return;
    const ServerChanges now = kelo->changes();
    ServerChanges* seen = changeIncrementsDict_.changesForKelo(name);
    if (now.state == seen->state && now.prefsDict == seen->prefsDict && now.name == seen->name)
        return;
    if (!kelo->isRunning() && name == selectedKelo_) controls_->setDictionary(nullptr);
    if (!kelo->userDefinedName().isEmpty() || now.name != seen->name) {
        updateNameForKelo(kelo);
    } else if (monitorList_.activeKeloes().value(name).toString() != name && kelo->isRunning() &&
               kelo->address() != 0 && kelo->prefsDict().contains("alias") &&
               KeloObject::now() - kelo->generalStatusArrived() < kAliasFreshSeconds) {
        updateNameForKelo(kelo);
    }
    *seen = now;
}

// --- Names and selection ---------------------------------------------------------------------

void KeloRemote::updateNameForKelo(const KeloObject* kelo) {
    if (!kelo) return;
    const QString userDefined = kelo->userDefinedName();
    // A server that is gone or stopped tells no name: the one it last told stays.
    if (userDefined.isEmpty() && (!kelo->isRunning() || kelo->address() == 0)) return;
    const QString wanted = userDefined.isEmpty() ? kelo->name() : userDefined;
    if (monitorList_.activeKeloes().value(kelo->name()).toString() == wanted) return;
    monitorList_.setDisplayName(kelo->name(), wanted);
    // The Preferences tab names its servers by it too.
    controls_->updateNameForKelo(kelo);
    renamed_ = true;
}

QString KeloRemote::screenNameForKeloWithName(const QString& name) {
    const KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr;
    const QString userDefined = kelo ? kelo->userDefinedName() : QString();
    QString shown = name;
    if (!userDefined.isEmpty())
        shown = userDefined;
    else if (monitorList_.activeKeloes().contains(name))
        shown = monitorList_.activeKeloes().value(name).toString();
    return screenNameForKeloName(shown);
}

QString KeloRemote::screenNameForKeloObject(const KeloObject* kelo) {
    return kelo ? screenNameForKeloWithName(kelo->name()) : QString();
}

void KeloRemote::selectKeloObject(const QString& name, int part) {
    selectedKelo_ = name;
    selectedKeloPart_ = part;
    // The list shows the chosen server's own preferences, or none: its
    // change counters alone cannot tell one server's dictionary from another's.
    KeloObject* kelo = name.isEmpty() ? nullptr : link_->keloObjectForName(name);
    controls_->setDictionary(kelo ? kelo->mutablePrefsDict() : nullptr);
    if (kelo) controls_->refreshDictionary();
    controls_->setFixtureName(name.isNull() ? QString("") : name);
    contentEditor_->setKeloName(name);
}

void KeloRemote::selectKeloObject(KeloObject* kelo, KeloRemoteCell* cell, int part) {
    selectKeloObject(kelo ? kelo->name() : QString(), part);
    if (hud_) hud_->selectKeloObject(kelo, cell, part);
    ContentUI::instance()->selectKeloObject(kelo);
}

QWidget* KeloRemote::mainTabBar() {
    return window_ ? window_->tabBar() : nullptr;
}

// --- Layout ----------------------------------------------------------------------------------

QVariantMap KeloRemote::layoutDict() {
    QVariantMap layout = settings_->layoutDict();
    // The monitor list changes in place between saves.
    if (servers_) layout.insert(kMonitorKey, monitorList_.keloListVariant());
    return layout;
}

void KeloRemote::setLayoutDict(const QVariantMap& layout) {
    settings_->setLayoutDict(layout);
}

CurrentLayoutSettings KeloRemote::loadLayoutSettings() {
    return settings_->loadLayoutSettings();
}

void KeloRemote::forceBreakoutSave() {
    QString reason;
    if (!writeSettings(&reason)) {
        // Once a run of failures: a mix renamed on every poll saves each time.
        FileWriteProblemUI::tell({QStringLiteral("settings"), settings_->path(), reason, !settingsFailing_});
        settingsFailing_ = true;
    }
    UserDefaults::standard().synchronize();
}

void KeloRemote::changeMonitorSetting(const QString& value, const QString& key) {
    if (servers_) servers_->changeMonitorSetting(value, key, layoutDict());
    showLayoutInControls();
}

void KeloRemote::update_ui() {
    if (!servers_) return;
    changeMonitorSetting("all", kUpdateUiKey);
    servers_->updateMixNames();
}

void KeloRemote::fitWindowToView(QWidget* view) {
    if (!view || !window_) return;
    QWidget* window = view->window();
    if (window == view || window == window_.get()) return;
    auto* status = qobject_cast<KeloStatusView*>(view);
    if (status && dynamic_cast<KeloMonitorHUD*>(status->target())) return;
    // A one-cell view without a server has nothing to show.
    const bool empty = status && status->singleCell() && !status->singleCell()->keloObject();
    if (!empty) {
        window->show();
        window->raise();
    }
    view->hide();
    window->setGeometry(QRect(window->geometry().topLeft(), view->size()));
    view->move(0, 0);
    view->show();
    if (empty) window->hide();
}

void KeloRemote::KeloRemoteNotification(const Notification& notification) {
    const int type = notification.userInfo.value("type").toInt();
    if (type == 5) {
        fitWindowToView(
            qobject_cast<QWidget*>(notification.userInfo.value("view").value<QObject*>()));
        return;
    }
    if (type != 7) return;
    const KeloObject* kelo = link_->keloObjectForName(selectedKelo_);
    if (kelo && kelo->address() != 0 && !kelo->isRunning())
        runAlert({false,
                  "Kelo Not Running",
                  "To set this preference, the Kelo application must be running on the "
                  "selected server",
                  {"OK", "Cancel"}});
    window_->tabView()->selectTabViewItemWithIdentifier(KeloMainWindow::kPreferencesTab);
    controls_->selectPref(notification.userInfo.value("prefName").toString(), true);
}

void KeloRemote::buildWindowMenu() {
    auto* bar = new QMenuBar(window_.get());
    window_->setMenuBar(bar);
    QMenu* menu = bar->addMenu("Window");
    const struct {
        const char* title;
        const char* key;
        int tag;
    } items[] = {{"Kelo Status Window", "Ctrl+1", 31},
                 {"Projection Editor Window", "Ctrl+3", 33},
                 {"Kelo Preferences Window", "Ctrl+4", 32}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(item.title);
        action->setShortcut(QKeySequence(item.key));
        const int tag = item.tag;
        QObject::connect(action, &QAction::triggered, [this, tag] { windowMenuAction(tag); });
        if (tag == 33) projectionEditorWindowItem_ = action;
    }
    menu->addSeparator();
    toContentEditorMenu_ = menu->addAction("Show Projection Editor");
    QObject::connect(toContentEditorMenu_, &QAction::triggered, [this] { windowMenuAction(4); });
    QObject::connect(menu, &QMenu::aboutToShow, [this] { validateWindowMenu(); });
    OmLogDebugMenu::addDebugMenuIfNeeded(bar);
}

void KeloRemote::validateWindowMenu() {
    const bool visible = contentEditor_ && contentEditor_->visible();
    if (toContentEditorMenu_)
        toContentEditorMenu_->setText(visible ? "Hide Projection Editor"
                                              : "Show Projection Editor");
    if (projectionEditorWindowItem_) projectionEditorWindowItem_->setEnabled(visible);
}

void KeloRemote::windowMenuAction(int tag) {
    switch (tag) {
    case 4:
        contentEditor_->setVisible(!contentEditor_->visible());
        validateWindowMenu();
        saveKeloes();
        return;
    case 31:
        window_->tabView()->selectTabViewItemWithIdentifier(KeloMainWindow::kStatusTab);
        break;
    case 32:
        window_->tabView()->selectTabViewItemWithIdentifier(KeloMainWindow::kPreferencesTab);
        break;
    case 33:
        // The item is offered only while the editor is open: it brings the
        // editor's window in front again.
        if (contentEditor_->visible()) contentEditorWindow_->showWindow(true);
        else contentEditor_->setVisible(true);
        return;
    default:
        return;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// --- Front end ---------------------------------------------------------------------------------

void KeloRemote::showLoadProblems(const UserDefaults& defaults) {
    // A damaged file was set aside at load; an empty server list alone would
    // not tell the operator why.
    QList<SetAsideFile> files;
    // The settings' were logged as they loaded; the others' no log was
    // open for.
    if (!settings_->loadProblem().isNull())
        files.push_back({QStringLiteral("settings"), settings_->path(), settings_->loadProblem()});
    if (const QString problem = defaults.loadProblem(); !problem.isNull())
        files.push_back({QStringLiteral("user defaults"), defaults.filePath(), problem});
    files += startUpProblems_;
    if (files.isEmpty()) return;
    // The notice says each file whole, where it stood, why and where it was
    // kept, and stands until answered; the empty list goes on naming the
    // copies kept, a file a line, until it shows a server.
    QStringList said, note;
    for (const SetAsideFile& file : files) {
        if (file.what != QLatin1String("settings"))
            OmLog::log(kOmLogError, "%s\n", qPrintable(file.problem));
        said << file.problem;
        const QString kept = keptCopy(file.problem);
        const QString copy =
            kept.isEmpty() ? QStringLiteral("%1, no copy kept").arg(QFileInfo(file.path).fileName())
                           : QStringLiteral("kept as %1").arg(kept);
        QString what = file.what;
        what[0] = what[0].toUpper();
        note << QStringLiteral("%1 set aside\n%2").arg(what, copy);
    }
    const QString text =
        QStringLiteral(
            "Verozo could not use these files of its own, in whole or in part. Each was moved "
            "out of the way, where it could be, before anything was written over it:\n\n") +
        said.join(QStringLiteral("\n\n"));
    // Once the window is up and the loop runs, over the window.
    QTimer::singleShot(0, window_.get(), [text] {
        KeloAlert::showStandingNotice(QStringLiteral("Files Set Aside"), text,
                                      QStringLiteral("setAsideNotice"));
    });
    servers_->setEmptyListNote(note.join(QLatin1Char('\n')) + QStringLiteral("\n(see the log)"));
}

void KeloRemote::showStatusText(const QString& text, const QColor& color) {
    if (!MainThread::isMainThread()) {
        MainThread::runOnMain([text, color] {
            if (gKeloRemote) gKeloRemote->showStatusText(text, color);
        });
        return;
    }
    if (!window_) {
        if (!text.isEmpty()) OmLogNoFlood(kOmLogInfo, "%s\n", qPrintable(text));
        return;
    }
    if (color.isValid())
        window_->statusLine()->showStatusText(text, color);
    else
        window_->statusLine()->showStatusText(text);
}

void KeloRemote::showStatusText(const AttributedString& text) {
    if (!MainThread::isMainThread()) {
        MainThread::runOnMain([text] {
            if (gKeloRemote) gKeloRemote->showStatusText(text);
        });
        return;
    }
    if (!window_) {
        if (!text.isEmpty()) OmLogNoFlood(kOmLogInfo, "%s\n", qPrintable(text.string()));
        return;
    }
    window_->statusLine()->showStatusText(text);
}

void KeloRemote::withdrawStatusText(const QString& text) {
    if (window_) window_->statusLine()->withdraw(text);
}

void KeloRemote::updateInfoBar() {
    if (window_)
        window_->statusLine()->updateInfoBar(QDateTime::currentMSecsSinceEpoch(),
                                             InfoBarSender::Tick, window_.get());
}

void KeloRemote::updateInfoBar(ToolTipWindowProtocol* window) {
    if (!window_ || window != window_.get()) return;
    window_->statusLine()->updateInfoBar(QDateTime::currentMSecsSinceEpoch(),
                                         InfoBarSender::Window, window_.get());
}

QWidget* KeloRemote::klWindow() {
    return window_.get();
}

void KeloRemote::requestUserAttention() {
    if (window_) QApplication::alert(window_.get());
}

void KeloRemote::revealInFileViewer(const QString& path) {
    ContentDesktopServices::shared().revealInFileManager({QUrl::fromLocalFile(path)});
}

bool KeloRemote::openMailLink(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

void KeloRemote::relaunchNow() {
    if (AmIBeingDebugged()) {
        runAlert({true,
                  "Relaunch",
                  "relaunch not executed due to active Xcode debug session... I assume you "
                  "want to launch a new Xcode debug session",
                  {"EXIT NOW"}});
    }
    // Leaving through the event loop lets the windows tear down in order;
    // exiting from inside the alert's click destroyed statics under live
    // widgets.
    relaunchAsked_ = true;
    QCoreApplication::exit(0);
}

void KeloRemote::relaunchIfAsked(const QStringList& arguments) const {
    if (!relaunchAsked_ || AmIBeingDebugged()) return;
    if (startRelaunch(QCoreApplication::applicationFilePath(), getpid(), arguments) < 0)
        OmLog::log(kOmLogError, "Relaunch failed: %s\n", strerror(errno));
}

qint64 KeloRemote::startRelaunch(const QString& program, qint64 waitFor,
                                 const QStringList& arguments) {
    // Not detached: the fresh copy stays where this one was, so that a
    // Ctrl-C in the terminal that started the program, or the end of the
    // session, reaches it as it reached this one, and whoever waits for the
    // program's group waits for it.
    QList<QByteArray> words{"/bin/sh", "-c", kRelaunchScript, QFile::encodeName(program),
                            QByteArray::number(waitFor)};
    for (const QString& argument : arguments) words << QFile::encodeName(argument);
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Built before the fork: the child of a threaded process may only exec.
    QByteArray relaunched = QByteArray(kRelaunchedVariable) + "=1";
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry)
        if (!QByteArray(*entry).startsWith(QByteArray(kRelaunchedVariable) + '='))
            envp.push_back(*entry);
    envp.push_back(relaunched.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execve("/bin/sh", argv.data(), envp.data());
        _exit(127);
    }
    return child;
}

bool KeloRemote::launchingFinished() {
    return finishedLaunching_;
}

void KeloRemote::saveKeloes() {
    if (relaunchAsked_) return;
    saveLayoutSettings();
    // Before the window exists the names are still the file's.
    if (servers_) settings_->setActiveKeloes(monitorList_.activeKeloes());
    if (servers_) settings_->setKeloList(monitorList_.keloListVariant());
    UserDefaults& defaults = UserDefaults::standard();
    if (contentEditor_ && !quitStarted_)
        defaults.setObject(kContentEditorVisKey, contentEditor_->visible());
    defaults.synchronize();
}
