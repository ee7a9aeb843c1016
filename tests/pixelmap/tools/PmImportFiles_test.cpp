// Destination files and property-list fixture imports: what reaches the
// model, what the status says, and that refused files leave the document
// as it was.
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmCsvExport.h"
#include "platform/AtomicFileWriter.h"
#include "pixelmap/model/PmPlistImport.h"

#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// Drives the destination and property-list imports against a small live model and checks three
// results: the status text, the lists the model then holds, and the undo stack. Each test starts
// from one selected context with id 7, holding a single P3 fixture on Art-Net universe 1, address
// 1. Input goes in as bytes, as a dictionary or through a file in the temporary folder; `csv`
// reads it and changes `model`, and the helpers turn the model's state into lists that compare
// easily. Expected statuses are often whole strings, so a changed word or line break in the
// importer fails here.
class ImportTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so tests can use selectedContext()
    // without a null check. The context has id 7 but is selected by number 1; the property-list
    // tests depend on that difference, because an import matches on the id.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        const QVariantMap doc = document({context(qint64(7), {fixture("P3", qint64(1), 1, "Art-Net", 5, 6)})},
                                         {profile("P3", 1, 3)});
        model.loadFixtureProfiles(doc, false, true);
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        model.selectContextNum(1);
        ASSERT_NE(model.selectedContext(), nullptr);
    }
    const std::vector<std::unique_ptr<PmFixture>>& fixtures() const { return model.selectedContext()->fixtures(); }
    // Protocol indexes as used below: 0 is Art-Net, 1 sACN, 2 KiNET_PORTOUT and 3 KiNET_DMXOUT.
    // Each entry becomes "universe=address", so an entry with no address reads "default=".
    QStringList destinations(int protocol) const {
        QStringList list;
        for (const QVariantMap& e : model.destList(protocol))
            list << e.value("univKey").toString() + "=" + e.value("ip_address").toString();
        return list;
    }
    // An unknown name comes back from the model as an empty map, which is what this tests for.
    bool hasProfile(const QString& name) const { return !model.findFixtureProfile(name).isEmpty(); }
    // Runs the dictionary through its serialized form, so the reading step is covered too. The
    // callback stands in for the flip question: it records the note it was shown and returns
    // flipChoice. In the tests below 0 flips the older file and 2 takes it as it is.
    QString importPlist(const QVariantMap& dict, int flipChoice = 2) {
        return csv.importPlistData(*pmapDataWithDictionary(dict, false), [&](const QString& note) {
            flipNotes << note;
            return flipChoice;
        });
    }

    // Members are built in this order and destroyed in reverse: `csv` refers to `model`, so it
    // must come after it, and the folder holding the defaults file must outlive both.
    QTemporaryDir dir;
    PixelMapModel model;
    PmCsvExportImport csv{model};
    QStringList flipNotes;
};

// A duplicate row counts as discarded, while a row with too many items counts as added although it
// also gets a message. The two numbers therefore add up to the file's data rows as long as rows
// are not cut off by a refusal of the whole file.
QString destSummary(int added, int errors) {
    return QStringLiteral("\nSummary:\nadded %1 destinations\ndiscarded %2 destinations with errors\n\n"
                          "You can undo/redo an import (Ctrl+Z or Ctrl+Shift+Z).\n\n")
        .arg(added).arg(errors);
}

// An older single-context file: fixtures at the bottom-left origin, pixel
// arrays without addresses, a profile named by "fix_name".
QVariantMap oldFile(int width, int height, const QVariantList& fixtures) {
    // Two arrays of three channels, one above the other, which is where fix_cnt 6 and fix_height 2
    // come from. Neither has a pix_addr, so the import has to number them: the first gets 1 and
    // the second 1 + 3 = 4.
    QVariantList pixels{QVariantMap{{"pix_x", 0.0}, {"pix_y", 0.0}, {"pix_cnt", qint64(3)}, {"pix_type", qint64(1)}},
                        QVariantMap{{"pix_x", 0.0}, {"pix_y", 1.0}, {"pix_cnt", qint64(3)}, {"pix_type", qint64(1)}}};
    return {{"fixtures", fixtures},
            {"context", QVariantMap{{"dmx_width", qint64(width)}, {"dmx_height", qint64(height)}}},
            {"profiles", QVariantList{QVariantMap{{"fix_name", "Old2"}, {"fix_width", qint64(1)},
                                                  {"fix_height", qint64(2)}, {"fix_cnt", qint64(6)},
                                                  {"pixels", pixels}}}}};
}

