/*
 * Turns loosely typed property-list values into an integer, a real, a bool or a text, choosing the
 * conversion by the type the variant holds. An invalid variant counts as missing and gives zero,
 * false or a null text without a flag; a type with no reading here sets the caller's flag. Texts
 * go through two scanners that take the number at the start and ignore what follows it. Integer
 * results stop at the int32 limits and do not wrap.
 */
#include "pixelmap/model/PmValueCategory.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The range is tested before the cast, because converting NaN or an out-of-range double to an
// integer is undefined behaviour. Within the range the cast drops the fraction, so -2.7 gives -2.
int32_t saturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t saturate(qint64 value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Sets the flag but does not clear it, so one variable can gather the outcome of several reads;
// the caller has to start it at false.
void flag(bool* wrongType) {
    if (wrongType) *wrongType = true;
}

// `text` holds only what leadingDouble let through: ASCII sign, digits,
// point and exponent. The C++ library reads that to the same nearest double
// as QString::toDouble, without the locale machinery that made this the
// costliest step of reading a fixture; anything it does not take whole (an
// overflow, an unusually long text) goes the locale's way as before.
double asciiDouble(QStringView text) {
    char buf[64];
    // The bound keeps the copy inside buf: 63 characters fit, 64 go the locale's way.
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buf)) return text.toDouble();
    qsizetype n = 0;
    for (QChar c : text) buf[n++] = char(c.unicode());
    // std::from_chars does not accept a leading plus sign.
    const char* from = buf[0] == '+' ? buf + 1 : buf;
    double value = 0;
    const auto [end, error] = std::from_chars(from, buf + n, value);
    if (error != std::errc() || end != buf + n) return text.toDouble();
    return value;
}

// The longest prefix of the form [blanks][sign]digits[.digits][e[sign]digits].
double leadingDouble(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    const qsizetype begin = i;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
        return i > from;
    };
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    bool any = digits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        // digits() stands first so that it runs even when `any` is already true; the other way
        // round, the scan of "1.5" would stop before the 5. Digits on one side of the point are
        // enough: ".5" and "5." both count.
        any = digits() || any;
    }
    if (!any) return 0.0;
    // The end moves past an exponent only when digits follow it: "2e3x" gives 2000, "2em" gives 2.
    qsizetype end = i;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
        if (digits()) end = i;
    }
    const double value = asciiDouble(QStringView(text).mid(begin, end - begin));
    // "1e999" overflows to infinity and so reads as 0.
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

bool pmIsNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

int32_t pmLeadingInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Holding the running value at 2^32 keeps a text of any length from overflowing qint64,
        // and it is still far enough outside the int32 range for saturate to pick the right limit
        // for either sign.
        if (value > qint64(1) << 32) value = qint64(1) << 32;
    }
    return saturate(negative ? -value : value);
}

int32_t pmIntValue(const QVariant& value, bool* wrongType) {
    // Whole numbers are what files and the editors store: read in place.
    if (value.typeId() == QMetaType::LongLong) return saturate(*static_cast<const qint64*>(value.constData()));
    if (!value.isValid()) return 0;
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: return saturate(value.toDouble());
    case QMetaType::ULongLong: {
        // Compared while still unsigned, since the upper half of this type would turn negative as
        // a qint64.
        const qulonglong v = value.toULongLong();
        return v > qulonglong(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(v);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return saturate(value.toLongLong());
    // Stops at the first character that is not a digit: "12.9" gives 12 and "1e3" gives 1, where
    // pmDoubleValue reads 1000.
    case QMetaType::QString: return pmLeadingInt(value.toString());
    default: flag(wrongType); return 0;
    }
}

double pmDoubleValue(const QVariant& value, bool* wrongType) {
    if (value.typeId() == QMetaType::LongLong) return double(*static_cast<const qint64*>(value.constData()));
    if (!value.isValid()) return 0.0;
    if (pmIsNumber(value)) {
        const double v = value.toDouble();
        return std::isfinite(v) ? v : 0.0;
    }
    if (value.typeId() == QMetaType::QString) return leadingDouble(value.toString());
    flag(wrongType);
    return 0.0;
}

bool pmBoolValue(const QVariant& value, bool* wrongType) {
    if (!value.isValid()) return false;
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (pmIsNumber(value)) return value.toDouble() != 0.0;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty()) return false;
        // The first letter alone decides, in either case. Other texts count by their leading
        // integer, so the text "0.5" is false although the number 0.5 is true.
        const QChar first = text[0].toLower();
        if (first == u'y' || first == u't') return true;
        return pmLeadingInt(text) != 0;
    }
    flag(wrongType);
    return false;
}

QString pmStringValue(const QVariant& value, bool* wrongType) {
    if (!value.isValid()) return {};
    if (value.typeId() == QMetaType::QString) return value.toString();
    flag(wrongType);
    if (pmIsNumber(value)) return value.toString();
    return {};
}
