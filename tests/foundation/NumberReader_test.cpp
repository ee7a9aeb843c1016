#include "foundation/NumberReader.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

struct Case {
    const char* text;
    bool ok;
    double value;          // when ok
    const char* reason;    // when refused
};

void expectCases(const NumberReader& reader, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberReading r = reader.read(QString::fromUtf8(c.text));
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value, c.value);
            EXPECT_TRUE(r.reason.isEmpty());
        } else {
            EXPECT_EQ(r.reason, QString::fromUtf8(c.reason));
        }
    }
}

TEST(NumberReader, IntegersTakeOnlyWholeNumbersInTheirRange) {
    expectCases(NumberReader::integer(1, 63999),
                {
                    {"1", true, 1, ""},
                    {" 63999 ", true, 63999, ""},
                    {"+12", true, 12, ""},
                    {"1e3", true, 1000, ""},
                    {"7.0", true, 7, ""},
                    {"", false, 0, "A number is needed."},
                    {"   ", false, 0, "A number is needed."},
                    {"abc", false, 0, "'abc' is not a number."},
                    {"1OO", false, 0, "'1OO' is not a number."},
                    {"1920a", false, 0, "'1920a' is not a number."},
                    {"12 3", false, 0, "'12 3' is not a number."},
                    {"0x10", false, 0, "'0x10' is not a number."},
                    {"--5", false, 0, "'--5' is not a number."},
                    {"+-5", false, 0, "'+-5' is not a number."},
                    {"1,5", false, 0, "'1,5' is not a number."},
                    {"１２", false, 0, "'１２' is not a number."},
                    {"nan", false, 0, "'nan' is not a finite number."},
                    {"-inf", false, 0, "'-inf' is not a finite number."},
                    {"1.5", false, 0, "'1.5' is not a whole number."},
                    {"0", false, 0, "'0' is outside 1 to 63999."},
                    {"-5", false, 0, "'-5' is outside 1 to 63999."},
                    {"64000", false, 0, "'64000' is outside 1 to 63999."},
                    {"99999999999", false, 0, "'99999999999' is outside 1 to 63999."},
                    {"1e300", false, 0, "'1e300' is outside 1 to 63999."},
                    {"1e400", false, 0, "'1e400' is outside 1 to 63999."},
                });
}

TEST(NumberReader, RealsTakeFractionsAndRefuseWhatIsNoFiniteNumber) {
    expectCases(NumberReader::real(-1e6, 1e6),
                {
                    {"-0.25", true, -0.25, ""},
                    {".5", true, 0.5, ""},
                    {"-0", true, 0, ""},
                    {"2.5e2", true, 250, ""},
                    {"1e400", false, 0, "'1e400' is outside -1000000 to 1000000."},
                    {"-1e400", false, 0, "'-1e400' is outside -1000000 to 1000000."},
                    // Below what a double holds: as near to zero as it gets.
                    {"1e-400", true, 0, ""},
                    {"-1e-400", true, 0, ""},
                    {"inf", false, 0, "'inf' is not a finite number."},
                    {"NaN", false, 0, "'NaN' is not a finite number."},
                    {"1.2.3", false, 0, "'1.2.3' is not a number."},
                });
    EXPECT_FALSE(std::signbit(NumberReader::real(-1, 1).read(u"-0").value));
}

TEST(NumberReader, ClampingBoundsNumbersButStillRefusesText) {
    const NumberReader priority = NumberReader::integer(0, 200).clamping();
    expectCases(priority, {
                              {"250", true, 200, ""},
                              {"-3", true, 0, ""},
                              {"1e300", true, 200, ""},
                              {"100", true, 100, ""},
                              {"abc", false, 0, "'abc' is not a number."},
                              {"1OO", false, 0, "'1OO' is not a number."},
                              {"nan", false, 0, "'nan' is not a finite number."},
                              {"2.5", false, 0, "'2.5' is not a whole number."},
                          });
}

TEST(NumberReader, TypedTextMayUseTheLocalesOwnNotation) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const NumberReader width = NumberReader::real(0, 100000);
    EXPECT_EQ(width.readTyped(u"1,5", german).value, 1.5);
    EXPECT_EQ(width.readTyped(u"1.920,5", german).value, 1920.5);
    EXPECT_EQ(width.readTyped(u"1920.5", german).value, 1920.5);
    EXPECT_FALSE(width.readTyped(u"1,5x", german).ok);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(width.readTyped(u"1,920", english).value, 1920);
    EXPECT_FALSE(width.readTyped(u"abc", english).ok);
    EXPECT_EQ(width.readTyped(u"abc", english).reason, QStringLiteral("'abc' is not a number."));
    EXPECT_FALSE(width.readTyped(u"200,000", english).ok);
}

