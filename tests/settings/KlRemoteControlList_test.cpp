// The preference list's model without sockets: order, value checks, edits,
// the value pass and the server status, with the server objects of a link
// that sends nothing and the notifications the list posts for it.

#include "settings/KlRemoteControlList.h"

#include "platform/NotificationCenter.h"
#include "serverlink/LinkTestSupport.h"
#include "settings/KlPatchCommon.h"
#include "settings/KlRemoteControlListDelegate.h"
#include "serverlink/KeloNetworkInterface.h"
#include "support/TestMain.h"

#include <chrono>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Type and value are written after the extras and so win over them. With an invalid QVariant the
// entry has no "_value", which the list treats as a value still to be fetched from the server.
QVariantMap listEntry(const char* type, const QVariant& value, const QVariantMap& extra = {}) {
    QVariantMap e = extra;
    e.insert("_type", type);
    if (value.isValid()) e.insert("_value", value);
    return e;
}

// Takes the place of the window as the list's delegate and keeps what it is told. A test can then
// check a warning's exact text, and how often a selection was announced.
struct Recorder : KlRemoteControlListDelegate {
    void showWarning(const QString& key, const QString& text) override {
        warnings.push_back({key, text});
    }
    void prefSelected(const QString& key, bool) override { selected << key; }
    std::vector<std::pair<QString, QString>> warnings;
    QStringList selected;
};

class PrefsModel : public ::testing::Test {
protected:
    // The clock is set back to its start for each test, because it is a global that some tests
    // move on. The interfaces are scanned before the link and the list exist, so the ports of the
    // computer running the test play no part. The fixture name is the one most tests give their
    // server.
    void SetUp() override {
        linktest::useTestInterfaces();
        KeloNetworkInterface::networkInterface()->scanForInterfaces();
        linktest::gNow = linktest::kStart;
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        list = std::make_unique<KlRemoteControlList>(link.get());
        list->setDelegate(&recorder);
        list->setFixtureName("Kelo A");
        token = NotificationCenter::defaultCenter().addObserver(
            "KeloRemoteNotification", nullptr,
            [this](const Notification& n) { posted.push_back(n.userInfo); });
    }

