/*
 * Files fixtures under a two-word key and finds the one that comes first in the context. The
 * constructor walks all fixtures once; `merge` then looks up a row's key, overlays the match and
 * files it anew if its key changed. The index holds places in the caller's vector, by reference,
 * so that vector must outlive it and keep its order, and fixtures appended later are not found.
 */
#include "pixelmap/model/PmMergeIndex.h"

#include "pixelmap/model/PmFixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions match exactly; -0.0 and 0.0 are one position.
quint64 bits(double v) {
    // Adding 0.0 turns -0.0 into 0.0 and leaves other numbers as they are, so both zeros give the
    // same bits.
    v += 0.0;
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

// Places 4, 9 and 2 added in turn leave 2 as the first and 4, 9 in `rest_`. A first of -1 means
// the key is new or has lost all its fixtures.
void PmMergeIndex::add(const Key& key, int index) {
    int32_t& first = firsts_.insert(key, -1);
    if (first < 0) {
        first = index;
    } else if (index < first) {
        rest_[key].prepend(first);
        first = index;
    } else {
        QList<int>& rest = rest_[key];
        rest.insert(std::lower_bound(rest.begin(), rest.end(), index) - rest.begin(), index);
    }
}

// The next place in order moves up when the first one goes. With none left the key stays at -1,
// since the table cannot drop keys.
void PmMergeIndex::remove(const Key& key, int index) {
    int32_t* first = firsts_.find(key);
    if (!first) return;
    const auto rest = rest_.find(key);
    if (index != *first) {
        if (rest != rest_.end()) rest->removeOne(index);
    } else if (rest == rest_.end() || rest->isEmpty()) {
        *first = -1;
    } else {
        *first = rest->takeFirst();
    }
}

PmMergeIndex::PmMergeIndex(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort)
    : fixtures_(fixtures), by_(by), byPort_(byPort), firsts_(fixtures.size()) {
    eachKey(fixtures, by, byPort, firsts_, [this](const Key& key, int index) { add(key, index); });
}

PmKeyTable PmMergeIndex::keysOf(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort) {
    PmKeyTable keys(fixtures.size());
    // `insert` leaves a known key's number alone, so the first place stays.
    eachKey(fixtures, by, byPort, keys, [&keys](const Key& key, int index) { keys.insert(key, index); });
    return keys;
}

template <class Visit>
void PmMergeIndex::eachKey(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort,
                           const PmKeyTable& table, Visit&& visit) {
    // Each fixture's front is asked for two steps ahead, and the table's
    // slot for its key one step ahead, once that front has arrived.
    const size_t n = fixtures.size();
    for (size_t i = 0; i < n; ++i) {
        pmPrefetchAhead(fixtures, i, &PmFixture::prefetchFront, 2 * kPmPrefetchAhead);
        if (i + kPmPrefetchAhead < n) table.prefetch(keyOf(*fixtures[i + kPmPrefetchAhead], by, byPort));
        visit(keyOf(*fixtures[i], by, byPort), int(i));
    }
}

PmMergeIndex::Key PmMergeIndex::keyOf(const PmFixture& f, By by, bool byPort) {
    if (by == By::Position) return {bits(f.mPosition().x()), bits(f.mPosition().y())};
    // Universe 1, address 5 packs to 0x100000005. The casts to 32 bits keep a negative address
    // from spilling into the universe's half.
    return {(quint64(quint32(f.mUniverse())) << 32) | quint32(f.mAddress()),
            byPort ? quint64(quint32(f.mPort())) : 0};
}

int PmMergeIndex::findIndex(const Key& key) const {
    const int32_t* first = firsts_.find(key);
    return first ? *first : -1;
}

PmFixture* PmMergeIndex::find(const PmFixture& f) const {
    const int index = findIndex(key(f));
    return index < 0 ? nullptr : fixtures_[size_t(index)].get();
}

void PmMergeIndex::prefetchMatch(const Key& rowKey, void (PmFixture::*ask)() const) const {
    if (const int index = findIndex(rowKey); index >= 0) (*fixtures_[size_t(index)].*ask)();
}

void PmMergeIndex::moved(int index, const Key& before) {
    const Key after = key(*fixtures_[size_t(index)]);
    if (after == before) return;
    remove(before, index);
    add(after, index);
}

PmFixture* PmMergeIndex::merge(const Key& rowKey, const QVariantMap& dict, const QVariantList& profiles) {
    const int index = findIndex(rowKey);
    if (index < 0) return nullptr;
    PmFixture* match = fixtures_[size_t(index)].get();
    // Taken before the overlay, which may change the very fields the key is made of; `moved` needs
    // the old key to find the entry.
    const Key before = key(*match);
    match->overlay(dict, profiles);
    // Written now, while the fixture is still in the cache, for the refresh
    // that follows every merge.
    match->mutableCopyDeep();
    moved(index, before);
    return match;
}
