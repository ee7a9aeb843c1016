/*
 * Converts between text and numbers, addresses, word lists and path parts, and builds, colours,
 * measures and draws attributed strings. The integer readers and ipAddress share scanLongLong, and
 * the path colouring relies on validSubPath. Setters change the caller's attributed string in
 * place, while the colouring, drawing and fitting functions work on copies. To fit a width,
 * shrinkAndTrimToWidth first shortens the text through trimToLength and removeVowels when
 * condensing alone would go too far, then measures again. Nothing is kept between calls except
 * constants made on first use.
 */
#include "foundation/VNSStringUtilCategory.h"

#include "foundation/NSStringHash.h"
#include "foundation/NumberReader.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The high half of Mac Roman; the low half is ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Accepts ASCII only, because scanLongLong subtracts '0' from the character code; digits of other
// scripts would give wrong values there.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLatinLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// Leading blanks, an optional sign and decimal digits; saturates like the
// platform's integer reading.
int64_t scanLongLong(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    uint64_t magnitude = 0;
    // The negative range reaches one further than the positive one, so the limit is 2^63 for a
    // minus sign and 2^63 - 1 otherwise.
    const uint64_t limit = negative ? uint64_t(LLONG_MAX) + 1 : uint64_t(LLONG_MAX);
    for (; i < text.size() && isAsciiDigit(text.at(i)); ++i) {
        // With limit 9223372036854775807 and 922337203685477580 read so far, a next digit 7
        // passes, while 8 lowers the quotient to 922337203685477579 and saturates.
        const unsigned digit = text.at(i).unicode() - u'0';
        // Checked before the multiply: twenty digits can wrap past 2^64.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 does not fit in int64_t before negation, so that case returns LLONG_MIN
    // directly.
    if (negative) return magnitude == uint64_t(LLONG_MAX) + 1 ? LLONG_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

// Drops everything outside the kept set, blanks included, and lowers the rest: "Kick-1 [A]"
// becomes "kick-1a", or "kick-1[a]" when the brackets are in extra.
QString keepCharacters(const QString& text, const QString& extra) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (isAsciiDigit(c) || isLatinLetter(c) || c == QLatin1Char('+') || c == QLatin1Char('-') ||
            extra.contains(c))
            result += c.toLower();
    }
    return result;
}

// Works on the text alone, without touching the disk. Runs of slashes count as one, so "/a//b/"
// gives "/a". The root gives itself, and a name without a slash gives a null string; a caller that
// loops must therefore stop at one character or fewer, as validSubPath does.
QString deletingLastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    p.truncate(slash);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

// The extension of the last path component; none for a leading dot.
QString pathExtension(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Without a slash the index is -1, so the same test rejects a dot at position 0: ".mov" has no
    // extension, "a.mov" has "mov".
    if (dot <= slash + 1) return QString();
    return path.mid(dot + 1);
}

const NSStringHash& mediaExtensions() {
    static const NSStringHash set = NSStringHash::stringHashWithArray(
        {"mov", "mp4", "jpg", "jpeg", "KlE", "png", "tif", "tiff", "dgob", "vle", "svg", "svge",
         "txfx", "txtx", "txlk", "kllk", "vign"});
    return set;
}

bool isLowerVowel(QChar c) {
    return QStringView(u"aeiou").contains(c);
}

// Capital vowels count as consonants here, since only lower-case ones are vowels to isLowerVowel.
// They are never removed, and a lower-case vowel next to one can still go.
bool isConsonant(QChar c) {
    return isLatinLetter(c) && !isLowerVowel(c);
}

// Drops vowels inside words, last first, until the text is shorter than
// `length` or no more can go.
void removeVowels(QString& text, int length) {
    qsizetype searchEnd = text.size();
    while (text.size() >= length) {
        qsizetype at = searchEnd - 1;
        while (at >= 0 && !isLowerVowel(text.at(at))) --at;
        if (at <= 0) return;
        // The next search begins two places before this vowel, as the character just before it
        // cannot be a candidate: it is either a consonant or part of a vowel pair that is left
        // alone. Removing at this index does not shift the positions still to be searched.
        searchEnd = at - 1;
        const QChar before = text.at(at - 1);
        const bool hasAfter = at + 1 < text.size();
        if (isConsonant(before) && before != QLatin1Char('l') && hasAfter &&
            isConsonant(text.at(at + 1))) {
            const bool letterTwoAfter = at + 2 < text.size() && text.at(at + 2).isLetter();
            // Keeps the next line from reading index -1 when the vowel is the second character.
            if (!letterTwoAfter && at < 2) return;
            if (letterTwoAfter || text.at(at - 2).isLetter()) text.remove(at, 1);
        }
        // Only the first character could still be found, and that one is never removed.
        if (at <= 2) return;
    }
}

