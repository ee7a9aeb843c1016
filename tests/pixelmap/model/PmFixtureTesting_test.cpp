// Fixture testing: the payloads byte by byte, and the testing tick, solo
// stepping and auto-place commands over the real server link on loopback to
// a simulated server that reads them from the wire.

#include "pixelmap/model/PmFixtureTesting.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapSimServer.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace pmtest;

namespace {

// The digits run 00, 11, 22 and so on up to FF, so a byte out of order in a payload shows at once;
// the payloads carry them in the order in which the text reads.
const QUuid kUuid = QUuid::fromString(QStringLiteral("00112233-4455-6677-8899-AABBCCDDEEFF"));

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The header is 32 bytes: context (4), uuid (16), fixture count (2), solo position (2), highlight
// (4) and lowlight (4). One 4-byte index per fixture follows, and every number is big-endian, so
// index 0x01000002 goes out as 01 00 00 02.
TEST(TestingPayload, LayoutByteByByte) {
    PmTestingPayload builder;
    PmTestingPayload::Colours colours;
    const uint8_t hi[4] = {10, 20, 30, 40}, lo[4] = {1, 2, 3, 4};
    std::copy(hi, hi + 4, colours.highlight);
    std::copy(lo, lo + 4, colours.lowlight);
    const uint32_t indices[] = {5, 0x01000002};
    EXPECT_EQ(builder.testing(0x01020304, kUuid, indices, 1, colours).toByteArray(),
              hex("01020304" "00112233445566778899aabbccddeeff" "0002" "0001" "0a141e28" "01020304"
                  "00000005" "01000002"));
    // A scan takes no colours from its caller: the highlight is ff in all four bytes, the lowlight
    // 00 00 00 ff. No solo goes out as position 7fff.
    EXPECT_EQ(builder.scanTesting(7, kUuid, indices, PmTestingPayload::kNoSolo).toByteArray(),
              hex("00000007" "00112233445566778899aabbccddeeff" "0002" "7fff" "ffffffff" "000000ff"
                  "00000005" "01000002"));
    // A blackout is 8 bytes with no uuid: the context, the flag as a 16-bit 1 or 0, then two zero
    // bytes.
    EXPECT_EQ(builder.blackout(0xA0B0C0D0, true).toByteArray(), hex("a0b0c0d000010000"));
    EXPECT_EQ(builder.blackout(9, false).toByteArray(), hex("0000000900000000"));

    struct Level {
        float master;
        uint8_t byte;
    };
    // The master is held to 0..1 and scaled to a byte by cutting, not rounding: 0.5 * 255 = 127.5
    // gives 127. NaN counts as 0.
    for (const Level& c : {Level{1.7f, 255}, {0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {-2.0f, 0},
                           {std::nanf(""), 0}}) {
        // Offset 24 is past context, uuid, count and position (4 + 16 + 2 + 2), so the 8 bytes are
        // highlight and lowlight. The master scales the first three highlight bytes; the fourth
        // stays 255.
        const QByteArray p = builder.autoPlaceScan(3, kUuid, indices, 1, c.master).toByteArray();
        const char expected[] = {char(c.byte), char(c.byte), char(c.byte), char(255), 0, 0, 0, char(255)};
        EXPECT_EQ(p.mid(24, 8), QByteArray(expected, 8)) << c.master;
    }
}

// The two builders treat a list that is too long differently: testing() refuses it and leaves a
// bare header, while autoPlaceScan() keeps the first 16300 fixtures.
TEST(TestingPayload, LimitsOfSixteenThousandThreeHundred) {
    PmTestingPayload builder;
    std::vector<uint32_t> many(PmTestingPayload::kMaxFixtures);
    for (size_t i = 0; i < many.size(); ++i) many[i] = uint32_t(i);
    // The result is a QByteArrayView, which owns no bytes, so it is checked to the end before the
    // builder is called again.
    const QByteArrayView full = builder.testing(1, kUuid, many, 0, {});
    EXPECT_EQ(full.size(), 32 + 4 * 16300);
    // Bytes 20 and 21 hold the count, right after context and uuid. The last index is 16299, which
    // is 3fab in hex.
    EXPECT_EQ(uint8_t(full[20]) << 8 | uint8_t(full[21]), 16300);
    EXPECT_EQ(full.last(4).toByteArray(), hex("00003fab"));
    many.push_back(16300);
    EXPECT_EQ(builder.testing(1, kUuid, many, 0, {}).size(), 32) << "refused: header with n = 0";
    EXPECT_EQ(builder.autoPlaceScan(1, kUuid, many, 0, 1).size(), 32 + 4 * 16300) << "cut";
}

// Braces and lower case are accepted. Empty, short or overlong text is refused, and so is the
// all-zero uuid, although its form is right.
TEST(TestingPayload, OnlyAWellFormedUuidIsSent) {
    EXPECT_EQ(PmFixtureTesting::documentUuid("00112233-4455-6677-8899-AABBCCDDEEFF"), kUuid);
    EXPECT_EQ(PmFixtureTesting::documentUuid("{00112233-4455-6677-8899-aabbccddeeff}"), kUuid);
    for (const char* bad : {"", "not-a-uuid", "00112233-4455-6677-8899", "00000000-0000-0000-0000-000000000000",
                            "00112233-4455-6677-8899-AABBCCDDEEFFXX"})
        EXPECT_FALSE(PmFixtureTesting::documentUuid(bad)) << bad;
}

// Stands in for the editor around the tester: it answers from plain fields that a test sets
// beforehand, and records what the tester asks for. The clock is in seconds and moves only when a
// test moves it, so a long absence takes no real time.
struct TestingHost : PmFixtureTestingDelegate {
    QString sessionKelo() override { return session; }
    bool isEditorVisible() override { return visible; }
    void saveDocument() override { ++saves; }
    QList<int> patchListSelection() override { return selection; }
    void selectAllPatchListRows() override { ++selectAll; }
    void setSoloRows(const QList<int>& rows, int flash) override {
        soloRows = rows;
        flashRow = flash;
    }
    double now() override { return clock; }
    QString session;
    bool visible = true;
    int saves = 0;
    int selectAll = 0;
    QList<int> selection;
    QList<int> soloRows;
    int flashRow = -1;
    double clock = 1000;
};

// Each test gets a document on disk, a simulated server with a live link, and a tester joined to
// both. Member order matters: path is built from dir, and tester comes last so that it is
// destroyed before the host, model and server it was given.
class FixtureTesting : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        server.start(60000, 0x7F090001, "Kelo Pixels");
        // A fatal failure inside start() only leaves start(), so without this check the lines
        // below would use a server that never came up.
        if (HasFatalFailure()) return;
        link = server.link.get();
        sim = server.sim.get();
        // Context 7 holds three fixtures, context 9 two.
        QVariantMap doc = document(
            {context(qint64(7), {fixture("Bar3", qint64(0), 1), fixture("Bar3", qint64(0), 10),
                                 fixture("Bar3", qint64(0), 19)}),
             context(qint64(9), {fixture("Bar3", qint64(1), 1), fixture("Bar3", qint64(1), 10)})});
        doc["uuid"] = kUuid.toString(QUuid::WithoutBraces);
        writeDoc(doc);
        ASSERT_EQ(model.openPixelMap(path), "");
        ASSERT_EQ(model.fixList().size(), 5u);
        // Number 0 selects no context; contexts count from 1, so number 2 is the one with id 9.
        model.selectContextNum(0);
        // The name has to match the one the server was started with, otherwise nothing is sent.
        host.session = "Kelo Pixels";
        tester = std::make_unique<PmFixtureTesting>(model, link, &host);
    }
    void writeDoc(const QVariantMap& doc) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    // Waits until the server has read at least that many commands or the time is up, then returns
    // what is there. To show that nothing more comes, ask for one more than expected with a short
    // wait and check the count.
    std::deque<SimPixelMapping::Command> commands(size_t atLeast, int waitMs = 2000) {
        std::deque<SimPixelMapping::Command> out;
        processUntil(
            [&] {
                sim->withPixelMapping(0, [&](SimPixelMapping& p) { out = p.commands(); });
                return out.size() >= atLeast;
            },
            waitMs);
        return out;
    }
    void clear() {
        sim->withPixelMapping(0, [](SimPixelMapping& p) { p.clearCommands(); });
    }
    // Runs `n` timer ticks.
    void tick(int n) {
        for (int i = 0; i < n; ++i) tester->testing();
    }

