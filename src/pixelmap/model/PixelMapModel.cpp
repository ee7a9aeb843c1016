#include "pixelmap/model/PixelMapModel.h"

#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmSnapshotUndoCommand.h"
#include "pixelmap/model/PmValueCategory.h"
#include "platform/ParallelWalk.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace {

PixelMapModelDelegate& noDelegate() {
    static PixelMapModelDelegate standIn;
    return standIn;
}

// The undo manager keeps at most this many steps.
constexpr int kUndoLevels = 100;
// Outside changes are looked at only this long after our own last save.
constexpr double kChangedOnDiskDelay = 5.0;

const QString kPixDict = QStringLiteral("pixDict");
const QString kCtxUniqueId = QStringLiteral("ctx_unique_id");
const QString kSelectedSource = QStringLiteral("selectedSource");
const QString kViewingProtocol = QStringLiteral("viewingProtocol");
const QString kSortByColumn = QStringLiteral("sortByColumn");
const QString kPatchListSelection = QStringLiteral("patchListTableSelection");

double secondsSinceReferenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

// Where a fixture's channels land: up to four universes, each with its first
// index and count. Addresses above 512 fall into the following universes.
struct PatchPart {
    uint16_t universe;
    int first;
    int count;
};

// `kinet`: the fixture is in the KiNET_PORTOUT list (its ports' channels
// follow each other in the index sets).
int patchParts(const PmFixture& fixture, bool kinet, int address, int count, PatchPart (&parts)[4]) {
    const int base = kinet ? std::clamp(fixture.mPort(), 0, 127) * 512 : 0;
    int n = 0;
    int channel = address - 1;
    int remaining = count;
    while (remaining > 0 && channel < 2048 && n < 4) {
        const int index = channel % 512;
        const int part = std::min(remaining, 512 - index);
        parts[n++] = {uint16_t(fixture.mUniverse() + channel / 512), base + index, part};
        channel += part;
        remaining -= part;
    }
    return n;
}

}  // namespace

PixelMapModel::PixelMapModel(PixelMapModelDelegate* delegate, QObject* parent)
    : QObject(parent),
      delegate_(delegate ? delegate : &noDelegate()),
      pixelMapFile_(std::make_unique<OmPixelMapFile>(this)) {
    undoStack_.setUndoLimit(kUndoLevels);
}

PixelMapModel::~PixelMapModel() {
    // The steps refer to the model; they go before it.
    undoStack_.clear();
}

void PixelMapModel::setSelectedContext(PmContext* context) { selectedContext_ = context; }

void PixelMapModel::selectContextNum(int number) {
    if (number >= 1 && size_t(number) <= contextList_.size()) {
        selectedContext_ = contextList_[size_t(number - 1)].get();
        selectedSource_ = -1;
    } else {
        selectedContext_ = nullptr;
    }
}

PmContext* PixelMapModel::contextForUniqueId(int32_t uniqueId) const {
    for (const auto& context : contextList_)
        if (context->unique_id() == uniqueId) return context.get();
    return nullptr;
}

PmContext* PixelMapModel::appendContext(std::unique_ptr<PmContext> context) {
    contextList_.push_back(std::move(context));
    sourcesChanged_ = true;
    dropContextCaches();
    return contextList_.back().get();
}

void PixelMapModel::removeContextAt(size_t index) {
    if (index >= contextList_.size()) return;
    PmContext* context = contextList_[index].get();
    if (selectedContext_ == context) selectedContext_ = nullptr;
    const auto& fixtures = context->fixtures();
    std::unordered_set<const PmFixture*> doomed;
    for (const auto& f : fixtures) doomed.insert(f.get());
    // The lists hold plain pointers: they must lose the fixtures before the
    // context frees them.
    auto drop = [&](std::vector<PmFixture*>& list) {
        std::erase_if(list, [&](PmFixture* f) { return doomed.count(f) != 0; });
    };
    for (auto& list : fixLists_) drop(list);
    drop(mergedFixList_);
    contextList_.erase(contextList_.begin() + std::ptrdiff_t(index));
    sourcesChanged_ = true;
    dropContextCaches();
}

void PixelMapModel::setViewingProtocol(int32_t protocol) { viewingProtocol_ = clampProtocol(protocol); }

int32_t PixelMapModel::contextProtocol() const {
    if (!selectedContext_) return viewingProtocol_;
    if (!selectedContext_->fixtures().empty())
        return protocolForString(selectedContext_->fixtures().front()->mProtocol());
    return clampProtocol(selectedContext_->ctx_protocol());
}

