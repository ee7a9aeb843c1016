// The preference list end to end: its edits, fetches and copies go through
// the real network singleton over loopback to simulated servers, and what the
// servers receive is read byte by byte. Runs only inside a loopback-only
// network namespace (the test suite's).

#include "app/KeloRemoteNotificationRoute.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListDelegate.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <chrono>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Each test calls start(), which brings up two servers, waits until the link holds their
// preferences and points the list at the left one. Edits, fetches and copies then run from the
// list through the route and the link to the simulator. commands() picks the preference datagrams
// out of what a server took, and awaitCommands() gathers them over time. Taking them empties the
// server's record, so each check sees only what came since the last one, and a test must finish
// one step's checks before it starts the next.
constexpr int kSetPref = 20;
constexpr int kGetPref = 18;
// The op is byte 11 of these 16, so a datagram at least this long can be read for its op and cut
// for its body.
constexpr int kHeader = 16;

// The extras go in first, so the type and value given here win over entries of the same name.
QVariantMap roadEntry(const char* type, const QVariant& value, const QVariantMap& extra = {}) {
    QVariantMap e = extra;
    e.insert("_type", type);
    e.insert("_value", value);
    return e;
}

// The tests push against these limits: 11 is above the 10 of maxLayers, 1.5 above the 1 of gain,
// and the patch offset of 2 turns universe 32767 into 32765.
QVariantMap editablePrefs() {
    return {
        {"maxLayers", roadEntry("int", "4", {{"_rng", "{1, 10}"}, {"_group", "Core"}})},
        {"gain", roadEntry("float", "0.5", {{"_rng", "{0, 1}"}, {"_group", "Core"}})},
        {"DMX_Univ", roadEntry("int", "100",
                           {{"_rng", "{0, 63999}"},
                            {"_patchBlueprintsMaxUniverseOffset", "2"},
                            {"_group", "Patch"}})},
        {"DMX_Protocol", roadEntry("int", "0", {{"_rng", "{0, 1}"}, {"_group", "Patch"}})},
        {"outputNames",
         roadEntry("s_array", QVariantList{"Output 1", "Output 2"}, {{"_group", "Output"}})},
        {"cue", roadEntry("dict", QVariantMap{{"fade", "2"}}, {{"_group", "Playback"}})},
    };
}

// A key and value as the server reads them: two NUL-ended texts.
QByteArray body(const char* key, const char* value) {
    // The NULs are appended by hand because a QByteArray made from a C string leaves its
    // terminator out. For "gain" and "0.25" this gives 4 + 1 + 4 + 1 = 10 bytes.
    return QByteArray(key) + '\0' + QByteArray(value) + '\0';
}

// Collects the texts of the left list's warnings in the order shown. The comparison's right side
// reports through its own lastWarning() instead.
struct Warnings : KlRemoteControlListDelegate {
    void showWarning(const QString&, const QString& text) override { shown << text; }
    QStringList shown;
};

// One datagram the server took on its preference port: op and the NUL-ended
// texts after the header.
struct Command {
    int op = -1;
    QByteArray body;
};

