/*
 * Checks small helpers against fixed values: number, folder-name and option parsing, DMX mappings,
 * a windowed average, a string class, GL-style matrices and writing data to disk. Most tests walk
 * a table of inputs and expected results, with SCOPED_TRACE or a streamed value naming the row
 * that failed. Output variables often start at a value no row expects, which shows whether a call
 * wrote to them. Tests that change the default locale or HOME set the saved value again, because
 * both apply to the whole process.
 */
#include "foundation/OmString.h"
#include "foundation/OmxDefaults.h"
#include "foundation/OmxGLMatrix.h"
#include "foundation/OmxNumberUtil.h"
#include "foundation/averageValue.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVector3D>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/TestMain.h"

namespace {

TEST(readNumberWithUnits, ReadsUnitsProductsAndLocaleNumbers) {
    struct Case {
        const char* text;
        // NAN in either column means that the text must be refused in that locale. "1.500" is
        // valid in both but reads as 1.5 in C and 1500 in German, where the point groups digits.
        double c;       // in the C locale
        double german;  // in a German locale
    };
    // The number after ' counts in twelfths: 5'6 is 5 + 6/12 = 5.5, and a leading minus covers
    // both parts, giving -5.5. A second part of 13 adds nothing, so 5 ' 13 stays 5.
    const Case cases[] = {
        {"5 ' 6", 5.5, 5.5},      {"5'6", 5.5, 5.5},
        {"-5 ' 6", -5.5, -5.5},   {"5 ' 13", 5, 5},
        {"3 * 4", 12, 12},        {"10 / 4", 2.5, 2.5},
        {"12.5", 12.5, 12.5},     {"1,234.5", 1234.5, NAN},
        {"1.234,5", NAN, 1234.5}, {"  7", 7, 7},
        {"1e3", 1000, 1000},      {"1' 6\"", 1.5, 1.5},
        {"1'6\"", 1.5, 1.5},      {"2'", 2, 2},
        {"-2 '", -2, -2},         {"1.500", 1.5, 1500},
        {"1,500", 1500, 1.5},     {"1,2", NAN, 1.2},
    };
    // Wide enough that no row is refused for its range.
    const NumberReader any = NumberReader::real(-1e9, 1e9);
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberReading inC = readNumberWithUnits(QString::fromUtf8(c.text), any, QLocale::c());
        const NumberReading inGerman = readNumberWithUnits(QString::fromUtf8(c.text), any, german);
        EXPECT_EQ(inC.ok, !std::isnan(c.c)) << inC.reason.toStdString();
        if (inC.ok) {
            EXPECT_DOUBLE_EQ(inC.value, c.c);
        }
        EXPECT_EQ(inGerman.ok, !std::isnan(c.german)) << inGerman.reason.toStdString();
        if (inGerman.ok) {
            EXPECT_DOUBLE_EQ(inGerman.value, c.german);
        }
    }
}

// Text that is no number, or a result no number can take, is refused with
// its reason; never read as 0 or as the number it starts with.
TEST(readNumberWithUnits, RefusesWhatIsNoNumber) {
    // The range applies to the result, not the factors: 40 and 30 both fit, but 1200 does not. One
    // operator is the limit, so 10/4/2 is refused although 10 / 4 is read above.
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"12 px", "'12 px' is not a number."},
        {"12abc", "'12abc' is not a number."},
        {"abc", "'abc' is not a number."},
        {"", "A number is needed."},
        {"nan", "'nan' is not a finite number."},
        {"inf * 2", "'inf * 2' is not a number."},
        {"1e999", "'1e999' is outside -1000 to 1000."},
        {"3 * 4x", "'3 * 4x' is not a number."},
        {"10/4/2", "'10/4/2' is not a number."},
        {"1 / 0", "'1 / 0' divides by zero."},
        {"40 * 30", "'40 * 30' is outside -1000 to 1000."},
        {"1' 6\" x", "'1' 6\" x' is not a number."},
        {"1\" 6", "'1\" 6' is not a number."},
        {"' 6", "'' 6' is not a number."},
    };
    const NumberReader reader = NumberReader::real(-1000, 1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberReading r = readNumberWithUnits(QString::fromUtf8(c.text), reader, QLocale::c());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.said);
    }
    // A clamping reader accepts the same text and brings 1200 down to the upper bound.
    EXPECT_DOUBLE_EQ(readNumberWithUnits("40 * 30", reader.clamping()).value, 1000);
}

