#include "foundation/NumberReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

enum class TextKind { NoNumber, Number, NotFinite };

// from_chars wants Latin-1 bytes without a "+" or blanks; anything beyond
// ASCII cannot be part of a number anyway.
TextKind numberFromText(QStringView text, double* value) {
    text = text.trimmed();
    if (text.startsWith(u'+')) {
        text = text.mid(1);
        if (text.startsWith(u'-')) return TextKind::NoNumber;
    }
    if (text.isEmpty()) return TextKind::NoNumber;
    char small[64];
    std::string large;
    char* bytes = small;
    if (text.size() > qsizetype(sizeof small)) {
        large.resize(size_t(text.size()));
        bytes = large.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7f) return TextKind::NoNumber;
        bytes[i] = char(c);
    }
    const char* end = bytes + text.size();
    const auto [at, error] = std::from_chars(bytes, end, *value, std::chars_format::general);
    if (at != end) return TextKind::NoNumber;
    // A value too large for a double is still a number, just not one any
    // field takes: it is refused for its range, not as garbage.
    if (error == std::errc::result_out_of_range) {
        *value = bytes[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return TextKind::Number;
    }
    if (error != std::errc()) return TextKind::NoNumber;
    // "nan", "inf", "infinity": words no value can take.
    return std::isfinite(*value) ? TextKind::Number : TextKind::NotFinite;
}

QString quoted(QStringView text) {
    return QStringLiteral("'%1'").arg(text.trimmed().toString());
}

}  // namespace

NumberReader NumberReader::real(double low, double high) {
    return NumberReader(low, high, false);
}

NumberReader NumberReader::integer(int64_t low, int64_t high) {
    return NumberReader(double(low), double(high), true);
}

NumberReader NumberReader::clamping() const {
    NumberReader copy = *this;
    copy.clamps_ = true;
    return copy;
}

QString NumberReader::bound(double value) const {
    return integer_ ? QString::number(int64_t(value)) : QString::number(value, 'g', 15);
}

NumberReading NumberReader::check(QStringView text, double value) const {
    NumberReading reading;
    if (integer_ && std::isfinite(value) && value != std::trunc(value)) {
        reading.reason = QStringLiteral("%1 is not a whole number.").arg(quoted(text));
        return reading;
    }
    if (value < low_ || value > high_) {
        if (!clamps_) {
            reading.reason = QStringLiteral("%1 is outside %2 to %3.")
                                 .arg(quoted(text), bound(low_), bound(high_));
            return reading;
        }
        value = std::clamp(value, low_, high_);
    }
    reading.ok = true;
    reading.value = value == 0 ? 0.0 : value;  // no "-0" shown back
    return reading;
}

NumberReading NumberReader::read(QStringView text) const {
    double value = 0;
    NumberReading reading;
    switch (numberFromText(text, &value)) {
        case TextKind::Number:
            return check(text, value);
        case TextKind::NotFinite:
            reading.reason = QStringLiteral("%1 is not a finite number.").arg(quoted(text));
            return reading;
        case TextKind::NoNumber:
            break;
    }
    reading.reason = text.trimmed().isEmpty()
                         ? QStringLiteral("A number is needed.")
                         : QStringLiteral("%1 is not a number.").arg(quoted(text));
    return reading;
}

NumberReading NumberReader::readTyped(QStringView text, const QLocale& locale) const {
    double value = 0;
    if (numberFromText(text, &value) != TextKind::NoNumber) return read(text);
    if (locale.decimalPoint() != QStringLiteral(".") || text.contains(locale.groupSeparator())) {
        bool ok = false;
        value = locale.toDouble(text.trimmed(), &ok);
        if (ok && std::isfinite(value)) return check(text, value);
    }
    return read(text);
}

NumberReading NumberReader::take(QStringView text, double value) const {
    if (std::isfinite(value)) return check(text, value);
    NumberReading reading;
    reading.reason = QStringLiteral("%1 is not a finite number.").arg(quoted(text));
    return reading;
}
