#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A table from the key a fixture is merged on (two 64-bit words) to a number,
// in one flat array. A look-up in a large document waits for memory once,
// and the place it will look can be asked for ahead (prefetch), so that a
// pass over many rows overlaps those waits instead of taking them one by
// one. Keys are only ever added.
class PmKeyTable {
public:
    using Key = std::pair<quint64, quint64>;

    // Room for `expected` keys before the table grows.
    explicit PmKeyTable(size_t expected = 0);

    // The number of `key`, or null when it was never added.
    const int32_t* find(const Key& key) const;
    int32_t* find(const Key& key) { return const_cast<int32_t*>(std::as_const(*this).find(key)); }
    bool contains(const Key& key) const { return find(key) != nullptr; }
    // The number of `key`, which is added with `fresh` when it is new.
    int32_t& insert(const Key& key, int32_t fresh);
    // Starts bringing in where a look-up of `key` begins.
    void prefetch(const Key& key) const;
    size_t size() const { return size_; }

private:
    struct Slot {
        Key key{};
        int32_t value = 0;
        bool used = false;
    };
    size_t home(const Key& key) const;
    void grow();

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};
