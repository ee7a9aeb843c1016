/*
 * Edits a group of fixtures through PmFixtureOverrides and checks which values count as overrides
 * of their profile. An edit applies to all the fixtures in the group, and a value equal to the
 * profile's own removes the override instead of storing it. The tests call updateFixtureMode()
 * after edits and before they read the override counts or the common profile. gather() and
 * parkFor() give the value to show, with flags such as mixed, changed or overridden.
 */
#include "pixelmap/model/PmFixtureOverrides.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmFixture.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

class PmFixtureOverridesTest : public ::testing::Test {
protected:
    void SetUp() override {
        QVariantMap a = profile("LED", 3);
        a["fix_amber_whitePointEnable"] = false;
        a["fix_amber_whitePointVal"] = "0,63,255";
        // Nested variants are handed out as copies, so the changed pixel has to be put back into
        // the list and the list into the profile.
        QVariantList px = a["pixels"].toList();
        QVariantMap p0 = px[0].toMap();
        p0["pix_park"] = "5";
        px[0] = p0;
        a["pixels"] = px;
        profiles = {a, profile("Strip", 2)};
        add(fixture("LED", "1", 1));
        add(fixture("LED", "1", 10));
    }
    // The raw pointers stay valid as the vector grows, because reallocation moves the unique_ptrs
    // and not the fixtures they own.
    void add(const QVariantMap& dict) {
        owned.push_back(std::make_unique<PmFixture>(dict, profiles, 0));
        fixtures.push_back(owned.back().get());
    }
    // The 20 is the highest group number, which setGroup() below is held to. A test that needs
    // another fixture adds it before calling this.
    PmFixtureOverrides make() { return PmFixtureOverrides(fixtures, profiles, 20); }

    QVariantList profiles;
    std::vector<std::unique_ptr<PmFixture>> owned;
    std::vector<PmFixture*> fixtures;
};

TEST_F(PmFixtureOverridesTest, ALevelEqualToTheProfileClearsTheOverride) {
    auto o = make();
    o.overrideFixtureValue(0.5, "fix_level", false);
    o.updateFixtureMode();
    // One changed setting on two fixtures counts as two overrides.
    EXPECT_EQ(o.overrideCount(), 2);
    EXPECT_TRUE(o.changesMade());
    auto shown = o.gather("fix_level", PmFixtureOverrides::kOverridable);
    EXPECT_TRUE(shown.overridden);
    EXPECT_TRUE(shown.changed);
    EXPECT_DOUBLE_EQ(shown.value.toDouble(), 0.5);

    // An integer 1 has to match the profile's floating-point 1.0. If the types were compared as
    // well, the override would stay.
    o.overrideFixtureValue(qint64(1), "fix_level", false);  // the profile's 1.0
    o.updateFixtureMode();
    EXPECT_EQ(o.overrideCount(), 0);
    EXPECT_FALSE(o.changesMade());
    EXPECT_FALSE(o.gather("fix_level", PmFixtureOverrides::kOverridable).overridden);
}

TEST_F(PmFixtureOverridesTest, AttributesNamesAndMixedValues) {
    auto o = make();
    auto addr = o.gather("fix_addr", PmFixtureOverrides::kAttribute);
    // The fixtures start at 1 and 10, so the value is mixed and the first fixture's address is
    // shown.
    EXPECT_TRUE(addr.mixed);
    EXPECT_EQ(addr.value.toInt(), 1);
    o.setAddress(1500);  // past one universe: the real value, not 512
    addr = o.gather("fix_addr", PmFixtureOverrides::kAttribute);
    EXPECT_FALSE(addr.mixed);
    EXPECT_TRUE(addr.changed);
    EXPECT_EQ(addr.value.toInt(), 1500);

    o.setName("LED");  // the profile's own name: no name of their own
    for (const auto& f : o.editedFixtures()) EXPECT_TRUE(f->mFixName().isNull());
    o.setName("Left");
    for (const auto& f : o.editedFixtures()) EXPECT_EQ(f->mFixName(), "Left");
    o.setGroup(99);
    // Values out of range are limited and not refused: group 99 becomes 20, and a rotation of -400
    // becomes -360, which is also returned.
    EXPECT_EQ(o.editedFixtures()[0]->mGroup(), 20);
    EXPECT_DOUBLE_EQ(o.setRotation(-400), -360);

    o.revertSetting("fix_name", PmFixtureOverrides::kAttribute);
    EXPECT_TRUE(o.editedFixtures()[0]->mFixName().isEmpty());
    // Also takes back the address, group and rotation set above, which reverting the name left in
    // place.
    o.revertFixturesToOriginal();
    EXPECT_FALSE(o.changesMade());
}