TEST_F(ImportTest, DestinationsExportAsOneLinePerEntryAndReadBack) {
    QStringList repairs;
    model.readDestination("3", "sACN", "10.0.0.3", repairs);
    model.readDestination("12", "KiNET_PORTOUT", "10.0.0.9", repairs);
    QString status;
    // The default entries are exported as well, and sACN's has no address, so its line ends in a
    // comma. Reading back must accept that empty address.
    EXPECT_EQ(csv.exportDestinationsText(status).toStdString(),
              "protocol,universe,ip_addr\nArt-Net,default,2.0.0.1\nsACN,default,\nsACN,3,10.0.0.3\n"
              "KiNET_PORTOUT,12,10.0.0.9\n");
    const QString path = dir.filePath("dest.csv");
    // Exporting to a file takes three steps: a job made from the model, its text written to disk,
    // then the status built from the job and the outcome. The job knows the count of 4 without
    // reading the file again.
    const auto job = PmCsvExport::destinations(model);
    ASSERT_TRUE(AtomicFileWriter::writeFile(path, PmCsvExport::text(*job)));
    EXPECT_EQ(PmCsvExport::written(*job, path, BackgroundWork::Outcome::Finished, {}),
              "Status:\nExport destinations to file.\nexported 4 destinations to file\n");
    // Replacing is needed here because the model still holds all four entries; adding would refuse
    // each row as a duplicate.
    csv.setImportDestOptions(PmCsvExportImport::ReplaceDestinations);
    EXPECT_EQ(csv.importDestinations(path), "Status:\n" + destSummary(4, 0));
    EXPECT_EQ(destinations(1), QStringList({"default=", "3=10.0.0.3"}));
    EXPECT_EQ(destinations(2), QStringList({"12=10.0.0.9"}));
}

TEST_F(ImportTest, DestinationRowsAddOrReplace) {
    // The file starts with a UTF-8 byte order mark, quotes one header name and ends its lines with
    // CRLF; none of these may become part of a key or value. Rows are numbered from 1 after the
    // header. Rows 1 and 3 are added, row 2 repeats a universe and row 4 lacks values, which gives
    // 2 added and 2 discarded.
    const QByteArray file = "\xEF\xBB\xBF\"protocol\",universe,ip_addr\r\n"
                            "Art-Net,5,10.0.0.5\r\n"
                            "Art-Net,\"5\",10.0.0.6\r\n"
                            "Art-Net,6,10.0.0.7,extra\r\n"
                            "sACN\r\n";
    // Add: the repeat of universe 5 in the same file is a duplicate, even
    // quoted; the long row is said and used.
    EXPECT_EQ(csv.importDestinationsData(file),
              "Status:\nDuplicate Art-Net universe (5) for destination at row 2.\n"
              "Too many items (4) for destination at row 3!\n"
              "Required values missing for destination at row 4!\n" +
                  destSummary(2, 2));
    EXPECT_EQ(destinations(0), QStringList({"default=2.0.0.1", "5=10.0.0.5", "6=10.0.0.7"}));
    // Replace: the later row for universe 5 wins, and every other entry goes.
    csv.setImportDestOptions(PmCsvExportImport::ReplaceDestinations);
    csv.importDestinationsData(file);
    EXPECT_EQ(destinations(0), QStringList({"default=", "5=10.0.0.6", "6=10.0.0.7"}));
    // Each import is one undo step.
    ASSERT_TRUE(model.undo());
    // One undo brings back the whole list as the first import left it, including the default
    // address that replacing had cleared.
    EXPECT_EQ(destinations(0), QStringList({"default=2.0.0.1", "5=10.0.0.5", "6=10.0.0.7"}));
}