    // The list was given a plain pointer to the link and so has to go first. The query threads run
    // on after the link is gone and are given up to 500 times 10 ms, 5 seconds, to end before the
    // next test changes the globals.
    void TearDown() override {
        list.reset();
        link.reset();
        // Discovery starts product queries on threads of their own.
        for (int i = 0; i < 500 && keloTcpQueriesRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A server object as the link files it: heard, at a version, with a dictionary.
    KeloObject* server(const QString& name, int major, int minor, const QVariantMap* prefs,
                       uint32_t address = linktest::kServerA) {
        // Heard by discovery first, so that the link counts it in contact.
        sockets.inject(WireBuilders::citpPLoc(4811, "MediaServer", name.toUtf8(), "Running"),
                       address);
        // A second call with the same name finds the same object, so a test can raise a server's
        // version or add its dictionary step by step while holding the first pointer.
        KeloObject* k = link->addKeloForName(name);
        kle_general_stat s{};
        s.vMajor = uint8_t(major);
        s.vMinor = uint8_t(minor);
        k->setGeneralStatus(&s, sizeof s);
        // The arrival time comes from the test clock. A server is taken for running as long as
        // this is recent, and a test can make one look silent by setting it back some seconds.
        k->setGeneralStatusArrived(linktest::gNow);
        // Without `prefs` the server is in contact but has no dictionary yet. With them the change
        // has to be flagged too, since that is what the list's next update() looks for.
        if (prefs) {
            k->setPrefsDict(*prefs);
            k->addChanges(ServerChanges::kPrefsDict);
        }
        return k;
    }

    // Gives the list a dictionary without any server behind it. The list works on `dict` itself,
    // so a test reads an edit's result there, and it must pass through here again to start from
    // fresh entries.
    void show(const QVariantMap& prefs) {
        dict = prefs;
        list->setDictionary(&dict);
    }

    // Hands over what was posted and leaves the queue empty, so that each check sees what came
    // since the last one.
    std::vector<QVariantMap> take() { return std::exchange(posted, {}); }

    // This computer's ports: "eth0" 192.0.2.5/24, where the servers are
    // heard, and "eth1" 10.0.0.5/24. Their display names come back.
    std::pair<QString, QString> twoPorts() {
        linktest::gInterfaces = {linktest::testInterface("eth0", linktest::kOwnAddress, 2),
                                 linktest::testInterface("eth1", 0x0A000005, 3)};
        KeloNetworkInterface* ports = KeloNetworkInterface::networkInterface();
        ports->scanForInterfaces();
        return {ports->getPortName(0), ports->getPortName(1)};
    }
    // Heard on one port only.
    static void hearOn(KeloObject* kelo, const char* port) {
        // Port names add up from call to call. The empty name forgets the earlier ones, so that
        // the server does not count as heard on two ports.
        kelo->updateEthIfNames(QString());
        kelo->updateEthIfNames(port);
    }

    // What a set sent, or null when nothing was sent.
    QString sentValue() {
        // More than one notification, or one that is no set (type 2, while type 1 asks for a
        // value), gives null as well, so a stray request fails the comparison. The queue is
        // emptied in each case.
        const auto p = take();
        if (p.size() != 1 || p[0].value("type").toInt() != 2) return {};
        return p[0].value("prefValue").toString();
    }

    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KlRemoteControlList> list;
    Recorder recorder;
    QVariantMap dict;
    std::vector<QVariantMap> posted;
    NotificationCenter::Token token;
};

TEST_F(PrefsModel, DisplayOrder) {
    // Within "Core" the entries go by "_idx", taken as a number even when it is a text: i3, then a
    // and b, which share 5 and are ordered by alias, then i7, and last "core", which has no index.
    // "loose" has no group and comes after all groups.
    const QVariantMap d{
        {"net", listEntry("int", "1", {{"_group", "Network"}})},
        {"core", listEntry("int", "1", {{"_group", "Core"}})},
        {"foo", listEntry("int", "1", {{"_group", "Foo"}})},
        {"bar", listEntry("int", "1", {{"_group", "Bar"}})},
        {"loose", listEntry("int", "1", {})},
        {"i3", listEntry("int", "1", {{"_group", "Core"}, {"_idx", 3}})},
        {"i7", listEntry("int", "1", {{"_group", "Core"}, {"_idx", "7"}})},
        {"b", listEntry("int", "1", {{"_group", "Core"}, {"_idx", 5}, {"_alias", "B"}})},
        {"a", listEntry("int", "1", {{"_group", "Core"}, {"_idx", 5}, {"_alias", "A"}})},
        {"old", listEntry("int", "1", {{"_group", "Deprecated"}, {"_dprct", "1"}})},
        {"junk", QString("not an entry")},
    };
    const struct {
        const char *first, *second;
    } before[] = {{"net", "core"}, {"core", "foo"}, {"bar", "foo"}, {"foo", "loose"},
                  {"i3", "i7"},    {"i7", "core"},  {"a", "b"}};
    // Each pair is compared both ways round, because a comparison that does not change its sign
    // with the order of its arguments would make the sorting undefined.
    for (const auto& c : before) {
        EXPECT_LT(KlRemoteControlList::sortKeys(c.first, c.second, d), 0) << c.first << c.second;
        EXPECT_GT(KlRemoteControlList::sortKeys(c.second, c.first, d), 0) << c.first << c.second;
    }
    // Unknown groups follow the known ones by name; a deprecated group's
    // only entry takes its header with it.
    EXPECT_EQ(KlRemoteControlList::buildSortedKeys(d),
              (QVariantList{"Network", "net", "Core", "i3", "a", "b", "i7", "core", "Bar", "bar",
                            "Foo", "foo", "loose"}));
    // The list must arrive at the same order by itself when it is handed the dictionary. "junk" is
    // missing from it because its value is not a map.
    show(d);
    EXPECT_EQ(list->sortedKeys(), KlRemoteControlList::buildSortedKeys(d));
}

TEST_F(PrefsModel, ValueEquality) {
    // The two sets of outputs differ in nothing but "screen_uid". That key is passed over only for
    // the entry with the alias "Outputs & Mixes", as the last cases show: the same values without
    // the alias are unequal, and a different width is unequal even with it.
    const QVariantMap outputs{{"s1", QVariantMap{{"w", "1920"}, {"screen_uid", "A-1"}}},
                              {"s2", QVariantMap{{"w", "1280"}, {"screen_uid", "A-2"}}}};
    const QVariantMap elsewhere{{"s1", QVariantMap{{"w", "1920"}, {"screen_uid", "B-1"}}},
                                {"s2", QVariantMap{{"w", "1280"}, {"screen_uid", "B-2"}}}};
    QVariantMap otherWidth = elsewhere;
    otherWidth["s2"] = QVariantMap{{"w", "720"}, {"screen_uid", "B-2"}};
    // Values are compared by the entry's type and not as text: "YES" is 1, " 7 apples" counts as
    // its leading 7, and floats need only agree to single precision. A missing text differs from
    // any given one. A missing array equals "()" when that is its default, but "(x)" does not
    // match in the same way. A type the list does not know counts as equal.
    const struct {
        QVariant value;
        QVariantMap entry;
        bool equal;
    } cases[] = {
        {"YES", listEntry("bool", "1"), true},
        {" 0", listEntry("bool", "no"), true},
        {"t", listEntry("bool", "0"), false},
        {" 7 apples", listEntry("int", "7"), true},
        {"8", listEntry("int", "7"), false},
        {"0.50", listEntry("float", ".5"), true},
        {"0.1", listEntry("float", "0.100000001"), true},
        {"0.2", listEntry("float", "0.3"), false},
        {"abc", listEntry("str", "abc"), true},
        {"abc", listEntry("str", QVariant()), false},
        {"(a, b)", listEntry("s_array", QVariantList{"a", "b"}), true},
        {QVariantList{"a"}, listEntry("s_array", QVariantList{"a", "b"}), false},
        {"not ( a list", listEntry("s_array", QVariantList{}), false},
        {"()", listEntry("s_array", QVariant(), {{"_dflt", "()"}}), true},
        {"(x)", listEntry("s_array", QVariant(), {{"_dflt", "(x)"}}), false},
        {"{k = v;}", listEntry("dict", QVariantMap{{"k", "v"}}), true},
        {QVariant(elsewhere), listEntry("dict", outputs, {{"_alias", "Outputs & Mixes"}}), true},
        {QVariant(otherWidth), listEntry("dict", outputs, {{"_alias", "Outputs & Mixes"}}), false},
        {QVariant(elsewhere), listEntry("dict", outputs), false},
        {"anything", listEntry("colour", "x"), true},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(KlRemoteControlList::isValueEqual(c.value, c.entry), c.equal) << "row " << row++;
}

TEST_F(PrefsModel, RangeChecks) {
    // Some keys have rules that stand above "_rng". The heartbeat address takes port 2001 but not
    // 2000, though its range says {0, 1}. The easing values have a limit for each part: in
    // "1,30,5" the 30 lies within {0, 100} but over the 25 allowed for the percentage. The colour
    // values apply "_rng" to each of their three numbers, so "255,300,0" fails at the second.
    const struct {
        const char* key;
        const char* type;
        const char* range;  // null: no "_rng"
        const char* typed;
        const char* warning;  // null: sent as typed
    } cases[] = {
        {"layers", "int", "{1, 10}", "7", nullptr},
        {"layers", "int", "{1, 10}", "11",
         "New value 11 out of range.\nMinimum is 1, Maximum is 10"},
        {"layers", "int", "{1, 10}", "abc",
         "New value 'abc' is not a number.\nMinimum is 1, Maximum is 10"},
        {"layers", "int", "{0, 10}", "7x",
         "New value '7x' is not a number.\nMinimum is 0, Maximum is 10"},
        // A whole-number preference takes no fraction, a separator only
        // where the locale groups digits, and an emptied field is told as
        // every number field tells it.
        {"layers", "int", "{1, 24}", "4.5", "'4.5' is not a whole number."},
        {"layers", "int", "{1, 24}", "1,2",
         "New value '1,2' is not a number.\nMinimum is 1, Maximum is 24"},
        {"layers", "int", "{1, 24}", " ", "A number is needed."},
        {"gain", "float", "{0, 1}", "0,5",
         "New value '0,5' is not a number.\nMinimum is 0.000, Maximum is 1.000"},
        {"gain", "float", "{0, 1}", "", "A number is needed."},
        {"layers", "int", nullptr, "abc", nullptr},
        {"layers", "int", nullptr, "11", nullptr},
        // A range that is not a point tests nothing.
        {"layers", "int", "wide", "11", nullptr},
        {"gain", "float", "{0, 1}", "1.5",
         "New value 1.500 out of range.\nMinimum is 0.000, Maximum is 1.000"},
        {"gain", "float", "{0, 1}", "0.25", nullptr},
        {"pixmap_rgbw2_whiteVal", "str", "{0, 255}", "255,128,0", nullptr},
        {"pixmap_rgbw2_whiteVal", "str", "{0, 255}", "255,300,0",
         "New value(s) out of range.\nMinimum is 0, Maximum is 255"},
        {"pixmap_rgbw2_whiteVal", "str", "{0, 255}", "255,x,0",
         "New value(s) out of range.\nMinimum is 0, Maximum is 255"},
        {"pixmap_rgba_whiteVal", "str", "{0, 255}", "1,2",
         "Invalid value.\nRequires 3 comma-separated values (r,g,b)"},
        {"osc_heartbeat_dest", "str", "{0, 1}", "10.0.0.7:2001", nullptr},
        {"osc_heartbeat_dest", "str", "{0, 1}", "10.0.0.7:2000",
         "Invalid value.\nRequires a valid, correctly formatted IP address and port number 2001 - "
         "65535"},
        {"osc_heartbeat_dest", "str", "{0, 1}", "10.0.0:4000",
         "Invalid value.\nRequires a valid, correctly formatted IP address and port number 2001 - "
         "65535"},
        {"osc_heartbeat_dest", "str", "{0, 1}", "10.0.0.7",
         "Invalid value.\nRequires 2 values separated by a colon (IPAddress:Port)"},
        // An address has no range to give: without one it is checked all the same.
        {"osc_heartbeat_dest", "str", nullptr, "127.0.0.1:7000", nullptr},
        {"osc_heartbeat_dest", "str", nullptr, "127.0.0.1:7000x",
         "Invalid value.\nRequires a valid, correctly formatted IP address and port number 2001 - "
         "65535"},
        {"osc_heartbeat_dest", "str", nullptr, "127.0.0.1:99",
         "Invalid value.\nRequires a valid, correctly formatted IP address and port number 2001 - "
         "65535"},
        {"osc_heartbeat_dest", "str", nullptr, "127.0.0.1",
         "Invalid value.\nRequires 2 values separated by a colon (IPAddress:Port)"},
        {"playback_ease_vals", "str", "{0, 100}", "1,30,5",
         "New value out of range.\nexp 0.1-2.0, percent 1-25, minSpd 0.5-100"},
        {"playback_ease_vals", "str", "{0, 100}", "1,20,5", nullptr},
        {"playback_ease_vals", "str", "{0, 100}", "1,20",
         "Invalid value.\nRequires 3 comma-separated values (exp,percent,minSpd)"},
    };
    for (const auto& c : cases) {
        // Each case starts from a stored "1", so that a refusal can be seen to have left the entry
        // alone.
        QVariantMap e = listEntry(c.type, "1");
        if (c.range) e.insert("_rng", c.range);
        show({{c.key, e}});
        recorder.warnings.clear();
        const bool sent = list->setNewPrefValue(QString(c.typed), c.key);
        const QString what = QString("%1 %2").arg(c.key, c.typed);
        if (c.warning) {
            // A refusal has to hold in all its parts: false is returned, nothing is posted, one
            // warning is shown and the stored value stays. If the entry changed all the same, the
            // window would show a value the server does not have.
            EXPECT_FALSE(sent) << qPrintable(what);
            EXPECT_TRUE(take().empty()) << qPrintable(what);
            ASSERT_EQ(recorder.warnings.size(), 1u) << qPrintable(what);
            EXPECT_EQ(recorder.warnings[0].second, QString(c.warning)) << qPrintable(what);
            EXPECT_EQ(dict.value(c.key).toMap().value("_value"), "1") << "entry unchanged";
        } else {
            EXPECT_TRUE(sent) << qPrintable(what);
            // An accepted text goes out as it was typed and is stored in the entry at once,
            // without waiting for the server to confirm it.
            EXPECT_EQ(sentValue(), QString(c.typed)) << qPrintable(what);
            EXPECT_TRUE(recorder.warnings.empty()) << qPrintable(what);
            EXPECT_EQ(dict.value(c.key).toMap().value("_value"), c.typed);
        }
    }

    // A typed number, as its field read it in the operator's notation, goes
    // to the server in the plain notation the server reads; a refusal quotes
    // the text as typed.
    for (const auto& [type, typed, number, sent] :
         {std::tuple{"int", "1,920", 1920.0, "1920"}, std::tuple{"float", "1,000.5", 1000.5, "1000.5"},
          std::tuple{"float", "2,5", 2.5, "2.5"}, std::tuple{"int", "1.234", 1234.0, "1234"}}) {
        // The number decides what is checked and sent, and the text serves for messages. "1,920"
        // goes out as 1920 and "1.234" as 1234, while "2,5" goes out as 2.5: the list does not
        // have to guess from the text whether a sign groups digits or marks the fraction.
        QVariantMap e = listEntry(type, "1");
        e.insert("_rng", "{0, 7680}");
        show({{"width", e}});
        ASSERT_TRUE(list->setTypedPrefValue(QString(typed), number, "width")) << typed;
        EXPECT_EQ(sentValue(), sent);
        EXPECT_EQ(dict.value("width").toMap().value("_value"), sent);
    }
    recorder.warnings.clear();
    // 1.5 lies inside {0, 7680}, so it is the type "int" that refuses it. The warning quotes "1,5"
    // as the operator wrote it and not the plain form.
    EXPECT_FALSE(list->setTypedPrefValue("1,5", 1.5, "width"));
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0].second, "'1,5' is not a whole number.");
}

TEST_F(PrefsModel, ChangesGoToTheShownServerAsText) {
    show({{"names", listEntry("s_array", QVariantList{"a"})},
          {"cfg", listEntry("dict", QVariantMap{{"k", "v"}})},
          {"missing", QVariant()}});
    // An array is stored as a list but sent as property list text, together with the name of the
    // server shown, by which the link finds the receiver.
    ASSERT_TRUE(list->setNewPrefValue(QVariantList{"Out 1", "Out 2"}, "names"));
    auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], (QVariantMap{{"type", 2},
                                 {"prefName", "names"},
                                 {"fixtureName", "Kelo A"},
                                 {"prefValue", "(\n\t\"Out 1\",\n\t\"Out 2\"\n)\n"}}))
        << qPrintable(p[0].value("prefValue").toString());
    ASSERT_TRUE(list->setNewPrefValue("{ k = w; }", "cfg"));
    // The text is parsed before it is stored, so the entry of a "dict" preference goes on holding
    // a map that editors and comparisons can read.
    EXPECT_EQ(dict.value("cfg").toMap().value("_value"), (QVariantMap{{"k", "w"}}));
    take();
    // There are four ways to have nothing to set: a key that is absent, one whose entry is not a
    // map, a value that is invalid, and a list without a dictionary. Each returns false and posts
    // nothing, and refreshPref without a dictionary is just as silent.
    EXPECT_FALSE(list->setNewPrefValue("1", "nowhere"));
    EXPECT_FALSE(list->setNewPrefValue("1", "missing"));
    EXPECT_FALSE(list->setNewPrefValue(QVariant(), "names"));
    list->setDictionary(nullptr);
    EXPECT_FALSE(list->setNewPrefValue("1", "names"));
    list->refreshPref("names");
    EXPECT_TRUE(take().empty());
}

