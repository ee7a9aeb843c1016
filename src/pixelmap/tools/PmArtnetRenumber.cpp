/*
 * Moves or repacks fixture addresses on private copies and writes them back on request.
 * update(true) copies the given fixtures and splits the copies into selected and others;
 * applyDelta() and autoRenumber() then change the selected copies from the public from fields, and
 * update(false) recomputes the range and conflict counts afterwards. The caller sets fromUniv,
 * fromAddr and fixtureOffset before calling either. saveChanges() ends the work: it pairs copies
 * with originals by index, so edited_ must keep the order of origFixtures_.
 */
#include "pixelmap/tools/PmArtnetRenumber.h"

#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureSort.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kChannels = 512;

struct UnivAddr {
    int32_t universe;
    int32_t address;
};

// An address past 512 continues in the next universes.
UnivAddr carry(int32_t universe, int32_t address) {
    // Addresses start at 1, hence the shift by one around the division: in universe 4, address 512
    // stays, 513 becomes universe 5 address 1, and 1024 becomes universe 5 address 512.
    if (address <= kChannels) return {universe, address};
    return {universe + (address - 1) / kChannels, (address - 1) % kChannels + 1};
}

// Translates the index of the sort popup. Index 0 and any unknown index give the universe order,
// which the delta methods also ask for by passing 0.
PmFixtureOrder orderForPopup(int32_t index) {
    switch (index) {
    case 1: return SortByX;
    case 2: return SortByY;
    case 3: return SortByName;
    default: return SortByUniverse;
    }
}

// The DMX or the merge patch of a fixture.
struct Patch {
    // The patch holds a reference, so its setters change the fixture at once and a later highest()
    // is read from the moved fixture. The renumbering loops depend on that.
    PmFixture& f;
    bool merge;
    int32_t universe() const { return merge ? f.mMergeUniv() : f.mUniverse(); }
    int32_t address() const { return merge ? f.mMergeAddr() : f.mAddress(); }
    int32_t highest() const { return merge ? f.highestMergeAddr() : f.highestAddr(); }
    void setUniverse(int32_t u) { merge ? f.setMMergeUniv(u) : f.setMUniverse(u); }
    void setAddress(int32_t a) { merge ? f.setMMergeAddr(a) : f.setMAddress(a); }
};

}  // namespace

// The fixtures are borrowed pointers and must stay alive until saveChanges() has run, because it
// writes through them.
PmArtnetRenumber::PmArtnetRenumber(std::vector<PmFixture*> fixtures, QVariantList profiles, int32_t option)
    : origFixtures_(std::move(fixtures)), profiles_(std::move(profiles)), option_(option) {
    update(true);
}

// Defined here, where PmFixture is a complete type: the header has just a forward declaration, and
// destroying the unique_ptr vector needs the full class.
PmArtnetRenumber::~PmArtnetRenumber() = default;

// The first decimal carries the width: 100.2 takes two channels, 100.0 takes one. Rounding is
// needed because a float such as 511.2 leaves a fraction that is not exactly 0.2.
int32_t PmArtnetRenumber::trackingAddressSize(float t) {
    return std::lround((t - std::trunc(t)) * 10) == 2 ? 2 : 1;
}

