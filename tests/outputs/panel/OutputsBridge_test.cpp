// The outputs bridge against a simulated server over loopback: the server's
// "mixes" read and merged into the table, edits sent back as one
// set-preference datagram of old-style text and reported back by the
// server, the status texts over the editors, and the content-editor
// requests. Runs only inside a loopback-only network namespace.

#include "foundation/KlStatusLine.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlOutputsPopups.h"
#include "serverlink/ServerLinkNotifications.h"
#include "tabbar/TbTabViewItem.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/model/MixRectangleTableServices.h"
#include "outputs/OutputsTestSupport.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteOwner.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/SimPreferenceSet.h"
#include "support/TestMain.h"

#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Drives the bridge from both ends: a link and a simulated server exchange real datagrams while
// the tests change the table on one side and look at the received bytes on the other. The bridge
// works on whichever server the main window has selected, and this class supplies that name, so a
// test can select, change or clear it. StatusLine and RecordingMixes keep what the bridge reports
// and what each merge answered. Most waiting is done by turning the event loop until a condition
// holds, since sending, receiving and merging happen there.
class SelectedServer : public KeloRemoteOwner {
public:
    QString nameOfSelectedKeloInMainWindow() override { return name; }
    QString name;
};

// Keeps texts and colours in step: entry n of one list belongs to entry n of the other.
class StatusLine : public KlStatusLine {
public:
    void showStatusText(const QString& text, const QColor& color) override {
        texts << text;
        colours << color;
    }
    QStringList texts;
    QList<QColor> colours;
};

// The table's services, keeping every answer of the merges.
class RecordingMixes : public MixRectangleTableServices {
public:
    // Passes the merge on unchanged and notes its answer. In the tests below 0 means the copy
    // brought nothing new, 1 that the genlock lock of an output changed, and 2 that the table was
    // built or gained a mix.
    int applyRemoteChanges(const QVariant& mixes) override {
        const int answer = MixRectangleTableServices::applyRemoteChanges(mixes);
        answers.push_back(answer);
        return answer;
    }
    // The answers other than 0 since the last call.
    std::vector<int> takeChanges() {
        // The merge runs on each poll, so the number of zeros depends on timing. Dropping them
        // leaves a list that can be compared exactly.
        std::vector<int> changes;
        for (int a : answers)
            if (a != 0) changes.push_back(a);
        answers.clear();
        return changes;
    }
    std::vector<int> answers;
};

// The shape in which a server keeps one preference: the value sits under _value, beside its type
// and update counts, so readers have to unwrap it.
QVariantMap mixesEntry(const QVariant& value) {
    return {{"_type", "dict"}, {"_value", value}, {"_pref_incr_t", "3"}, {"_prefUpdates", qint64(1)}};
}

struct SetPref {
    uint16_t flags = 0;
    QByteArray key, value;
};

