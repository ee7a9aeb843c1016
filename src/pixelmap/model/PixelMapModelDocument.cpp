// The document half of PixelMapModel: the built-in map and profiles, loading
// a document dictionary into the model with its checks and repairs, and
// writing the model back.

#include "pixelmap/model/PixelMapModel.h"

#include "pixelmap/model/PixelMapFileAccess.h"

#include "foundation/OmLog.h"

#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/model/PixelMapProfiles.h"
#include "pixelmap/model/PixelMapResources.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPlistImport.h"
#include "pixelmap/model/PmValueCategory.h"
#include "platform/BackgroundWork.h"
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"
#include "platform/WorkPool.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kContexts = QStringLiteral("contexts");
const QString kContext = QStringLiteral("context");
const QString kFixtures = QStringLiteral("fixtures");
const QString kSources = QStringLiteral("sources");
const QString kDestinations = QStringLiteral("destinations");
const QString kDefault = QStringLiteral("default");
const QString kProfiles = QStringLiteral("profiles");
const QString kProfileName = QStringLiteral("profile_name");
const QString kStockType = QStringLiteral("stock_type");
const QString kUnivKey = QStringLiteral("univKey");
const QString kIpAddress = QStringLiteral("ip_address");
const QString kPmapVersion = QStringLiteral("pmap_version");
const QString kSACNPriority = QStringLiteral("sACN_priority");
const QString kArtSyncEnable = QStringLiteral("art_sync_enable");
const QString kSACNSyncEnable = QStringLiteral("sACN_sync_enable");
const QString kSACNSyncUniverse = QStringLiteral("sACN_sync_universe");
// Not the same setting as art_sync_enable above. updatePixelMapData never writes this key;
// setArtSyncEnabled puts it into the document, and its mere presence shows the switch on the next
// load.
const QString kArtSyncEnabled = QStringLiteral("artSyncEnabled");
const QString kGroups = QStringLiteral("groups");
const QString kGroupsBackup = QStringLiteral("groups_disabled_backup");
const QString kMaxGroupNumber = QStringLiteral("max_group_number");
const QString kGroupsMerge = QStringLiteral("groups_always_merge_non_pixels");

// A resource that can't be parsed comes back as an empty map, so callers test for emptiness
// instead of handling an optional.
QVariantMap readResource(const QString& name) {
    return dictionaryWithPmapData(pixelMapResource(name)).value_or(QVariantMap());
}

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }
bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Drops whatever is not an ASCII digit, signs and letters included: "U 12" gives "12" and "-5"
// gives "5". Leading zeros stay, and text without digits gives an empty string, which callers have
// to test for.
QString digitsOf(const QString& text, bool keepDots = false) {
    QString out;
    for (QChar c : text)
        if ((c >= u'0' && c <= u'9') || (keepDots && c == u'.')) out.append(c);
    return out;
}

// The value of a run of digits, saturated above any valid universe.
qint64 digitValue(const QString& digits) {
    // The cap is applied after each digit, so value * 10 + 9 stays far below the qint64 limit
    // however long the text is. An empty string gives 0, which the sACN range check refuses.
    qint64 value = 0;
    for (QChar c : digits) value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), qint64(1) << 40);
    return value;
}

bool sortDestinations(const QVariantMap& a, const QVariantMap& b) {
    const QString ka = a.value(kUnivKey).toString();
    const QString kb = b.value(kUnivKey).toString();
    // The default row sorts before the numbered ones. Two default rows compare as equal in both
    // directions, which the strict ordering that std::stable_sort requires depends on.
    if (ka == kDefault || kb == kDefault) return ka == kDefault && kb != kDefault;
    return pmLeadingInt(ka) < pmLeadingInt(kb);
}

}  // namespace

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The profiles come from their own resource and replace those in the map, but a map that
// failed to load stays empty, without profiles alone in it.
const QVariantMap& PixelMapModel::defaultPixelMap() {
    static const QVariantMap sDefault = [] {
        QVariantMap map = readResource(QStringLiteral("KlE_PixelMap.pmap"));
        const QVariantMap profiles = readResource(QStringLiteral("PixelMapProfiles.plist"));
        if (!map.isEmpty() && profiles.contains(kProfiles)) map.insert(kProfiles, profiles.value(kProfiles));
        return map;
    }();
    return sDefault;
}

// --- Profiles

void PixelMapModel::loadStockProfiles() { profileList_ = stockProfiles(); }

// Builds a new list on each call from the built-in map, with every entry stamped as stock. It
// touches no member, so the current profile list is not affected.
QVariantList PixelMapModel::stockProfiles() {
    QVariantList list;
    addFixtureProfiles(list, defaultPixelMap(), true, false);
    return list;
}

void PixelMapModel::loadFixtureProfiles(const QVariantMap& dict, bool stockType, bool importing,
                                        bool flipOldProfile) {
    addFixtureProfiles(profileList_, dict, stockType, importing, flipOldProfile);
}