// A row with more fields than the header names (every row of some
// programs ends with a comma) is said with its row and still used with the
// fields the header names, whether added or replacing; the file's other
// rows land.
TEST_F(ImportTest, DestinationRowsWithTooManyItemsAreSaidAndUsed) {
    // The status says 4 items for all three rows, although the last has six fields: the number is
    // one more than the three header names, not a full count.
    const char* longRows[] = {
        "sACN,6,10.0.0.7,extra",
        "sACN,6,10.0.0.7,",
        "sACN,6,10.0.0.7,10.0.0.8,,",
    };
    const QString path = dir.filePath("long-rows.csv");
    for (const char* longRow : longRows) {
        SCOPED_TRACE(longRow);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("protocol,universe,ip_addr\nsACN,8,10.0.0.8\n") + longRow +
                   "\nsACN,9,10.0.0.9\n");
        // Closing flushes the buffered bytes, so the import that opens the same path sees the
        // complete file.
        file.close();
        for (const int option :
             {PmCsvExportImport::AddDestinations, PmCsvExportImport::ReplaceDestinations}) {
            csv.setImportDestOptions(option);
            EXPECT_EQ(csv.importDestinations(path),
                      "Status:\nToo many items (4) for destination at row 2!\n" + destSummary(3, 0))
                << option;
            // The file gives the universes as 8, 6, 9 and the list gives them back as 6, 8, 9,
            // after the default entry. The expected value follows the list's order, not the
            // file's.
            EXPECT_EQ(destinations(1), QStringList({"default=", "6=10.0.0.7", "8=10.0.0.8", "9=10.0.0.9"}))
                << option;
            // Puts the list back before the next round. Without it the following Add would meet
            // universes 6, 8 and 9 again and report duplicates.
            ASSERT_TRUE(model.undo());
        }
    }
}

TEST_F(ImportTest, AddedRowsAreCheckedInTheFormTheListHolds) {
    // A row stored in normal form ("07" becomes 7) makes a later "7" a
    // duplicate; a protocol name in another case is no protocol.
    const QByteArray file =
        "protocol,universe,ip_addr\n"
        "Art-Net,07,10.0.0.1\n"
        "Art-Net,7,10.0.0.2\n"
        "sacn,9,10.0.0.3\n"
        "sACN,9,10.0.0.4\n"
        "SACN,9,10.0.0.5\n"
        "Art-Net,default,10.0.0.6\n";
    // Only rows 1 and 4 land. The message for row 2 names the universe as 7, the stored form, and
    // row 6 is a duplicate of the default entry the model had before the import.
    EXPECT_EQ(csv.importDestinationsData(file),
              "Status:\nDuplicate Art-Net universe (7) for destination at row 2.\n"
              "Bad protocol value for destination at row 3! 'sacn' is not a protocol.\n"
              "Bad protocol value for destination at row 5! 'SACN' is not a protocol.\n"
              "Duplicate Art-Net universe (default) for destination at row 6.\n" +
                  destSummary(2, 4));
    EXPECT_EQ(destinations(0), QStringList({"default=2.0.0.1", "7=10.0.0.1"}));
    EXPECT_EQ(destinations(1), QStringList({"default=", "9=10.0.0.4"}));
}

