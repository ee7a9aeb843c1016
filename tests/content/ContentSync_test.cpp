// Media synchronisation end to end: sync jobs over analysed fixture
// databases, their requests through the real transfer agent to a simulated
// collection master on loopback (only inside a loopback-only network
// namespace), and the history, rows and progress that follow its replies;
// then the management rules against injected manager beacons.

#include "content/ContentDefaults.h"
#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/BftpBeacon.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/LinkTestSupport.h"
#include "support/BftpServerSim.h"
#include "support/ContentAnalysisFixture.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/LogCapture.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProcessUntil.h"
#include "support/ReleasedFifo.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtEndian>

#include <deque>

namespace {

using namespace contentdb;

constexpr uint32_t kMemberA = linktest::kServerA;
constexpr uint32_t kMemberB = linktest::kServerB;

struct Services : ContentUIServices {
    QString selected = "M";
    QString selectedServerName() override { return selected; }
    int currentSelectedCollectionID() override { return 1; }
    QStringList validServersForCollection(int32_t) override { return {"M", "A", "B"}; }
    QString masterForCollection(int32_t) override { return "M"; }
    QString screenNameForKeloWithName(const QString& name) override { return "Kelo " + name; }
};

// Plays the user and the main window. Each newer-file question is recorded and answered with the
// front of the queue, so a test queues its answers in asking order; with none left a default
// answer is returned. Taking over is refused unless a test sets takeOver, and the interface is
// eth0.
struct Sync : ContentSyncServices {
    std::deque<ContentNewerFileAnswer> answers;
    std::vector<ContentNewerFileQuestion> questions;
    QStringList lines;
    bool takeOver = false;
    QString interface = "eth0";
    bool tabShown = true;
    ContentNewerFileAnswer askOverwriteNewerFile(const ContentNewerFileQuestion& q) override {
        questions.push_back(q);
        if (answers.empty()) return {};
        const ContentNewerFileAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool askTakeOver(const QString&) override { return takeOver; }
    void log(OmLogLevel, const QString& text) override { lines << text; }
    QString externalInterfaceForKelo(const QString&) override { return interface; }
    bool isContentTabSelected() override { return tabShown; }
    bool isMainWindowVisible() override { return true; }
};

uint32_t statusOf(const QVariant& entry) {
    return uint32_t(entry.toMap().value("status").toLongLong());
}

// The link runs without its timer, so a test steps the cycle by hand. SetUp() stops at an empty
// model; tests that transfer call startCollection(), which adds the simulated master, the agent
// and the analysed databases, and those tests need the loopback namespace.
class SyncTest : public ::testing::Test {
protected:
    // This is a toggle, so the two calls must stay paired. A derived fixture such as ManageTest is
    // a suite of its own and runs the pair again.
    static void SetUpTestSuite() { OmLog::toggleAllowFlood(); }
    static void TearDownTestSuite() { OmLog::toggleAllowFlood(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        ContentUIServices::install(&services);
        ContentSyncServices::install(&sync);
        linktest::useTestInterfaces();
        linktest::gNow = linktest::kStart;
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        link->timerProc();
        analyser = std::make_unique<KeloContentAnalyser>(link.get());
        ui = std::make_unique<ContentUI>(link.get(), analyser.get());
    }

    void TearDown() override {
        // The model was given a raw pointer to the agent, and the agent talks to the simulated
        // master, so they end in that order, with analyser and link after them. There is no sim in
        // tests that did not call startCollection().
        ui.reset();
        agent.reset();
        if (sim) sim->stop();
        analyser.reset();
        link.reset();
        ContentSyncServices::install(nullptr);
        ContentUIServices::install(nullptr);
        for (int i = 0; i < 500 && keloTcpQueriesRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    KeloObject* server(const QString& name, uint32_t address, int bftpPort = 4812) {
        KeloObject* kelo = contentdb::addSyncServer(*link, name, address, bftpPort);
        link->updateAddresses();
        return kelo;
    }

    // Master M has files 1-3 of folder 1. A lacks file 2 and has a newer
    // file 3; B lacks file 1.
    void startCollection(BftpServerSim::Config config = {}) {
        // These three override what the caller's config says; a test chooses other values, such as
        // resetCounts.
        config.finalStatus = simFourCharCode("sent");
        config.sendStart = true;
        config.progressReplies = 2;
        for (int file = 1; file <= 3; ++file)
            config.itemNames[KeloContentID::contentWithType(0, 0, 1, file).data()] =
                QString::asprintf("%03d.Clip.mov", file).toLatin1();
        sim = std::make_unique<BftpServerSim>(config);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        // Only M has a real endpoint, the simulator's port on loopback. A and B are addresses
        // without a server behind them; what they received is what M reports.
        server("M", linktest::kLoopback, sim->port());
        server("A", kMemberA);
        server("B", kMemberB);
        KeloContentTransferAgent::Options o;
        o.stopGrace = 0.3;
        o.link = link.get();
        agent = std::make_unique<KeloContentTransferAgent>(o);
        ui->setTransferAgent(agent.get());
        // From here the model hears the agent's notifications, which is how history and rows
        // follow a transfer, so this comes before the first sync.
        ui->observeNotifications();

        QVariantMap master = mediaDatabase("M", 1, 1, 3);
        QVariantMap a = master;
        a.insert(".PLocName", "A");
        QVariantMap fa = a.value(folderKey(0, 0, 1)).toMap();
        fa.remove(fileKey(2));
        // The last argument is the time that makes A's copy newer than the master's, so syncing
        // asks before overwriting it.
        fa.insert(fileKey(3), mediaFile(1, 3, 1000, 1e8 + 100));
        a.insert(folderKey(0, 0, 1), fa);
        QVariantMap b = master;
        b.insert(".PLocName", "B");
        QVariantMap fb = b.value(folderKey(0, 0, 1)).toMap();
        fb.remove(fileKey(1));
        b.insert(folderKey(0, 0, 1), fb);
        show(master, {a, b});
    }

    void show(const QVariantMap& master, const std::vector<QVariantMap>& members) {
        collection = ui->contentCollection(1);
        if (!collection) collection = ui->createCollection(1);
        ui->setCollectionID(1);
        ui->loadSettingsForCollectionID(1);
        // The analysis is put together here on the test's own thread, so it is complete when
        // show() returns and no test has to wait for the analyser.
        auto analysis = std::make_shared<ContentAnalysis>();
        analysis->masterName = "M";
        analysis->collectionID = 1;
        analysis->serverNames = {"M", "A", "B"};
        analysis->addMember("M", true, master);
        // Members get consecutive addresses in list order, A first. Transfer reports name
        // receivers by address, so this is what ties a report to a member.
        uint32_t address = kMemberA;
        for (const QVariantMap& m : members)
            analysis->addMember(m.value(".PLocName").toString(), false, m)->address = address++;
        int issues = 0;
        // Goes by the master's keys, so a folder that only a member has is not analysed.
        for (auto it = master.constBegin(); it != master.constEnd(); ++it)
            KeloContentAnalyser::analyseFolder(it.key(), &analysis->dict, &members, *analysis,
                                               &issues, master);
        // The master map can live in the analysis replaced here, as when NewerFileAnswersAndCancel
        // passes it back, so nothing below this line may read it.
        collection->analysis = analysis;
        ui->updateSelectedServer();
        // front() of an empty container is undefined, so the check leaves show() first.
        ASSERT_FALSE(ui->folderDataSource().empty());
        folder = ui->folderDataSource().front();
        ui->addOrRemoveWatchedFolder(*folder, true);
        // Watching changes the folder's state, so the model is refreshed and the row fetched
        // again, as the earlier pointer may no longer be the one in the table.
        ui->updateSelectedServer();
        folder = ui->folderDataSource().front();
        ui->updateFilesDataSourceIfNeeded(*folder);
    }

    ContentTableRowPtr file(int number) const {
        for (const ContentTableRowPtr& row : *folder->filesDataSource)
            if (row->parsedName.contentID() &&
                row->parsedName.contentID()->file() == number)
                return row;
        return nullptr;
    }

    // Copies of the entries as they are now, log lines left out: fetch them again after a transfer
    // has moved on.
    std::vector<QVariantMap> transferEntries() const {
        std::vector<QVariantMap> out;
        for (const QVariant& v : collection->fileTransferList)
            if (v.toMap().contains("transfer")) out.push_back(v.toMap());
        return out;
    }

    // The agent idle again after its batch and the pause that follows it.
    bool waitForAgent(int connections) {
        // The agent asks the main thread which receivers are reachable.
        if (!processUntil([&] { return sim->connections() >= connections; }, 5000)) return false;
        // Waiting first for the connections keeps an agent that has not begun from passing for one
        // that has finished. With 0 that first wait ends at once.
        if (!processUntil([&] { return !agent->isActive(); }, 8000)) return false;
        QCoreApplication::processEvents();
        return true;
    }

    QTemporaryDir dir;
    Services services;
    Sync sync;
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloContentAnalyser> analyser;
    std::unique_ptr<ContentUI> ui;
    std::unique_ptr<BftpServerSim> sim;
    std::unique_ptr<KeloContentTransferAgent> agent;
    ContentCollection* collection = nullptr;
    ContentTableRowPtr folder;
};

TEST(ContentSync, BandwidthCode) {
    struct Case {
        float maxRate;
        bool automatic;
        uint16_t code;
    };
    // The low 14 bits are the number. With 0x4000 it counts tenths: 999.9 gives 9999 = 0x270F, so
    // 0x670F. Without it the unit is 100: 1600000 gives 16000. At 1000 the larger unit is already
    // in use, and 1e12 stops at 0x3FFF. Automatic adds 0x8000, so 80 is 800 = 0x320 with both
    // flags, 0xC320. Negative and NaN rates become zero tenths.
    for (const Case c : {Case{999.9f, false, 0x670F}, Case{1600000.0f, false, 16000},
                         Case{1600000.0f, true, 16000 | 0x8000}, Case{80.0f, true, 0xC320},
                         Case{1e12f, false, 0x3FFF}, Case{-5.0f, false, 0x4000},
                         Case{std::nanf(""), false, 0x4000}, Case{1000.0f, false, 10}})
        EXPECT_EQ(ContentUI::bandwidthCode(c.maxRate, c.automatic), c.code) << c.maxRate;
}

TEST(ContentSync, RemainingTimeAndProgressText) {
    // 80 Mbit/s empties 432,000,000 bytes in 54 s.
    EXPECT_EQ(ContentUI::remainingTimeTitle(432000000.0, 80), "< 59 sec left");
    // Ten bits are counted to a byte: 432,000,000 * 10 / 80,000,000 = 54. The same sum gives 55 s
    // here, and the title has changed from seconds to minutes.
    EXPECT_EQ(ContentUI::remainingTimeTitle(440000000.0, 80), "< 2 min left");
    EXPECT_EQ(ContentUI::remainingTimeTitle(7000000.0, 80), "");  // under a second
    EXPECT_EQ(ContentUI::remainingTimeTitle(1e9, 0), "");
    EXPECT_EQ(ContentUI::remainingTimeTitle(1e9, -80), "");

    // The first argument is what is left: (1e9 - 250e6) / 1e9 = 0.75 of the bar, and 750.00 done
    // in the text.
    const ContentUI::ProgressDisplay mb = ContentUI::progressFor(250e6, 1e9, "10.0 MBytes/sec");
    EXPECT_TRUE(mb.visible);
    EXPECT_DOUBLE_EQ(mb.value, 0.75);
    EXPECT_EQ(mb.text, QString("Syncing\t\t\t750.00") + QChar(0x200A) + QChar(0x200A) +
                           QChar(0x2008) + QChar(0x2008) + "of\n10.0 MBytes/sec        1000.00 MB");
    // 1e9 bytes above still read as 1000.00 MB; one byte more changes the unit to GB.
    EXPECT_TRUE(ContentUI::progressFor(1, 1e9 + 1, "").text.endsWith("1.00 GB"));
    // A total of 0 hides the bar instead of dividing by it.
    EXPECT_FALSE(ContentUI::progressFor(0, 0, "").visible);
}

// Follows one batch through its whole life: question, pending history entries, replies, the folder
// queued for fetching again, the servers' answers that clear the marks, and a later analysis. Each
// stage starts from the state the one before left, so their order matters.
TEST_F(SyncTest, ForwardSyncRunsThroughTheAgentAndTheRowsFollow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    BftpServerSim::Config config;
    // One count per receiver, A then B. Ten still gives no notice, unlike the 11 in
    // RetransmitNoticeAndBadNotifications.
    config.resetCounts = {8, 10};
    startCollection(config);
    std::vector<QVariantMap> historyNotes;
    auto token = NotificationCenter::defaultCenter().addObserver(
        kContentHistoryChangedNotification, nullptr,
        [&](const Notification& n) { historyNotes.push_back(n.userInfo); });
    ASSERT_TRUE(folder->needsSync());
    ui->setBitRate({80.0f, true});

    // The newer file 3 is asked about once, in the asking pass.
    sync.answers = {{ContentNewerFileAnswer::Sync, ContentNewerFileAnswer::ThisFile}};
    ui->syncFolder(folder, false, nullptr);
    ASSERT_EQ(sync.questions.size(), 1u);
    EXPECT_EQ(sync.questions[0].message, "Overwrite Newer File?");
    // The count includes the file being asked about, here the only newer one.
    EXPECT_EQ(sync.questions[0].applyToAll, "to all newer files (1 remaining)");
    EXPECT_EQ(sync.questions[0].memberName, "A");

    // Files 1-3 each need sync; pending in the history until replies come.
    std::vector<QVariantMap> entries = transferEntries();
    ASSERT_EQ(entries.size(), 3u);
    for (const QVariantMap& e : entries) {
        EXPECT_EQ(e.value("master").toString(), "M");
        EXPECT_EQ(e.value("bitRate").toInt(), 0xC320);
        EXPECT_EQ(e.value("opcode").toInt(), 0);
    }
    EXPECT_TRUE(file(2)->syncQueued && folder->syncQueued);

    ASSERT_TRUE(waitForAgent(3));
    const std::vector<QByteArray> requests = sim->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The request for file 2, as content 0.0.1.2, to both members.
    EXPECT_EQ(requests[1].mid(40, 4), QByteArray::fromHex("00000102"));
    // Byte 37 is the number of receivers, and their addresses follow from byte 44 in network byte
    // order, A's first.
    EXPECT_EQ(uint8_t(requests[1][37]), 2);
    EXPECT_EQ(qFromBigEndian<uint32_t>(requests[1].constData() + 44), kMemberA);

    // The earlier entries were copies taken before the replies, so they are read again.
    entries = transferEntries();
    for (const QVariantMap& e : entries) {
        EXPECT_EQ(statusOf(e), kTransferStatusSent) << e.value("name").toString().toStdString();
        EXPECT_FALSE(e.value("started").toString().isEmpty());
        EXPECT_FALSE(e.value("ended").toString().isEmpty());
        EXPECT_FALSE(e.contains("resetCount"));  // 10 resets give no notice
    }
    EXPECT_EQ(collection->fileTransferCurrent, -1);
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(file(n)->syncComplete) << n;
    EXPECT_FLOAT_EQ(folder->syncProgress, 1.0f);
    EXPECT_GT(folder->syncTimeToReanalyze, 0);
    // Receiver shares of the largest reset count.
    EXPECT_EQ(collection->analysis->memberWithName("A")->resetCount, 8);
    // A's 8 over the largest count, 10, is 0.8.
    EXPECT_FLOAT_EQ(collection->analysis->memberWithName("A")->resetPercentage, 0.8f);
    EXPECT_TRUE(std::any_of(historyNotes.begin(), historyNotes.end(), [](const QVariantMap& n) {
        return n.value("row").toInt() >= 0 && n.value("scroll").toBool();
    }));

    // The agent's pause after the batch queues the sent folder for fetching
    // again, ahead of the resume step; fetching asks every member.
    ASSERT_TRUE(processUntil([&] { return !ui->scanAllServersTasks().empty(); }, 5000));
    const auto& tasks = ui->scanAllServersTasks();
    EXPECT_EQ(tasks.front()->scanStep(), 0);
    EXPECT_EQ(tasks.back()->scanStep(), 7);
    // Folder records carry a negative scan step, which tells them from the numbered steps such as
    // 0 and 7.
    const auto record = std::find_if(tasks.begin(), tasks.end(), [](const auto& t) {
        return t->scanStep() < 0 && t->folderKey() == folderKey(0, 0, 1);
    });
    ASSERT_NE(record, tasks.end());
    // Forgets the attempts so far, so the one counted below belongs to this fetch.
    linktest::clearTcpAttempts();
    EXPECT_TRUE(collection->fetchDatabaseFolder(*record));
    EXPECT_EQ(linktest::tcpAttempts(kMemberA, 4812), 1);

    // The members answer with the folder as it is now; once all have, the
    // folder is analysed again and its marks clear.
    const QByteArray folderID = KeloContentID::contentWithType(0, 0, 1, 0).data();
    // The master's folder holds files 1 to 3. With the same data as the answer of each server no
    // difference is left, so the folder needs no sync after the analysis.
    const QVariant masterFolder = collection->analysis->memberWithName("M")->dbase.value(folderKey(0, 0, 1));
    ui->KeloDatabaseFolderEntryNotification(link->keloObjectForName("A"),
                                            {{"file", folderID}, {"data", masterFolder}});
    EXPECT_TRUE(file(2)->syncComplete);  // B and M have not answered
    ui->KeloDatabaseFolderEntryNotification(link->keloObjectForName("B"),
                                            {{"file", folderID}, {"data", masterFolder}});
    ui->KeloDatabaseFolderEntryNotification(link->keloObjectForName("M"),
                                            {{"file", folderID}, {"data", masterFolder}});
    EXPECT_TRUE(collection->syncUpdater->syncActiveTransfers()->empty());
    EXPECT_FALSE(folder->syncQueued);
    EXPECT_FALSE(folder->needsSync());
    EXPECT_FALSE(file(2)->syncComplete);

    // A member whose content time stamp moved makes the cycle analyse again.
    const std::shared_ptr<ContentAnalysis> before = ui->pendingAnalysis();
    link->keloObjectForName("A")->setContentTimeStamp("T2");
    // The collection's last transfer is moved 30 s into the past, and the update tick to now so
    // that no main-thread delay is counted.
    collection->lastTransferAgentTimeForCollection = linktest::gNow - 30;
    ui->setLastFullUpdateTick(linktest::gNow);
    ui->updateTables();
    // The old object is still held by before, so a new analysis cannot get its address and compare
    // equal by chance.
    EXPECT_NE(ui->pendingAnalysis(), before);
    EXPECT_EQ(ui->pendingAnalysis()->collectionID, 1);
    // Lets the analysis finish before TearDown() destroys the analyser; its outcome is not
    // checked.
    processUntil([&] { return !analyser->analysing(); }, 3000);
}

TEST_F(SyncTest, NewerFileAnswersAndCancel) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    startCollection();
    // A second newer file on A: 1 as well.
    QVariantMap a = collection->analysis->memberWithName("A")->dbase;
    // The databases are copied out, changed and analysed again through show(), which also replaces
    // folder; rows taken before it are out of date.
    QVariantMap fa = a.value(folderKey(0, 0, 1)).toMap();
    fa.insert(fileKey(1), mediaFile(1, 1, 1000, 1e8 + 100));
    a.insert(folderKey(0, 0, 1), fa);
    QVariantMap b = collection->analysis->memberWithName("B")->dbase;
    show(collection->analysis->memberWithName("M")->dbase, {a, b});

    // Cancel: nothing reaches the agent or the history.
    sync.answers = {{ContentNewerFileAnswer::Cancel, ContentNewerFileAnswer::AllNewerFiles}};
    ui->syncFolder(folder, false, nullptr);
    EXPECT_EQ(sync.questions.size(), 1u);
    EXPECT_TRUE(transferEntries().empty());
    EXPECT_EQ(agent->queueLength(), 0u);
    EXPECT_FALSE(folder->syncQueued);

    // Skip all newer files: one question, counted from 2; only file 2 goes,
    // and only file 2 is marked queued.
    sync.questions.clear();
    sync.answers = {{ContentNewerFileAnswer::Skip, ContentNewerFileAnswer::AllNewerFiles}};
    ui->syncFolder(folder, false, nullptr);
    ASSERT_EQ(sync.questions.size(), 1u);
    EXPECT_EQ(sync.questions[0].applyToAll, "to all newer files (2 remaining)");
    const std::vector<QVariantMap> entries = transferEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value("name").toString(), "002.Clip.mov");
    EXPECT_TRUE(file(2)->syncQueued);
    // Skip drops a file for the whole collection, not just for the member with the newer copy:
    // file 1 is missing on B, yet it is not sent.
    EXPECT_FALSE(file(1)->syncQueued || file(3)->syncQueued);
    ASSERT_TRUE(waitForAgent(1));
    EXPECT_EQ(statusOf(transferEntries()[0]), kTransferStatusSent);
    // A folder whose only queued file is done counts as complete.
    EXPECT_FLOAT_EQ(folder->syncProgress, 1.0f);
}

TEST_F(SyncTest, BackwardsSyncAndUnavailableMember) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    startCollection();
    ContentAnalysis& analysis = *collection->analysis;
    // Makes A the source: a backwards sync names the selected member as the master in its history
    // entries.
    analysis.selectedMember = analysis.memberWithName("A");
    folder->isMasterSelected = true;