void PmArtnetRenumber::update(bool fresh, bool specialCaseUpdateLowest) {
    if (fresh) {
        // Starting afresh throws away all edits made to the copies, which is how Revert works.
        edited_.clear();
        selected_.clear();
        others_.clear();
        numberOfAddresses = 0;
        trackingMin = trackingMax = 0;
        trackingType = 1;
        trackingScale.clear();
        tracking16Bit = false;
        for (PmFixture* f : origFixtures_) {
            // A plain copy: the fixtures were built from these profiles, and
            // rebuilding thousands of them through their dictionaries would
            // cost most of the dialog's time.
            edited_.push_back(std::make_unique<PmFixture>(*f));
            // The plain pointer stays valid while edited_ grows, since the vector moves its
            // unique_ptrs and not the fixtures themselves.
            PmFixture* c = edited_.back().get();
            if (!c->mSelected()) {
                others_.push_back(c);
                continue;
            }
            numberOfAddresses += option_ == Tracking ? trackingAddressSize(c->mTrackingAddr())
                                 : option_ == Merge  ? c->mergeDMXCount()
                                                     : c->mDMXCount();
            // The first selected fixture, in the order given, supplies the tracking values shown
            // for the whole selection.
            if (selected_.empty()) {
                trackingMin = c->mTrackingMin();
                trackingMax = c->mTrackingMax();
                trackingType = c->mTrackingType();
                trackingScale = c->mTrackingScale();
                tracking16Bit = trackingAddressSize(c->mTrackingAddr()) == 2;
            }
            selected_.push_back(c);
        }
    }
    // Without a selection there is no range: the fields stay as they are.
    if (selected_.empty()) {
        numberOfFixtures = 0;
        return;
    }
    // A copy is sorted, so selected_ keeps the order in which the fixtures were given.
    std::vector<PmFixture*> sorted = selected_;
    pmSortFixtures(sorted, option_ == Merge ? SortByMergeUniverse
                           : option_ == Tracking ? SortByTrackingUniverse
                                                 : SortByUniverse);
    const PmFixture& first = *sorted.front();
    const PmFixture& last = *sorted.back();
    UnivAddr low, high;
    if (option_ == Tracking) {
        // The conversion drops the width digit, so the fields show whole addresses. For the upper
        // end, 100.2 gives 100.2 - 1 + 2 = 101.2, shown as 101.
        low = {first.mTrackingUniv(), int32_t(first.mTrackingAddr())};
        high = {last.mTrackingUniv(),
                int32_t(last.mTrackingAddr() - 1 + trackingAddressSize(last.mTrackingAddr()))};
    } else {
        const bool merge = option_ == Merge;
        // Patch needs a non-const reference for its setters; here its getters alone are called, so
        // the fixtures stay unchanged.
        PmFixture& f0 = const_cast<PmFixture&>(first);
        PmFixture& f1 = const_cast<PmFixture&>(last);
        low = {Patch{f0, merge}.universe(), Patch{f0, merge}.address()};
        // The last fixture may run past its universe: a highest address of 515 in universe 2 is
        // reported as universe 3, address 3.
        high = carry(Patch{f1, merge}.universe(), Patch{f1, merge}.highest());
    }
    // The orig fields are the "before" picture and are set on a fresh start alone, so later edits
    // can be compared with them.
    if (fresh) {
        numberOfFixtures = int32_t(selected_.size());
        fromUniv = origFromUniv = low.universe;
        fromAddr = origFromAddr = low.address;
        fixtureOffset = 0;
        origToUniv = high.universe;
        origToAddr = high.address;
        if (option_ == Dmx) {
            origConflictsWithinSelection = countConflicts(selected_);
            origConflictsWithNonSelected = countConflictsWithOthers(selected_, others_);
        } else {
            origConflictsWithinSelection = origConflictsWithNonSelected = -1;
        }
    }
    // Normally the from fields keep what the operator entered. This case is for a change that
    // moved the fixtures by other means, so the fields must follow them.
    if (specialCaseUpdateLowest) {
        fromUniv = low.universe;
        fromAddr = low.address;
    }
    toUniv = high.universe;
    toAddr = high.address;
    if (option_ == Merge) {
        conflictsWithinSelection = conflictsWithNonSelected = -1;
    } else {
        conflictsWithinSelection = countConflicts(selected_);
        conflictsWithNonSelected = countConflictsWithOthers(selected_, others_);
    }
}

// Compares neighbours in universe order, each fixture with the one after and the one before. An
// overlapping pair therefore counts 2, and three fixtures in a row where the middle one overlaps
// both others count 4. The list is taken by value because it is sorted here.
int32_t PmArtnetRenumber::countConflicts(std::vector<PmFixture*> list) {
    pmSortFixtures(list, SortByUniverse);
    int32_t count = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + 1 < list.size() && list[i + 1]->overlapsFixture(*list[i])) ++count;
        if (i > 0 && list[i - 1]->overlapsFixture(*list[i])) ++count;
    }
    return count;
}

