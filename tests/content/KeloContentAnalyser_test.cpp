// The content analyser: folder comparison on fixture databases, then whole
// runs against server objects of a network object of the test's own, and
// once against simulated servers that serve their databases over TCP.

#include "content/KeloContentAnalyser.h"
#include "content/ContentDefaults.h"
#include "platform/NotificationCenter.h"
#include "serverlink/LinkTestSupport.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/KeloServerSim.h"
#include "support/KeloServerSimTcp.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace contentdb;

const QString kFolder = folderKey(0, 0, 1);

// An invalid QVariant, written {} or QVariant(), removes the file, and a valid one sets it. The
// folder is a copy and has to be inserted again. If db lacks the folder, toMap() gives an empty
// map and a new folder results.
QVariantMap withFolderFile(QVariantMap db, const QString& key, int file, const QVariant& entry) {
    QVariantMap f = db.value(key).toMap();
    if (entry.isValid())
        f.insert(fileKey(file), entry);
    else
        f.remove(fileKey(file));
    db.insert(key, f);
    return db;
}

// What one folder comparison leaves behind. `folder` is null when the analyser dropped the folder,
// and file() then returns an empty map, so a check on a value fails instead of crashing.
struct FolderRun {
    QVariantMap result;
    int issues = 0;
    std::shared_ptr<MasterFolder> folder;
    QVariantMap file(int n) const {
        return folder ? folder->value(fileKey(n)).toMap() : QVariantMap();
    }
};

// Compares a single folder without any server objects. analyseFolder() writes the merged folder
// into run.result under its key and adds to the issue count, and fromVariant() reads the folder
// back. The master's name is set because errors on the master itself are filed under it.
FolderRun analyse(const QVariantMap& master, const std::vector<QVariantMap>& members,
                  const QString& key = kFolder) {
    ContentAnalysis analysis;
    analysis.masterName = master.value(".PLocName").toString();
    FolderRun run;
    KeloContentAnalyser::analyseFolder(key, &run.result, &members, analysis, &run.issues, master);
    run.folder = MasterFolder::fromVariant(run.result.value(key));
    return run;
}

// An invalid QVariant becomes an empty list, so a file without ".ErrArray" compares equal to
// QStringList().
QStringList strings(const QVariant& v) {
    return v.toStringList();
}