    // Tag 23, forced: A's files go to the master and to B; tag 22 to the
    // master alone.
    for (const int tag : {23, 22}) {
        // Emptied so that entries[0] belongs to this round and not to the one before.
        collection->fileTransferList.clear();
        ui->syncBackwards(tag, folder, true, nullptr);
        const std::vector<QVariantMap> entries = transferEntries();
        // The sync is forced: there are three entries although A holds only files 1 and 3.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].value("master").toString(), "A");
        EXPECT_EQ(entries[0].value("backwards_sync").toString(), "A");
        EXPECT_EQ(entries[0].value("slaves").toStringList(),
                  tag == 23 ? QStringList({"M", "B"}) : QStringList({"M"}));
        EXPECT_EQ(entries[0].value("opcode").toInt(), 1);
        // With 0 this waits only for the agent to go idle, so the next round does not start on top
        // of this batch.
        ASSERT_TRUE(waitForAgent(0));
    }

    // A selected member that cannot take the files: nothing goes, and no
    // pending entries are left behind.
    collection->fileTransferList.clear();
    for (int n = 1; n <= 3; ++n) {
        QVariantMap d = file(n)->parsedName.dict();
        // An error entry is a number, a space and the server's name; this one marks each of the
        // three files as failing on A.
        d.insert(".ErrArray", QStringList{"512 A"});
        file(n)->parsedName.setDict(d);
    }
    sync.lines.clear();
    ui->syncBackwards(22, folder, true, nullptr);
    EXPECT_TRUE(sync.lines.contains("Member 'Kelo A' is unavailable.  Can't backwards sync."));
    EXPECT_TRUE(transferEntries().empty());
    EXPECT_TRUE(std::any_of(sync.lines.begin(), sync.lines.end(), [](const QString& l) {
        return l.startsWith("Cannot sync 'Kelo A' file due to Finder permissions.");
    }));
}

TEST_F(SyncTest, RetransmitNoticeAndBadNotifications) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    BftpServerSim::Config config;
    // Eleven for A is one more than the 10 that passed without a notice in the forward test; B
    // needed none.
    config.resetCounts = {11, 0};
    startCollection(config);
    sync.answers = {{ContentNewerFileAnswer::Sync, ContentNewerFileAnswer::AllNewerFiles}};
    ui->syncFolder(folder, false, nullptr);
    ASSERT_TRUE(waitForAgent(3));
    const QVariantMap first = transferEntries().front();
    EXPECT_EQ(first.value("resetCount").toString(), "Kelo 'Kelo A' needed 11 retransmits.");

