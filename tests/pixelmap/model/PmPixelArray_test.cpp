/*
 * Checks how a fixture profile's pixels are laid out from a request, and how single pixels, the
 * grid size and the park and tuning texts are handled. A request gives the fixture's size, the
 * pixels per row and column, the pixel type and the scan order; generateErrors() tests it, and
 * generate() turns it into pixel dictionaries. The same pixels also come in a compact form, which
 * must mean the same as the dictionaries. The later tests edit profile maps in place.
 */
#include "pixelmap/model/PmPixelArray.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmProfileCheck.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Cell {
    int x, y, addr;
    bool operator==(const Cell& o) const { return x == o.x && y == o.y && addr == o.addr; }
};

// Keeps the order of the list, since the tests check the sequence of pixels as well as their
// places.
std::vector<Cell> cells(const QVariantList& pixels) {
    std::vector<Cell> out;
    for (const QVariant& p : pixels) {
        const QVariantMap m = p.toMap();
        out.push_back({m["pix_x"].toInt(), m["pix_y"].toInt(), m["pix_addr"].toInt()});
    }
    return out;
}

// Start address, offset and scan settings stay at the Request's own defaults unless a test sets
// them.
PmPixelArray::Request request(int w, int h, int perRow, int perColumn, int type = 1) {
    PmPixelArray::Request r;
    r.width = w;
    r.height = h;
    r.pixPerRow = perRow;
    r.pixPerColumn = perColumn;
    r.type = type;
    return r;
}

}  // namespace

// Four pixels over a width of 10 stand 3 apart, at 0, 3, 6 and 9, so the last one reaches the
// final column. A single pixel has no neighbour to be spaced from and gets the whole width.
TEST(PmPixelArray, SpacingSpreadsPixelsOverTheWidth) {
    EXPECT_EQ(PmPixelArray::calculateSpacing(10, 4), 3);
    EXPECT_EQ(PmPixelArray::calculateSpacing(10, 1), 10);
    EXPECT_EQ(PmPixelArray::calculateSpacing(3, 3), 1);
}

TEST(PmPixelArray, ARowOfThreeChannelPixelsWithAndWithoutOffset) {
    PmPixelArray::Request r = request(10, 1, 4, 1, 1);
    ASSERT_EQ(PmPixelArray::generateErrors(r), "");
    EXPECT_EQ(PmPixelArray::channelTotal(r), 12);
    EXPECT_EQ(cells(PmPixelArray::generate(r)), (std::vector<Cell>{{0, 0, 1}, {3, 0, 4}, {6, 0, 7}, {9, 0, 10}}));
    // Each entry is the six-key dictionary of pixForAddr, and the check
    // reads compact entries as it reads the dictionaries.
    const QVariantList dicts = PmPixelArray::generate(r);
    // The arguments run address, type, shape, channel count, x, y: the second pixel starts at
    // channel 4, after the three of the first, and stands at x 3.
    EXPECT_EQ(dicts[1].toMap(), PmPixelArray::pixForAddr(4, 1, 0, 3, 3, 0));
    // The count of 13 is one more than the 12 channels the pixels use, so the check has a warning
    // to give and the two forms are not just compared as empty texts.
    const QVariantMap profile{{"fix_width", 10}, {"fix_height", 1}, {"fix_cnt", 13}, {"pixels", dicts}};
    const auto fromDicts = PmProfileCheck::check(profile);
    const auto fromCompact = PmProfileCheck::check(PmPixelArray::generatePixels(r), 10, 1, 13);
    EXPECT_EQ(fromDicts.warnings, fromCompact.warnings);
    EXPECT_TRUE(fromDicts.warnings.startsWith("Address 13 unpatched\n"));
    // The offset leaves one unused channel between pixels, so they start 4 apart: 12 channels and
    // 3 gaps make 15, and the last pixel takes 13 to 15.
    r.offset = 1;
    EXPECT_EQ(PmPixelArray::channelTotal(r), 15);  // no gap after the last pixel
    EXPECT_EQ(cells(PmPixelArray::generate(r)), (std::vector<Cell>{{0, 0, 1}, {3, 0, 5}, {6, 0, 9}, {9, 0, 13}}));
}