TEST_F(PrefsModel, DmxUniverseFollowsThePatch) {
    // An offset of 2 means the patch uses the chosen universe and the two after it. Protocol "0"
    // is ArtNet, whose last universe is 32767, and "1" is sACN, which may use the whole range up
    // to 63999.
    const auto dmx = [](const char* universe, const char* protocol) {
        return QVariantMap{
            {"DMX_Univ", listEntry("int", universe,
                               {{"_rng", "{0, 63999}"}, {"_patchBlueprintsMaxUniverseOffset", 2}})},
            {"DMX_Protocol", listEntry("int", protocol, {{"_rng", "{0, 1}"}})}};
    };
    show(dmx("100", "0"));
    // With three universes needed, the highest first one is 32767 - 2 = 32765. The request is
    // lowered to that and sent with a warning rather than refused, and the stored value is the
    // lowered one.
    ASSERT_TRUE(list->setNewPrefValue("32767", "DMX_Univ"));
    EXPECT_EQ(sentValue(), "32765");
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0].second,
              "DMX Universe out of range.\nMinimum is 0, Maximum ArtNet universe 32767\n"
              "The selected patch requires 3 universes, 32765 through 32767\n"
              "so the adjusted maximum universe should be 32765");
    EXPECT_EQ(dict.value("DMX_Univ").toMap().value("_value"), "32765");

    // A protocol that no longer fits the stored universe goes out first; the
    // lowered universe follows on the next pass, with the warning.
    show(dmx("63990", "1"));
    recorder.warnings.clear();
    // 63990 is fine for sACN but far above ArtNet's 32765. The protocol has to reach the server
    // first, and only one set goes out per pass, so the universe waits for the next
    // updateValues(). DMX_Univ is selected at once, so the operator is looking at the row that is
    // about to change.
    ASSERT_TRUE(list->setNewPrefValue("0", "DMX_Protocol"));
    EXPECT_EQ(sentValue(), "0");
    EXPECT_TRUE(recorder.warnings.empty());
    EXPECT_EQ(list->selectedPrefName(), "DMX_Univ");
    list->updateValues();
    EXPECT_EQ(sentValue(), "32765");
    EXPECT_EQ(recorder.warnings.size(), 1u);
    // The waiting change is dropped once it is sent. Were it kept, each further pass would send
    // 32765 again and undo what the operator entered since.
    list->updateValues();
    EXPECT_TRUE(take().empty()) << "consumed";

    // sACN has no universe 0; text is refused rather than sent as 0.
    show(dmx("5", "1"));
    // Here the value is raised instead of lowered: 0 becomes 1, the first universe sACN has.
    ASSERT_TRUE(list->setNewPrefValue("0", "DMX_Univ"));
    EXPECT_EQ(sentValue(), "1");
    EXPECT_FALSE(list->setNewPrefValue("lots", "DMX_Univ"));
    EXPECT_TRUE(take().empty());

    // Without the protocol's value the plain range applies.
    QVariantMap plain = dmx("5", "1");
    plain["DMX_Protocol"] = listEntry("int", QVariant());
    show(plain);
    ASSERT_TRUE(list->setNewPrefValue("63999", "DMX_Univ"));
    EXPECT_EQ(sentValue(), "63999");
}