// A row whose universe is no number its protocol takes, or whose address
// is written as an IPv4 address and is none, is refused with its row and
// column and counted as discarded, whether added or replacing; what the
// file holds otherwise lands.
TEST_F(ImportTest, DestinationNumbersAndAddressesAreReadOrTheRowRefused) {
    // The rows fail at different checks. "nan" is not finite; 1e300 is finite and so fails only on
    // the range; 2.5 is inside the range but not whole. The range depends on the protocol: 0 is
    // refused for sACN, which starts at 1, while Art-Net's range begins at 0.
    const QByteArray file =
        "protocol,universe,ip_addr\n"
        "Art-Net,nan,10.0.0.1\n"
        "Art-Net,1e300,10.0.0.2\n"
        "Art-Net,-5,10.0.0.3\n"
        "Art-Net,32768,10.0.0.4\n"
        "sACN,0,10.0.0.5\n"
        "KiNET_DMXOUT,2.5,10.0.0.6\n"
        "Art-Net,8,999.1.1.1\n"
        "Art-Net,9,1.2.3\n"
        "Art-Net,10,en0\n"
        "sACN,11,10.0.0.11\n";
    const QString refusals =
        "Bad universe value for destination at row 1! 'nan' is not a finite number.\n"
        "Bad universe value for destination at row 2! '1e300' is outside 0 to 32767.\n"
        "Bad universe value for destination at row 3! '-5' is outside 0 to 32767.\n"
        "Bad universe value for destination at row 4! '32768' is outside 0 to 32767.\n"
        "Bad universe value for destination at row 5! '0' is outside 1 to 63999.\n"
        "Bad universe value for destination at row 6! '2.5' is not a whole number.\n"
        "Bad ip_addr value for destination at row 7! '999.1.1.1' is not an IPv4 address.\n"
        "Bad ip_addr value for destination at row 8! '1.2.3' is not an IPv4 address.\n";
    EXPECT_EQ(csv.importDestinationsData(file), "Status:\n" + refusals + destSummary(2, 8));
    // "en0" does not have the form of an IPv4 address, so it is kept as written, while "1.2.3" has
    // that form and is refused. Of the ten rows, 9 and 10 land and 1 to 8 are discarded.
    EXPECT_EQ(destinations(0), QStringList({"default=2.0.0.1", "10=en0"}));
    EXPECT_EQ(destinations(1), QStringList({"default=", "11=10.0.0.11"}));
    // The export has every row the import counted.
    QString status;
    // One header line plus four entries: the default and universe 10 for Art-Net, the default and
    // universe 11 for sACN.
    EXPECT_EQ(csv.exportDestinationsText(status).count('\n'), 1 + 4);

    csv.setImportDestOptions(PmCsvExportImport::ReplaceDestinations);
    EXPECT_EQ(csv.importDestinationsData(file), "Status:\n" + refusals + destSummary(2, 8));
    EXPECT_EQ(destinations(0), QStringList({"default=", "10=en0"}));
}

// The import has three stages: prepare takes the text, parse works on the job alone and can be
// stopped, and apply changes the model. The undo index and the empty list are checked between
// parse and apply, because a change made during the parse would show there.
TEST_F(ImportTest, TheDestinationParseLeavesTheModelAloneUntilTheResultIsApplied) {
    QByteArray text = "protocol,universe,ip_addr\n";
    // Enough rows for the parse to report progress part way, which the stop below needs.
    for (int i = 1; i <= 3000; ++i) text += "KiNET_DMXOUT," + QByteArray::number(i) + ",10.0.0.1\n";
    const int undoIndex = model.undoManager().index();

    auto stopped = csv.prepareDestinationImport(text);
    double reached = 0;
    // The callback asks for a stop at the first fraction of 0.5 or more. A last fraction below 1
    // together with a false result shows that the parse ended early instead of running on to the
    // end.
    EXPECT_FALSE(PmCsvExportImport::parseDestinationImport(*stopped, [&](double f) {
        reached = f;
        return f < 0.5;
    }));
    EXPECT_GE(reached, 0.5);
    EXPECT_LT(reached, 1.0);

    auto job = csv.prepareDestinationImport(text);
    // An empty callback is allowed: the parse then reports nothing and runs to the end.
    EXPECT_TRUE(PmCsvExportImport::parseDestinationImport(*job, {}));
    EXPECT_TRUE(destinations(3).isEmpty());
    EXPECT_EQ(model.undoManager().index(), undoIndex);
    // All 3000 rows are applied as one undo step, named by the text checked below.
    EXPECT_EQ(csv.applyDestinationImport(*job), "Status:\n" + destSummary(3000, 0));
    EXPECT_EQ(destinations(3).size(), 3000);
    EXPECT_EQ(model.undoManager().undoText(), "Import Destination(s)");
}