void PixelMapModel::rebuildFixtureLists() {
    for (auto& list : fixLists_) list.clear();
    mergedFixList_.clear();
    for (const auto& context : contextList_) {
        const int protocol = clampProtocol(context->ctx_protocol());
        for (const auto& fixture : context->fixtures()) {
            fixLists_[size_t(protocol)].push_back(fixture.get());
            mergedFixList_.push_back(fixture.get());
        }
    }
}

PmFixture* PixelMapModel::addFixture(PmContext& context, std::unique_ptr<PmFixture> fixture) {
    PmFixture* added = context.addFixture(std::move(fixture));
    fixLists_[size_t(protocolForString(added->mProtocol()))].push_back(added);
    mergedFixList_.push_back(added);
    return added;
}

void PixelMapModel::addFixtures(PmContext& context,
                                std::vector<std::unique_ptr<PmFixture>> fixtures,
                                QVariantList written, std::vector<PmFixture*> sorted,
                                int32_t sortedBy, PmListRoom* room) {
    if (fixtures.empty()) return;
    if (sorted.size() != fixtures.size()) {
        sorted.clear();
        for (const auto& f : fixtures) sorted.push_back(f.get());
        sortedBy = -1;
    }
    const int protocol = protocolForString(fixtures.front()->mProtocol());
    const size_t adding = fixtures.size();
    context.addWrittenFixtures(std::move(fixtures), std::move(written), room ? &room->context : nullptr);
    const PmFixtureOrder order = pmOrderForSortColumn(sortByColumn_);
    const auto less = [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; };
    bool merge = !needSort_ && sortedBy == sortByColumn_;
    for (std::vector<PmFixture*>* list : {&fixLists_[size_t(protocol)], &mergedFixList_}) {
        if (room) PmListRoom::growInto(*list, list == &mergedFixList_ ? room->merged : room->protocol, adding);
        const size_t old = list->size();
        // Lists are kept in order by every refresh; one that is not (an edit
        // still to be refreshed) is sorted whole by the next.
        for (size_t i = 1; merge && i < old; ++i) {
            pmPrefetchAhead(*list, i, &PmFixture::prefetchFront);
            merge = !less((*list)[i], (*list)[i - 1]);
        }
        // New ones that all go after the old (an import into an empty
        // context, or past its patch) are appended without comparing each.
        const bool after = old == 0 || !less(sorted.front(), list->back());
        list->insert(list->end(), sorted.begin(), sorted.end());
        // Stable: equal fixtures keep the old ones first, the new ones in
        // their order, as the sort of the whole list would.
        if (merge && !after)
            std::inplace_merge(list->begin(), list->begin() + std::ptrdiff_t(old), list->end(),
                               less);
    }
    if (!merge) needSort_ = true;
}

PmListRoom::Sizes PixelMapModel::listSizes(const PmContext& context, int protocol) const {
    const size_t inProtocol = protocol >= 0 && protocol < kPmProtocolCount ? fixLists_[size_t(protocol)].size() : 0;
    return {context.fixtures().size(), inProtocol, mergedFixList_.size()};
}

void PixelMapModel::removeFixtures(const std::vector<PmFixture*>& fixtures) {
    // Looked up, not searched: deleting a large selection compared every
    // fixture with every selected one.
    const std::unordered_set<const PmFixture*> set(fixtures.begin(), fixtures.end());
    auto doomed = [&](PmFixture* f) { return set.count(f) != 0; };
    for (auto& list : fixLists_) std::erase_if(list, doomed);
    std::erase_if(mergedFixList_, doomed);
    for (const auto& context : contextList_) context->removeFixturesInArray(fixtures);
}

void PixelMapModel::sort() {
    if (delegate_->sortHeldWhileNavigating()) {
        needSortSuppressed_ = true;
        return;
    }
    needSortSuppressed_ = false;
    const PmFixtureOrder order = pmOrderForSortColumn(sortByColumn_);
    pmSortFixtures(mergedFixList_, order);
    for (auto& list : fixLists_) pmSortFixtures(list, order);
    needSort_ = false;
}

// --- Sources

PixMapSource* PixelMapModel::currentPixMapSource() {
    if (selectedSource_ >= 0 && size_t(selectedSource_) < pmSources_.size())
        return pmSources_[size_t(selectedSource_)].get();
    if (selectedContext_)
        if (PixMapSource* source = sourceForId(selectedContext_->source_id())) return source;
    // Never added to the source list.
    return &defaultSource_;
}

PixMapSource* PixelMapModel::sourceForId(int32_t id) const {
    for (const auto& source : pmSources_)
        if (source->source_id == id) return source.get();
    return nullptr;
}

