/*
 * Checks how typed text becomes the value of a profile field or a refusal with its reason.
 * Rotation, group and level pull a number beyond their limits to the nearest one, while the
 * universe, address, channel and grid fields refuse it and name the range. Text that is not a
 * number is refused by both kinds. A tuning text joins three numbers, each held to 0 to 255, into
 * one stored string.
 */
#include "pixelmap/profiles/PmProfileFieldReaders.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One typed text and what its field takes from it: a value, or the reason
// it is refused.
struct Typed {
    const char* field;
    std::function<NumberReading(QStringView)> read;
    QString text;
    bool ok;
    double value;
    QString reason;
};

// The reader is captured by copy, so a temporary such as R::group(4) may go while the function
// lives on. The C locale keeps the decimal sign a dot whatever the machine's settings.
std::function<NumberReading(QStringView)> by(const NumberReader& reader) {
    return [reader](QStringView text) { return reader.readTyped(text, QLocale::c()); };
}

}  // namespace

TEST(PmProfileFieldReaders, NumberFieldsTakeWholeNumbersInTheirRangeAndHoldLimitsToIt) {
    using R = PmProfileFieldReaders;
    // Rotation takes the text directly instead of giving a NumberReader, so it does not go through
    // by. The degree sign is dropped before reading: the reason quotes '12abc' without it, and a
    // lone sign counts as no number at all.
    const auto rotation = [](QStringView text) { return R::rotation(text); };
    // 1e400 is more than a double can hold, yet it is treated as a very large number, not as inf:
    // rotation holds -1e400 to -360, and the fixture width calls 1e400 outside 1 to 2048. The word
    // inf is refused even by level, which has limits to hold it to. A group of 9 becomes 4, but
    // 1.5 is refused, not rounded.
    const Typed cases[] = {
        {"rotation", rotation, "90\u00B0", true, 90, {}},
        {"rotation", rotation, " -45.5\u00B0 ", true, -45.5, {}},
        {"rotation", rotation, "400", true, 360, {}},
        {"rotation", rotation, "-1e400", true, -360, {}},
        {"rotation", rotation, "abc", false, 0, "'abc' is not a number."},
        {"rotation", rotation, "12abc\u00B0", false, 0, "'12abc' is not a number."},
        {"rotation", rotation, "nan", false, 0, "'nan' is not a finite number."},
        {"rotation", rotation, "\u00B0", false, 0, "A number is needed."},
        {"group", by(R::group(4)), "9", true, 4, {}},
        {"group", by(R::group(4)), "1.5", false, 0, "'1.5' is not a whole number."},
        {"group", by(R::group(4)), "3x", false, 0, "'3x' is not a number."},
        {"level", by(R::fraction()), "0.25", true, 0.25, {}},
        {"level", by(R::fraction()), "2", true, 1, {}},
        {"level", by(R::fraction()), "-1", true, 0, {}},
        {"level", by(R::fraction()), "inf", false, 0, "'inf' is not a finite number."},
        {"level", by(R::fraction()), "abc", false, 0, "'abc' is not a number."},
        {"merge universe", by(R::mergeUniverse()), "65535", true, 65535, {}},
        {"merge universe", by(R::mergeUniverse()), "65536", false, 0,
         "'65536' is outside 0 to 65535."},
        {"merge address", by(R::mergeAddress()), "0", true, 0, {}},
        {"merge address", by(R::mergeAddress()), "513", false, 0, "'513' is outside 0 to 512."},
        {"total channels", by(R::totalChannels()), "2049", false, 0,
         "'2049' is outside 0 to 2048."},
        {"fixture width", by(R::gridCells()), "1e400", false, 0, "'1e400' is outside 1 to 2048."},
        {"pixel address", by(R::pixelAddress()), "0", false, 0, "'0' is outside 1 to 2048."},
        {"pixel address", by(R::pixelAddress()), "2048", true, 2048, {}},
        {"added offset", by(R::addedPixelOffset()), "0", true, 0, {}},
        {"added offset", by(R::addedPixelOffset()), "12abc", false, 0, "'12abc' is not a number."},
    };
    for (const Typed& c : cases) {
        const NumberReading r = c.read(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.field << " " << c.text.toStdString();
        // An accepted row compares only the value and a refused one only the reason, so the 0 in
        // refused rows is not read.
        if (c.ok)
            EXPECT_DOUBLE_EQ(r.value, c.value) << c.field << " " << c.text.toStdString();
        else
            EXPECT_EQ(r.reason, c.reason) << c.field << " " << c.text.toStdString();
    }
}

TEST(PmProfileFieldReaders, ATuningTextIsThreeNumbersHeldToAByte) {
    // 300 and -5 go to the limits 255 and 0, and 7.9 loses its fraction without rounding up. Of
    // several bad parts the first is named. "1,,3" has the right count of parts, so its reason is
    // the empty one in the middle.
    const struct {
        QString text;
        QString stored;  // empty: refused
        QString reason;
    } cases[] = {
        {"300,-5,7.9", "255,0,7", {}},
        {" 0, 63 ,255", "0,63,255", {}},
        {"a,b,c", {}, "'a' is not a number."},
        {"1,2,nan", {}, "'nan' is not a finite number."},
        {"10,20x,30", {}, "'20x' is not a number."},
        {"1,2", {}, "'1,2' is not three numbers from 0 to 255 joined by commas."},
        {"1,2,3,4", {}, "'1,2,3,4' is not three numbers from 0 to 255 joined by commas."},
        {"1,,3", {}, "A number is needed."},
    };
    for (const auto& c : cases) {
        const PmProfileFieldReaders::Tuning t = PmProfileFieldReaders::tuning(c.text);
        // An empty stored text marks a refusal. Text and reason are compared in both cases, so a
        // refused text must store nothing and an accepted one must give no reason.
        EXPECT_EQ(t.ok, !c.stored.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(t.text, c.stored) << c.text.toStdString();
        EXPECT_EQ(t.reason, c.reason) << c.text.toStdString();
    }
}

KELO_TEST_MAIN()