    // Unknown collections and transfers, a progress report before any start,
    // a forced stop: nothing breaks, nothing unrelated changes.
    const QVariantList before = collection->fileTransferList;
    const QVariant task = QVariant::fromValue(KeloContentID::contentWithType(0, 0, 1, 1).contentRef());
    // Collection 9 does not exist, the next notification has no collection, the third names a
    // transfer that is not in the history and the fourth has values of the wrong type. The list
    // must come through them unchanged.
    ui->TransferAgentNotification({{"collection", 9}, {"transfer", 66}, {"status", 1}});
    ui->TransferAgentNotification({{"transfer", 66}, {"task", task}});
    ui->TransferAgentNotification({{"collection", 1}, {"transfer", 9999}, {"task", task},
                                   {"status", qint64(kTransferStatusProgress)}, {"name", "x"}});
    ui->TransferAgentNotification({{"collection", 1}, {"task", "garbage"}, {"receivers", 5}});
    EXPECT_EQ(collection->fileTransferList, before);
    sync.lines.clear();
    ui->TransferAgentNotification({{"forceStop", "1"}});
    EXPECT_EQ(sync.lines, QStringList{"Connection down.  State of transfer unknown."});
    ui->TransferAgentPauseNotification({{"collectionID", 42}});
    ui->TransferAgentPauseNotification({});

