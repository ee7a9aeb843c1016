// Preferences of a server: one-preference replies, polled preferences and
// their expiry, per-type increment notifications, the mix list and the
// change counters that views compare.

#include "LinkTestSupport.h"
#include "platform/NotificationCenter.h"
#include "serverlink/ChangeIncrementsDict.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/MixRectangleServices.h"
#include "serverlink/channels/StatusChannel.h"
#include "support/TestMain.h"
#include "support/WireBuilders.h"

#include <QCoreApplication>

using namespace linktest;
using namespace WireBuilders;

namespace {

// The payload is the key and the value, each closed by a zero byte: "mixes" and "new" make 5 + 1 +
// 3 + 1 = 10 bytes.
QByteArray prefOnePref(const QByteArray& key, const QByteArray& value) {
    return serverMessage(kKlEOpOnePref, 0, key + '\0' + value + '\0');
}

// "_prefUpdates" records the update counter at which the value was read. Leaving it out gives an
// entry that never counts as current, which is how "stale" is made.
QVariantMap prefEntry(const QVariant& value, const QVariant& prefUpdates = QVariant()) {
    QVariantMap e{{"_type", "s"}, {"_value", value}};
    if (prefUpdates.isValid()) e.insert("_prefUpdates", prefUpdates);
    return e;
}

// Notifications of one name, as they were posted.
struct Recorder {
    // The callback holds this, so a Recorder must stay where it was built and not be copied or
    // moved.
    explicit Recorder(const char* name)
        : token(NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const Notification& n) { seen.push_back(n); })) {}
    // Declared before token on purpose to be kept so: members are destroyed in reverse order, and
    // the token has to go before the vector its callback fills.
    std::vector<Notification> seen;
    NotificationCenter::Token token;
};

// Each test starts with the server's update counter at 3 and four entries: "speed" read at 3 and
// so current, "mixes" and "other" read at 2 and so outdated, and "stale" with no reading recorded.
// Time is the simulated gNow, so no test here sleeps.
class Preferences : public LinkTest {
protected:
    Preferences() : LinkTest(27809) {}

    void SetUp() override {
        LinkTest::SetUp();
        ploc("Kelo A", kServerA);
        kelo = link->addKeloForName("Kelo A");
        setPrefUpdates(3);
        kelo->setPrefsDict({{"speed", prefEntry("1", 3)},
                            {"mixes", prefEntry("old", 2)},
                            {"other", prefEntry("x", 2)},
                            {"stale", prefEntry("s")}});
        // With this flag still set, addPolledPref would refuse even a current entry with "waiting
        // for Kelo status".
        kelo->setNeedsPrefUpdate(false);
        // Changes and datagrams left from the set-up are cleared, so a test sees only what it
        // causes itself.
        link->sendChangeNotificationsAndClear();
        takeSent();
    }

    // Delivers a status record that is zero apart from the version and the counter. It needs kelo,
    // so SetUp calls it only after adding the server.
    void setPrefUpdates(uint8_t n) {
        kle_general_stat s{};
        s.vMajor = 4;
        s.prefUpdates = n;
        kelo->anticipatePrefUpdates();
        kelo->setGeneralStatus(&s, sizeof s);
    }

    // Returns the keys requested since the sent datagrams were last taken. Other datagrams are
    // skipped but are used up too, so a second call starts from nothing.
    std::vector<QByteArray> askedFor() {
        std::vector<QByteArray> keys;
        for (const Sent& s : takeSent()) {
            if (s.op() != kKlEOpGetPref) continue;
            EXPECT_EQ(s.port, 16437);
            // The key lies behind 16 leading bytes and before one closing zero byte. For "speed"
            // the datagram has 22 bytes, and 22 - 17 leaves 5.
            keys.push_back(s.datagram.mid(16, s.datagram.size() - 17));
        }
        return keys;
    }

    KeloObject* kelo = nullptr;
};

