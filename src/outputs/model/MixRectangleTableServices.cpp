/*
 * Forwards the server link's calls to the static MixRectangle table and keeps no state of its own.
 */
#include "outputs/model/MixRectangleTableServices.h"

#include "outputs/model/MixRectangle.h"
#include "serverlink/KeloObject.h"

int MixRectangleTableServices::updateConfigIncrement() const {
    return int(MixRectangle::updateConfigIncrement());
}

int MixRectangleTableServices::applyRemoteChanges(const QVariant& mixes) {
    return MixRectangle::applyRemoteChanges(mixes);
}

bool MixRectangleTableServices::holds(const QVariant& mixes) {
    return MixRectangle::holdsRemote(mixes);
}

std::vector<MixRectangleRecord> MixRectangleTableServices::sortedMixRectangles() const {
    std::vector<MixRectangleRecord> list;
    list.reserve(MixRectangle::mixRectangles().size());
    // Copies index and name, in the table's own order, so the caller holds no pointers into the
    // table.
    for (const auto& [index, m] : MixRectangle::mixRectangles()) list.push_back({index, m->name()});
    return list;
}

std::vector<int> MixRectangleTableServices::sortedMixIndexes(KeloObject& kelo) {
    std::vector<int> indexes;
    // Reads the server's list, not the local table, so the two can differ.
    for (const MixRectangleRecord& m : kelo.sortedMixes()) indexes.push_back(m.mixIndex);
    return indexes;
}
