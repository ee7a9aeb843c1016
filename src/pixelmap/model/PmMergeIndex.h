#pragma once

#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <utility>
#include <vector>

class PmFixture;

// A context's fixtures by the key an import merges on (universe and address,
// with the port for KiNET_PORTOUT, or the exact position), each bucket in
// context order, so that the front is the first match a search in order
// would find. Keeps a file of n rows merging into m fixtures at n + m work.
class PmMergeIndex {
public:
    enum class By { Address, Position };
    using Key = std::pair<quint64, quint64>;

    PmMergeIndex(const std::vector<std::unique_ptr<PmFixture>>& fixtures, By by, bool byPort);

    Key key(const PmFixture& f) const { return keyOf(f, by_, byPort_); }
    // The key `f` is merged on, without an index (a parse off the main thread).
    static Key keyOf(const PmFixture& f, By by, bool byPort);
    // The first fixture of the context that matches `f`, or null.
    PmFixture* find(const PmFixture& f) const;
    // Starts bringing in the first match of a row merged a few rows later.
    void prefetch(const Key& rowKey) const;
    // Overlays the first match of `candidate` with every key of `dict` (the
    // row it was made from) and answers the match; null when none.
    PmFixture* merge(const PmFixture& candidate, const QVariantMap& dict, const QVariantList& profiles) {
        return merge(key(candidate), dict, profiles);
    }
    // The same for a row known by its key alone.
    PmFixture* merge(const Key& rowKey, const QVariantMap& dict, const QVariantList& profiles);

private:
    // The fixtures of one key by their place in the context, in order. Keys
    // are nearly always unique, so the first is kept inline and only the
    // rare later ones in a list: the index then costs no allocation per
    // fixture, and a look-up no second jump through memory.
    struct Bucket {
        int first = -1;
        QList<int> rest;
        void add(int index);
        void remove(int index);
    };
    // The place of the first fixture that matches `f`, or -1.
    int findIndex(const Key& key) const;
    // Keeps the index true after a merge changed the key of fixture `index`.
    void moved(int index, const Key& before);

    const std::vector<std::unique_ptr<PmFixture>>& fixtures_;
    By by_;
    bool byPort_;
    QHash<Key, Bucket> buckets_;
};