// Stored values may be of another type than expected. Text gives its leading number, so "12ab" is
// 12, a type of 2.9 is cut to 2, and positions keep their fraction. Missing keys read as 0, and an
// entry that is no dictionary gives a default Pixel.
TEST(PmPixelArray, ACompactEntryReadsADictionaryAsTheValueReadersDo) {
    struct Case {
        const char* what;
        QVariant entry;
        PmPixelArray::Pixel want;
    };
    const QVariantMap stored = PmPixelArray::pixForAddr(7, 4, 1, 4, 2, 3);
    QVariantMap loose{{"pix_addr", "12ab"}, {"pix_type", 2.9}, {"pix_x", "1.5"}, {"pix_y", qint64(-2)},
                      {"pix_label", "L"}, {"pix_park", "0,0,0"}};
    const Case cases[] = {
        {"as stored", stored, {7, 4, 1, 4, 2, 3}},
        {"texts, fractions and other keys", loose, {12, 2, 0, 0, 1.5, -2}},
        {"missing keys", QVariantMap{{"pix_x", 5}}, {0, 0, 0, 0, 5, 0}},
        {"no dictionary", QVariant(QStringLiteral("pixel")), {}},
    };
    for (const Case& c : cases) {
        const PmPixelArray::Pixel p = PmPixelArray::fromDict(c.entry);
        EXPECT_EQ(p.addr, c.want.addr) << c.what;
        EXPECT_EQ(p.type, c.want.type) << c.what;
        EXPECT_EQ(p.shape, c.want.shape) << c.what;
        EXPECT_EQ(p.cnt, c.want.cnt) << c.what;
        EXPECT_EQ(p.x, c.want.x) << c.what;
        EXPECT_EQ(p.y, c.want.y) << c.what;
    }
}

