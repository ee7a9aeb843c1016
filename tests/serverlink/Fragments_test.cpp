// Large messages: the fragmenting sender and the collectors that put the
// fragments back together, fed in order and hostile.

#include "serverlink/KlDataSender.h"
#include "serverlink/KlEStatMessage.h"
#include "serverlink/KlMsgNotificationDataCollector.h"
#include "serverlink/VDataCollector.h"
#include "support/LogCapture.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QTemporaryFile>
#include <QtEndian>

#include <gmock/gmock.h>

#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;

// Its sixteen bytes all differ, so a swapped byte order in the wire form cannot go unnoticed.
const QUuid kUuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
const QUuid kOther("{11111111-2222-3333-4444-555555555555}");

// Neighbouring bytes differ by 131, and i / 251 shifts the sequence by one every 251 bytes so that
// it does not simply repeat every 256: index 0 gives 0, index 256 gives 1. A chunk joined at the
// wrong offset therefore compares unequal. The product fits an int up to about 16 million bytes.
QByteArray pattern(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) out[i] = char((i * 131 + i / 251) & 0xFF);
    return out;
}

// Runs the real sender and returns its datagrams in sending order, so the collector tests are fed
// what actually goes over the wire. Returning true from the callback keeps the sender going.
std::vector<QByteArray> sendAll(const QByteArray& payload, uint8_t op = kKlEOpContentItemData,
                                const QUuid& uuid = kUuid) {
    // Start from the blank template so that only the op differs; the sender takes the first 16
    // bytes as the header to put before each payload.
    _kle_v3_stat_data h = blank_stat;
    h.op = op;
    uint8_t header[16];
    std::memcpy(header, &h, 16);
    std::vector<QByteArray> out;
    KlDataSender::send(
        header, payload.constData(), uint32_t(payload.size()),
        [&](const uint8_t* d, size_t n) {
            // Copied, because the pointer is only lent for the duration of the callback.
            out.emplace_back(reinterpret_cast<const char*>(d), qsizetype(n));
            return true;
        },
        uuid);
    return out;
}

// The part of a fragment datagram that the collector takes.
QByteArray fragmentPart(const QByteArray& datagram) {
    // Bytes 14 and 15 hold the payload length, high byte first. Cutting by that length also drops
    // the two zero bytes at the end, which would otherwise be counted as message data.
    return datagram.mid(16, qFromBigEndian<quint16>(datagram.constData() + 14));
}

// A fragment as a liar might build it: `total` < 0 leaves the size out.
QByteArray fragment(const QUuid& uuid, uint32_t offset, int64_t total, const QByteArray& chunk) {
    // Layout: 16 bytes of id, a little-endian offset, the total size in the first fragment only,
    // then the chunk. That makes 24 bytes of fields in a first fragment and 20 in a later one. The
    // total is 64 bits wide here so that 0xFFFFFFFF can be sent and -1 can still mean absent.
    QByteArray out = uuid.toRfc4122();
    char word[4];
    qToLittleEndian<quint32>(offset, word);
    out.append(word, 4);
    if (total >= 0) {
        qToLittleEndian<quint32>(uint32_t(total), word);
        out.append(word, 4);
    }
    return out + chunk;
}

// --- Sender ---------------------------------------------------------------------

struct SizeCase {
    uint32_t payload;
    std::vector<uint32_t> p;  // payload length of each datagram
};