TEST_F(PrefsModel, ResetToDefault) {
    show({{"layers", listEntry("int", "4", {{"_dflt", "8"}, {"_rng", "{1, 24}"}})},
          {"same", listEntry("int", "8", {{"_dflt", "8"}})},
          {"names", listEntry("s_array", QVariantList{"x"}, {{"_dflt", "not an array {"}})}});
    // Of the three, "same" already has its default and "names" has a default that cannot be read
    // as an array. "layers" comes last, so the single set also shows that the two before it left
    // nothing behind that blocks it.
    for (const char* key : {"same", "names", "layers"}) {
        list->setResetMouseDownKey(key);
        list->resetToDefault();
    }
    const auto p = take();
    ASSERT_EQ(p.size(), 1u) << "only the changed, valid default is sent";
    EXPECT_EQ(p[0].value("prefName"), "layers");
    EXPECT_EQ(p[0].value("prefValue"), "8");
    // The reset uses the key remembered from the mouse press and forgets it. A second call without
    // a new press therefore has nothing to act on.
    list->resetToDefault();
    EXPECT_TRUE(take().empty()) << "the press was consumed";
}

TEST_F(PrefsModel, ItemEditorsEditInPlaceAndSendOnCommit) {
    // Each entry leads to another case: an array of texts that starts empty, one with an editor
    // for rectangles, one that is read-only, and a text whose comma list is edited number by
    // number.
    show({{"names", listEntry("s_array", QVariantList{})},
          {"rects", listEntry("s_array", QVariantList{}, {{"_editor", "alignment_rects"}})},
          {"fixed", listEntry("s_array", QVariantList{"a"}, {{"_readonly", "1"}})},
          {"fx", listEntry("str", "1,2,3", {{"_editor", "effect"}})}});
    list->selectPref("names", false);
    EXPECT_EQ(list->selectedPrefControlView(), KlRemoteControlList::EditorView::StringList);
    // Removing from an empty array selects no item, which is written as -1.
    EXPECT_EQ(list->addOrRemoveEditItem(0), -1);
    // The tags stand for the editor's controls: 1003 adds an item with 1 and removes one with 0,
    // 1001 sets the text of the chosen item, and 1002 commits the whole array.
    list->actionProc(1003, 1);
    list->actionProc(1001, "Stage left");
    EXPECT_EQ(dict.value("names").toMap().value("_value"), (QVariantList{"Stage left"}));
    // While there are edits not yet sent, the result is above 0 so that the window can draw
    // attention to the commit button. It is back to 0 after the commit.
    EXPECT_GT(list->flashCommitButton(), 0);
    EXPECT_TRUE(take().empty()) << "item edits wait for the commit";
    list->actionProc(1002, QVariant());
    EXPECT_EQ(sentValue(), "(\n\t\"Stage left\"\n)\n");
    EXPECT_EQ(list->flashCommitButton(), 0);

    list->selectPref("rects", false);
    list->actionProc(1003, 1);
    EXPECT_EQ(list->selectedItemIndex(), 0);
    // A new rectangle comes with usable values, 100 wide and with a line width of 1, so it can be
    // seen before anything is typed.
    EXPECT_EQ(list->getEditValueForTag(2003), 100);
    EXPECT_EQ(list->getEditValueForTag(2005), 1);
    EXPECT_EQ(dict.value("rects").toMap().value("_value").toList().size(), 1);
    // Empties the queue, so that the set checked below is the one made by the commit.
    take();
    list->actionProc(2003, 250);
    list->actionProc(2005, 3);
    list->actionProc(1002, QVariant());
    const QVariantMap item = dict.value("rects").toMap().value("_value").toList().value(0).toMap();
    // Width 250 went into the second pair of the "rect" text, and the height kept its 100. The
    // numbers are stored as text, like the values that come from the server.
    EXPECT_EQ(item.value("rect"), "{{0, 0}, {250, 100}}");
    EXPECT_EQ(item.value("linewidth"), "3");
    EXPECT_EQ(item.value("has_cross"), "1");
    EXPECT_TRUE(sentValue().contains("linewidth = 3;"));

    list->selectPref("fixed", false);
    // Neither the removal nor the commit does anything on a read-only entry, so the model itself
    // guards it and does not rely on the window to disable the controls.
    list->actionProc(1003, 0);
    list->actionProc(1002, QVariant());
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(dict.value("fixed").toMap().value("_value"), (QVariantList{"a"}));

    list->selectPref("fx", false);
    // The fields from 2001 on stand for the numbers of the list in turn. The text has three of
    // them, so 2004 reads as 0. Setting the fifth to 9 fills the gap with a 0, as the position of
    // a number gives it its meaning: "1,2,3,0,9".
    EXPECT_EQ(list->getEditValueForTag(2002), 2);
    EXPECT_EQ(list->getEditValueForTag(2004), 0);
    list->actionProc(2005, 9);
    list->actionProc(1002, QVariant());
    EXPECT_EQ(sentValue(), "1,2,3,0,9");
}