int32_t PmArtnetRenumber::countConflictsWithOthers(std::vector<PmFixture*> list, std::vector<PmFixture*> others) {
    // Others by universe: only those can overlap.
    std::stable_sort(others.begin(), others.end(),
                     [](const PmFixture* a, const PmFixture* b) { return a->mUniverse() < b->mUniverse(); });
    int32_t count = 0;
    for (PmFixture* f : list) {
        // The binary search relies on the sort above using the same key. It finds the first
        // fixture of the universe, and the loop then walks to the end of that universe.
        auto lo = std::lower_bound(others.begin(), others.end(), f->mUniverse(),
                                   [](const PmFixture* o, int32_t u) { return o->mUniverse() < u; });
        for (; lo != others.end() && (*lo)->mUniverse() == f->mUniverse(); ++lo)
            if ((*lo)->overlapsFixture(*f)) {
                // A fixture counts once however many others it overlaps, hence the break.
                ++count;
                break;
            }
    }
    return count;
}

std::vector<PmFixture*> PmArtnetRenumber::sortedSelection(int32_t sortIndex) const {
    std::vector<PmFixture*> list = selected_;
    pmSortFixtures(list, orderForPopup(sortIndex));
    return list;
}

// Drops the selected fixtures with merge type 0. The result can be empty, and autoRenumber()
// compares its size with the selection to see whether any were left out.
std::vector<PmFixture*> PmArtnetRenumber::mergeSortedFixtures(int32_t sortIndex) const {
    std::vector<PmFixture*> list = sortedSelection(sortIndex);
    list.erase(std::remove_if(list.begin(), list.end(), [](const PmFixture* f) { return f->mMergeType() == 0; }),
               list.end());
    return list;
}

// The from fields hold the wanted start and the fixtures still hold the old one; the difference is
// what gets applied. The update afterwards refreshes the to fields and conflicts and leaves the
// from fields as entered.
void PmArtnetRenumber::applyDelta(bool universeOnly) {
    if (selected_.empty()) return;
    if (option_ == Tracking) applyTrackingDelta(universeOnly);
    else applyAddressDelta(universeOnly, option_ == Merge);
    update(false);
}

void PmArtnetRenumber::applyAddressDelta(bool universeOnly, bool merge) {
    const std::vector<PmFixture*> list = merge ? mergeSortedFixtures(0) : sortedSelection(0);
    if (list.empty()) return;
    Patch first{*list.front(), merge};
    const int32_t du = fromUniv - first.universe();
    int32_t da = fromAddr - first.address();
    for (PmFixture* f : list) {
        if (merge && f->mergeDMXCount() == 0) continue;
        Patch p{*f, merge};
        if (!universeOnly) {
            // Start and end are read before the move, because Patch reads the live fixture and the
            // old span is needed below.
            const int32_t a0 = p.address(), h0 = p.highest();
            p.setAddress(a0 + da);
            if (da > 0) {
                // Address 500 moved by 20 gives 520, which becomes address 8 in the next universe.
                // In the other direction, 5 moved by -10 gives -5, which becomes 507 in the
                // universe before.
                if (p.address() > kChannels) {
                    p.setAddress(p.address() - kChannels);
                    p.setUniverse(p.universe() + 1);
                }
                // If the fixture's span changed with its new place, the fixtures after it are
                // shifted by that much more or less.
                da = da + (p.highest() - p.address()) - (h0 - a0);
            } else if (da < 0) {
                if (p.address() < 1) {
                    p.setAddress(p.address() + kChannels);
                    p.setUniverse(p.universe() - 1);
                }
                if (p.highest() > kChannels) da = da + (p.highest() - p.address()) - (h0 - a0);
            }
        }
        // The universe difference comes on top of any step into a neighbouring universe made
        // above.
        p.setUniverse(p.universe() + du);
    }
}

