// The Content tab's data side: settings per collection, the manager
// identity, the transfer history, and the folder and file rows built from an
// analysis of fixture databases.

#include "content/ContentUI.h"
#include "content/ContentDefaults.h"
#include "content/KeloContentAnalyser.h"
#include "platform/UserDefaults.h"
#include "serverlink/LinkTestSupport.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

namespace {

using namespace contentdb;

// Takes the database by value, so the caller's fixture stays whole. A nested map comes out of a
// QVariant as a copy, so the folder is taken out, changed and inserted again; without the last
// insert the file would still be in db.
QVariantMap withMissingFile(QVariantMap db, int file = 2) {
    QVariantMap f = db.value(folderKey(0, 0, 1)).toMap();
    f.remove(fileKey(file));
    db.insert(folderKey(0, 0, 1), f);
    return db;
}

// Works like withMissingFile(), but with a free key, so a test can also place ".Confusing" or a
// value of the wrong type. An entry already under the key is replaced.
QVariantMap withEntry(QVariantMap db, const QString& key, const QVariant& entry) {
    QVariantMap f = db.value(folderKey(0, 0, 1)).toMap();
    f.insert(key, entry);
    db.insert(folderKey(0, 0, 1), f);
    return db;
}

// Answers ContentUI's questions about the program around it. The selected server and the master
// are plain fields read at each call, so a test switches them by assignment and then has the UI
// update itself.
struct UITestServices : ContentUIServices {
    QString selected = "M";
    QString selectedServerName() override { return selected; }
    int currentSelectedCollectionID() override { return 1; }
    QStringList validServersForCollection(int32_t) override { return {"A"}; }
    QString master = "M";
    QString masterForCollection(int32_t) override { return master; }
    // The prefix lets a caption show which name was used: a separator reads "Local on Kelo A",
    // while a member's row carries the bare "A".
    QString screenNameForKeloWithName(const QString& name) override { return "Kelo " + name; }
    // This single entry is why a new collection starts with one item in its transfer history.
    QVariantList logMessages() override { return {QVariantMap{{"log", "started"}}}; }
};

class ContentUITest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Comes before the ContentUI is built, so that all settings it loads or stores go to this
        // test's own file and none carry over from one test to the next.
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        ContentUIServices::install(&services);
        linktest::useTestInterfaces();
        KlE_Control_Status::Options options;
        // With the timer off and fake sockets, state changes come from the test's own calls and
        // not from the clock or the network.
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        // The name has to match services.master, services.selected and the master name that show()
        // gives the analysis.
        KeloObject* master = link->addKeloForName("M");
        master->setAddress(linktest::kServerA, linktest::kServerA);
        ui = std::make_unique<ContentUI>(link.get());
    }
    // Runs in the reverse order of SetUp(): ui works on a plain pointer to the link, so it goes
    // first, and the services are withdrawn only when nothing built on them is left.
    void TearDown() override {
        ui.reset();
        link.reset();
        ContentUIServices::install(nullptr);
    }

    // Analyses the databases into collection 1 and builds the folder rows
    // with the master selected.
    ContentCollection* show(const QVariantMap& master, const std::vector<QVariantMap>& members) {
        // A second show() within a test finds the collection made by the first, which is what lets
        // a test look at state carried from one analysis to the next.
        ContentCollection* collection = ui->contentCollection(1);
        if (!collection) collection = ui->createCollection(1);
        ui->setCollectionID(1);
        ui->loadSettingsForCollectionID(1);
        auto analysis = std::make_shared<ContentAnalysis>();
        analysis->masterName = "M";
        analysis->collectionID = 1;
        analysis->addMember("M", true, master);
        for (const QVariantMap& m : members)
            analysis->addMember(m.value(".PLocName").toString(), false, m);
        int issues = 0;
        // The master's keys lead this pass. Keys such as ".PLocName", which are no folders, go in
        // as well and are left to analyseFolder().
        for (auto it = master.constBegin(); it != master.constEnd(); ++it)
            KeloContentAnalyser::analyseFolder(it.key(), &analysis->dict, &members, *analysis,
                                               &issues, master);
        // A second pass for the folders that the master lacks; those it has were compared above.
        // Each member's folders go under a key of its own, ".MemberOnlyKeyA" for A, so that two
        // members with the same extra folder do not overwrite each other.
        for (const QVariantMap& m : members)
            for (auto it = m.constBegin(); it != m.constEnd(); ++it)
                if (!master.contains(it.key()))
                    KeloContentAnalyser::analyseMemberFldr(
                        it.key(), &analysis->dict, *analysis, &issues, m,
                        ".MemberOnlyKey" + m.value(".PLocName").toString());
        // The analysis is handed over complete, and before updateSelectedServer(), which builds
        // the rows from whatever the collection holds at that moment.
        collection->analysis = analysis;
        ui->updateSelectedServer();
        return collection;
    }

    // Flattens rows into text, so that one comparison covers their order, kind and name: "-- Local
    // on Kelo A" for a separator, "A: 003 Folder" for a member's own row, and the bare name
    // otherwise.
    QStringList captions(const ContentRows& rows) {
        QStringList out;
        for (const auto& r : rows)
            out << (r->isSeparatorRow ? "-- " + r->separatorRowString
                                      : (r->isMemberOnly ? r->isMemberOnlyKeloName + ": " : "") +
                                            r->parsedName.name());
        return out;
    }

    QTemporaryDir dir;
    UITestServices services;
    // Declared before link and so destroyed after it, because the link makes its sockets through
    // this object's factory.
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<ContentUI> ui;
};