TEST_F(ImportTest, RefusedDestinationFilesChangeNothing) {
    const QStringList before = destinations(0);
    // Counts the commands on the undo stack, so even an import step that changed nothing would be
    // noticed.
    const int steps = model.undoManager().count();
    struct Case {
        QByteArray file;
        QString status;
    } cases[] = {
        {"protocol,universe\nArt-Net,9\n", "Status:\n\nCannot import file.\nRequired destination keys missing:\nip_addr\n"},
        {"protocol,universe,ip,ip_addr\n", "Status:\nFirst line contains unrecognized destination key 'ip'\n"
                                           "Cannot import file.\n\nCannot import file.\nRequired destination keys missing:\n"},
        {"", "Status:\nCould not read file.\n"},
        {"protocol,universe,ip_addr\nArt-Net,9,\xff\xfe\n", "Status:\nCould not read file.\nThe file is not valid UTF-8 text.\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv.importDestinationsData(c.file), c.status) << c.file.toStdString();
        EXPECT_EQ(destinations(0), before);
        EXPECT_EQ(model.undoManager().count(), steps);
    }
}

TEST_F(ImportTest, ThousandBadDestinationRowsStopTheirMessages) {
    // Short rows, or one universe again and again.
    for (const QByteArray& row : {QByteArray("Art-Net\n"), QByteArray("Art-Net,5,10.0.0.5\n")}) {
        QByteArray file = "protocol,universe,ip_addr\n";
        // The count must pass 1000 for both kinds of row. The short row fails 1006 times; of the
        // repeated rows the first is added, which leaves 1005 duplicates. Either way 1000 messages
        // are kept, and the note about the others comes after the summary.
        for (int i = 0; i < 1006; ++i) file += row;
        const QString status = csv.importDestinationsData(file);
        EXPECT_EQ(status.count("Required values missing") + status.count("Duplicate"), 1000)
            << row.constData();
        EXPECT_TRUE(status.contains(
            "destinations with errors\n\n\n\nToo many errors!  Some errors not reported!"))
            << row.constData();
    }
}

TEST_F(ImportTest, CurrentDocumentGivesTheMatchingContextsFixturesAndItsProfiles) {
    QVariantMap f = fixture("New3", qint64(4), 1, "Art-Net", 30, 40);
    // The context with id 3 comes first and uses universe 9, so finding universe 4 below proves
    // that the match goes by id and not by position.
    const QVariantMap other = document({context(qint64(3), {fixture("New3", qint64(9), 1)}), context(qint64(7), {f})},
                                       {profile("New3", 1, 3)});
    const QString status = importPlist(other);
    EXPECT_TRUE(status.startsWith("Status:\n\nMatching context found.\nImporting fixtures from context which matches "
                                  "selected context.\nImporting fixtures & profiles ONLY, not context settings.\n"))
        << status.toStdString();
    EXPECT_TRUE(status.contains("added 1 fixtures\nmerged 0 fixtures\n"));
    ASSERT_EQ(fixtures().size(), 2u);
    EXPECT_EQ(fixtures()[1]->mUniverse(), 4);
    EXPECT_EQ(fixtures()[1]->mPosition(), QPointF(30, 40));
    // A document in the current layout is imported without the flip question.
    EXPECT_TRUE(flipNotes.isEmpty());

    // Another document's ids: no fixture, but its profiles stay.
    const QVariantMap unmatched = document({context(qint64(8), {f})}, {profile("Other", 1, 3)});
    EXPECT_TRUE(importPlist(unmatched).contains("\nNo context matching selected context found!\n\nSummary:\nadded 0"));
    EXPECT_EQ(fixtures().size(), 2u);
    EXPECT_TRUE(hasProfile("Other"));
}

// A ".pmap" imported is held to what the model takes as an open holds it:
// each repair is said in the status, and unpatched or high addresses the
// model holds are kept.
TEST_F(ImportTest, ImportedDocumentsAreCheckedAsAnOpenChecksThem) {
    // -1e308 is a finite number, so it is refused by the range check and not as unreadable. Both
    // damaged values become 0 and the fixture is still imported, with its good x of 30 kept.
    QVariantMap damaged = fixture("New3", qint64(4), 1, "Art-Net", 30, -1e308);
    damaged["fix_addr"] = QString("abc");
    const QVariantMap other = document({context(qint64(7), {damaged, fixture("New3", qint64(4), 0, "Art-Net", 1, 1),
                                                            fixture("New3", qint64(4), 600, "Art-Net", 2, 2)})},
                                       {profile("New3", 1, 3)});
    // The two rounds expect the same result from the direct import and from the one split into
    // reading, building ahead and applying. Repairs found while reading have to be handed on to
    // the last step, or the status would not mention them.
    for (const bool aside : {false, true}) {
        SCOPED_TRACE(aside);
        QString status;
        if (!aside) {
            status = importPlist(other);
        } else {
            // As the import window reads it, off the main thread.
            QString error;
            QStringList repairs;
            const std::optional<QVariantMap> dict =
                PmCsvExportImport::readPlistFile(*pmapDataWithDictionary(other, false), &error, &repairs);
            std::optional<PmPlistImport::Prebuilt> built = PmPlistImport::prebuild(*dict, model.profileList(), 7);
            status = csv.importPlistDictionary(dict, error, {}, &*built, repairs);
        }
        EXPECT_TRUE(status.contains("\nThe following repairs were made:\n"
                                    "Context 1, fixture 1: fix_addr 'abc' is not a number. It became 0.\n"
                                    "Context 1, fixture 1: fix_ypos '-1e+308' is outside 0 to 1000000. It became 0.\n"))
            << status.toStdString();
        EXPECT_TRUE(status.contains("added 3 fixtures\n")) << status.toStdString();
        // The fixture from SetUp plus the three imported. Addresses 0 and 600 come through
        // unchanged and without a repair message.
        ASSERT_EQ(fixtures().size(), 4u);
        EXPECT_EQ(fixtures()[1]->mAddress(), 0);
        EXPECT_EQ(fixtures()[1]->mPosition(), QPointF(30, 0));
        EXPECT_EQ(fixtures()[2]->mAddress(), 0);
        EXPECT_EQ(fixtures()[3]->mAddress(), 600);
        // Takes the three fixtures out again, so that the second round also starts from one and
        // the indexes above hold.
        ASSERT_TRUE(model.undo());
    }
}

// Fixtures built ahead on another thread are the ones added, as a build on
// the main thread would make them, while the profiles they were built with
// hold; once the profiles changed, they are built again.
TEST_F(ImportTest, FixturesBuiltAheadAreTakenWhileTheirProfilesHold) {
    const QVariantMap f = fixture("New3", qint64(4), 1, "Art-Net", 30, 40);
    const QVariantMap other =
        document({context(qint64(7), {f, QStringLiteral("junk")})}, {profile("New3", 1, 3)});
    const auto prebuildOnAThread = [&] {
        std::optional<PmPlistImport::Prebuilt> built;
        // The profile list is captured by value while the lambda is created, on the calling
        // thread, so the worker never touches the model. `built` is captured by reference, so the
        // thread must be joined before it is returned.
        std::thread worker([&, profiles = model.profileList()] { built = PmPlistImport::prebuild(other, profiles, 7); });
        worker.join();
        return built;
    };

    std::optional<PmPlistImport::Prebuilt> built = prebuildOnAThread();
    ASSERT_TRUE(built);
    ASSERT_EQ(built->fixtures.size(), 2u);
    // An entry that is no dictionary leaves a null in its place. The built list thus keeps the
    // file's row positions, and the refusal below can name row 2.
    EXPECT_EQ(built->fixtures[1], nullptr);
    const PmFixture* ahead = built->fixtures[0].get();
    const QString status = csv.importPlistDictionary(other, {}, {}, &*built);
    EXPECT_TRUE(status.contains("Bad Profile Reference (fix_reference)  for fixture at row 2!\n")) << status.toStdString();
    EXPECT_TRUE(status.contains("added 1 fixtures\nmerged 0 fixtures\n")) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 2u);
    // The same pointer shows that the prebuilt object itself went into the context, not a copy or
    // a second build.
    EXPECT_EQ(fixtures()[1].get(), ahead);

    built = prebuildOnAThread();
    ASSERT_TRUE(built);
    ahead = built->fixtures[0].get();
    // Loading any other profile is enough to make the prebuilt fixtures stale, even though New3,
    // the one they refer to, is not in this document.
    model.loadFixtureProfiles(document({}, {profile("Later", 2, 3)}), false, true);
    csv.importPlistDictionary(other, {}, {}, &*built);
    ASSERT_EQ(fixtures().size(), 3u);
    EXPECT_NE(fixtures()[2].get(), ahead);
    // The rebuilt fixture is a different object but holds the same values as the one built ahead.
    EXPECT_EQ(fixtures()[1]->mutableCopyDeep(), fixtures()[2]->mutableCopyDeep());

    // No matching context, or a file of the older layout: nothing ahead.
    EXPECT_FALSE(PmPlistImport::prebuild(other, model.profileList(), 8));
    EXPECT_FALSE(PmPlistImport::prebuild(QVariantMap{{"fixtures", QVariantList{f}}}, model.profileList(), 7));

    // A canceled import stops building part way and gives nothing.
    const QVariantMap many = document({context(qint64(7), QVariantList(1000, f))}, {profile("New3", 1, 3)});
    std::vector<double> seen;
    // The callback returns false on its second call. Exactly two recorded fractions, the last
    // below 1, show that building stops there and does not ask again.
    EXPECT_FALSE(PmPlistImport::prebuild(many, model.profileList(), 7, [&](double fraction) {
        seen.push_back(fraction);
        return seen.size() < 2;
    }));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_LT(seen.back(), 1);
}

