/*
 * Holds three-way comparisons of fixtures, negative when the first goes before the second, and the
 * sort that applies them. Each comparison stops at the first key that differs; the name, context
 * and position orders fall back on SortByUniverse for ties. pmOrderForSortColumn picks a
 * comparison by number, and pmSortFixtures runs it in a stable sort, so fixtures that compare
 * equal keep their order in the list.
 */
#include "pixelmap/PmFixtureSort.h"

#include "pixelmap/PmFixture.h"

#include <algorithm>

namespace {

template <typename T>
int compare(T a, T b) {
    // Subtracting instead could overflow for integers and, cut to int, would lose fractions of a
    // position.
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int SortByUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    // Port matters only within one universe and address only within one port: universe 1, port 2,
    // address 9 comes before universe 2, port 1, address 1.
    if (int c = compare(a->mUniverse(), b->mUniverse())) return c;
    if (int c = compare(a->mPort(), b->mPort())) return c;
    return compare(a->mAddress(), b->mAddress());
}

int SortByMergeUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mMergeUniv(), b->mMergeUniv())) return c;
    return compare(a->mMergeAddr(), b->mMergeAddr());
}

int SortByTrackingUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mTrackingUniv(), b->mTrackingUniv())) return c;
    return compare(a->mTrackingAddr(), b->mTrackingAddr());
}

int SortByAddress(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    return compare(a->mAddress(), b->mAddress());
}

namespace {

QByteArray nameKey(const PmFixture* f) {
    // A fixture without a name sorts by its reference, and one with neither by an asterisk, which
    // in byte order precedes digits and letters.
    if (!f->mFixName().isEmpty()) return f->mFixName().toUtf8();
    if (!f->mReference().isEmpty()) return f->mReference().toUtf8();
    return QByteArray("*");
}

}  // namespace

int SortByName(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    // Byte-wise, as the names are stored.
    const int c = nameKey(a).compare(nameKey(b));
    if (c != 0) return c < 0 ? -1 : 1;
    return SortByUniverse(a, b);
}

int SortByContext(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    return SortByUniverse(a, b);
}

int SortByX(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    // The context comes first, so positions are compared only between fixtures of the same
    // context.
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    if (int c = compare(a->mPosition().x(), b->mPosition().x())) return c;
    if (int c = compare(a->mPosition().y(), b->mPosition().y())) return c;
    return SortByUniverse(a, b);
}

int SortByY(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    if (int c = compare(a->mPosition().y(), b->mPosition().y())) return c;
    if (int c = compare(a->mPosition().x(), b->mPosition().x())) return c;
    return SortByUniverse(a, b);
}

PmFixtureOrder pmOrderForSortColumn(int32_t sortByColumn) {
    switch (sortByColumn) {
    case 0: return SortByUniverse;
    case 1: return SortByContext;
    case 3: return SortByX;
    case 4: return SortByY;
    // Column 2 and unknown numbers sort by name.
    default: return SortByName;
    }
}

void pmSortFixtures(std::vector<PmFixture*>& list, PmFixtureOrder order) {
    if (order == SortByName) {
        // The names are encoded once, not at every comparison.
        std::vector<std::pair<QByteArray, PmFixture*>> keyed;
        keyed.reserve(list.size());
        for (PmFixture* f : list) keyed.emplace_back(f ? nameKey(f) : QByteArray(), f);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (!a.second || !b.second) return false;
            const int c = a.first.compare(b.first);
            // Repeats the rule of SortByName on the stored keys, so the two must change together.
            return c != 0 ? c < 0 : SortByUniverse(a.second, b.second) < 0;
        });
        for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].second;
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; });
}