// A grouping separator counts only where the locale puts one: elsewhere it
// is a typo, not a mark to drop ("1,2" is not 12). Where the decimal
// separator is a comma, the locale's reading comes before the plain one.
TEST(NumberReader, GroupingSeparatorsOnlyWhereTheLocalePutsThem) {
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale c = QLocale::c();
    const struct {
        const QLocale* locale;
        const char* text;
        double value;  // NAN: refused as no number
    } cases[] = {
        {&english, "1,234", 1234},
        {&english, "-1,234,567.5", -1234567.5},
        {&english, "1.500", 1.5},
        {&english, "1,2", NAN},
        {&english, "12,34", NAN},
        {&english, "1,2345", NAN},
        {&english, "0,5", NAN},
        // A first group of 0 is no grouping: "0,125" is not 125.
        {&english, "0,125", NAN},
        {&english, "-0,125", NAN},
        {&english, "00,125", NAN},
        {&english, "01,234", NAN},
        {&english, "0,125.5", NAN},
        {&english, "0,125,000", NAN},
        {&english, "1.5,0", NAN},
        {&c, "1,234", 1234},
        {&c, "2,5", NAN},
        {&german, "1.500", 1500},
        {&german, "1.500,25", 1500.25},
        {&german, "-1.500", -1500},
        {&german, "1,5", 1.5},
        {&german, "1.5", 1.5},
        {&german, "1.5,5", NAN},
        {&german, "1.234.567", 1234567},
        {&german, "1,234.5", NAN},
        {&german, "0,125", 0.125},
        // Nor is "0.125" a German 125: the point is then the plain notation's.
        {&german, "0.125", 0.125},
        {&german, "-0.125", -0.125},
        {&german, "0.125,5", NAN},
        {&german, "0.125.000", NAN},
    };
    const NumberReader any = NumberReader::real(-1e9, 1e9);
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.text) + " in " + t.locale->name().toStdString());
        const NumberReading r = any.readTyped(QString::fromUtf8(t.text), *t.locale);
        EXPECT_EQ(r.ok, !std::isnan(t.value)) << r.reason.toStdString();
        if (!std::isnan(t.value)) {
            EXPECT_EQ(r.value, t.value);
        } else {
            EXPECT_EQ(r.reason, QStringLiteral("'%1' is not a number.").arg(t.text));
        }
    }
}

// What a field is given to show reads back as the value shown, in every
// locale: written in C notation, a German "1.500" would be fifteen hundred.
TEST(NumberReader, TextWrittenForAFieldReadsBackAsItsValue) {
    const NumberReader any = NumberReader::real(-1e12, 1e12);
    const double values[] = {1.5, -1.5, 1500, 10, 0.001, -2.75, 1234567.125, 32.25, 1.0 / 3};
    for (const char* name : {"de_DE", "en_US", "fr_FR", "de_CH", "C"}) {
        const QLocale locale{QString::fromLatin1(name)};
        for (int places : {0, 1, 2, 3, int(QLocale::FloatingPointShortest)}) {
            for (double v : values) {
                const QString text = NumberReader::typedText(v, places, locale);
                SCOPED_TRACE(std::string(name) + " " + text.toStdString());
                const NumberReading r = any.readTyped(text, locale);
                ASSERT_TRUE(r.ok) << r.reason.toStdString();
                const double shown = places == int(QLocale::FloatingPointShortest)
                                         ? v
                                         : std::round(v * std::pow(10, places)) / std::pow(10, places);
                EXPECT_NEAR(r.value, shown, 1e-9);
                // Shown again, it is the same text: Return on it changes nothing.
                EXPECT_EQ(NumberReader::typedText(r.value, places, locale), text);
            }
        }
    }
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(NumberReader::typedText(1.5, 3, german), "1,500");
    EXPECT_EQ(NumberReader::typedText(1500, 3, german), "1500,000");
    EXPECT_EQ(NumberReader::typedText(-0.0004, 3, german), "0,000");
    EXPECT_EQ(NumberReader::typedText(-0.0, 1, QLocale::c()), "0.0");
    // Significant digits, as a number's plain text has them.
    EXPECT_EQ(NumberReader::typedText(0.125, 6, german, 'g'), "0,125");
    EXPECT_EQ(NumberReader::typedText(1.0, 6, german, 'g'), "1");
    EXPECT_EQ(NumberReader::real(0, 1).readTyped(NumberReader::typedText(0.125, 6, german, 'g'), german).value, 0.125);
}

