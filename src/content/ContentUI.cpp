/*
 * Turns a collection's analysis into the folder and file rows of the Content tables, and keeps the
 * master settings. updateSelectedServer rebuilds the folder rows of every type and stores them
 * with the collection; a folder's file rows are built later, once its filesDataSourceIncrement
 * differs from its uiFilesDataSourceIncrement. A rebuild makes new row objects, so sync progress
 * is carried over by path and selections are matched again. The two static master flags are copied
 * into rows as they are built and have to be set before that.
 */
#include "content/ContentUI.h"

#include "content/ContentDefaults.h"
#include "content/KeloContentAnalyser.h"
#include "content/KeloContentID.h"
#include "foundation/DictHelper.h"
#include "foundation/OmLog.h"
#include "foundation/OmxDefaults.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QSysInfo>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kFolderTypes = 5;  // media, models, plug-ins, metadata, masks
constexpr char kMemberOnlyPrefix[] = ".MemberOnlyKey";
constexpr char kMetadataFolderKey[] = "Metadata_000_000";
constexpr char kMultiScreenFile[] = "MultiScreenData.plist";
constexpr char kMultiScreenFileKey[] = "004";
constexpr char kBuiltInMarker[] = "/Content/Resources/";

// "/a/b.mov" gives "/a", "/b.mov" gives "/", and a bare "b.mov" gives an empty text. The result
// has no trailing slash except for the root, which matters for the exact comparison in
// belongsToFldrRow.
QString directoryOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QString("");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QStringList sortedKeys(const QVariantMap& map, const QString& prefix) {
    QStringList keys;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (it.key().startsWith(prefix)) keys << it.key();
    return keys;  // a QMap's keys come sorted
}

// The machine's identifier as an upper-case UUID text; read once.
QString machineUUID() {
    static const QString uuid = [] {
        const QByteArray id = QSysInfo::machineUniqueId();
        // An ID of 32 characters is taken as bare hex digits and split 8-4-4-4-12. One of any
        // other length is used as it stands, cut to 36 characters, the length of a UUID text with
        // its dashes.
        if (id.size() != 32) return QString::fromLatin1(id.left(36));
        const QString hex = QString::fromLatin1(id).toUpper();
        return QStringList{hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4),
                           hex.mid(20, 12)}
            .join('-');
    }();
    return uuid;
}

// Used on the template for file rows, which starts as a copy of the folder row and would otherwise
// hand the folder's progress to each file.
void clearSyncMarks(ContentTableRow& row) {
    row.syncQueued = false;
    row.syncComplete = false;
    row.syncAnimating = false;
    row.syncAnimatingStep = 0;
    row.syncProgress = 0;
    row.syncTimeToReanalyze = 0;
}

}  // namespace

// Shared by all ContentUI objects. Rows hold copies of both flags, so a change has to be written
// into existing rows as well, as updateMasterStatus does.
bool ContentUI::sMasterSelected = false;
bool ContentUI::sMasterValid = false;

// --- Rows by path ---------------------------------------------------------------------

ContentRowsByPath::ContentRowsByPath(const ContentRows* rows) : rows_(rows) {
    // A null list makes an index that finds nothing, used where no progress is to be carried over.
    if (!rows) return;
    first_.reserve(qsizetype(rows->size()));
    // For rows with the same path the first one wins, and rows without a path stay out. The index
    // holds raw pointers, so the list and its rows must outlive it.
    for (const ContentTableRowPtr& row : *rows)
        if (!row->path().isEmpty() && !first_.contains(row->path()))
            first_.insert(row->path(), row.get());
}

ContentTableRow* ContentRowsByPath::find(size_t position, const QString& path) const {
    if (!rows_ || path.isEmpty()) return nullptr;
    // The same position is tried first: when the order has not changed, this picks the right row
    // even among several with equal paths. Only then does the first row with that path answer.
    if (position < rows_->size() && (*rows_)[position]->path() == path)
        return (*rows_)[position].get();
    return first_.value(path, nullptr);
}

// --- Set-up and settings --------------------------------------------------------------

ContentUI* ContentUI::instance() {
    // Lives for the process, like the tab it serves.
    static auto* ui = new ContentUI;
    return ui;
}

ContentUIServices& ContentUI::services() {
    return ContentUIServices::shared();
}

ContentUI::ContentUI(KlE_Control_Status* network, KeloContentAnalyser* analyser)
    : network_(network),
      analyser_(analyser),
      daemonPort_(daemonPortReader(), [](const QString& why) {
          OmLog::log(kOmLogWarning, "[Content] Kelo Daemon preferences %s\n", qPrintable(why));
      }) {
    daemonPort_.ask();
    masterSettings_ = UserDefaults::standard().object(kContentUISettings).toMap();
    // Reads masterSettings_, so it has to follow the load above.
    getMasterIdentity();
    // Defaults that replace missing or out-of-range values are saved at once.
    bool changed = false;
    bitRate_ = ContentBitRate::fromSettings(masterSettings_, &changed);
    if (changed) commitMasterSettings();
}

