/*
 * Pins down the exact results of the string helpers: parsing and formatting of numbers, addresses
 * and names, splitting, path checks, name shortening, and attributed text with its measuring and
 * drawing. Most tests run a table of inputs and expected texts through one function and print the
 * input when a case fails. The drawing tests paint into a small white image and examine its
 * pixels. Layout checks use sizes passed in by hand or compare two measurements, so they do not
 * depend on the metrics of the installed font.
 */
#include "foundation/NSStringHash.h"
#include "foundation/VNSStringCategory.h"
#include "foundation/VNSStringUtilCategory.h"
#include "foundation/VTruncation.h"
#include "support/TestMain.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

TEST(StringValues, IPAddresses) {
    // The highest byte comes first: 0xC0, 0xA8, 0x00, 0x01 read as 192, 168, 0, 1.
    EXPECT_EQ(stringFromIPAddress(0xC0A80001u), "192.168.0.1");
    EXPECT_EQ(stringFromIPAddress(0xFFFFFFFFu), "255.255.255.255");
    const struct {
        const char* text;
        uint32_t address;
    } cases[] = {
        {"192.168.0.1", 0xC0A80001u},
        {"http://10.0.0.254", 0x0A0000FEu},
        {"127.0.0.1", 0x7F000001u},
        {"10.0.1", 0},
        {"1.2.3.4.5", 0},
        {"", 0},
        {"1.2.3.300", 0},
        {"1.2.-3.4", 0},
        // Twenty digits would wrap past 2^64 to 4 if read carelessly.
        {"1.2.3.18446744073709551620", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ipAddress(c.text), c.address) << c.text;
    const uint8_t mac[6] = {0x00, 0x1a, 0xff, 0x07, 0xb0, 0x10};
    // Bytes are written in lower-case hex without zero padding and joined by dots, so 0x07 becomes
    // "7" and 0x00 becomes "0".
    EXPECT_EQ(stringFromMACAddress(mac), "0.1a.ff.7.b0.10");
}

TEST(StringValues, IntegersAndOrdinals) {
    // Leading blanks are skipped and reading stops at the first character that is no digit.
    EXPECT_EQ(unsignedLongLongValue("  42abc"), 42u);
    // A small negative number wraps when made unsigned: -1 becomes 2^64 - 1.
    EXPECT_EQ(nsUIntegerValue("-1"), UINT64_MAX);
    EXPECT_EQ(unsignedIntegerValue("99999999999999999999"), uint64_t(LLONG_MAX));
    // This is 2^64 + 4. Out-of-range input stops at the signed 64-bit limits, even though the
    // result is unsigned, instead of wrapping to 4.
    EXPECT_EQ(unsignedLongLongValue("18446744073709551620"), uint64_t(LLONG_MAX));
    EXPECT_EQ(nsUIntegerValue("-18446744073709551620"), uint64_t(LLONG_MIN));
    EXPECT_EQ(nsUIntegerValue("9223372036854775807"), uint64_t(LLONG_MAX));
    EXPECT_EQ(nsUIntegerValue("-9223372036854775808"), uint64_t(LLONG_MIN));
    EXPECT_EQ(unsignedIntegerValue("x1"), 0u);
    EXPECT_EQ(frontUInt32("123-456"), 123u);
    // Unlike the 64-bit readers above, this one stops at the unsigned limit.
    EXPECT_EQ(frontUInt32("99999999999"), UINT32_MAX);
    EXPECT_EQ(frontUInt32("abc"), 0u);

    // 11, 12, 13 and 111 take "th" although they end in 1, 2 or 3; otherwise the last digit
    // decides, as in 21st and 101st.
    const struct {
        int number;
        const char* text;
    } ordinals[] = {{1, "1st"},   {2, "2nd"},     {3, "3rd"},   {4, "4th"},
                    {11, "11th"}, {12, "12th"},   {13, "13th"}, {21, "21st"},
                    {22, "22nd"}, {111, "111th"}, {0, "0th"},   {101, "101st"}};
    for (const auto& o : ordinals) EXPECT_EQ(ordinalNumberFormat(o.number), o.text);
}

TEST(StringValues, Precision) {
    // maxDecimals is an upper bound, not a fixed width: 1.2999 at two decimals rounds to 1.30 and
    // is shown as "1.3". A negative value that rounds to zero loses its sign, so -0.001 gives "0".
    const struct {
        int maxDecimals;
        double value;
        const char* text;
    } cases[] = {
        {3, 2.0, "2"},         {3, 2.5, "2.5"}, {3, 2.25, "2.25"}, {3, 2.125, "2.125"},
        {0, 2.75, "3"},        {0, 2.125, "2"}, {1, 2.26, "2.3"},  {2, 1.0 / 3, "0.33"},
        {3, 1.0 / 3, "0.333"}, {3, 2.3, "2.3"}, {3, 0.07, "0.07"}, {3, -1.5, "-1.5"},
        // Rounded to whole numbers or fewer decimals: no trailing zeros.
        {2, 137.0041, "137"}, {1, 2.96, "3"},    {2, 1.2999, "1.3"}, {2, -0.001, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringWithPrecision(c.maxDecimals, c.value), c.text)
            << c.maxDecimals << " " << c.value;
    // A field's text is in the notation of the locale it is read in.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(stringWithPrecision(3, 1.234, german), "1,234");
    EXPECT_EQ(stringWithPrecision(2, 137.0041, german), "137");
    EXPECT_EQ(stringWithPrecision(2, -0.001, german), "0");
    // No group separator is inserted; German notation would otherwise give "1.500".
    EXPECT_EQ(stringWithPrecision(1, 1500, german), "1500");
    // In binary 0.1 + 0.2 is not exactly 0.3, so the comparison needs a tolerance, yet one smaller
    // than 0.00001.
    EXPECT_TRUE(DoubleEquals(0.1 + 0.2, 0.3));
    EXPECT_FALSE(DoubleEquals(1.0, 1.00001));
}

TEST(StringValues, CharacterFilters) {
    EXPECT_EQ(oscLowercaseString("Layer 1/Opacity+"), "layer1opacity+");
    // Letters outside ASCII are dropped, not replaced by a base letter, so "Ü" leaves nothing
    // behind. The hyphen stays.
    EXPECT_EQ(oscLowercaseString(QString::fromUtf8("Über-Mix")), "ber-mix");
    // The pattern characters * [ ] { } ? and the hyphen survive here, while the slash and the
    // comma are removed.
    EXPECT_EQ(oscRegexString("Layer*/[1-3]{a,b}?"), "layer*[1-3]{ab}?");
    EXPECT_EQ(stringByRemovingCharactersInSet("a-b_c-d", "-_"), "abcd");
}

TEST(StringValues, Splitting) {
    EXPECT_EQ(componentsSeparatedBySeriesOfCharactersFromSet("a, b,,c", ", "),
              QStringList({"a", "b", "c"}));
    // A run of separators counts as one, so the two trailing commas add a single empty string. A
    // separator at the start adds one at the front in the same way.
    EXPECT_EQ(componentsSeparatedBySeriesOfCharactersFromSet("a,b,,", ","),
              QStringList({"a", "b", ""}));
    EXPECT_EQ(componentsSeparatedBySeriesOfCharactersFromSet(",a", ","), QStringList({"", "a"}));
    // Words, by contrast, never include empty strings at either end.
    EXPECT_EQ(wordArray(" one\ttwo\n three\v\f"), QStringList({"one", "two", "three"}));
    EXPECT_TRUE(wordArray(" \t ").isEmpty());
    // "\r\n" is one break, and "\n" or "\r" alone is one too. Blank lines are kept as empty
    // strings, but the final line break adds no further entry.
    EXPECT_EQ(paragraphArray("a\r\nb\n\nc\rd\n"), QStringList({"a", "b", "", "c", "d"}));
    EXPECT_TRUE(paragraphArray("").isEmpty());
}

TEST(StringValues, CStringsAndObjects) {
    EXPECT_EQ(stringWithCStringBestMatch("Caf\xc3\xa9"), QString::fromUtf8("Café"));
    // Not valid UTF-8, so read as Mac Roman.
    EXPECT_EQ(stringWithCStringBestMatch("Caf\x8e \xa5 \xd2x\xd3"),
              QString::fromUtf8("Café • “x”"));
    // 0xC9 opens a two-byte UTF-8 sequence that 0xF0 cannot continue, so these bytes too are read
    // as Mac Roman.
    EXPECT_EQ(stringWithCStringBestMatch("\xc9\xf0"), QString::fromUtf8("…\uF8FF"));
    EXPECT_TRUE(stringWithCStringBestMatch(nullptr).isNull());

    EXPECT_EQ(stringFromObject(QString("text")), "text");
    EXPECT_EQ(stringFromObject(QVariant::fromValue(redString("red"))), "red");
    EXPECT_EQ(stringFromObject(42), "42");
    EXPECT_EQ(stringFromObject(1.5), "1.5");
    // Booleans come out as numbers, not as "true".
    EXPECT_EQ(stringFromObject(true), "1");
    EXPECT_TRUE(stringFromObject(QVariant()).isNull());
    // Types that are not handled give a null string, although QVariant itself could convert a byte
    // array to text.
    EXPECT_TRUE(stringFromObject(QByteArray("raw")).isNull());

    EXPECT_EQ(numericPrefix("123abc"), "123");
    EXPECT_TRUE(numericPrefix("abc").isNull());
}

TEST(StringValues, UUIDsAndNames) {
    const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                               0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xff};
    // Bytes are printed in the order given, in upper case, with hyphens after bytes 4, 6, 8 and
    // 10.
    EXPECT_EQ(stringFromUUIDBytes(bytes), "01234567-89AB-CDEF-0011-2233445566FF");
    const QString fresh = stringFromNewUUID();
    // 32 hex digits and four hyphens, without the braces that QUuid adds by default.
    EXPECT_EQ(fresh.size(), 36);
    EXPECT_EQ(frontUUID(fresh + ".plist"), fresh);
    EXPECT_NE(stringFromNewUUID(), fresh);

    // The last path component decides: it must not be empty, start with a dot or end in the
    // extension "rtfd". "rtfdx" is a different extension and passes.
    const struct {
        const char* path;
        bool normal;
    } names[] = {{"", false},           {"Clip.mov", true},      {".hidden", false},
                 {"Notes.rtfd", false}, {"project/.svn", false}, {"project/trunk", true},
                 {"a.rtfdx", true}};
    for (const auto& n : names) EXPECT_EQ(isNormalFileOrFolder(n.path), n.normal) << n.path;

    EXPECT_EQ(ellipsis(), QString(QChar(0x2026)));
    // The ellipsis counts towards the length: four characters and the mark make five. At length 1
    // only the mark is left, and at 0 nothing.
    EXPECT_EQ(stringWithEllipsisByTruncatingToLength("0123456789", 5), "0123" + ellipsis());
    EXPECT_EQ(stringWithEllipsisByTruncatingToLength("01234", 5), "01234");
    EXPECT_EQ(stringWithEllipsisByTruncatingToLength("0123", 1), ellipsis());
    EXPECT_EQ(stringWithEllipsisByTruncatingToLength("0123", 0), "");
}

TEST(StringValues, ResourcesPathFromEnvironment) {
    // Looked up once, so this must be the process's first call.
    qputenv("KELO_RESOURCES", "/opt/kelo-test-resources");
    EXPECT_EQ(applicationResourcesPath(), "/opt/kelo-test-resources");
    // Clearing the variable shows that the second call answers from the stored path. That path
    // then stays in place for the rest of the process.
    qunsetenv("KELO_RESOURCES");
    EXPECT_EQ(applicationResourcesPath(), "/opt/kelo-test-resources");
}

TEST(StringValues, TimeStamps) {
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(date()).hasMatch())
        << date().toStdString();
    // The part after the dot has at least three digits, zero padded, and at most eight, as the
    // last millisecond of the day is 86399999.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3,8}$").match(dateMs()).hasMatch())
        << dateMs().toStdString();
    EXPECT_EQ(dateWithFormat("yyyy").size(), 4);
    // Milliseconds of the day after the time, not of the second.
    const struct {
        QTime time;
        const char* text;
    } cases[] = {
        {QTime(0, 0, 0, 7), "00:00:00.007"},
        {QTime(0, 0, 0, 999), "00:00:00.999"},
        {QTime(0, 0, 1, 5), "00:00:01.1005"},
        {QTime(14, 3, 22, 50), "14:03:22.50602050"},
        {QTime(23, 59, 59, 999), "23:59:59.86399999"},
    };
    for (const auto& c : cases) EXPECT_EQ(dateMs(c.time).toStdString(), c.text);
}