// A refusal quotes the text as typed, and an integer range too wide to
// write digit for digit is written short.
TEST(NumberReader, RefusalsQuoteTheTypedTextAndAReadableRange) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(NumberReader::integer(-8192, 8192).readTyped(u" -8193 ", english).reason,
              "'-8193' is outside -8192 to 8192.");
    EXPECT_EQ(NumberReader::integer(0, 1000).readTyped(u"1,000,000", english).reason,
              "'1,000,000' is outside 0 to 1000.");
    EXPECT_EQ(NumberReader::integer(INT64_MIN, INT64_MAX).read(u"1e40").reason,
              "'1e40' is outside -9.22337e+18 to 9.22337e+18.");
}

// A pasted text of hundreds of characters is quoted by its start and end,
// so that the refusal stays one readable line; so is the result of a sum.
TEST(NumberReader, RefusalsQuoteALongTextByItsStartAndEnd) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const NumberReader origin = NumberReader::real(-8192, 24576).arithmetic();
    const QString ellipsis(QChar(0x2026));
    const QString digits = QString(299, u'1') + u'7';
    const struct {
        QString typed;
        QString reason;
    } cases[] = {
        {digits, "'" + QString(24, u'1') + ellipsis + "11111111111" "7' is outside -8192 to 24576."},
        {QString(300, u'x'), "'" + QString(24, u'x') + ellipsis + QString(12, u'x') + "' is not a number."},
        // A sum's result shows as fifteen digits of the value, then zeros.
        {digits + "+1", "'" + QString(24, u'1') + ellipsis + "1111111117+1' (" + QString(15, u'1') +
                            QString(9, u'0') + ellipsis + QString(12, u'0') +
                            ") is outside -8192 to 24576."},
        // Forty characters still show whole.
        {QString(40, u'9'), "'" + QString(40, u'9') + "' is outside -8192 to 24576."},
        // An ellipsis never parts a surrogate pair.
        {QString(23, u'a') + QString::fromUtf8("\U0001F600") + QString(30, u'b'),
         "'" + QString(23, u'a') + ellipsis + QString(12, u'b') + "' is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.left(30).toStdString());
        const NumberReading r = origin.readTyped(c.typed, english);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason.toStdString(), c.reason.toStdString());
        EXPECT_LT(r.reason.size(), 120);
    }
}