KlE_Control_Status* ContentUI::network() const {
    // A null network_ is resolved at each call and not stored, so the default object is looked up
    // only when it is needed.
    return network_ ? network_ : KlE_Control_Status::defaultObject();
}

KeloContentAnalyser* ContentUI::analyser() const {
    return analyser_ ? analyser_ : KeloContentAnalyser::defaultAnalyser();
}

// Null both when no collection is shown and when the collection has not been analysed yet.
ContentAnalysis* ContentUI::shownAnalysis() const {
    ContentCollection* collection = contentCollection(collectionID_);
    return collection ? collection->analysis.get() : nullptr;
}

// Saves the whole settings map, so changes made to masterSettings_ earlier without a commit are
// written as well.
void ContentUI::commitMasterSettings() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kContentUISettings, masterSettings_);
    defaults.synchronize();
}

void ContentUI::setMasterSettingsValue(const QString& key, const QVariant& value) {
    masterSettings_.insert(key, value);
    commitMasterSettings();
}

QString ContentUI::shortDate(const QDateTime& date) {
    return date.toLocalTime().toString("yyyy_MM_dd HH.mm.ss");
}

void ContentUI::getMasterIdentity() {
    QString name = masterSettings_.value(kContentMasterIdentity).toString();
    if (name.isEmpty()) name = QSysInfo::machineHostName();
    // A vertical tab separates the two parts, as a host name does not contain one. A name stored
    // in the settings takes precedence over the host name.
    masterIdentity_ = name + QChar(0x0B) + machineUUID();
}

// The map owns the collection. The pointer stays good until createCollection puts another one
// under the same ID.
ContentCollection* ContentUI::contentCollection(int32_t collectionID) const {
    if (collectionID < 0) return nullptr;
    const auto it = contentCollections_.find(collectionID);
    return it == contentCollections_.end() ? nullptr : it->second.get();
}

// An existing collection with this ID is destroyed and replaced, along with its analysis and rows,
// so look it up first as preserveDataSource does. The new one starts with the log messages the
// services already hold.
ContentCollection* ContentUI::createCollection(int32_t collectionID) {
    if (collectionID < 0) return nullptr;
    auto collection = std::make_unique<ContentCollection>(network_);
    collection->fileTransferList = services().logMessages();
    ContentCollection* made = collection.get();
    contentCollections_[collectionID] = std::move(collection);
    return made;
}

QVariantMap ContentUI::collectionSettings() const {
    return masterSettings_.value(collectionSettingsKey_).toMap();
}

// Sets collectionSettingsKey_, which collectionSettings and storeWatchedList rely on, so it has to
// run before the watched list is changed. It does not touch collectionID_ itself. A collection
// without a watched list gets an empty one saved.
void ContentUI::loadSettingsForCollectionID(int32_t collectionID) {
    collectionSettingsKey_ = QString::asprintf(kContentCollectionSettingsFormat, collectionID);
    QVariantMap settings = masterSettings_.value(collectionSettingsKey_).toMap();
    if (!settings.contains(kContentWatchedMediaFolderArray))
        settings.insert(kContentWatchedMediaFolderArray, QStringList());
    masterSettings_.insert(collectionSettingsKey_, settings);
    watchedMediaFolderArray_ = settings.value(kContentWatchedMediaFolderArray).toStringList();
    masterSettings_.insert(kContentCurrCollectionID, QString::number(collectionID));
    mirrorManageSwitch(collectionID);
    commitMasterSettings();
}

// Changes only the map in memory; the caller has to commit it. The settings are read back first so
// that the collection's other values survive.
void ContentUI::storeWatchedList() {
    QVariantMap settings = collectionSettings();
    settings.insert(kContentWatchedMediaFolderArray, watchedMediaFolderArray_);
    masterSettings_.insert(collectionSettingsKey_, settings);
}

void ContentUI::updateMasterStatus() {
    ContentAnalysis* analysis = shownAnalysis();
    const QString masterName = analysis ? analysis->masterName : QString();
    const QString selected = services().selectedServerName();
    // A null and an empty QString compare equal, so without the null test no selected server and
    // no known master would count as the master being selected.
    const bool masterSelected = !selected.isNull() && selected == masterName;
    KlE_Control_Status* net = network();
    KeloObject* master =
        net && !masterName.isEmpty() ? net->keloObjectForName(masterName) : nullptr;
    // Knowing the master's name is not enough: the network must have an object for it with an
    // address other than 0.
    const bool masterValid = master && master->address() != 0;
    if (masterSelected == sMasterSelected && masterValid == sMasterValid) return;
    sMasterSelected = masterSelected;
    sMasterValid = masterValid;
    for (const ContentTableRowPtr& row : folderDataSource_) {
        row->isMasterSelected = masterSelected;
        row->isMasterValid = masterValid;
        // File rows copy both flags from their folder when they are built. Raising the count makes
        // updateFilesDataSourceIfNeeded build them anew with the new values.
        ++row->filesDataSourceIncrement;
    }
    fullRedrawNeeded_ = true;
}