TEST(StringHash, ContainsOnlyItsTexts) {
    const NSStringHash set = NSStringHash::stringHashWithArray({"mov", "KlE", "jpeg"});
    EXPECT_EQ(set.hashCount(), 3u);
    EXPECT_TRUE(set.contains("KlE"));
    EXPECT_TRUE(set.contains("jpeg"));
    // Matching is case-sensitive and takes whole texts, so neither "kle" nor the prefix "jpe" is
    // found.
    EXPECT_FALSE(set.contains("kle"));
    EXPECT_FALSE(set.contains("jpe"));
    EXPECT_FALSE(NSStringHash::stringHashWithArray({}).contains(""));
}

TEST(TrimToLength, MediaNames) {
    // Shortening goes only as far as needed. Known extensions go first, even two in a row, then
    // words such as "through" become "thru", and last of all vowels are dropped. "Walking thru the
    // forest" has 23 characters, so four vowels go to reach 19 of the 20 allowed. Each line of a
    // name is shortened on its own: "Stage Left" already fits in 12 and keeps its vowels.
    const struct {
        const char* name;
        int length;
        const char* trimmed;
    } cases[] = {
        {"Intro.mov", 20, "Intro.mov"},
        {"Blue.mov", 5, "Blue"},
        {"Sunset Loop.jpg.mov", 12, "Sunset Loop"},
        {"Network Background.mov", 15, "Net Background"},
        {"Walk THROUGH.mov", 10, "Walk thru"},
        {"Walking through the forest.mp4", 20, "Wlkng thru the frst"},
        // "o" after "l" stays, and so do vowels next to other vowels.
        {"Blue Flower Field.mp4", 14, "Blue Flowr Field"},
        // Unknown extensions stay; the result may still be too long.
        {"Concert Footage Final.avi", 16, "Cncrt Footge Fnl.avi"},
        {"Stage Left.png\nRear Projection.mov", 12, "Stage Left\nRear Prjction"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimToLength(c.name, c.length), c.trimmed) << c.name;
}

TEST(Paths, ValidSubPathAndRedPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("existing"));
    const QString valid = dir.path() + "/existing";
    const QString path = valid + "/missing/deeper.mov";
    // The result is the longest leading part of the path that exists; if the whole path exists it
    // comes back unchanged, trailing slash included.
    EXPECT_EQ(validSubPath(path), valid);
    EXPECT_EQ(validSubPath(valid + "/"), valid + "/");
    // Although "/" exists, a path whose first folder is missing gives an empty string.
    EXPECT_EQ(validSubPath("/no-such-folder-kelo/x"), "");
    EXPECT_EQ(validSubPath("no-such-relative-kelo"), "");

    const AttributedString red = redPathNotFoundString(path, Qt::green);
    EXPECT_EQ(red.string(), path);
    // One run covers the existing part in the caller's colour, the other the missing rest in red.
    ASSERT_EQ(red.runs().size(), 2);
    EXPECT_EQ(red.runs()[0].length, valid.size());
    EXPECT_EQ(red.runs()[0].attributes.foreground, QColor(Qt::green));
    EXPECT_EQ(red.runs()[1].attributes.foreground, QColor::fromRgbF(0.8f, 0.25f, 0.25f, 1.0f));

    // An invalid colour leaves the existing part without a foreground, while the split into two
    // runs stays.
    const AttributedString uncoloured = redPathNotFoundString(path, QColor());
    ASSERT_EQ(uncoloured.runs().size(), 2);
    EXPECT_FALSE(uncoloured.runs()[0].attributes.foreground);
}

