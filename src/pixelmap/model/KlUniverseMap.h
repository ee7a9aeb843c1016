#pragma once

#include <cstdint>
#include <vector>

// The addresses in use and in conflict per universe, for one protocol. An
// index is a DMX address minus 1; a KiNET port adds port x 512. The sets are
// words of 64 indexes, so that a fixture's range is marked and tested a word
// at a time (the scan runs on every full refresh). Used by one thread at a time.
class KlUniverseMap {
public:
    // Empties every set, keeping the lists' lengths.
    void clear();

    // Marks the indexes [first, first + count) used; those already used become
    // conflicts.
    void occupy(uint16_t universe, int first, int count);
    // Whether any index of [first, first + count) is in conflict.
    bool conflictsWith(uint16_t universe, int first, int count) const;
    // Takes in what `other` marked, as if its indexes had been occupied here
    // after this map's own.
    void absorb(const KlUniverseMap& other);
    // Whether the index is used (tests, hover help).
    bool isUsed(uint16_t universe, int index) const;
    bool isConflict(uint16_t universe, int index) const;

private:
    using Words = std::vector<uint64_t>;
    static bool test(const std::vector<Words>& list, uint16_t universe, int index);
    std::vector<Words> used_;
    std::vector<Words> conflicts_;
};