// Only the tracking fields move: a tracking address that leaves 1..512 wraps
// into the neighbouring universe, and the fixtures after it keep their
// spacing from there.
void PmArtnetRenumber::applyTrackingDelta(bool universeOnly) {
    std::vector<PmFixture*> list = sortedSelection(0);
    PmFixture& first = *list.front();
    int32_t du = fromUniv - first.mTrackingUniv();
    // From the whole address the field shows: 512 typed over 511.2 is one
    // channel up, not int(0.8) = none.
    int32_t dA = fromAddr - int32_t(first.mTrackingAddr());
    for (PmFixture* f : list) {
        // A per-fixture copy, because stepping back a universe below concerns this fixture alone,
        // while a change to du carries on to all later ones.
        int32_t universeShift = du;
        if (!universeOnly) {
            const float t = f->mTrackingAddr();
            const float width = float(trackingAddressSize(t));
            // The width digit, without the float error of the old whole part.
            const float fraction = float(std::lround((t - std::trunc(t)) * 10)) / 10.0f;
            float a = std::trunc(t) + float(dA);
            // A two-channel address must fit completely: 512.2 would need channel 513, so it moves
            // on to the next universe.
            if (a + width - 1 > kChannels) {
                // To the start of the next universe; later fixtures follow it.
                dA = int32_t(1 - std::trunc(t));
                ++du;
                universeShift = du;
                a = 1;
            } else if (a < 1) {
                a += kChannels;
                --universeShift;
            }
            f->setMTrackingAddr(a + fraction);
        }
        f->setMTrackingUniv(f->mTrackingUniv() + universeShift);
    }
}

// Starts from the from fields. The tracking option does not use sortIndex. If `confirm` is empty
// the merge case goes ahead without asking; if it answers false, nothing has been changed yet.
void PmArtnetRenumber::autoRenumber(int32_t sortIndex,
                                    const std::function<bool(const QString&, const QString&)>& confirm) {
    if (selected_.empty()) return;
    if (option_ == Tracking) {
        autoRenumberTracking();
    } else if (option_ == Merge) {
        const std::vector<PmFixture*> m = mergeSortedFixtures(sortIndex);
        if (m.size() < selected_.size() && confirm &&
            !confirm(QStringLiteral("Merge Renumbering Issue"),
                     QStringLiteral("Some of the selected fixtures have no merge type selected. These fixtures "
                                    "cannot be renumbered.")))
            return;
        autoRenumberAddresses(m, true);
    } else {
        autoRenumberAddresses(sortedSelection(sortIndex), false);
    }
    update(false);
}

void PmArtnetRenumber::autoRenumberAddresses(std::vector<PmFixture*> list, bool merge) {
    int32_t u = fromUniv, a = fromAddr;
    for (PmFixture* f : list) {
        // A fixture without merge channels is skipped and takes up no room in the sequence.
        if (merge && f->mergeDMXCount() == 0) continue;
        Patch p{*f, merge};
        p.setUniverse(u);
        p.setAddress(a);
        // Read after the new address is set, so it is the end of the fixture in its new place.
        // From universe 1 address 508, a highest address of 517 carries to universe 2 address 5,
        // and with no gap the next fixture starts at 6.
        UnivAddr h{u, p.highest()};
        if (h.address > kChannels) h = carry(u, h.address);
        u = h.universe;
        a = h.address + fixtureOffset + 1;
        // The gap can cross the border too: after address 512 with a gap of 3, the next start is
        // 516, which is address 4 of the next universe.
        if (a > kChannels) {
            const UnivAddr next = carry(u, a);
            u = next.universe;
            a = next.address;
        }
    }
}

