#pragma once

#include "pixelmap/model/KlUniverseMap.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixMapSource.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmListRoom.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmProfileRenameDelta.h"

#include <QObject>
#include <QStringList>
#include <QUndoStack>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PixelMapModelDelegate;
class PmDocumentBuild;

// The headless half of the Pixel Map tab's controller: the open document, the
// profiles, the contexts with their fixtures, the sources, the per-protocol
// fixture, destination and universe lists, and the snapshot undo. The editor
// widgets own one and show it through PixelMapModelDelegate.
//
// Every edit follows one protocol: markUndo() (stop when it answers false),
// change the model, updateAllPixelMapData(), addUndo(step name).
//
// Main thread only.
class PixelMapModel : public QObject, public OmPixelMapFileDelegate {
    Q_OBJECT

public:
    explicit PixelMapModel(PixelMapModelDelegate* delegate = nullptr, QObject* parent = nullptr);
    ~PixelMapModel() override;

    // The built-in document with the stock profiles under "profiles", read
    // once. Empty when the built-in files cannot be read.
    static const QVariantMap& defaultPixelMap();

    // --- Profiles
    const QVariantList& profileList() const { return profileList_; }
    // For the profile commands, which replace entries in place.
    QVariantList& mutableProfileList() { return profileList_; }
    // Replaces the list by the stock profiles (stock_type YES).
    void loadStockProfiles();
    // The stock profiles as loadStockProfiles leaves them. Any thread.
    static QVariantList stockProfiles();
    // loadFixtureProfiles into a list of one's own. Any thread.
    static void addFixtureProfiles(QVariantList& list, const QVariantMap& dict, bool stockType, bool importing,
                                   bool flipOldProfile = false);
    // Adds the "profiles" of a dictionary; with `importing`, a custom profile
    // of the same name is replaced. Entries of an older layout (named by
    // "fix_name") have their pixels renumbered; `flipOldProfile` also turns
    // each added profile upside down (older files counted y upwards).
    void loadFixtureProfiles(const QVariantMap& dict, bool stockType, bool importing,
                             bool flipOldProfile = false);
    // The profile named so, or an empty map.
    QVariantMap findFixtureProfile(const QString& name) const;
    // Removes the first profile of that name; false when there is none.
    bool removeProfile(const QString& name);

    // --- Contexts, fixtures, sources
    const std::vector<std::unique_ptr<PmContext>>& contextList() const { return contextList_; }
    PmContext* selectedContext() const { return selectedContext_; }
    void setSelectedContext(PmContext* context);
    // 0 selects no context (the source tabs); n selects the n-th context.
    void selectContextNum(int number);
    PmContext* contextForUniqueId(int32_t uniqueId) const;
    // Appends a context; the sources must then be rebuilt (setSourcesChanged).
    PmContext* appendContext(std::unique_ptr<PmContext> context);
    // Removes the context at that index with its fixtures, from every list;
    // a selected context is deselected first.
    void removeContextAt(size_t index);
    int32_t viewingProtocol() const { return viewingProtocol_; }
    void setViewingProtocol(int32_t protocol);
    // The selected context's protocol, else the viewing protocol.
    int32_t contextProtocol() const;
    const std::vector<PmFixture*>& fixList() const { return fixLists_[size_t(viewingProtocol_)]; }
    const std::vector<PmFixture*>& fixList(int protocol) const { return fixLists_[size_t(protocol)]; }
    const std::vector<PmFixture*>& mergedFixList() const { return mergedFixList_; }
    // Rebuilds the per-protocol and merged lists from the contexts, in order.
    void rebuildFixtureLists();
    const QList<QVariantMap>& destList(int protocol) const { return destLists_[size_t(protocol)]; }
    QList<QVariantMap>& mutableDestList(int protocol) { return destLists_[size_t(protocol)]; }
    // Puts a placed or pasted fixture into the context and the lists of its
    // protocol; answers the fixture.
    PmFixture* addFixture(PmContext& context, std::unique_ptr<PmFixture> fixture);
    // Adds fixtures made off the main thread, all of one protocol and
    // already of the context, in one step: `written` holds their
    // dictionaries (PmContext::addWrittenFixtures), `sorted` the same
    // fixtures in the order of sort column `sortedBy`. While the lists are
    // in that order, the new ones are merged in; otherwise the next refresh
    // sorts them.
    // `room`, when given, was made for this adding (listSizes).
    void addFixtures(PmContext& context, std::vector<std::unique_ptr<PmFixture>> fixtures,
                     QVariantList written, std::vector<PmFixture*> sorted, int32_t sortedBy,
                     PmListRoom* room = nullptr);
    // The sizes of the lists an adding to `context` of fixtures of
    // `protocol` grows, for a PmListRoom made off the main thread.
    PmListRoom::Sizes listSizes(const PmContext& context, int protocol) const;
    // Removes fixtures from their contexts and every list.
    void removeFixtures(const std::vector<PmFixture*>& fixtures);
    // Sorts the merged list and every protocol's list in the sort column's
    // order; clears needSort. While the editor holds the order (the keyboard
    // moves an edit through the patch list) it only notes that a sort is due.
    void sort();
    const KlUniverseMap& universeMap(int protocol) const { return universeMaps_[size_t(protocol)]; }