QColor shadowColor() {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.8f);
}

// Changes only the foreground and leaves the other attributes and the caller's text as they were.
AttributedString withForeground(const AttributedString& text, const QColor& color) {
    AttributedString copy = text;
    setColor(copy, color);
    return copy;
}

}  // namespace

bool DoubleEquals(double a, double b) {
    return std::fabs(a - b) < 0.000001;
}

QString stringFromIPAddress(uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

uint32_t ipAddress(const QString& text) {
    QString dotted = text;
    if (dotted.startsWith(QLatin1String("http://"))) dotted.remove(0, 7);
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() != 4) return 0;
    uint32_t address = 0;
    for (const QString& part : parts) {
        const int64_t value = scanLongLong(part);
        // An octet out of range would spill into its neighbour.
        if (value < 0 || value > 255) return 0;
        address = (address << 8) | uint32_t(value);
    }
    return address;
}

QString stringFromMACAddress(const uint8_t mac[6]) {
    QStringList parts;
    // Bytes are written in lower-case hex without padding, so 0x0A becomes "a" and not "0a".
    for (int i = 0; i < 6; ++i) parts << QString::number(mac[i], 16);
    return parts.join(QLatin1Char('.'));
}

uint64_t nsUIntegerValue(const QString& text) {
    // "-1" becomes 18446744073709551615, while positive text stops at 9223372036854775807 although
    // the return type could hold more.
    return uint64_t(scanLongLong(text));
}

uint64_t unsignedLongLongValue(const QString& text) {
    return uint64_t(scanLongLong(text));
}

uint64_t unsignedIntegerValue(const QString& text) {
    return uint64_t(scanLongLong(text));
}

QString ordinalNumberFormat(int number) {
    // Widened before taking the absolute value, because the magnitude of INT_MIN does not fit in
    // an int.
    const long long magnitude = std::llabs(static_cast<long long>(number));
    const char* suffix = "th";
    // A tens digit of 1 keeps "th" whatever follows: 112 gives 11 % 10 = 1 and "112th", while 122
    // gives 2 and "122nd".
    if ((magnitude / 10) % 10 != 1) {
        switch (magnitude % 10) {
            case 1:
                suffix = "st";
                break;
            case 2:
                suffix = "nd";
                break;
            case 3:
                suffix = "rd";
                break;
            default:
                break;
        }
    }
    return QString::number(number) + QLatin1String(suffix);
}

QString oscLowercaseString(const QString& text) {
    return keepCharacters(text, QString());
}

QString oscRegexString(const QString& text) {
    return keepCharacters(text, QStringLiteral("*?[]{}"));
}

QStringList componentsSeparatedBySeriesOfCharactersFromSet(const QString& text,
                                                           const QString& separators) {
    QStringList parts;
    QString current;
    qsizetype i = 0;
    while (i < text.size()) {
        if (separators.contains(text.at(i))) {
            parts << current;
            current.clear();
            while (i < text.size() && separators.contains(text.at(i))) ++i;
        } else {
            current += text.at(i++);
        }
    }
    // The last part is added even when empty, so "a," split at "," gives "a" and "", and an empty
    // text gives one empty part.
    parts << current;
    return parts;
}

QString stringByRemovingCharactersInSet(const QString& text, const QString& characters) {
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!characters.contains(c)) result += c;
    return result;
}

QStringList wordArray(const QString& text) {
    static const QString blanks = QStringLiteral(" \t\n\r\v\f");
    QStringList words;
    // Blanks at either end produce an empty first or last part, which must not count as a word.
    for (const QString& part : componentsSeparatedBySeriesOfCharactersFromSet(text, blanks))
        if (!part.isEmpty()) words << part;
    return words;
}