void PmArtnetRenumber::autoRenumberTracking() {
    const std::vector<PmFixture*> list = sortedSelection(0);
    int32_t u = fromUniv, a = fromAddr;
    // The width comes from the tracking16Bit field for all fixtures, whatever width each one had
    // before.
    const int32_t extra = tracking16Bit ? 1 : 0;
    for (PmFixture* f : list) {
        // A start that does not fit goes to address 1, and the rest of the gap is dropped: 510
        // plus a gap of 5 gives 516, which becomes 1 and not 4.
        if (a + extra > kChannels) {
            ++u;
            a = 1;
        }
        f->setMTrackingUniv(u);
        // The added 0.2 is the mark from which trackingAddressSize() reads two channels again.
        f->setMTrackingAddr(float(a) + (tracking16Bit ? 0.2f : 0.0f));
        a = a + fixtureOffset + extra + 1;
    }
}

// Gives the four shared tracking values to every selected copy; addresses stay as they are, and
// the other options are left alone.
void PmArtnetRenumber::setTrackingParams() {
    if (option_ != Tracking) return;
    for (PmFixture* f : selected_) {
        f->setMTrackingType(trackingType);
        f->setMTrackingMin(trackingMin);
        f->setMTrackingMax(trackingMax);
        f->setMTrackingScale(trackingScale);
    }
    update(false);
}

QString PmArtnetRenumber::copyUnivAddrToMergeUnivAddr() {
    int copied = 0, mismatched = 0, withoutType = 0;
    for (PmFixture* f : selected_) {
        if (f->mergeDMXCount() == f->mDMXCount()) {
            f->setMMergeAddr(f->mAddress());
            f->setMMergeUniv(f->mUniverse());
            ++copied;
        } else if (f->mergeDMXCount() != 0) {
            ++mismatched;
        } else {
            ++withoutType;
        }
    }
    QString text = QStringLiteral("Copied Universe & Address for %1 of %2 fixtures\n").arg(copied).arg(selected_.size());
    if (mismatched > 0)
        text += QStringLiteral("\n%1 fixtures were not copied because they do not have the same number of DMX "
                               "addresses.\nYou must choose a merge input type which matches.\n").arg(mismatched);
    if (withoutType > 0)
        text += QStringLiteral("\n%1 fixtures were not copied because they do not have a 'merge input type'.\n")
                    .arg(withoutType);
    if (copied > 0)
        text += QStringLiteral("\nNow, you typically will want to enter\na new 'From:' Universe, which will offset the "
                               "merge universe/address of each fixture to a different range.\n\nAlternately, you may "
                               "want to use 'Pixel Map' menu 'Import/Export...' to create a .csv file which is editable "
                               "using a spreadsheet program.");
    // The merge addresses have moved, so the from fields are set to the new lowest. Otherwise the
    // next applyDelta() would also apply the leftover difference in the field the operator did not
    // touch.
    update(false, true);
    return text;
}

// Writes back just the fields of the current option, so edits to other fields of the originals are
// kept. Afterwards the object holds no fixtures; what remains useful is the answer of saved().
void PmArtnetRenumber::saveChanges(bool save) {
    saveChanges_ = save;
    if (save) {
        for (size_t i = 0; i < edited_.size() && i < origFixtures_.size(); ++i) {
            const PmFixture& c = *edited_[i];
            if (!c.mSelected()) continue;
            PmFixture& f = *origFixtures_[i];
            if (option_ == Dmx) {
                f.setMUniverse(c.mUniverse());
                f.setMAddress(c.mAddress());
            } else if (option_ == Merge) {
                f.setMMergeUniv(c.mMergeUniv());
                f.setMMergeAddr(c.mMergeAddr());
            } else {
                f.setMTrackingUniv(c.mTrackingUniv());
                f.setMTrackingAddr(c.mTrackingAddr());
                f.setMTrackingMin(c.mTrackingMin());
                f.setMTrackingMax(c.mTrackingMax());
                f.setMTrackingType(c.mTrackingType());
                f.setMTrackingScale(c.mTrackingScale());
            }
        }
    }
    origFixtures_.clear();
    profiles_.clear();
    // These two lists point into edited_, so they are emptied before the copies are destroyed.
    selected_.clear();
    others_.clear();
    edited_.clear();
}