    // 'prog' before 'strt' starts the entry's clock.
    QVariantMap fresh{{"transfer", 500}, {"file", task}, {"status", qint64(kTransferStatusPending)},
                      {"length", 10}};
    collection->appendHistory(fresh);
    // The negative rate and the progress above 1 must be survived too; the entry still starts and
    // becomes the current one.
    ui->TransferAgentNotification({{"collection", 1}, {"transfer", 500}, {"task", task},
                                   {"status", qint64(kTransferStatusProgress)}, {"mbps", -3},
                                   {"progress", 7.5}});
    const QVariantMap entry = collection->fileTransferList.last().toMap();
    EXPECT_FALSE(entry.value("started").toString().isEmpty());
    EXPECT_EQ(collection->fileTransferCurrent, collection->fileTransferList.size() - 1);

    // A folder with nothing queued counts as complete, not as 0/0.
    auto empty = std::make_shared<ContentTableRow>();
    empty->filesDataSource = std::make_shared<ContentRows>();
    collection->finishTransferAgentNotification(
        {{"status", qint64(kTransferStatusSent)}, {"name", "none"}}, {empty});
    EXPECT_FLOAT_EQ(empty->syncProgress, 1.0f);
    EXPECT_GT(empty->syncTimeToReanalyze, 0);
}

// A master that lacks a file cannot name it in its report: a failure is
// logged with the file the request named and the members it failed on.
TEST_F(SyncTest, AFailureNamesTheFileAndTheMembers) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    startCollection();
    sync.answers = {{ContentNewerFileAnswer::Sync, ContentNewerFileAnswer::AllNewerFiles}};
    ui->syncFolder(folder, false, nullptr);
    ASSERT_TRUE(waitForAgent(3));
    // Transfer number and file come from a real entry, so the failure below is matched to it even
    // though the report's own name says nothing.
    const QVariantMap first = transferEntries().front();
    sync.lines.clear();
    // Receivers are told apart by address and status: only A failed, so the line names A alone, by
    // its screen name.
    const QVariantList receivers{
        QVariantMap{{"address", qint64(kMemberA)}, {"status", qint64(kTransferStatusFailed)}},
        QVariantMap{{"address", qint64(kMemberB)}, {"status", qint64(kTransferStatusSent)}}};
    ui->TransferAgentNotification({{"collection", 1},
                                   {"transfer", first.value("transfer")},
                                   {"task", first.value("file")},
                                   {"status", qint64(kTransferStatusFailed)},
                                   {"name", "unknown item"},
                                   {"receivers", receivers}});
    EXPECT_EQ(sync.lines, QStringList{QString("Transfer of file '%1' failed to one or more "
                                              "receiving members: Kelo A")
                                          .arg(first.value("name").toString())});
}

