/*
 * Checks the renumbering of fixtures' DMX and tracking addresses, both packed one after another
 * from a start address and moved together by a difference. The dialog object works on its own set
 * of selected fixtures, which the tests read through selectedFixtures(). A test sets fromUniv and
 * fromAddr, calls autoRenumber or applyDelta, and then saveChanges decides whether the results
 * reach the fixtures it was given.
 */
#include "pixelmap/tools/PmArtnetRenumber.h"

#include "pixelmap/model/PmFixture.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// Built once and kept for the whole run, so the list outlives the fixtures and dialogs that are
// handed a reference to it.
const QVariantList& renumberProfiles() {
    static const QVariantList list{profile("P20", 20, 1, 2)};  // 20 one-channel pixels
    return list;
}

// The first vector owns the fixtures and the second is the plain pointer list the dialog takes.
// Pointers returned by add() stay valid as more are added, since each fixture has its own
// allocation.
struct Fixtures {
    std::vector<std::unique_ptr<PmFixture>> owned;
    std::vector<PmFixture*> list;
    PmFixture* add(int universe, int address, bool selected = true) {
        owned.push_back(std::make_unique<PmFixture>(fixture("P20", qint64(universe), address), renumberProfiles(), 1));
        owned.back()->setMSelected(selected);
        list.push_back(owned.back().get());
        return list.back();
    }
};

}  // namespace

TEST(ArtnetRenumber, AutoRenumberPacksFromTheStartAcrossUniverses) {
    Fixtures fx;
    PmFixture* a = fx.add(7, 1);
    PmFixture* b = fx.add(7, 100);
    PmFixture* other = fx.add(2, 8, false);
    PmArtnetRenumber dialog(fx.list, renumberProfiles(), PmArtnetRenumber::Dmx);
    EXPECT_EQ(dialog.numberOfFixtures, 2);
    EXPECT_EQ(dialog.numberOfAddresses, 40);
    EXPECT_EQ(dialog.origConflictsWithNonSelected, 0);
    dialog.fromUniv = 1;
    dialog.fromAddr = 500;
    dialog.autoRenumber(0);
    const auto& sel = dialog.selectedFixtures();
    EXPECT_EQ(sel[0]->mUniverse(), 1);
    EXPECT_EQ(sel[0]->mAddress(), 500);
    // The first fixture's 20 channels fill 500 to 512 of universe 1 and run on into 1 to 7 of
    // universe 2. The second therefore starts at 8 and ends at 27.
    EXPECT_EQ(sel[1]->mUniverse(), 2);
    EXPECT_EQ(sel[1]->mAddress(), 8);
    EXPECT_EQ(dialog.toUniv, 2);
    EXPECT_EQ(dialog.toAddr, 27);
    EXPECT_EQ(dialog.conflictsWithNonSelected, 1);  // the second now sits on the unselected one
    // Nothing reaches the given fixtures before OK.
    EXPECT_EQ(a->mUniverse(), 7);
    dialog.saveChanges(true);
    EXPECT_EQ(a->mUniverse(), 1);
    EXPECT_EQ(a->mAddress(), 500);
    EXPECT_EQ(b->mUniverse(), 2);
    EXPECT_EQ(b->mAddress(), 8);
    EXPECT_EQ(other->mAddress(), 8);
}

TEST(ArtnetRenumber, DeltasMoveTheSelectionTogether) {
    Fixtures fx;
    fx.add(3, 10);
    fx.add(3, 40);
    PmArtnetRenumber dialog(fx.list, renumberProfiles(), PmArtnetRenumber::Dmx);
    dialog.fromUniv = 5;
    dialog.applyDelta(true);  // the universe alone
    EXPECT_EQ(dialog.selectedFixtures()[0]->mUniverse(), 5);
    EXPECT_EQ(dialog.selectedFixtures()[1]->mUniverse(), 5);
    EXPECT_EQ(dialog.selectedFixtures()[1]->mAddress(), 40);
    // The difference is measured from the first fixture: 10 to 20 is +10, so the second goes from
    // 40 to 50 and the gap of 30 is kept.
    dialog.fromAddr = 20;
    dialog.applyDelta(false);
    EXPECT_EQ(dialog.selectedFixtures()[0]->mAddress(), 20);
    EXPECT_EQ(dialog.selectedFixtures()[1]->mAddress(), 50);
    // Revert starts again from the given fixtures; Cancel writes nothing.
    dialog.update(true);
    EXPECT_EQ(dialog.fromUniv, 3);
    EXPECT_EQ(dialog.selectedFixtures()[1]->mAddress(), 40);
    dialog.saveChanges(false);
    EXPECT_EQ(fx.list[0]->mUniverse(), 3);
}

