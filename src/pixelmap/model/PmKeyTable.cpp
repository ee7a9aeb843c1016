#include "pixelmap/model/PmKeyTable.h"

#include <bit>

namespace {

// Kept at most half full, so that a look-up nearly always ends at its first
// or second slot, which lie in one or two cache lines.
size_t capacityFor(size_t keys) { return std::bit_ceil(std::max<size_t>(16, keys * 2)); }

// Keys from a document are far from random (universe and address in one
// word, often 0 in the other): every bit of both words is mixed in.
quint64 mix(quint64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace

PmKeyTable::PmKeyTable(size_t expected) : slots_(capacityFor(expected)), mask_(slots_.size() - 1) {}

size_t PmKeyTable::home(const Key& key) const {
    return size_t(mix(key.first ^ mix(key.second + 0x9e3779b97f4a7c15ULL))) & mask_;
}

const int32_t* PmKeyTable::find(const Key& key) const {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (!slot.used) return nullptr;
        if (slot.key == key) return &slot.value;
    }
}

int32_t& PmKeyTable::insert(const Key& key, int32_t fresh) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = home(key);; i = (i + 1) & mask_) {
        Slot& slot = slots_[i];
        if (slot.used && slot.key == key) return slot.value;
        if (!slot.used) {
            slot = {key, fresh, true};
            ++size_;
            return slot.value;
        }
    }
}

void PmKeyTable::prefetch(const Key& key) const {
    const char* at = reinterpret_cast<const char*>(&slots_[home(key)]);
    __builtin_prefetch(at);
    __builtin_prefetch(at + sizeof(Slot) - 1);
}

void PmKeyTable::grow() {
    std::vector<Slot> old(capacityFor(slots_.size()));
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& slot : old)
        if (slot.used) insert(slot.key, slot.value);
}