// Log lines that come while a batch waits for the agent have their time
// at once; the batch's entries get theirs when they end. The history reads
// in time order: such a line stands above the waiting entries, and a line
// after the batch below them.
TEST_F(SyncTest, HistoryReadsInTimeOrderWhileABatchWaits) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    startCollection();
    // Formats the test clock, shifted to the Unix epoch, in the form the entries use for their end
    // time, so both can be compared as text.
    const auto clock = [] {
        return QDateTime::fromSecsSinceEpoch(qint64(linktest::gNow) + 978307200)
            .toLocalTime()
            .toString("HH:mm:ss");
    };
    const auto logLine = [&](const QString& text) {
        return ui->logEntryAdded({{"log", text}, {"ended", clock()}, {"flash", false}});
    };
    sync.answers = {{ContentNewerFileAnswer::Sync, ContentNewerFileAnswer::AllNewerFiles}};
    logLine("before");
    ui->syncFolder(folder, false, nullptr);
    ASSERT_EQ(transferEntries().size(), 3u);
    // The row of the first waiting entry: one line and three transfers make 4, less 3 is 1. The
    // new line takes that row and pushes the batch down.
    const int waiting = int(collection->fileTransferList.size()) - 3;
    // Two seconds between the steps give them distinct times at a resolution of one second.
    linktest::gNow += 2;
    EXPECT_EQ(logLine("while waiting"), waiting);
    linktest::gNow += 2;
    ASSERT_TRUE(waitForAgent(3));
    linktest::gNow += 2;
    const int after = logLine("after");
    EXPECT_EQ(after, collection->fileTransferList.size() - 1);

    QStringList order, times;
    for (const QVariant& v : collection->fileTransferList) {
        const QVariantMap entry = v.toMap();
        order << (entry.contains("log") ? entry.value("log").toString() : "transfer");
        times << entry.value("ended").toString();
    }
    EXPECT_EQ(order, (QStringList{"before", "while waiting", "transfer", "transfer", "transfer",
                                  "after"}))
        << order.join(", ").toStdString();
    // HH:mm:ss sorts as text in time order within a day, so a sorted copy shows whether the rows
    // were in order already.
    QStringList sorted = times;
    sorted.sort();
    EXPECT_EQ(times, sorted) << times.join(" ").toStdString();
    // A missing time is an empty text, which the sorted comparison alone could let pass at the top
    // of the list.
    EXPECT_FALSE(times.contains(QString())) << times.join(" ").toStdString();
}

