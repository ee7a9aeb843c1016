// KeloRemote's share of the Status tab: the breakout columns and server
// collections it installs there, the monitor list, the floating monitor HUD
// and the server-list panel.
#include "app/KeloRemote.h"

#include "app/AppConstants.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloStatusLine.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/BreakoutColumns.h"
#include "status/KeloServerListPanel.h"
#include "status/KeloStatusView.h"
#include "status/ServerCollections.h"
#include "status/ServersUI.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"

// Builds the monitor's parts in dependency order: columns and collections go into the existing
// servers view, then the monitor list is filled from the settings, then the HUD and the
// server-list panel are made. servers_ and settings_ must be in place before the call, since both
// are used without a check.
void KeloRemote::setUpMonitor(KlE_Control_Status& link) {
    servers_->setColumns(BreakoutColumns::forStatusTab(*servers_));
    auto collections = std::make_unique<ServerCollections>(&link);
    collections->setRemoveKeloAtIndex([this](int index) { removeKeloAtIndex(index); });
    // The plain pointer is taken before the move, because the unique_ptr is empty afterwards.
    // servers_ takes over the ownership, and the collection queries below go through this pointer.
    collections_ = collections.get();
    servers_->setCollections(std::move(collections));

    // The added servers are the ones the link polls; the monitor list keeps
    // only those.
    monitorList_ = KeloMonitorList(&link);
    // The added servers and the saved rows are both handed over before reloadKeloes(), so that the
    // reload works from this layout's data.
    monitorList_.setActiveKeloes(settings_->activeKeloes());
    monitorList_.setKeloList(settings_->keloList());
    monitorList_.reloadKeloes();

    hud_ = std::make_unique<KeloMonitorHUD>(&link, this);
    hud_->setLayout(settings_->loadLayoutSettings());
    hud_->layoutSettingsChanged();
    serverListPanel_ = std::make_unique<KeloServerListPanel>(
        &link, [this](const QString& name) { addServer(name); });
    serverListPanel_->showServerList(false);
}

// The page already selected is passed on by hand, so the servers view starts from it instead of
// waiting for the next page change.
void KeloRemote::followPageBar() {
    window_->tabBar()->setDelegate(servers_.get());
    TbTabView* pages = window_->tabView();
    servers_->tabViewDidSelectTabViewItem(pages, pages->selectedTabViewItem());
}

// A hidden HUD leaves its stored position as it was. The null checks let this run before
// setUpMonitor() has made the HUD.
void KeloRemote::saveLayoutSettings() {
    if (hud_ && hud_->window()->isVisible())
        setLayoutSetting(kMonitorHudPosnKey,
                         KeloMonitorHUD::stringFromPoint(hud_->window()->geometry().topLeft()));
    if (servers_) servers_->commitSelectedServerOnlyOrdering();
}

// A name the monitor list refuses ends here, with nothing reloaded and nothing saved.
void KeloRemote::addServer(const QString& name) {
    if (!monitorList_.addServer(name)) return;
    updateScanAllServers();
    servers_->reloadData(true);
    saveKeloes();
}

void KeloRemote::removeKeloWithName(const QString& name) {
    if (name.isEmpty()) return;
    // The selection is cleared before anything is removed, so it does not go on naming a server
    // that is leaving the list.
    if (name == selectedKelo_) selectKeloObject(nullptr, nullptr, 0);
    // The Status tab first: its views drop the server's entry from the list
    // they share with the monitor list, cell by cell.
    if (const KeloObject* kelo = link_->keloObjectForName(name)) servers_->removeKelo(kelo);
    if (!monitorList_.removeKeloWithName(name)) return;
    updateScanAllServers();
    servers_->reloadData(true);
    hud_->keloRemoved(name);
    ServerCollectionsContent::shared().updateVisibleKeloes(true);
    saveKeloes();
}

// Turns the row into a name, so both ways of removing share one sequence. An empty name is stopped
// by the first check there.
void KeloRemote::removeKeloAtIndex(int index) {
    removeKeloWithName(monitorList_.nameAtIndex(index));
}

void KeloRemote::layoutSettingsChanged() {
    hud_->setLayout(settings_->loadLayoutSettings());
    hud_->layoutSettingsChanged();
}

void KeloRemote::showServerList(bool show) {
    // Text typed and left when the panel closed is not the rate in use.
    if (show && !serverListPanel_->isVisible()) readContentUiPreferences();
    serverListPanel_->showServerList(show);
}

bool KeloRemote::serverListVisible() {
    return serverListPanel_ && serverListPanel_->isVisible();
}

QString KeloRemote::nameOfSelectedKeloInPreferencesWindow() const {
    return serverListPanel_ ? serverListPanel_->nameOfSelectedKeloInPreferencesWindow() : QString();
}

// An absent key, or an absent settings map, gives an invalid QVariant rather than an error.
QVariant KeloRemote::layoutSetting(const QString& key) {
    return settings_->layoutDict().value(kLayoutSettingsKey).toMap().value(key);
}

// QVariant maps are handed out as copies, so the changed inner map has to be put back at each
// level: settings into layout, layout into the stored list. Other keys at both levels are kept.
// This changes memory only; save() writes the file.
void KeloRemote::setLayoutSetting(const QString& key, const QVariant& value) {
    QVariantMap layout = settings_->layoutDict();
    QVariantMap layoutSettings = layout.value(kLayoutSettingsKey).toMap();
    layoutSettings.insert(key, value);
    layout.insert(kLayoutSettingsKey, layoutSettings);
    settings_->setLayoutDict(layout);
}

QRect KeloRemote::statusLineOnScreen() {
    const QWidget* line = window_ ? window_->statusLine() : nullptr;
    if (!line || !line->isVisible()) return {};
    return QRect(line->mapToGlobal(QPoint(0, 0)), line->size());
}

// Follows the order of the monitor list and skips names the link has no object for, so the result
// can be shorter than the list: three rows with one unknown name give two objects.
QList<KeloObject*> KeloRemote::shownKeloes() const {
    QList<KeloObject*> shown;
    if (!link_) return shown;
    for (const QVariantMap& server : *monitorList_.keloList())
        if (KeloObject* kelo = link_->keloObjectForName(server.value("name").toString()))
            shown << kelo;
    return shown;
}

// Only the servers shown in the monitor list are considered. Without collections the answer is an
// empty list.
QStringList KeloRemote::validServersForCollection(int32_t collectionID) {
    return collections_ ? collections_->validServersForCollection(collectionID, shownKeloes())
                        : QStringList();
}

QString KeloRemote::masterForCollection(int32_t collectionID) {
    return collections_ ? collections_->masterForCollection(collectionID) : QString();
}

QStringList KeloRemote::unavailableDatabasesForCollection(int32_t collectionID) {
    return collections_
               ? collections_->unavailableDatabasesForCollection(collectionID, shownKeloes())
               : QStringList();
}