void ContentUI::addOrRemoveWatchedFolder(const ContentTableRow& row, bool add) {
    const auto& id = row.parsedName.contentID();
    // The watched list holds folder keys of the master's content, so separators, member-only rows
    // and rows without a content ID or folder are left alone.
    if (row.isMemberOnly || row.isSeparatorRow || !id || !row.masterFolder) return;
    const QString key = row.masterFolder->SelfRefKey();
    if (add) {
        // The key goes in once at most. It names the folder and not one of its paths, so all path
        // rows of the folder share the mark.
        if (!watchedMediaFolderArray_.contains(key)) watchedMediaFolderArray_.append(key);
    } else {
        watchedMediaFolderArray_.removeAll(key);
    }
    storeWatchedList();
    if (ContentCollection* collection = contentCollection(collectionID_)) {
        // All rows found for this content ID get the mark, so that an aggregate row and the rows
        // of its single paths agree.
        for (const ContentTableRowPtr& r : collection->folderRowsForContentID(id->intValue())) {
            r->isWatched = add;
            ++r->filesDataSourceIncrement;
        }
    }
    commitMasterSettings();
    fullRedrawNeeded_ = true;
}

void ContentUI::setFleetingRefFolder(const ContentTableRowPtr& row) {
    // A copy, so later changes to the row's own fields do not reach the reference; the master
    // folder object is still shared. A null row clears the reference.
    fleetingRefFolder_ = row ? row->copy() : nullptr;
}

ContentTableRowPtr ContentUI::singleSelectedFolder() const {
    if (!fleetingRefFolder_) return nullptr;
    for (const ContentTableRowPtr& row : folderDataSource_) {
        if (!row->isEqualToFolder(*fleetingRefFolder_)) continue;
        // Member names are compared only when both sides have one. A reference without a member
        // name therefore accepts the first row of the same folder and path entry.
        if (!row->isMemberOnlyKeloName.isEmpty() &&
            !fleetingRefFolder_->isMemberOnlyKeloName.isEmpty() &&
            !row->sameMemberAs(*fleetingRefFolder_))
            continue;
        return row;
    }
    return nullptr;
}

int ContentUI::logEntryAdded(const QVariantMap& entry) {
    // Every collection gets the entry, but only the shown one's row number is returned; -1 means
    // the shown collection does not exist.
    int shown = -1;
    for (auto& [id, collection] : contentCollections_) {
        const qsizetype row = collection->appendHistory(entry);
        if (id == collectionID()) shown = int(row);
    }
    return shown;
}

void ContentUI::clearLog() {
    for (auto& [id, collection] : contentCollections_) collection->fileTransferList.clear();
}

// --- Folder rows ----------------------------------------------------------------------

void ContentUI::updateSelectedServer() {
    ++selectedServerUpdates_;
    ContentUIServices& s = services();
    const QString selected = s.selectedServerName();
    ContentCollection* collection = contentCollection(collectionID_);
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    // With no collection selected in the services, the member chosen earlier stays in place.
    if (analysis && s.currentSelectedCollectionID() >= 0) {
        analysis->selectedMember = nullptr;
        analysis->selectedMember = analysis->memberWithName(selected);
    }
    if (analysis && analysis->selectedMember && !analysis->selectedMember->dbase.isEmpty()) {
        KlE_Control_Status* net = network();
        KeloObject* master = net ? net->keloObjectForName(analysis->masterName) : nullptr;
        sMasterValid = master && master->address() != 0;
        // This only raises the flag; updateMasterStatus is what lowers it. Both flags have to be
        // settled before the loop below, where the new rows copy them.
        if (analysis->selectedMember->isMaster) sMasterSelected = true;
    }

    // Holds the selected rows by handle before folderDataSource_ is replaced, since their indexes
    // mean nothing in the new list.
    ContentRows remembered;
    for (size_t index : folderSelection_)
        if (index < folderDataSource_.size()) remembered.push_back(folderDataSource_[index]);
    // SIZE_MAX stands for no selection and fails the bounds check made later.
    const size_t firstSelected =
        folderSelection_.empty()
            ? SIZE_MAX
            : *std::min_element(folderSelection_.begin(), folderSelection_.end());

    // Each type is rebuilt and stored with its collection, while only the selected type replaces
    // the table's rows and selection. With no collection the rows stay empty, which clears the
    // table too.
    for (int type = 0; type < kFolderTypes; ++type) {
        ContentRows rows;
        if (collection) updateFolderType(type, collection, &rows);
        preserveDataSource(rows, type, collectionID_);
        if (type != selectedFolderType_) continue;
        folderDataSource_ = rows;
        folderSelection_.clear();
        for (size_t i = 0; i < rows.size(); ++i)
            for (const ContentTableRowPtr& old : remembered)
                if (rows[i]->isEqualToFolder(*old)) {
                    folderSelection_.push_back(i);
                    break;
                }
        // isEqualToFolder ignores member names, so one remembered row can match both the master's
        // row and a member's. If row 3 was selected and rows 3 and 9 now match, only row 3 stays
        // selected.
        if (remembered.size() == 1 && firstSelected < rows.size() &&
            rows[firstSelected]->isEqualToFolder(*remembered.front()))
            folderSelection_ = {firstSelected};
    }
}

