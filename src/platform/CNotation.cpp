/*
 * Formats and parses numbers in a C locale whatever locale the process has. Formatting switches
 * the calling thread's locale for one call and puts it back, while parsing hands the locale object
 * to strtod_l and switches nothing.
 */
#include "platform/CNotation.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

locale_t CNotation::locale() {
    // Leaked on purpose: formatting may run while statics are destroyed.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

CNotation::Scope::Scope() : previous_(uselocale(CNotation::locale())) {}

CNotation::Scope::~Scope() {
    uselocale(previous_);
}

int CNotation::vformat(char* buffer, size_t size, const char* format, va_list args) {
    const Scope c;
    return std::vsnprintf(buffer, size, format, args);
}

QString CNotation::vstring(const char* format, va_list args) {
    char buffer[256];
    va_list copy;
    // The first pass uses up its va_list, so it gets a copy and `args` stays unread for a second
    // pass.
    va_copy(copy, args);
    const int n = vformat(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // `n` leaves out the terminator: 255 bytes still fit here, 256 need the second pass with 257.
    if (size_t(n) < sizeof buffer) return QString::fromUtf8(buffer, n);
    std::vector<char> big(size_t(n) + 1);
    vformat(big.data(), big.size(), format, args);
    return QString::fromUtf8(big.data(), n);
}

double CNotation::toDouble(const char* text, char** end) {
    return strtod_l(text, end, locale());
}