    QTemporaryDir dir;
    QString path = dir.filePath("001.Test.pmap");
    SimServer server;
    KlE_Control_Status* link = nullptr;
    KeloServerSim* sim = nullptr;
    PixelMapModel model;
    TestingHost host;
    std::unique_ptr<PmFixtureTesting> tester;
};

TEST_F(FixtureTesting, SelectionAcrossContextsSendsTheFirstFixturesContextOnly) {
    PmFixtureTesting& t = *tester;
    // Rows 1, 2 of context 7 and 3 of context 9: with no context selected,
    // the first fixture's context decides.
    t.sendTestingCommand(PmFixtureTesting::kCmdTesting, {1, 2, 3}, 1);
    const auto got = commands(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 234u);
    const auto p = SimPixelMapping::readFixturePayload(got[0].payload);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->context, 7u);
    EXPECT_EQ(p->uuid, kUuid.toRfc4122());
    // The numbers sent are positions within the context, not list rows. Row 3 belongs to context 9
    // and is dropped.
    EXPECT_EQ(p->fixtures, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(p->position, 1);
    EXPECT_EQ(p->highlight[0], 255);
    EXPECT_EQ(p->lowlight[3], 255);
    // Solo position 1 is row 2: it alone is green.
    EXPECT_TRUE(model.fixList()[2]->isSoloed());
    EXPECT_NE(model.fixList()[2]->testingSoloGreen(), 0);
    EXPECT_EQ(model.fixList()[1]->testingSoloGreen(), 0);

    // A selected context decides; one fixture is always the solo.
    model.selectContextNum(2);
    // Raising the cookie ends the solo marks of the first command, so they cannot pass for marks
    // of the second.
    PmFixture::incrementTestingSoloCookie();
    // Row 0 lies in context 7 and is dropped. Row 4 is the second fixture of context 9, so index 1
    // goes out alone and becomes the solo although kNoSolo was asked for.
    t.sendTestingCommand(PmFixtureTesting::kCmdTesting, {0, 4}, PmTestingPayload::kNoSolo);
    const auto second = commands(2);
    ASSERT_EQ(second.size(), 2u);
    const auto q = SimPixelMapping::readFixturePayload(second[1].payload);
    EXPECT_EQ(q->context, 9u);
    EXPECT_EQ(q->fixtures, (std::vector<uint32_t>{1}));
    EXPECT_NE(model.fixList()[4]->testingSoloGreen(), 0);

    // Refusals: a row past the list, no session, command 0.
    clear();
    t.sendTestingCommand(PmFixtureTesting::kCmdTesting, {5}, 0);
    t.sendTestingCommand(0, {0}, 0);
    host.session = "Kelo Nobody";
    t.sendTestingCommand(PmFixtureTesting::kCmdTesting, {0}, 0);
    EXPECT_TRUE(commands(1, 400).empty());
}