TEST_F(SyncTest, MasterDroppingMidTransferGoesStale) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    startCollection();
    // Behaviours are taken in the order pushed, one per connection: file 1 is dropped midway and
    // file 2 aborted. File 3 is skipped below, so two connections are expected.
    sim->pushBehaviour(BftpServerSim::Behaviour::Drop);
    sim->pushBehaviour(BftpServerSim::Behaviour::Abort);
    sync.answers = {{ContentNewerFileAnswer::Skip, ContentNewerFileAnswer::ThisFile}};
    ui->syncFolder(folder, false, nullptr);
    ASSERT_TRUE(waitForAgent(2));
    std::vector<QVariantMap> entries = transferEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(statusOf(entries[0]), kTransferStatusProgress);  // silence after the drop
    EXPECT_EQ(statusOf(entries[1]), kTransferStatusAborted);
    EXPECT_TRUE(sync.lines.contains("Transfer of file '002.Clip.mov' was aborted\t"));
    EXPECT_FALSE(file(2)->syncQueued);
    EXPECT_TRUE(file(1)->syncQueued);

    // Ten silent seconds later the cycle gives the transfer up.
    agent->resume();
    // One second more than the ten a silent transfer is given. Moving the update tick along keeps
    // the jump from counting as a main-thread delay.
    linktest::gNow += 11;
    ui->setLastFullUpdateTick(linktest::gNow);
    ui->checkStaleTransfers();
    EXPECT_TRUE(collection->syncUpdater->syncActiveTransfers()->empty());
    EXPECT_FALSE(collection->syncUpdater->staleTransfers()->empty());
    EXPECT_FALSE(file(1)->syncQueued);
    EXPECT_FALSE(folder->syncQueued);

    // Cancel-all aborts what is still queued from the current entry on.
    collection->appendHistory({{"transfer", 1}, {"status", qint64(kTransferStatusPending)}});
    // Cancelling works from this index on, so it has to point at the pending entry just appended.
    collection->fileTransferCurrent = int32_t(collection->fileTransferList.size() - 1);
    ui->cancelAllTransfers();
    EXPECT_EQ(statusOf(collection->fileTransferList.last()), kTransferStatusAborted);
    EXPECT_TRUE(collection->syncUpdater->staleTransfers()->empty());
}

// --- Management --------------------------------------------------------------------

class ManageTest : public SyncTest {
protected:
    // These tests transfer nothing, so there is no simulator or agent; other managers are heard
    // only as beacons injected into the fake sockets. The base SetUp() has to run first, since it
    // makes the link and the model.
    void SetUp() override {
        SyncTest::SetUp();
        server("M", kMemberA);
        ui->createCollection(1);
        ui->setCollectionID(1);
        ui->setLastFullUpdateTick(linktest::gNow);
    }

    // A manager beacon of `identity` heard `age` seconds ago.
    void heard(const QByteArray& identity, double age) {
        // The beacon's age is set by moving the clock, not by waiting: the clock is fixed at the
        // moment of hearing plus age * 1e9 nanoseconds, so 4.9 s is exactly that however slow the
        // machine. It stays fixed until the next call.
        sockets.inject(BftpBeacon::managerBeacon(1, identity), kMemberB);
        const uint64_t seen =
            uint64_t(link->visibleManagers().value("001").toMap().value("last_seen").toLongLong());
        ui->setMachClock([seen, age] { return seen + uint64_t(age * 1e9); });
    }
};