// Origin picks the starting corner, dir 0 runs along rows and dir 1 along columns. With sequence 1
// each line turns back where the last one ended; with 0 each starts from the same side. Origin 0
// with dir 1 goes (0,1), (0,0), then over to (1,0), (1,1).
TEST(PmPixelArray, ScanOriginsDirectionsAndSnakeOrder) {
    struct Case {
        int origin, dir, sequence;
        std::vector<std::pair<int, int>> order;
    };
    const Case cases[] = {
        {0, 0, 1, {{0, 1}, {1, 1}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {0, 1, 1, {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 0}}},
        {2, 0, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {3, 0, 0, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {1, 0, 1, {{2, 1}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        // Type 21 takes one channel per pixel, so addresses simply count 1 to 6 in scan order.
        PmPixelArray::Request r = request(3, 2, 3, 2, 21);
        r.scanOrigin = c.origin;
        r.scanDir = c.dir;
        r.sequence = c.sequence;
        ASSERT_EQ(PmPixelArray::generateErrors(r), "");
        const std::vector<Cell> got = cells(PmPixelArray::generate(r));
        ASSERT_EQ(got.size(), c.order.size()) << c.origin;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.order[i].first) << "origin " << c.origin << " dir " << c.dir << " #" << i;
            EXPECT_EQ(got[i].y, c.order[i].second) << "origin " << c.origin << " dir " << c.dir << " #" << i;
            EXPECT_EQ(got[i].addr, int(i) + 1);
        }
    }
}

// Each fault adds its own line, so one request can be refused for several reasons. The start
// address plus the channel total may be 2049 at most: 2048 channels fit from address 1 but not
// from 2, which makes 2050.
TEST(PmPixelArray, RefusalsAreCollectedIntoOneText) {
    struct Case {
        PmPixelArray::Request r;
        int start;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({request(2048, 1, 2048, 1, 2), 1, ""});
    cases.push_back({request(2048, 1, 2048, 1, 2), 2,
                     "ERROR: First Pixel Address + Total Channels more than 2049 (2050)\n"});
    cases.push_back({request(10, 1, 0, 1), 1, "ERROR: Pixels per Row and Pixels per Column must be at least 1\n"});
    cases.push_back({request(3, 1, 4, 2), 1,
                     "ERROR: Pixels per Row is greater than Fixture Width\n"
                     "ERROR: Pixels per Column is greater than Fixture Height\n"});
    // 700 pixels of three channels make 2100, which breaks both limits at once.
    cases.push_back({request(700, 1, 700, 1, 1), 1,
                     "ERROR: Total Channels is more than 2048 (2100)\n"
                     "ERROR: First Pixel Address + Total Channels more than 2049 (2101)\n"});
    cases.push_back({request(4, 1, 4, 1, 1), -3, "ERROR: First Pixel Address cannot be less than 1"});
    for (Case& c : cases) {
        c.r.startAddress = c.start;
        EXPECT_EQ(PmPixelArray::generateErrors(c.r), QString::fromLatin1(c.text));
        // generateErrors() also changes the request: a start below 1 is reported and then raised,
        // so the caller's copy holds a usable address afterwards.
        EXPECT_GE(c.r.startAddress, 1);
    }
}

// The last pixel starts at 10 and takes three channels, so the new one gets 13.
TEST(PmPixelArray, AddedPixelsFollowTheLastChannelOrGoFirstPastTheEnd) {
    QVariantMap profile{{"pixels", QVariantList{pmtest::pixel(0, 0, 3, 1, 10)}}};
    EXPECT_EQ(PmPixelArray::addPixel(profile), 1);
    QVariantMap added = profile["pixels"].toList()[1].toMap();
    EXPECT_EQ(added["pix_addr"].toInt(), 13);
    EXPECT_EQ(added["pix_type"].toInt(), 21);
    EXPECT_EQ(added["pix_cnt"].toInt(), 1);
    EXPECT_EQ(added["pix_shape"].toInt(), -1);

    // Three channels from 2046 end at 2048, leaving no address for another pixel. The new one then
    // gets address 0 and goes to the front of the list, moving the existing pixel to index 1.
    QVariantMap full{{"pixels", QVariantList{pmtest::pixel(0, 0, 3, 1, 2046)}}};
    PmPixelArray::addPixel(full);
    EXPECT_EQ(full["pixels"].toList()[0].toMap()["pix_addr"].toInt(), 0);
    EXPECT_EQ(full["pixels"].toList()[1].toMap()["pix_addr"].toInt(), 2046);

    // Two pixels have indexes 0 and 1, so 2 deletes nothing and returns false.
    EXPECT_FALSE(PmPixelArray::deletePixels(full, {2}));
    EXPECT_TRUE(PmPixelArray::deletePixels(full, {0}));
    EXPECT_EQ(full["pixels"].toList().size(), 1);
}

// A pixel at x 4, y 2 needs a grid of 5 by 3, as positions count from 0, so the 2 by 1 asked for
// is enlarged.
TEST(PmPixelArray, GridGrowsToItsPixelsAndShrinksOnlyWhenAsked) {
    QVariantMap profile{{"fix_width", 2}, {"fix_height", 1},
                        {"pixels", QVariantList{pmtest::pixel(4, 2, 1, 2, 1)}}};
    PmPixelArray::GridFit fit = PmPixelArray::grokGridDimensions(profile, 2, 1, false);
    EXPECT_TRUE(fit.resized);
    EXPECT_EQ(profile["fix_width"].toInt(), 5);
    EXPECT_EQ(profile["fix_height"].toInt(), 3);
    // With the last argument true the asked size wins over the pixels: the width goes below the
    // pixel at x 4. It still cannot be less than 1, so 0 is flagged as too small and stored as 1.
    fit = PmPixelArray::grokGridDimensions(profile, 0, 3, true);
    EXPECT_TRUE(fit.widthTooSmall);
    EXPECT_FALSE(fit.heightTooSmall);
    EXPECT_EQ(fit.width, 1);
    EXPECT_EQ(profile["fix_width"].toInt(), 1);
}

// Park texts lose what is not part of a number, so "1a2.5b" becomes 12.5, and fractions are shown
// with two decimals.
TEST(PmPixelArray, ParkAndTuningTexts) {
    const std::pair<QVariant, QString> parks[] = {
        {"1a2.5b", "12.50"}, {"3,4", "3,4"}, {"7", "7"}, {7, "7"}, {2.5, "2.50"}, {"abc", QString()}};
    for (const auto& [in, out] : parks) EXPECT_EQ(PmPixelArray::pixParkString(in), out) << in.toString().toStdString();
    // A null QString equals an empty one, so the loop above cannot tell them apart; text without a
    // number must give null.
    EXPECT_TRUE(PmPixelArray::pixParkString("xyz").isNull());

    const QString key = "fix_amber_whitePointVal";
    // Each part is cut to a whole number and held within 0 to 255. Without three parts the value
    // falls back to the default of its key, while three parts that are no numbers read as zeros.
    EXPECT_EQ(PmPixelArray::validateTuningValue("300,-5,7.9", key), "255,0,7");
    EXPECT_EQ(PmPixelArray::validateTuningValue("1,2", key), "0,63,255");
    EXPECT_EQ(PmPixelArray::validateTuningValue(QString(), "fix_lime_whitePointVal"), "63,0,255");
    EXPECT_EQ(PmPixelArray::validateTuningValue("a,b,c", "fix_rgbw2_whiteTuneVal"), "0,0,0");
}

KELO_TEST_MAIN()
