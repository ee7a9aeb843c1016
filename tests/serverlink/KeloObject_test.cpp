/*
 * Exercises the model of one server: status records go in as raw bytes or structs, and accessors,
 * change counters and time-dependent states are read back. A status takes two steps, storing the
 * record and then stamping its arrival, and the second step also reports whether a major change
 * was waiting. Time comes from a variable the tests advance, so timeouts of several seconds are
 * checked without waiting. Many expectations depend on the server version in the record, because
 * the same fields are read differently, or not at all, for older servers.
 */
#include "serverlink/KeloObject.h"

#include "platform/NotificationCenter.h"
#include "serverlink/KeloObjectLink.h"
#include "serverlink/KeloProfileNameProvider.h"
#include "serverlink/ServerLinkNotifications.h"

#include "support/TestMain.h"

#include <cstring>
#include <vector>

namespace {

// Model time under the test's control.
double gNow = 800000000.0;

class KeloObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 800000000.0;
        // The clock is static and shared by all objects, so TearDown removes it again.
        KeloObject::setClock([] { return gNow; });
        // Also static. The address test installs its own function, which must not carry over into
        // the next test.
        KeloObject::setLocalAddressTest({});
    }
    void TearDown() override { KeloObject::setClock({}); }

    // Everything not named here is zero, so a test that changes one field differs from this base
    // in that field alone.
    static kle_general_stat status(int major = 4, int minor = 0, int layers = 8) {
        kle_general_stat s{};
        s.vMajor = uint8_t(major);
        s.vMinor = uint8_t(minor);
        s.layercount = uint8_t(layers);
        return s;
    }
    // Stores the record, then marks it as arrived at the current model time. A failed ASSERT
    // leaves this helper but not the calling test, and the arrival is then not stamped.
    static void file(KeloObject& k, const kle_general_stat& s) {
        ASSERT_TRUE(k.setGeneralStatus(&s, sizeof s));
        k.setGeneralStatusArrived(gNow);
    }
};

// Position and length are in 1/256 second, so 256 * 3 stands for three seconds.
short_layer_status_2 layer(uint8_t level, uint32_t posn = 0, uint32_t length = 0) {
    short_layer_status_2 l{};
    l.level = level;
    l.posn.set(posn);
    l.length.set(length);
    return l;
}

TEST_F(KeloObjectTest, WireOffsetsReachTheAccessors) {
    // Raw bytes at the documented offsets, so a layout slip shows here.
    std::vector<uint8_t> raw(456, 0);
    // Numbers of more than one byte have the high byte first: 0x00 0x01 is 1, and below 0x07 0x80
    // is 1920.
    raw[2] = 0x00, raw[3] = 0x01;                                // universe 1
    raw[4] = 17;                                                 // profile
    raw[6] = 0x07, raw[7] = 0x80, raw[8] = 0x04, raw[9] = 0x38;  // 1920 x 1080
    raw[10] = 10, raw[11] = 1, raw[12] = 2, raw[13] = 3;         // DMX source 10.1.2.3
    raw[20] = 0x01, raw[21] = 0x02, raw[22] = 0x03, raw[23] = 0x04;
    raw[25] = 3;                            // layer count
    raw[28] = 4, raw[29] = 2;               // version 4.2
    raw[30] = 200, raw[31] = 100;           // dimmers
    raw[32] = 7, raw[33] = 8, raw[34] = 9;  // groups
    // The whole byte is 253, so the count of 5 cannot be the plain value of the byte.
    raw[1] = 0xFD;                          // 5 I/O modules
    // Flex records are 24 bytes each and start at byte 40, so the third begins at 40 + 48 = 88
    // with its level. Byte 102 is the one that weighs 256 in its position.
    raw[40 + 24 * 2] = 99;                  // flex layer 2 level
    raw[40 + 24 * 2 + 14] = 0x01;           // its posn: 256 = 1 s
    // Copies ten letters without a terminator; the zeros already in the buffer end the name. The
    // field is 60 bytes long, so from 396 it reaches the record's end at 456.
    std::memcpy(raw.data() + 396, "Stage Left", 10);
    KeloObject k;
    // Needed for the values below, since several accessors answer zero or empty while the server
    // is not running.
    k.setIsRunning(true);
    ASSERT_TRUE(k.setGeneralStatus(raw.data(), raw.size()));
    k.setGeneralStatusArrived(gNow);

    EXPECT_EQ(k.valueFor(3), QVariant(1)) << "universe is read big-endian";
    EXPECT_EQ(k.generalStatusProfile(), 17);
    EXPECT_EQ(k.sizeOfScreen(0), QSize(1920, 1080));
    EXPECT_EQ(k.dmxSourceIP(), 0x0A010203u);
    EXPECT_EQ(k.rxTimeCode(), 0x01020304u);
    EXPECT_EQ(k.layerCount(), 3);
    EXPECT_TRUE(k.isVersionAtLeast(4, 2));
    EXPECT_FALSE(k.isVersionAtLeast(4, 3));
    EXPECT_EQ(k.dimmerLevelForOutput(0), 200);
    EXPECT_EQ(k.dimmerLevelForOutput(1), 100);
    EXPECT_EQ(k.groupNumberForScreen(2), 9);
    // There are three group bytes, so a fourth screen has none and reads 0.
    EXPECT_EQ(k.groupNumberForScreen(3), 0);
    EXPECT_EQ(k.numberOfIOModules(), 5);
    // A level is given as a fraction of 255, so 99 becomes 99/255; the position of 256 becomes 1.0
    // second.
    EXPECT_EQ(k.valueFor(1, 2), QVariant(99.0f / 255.0f));
    EXPECT_EQ(k.valueFor(4, 2), QVariant(1.0f));
    EXPECT_EQ(k.userDefinedName(), QString("Stage Left"));

    // No new record arrives here. The stored values are simply withheld once the server has
    // stopped.
    k.setIsRunning(false);
    EXPECT_EQ(k.sizeOfScreen(0), QSize(0, 0));
    EXPECT_EQ(k.dimmerLevelForOutput(0), 0);
    EXPECT_EQ(k.numberOfIOModules(), 0);
    EXPECT_EQ(k.profileName(), QString(""));
}