// Appends the usable profiles of a dictionary to the list. Bad entries are logged and skipped one
// by one, so a single broken profile doesn't stop the others. A dictionary without a profile list
// adds nothing.
void PixelMapModel::addFixtureProfiles(QVariantList& list, const QVariantMap& dict, bool stockType,
                                       bool importing, bool flipOldProfile) {
    const QVariant entries = dict.value(kProfiles);
    if (!isList(entries)) return;
    for (const QVariant& entry : entries.toList()) {
        if (!isMap(entry)) {
            PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: profile with no profile_name"));
            continue;
        }
        QVariantMap profile = entry.toMap();
        // A document may not bring its own stock profiles: such an entry is dropped, not turned
        // into a custom one. Those that pass are stamped below with the caller's stockType, which
        // updateProfilesToDict later uses to decide what is written.
        if (!stockType && pmBoolValue(profile.value(kStockType))) {
            PmLogPanel::shared().log(kOmLogError,
                                     QStringLiteral("ERROR: unexpected stock_type profile '%1' in file")
                                         .arg(pmStringValue(profile.value(kProfileName))));
            continue;
        }
        profile.insert(kStockType, stockType);
        // An older entry carries its name in fix_name. Only then is the pixel array upgraded as
        // well; an entry that already has profile_name keeps its pixels as they are and merely
        // loses a leftover fix_name.
        if (!profile.contains(kProfileName) && isText(profile.value(QStringLiteral("fix_name")))) {
            profile.insert(kProfileName, profile.value(QStringLiteral("fix_name")));
            QVariantList pixels = profile.value(QStringLiteral("pixels")).toList();
            PmPlistImport::upgradePixelArray(pixels);
            profile.insert(QStringLiteral("pixels"), pixels);
        }
        profile.remove(QStringLiteral("fix_name"));
        if (!isText(profile.value(kProfileName)) || profile.value(kProfileName).toString().isEmpty()) {
            PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: profile with no profile_name"));
            continue;
        }
        // Runs on the local copy, after the name checks and before the entry reaches the list, so
        // neither the caller's dictionary nor profiles already listed are flipped.
        if (flipOldProfile) PixelMapProfiles::flipOldProfile(profile);
        const QString name = profile.value(kProfileName).toString();
        bool replaced = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QVariantMap existing = list[i].toMap();
            if (existing.value(kProfileName).toString() != name) continue;
            // An import overwrites custom profiles of the same name in place, so their positions
            // in the list hold. The scan goes on afterwards, and a stock profile of that name
            // found later is still logged as a duplicate.
            if (importing && !pmBoolValue(existing.value(kStockType))) {
                list[i] = profile;
                replaced = true;
                continue;
            }
            PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: duplicate profile with name %1").arg(name));
            break;
        }
        // A logged duplicate is still appended. With a stock A and a custom B in the list,
        // importing B leaves two entries, while importing A logs the clash and leaves three.
        if (!replaced) list.append(profile);
    }
}

// An unknown name gives an empty map, not an error. The result is a copy: changing it doesn't
// change the profile list.
QVariantMap PixelMapModel::findFixtureProfile(const QString& name) const {
    const int index = PmFixture::findProfile(name, profileList_);
    return index >= 0 ? profileList_[index].toMap() : QVariantMap();
}

bool PixelMapModel::removeProfile(const QString& name) {
    const int index = PmFixture::findProfile(name, profileList_);
    if (index < 0) return false;
    profileList_.removeAt(index);
    return true;
}

// --- Loading

QString PixelMapModel::pixelMapDataError(const QVariantMap* dict) {
    // Returns an empty string for an acceptable document, otherwise the reason to refuse it. It
    // changes nothing, so it can run before the open document is touched. The version is tested
    // before the structure, so that a newer file is reported as newer and not as malformed.
    if (!dict) return QStringLiteral("Empty File");
    if (pmIntValue(dict->value(kPmapVersion)) > kPmapVersionNewestReadable)
        return QStringLiteral("File was created with a later version of Kelo Verozo!\n");
    const QVariant contexts = dict->value(kContexts);
    // The singular 'context' key tells an old-format file from one that has no contexts at all.
    if (!isList(contexts))
        return dict->contains(kContext) ? QStringLiteral("Old pixelmap file format")
                                        : QStringLiteral("No 'contexts' key");
    const QVariantList contextList = contexts.toList();
    // The shape of all contexts is settled first, so the text check below can convert them without
    // testing again. An empty fixture list is accepted; a missing one is not.
    for (const QVariant& context : contextList)
        if (!isMap(context) || !isList(context.toMap().value(kFixtures)))
            return QStringLiteral("Context invalid (null fixtures)");
    // Every row of the fixture table draws these texts. The name of what is
    // too long is made only then: a large document has millions of values.
    const auto length = [](const QVariant& text) {
        return text.typeId() == QMetaType::QString ? text.toString().size() : 0;
    };
    const auto overlong = [](qsizetype length, const QString& what) {
        return QStringLiteral("%1 has a text of %2 characters; a pixel map allows at most %3.")
            .arg(what)
            .arg(length)
            .arg(kPmMaxTextLength);
    };
    for (qsizetype c = 0; c < contextList.size(); ++c) {
        const QVariantList fixtures = contextList[c].toMap().value(kFixtures).toList();
        for (qsizetype f = 0; f < fixtures.size(); ++f) {
            const QVariantMap fixture = fixtures[f].toMap();
            // Looks at every direct text value of the fixture, whatever its key. Positions in the
            // message count from 1: index 2 in the first context is reported as fixture 3 of
            // context 1.
            for (auto it = fixture.cbegin(); it != fixture.cend(); ++it)
                if (const qsizetype n = length(*it); n > kPmMaxTextLength)
                    return overlong(n, QStringLiteral("Fixture %1 of context %2 ('%3')")
                                           .arg(f + 1)
                                           .arg(c + 1)
                                           .arg(it.key()));
        }
    }
    // A missing or mistyped profile list converts to an empty one and passes here;
    // addFixtureProfiles ignores it later. Of a profile, only the name is measured.
    const QVariantList profiles = dict->value(kProfiles).toList();
    for (qsizetype i = 0; i < profiles.size(); ++i)
        if (const qsizetype n = length(profiles[i].toMap().value(QStringLiteral("profile_name")));
            n > kPmMaxTextLength)
            return overlong(n, QStringLiteral("Profile %1's name").arg(i + 1));
    return {};
}