TEST_F(ManageTest, BeaconAgeAndIdentity) {
    struct Case {
        const char* identity;
        double age;
        int answer;
    };
    // 1 means another manager holds the collection, 2 that this one may manage. Another's beacon
    // counts for less than 5 s: 4.9 blocks and 5.0 does not. A beacon with our own identity does
    // not block even at age 0.
    for (const Case c : {Case{"Other", 4.9, 1}, Case{"Other", 5.0, 2}, Case{nullptr, 0.0, 2}}) {
        heard(c.identity ? QByteArray(c.identity) : ui->masterIdentity().toUtf8(), c.age);
        QVariantMap other;
        EXPECT_EQ(ui->updateIsAllowedToManage(1, &other), c.answer) << c.age;
        EXPECT_EQ(ui->updateIsAllowedToManage(2, nullptr), 2);
    }
    // A main thread that has not ticked widens the window by its delay.
    heard("Other", 6.5);
    // Two seconds of delay make the window 5 + 2 = 7 s, and 6.5 is inside it.
    ui->setLastFullUpdateTick(linktest::gNow - 2);
    EXPECT_EQ(ui->updateIsAllowedToManage(1, nullptr), 1);
}

TEST_F(ManageTest, TakeOverAndConflicts) {
    heard("Other", 1.0);
    // Refused: monitor.
    EXPECT_FALSE(ui->userAttemptingToManage(1, true));
    EXPECT_EQ(ui->manageSwitchSegment(), 0);

    // Attempted: we beacon and manage, the switch waits for the check.
    sync.takeOver = true;
    // False although managing has begun: the answer stays no until the check has passed.
    EXPECT_FALSE(ui->userAttemptingToManage(1, true));
    EXPECT_EQ(ui->manageSwitchSegment(), 1);
    EXPECT_FALSE(ui->manageSwitchEnabled());
    EXPECT_TRUE(ui->contentCollection(1)->isManaged);
    EXPECT_EQ(link->managerIdentity(), ui->masterIdentity());
    // A retry within 3 s is refused with a hint.
    EXPECT_FALSE(ui->userAttemptingToManage(1, true));
    EXPECT_TRUE(sync.lines.contains(
        "Attempting to take over from other Verozo.  Please retry momentarily..."));

    const QVariantMap conflict{{"event", "ManagerConflictError"}, {"collectionID", 1}};
    // 2 s after the attempt a conflict is still tolerated; with the next step it is 3.5 s, past
    // the 3 s, and the same event ends the attempt.
    linktest::gNow += 2;
    ui->setLastFullUpdateTick(linktest::gNow);
    ui->KlEManagementNotification(conflict);
    EXPECT_TRUE(ui->contentCollection(1)->isManaged);

    linktest::gNow += 1.5;
    ui->setLastFullUpdateTick(linktest::gNow);
    sync.lines.clear();
    ui->KlEManagementNotification(conflict);
    EXPECT_TRUE(sync.lines.contains("Warning: Attempt to take over from other Verozo failed."));
    EXPECT_FALSE(ui->contentCollection(1)->isManaged);
    EXPECT_EQ(ui->manageSwitchSegment(), 0);
    EXPECT_TRUE(ui->manageSwitchEnabled());

    // After a successful check, a conflict means the other one took over.
    heard("Other", 9.0);
    // A beacon 9 s old is past its 5 s, so managing is granted at once.
    EXPECT_TRUE(ui->userAttemptingToManage(1, true));
    // Settles the attempt, which is why the conflict that follows is logged as a loss and not as a
    // failed attempt.
    ui->takeoverCheck();
    sync.lines.clear();
    ui->KlEManagementNotification(conflict);
    EXPECT_TRUE(sync.lines.contains("Warning: Other Verozo took over as content manager."));

    // Other events and malformed payloads change nothing.
    EXPECT_TRUE(ui->userAttemptingToManage(1, true));
    ui->KlEManagementNotification({{"event", "Other"}, {"collectionID", 1}});
    ui->KlEManagementNotification({{"event", "ManagerConflictError"}});
    EXPECT_TRUE(ui->contentCollection(1)->isManaged);
}

TEST_F(ManageTest, InterfacesAndSelection) {
    // Not attempting a sync: no interface is no refusal.
    sync.interface.clear();
    // The last argument says whether a sync is being attempted. If not, the call succeeds but
    // leaves the collection unmanaged; if so, the missing interface is a refusal that is logged.
    EXPECT_TRUE(ui->setManageContentEnabled(true, 1, false));
    EXPECT_FALSE(ui->contentCollection(1)->isManaged);
    EXPECT_FALSE(ui->setManageContentEnabled(true, 1, true));
    EXPECT_TRUE(sync.lines.contains("Need at least 2 networked Kelo to sync content for a collection."));

    services.selected = QString();
    EXPECT_FALSE(ui->setManageContentEnabled(true, 1, true));
    EXPECT_TRUE(sync.lines.contains("To manage, first select an Kelo."));
}