// Both senders need a valid document uuid and ask the host to save when there is none: two bad
// texts times two senders make four saves.
TEST_F(FixtureTesting, MissingOrMalformedUuidSavesInsteadOfSending) {
    PmFixtureTesting& t = *tester;
    for (const char* text : {"", "garbage"}) {
        model.pixelMapFile().dict()["uuid"] = QString(text);
        t.sendTestingCommand(PmFixtureTesting::kCmdTesting, {0}, 0);
        t.sendAutoPlaceScanCommand(235, {model.fixList()[0]}, model.fixList()[0], 1);
    }
    EXPECT_EQ(host.saves, 4);
    EXPECT_TRUE(commands(1, 400).empty());
}

TEST_F(FixtureTesting, TickSendsOnceASecondStopsAfterThirtySecondsAwayThenTwoEmptyCommands) {
    PmFixtureTesting& t = *tester;
    host.selection = {0, 1};
    t.onTestButton(true);
    EXPECT_EQ(commands(1).size(), 1u) << "the button sends at once";
    // Ten ticks make a second: nine send nothing more, and the tenth sends the second command.
    tick(9);
    EXPECT_EQ(commands(2, 300).size(), 1u);
    tick(1);
    EXPECT_EQ(commands(2).size(), 2u);
    EXPECT_EQ(host.soloRows, (QList<int>{0, 1}));

    // Away from the tab: pings stop; 30 s later testing ends.
    host.visible = false;
    clear();
    // Each turn is one second for both the clock and the ticks, so 31 turns go just past the 30
    // second limit.
    for (int second = 0; second < 31; ++second) {
        host.clock += 1;
        tick(10);
    }
    EXPECT_FALSE(t.isTesting());
    EXPECT_TRUE(host.soloRows.isEmpty());
    // Fewer than 33 may arrive; the wait then lasts its full two seconds and returns those that
    // did. The five ticks that follow must add exactly two commands, both without fixtures.
    const auto after = commands(33);
    ASSERT_GE(after.size(), 3u);
    tick(5);
    const auto all = commands(after.size() + 2);
    ASSERT_EQ(all.size(), after.size() + 2);
    for (size_t i = all.size() - 2; i < all.size(); ++i)
        EXPECT_EQ(SimPixelMapping::readFixturePayload(all[i].payload)->fixtures.size(), 0u);
    bool ended = false;
    sim->withPixelMapping(0, [&](SimPixelMapping& p) { ended = !p.testDisplay(); });
    EXPECT_TRUE(ended) << "the empty list ends the server's test display";
}