std::optional<QByteArray> PixelMapModel::readPixelMap(const QString& path, bool* fileNotFound, bool* canceled,
                                                     QString* error) {
    bool notFound = false, gaveUp = false;
    QString failure;
    // A save still being written lands after the read otherwise (a revert
    // would read the file that save replaces).
    pixelMapFile_->finishBackgroundSaves();
    // Not found, canceled and failed are reported separately, because the caller may treat a
    // missing file or a cancel differently from a damaged one.
    std::optional<QByteArray> data = mainThreadRead(path, &notFound, &gaveUp, &failure);
    // Kept for the adoption of what was read: other files may be looked at
    // while the document is built.
    lastRead_ = {path, data ? PixelMapFileAccess::shared().lastKnownModDate(path) : QDateTime()};
    if (fileNotFound) *fileNotFound = notFound;
    if (canceled) *canceled = gaveUp;
    // A cancel outranks any other failure text. A read that failed without giving a reason is
    // worded as a missing file, so the caller never gets an empty error together with no data.
    if (gaveUp) failure = QStringLiteral("canceled");
    else if (!data && failure.isEmpty()) failure = QStringLiteral("file not found %1").arg(path);
    if (error) *error = failure;
    // After a cancel nothing is returned, even if the bytes had already arrived.
    return gaveUp ? std::nullopt : std::move(data);
}

// Returns an empty string on success. The bytes are read and built completely before adoptDocument
// replaces anything, so a missing, canceled or unreadable file leaves the open document in place.
QString PixelMapModel::openPixelMap(const QString& path, bool* fileNotFound, bool* canceled) {
    QString error;
    const std::optional<QByteArray> data = readPixelMap(path, fileNotFound, canceled, &error);
    if (!data) return error;
    std::unique_ptr<PmDocumentBuild> build = PmDocumentBuild::fromFileData(*data, &error);
    if (!build) return error;
    // Checked: from here on the file replaces the open document, from the
    // bytes read once above.
    adoptDocument(path, *build);
    return {};
}

// Replaces the open document with a finished build, which is used up by this. The file takes the
// dictionary and the model its profiles before applyBuild fills in the rest. Undo is cleared only
// after that, since its steps describe the replaced document.
void PixelMapModel::adoptDocument(const QString& path, PmDocumentBuild& build) {
    // Shared: the replaced dictionary's last holder, freed aside.
    QVariantMap old = pixelMapFile_->isOpen() ? pixelMapFile_->dict() : QVariantMap();
    // The modification time noted by readPixelMap is passed on only if it belongs to this path; a
    // different path gets no time rather than that of another file.
    pixelMapFile_->adopt(path, std::move(build.dict),
                         lastRead_.first == path ? std::optional<QDateTime>(lastRead_.second) : std::nullopt);
    profileList_ = std::move(build.profiles);
    selectContextNum(0);
    // Must pass true: build.dict was moved into the file above, so applyBuild has to read the
    // settings from the file's dictionary.
    applyBuild(build, true);
    discard({}, std::move(old));
    clearUndoBuffer();
    selectContextNum(1);
}

QString PixelMapModel::loadPixelMapData(const QVariantMap* dict) { return loadPixelMapData(dict, false); }

// Loads the dictionary the file object already holds, without reading the disk. The selection is
// reset before the check, so a refused document keeps its contexts but not its selected one.
QString PixelMapModel::loadPixelMapDataFromFile() {
    selectContextNum(0);
    const QString error = loadPixelMapData(&pixelMapFile_->dict(), true);
    if (error.isEmpty()) {
        clearUndoBuffer();
        selectContextNum(1);
    }
    return error;
}

// Passes false because the built-in map is not the file's own dictionary: its settings are copied
// into the document. Unlike a load from the file, this doesn't go on to select context 1.
QString PixelMapModel::loadDefaultPixelMapData() {
    const QString error = loadPixelMapData(&defaultPixelMap(), false);
    if (error.isEmpty()) clearUndoBuffer();
    return error;
}