TEST(KlDataSender, SplitsExactlyAtTheLimits) {
    // An empty payload sends nothing, and 64999 bytes still go out whole. From 65000 on the
    // payload is split: 24 + 64960 and 20 + 64964 both come to 64984, so a first and a later
    // fragment are equally long when full. 129924 bytes fill exactly two; one byte more needs a
    // third datagram with a payload of 21.
    const std::vector<SizeCase> cases = {
        {0, {}},
        {1, {1}},
        {64999, {64999}},
        {65000, {24 + 64960, 20 + 40}},
        {64960 + 64964, {24 + 64960, 20 + 64964}},
        {64960 + 64964 + 1, {24 + 64960, 20 + 64964, 20 + 1}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.payload);
        const QByteArray payload = pattern(int(c.payload));
        const std::vector<QByteArray> out = sendAll(payload);
        ASSERT_EQ(out.size(), c.p.size());
        const bool fragmented = out.size() > 1 || c.payload > KlDataSender::kMaxUnfragmented;
        QByteArray joined;
        for (size_t i = 0; i < out.size(); ++i) {
            const QByteArray& d = out[i];
            const uint32_t p = c.p[i];
            // 16 bytes of header and 2 of trailer surround the payload; the length at the very
            // start counts all of them.
            ASSERT_EQ(uint32_t(d.size()), p + 18);
            EXPECT_EQ(qFromBigEndian<quint16>(d.constData()), p + 18);
            // The explicit length is needed because of the zero bytes inside. The last of the ten
            // is byte 11 of the datagram, the op.
            EXPECT_EQ(d.mid(2, 10), QByteArray("KlEStat\0\0\x17", 10));
            // These two bytes tell a fragment from a whole message.
            EXPECT_EQ(d.mid(12, 2), fragmented ? QByteArray("\x01\x00", 2) : QByteArray(2, '\0'));
            EXPECT_EQ(qFromBigEndian<quint16>(d.constData() + 14), p);
            EXPECT_EQ(d.right(2), QByteArray(2, '\0'));
            if (!fragmented) {
                joined += d.mid(16, int(p));
                continue;
            }
            EXPECT_EQ(d.mid(16, 16), kUuid.toRfc4122());
            // The offset counts message bytes only, not the fields, so it must equal what has been
            // joined so far.
            EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 32), uint32_t(joined.size()));
            const int fields = i == 0 ? 24 : 20;
            if (i == 0) {
                EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 36), c.payload);
            }
            joined += d.mid(16 + fields, int(p) - fields);
        }
        EXPECT_EQ(joined, payload);
    }
}