const std::vector<PmContext*>& PixelMapModel::contextListForCurrentSource() {
    PixMapSource* source = currentPixMapSource();
    if (!source->srcContextList) {
        std::vector<PmContext*> list;
        for (const auto& context : contextList_)
            if (context->source_id() == source->source_id) list.push_back(context.get());
        source->srcContextList = std::move(list);
    }
    return *source->srcContextList;
}

void PixelMapModel::dropContextCaches() {
    for (auto& source : pmSources_) source->srcContextList.reset();
    defaultSource_.srcContextList.reset();
}

void PixelMapModel::updateSources() {
    dropContextCaches();
    for (auto& source : pmSources_) source->markedForDeletion = true;
    // 0 first, then the mixes (negative ids, descending), then the layers
    // (positive ids, ascending).
    auto rank = [](int32_t id) { return id == 0 ? 0 : id < 0 ? 1 : 2; };
    auto before = [&](int32_t a, int32_t b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a < 0 ? a > b : a < b;
    };
    for (const auto& context : contextList_) {
        const int32_t id = context->source_id();
        if (PixMapSource* existing = sourceForId(id)) {
            existing->markedForDeletion = false;
            continue;
        }
        auto at = std::find_if(pmSources_.begin(), pmSources_.end(),
                               [&](const auto& source) { return before(id, source->source_id); });
        pmSources_.insert(at, std::make_unique<PixMapSource>(id, 1920, 1080));
        if (selectedSource_ == -1 && !selectedContext_) selectedSource_ = 0;
    }
    std::erase_if(pmSources_, [](const auto& source) { return source->markedForDeletion; });
    if (selectedSource_ >= int32_t(pmSources_.size())) selectedSource_ = pmSources_.empty() ? -1 : 0;
    sourcesChanged_ = false;
}

void PixelMapModel::selectPreviousSelectedSource(int32_t index) {
    selectedSource_ = index >= 0 && size_t(index) < pmSources_.size() ? index : -1;
}

// --- Refresh

void PixelMapModel::updateAllPixelMapData() {
    if (needSort_) sort();
    if (sourcesChanged_) updateSources();
    updatePixelMapData(pixelMapFile_->dict());
    // A document built off the main thread was checked there.
    if (patchChecked_)
        patchChecked_ = false;
    else
        updatePatchListErrors();
    delegate_->pixelMapDataUpdated();
}

void PixelMapModel::updatePatchListErrors() {
    patchListErrorCount_ = checkPatch(fixLists_, contextList_, universeMaps_);
}