// Takes ownership of both arguments. A small document is freed right here on return; a large one
// goes to the work pool. Callers must have dropped their pointers into these contexts beforehand.
void PixelMapModel::discard(std::vector<std::unique_ptr<PmContext>> contexts, QVariantMap dict) {
    // Contexts count as well as fixtures: a hundred thousand empty ones
    // took seconds to free.
    size_t items = contexts.size();
    // Model fixtures and dictionary entries are added up, since both have to be freed. Ten
    // contexts of 200 fixtures, passed in both forms, count as 2010 twice, so 4020.
    for (const auto& context : contexts) items += context->fixtures().size();
    {
        // Let go before the pool does: the last holder of the list frees it,
        // and a pool quicker than this left a million fixtures to the main
        // thread.
        const QVariantList written = dict.value(QStringLiteral("contexts")).toList();
        items += size_t(written.size());
        for (const QVariant& context : written)
            items += size_t(context.toMap().value(QStringLiteral("fixtures")).toList().size());
    }
    // Half a second at 500,000 fixtures; nothing of them is looked at again.
    if (items < kDiscardAsideFixtures) return;
    // The pair sits behind a shared pointer because std::function needs a callable it can copy,
    // and a vector of unique_ptr can't be copied. Resetting it inside the call frees the contents
    // before releaseAside trims the heap.
    releaseAside([gone = std::make_shared<std::pair<decltype(contexts), QVariantMap>>(
                      std::move(contexts), std::move(dict))]() mutable { gone.reset(); });
}

void PixelMapModel::releaseAside(std::function<void()> drop) {
    // The trim after the drop, in the same task: trimmed beside a drop still
    // running, the replaced document's pages stayed with the process until
    // the next document change.
    WorkPool::run([drop = std::move(drop)] {
        // An empty function is allowed and leaves just the trim.
        if (drop) drop();
        ProcessHeap::release();
    });
}

// Empties contexts, sources, destinations and the lists derived from them. The profile list and
// the file's dictionary are left alone: adoptDocument has already set both when applyBuild calls
// this.
void PixelMapModel::clearModel() {
    // A restore still being built would bring back what this replaces, and
    // the steps waiting for it belong to the old document.
    restoring_.reset();
    queuedSteps_.clear();
    // The selection and everything else that refers to contexts or fixtures is dropped before the
    // contexts are handed to discard, which may free them on another thread.
    selectContextNum(0);
    PmContext::reset_unique_id();
    selectedContext_ = nullptr;
    dropContextCaches();
    for (auto& list : fixLists_) list.clear();
    mergedFixList_.clear();
    discard(std::move(contextList_), {});
    contextList_.clear();
    pmSources_.clear();
    selectedSource_ = -1;
    for (auto& list : destLists_) list.clear();
}

QString PixelMapModel::loadPixelMapData(const QVariantMap* source, bool ownDict) {
    // Refused documents leave the model as it was.
    const QString refusal = pixelMapDataError(source);
    // A null source is refused here as "Empty File", which is why it can be dereferenced below
    // without a test.
    if (!refusal.isEmpty()) return refusal;
    // The document's own dictionary is rewritten by the refresh below.
    std::unique_ptr<PmDocumentBuild> build = PmDocumentBuild::fromDictionary(*source, profileList_, ownDict);
    // applyBuild empties the model first, so nothing before this line may alter it if a refused
    // document is to leave it unchanged.
    applyBuild(*build, ownDict);
    return {};
}

// Moves a build into the model; the build can't be used again. The steps depend on their order:
// clear, take the contexts and lists, read settings and destinations, then refresh, and report
// repairs last, once the model is complete.
void PixelMapModel::applyBuild(PmDocumentBuild& build, bool ownDict) {
    clearModel();
    pmSources_ = std::move(build.sources);
    contextList_ = std::move(build.contexts);
    // clearModel has just reset the counter, while the contexts of the build already carry ids.
    // Counting goes on from where the build stopped, so that new contexts don't repeat them.
    PmContext::set_next_unique_id(build.nextUniqueId);
    // Sorted where it was built, where it was built for this order.
    const bool sorted = build.sortedBy == sortByColumn_;
    // The ready lists are usable only if the sort column is still the one they were built for.
    // They come with the universe maps and error count of the patch check, so that check is marked
    // as done too.
    if (sorted) {
        fixLists_ = std::move(build.fixLists);
        mergedFixList_ = std::move(build.mergedFixList);
        universeMaps_ = std::move(build.universeMaps);
        patchListErrorCount_ = build.patchErrors;
        patchChecked_ = true;
    } else {
        // Sorted for another column: the lists are rebuilt from the contexts, and needSort_ below
        // is set for the refresh.
        rebuildFixtureLists();
    }
    // A reference into the build: destination repairs are added to those found while building, so
    // lastRepairs_ and the alert cover both.
    QStringList& repairs = build.repairs;

    const QVariantMap dict = ownDict ? pixelMapFile_->dict() : build.dict;
    applyLoadedSettings(dict, ownDict);
    const QVariant destinations = dict.value(kDestinations);
    if (destinations.isValid() && !isMap(destinations))
        repairs << QStringLiteral("Destinations error. 'destinations' is not a dictionary.");
    // Anything but a dictionary converts to an empty table here, which makes readDestinations fall
    // back to the built-in defaults.
    readDestinations(destinations.toMap(), repairs);

    // Both flags have to be set before the refresh that follows.
    needSort_ = !sorted;
    sourcesChanged_ = true;
    updateAllPixelMapData();
    delegate_->contextSizeChanged();

    for (const QString& name : build.invalidProtocols)
        OmLogNoFlood(kOmLogError, "ERROR: Invalid protocol '%s' for fixture\n", qPrintable(name));
    lastRepairs_ = repairs;
    if (!repairs.isEmpty())
        delegate_->showPixelMapRepairs(QStringLiteral("Errors were found.\nThe following repairs were made:\n") +
                                       repairs.join(u'\n'));
}