class OutputsBridge : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        config.name = "Kelo Mixes";
        config.address = 0x7F030001 + (uint32_t(line) << 8);  // 127.3.x.1
        config.preferences.insert("mixes", mixesEntry(sampleMixes()));
        config.preferences.insert(
            "win_scale",
            QVariantMap{{"_type", "i"}, {"_value", "2"}, {"_pref_incr_t", "3"}, {"_prefUpdates", 1}});
        // The installed objects are members of the fixture. They go in before a server is started,
        // so the first merge is already recorded.
        KeloRemoteOwner::install(&owner);
        KlStatusLine::install(&statusLine);
        MixRectangleServices::install(&mixes);
        KlOutputsIFDEFs::setControlStatus(link.get());
        KlOutputsIFDEFs::reset();
    }

    // Runs even when SetUp stopped before making the link and the simulator. Resetting an empty
    // pointer does nothing, so that case needs no check.
    void TearDown() override {
        sim.reset();
        link.reset();
        KlOutputsIFDEFs::setControlStatus(nullptr);
        // The services must be taken out before the fixture's members are destroyed, or a later
        // test would reach them through an old pointer.
        MixRectangleServices::install(nullptr);
        KlStatusLine::install(nullptr);
        KeloRemoteOwner::install(nullptr);
        MixTableTest::TearDown();
    }

    // Starts the server with `config` and waits until its preferences are in.
    void startServer() {
        // The configuration is handed over here, so a test has to make its changes to it before
        // calling this.
        sim->addServer(config);
        ASSERT_TRUE(sim->start());
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Mixes"); }, 3000));
        kelo = link->addKeloForName("Kelo Mixes");
        // Selects the server. Until then the bridge has no server to work on, however far the link
        // has got.
        owner.name = "Kelo Mixes";
        // Equal update counts mean that the link holds the simulator's present preferences and not
        // an earlier state.
        ASSERT_TRUE(processUntil(
            [&] {
                return kelo->hasPrefsDict() && !kelo->needsPrefUpdate() &&
                       kelo->prefUpdates() == sim->config(0).prefUpdates;
            },
            3000));
    }

    // Set-preference datagrams the server received since the last call.
    std::vector<SetPref> setPrefs() {
        // Taking the datagrams empties the simulator's list. Callers that wait in a loop must
        // therefore collect the results, or earlier ones are lost.
        std::vector<SetPref> found;
        for (const auto& r : sim->takeReceived(0)) {
            const QByteArray& b = r.bytes;
            // The strings start at byte 16 and each ends with a zero, so 18 bytes is the least a
            // message can have, with empty key and value. Byte 11 tells the kind of message, and
            // others are passed over.
            if (b.size() < 18 || uint8_t(b[11]) != 20) continue;
            SetPref s;
            // The bytes are made unsigned before they are joined. As a signed char, 254 would be
            // -2 and would spoil the upper byte.
            s.flags = uint16_t(uint8_t(b[12]) << 8 | uint8_t(b[13]));
            const qsizetype keyEnd = b.indexOf('\0', 16);
            s.key = b.mid(16, keyEnd - 16);
            s.value = b.mid(keyEnd + 1, b.indexOf('\0', keyEnd + 1) - keyEnd - 1);
            found.push_back(s);
        }
        return found;
    }

    bool tableHasArrived() {
        // Asking for the sorted mixes is what merges the server's copy into the table, so this
        // polling does the work as well as the waiting.
        return processUntil([&] { return !kelo->sortedMixes().empty(); }, 4000);
    }

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    KeloServerSim::Config config;
    KeloObject* kelo = nullptr;
    SelectedServer owner;
    StatusLine statusLine;
    RecordingMixes mixes;
};

TEST_F(OutputsBridge, ServersMixesAreReadIntoTheTable) {
    startServer();
    ASSERT_TRUE(tableHasArrived());
    EXPECT_EQ(mixes.takeChanges(), std::vector<int>{2}) << "the first copy builds the table";
    EXPECT_EQ(MixRectangle::rebuildDict(), sampleMixes());
    const std::vector<MixRectangleRecord> expected{{0, "global surface"},
                                                   {1, "Output 001 (Master2)"},
                                                   {2, "Output 002 (Master3)"},
                                                   {33, "Stage"},
                                                   {34, "Inset"},
                                                   {35, "Both"}};
    EXPECT_EQ(kelo->sortedMixes(), expected);
    EXPECT_TRUE(KlOutputsIFDEFs::serverStatus().isNull());
    EXPECT_TRUE(KlOutputsIFDEFs::mixesAvailable());
    // Polling on: the same copy again answers 0.
    for (int i = 0; i < 5; ++i) kelo->sortedMixes();
    EXPECT_TRUE(mixes.takeChanges().empty());
}

TEST_F(OutputsBridge, EditsGoOutAsOneDatagramAndComeBack) {
    startServer();
    ASSERT_TRUE(tableHasArrived());
    // Clears what the start-up sent, so that only the datagrams of the two edits are counted.
    sim->takeReceived(0);
    MixRectangle::mixRectangleAtIndex(33)->setName("Main stage");
    MixRectangle::updateConfiguration();
    // Sent once per edit and not gathered: two calls make two datagrams, each with the whole
    // table.
    KlOutputsIFDEFs::remoteUpdate();
    MixRectangle::mixRectangleAtIndex(34)->setRect({20, 20, 300, 150});
    KlOutputsIFDEFs::remoteUpdate();
    std::vector<SetPref> sent;
    // Each pass empties the simulator's list, so the finds are added up here until both datagrams
    // are in.
    ASSERT_TRUE(processUntil(
        [&] {
            for (auto& s : setPrefs()) sent.push_back(s);
            return sent.size() >= 2;
        },
        3000));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].key, "mixes");
    EXPECT_EQ(sent[0].flags, 254) << "first send after an update pass";
    EXPECT_EQ(sent[1].flags, 0);
    // Old-style text, read with the server's own reader.
    EXPECT_TRUE(sent[1].value.startsWith("{"));
    // Only the second datagram can equal the table as it is now. The first was written before mix
    // 034 got its new rect.
    EXPECT_EQ(SimPreferenceSet::readOldStyle(sent[1].value).toMap(), MixRectangle::rebuildDict());

    // The server keeps what it was sent: read afresh, its copy is the table.
    kelo->clearPrefsDict();
    // The cached dictionary has just been dropped, so the comparison below rests on what the
    // server sends back and not on a local copy.
    kelo->setNeedsPrefUpdate(true);
    ASSERT_TRUE(processUntil([&] { return kelo->hasPrefsDict() && !kelo->needsPrefUpdate(); }, 3000));
    ASSERT_TRUE(tableHasArrived());
    EXPECT_EQ(kelo->prefsDict().value("mixes").toMap().value("_value").toMap(),
              MixRectangle::rebuildDict());
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(33)->name(), "Main stage");
}