int32_t PixelMapModel::checkPatch(
    const std::array<std::vector<PmFixture*>, kPmProtocolCount>& fixLists,
    const std::vector<std::unique_ptr<PmContext>>& contexts,
    std::array<KlUniverseMap, kPmProtocolCount>& universeMaps) {
    // Each pass goes over every fixture in pieces on several threads (the
    // waits for memory are most of it); what a piece counts or marks in a
    // map of its own is joined after the pass.
    int32_t errors = 0;
    for (int p = 0; p < kPmProtocolCount; ++p) {
        KlUniverseMap& map = universeMaps[size_t(p)];
        const bool kinet = p == kPmProtocolKinetPortOut;
        map.clear();
        // The checked part of a fixture's range: nothing for universes outside
        // 0..65535; channels past 2048 are out of range and not placed.
        auto checkedRange = [](PmFixture& fixture, int& address, int& count, int32_t* errors) {
            if (fixture.mUniverse() < 0 || fixture.mUniverse() > 65535) return false;
            const PmFixture::Range range = fixture.addrRange();
            address = range.location;
            count = range.length;
            if (count <= 0) return false;
            const qint64 end = qint64(address) + count;
            const bool outOfRange = end > 2049 || address < 1;
            if (outOfRange && errors) ++*errors;
            fixture.setMAddrOutOfRange(outOfRange);
            if (end > 2049) count = int(std::max<qint64>(0, 2049 - qint64(address)));
            return true;
        };
        const std::vector<PmFixture*>& list = fixLists[size_t(p)];
        // Pieces mark maps of their own (so only a few), taken into the
        // protocol's in order: a conflict is the same whichever of two
        // fixtures came first.
        int pieces = ParallelWalk::piecesFor(list.size(), 8);
        std::vector<int32_t> found(size_t(pieces), 0);
        std::vector<KlUniverseMap> marked(pieces > 1 ? size_t(pieces) : 0);
        ParallelWalk::run(list.size(), pieces, [&](int index, size_t begin, size_t end) {
            KlUniverseMap& into = pieces > 1 ? marked[size_t(index)] : map;
            for (size_t at = begin; at < end; ++at) {
                pmPrefetchAhead(list, at, &PmFixture::prefetchFront);
                PmFixture* fixture = list[at];
                int address = 0, count = 0;
                if (!checkedRange(*fixture, address, count, &found[size_t(index)]) || address < 1) continue;
                PatchPart parts[4];
                const int n = patchParts(*fixture, kinet, address, count, parts);
                for (int i = 0; i < n; ++i) into.occupy(parts[i].universe, parts[i].first, parts[i].count);
            }
        });
        for (const KlUniverseMap& piece : marked) map.absorb(piece);
        marked.clear();
        pieces = ParallelWalk::piecesFor(list.size());
        found.resize(size_t(pieces), 0);
        ParallelWalk::run(list.size(), pieces, [&](int index, size_t begin, size_t end) {
            for (size_t at = begin; at < end; ++at) {
                pmPrefetchAhead(list, at, &PmFixture::prefetchFront);
                PmFixture* fixture = list[at];
                int address = 0, count = 0;
                fixture->setMAddrConflict(false);
                if (!checkedRange(*fixture, address, count, nullptr)) continue;
                if ((p == kPmProtocolArtNet && fixture->mUniverse() >= 32768) ||
                    (p == kPmProtocolSACN && fixture->mUniverse() >= 64000))
                    fixture->setMAddrOutOfRange(true);
                if (address < 1) continue;
                PatchPart parts[4];
                const int n = patchParts(*fixture, kinet, address, count, parts);
                for (int i = 0; i < n; ++i) {
                    if (!map.conflictsWith(parts[i].universe, parts[i].first, parts[i].count)) continue;
                    fixture->setMAddrConflict(true);
                    ++found[size_t(index)];
                }
            }
        });
        for (const int32_t n : found) errors += n;
    }
    // Pixels outside their context's source rectangle, at the context's own
    // pixel size (the canvas sizes only the contexts it shows).
    for (const auto& context : contexts) {
        const QSizeF base = PmFixtureGeometry::basePixelSizeFor(*context);
        const auto& fixtures = context->fixtures();
        const int pieces = ParallelWalk::piecesFor(fixtures.size());
        std::vector<int32_t> found(size_t(pieces), 0);
        ParallelWalk::run(fixtures.size(), pieces, [&](int index, size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                pmPrefetchAhead(fixtures, i, &PmFixture::prefetchFront);
                if (PmFixtureGeometry::updateOutOfBounds(*fixtures[i], context.get(), base))
                    ++found[size_t(index)];
            }
        });
        for (const int32_t n : found) errors += n;
    }
    return errors;
}

// --- Snapshot undo

bool PixelMapModel::isEditingAllowed() {
    const QString why = pmFileMode_ == 2 || desiredFileMode_ == 2
                            ? QStringLiteral("Warning: Editing & Saving is disabled in 'Test Only' mode")
                            : liveFileLeft_;
    if (why.isEmpty()) return true;
    PmLogPanel::shared().log(kOmLogWarning, why);
    // After the refused call returns: a table refusing from inside its own
    // edit must not be reloaded under it.
    if (!std::exchange(refusalRebuildDue_, true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                refusalRebuildDue_ = false;
                updateAllPixelMapData();
                delegate_->editingRefused();
            },
            Qt::QueuedConnection);
    return false;
}

bool PixelMapModel::markUndo() {
    if (!isEditingAllowed() || isRestoring()) return false;
    ++markUndoIncrement_;
    markUndo_ = buildUndoDict();
    markUndoRename_.reset();
    return true;
}

void PixelMapModel::addUndo(const QString& name) { addUndo(name, nullptr); }

void PixelMapModel::addRenameUndo(const QString& name, const QString& from, const QString& to) {
    const std::pair<QString, QString> rename{from, to};
    addUndo(name, &rename);
}

void PixelMapModel::addUndo(const QString& name, const std::pair<QString, QString>* rename) {
    if (addUndoIncrement_ == markUndoIncrement_ || !markUndo_) {
        if (!sUndoLossReported_) {
            sUndoLossReported_ = true;
            delegate_->undoRegistrationLost();
        }
        return;
    }
    addUndoIncrement_ = markUndoIncrement_;
    settleUndoBelow(*markUndo_);
    auto* step = new PmSnapshotUndoCommand(this, std::move(*markUndo_), name);
    markUndo_.reset();
    undoStack_.push(step);
    if (rename) step->keepAsRename(rename->first, rename->second, std::move(markUndoRename_));
    markUndoRename_.reset();
    noteChange(name.isEmpty() ? QStringLiteral("Edit") : name);
    saveIfLive();
    delegate_->updateCutCopyPasteButtons();
}