void PixelMapModel::applyLoadedSettings(const QVariantMap& dict, bool ownDict) {
    const QVariant priority = dict.value(kSACNPriority);
    sACNPriority_ = pmIntValue(priority);
    // A missing priority becomes 100. So does 0 in a document older than the version written now,
    // while a current document that says 0 keeps it.
    if (!priority.isValid() || (sACNPriority_ == 0 && pmIntValue(dict.value(kPmapVersion)) < kPmapVersionWritten))
        sACNPriority_ = 100;
    artSyncEnable_ = pmBoolValue(dict.value(kArtSyncEnable));
    sACNSyncEnable_ = pmBoolValue(dict.value(kSACNSyncEnable));
    // Out-of-range values are pulled to the nearest limit without a repair message: 70000 becomes
    // 63999 and -3 becomes 0.
    sACNSyncUniverse_ = std::clamp(pmIntValue(dict.value(kSACNSyncUniverse)), 0, 63999);
    groupsAlwaysMergeNonPixels_ = PmGroupSpec::alwaysMergesNonPixels(dict);

    // With a foreign dictionary, the file's own one still holds the previous settings. They are
    // overwritten with the values just read, so that document and model agree.
    if (!ownDict) {
        QVariantMap& document = pixelMapFile_->dict();
        document.insert(kSACNPriority, qint64(sACNPriority_));
        document.insert(kArtSyncEnable, artSyncEnable_);
        document.insert(kSACNSyncEnable, sACNSyncEnable_);
        document.insert(kSACNSyncUniverse, qint64(sACNSyncUniverse_));
        // Groups are copied as they are, and removed if the loaded dictionary has none; otherwise
        // the groups of the previous document would stay in this one.
        for (const QString& key : {kGroups, kGroupsBackup}) {
            if (dict.contains(key))
                document.insert(key, dict.value(key));
            else
                document.remove(key);
        }
        document.insert(kMaxGroupNumber, qint64(PmGroupSpec::maxGroups(dict)));
        document.insert(kGroupsMerge, groupsAlwaysMergeNonPixels_);
    }

    // The key's presence is enough to show the switch, even with the value false. The preference
    // shows it for documents without the key, where the value below still reads as off.
    artSyncSwitchVisible_ = UserDefaults::standard().boolValue(kBetaFeatureArtSyncEnabled) ||
                            dict.contains(kArtSyncEnabled);
    artSyncEnabled_ = artSyncSwitchVisible_ && pmBoolValue(dict.value(kArtSyncEnabled));
}

// Writes straight into the document because updatePixelMapData doesn't carry this key. Turning it
// off stores false instead of removing the key, so the switch stays visible after a reload.
void PixelMapModel::setArtSyncEnabled(bool on) {
    artSyncEnabled_ = on;
    artSyncSwitchVisible_ = true;
    pixelMapFile_->dict().insert(kArtSyncEnabled, on);
}

// --- Destinations

void PixelMapModel::readDestinations(const QVariantMap& table, QStringList& repairs) {
    // Checks both addresses before clearing the lists, so a failed call leaves them untouched for
    // the second attempt with the built-in table. An absent address is accepted and becomes an
    // empty text, which destinationForFixture doesn't use as a default.
    auto readDefaults = [&](const QVariantMap& from) {
        const QVariant defaults = from.value(kDefault);
        if (!isMap(defaults)) {
            repairs << QStringLiteral("Destinations error. Missing 'default' key. Resetting defaults.");
            return false;
        }
        const QVariantMap d = defaults.toMap();
        const QVariant artNet = d.value(kPmArtNet);
        const QVariant sacn = d.value(kPmSACN);
        if (artNet.isValid() && !isText(artNet)) {
            repairs << QStringLiteral("Destinations error. Art-Net 'default' address is not a string. Resetting defaults.");
            return false;
        }
        if (sacn.isValid() && !isText(sacn)) {
            repairs << QStringLiteral("Destinations error. sACN 'default' address is not a string. Resetting defaults.");
            return false;
        }
        for (auto& list : destLists_) list.clear();
        destLists_[kPmProtocolArtNet].append({{kUnivKey, kDefault}, {kIpAddress, artNet.toString()}});
        destLists_[kPmProtocolSACN].append({{kUnivKey, kDefault}, {kIpAddress, sacn.toString()}});
        return true;
    };
    if (!readDefaults(table)) readDefaults(defaultPixelMap().value(kDestinations).toMap());

    // Two layouts are read. Under a protocol name, the entry maps universes to addresses, as
    // updatePixelMapData writes it. Any other key is itself a universe, and its entry holds the
    // protocol and the address.
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        const QString& key = it.key();
        if (key == kDefault) continue;
        if (!isMap(it.value())) {
            repairs << QStringLiteral("Destinations error. Non Dictionary '%1'.").arg(key);
            continue;
        }
        const QVariantMap entry = it.value().toMap();
        if (isProtocolName(key)) {
            for (auto e = entry.constBegin(); e != entry.constEnd(); ++e)
                readDestination(e.key(), key, e.value(), repairs);
        } else {
            readDestination(key, entry.value(QStringLiteral("protocol")), entry.value(kIpAddress), repairs);
        }
    }
    sortDestinationLists();
}