TEST(ArtnetRenumber, SixteenBitTrackingStartsANewUniverseBeforeChannel513) {
    Fixtures fx;
    PmFixture* a = fx.add(1, 1);
    PmFixture* b = fx.add(1, 21);
    PmArtnetRenumber dialog(fx.list, renumberProfiles(), PmArtnetRenumber::Tracking);
    dialog.fromUniv = 4;
    dialog.fromAddr = 511;
    dialog.tracking16Bit = true;
    dialog.autoRenumber(0);
    EXPECT_EQ(dialog.selectedFixtures()[0]->mTrackingUniv(), 4);
    EXPECT_FLOAT_EQ(dialog.selectedFixtures()[0]->mTrackingAddr(), 511.2f);
    // The first fixture takes channels 511 and 512. The next pair would begin at 513, so it goes
    // to channel 1 of universe 5.
    EXPECT_EQ(dialog.selectedFixtures()[1]->mTrackingUniv(), 5);
    EXPECT_FLOAT_EQ(dialog.selectedFixtures()[1]->mTrackingAddr(), 1.2f);

    // One channel up: a tracking move past the universe's end carries the tracking address
    // alone; the DMX patch stays.
    dialog.fromAddr = 512;
    // One up from 511.2 would need channels 512 and 513, so the first fixture moves to universe 5
    // at 1.2 and the second follows at 3.2.
    dialog.applyDelta(false);
    for (PmFixture* f : dialog.selectedFixtures()) {
        EXPECT_GE(f->mTrackingAddr(), 1.0f);
        // The second channel must fit too: 511.2 gives 512.2 and passes, while 512.2 would give
        // 513.2 and fail.
        EXPECT_LE(f->mTrackingAddr() + 1, 512.5f);
    }
    EXPECT_EQ(dialog.selectedFixtures()[0]->mTrackingUniv(), 5);
    EXPECT_EQ(dialog.selectedFixtures()[0]->mAddress(), 1);
    EXPECT_EQ(dialog.selectedFixtures()[1]->mAddress(), 21);
    dialog.saveChanges(true);
    EXPECT_EQ(a->mAddress(), 1);
    EXPECT_EQ(b->mAddress(), 21);
    EXPECT_EQ(a->mTrackingUniv(), 5);
    EXPECT_FLOAT_EQ(a->mTrackingAddr(), 1.2f);
    EXPECT_EQ(b->mTrackingUniv(), 5);
    EXPECT_FLOAT_EQ(b->mTrackingAddr(), 3.2f);  // two channels after the first, as before
}

// The only fixture is unselected, so both operations have nothing to work on and saving must leave
// its address at 1. In Merge mode the conflict count reads -1 rather than 0.
TEST(ArtnetRenumber, MergeOptionShowsNoConflictsAndAnEmptySelectionIsHarmless) {
    Fixtures fx;
    fx.add(1, 1, false);
    PmArtnetRenumber dialog(fx.list, renumberProfiles(), PmArtnetRenumber::Merge);
    EXPECT_EQ(dialog.numberOfFixtures, 0);
    dialog.autoRenumber(0);
    dialog.applyDelta(false);
    EXPECT_EQ(dialog.conflictsWithinSelection, -1);
    dialog.saveChanges(true);
    EXPECT_EQ(fx.list[0]->mAddress(), 1);
}

KELO_TEST_MAIN_CORE()