TEST_F(ContentUITest, SettingsAndIdentity) {
    // Nothing is stored for collection 3 yet. Loading it is enough to write an entry with an empty
    // list of watched folders and to make 3 the current collection.
    ui->loadSettingsForCollectionID(3);
    EXPECT_TRUE(ui->watchedMediaFolderArray().isEmpty());
    const QVariantMap stored = UserDefaults::standard().object(kContentUISettings).toMap();
    EXPECT_EQ(stored.value(kContentCurrCollectionID).toString(), "3");
    EXPECT_TRUE(stored.value("collectionID_3").toMap().contains(kContentWatchedMediaFolderArray));

    // The identity is a name and a UUID joined by the character 0x0B, and section 1 is the part
    // behind it. A UUID without braces has 32 hex digits and 4 hyphens, 36 characters.
    const QString uuid = ui->masterIdentity().section(QChar(0x0B), 1);
    EXPECT_EQ(uuid.size(), 36);
    QVariantMap settings = stored;
    // The stored identity is now a bare name without separator or UUID. A new ContentUI has to
    // keep that name and still arrive at the same UUID, which therefore cannot come from this
    // value.
    settings.insert(kContentMasterIdentity, "Booth 2");
    UserDefaults::standard().setObject(kContentUISettings, settings);
    ContentUI other(link.get());
    EXPECT_EQ(other.masterIdentity(), "Booth 2" + QString(QChar(0x0B)) + uuid);

    EXPECT_EQ(ContentUI::shortDate(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
              "2024_03_05 07.08.09");
    // -1 stands for no collection: creating it gives null, and the lookup afterwards shows that
    // the attempt left nothing behind.
    EXPECT_FALSE(ui->createCollection(-1));
    EXPECT_FALSE(ui->contentCollection(-1));
}

TEST_F(ContentUITest, TransferHistoryKeepsTheNewest100000) {
    ContentCollection* a = ui->createCollection(0);
    ContentCollection* b = ui->createCollection(4);
    EXPECT_EQ(a->fileTransferList.size(), 1);  // the log panel's entries
    a->fileTransferList.clear();
    // Fills the list exactly to its limit with 0 to 99999. The next entry pushes out the oldest,
    // so 1 becomes the first item and the size stays at 100000.
    for (int i = 0; i < 100000; ++i) a->fileTransferList.append(i);
    ui->logEntryAdded({{"log", "last"}});
    EXPECT_EQ(a->fileTransferList.size(), 100000);
    EXPECT_EQ(a->fileTransferList.first().toInt(), 1);
    EXPECT_EQ(a->fileTransferList.last().toMap().value("log").toString(), "last");
    // A log entry goes to all collections, not just the one shown: b had one from its creation and
    // gets "last" as its second.
    EXPECT_EQ(b->fileTransferList.size(), 2);
    ui->clearLog();
    EXPECT_TRUE(a->fileTransferList.isEmpty() && b->fileTransferList.isEmpty());
}

TEST_F(ContentUITest, FolderRows) {
    QVariantMap master = mediaDatabase("M", 1, 2, 3);
    QVariantMap f2 = master.value(folderKey(0, 0, 2)).toMap();
    // Three directories turn folder 2 into four rows: an aggregate row without a path, then one
    // for each directory, named after its last path component.
    f2.insert(".Paths", QVariantList{mediaDirectory(2), kRoot + "/Extra/002", kRoot + "/More/002"});
    master.insert(folderKey(0, 0, 2), f2);
    // Of the three directories, /Meta will hold only file 005, /Meta/a file 004 and /Meta/b
    // nothing.
    QVariantMap meta = folder("Metadata", {kRoot + "/Meta", kRoot + "/Meta/a", kRoot + "/Meta/b"});
    QVariantMap screens = fileEntry(3, 0, 0, 4, kRoot + "/Meta/a/MultiScreenData.plist", 1, 1);
    meta.insert("004", screens);
    QVariantMap other = fileEntry(3, 0, 0, 4, kRoot + "/Meta/x.plist", 1, 1);
    meta.insert("005", other);
    master.insert("Metadata_000_000", meta);
    // Folders 1 and 2 exist on A too, but as the master has them they are not listed again below
    // the separator.
    const QVariantMap member = mediaDatabase("A", 1, 4, 1);  // folders 3 and 4 only here
    show(master, {member});

    EXPECT_EQ(captions(ui->folderDataSource()),
              (QStringList{"001 Folder", "002", "002 Folder", "002", "002", "-- Local on Kelo A",
                           "A: 003 Folder", "A: 004 Folder"}));
    const ContentRows& rows = ui->folderDataSource();
    EXPECT_TRUE(rows[0]->isSingleFolder);
    EXPECT_TRUE(rows[1]->isAggregate && rows[1]->path().isEmpty());
    // Index 0 of a folder's paths is the entry with the empty path that covers all directories, so
    // the directories count from 1 and /Extra/002 is number 2.
    EXPECT_EQ(rows[3]->masterFolderPathsIdx, 2);
    EXPECT_TRUE(rows[0]->isMasterSelected && rows[0]->isMasterValid);
    EXPECT_EQ(rows[6]->parsedName.contentID(), KeloContentID::contentWithType(0, 0, 3, 0));

    // The metadata section: one row per directory holding file 004.
    ui->setSelectedFolderType(3);
    ui->updateSelectedServer();
    // Only /Meta/a holds file 004, so one row is left, named after the file and not after its
    // directory.
    ASSERT_EQ(ui->folderDataSource().size(), 1u);
    EXPECT_TRUE(ui->folderDataSource()[0]->isMetaDataFile);
    EXPECT_EQ(ui->folderDataSource()[0]->parsedName.name(), "MultiScreenData.plist");
    // The row's master folder is cut down to its own directory and file; the entry with the empty
    // path and file 005 are gone from it.
    EXPECT_EQ(
        ui->folderDataSource()[0]->masterFolder->Paths(),
        (QVariantList{QVariantMap{{"path", kRoot + "/Meta/a"}, {"files", QStringList{"004"}}}}));
}

TEST_F(ContentUITest, WatchingAndSyncActions) {
    QVariantMap master = mediaDatabase("M", 1, 1, 2);
    // The member lacks file 2, so files[1] is the row with something to sync and files[0] is the
    // same on both servers.
    QVariantMap member = withMissingFile(mediaDatabase("A", 1, 1, 2));
    ContentCollection* collection = show(master, {member});
    ContentTableRowPtr folder = ui->folderDataSource().front();
    EXPECT_FALSE(folder->isWatched);
    EXPECT_TRUE(folder->canTakeSyncAction(false));  // unwatched folder
    const ContentRows files = ui->filesDataSourceForFolder(*folder);
    ASSERT_EQ(files.size(), 2u);
    // Not being watched outweighs the rest: this is the file the member lacks, and even the
    // argument true does not allow a sync. The folder row above could be synced unwatched.
    EXPECT_FALSE(files[1]->canTakeSyncAction(true));  // unwatched file

    ui->addOrRemoveWatchedFolder(*folder, true);
    EXPECT_EQ(ui->watchedMediaFolderArray(), QStringList{folderKey(0, 0, 1)});
    EXPECT_TRUE(folder->isWatched);
    EXPECT_EQ(folder->filesDataSourceIncrement, 2u);
    // The rows in `files` were made while the folder was unwatched, so they are built anew instead
    // of reused.
    folder->filesDataSource = std::make_shared<ContentRows>(ui->filesDataSourceForFolder(*folder));
    // Refers to the vector that the folder row owns, so it is valid only until filesDataSource is
    // replaced.
    const ContentRows& watched = *folder->filesDataSource;
    EXPECT_TRUE(watched[1]->needsSync());
    EXPECT_TRUE(watched[1]->canTakeSyncAction(false));
    // File 1 has no difference, so a plain request finds nothing to do; with true, a watched row
    // may be synced all the same.
    EXPECT_FALSE(watched[0]->canTakeSyncAction(false));
    EXPECT_TRUE(watched[0]->canTakeSyncAction(true));
    EXPECT_TRUE(folder->needsSync());

    // A member selected: sync only backwards.
    services.selected = "A";
    // Changes the existing rows in place: `folder` was fetched before the switch, and its master
    // flag is false afterwards without a rebuild.
    ui->updateMasterStatus();
    EXPECT_FALSE(folder->isMasterSelected);
    EXPECT_FALSE(folder->canTakeSyncAction(true));
    EXPECT_TRUE(folder->canTakeSyncActionBackwards(false));
    // Asked a second time to show that the question about syncing backwards left the flag as it
    // was.
    EXPECT_FALSE(folder->isMasterSelected);
    EXPECT_TRUE(ui->fullRedrawNeeded());

    ui->addOrRemoveWatchedFolder(*folder, false);
    EXPECT_TRUE(ui->watchedMediaFolderArray().isEmpty());
    // Looks the rows up by content ID because several can share one, as a folder with several
    // directories does; unwatching has to reach them all.
    for (const auto& row :
         collection->folderRowsForContentID(folder->parsedName.contentID()->intValue()))
        EXPECT_FALSE(row->isWatched);
    // Reads the defaults again, since an empty list in memory does not prove that the change was
    // stored.
    const QVariantMap stored = UserDefaults::standard().object(kContentUISettings).toMap();
    EXPECT_TRUE(stored.value("collectionID_1")
                    .toMap()
                    .value(kContentWatchedMediaFolderArray)
                    .toList()
                    .isEmpty());
}

TEST_F(ContentUITest, FileRowsWithMemberFilesConflictsAndUnindexed) {
    // The conflict gets a row of its own directly behind file 2, named after the conflict's path.
    QVariantMap conflicted = mediaFile(1, 2);
    conflicted.insert(
        "Conflicts",
        QVariantMap{{"c1", QVariantMap{{"Path", mediaDirectory(1) + "/002.Clip_v2.mov"}}}});
    QVariantMap master = withEntry(mediaDatabase("M", 1, 1, 2), "002", conflicted);
    // Files under ".Confusing" have no file number and no content ID; they are shown below the
    // "Not Indexed" separator.
    master = withEntry(master, ".Confusing",
                       QVariantMap{{"x", QVariantMap{{"Path", mediaDirectory(1) + "/stray.mov"}}}});
    // The member has file 3, which the master lacks, and file 1 under
    // another name with conflicts.
    QVariantMap moved = mediaFile(1, 1);
    moved.insert("Path", mediaDirectory(1) + "/001.Renamed.mov");
    moved.insert("Conflicts",
                 QVariantMap{{"c", QVariantMap{{"Path", mediaDirectory(1) + "/001.Old.mov"}}}});
    // File 1 is on both servers, but under another name on A, so it is listed among A's local
    // files together with its conflict, just like file 3, which only A has.
    const QVariantMap member = withEntry(mediaDatabase("A", 1, 1, 3), "001", moved);
    show(master, {member});
    ContentTableRowPtr folder = ui->folderDataSource().front();
    ContentRows rows = ui->filesDataSourceForFolder(*folder);
    EXPECT_EQ(captions(rows),
              (QStringList{"001.Clip.mov", "002.Clip.mov", "002.Clip_v2.mov", "-- Not Indexed",
                           "stray.mov", "-- Local on Kelo A", "A: 001.Renamed.mov",
                           "A: 001.Old.mov", "A: 003.Clip.mov"}));
    // The row comes from the "Conflicts" map of file 2 and keeps that map's key, "c1", so that the
    // conflict can be found again in the database.
    EXPECT_TRUE(rows[2]->parsedName.isConflicted() && rows[2]->parsedName.isVersioned());
    EXPECT_EQ(rows[2]->parsedName.conflictKey(), "c1");
    EXPECT_FALSE(rows[2]->canTakeSyncAction(true));
    EXPECT_TRUE(rows[7]->parsedName.isConflicted());
    EXPECT_TRUE(rows[4]->isConfusing && !rows[4]->isMemberOnly);
    EXPECT_FALSE(rows[4]->parsedName.contentID());
    EXPECT_EQ(rows[1]->parsedName.fileKey(), "002");

    // Malformed member entries give no rows and no crash.
    QVariantMap bad = member;
    // Three misfits in the member's folder: text in place of a file, a map without "Path" whose
    // reference has two bytes instead of four, and a list where ".Confusing" should be a map.
    bad = withEntry(bad, "010", "not a dictionary");
    bad = withEntry(bad, "011", QVariantMap{{"fileRef", QByteArray("ab")}});
    bad = withEntry(bad, ".Confusing", QVariantList{1});
    show(master, {bad});
    // show() has rebuilt the rows, so the folder row is fetched again; the old pointer is still
    // alive but no longer the one on display.
    folder = ui->folderDataSource().front();
    // The entry without path still names a file; the one of no form does not.
    EXPECT_EQ(ui->filesDataSourceForFolder(*folder).size(), 10u);

    // A file record whose content reference is cut short gives a row without ID.
    ContentRows out;
    ui->addFileRowToDataSource(&out, *folder, *folder,
                               {{"name", mediaDirectory(1) + "/005.x.mov"}, {"fileRef", "ab"}},
                               ui->contentCollection(1), ContentRowsByPath(nullptr));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0]->parsedName.contentID());
    EXPECT_FALSE(out[0]->canTakeSyncAction(true));
}