void PixelMapModel::sortDestinationLists() {
    // Stable, so that rows of equal number keep the order they were read in: destinationForFixture
    // takes the last match, and an unstable sort could change which one that is.
    for (auto& list : destLists_) std::stable_sort(list.begin(), list.end(), sortDestinations);
}

void PixelMapModel::readDestination(const QString& univKey, const QVariant& protocol,
                                    const QVariant& address, QStringList& repairs) {
    QVariant ip = address;
    if (ip.isValid() && !isText(ip)) {
        repairs << QStringLiteral("Destinations error. Address '%1' not a string. Universe '%2'")
                       .arg(pmStringValue(ip), univKey);
        // Only the address is dropped. The row is still added, without ip_address, so lookups for
        // this universe fall through to the protocol's default.
        ip = QVariant();
    }
    // An entry without a protocol counts as Art-Net; one with an unknown protocol is deleted.
    int number = kPmProtocolArtNet;
    if (protocol.isValid()) {
        const QString name = isText(protocol) ? protocol.toString() : QString();
        if (!isProtocolName(name)) {
            repairs << QStringLiteral("Destinations error. Deleting unrecognized protocol '%1'")
                           .arg(isText(protocol) ? name : pmStringValue(protocol));
            return;
        }
        number = protocolForString(name);
    }
    // Defaults were already taken from the top-level 'default' entry. One found inside a
    // protocol's table would add a second default row, so it is dropped and reported.
    if (univKey == kDefault) {
        repairs << QStringLiteral("Destinations error. Deleting old-style default for protocol '%1'")
                       .arg(stringForProtocol(number));
        return;
    }
    QString message;
    const QString accepted = validateUnivKey(univKey, number, &message, true);
    // The message decides, not the result: a refused key comes back either as kPmNoUniverse or
    // unchanged, depending on the protocol.
    if (!message.isEmpty()) {
        repairs << QStringLiteral("Destinations error. %1").arg(message);
        return;
    }
    QVariantMap row{{kUnivKey, accepted}};
    if (ip.isValid()) row.insert(kIpAddress, ip.toString());
    destLists_[size_t(number)].append(row);
}

// Returns the key in the form to store. errStr may be null; if given, it is cleared first and
// stays empty for an accepted key. isDest matters only for KiNet port-out, where a destination
// names a device and a fixture a device with its port.
QString PixelMapModel::validateUnivKey(const QString& key, int protocol, QString* errStr, bool isDest) {
    auto refuse = [&](const QString& message, const QString& result) {
        if (errStr) *errStr = message.arg(key);
        return result;
    };
    if (errStr) errStr->clear();
    // The no-universe value passes for every protocol without an error, so a result of this method
    // can be passed in again.
    if (key == kPmNoUniverse) return key;
    switch (protocol) {
    case kPmProtocolSACN: {
        const QString digits = digitsOf(key);
        const qint64 value = digitValue(digits);
        if (value < 1 || value > 63999)
            return refuse(QStringLiteral("Invalid sACN universe '%1'. Universe must be a number from 1 to 63999."),
                          kPmNoUniverse);
        return digits;
    }
    case kPmProtocolKinetPortOut: {
        if (isDest) {
            if (key.contains(u'.'))
                return refuse(QStringLiteral("Invalid KiNet device '%1'. Expecting device WITHOUT port when "
                                             "specifying destination.\nRefer to documentation for details."),
                              key);
            if (digitsOf(key).isEmpty())
                return refuse(QStringLiteral("Invalid KiNet Device '%1'. Must be a number. Refer to "
                                             "documentation for details."),
                              key);
            return digitsOf(key, true);
        }
        const QStringList parts = key.split(u'.');
        // Exactly one dot, with digits on both sides. "12" and "1.2.3" are refused here, before
        // the port is read.
        if (parts.size() != 2 || digitsOf(parts[0]).isEmpty() || digitsOf(parts[1]).isEmpty())
            return refuse(QStringLiteral("Invalid KiNet device.port '%1'. Expecting device.port number with "
                                         "format '###.##'\nRefer to documentation for details."),
                          key);
        bool ok = false;
        // The whole part must be a number: "12.p4" has a digit and passes the test above but fails
        // here. "12.16" is accepted and "12.17" refused. An accepted key is returned as typed.
        const int port = parts[1].trimmed().toInt(&ok);
        if (!ok || port < 1 || port > 16)
            return refuse(QStringLiteral("Invalid KiNet device.port '%1'. Expecting device.port number with "
                                         "format '###.##'. Port must be number from 1 to 16.\nRefer to "
                                         "documentation for details."),
                          key);
        return key;
    }
    case kPmProtocolKinetDmxOut: {
        const QString digits = digitsOf(key);
        if (digits.isEmpty())
            return refuse(QStringLiteral("Invalid KiNet Device '%1'. Must be a number. Refer to documentation "
                                         "for details."),
                          kPmNoUniverse);
        return digits;
    }
    // Protocol numbers without a case of their own land here too and are held to the Art-Net
    // range.
    default: {
        const QString digits = digitsOf(key);
        const int32_t value = pmLeadingInt(key);
        if (digits.isEmpty() || value < 0 || value >= 32768)
            return refuse(QStringLiteral("Invalid Art-Net universe '%1'. Universe must be a number from 0 to 32767."),
                          kPmNoUniverse);
        return digits;
    }
    }
}