// This computer runs a server of the collection: its daemon's preferences
// say which interface that server uses, and a mismatch is said or refused.
// They are read off the main thread; a FIFO there (nothing writes to it) is
// refused with its reason, and managing answers at once all the same.
TEST_F(ManageTest, TheLocalDaemonsInterfaceIsReadOffTheMainThread) {
    // A server at this computer's own address is what makes the local daemon's preferences matter.
    server("A", linktest::kOwnAddress);
    const QString preferences = dir.filePath("com.OMBREL.KeloDaemon.plist");
    // Setting the path starts a new read in the background. It has to finish before the switch is
    // tried, or the port just written would not count yet.
    const auto readAgain = [&] {
        ui->setDaemonPreferencesPath(preferences);
        return processUntil([&] { return !ui->daemonPreferencesReading(); }, 4000);
    };
    // The collection's interface is eth0, from the sync stub. Local refuses, eth1 is warned about
    // but still manages, and a match says nothing, which a null text stands for.
    const struct {
        const char* port;
        bool manages;
        const char* said;
    } cases[] = {
        {"Local", false, "Warning!  Cannot transfer.  This machine's Kelo Daemon ethernet interface 'Local'"},
        {"eth1", true, "Warning!  This machine's Kelo Daemon ethernet interface 'eth1'"},
        {"eth0", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        ASSERT_TRUE(AtomicFileWriter::writeFile(
            preferences, PropertyList::write(QVariantMap{{"CITP_Port", c.port}}, PropertyList::Format::Xml)));
        ASSERT_TRUE(readAgain());
        sync.lines.clear();
        EXPECT_EQ(ui->setManageContentEnabled(true, 1, true), c.manages);
        const QString said = sync.lines.join('\n');
        EXPECT_EQ(said.contains("Kelo Daemon"), c.said != nullptr) << said.toStdString();
        if (c.said) {
            EXPECT_TRUE(said.startsWith(c.said)) << said.toStdString();
        }
    }

    ASSERT_TRUE(QFile::remove(preferences));
    const ReleasedFifo fifo(preferences);
    ASSERT_TRUE(fifo.made());
    // Started before the path is set, so the refusal from the background read is caught.
    LogCapture log;
    kelo::test::AnsweringClock clock;
    ui->setDaemonPreferencesPath(preferences);
    const bool managed = ui->setManageContentEnabled(true, 1, true);
    // Taken before the wait, so it covers only setting the path and switching, the part that must
    // not depend on the read.
    const qint64 took = clock.elapsed();
    const bool read = processUntil([&] { return !ui->daemonPreferencesReading(); }, 4000);
    const QByteArray said = log.text();
    EXPECT_TRUE(managed);
    EXPECT_LT(took, 1000) << "milliseconds the switch took";
    ASSERT_TRUE(read);
    EXPECT_FALSE(fifo.released()) << "the daemon's preferences were waited for";
    EXPECT_TRUE(said.contains(QFile::encodeName(preferences) + " not read: a FIFO, not a regular file")) << said.constData();
    // Unread, they name no interface to hold against the collection's.
    sync.lines.clear();
    EXPECT_TRUE(ui->setManageContentEnabled(true, 1, true));
    EXPECT_FALSE(sync.lines.join('\n').contains("Kelo Daemon"));
}

TEST_F(ManageTest, SwitchInTheStatusTabManagesTheSelectedServersCollection) {
    // The Content tab hidden, having shown no collection or another one: the
    // switch means the selected server's collection.
    sync.tabShown = false;
    for (const int32_t shown : {-1, 2}) {
        ui->setCollectionID(shown);
        // 1 is the manage segment and 0 the monitor segment. Going back to 0 at the end lets the
        // second round start unmanaged.
        ui->monitorOrManageSelected(1);
        EXPECT_EQ(ui->manageSwitchSegment(), 1) << shown;
        EXPECT_TRUE(ui->contentCollection(1)->isManaged) << shown;
        EXPECT_FALSE(sync.lines.join('\n').contains("Cannot verify")) << shown;
        ui->monitorOrManageSelected(0);
        EXPECT_FALSE(ui->contentCollection(1)->isManaged) << shown;
    }
}

// The switch shows whether this controller manages the collection it is
// about: the shown one, or, while the tab is hidden, the selected server's.
TEST_F(ManageTest, SwitchFollowsTheCollectionItIsAbout) {
    ASSERT_TRUE(ui->userAttemptingToManage(1, true));
    KeloObject* other = server("N", kMemberB);
    other->setCollectionID(2);
    KeloObject* master = link->keloObjectForName("M");
    struct Case {
        bool shown;
        KeloObject* selected;  // shown: its collection is shown
        bool otherManager;
        int segment;
    };
    // The case with another manager comes last because its beacon is not taken back and would
    // still be heard in a case after it.
    for (const Case c : {Case{true, other, false, 0}, Case{true, master, false, 1},
                         Case{false, other, false, 0}, Case{false, master, false, 1},
                         Case{true, master, true, 0}}) {
        if (c.otherManager) heard("Other", 1.0);
        sync.tabShown = c.shown;
        // A shown tab goes by the collection it shows, a hidden one by the selected server, so
        // each state is set the way it is read.
        if (c.shown)
            ui->loadSettingsForCollectionID(c.selected->collectionID());
        else
            ui->selectKeloObject(c.selected);
        EXPECT_EQ(ui->manageSwitchSegment(), c.segment)
            << c.shown << " " << c.selected->name().toStdString() << " " << c.otherManager;
    }
    EXPECT_TRUE(ui->contentCollection(1)->isManaged) << "the switch only shows it";
}

TEST_F(ManageTest, SelectedServerReadiness) {
    KeloObject* kelo = server("N", 0x0A000001);
    EXPECT_FALSE(ui->shouldSelectedServerBeReady(kelo));
    // Readiness does not follow from the first reports: nineteen, at 101 to 119, are not enough,
    // and the twentieth, at 200, is. Asking after each one shows that none of the nineteen is
    // taken as enough.
    for (int i = 1; i <= 19; ++i) {
        kelo->setLastPLoc(100.0 + i);
        EXPECT_FALSE(ui->shouldSelectedServerBeReady(kelo)) << i;
    }
    kelo->setLastPLoc(200.0);
    EXPECT_TRUE(ui->shouldSelectedServerBeReady(kelo));
}

}  // namespace

KELO_TEST_MAIN_CORE()
