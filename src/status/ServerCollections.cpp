/*
 * Sorts servers into collections lettered a to z and marks one server of a collection as its
 * master. What is known is kept in a table by server name, read from the user defaults on first
 * use and written back after changes; a collection the server itself reports takes precedence over
 * the remembered one. Right-clicks run through menuForEvent, which notes the server's name and
 * builds the menu, and then actionForMenuItem, which finds the server again and acts on the item's
 * tag or title. A collection change is requested from the server and checked after a delay.
 */
#include "status/ServerCollections.h"

#include "foundation/OmLog.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/windows/KeloAlert.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloRemoteOwner.h"
#include "status/KeloStatusView.h"
#include "status/StatusConstants.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTimer>

namespace {

// A table entry looks like {"collectionID": "c", "isMaster": "1"}. The collection is stored as a
// letter, and a master is known by the presence of its key, not by the value.
const QString kCollectionIDKey = QStringLiteral("collectionID");
const QString kIsMasterKey = QStringLiteral("isMaster");

QIcon collectionIcon(int collectionID, bool master) {
    // A server without a collection, -1, gets an empty icon, so callers can pass the ID untested.
    if (collectionID < 0 || collectionID > 25) return {};
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawCollection(collectionID, master, painter, QRectF(0, 0, 14, 14));
    return QIcon(pixmap);
}

// A server whose collection can be read and set: it has reported its
// content and has an address.
bool isManageable(const KeloObject* kelo) {
    return kelo && !kelo->contentTimeStamp().isNull() && kelo->address() != 0;
}

}  // namespace

ServerCollections::ServerCollections(KlE_Control_Status* link) : link_(link) {}

ServerCollections::~ServerCollections() = default;

// 0 gives "a" and 25 gives "z"; an ID outside that range gives an empty text, which the menus take
// as no collection.
QString ServerCollections::collectionLetter(int collectionID) {
    if (collectionID < 0 || collectionID > 25) return QStringLiteral("");
    return QString(QChar(char16_t(u'a' + collectionID)));
}

// The inverse of collectionLetter. Capitals, digits and longer texts give -1, which lets
// actionForMenuItem tell a collection item from other titles.
int ServerCollections::collectionIDForLetter(const QString& letter) {
    if (letter.size() != 1) return -1;
    const char16_t c = letter.at(0).unicode();
    return c >= u'a' && c <= u'z' ? int(c - u'a') : -1;
}

// Loads the table once and then returns the copy in memory. Methods that work on table_ directly
// call this first: a load after their change would clear it.
const QVariantMap& ServerCollections::masterSlaveDict() {
    if (loaded_) return table_;
    loaded_ = true;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.remove(kOldMasterSlaveDictKey);
    const QVariant stored = defaults.object(kMasterSlaveDictKey);
    // Nothing stored gives an invalid value, which is the normal first start and earns no warning.
    if (stored.isValid() && stored.typeId() != QMetaType::QVariantMap)
        OmLogNoFlood(kOmLogWarning, "_masterSlaveDict is no dictionary: starting empty\n");
    table_.clear();
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry of another type says nothing about its server.
        if (it->typeId() != QMetaType::QVariantMap) {
            OmLogNoFlood(kOmLogWarning, "_masterSlaveDict: dropped entry '%s' of the wrong type\n",
                         qPrintable(it.key()));
            continue;
        }
        table_.insert(it.key(), *it);
    }
    // Writes the table back when loading changed it: with four stored entries of which one was
    // dropped, 3 differs from 4. A first start also passes here and stores an empty table.
    if (stored.typeId() != QMetaType::QVariantMap || table_.size() != map.size())
        commitMasterSlaveDict();
    return table_;
}

// Replaces the table in memory alone; commitMasterSlaveDict stores it. Setting loaded_ keeps a
// later read from overwriting it with the stored one.
void ServerCollections::setMasterSlaveDict(const QVariantMap& table) {
    loaded_ = true;
    table_ = table;
}

void ServerCollections::commitMasterSlaveDict() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kMasterSlaveDictKey, table_);
    defaults.synchronize();
}