// Finds the address for a fixture's universe, then the protocol's default, then gives "<None>"
// with found set to false. Keys are compared as text, so a row "05" doesn't serve universe "5".
QString PixelMapModel::destinationForFixture(const PmFixture& fixture, bool* found) const {
    const QList<QVariantMap>& list = destLists_[size_t(protocolForString(fixture.mProtocol()))];
    QString address;
    bool have = false;
    for (const QVariantMap& row : list) {
        // No break, so the last matching row wins. A row whose address is present but empty counts
        // as found and keeps the default from being used.
        if (row.value(kUnivKey).toString() == fixture.mUniverseStr() && row.contains(kIpAddress)) {
            address = row.value(kIpAddress).toString();
            have = true;
        }
    }
    if (!have) {
        // Unlike a row for the universe itself, a default with an empty address counts as none.
        for (const QVariantMap& row : list) {
            if (row.value(kUnivKey).toString() == kDefault && row.contains(kIpAddress) &&
                !row.value(kIpAddress).toString().isEmpty()) {
                address = row.value(kIpAddress).toString();
                have = true;
            }
        }
    }
    if (found) *found = have;
    return have ? address : QStringLiteral("<None>");
}

// --- Writing

void PixelMapModel::updatePixelMapData(QVariantMap& dict) {
    dict.remove(QStringLiteral("dmx_rects"));

    QVariantList contexts;
    contexts.reserve(qsizetype(contextList_.size()));
    for (const auto& context : contextList_) contexts.append(context->mutableCopyDeep());
    dict.insert(kContexts, contexts);

    QVariantList sources;
    for (const auto& source : pmSources_)
        sources.append(QVariantMap{{QStringLiteral("source_id"), qint64(source->source_id)},
                                   {QStringLiteral("source_width"), qint64(source->source_width)},
                                   {QStringLiteral("source_height"), qint64(source->source_height)},
                                   {QStringLiteral("source_auto"), source->source_auto}});
    dict.insert(kSources, sources);

    dict.insert(kSACNPriority, qint64(sACNPriority_));
    dict.insert(kArtSyncEnable, artSyncEnable_);
    dict.insert(kSACNSyncEnable, sACNSyncEnable_);
    dict.insert(kSACNSyncUniverse, qint64(sACNSyncUniverse_));

    // The lists are written only where the document already has a destinations dictionary;
    // otherwise it gets the built-in table unchanged.
    if (!isMap(dict.value(kDestinations))) {
        dict.insert(kDestinations, defaultPixelMap().value(kDestinations));
    } else {
        QVariantMap destinations;
        QVariantMap defaults;
        for (int p = 0; p < kPmProtocolCount; ++p) {
            const QList<QVariantMap>& list = destLists_[size_t(p)];
            if (list.isEmpty()) continue;
            QVariantMap table;
            // Default rows of all protocols are gathered under one 'default' key, the others under
            // their protocol. Rows with the same key collapse into the last one, the same row
            // destinationForFixture picks.
            for (const QVariantMap& row : list) {
                const QString key = row.value(kUnivKey).toString();
                const QString address = row.value(kIpAddress).toString();
                if (key == kDefault)
                    defaults.insert(stringForProtocol(p), address);
                else
                    table.insert(key, address);
            }
            destinations.insert(stringForProtocol(p), table);
        }
        destinations.insert(kDefault, defaults);
        dict.insert(kDestinations, destinations);
    }
    // applyLoadedSettings compares against this version: without the stamp, an sACN priority of 0
    // would be read back as 100.
    dict.insert(kPmapVersion, qint64(kPmapVersionWritten));
}

// Rewrites only the entries of the given fixtures, found by their position in context and fixture
// list. That works only while dictionary and model have the same counts, so any mismatch leads to
// a full refresh instead.
void PixelMapModel::updateFixturesInPixelMapData(const std::vector<PmFixture*>& fixtures) {
    QVariantMap& dict = pixelMapFile_->dict();
    // Work is done on a copy that goes back into the document after the loop, so a mismatch found
    // halfway leaves no half-written contexts in it.
    QVariantList contexts = dict.value(kContexts).toList();
    const QSet<const PmFixture*> touched(fixtures.begin(), fixtures.end());
    // A document whose entries do not line up with the model is written whole.
    bool aligned = contexts.size() == qsizetype(contextList_.size());
    for (size_t i = 0; aligned && i < contextList_.size(); ++i) {
        const auto& list = contextList_[i]->fixtures();
        if (std::none_of(list.begin(), list.end(), [&](const auto& f) { return touched.contains(f.get()); }))
            continue;
        QVariantMap context = contexts[qsizetype(i)].toMap();
        QVariantList entries = context.value(kFixtures).toList();
        if (entries.size() != qsizetype(list.size())) {
            aligned = false;
            break;
        }
        for (size_t j = 0; j < list.size(); ++j)
            if (touched.contains(list[j].get())) entries[qsizetype(j)] = list[j]->mutableCopyDeep();
        context.insert(kFixtures, entries);
        contexts[qsizetype(i)] = context;
        // The context is given the very list that goes into the document, so that both can share
        // one copy of the entries.
        contextList_[i]->adoptWrittenFixtures(entries);
    }
    if (!aligned) {
        updateAllPixelMapData();
        return;
    }
    dict.insert(kContexts, contexts);
    updateProfilesToDict(dict);
    delegate_->pixelMapDataUpdated();
}