TEST(readNumberWithUnits, FollowsTheApplicationLocale) {
    // A default-constructed QLocale copies the current default, which is what gets restored below.
    // The check in between is an EXPECT, so the restore is reached even if it fails.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(readNumberWithUnits("1.234,5", NumberReader::real(0, 1e6)).value, 1234.5);
    QLocale::setDefault(saved);
}

TEST(scanFolderName, ReadsFolderAndGroup) {
    struct Case {
        const char* name;
        bool result;
        int folder;
        int group;
    };
    // The group comes from the leading brackets or from a trailing "group 3", and is 0 without
    // either. A plain 300 is refused, while a bracketed 300 is kept as the group with folder 0. A
    // number too large for an int is refused.
    const Case cases[] = {
        {"[2] 15.Clips", true, 15, 2},     {"[2]15.Clips", true, 15, 2},
        {"[2].15.Clips", true, 15, 2},     {"[2] Clips", false, 0, 0},
        {"12 Clips", true, 12, 0},         {"12 Clips.group 3", true, 12, 3},
        {"12 Clips.mov", true, 12, 0},     {"300 Clips", false, 0, 0},
        {"[300] 15.Clips", true, 0, 300},  {"Clips", false, 0, 0},
        {"99999999999999 x", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that both outputs are written on refusal too, where the table
        // expects 0.
        int folder = -1;
        int group = -1;
        EXPECT_EQ(scanFolderName(c.name, &folder, &group), c.result);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(group, c.group);
    }
    EXPECT_TRUE(scanFolderName("[1] 2.x", nullptr, nullptr));
}

TEST(SmallFormats, FormatNumAndPrintInt) {
    EXPECT_EQ(OmxCreateFormatNum(7), "007");
    EXPECT_EQ(OmxCreateFormatNum(42), "042");
    EXPECT_EQ(OmxCreateFormatNum(123), "123");
    // Three digits are a minimum width; longer numbers are not cut.
    EXPECT_EQ(OmxCreateFormatNum(1234), "1234");

    struct Case {
        int value, digits, decimals;
        const char* text;
    };
    // The digit count excludes the point: 1234 with 5 digits and 2 decimals is 01234, then 012.34.
    // Too few digits keep the low end, so 2 gives 34. A count of 12 yields only 8 digits, and 0
    // still yields one.
    const Case cases[] = {
        {1234, 5, 2, "012.34"},   {1234, 4, 0, "1234"},       {1234, 2, 0, "34"},
        {5, 3, 3, ".005"},        {1234, 12, 1, "0000123.4"}, {1234, 0, 0, "4"},
        {123456789, 3, 0, "789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The longest expected text has 9 characters, so out[n] below stays inside the array.
        char out[16];
        std::memset(out, '#', sizeof out);
        printInt(out, c.value, c.digits, c.decimals);
        size_t n = std::strlen(c.text);
        EXPECT_EQ(std::string(out, n), c.text);
        EXPECT_EQ(out[n], '#');  // nothing written past the text, no NUL
    }
}

// Tool options: the whole text is the number, and it is in range; the value
// is left alone otherwise.
TEST(OptionValues, OnlyAWholeNumberInRangeIsTaken) {
    const std::pair<const char*, double> taken[] = {
        {"5", 5}, {"0.5", 0.5}, {"+2", 2}, {"1e2", 100}, {"2147483", 2147483}};
    for (const auto& [text, expected] : taken) {
        // -42 lies outside the accepted range, so it can only remain if the call wrote nothing.
        double value = -42;
        EXPECT_TRUE(readOptionNumber(text, 0.001, 2147483, &value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    // Spaces, units, hex and a decimal comma are refused even where a number could be read from
    // the start. "0" and "2147484" fall just outside the two bounds.
    const char* const refused[] = {"abc",  "",      "5s",      " 5",  "5 ",   "-1",
                                   "0",    "1e300", "2147484", "inf", "-inf", "nan",
                                   "0x10", "--5",   "+",       "+-5", "1,5"};
    for (const char* text : refused) {
        double value = -42;
        EXPECT_FALSE(readOptionNumber(text, 0.001, 2147483, &value)) << text;
        EXPECT_EQ(value, -42) << text;
    }
    EXPECT_FALSE(readOptionNumber(nullptr, 0, 1, nullptr));

    long long whole = -42;
    EXPECT_TRUE(readOptionInteger("1000", 1, 1000, &whole));
    EXPECT_EQ(whole, 1000);
    // "1e3" equals the accepted 1000 but is not written as an integer, and the twenty-digit value
    // overflows long long.
    for (const char* text : {"0", "1001", "1.5", "-3", "1e3", "99999999999999999999", "12x"}) {
        whole = -42;
        EXPECT_FALSE(readOptionInteger(text, 1, 1000, &whole)) << text;
        EXPECT_EQ(whole, -42) << text;
    }
}

TEST(DMXMapping, TimeTableAnchorsAndShape) {
    // 251 to 254 share the longest time, 255 drops to 10, and values outside 0 to 255 give 0. The
    // rising check below therefore stops at 254.
    const std::pair<int, double> anchors[] = {
        {0, 0},      {1, 100},     {3, 335},      {5, 1000},     {53, 10600},
        {54, 11000}, {178, 60000}, {198, 100000}, {251, 310000}, {254, 310000},
        {255, 10},   {256, 0},     {-1, 0},
    };
    for (auto [dmx, time] : anchors) EXPECT_DOUBLE_EQ(GetDMXTime(dmx), time) << dmx;
    // Counts how many neighbouring DMX values share one time. From 54 to 178 the time climbs 49000
    // in steps of 1000 over 124 values, so each time lasts two or three of them.
    int held = 1;
    for (int i = 1; i <= 254; ++i) {
        ASSERT_GE(GetDMXTime(i), GetDMXTime(i - 1)) << i;
        if (i > 54 && i <= 178) {
            held = GetDMXTime(i) == GetDMXTime(i - 1) ? held + 1 : 1;
            EXPECT_LE(held, 3) << i;
            if (held == 1) {
                EXPECT_DOUBLE_EQ(GetDMXTime(i) - GetDMXTime(i - 1), 1000) << i;
            }
        }
    }
}

TEST(DMXMapping, RangesHitTheirEnds) {
    EXPECT_DOUBLE_EQ(OmxNormalizeInt16ToRange(65535, 0, 10), 10);
    // The middle must be exact: a plain 32767 / 65535 * 10 would give about 4.9999.
    EXPECT_DOUBLE_EQ(OmxNormalizeInt16ToRange(32767, 0, 10), 5);
    EXPECT_DOUBLE_EQ(OmxNormalizeInt8ToRange(255, -1, 1), 1);
    EXPECT_DOUBLE_EQ(OmxNormalizeInt8ToRange(0, -1, 1), -1);

    // The last three arguments are the results at the bottom, middle and top. Both 32767 and 32768
    // count as the middle.
    EXPECT_DOUBLE_EQ(OmxExpRange16(0, 1, 2, 4), 1);
    EXPECT_DOUBLE_EQ(OmxExpRange16(32767, 1, 2, 4), 2);
    EXPECT_DOUBLE_EQ(OmxExpRange16(32768, 1, 2, 4), 2);
    EXPECT_DOUBLE_EQ(OmxExpRange16(65535, 1, 2, 4), 4);
    EXPECT_DOUBLE_EQ(OmxExpRange8(0, 1, 2, 4), 1);
    // 63 is about halfway through the lower half but covers only a quarter of the way from 1 to 2,
    // so the curve starts slowly.
    EXPECT_DOUBLE_EQ(OmxExpRange8(63, 1, 2, 4), 1.25);
    EXPECT_DOUBLE_EQ(OmxExpRange8(128, 1, 2, 4), 2);
    EXPECT_DOUBLE_EQ(OmxExpRange8(255, 1, 2, 4), 4);
    EXPECT_DOUBLE_EQ(OmxExpRange(9, 1, 2, 4, 10), 0.25 * 4 + 0.75 * 2);
    EXPECT_DOUBLE_EQ(OmxExpRange(5, 1, 2, 4, 10), 2);
    // So few steps leave little or nothing to divide by, and some v lie beyond the last step; the
    // result must still be finite.
    for (int steps : {0, 1, 2, 3}) {
        for (int v = 0; v < 4; ++v) EXPECT_TRUE(std::isfinite(OmxExpRange(v, 1, 2, 4, steps)));
    }
}

TEST(averageValue, AveragesTheLastWindowOfSamples) {
    averageValue a;
    EXPECT_EQ(a.average(), 0u);
    a.reset(2);
    // With a window of two the 2 has dropped out: (4 + 6) / 2 = 5.
    for (unsigned v : {2u, 4u, 6u}) a.addSample(v);
    EXPECT_EQ(a.average(), 5u);

    a.reset();
    for (unsigned v : {10u, 20u}) a.addSample(v);
    // A window that is not yet full divides by the samples present: 30 / 2.
    EXPECT_EQ(a.average(), 15u);
    for (unsigned v : {30u, 40u, 50u}) a.addSample(v);
    EXPECT_EQ(a.average(), 35u);  // 20..50

    a.reset(10);  // capped at four
    for (unsigned v : {1u, 1u, 1u, 1u, 9u}) a.addSample(v);
    // The last four samples are 1, 1, 1 and 9, so 12 / 4 = 3. Keeping all five would give 13 / 5,
    // which truncates to 2.
    EXPECT_EQ(a.average(), 3u);

    a.reset(0);  // no division by zero
    a.addSample(7);
    EXPECT_EQ(a.average(), 7u);
}

TEST(OmString, AlwaysHoldsATerminatedText) {
    OmString empty;
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_STREQ(empty.c_str(), "");

    OmString s("abc");
    s.Append("def");
    s.Append(nullptr);
    EXPECT_STREQ(s.c_str(), "abcdef");
    OmString copy(s);
    OmString& alias = copy;  // self-assignment through a reference, as callers meet it
    copy = alias;
    EXPECT_STREQ(copy.c_str(), "abcdef");
    // The source lies inside the buffer being replaced, so the text must be taken before that
    // buffer is overwritten or released.
    copy.SetString(copy.c_str() + 2);  // from its own buffer
    EXPECT_STREQ(copy.c_str(), "cdef");
    copy.SetString(nullptr);
    EXPECT_STREQ(copy.c_str(), "");
    EXPECT_STREQ(OmString('x').c_str(), "x");

    // An empty result makes Format return false and keep the previous text.
    EXPECT_FALSE(s.Format("%s", ""));
    EXPECT_STREQ(s.c_str(), "abcdef");
    EXPECT_TRUE(s.Format("%d-%s", 7, "y"));
    EXPECT_STREQ(s.c_str(), "7-y");
    // Longer output is cut to 255 characters and still reported as a success.
    EXPECT_TRUE(s.Format("%s", std::string(400, 'z').c_str()));
    EXPECT_EQ(s.Length(), 255);

    // Allocate discards the old text, and even a size of 0 leaves a readable empty string.
    s.Allocate(8);
    EXPECT_EQ(s.size(), 8);
    EXPECT_EQ(s.Length(), 0);
    s.Allocate(0);
    EXPECT_STREQ(s.c_str(), "");
}

// Applies a column-major matrix to (x, y, z, 1) and divides by w.
QVector3D apply(const float* m, float x, float y, float z) {
    float v[4] = {x, y, z, 1};
    float r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    return QVector3D(r[0] / r[3], r[1] / r[3], r[2] / r[3]);
}

// The matrix calls multiply onto what the array already holds, so each check starts from here.
void setIdentity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1;
}

TEST(GLMatrix, MatchesTheFixedFunctionCalls) {
    float m[16];
    setIdentity(m);
    PerspectiveGL(m, 90, 1, 1, 3);
    // Listed column by column. With near 1 and far 3 the depth terms are (3 + 1) / (1 - 3) = -2
    // and 2 * 3 * 1 / (1 - 3) = -3; the -1 makes w equal to -z.
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], perspective[i], 1e-6) << i;

    setIdentity(m);
    RotateGL(m, 90, 0, 0, 2);  // the axis need not be unit length
    QVector3D p = apply(m, 1, 0, 0);
    EXPECT_NEAR(p.x(), 0, 1e-6);
    EXPECT_NEAR(p.y(), 1, 1e-6);

    // Calls compose on the right: translate by the look-at, then rotate.
    setIdentity(m);
    RotateGL(m, 90, 0, 0, 1);
    // Looking from z = 1 at the origin only shifts z by -1, so (1, 0, 0) becomes (1, 0, -1), and
    // the rotation then gives (0, 1, -1).
    LookAtGL(m, 0, 0, 1, 0, 0, 0, 0, 1, 0);
    p = apply(m, 1, 0, 0);
    EXPECT_NEAR(p.x(), 0, 1e-6);
    EXPECT_NEAR(p.y(), 1, 1e-6);
    EXPECT_NEAR(p.z(), -1, 1e-6);

    // Degenerate input leaves the matrix alone instead of filling it with NaN.
    setIdentity(m);
    // In turn: the eye equals the target, left equals right, and the rotation axis has zero
    // length.
    LookAtGL(m, 1, 1, 1, 1, 1, 1, 0, 1, 0);
    FrustumGL(m, 1, 1, -1, 1, 1, 2);
    RotateGL(m, 30, 0, 0, 0);
    // Indices 0, 5, 10 and 15 are the diagonal, hence the test for multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(GLMatrix, ProjectionRecordFramesTheLookAtPlane) {
    omx_projection_rec rec;
    OmxInitProjectionRec(&rec);
    EXPECT_EQ(rec.camera[2], 1);
    EXPECT_EQ(rec.fov, 90);
    EXPECT_FALSE(rec.ortho);

    // At distance 1 a 90 degree view spans -1..1 vertically.
    float m[16];
    OmxProjection(&rec, m, 2);
    QVector3D p = apply(m, 1, 0.5f, 0);
    // An aspect of 2 widens the view to -2..2, so x = 1 lands at 0.5.
    EXPECT_NEAR(p.x(), 0.5, 1e-5);
    EXPECT_NEAR(p.y(), 0.5, 1e-5);

    // The point lies on the look-at plane, where the orthographic and perspective views agree, so
    // the expected values do not change.
    rec.ortho = true;
    OmxProjection(&rec, m, 2);
    p = apply(m, 1, 0.5f, 0);
    EXPECT_NEAR(p.x(), 0.5, 1e-5);
    EXPECT_NEAR(p.y(), 0.5, 1e-5);

    // Offset moves the picture in screen units at any depth; up rolls it.
    OmxProjectionFromDict({{"offset", "0.25, -0.5"}, {"camera", "0, 0, 2"}, {"fov", "90"}}, m, 1);
    p = apply(m, 0, 0, 0);
    EXPECT_NEAR(p.x(), 0.25, 1e-5);
    EXPECT_NEAR(p.y(), -0.5, 1e-5);
    // This point is 4 away from the camera at z = 2, where the view spans -4..4: 2 / 4 plus the
    // offset 0.25 gives 0.75.
    p = apply(m, 2, 0, -2);
    EXPECT_NEAR(p.x(), 0.75, 1e-5);

    // A 90 degree roll moves a point halfway up the screen to halfway right.
    OmxProjectionFromDict({{"up", "90"}, {"ortho", "YES"}}, m, 1);
    p = apply(m, 0, 0.5f, 0);
    EXPECT_NEAR(p.x(), 0.5, 1e-5);
    EXPECT_NEAR(p.y(), 0, 1e-5);
}

TEST(OmxDefaults, StringPrefsAndDumps) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Sends preference writes to the temporary directory, which is deleted when dir goes out of
    // scope.
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    setUserStringPref("Name", "Kelo");
    EXPECT_EQ(UserDefaults::standard().string("Name"), "Kelo");
    setUserStringPref(QString(), "ignored");
    // A null value removes the entry instead of storing an empty string.
    setUserStringPref("Name", QString());
    EXPECT_FALSE(UserDefaults::standard().contains("Name"));

    const QByteArray savedHome = qgetenv("HOME");
    // The ~ in the path is resolved through HOME, so the file must turn up in the temporary
    // directory. HOME is set again before the first ASSERT that could leave the test.
    qputenv("HOME", dir.path().toUtf8());
    EXPECT_TRUE(dumpMemoryToDisk("abc", 3, "~/mem.bin"));
    qputenv("HOME", savedHome);
    QFile mem(dir.filePath("mem.bin"));
    ASSERT_TRUE(mem.open(QIODevice::ReadOnly));
    EXPECT_EQ(mem.readAll(), "abc");

    EXPECT_TRUE(dumpPropertyListToDisk(QVariantMap{{"a", 1}}, dir.filePath("p.plist")));
    QFile plist(dir.filePath("p.plist"));
    ASSERT_TRUE(plist.open(QIODevice::ReadOnly));
    EXPECT_EQ(PropertyList::read(plist.readAll()).toMap().value("a").toInt(), 1);

    // Missing parent folders are not created; the call returns false. A null pointer with a
    // nonzero length is refused as well.
    EXPECT_FALSE(dumpDataToDisk("x", dir.filePath("missing/folder/x")));
    EXPECT_FALSE(dumpMemoryToDisk(nullptr, 3, dir.filePath("null")));
}

}  // namespace

KELO_TEST_MAIN_CORE()