TEST_F(PrefsModel, DictionaryReplacedInTheMiddleOfAnEdit) {
    const QVariantMap prefs{{"names", listEntry("s_array", QVariantList{"a", "b"})},
                            {"layers", listEntry("int", "4")}};
    KeloObject* kelo = server("Kelo A", 4, 2, &prefs);
    // The window must count as visible, or update() would not take up the server's dictionary.
    list->setWindowVisible(true);
    list->update();
    // The list edits the server object's own dictionary and not a copy, so a new one arriving
    // changes the ground under an edit that is still open.
    ASSERT_EQ(list->dictionary(), kelo->mutablePrefsDict());
    list->selectPref("names", false);
    // Chooses item 1, the "b", and changes it without a commit, so that an edit is pending when
    // the dictionary is replaced.
    list->actionProc(1000, 1);
    list->actionProc(1001, "B!");

    // A new dictionary arrives in which the preference changed its kind.
    kelo->setPrefsDict({{"names", listEntry("str", "plain")}, {"layers", listEntry("int", "4")}});
    kelo->addChanges(ServerChanges::kPrefsDict);
    // This edit comes before the list has seen the change in update(). It is meant for an array
    // item, but the entry now holds the text "plain", so it has to look at the entry as it is now
    // and leave it alone.
    list->actionProc(1001, "late");
    EXPECT_EQ(kelo->prefsDict().value("names").toMap().value("_value"), "plain");
    list->update();
    EXPECT_TRUE(list->sortedKeys().contains("names")) << "sorted again";
    // A plain text has no item editor. The pending edit belonged to the old array and is dropped
    // with it, so the commit that follows sends nothing.
    EXPECT_EQ(list->selectedPrefControlView(), KlRemoteControlList::EditorView::None);
    list->actionProc(1002, QVariant());
    EXPECT_TRUE(take().empty());

    // And one without it: nothing to edit or send.
    kelo->setPrefsDict({{"layers", listEntry("int", "4")}});
    // This time the selected preference is gone altogether. An edit that still arrives for it
    // finds no entry and must not create one.
    kelo->addChanges(ServerChanges::kPrefsDict);
    list->update();
    list->actionProc(1, "9");
    EXPECT_TRUE(take().empty());
}

TEST_F(PrefsModel, ValuePassFetchesAtMostSevenVisibleRowsPerTick) {
    QVariantMap prefs;
    // "_idx" follows the number in the name, so the rows are asked for in the order p00, p01 and
    // so on. 24 entries are made, of which p21 to p23 stay off screen.
    for (int i = 0; i < 24; ++i)
        prefs.insert(QString("p%1").arg(i, 2, 10, QChar('0')),
                     listEntry("int", "1", {{"_pref_incr_t", "3"}, {"_idx", i + 1}}));
    prefs["p20"] = listEntry("int", QVariant(), {{"_idx", 21}});  // no value yet
    show(prefs);
    // Marks the entries as out of date without asking for them. The requests are left to
    // updateValues(), which spreads them over its passes.
    list->refreshDictionary();
    for (int i = 0; i < 21; ++i)
        list->setPrefVisible(QString("p%1").arg(i, 2, 10, QChar('0')), true);
    std::vector<size_t> perPass;
    QStringList fetched;
    for (int pass = 0; pass < 5; ++pass) {
        list->updateValues();
        const auto p = take();
        perPass.push_back(p.size());
        for (const auto& n : p) {
            EXPECT_EQ(n.value("type"), 1);
            fetched << n.value("prefName").toString();
        }
    }
    // The 21 visible rows take three passes of 7. No answer comes in this test, so p20, which has
    // no value at all, is asked for again in passes four and five. The others have an old value to
    // show and are not repeated.
    EXPECT_EQ(perPass, (std::vector<size_t>{7, 7, 7, 1, 1})) << "p20 is asked until it arrives";
    // p20 is the last of the 21 rows and falls into the third pass, and it is then the single
    // request of the fourth and the fifth.
    EXPECT_EQ(fetched.count("p20"), 3);
    EXPECT_FALSE(fetched.contains("p21")) << "off screen";
    // A row off screen is not fetched but keeps its mark, so it is brought up to date once it
    // scrolls into view.
    EXPECT_EQ(dict.value("p21").toMap().value("_needs_refresh"), "1");
}