TEST_F(Preferences, OnePreferenceForAnUnknownKeyChangesNothing) {
    const ServerChanges before = kelo->changes();
    const QVariantMap prefs = kelo->prefsDict();
    receive(prefOnePref("noSuchKey", "v"), kServerA);
    // An empty key is handled like an unknown one: no entry is created for it.
    receive(prefOnePref("", ""), kServerA);
    EXPECT_EQ(kelo->changes(), before);
    EXPECT_EQ(link->changes(), 0);
    EXPECT_EQ(kelo->prefsDict(), prefs);
}

TEST_F(Preferences, ChangedPolledPreferenceIsAnnouncedByItsPollType) {
    Recorder changed("kKeloPrefChangedNotification");
    // Both entries were read at 2 while the counter stands at 3, so a reply with a different value
    // counts as news. They differ only in poll type.
    kelo->addPolledPref("mixes", nullptr, 2);
    kelo->addPolledPref("other", nullptr, 0);
    const ServerChanges before = kelo->changes();

    // Poll type 2: a notification naming the key; "mixes" re-reads the mix list.
    receive(prefOnePref("mixes", "new"), kServerA);
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(changed.seen.size(), 1u);
    EXPECT_EQ(changed.seen[0].userInfo.value("prefName").toString(), "mixes");
    EXPECT_EQ(kelo->changes().server, before.server);
    EXPECT_EQ(kelo->changes().prefsDict, before.prefsDict + 1);

    // Other poll types: the server counts as changed.
    receive(prefOnePref("other", "y"), kServerA);
    EXPECT_EQ(changed.seen.size(), 1u);
    EXPECT_EQ(kelo->changes().server, before.server + 1);
    EXPECT_TRUE(link->changes() & 16);
    // The reply stamps the entry with the present counter, 3 in place of 2. That stamp is why the
    // next value for "other" goes unannounced.
    EXPECT_EQ(kelo->prefsDict().value("other").toMap().value("_prefUpdates").toInt(), 3);

    // A value read at the current update, or an unchanged one, is no news.
    link->sendChangeNotificationsAndClear();
    // "other" is now current, so "z" is stored without an announcement. "mixes" brings the value
    // it already has.
    receive(prefOnePref("other", "z"), kServerA);
    receive(prefOnePref("mixes", "new"), kServerA);
    EXPECT_EQ(changed.seen.size(), 1u);
    EXPECT_EQ(kelo->changes().server, before.server + 1);
    EXPECT_EQ(kelo->prefsDict().value("other").toMap().value("_value").toString(), "z");
    // Exactly 8: the dictionary was touched, but bit 16, which went with the server change above,
    // must not appear.
    EXPECT_EQ(link->changes(), 8);
}