TEST_F(OutputsBridge, ServersReportOfAChangeIsMerged) {
    startServer();
    ASSERT_TRUE(tableHasArrived());
    // Discards the 2 from building the table, so that the next answers belong to the changes made
    // here.
    mixes.takeChanges();
    // Another controller changes the genlock lock of output 002 only, and
    // then renames mix 033: the server reports each back.
    int genlockNotices = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        "kKeloGenlockRuntimeConfigChangedNotification", nullptr,
        [&](const Notification&) { ++genlockNotices; });
    QVariantMap changed = sampleMixes();
    // Nested maps come out as copies, so the changed entry has to be put back into the outer map.
    QVariantMap two = changed.value("002").toMap();
    two.insert("bmd_genlock_lock_to_master", "1");
    changed.insert("002", two);
    // Goes straight to the link without touching the table, which therefore learns of the change
    // through a merge, as it would with another controller.
    link->setPref("mixes", QString::fromUtf8(PropertyList::write(changed, PropertyList::Format::OpenStep)),
                  kelo, 0);
    ASSERT_TRUE(processUntil(
        [&] {
            kelo->sortedMixes();
            return MixRectangle::mixRectangleAtIndex(2)->bmd_genlock_lock_to_master();
        },
        3000));
    EXPECT_EQ(mixes.takeChanges(), std::vector<int>{1});
    EXPECT_EQ(genlockNotices, 1);

    // Adds an entry 040 with the contents of 033. The set of mixes grows, so the merge answers 2
    // and not 1, and the genlock count stays where it was.
    QVariantMap more = changed;
    more.insert("040", changed.value("033"));
    link->setPref("mixes", QString::fromUtf8(PropertyList::write(more, PropertyList::Format::OpenStep)),
                  kelo, 0);
    ASSERT_TRUE(processUntil(
        [&] {
            kelo->sortedMixes();
            return MixRectangle::mixRectangleAtIndex(40) != nullptr;
        },
        3000));
    EXPECT_EQ(mixes.takeChanges(), std::vector<int>{2});
    EXPECT_EQ(genlockNotices, 1);
}

TEST_F(OutputsBridge, ForeignVersionIsRefused) {
    QVariantMap foreign = sampleMixes();
    // The version sits in the entry of the global surface, and that one value decides for the
    // whole copy: not a single mix is taken over.
    QVariantMap surface = foreign.value("000").toMap();
    surface.insert("kKlMixVersion", "4000");
    foreign.insert("000", surface);
    config.preferences.insert("mixes", mixesEntry(foreign));
    // Set up before the server starts, because the refusal is logged as soon as its mixes are
    // first looked at.
    LogCapture log;
    startServer();
    // Waits for something that must not happen, so the full 600 ms pass when the test succeeds.
    EXPECT_FALSE(processUntil([&] { return !kelo->sortedMixes().empty(); }, 600));
    EXPECT_TRUE(log.text().contains("[Mixes] ERROR: incompatible Kelo App mixes version 4000"));
    EXPECT_TRUE(MixRectangle::mixRectangles().empty());
    // Refused mixes leave the same text as mixes that have not come yet, since the table is empty
    // in both cases.
    EXPECT_EQ(KlOutputsIFDEFs::serverStatus(), "fetching Kelo Preferences...");
}

