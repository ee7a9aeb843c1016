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

// `base` with every entry of `top` laid over it, built in one ordered pass
// of both instead of a search of the copy for each entry of `top`.
QVariantMap overlaid(const QVariantMap& base, const QVariantMap& top) {
    QVariantMap out;
    auto b = base.constBegin();
    auto t = top.constBegin();
    while (b != base.constEnd() || t != top.constEnd()) {
        if (t == top.constEnd() || (b != base.constEnd() && b.key() < t.key())) {
            out.insert(out.cend(), b.key(), b.value());
            ++b;
            continue;
        }
        if (b != base.constEnd() && !(t.key() < b.key())) ++b;
        out.insert(out.cend(), t.key(), t.value());
        ++t;
    }
    return out;
}

}  // namespace

PmMergeIndex::PmMergeIndex(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort)
    : fixtures_(fixtures), by_(by), byPort_(byPort) {
    buckets_.reserve(qsizetype(fixtures.size()));
    for (size_t i = 0; i < fixtures.size(); ++i) buckets_[key(*fixtures[i])].append(int(i));
}

PmMergeIndex::Key PmMergeIndex::key(const PmFixture& f) const {
    if (by_ == By::Position) return {bits(f.mPosition().x()), bits(f.mPosition().y())};
    return {(quint64(quint32(f.mUniverse())) << 32) | quint32(f.mAddress()),
            byPort_ ? quint64(quint32(f.mPort())) : 0};
}

PmFixture* PmMergeIndex::find(const PmFixture& f) const {
    const auto it = buckets_.constFind(key(f));
    return it == buckets_.constEnd() || it->isEmpty() ? nullptr : fixtures_[size_t(it->front())].get();
}

void PmMergeIndex::moved(PmFixture* f, const Key& before) {
    const Key after = key(*f);
    if (after == before) return;
    const auto pos = std::find_if(fixtures_.begin(), fixtures_.end(),
                                  [f](const std::unique_ptr<PmFixture>& p) { return p.get() == f; });
    const int index = int(pos - fixtures_.begin());
    buckets_[before].removeOne(index);
    QList<int>& list = buckets_[after];
    list.insert(std::lower_bound(list.begin(), list.end(), index) - list.begin(), index);
}

PmFixture* PmMergeIndex::merge(const PmFixture& candidate, const QVariantMap& dict, const QVariantList& profiles) {
    PmFixture* match = find(candidate);
    if (!match) return nullptr;
    const Key before = key(*match);
    match->setDict(overlaid(match->mutableCopyDeep(), dict), profiles);
    moved(match, before);
    return match;
}