TEST_F(PmFixtureOverridesTest, RevertingTheAmberBoxAlsoRestoresItsValue) {
    auto o = make();
    o.overrideFixtureValue(true, "fix_amber_whitePointEnable", false);
    o.overrideFixtureValue("1,2,3", "fix_amber_whitePointVal", false);
    // Only the box is reverted, yet the count falls to 0, so the value that belongs to it goes as
    // well.
    o.revertSetting("fix_amber_whitePointEnable", PmFixtureOverrides::kOverridable);
    o.updateFixtureMode();
    EXPECT_EQ(o.overrideCount(), 0);
}

TEST_F(PmFixtureOverridesTest, ProfileChangeKeepsOnlyMatchingPixelOverrides) {
    auto o = make();
    o.setPark(1, "9");
    o.setPark(3, "7");
    o.updateFixtureMode();
    // Two addresses on two fixtures make four overrides. After the change to Strip, the one at
    // address 1 finds a pixel on both fixtures and is kept, while the one at 3 finds none and is
    // dropped, leaving 2 of 4.
    EXPECT_EQ(o.pixelOverrideCount(), 4);
    EXPECT_TRUE(o.pixelOverrideChanged(3));
    const auto change = o.setReference("Strip");  // pixels at 1 and 4 only
    EXPECT_TRUE(change.found);
    EXPECT_EQ(change.fixturesChanged, 2);
    EXPECT_EQ(change.overridesBefore, 4);
    EXPECT_EQ(change.overridesKept, 2);
    EXPECT_TRUE(change.anyDropped());
    EXPECT_EQ(change.message(),
              "Changed profile for 2 fixture(s).\n2 of 4 pixel array overrides were kept,\n"
              "and the others were deleted due to non-matching 'addr' field.");
    // An unknown profile name changes nothing: the common profile is still Strip afterwards.
    EXPECT_FALSE(o.setReference("Missing").found);
    o.updateFixtureMode();
    EXPECT_EQ(o.fixturesModeProfile()["profile_name"], "Strip");
}

TEST_F(PmFixtureOverridesTest, ParkOverridesFollowTheProfilesOwnValue) {
    auto o = make();
    o.setPark(1, "9");
    auto park = o.parkFor(1, "5");
    EXPECT_TRUE(park.overridden);
    EXPECT_EQ(park.text, "9");
    EXPECT_FALSE(park.italic);
    o.setPark(1, "5");  // the profile's own value removes the override
    o.updateFixtureMode();
    EXPECT_EQ(o.pixelOverrideCount(), 0);
    EXPECT_FALSE(o.parkFor(1, "5").overridden);
    // Removing the last pixel override leaves no empty entry behind.
    EXPECT_TRUE(o.editedFixtures()[0]->mProfileOverrides().isEmpty());

    o.setPark(2, "8");
    o.revertPixelOverride(2);
    EXPECT_FALSE(o.pixelOverrideChanged(2));
}

TEST_F(PmFixtureOverridesTest, FixturesOnTwoProfilesHaveNoCommonProfile) {
    add(fixture("Strip", "2", 1, "KiNET_PORTOUT"));
    auto o = make();
    EXPECT_TRUE(o.fixturesModeMultipleProfiles());
    // With more than one profile in use the map is empty and does not fall back to the first
    // fixture's profile.
    EXPECT_TRUE(o.fixturesModeProfile().isEmpty());
    EXPECT_EQ(o.protocol(), "KiNET_PORTOUT");
    EXPECT_TRUE(o.gather("fix_reference", PmFixtureOverrides::kReference).mixed);
}

}  // namespace

KELO_TEST_MAIN()