TEST(AttributedText, RunsAndAttributes) {
    AttributedString text = whiteString("Layer 1 output");
    EXPECT_EQ(color(text), QColor(Qt::white));
    EXPECT_FALSE(font(text));
    // Colouring the single character at index 6 splits the white run into 0 to 5, 6, and 7 to 13.
    text.modifyAttributes({6, 1}, [](TextAttributes& a) { a.foreground = QColor(Qt::red); });
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.attributesAt(6).foreground, QColor(Qt::red));
    EXPECT_EQ(text.attributesAt(7).foreground, QColor(Qt::white));
    setColor(text, Qt::blue);
    EXPECT_EQ(text.runs().size(), 1) << "equal neighbours merge";
    EXPECT_EQ(fullRange(text), (TextRange{0, 14}));

    // Fractions are cut off, not rounded: 12.7 gives 12 pixels.
    setFontSize(text, 12.7);
    ASSERT_TRUE(font(text));
    EXPECT_EQ(font(text)->pixelSize(), 12);
    // A size outside the accepted range removes the font instead of being clamped.
    for (double size : {0.5, 100.0, -3.0}) {
        setFontSize(text, size);
        EXPECT_FALSE(font(text)) << size;
    }
    setFont(text, systemFont());
    EXPECT_EQ(font(text)->pixelSize(), 13);
    setFont(text, std::nullopt);
    EXPECT_FALSE(font(text));

    const AttributedString labelled = attrStringWithColor("Status", Qt::yellow, 18);
    EXPECT_EQ(color(labelled), QColor(Qt::yellow));
    EXPECT_EQ(font(labelled)->pixelSize(), 18);
    EXPECT_EQ(labelled.attributesAt(0).lineBreakMode, LineBreakMode::TruncateMiddle);
    EXPECT_EQ(whiteOnBlackString("x").attributesAt(0).background, QColor(Qt::black));
    EXPECT_EQ(redString(whiteString("x")).attributesAt(0).foreground, QColor(Qt::red));

    EXPECT_FALSE(color(AttributedString()));
    // An empty text has the invalid size of -1 by -1 that QSizeF() stands for, not 0 by 0.
    EXPECT_EQ(AttributedString().size(), QSizeF());
}