void PixelMapModel::settleUndoBelow(const QVariantMap& snapshot) {
    // While a step is recorded or redone, the index is that step's place.
    const int below = undoStack_.index() - 1;
    if (below < 0 || below >= undoStack_.count()) return;
    if (const auto* step = dynamic_cast<const PmSnapshotUndoCommand*>(undoStack_.command(below)))
        step->settle(snapshot.value(kPixDict).toMap());
}

bool PixelMapModel::undo() {
    if (isRestoring()) return queueStep(true);
    if (!undoStack_.canUndo()) return false;
    if (!delegate_->isVisible()) {
        PmLogPanel::shared().log(
            kOmLogError,
            QStringLiteral("should not normally happen... ignoring undo called while PixelMap tab invisible?"));
        return false;
    }
    if (!isEditingAllowed() || isRestoring()) return false;
    noteChange(QStringLiteral("Undo %1").arg(undoStack_.undoText()));
    PmLogPanel::shared().log(kOmLogInfo, lastChange_);
    undoStack_.undo();
    return true;
}

bool PixelMapModel::redo() {
    if (isRestoring()) return queueStep(false);
    if (!undoStack_.canRedo() || !delegate_->isVisible() || !isEditingAllowed()) return false;
    noteChange(QStringLiteral("Redo %1").arg(undoStack_.redoText()));
    PmLogPanel::shared().log(kOmLogInfo, lastChange_);
    undoStack_.redo();
    return true;
}

bool PixelMapModel::queueStep(bool undoing) {
    // The stack's index already stands where the step being built leads.
    int index = undoStack_.index();
    for (const bool queued : queuedSteps_) index += queued ? -1 : 1;
    const bool left = undoing ? index > 0 : index < undoStack_.count();
    const QString what = undoing ? QStringLiteral("Undo") : QStringLiteral("Redo");
    if (!left || !isEditingAllowed()) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("%1 ignored: the steps already waiting leave nothing to %2")
                                     .arg(what, what.toLower()));
        return false;
    }
    queuedSteps_.push_back(undoing);
    PmLogPanel::shared().log(kOmLogInfo, QStringLiteral("%1 waits for the step being restored").arg(what));
    return true;
}

void PixelMapModel::runQueuedSteps() {
    while (!queuedSteps_.empty() && !isRestoring()) {
        // A small step is restored in place, and that reload clears the
        // queue as any load does: the steps after it are held aside.
        std::vector<bool> waiting = std::exchange(queuedSteps_, {});
        const bool undoing = waiting.front();
        waiting.erase(waiting.begin());
        const bool ran = undoing ? undo() : redo();
        queuedSteps_ = std::move(waiting);
        if (!ran)
            PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("A waiting %1 could not run")
                                                        .arg(undoing ? QStringLiteral("undo") : QStringLiteral("redo")));
    }
}

void PixelMapModel::clearUndoBuffer() {
    undoStack_.clear();
    undoStack_.setUndoLimit(kUndoLevels);
    markUndo_.reset();
    addUndoIncrement_ = markUndoIncrement_;
    // Every document change ends here, with the old document's trees and
    // snapshots gone: a large one's pages go back to the system. The trim
    // walks the whole heap (a quarter second at 500,000 fixtures), so not
    // on the main thread.
    releaseAside({});
}

void PixelMapModel::noteChange(const QString& name) {
    lastChange_ = name;
    ++changeCount_;
}

void PixelMapModel::saveIfLive() {
    pixelMapFile_->setNeedsSave(true);
    if (sessionPath_.isEmpty()) return;
    if (sessionPath_ != pixelMapFile_->fileName()) {
        delegate_->endSession();
    } else if (pmFileMode_ == 1 && liveFileLeft_.isEmpty()) {
        updateProfilesToDict(pixelMapFile_->dict());
        if (backgroundLiveSaves_)
            pixelMapFile_->saveInBackground();
        else
            pixelMapFile_->save();
    }
}

