#include "foundation/NumberReader.h"

#include "platform/CNotation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

thread_local uint64_t tScanned = 0;

// Each pass over a text counts its length: what charactersScanned() adds up.
void scanning(QStringView text) {
    tScanned += uint64_t(text.size());
}

// No expression holds more of these than a sign and an exponent's sign on
// each side of its operator: "-1e-3*-2e-3" has five.
constexpr qsizetype kMostOperatorSigns = 5;

qsizetype operatorSigns(QStringView text) {
    scanning(text);
    qsizetype count = 0;
    for (QChar c : text)
        if (c == u'^' || c == u'*' || c == u'/' || c == u'+' || c == u'-') ++count;
    return count;
}

enum class TextKind { NoNumber, Number, NotFinite };

// from_chars wants Latin-1 bytes without a "+" or blanks; anything beyond
// ASCII cannot be part of a number anyway.
TextKind numberFromText(QStringView text, double* value) {
    scanning(text);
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
    // field takes: it is refused for its range, not as garbage. One too
    // small for a double ("1e-400") is as near to zero as a double gets.
    if (error == std::errc::result_out_of_range) {
        const std::string whole(bytes, size_t(text.size()));
        *value = CNotation::toDouble(whole.c_str());
        return TextKind::Number;
    }
    if (error != std::errc()) return TextKind::NoNumber;
    // "nan", "inf", "infinity": words no value can take.
    return std::isfinite(*value) ? TextKind::Number : TextKind::NotFinite;
}

// A refusal is one line on the status line: a long text (300 digits
// pasted) shows its start and end around an ellipsis, never a pair of
// surrogates cut in two.
QString elided(QStringView text) {
    static constexpr qsizetype kLongest = 40, kHead = 24, kTail = 12;
    if (text.size() <= kLongest) return text.toString();
    qsizetype head = kHead, tail = text.size() - kTail;
    if (text[head - 1].isHighSurrogate()) --head;
    if (text[tail].isLowSurrogate()) ++tail;
    return text.left(head).toString() + QChar(0x2026) + text.mid(tail).toString();
}


bool startsWithSign(QStringView text, const QLocale& locale) {
    return text.startsWith(u'-') || text.startsWith(u'+') ||
           (!locale.negativeSign().isEmpty() && text.startsWith(locale.negativeSign())) ||
           (!locale.positiveSign().isEmpty() && text.startsWith(locale.positiveSign()));
}

// Groups of three after a first group of one to three digits that does not
// start with 0: nobody groups "0,125" or "01,234", so the separator there
// is not a thousands mark (most likely another locale's decimal one).
bool inThrees(const QStringList& groups) {
    const QString& first = groups.first();
    if (first.isEmpty() || first.size() > 3 || first.startsWith(u'0')) return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3) return false;
    return true;
}

// Whether `whole` (digits with separators, no sign) is grouped where the
// locale groups: "1,234" is, "1,2" and "12,34" are not. A separator typed in
// the wrong place is a typo, not a thousands mark to be dropped.
bool groupedAsLocale(const QString& whole, const QString& separator, const QLocale& locale) {
    const QStringList groups = whole.split(separator);
    for (const QString& g : groups)
        for (QChar c : g)
            if (c < u'0' || c > u'9') return false;
    QLocale grouping = locale;
    grouping.setNumberOptions(QLocale::DefaultNumberOptions);
    const QString digits = groups.join(QString());
    if (digits.size() <= 18 && grouping.toString(digits.toLongLong()) == whole) return true;
    // Past what the locale can write, or where it writes no separator in a
    // short number: groups of three where the locale groups by three.
    static constexpr qlonglong kSample = 1234567890;
    return inThrees(groups) && inThrees(grouping.toString(kSample).split(separator));
}

// The locale's own notation: its decimal separator, and its grouping
// separator only where it puts one.
bool localeNumber(QStringView typed, const QLocale& locale, double* value) {
    scanning(typed);
    QString text = typed.trimmed().toString();
    if (text.isEmpty()) return false;
    const QString group = locale.groupSeparator();
    if (!group.isEmpty() && text.contains(group)) {
        qsizetype end = text.indexOf(locale.decimalPoint());
        if (end < 0) end = text.size();
        if (text.indexOf(group, end) >= 0) return false;
        qsizetype start = 0;
        if (startsWithSign(text, locale)) {
            for (const QString& sign : {QStringLiteral("-"), QStringLiteral("+"),
                                        locale.negativeSign(), locale.positiveSign()})
                if (!sign.isEmpty() && text.startsWith(sign)) {
                    start = sign.size();
                    break;
                }
        }
        if (!groupedAsLocale(text.mid(start, end - start), group, locale)) return false;
        text.remove(group);
    }
    bool ok = false;
    *value = locale.toDouble(text, &ok);
    return ok && std::isfinite(*value);
}

// A number as an operator types it: C notation, or the locale's own. Where
// the decimal separator is a point, the plain form and the locale's agree
// but for grouping. Elsewhere the locale's own reading comes first: "1.500"
// is fifteen hundred to a German reader, not one and a half.
TextKind typedNumber(QStringView text, const QLocale& locale, double* value) {
    const bool pointDecimal = locale.decimalPoint() == QStringLiteral(".");
    if (pointDecimal) {
        const TextKind kind = numberFromText(text, value);
        if (kind != TextKind::NoNumber) return kind;
    }
    if (localeNumber(text, locale, value)) return TextKind::Number;
    return numberFromText(text, value);
}

