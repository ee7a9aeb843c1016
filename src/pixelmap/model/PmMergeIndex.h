#pragma once

#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmKeyTable.h"

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

// A context's fixtures by the key an import merges on (universe and address,
// with the port for KiNET_PORTOUT, or the exact position), each bucket in
// context order, so that the front is the first match a search in order
// would find. Keeps a file of n rows merging into m fixtures at n + m work.
class PmMergeIndex {
public:
    enum class By { Address, Position };
    using Key = PmKeyTable::Key;

    PmMergeIndex(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort);

    Key key(const PmFixture& f) const { return keyOf(f, by_, byPort_); }
    // The key `f` is merged on, without an index (a parse off the main thread).
    static Key keyOf(const PmFixture& f, By by, bool byPort);
    // Every key of `fixtures`, each to the place of the first fixture with it.
    static PmKeyTable keysOf(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort);
    // The first fixture of the context that matches `f`, or null.
    PmFixture* find(const PmFixture& f) const;
    // In a pass that merges rows in order, asks for what merging the rows
    // after `row` will touch, in steps: first where a row's key is looked
    // for, then (rows later, once that arrived) its match, then what a merge
    // into the match lets go of. `keyAt(i)` is the key of row i of `rows`.
    template <class KeyAt>
    void prefetchAhead(size_t row, size_t rows, KeyAt&& keyAt) const {
        if (row + 2 * kPmPrefetchAhead < rows) firsts_.prefetch(keyAt(row + 2 * kPmPrefetchAhead));
        if (row + kPmPrefetchAhead < rows) prefetchMatch(keyAt(row + kPmPrefetchAhead), &PmFixture::prefetch);
        if (row + kPmPrefetchAhead / 2 < rows)
            prefetchMatch(keyAt(row + kPmPrefetchAhead / 2), &PmFixture::prefetchShared);
    }
    // Overlays the first match of `candidate` with every key of `dict` (the
    // row it was made from) and answers the match; null when none.
    PmFixture* merge(const PmFixture& candidate, const QVariantMap& dict, const QVariantList& profiles) {
        return merge(key(candidate), dict, profiles);
    }
    // The same for a row known by its key alone.
    PmFixture* merge(const Key& rowKey, const QVariantMap& dict, const QVariantList& profiles);

private:
    template <class Visit>
    static void eachKey(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort,
                        const PmKeyTable& table, Visit&& visit);
    // The place of the first fixture that matches `f`, or -1.
    int findIndex(const Key& key) const;
    // Asks the first match of `rowKey`, if any, for what `ask` names.
    void prefetchMatch(const Key& rowKey, void (PmFixture::*ask)() const) const;
    void add(const Key& key, int index);
    void remove(const Key& key, int index);
    // Keeps the index true after a merge changed the key of fixture `index`.
    void moved(int index, const Key& before);

    const std::vector<std::unique_ptr<PmFixture>>& fixtures_;
    By by_;
    bool byPort_;
    // The fixtures of one key by their place in the context, in order: the
    // first in `firsts_` (-1 once none is left), the rare later ones in
    // `rest_`. The index then costs no allocation per fixture, and a look-up
    // one wait for memory.
    PmKeyTable firsts_;
    QHash<Key, QList<int>> rest_;
};