TEST(KlDataSender, StopsAtTheFirstFailedSend) {
    _kle_v3_stat_data h = blank_stat;
    uint8_t header[16];
    std::memcpy(header, &h, 16);
    // Would take four datagrams: 64960 + 2 * 64964 = 194888, with 5112 bytes left for the last.
    // The callback fails on the second, so a count of 2 proves that the rest was never tried.
    const QByteArray payload = pattern(200000);
    int calls = 0;
    EXPECT_FALSE(KlDataSender::send(header, payload.constData(), uint32_t(payload.size()),
                                    [&](const uint8_t*, size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

// --- Collectors -----------------------------------------------------------------

class Collector : public ::testing::Test {
protected:
    void SetUp() override {
        // The collector reads its time from `now`, so the tests set ages exactly and never wait.
        mgr.setClock([this] { return now; });
        mgr.setErrorHandler([this](const QByteArray& header) { errors.push_back(header); });
        mgr.setNotificationHandler(
            [this](const QByteArray& payload, uint32_t total, KlMsgNotificationDataCollector&) {
                notified.push_back(payload);
                totals.push_back(total);
            });
    }

    // Empty unless this very fragment completes its message.
    std::optional<QByteArray> feed(const QByteArray& part) { return mgr.handleDataMsg(part); }

    // Feeds each datagram's fragment; returns the messages completed.
    std::vector<QByteArray> feedAll(const std::vector<QByteArray>& datagrams) {
        std::vector<QByteArray> done;
        for (const QByteArray& d : datagrams) {
            if (auto m = feed(fragmentPart(d))) done.push_back(*m);
        }
        return done;
    }

    double now = 820000000.0;
    KlMsgNotificationDataCollector mgr;
    std::vector<QByteArray> errors, notified;
    std::vector<uint32_t> totals;
};

TEST_F(Collector, PutsInOrderFragmentsBackTogether) {
    // Two fragments with a short last one, two full ones, and 17 for a megabyte.
    for (int size : {65000, 64960 + 64964, 1 << 20}) {
        SCOPED_TRACE(size);
        const QByteArray payload = pattern(size);
        const std::vector<QByteArray> done = feedAll(sendAll(payload));
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0], payload);
        EXPECT_EQ(notified.back(), payload);
        EXPECT_EQ(totals.back(), uint32_t(size));
        // A finished message must be let go at once; the next size reuses the same id and would
        // otherwise run into the old state.
        EXPECT_EQ(mgr.collectorCount(), 0u);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(Collector, InterleavedMessagesKeepApart) {
    // Upper-casing changes the letters among the bytes, so a chunk filed under the wrong id would
    // spoil the result. Both messages take three fragments, so a finishes just before b.
    const QByteArray a = pattern(150000), b = pattern(140000).toUpper();
    const auto da = sendAll(a, kKlEOpContentItemData, kUuid);
    const auto db = sendAll(b, kKlEOpContentItemData, kOther);
    std::vector<QByteArray> done;
    for (size_t i = 0; i < std::max(da.size(), db.size()); ++i) {
        for (const auto* list : {&da, &db}) {
            if (i >= list->size()) continue;
            if (auto m = feed(fragmentPart((*list)[i]))) done.push_back(*m);
            // After the first round both are open, filed under the id in upper case without
            // braces.
            if (i == 0 && list == &db) {
                EXPECT_EQ(mgr.collectorCount(), 2u);
                EXPECT_EQ(
                    mgr.collectorsByUUID().count(kOther.toString(QUuid::WithoutBraces).toUpper()),
                    1u);
            }
        }
    }
    EXPECT_EQ(done, (std::vector<QByteArray>{a, b}));
}

// Fragments that do not fit together: nothing completes, nothing is held
// beyond what arrived, and the log says why.
TEST_F(Collector, RefusesFragmentsThatDoNotFit) {
    // 194892 bytes: the first fragment takes 64960, two more take 64964 each, and 4 bytes remain
    // for a fourth.
    const QByteArray payload = pattern(3 * 64964);
    const std::vector<QByteArray> d = sendAll(payload);
    ASSERT_EQ(d.size(), 4u);
    struct Case {
        const char* what;
        std::vector<QByteArray> parts;
        size_t open;    // collectors left
        size_t errors;  // error handler calls
        // Expected in the log; empty: nothing; null: not checked (the log's
        // flood control drops a third like line within 5 s).
        const char* log;
    };
    // Two kinds of refusal. A wrong offset leaves the collector open but unable to complete,
    // without an error call; a bad size drops it and calls the error handler once. In the
    // later-chunk case 100 + 51 = 151 exceeds 150. An offset of 0xFFFFFFF0 plus 100 would wrap
    // round to 84 in 32 bits, so it must not be mistaken for a fitting one.
    const std::vector<Case> cases = {
        {"second before first",
         {fragmentPart(d[1]), fragmentPart(d[0])},
         1,
         0,
         "Msg Data Offset Mismatch expect 0, got 64960"},
        {"duplicate",
         {fragmentPart(d[0]), fragmentPart(d[0]), fragmentPart(d[1])},
         1,
         0,
         "expect 64960, got 0"},
        {"gap", {fragmentPart(d[0]), fragmentPart(d[2]), fragmentPart(d[3])}, 1, 0, nullptr},
        {"shorter than the fields", {fragmentPart(d[0]).left(19)}, 0, 0, ""},
        {"first without a size", {fragment(kUuid, 0, -1, {})}, 0, 1, "without a message size"},
        {"size below the chunk",
         {fragment(kUuid, 0, 10, pattern(100))},
         0,
         1,
         "Data Size: 10  Ofset: 100"},
        {"later chunk past the size",
         {fragment(kUuid, 0, 150, pattern(100)), fragment(kUuid, 100, -1, pattern(51))},
         0,
         1,
         "Data Size: 150  Ofset: 151"},
        {"size beyond the limit",
         {fragment(kUuid, 0, 0xFFFFFFFF, pattern(100))},
         0,
         1,
         "refused (limit"},
        {"offset near the top", {fragment(kUuid, 0xFFFFFFF0, -1, pattern(100))}, 1, 0, nullptr},
        {"size that never fills", {fragment(kUuid, 0, 1000, pattern(100))}, 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new collector for each case, since all of them use the same id and the counts must not
        // carry over.
        KlMsgNotificationDataCollector fresh;
        fresh.setClock([this] { return now; });
        size_t errorCount = 0;
        fresh.setErrorHandler([&](const QByteArray&) { ++errorCount; });
        LogCapture log;
        for (const QByteArray& part : c.parts) EXPECT_FALSE(fresh.handleDataMsg(part));
        const QByteArray text = log.text();
        EXPECT_EQ(fresh.collectorCount(), c.open);
        EXPECT_EQ(errorCount, c.errors);
        // At most one full chunk is held: fragments refused for their offset must not pile up.
        EXPECT_LE(fresh.bufferedBytes(), 64964u);
        if (c.log && *c.log) {
            EXPECT_THAT(text.toStdString(), HasSubstr(c.log));
        } else if (c.log) {
            EXPECT_FALSE(text.contains("Msg Data")) << text.constData();
        }
    }
}

TEST_F(Collector, IncompleteMessageTimesOutAfterThirtySeconds) {
    const std::vector<QByteArray> d = sendAll(pattern(65000));
    EXPECT_FALSE(feed(fragmentPart(d[0])));
    // At exactly 30 s the message must survive, hence the count of 2 below; half a second later it
    // is dropped, while the other one, only 0.5 s old, stays.
    now += 30;
    // Any fragment sweeps; the age must pass 30 s.
    EXPECT_FALSE(feed(fragment(kOther, 0, 100, pattern(10))));
    EXPECT_EQ(mgr.collectorCount(), 2u);
    now += 0.5;
    LogCapture log;
    EXPECT_FALSE(feed(fragment(kOther, 10, -1, pattern(10))));
    const QByteArray text = log.text();
    EXPECT_EQ(mgr.collectorCount(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    // The handler gets the message's size field as it came, low byte first.
    EXPECT_EQ(errors[0], QByteArray("\xe8\xfd\x00\x00", 4));  // 65000
    const QString key = kUuid.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_THAT(text.toStdString(),
                HasSubstr(("Internal Error - Msg Data Collector Timed Out. UUID: " + key +
                           " Collector: Collector. Header: <e8fd0000> , offset: 64960 payload "
                           "size: 65000")
                              .toStdString()));
    // Its last fragment now starts a message that can never complete.
    EXPECT_FALSE(feed(fragmentPart(d[1])));
    EXPECT_TRUE(notified.empty());
}

TEST_F(Collector, QuietMessageTimesOutOnItsTimerWithoutFurtherTraffic) {
    double armedAt = 0, armedFor = -1;
    // Stands in for the real timer: it only notes when the collector wants to be woken, and the
    // test then calls timeOut() itself.
    mgr.setTimerArm([&](double seconds) {
        armedAt = now;
        armedFor = seconds;
    });
    const std::vector<QByteArray> d = sendAll(pattern(200000));
    EXPECT_FALSE(feed(fragmentPart(d[0])));
    const double first = now;
    now += 10;
    EXPECT_FALSE(feed(fragmentPart(d[1])));
    const double last = now;
    // Armed just past 30 s after the first fragment; waking then finds the
    // message fresh and arms for 30 s after the last one.
    EXPECT_GT(armedAt + armedFor, first + 30);
    // The second fragment, 10 s later, must not have moved the wake-up time.
    EXPECT_NEAR(armedAt + armedFor, first + 30, 0.01);
    // At this wake-up the last fragment is only about 20 s old, so the message is kept and the
    // timer armed for the remaining 10 s or so.
    now = armedAt + armedFor;
    mgr.timeOut();
    EXPECT_EQ(mgr.collectorCount(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_GT(armedAt + armedFor, last + 30);
    EXPECT_NEAR(armedAt + armedFor, last + 30, 0.01);
    now = armedAt + armedFor;
    LogCapture log;
    mgr.timeOut();
    EXPECT_EQ(mgr.collectorCount(), 0u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(log.text().toStdString(), HasSubstr("Msg Data Collector Timed Out"));
}

TEST(CollectorTimer, TheDefaultTimerFiresOnTheEventLoop) {
    // A dead age of one second on the real clock: the QTimer must drop the
    // message with no fragment arriving after it. (With an age of 0 a loaded
    // machine let the message age out before the first check.)
    KlMsgNotificationDataCollector collector;
    collector.setCollectorDeadAge(1);
    int errors = 0;
    collector.setErrorHandler([&](const QByteArray&) { ++errors; });
    EXPECT_FALSE(collector.handleDataMsg(fragment(kUuid, 0, 1000, pattern(10))));
    // Without this check the wait below would also succeed if the message had never been taken in.
    ASSERT_EQ(collector.collectorCount(), 1u);
    EXPECT_TRUE(processUntil([&] { return collector.collectorCount() == 0; }, 10000));
    EXPECT_EQ(errors, 1);
}

TEST_F(Collector, OpenMessagesAreCapped) {
    const size_t cap = KlMsgDataCollector::kMaxCollectors;
    std::vector<QUuid> ids;
    for (size_t i = 0; i < cap; ++i) {
        ids.push_back(QUuid::createUuid());
        // 10 of 1000 bytes, so each message stays open and holds its place.
        feed(fragment(ids.back(), 0, 1000, pattern(10)));
    }
    ASSERT_EQ(mgr.collectorCount(), cap);
    {
        LogCapture log;
        EXPECT_FALSE(feed(fragment(QUuid::createUuid(), 0, 20, pattern(10))));
        EXPECT_THAT(log.text().toStdString(), HasSubstr("messages already open"));
    }
    EXPECT_EQ(mgr.collectorCount(), cap);
    // A message that went bad can never complete: it makes way for a new one.
    feed(fragment(ids[3], 500, -1, pattern(10)));
    // Complete in a single fragment, so it needs a free place only for a moment.
    const QByteArray small = pattern(20);
    EXPECT_EQ(feed(fragment(QUuid::createUuid(), 0, 20, small)), small);
    // One below the cap: the spoiled message was dropped to make room, and the new one left on
    // completing.
    EXPECT_EQ(mgr.collectorCount(), cap - 1);
    // Once they are old, the open ones time out and make way too.
    now += 31;
    // The sweep comes before the cap is applied to the new message, and every older one is past 30
    // s by now.
    EXPECT_EQ(feed(fragment(QUuid::createUuid(), 0, 20, small)), small);
    EXPECT_EQ(mgr.collectorCount(), 0u);
}

TEST_F(Collector, AllOpenMessagesTogetherAreCapped) {
    const uint32_t size = KlMsgDataCollector::kMaxMessageSize;
    const QByteArray chunk = pattern(int(KlDataSender::kLaterChunk));
    std::vector<QUuid> ids(5);
    std::vector<uint32_t> offsets(ids.size(), 0);
    for (QUuid& id : ids) {
        id = QUuid::createUuid();
        feed(fragment(id, 0, size, chunk));
        // The pointer difference gives the index of the id within the vector.
        offsets[size_t(&id - ids.data())] = uint32_t(chunk.size());
    }
    LogCapture log;
    // Each message stops one chunk short of its size, so only the shared
    // limit can refuse anything.
    for (int round = 0; round + 1 < int(size / chunk.size()); ++round) {
        for (size_t i = 0; i < ids.size(); ++i) {
            // A message dropped for the shared limit is no longer listed. Feeding it further would
            // open a new collector at a non-zero offset, which could never complete.
            if (!mgr.collectorsByUUID().count(ids[i].toString(QUuid::WithoutBraces).toUpper()))
                continue;
            feed(fragment(ids[i], offsets[i], -1, chunk));
            offsets[i] += uint32_t(chunk.size());
            // Checked after every fragment, so that even a brief excess fails the test.
            ASSERT_LE(mgr.bufferedBytes(), KlMsgDataCollector::kMaxBufferedBytes);
        }
    }
    EXPECT_GE(errors.size(), 1u);
    EXPECT_THAT(log.text().toStdString(), HasSubstr("open messages hold too much"));
}

TEST(KlMsgDataCollector, WithoutHandlersNothingIsCollected) {
    KlMsgDataCollector bare;
    LogCapture log;
    // This fragment is a complete message of 10 bytes, so only the missing handlers can be why
    // nothing comes back.
    EXPECT_FALSE(bare.handleDataMsg(fragment(kUuid, 0, 10, pattern(10))));
    EXPECT_EQ(bare.collectorCount(), 0u);
    EXPECT_THAT(log.text().toStdString(),
                HasSubstr("Internal Error - MsgDataCollectorMgr with missing Handlers"));
}

}  // namespace

KELO_TEST_MAIN_CORE()