TEST_F(ImportTest, MergeByAddressOverlaysTheFirstMatch) {
    // Has the universe, address and protocol of the fixture from SetUp, which is what makes it a
    // match; its name and position differ, so the overlay can be seen. The document brings no
    // profiles, since the model already has P3.
    QVariantMap renamed = fixture("P3", qint64(1), 1, "Art-Net", 50, 60);
    renamed.insert("fix_name", "merged");
    csv.setImportFixtureOptions(PmCsvExportImport::MergeByAddress);
    const QString status = importPlist(document({context(qint64(7), {renamed})}, {}));
    EXPECT_TRUE(status.contains("added 0 fixtures\nmerged 1 fixtures\n")) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 1u);
    EXPECT_EQ(fixtures()[0]->mFixName(), "merged");
    EXPECT_EQ(fixtures()[0]->mPosition(), QPointF(50, 60));
}

TEST_F(ImportTest, OlderFileFlipsFixturesAndProfilesWhenAsked) {
    // A flip turns y into height - 1 - y: with height 480, 0 becomes 479 and 479 becomes 0, while
    // x stays. The third row names a profile that neither the file nor the model has, so it is
    // discarded.
    const QVariantList rows{fixture("Old2", qint64(2), 1, "Art-Net", 3, 0), fixture("Old2", qint64(2), 7, "Art-Net", 4, 479),
                            fixture("Gone", qint64(2), 13)};
    const QString status = importPlist(oldFile(640, 480, rows), 0);
    ASSERT_EQ(flipNotes.size(), 1);
    EXPECT_TRUE(flipNotes[0].contains("Sub-Sample size to 640 width x 480 height"));
    EXPECT_TRUE(status.contains(flipNotes[0]));
    EXPECT_TRUE(status.contains("Bad Profile Reference (fix_reference) Gone for fixture at row 3!\n"));
    EXPECT_TRUE(status.contains("added 2 fixtures\nmerged 0 fixtures\ndiscarded 1 fixtures with errors\n"));
    ASSERT_EQ(fixtures().size(), 3u);
    EXPECT_EQ(fixtures()[1]->mPosition(), QPointF(3, 479));
    EXPECT_EQ(fixtures()[2]->mPosition(), QPointF(4, 0));
    // Flipping also gives the selected context the file's size; the next test shows that answer 2
    // leaves the size alone.
    EXPECT_EQ(model.selectedContext()->context_size(), QSizeF(640, 480));
    // The profile is addressed and turned upside down.
    const QVariantList pixels = model.findFixtureProfile("Old2").value("pixels").toList();
    ASSERT_EQ(pixels.size(), 2);
    // The profile flips within its own height of 2, so y 0 becomes 2 - 1 - 0 = 1. The arrays keep
    // their order, and the second still gets address 4.
    EXPECT_EQ(pixels[0].toMap().value("pix_y").toDouble(), 1.0);
    EXPECT_EQ(pixels[1].toMap().value("pix_addr").toInt(), 4);
}