TEST_F(KeloObjectTest, ShortRecordsAndForeignLayersAreRefused) {
    KeloObject k;
    kle_general_stat s = status(4, 0, 8);
    // A record one byte short is refused whole, as is a null pointer, and neither may leave a
    // trace in the fields or the change counters.
    EXPECT_FALSE(k.setGeneralStatus(&s, sizeof s - 1));
    EXPECT_FALSE(k.setGeneralStatus(nullptr, sizeof s));
    EXPECT_EQ(k.layerCount(), 0);
    EXPECT_EQ(k.changes(), ServerChanges{});

    kle_layer_stat d{};
    d.level = 50;
    EXPECT_FALSE(k.setLayerDetailStatus(&d, sizeof d - 1, 0));
    // Layer details end before index 24, although the status slots go on to 31. A refused detail
    // must not alter the status of layer 0 either.
    EXPECT_FALSE(k.setLayerDetailStatus(&d, sizeof d, 24));
    EXPECT_FALSE(k.setLayerDetailStatus(&d, sizeof d, -1));
    EXPECT_EQ(k.layerStatus(0)->level, 0);
    EXPECT_EQ(k.layerStatus(32), nullptr);
    EXPECT_EQ(k.layerDetail(-1), nullptr);
}

// A status carries 14 layer records, and its flex number says which block they are: the first goes
// to slot 14 * flex. Filling stops at the layer count, the end of the block or the last slot,
// whichever comes first. For flex 2 with 40 layers that is slots 28 to 31. Blocks starting past
// the slots write nothing.
TEST_F(KeloObjectTest, FlexLayerBlocksLandInTheirSlotsAndNoFurther) {
    const struct {
        int flex, layers, firstFilled, lastFilled;  // filled range, -1 when none
    } cases[] = {
        {0, 8, 0, 7},     {1, 20, 14, 19}, {1, 40, 14, 27},
        {2, 40, 28, 31},  // the server claims more layers than there are slots
        {4, 255, -1, -1}, {5, 20, -1, -1}, {255, 255, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flex " << c.flex << " layers " << c.layers);
        KeloObject k;
        kle_general_stat s = status(4, 0, c.layers);
        s.flex_data = uint8_t(c.flex);
        // Levels 1 to 14 mark the records, so a slot shows which one it received. With flex 1,
        // slot 16 must hold level 16 - 14 + 1 = 3.
        for (int i = 0; i < 14; ++i) s.flex_layer_stats[i] = layer(uint8_t(i + 1));
        ASSERT_TRUE(k.setGeneralStatus(&s, sizeof s));
        for (int L = 0; L < KeloObject::kLayerSlots; ++L) {
            const bool filled = c.firstFilled >= 0 && L >= c.firstFilled && L <= c.lastFilled;
            EXPECT_EQ(k.layerStatus(L)->level, filled ? L - 14 * c.flex + 1 : 0) << "layer " << L;
        }
    }
}

TEST_F(KeloObjectTest, LayerDetailUpdatesTheLayerStatusAndChangedLayerCountClearsIt) {
    KeloObject k;
    // The count is 4 while the detail below is for layer 6: a detail is accepted for a layer
    // beyond the count.
    file(k, status(4, 0, 4));
    kle_layer_stat d{};
    d.level = 77;
    d.texlib = 3;
    d.texnum = 9;
    d.length.set(0x1000);
    d.posn.set(0x200);
    d.out_pt.set(0x900);
    std::strcpy(d.texname, "clip");
    ASSERT_TRUE(k.setLayerDetailStatus(&d, sizeof d, 6));
    // The detail's fields are copied into the short status, so both views of the layer agree
    // before the next general status comes.
    const short_layer_status_2* s = k.layerStatus(6);
    EXPECT_EQ(s->level, 77);
    EXPECT_EQ(s->media_folder, 3);
    EXPECT_EQ(s->media_file, 9);
    EXPECT_EQ(s->length.value(), 0x1000u);
    EXPECT_EQ(s->posn.value(), 0x200u);
    EXPECT_EQ(s->out_pt.value(), 0x900u);
    EXPECT_STREQ(k.layerDetail(6)->texname, "clip");

    // Layer 6 lies past the count of 4, so a repeated status neither clears nor overwrites it. At
    // 8 it falls inside the count and its old level must go.
    file(k, status(4, 0, 4));
    EXPECT_EQ(k.layerStatus(6)->level, 77) << "same layer count clears nothing";
    file(k, status(4, 0, 8));
    EXPECT_EQ(k.layerStatus(6)->level, 0) << "layers from the old count up are cleared";
}

TEST_F(KeloObjectTest, MajorFieldsBumpServerCountersAndAwaitTheNextStatus) {
    using Field = void (*)(kle_general_stat&);
    // Each case changes one field of the base status. The universe appears twice, so that a change
    // in either of its two bytes is noticed.
    const struct {
        const char* name;
        Field change;
        bool major;
    } cases[] = {
        {"universe low", [](kle_general_stat& s) { s.universe.set(1); }, true},
        {"universe high", [](kle_general_stat& s) { s.universe.set(0x100); }, true},
        {"profile", [](kle_general_stat& s) { s.profile = 16; }, true},
        {"expanded", [](kle_general_stat& s) { s.expanded = 0x22; }, true},
        {"layercount", [](kle_general_stat& s) { s.layercount = 9; }, true},
        {"portrait", [](kle_general_stat& s) { s.portrait = 1; }, true},
        {"vMajor", [](kle_general_stat& s) { s.vMajor = 5; }, true},
        {"vMinor", [](kle_general_stat& s) { s.vMinor = 1; }, true},
        {"DMX_MasterCount", [](kle_general_stat& s) { s.DMX_MasterCount = 2; }, true},
        {"dimmer1", [](kle_general_stat& s) { s.dimmer1 = 9; }, false},
        {"tc_value", [](kle_general_stat& s) { s.tc_value.set(5); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeloObject k;
        file(k, status());
        // Takes any news left from the first status, so the next arrival can report nothing but
        // the change under test.
        k.setGeneralStatusArrived(gNow);
        // The first status may itself raise counters, so the expectations compare differences and
        // not totals.
        const ServerChanges before = k.changes();
        ASSERT_EQ(before._waitingForGeneralStatus, 0);
        kle_general_stat s = status();
        c.change(s);
        ASSERT_TRUE(k.setGeneralStatus(&s, sizeof s));
        const ServerChanges after = k.changes();
        EXPECT_EQ(after.server - before.server, c.major ? 1 : 0);
        EXPECT_EQ(
            after.generalStatusMajorChangeIncrement - before.generalStatusMajorChangeIncrement,
            c.major ? 1 : 0);
        // The first arrival after a major change returns true and uses the change up; the second
        // returns false. A minor change returns false both times.
        EXPECT_EQ(k.setGeneralStatusArrived(gNow), c.major) << "news once";
        EXPECT_FALSE(k.setGeneralStatusArrived(gNow));
    }
}

TEST_F(KeloObjectTest, ArrivalTimeAndWindowAndAliasChanges) {
    KeloObject k;
    EXPECT_FALSE(k.active());
    EXPECT_EQ(k.generalStatusArrived(), 0.0);
    EXPECT_FALSE(k.active()) << "reading the arrival time changes nothing";
    // Before the first arrival every code gives an invalid QVariant, so a caller can tell an
    // unknown value from a zero.
    EXPECT_EQ(k.valueFor(1), QVariant());
    EXPECT_EQ(k.valueFor(1, 0), QVariant());

    kle_general_stat s = status(3, 5, 2);
    file(k, s);
    const int major = k.changes().generalStatusMajorChangeIncrement;
    // The window state and the alias each add one major change, which makes the difference of 2
    // below. The alias alone also raises the name counter.
    s.is_windowed = 3;
    // Fills the whole field, so reading must stop at its 60 bytes and not run on in search of a
    // terminator.
    std::memset(s.alias, 'x', sizeof s.alias);  // no terminating NUL
    file(k, s);
    EXPECT_TRUE(k.isInWindow());
    EXPECT_EQ(k.changes().generalStatusMajorChangeIncrement - major, 2);
    EXPECT_EQ(k.changes().name, 1);
    EXPECT_EQ(k.userDefinedName(), QString(60, 'x'));
    file(k, s);
    EXPECT_EQ(k.changes().name, 1) << "same alias";

    // The version falls from 3.5 to 3.4 with the alias bytes still in the record, so the version
    // alone decides that there is no name.
    s.vMinor = 4;
    file(k, s);
    EXPECT_TRUE(k.userDefinedName().isNull()) << "servers before 3.5 have no alias";
    // An arrival time of 0 means no status has been heard, which takes the object back to giving
    // invalid values.
    k.setGeneralStatusArrived(0);
    EXPECT_EQ(k.valueFor(1), QVariant());
}

TEST_F(KeloObjectTest, PreferenceUpdatesAnnouncedByTheServer) {
    KeloObject k;
    kle_general_stat s = status();
    s.prefUpdates = 3;
    file(k, s);
    EXPECT_TRUE(k.needsPrefUpdate());
    EXPECT_EQ(k.prefUpdates(), 3);

    k.setNeedsPrefUpdate(false);
    // A counter of 0 asks for no update and does not replace the 3 remembered from before.
    s.prefUpdates = 0;
    file(k, s);
    EXPECT_FALSE(k.needsPrefUpdate()) << "0 is no update";
    EXPECT_EQ(k.prefUpdates(), 3);

    k.anticipatePrefUpdates();
    gNow += 4.0;
    // Two things must hold for a change to count as our own: bit 0x40 is set, as in 0x44, and it
    // comes within five seconds of being anticipated, here after four.
    s.prefUpdates = 0x44;
    file(k, s);
    EXPECT_FALSE(k.needsPrefUpdate()) << "our own change, announced within 5 s";
    EXPECT_EQ(k.prefUpdates(), 0x44);

    // Now six seconds after the anticipation, so 0x45 asks for an update although it has bit 0x40.
    gNow += 2.0;
    s.prefUpdates = 0x45;
    file(k, s);
    EXPECT_TRUE(k.needsPrefUpdate()) << "too late to be ours";

    k.setNeedsPrefUpdate(false);
    k.anticipatePrefUpdates();
    // The time condition holds here, as no time has passed. The missing bit alone makes this count
    // as a foreign change.
    s.prefUpdates = 0x06;
    file(k, s);
    EXPECT_TRUE(k.needsPrefUpdate()) << "without bit 0x40 someone else changed it";
}

// A value sent waits for the server's counter to show it stored; a second
// one sent before the first was answered waits for its own answer, since a
// copy the server sent in between still holds the first (and would take the
// second back).
TEST_F(KeloObjectTest, ASentPreferenceWaitsForItsOwnAnswer) {
    struct Case {
        const char* name;
        int start;  // the counter when the values are sent
        int sends;
        std::vector<int> counters;   // what later statuses carry, in turn
        std::vector<bool> awaiting;  // awaiting after each
    };
    // Each send waits for one more counter step, so two sends from 0x41 wait for 0x43. The counter
    // goes from 0x7F to 0x41, passing over 0x40. Three sends from 0x7E therefore end at 0x42;
    // counting 0x40 as a step would end the wait too early, at 0x41.
    const Case cases[] = {
        {"one send, one step", 0x41, 1, {0x42}, {false}},
        {"two sends, one step then two", 0x41, 2, {0x42, 0x43}, {true, false}},
        {"two sends, both stored at once", 0x41, 2, {0x43}, {false}},
        {"three sends across the wrap", 0x7E, 3, {0x7F, 0x41, 0x42}, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeloObject k;
        kle_general_stat s = status();
        s.prefUpdates = uint8_t(c.start);
        // The object must know the server's counter before sending, since the expected answer is
        // counted on from it.
        file(k, s);
        for (int i = 0; i < c.sends; ++i) k.notePrefSent("mixes");
        EXPECT_TRUE(k.awaitingPrefAck("mixes"));
        for (size_t i = 0; i < c.counters.size(); ++i) {
            s.prefUpdates = uint8_t(c.counters[i]);
            file(k, s);
            EXPECT_EQ(k.awaitingPrefAck("mixes"), c.awaiting[i])
                << "after counter " << c.counters[i];
        }
    }
    // Unanswered, the wait ends after five seconds.
    KeloObject k;
    kle_general_stat s = status();
    s.prefUpdates = 0x41;
    file(k, s);
    k.notePrefSent("mixes");
    // No status arrives from here on, so time alone ends the wait: 4.0 seconds is still inside the
    // limit and 5.5 is past it.
    gNow += 4.0;
    EXPECT_TRUE(k.awaitingPrefAck("mixes"));
    gNow += 1.5;
    EXPECT_FALSE(k.awaitingPrefAck("mixes"));
}

TEST_F(KeloObjectTest, PreferenceTypeIncrementsFromVersion4) {
    KeloObject k;
    kle_general_stat s = status(4);
    s._pref_incr_t = 12;
    s._pref_incr = 1;
    file(k, s);
    // The same increment again is not a new change. The type's count therefore follows the values
    // 1, 1, 2 and ends at 2, not 3.
    file(k, s);
    s._pref_incr = 2;
    file(k, s);
    EXPECT_EQ(k.pref_IncrForType(12), 2u);
    s._pref_incr_t = 13;  // no such type
    s._pref_incr = 9;
    file(k, s);
    EXPECT_EQ(k.pref_IncrForType(13), 0u);

    // A 3.6 server's record holds the same two fields, but they are not read before version 4.
    KeloObject old;
    s = status(3, 6);
    s._pref_incr_t = 1;
    s._pref_incr = 1;
    file(old, s);
    EXPECT_EQ(old.pref_IncrForType(1), 0u);
}

TEST_F(KeloObjectTest, BackupAndMasterCountByVersion) {
    // In version 3.6 the flags carry both answers: 0x0B is the backup bit 0x08 plus a count of 3,
    // and a count of 0 reads as 1. Version 3.5 ignores the flags. From 4.0 the backup bit is 0x80
    // and the count has its own field, where 0 stays 0.
    const struct {
        int major, minor, flags, masters;
        bool backup;
        int count;
    } cases[] = {
        {3, 6, 0x0B, 0, true, 3}, {3, 6, 0x08, 0, true, 1},  {3, 5, 0x0B, 0, false, 1},
        {4, 0, 0x80, 5, true, 5}, {4, 0, 0x0F, 0, false, 0}, {5, 1, 0x80, 32, true, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " flags " << c.flags);
        KeloObject k;
        kle_general_stat s = status(c.major, c.minor);
        s.flags = uint8_t(c.flags);
        s.DMX_MasterCount = uint8_t(c.masters);
        file(k, s);
        EXPECT_EQ(k.isBackup(), c.backup);
        EXPECT_EQ(k.DMX_MasterCount(), c.count);
    }
}

TEST_F(KeloObjectTest, VariantNamesAndProfileNames) {
    KeloObject k;
    EXPECT_EQ(k.keloVariant(), QString("Kelo")) << "before any status";
    const struct {
        int expanded;
        const char* variant;
    } cases[] = {{0xA2, "Kelo Heron"},
                 {0xAA, "Kelo Heron"},
                 {0x22, "Kelo Falcon"},
                 {0xB2, "Kelo Wren"},
                 {0x12, "Kelo"}};
    // The object is reused, so each status must replace the variant derived from the one before. A
    // code without a name of its own, such as 0x12, falls back to plain Kelo.
    for (const auto& c : cases) {
        kle_general_stat s = status();
        s.expanded = uint8_t(c.expanded);
        file(k, s);
        EXPECT_EQ(k.keloVariant(), QString(c.variant)) << c.expanded;
    }
    // A product name, once set, takes precedence over the variant derived from the status.
    k.setProductName("Kelo Development");
    EXPECT_EQ(k.keloVariant(), QString("Kelo Development"));

    // The profile name is empty while the server is not running, which would hide the Unknown
    // expected next.
    k.setIsRunning(true);
    EXPECT_EQ(k.profileName(), QString("Unknown")) << "no name service installed";
    struct Names : KeloProfileNameProvider {
        QString profileName(int p) override { return QString("P%1").arg(p); }
    } names;
    KeloProfileNameProvider::install(&names);
    kle_general_stat s = status();
    s.profile = 19;
    file(k, s);
    EXPECT_EQ(k.profileName(), QString("P19"));
    // The provider is a local object and the registration is static, so it is withdrawn before the
    // object goes out of scope.
    KeloProfileNameProvider::install(nullptr);
}

TEST_F(KeloObjectTest, LayerValuesByCode) {
    KeloObject k;
    kle_general_stat s = status(4, 0, 2);
    // Uses the last of two layers, so the index is tested at its upper limit. Level 255 becomes
    // 1.0, and times are divided by 256: an in point of 128 is 0.5 seconds.
    s.flex_layer_stats[1] = layer(255, 256 * 3, 256 * 10);
    s.flex_layer_stats[1].media_folder = 4;
    s.flex_layer_stats[1].media_file = 5;
    s.flex_layer_stats[1].in_pt.set(128);
    s.flex_layer_stats[1].out_pt.set(256 * 9);
    file(k, s);
    EXPECT_EQ(k.valueFor(1, 1), QVariant(1.0f));
    EXPECT_EQ(k.valueFor(2, 1), QVariant(4));
    EXPECT_EQ(k.valueFor(3, 1), QVariant(5));
    EXPECT_EQ(k.valueFor(4, 1), QVariant(3.0f)) << "4 is the position";
    EXPECT_EQ(k.valueFor(5, 1), QVariant(10.0f)) << "5 is the length";
    EXPECT_EQ(k.valueFor(6, 1), QVariant(0.5f));
    EXPECT_EQ(k.valueFor(7, 1), QVariant(9.0f));
    EXPECT_EQ(k.valueFor(8, 1), QVariant());
    EXPECT_EQ(k.valueFor(0, 1), QVariant());
    // Slot 2 exists in memory, but the server reports two layers, so the reported count is the
    // limit here.
    EXPECT_EQ(k.valueFor(1, 2), QVariant()) << "beyond the layer count";
    EXPECT_EQ(k.valueFor(1, -1), QVariant());
    EXPECT_EQ(k.valueFor(2), QVariant(0));
    // Without a layer the codes are a separate set: 4 means nothing for the server itself, though
    // for a layer it is the position.
    EXPECT_EQ(k.valueFor(4), QVariant());
}

TEST_F(KeloObjectTest, AddressChangesAndTheDuplicateNameWarning) {
    KeloObject::setLocalAddressTest([](uint32_t a) { return a == 0xC0A80005; });
    KeloObject k;
    const uint32_t a = 0x0A000001, b = 0x0A000002;
    k.setAddress(a, a);
    EXPECT_EQ(k.changes().address, 1);
    EXPECT_EQ(k.addressString(), QString("10.0.0.1"));
    // The first argument is the address worked with and the second the real one. A new real
    // address is stored without counting as an address change.
    k.setAddress(a, b);
    EXPECT_EQ(k.changes().address, 1) << "same working address";
    EXPECT_EQ(k.realEthernetAddress(), b);

    k.setAddress(0xC0A80005, 0);
    EXPECT_EQ(k.changes().address, 3) << "new address, and it is local but isLocalIP is not";
    // A long pause, so the first flip below is not counted as a quick one after the changes above.
    gNow += 10.0;

    // Flipping between two addresses every second: the 12th flip is the 11th
    // counted one (the first has nothing to be quick after). The warning
    // counts while the last flip is under 5 s old.
    for (int i = 0; i < 11; ++i) {
        // Half a second before and after each flip spaces the flips one second apart and reads the
        // warning while the last flip is still fresh.
        gNow += 0.5;
        k.setAddress(i % 2 ? a : b, 0);
        gNow += 0.5;
        EXPECT_TRUE(k.addressChangeWarning().isNull()) << i;
    }
    gNow += 1.0;
    // This is the twelfth flip, 1.5 seconds after the eleventh and so still quick. The warning
    // then names the previous address first and the current one second.
    k.setAddress(a, 0);
    gNow += 0.5;
    EXPECT_EQ(k.addressChangeWarning(),
              QString("Warning: Do 2 Keloes have same Name?\nCheck Mac System Preferences -> "
                      "Sharing.\n(2 IP addr 10.0.0.2 & 10.0.0.1)"));
    gNow += 5.0;
    EXPECT_TRUE(k.addressChangeWarning().isNull()) << "a 5 s pause resets the count";
    gNow += 1.0;
    // The pause has cleared the count, so one more flip starts from the beginning instead of
    // bringing the warning back.
    k.setAddress(b, 0);
    EXPECT_TRUE(k.addressChangeWarning().isNull());

    k.setAddress(0, 0);
    EXPECT_EQ(k.addressString(), QString(""));
}

TEST_F(KeloObjectTest, InterfaceBookkeeping) {
    KeloObject k;
    // The result is a sum of change bits, here 64 + 1; 0 means that nothing changed.
    EXPECT_EQ(k.updateEthIfNames("eth0"), 65);
    EXPECT_EQ(k.ethIfName(), QString("eth0"));
    EXPECT_EQ(k.changes().network, 2) << "from no name, and the new interface set";
    EXPECT_EQ(k.updateEthIfNames("eth0"), 0);
    EXPECT_EQ(k.multipleInterfaces(), 0.0);

    gNow += 1.0;
    EXPECT_EQ(k.updateEthIfNames("eth1"), 65);
    // Holds the time at which a second interface was first heard, or 0 while there is one at most.
    // Hearing eth0 again below must not move it.
    EXPECT_EQ(k.multipleInterfaces(), gNow);
    const double since = gNow;
    gNow += 1.0;
    EXPECT_EQ(k.updateEthIfNames("eth0"), 0) << "both heard lately";
    EXPECT_EQ(k.multipleInterfaces(), since);

    // Now eth1 was last heard 4.5 seconds ago and is dropped. That is a change again, and with one
    // name left the time goes back to 0.
    gNow += 3.5;
    EXPECT_EQ(k.updateEthIfNames("eth0"), 65) << "eth1 went stale";
    EXPECT_EQ(k.ethIfNames().keys(), QStringList{"eth0"});
    EXPECT_EQ(k.multipleInterfaces(), 0.0);

    const int network = k.changes().network;
    // A null name forgets all interfaces, and that counts as a network change too.
    k.updateEthIfNames(QString());
    EXPECT_TRUE(k.ethIfNames().isEmpty());
    EXPECT_GT(k.changes().network, network);
}

TEST_F(KeloObjectTest, QuarantineAndSubnetMask) {
    KeloObject k;
    // Returns the server change bit, 16, when the state turns, and 0 when it is set to what it
    // already was.
    EXPECT_EQ(k.updateQuarantineState(true), 16);
    EXPECT_EQ(k.updateQuarantineState(true), 0);
    EXPECT_EQ(k.changes().server, 1);
    k.setOtherSideSubnetMask(0xFFFFFF00);
    // Setting the same mask twice counts once: with the quarantine change before it, both counters
    // stand at 2.
    k.setOtherSideSubnetMask(0xFFFFFF00);
    EXPECT_EQ(k.changes().server, 2);
    EXPECT_EQ(k.changes().generalStatusMajorChangeIncrement, 2);
    EXPECT_EQ(k.otherSideSubnetMask(), 0xFFFFFF00u);
}

TEST_F(KeloObjectTest, DescriptionAndDestinations) {
    KeloObject k;
    k.setName("Kelo on Stage");
    k.setAddress(0x7F000001, 0);
    k.setTcpPort(4811);
    EXPECT_EQ(k.description(), QString("KeloObject:[N] IP:7f000001 TCP:4811 (Idle) Kelo on Stage"));
    EXPECT_EQ(k.collectionID(), -1);

    struct Dest : KeloDestination {
        explicit Dest(int t) : t_(t) {}
        int tag() const override { return t_; }
        int t_;
    };
    auto d1 = std::make_shared<Dest>(1);
    auto d2 = std::make_shared<Dest>(2);
    // Has the same tag as d2 but is a different object, which shows that duplicates are judged by
    // pointer and not by tag.
    auto d2b = std::make_shared<Dest>(2);
    k.addDestination(d1);
    k.addDestination(d2);
    k.addDestination(d2b);
    k.addDestination(d1);
    EXPECT_EQ(k.destinations().size(), 3u) << "added once each, by identity";
    EXPECT_EQ(k.destinationWithTag(2), d2) << "the first with the tag";
    EXPECT_EQ(k.destinationWithTag(3), nullptr);
    // With d2 gone, the search by tag moves on to the next match in the order added, which is d2b.
    k.removeDestination(d2);
    EXPECT_EQ(k.destinationWithTag(2), d2b);
    k.removeAllDestinations();
    EXPECT_TRUE(k.destinations().empty());
}

TEST(ServerChangesTest, OnlyStructuralChangesAwaitAStatus) {
    for (int bit = 1; bit <= 128; bit <<= 1) {
        ServerChanges c;
        c.Increment(bit);
        // 0xD3 is 128 + 64 + 16 + 2 + 1, so the bits 4, 8 and 32 change their counters without
        // waiting for a status.
        EXPECT_EQ(c._waitingForGeneralStatus, (bit & 0xD3) ? 1 : 0) << bit;
    }
    ServerChanges c;
    // With all eight bits set in one call, each of the eight counters must rise by exactly one.
    c.Increment(0xFF);
    EXPECT_EQ(c.address + c.state + c.image + c.prefsDict + c.server +
                  c.generalStatusMajorChangeIncrement + c.network + c.name,
              8);
}

// Asking for faster feedback the first time tells the operator, once, as
// an event for the window layer; the model itself shows nothing.
TEST(KeloObjectFeedback, SpeedupNoticeIsPostedOnceAsAnEvent) {
    std::vector<QVariantMap> notices;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kKeloFeedbackSpeedupNoticeNotification, nullptr,
        [&](const Notification& n) { notices.push_back(n.userInfo); });
    // The setting is static and the notice comes at the first switch to on. A test that turned it
    // on earlier in the same process would use the notice up.
    KeloObject::setFeedbackSpeedup(true);
    EXPECT_TRUE(KeloObject::isFeedbackSpeedup());
    KeloObject::setFeedbackSpeedup(false);
    // Switching on a second time must stay silent, which is why one notice is expected below. The
    // setting is then left off for other tests.
    KeloObject::setFeedbackSpeedup(true);
    KeloObject::setFeedbackSpeedup(false);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].value("title"), "Live Image Feedback");
    EXPECT_TRUE(notices[0].value("message").toString().startsWith("Requesting 30 FPS"));
    EXPECT_EQ(notices[0].value("button"), "OK");
}

// A server object asks its link to send; without one it sends nothing.
TEST(KeloObjectLinkTest, RequestsGoThroughTheGivenLink) {
    // Writes each request down as text, so one list shows which calls reached the link and in what
    // order. It is declared before the server object that points to it and so outlives it.
    struct Recorder : KeloObjectLink {
        QStringList calls;
        void getPrefValue(const QString& key, KeloObject*) override { calls << "get " + key; }
        void setKeloCollectionID(int id, KeloObject*) override {
            calls << QString("collection %1").arg(id);
        }
        void sendContentEditorMessage(KeloObject*, const QString& text, bool set) override {
            calls << QString(set ? "set " : "query ") + text;
        }
    } recorder;
    KeloObject k;
    // These two requests have no link and are dropped, not kept for later: the recorded calls
    // begin with collection 4.
    k.setKeloCollectionID(3);
    k.sendContentEditorMessage("x", false);
    k.setLink(&recorder);
    k.setKeloCollectionID(4);
    k.sendContentEditorMessage("y", true);
    k.setPrefsDict({{"speed", QVariantMap{{"_value", "1"}}}});
    // Starting to poll a preference asks for its value at once, which gives the last recorded
    // call.
    k.addPolledPref("speed", nullptr, 0);
    EXPECT_EQ(recorder.calls, QStringList({"collection 4", "set y", "get speed"}));
}

}  // namespace

KELO_TEST_MAIN_CORE()
