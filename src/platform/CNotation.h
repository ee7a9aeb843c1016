#pragma once

#include <QString>

#include <cstdarg>
#include <cstddef>

#include <locale.h>

// Numbers in the C notation ("." before the decimals, no grouping) for every
// text the program writes for a server, a document, a settings file or a log,
// and reads back from one, whatever the process's locale. The C library's
// printf and strtod families follow LC_NUMERIC, which QCoreApplication sets
// from the environment: under de_DE "%0.1f,%0.1f" of 29.2 and 333.4 makes
// "29,2,333,4", which no reader takes for two numbers. Only what a field shows
// and reads follows the operator's notation, and that goes through QLocale.
// Any thread: the C locale object is made once and only read.
class CNotation {
public:
    // The C locale, for the *_l functions of the C library.
    static locale_t locale();

    // vsnprintf in the C notation: same arguments, same result.
    static int vformat(char* buffer, size_t size, const char* format, va_list args);
    // The whole formatted text, however long.
    static QString vstring(const char* format, va_list args);
    // strtod in the C notation.
    static double toDouble(const char* text, char** end = nullptr);

    // While one lives, the calling thread's C library uses the C notation:
    // for calls into code that formats or reads numbers with it. Scopes nest.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        locale_t previous_;
    };
};