// The collection the server reports comes first, then the remembered letter; -1 when neither is
// known.
int ServerCollections::collectionIDForKelo(const KeloObject* kelo) {
    if (!kelo) return -1;
    if (kelo->collectionID() >= 0) return kelo->collectionID();
    return lastKnownCollectionForKeloName(kelo->name());
}

int ServerCollections::lastKnownCollectionForKeloName(const QString& name) {
    // An unknown name yields an empty map and then an invalid value, so it ends as -1 without a
    // test of its own.
    const QVariant letter = masterSlaveDict().value(name).toMap().value(kCollectionIDKey);
    // "None" and anything but a one-letter text read as no collection.
    return letter.typeId() == QMetaType::QString ? collectionIDForLetter(letter.toString()) : -1;
}

// Remembers the collection a server reports, for the time when it cannot be asked. An unchanged
// letter returns early, so repeated calls neither write the defaults nor refresh the servers
// shown.
void ServerCollections::setLastKnownCollectionIDForKelo(const KeloObject* kelo) {
    if (!kelo || kelo->name().isEmpty() || !isManageable(kelo) || kelo->collectionID() < 0) return;
    masterSlaveDict();
    const QString letter = collectionLetter(kelo->collectionID());
    QVariantMap entry = table_.value(kelo->name()).toMap();
    if (entry.value(kCollectionIDKey).toString() == letter) return;
    entry.insert(kCollectionIDKey, letter);
    // A server that changed collection is no longer its master.
    entry.remove(kIsMasterKey);
    table_.insert(kelo->name(), entry);
    ServerCollectionsContent::shared().updateVisibleKeloes(true);
    commitMasterSlaveDict();
}

// Stores the collection of a manageable server. For one that is not, the reported ID is reset to
// -1, so that collectionIDForKelo falls back to the remembered letter.
void ServerCollections::updateLastKnownCollectionID(const KeloObject* kelo) {
    if (!kelo) return;
    if (isManageable(kelo)) {
        setLastKnownCollectionIDForKelo(kelo);
        return;
    }
    // The link's own object, to be changed.
    KeloObject* server = link_ ? link_->keloObjectForName(kelo->name()) : nullptr;
    // An object that merely has the same name is left alone, and an ID already at -1 causes no
    // further refresh.
    if (server == kelo && server->collectionID() != -1) {
        server->setCollectionID(-1);
        ServerCollectionsContent::shared().updateVisibleKeloes(false);
    }
}

int ServerCollections::currentSelectedCollectionID() {
    const QString name = KeloRemoteOwner::shared().nameOfSelectedKeloInMainWindow();
    // No link, no selection and an unknown name all end as a null server, for which the ID is -1.
    return collectionIDForKelo(link_ && !name.isEmpty() ? link_->keloObjectForName(name) : nullptr);
}

// Makes a server the master of its collection, or takes the mark away if it has it. A server whose
// collection is unknown is left as it is.
void ServerCollections::toggleIsMasterForKelo(const KeloObject* kelo) {
    if (!kelo || kelo->name().isEmpty()) return;
    const int id = collectionIDForKelo(kelo);
    if (id < 0) return;
    const QString letter = collectionLetter(id);
    // collectionIDForKelo does not touch the table when the server reports an ID, so it may not be
    // loaded yet.
    masterSlaveDict();
    QVariantMap entry = table_.value(kelo->name()).toMap();
    entry.insert(kCollectionIDKey, letter);
    if (entry.contains(kIsMasterKey)) {
        entry.remove(kIsMasterKey);
    } else {
        entry.insert(kIsMasterKey, QStringLiteral("1"));
        // Setting the mark takes it from the others with the same letter, so the collection keeps
        // one master: if B is master of c and A of the same collection is toggled, A gains the
        // mark and B loses it. Only values change here, never keys, so the iterator stays valid.
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            QVariantMap other = it->toMap();
            if (it.key() != kelo->name() && other.value(kCollectionIDKey).toString() == letter &&
                other.remove(kIsMasterKey))
                *it = other;
        }
    }
    table_.insert(kelo->name(), entry);
    ServerCollectionsContent::shared().updateVisibleKeloes(true);
    commitMasterSlaveDict();
}

