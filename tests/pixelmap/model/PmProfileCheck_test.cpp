/*
 * Checks how PmProfileCheck divides the faults of a profile into errors, which refuse it, and
 * warnings, which let it pass. The tests build a profile map with profileOf, hand it to
 * PmProfileCheck::check and compare the message text and the alert title of the result. Messages
 * are compared to the letter, so a change of wording in the checker has to be made here too.
 */
#include "pixelmap/model/PmProfileCheck.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

using pmtest::pixel;

namespace {

// The default grid is 4 by 1: columns run from 0 to 3, and a pixel at column 4 is already outside.
QVariantMap profileOf(const QVariantList& pixels, int total, int width = 4, int height = 1) {
    return {{"profile_name", "P"}, {"fix_cnt", total}, {"fix_width", width}, {"fix_height", height},
            {"pixels", pixels}};
}

}  // namespace

TEST(PmProfileCheck, UnpatchedAddressesWarnWithTheMergeNote) {
    const auto r = PmProfileCheck::check(profileOf({pixel(0, 0, 1, 2, 1), pixel(1, 0, 1, 2, 3)}, 4));
    EXPECT_TRUE(r.passes());
    EXPECT_TRUE(r.warnings.startsWith("Address 2 unpatched\nAddress 4 unpatched\n\nUnpatched addresses will output a value of 0."))
        << r.warnings.toStdString();
    EXPECT_TRUE(r.warnings.contains("'Full Profile' or 'Profile Non-Pixels Force'"));
    EXPECT_EQ(r.alertTitle(), "Profile Warnings");
    EXPECT_TRUE(r.alertText().startsWith("WARNINGS:\nAddress 2 unpatched\n"));
}

TEST(PmProfileCheck, ErrorsRefuseTheProfile) {
    struct Case {
        QVariantMap profile;
        const char* error;
    };
    // A pixel can take several addresses, and the last one counts: three from 2047 end at 2047 + 3
    // - 1 = 2049, one too high although the start is in range. Three from 1 end at 3, above a
    // total of 2.
    const Case cases[] = {
        {profileOf({pixel(0, 0, 1, 2, 2049)}, 4), "Out of range address 2049 for pixel #1\n"},
        {profileOf({pixel(0, 0, 3, 1, 2047)}, 2048), "Out of range address 2049 for pixel #1.  Max Addr is 2048\n"},
        {profileOf({pixel(0, 0, 1, 0, 1)}, 1), "Invalid/Missing pix_type\n"},
        {profileOf({pixel(0, 0, 1, 64, 1)}, 1), "Invalid/Missing pix_type\n"},
        {profileOf({pixel(0, 0, 1, -2, 1)}, 1), "Invalid/Missing pix_type\n"},
        {profileOf({pixel(4, 0, 1, 2, 1)}, 1), "Outside fixture bounds for pixel #1\n"},
        {profileOf({pixel(0, 0, 3, 1, 1)}, 2), "Max pixel address 3 is greater than Total Channels 2\n"},
        {profileOf({}, 0), "Total Channels 0 must be greater than 0\n"},
        {profileOf({pixel(0, 0, 1, 2, 1)}, 3000), "Total Channels 3000 must be at most 2048\n"},
    };
    for (const Case& c : cases) {
        const auto r = PmProfileCheck::check(c.profile);
        // Only the expected line is looked for, so other errors may stand beside it.
        EXPECT_TRUE(r.errors.contains(QString::fromLatin1(c.error))) << c.error << " got: " << r.errors.toStdString();
        EXPECT_EQ(r.alertTitle(), "Cannot Save Profile");
        EXPECT_TRUE(r.alertText().startsWith("ERRORS:\n"));
    }
}

TEST(PmProfileCheck, SharedAddressesOnlyWarnAndLongListsStop) {
    const auto overlap = PmProfileCheck::check(profileOf({pixel(0, 0, 1, 2, 1), pixel(1, 0, 1, 2, 1)}, 1));
    EXPECT_TRUE(overlap.passes());
    EXPECT_EQ(overlap.warnings, "Overlapping address 1 for pixel #2... editing results undefined!\n");

    // One address is patched, which leaves 2047 to report. The list has to break off with "..."
    // before character 540 and still be followed by the merge note.
    const auto many = PmProfileCheck::check(profileOf({pixel(0, 0, 1, 2, 1)}, 2048));
    EXPECT_TRUE(many.warnings.contains("...\n\nUnpatched addresses"));
    EXPECT_LT(many.warnings.indexOf("...\n"), 540);

    const auto clean = PmProfileCheck::check(profileOf({pixel(0, 0, 1, 2, 1)}, 1));
    EXPECT_TRUE(clean.clean());
    EXPECT_EQ(clean.alertTitle(), "");
}

KELO_TEST_MAIN()