TEST_F(FixtureTesting, NextAndPreviousStepTheSolo) {
    PmFixtureTesting& t = *tester;
    t.onNext();
    EXPECT_EQ(host.selectAll, 1) << "nothing tested yet: the whole list is selected";
    host.selection = {1, 3};
    t.onTestButton(true);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        t.onNext();
        seen.push_back(t.fixtureSolo());
        // fixtureSolo() is a position in the selection while the flash is a list row: with {1, 3}
        // selected, position 1 flashes row 3.
        EXPECT_EQ(host.flashRow, host.selection[t.fixtureSolo()]);
    }
    // The first step lands on position 0, and stepping wraps at both ends.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
    t.onPrevious();
    EXPECT_EQ(t.fixtureSolo(), 1);
    t.onPrevious();
    EXPECT_EQ(t.fixtureSolo(), 0);
    // Each step sent at once, with its solo.
    const auto got = commands(6);
    // One command from the button, three from the steps forward and two from the steps back make
    // six.
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(SimPixelMapping::readFixturePayload(got.back().payload)->position, 0);
}

TEST_F(FixtureTesting, AutoPlaceLightsAndBlackout) {
    PmFixtureTesting& t = *tester;
    const auto& list = model.fixList();
    // The first fixture, row 2, decides on context 7, so row 3 is dropped. The order given is
    // kept, {2, 0}, which puts the solo list[0] at position 1.
    t.sendAutoPlaceScanCommand(236, {list[2], list[0], list[3]}, list[0], 0.5f);
    // Command 237 carries the short blackout form instead of a fixture list: context 9, taken from
    // row 3, and flag 1. No solo fixture is needed.
    t.sendAutoPlaceScanCommand(237, {list[3]}, nullptr, 1);
    const auto got = commands(2);
    ASSERT_EQ(got.size(), 2u);
    const auto p = SimPixelMapping::readFixturePayload(got[0].payload);
    EXPECT_EQ(p->context, 7u);
    EXPECT_EQ(p->fixtures, (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(p->position, 1);
    EXPECT_EQ(p->highlight[0], 127);
    EXPECT_EQ(got[1].payload, hex("0000000900010000"));
    sim->withPixelMapping(0, [](SimPixelMapping& s) {
        EXPECT_TRUE(s.autoPlaceLastPixel());
        EXPECT_EQ(s.blackedOut(), (std::set<uint32_t>{SimPixelMapping::kAllContexts}));
        EXPECT_EQ(s.refused(), 0);
    });
    t.sendAutoPlaceBlackoutCommand(238, 9, true);
    t.sendAutoPlaceBlackoutCommand(234, 9, true);  // not a blackout command: nothing
    // Called for its wait alone: the simulator has to read command 238 before its state is
    // checked.
    commands(3);
    sim->withPixelMapping(0, [](SimPixelMapping& s) {
        EXPECT_EQ(s.commands().size(), 3u);
        EXPECT_TRUE(s.blackedOut().empty());
    });
}

}  // namespace

KELO_TEST_MAIN_CORE()
