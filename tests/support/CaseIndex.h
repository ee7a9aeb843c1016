#pragma once

// The place of a parameterised case's parameter in the table it was drawn
// from, told by its name: gtest hands each case a copy of its parameter, so
// the copy's address says nothing of where the case stands.

#include <cstddef>
#include <string_view>

namespace kelo::test {

template <typename Case, std::size_t N>
int caseIndex(const Case (&table)[N], const Case& c) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::string_view(table[i].name) == std::string_view(c.name)) return int(i);
    return 0;
}

}  // namespace kelo::test