void ContentUI::updateFolderType(int type, ContentCollection* collection,
                                 ContentRows* newDataSource) {
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    // The selected member needs a database for any rows to be built; otherwise the new list stays
    // empty.
    if (!analysis || !analysis->selectedMember || analysis->selectedMember->dbase.isEmpty()) return;
    const std::shared_ptr<ContentRows> current = collection->folderDataSourceForType(type);
    // A copy of the handles keeps the old rows alive while the index points into them. The stored
    // list is replaced only after this method returns, so it still holds the previous state here.
    const ContentRows oldRows = current ? *current : ContentRows();
    const ContentRowsByPath old(&oldRows);
    const QString prefix = KeloContentID::folderTypeKey(type);
    if (prefix.isNull()) return;
    const QStringList memberOnlyKeys = sortedKeys(analysis->dict, kMemberOnlyPrefix);
    const QStringList folderKeys = sortedKeys(analysis->dict, prefix);
    // The master's folders go first and each member's local folders follow, so a member's heading
    // comes directly before its own rows.
    updateFolderDataSource(newDataSource, folderKeys, type, analysis->dict, collection, QString(),
                           old);
    for (const QString& key : memberOnlyKeys) {
        // The rest of the key is the member's name. sizeof counts the closing zero, so 15 - 1 = 14
        // characters are skipped and ".MemberOnlyKeyStudio" gives "Studio".
        const QString member = key.mid(qsizetype(sizeof kMemberOnlyPrefix) - 1);
        const QVariantMap dict = analysis->dict.value(key).toMap();
        // All keys are passed on, as updateFolderDataSource skips those of other folder types
        // itself.
        updateFolderDataSource(newDataSource, sortedKeys(dict, QString()), type, dict, collection,
                               member, old);
    }
}