TEST(AttributedText, HeightForWidth) {
    const TextAttributes attributes{.font = systemFont()};
    EXPECT_EQ(heightForWidth("", 100, attributes), 0);
    const QString text = "The quick brown fox jumps over the lazy dog again and again";
    // At 10000 wide the sentence stays on one line, which gives the line height that the wrapped
    // text is compared with.
    const qreal oneLine = heightForWidth(text, 10000, attributes);
    const qreal wrapped = heightForWidth(text, 80, attributes);
    EXPECT_GT(oneLine, 10);
    EXPECT_GE(wrapped, 3 * oneLine);
}

TEST(AttributedText, ShrinkToWidth) {
    const AttributedString text = attrStringWithColor("Layer 12 opacity", Qt::white);
    // The size is passed in, so the results do not depend on fonts. They follow (width - 108) /
    // 100, where 108 is the text width of 100 plus 8: 90 gives -0.18, and 108 or more leaves the
    // text alone. A width of 50 would give -0.58, but it is held at -0.2 for a height of 15 and at
    // -0.4 for 30.
    const struct {
        qreal width;
        QSizeF size;
        std::optional<double> expansion;
    } cases[] = {
        {108, {100, 15}, std::nullopt}, {120, {100, 30}, std::nullopt}, {100, {100, 15}, -0.08},
        {50, {100, 15}, -0.2},          {50, {100, 30}, -0.4},          {90, {100, 30}, -0.18},
    };
    for (const auto& c : cases) {
        const AttributedString shrunk = shrinkToWidth(text, c.width, c.size);
        const auto expansion = shrunk.attributesAt(0).expansion;
        ASSERT_EQ(expansion.has_value(), c.expansion.has_value()) << c.width;
        if (expansion) {
            EXPECT_NEAR(*expansion, *c.expansion, 1e-9) << c.width;
        }
    }
    // Measured on its own, the condensed text really is narrower.
    const QSizeF natural = text.size();
    const AttributedString shrunk = shrinkToWidth(text, natural.width() * 0.9, QSizeF());
    EXPECT_LT(shrunk.size().width(), natural.width() * 0.95);
}