TEST_F(ContentUITest, RebuildsCarryStateAndSelectionOver) {
    const QVariantMap master = mediaDatabase("M", 1, 1, 3);
    QVariantMap member = withMissingFile(mediaDatabase("A", 1, 1, 3), 3);
    show(master, {member});
    ContentTableRowPtr folder = ui->folderDataSource().front();
    ui->setFleetingRefFolder(folder);
    ui->setFolderSelection({0});
    // Returns whether the rows had to be built, and leaves them in currentFilesDataSource().
    ASSERT_TRUE(ui->updateFilesDataSourceIfNeeded(*folder));
    EXPECT_FALSE(ui->updateFilesDataSourceIfNeeded(*folder));  // nothing changed
    EXPECT_EQ(ui->fileCountForFldrRow(*folder), 3);
    ContentRows& files = *ui->currentFilesDataSource();
    ASSERT_EQ(files.size(), 3u);
    // Marks file 3, the one missing on the member, with values that differ from a fresh row's, so
    // that the checks after the rebuild can tell carried state from defaults.
    files[2]->syncQueued = true;
    files[2]->syncProgress = 0.5f;
    files[2]->redrawIncrement = 7;
    ui->setFileSelection({1, 2});

    // The folder rows are rebuilt (a new analysis): the old folder row's file
    // rows and sync marks go to its successor, and the selection stays.
    show(master, {member});
    ContentTableRowPtr again = ui->folderDataSource().front();
    EXPECT_NE(again, folder);
    EXPECT_EQ(ui->folderSelection(), std::vector<size_t>{0});
    EXPECT_EQ(again->filesDataSource, folder->filesDataSource);
    // The new folder row shares the old file rows but has a counter one higher. It can show them
    // at once, while the next updateFilesDataSourceIfNeeded() still takes them as outdated and
    // builds new ones.
    EXPECT_EQ(again->filesDataSourceIncrement, folder->filesDataSourceIncrement + 1);
    ASSERT_TRUE(ui->updateFilesDataSourceIfNeeded(*again));
    const ContentRows& rebuilt = *ui->currentFilesDataSource();
    EXPECT_TRUE(rebuilt[2]->syncQueued);
    EXPECT_FLOAT_EQ(rebuilt[2]->syncProgress, 0.5f);
    // The counter goes on from the old row's 7 to 8. Had it started afresh, a view that remembers
    // the old number could miss the change.
    EXPECT_EQ(rebuilt[2]->redrawIncrement, 8u);
    EXPECT_EQ(ui->fileSelection(), (std::vector<size_t>{1, 2}));

    // A selected file that now exists only on the member is not selected again.
    ui->setFileSelection({2});
    // The roles are swapped: the master lacks file 3 and A has it. Index 2, selected before, is
    // now the separator, and the file sits at index 3 as A's own.
    show(withMissingFile(master, 3), {mediaDatabase("A", 1, 1, 3)});
    again = ui->folderDataSource().front();
    ASSERT_TRUE(ui->updateFilesDataSourceIfNeeded(*again));
    const ContentRows& last = *ui->currentFilesDataSource();
    ASSERT_EQ(captions(last), (QStringList{"001.Clip.mov", "002.Clip.mov", "-- Local on Kelo A",
                                           "A: 003.Clip.mov"}));
    EXPECT_TRUE(ui->fileSelection().empty());
    // The folder has one directory and so one row, which takes in a path from anywhere.
    EXPECT_TRUE(ContentUI::belongsToFldrRow(*again, "/anywhere/x.mov"));
}