class PreferenceEditRoad : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(50000 + 3 * line));
        prefsPort_ = options.prefsPort;
        link = std::make_unique<KlE_Control_Status>(options);
        // The program's route of the list's notifications to the link.
        route = std::make_unique<KeloRemoteNotificationRoute>(*link);
        const KeloServerSim::Network network = simNetworkFor(options);
        sim = std::make_unique<KeloServerSim>(network);
        base_ = 0x7F060001 + (uint32_t(line) << 8);  // 127.6.x.1
    }

    void TearDown() override {
        // The list holds a plain pointer to the link and the route was built on a reference to it,
        // so both must go before the link does.
        list.reset();
        sim.reset();
        route.reset();
        link.reset();
    }

    // Starts servers "Kelo Left" and "Kelo Right" and shows the left one.
    void start(int rightMinor = 2, const QVariantMap& rightExtra = {}) {
        KeloServerSim::Config left;
        left.name = "Kelo Left";
        left.address = base_;
        left.preferences = editablePrefs();
        KeloServerSim::Config right = left;
        right.name = "Kelo Right";
        right.address = base_ + 1;
        right.vMinor = rightMinor;
        // An extra with a known key replaces the whole entry copied from the left, while a new key
        // is added, so the two servers differ only where a test asks for it.
        for (auto it = rightExtra.begin(); it != rightExtra.end(); ++it)
            right.preferences.insert(it.key(), *it);
        // The order fixes the indices used everywhere below: 0 is the left server, 1 the right.
        sim->addServer(left);
        sim->addServer(right);
        ASSERT_TRUE(sim->start());
        for (const char* name : {"Kelo Left", "Kelo Right"}) {
            ASSERT_TRUE(processUntil([&] { return link->keloObjectForName(name); }, 3000)) << name;
            KeloObject* kelo = link->addKeloForName(name);
            ASSERT_TRUE(processUntil(
                [&] {
                    // The version is waited for as well as the dictionary, because a comparison
                    // also checks the versions of both servers.
                    int major = 0;
                    kelo->getVMajor(&major, nullptr);
                    return kelo->hasPrefsDict() && !kelo->needsPrefUpdate() && major == 4;
                },
                4000))
                << name;
        }
        list = std::make_unique<KlRemoteControlList>(link.get());
        list->setDelegate(&warnings);
        list->setWindowVisible(true);
        list->setFixtureName("Kelo Left");
        list->update();
        ASSERT_FALSE(list->cannotCompareOrEdit()) << qPrintable(list->serverStatus());
        ASSERT_NE(list->dictionary(), nullptr);
        // Drops what the servers received while connecting, so that the tests count from nothing.
        for (int i = 0; i < 2; ++i) sim->takeReceived(i);
    }

    // Preference commands (not the link's polling) a server received, read
    // from the datagram by hand.
    std::vector<Command> commands(int server) {
        std::vector<Command> found;
        for (const auto& r : sim->takeReceived(server)) {
            if (r.port != prefsPort_ || r.bytes.size() < kHeader) continue;
            // The cast keeps a byte above 127 from turning negative where char is signed.
            const int op = uint8_t(r.bytes[11]);
            if (op == kSetPref || op == kGetPref) found.push_back({op, r.bytes.mid(kHeader)});
        }
        return found;
    }

    // Waits until `count` commands arrived, then a little longer so that an
    // extra one would show.
    std::vector<Command> awaitCommands(int server, size_t count) {
        std::vector<Command> got;
        // Each poll empties the record, so the finds are added up in got. The result is not
        // checked here: after two seconds whatever came is returned, and the caller's count
        // decides. Callers that expect nothing wait out the full time.
        processUntil(
            [&] {
                for (auto& c : commands(server)) got.push_back(c);
                return got.size() >= count;
            },
            2000);
        // A condition that is never met makes this a plain wait of 150 ms.
        processUntil([] { return false; }, 150);
        for (auto& c : commands(server)) got.push_back(c);
        return got;
    }

    uint32_t base_ = 0;
    uint16_t prefsPort_ = 0;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloRemoteNotificationRoute> route;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<KlRemoteControlList> list;
    // The list is given this object's address. As the last member it would be destroyed before the
    // list, but TearDown has already reset the list by then.
    Warnings warnings;
};

TEST_F(PreferenceEditRoad, CheckedEditsReachTheServerOrNothingDoes) {
    start();
    ASSERT_TRUE(list->setNewPrefValue("7", "maxLayers"));
    auto got = awaitCommands(0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].op, kSetPref);
    EXPECT_EQ(got[0].body, body("maxLayers", "7"));

    // Refused values never leave; the next valid one is all the server sees.
    EXPECT_FALSE(list->setNewPrefValue("11", "maxLayers"));
    EXPECT_FALSE(list->setNewPrefValue("1.5", "gain"));
    EXPECT_FALSE(list->setNewPrefValue("seven", "maxLayers"));
    // Whole-number preferences show their limits plain and floats with three decimals, so 1.5
    // reads 1.500. Text that is no number is quoted as typed.
    EXPECT_EQ(warnings.shown,
              (QStringList{"New value 11 out of range.\nMinimum is 1, Maximum is 10",
                           "New value 1.500 out of range.\nMinimum is 0.000, Maximum is 1.000",
                           "New value 'seven' is not a number.\nMinimum is 1, Maximum is 10"}));
    ASSERT_TRUE(list->setNewPrefValue("0.25", "gain"));
    got = awaitCommands(0, 1);
    ASSERT_EQ(got.size(), 1u);
    // The three decimals belong to the warnings only; the value travels as it was typed.
    EXPECT_EQ(got[0].body, body("gain", "0.25"));
    EXPECT_TRUE(commands(1).empty()) << "the other server is left alone";
}

