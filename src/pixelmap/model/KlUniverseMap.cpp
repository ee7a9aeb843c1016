/*
 * Keeps two bit sets per universe, one for indexes in use and one for those marked more than once.
 * occupy() fills both, and absorb() merges another map, so parts marked in separate maps add up to
 * the same conflicts as one map would hold. The two sets grow together and keep equal lengths,
 * which lets the loops index both by one bound. A range's conflicts are complete only once every
 * range has been marked, since a later one can still clash with it.
 */
#include "pixelmap/model/KlUniverseMap.h"

#include <algorithm>

namespace {

// The bits of word `w` that lie in [first, end).
uint64_t maskFor(size_t w, int first, int end) {
    // Both bounds are made relative to the word. For [60, 70), word 0 gets lo 60 and hi 64, so
    // bits 60 to 63; word 1 gets lo 0 and hi 6, so bits 0 to 5.
    const int lo = std::max(first, int(w * 64)) - int(w * 64);
    const int hi = std::min(end, int(w * 64 + 64)) - int(w * 64);
    if (hi <= lo) return 0;
    // Shifting a 64-bit value by 64 is undefined in C++, so a word filled to its top takes all
    // ones instead.
    const uint64_t upper = hi == 64 ? ~uint64_t(0) : ((uint64_t(1) << hi) - 1);
    return upper & ~((uint64_t(1) << lo) - 1);
}

}  // namespace

void KlUniverseMap::clear() {
    for (auto& set : used_) std::fill(set.begin(), set.end(), 0);
    for (auto& set : conflicts_) std::fill(set.begin(), set.end(), 0);
}

void KlUniverseMap::occupy(uint16_t universe, int first, int count) {
    if (count <= 0 || first < 0) return;
    const int end = first + count;
    // Rounded up to whole words: an end of 70 needs 2.
    const size_t words = size_t(end + 63) / 64;
    if (used_.size() <= universe) {
        used_.resize(size_t(universe) + 1);
        conflicts_.resize(size_t(universe) + 1);
    }
    Words& inUse = used_[universe];
    Words& clash = conflicts_[universe];
    if (inUse.size() < words) inUse.resize(words, 0);
    if (clash.size() < words) clash.resize(words, 0);
    for (size_t w = size_t(first) / 64; w < words; ++w) {
        const uint64_t mask = maskFor(w, first, end);
        // Clashes are taken before the range is marked; the other way round, every range would
        // conflict with itself.
        clash[w] |= inUse[w] & mask;
        inUse[w] |= mask;
    }
}

void KlUniverseMap::absorb(const KlUniverseMap& other) {
    if (used_.size() < other.used_.size()) {
        used_.resize(other.used_.size());
        conflicts_.resize(other.used_.size());
    }
    for (size_t u = 0; u < other.used_.size(); ++u) {
        const Words& theirs = other.used_[u];
        const Words& theirClash = other.conflicts_[u];
        Words& inUse = used_[u];
        Words& clash = conflicts_[u];
        if (inUse.size() < theirs.size()) inUse.resize(theirs.size(), 0);
        if (clash.size() < theirs.size()) clash.resize(theirs.size(), 0);
        for (size_t w = 0; w < theirs.size(); ++w) {
            // An index used in both maps becomes a conflict even if neither map had one there;
            // conflicts already found in the other map are carried over.
            clash[w] |= (inUse[w] & theirs[w]) | theirClash[w];
            inUse[w] |= theirs[w];
        }
    }
}

bool KlUniverseMap::conflictsWith(uint16_t universe, int first, int count) const {
    if (universe >= conflicts_.size() || count <= 0 || first < 0) return false;
    const Words& clash = conflicts_[universe];
    const int end = first + count;
    // Words beyond the stored ones were never marked, so the range is cut to what exists.
    const size_t words = std::min(clash.size(), size_t(end + 63) / 64);
    for (size_t w = size_t(first) / 64; w < words; ++w)
        if (clash[w] & maskFor(w, first, end)) return true;
    return false;
}

bool KlUniverseMap::test(const std::vector<Words>& list, uint16_t universe, int index) {
    if (universe >= list.size() || index < 0) return false;
    const Words& set = list[universe];
    const size_t w = size_t(index) / 64;
    return w < set.size() && (set[w] >> (index % 64)) & 1;
}

bool KlUniverseMap::isUsed(uint16_t universe, int index) const { return test(used_, universe, index); }

bool KlUniverseMap::isConflict(uint16_t universe, int index) const { return test(conflicts_, universe, index); }