TEST_F(OutputsBridge, TooLargeForOneDatagramIsNotSent) {
    startServer();
    ASSERT_TRUE(tableHasArrived());
    const QVariant before = kelo->prefsDict().value("mixes").toMap().value("_value");
    // 70000 characters cannot fit: the 16-bit length field of UDP keeps a datagram below 65536
    // bytes. The text has to be refused before sending.
    MixRectangle::mixRectangleAtIndex(33)->setProjection(
        {{"notes", QString(70000, QChar('x'))}});
    sim->takeReceived(0);
    KlOutputsIFDEFs::remoteUpdate();
    ASSERT_EQ(statusLine.texts.size(), 1);
    EXPECT_TRUE(statusLine.texts[0].startsWith("Outputs and mixes not sent to Kelo Mixes"));
    EXPECT_EQ(statusLine.colours[0], QColor(Qt::red));
    // A condition that never holds turns the event loop for a fixed time, giving a wrongly sent
    // datagram the chance to arrive before the check.
    processUntil([] { return false; }, 300);
    EXPECT_TRUE(setPrefs().empty()) << "never cut, never sent";
    // The local copy of the preference is not changed either, so it does not claim a state the
    // server never got.
    EXPECT_EQ(kelo->prefsDict().value("mixes").toMap().value("_value"), before);
}

TEST_F(OutputsBridge, PreferencesAndRequests) {
    startServer();
    ASSERT_TRUE(processUntil([&] { return KlOutputsIFDEFs::win_scale() == 2; }, 3000));
    sim->takeReceived(0);
    // The server already has 2, so this call must send nothing. Only the 3 that follows goes out.
    KlOutputsIFDEFs::set_win_scale(2);
    KlOutputsIFDEFs::set_win_scale(3);
    std::vector<SetPref> sent;
    ASSERT_TRUE(processUntil(
        [&] {
            for (auto& s : setPrefs()) sent.push_back(s);
            return !sent.empty();
        },
        2000));
    // The first datagram ended the wait above. Another 200 ms make sure that a second one would be
    // noticed too.
    processUntil([] { return false; }, 200);
    for (auto& s : setPrefs()) sent.push_back(s);
    ASSERT_EQ(sent.size(), 1u) << "the same scale sends nothing";
    EXPECT_EQ(sent[0].key, "win_scale");
    EXPECT_EQ(sent[0].value, "3");
    EXPECT_EQ(KlOutputsIFDEFs::masterCount(), kelo->DMX_MasterCount());

    QUndoStack* stack = KlOutputsIFDEFs::undoManager();
    ASSERT_NE(stack, nullptr);
    // One stack is kept for a server as long as it is selected. Making a new one on each call
    // would lose the undo history.
    EXPECT_EQ(KlOutputsIFDEFs::undoManager(), stack);

    // Reads true until the environment of the selected server has been asked for, and the request
    // itself clears it.
    EXPECT_TRUE(KlOutputsIFDEFs::graphicsEnvironmentKeloChanged());
    KlOutputsIFDEFs::fetchGraphicsEnvironment();
    EXPECT_FALSE(KlOutputsIFDEFs::graphicsEnvironmentKeloChanged());
    KlOutputsIFDEFs::fetchDecklinkInterfaces(false);
    KlOutputsIFDEFs::performScreenOverlay(3);
    ASSERT_TRUE(processUntil([&] { return sim->contentEditorMessages(0).size() >= 3; }, 2000));
    const auto messages = sim->contentEditorMessages(0);
    EXPECT_EQ(messages[0].text, QByteArray("graphicsEnvironment\x0b "));
    EXPECT_EQ(messages[1].text, QByteArray("decklinkInterfaces\x0b "));
    // The literal is in two pieces because a hex escape takes in each hex digit that follows:
    // written as one, the 3 would become part of the escape.
    EXPECT_EQ(messages[2].text, QByteArray("ScreenIndexOverlayWindow\x0b" "3"));

    // With a name that the link does not know, the bridge answers with null or false instead of
    // falling back on the server before.
    owner.name = "Kelo Other";
    EXPECT_EQ(KlOutputsIFDEFs::undoManager(), nullptr) << "no such server";
    EXPECT_FALSE(KlOutputsIFDEFs::graphicsEnvironmentKeloChanged());
    EXPECT_TRUE(KlOutputsIFDEFs::getPrefValueForKey("win_scale").isNull());
}