TEST_F(PreferenceEditRoad, UniverseIsLoweredToFitThePatch) {
    start();
    // 32767 lies inside the range 0 to 63999, so it is not refused. It is lowered by the offset of
    // 2, so that 32765 + 2 still ends at 32767, and the edit succeeds although a warning is shown.
    ASSERT_TRUE(list->setNewPrefValue("32767", "DMX_Univ"));
    const auto got = awaitCommands(0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, body("DMX_Univ", "32765"));
    ASSERT_EQ(warnings.shown.size(), 1);
    EXPECT_EQ(warnings.shown[0].count('\n'), 3) << "four lines";
}

TEST_F(PreferenceEditRoad, ArraysAndDictionariesTravelAsOldStyleText) {
    start();
    list->selectPref("outputNames", false);
    // Action 1000 picks the item, counted from zero, 1001 gives its new text and 1002 commits. One
    // datagram leaves for all three, carrying the whole array.
    list->actionProc(1000, 1);
    list->actionProc(1001, "Side \"B\"");
    list->actionProc(1002, QVariant());
    ASSERT_TRUE(list->setNewPrefValue(QVariantMap{{"fade", "3"}, {"mode", "x fade"}}, "cue"));
    const auto got = awaitCommands(0, 2);
    ASSERT_EQ(got.size(), 2u);
    // A quote inside a text is escaped with a backslash. Below, fade and 3 stand bare, while "x
    // fade" needs quotes for its space.
    EXPECT_EQ(got[0].body, body("outputNames", "(\n\t\"Output 1\",\n\t\"Side \\\"B\\\"\"\n)\n"));
    EXPECT_EQ(got[1].body, body("cue", "{\n\tfade = 3;\n\tmode = \"x fade\";\n}\n"));

    // Fetched back, the server's text becomes the array again.
    KeloObject* kelo = link->keloObjectForName("Kelo Left");
    QVariantMap* prefs = kelo->mutablePrefsDict();
    // Emptying the link's own copy first means that only the server's answer can make the wait
    // below succeed.
    prefs->insert("outputNames", roadEntry("s_array", QVariantList{}));
    list->refreshPref("outputNames");
    ASSERT_TRUE(processUntil(
        [&] {
            return kelo->prefsDict().value("outputNames").toMap().value("_value") ==
                   QVariantList{"Output 1", "Side \"B\""};
        },
        2000));
}

TEST_F(PreferenceEditRoad, ServersOfOtherVersionsCannotBeCompared) {
    // Only the minor version differs, 4.2 against 4.3, and that is enough to rule out comparing.
    start(3);
    list->startComparing("Kelo Right");
    KlRemoteControlList* right = list->rightServerComparison();
    EXPECT_EQ(right->serverStatus(),
              "Cannot Compare!\nKelo Version Mismatch\nleft\t\tv4.2\nright\tv4.3");
    EXPECT_TRUE(right->cannotCompareOrEdit());
    EXPECT_FALSE(list->canCopyLeftSideToRightSide("maxLayers"));
}

TEST_F(PreferenceEditRoad, ExtraLastKeyIsNamed) {
    // The key sorts after all those both sides share, so the left side has run out of keys when
    // the mismatch is met.
    start(2, {{"zzz", roadEntry("int", "1")}});
    list->startComparing("Kelo Right");
    EXPECT_TRUE(
        list->rightServerComparison()->serverStatus().contains("(first mismatched ID 'zzz')"))
        << qPrintable(list->rightServerComparison()->serverStatus());
}