QVariantMap PixelMapModel::buildUndoDict() {
    QVariantMap snapshot = delegate_->undoViewState();
    // The document shares its nodes with the snapshot until either changes.
    QVariantMap pixDict = pixelMapFile_->dict();
    updateProfilesToDict(pixDict);
    snapshot.insert(kPixDict, pixDict);
    snapshot.insert(kCtxUniqueId, qint64(selectedContext_ ? selectedContext_->unique_id() : -1));
    snapshot.insert(kSelectedSource, qint64(selectedSource_));
    snapshot.insert(kViewingProtocol, qint64(viewingProtocol_));
    snapshot.insert(kSortByColumn, qint64(sortByColumn_));
    if (!snapshot.contains(kPatchListSelection)) {
        // Runs of rows (first, one past the last): an import selects all
        // its rows, a million single entries took half a second.
        QList<int> runs;
        const auto& list = fixList();
        for (size_t i = 0; i < list.size(); ++i) {
            pmPrefetchAhead(list, i, &PmFixture::prefetchFront);
            if (!list[i]->mSelected()) continue;
            if (!runs.isEmpty() && runs.back() == int(i))
                runs.back() = int(i) + 1;
            else
                runs << int(i) << int(i) + 1;
        }
        snapshot.insert(kPatchListSelection, QVariant::fromValue(runs));
    }
    return snapshot;
}

void PixelMapModel::discardSnapshot(QVariantMap snapshot) {
    // Its own statement: the variant taken out would hold the document until
    // after the pool let go of it.
    QVariantMap dict = snapshot.take(kPixDict).toMap();
    discard({}, std::move(dict));
}

void PixelMapModel::restoreUndoSnapshot(const QVariantMap& s) {
    sortByColumn_ = pmIntValue(s.value(kSortByColumn));
    selectedContext_ = nullptr;
    const int32_t protocol = pmIntValue(s.value(kViewingProtocol));
    setViewingProtocol(protocol);

    // The snapshot's document becomes the document, profiles and all.
    const QVariantMap pixDict = s.value(kPixDict).toMap();
    pixelMapFile_->dict() = pixDict;
    loadStockProfiles();
    loadFixtureProfiles(pixDict, false, false);
    const QString error = loadPixelMapData(&pixelMapFile_->dict(), true);
    if (!error.isEmpty()) PmLogPanel::shared().log(kOmLogError, error);
    setViewingProtocol(protocol);
    restoreSelectionAndView(s);
}

void PixelMapModel::restoreSelectionAndView(const QVariantMap& s) {
    const int32_t contextId = pmIntValue(s.value(kCtxUniqueId));
    if (contextId < 0) {
        selectContextNum(0);
        selectPreviousSelectedSource(pmIntValue(s.value(kSelectedSource)));
    } else {
        selectContextNum(0);
        for (size_t i = 0; i < contextList_.size(); ++i)
            if (contextList_[i]->unique_id() == contextId) selectContextNum(int(i) + 1);
    }
    // An undone import of a million fixtures unselects or selects them all:
    // in pieces on several threads.
    const auto selectAll = [](const std::vector<PmFixture*>& list, size_t from, size_t to, bool selected) {
        ParallelWalk::run(to - from, ParallelWalk::piecesFor(to - from), [&](int, size_t begin, size_t end) {
            for (size_t i = from + begin; i < from + end; ++i) {
                pmPrefetchAhead(list, i, &PmFixture::prefetchFront);
                list[i]->setMSelected(selected);
            }
        });
    };
    selectAll(mergedFixList_, 0, mergedFixList_.size(), false);
    const auto& list = fixList();
    const QVariant selection = s.value(kPatchListSelection);
    if (selection.typeId() == QMetaType::QVariantList) {
        // Single rows.
        for (const QVariant& index : selection.toList()) {
            const int32_t row = pmIntValue(index);
            if (row >= 0 && size_t(row) < list.size()) list[size_t(row)]->setMSelected(true);
        }
    } else {
        const QList<int> runs = selection.value<QList<int>>();
        for (qsizetype r = 0; r + 1 < runs.size(); r += 2) {
            const size_t from = size_t(std::max(0, runs[r]));
            const size_t to = std::min(size_t(std::max(0, runs[r + 1])), list.size());
            if (from < to) selectAll(list, from, to, true);
        }
    }
    // Fixtures changed on other threads told neither the canvas nor the
    // pixel counts.
    PmFixture::noteChangedElsewhere();
    delegate_->restoreUndoViewState(s);
    saveIfLive();
}

namespace {

// Above this many fixtures a snapshot's document is built on a worker:
// building it here took seconds at a million.
constexpr qsizetype kRestoreInBackgroundFixtures = 20000;

qsizetype snapshotFixtureCount(const QVariantMap& snapshot) {
    qsizetype count = 0;
    for (const QVariant& context :
         snapshot.value(kPixDict).toMap().value(QStringLiteral("contexts")).toList())
        count += context.toMap().value(QStringLiteral("fixtures")).toList().size();
    return count;
}

}  // namespace