// Returns the first marked name in key order, or an empty text when the collection has no master.
QString ServerCollections::masterForCollection(int collectionID) {
    if (collectionID < 0) return {};
    const QString letter = collectionLetter(collectionID);
    const QVariantMap& table = masterSlaveDict();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QVariantMap entry = it->toMap();
        if (entry.value(kCollectionIDKey).toString() == letter && entry.contains(kIsMasterKey))
            return it.key();
    }
    return {};
}

// Goes by what the servers report now; a remembered letter does not count here.
QStringList ServerCollections::validServersForCollection(int collectionID,
                                                         const QList<KeloObject*>& shown) {
    QStringList names;
    if (collectionID < 0) return names;
    for (const KeloObject* kelo : shown) {
        if (kelo && kelo->collectionID() == collectionID) names << kelo->name();
    }
    return names;
}

// Names servers whose content cannot be read now but which were last known in the collection. A
// server that reports ID 2 with an empty database and is remembered as c appears both here and in
// validServersForCollection.
QStringList ServerCollections::unavailableDatabasesForCollection(int collectionID,
                                                                 const QList<KeloObject*>& shown) {
    QStringList names;
    for (const KeloObject* kelo : shown) {
        if (!kelo) continue;
        const bool unreadable = kelo->collectionID() == -1 || kelo->contentDatabase().isEmpty();
        if (unreadable && lastKnownCollectionForKeloName(kelo->name()) == collectionID)
            names << kelo->name();
    }
    return names;
}

// Brings the remembered collections of the listed servers up to date, then forgets servers no
// longer listed, together with their master marks. Nothing is written in the second step if no
// name is gone.
void ServerCollections::cleanupCollections(const QList<QVariantMap>& servers) {
    QSet<QString> listed;
    for (const QVariantMap& server : servers) {
        const QString name = server.value(QStringLiteral("name")).toString();
        listed.insert(name);
        if (link_) updateLastKnownCollectionID(link_->keloObjectForName(name));
    }
    QStringList gone;
    for (const QString& name : masterSlaveDict().keys()) {
        if (!listed.contains(name)) gone << name;
    }
    if (gone.isEmpty()) return;
    OmLogNoFlood(kOmLogInfo, "cleanupCollections removing unpatched keloes %s\n",
                 qPrintable(gone.join(QStringLiteral(", "))));
    for (const QString& name : gone) table_.remove(name);
    commitMasterSlaveDict();
}

void ServerCollections::removeKelo(const KeloObject* kelo) {
    if (kelo) removeKelo(kelo->name());
}

QMenu* ServerCollections::menuForEvent(QContextMenuEvent* event, KeloStatusView* view) {
    return menuForEvent(QPointF(event->pos()), view);
}

void ServerCollections::removeKelo(const QString& name) {
    masterSlaveDict();
    // Writes the defaults only if the name had an entry.
    if (table_.remove(name)) commitMasterSlaveDict();
}