TEST_F(Preferences, PolledPreferenceTellsWhyItIsNotReady) {
    QString why;
    // Current: read at the server's present update counter.
    std::optional<QVariantMap> e = kelo->addPolledPref("speed", &why, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value("_value").toString(), "1");
    EXPECT_TRUE(why.isNull());
    // The first call for a key asks the server even when the stored value is current and is
    // returned at once.
    EXPECT_EQ(askedFor(), std::vector<QByteArray>{"speed"});

    // "stale" has no reading recorded and "other" was read at 2, not 3, so both are fetched again.
    // "gone" is not in the dictionary, so there is nothing to ask for.
    const struct {
        const char* key;
        const char* why;
        bool asks;
    } cases[] = {
        {"stale", "fetching Kelo preferences", true},
        {"other", "fetching Kelo preferences", true},
        {"gone", "gone unavailable.\nAre you running old Kelo software version?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(kelo->addPolledPref(c.key, &why, 0));
        EXPECT_EQ(why, c.why);
        // askedFor() empties the list on every pass, so each case is judged by its own requests.
        EXPECT_EQ(askedFor().size(), c.asks ? 1u : 0u);
    }
    // The flag outranks the entry: "speed" is still current and was handed out at the top of this
    // test.
    kelo->setNeedsPrefUpdate(true);
    EXPECT_FALSE(kelo->addPolledPref("speed", &why, 0));
    EXPECT_EQ(why, "waiting for Kelo status");
}

TEST_F(Preferences, PolledPreferenceIsAskedForAtMostOnceASecond) {
    kelo->addPolledPref("stale", nullptr, 0);
    gNow += 0.5;
    kelo->addPolledPref("stale", nullptr, 0);
    gNow += 0.5;
    kelo->addPolledPref("stale", nullptr, 0);
    // The calls came at 0, 0.5 and 1.0 s and only the first one asked: the interval must be
    // exceeded, not just reached. The call at 1.01 s below asks again.
    EXPECT_EQ(askedFor().size(), 1u);
    gNow += 0.01;
    kelo->addPolledPref("stale", nullptr, 0);
    EXPECT_EQ(askedFor().size(), 1u);
}

TEST_F(Preferences, PollingPassesRepollAndExpireOnTheirTimings) {
    kelo->addPolledPref("stale", nullptr, 0);  // never current
    kelo->addPolledPref("speed", nullptr, 2);  // current and kept
    kelo->addPolledPref("other", nullptr, 2);  // not current, kept
    // The requests made by the three calls above are dropped, so asks counts only what the polling
    // passes send.
    takeSent();
    // Ticks of 1/30 s for 12 s: the polling pass runs with every status request.
    std::map<QByteArray, int> asks;
    for (int i = 0; i < 360; ++i) {
        gNow += 1.0 / 30;
        // Every 30th tick is one simulated second, so the server is heard from regularly
        // throughout the 12 s.
        if (i % 30 == 0) ploc("Kelo A", kServerA);  // still in contact
        tick();
        for (const QByteArray& k : askedFor()) ++asks[k];
    }
    // count() is used because indexing the map would itself insert the key.
    EXPECT_EQ(asks.count("speed"), 0u);
    // Once a second after the last request; "stale" stops when it expires
    // 10 s after a view last wanted it.
    EXPECT_NEAR(asks["other"], 11, 1);
    // Requests lie a little over a second apart, so 12 s give about 11 for "other" and the 10 s
    // before expiry about 9 for "stale". The tolerance of 1 allows for where the passes fall.
    EXPECT_NEAR(asks["stale"], 9, 1);
    EXPECT_EQ(kelo->polledPrefs().count("stale"), 0u);
    EXPECT_EQ(kelo->polledPrefs().count("speed"), 1u);

    // Within a grace period nothing expires.
    kelo->addPolledPref("stale", nullptr, 0);
    // Twenty seconds is well past the 10 s limit, so only the grace period, which ends 1.2 s from
    // now, keeps the entry. A grace time of 0 is already over, and the same call then removes it.
    gNow += 20;
    kelo->updatePolledPrefsWithGracePeriod(gNow + 1.2);
    EXPECT_EQ(kelo->polledPrefs().count("stale"), 1u);
    kelo->updatePolledPrefsWithGracePeriod(0);
    EXPECT_EQ(kelo->polledPrefs().count("stale"), 0u);
}

TEST_F(Preferences, IncrementNotificationMarksEntriesOfItsTypeOnlyWhenTheCounterMoves) {
    Recorder incr("kKeloPref_IncrNotification");
    // This replaces the dictionary from SetUp. Type 10 must match "a" and "A" but not "b", and an
    // entry without a type, or one that is not a map, must come through untouched.
    kelo->setPrefsDict({{"ten", QVariantMap{{"_pref_incr_t", "a"}}},
                        {"TEN", QVariantMap{{"_pref_incr_t", "A"}}},
                        {"eleven", QVariantMap{{"_pref_incr_t", "b"}}},
                        {"plain", QVariantMap{{"_value", "1"}}},
                        {"text", "not an entry"}});
    kle_general_stat s{};
    s.vMajor = 4;
    s._pref_incr_t = 10;
    s._pref_incr = 7;
    kelo->setGeneralStatus(&s, sizeof s);
    EXPECT_TRUE(incr.seen.empty()) << "queued until the record is stored";
    // The notification is queued, so it arrives only when the event loop runs.
    QCoreApplication::processEvents();
    ASSERT_EQ(incr.seen.size(), 1u);
    EXPECT_EQ(incr.seen[0].sender, kelo);
    EXPECT_EQ(incr.seen[0].userInfo.value("type").toInt(), 10);
    // The increment is the client's own count of moves, 1 after the first, and not the server's
    // raw value 7.
    EXPECT_EQ(incr.seen[0].userInfo.value("statusIncrement").toULongLong(), 1u);
    EXPECT_EQ(kelo->pref_IncrForType(10), 1u);
    const QVariantMap p = kelo->prefsDict();
    EXPECT_EQ(p.value("ten").toMap().value("_needs_refresh").toString(), "1");
    EXPECT_EQ(p.value("TEN").toMap().value("_needs_refresh").toString(), "1");
    EXPECT_FALSE(p.value("eleven").toMap().contains("_needs_refresh"));
    EXPECT_FALSE(p.value("plain").toMap().contains("_needs_refresh"));
    EXPECT_EQ(p.value("text").toString(), "not an entry");

    // The same counter again, an older server, or a type beyond 12: no news.
    kelo->setGeneralStatus(&s, sizeof s);
    // The counter does move here, from 7 to 8, so only the older version can account for the
    // silence.
    s.vMajor = 3;
    s._pref_incr = 8;
    kelo->setGeneralStatus(&s, sizeof s);
    // The version is valid again, which leaves the type, 13, as the reason for no notification.
    s.vMajor = 4;
    s._pref_incr_t = 13;
    kelo->setGeneralStatus(&s, sizeof s);
    QCoreApplication::processEvents();
    EXPECT_EQ(incr.seen.size(), 1u);
}

// Stands in for the mix table: it records what it is asked to apply, returns a preset answer and
// serves a table the test can alter.
class FakeMixes : public MixRectangleServices {
public:
    int updateConfigIncrement() const override { return 0; }
    int applyRemoteChanges(const QVariant& mixes) override {
        applied.push_back(mixes);
        return answer;
    }
    std::vector<MixRectangleRecord> sortedMixRectangles() const override { return table; }
    int answer = 0;
    std::vector<QVariant> applied;
    std::vector<MixRectangleRecord> table{{0, "Main"}, {1, "Left"}, {2, "Right"}};
};

TEST_F(Preferences, MixListFollowsTheMixesPreference) {
    FakeMixes mixes;
    MixRectangleServices::install(&mixes);
    // The entry exists but its value is invalid, so there is nothing to hand to the table.
    kelo->setPrefsDict({{"mixes", prefEntry(QVariant())}});
    // Without a value every call bumps the counter and gives nothing.
    const int32_t start = kelo->cachedSortedMixesIncrement();
    EXPECT_TRUE(kelo->sortedMixes().empty());
    EXPECT_TRUE(kelo->sortedMixes().empty());
    EXPECT_EQ(kelo->cachedSortedMixesIncrement(), start + 2);
    EXPECT_TRUE(mixes.applied.empty());

    const QVariantMap value{{"001", QVariantMap{{"name", "Left"}}}};
    kelo->setPrefsDict({{"mixes", prefEntry(value, 3)}});
    mixes.answer = 2;
    EXPECT_EQ(kelo->sortedMixes(), mixes.table);
    EXPECT_EQ(mixes.applied.back(), QVariant(value));
    // Two empty calls and this one make three. The answer of 2 is not added to the counter.
    EXPECT_EQ(kelo->cachedSortedMixesIncrement(), start + 3);
    EXPECT_FALSE(kelo->cachedSortedMixesNeedsUpdate());

    // The cache answers without asking the table until the value is re-read.
    mixes.answer = 0;
    // "Right" leaves the table but must still be found in the cache, which shows that the cache
    // holds its own list.
    mixes.table.pop_back();
    const size_t applied = mixes.applied.size();
    EXPECT_EQ(kelo->cachedSortedMixes().size(), 3u);
    EXPECT_EQ(kelo->cachedMixName(2), "Right");
    EXPECT_EQ(mixes.applied.size(), applied);
    EXPECT_TRUE(kelo->mixName(7).isNull());
    // Setting the preference marks the cache outdated at once, before the server has replied.
    link->setPref("mixes", "<dict/>", kelo);
    EXPECT_TRUE(kelo->cachedSortedMixesNeedsUpdate());

    std::vector<KeloMixMenuItem> items;
    // The menu still offers "Right", which the table no longer has: it is filled from the three
    // cached mixes, less mix 0.
    EXPECT_TRUE(kelo->populateMixesForMenu(&items));
    ASSERT_EQ(items.size(), 2u) << "mix 0 is no real mix";
    EXPECT_EQ(items[1], (KeloMixMenuItem{"Right", 2}));
    // Takes out the pointer to the local fake before the fake is destroyed.
    MixRectangleServices::install(nullptr);
}

// The receive thread reads a dictionary sent again from what it read
// before: each text must still give its own dictionary, and a broken one
// nothing, however often and in whatever order they come.
TEST(PrefsDictDecode, EveryTextGivesItsOwnDictionaryWhenSentAgain) {
    auto dict = [](const QByteArray& alias) {
        return serverMessage(kKlEOpPrefsDict, 0,
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>alias</key>"
                             "<string>" +
                                 alias + "</string></dict></plist>" + '\0');
    };
    auto decode = [](const QByteArray& d) {
        return StatusChannel::decodePrefsDict(d.constData(), size_t(d.size()));
    };
    const QByteArray a = dict("Stage A"), b = dict("Stage B");
    // Neither tag is closed. The length of 14 is the 13 characters and the closing zero byte.
    const QByteArray broken = serverMessage(kKlEOpPrefsDict, 0, QByteArray("<plist><dict>\0", 14));
    // The first round meets each text for the first time. Later rounds repeat them with the others
    // in between, so an answer kept from the previous text would show.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(decode(a).toMap().value("alias"), "Stage A") << round;
        EXPECT_EQ(decode(b).toMap().value("alias"), "Stage B") << round;
        EXPECT_FALSE(decode(broken).isValid()) << round;
    }
    // What a caller changes in its copy is not what the next one gets.
    QVariantMap mine = decode(a).toMap();
    mine.insert("alias", "changed");
    EXPECT_EQ(decode(a).toMap().value("alias"), "Stage A");
}