QStringList paragraphArray(const QString& text) {
    QStringList paragraphs;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator) {
            paragraphs << text.mid(start, i - start);
            const bool crlf = c == QLatin1Char('\r') && i + 1 < text.size() &&
                              text.at(i + 1) == QLatin1Char('\n');
            // Taking "\r\n" as one terminator avoids an extra empty paragraph between the two
            // characters.
            i += crlf ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A final terminator opens no new paragraph, but blank lines inside the text are kept:
    // "a\n\nb\n" gives "a", "" and "b".
    if (start < text.size()) paragraphs << text.mid(start);
    return paragraphs;
}

QString stringWithCStringBestMatch(const char* text) {
    if (!text) return QString();
    const QByteArray bytes(text);
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError()) return decoded;
    QString roman;
    roman.reserve(bytes.size());
    for (char byte : bytes) {
        // char may be signed; without the cast a byte from 0x80 up could be negative, pass the
        // ASCII test and miss the table.
        const auto b = static_cast<unsigned char>(byte);
        roman += QChar(b < 0x80 ? char16_t(b) : kMacRomanHigh[b - 0x80]);
    }
    return roman;
}

QString stringFromObject(const QVariant& object) {
    switch (object.typeId()) {
        case QMetaType::QString:
            return object.toString();
        // Handled apart from the numbers because QVariant would write a bool as "true" or "false".
        case QMetaType::Bool:
            return object.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Float:
        case QMetaType::Double:
            return object.toString();
        // Other types end as a null string even where QVariant could convert them, such as dates
        // and byte arrays.
        default:
            break;
    }
    if (object.metaType() == QMetaType::fromType<AttributedString>())
        return object.value<AttributedString>().string();
    return QString();
}

QString numericPrefix(const QString& text) {
    qsizetype end = 0;
    while (end < text.size() && isAsciiDigit(text.at(end))) ++end;
    return end ? text.left(end) : QString();
}

QString validSubPath(const QString& path) {
    QString candidate = path;
    // Each round shortens the candidate, so the loop ends at "/" or at an empty string. A lone "/"
    // is not tested: a path of which only the root exists yields "". The result is always a
    // leading piece of the path, and redPathNotFoundString uses its length as the place to split
    // the colours.
    while (candidate.size() > 1) {
        if (QFileInfo::exists(candidate)) return candidate;
        candidate = deletingLastPathComponent(candidate);
    }
    return QStringLiteral("");
}

AttributedString redPathNotFoundString(const QString& path, const QColor& validColor) {
    static const QColor missingRed = QColor::fromRgbF(0.8f, 0.25f, 0.25f, 1.0f);
    AttributedString result(path);
    const int valid = static_cast<int>(validSubPath(path).size());
    if (valid > 0 && validColor.isValid())
        result.modifyAttributes({0, valid}, [&](TextAttributes& a) { a.foreground = validColor; });
    // Starts right after the existing part, so the slash before the first missing component is red
    // too.
    result.modifyAttributes({valid, result.length() - valid},
                            [&](TextAttributes& a) { a.foreground = missingRed; });
    return result;
}