    const std::vector<std::unique_ptr<PixMapSource>>& pixMapSources() const { return pmSources_; }
    int32_t selectedSource() const { return selectedSource_; }
    void setSelectedSource(int32_t index) { selectedSource_ = index; }
    PixMapSource* currentPixMapSource();
    PixMapSource* sourceForId(int32_t id) const;
    const std::vector<PmContext*>& contextListForCurrentSource();
    void setSourcesChanged() { sourcesChanged_ = true; }
    void updateSources();
    // Restores the selected source tab; out of range selects none.
    void selectPreviousSelectedSource(int32_t index);

    // --- Document
    OmPixelMapFile& pixelMapFile() { return *pixelMapFile_; }
    // Reads and checks a file, then makes it the document with its profiles
    // and data. On failure the open document and the model stay as they were
    // and the error text is returned.
    QString openPixelMap(const QString& path, bool* fileNotFound = nullptr, bool* canceled = nullptr);
    // The bytes of `path` as an open reads them, after any save in flight;
    // nothing, with the flags or `error` set, when they cannot be read.
    std::optional<QByteArray> readPixelMap(const QString& path, bool* fileNotFound, bool* canceled,
                                           QString* error);
    // Makes a document read from `path` and built (on any thread) the open
    // document, in one step: its dictionary, profiles, contexts and settings,
    // the first context selected, the undo history cleared.
    void adoptDocument(const QString& path, PmDocumentBuild& build);
    // Loads a dictionary that is not the document's own (an import, the
    // default map). Nothing changes when it is refused; the error text is
    // returned, else an empty text.
    QString loadPixelMapData(const QVariantMap* dict);
    QString loadPixelMapDataFromFile();
    QString loadDefaultPixelMapData();
    // The hard errors that refuse a document before anything is read: "Empty
    // File", a later version, no "contexts", a context without "fixtures".
    static QString pixelMapDataError(const QVariantMap* dict);
    void updatePixelMapData(QVariantMap& dict);
    void updateProfilesToDict(QVariantMap& dict) const;
    void readDestinations(const QVariantMap& table, QStringList& repairs);
    void readDestination(const QString& univKey, const QVariant& protocol, const QVariant& address,
                         QStringList& repairs);
    // Each protocol's destinations in table order (default first, then by
    // universe), as a load leaves them.
    void sortDestinationLists();
    // The accepted form of a universe key, or "<none>" (for KiNET_PORTOUT the
    // key as given) with the reason in `errStr`.
    static QString validateUnivKey(const QString& key, int protocol, QString* errStr, bool isDest);
    // The address the fixture's universe goes to, else the default's; found
    // is false when there is none (shown as "<None>").
    QString destinationForFixture(const PmFixture& fixture, bool* found = nullptr) const;
    void invalidPixelMapFile(const QString& path, const QString& error);
    // What the log and the alert say of a document that did not load for
    // `error`: a document that memory did not hold is not called unparsable.
    static QString invalidPixelMapFileText(const QString& path, const QString& error);
    void resetAllPmapData();
    // The repairs of the last load, one per line.
    const QStringList& lastRepairs() const { return lastRepairs_; }

