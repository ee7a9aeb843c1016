// The shared C-notation formatter and reader in a decimal-comma locale: the
// point whatever the locale, the caller's locale back afterwards, and long
// texts whole.

#include "platform/CNotation.h"
#include "support/DecimalCommaLocale.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

QString formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    QString text = CNotation::vstring(format, args);
    va_end(args);
    return text;
}

TEST(CNotation, FormatsWithThePointAndLeavesTheCallersLocale) {
    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    EXPECT_EQ(formatted("%0.1f,%0.1f", 29.2, 333.4), "29.2,333.4");
    // Past the buffer on the stack: the whole text, still in C notation.
    const std::string pad(300, 'x');
    EXPECT_EQ(formatted("%s %g", pad.c_str(), 0.5), QString::fromStdString(pad + " 0.5"));
    {
        const CNotation::Scope outer;
        const CNotation::Scope inner;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1,5") << "the thread's own locale is back";
}

}  // namespace

KELO_TEST_MAIN_CORE()