TEST_F(PrefsModel, HiddenWindowSendsNothing) {
    const QVariantMap prefs{{"layers", listEntry("int", QVariant())}};
    // The server has the right name, a good version and a dictionary, so the hidden window is the
    // one thing that keeps the list from taking it up and from asking for the missing value.
    server("Kelo A", 4, 2, &prefs);
    list->update();
    EXPECT_EQ(list->dictionary(), nullptr);
    EXPECT_TRUE(take().empty());
}

TEST_F(PrefsModel, IncrementsRefreshTheirOwnType) {
    // "_pref_incr_t" is hexadecimal text: "12" is type 18, "11" is 17 and "c" is 12, while "zz" is
    // no number and matches no type.
    show({{"a", listEntry("int", "1", {{"_pref_incr_t", "12"}})},
          {"b", listEntry("int", "1", {{"_pref_incr_t", "12"}})},
          {"c", listEntry("int", "1", {{"_pref_incr_t", "c"}})},
          {"d", listEntry("int", "1", {{"_pref_incr_t", "11"}})},
          {"e", listEntry("int", "1", {{"_pref_incr_t", "zz"}})}});
    list->setPrefVisible("a", true);
    list->selectPref("c", false);
    recorder.selected.clear();
    // Type 18 concerns a and b. The visible a is fetched at once and b is only marked for later,
    // while d and e have other types and stay unmarked.
    NotificationCenter::defaultCenter().post("kKeloPref_IncrNotification", nullptr, {{"type", 18}});
    const auto p = take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].value("prefName"), "a");
    EXPECT_EQ(dict.value("b").toMap().value("_needs_refresh"), "1");
    EXPECT_FALSE(dict.value("d").toMap().contains("_needs_refresh"));
    EXPECT_FALSE(dict.value("e").toMap().contains("_needs_refresh"));
    EXPECT_TRUE(recorder.selected.isEmpty()) << "c is type 12 too but not 18";
    // Now the type is that of the selected c. Its selection is announced again, which lets the
    // window load the editor anew.
    NotificationCenter::defaultCenter().post("kKeloPref_IncrNotification", nullptr, {{"type", 12}});
    EXPECT_EQ(recorder.selected, QStringList{"c"});
}

// The checks run from the outside in: no name chosen, no such server, no version, a version too
// old, no dictionary. The first that applies gives the text, so each step below removes one
// obstacle to reach the next.
TEST_F(PrefsModel, StatusTextsInOrder) {
    const QVariantMap prefs{{"layers", listEntry("int", "4")}};
    list->setWindowVisible(true);
    list->setFixtureName("");
    list->update();
    EXPECT_EQ(list->serverStatus(), "No Server Selected");
    EXPECT_EQ(list->windowTitle(), "- No Kelo Selected -");

    list->setFixtureName("Kelo A");
    list->update();
    EXPECT_EQ(list->serverStatus(), "Kelo Server Offline") << "no such server";

    KeloObject* kelo = server("Kelo A", 0, 0, nullptr);
    list->update();
    EXPECT_EQ(list->serverStatus(), "Kelo Server Version Unavailable");
    // The same server object gets a new version here, so `kelo` stays valid through the whole
    // test.
    server("Kelo A", 3, 9, nullptr);
    list->update();
    EXPECT_EQ(list->serverStatus(), "Kelo Version 3.9 too old\n(must be at least 4.0)");
    EXPECT_TRUE(list->cannotCompareOrEdit());
    server("Kelo A", 4, 1, nullptr);
    list->update();
    EXPECT_EQ(list->serverStatus(), "Kelo Preferences Unavailable");
    // Heard on a port whose subnet does not hold it: the status says why.
    const auto [eth0, eth1] = twoPorts();
    hearOn(kelo, "eth1");
    list->update();
    EXPECT_EQ(list->serverStatus(),
              "Kelo Preferences Unavailable\nDetected 'Kelo A' (192.0.2.23)\non '" + eth1 +
                  "',\nbut cannot reply because of subnet mismatch.\nAre your cables "
                  "swapped?\n... Your '" +
                  eth0 + "' subnet, however,\nDOES match (192.0.2.5)");
    hearOn(kelo, "eth0");
    server("Kelo A", 4, 1, &prefs);
    list->update();
    EXPECT_TRUE(list->serverStatus().isEmpty());
    EXPECT_FALSE(list->cannotCompareOrEdit());
    EXPECT_EQ(list->dictionary(), kelo->mutablePrefsDict());
    EXPECT_EQ(list->vMinor(), 1);
    // An address of 0 means there is nowhere to send to. The server counts as offline even though
    // its version and dictionary are still there.
    kelo->setAddress(0, 0);
    list->update();
    EXPECT_EQ(list->serverStatus(), "Kelo Server Offline");
}