// One operation on two numbers, each read as a typed number is; the result
// meets the same range and whole-number rules, and a refusal shows it.
TEST(NumberReader, ArithmeticTakesOneOperationOnTwoTypedNumbers) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const QLocale* locale;
        const char* text;
        double value;        // when taken
        const char* reason;  // null: taken
        const char* logged = nullptr;  // the log's copy, where it differs
    } cases[] = {
        {&english, "1+2", 3, nullptr},
        {&english, " 50 + 50 ", 100, nullptr},
        {&english, "2*3", 6, nullptr},
        {&english, "2^8", 256, nullptr},
        {&english, "10-4", 6, nullptr},
        {&english, "-5-3", -8, nullptr},
        {&english, "2*-3", -6, nullptr},
        {&english, "10--5", 15, nullptr},
        {&english, "1e-3*2000", 2, nullptr},
        {&english, "0.7*10", 7, nullptr},
        {&english, "1,000+1", 1001, nullptr},
        {&german, "2,5*2", 5, nullptr},
        {&german, "1.000+1", 1001, nullptr},
        {&english, "1e9+1", 0, "'1e9+1' (1000000001) is outside -1000 to 1000000."},
        {&english, "7/2", 0, "'7/2' (3.5) is not a whole number."},
        {&german, "7/2", 0, "'7/2' (3,5) is not a whole number.", "'7/2' (3.5) is not a whole number."},
        {&english, "5/0", 0, "'5/0' divides by zero."},
        {&english, "1e300*1e300", 0, "'1e300*1e300' (too large) is outside -1000 to 1000000."},
        {&english, "abc+1", 0, "'abc+1' is not a number."},
        {&english, "1+2+3", 0, "'1+2+3' is not a number."},
        {&english, "1+2*3", 0, "'1+2*3' is not a number."},
        {&english, "1+", 0, "'1+' is not a number."},
        {&english, "inf-1", 0, "'inf-1' is not a number."},
        {&english, "1,5+1", 0, "'1,5+1' is not a number."},
        {&english, "0,125*8", 0, "'0,125*8' is not a number."},
        {&english, "1+0,125", 0, "'1+0,125' is not a number."},
        {&german, "0,125*8", 1, nullptr},
        {&german, "0.125*8", 1, nullptr},
        {&german, "0.125+1", 0, "'0.125+1' (1,125) is not a whole number.",
         "'0.125+1' (1.125) is not a whole number."},
        {&german, "2,5*1e9", 0, "'2,5*1e9' (2500000000) is outside -1000 to 1000000."},
    };
    const NumberReader reader = NumberReader::integer(-1000, 1000000).arithmetic();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.locale->name().toStdString());
        const NumberReading r = reader.readTyped(QString::fromUtf8(c.text), *c.locale);
        EXPECT_EQ(r.ok, c.reason == nullptr) << r.reason.toStdString();
        if (c.reason) {
            EXPECT_EQ(r.reason.toStdString(), c.reason);
            EXPECT_EQ(reader.reasonForLog(QString::fromUtf8(c.text), *c.locale).toStdString(),
                      c.logged ? c.logged : c.reason);
        } else
            EXPECT_EQ(r.value, c.value);
    }
    EXPECT_EQ(NumberReader::real(0, 1).arithmetic().readTyped(u"0.1+0.2", english).value, 0.3);
    // Clamping holds for a result as for a number.
    EXPECT_EQ(
        NumberReader::integer(0, 255).arithmetic().clamping().readTyped(u"200+100", english).value,
        255);
    // Files and readers without arithmetic take no expression.
    EXPECT_FALSE(NumberReader::integer(0, 10).readTyped(u"1+2", english).ok);
    EXPECT_FALSE(NumberReader::integer(0, 10).arithmetic().read(u"1+2").ok);
}

// What a typed text costs is counted in characters looked at: in proportion
// to its length for any text a field may hold, nothing at all for one far
// longer than a number (a pasted page of "1+1+…" once held the window for a
// minute, every sign tried as the operator with both sides read again).
TEST(NumberReader, ReadingCostsInProportionToTheTextAndALongTextIsRefusedAtOnce) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const NumberReader reader = NumberReader::real(-1e9, 1e9).arithmetic();
    const auto repeated = [](const QString& first, const QString& more, qsizetype length) {
        QString text = first;
        while (text.size() + more.size() <= length) text += more;
        return text;
    };
    const auto cost = [&](const QString& text, const QLocale& locale, NumberReading* reading) {
        const uint64_t before = NumberReader::charactersScanned();
        *reading = reader.readTyped(text, locale);
        return NumberReader::charactersScanned() - before;
    };
    for (const QLocale* locale : {&english, &german}) {
        for (const qsizetype length : {qsizetype(40), qsizetype(400), NumberReader::kLongestTyped}) {
            for (const QString& text :
                 {repeated("1", "+1", length), repeated("1", "-", length - 1) + "1",
                  repeated("1", ",111", length), repeated("1", ".111", length),
                  repeated("1", "1", length - 2) + "*2", repeated("1e-3*", "-", length - 1) + "2"}) {
                SCOPED_TRACE(text.left(12).toStdString() + " of " + std::to_string(text.size()) +
                             " in " + locale->name().toStdString());
                NumberReading reading;
                EXPECT_LE(cost(text, *locale, &reading), uint64_t(16 * text.size()));
            }
        }
        // A number written out in full is still read.
        NumberReading reading;
        cost("0." + QString(NumberReader::kLongestTyped - 3, u'0') + "5", *locale, &reading);
        EXPECT_TRUE(reading.ok) << reading.reason.toStdString();
        const QString page = repeated("1", "+1", 40000);
        EXPECT_EQ(cost(page, *locale, &reading), 0u);
        EXPECT_FALSE(reading.ok);
        EXPECT_EQ(reading.reason.toStdString(),
                  "'1+1+1+1+1+1+1+1+1+1+1+1+\u2026+1+1+1+1+1+1' is too long for a number.");
        EXPECT_EQ(reader.reasonForLog(page, *locale), reading.reason);
    }
}

}  // namespace
KELO_TEST_MAIN_CORE()