// Adds one row for each path entry of a folder. With two or more entries the first is the
// aggregate of the folder and the rest are its single paths: entries [all, A, B] give an aggregate
// row, a row for A and one for B. A folder with one entry gives a single row that stands for the
// whole folder.
void ContentUI::updateFolderDataSource(ContentRows* newDataSource, const QStringList& keys,
                                       int folderType, const QVariantMap& inDict,
                                       ContentCollection* collection,
                                       const QString& memberOnlyKeloName,
                                       const ContentRowsByPath& oldFolderDataSource) {
    const QString prefix = KeloContentID::folderTypeKey(folderType);
    if (prefix.isNull()) return;
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;
    bool separated = false;
    for (const QString& key : keys) {
        if (!key.startsWith(prefix)) continue;
        // The heading waits for the first matching key, so a member with no folder of this type
        // gets none.
        if (!memberOnlyKeloName.isEmpty() && !separated) {
            newDataSource->push_back(ContentTableRow::separatorRow(
                QString("Local on %1")
                    .arg(services().screenNameForKeloWithName(memberOnlyKeloName))));
            separated = true;
        }
        std::shared_ptr<MasterFolder> folder = MasterFolder::fromVariant(inDict.value(key));
        const bool metadata = key == QLatin1String(kMetadataFolderKey);
        if (folder && metadata) {
            // The reduced path list and the fixed name go into a separate MasterFolder, which
            // leaves the one read from the dictionary unchanged.
            auto shown = std::make_shared<MasterFolder>();
            if (folder->dict()) shown->setDict(*folder->dict());
            shown->setSelfRefKey(folder->SelfRefKey());
            QVariantList paths = folder->Paths();
            // Drops the aggregate entry and then keeps just the places that list file "004", with
            // that file alone. [all, A with 001 and 004, B with 002] becomes [A with 004] and so
            // gives one row that counts as a single folder. If no place lists the file, no row
            // appears.
            if (paths.size() >= 2) paths.removeFirst();
            QVariantList kept;
            for (const QVariant& p : paths) {
                const QVariantMap entry = p.toMap();
                if (entry.value("files").toStringList().contains(kMultiScreenFileKey))
                    kept.append(QVariantMap{{"path", entry.value("path")},
                                            {"files", QStringList{kMultiScreenFileKey}}});
            }
            shown->setValue(kept, ".Paths");
            shown->setValue(QString(kMultiScreenFile), ".foldername");
            folder = shown;
        }
        const QVariantList paths = folder ? folder->Paths() : QVariantList();
        for (qsizetype i = 0; i < paths.size(); ++i) {
            // A folder without a key could not be watched or found again by isEqualToFolder, so no
            // rows are made for it.
            if (!folder || folder->SelfRefKey().isEmpty()) {
                OmLogNoFlood(kOmLogError, "folder disappeared\n");
                break;
            }
            auto row = std::make_shared<ContentTableRow>();
            row->isFolder = true;
            row->masterName = analysis ? analysis->masterName : QString();
            row->masterFolder = folder;
            row->masterFolderPathsIdx = int32_t(i);
            row->isAggregate = i == 0 && paths.size() >= 2;
            row->isSingleFolder = paths.size() < 2;
            row->isWatched = watchedMediaFolderArray_.contains(folder->SelfRefKey());
            row->isMasterSelected = sMasterSelected;
            row->isMasterValid = sMasterValid;
            if (!memberOnlyKeloName.isEmpty()) {
                row->isMemberOnly = true;
                row->isMemberOnlyKeloName = memberOnlyKeloName;
            }
            const std::optional<KeloContentID> id =
                KeloContentID::contentWithFolderKey(folder->SelfRefKey());
            if (metadata) {
                row->parsedName = KlParsedFileName::nameWithPath(kMultiScreenFile, id, true);
                row->isMetaDataFile = true;
            } else if (row->isAggregate) {
                // Entry 0 stands for all places, so the name is parsed from the first single path
                // and then cut down to its number. Clearing the full path leaves the row out of
                // ContentRowsByPath, and nothing is carried over to an aggregate row from the old
                // list.
                row->parsedName = KlParsedFileName::nameWithPath(
                    paths[1].toMap().value("path").toString(), id, true);
                row->parsedName.setName(row->parsedName.number());
                row->parsedName.setFullPath(QString());
                row->parsedName.setBodyWithExtension(QString());
                // One path outside the application's resources is enough to make the aggregate an
                // ordinary folder that can be synced.
                row->isBuiltIn = std::all_of(paths.begin(), paths.end(), [](const QVariant& p) {
                    return p.toMap().value("path").toString().contains(kBuiltInMarker);
                });
            } else {
                const QString path = paths[i].toMap().value("path").toString();
                row->parsedName = KlParsedFileName::nameWithPath(path, id, true);
                row->isBuiltIn = path.contains(kBuiltInMarker);
            }
            // The interface's count starts at 0, so this difference has the file rows built at the
            // first updateFilesDataSourceIfNeeded.
            row->filesDataSourceIncrement = 1;
            // The row has to be in the list before its progress is looked up, because the lookup
            // takes the last position as the row's own.
            newDataSource->push_back(row);
            preserveSyncProgressForRow(*row, *newDataSource, oldFolderDataSource);
        }
    }
}

void ContentUI::preserveDataSource(const ContentRows& rows, int folderType, int32_t collectionID) {
    const QString key = KeloContentID::folderTypeKey(folderType);
    if (key.isNull() || collectionID < 0) return;
    ContentCollection* collection = contentCollection(collectionID);
    if (!collection) collection = createCollection(collectionID);
    // The stored list shares its row objects with the list passed in, so marks set on a shown
    // folder row are seen through the collection too.
    collection->folderDataSources[key] = std::make_shared<ContentRows>(rows);
}

void ContentUI::preserveSyncProgressForRow(ContentTableRow& row, const ContentRows& newSource,
                                           const ContentRowsByPath& oldSource) {
    const ContentTableRow* old =
        newSource.empty() ? nullptr : oldSource.find(newSource.size() - 1, row.path());
    if (!old) return;
    // Keeping the interface's count while raising the other marks the row for redrawing: 4 and 4
    // in the old row become 5 and 4 in the new one.
    row.redrawIncrement = old->redrawIncrement + 1;
    row.uiRedrawIncrement = old->uiRedrawIncrement;
    if (row.isFolder) {
        // The old file rows are kept as the source of progress for the next build. The new folder
        // row's interface count is still 0 and this count is at least 1, so that build does take
        // place.
        row.filesDataSource = old->filesDataSource;
        row.filesDataSourceIncrement = old->filesDataSourceIncrement + 1;
    }
    // Progress moves over only while the old row is queued; otherwise the new row keeps the marks
    // it was made with.
    if (old->syncQueued) {
        row.syncQueued = old->syncQueued;
        row.syncComplete = old->syncComplete;
        row.syncProgress = old->syncProgress;
        row.syncAnimating = old->syncAnimating;
        row.syncAnimatingStep = old->syncAnimatingStep;
    }
}