// The list's own explanations of a server it hears but cannot answer,
// each whole, with the ports' names and the subnets filled in.
TEST_F(PrefsModel, TroubleshootingTextsNameThePortsAndSubnets) {
    // eth0 holds 192.0.0.0/16 here, so that a server's own /24 can leave
    // this computer out.
    linktest::gInterfaces = {linktest::testInterface("eth0", linktest::kOwnAddress, 2),
                             linktest::testInterface("eth1", 0x0A000005, 3)};
    linktest::gInterfaces[0].mask = 0xFFFF0000;
    KeloNetworkInterface* ports = KeloNetworkInterface::networkInterface();
    ports->scanForInterfaces();
    const QString eth0 = ports->getPortName(0), eth1 = ports->getPortName(1);
    ASSERT_FALSE(eth0.isEmpty());

    const struct {
        uint32_t address;
        const char* port;
        uint32_t serverMask;
        QString shortText, longText;  // null: nothing to say
    } cases[] = {
        {0xC0000217, "eth1", 0xFFFFFF00, "wrong subnet " + eth1,
         "Detected 'Stage' (192.0.2.23)\non '" + eth1 +
             "',\nbut cannot reply because of subnet mismatch.\nAre your cables swapped?\n... "
             "Your '" +
             eth0 + "' subnet, however,\nDOES match (192.0.2.5)"},
        {linktest::kFarAddress, "eth1", 0xFFFFFF00, "wrong subnet " + eth1,
         "1) Are your network cables swapped?\n2) Wrong subnet or 'Subnet Mask:'.\n'" + eth1 +
             "' subnet '10.0.0.x' filters out '198.51.100.1' !\n\nDetected 'Stage' "
             "(198.51.100.1)\non " +
             eth1 + " (10.0.0.5),\nbut cannot reply because of subnet mismatch.\n'" + eth1 +
             "' subnet '10.0.0.x' must match\nKelo subnet '198.51.100.x'\n"},
        {0xC0000317, "eth0", 0xFFFFFF00, "wrong *KELO* subnet",
         "Detected 'Stage' (192.0.3.23) on " + eth0 +
             " (192.0.2.5),\nbut Kelo filters out replies.\n\nCheck ***KELO MACHINE's System "
             "Preferences***\nKELO MACHINE subnet '192.0.3.x' must match\nthis machine's IP "
             "address '192.0.2.x'.\n"},
        {0xC0000317, "eth0", 0xFFFF0000, QString(), QString()},
    };
    for (const auto& c : cases) {
        KeloObject kelo;
        kelo.setName("Kelo on Stage");
        kelo.setAddress(c.address, c.address);
        hearOn(&kelo, c.port);
        kelo.setOtherSideSubnetMask(c.serverMask);
        SCOPED_TRACE(kelo.addressString().toStdString() + " on " + c.port);
        // The flag picks the form: true gives the few words that fit into a menu item, false the
        // full explanation. Both name the server "Stage", without what stands before " on ".
        EXPECT_EQ(list->troubleShootStrForKelo(&kelo, true), c.shortText);
        EXPECT_EQ(list->troubleShootStrForKelo(&kelo, false), c.longText);
        // Null is tested apart, because QString's == takes a null and an empty string for equal.
        // Null is the answer that says there is no trouble.
        EXPECT_EQ(list->troubleShootStrForKelo(&kelo, false).isNull(), c.longText.isNull());
    }

    // Heard on both ports: said only once it lasted more than 4 s.
    KeloObject kelo;
    kelo.setName("Kelo on Stage");
    kelo.setAddress(0xC0000217, 0xC0000217);
    // With this mask the server and eth0 suit each other, so hearing it on two ports is the only
    // thing left to report.
    kelo.setOtherSideSubnetMask(0xFFFF0000);
    kelo.updateEthIfNames("eth1");
    kelo.updateEthIfNames("eth0");
    // 3 seconds are not enough and 3 + 2 = 5 are more than 4. The delay keeps a cable that was
    // just moved to another port from raising a warning.
    linktest::gNow += 3;
    EXPECT_TRUE(list->troubleShootStrForKelo(&kelo, true).isNull());
    linktest::gNow += 2;
    EXPECT_EQ(list->troubleShootStrForKelo(&kelo, true), "multiple interfaces!");
    EXPECT_EQ(list->troubleShootStrForKelo(&kelo, false),
              "\nReceiving Management/CITP traffic from\nmore than 1 interface!\nThis can cause "
              "erratic behavior.\nCheck network cables.\n\n");
}

TEST_F(PrefsModel, DisplayNames) {
    server("KeloEgret on Stage", 4, 2, nullptr);
    list->setFixtureName("KeloEgret on Stage");
    // What stands before " on " is left off, whether it is "Kelo" or "KeloEgret", and the rest is
    // the title.
    EXPECT_EQ(list->windowTitle(), "Stage");
    KeloObject* b = server("Kelo on Booth", 4, 2, nullptr, linktest::kServerB);
    list->updateNameForKelo(b);
    EXPECT_EQ(list->screenNameForKeloWithName("Kelo on Booth"), "Booth");
    EXPECT_TRUE(list->screenNameForKeloWithName(QString()).isNull());
    // The second name may carry a remark in parentheses, as the compare menu adds one. "Kelo Bx"
    // merely begins with the same letters and is another server.
    EXPECT_TRUE(KlRemoteControlList::keloName("Kelo B", "Kelo B (App Running?)"));
    EXPECT_FALSE(KlRemoteControlList::keloName("Kelo B", "Kelo Bx"));
}

TEST_F(PrefsModel, CompareNamesTheFirstMismatchedKey) {
    // The keys are compared place by place in display order. With "d" added, the first difference
    // is d itself. Without "b", c stands where the left side has b, and the right side's key is
    // the one named. Without "c", the right side ends early and the left side's c is named.
    const QVariantMap left{{"a", listEntry("int", "1", {{"_idx", 1}})},
                           {"b", listEntry("int", "1", {{"_idx", 2}})},
                           {"c", listEntry("int", "1", {{"_idx", 3}})}};
    QVariantMap extraLast = left;
    extraLast["d"] = listEntry("int", "1", {{"_idx", 4}});
    QVariantMap lacksMiddle = left;
    lacksMiddle.remove("b");
    QVariantMap shorter = left;
    shorter.remove("c");
    server("Kelo A", 4, 2, &left);
    list->setWindowVisible(true);
    list->update();
    const struct {
        QVariantMap right;
        const char* mismatch;
    } cases[] = {{extraLast, "d"}, {lacksMiddle, "c"}, {shorter, "c"}};
    for (const auto& c : cases) {
        // The second server needs an address of its own, and the same object is given a new
        // dictionary in each round.
        server("Kelo B", 4, 2, &c.right, linktest::kServerB);
        list->startComparing("Kelo B");
        KlRemoteControlList* right = list->rightServerComparison();
        EXPECT_TRUE(right->cannotCompareOrEdit());
        EXPECT_EQ(right->serverStatus(),
                  QString("Cannot Compare!\nPreference names/ordering does not match.\n(first "
                          "mismatched ID '%1').\n\nTo compare,\nservers must run the same software "
                          "product\nand same version.")
                      .arg(c.mismatch));
        // Copying goes by key, so it stays blocked for "a" too, which both sides have, as long as
        // the lists as a whole do not match.
        EXPECT_FALSE(list->canCopyLeftSideToRightSide("a"));
    }
    server("Kelo B", 4, 2, &left, linktest::kServerB);
    list->startComparing("Kelo B");
    EXPECT_FALSE(list->rightServerComparison()->cannotCompareOrEdit());
    EXPECT_EQ(list->compareToKeloName(), "Kelo B");
    // The left side now shows the very server it was compared with, and the comparison ends by
    // itself.
    list->setFixtureName("Kelo B");
    EXPECT_TRUE(list->compareToKeloName().isNull()) << "a server is not compared with itself";
}