// The Outputs tab monitor asks the server for its environment and DeckLink
// interfaces and fills the row pop-ups from the replies; a server that
// keeps quiet leaves them empty.
TEST_F(OutputsBridge, MonitorTakesTheServersEnvironmentAndDeckLinkInterfaces) {
    config.standardContentItems = true;
    startServer();
    ASSERT_TRUE(tableHasArrived());
    // Clears static data that an earlier test may have left, so the wait below can end only on
    // this server's replies.
    KlOutputsLightweightMonitor::reset();
    TbTabViewItem tab(5, KlOutputsLightweightMonitor::kTitle);
    KlOutputsLightweightMonitor monitor(&tab);
    KlOutputsLightweightMonitor::setDecklinkCheck();
    monitor.checkGraphicsEnvironment(true);
    // The two replies arrive separately and in no promised order, so the wait is for both. An
    // empty DeckLink list does not count as arrived.
    ASSERT_TRUE(processUntil(
        [] {
            return KlOutputsLightweightMonitor::graphicsEnvironment() &&
                   KlOutputsLightweightMonitor::decklinkInterfaces() &&
                   !KlOutputsLightweightMonitor::decklinkInterfaces()->isEmpty();
        },
        3000));
    EXPECT_EQ(KlOutputsLightweightMonitor::decklinkInterfaces()->size(), 2);
    // Output 001 was on display 4660; the server now finds 4001 there.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->screen_real_uid(), 4001u);
    // The device found is not the one the output was set to, and that mismatch puts the warning
    // into the tab's title.
    ASSERT_TRUE(processUntil([&] { return tab.label() == KlOutputsLightweightMonitor::kWarningTitle; }, 2000));

    KlOutputsPopups::Sources sources;
    // These point at the monitor's stored replies. The pop-up has to be built before the
    // notification further down drops the environment.
    sources.environment = &*KlOutputsLightweightMonitor::graphicsEnvironment();
    sources.decklinkInterfaces = &*KlOutputsLightweightMonitor::decklinkInterfaces();
    const auto popup = KlOutputsPopups::displayPopup(*MixRectangle::mixRectangleAtIndex(1), nullptr, sources);
    QStringList titles;
    for (const auto& item : popup.items) titles << item.title();
    EXPECT_TRUE(titles.contains("1: Sim Display 1 ( 1920 x 1080 ) @ 60 Hz")) << qPrintable(titles.join('|'));
    EXPECT_TRUE(titles.contains("2: Sim DeckLink 2 (Disabled)")) << qPrintable(titles.join('|'));
    EXPECT_TRUE(popup.warningShown);

    // An increment of the environment counter asks again; this time the
    // server answers nothing, so the environment stays unknown.
    sim->setContentKindSilent(0, "graphicsEnvironment", true);
    // This list is not emptied by reading, so the new request is recognised by the count going up.
    const size_t asked = sim->contentEditorMessages(0).size();
    NotificationCenter::defaultCenter().post(kKeloPref_IncrNotification, kelo, {{"type", 10}});
    // The old environment is given up at once, before a new reply could come. The rows then show
    // nothing rather than outdated displays.
    EXPECT_FALSE(KlOutputsLightweightMonitor::graphicsEnvironment());
    ASSERT_TRUE(processUntil([&] { return sim->contentEditorMessages(0).size() > asked; }, 2000));
    EXPECT_EQ(sim->contentEditorMessages(0).back().text, QByteArray("graphicsEnvironment\x0b "));
    // Leaves time for a late reply, so that the check below means silence and not haste.
    processUntil([] { return false; }, 300);
    EXPECT_FALSE(KlOutputsLightweightMonitor::graphicsEnvironment());
    KlOutputsLightweightMonitor::reset();
}