QString stringWithPrecision(int maxDecimals, double value, const QLocale& locale) {
    // Measured from the nearest whole number, not the floor: 2.3 * 10 is
    // 22.999999999999996 in binary and must still count as whole.
    const auto whole = [](double x) { return std::fabs(x - std::round(x)) < 0.000001; };
    int decimals = 3;
    // The cases run from fewest decimals to most, and the first that fits wins: 2.5 with a maximum
    // of 3 stops at one decimal. Three remains the ceiling for larger maximums.
    if (maxDecimals <= 0 || whole(value))
        decimals = 0;
    else if (maxDecimals == 1 || whole(value * 10))
        decimals = 1;
    else if (maxDecimals == 2 || whole(value * 100))
        decimals = 2;
    QString text = NumberReader::typedText(value, decimals, locale);
    // Rounding can leave only zeros behind the point (137.004 at two
    // decimals): they add nothing, and the whole number reads as one.
    const QString point = locale.decimalPoint();
    // Zeros may go only behind a decimal point; without this check "100" would shrink to "1". With
    // two decimals, "137.00" loses its zeros, then its point.
    if (decimals > 0 && text.contains(point)) {
        const QString zero = locale.zeroDigit();
        while (text.endsWith(zero)) text.chop(zero.size());
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

QString trimToLength(const QString& text, int length) {
    if (text.contains(QLatin1Char('\n'))) {
        // Each line is held to the length by itself; the recursion goes one level deep because the
        // pieces contain no newline.
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines) line = trimToLength(line, length);
        return lines.join(QLatin1Char('\n'));
    }
    if (text.size() < length) return text;

    QString result = text;
    // Strips stacked extensions one at a time and stops as soon as the text is short enough, so
    // "clip.mov.mp4" may keep its ".mov". An unknown extension ends the loop and stays.
    for (;;) {
        const QString extension = pathExtension(result);
        if (extension.isEmpty() || extension.size() > 4 || !mediaExtensions().contains(extension))
            break;
        result.chop(extension.size() + 1);
        if (result.size() < length) return result;
    }
    // Both replacements are made once the extensions were not enough, with no length check between
    // them. Case is ignored in the search but not restored: "Through" becomes "thru" and "Network"
    // becomes "Net".
    result.replace(QLatin1String("through"), QLatin1String("thru"), Qt::CaseInsensitive);
    result.replace(QLatin1String("etwork"), QLatin1String("et"), Qt::CaseInsensitive);
    removeVowels(result, length);
    return result;
}

QFont systemFont() {
    return systemFontOfSize(13);
}

QFont systemFontOfSize(qreal pixelSize) {
    // Without an application object there is no application font to ask for, so a default QFont
    // stands in.
    QFont font = qGuiApp ? QGuiApplication::font() : QFont();
    // QFont needs a pixel size above 0, hence the floor of 1; fractions are rounded, 12.5 to 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    return font;
}

TextAttributes redAttr() {
    static const TextAttributes attributes{.foreground = QColor(Qt::red)};
    return attributes;
}

TextAttributes whiteAttr() {
    static const TextAttributes attributes{.foreground = QColor(Qt::white)};
    return attributes;
}

TextAttributes blackBackgroundAttr() {
    static const TextAttributes attributes{.background = QColor(Qt::black)};
    return attributes;
}

TextRange fullRange(const QString& text) {
    return {0, static_cast<int>(text.size())};
}

TextRange fullRange(const AttributedString& text) {
    return {0, text.length()};
}

AttributedString redString(const QString& text) {
    return AttributedString(text, redAttr());
}

// Unlike the plain-text overload, this keeps the font, background and other attributes the text
// already has.
AttributedString redString(const AttributedString& text) {
    return withForeground(text, QColor(Qt::red));
}

AttributedString whiteString(const QString& text) {
    return AttributedString(text, whiteAttr());
}

AttributedString whiteString(const AttributedString& text) {
    return withForeground(text, QColor(Qt::white));
}

AttributedString whiteOnBlackString(const QString& text) {
    return AttributedString(text,
                            {.foreground = QColor(Qt::white), .background = QColor(Qt::black)});
}

AttributedString attrStringWithColor(const QString& text, const QColor& color) {
    // Looked up on the first call and reused, so a later change of the application font does not
    // reach this overload; the one with a size asks each time.
    static const QFont font = systemFont();
    return AttributedString(
        text, {.foreground = color, .font = font, .lineBreakMode = LineBreakMode::TruncateMiddle});
}

AttributedString attrStringWithColor(const QString& text, const QColor& color, qreal fontSize) {
    return AttributedString(text, {.foreground = color,
                                   .font = systemFontOfSize(fontSize),
                                   .lineBreakMode = LineBreakMode::TruncateMiddle});
}

AttributedString attrStringWithAttributes(const QString& text, const TextAttributes& attributes) {
    return AttributedString(text, attributes);
}

qreal heightForWidth(const QString& text, qreal width, const TextAttributes& attributes) {
    return heightForWidth(AttributedString(text, attributes), width);
}

qreal heightForWidth(const AttributedString& text, qreal width) {
    if (text.isEmpty()) return 0;
    const QRectF bounds = text.boundingRectWithWidth(width);
    // The top offset of the bounds is added, so the result is the bottom edge measured from 0 and
    // not just the height of the box.
    return bounds.y() + bounds.height();
}

std::optional<QFont> font(const AttributedString& text) {
    // An empty text has no character 0 whose attributes could be read.
    return text.isEmpty() ? std::nullopt : text.attributesAt(0).font;
}

std::optional<QColor> color(const AttributedString& text) {
    return text.isEmpty() ? std::nullopt : text.attributesAt(0).foreground;
}

void setColor(AttributedString& text, const QColor& color) {
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) {
        a.foreground = color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    });
}

void setBackgroundColor(AttributedString& text, const QColor& color) {
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) {
        a.background = color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    });
}

