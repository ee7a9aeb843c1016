/*
 * Splits a kind byte into letter, level and flood flag, hands the line to OmLogCore, and repeats
 * errors and warnings in the system log when that call returns 0. The other overloads convert or
 * format their text first.
 */
#include "foundation/KlLog.h"

#include "platform/CNotation.h"

namespace {

struct KindLine {
    const char* letter;
    OmLogLevel level;
};

KindLine lineFor(unsigned kind) {
    switch (kind) {
        case 0:
        case 8:
            return {"d", kOmLogDebug};
        case 2:
        case 6:
            return {"e", kOmLogError};
        case 9:
            return {"w", kOmLogWarning};
        default:
            return {"i", kOmLogInfo};
    }
}

}  // namespace

void KlLog::Log(unsigned char kind, const char* text) {
    // For example, 0x89 gives kind 9, a warning, with flood control on; bits 5 and 6 are ignored.
    const unsigned low = kind & 0x1f;
    const KindLine line = lineFor(low);
    const bool checkFlood = (kind & 0x80) != 0;
    if (OmLogCore(line.letter, "", checkFlood, line.level, text) == 0 &&
        (low == 2 || low == 6 || low == 9)) {
        OmLogSystem("%s", text);
    }
}

void KlLog::Log(unsigned char kind, const QString& text) {
    Log(kind, text.toUtf8().constData());
}

void KlLog::LogFmt(unsigned char kind, const char* format, ...) {
    char buf[1023];
    va_list args;
    va_start(args, format);
    CNotation::vformat(buf, sizeof buf, format, args);
    va_end(args);
    Log(kind, buf);
}