TEST_F(OutputsBridge, StatusTextsCoverTheEditors) {
    KeloObject* k = link->addKeloForName("Kelo Manual");
    kle_general_stat s{};
    // Sets both version numbers and marks the status as arrived. 0.0 counts as no version, 3.9 is
    // too old, and 4.2 is accepted.
    const auto version = [&](int major, int minor) {
        s.vMajor = uint8_t(major);
        s.vMinor = uint8_t(minor);
        k->setGeneralStatus(&s, sizeof s);
        k->setGeneralStatusArrived(1.0);
    };
    const QVariantMap withMixes{{"mixes", QVariantMap{{"_value", sampleMixes()}, {"_prefUpdates", 0}}}};
    // The steps build on each other: the server selected in the second case stays selected, and
    // address, version and preferences keep what an earlier step gave them. The order is therefore
    // part of the test. A null text stands for the usable state, with the editors showing.
    const struct {
        const char* what;
        std::function<void()> step;
        const char* text;
    } cases[] = {
        {"nobody selected", [] {}, "No Server Selected"},
        {"no address, preferences cached",
         [&] {
             owner.name = "Kelo Manual";
             k->setPrefsDict(withMixes);
         },
         "Kelo Server Offline"},
        {"no version", [&] { k->setAddress(0x7F0000FE, 0x7F0000FE); version(0, 0); },
         "Kelo Server Version Unavailable"},
        {"too old", [&] { version(3, 9); }, "Kelo Version 3.9 too old"},
        {"no preferences", [&] { version(4, 2); k->clearPrefsDict(); }, "Kelo Preferences Unavailable"},
        {"no mixes yet", [&] { k->setPrefsDict({{"name", QVariantMap{{"_value", "x"}}}}); },
         "fetching Kelo Preferences..."},
        {"usable", [&] { k->setPrefsDict(withMixes); }, nullptr},
    };
    QWidget container;
    container.resize(400, 300);
    auto* a = new QWidget(&container);
    auto* b = new QWidget(&container);
    KlServerStatusView statusView;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.step();
        const QString text = KlOutputsIFDEFs::hideIfNeeded(&container, nullptr, nullptr, &statusView);
        EXPECT_EQ(text, c.text ? QString(c.text) : QString());
        // Asked relative to the container, which is never shown here. Plain isVisible would be
        // false for both children in all cases.
        EXPECT_EQ(a->isVisibleTo(&container), c.text == nullptr);
        EXPECT_EQ(b->isVisibleTo(&container), c.text == nullptr);
        // The status view is a child of the container only while it covers the editors, and leaves
        // it again once the server is usable.
        EXPECT_EQ(statusView.parentWidget() == &container, c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(statusView.serverStatus(), c.text);
        }
    }
}

// A field hidden under the status text commits its edit, and what that
// opens can run the check again, add, move and delete children of the
// container being walked; nothing then is reached through a dead pointer or
// hidden after it left.
TEST_F(OutputsBridge, HidingUnderTheStatusTextSurvivesChildrenChangingMidWalk) {
    // Stands for an editor that commits on being hidden. Its callback runs in the middle of the
    // walk over the container's children, which is where the trouble would start.
    class Field : public QWidget {
    public:
        using QWidget::QWidget;
        std::function<void()> onHide;

    protected:
        void hideEvent(QHideEvent* event) override {
            QWidget::hideEvent(event);
            // The callback is taken out before it is called, so a second hide event during the
            // call finds nothing to run and cannot recurse.
            if (auto call = std::exchange(onHide, nullptr)) call();
        }
    };
    QWidget container, elsewhere;
    container.resize(400, 300);
    auto* first = new Field(&container);
    auto* moved = new QWidget(&container);
    QPointer<QWidget> last = new QWidget(&container);
    // Declared after the container and so destroyed before it. It is still the container's child
    // at the end, and being on the stack it must not be deleted by its parent.
    KlServerStatusView statusView;
    int reentered = 0;
    first->onHide = [&] {
        ++reentered;
        EXPECT_EQ(KlOutputsIFDEFs::hideIfNeeded(&container, nullptr, nullptr, &statusView),
                  "No Server Selected");
        // Giving a widget a new parent hides it, so it is shown again. That makes a later hide by
        // the outer walk visible to the check at the end.
        moved->setParent(&elsewhere);
        moved->show();
        delete last.data();
        // Enough new children to make the container's list grow and move, so a walk that held on
        // to the old list would be caught.
        for (int i = 0; i < 64; ++i) new QWidget(&container);
    };
    // Qt sends a hide event only to a widget that was visible. Without this the callback would not
    // run.
    container.show();
    elsewhere.show();
    EXPECT_EQ(KlOutputsIFDEFs::hideIfNeeded(&container, nullptr, nullptr, &statusView),
              "No Server Selected");
    // The outer walk and the nested check together set off the callback once.
    EXPECT_EQ(reentered, 1);
    EXPECT_TRUE(last.isNull());
    EXPECT_FALSE(first->isVisibleTo(&container));
    EXPECT_TRUE(moved->isVisibleTo(&elsewhere)) << "hidden after it left the container";
    EXPECT_EQ(statusView.parentWidget(), &container);
    EXPECT_TRUE(statusView.isVisible());
}

}  // namespace

KELO_TEST_MAIN_GUI()
