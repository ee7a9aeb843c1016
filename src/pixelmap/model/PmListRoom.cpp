#include "pixelmap/model/PmListRoom.h"

#include "pixelmap/model/PmFixture.h"

namespace {

// Writes every entry once and leaves the list empty with its memory kept.
template <class T>
void touched(std::vector<T>& list, size_t size) {
    list.resize(size);
    list.clear();
}

}  // namespace

PmListRoom::PmListRoom(const Sizes& sizes, size_t adding) {
    touched(context, sizes.context + adding);
    touched(protocol, sizes.protocol + adding);
    touched(merged, sizes.merged + adding);
}