TEST(AttributedText, ShrinkAndTrimToWidth) {
    const AttributedString text = attrStringWithColor("Walking through the forest", Qt::white);
    // 87 gives (87 - 108) / 100 = -0.21. 83 would need -0.25 but is held at -0.22, and the text is
    // still not abbreviated at 81.5.
    const struct {
        qreal width;
        double expansion;
    } condensed[] = {{87, -0.21}, {83, -0.22}, {81.5, -0.22}};
    for (const auto& c : condensed) {
        const AttributedString shrunk = shrinkAndTrimToWidth(text, c.width, {100, 15});
        EXPECT_EQ(shrunk.string(), text.string());
        EXPECT_NEAR(*shrunk.attributesAt(0).expansion, c.expansion, 1e-9) << c.width;
    }
    EXPECT_FALSE(shrinkAndTrimToWidth(text, 200, {100, 15}).attributesAt(0).expansion);

    // Far too narrow: abbreviated to 70 % of its length, then condensed
    // within the bound but never stretched.
    const AttributedString trimmed = shrinkAndTrimToWidth(text, 50, {100, 15});
    // The text has 26 characters, and 70 % of that is 18.2, cut to 18.
    EXPECT_EQ(trimmed.string(), trimToLength(text.string(), 18));
    EXPECT_EQ(color(trimmed), QColor(Qt::white));
    const double e = *trimmed.attributesAt(0).expansion;
    EXPECT_GE(e, -0.22);
    EXPECT_LE(e, 0.0);
    const AttributedString roomy = shrinkAndTrimToWidth(text, 10, {1000, 15});
    EXPECT_LE(*roomy.attributesAt(0).expansion, 0.0);
}

