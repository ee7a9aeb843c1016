#pragma once

// Texts an operator types into a number field that takes sums, and the one
// number each means in en_US and in de_DE (none where it is no number in
// that locale). A field takes the number where it is inside its range and
// refuses every other text; "5*" is never 0, "2^" never 1, "1.5+1" never 16.

#include <QString>

#include <optional>
#include <vector>

struct TypedSum {
    const char* typed;
    std::optional<double> enUS;
    std::optional<double> deDE;

    std::optional<double> meaning(const QString& locale) const {
        return locale == QLatin1String("de_DE") ? deDE : enUS;
    }
};

// `plain` is a plain number inside the field's range, `beyond` a sum past it.
inline std::vector<TypedSum> typedSums(const char* plain, double plainValue, const char* beyond,
                                       double beyondValue) {
    return {
        {"5*", {}, {}},
        {"*5", {}, {}},
        {"2^", {}, {}},
        {"1,2+1", {}, 2.2},
        {"1.5+1", 2.5, 2.5},
        {"0.1+0.2", 0.3, 0.3},
        {"1.2.3+1", {}, {}},
        {plain, plainValue, plainValue},
        {beyond, beyondValue, beyondValue},
    };
}

inline const char* const kTypedSumLocales[] = {"en_US", "de_DE"};