void PixelMapModel::swapSnapshot(QVariantMap& snapshot, Swap swap, const QString& step) {
    if (canceledRestore_) {
        // The step is put back after a canceled restore: the document is
        // still the one the step's snapshot was swapped for.
        snapshot = std::move(*canceledRestore_);
        canceledRestore_.reset();
        return;
    }
    QVariantMap current = buildUndoDict();
    if (swap != Swap::Now && snapshotFixtureCount(snapshot) > kRestoreInBackgroundFixtures)
        restoreInBackground(std::move(snapshot), swap == Swap::UndoMayDefer, step);
    else
        restoreUndoSnapshot(snapshot);
    snapshot = std::move(current);
}

void PixelMapModel::restoreInBackground(QVariantMap snapshot, bool undoing, const QString& step) {
    struct Job {
        QVariantMap snapshot;
        QVariantMap dict;
        QVariantList profiles;
        int32_t sortColumn = 0;
        QString refusal;
        std::unique_ptr<PmDocumentBuild> build;
    };
    auto job = std::make_shared<Job>();
    job->dict = snapshot.value(kPixDict).toMap();
    // Profiles are few, and reading them may log: here.
    job->profiles = stockProfiles();
    addFixtureProfiles(job->profiles, job->dict, false, false);
    job->sortColumn = pmIntValue(snapshot.value(kSortByColumn));
    job->snapshot = std::move(snapshot);
    const uint64_t ticket = ++restoreTickets_;
    restoring_ = ticket;
    const QString title =
        (undoing ? QStringLiteral("Undo %1") : QStringLiteral("Redo %1")).arg(step);
    delegate_->runLongWork(
        title,
        [job](BackgroundWork& work) {
            job->refusal = pixelMapDataError(&job->dict);
            if (!job->refusal.isEmpty()) return;
            job->build = PmDocumentBuild::fromDictionary(job->dict, job->profiles, true,
                                                         [&work](double fraction) {
                                                             work.setProgress(fraction);
                                                             return !work.canceled();
                                                         });
            if (job->build) job->build->sortLists(job->sortColumn);
        },
        // The model is looked at only on its own thread, where it may be gone
        // by then.
        [model = QPointer<PixelMapModel>(this), job, ticket, undoing, step](
            BackgroundWork::Outcome outcome, const QString& error) {
            if (!model || model->restoring_ != ticket) return;
            if (outcome == BackgroundWork::Outcome::Canceled)
                return model->restoreCanceled(std::move(job->snapshot), undoing, step);
            if (outcome == BackgroundWork::Outcome::Failed && job->refusal.isEmpty()) {
                job->build.reset();
                job->refusal = error;
            }
            model->adoptRestored(job->snapshot, job->build.get(), job->refusal);
            // The step's document is now held by the job alone: freed here,
            // a million fixtures held the window for most of a second.
            job->snapshot.clear();
            model->discard({}, std::exchange(job->dict, {}));
        });
}

void PixelMapModel::restoreCanceled(QVariantMap snapshot, bool undoing, const QString& step) {
    restoring_.reset();
    // The operator stopped the restore: what was pressed after it goes too.
    if (!queuedSteps_.empty())
        PmLogPanel::shared().log(kOmLogInfo, QStringLiteral("%1 waiting undo/redo step(s) dropped with it")
                                                 .arg(queuedSteps_.size()));
    queuedSteps_.clear();
    canceledRestore_ = std::move(snapshot);
    if (undoing)
        undoStack_.redo();
    else
        undoStack_.undo();
    canceledRestore_.reset();
    PmLogPanel::shared().log(
        kOmLogInfo, QStringLiteral("%1 %2 canceled; the document is as it was")
                        .arg(undoing ? QStringLiteral("Undo") : QStringLiteral("Redo"), step));
    delegate_->updateCutCopyPasteButtons();
}