// A name the dictionary has no entry for (a group header, or a preference
// that another window asks for and this server lacks) leaves the selection.
TEST_F(PrefsModel, SelectingANameWithoutAnEntryKeepsTheSelection) {
    show({{"layers", listEntry("int", "4", {{"_group", "Core"}})}});
    list->selectPref("layers", false);
    // An unknown preference, the header of a group that does exist, and the empty name. Name and
    // values are both checked, so the selection is not half changed.
    for (const char* name : {"daemon_archive", "Core", ""}) {
        list->selectPref(name, true);
        EXPECT_EQ(list->selectedPrefName(), "layers") << name;
        EXPECT_EQ(list->selectedPrefValues().toString(), "4") << name;
    }
    // Only the first, successful selection was announced. The refused ones must not make the
    // window load an editor.
    EXPECT_EQ(recorder.selected, QStringList{"layers"});
}

TEST_F(PrefsModel, OddEntriesNeitherCrashNorBlock) {
    // These are shapes a server could send but the list does not expect: a text where the list
    // keeps its own order, an entry without a type, a map as a whole number, a range given as an
    // array, and an empty key.
    show({{"_sorted_keys_", "from the server"},
          {"typeless", QVariantMap{{"_value", "1"}, {"_group", 5}, {"_idx", "x"}}},
          {"mapValue", listEntry("int", QVariantMap{{"a", "b"}}, {{"_rng", "{0, 5}"}})},
          {"listRange", listEntry("int", "1", {{"_rng", QVariantList{"1", "2"}}})},
          {"", listEntry("str", "empty key")}});
    // The text under "_sorted_keys_" is replaced by an order the list makes itself, and that key
    // is not listed as a preference.
    EXPECT_EQ(list->sortedKeys(), (QVariantList{"", "listRange", "mapValue", "typeless"}));
    EXPECT_TRUE(list->setNewPrefValue("4", "typeless"));
    EXPECT_EQ(sentValue(), "4");
    // The entry now holds "4", yet "9" counts as equal: without a type there is no rule by which
    // to call the two different.
    EXPECT_TRUE(KlRemoteControlList::isValueEqual("9", dict.value("typeless").toMap()));
    // 9 is outside {0, 5} and is refused, whatever odd value is stored. "listRange" has a range
    // that is no text of a point, which sets no limit, so the same 9 is sent there.
    EXPECT_FALSE(list->setNewPrefValue("9", "mapValue"));
    EXPECT_TRUE(list->setNewPrefValue("9", "listRange"));
    EXPECT_EQ(sentValue(), "9");
    EXPECT_FALSE(list->setNewPrefValue("x", ""));
    list->selectPref("mapValue", false);
    // An invalid value is sent to controls of all the editors, and to tags that belong to none,
    // while the selected entry has a map where a number should be. None of this may change an
    // entry or post anything.
    for (int tag : {0, 1000, 1001, 1002, 1003, 1009, 1100, 2001, 2016, 5000})
        list->actionProc(tag, QVariant());
    list->setPrefVisible("typeless", true);
    list->updateValues();
    EXPECT_TRUE(take().empty());
}

TEST_F(PrefsModel, CompareMenuAndTheRememberedPartner) {
    const QVariantMap prefs{{"a", listEntry("int", "1")}};
    server("Kelo on A", 4, 2, &prefs);
    server("Kelo B", 4, 2, &prefs, linktest::kServerB);
    KeloObject* quiet = server("Kelo on C", 4, 2, &prefs, linktest::kServerB + 1);
    server("KeloEgret on A", 4, 2, &prefs, linktest::kServerB + 2);
    // The last status is 6 seconds old by the test clock, long enough for the menu to doubt that
    // the server's program is running.
    quiet->setGeneralStatusArrived(linktest::gNow - 6);
    list->setFixtureName("Kelo on A");
    list->setWindowVisible(true);
    list->startupKlE_Control_Status();
    QStringList items = list->compareMenuItems();
    // Sorted before the comparison, because the order in which the link lists its servers is not
    // what is tested here.
    items.sort();
    // "KeloEgret on A" is missing as well as "Kelo on A": both are shown as "A", and the left
    // server must not be offered for a comparison with itself.
    EXPECT_EQ(items, (QStringList{"Compare to Other Kelo...", "Kelo B", "Kelo on C (App Running?)",
                                  "None"}))
        << "the left server is not offered under another form either";
    const QString eth1 = twoPorts().second;
    hearOn(quiet, "eth1");
    list->setupCompareMenu();
    // The server is still silent, but the wrong subnet is the more useful remark and takes the
    // place of "(App Running?)". The short form of the explanation is used.
    EXPECT_TRUE(list->compareMenuItems().contains("Kelo on C (wrong subnet " + eth1 + ")"))
        << list->compareMenuItems().join('|').toStdString();

    list->comparePopUpChosen("Kelo B");
    EXPECT_EQ(list->compareToKeloName(), "Kelo B");
    // Choosing "None" forgets the partner, unlike the button further down, and puts the selection
    // back on the first entry.
    list->comparePopUpChosen("None");
    EXPECT_TRUE(list->compareToKeloName().isNull());
    EXPECT_EQ(list->compareMenuSelectedIndex(), 0);

    // Turning the comparison off keeps the partner; a change in the server
    // list takes it up again.
    list->comparePopUpChosen("Kelo B");
    list->compareButtonClicked(false);
    EXPECT_TRUE(list->compareToKeloName().isNull());
    link->kelo("Kelo B", linktest::kServerB);
    // Nobody chooses a partner here. update() notices the change in the server list and starts the
    // comparison again with the name kept from before.
    list->update();
    EXPECT_EQ(list->compareToKeloName(), "Kelo B");
}

}  // namespace

KELO_TEST_MAIN_CORE()