    // Settings the source pane shows (written into the document by
    // updatePixelMapData).
    int32_t sACNPriority() const { return sACNPriority_; }
    void setSACNPriority(int32_t v) { sACNPriority_ = v; }
    bool artSyncEnable() const { return artSyncEnable_; }
    void setArtSyncEnable(bool v) { artSyncEnable_ = v; }
    bool sACNSyncEnable() const { return sACNSyncEnable_; }
    void setSACNSyncEnable(bool v) { sACNSyncEnable_ = v; }
    int32_t sACNSyncUniverse() const { return sACNSyncUniverse_; }
    void setSACNSyncUniverse(int32_t v) { sACNSyncUniverse_ = v; }
    bool artSyncEnabled() const { return artSyncEnabled_; }
    // Kept in the document as "artSyncEnabled"; its presence keeps the
    // switch shown.
    void setArtSyncEnabled(bool on);
    bool artSyncSwitchVisible() const { return artSyncSwitchVisible_; }
    bool groupsAlwaysMergeNonPixels() const { return groupsAlwaysMergeNonPixels_; }

    // --- Refresh
    void updateAllPixelMapData();
    // The refresh after an edit that changed nothing but these fixtures' own
    // entries (not their channels or places): their dictionaries and the
    // custom profiles are written into the document, the rest stays.
    void updateFixturesInPixelMapData(const std::vector<PmFixture*>& fixtures);
    // The same after a profile rename from `from` to `to` that changed
    // nothing but these fixtures' references and names: each entry is
    // replaced in place, its old dictionary let go at once, and the pending
    // undo snapshot keeps only what the rename changed (addRenameUndo).
    void renameFixturesInPixelMapData(const std::vector<PmFixture*>& fixtures, const QString& from,
                                      const QString& to);
    void updatePatchListErrors();
    // The patch check of updatePatchListErrors on lists and contexts of
    // one's own (a document being built): marks the fixtures, fills
    // `universeMaps` and answers the errors. Any thread.
    static int32_t checkPatch(const std::array<std::vector<PmFixture*>, kPmProtocolCount>& fixLists,
                              const std::vector<std::unique_ptr<PmContext>>& contexts,
                              std::array<KlUniverseMap, kPmProtocolCount>& universeMaps);
    int32_t patchListErrorCount() const { return patchListErrorCount_; }
    int32_t sortByColumn() const { return sortByColumn_; }
    void setSortByColumn(int32_t column) { sortByColumn_ = column; }
    bool needSort() const { return needSort_; }
    void setNeedSort(bool v) { needSort_ = v; }
    // A sort was held off and is still due.
    bool needSortSuppressed() const { return needSortSuppressed_; }