void PixelMapModel::adoptRestored(const QVariantMap& s, PmDocumentBuild* build,
                                  const QString& refusal) {
    restoring_.reset();
    // Adopting the build clears the model as a load does, which would drop
    // the steps waiting for it.
    std::vector<bool> waiting = std::exchange(queuedSteps_, {});
    sortByColumn_ = pmIntValue(s.value(kSortByColumn));
    selectedContext_ = nullptr;
    const int32_t protocol = pmIntValue(s.value(kViewingProtocol));
    setViewingProtocol(protocol);
    if (build) {
        // The build's dictionary holds the contexts as written back.
        discard({}, std::exchange(pixelMapFile_->dict(), std::move(build->dict)));
        profileList_ = std::move(build->profiles);
        applyBuild(*build, true);
    } else {
        pixelMapFile_->dict() = s.value(kPixDict).toMap();
        loadStockProfiles();
        loadFixtureProfiles(pixelMapFile_->dict(), false, false);
        PmLogPanel::shared().log(kOmLogError, refusal);
    }
    setViewingProtocol(protocol);
    restoreSelectionAndView(s);
    delegate_->updateCutCopyPasteButtons();
    queuedSteps_ = std::move(waiting);
    runQueuedSteps();
}

// --- Session and outside changes

bool PixelMapModel::mainThreadSave(const QByteArray& data, const QString& path, bool waitUntilDone,
                                   QString* error) {
    if (const std::optional<bool> taken = delegate_->saveThroughFileManager(data, path, waitUntilDone, error)) {
        // Not taken, not written or cancelled: the watch goes on as before.
        if (!*taken) pixelMapFile_->startEventStream();
        return *taken;
    }
    const std::optional<QDateTime> date = PixelMapFileAccess::shared().write(data, path, error);
    if (!date) {
        // The file was not written: the watch goes on as before.
        pixelMapFile_->startEventStream();
        return false;
    }
    if (path == pixelMapFile_->fileName()) notifySaveSuccessful(*date);
    return true;
}

bool PixelMapModel::writesThroughFileManager() { return delegate_->writesThroughFileManager(); }

bool PixelMapModel::finishFileManagerWrites() { return delegate_->finishFileManagerWrites(); }

void PixelMapModel::clearWaitingForReadWrite() { delegate_->clearFileManagerWait(); }

void PixelMapModel::saveStarted() {
    delegate_->liveSaveStarted();
}

void PixelMapModel::notifySaveSuccessful(const QDateTime& modificationDate) {
    delegate_->saveSucceeded();
    pixelMapFile_->setLastKnownModDate(modificationDate);
    pixelMapFile_->setLastSaveTime(secondsSinceReferenceDate());
    pixelMapFile_->saveWritten();
    pixelMapFile_->startEventStream();
}

void PixelMapModel::givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) {
    if (path.isEmpty() || path != pixelMapFile_->fileName()) return;
    pixelMapFile_->givenUpWriteLanded(modificationDate);
}

void PixelMapModel::backgroundSaveFinished(const QString& path, const std::optional<QDateTime>& date,
                                           const QString& error) {
    (void)error;
    if (path != pixelMapFile_->fileName()) return;
    if (date) {
        notifySaveSuccessful(*date);
        // A later save is still being written: our own write is no outside
        // change to watch for.
        if (pixelMapFile_->backgroundSavesRunning() > 0) pixelMapFile_->stopEventStream();
    } else
        // Not written: the document stays unsaved and the watch goes on.
        pixelMapFile_->startEventStream();
}

void PixelMapModel::checkFile(const QString& path) {
    const QString fileName = pixelMapFile_->fileName();
    if (fileName.isEmpty()) return;
    const QString folder = QFileInfo(fileName).absolutePath();
    if (path.startsWith(folder)) fileMayHaveChangedOnDisk_ = true;
}

PixelMapModel::DiskState PixelMapModel::checkFileChangedOnDisk() {
    return checkFileChangedOnDisk(secondsSinceReferenceDate());
}

PixelMapModel::DiskState PixelMapModel::checkFileChangedOnDisk(double now) {
    if (!fileMayHaveChangedOnDisk_ || now - pixelMapFile_->lastSaveTime() <= kChangedOnDiskDelay)
        return DiskState::Unchanged;
    fileMayHaveChangedOnDisk_ = false;
    // Our own write still in flight is no outside change: its date is known
    // once it landed.
    pixelMapFile_->finishBackgroundSaves();
    const QString fileName = pixelMapFile_->fileName();
    const QDateTime known = pixelMapFile_->lastKnownModDate();
    bool canceled = false;
    const QDateTime current = PixelMapFileAccess::shared().fileDate(fileName, &canceled);
    if (canceled) return DiskState::Unchanged;
    if (current.isValid()) fileGoneReported_.clear();
    if (!known.isValid() || known == current) return DiskState::Unchanged;
    if (!current.isValid()) {
        if (fileGoneReported_ == fileName) return DiskState::Unchanged;
        fileGoneReported_ = fileName;
        pixelMapFile_->setNeedsSave(true);
        return DiskState::Gone;
    }
    return DiskState::Changed;
}