TEST_F(PreferenceEditRoad, CopySetsTheTargetAndFetchesBothSides) {
    // maxLayers differs in value, 9 against the left's 4. gain has equal values, but the right's
    // range ends at 0.25, so the left's 0.5 cannot be set there.
    start(2, {{"maxLayers", roadEntry("int", "9", {{"_rng", "{1, 10}"}, {"_group", "Core"}})},
              {"gain", roadEntry("float", "0.5", {{"_rng", "{0, 0.25}"}, {"_group", "Core"}})}});
    list->setupCompareMenu();
    list->startupKlE_Control_Status();
    EXPECT_EQ(list->matchingPopupItemForName("Kelo Left"), -1) << "never offered itself";
    const int item = list->matchingPopupItemForName("Kelo Right");
    ASSERT_GE(item, 2);
    list->comparePopUpChosen(list->compareMenuItems()[item]);
    ASSERT_EQ(list->compareToKeloName(), "Kelo Right");
    list->update();
    ASSERT_FALSE(list->rightServerComparison()->cannotCompareOrEdit())
        << qPrintable(list->rightServerComparison()->serverStatus());

    EXPECT_TRUE(list->canCopyLeftSideToRightSide("maxLayers"));
    EXPECT_FALSE(list->canCopyLeftSideToRightSide("DMX_Protocol")) << "equal values";
    EXPECT_FALSE(list->canCopyLeftSideToRightSide("Core")) << "a group header";
    list->updateHelpTextForKey("maxLayers", false, true);
    EXPECT_EQ(list->rightServerComparison()->helpText(), "set preference from other kelo");

    list->copyToRightSide("maxLayers");
    // The right server gets the set and then a fetch, the left a fetch alone. The left's datagram
    // stays in its record until it is taken below.
    const auto right = awaitCommands(1, 2);
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0].body, body("maxLayers", "4"));
    EXPECT_EQ(right[1].op, kGetPref);
    const auto left = awaitCommands(0, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].op, kGetPref);
    // A fetch carries just the key and its NUL, with no second text.
    EXPECT_EQ(left[0].body, QByteArray("maxLayers") + '\0');
    // Once the fetched 4 has replaced the 9, the sides are equal and there is nothing left to
    // copy.
    ASSERT_TRUE(processUntil([&] { return !list->canCopyLeftSideToRightSide("maxLayers"); }, 2000));

    // A value the target refuses is not sent; both sides are still asked.
    warnings.shown.clear();
    list->copyToRightSide("gain");
    EXPECT_TRUE(warnings.shown.isEmpty()) << "the right panel shows its own warnings";
    EXPECT_EQ(list->rightServerComparison()->lastWarning(),
              "New value 0.500 out of range.\nMinimum is 0.000, Maximum is 0.250");
    const auto refused = awaitCommands(1, 1);
    // Exactly one datagram, the fetch: a set sent in spite of the refusal would make it two.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].op, kGetPref);
    EXPECT_EQ(awaitCommands(0, 1).size(), 1u);
}

TEST_F(PreferenceEditRoad, ValuePassAsksForSevenRowsPerTick) {
    start();
    list->refreshDictionary();
    int rows = 0;
    for (const QVariant& key : list->sortedKeys()) {
        // Group headers are among the sorted keys but have no such entry, so they are not counted
        // as rows to ask for.
        if (!list->dictionary()->value(key.toString()).toMap().contains("_pref_incr_t")) continue;
        list->setPrefVisible(key.toString(), true);
        ++rows;
    }
    // With seven rows or fewer a single tick would do, and the limit would go untested.
    ASSERT_GT(rows, 7);
    // With 10 rows the first tick asks for 7 and the second for the remaining 3. The extra wait in
    // awaitCommands would show an eighth request.
    for (int left = rows; left > 0; left -= 7) {
        const size_t asked = size_t(std::min(left, 7));
        list->update();
        EXPECT_EQ(awaitCommands(0, asked).size(), asked) << left << " rows left";
    }
    // With every row asked for, a further tick must send nothing.
    list->update();
    EXPECT_TRUE(awaitCommands(0, 1).empty());
}

}  // namespace

KELO_TEST_MAIN_CORE()
