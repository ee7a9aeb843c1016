#include "pixelmap/model/PmMergeIndex.h"

#include "pixelmap/model/PmFixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Positions match exactly; -0.0 and 0.0 are one position.
quint64 bits(double v) {
    v += 0.0;
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace

void PmMergeIndex::Bucket::add(int index) {
    if (first < 0) {
        first = index;
    } else if (index < first) {
        rest.prepend(first);
        first = index;
    } else {
        rest.insert(std::lower_bound(rest.begin(), rest.end(), index) - rest.begin(), index);
    }
}

void PmMergeIndex::Bucket::remove(int index) {
    if (index != first)
        rest.removeOne(index);
    else
        first = rest.isEmpty() ? -1 : rest.takeFirst();
}

PmMergeIndex::PmMergeIndex(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort)
    : fixtures_(fixtures), by_(by), byPort_(byPort) {
    buckets_.reserve(qsizetype(fixtures.size()));
    for (size_t i = 0; i < fixtures.size(); ++i) {
        pmPrefetchAhead(fixtures, i);
        buckets_[key(*fixtures[i])].add(int(i));
    }
}

PmMergeIndex::Key PmMergeIndex::keyOf(const PmFixture& f, By by, bool byPort) {
    if (by == By::Position) return {bits(f.mPosition().x()), bits(f.mPosition().y())};
    return {(quint64(quint32(f.mUniverse())) << 32) | quint32(f.mAddress()),
            byPort ? quint64(quint32(f.mPort())) : 0};
}

int PmMergeIndex::findIndex(const Key& key) const {
    const auto it = buckets_.constFind(key);
    return it == buckets_.constEnd() ? -1 : it->first;
}

PmFixture* PmMergeIndex::find(const PmFixture& f) const {
    const int index = findIndex(key(f));
    return index < 0 ? nullptr : fixtures_[size_t(index)].get();
}

void PmMergeIndex::prefetch(const Key& rowKey) const {
    if (const int index = findIndex(rowKey); index >= 0) fixtures_[size_t(index)]->prefetch();
}

void PmMergeIndex::moved(int index, const Key& before) {
    const Key after = key(*fixtures_[size_t(index)]);
    if (after == before) return;
    buckets_[before].remove(index);
    buckets_[after].add(index);
}

PmFixture* PmMergeIndex::merge(const Key& rowKey, const QVariantMap& dict, const QVariantList& profiles) {
    const int index = findIndex(rowKey);
    if (index < 0) return nullptr;
    PmFixture* match = fixtures_[size_t(index)].get();
    const Key before = key(*match);
    match->overlay(dict, profiles);
    // Written now, while the fixture is still in the cache, for the refresh
    // that follows every merge.
    match->mutableCopyDeep();
    moved(index, before);
    return match;
}