TEST_F(ImportTest, OlderFileUnflippedOrTooSmallToAsk) {
    const QSizeF size = model.selectedContext()->context_size();
    importPlist(oldFile(640, 480, {fixture("Old2", qint64(2), 1, "Art-Net", 3, 0)}), 2);
    // The question is asked even when the answer is to change nothing; the profile is then loaded
    // with its y values as the file has them.
    EXPECT_EQ(flipNotes.size(), 1);
    EXPECT_EQ(model.selectedContext()->context_size(), size);
    EXPECT_EQ(fixtures().back()->mPosition(), QPointF(3, 0));
    EXPECT_EQ(model.findFixtureProfile("Old2").value("pixels").toList()[0].toMap().value("pix_y").toDouble(), 0.0);

    // A width below 2 asks nothing and loads no profiles: an unknown
    // reference is refused.
    PixelMapModel fresh;
    const QVariantMap doc = document({context(qint64(7), {})}, {profile("P3", 1, 3)});
    fresh.loadFixtureProfiles(doc, false, true);
    ASSERT_EQ(fresh.loadPixelMapData(&doc), QString());
    fresh.selectContextNum(1);
    PmCsvExportImport freshCsv(fresh);
    flipNotes.clear();
    const QString status = freshCsv.importPlistData(
        *pmapDataWithDictionary(oldFile(1, 480, {fixture("Old2", qint64(2), 1)}), false),
        [&](const QString& note) { flipNotes << note; return 0; });
    EXPECT_TRUE(flipNotes.isEmpty());
    EXPECT_TRUE(fresh.findFixtureProfile("Old2").isEmpty());
    EXPECT_TRUE(status.contains("discarded 1 fixtures with errors")) << status.toStdString();
}