void PixelMapModel::renameFixturesInPixelMapData(const std::vector<PmFixture*>& fixtures, const QString& from,
                                                 const QString& to) {
    // Without a snapshot to record the rename against, the ordinary update does the same job.
    if (!markUndo_) return updateFixturesInPixelMapData(fixtures);
    QVariantMap& dict = pixelMapFile_->dict();
    const QSet<const PmFixture*> touched(fixtures.begin(), fixtures.end());
    std::vector<qsizetype> changed;
    {
        // This copy lives only in the inner block. Held any longer, it would share the old entries
        // with the dictionary and keep them in memory during the write below.
        const QVariantList contexts = dict.value(kContexts).toList();
        bool aligned = contexts.size() == qsizetype(contextList_.size());
        for (size_t i = 0; aligned && i < contextList_.size(); ++i) {
            const auto& list = contextList_[i]->fixtures();
            if (std::none_of(list.begin(), list.end(), [&](const auto& f) { return touched.contains(f.get()); }))
                continue;
            // All affected contexts are checked before the first change, so the full refresh
            // starts from an untouched document.
            aligned = contexts[qsizetype(i)].toMap().value(kFixtures).toList().size() == qsizetype(list.size());
            changed.push_back(qsizetype(i));
        }
        if (!aligned) return updateAllPixelMapData();
    }
    // Whatever still holds the old entries keeps them alive: the step below
    // (when this snapshot shows it needs them no more) and the contexts'
    // own lists let go first.
    settleUndoBelow(*markUndo_);
    // Lets go of the contexts' references to the old entries. They stay without a written list
    // until it is adopted again below, or by updateFixturesInPixelMapData if the write is refused.
    for (const qsizetype i : changed) contextList_[size_t(i)]->adoptWrittenFixtures({});
    const bool written = PmProfileRenameDelta::write(
        *markUndo_, dict, from, to, changed,
        [&](qsizetype i, qsizetype j) -> std::optional<QVariantMap> {
            PmFixture* fixture = contextList_[size_t(i)]->fixtures()[size_t(j)].get();
            // No value means the entry at this position is not part of the rename.
            if (!touched.contains(fixture)) return std::nullopt;
            return fixture->mutableCopyDeep();
        },
        markUndoRename_);
    if (!written) return updateFixturesInPixelMapData(fixtures);
    const QVariantList contexts = dict.value(kContexts).toList();
    // Read again from the dictionary, since the lists from before the write hold the old names.
    for (const qsizetype i : changed)
        contextList_[size_t(i)]->adoptWrittenFixtures(contexts[i].toMap().value(kFixtures).toList());
    updateProfilesToDict(dict);
    delegate_->pixelMapDataUpdated();
}

// Stock profiles are left out because they come from the built-in map; only custom ones belong to
// the document.
void PixelMapModel::updateProfilesToDict(QVariantMap& dict) const {
    QVariantList custom;
    for (const QVariant& profile : profileList_)
        if (!pmBoolValue(profile.toMap().value(kStockType))) custom.append(profile);
    dict.insert(kProfiles, custom);
}

// --- Failure

QString PixelMapModel::invalidPixelMapFileText(const QString& path, const QString& error) {
    // Running out of memory says nothing about the file's contents, so that text speaks of
    // opening, not parsing.
    const QString failed = error == BackgroundWork::notEnoughMemory()
                               ? QStringLiteral("ERROR: The pixel map file %1 could not be opened.\n\nReason: %2")
                               : QStringLiteral("ERROR: The pixel map file %1 could not be parsed.\n\nReason: %2");
    // Both values go in with one call. With two calls in a row, a "%2" inside the path would be
    // taken for the second placeholder.
    return failed.arg(path, error);
}

// Reports the failure and falls back to the built-in map as an empty, closed document. An empty
// error skips the report but still does the fallback.
void PixelMapModel::invalidPixelMapFile(const QString& path, const QString& error) {
    if (!error.isEmpty()) {
        const QString text = invalidPixelMapFileText(path, error);
        PmLogPanel::shared().log(kOmLogError, text);
        delegate_->invalidPixelMapFileReported(text);
    }
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    UserDefaults::standard().remove(kSessionKeloKey);
    // Loading the defaults may end up here again. The nested call reports and clears the
    // preferences but doesn't start a second fallback.
    if (loadingInvalidFile_) return;
    loadingInvalidFile_ = true;
    clearUndoBuffer();
    pixelMapFile_->close();
    resetAllPmapData();
    selectContextNum(0);
    // resetAllPmapData has emptied the profile list, and the build of the default map is given
    // that list, so the stock profiles have to be back before it loads.
    loadStockProfiles();
    pixelMapFile_->setNeedsSave(false);
    loadDefaultPixelMapData();
    loadingInvalidFile_ = false;
}

// Goes further than clearModel, which keeps the profiles. Afterwards the model has neither
// contexts nor profiles, so the caller has to load both again.
void PixelMapModel::resetAllPmapData() {
    PmContext::reset_unique_id();
    profileList_.clear();
    clearModel();
    selectContextNum(0);
    PmContext::reset_unique_id();
}
