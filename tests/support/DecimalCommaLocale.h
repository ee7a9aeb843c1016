#pragma once

// The process in a decimal-comma locale (de_DE) for a test's lifetime, as an
// operator's environment makes it: the C library's numeric locale and Qt's
// default locale both. Everything is put back when it ends.

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        const char* now = std::setlocale(LC_ALL, nullptr);
        previous_ = now ? now : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (active_) QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~DecimalCommaLocale() { restore(); }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return active_; }
    // Back to the locale before, early.
    void restore() {
        if (!active_) return;
        std::setlocale(LC_ALL, previous_.c_str());
        QLocale::setDefault(QLocale::c());
        active_ = false;
    }

    // The install step generates de_DE, so a CI machine without it is a
    // broken machine, not a reason to skip.
    static bool required() { return std::getenv("CI") || std::getenv("KELO_REQUIRE_NETNS"); }

private:
    std::string previous_;
    bool active_ = false;
};

// Enters de_DE for the rest of the test; fails under CI when the machine
// lacks it (scripts/install-deps.sh makes it), else skips saying so.
#define KELO_IN_DECIMAL_COMMA_LOCALE(name)                                                     \
    DecimalCommaLocale name;                                                                   \
    do {                                                                                       \
        if (!name.active()) {                                                                  \
            if (DecimalCommaLocale::required())                                                \
                FAIL() << "de_DE.UTF-8 is not generated here (scripts/install-deps.sh does)"; \
            GTEST_SKIP() << "SKIPPED LOUDLY: de_DE.UTF-8 is not generated on this machine "    \
                            "(run scripts/install-deps.sh)";                                   \
        }                                                                                      \
    } while (0)

// One case of a table run in de_DE when `wanted`: enters it into `german`.
// False when the machine lacks it and the case is to be passed over; under
// CI that is a failure.
inline bool enterDecimalCommaLocaleFor(bool wanted, std::optional<DecimalCommaLocale>& german) {
    if (!wanted) return true;
    german.emplace();
    if (german->active()) return true;
    if (DecimalCommaLocale::required()) ADD_FAILURE() << "de_DE.UTF-8 is not generated here (scripts/install-deps.sh does)";
    return false;
}