TEST_F(ContentUITest, AnalyseAndMarkedFolders) {
    EXPECT_FALSE(ui->analyse());  // no collection shown
    ContentCollection* collection = show(mediaDatabase("M", 1, 1, 1), {});
    KeloContentAnalyser analyser(link.get());
    // The fixture's ui was built without an analyser, so a second ContentUI on the same link gets
    // one. It keeps its own collections, hence the createCollection() below; just the finished
    // analysis is shared.
    ContentUI withAnalyser(link.get(), &analyser);
    withAnalyser.createCollection(1)->analysis = collection->analysis;
    withAnalyser.setCollectionID(1);
    ASSERT_TRUE(withAnalyser.analyse());
    // The services name only "A" as valid for the collection; the master is added to the list.
    EXPECT_EQ(withAnalyser.pendingAnalysis()->serverNames, (QStringList{"A", "M"}));
    EXPECT_EQ(analyser.master(), "M");
    // Ends the background run before the master is changed for the next one.
    EXPECT_TRUE(analyser.cancel());
    // A collection without a master analyses its members alone: no server
    // without a name to report offline.
    services.master.clear();
    ASSERT_TRUE(withAnalyser.analyse());
    EXPECT_EQ(withAnalyser.pendingAnalysis()->serverNames, QStringList{"A"});
    EXPECT_EQ(analyser.servers(), QStringList{"A"});
    EXPECT_TRUE(analyser.cancel());

    ContentTableRowPtr folder = ui->folderDataSource().front();
    collection->freshenFolder(*folder);
    // A task for the same folder is already waiting. freshenMarkedFolders() has to put the
    // collection's own task in its place, so the list stays at one entry.
    auto stale = ContentTransfer::transferWithTasks({}, folderKey(0, 0, 1), std::nullopt, 0, 1);
    ui->scanAllServersTasks() = {stale};
    ui->freshenMarkedFolders(collection);
    ASSERT_EQ(ui->scanAllServersTasks().size(), 1u);
    EXPECT_EQ(ui->scanAllServersTasks()[0], collection->freshFolders[folderKey(0, 0, 1)]);
    // With the list emptied, the second call adds the task again: the mark in freshFolders
    // outlasts the first call.
    ui->scanAllServersTasks().clear();
    ui->freshenMarkedFolders(collection);
    EXPECT_EQ(ui->scanAllServersTasks().size(), 1u);

    collection->lastTransferAgentTimeForCollection = linktest::gNow;
    EXPECT_FALSE(ui->analyse());
}

}  // namespace

KELO_TEST_MAIN_CORE()