TEST(ChangeCounters, MasksAndFreshConsumerRecords) {
    const struct {
        int mask;
        bool waits;
    } cases[] = {{1, true},   {2, true},  {4, false},  {8, false},  {16, true},
                 {32, false}, {64, true}, {128, true}, {0xFF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ServerChanges s;
        s.Increment(c.mask);
        EXPECT_EQ(s._waitingForGeneralStatus != 0, c.waits);
        // Each bit of the mask moves one counter by one, so the sum equals the number of bits set:
        // 1 for a single bit, 8 for 0xFF.
        EXPECT_EQ(s.address + s.state + s.image + s.prefsDict + s.server +
                      s.generalStatusMajorChangeIncrement + s.network + s.name,
                  __builtin_popcount(c.mask));
    }

    ChangeIncrementsDict dict;
    ServerChanges* mine = dict.changesForKelo("Kelo A");
    // Asking again gives the same record, so a view can keep the pointer and write through it.
    EXPECT_EQ(dict.changesForKelo("Kelo A"), mine);
    KeloObject kelo;
    for (int i = 0; i < 3; ++i) {
        const ServerChanges server = kelo.changes();
        // A record not yet filled in must differ from the server's counters, so that a view's
        // first comparison finds a change. The loop repeats this after adding 8 and then 16.
        EXPECT_NE(mine->address, server.address);
        EXPECT_NE(mine->image, server.image);
        EXPECT_NE(mine->server, server.server);
        EXPECT_NE(mine->network, server.network);
        kelo.addChanges(8 << i);
    }
    *mine = kelo.changes();
    EXPECT_EQ(*dict.changesForKelo("Kelo A"), kelo.changes());
}

}  // namespace

KELO_TEST_MAIN_GUI()