    // --- Snapshot undo
    QUndoStack& undoManager() { return undoStack_; }
    // Refuses in "Test Only", in force or asked for (offline too), and
    // while the session's server has left the session's file: the warning
    // in the log, and the editor rebuilt from the document, so that a
    // control that took the refused change shows the document again.
    bool isEditingAllowed();
    // The session's server plays another file than the one the session
    // edits: edits are refused with `why` in the log, and nothing is saved
    // live into the file the server left. Empty lifts it.
    void setLiveFileLeft(const QString& why) { liveFileLeft_ = why; }
    // The name of the last change made through the undo steps (the edit's
    // own, "Undo …", "Redo …") and how many such changes there were: what
    // a session names the edits of its saves by.
    const QString& lastChange() const { return lastChange_; }
    uint64_t changeCount() const { return changeCount_; }
    // A large snapshot is being built off the main thread for an undo or
    // redo: no edit, undo or redo until it is adopted.
    bool isRestoring() const { return restoring_.has_value(); }
    bool markUndo();
    void addUndo(const QString& name = QString());
    // addUndo for a profile renamed from `from` to `to` with nothing else
    // changed but its fixtures' references and names: the step keeps only
    // what the rename changed.
    void addRenameUndo(const QString& name, const QString& from, const QString& to);
    // `snapshot` is the snapshot of the step being recorded or redone: the
    // step below it may let go of what it kept for itself.
    void settleUndoBelow(const QVariantMap& snapshot);
    // Undo and redo as the menu runs them: refused in "Test Only" mode and
    // while the tab is hidden. Pressed while a large one is still being
    // built, they run after it, in the order pressed.
    bool undo();
    bool redo();
    size_t queuedSteps() const { return queuedSteps_.size(); }
    void clearUndoBuffer();
    void saveIfLive();
    // Live saves serialise and write on the writer thread (the editor's
    // choice); off, they finish before saveIfLive returns.
    void setBackgroundLiveSaves(bool on) { backgroundLiveSaves_ = on; }
    QVariantMap buildUndoDict();
    // Lets go of a step's snapshot as of a replaced document: a large one
    // on a pool thread, with the heap's free pages handed back after it.
    static void discardSnapshot(QVariantMap snapshot);
    // Restores a snapshot (the undo manager's action).
    void restoreUndoSnapshot(const QVariantMap& snapshot);
    // Restores `snapshot` and leaves in it the state it replaced. A large
    // document restored as the undo or redo of step `step` is built on a
    // worker, under the editor's progress sign, and adopted when done; a
    // cancel keeps the document and puts the step back where it was.
    enum class Swap { Now, UndoMayDefer, RedoMayDefer };
    void swapSnapshot(QVariantMap& snapshot, Swap swap = Swap::Now, const QString& step = {});

    // --- Session and outside changes
    int32_t pmFileMode() const { return pmFileMode_; }
    void setPmFileMode(int32_t mode) { pmFileMode_ = mode; }
    // The mode asked for: "Test Only" refuses edits offline too.
    void setDesiredFileMode(int32_t mode) { desiredFileMode_ = mode; }
    QString sessionPath() const { return sessionPath_; }
    void setSessionPath(const QString& path) { sessionPath_ = path; }
    bool fileMayHaveChangedOnDisk() const { return fileMayHaveChangedOnDisk_; }
    enum class DiskState { Unchanged, Changed, Gone };
    // The editor's timer check: once the watch saw a change and 5 s have
    // passed since the last save, compares the file's date with the one last
    // read or written. `now` is seconds since the reference date. A file
    // gone is Gone once per disappearance: until it is back, later changes
    // in the folder say nothing more.
    DiskState checkFileChangedOnDisk(double now);
    DiskState checkFileChangedOnDisk();
    // The last save handed to be written is in the file.
    void notifySaveSuccessful(const QDateTime& modificationDate);
    // A save given up at "Writing File..." reached the document's file after
    // all: that is our own write, no outside change, and the document (which
    // the file no longer holds) is unsaved.
    void givenUpWriteLanded(const QString& path, const QDateTime& modificationDate);

    // OmPixelMapFileDelegate
    bool writesThroughFileManager() override;
    bool finishFileManagerWrites() override;
    void clearWaitingForReadWrite() override;
    bool mainThreadSave(const QByteArray& data, const QString& path, bool waitUntilDone,
                        QString* error) override;
    void checkFile(const QString& path) override;
    void saveStarted() override;
    void backgroundSaveFinished(const QString& path, const std::optional<QDateTime>& date,
                                const QString& error) override;
    QVariantMap untitledPixelMap() override { return defaultPixelMap(); }

private:
    // Every source forgets its cached context list (contexts were added,
    // removed or replaced).
    void dropContextCaches();
    void addUndo(const QString& name, const std::pair<QString, QString>* rename);
    void noteChange(const QString& name);
    QString loadPixelMapData(const QVariantMap* dict, bool ownDict);
    void applyBuild(PmDocumentBuild& build, bool ownDict);
    void clearModel();
    // Lets go of a replaced document's contexts and dictionary: a large one
    // on a pool thread, where freeing it holds up nothing.
    static void discard(std::vector<std::unique_ptr<PmContext>> contexts, QVariantMap dict);
    // Contexts and fixtures from which a discard goes to a pool thread.
    static constexpr size_t kDiscardAsideFixtures = 20000;
    // Runs `drop` (may be empty) on a pool thread, then hands the heap's
    // free pages back to the system.
    static void releaseAside(std::function<void()> drop);
    void applyLoadedSettings(const QVariantMap& dict, bool ownDict);
    void restoreInBackground(QVariantMap snapshot, bool undoing, const QString& step);
    void restoreCanceled(QVariantMap snapshot, bool undoing, const QString& step);
    // Keeps an undo or redo pressed while a restore is built; false, said in
    // the log, when the steps already waiting leave none to take.
    bool queueStep(bool undoing);
    void runQueuedSteps();
    void adoptRestored(const QVariantMap& snapshot, PmDocumentBuild* build, const QString& refusal);
    void restoreSelectionAndView(const QVariantMap& snapshot);

