#pragma once

#include <cstdint>
#include <vector>

class PmFixture;

// The patch list's orders. Each compares two fixtures and answers -1, 0 or 1
// (ascending); 0 when either is null.
int SortByUniverse(const PmFixture* a, const PmFixture* b);
int SortByMergeUniverse(const PmFixture* a, const PmFixture* b);
int SortByTrackingUniverse(const PmFixture* a, const PmFixture* b);
int SortByAddress(const PmFixture* a, const PmFixture* b);
int SortByName(const PmFixture* a, const PmFixture* b);
int SortByContext(const PmFixture* a, const PmFixture* b);
int SortByX(const PmFixture* a, const PmFixture* b);
int SortByY(const PmFixture* a, const PmFixture* b);

using PmFixtureOrder = int (*)(const PmFixture*, const PmFixture*);
// The order a patch-list sort column asks for: 0 universe, 1 context, 3 x,
// 4 y, anything else the name.
PmFixtureOrder pmOrderForSortColumn(int32_t sortByColumn);
// A stable sort: fixtures that compare equal keep their order.
void pmSortFixtures(std::vector<PmFixture*>& list, PmFixtureOrder order);
