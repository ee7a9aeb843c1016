/*
 * Checks where new fixtures are placed, both in the address space and on the canvas.
 * findNextAvailableAddress() starts behind the fixtures given as its basis and, unless conflicts
 * are allowed, moves past those in the second list. arrayPositions() turns a count, gaps or angle
 * and an arrangement into positions, or gives an empty list and an error. The snapping helpers
 * turn a free position into whole pixels in two different ways.
 */
#include "pixelmap/model/PmFixturePlacement.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pmtest;
using Address = PmFixturePlacement::Address;

namespace {

// The last two numbers are the pixels and the channels per pixel, so P3 takes 3 channels, P6 takes
// 6 and P1 takes 1.
const QVariantList& placementProfiles() {
    static const QVariantList list{profile("P3", 1, 3), profile("P6", 2, 3), profile("P1", 1, 1)};
    return list;
}

std::unique_ptr<PmFixture> make(const QString& profileName, int universe, int address,
                                const QString& protocol = "Art-Net") {
    return std::make_unique<PmFixture>(fixture(profileName, universe, address, protocol), placementProfiles(), 1);
}

TEST(NextFreeAddress, AfterTheLastFixtureAndPastConflicts) {
    struct Case {
        const char* name;
        std::vector<std::tuple<QString, int, int>> fixtures;  // profile, universe, address
        int32_t channels;
        bool allowConflicts;
        Address expected;
        int logLines;
    };
    // The candidate is the address after the last channel in use. From 598 a P3 ends at 600, and
    // 601 - 512 gives 89 in the next universe. From 508 it ends at 510, and the candidate 511
    // stays although three channels from there reach 513. An end at 512 gives address 1 of the
    // next universe.
    const std::vector<Case> cases{
        {"no fixtures", {}, 3, false, {16, 1, 1}, 0},
        // Ends at 600 of universe 3: the channels carried into universe 4.
        {"past 512", {{"P3", 3, 598}}, 3, true, {4, 89, 0}, 1},
        // Ends at 510: the next fixture starts at 511 and runs on; logged all the same.
        {"near the end", {{"P3", 3, 508}}, 3, true, {3, 511, 0}, 1},
        {"ends at 512", {{"P3", 5, 510}}, 3, true, {6, 1, 0}, 1},
        {"within the universe", {{"P6", 2, 1}}, 6, true, {2, 7, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PmFixture>> owned;
        std::vector<PmFixture*> list;
        for (const auto& [p, u, a] : c.fixtures) {
            owned.push_back(make(p, u, a));
            list.push_back(owned.back().get());
        }
        QStringList log;
        const Address got =
            PmFixturePlacement::findNextAvailableAddress(list, list, c.channels, false, c.allowConflicts, &log);
        // Compared field by field, because the port in the table is not part of this check.
        EXPECT_EQ(got.universe, c.expected.universe) << c.name;
        EXPECT_EQ(got.address, c.expected.address) << c.name;
        if (!list.empty()) {
            EXPECT_EQ(log.size(), c.logLines) << c.name << " " << log.join("|").toStdString();
        }
    }
}

TEST(NextFreeAddress, ConflictsMoveTheCandidateInPatchOrder) {
    // The basis ends at 10; fixtures at 11 and 14 (3 channels each) are in the
    // way of a 6-channel fixture, and one ending at 512 pushes it on.
    auto basis = make("P3", 1, 8);
    auto a = make("P3", 1, 11);
    auto b = make("P3", 1, 14);
    // Listed out of order on purpose. The candidate 11 to 16 hits the fixture at 11 and moves to
    // 14, then hits the one at 14 and moves to 17. Checking the fixture at 14 first would also end
    // at 17 but in a single move, so the number of log lines is what shows the order.
    std::vector<PmFixture*> all{b.get(), basis.get(), a.get()};
    QStringList log;
    Address got = PmFixturePlacement::findNextAvailableAddress({basis.get()}, all, 6, false, false, &log);
    EXPECT_EQ(got, (Address{1, 17, 0}));
    EXPECT_EQ(log.size(), 2);
    EXPECT_TRUE(log.back().endsWith("to avoid conflicts"));

    // A candidate overlapping a fixture that ends at 512 goes to the next
    // universe's first address.
    auto last = make("P3", 1, 510);
    auto before = make("P1", 1, 500);
    // The basis ends at 500, so twelve channels would fill 501 to 512 and overlap the fixture at
    // 510.
    got = PmFixturePlacement::findNextAvailableAddress({before.get()}, {before.get(), last.get()}, 12, false, false);
    EXPECT_EQ(got, (Address{2, 1, 0}));
}

TEST(NextFreeAddress, KinetPortOutStartsTheNextPortAtItsFirstAddress) {
    struct Case {
        int address, port, channels;
        bool allowConflicts;
        Address expected;
    };
    // Here a fixture may not run past its port, unlike the Art-Net case above that stays at 511.
    // From 507 the next one fills 510 to 512 exactly and fits. The device number stays 7 while the
    // port moves on, and behind port 16 the result carries a message that no room is left.
    const std::vector<Case> cases{
        {510, 3, 3, true, {7, 1, 4}},  // ends at 512
        {508, 3, 3, true, {7, 1, 4}},  // 511..513 would leave the port
        {507, 3, 3, true, {7, 510, 3}},
        {505, 3, 3, false, {7, 508, 3}},
        {510, 16, 3, true, {7, 1, 17, "No free address is left on KiNET device 7: its ports 1 to 16 are full."}},
    };
    for (const Case& c : cases) {
        auto f = make("P3", 7, c.address, "KiNET_PORTOUT");
        f->setMPort(c.port);
        const Address got = PmFixturePlacement::findNextAvailableAddress({f.get()}, {f.get()}, c.channels,
                                                                         kPmProtocolKinetPortOut, c.allowConflicts);
        EXPECT_EQ(got, c.expected) << c.address << " port " << c.port << " " << got.noRoom.toStdString();
    }
}

TEST(NextFreeAddress, NoUniversePastTheProtocolsLast) {
    auto artNet = make("P3", 32767, 510);
    Address got = PmFixturePlacement::findNextAvailableAddress({artNet.get()}, {artNet.get()}, 3, kPmProtocolArtNet, true);
    EXPECT_EQ(got.noRoom, "No free address is left: Art-Net universes end at 32767.");
    auto sacn = make("P3", 63998, 510, "sACN");
    // Universe 63999 can still be used, so moving on from 63998 gives an address and no message.
    got = PmFixturePlacement::findNextAvailableAddress({sacn.get()}, {sacn.get()}, 3, kPmProtocolSACN, true);
    EXPECT_EQ(got, (Address{63999, 1, 0}));
}

TEST(ArrayPlacement, LayoutsArrangementsAndRefusals) {
    using P = PmFixturePlacement;
    using A = P::Arrangement;
    P::ArrayParams rect{3, 2, 1, 1, 3, 0, A::Rectangular};
    // R = 3, C = 2 of 4 x 2 fixtures, gaps 1, bottom-right corner at (20, 20).
    std::vector<QPointF> at = P::arrayPositions(rect, {4, 2}, {20, 20});
    ASSERT_EQ(at.size(), 6u);
    // Positions are top-left corners, and the given corner is the last pixel covered. A 4 x 2
    // fixture ending at (20, 20) therefore starts at (20 - 4 + 1, 20 - 2 + 1) = (17, 19).
    EXPECT_EQ(at.front(), QPointF(17, 19));
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const QPointF& p : at) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
        maxX = std::max(maxX, p.x() + 4 - 1);
        maxY = std::max(maxY, p.y() + 2 - 1);
    }
    // Two columns of 4 with one gap are 9 wide, from 12 to 20. Three rows of 2 with two gaps are 8
    // high, from 13 to 20.
    EXPECT_EQ(QRectF(QPointF(minX, minY), QPointF(maxX, maxY)), QRectF(QPointF(12, 13), QPointF(20, 20)));
    // Row by row turning back: the second row starts under the first's end.
    P::ArrayParams snake{2, 3, 0, 0, 0, 2, A::Rectangular};
    at = P::arrayPositions(snake, {1, 1}, {0, 0});
    EXPECT_EQ(at, (std::vector<QPointF>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
    P::ArrayParams columns{2, 2, 0, 0, 0, 1, A::Rectangular};
    at = P::arrayPositions(columns, {1, 1}, {0, 0});
    EXPECT_EQ(at, (std::vector<QPointF>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));

    // The 99 has no effect in a diagonal, which uses the first number as its count. Each step is
    // the fixture's size plus the gap: 3 + 1 across and 1 + 2 down.
    P::ArrayParams diagonal{4, 99, 1, 2, 0, 0, A::Diagonal};
    at = P::arrayPositions(diagonal, {3, 1}, {5, 5});
    ASSERT_EQ(at.size(), 4u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at[size_t(k)], QPointF(5 + k * 4, 5 + k * 3));

    // A full circle divides 360 by the count, giving steps of 90, so the last fixture does not
    // land on the first.
    P::ArrayParams circle{4, 0, 360, 10, 0, 0, A::Circle};
    at = P::arrayPositions(circle, {1, 1}, {0, 0});
    const std::vector<QPointF> expected{{0, 10}, {-10, 0}, {0, -10}, {10, 0}};
    ASSERT_EQ(at.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(at[i].x(), expected[i].x(), 1e-3);
        EXPECT_NEAR(at[i].y(), expected[i].y(), 1e-3);
    }
    // An arc has a fixture at both ends, so 90 degrees are divided by 3 - 1 and the middle one
    // sits at 45.
    P::ArrayParams arc{3, 0, 90, 10, 0, 0, A::Arc};
    at = P::arrayPositions(arc, {1, 1}, {0, 0});
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[1].x(), -10 * std::sin(M_PI / 4), 1e-3);
    EXPECT_NEAR(at[2].x(), -10, 1e-3);

    struct Bad {
        P::ArrayParams params;
        P::ArrayError error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so a plain test for less than 1 would let it pass. The limit
    // applies to the product, as 1000 x 1000 shows. A count of 1e30 has to be refused while it is
    // still a double, because converting it to an integer is undefined.
    for (const Bad& b : {Bad{{0, 0, 0, 0, 0, 0, A::Rectangular}, P::ArrayError::TooFew},
                         Bad{{-3, 2, 0, 0, 0, 0, A::Rectangular}, P::ArrayError::TooFew},
                         Bad{{nan, 2, 0, 0, 0, 0, A::Rectangular}, P::ArrayError::TooFew},
                         Bad{{1000, 1000, 0, 0, 0, 0, A::Rectangular}, P::ArrayError::TooMany},
                         Bad{{1e30, 1, 0, 0, 0, 0, A::Circle}, P::ArrayError::TooMany},
                         Bad{{1e9, 0, 0, 0, 0, 0, A::Diagonal}, P::ArrayError::TooMany}}) {
        P::ArrayError error = P::ArrayError::None;
        EXPECT_TRUE(P::arrayPositions(b.params, {1, 1}, {0, 0}, &error).empty());
        EXPECT_EQ(error, b.error);
    }
}

TEST(Snapping, PlacementTruncatesAndDraggingRoundsHalvesAway) {
    EXPECT_EQ(PmFixturePlacement::truncated({10.8, 4.2}), QPointF(10, 4));
    // Truncation goes towards zero, so -0.7 becomes 0, where rounding down would give -1.
    EXPECT_EQ(PmFixturePlacement::truncated({-0.7, 3.9}), QPointF(0, 3));
    // Halves go away from zero in both directions: -0.5 becomes -1, and 2.5 becomes 3.
    EXPECT_EQ(PmFixturePlacement::rounded({2.4, -0.5}), QPointF(2, -1));
    EXPECT_EQ(PmFixturePlacement::rounded({2.5, -2.6}), QPointF(3, -3));
}

}  // namespace

KELO_TEST_MAIN_CORE()