    PixelMapModelDelegate* delegate_;
    QVariantList profileList_;
    std::vector<std::unique_ptr<PmContext>> contextList_;
    std::array<std::vector<PmFixture*>, kPmProtocolCount> fixLists_;
    std::array<QList<QVariantMap>, kPmProtocolCount> destLists_;
    std::array<KlUniverseMap, kPmProtocolCount> universeMaps_;
    PmContext* selectedContext_ = nullptr;
    int32_t viewingProtocol_ = 0;
    std::vector<PmFixture*> mergedFixList_;
    std::vector<std::unique_ptr<PixMapSource>> pmSources_;
    // The source shown while none is selected. The model's own: it caches
    // this model's contexts, which another model must never see.
    PixMapSource defaultSource_{0, 1920, 1080};
    std::optional<QVariantMap> markUndo_;
    // What renameFixturesInPixelMapData left of markUndo_ for the step.
    std::optional<PmProfileRenameDelta> markUndoRename_;
    uint64_t markUndoIncrement_ = 0;
    uint64_t addUndoIncrement_ = 0;
    int32_t selectedSource_ = -1;
    bool sourcesChanged_ = false;
    bool needSort_ = false;
    bool needSortSuppressed_ = false;
    int32_t sortByColumn_ = 0;
    int32_t patchListErrorCount_ = 0;
    // The adopted build's patch check stands for the next refresh's.
    bool patchChecked_ = false;
    std::unique_ptr<OmPixelMapFile> pixelMapFile_;
    int32_t pmFileMode_ = 0;
    int32_t desiredFileMode_ = 1;
    QString sessionPath_;
    bool fileMayHaveChangedOnDisk_ = false;
    // The file whose disappearance was last reported; empty once it is back.
    QString fileGoneReported_;
    QStringList lastRepairs_;
    bool loadingInvalidFile_ = false;
    // The file read last and its modification date as that read found it.
    std::pair<QString, QDateTime> lastRead_;
    // A refused edit's rebuild is due (run once the edit's own call ended).
    bool refusalRebuildDue_ = false;
    QString liveFileLeft_;
    QString lastChange_;
    uint64_t changeCount_ = 0;
    bool backgroundLiveSaves_ = false;

    int32_t sACNPriority_ = 100;
    bool artSyncEnable_ = false;
    bool sACNSyncEnable_ = false;
    int32_t sACNSyncUniverse_ = 0;
    bool artSyncEnabled_ = false;
    bool artSyncSwitchVisible_ = false;
    bool groupsAlwaysMergeNonPixels_ = true;

    QUndoStack undoStack_;
    // The ticket of the restore being built; any other document change
    // (clearModel) makes its result stale.
    std::optional<uint64_t> restoring_;
    uint64_t restoreTickets_ = 0;
    // The snapshot a canceled restore hands back to its step, which the
    // step's swap takes instead of restoring anything.
    std::optional<QVariantMap> canceledRestore_;
    // Undos (true) and redos pressed while a restore was being built.
    std::vector<bool> queuedSteps_;

    // Main thread only: the one-time warning of an edit without a snapshot.
    static inline bool sUndoLossReported_ = false;
};