void setFont(AttributedString& text, const std::optional<QFont>& font) {
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) { a.font = font; });
}

void setFontSize(AttributedString& text, qreal size) {
    // The fraction is cut before systemFontOfSize could round it, so 12.9 gives 12 and 99.9 gives
    // 99. NaN fails both comparisons and removes the font.
    if (size >= 1 && size < 100)
        setFont(text, systemFontOfSize(std::trunc(size)));
    else
        setFont(text, std::nullopt);
}

void setLineBreakModeMiddle(AttributedString& text) {
    setLineBreakMode(text, LineBreakMode::TruncateMiddle);
}

void setLineBreakMode(AttributedString& text, LineBreakMode mode) {
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) { a.lineBreakMode = mode; });
}

void setExpansion(AttributedString& text, double expansion) {
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) { a.expansion = expansion; });
}

void drawInRectEngraved(const AttributedString& text, QPainter& painter, const QRectF& rect) {
    const AttributedString shadow = withForeground(text, shadowColor());
    // The shadow lies below the text: positive y is down here.
    shadow.draw(painter, rect.translated(-0.5, 0.25));
    shadow.draw(painter, rect.translated(0.0, 1.0));
    // Drawn last so that the text covers its two overlapping shadows.
    text.draw(painter, rect);
}

void drawInRectEmbossed(const AttributedString& text, QPainter& painter, const QRectF& rect,
                        bool flipped) {
    static const QColor embossColor = QColor::fromRgbF(25 / 255.0f, 25 / 255.0f, 25 / 255.0f, 0.8f);
    const bool tall = rect.height() > 13;
    // Small text gets smaller offsets. In a y-down painter a rect 20 high puts the copies at (1,
    // 2) and (2, 1); one 13 high puts them at (0.6, 1) and (1.2, 0.5).
    const qreal dx = tall ? 1.0 : 0.6;
    qreal dy = tall ? 1.0 : 0.5;
    if (!flipped) dy = -dy;
    const AttributedString copy = withForeground(text, embossColor);
    copy.draw(painter, rect.translated(dx, 2 * dy));
    copy.draw(painter, rect.translated(2 * dx, dy));
    text.draw(painter, rect);
}

AttributedString shrinkToWidth(const AttributedString& text, qreal width, QSizeF initialSize) {
    const QSizeF size = initialSize.isEmpty() ? text.size() : initialSize;
    const double ratio = width / size.width();
    // Text with at least 8 % to spare is returned untouched. The negated test also lets NaN out
    // here, as from a zero width divided by a zero width.
    if (!(ratio < 1.08)) return text;
    const double lowerBound = size.height() < 20 ? -0.2 : -0.4;
    AttributedString copy = text;
    // Text exactly as wide as the space gets 1 - 1.08 = -0.08. At a ratio of 0.8 the value is
    // -0.28, which text under 20 high has cut to -0.2, so the result can still be too wide.
    setExpansion(copy, std::max(lowerBound, ratio - 1.08));
    return copy;
}

AttributedString shrinkAndTrimToWidth(const AttributedString& text, qreal width,
                                      QSizeF initialSize) {
    const QSizeF size = initialSize.isEmpty() ? text.size() : initialSize;
    const double ratio = width / size.width();
    if (!(ratio < 1.08)) return text;
    double expansion = ratio - 1.08;
    const bool small = size.height() < 20;
    const double lowerBound = small ? -0.22 : -0.4;
    // Small text just past the limit is condensed to the limit instead of abbreviated: a ratio of
    // 0.83 gives -0.25, raised to -0.22, and the trimming below is skipped.
    if (small && expansion > -0.27 && expansion < -0.22) expansion = -0.22;

    AttributedString copy = text;
    if (expansion < lowerBound) {
        // Asks for no less than 70 % of the characters in one go: 50 characters at a ratio of 0.6
        // give max(0.7, 0.52) * 50 = 35.
        const int length =
            static_cast<int>(std::max(0.7, expansion + 1.0) * static_cast<double>(copy.length()));
        // The new string carries the attributes of the first character throughout, so differences
        // further along are lost once a text is trimmed.
        copy = AttributedString(trimToLength(copy.string(), length), copy.attributesAt(0));
        // A text that got much shorter is not stretched wider than it is.
        expansion = std::min(0.0, std::max(lowerBound, width / copy.size().width() - 1.08));
    }
    setExpansion(copy, expansion);
    return copy;
}