TEST_F(ImportTest, UpgradedPixelArraysNumberOnAndDropTypeZero) {
    QVariantList pixels{QVariantMap{{"pix_cnt", qint64(3)}, {"pix_type", qint64(1)}},
                        QVariantMap{{"pix_cnt", qint64(3)}, {"pix_type", qint64(0)}},
                        QVariantMap{{"pix_cnt", qint64(4)}, {"pix_type", qint64(1)}},
                        QVariantMap{{"pix_cnt", qint64(1)}, {"pix_type", qint64(1)}, {"pix_addr", qint64(20)}},
                        QVariantMap{{"pix_cnt", qint64(1)}, {"pix_type", qint64(1)}}};
    // Works on the list in place, which shrinks from five arrays to four. The array of type 0 is
    // removed but its channels still count: the first array has address 1, the removed one would
    // have 1 + 3 = 4, so the next gets 4 + 3 = 7. An address already given, such as 20, is kept.
    PmPlistImport::upgradePixelArray(pixels);
    QList<int> addresses;
    for (const QVariant& p : pixels) addresses << p.toMap().value("pix_addr").toInt();
    EXPECT_EQ(addresses, QList<int>({1, 7, 20, 20}));
}

TEST_F(ImportTest, FilesThatAreNotPropertyListsImportNothing) {
    const int before = int(fixtures().size());
    // Plain CSV text, a valid property list whose root is an array instead of a dictionary, and no
    // bytes at all. All three end the same way: a reading error followed by a summary of zeros.
    for (const QByteArray& data : {QByteArray("fix_reference,fix_univ\n"), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><array/></plist>"),
                                   QByteArray()}) {
        const QString status = csv.importPlistData(data);
        EXPECT_TRUE(status.startsWith("Status:\nCould not read file.\n")) << status.toStdString();
        EXPECT_TRUE(status.contains("added 0 fixtures\nmerged 0 fixtures\ndiscarded 0 fixtures with errors\n"));
        EXPECT_EQ(int(fixtures().size()), before);
    }
    // Through a path: the extension alone picks the property-list reading.
    const QString path = dir.filePath("other.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The context id 7 matches the selected one, and P3 is already in the model, so the document
    // can do without profiles.
    file.write(*pmapDataWithDictionary(document({context(qint64(7), {fixture("P3", qint64(3), 1)})}, {}), true));
    file.close();
    EXPECT_TRUE(csv.importFile(path, 8).contains("added 1 fixtures"));
}

}  // namespace

KELO_TEST_MAIN_CORE()