// Bounds of the pixels that differ from the background.
QRect inkBounds(const QImage& image, QRgb background) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The image is larger than the boxes used below, so ink that spills out of a box still shows up.
QImage render(const std::function<void(QPainter&)>& draw) {
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    draw(painter);
    return image;
}

// Takes a test rather than a colour because antialiasing blends glyph edges with the background.
bool hasColour(const QImage& image, const std::function<bool(QColor)>& test) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) return true;
    return false;
}

TEST(AttributedText, DrawingKeepsRunsAndClips) {
    // A long red text ending in a blue mark: middle truncation keeps the
    // tail with its own colour, tail truncation drops it.
    AttributedString text(QString(40, 'W') + "X",
                          {.foreground = QColor(Qt::red), .font = systemFont()});
    text.modifyAttributes({40, 1}, [](TextAttributes& a) { a.foreground = QColor(Qt::blue); });
    // Low red is required as well, since white also has full blue.
    const auto blue = [](QColor c) { return c.blue() > 150 && c.red() < 100; };
    const QRectF box(10, 10, 120, 30);

    setLineBreakModeMiddle(text);
    QImage middle = render([&](QPainter& p) { text.draw(p, box); });
    EXPECT_TRUE(hasColour(middle, blue));
    // The 41 wide letters cannot fit into 120 pixels, so any lack of clipping would leave ink
    // outside the box.
    EXPECT_TRUE(box.toAlignedRect().contains(inkBounds(middle, qRgb(255, 255, 255))));

    setLineBreakMode(text, LineBreakMode::TruncateTail);
    EXPECT_FALSE(hasColour(render([&](QPainter& p) { text.draw(p, box); }), blue));

    const AttributedString onBlack = whiteOnBlackString("Pending");
    const QImage black = render([&](QPainter& p) { onBlack.draw(p, box); });
    // White letters would vanish on the white image; the solid black behind them can be matched
    // exactly.
    EXPECT_TRUE(hasColour(black, [](QColor c) { return c == Qt::black; }));
}

TEST(AttributedText, EmbossedAndEngravedShadowsFallBelow) {
    // White text on white shows only its shadows.
    const AttributedString text = attrStringWithColor("Kelo", Qt::white, 20);
    const QRectF box(20, 20, 150, 24);
    // The same text in black, without shadows, gives the glyph bounds that the shadows are
    // measured against.
    AttributedString dark = text;
    setColor(dark, Qt::black);
    const QRect plain =
        inkBounds(render([&](QPainter& p) { dark.draw(p, box); }), qRgb(255, 255, 255));
    // An empty rectangle has its bottom and right at -1, so the comparisons below would pass
    // without proving anything.
    ASSERT_FALSE(plain.isEmpty());

    const QRect embossed = inkBounds(render([&](QPainter& p) { drawInRectEmbossed(text, p, box); }),
                                     qRgb(255, 255, 255));
    EXPECT_GT(embossed.bottom(), plain.bottom());
    EXPECT_GT(embossed.right(), plain.right());
    // Passing false turns the shadow upwards, so now the top edge moves.
    const QRect upward = inkBounds(
        render([&](QPainter& p) { drawInRectEmbossed(text, p, box, false); }), qRgb(255, 255, 255));
    EXPECT_LT(upward.top(), plain.top());

    const QRect engraved = inkBounds(render([&](QPainter& p) { drawInRectEngraved(text, p, box); }),
                                     qRgb(255, 255, 255));
    EXPECT_GT(engraved.bottom(), plain.bottom());
}

}  // namespace

// Fonts and text painting need a GUI application object; a core one is not enough.
KELO_TEST_MAIN_GUI()