// --- File rows ------------------------------------------------------------------------

ContentRows ContentUI::filesDataSourceForFolder(const ContentTableRow& folder) {
    // Lists the master's files first. Then, member by member, come the files found only there or
    // in conflict, followed by those not indexed, each group under its heading. The folder's
    // present file rows are read for progress but not changed.
    ContentRows rows;
    if (!folder.masterFolder) return rows;
    const ContentRows oldRows = folder.filesDataSource ? *folder.filesDataSource : ContentRows();
    const ContentRowsByPath old(&oldRows);
    const ContentRowsByPath none(nullptr);
    ContentCollection* collection = contentCollection(collectionID_);
    ContentAnalysis* analysis = collection ? collection->analysis.get() : nullptr;

    // File rows start as copies of the folder row and so take over its watched state, master flags
    // and master folder. The file list, the name and the sync marks belong to the folder alone and
    // are reset.
    ContentTableRow templ = folder;
    templ.isFolder = false;
    templ.filesDataSource = nullptr;
    templ.parsedName = KlParsedFileName();
    clearSyncMarks(templ);

    const QVariantMap folderDict =
        folder.masterFolder->dict() ? *folder.masterFolder->dict() : QVariantMap();
    for (auto it = folderDict.constBegin(); it != folderDict.constEnd(); ++it) {
        // Keys with a leading dot, such as ".Paths", hold facts about the folder; the others are
        // file records.
        if (it.key().startsWith('.')) continue;
        addFileRowToDataSource(&rows, templ, folder, it.value().toMap(), collection, old);
    }
    // The rows from here on are local or unindexed files, which are not watched even in a watched
    // folder.
    templ.isWatched = false;
    if (!analysis) return rows;

    const QString folderKey = folder.masterFolder->SelfRefKey();
    for (const std::shared_ptr<ContentMember>& member : analysis->members) {
        const QVariant memberValue = member->dbase.value(folderKey);
        if (memberValue.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap memberFolder = memberValue.toMap();
        const QString shownName = services().screenNameForKeloWithName(member->name);
        // The template is reused for each member, so both fields are set in either branch or they
        // would keep the previous member's values. The master adds no local files, as its own are
        // listed above, but can still have unindexed ones.
        if (member->isMaster) {
            templ.isMemberOnly = false;
            templ.isMemberOnlyKeloName = QString();
        } else {
            templ.isMemberOnly = true;
            templ.isMemberOnlyKeloName = member->name;
            // Collected apart so that the heading is added only when at least one file follows it.
            ContentRows memberRows;
            for (auto it = memberFolder.constBegin(); it != memberFolder.constEnd(); ++it) {
                if (it.key().startsWith('.') || it.value().typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariantMap entry = it.value().toMap();
                const auto masterIt = folderDict.constFind(it.key());
                const QVariantMap masterEntry =
                    masterIt == folderDict.constEnd() ? QVariantMap() : masterIt->toMap();
                // A file is local if the master's folder lacks its key, or if the member's entry
                // has conflicts and lies at another path. With the master at "/a/x.mov", a
                // conflicted entry at "/a/x_v2.mov" is listed, while one at "/a/x.mov" is not.
                const bool listed =
                    masterIt == folderDict.constEnd() ||
                    (entry.contains("Conflicts") &&
                     entry.value("Path").toString() != masterEntry.value("name").toString());
                if (!listed) continue;
                if (const auto record = KeloContentAnalyser::massageFileInfo(entry)) {
                    const size_t before = memberRows.size();
                    addFileRowToDataSource(&memberRows, templ, folder, *record, collection, none);
                    // The file may lie outside this path row and then adds nothing; back() would
                    // give the wrong row or, on an empty list, none at all.
                    if (memberRows.size() > before)
                        addConflicts(entry, &memberRows, *memberRows.back(), folder, masterEntry,
                                     none);
                }
            }
            if (!memberRows.empty()) {
                rows.push_back(
                    ContentTableRow::separatorRow(QString("Local on %1").arg(shownName)));
                rows.insert(rows.end(), memberRows.begin(), memberRows.end());
            }
        }
        const QVariantMap confusing = memberFolder.value(".Confusing").toMap();
        if (confusing.isEmpty()) continue;
        rows.push_back(ContentTableRow::separatorRow(
            member->isMaster ? QString("Not Indexed")
                             : QString("Not Indexed on %1").arg(shownName)));
        for (auto it = confusing.constBegin(); it != confusing.constEnd(); ++it) {
            if (it.value().typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap entry = it.value().toMap();
            // Carries the member fields set above. The row gets no content ID and is marked
            // confusing, so canTakeSyncAction refuses it.
            ContentTableRowPtr row = templ.copy();
            row->isConfusing = true;
            row->parsedName =
                KlParsedFileName::nameWithPath(entry.value("Path").toString(), std::nullopt, false);
            row->parsedName.setDict(entry);
            row->fileDetail = QVariantMap();
            rows.push_back(row);
        }
    }
    return rows;
}

void ContentUI::addFileRowToDataSource(ContentRows* dataSource, const ContentTableRow& templateRow,
                                       const ContentTableRow& parent, const QVariantMap& fdict,
                                       ContentCollection* collection,
                                       const ContentRowsByPath& oldFilesDataSource) {
    ContentTableRowPtr row = templateRow.copy();
    // A record without a file reference still gets a row, but one without a content ID, which
    // cannot take a sync action and is not looked up for conflicts.
    const std::optional<KeloContentID> id =
        fdict.contains("fileRef")
            ? KeloContentID::contentWithData(fdict.value("fileRef").toByteArray())
            : std::nullopt;
    const QString name = fdict.value("name").toString();
    row->parsedName = KlParsedFileName::nameWithPath(name, id, false);
    row->parsedName.setDict(fdict);
    row->fileDetail = QVariantMap();
    row->isBuiltIn = fdict.value("BuiltIn").toBool();
    if (belongsToFldrRow(parent, name)) {
        dataSource->push_back(row);
        preserveSyncProgressForRow(*row, *dataSource, oldFilesDataSource);
    }
    // Conflicts are looked up even when the file itself was not added, because a conflicting copy
    // may lie in this folder while the file lies in another. Member-only rows stop here:
    // filesDataSourceForFolder adds their conflicts from the member's own entry.
    if (templateRow.isMemberOnly || !id || !collection || !collection->analysis) return;
    if (const auto entry =
            collection->databaseEntryForContentID(*id, collection->analysis->masterName))
        addConflicts(*entry, dataSource, *row, parent, fdict, oldFilesDataSource);
}

void ContentUI::addConflicts(const QVariantMap& entry, ContentRows* dataSource,
                             const ContentTableRow& fileRow, const ContentTableRow& parent,
                             const QVariantMap& fdict,
                             const ContentRowsByPath& oldFilesDataSource) {
    const QVariantMap conflicts = entry.value("Conflicts").toMap();
    if (conflicts.isEmpty()) return;
    const std::optional<KeloContentID> id =
        KeloContentID::contentWithData(fdict.value("fileRef").toByteArray());
    for (auto it = conflicts.constBegin(); it != conflicts.constEnd(); ++it) {
        const QVariantMap conflict = it.value().toMap();
        // Starts from the file's row, so a conflict keeps its member and master fields, and then
        // replaces the name and details. The content ID is the file's own, as the copies dispute
        // the same ID.
        ContentTableRowPtr row = fileRow.copy();
        row->parsedName =
            KlParsedFileName::nameWithPath(conflict.value("Path").toString(), id, false);
        row->parsedName.setDict(conflict);
        // The mark makes both needsSync and canTakeSyncAction answer false for this row.
        row->parsedName.setIsConflicted(true);
        row->parsedName.setIsVersioned(row->parsedName.name().contains(QLatin1String("_v")));
        row->parsedName.setConflictKey(it.key());
        row->isBuiltIn = conflict.value("BuiltIn").toBool();
        // Each copy is tested by its own path, so in a folder with several places it appears under
        // the one it lies in and under the aggregate.
        if (!belongsToFldrRow(parent, row->path())) continue;
        dataSource->push_back(row);
        preserveSyncProgressForRow(*row, *dataSource, oldFilesDataSource);
    }
}

bool ContentUI::updateFilesDataSourceIfNeeded(ContentTableRow& folder) {
    // Equal counts mean the file rows are up to date. The result is true only when the rows of the
    // shown file table were replaced; a rebuild for another folder returns false.
    if (folder.uiFilesDataSourceIncrement == folder.filesDataSourceIncrement) return false;
    folder.uiFilesDataSourceIncrement = folder.filesDataSourceIncrement;
    // Uses the same matching as singleSelectedFolder: same folder and path entry, with member
    // names compared only if both are set.
    const bool shown = fleetingRefFolder_ && folder.isEqualToFolder(*fleetingRefFolder_) &&
                       (folder.isMemberOnlyKeloName.isEmpty() ||
                        fleetingRefFolder_->isMemberOnlyKeloName.isEmpty() ||
                        folder.sameMemberAs(*fleetingRefFolder_));
    QHash<QString, ContentTableRowPtr> remembered;
    // The selection is noted by path before the list is replaced. Rows without a path, such as
    // separators, cannot be found again and are dropped from it.
    if (shown && currentFilesDataSource_) {
        for (size_t index : fileSelection_) {
            if (index >= currentFilesDataSource_->size()) continue;
            const ContentTableRowPtr& row = (*currentFilesDataSource_)[index];
            if (!row->path().isEmpty() && !remembered.contains(row->path()))
                remembered.insert(row->path(), row);
        }
    }
    folder.filesDataSource = std::make_shared<ContentRows>(filesDataSourceForFolder(folder));
    if (!shown) return false;
    currentFilesDataSource_ = folder.filesDataSource;
    fileSelection_.clear();
    const ContentRows& rows = *currentFilesDataSource_;
    for (size_t i = 0; i < rows.size() && !remembered.isEmpty(); ++i) {
        const ContentTableRowPtr old = remembered.value(rows[i]->path());
        // The member name is checked too, so a selected master file does not select a member's
        // local file with the same path.
        if (old && rows[i]->sameMemberAs(*old)) fileSelection_.push_back(i);
    }
    return true;
}

int ContentUI::fileCountForFldrRow(ContentTableRow& folder) {
    // May rebuild the file rows as a side effect. The count itself comes from the path entry's own
    // list, so local, conflicting and unindexed rows are not part of it.
    updateFilesDataSourceIfNeeded(folder);
    if (!folder.masterFolder) return 0;
    const QVariantList paths = folder.masterFolder->Paths();
    if (folder.masterFolderPathsIdx < 0 || folder.masterFolderPathsIdx >= paths.size()) return 0;
    return int(paths[folder.masterFolderPathsIdx].toMap().value("files").toList().size());
}

bool ContentUI::belongsToFldrRow(const ContentTableRow& folder, const QString& filePath) {
    // Single and aggregate rows stand for the whole folder and take every file. Other rows need an
    // exact match of the directory: "/m/a/x.mov" belongs to "/m/a", but "/m/a/sub/x.mov" does not.
    if (folder.isSingleFolder || folder.isAggregate) return true;
    if (!folder.masterFolder) return false;
    const QVariantList paths = folder.masterFolder->Paths();
    if (folder.masterFolderPathsIdx < 0 || folder.masterFolderPathsIdx >= paths.size())
        return false;
    return directoryOf(filePath) ==
           paths[folder.masterFolderPathsIdx].toMap().value("path").toString();
}

// --- Analysis -------------------------------------------------------------------------

bool ContentUI::analyse() {
    ContentCollection* collection = contentCollection(collectionID_);
    // False means that nothing was started: the collection does not exist or may not request a
    // database now.
    if (!collection || !collection->canRequestDb()) return false;
    ContentUIServices& s = services();
    // Held apart from the collection's own analysis, so the tables go on showing the previous
    // result while this one runs.
    pendingAnalysis_ = std::make_shared<ContentAnalysis>();
    pendingAnalysis_->collectionID = collectionID_;
    pendingAnalysis_->serverNames = s.validServersForCollection(collectionID_);
    pendingAnalysis_->masterName = s.masterForCollection(collectionID_);
    // A collection may have no master yet.
    if (!pendingAnalysis_->masterName.isEmpty() &&
        !pendingAnalysis_->serverNames.contains(pendingAnalysis_->masterName))
        pendingAnalysis_->serverNames.append(pendingAnalysis_->masterName);
    KeloContentAnalyser* a = analyser();
    // The run is started without naming servers, master or collection, so all three have to be set
    // before it.
    a->setServers(pendingAnalysis_->serverNames);
    a->setMaster(pendingAnalysis_->masterName);
    a->setCollectionID(collectionID_);
    a->analyse(true);
    return true;
}

void ContentUI::freshenMarkedFolders(ContentCollection* collection) {
    if (!collection) return;
    const int32_t collectionID = collection->analysis ? collection->analysis->collectionID : -1;
    for (const auto& [key, record] : collection->freshFolders) {
        const auto same = std::find_if(
            scanAllServersTasks_.begin(), scanAllServersTasks_.end(),
            [&, folderKey = key](const std::shared_ptr<ContentTransfer>& task) {
                return task->folderKey() == folderKey && task->collectionID() == collectionID;
            });
        // A waiting task for the same folder and collection is replaced where it stands and keeps
        // its turn; otherwise the record joins the end. Marking a folder repeatedly thus does not
        // lengthen the queue.
        if (same != scanAllServersTasks_.end())
            *same = record;
        else
            scanAllServersTasks_.push_back(record);
    }
}

bool dumpDictHelperPropertyListToDisk(const DictHelper& object, const QString& path) {
    const QByteArray data =
        PropertyList::write(object.copyToPropertyList(), PropertyList::Format::Binary);
    // Empty data means the object could not be written as a property list; the result is then
    // false and the file is not touched.
    return !data.isEmpty() && dumpDataToDisk(data, path);
}