// 0.1+0.2 is 0.3 to the operator, not 0.30000000000000004: fifteen digits
// are all a double holds of decimal text.
double decimalResult(double value) {
    char text[32];
    {
        const CNotation::Scope c;
        std::snprintf(text, sizeof text, "%.15g", value);
    }
    return CNotation::toDouble(text);
}

}  // namespace

NumberReader NumberReader::real(double low, double high) {
    return NumberReader(low, high, false);
}

NumberReader NumberReader::integer(int64_t low, int64_t high) {
    return NumberReader(double(low), double(high), true);
}

uint64_t NumberReader::charactersScanned() {
    return tScanned;
}

NumberReader NumberReader::clamping() const {
    NumberReader copy = *this;
    copy.clamps_ = true;
    return copy;
}

QString NumberReader::bound(double value) const {
    // Integers as digits while a double holds them exactly; past that a
    // shorter form than twenty digits of which the last are noise.
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (integer_ && std::fabs(value) <= kExact) return QString::number(int64_t(value));
    return QString::number(value, 'g', integer_ ? 6 : 15);
}

NumberReader NumberReader::arithmetic() const {
    NumberReader copy = *this;
    copy.arithmetic_ = true;
    return copy;
}

NumberReading NumberReader::check(const QString& subject, double value) const {
    NumberReading reading;
    if (integer_ && std::isfinite(value) && value != std::trunc(value)) {
        reading.reason = QStringLiteral("%1 is not a whole number.").arg(subject);
        return reading;
    }
    if (value < low_ || value > high_) {
        if (!clamps_) {
            reading.reason =
                QStringLiteral("%1 is outside %2 to %3.").arg(subject, bound(low_), bound(high_));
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
            return check(quoted(text), value);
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
    return readTypedIn(text, locale, locale);
}

QString NumberReader::reasonForLog(QStringView text, const QLocale& locale) const {
    return readTypedIn(text, locale, QLocale::c()).reason;
}

NumberReading NumberReader::readTypedIn(QStringView text, const QLocale& locale, const QLocale& notation) const {
    if (text.size() > kLongestTyped) {
        // A pasted page must not hold the window while it is read.
        NumberReading reading;
        reading.reason = QStringLiteral("%1 is too long for a number.").arg(quoted(text));
        return reading;
    }
    double value = 0;
    switch (typedNumber(text, locale, &value)) {
        case TextKind::Number:
            return check(quoted(text), value);
        case TextKind::NotFinite:
            return read(text);
        case TextKind::NoNumber:
            break;
    }
    // A text with more signs than an expression holds is none: not trying
    // every one of them as the operator keeps the cost in proportion to
    // the text's length.
    if (arithmetic_ && operatorSigns(text) <= kMostOperatorSigns) {
        NumberReading reading = readExpression(text, locale, notation);
        if (reading.ok || !reading.reason.isEmpty()) return reading;
    }
    return read(text);
}

NumberReading NumberReader::readExpression(QStringView text, const QLocale& locale,
                                           const QLocale& notation) const {
    // The operator is the first of these with a number on each side, so that
    // a sign stays with its number: "-5-3", "2*-3", "1e-3*2".
    for (const char16_t op : {u'^', u'*', u'/', u'+', u'-'}) {
        for (qsizetype at = text.indexOf(op, 1); at > 0; at = text.indexOf(op, at + 1)) {
            double a = 0, b = 0;
            if (typedNumber(text.left(at), locale, &a) != TextKind::Number ||
                typedNumber(text.mid(at + 1), locale, &b) != TextKind::Number)
                continue;
            NumberReading reading;
            if (op == u'/' && b == 0) {
                reading.reason = QStringLiteral("%1 divides by zero.").arg(quoted(text));
                return reading;
            }
            double result = op == u'^'   ? std::pow(a, b)
                            : op == u'*' ? a * b
                            : op == u'/' ? a / b
                            : op == u'+' ? a + b
                                         : a - b;
            if (std::isnan(result)) {
                reading.reason = QStringLiteral("%1 has no value.").arg(quoted(text));
                return reading;
            }
            if (std::isfinite(result)) result = decimalResult(result);
            const QString shown = std::isfinite(result)
                                      ? elided(typedText(result, QLocale::FloatingPointShortest, notation))
                                      : QStringLiteral("too large");
            return check(QStringLiteral("%1 (%2)").arg(quoted(text), shown), result);
        }
    }
    return {};
}

NumberReading NumberReader::take(QStringView text, double value) const {
    if (std::isfinite(value)) return check(quoted(text), value);
    NumberReading reading;
    reading.reason = QStringLiteral("%1 is not a finite number.").arg(quoted(text));
    return reading;
}

QString NumberReader::typedText(double value, int decimals, const QLocale& locale, char format) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    if (decimals != QLocale::FloatingPointShortest) decimals = std::clamp(decimals, 0, 17);
    if (format != 'g') format = 'f';
    QString text = plain.toString(value, format, decimals);
    // -0.0004 at three places, or -0.0 itself, would show a sign on nothing.
    bool ok = false;
    if (plain.toDouble(text, &ok) == 0 && ok) text = plain.toString(0.0, format, decimals);
    return text;
}

QString NumberReader::quoted(QStringView text) {
    return QStringLiteral("'%1'").arg(elided(text.trimmed()));
}