// Builds the menu for the cell under the point; null when there is no cell, no server or no name.
// The menu stays owned by menu_ and lives until the next one is built, so the caller must not
// delete it.
QMenu* ServerCollections::menuForEvent(const QPointF& point, KeloStatusView* view) {
    int index = -1;
    KeloRemoteCell* cell = view->cellAtPoint(point, &index, nullptr);
    KeloObject* kelo = cell ? cell->keloObject() : nullptr;
    // The name is kept rather than the pointer, because the server is looked up afresh when an
    // item is chosen.
    rightClickTargetKeloName_ = kelo ? kelo->name() : QString();
    if (rightClickTargetKeloName_.isEmpty()) return nullptr;
    menu_ = std::make_unique<QMenu>(QStringLiteral("Contextual Menu"));
    QMenu& menu = *menu_;
    if (view->isBreakout()) {
        menu.addAction(QStringLiteral("Add Breakout Detail:"))->setEnabled(false);
        // Items of one kind share a tag and carry their number as text: DMX output 3 is the text
        // "3" with kDMXTag.
        auto numbered = [&](const QString& title, int count, int tag) {
            QMenu* sub = menu.addMenu(title);
            for (int i = 1; i <= count; ++i) sub->addAction(QString::number(i))->setData(tag);
        };
        numbered(QStringLiteral("DMX Outputs"), kelo->DMX_MasterCount(), kDMXTag);
        QMenu* mixes = menu.addMenu(QStringLiteral("Mixes"));
        std::vector<KeloMixMenuItem> items;
        kelo->populateMixesForMenu(&items);
        // A mix shows its title, so its number must travel in the tag, added to kMixTag.
        for (const KeloMixMenuItem& item : items)
            mixes->addAction(HUDMenuItemText::fromName(item.title))->setData(item.tag + kMixTag);
        if (items.empty())
            mixes->setTitle(QStringLiteral(
                "Mixes (Fetching... Try right-click again... Kelo App must be online!)"));
        numbered(QStringLiteral("Layers"), kelo->layerCount(), kLayerTag);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Remove"));
        return menu_.get();
    }
    const int id = collectionIDForKelo(kelo);
    const bool isMaster = masterForCollection(id) == kelo->name() && id >= 0;
    QMenu* sync = syncSubMenu(kelo).release();
    // The parent menu takes over the released submenu. The window flags are passed along because
    // setParent without them would turn the popup into a plain child widget.
    sync->setParent(&menu, sync->windowFlags());
    QAction* syncing = menu.addMenu(sync);
    syncing->setText(QStringLiteral("Syncing"));
    syncing->setIcon(collectionIcon(id, isMaster));
    if (isMaster) {
        QAction* all = menu.addAction(collectionIcon(id, true), QStringLiteral("Sync All Content"));
        // The call with true supplies the enabled state while the menu is built; choosing the item
        // makes the call with false.
        all->setEnabled(ServerCollectionsContent::shared().syncAllContent(kelo, true));
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remove"));
    return menu_.get();
}

// Offers the master mark and the choice of collection. The master item is disabled when the
// collection is unknown or the server is not manageable, though it still shows its check mark.
std::unique_ptr<QMenu> ServerCollections::syncSubMenu(KeloObject* kelo) {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Sync Sub Menu"));
    const int id = collectionIDForKelo(kelo);
    const QString letter = collectionLetter(id);
    QAction* master = menu->addAction(
        letter.isEmpty() ? QStringLiteral("Master") : QStringLiteral("Master of %1").arg(letter));
    master->setCheckable(true);
    master->setChecked(id >= 0 && masterForCollection(id) == kelo->name());
    if (letter.isEmpty())
        master->setEnabled(false);
    else
        master->setIcon(collectionIcon(id, true));
    if (!isManageable(kelo)) master->setEnabled(false);
    QMenu* collection = collectionSubMenu(kelo).release();
    collection->setParent(menu.get(), collection->windowFlags());
    QAction* item = menu->addMenu(collection);
    item->setText(letter.isEmpty() ? QStringLiteral("Collection")
                                   : QStringLiteral("Collection (%1)").arg(letter));
    item->setIcon(collectionIcon(id, false));
    return menu;
}

// Each title is a bare letter, which actionForMenuItem turns back into an ID. For a server that is
// not manageable the items are disabled, but the remembered collection stays checked.
std::unique_ptr<QMenu> ServerCollections::collectionSubMenu(KeloObject* kelo) {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Collection Menu"));
    const int current = collectionIDForKelo(kelo);
    const bool enabled = isManageable(kelo);
    for (int id = 0; id < 26; ++id) {
        QAction* item = menu->addAction(collectionIcon(id, false), collectionLetter(id));
        item->setCheckable(true);
        item->setChecked(id == current);
        item->setEnabled(enabled);
    }
    return menu;
}

// Carries out the chosen item for the server noted by menuForEvent. Tags are tested first and
// titles after them; items without data read as tag 0, so the tags must leave 0 free for the title
// tests to be reached.
void ServerCollections::actionForMenuItem(QAction* item, KeloStatusView* view) {
    if (rightClickTargetKeloName_.isEmpty()) return;
    KeloObject* kelo = link_ ? link_->keloObjectForName(rightClickTargetKeloName_) : nullptr;
    // Cleared at once, so a further action does nothing until a menu has been built again.
    rightClickTargetKeloName_.clear();
    if (!kelo) return;
    const int tag = item->data().toInt();
    const QString title = HUDMenuItemText::name(item);
    ServerCollectionsContent& content = ServerCollectionsContent::shared();
    const QString syncing = QStringLiteral(
        "Cannot change collection.  Please cancel transfer before changing collection");
    if (tag >= kLayerTag && tag < kDMXTag) {
        view->addItem(0x8000, title.toInt(), kelo, QString());
    } else if (tag == kDMXTag) {
        // For a mix with item tag 7, the data kMixTag + 7 becomes number 7 and the sub name "Mix 7
        // 'title'".
        view->addItem(0x4000, title.toInt(), kelo, QString());
    } else if (tag >= kMixTag) {
        view->addItem(0x2000, tag - kMixTag, kelo,
                      QStringLiteral("Mix %1 '%2'").arg(tag - kMixTag).arg(title));
    } else if (title == QLatin1String("Remove")) {
        // A breakout view drops its own cell; in the server list the removal goes to the callback,
        // if one is set.
        if (view->isBreakout())
            view->removeItemAtIndex(view->menuItem());
        else if (removeKeloAtIndex_)
            removeKeloAtIndex_(view->menuItem());
    } else if (title.startsWith(QLatin1String("Master"))) {
        // Matches both "Master" and "Master of c". A server in the middle of a sync keeps its
        // mark, and an alert says why.
        if (content.isKeloSyncing(kelo))
            showAlert(QStringLiteral("Kelo is syncing"), syncing, true);
        else if (collectionIDForKelo(kelo) >= 0)
            toggleIsMasterForKelo(kelo);
    } else if (title == QLatin1String("Sync All Content")) {
        content.syncAllContent(kelo, false);
    } else if (const int id = collectionIDForLetter(title); id >= 0) {
        // userAttemptingToManage must agree for the collection the server leaves, if it reports
        // one, and for the one it enters. Either refusal ends the change before anything is set.
        if (kelo->collectionID() >= 0 &&
            !content.userAttemptingToManage(kelo->collectionID(), false))
            return;
        if (content.isKeloSyncing(kelo)) {
            showAlert(QStringLiteral("Kelo is syncing."), syncing, true);
        } else if (content.userAttemptingToManage(id, false)) {
            kelo->setKeloCollectionID(id);
            // A newer request replaces the pending check of an older one.
            pendingCheck_ = std::make_unique<QTimer>();
            pendingCheck_->setSingleShot(true);
            // A coarse timer may fire up to 5 % early: the server gets its full 3 s.
            pendingCheck_->setTimerType(Qt::PreciseTimer);
            // The request holds the name and not the server's pointer, since the object may be
            // gone when the timer fires. Here the collection is the number, not the letter used in
            // the table.
            const QVariantMap request{{QStringLiteral("name"), kelo->name()},
                                      {kCollectionIDKey, id}};
            QObject::connect(pendingCheck_.get(), &QTimer::timeout,
                             [this, request] { checkCollectionChange(request); });
            pendingCheck_->start(kCheckDelayMs);
        }
    }
}

// Says nothing when the server now reports the wanted collection. A server that can no longer be
// found counts as a failure too.
void ServerCollections::checkCollectionChange(const QVariantMap& request) {
    const QString name = request.value(QStringLiteral("name")).toString();
    const int wanted = request.value(kCollectionIDKey).toInt();
    const KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr;
    if (kelo && kelo->collectionID() == wanted) return;
    // Both texts go in with one arg call, so a server name that contains %1 is not itself filled
    // in.
    showAlert(QStringLiteral("Set Collection Failed"),
              QStringLiteral("Failed to set collection '%1' for server '%2'.\nPossible reasons:\n")
                      .arg(collectionLetter(wanted), name) +
                  QStringLiteral(" - KeloDaemon may not be running on the server.\n - "
                                 "incompatible software version."),
              false);
}

// A new alert replaces the one before it, so at most one is open.
void ServerCollections::showAlert(const QString& message, const QString& informative,
                                  bool warning) {
    // The answer is not used, so the alert does not block the tick.
    alert_ = std::make_unique<KeloAlert>(warning ? KeloAlert::kWarning : KeloAlert::kInformational,
                                         message, informative,
                                         QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")});
    alert_->open();
}

// A dismissed alert stays in alert_ until it is replaced, so visibility decides whether there is
// one to return.
QMessageBox* ServerCollections::alert() const {
    return alert_ && alert_->isVisible() ? alert_.get() : nullptr;
}