TEST(ContentAnalysisFolder, MissingFilesAndFolders) {
    const QVariantMap master = mediaDatabase("M", 1, 1, 3);
    const QVariantMap a = withFolderFile(mediaDatabase("A", 1, 1, 3), kFolder, 2, {});
    const QVariantMap b = withFolderFile(mediaDatabase("B", 1, 1, 3), kFolder, 2, {});
    FolderRun run = analyse(master, {a, b});
    ASSERT_TRUE(run.folder);
    // Each entry is the error bits and the server's name. Bit 1 means that the file is missing,
    // and with two members that makes two entries and two issues.
    EXPECT_EQ(strings(run.file(2).value(".ErrArray")), (QStringList{"1 A", "1 B"}));
    EXPECT_EQ(run.file(2).value(".IssueCount").toInt(), 2);
    EXPECT_FALSE(run.file(1).contains(".ErrArray"));
    EXPECT_EQ(run.issues, 2);
    // The folder joins its files' bits with OR, so two missing files still give 1 here, while the
    // issue count is 2.
    EXPECT_EQ(run.folder->IssueBits(), 1);
    EXPECT_EQ(run.folder->ErrorDict(), (QVariantMap{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(strings(run.folder->MembersWithFldr()), (QStringList{"A", "B"}));
    EXPECT_EQ(run.folder->foldername(), "001 Folder");
    EXPECT_EQ(run.folder->SelfRefKey(), kFolder);
    // A content reference has four bytes, the last two being folder 1 and file 1.
    EXPECT_EQ(run.file(1).value("fileRef").toByteArray(), QByteArray::fromHex("00000101"));
    EXPECT_EQ(run.file(1).value("name").toString(), mediaDirectory(1) + "/001.Clip.mov");

    // A member without the folder: one folder error, bit 128 on every file.
    run = analyse(master, {database("A", 1)});
    // database() makes a member without folders, so the folder itself gets the error 128.
    EXPECT_EQ(strings(run.folder->ErrArray()), QStringList{"128 A"});
    for (int f = 1; f <= 3; ++f)
        EXPECT_EQ(strings(run.file(f).value(".ErrArray")), QStringList{"129 A"});
    // One issue for the folder and one for each of its three files. A file's two bits, 128 and 1,
    // make one entry of 129 and count once.
    EXPECT_EQ(run.issues, 4);
    EXPECT_EQ(run.folder->IssueCount(), 4);
}

TEST(ContentAnalysisFolder, IssueBitsPerFile) {
    const QVariantMap master = mediaDatabase("M", 1, 1, 1);
    const QVariantMap base = mediaDatabase("A", 1, 1, 1);
    // Length 1000 and modification time 1e8 are the values that the cases below vary, 999 and 1e8
    // plus or minus a second.
    const QVariantMap file = mediaFile(1, 1, 1000, 1e8);
    // Gives a copy of A's database in which file 1 differs from the master's in a single field, so
    // that each case raises just its own bit.
    const auto changed = [&](const char* k, const QVariant& v) {
        QVariantMap f = file;
        f.insert(k, v);
        return withFolderFile(base, kFolder, 1, f);
    };
    QVariantMap conflicted = file;
    conflicted.insert("Conflicts", QVariantMap{{"x", QVariantMap{{"Path", "/elsewhere"}}}});
    QVariantMap readOnly = base;
    {
        QVariantMap f = readOnly.value(kFolder).toMap();
        f.insert(".PathInfo", QVariantList{QVariantMap{{"canwrite", false}}});
        readOnly.insert(kFolder, f);
    }
    // File 1 is removed so that there is an issue for the low space to go with; 4 of 100 units are
    // free.
    QVariantMap lowSpace = withFolderFile(base, kFolder, 1, QVariant());
    lowSpace.insert(".VolumeFreeSpace", quint64(4));
    lowSpace.insert(".VolumeTotalSize", quint64(100));
    // The same 4 of 100 units free, but with all files in place. Low space is reported only along
    // with another issue, so this case expects 0.
    QVariantMap lowSpaceNoIssue = base;
    lowSpaceNoIssue.insert(".VolumeFreeSpace", quint64(4));
    lowSpaceNoIssue.insert(".VolumeTotalSize", quint64(100));
    // Only the content folder is moved. The file's path still equals the master's, so neither 16
    // nor 32 is raised, but it now lies outside the member's own content folder.
    QVariantMap outside = base;
    outside.insert(".KeloFolderPath", "/other/Kelo");

    // The bits of one file are joined into one number: another directory, 16, and another name,
    // 32, make 48.
    const struct {
        const char* name;
        QVariantMap member;
        int bits;
    } cases[] = {
        {"same", base, 0},
        {"same whole second", changed("Modified", referenceDate(1e8 + 0.6)), 0},
        {"member newer", changed("Modified", referenceDate(1e8 + 1)), 2},
        {"member older", changed("Modified", referenceDate(1e8 - 1)), 4},
        {"length", changed("Length", quint64(999)), 8},
        {"other directory", changed("Path", mediaDirectory(2) + "/001.Clip.mov"), 16},
        {"other name", changed("Path", mediaDirectory(1) + "/001.Other.mov"), 32},
        {"both", changed("Path", mediaDirectory(2) + "/001.Other.mov"), 48},
        {"member conflicts", withFolderFile(base, kFolder, 1, conflicted), 256},
        {"not writable", readOnly, 512},
        {"low space with an issue", lowSpace, 1 | 2048},
        {"low space alone", lowSpaceNoIssue, 0},
        {"outside the content folder", outside, 8192},
    };
    for (const auto& c : cases) {
        const FolderRun run = analyse(master, {c.member});
        const QStringList errors = strings(run.file(1).value(".ErrArray"));
        EXPECT_EQ(errors, c.bits ? QStringList{QString("%1 A").arg(c.bits)} : QStringList())
            << c.name;
        // An entry counts as one issue however many bits it has, so 48 and 1 | 2048 count the same
        // as 2.
        EXPECT_EQ(run.issues, c.bits ? 1 : 0) << c.name;
    }
}

TEST(ContentAnalysisFolder, BuiltInAndConflictsOnTheMaster) {
    QVariantMap builtIn = mediaFile(1, 1);
    // The flag sits on the master's entry. It makes a different place on the member acceptable,
    // which would otherwise raise bit 16.
    builtIn.insert("BuiltIn", true);
    const QVariantMap master = withFolderFile(mediaDatabase("M", 1, 1, 1), kFolder, 1, builtIn);
    QVariantMap moved = mediaFile(1, 1);
    moved.insert("Path", mediaDirectory(2) + "/001.Clip.mov");
    EXPECT_EQ(analyse(master, {withFolderFile(mediaDatabase("A", 1, 1, 1), kFolder, 1, moved)}).issues,
              0);
    // The length is still compared for a built-in file: 5 against 1000 raises 8, and the different
    // directory stays unreported.
    moved.insert("Length", quint64(5));
    EXPECT_EQ(strings(analyse(master, {withFolderFile(mediaDatabase("A", 1, 1, 1), kFolder, 1, moved)})
                          .file(1)
                          .value(".ErrArray")),
              QStringList{"8 A"});

    QVariantMap conflicted = mediaFile(1, 1);
    conflicted.insert(
        "Conflicts",
        QVariantMap{{"c1", QVariantMap{{"Path", mediaDirectory(1) + "/001.Old.mov"}}}});
    // No members are needed, since the conflict is the master's own. It gives 64 under the
    // master's name, where a conflict on a member gives 256.
    const FolderRun run =
        analyse(withFolderFile(mediaDatabase("M", 1, 1, 1), kFolder, 1, conflicted), {});
    EXPECT_EQ(strings(run.file(1).value(".ErrArray")), QStringList{"64 M"});
    EXPECT_EQ(run.folder->IssueBits(), 64);
    EXPECT_EQ(run.folder->ErrorDict(), (QVariantMap{{"M", 64}}));
    // Entry 0 covers all directories. The conflict has no file number, so it is listed by its full
    // path next to "001".
    const QVariantMap paths = run.folder->Paths().value(0).toMap();
    EXPECT_EQ(strings(paths.value("files")),
              (QStringList{mediaDirectory(1) + "/001.Old.mov", "001"}));
}

TEST(ContentAnalysisFolder, PathsAndFilteredFolders) {
    QVariantMap master = mediaDatabase("M", 1, 1, 3);
    QVariantMap f = master.value(kFolder).toMap();
    const QString second = kRoot + "/Extra/001 Folder";
    f.insert(".Paths", QVariantList{mediaDirectory(1), second});
    QVariantMap moved = f.value("002").toMap();
    // File 002 moves to the folder's second directory, so the files are split between the two.
    moved.insert("Path", second + "/002.Clip.mov");
    f.insert("002", moved);
    master.insert(kFolder, f);
    const FolderRun run = analyse(master, {});
    const QVariantList paths = run.folder->Paths();
    // One entry with an empty path for all files, then one for each of the two directories with
    // just the files that lie there.
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[0].toMap(),
              (QVariantMap{{"path", ""}, {"files", QStringList{"001", "002", "003"}}}));
    EXPECT_EQ(paths[1].toMap(),
              (QVariantMap{{"path", mediaDirectory(1)}, {"files", QStringList{"001", "003"}}}));
    EXPECT_EQ(paths[2].toMap(), (QVariantMap{{"path", second}, {"files", QStringList{"002"}}}));

    // Entries that do not fit their parent: a plug-in folder with none left
    // is dropped, a media folder stays, empty.
    QVariantMap plugin = fileEntry(2, 0, 4, 1, kRoot + "/Plugins/x.plugin", 1, 1);
    // The entry says folder 4 but names folder 5 as its parent, so it is filtered out and the
    // plug-in folder has nothing left.
    plugin.insert("Parent", "Plugin_005");
    QVariantMap db = database("M", 1);
    db.insert("Plugin_004", folder("Plugins", {kRoot + "/Plugins"}, {{"001", plugin}}));
    EXPECT_FALSE(analyse(db, {}, "Plugin_004").folder);
    QVariantMap settings = mediaFile(1, 1);
    // A media file by this name is filtered out although its parent fits.
    settings.insert("Path", mediaDirectory(1) + "/KeloSettings.plist");
    db.insert(kFolder, folder("001 Folder", {mediaDirectory(1)}, {{"001", settings}}));
    const FolderRun media = analyse(db, {});
    ASSERT_TRUE(media.folder);
    EXPECT_FALSE(media.folder->contains("001"));
}

TEST(ContentAnalysisFolder, MalformedEntriesAreSkipped) {
    QVariantMap db = mediaDatabase("M", 1, 1, 2);
    QVariantMap f = db.value(kFolder).toMap();
    f.insert("003", "not a dictionary");
    f.insert("004", QVariantMap{{"Length", 5}});  // no "Path"
    // With text in place of the path list, the folder must still be analysed; its files are
    // checked below.
    f.insert(".Paths", "not a list");
    db.insert(kFolder, f);
    db.insert("Media_000_002", QVariantList{1, 2});  // a folder that is no dictionary
    QVariantMap badParent = fileEntry(3, 0, 7, 1, kRoot + "/Meta/x", 1, 1);
    // The parent key has no numbers to compare with the entry, so the entry is dropped.
    badParent.insert("Parent", "Metadata__");
    db.insert("Metadata_000_007", folder("Meta", {kRoot + "/Meta"}, {{"001", badParent}}));
    // The member is a copy of the broken database under another name, and its folder 1 is text. It
    // counts as a member without that folder, hence "128 A" below.
    QVariantMap member = db;
    member.insert(".PLocName", "A");
    member.insert(kFolder, "also not a dictionary");
    int issues = 0;
    QVariantMap result;
    ContentAnalysis analysis;
    analysis.masterName = "M";
    const std::vector<QVariantMap> members{member};
    // All keys write into the same result, which shows that a broken folder neither ends the run
    // nor spoils the folders next to it.
    for (auto it = db.constBegin(); it != db.constEnd(); ++it)
        KeloContentAnalyser::analyseFolder(it.key(), &result, &members, analysis, &issues, db);
    const auto folder1 = MasterFolder::fromVariant(result.value(kFolder));
    ASSERT_TRUE(folder1);
    EXPECT_TRUE(folder1->contains("004"));  // a file without path is still a file
    EXPECT_FALSE(folder1->contains("003"));
    EXPECT_EQ(strings(folder1->ErrArray()), QStringList{"128 A"});
    EXPECT_FALSE(result.contains("Media_000_002"));
    // Its only file was dropped for the bad parent, and an emptied metadata folder goes the way of
    // an emptied plug-in folder.
    EXPECT_FALSE(result.contains("Metadata_000_007"));
}

TEST(ContentAnalysisFolder, MassageChecksTheParent) {
    // Only type, folder, file number and parent vary; the other values are the same for all cases
    // and play no part.
    const auto entry = [](int type, int folder, int file, const char* parent) {
        QVariantMap e = fileEntry(type, 0, folder, file, "/x/y", 1, 1);
        e.insert("Parent", parent);
        return e;
    };
    // An entry is kept when its parent key fits its type and folder. Some cases go beyond that: in
    // metadata folder 0, file 4 is kept and file 5 is not, plug-in folder 0 is refused even with a
    // matching parent, and an entry of type 0 passes with a parent that makes no sense.
    const struct {
        QVariantMap entry;
        bool kept;
    } cases[] = {
        {entry(3, 3, 1, "Metadata_000_003"), true}, {entry(3, 3, 1, "Metadata_000_004"), false},
        {entry(3, 0, 4, "Metadata_000_000"), true}, {entry(3, 0, 5, "Metadata_000_000"), false},
        {entry(2, 4, 1, "Plugin_004"), true},       {entry(2, 4, 1, "Plugin_005"), false},
        {entry(2, 0, 1, "Plugin_000"), false},      {entry(4, 2, 1, "PluginImages_000_002"), true},
        {entry(4, 2, 1, "PluginImages"), false},    {entry(0, 9, 1, "nonsense"), true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(KeloContentAnalyser::massageFileInfo(cases[i].entry).has_value(), cases[i].kept)
            << i;
}

TEST(ContentAnalysis, CollectionLetters) {
    const struct {
        // 0 to 25 map to "a" to "z", so 7 is "h". A number outside that range gives an empty
        // string, not an error.
        int id;
        const char* letter;
    } cases[] = {{0, "a"}, {25, "z"}, {26, ""}, {-1, ""}, {7, "h"}};
    for (const auto& c : cases) EXPECT_EQ(collectionIdToString(c.id), c.letter) << c.id;
    QVariantMap errors;
    // A server has one number for all its errors: 1 and then 8 leave 9, not two entries.
    addServerError(1, "A", &errors);
    addServerError(8, "A", &errors);
    EXPECT_EQ(errors.value("A").toInt(), 9);
}

// --- Whole runs -----------------------------------------------------------------

class AnalyserRun : public ::testing::Test {
protected:
    // As no timer and no real sockets are involved, the server objects keep the state that a test
    // gives them.
    void SetUp() override {
        linktest::useTestInterfaces();
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        analyser = std::make_unique<KeloContentAnalyser>(link.get());
    }
    // The analyser works on a plain pointer to the link and has to go first.
    void TearDown() override {
        analyser.reset();
        link.reset();
    }

    // A server in collection 1 with a valid database.
    KeloObject* server(const QString& name, uint32_t address, const QVariantMap& db) {
        // A test may call this again for a known name to give that server another database, as the
        // first test does with "A".
        KeloObject* kelo = link->addKeloForName(name);
        kelo->setAddress(address, address);
        kelo->setCollectionID(1);
        // Announces a database, which is then supplied directly, so a run has no need to fetch it.
        // With the stamp alone, as in FetchesDatabasesFromTheServers, the run asks the server.
        kelo->setContentTimeStamp("T1");
        kelo->setContentDatabase(db);
        return kelo;
    }

    // Only sets what the next run will compare; the run begins with analyse(). The settings stay
    // for later runs in the same test.
    void start(const QStringList& servers) {
        analyser->setServers(servers);
        analyser->setMaster("M");
        analyser->setCollectionID(1);
    }

    // Declared before the link, whose sockets come from this object, and so destroyed after it.
    linktest::FakeSockets sockets;

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloContentAnalyser> analyser;
};

TEST_F(AnalyserRun, ComparesMasterAndMembers) {
    server("M", linktest::kServerA, mediaDatabase("M", 1, 2, 3));
    server("A", linktest::kServerB, withFolderFile(mediaDatabase("A", 1, 1, 3), kFolder, 2, {}));
    // Kept for the second run: three folders against the master's two, so folder 3 is A's alone.
    QVariantMap onlyOnA = mediaDatabase("A", 1, 3, 1);
    start({"M", "A"});
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock t;
    // With false the run takes place within the call, so its results can be read right after it.
    analyser->analyse(false);
    EXPECT_LT(t.elapsed(), 500);  // eleven quick passes
    EXPECT_TRUE(analyser->valid());
    EXPECT_FALSE(analyser->analysing());
    EXPECT_TRUE(analyser->errors().isEmpty());
    // Holds on to the first result; the second run publishes another object instead of changing
    // this one.
    const auto analysis = analyser->contentAnalysis();
    ASSERT_TRUE(analysis);
    ASSERT_EQ(analysis->members.size(), 2u);
    // The master comes first among the members, and the others follow.
    EXPECT_TRUE(analysis->members[0]->isMaster);
    EXPECT_EQ(analysis->members[1]->address, linktest::kServerB);
    EXPECT_EQ(analysis->dict.value(".CollectionID").toInt(), 1);
    // File 002 missing in folder 1, folder 2 missing with its 3 files.
    EXPECT_EQ(analysis->dict.value(".IssueCount").toInt(), 1 + 1 + 3);
    EXPECT_EQ(strings(analysis->masterFolder(kFolder)->value("002").toMap().value(".ErrArray")),
              QStringList{"1 A"});
    EXPECT_EQ(analyser->databaseEntryForFile(2, 1, 0, 0, "M")->value("Length").toInt(), 1000);
    EXPECT_FALSE(analyser->databaseEntryForFile(2, 1, 0, 0, "A"));

    // A folder only the member has.
    server("A", linktest::kServerB, onlyOnA);
    analyser->analyse(false);
    const auto second = analyser->contentAnalysis();
    const QVariantMap memberOnly = second->dict.value(".MemberOnlyKeyA").toMap();
    ASSERT_TRUE(memberOnly.contains(folderKey(0, 0, 3)));
    EXPECT_EQ(MasterFolder::fromVariant(memberOnly.value(folderKey(0, 0, 3)))->MemberOnlyKey(),
              "A");
}

TEST_F(AnalyserRun, ServersThatCannotBeCompared) {
    server("M", linktest::kServerA, mediaDatabase("M", 1, 1, 1));
    // An address of 0 makes a server count as offline, although its object and its database exist.
    // "Ghost" has no object at all and gets the same message.
    server("Off", 0, mediaDatabase("Off", 1, 1, 1));
    KeloObject* other = server("Other", linktest::kServerB, mediaDatabase("Other", 1, 1, 1));
    // Collection 2 appears as the letter "c" in the message, since 0 is "a".
    other->setCollectionID(2);
    // An empty map counts as no database. The address is one higher so that it differs from that
    // of "Other".
    KeloObject* empty = server("Empty", linktest::kServerB + 1, {});
    empty->setContentTimeStamp("T2");
    start({"M", "Off", "Other", "Empty", "Ghost"});
    analyser->analyse(false);
    // The errors follow the order of the names given to start().
    EXPECT_EQ(analyser->errors(), (QStringList{"'Off' is offline", "'Other' has wrong collection c",
                                               "'Empty' has no database", "'Ghost' is offline"}));
    // The wrong collection makes the run invalid: nothing is published.
    EXPECT_FALSE(analyser->valid());
    EXPECT_TRUE(analyser->contentAnalysis() == nullptr);

    other->setCollectionID(1);
    analyser->analyse(false);
    // Three errors are left, for "Off", "Empty" and "Ghost", and the run is valid: a member that
    // is offline or has no database is reported but does not stop the others from being compared.
    EXPECT_TRUE(analyser->valid());
    ASSERT_TRUE(analyser->contentAnalysis());
    // The offline server's old database is still compared.
    EXPECT_TRUE(analyser->contentAnalysis()->memberWithName("Off"));
    EXPECT_EQ(analyser->contentAnalysis()->errors.size(), 3);

    // A missing database on the master is fatal, unlike on a member, because there is nothing to
    // compare the members with.
    link->keloObjectForName("M")->setContentDatabase({});
    analyser->analyse(false);
    EXPECT_FALSE(analyser->valid());
    EXPECT_TRUE(analyser->errors().contains("master has no database"));
}

TEST_F(AnalyserRun, WaitsOnceForAServerStillWithoutCollection) {
    server("M", linktest::kServerA, mediaDatabase("M", 1, 1, 1));
    KeloObject* late = server("Late", linktest::kServerB, mediaDatabase("Late", 1, 1, 1));
    // -1 is a server that has not joined a collection yet. The run gives it about two seconds to
    // do so before it counts as being in the wrong one.
    late->setCollectionID(-1);
    start({"Late", "M"});
    // Plain elapsed time is right here, because the waiting itself is measured. The bound of 1900
    // ms leaves some slack below the two seconds.
    QElapsedTimer t;
    t.start();
    analyser->analyse(false);
    EXPECT_GE(t.elapsed(), 1900);
    // Still outside the collection in later passes: the run is invalid.
    EXPECT_FALSE(analyser->valid());
    // The message ends in a space because -1 has no collection letter.
    EXPECT_EQ(analyser->errors(), QStringList{"'Late' has wrong collection "});
}

TEST_F(AnalyserRun, BackgroundRunPostsAndCancels) {
    server("M", linktest::kServerA, mediaDatabase("M", 1, 20, 50));
    server("A", linktest::kServerB, mediaDatabase("A", 1, 20, 50));
    // Atomic, so that the counts hold whichever thread the notification is posted on.
    std::atomic<int> posted{0};
    std::atomic<int> toldWhileAnalysing{0};
    // An observer that takes its time: whoever sees the run over must find
    // it told all the same, and the observer must find the run over.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kKeloContentAnaysisCompleteNotification, analyser.get(), [&](const Notification&) {
            if (analyser->analysing()) ++toldWhileAnalysing;
            // Stretches the time between the start of the notification and the count. If a waiting
            // caller saw analysing() turn false before the observers were done, `posted` could
            // still be 0 when it is checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++posted;
        });
    EXPECT_TRUE(analyser->cancel());  // nothing running
    start({"M", "A"});
    analyser->analyse(true);
    EXPECT_TRUE(analyser->analysing());
    // The wait has to keep the event loop going, since the run needs the main thread; a plain
    // sleep here could hold it up.
    ASSERT_TRUE(processUntil([&] { return !analyser->analysing(); }, 5000));
    EXPECT_EQ(posted.load(), 1);
    EXPECT_TRUE(analyser->valid());
    const auto first = analyser->contentAnalysis();

    // A second run while one waits for the main thread: the first stops,
    // its results dropped, and the second completes.
    KeloObject* late = link->keloObjectForName("A");
    late->setCollectionID(-1);  // makes the run wait 2 s
    analyser->analyse(true);
    // The condition never comes true, so this just handles events for 100 ms: enough for the run
    // to reach its wait, and far less than the two seconds that it lasts.
    processUntil([] { return false; }, 100);
    // The server is back in the collection before the second run starts, so that run does not have
    // to wait and can be valid.
    late->setCollectionID(1);
    analyser->analyse(true);
    ASSERT_TRUE(processUntil([&] { return !analyser->analysing(); }, 5000));
    // One post from the very first run and one from the last. The run that was replaced posts
    // nothing.
    EXPECT_EQ(posted.load(), 2);
    EXPECT_NE(analyser->contentAnalysis(), first);
    EXPECT_TRUE(analyser->valid());

    // Cancelled alone: nothing published, not valid.
    late->setCollectionID(-1);
    analyser->analyse(true);
    processUntil([] { return false; }, 100);
    // Taken while the run is waiting, to show that cancelling leaves the last published analysis
    // in place even though valid() turns false.
    const auto before = analyser->contentAnalysis();
    EXPECT_TRUE(analyser->cancel());
    EXPECT_FALSE(analyser->analysing());
    EXPECT_FALSE(analyser->valid());
    EXPECT_EQ(analyser->contentAnalysis(), before);
    EXPECT_EQ(posted.load(), 2);
    EXPECT_EQ(toldWhileAnalysing.load(), 0);
}

// The databases come from simulated servers over TCP: the run itself asks
// for them when a server announces a newer one.
TEST_F(AnalyserRun, FetchesDatabasesFromTheServers) {
    if (!KeloServerSim::loopbackOnlyNetwork())
        GTEST_SKIP() << "needs a loopback-only network namespace";
    // Without a connector of the test's own, the queries go out over real TCP connections to the
    // simulated servers.
    setKeloTcpConnector(nullptr);
    const uint32_t addresses[] = {0x7F060101, 0x7F060102};
    const char* names[] = {"M", "A"};
    std::vector<std::unique_ptr<KeloServerSimTcp>> sims;
    for (int i = 0; i < 2; ++i) {
        KeloServerSimTcp::Config config;
        config.address = addresses[i];
        // Each server gets a pair of neighbouring ports: 41700 and 41701 for the first, 41702 and
        // 41703 for the second.
        config.productPort = uint16_t(41700 + 2 * i);
        config.bftpPort = uint16_t(41701 + 2 * i);
        config.database = mediaDatabase(names[i], 1, 2, 5);
        // Only A lacks file 5 of folder 1. That is the single issue expected at the end, so the
        // count also proves that the fetched databases are the ones compared.
        if (i == 1) config.database = withFolderFile(config.database, kFolder, 5, {});
        sims.push_back(std::make_unique<KeloServerSimTcp>(config));
        QString error;
        ASSERT_TRUE(sims.back()->start(&error)) << error.toStdString();
        // These objects get a time stamp but no database, unlike those from server(), so the run
        // has to fetch both.
        KeloObject* kelo = link->addKeloForName(names[i]);
        kelo->setAddress(addresses[i], addresses[i]);
        kelo->setIsReachable(true);
        kelo->setBftpTcpPort(config.bftpPort);
        kelo->setCollectionID(1);
        kelo->setContentTimeStamp("T1");
    }
    start({"M", "A"});
    analyser->analyse(true);
    ASSERT_TRUE(processUntil([&] { return !analyser->analysing(); }, 10000));
    EXPECT_TRUE(analyser->valid());
    EXPECT_TRUE(analyser->errors().isEmpty()) << analyser->errors().join(", ").toStdString();
    ASSERT_TRUE(analyser->contentAnalysis());
    EXPECT_EQ(analyser->contentAnalysis()->dict.value(".IssueCount").toInt(), 1);
    // One request is enough for the whole run, even though it goes through several passes.
    EXPECT_EQ(sims[0]->requests("GtDB"), 1);
    // The simulated servers are stopped first, and then the test waits until no query is running,
    // so that no TCP work reaches into the teardown or a later test.
    sims.clear();
    EXPECT_TRUE(processUntil([] { return keloTcpQueriesRunning() == 0; }, 5000));
}

}  // namespace

KELO_TEST_MAIN_CORE()
