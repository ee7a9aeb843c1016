#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PmFixture;

// Re-addressing of the selected fixtures, on copies: the DMX universe and
// address (option 0), the merge universe and address (1) or the tracking
// universe and address (2). A new lowest universe/address moves every
// selected fixture by the same difference; auto-renumber packs them one after
// another from it. saveChanges(true) writes the option's fields back to the
// given fixtures. The dialog shows the fields below.
//
// Addresses are channels 1..512; an address past 512 carries into the next
// universe. Main thread only.
class PmArtnetRenumber {
public:
    enum Option : int32_t { Dmx = 0, Merge = 1, Tracking = 2 };

    PmArtnetRenumber(std::vector<PmFixture*> fixtures, QVariantList profiles, int32_t option);
    ~PmArtnetRenumber();

    // Starts afresh from the given fixtures (fresh) or refreshes the range
    // and conflict fields of the copies.
    void update(bool fresh, bool specialCaseUpdateLowest = false);

    // Fields. The from fields are the editable ones.
    int32_t fromUniv = 0;
    int32_t fromAddr = 0;
    int32_t fixtureOffset = 0;  // gap between auto-renumbered fixtures
    int32_t toUniv = 0;
    int32_t toAddr = 0;
    int32_t origFromUniv = 0, origFromAddr = 0, origToUniv = 0, origToAddr = 0;
    // -1 where the dialog shows "N/A".
    int32_t origConflictsWithinSelection = -1, origConflictsWithNonSelected = -1;
    int32_t conflictsWithinSelection = -1, conflictsWithNonSelected = -1;
    int32_t numberOfFixtures = 0;
    int32_t numberOfAddresses = 0;
    int32_t trackingMin = 0, trackingMax = 0, trackingType = 1;
    QString trackingScale;
    bool tracking16Bit = false;

    // A new from universe (universeOnly) or address was entered.
    void applyDelta(bool universeOnly);
    // `confirm` is asked (title, text) before a merge renumbering that must
    // leave fixtures out; false stops it.
    void autoRenumber(int32_t sortIndex,
                      const std::function<bool(const QString&, const QString&)>& confirm = {});
    void setTrackingParams();
    // Merge option: each selected copy whose merge channel count equals its
    // DMX count takes its universe and address as merge universe and
    // address. Answers the report the dialog shows.
    QString copyUnivAddrToMergeUnivAddr();
    // OK (true) writes the option's fields back; either way the copies go.
    void saveChanges(bool save);
    bool saved() const { return saveChanges_; }

    const std::vector<std::unique_ptr<PmFixture>>& editedFixtures() const { return edited_; }
    const std::vector<PmFixture*>& selectedFixtures() const { return selected_; }

    static int32_t countConflicts(std::vector<PmFixture*> list);
    static int32_t countConflictsWithOthers(std::vector<PmFixture*> list, std::vector<PmFixture*> others);
    // 2 for a 16-bit tracking address (its first decimal is 2), else 1.
    static int32_t trackingAddressSize(float trackingAddr);

private:
    void applyAddressDelta(bool universeOnly, bool merge);
    void applyTrackingDelta(bool universeOnly);
    void autoRenumberAddresses(std::vector<PmFixture*> list, bool merge);
    void autoRenumberTracking();
    std::vector<PmFixture*> sortedSelection(int32_t sortIndex) const;
    std::vector<PmFixture*> mergeSortedFixtures(int32_t sortIndex) const;

    std::vector<PmFixture*> origFixtures_;
    QVariantList profiles_;
    int32_t option_;
    std::vector<std::unique_ptr<PmFixture>> edited_;
    std::vector<PmFixture*> selected_;
    std::vector<PmFixture*> others_;
    bool saveChanges_ = false;
};
