/*
 * Runs CSV text through the fixture import and export against a real pixel map model and checks
 * the status text, the resulting fixtures and the undo stack. Each test first loads a document
 * with one context, which becomes the selected one that imports write to. Most then call the
 * fixture's import helper, which sets the merge option and reads, parses and applies in one call.
 * The last tests take the same path in its separate steps, prepare, parse and apply, to check what
 * may happen between them. Status texts are compared literally, so a changed wording in the
 * importer has to be changed here too.
 */
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmCsvExport.h"
#include "platform/AtomicFileWriter.h"

#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// The importer refers to the model, so the model is declared before it and destroyed after it.
class CsvTest : public ::testing::Test {
protected:
    // Points the defaults at a file in the temporary directory, so a test neither reads nor
    // changes the user's own settings.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    }
    // One context of `protocol` holding `fixtures`, selected.
    void load(const QVariantList& fixtures, int protocol = 0) {
        // P3 covers three channels and P6 six. The tests use protocol 0 for Art-Net, 1 for sACN
        // and 2 for KiNET_PORTOUT.
        const QVariantMap doc = document({context(qint64(0), fixtures, protocol)}, {profile("P3", 1, 3), profile("P6", 2, 3)});
        // Tests may load several times with the same model; the profiles are loaded only when
        // there are none yet.
        if (model.profileList().isEmpty()) model.loadFixtureProfiles(doc, false, true);
        // An empty string means the document loaded without an error.
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        model.selectContextNum(1);
        ASSERT_NE(model.selectedContext(), nullptr);
    }
    // Asks for the selected context on every call, so it follows a new load. It needs a selected
    // context, which load asserts.
    const std::vector<std::unique_ptr<PmFixture>>& fixtures() const { return model.selectedContext()->fixtures(); }
    // Sets the option on every call, so that a merge chosen earlier in a test does not carry over
    // to the next import.
    QString import(const QByteArray& text, int option = PmCsvExportImport::AddAll,
                   const PmCsvExportImport::NegativeChoice& choice = {}) {
        csv.setImportFixtureOptions(option);
        return csv.importData(text, 8, choice);
    }

    QTemporaryDir dir;
    PixelMapModel model;
    PmCsvExportImport csv{model};
};

// The five columns a fixture file must have; tests append optional ones after a comma.
constexpr const char* kHeader = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos";

// The closing block of the status. Rows discarded for errors are counted here even when their
// message was left out.
QString summary(int added, int merged, int errors) {
    return QStringLiteral("\nSummary:\nadded %1 fixtures\nmerged %2 fixtures\ndiscarded %3 fixtures with errors\n\n")
        .arg(added).arg(merged).arg(errors);
}

// Files are exchanged by these column names, so both the names and their order are pinned as
// literal text.
TEST_F(CsvTest, HeadersAreTheFileFormats) {
    EXPECT_EQ(PmCsvExportImport::standardImportHeader() + "," + PmCsvExportImport::overrideImportHeader(),
              "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos,fix_rotation,fix_name,fix_group,fix_merge_univ,"
              "fix_merge_addr,fix_merge_type,fix_pixfill,fix_level,fix_refresh,fix_mask,fix_slew,fix_cie_factor,"
              "fix_cie_whitepoint,fix_cie_linearFunc,fix_rgbw2_whiteTuneEnable,fix_rgbw2_whiteTuneVal,"
              "fix_amber_whitePointEnable,fix_amber_whitePointVal,fix_lime_whitePointEnable,fix_lime_whitePointVal");
    EXPECT_EQ(PmCsvExportImport::requiredImportHeader(), kHeader);
    EXPECT_EQ(PmCsvExportImport::destinationsHeader(), "protocol,universe,ip_addr");
}

TEST_F(CsvTest, ExportThenImportGivesTheSameFixtures) {
    QVariantMap a = fixture("P3", qint64(2), 10, "Art-Net", 5, 6);
    a.insert("fix_name", "left");
    a.insert("fix_group", qint64(3));
    // Commas separate the columns, so the export writes this value as 12_34_56 and the import
    // turns it back into commas.
    a.insert("fix_rgbw2_whiteTuneVal", "12,34,56");
    a.insert("fix_level", 0.5);
    a.insert("fix_rotation", 0.3);
    load({a, fixture("P6", qint64(3), 1, "Art-Net", 20.5, 0)});
    const QString path = dir.filePath("out.csv");
    // Exporting goes in three steps: collect the fixtures from the model, make the text from them,
    // and word the status once the file is written.
    const auto job = PmCsvExport::fixtures(model);
    ASSERT_TRUE(AtomicFileWriter::writeFile(path, PmCsvExport::text(*job)));
    EXPECT_EQ(PmCsvExport::written(*job, path, BackgroundWork::Outcome::Finished, {}),
              "Status:\nExport to file.\nexported 2 fixtures to file\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.endsWith('\n'));
    EXPECT_TRUE(text.contains(",12_34_56,")) << text.toStdString();
    // 0.3 has no exact binary form, so this also checks that it is written short and not with a
    // tail of float digits.
    EXPECT_TRUE(text.contains(",0.3,left,3,")) << text.toStdString();

    // Empties the context, so that the fixtures checked below can come only from the file.
    load({});
    const QString status = csv.importFile(path, 8);
    EXPECT_TRUE(status.contains(summary(2, 0, 0))) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 2u);
    const PmFixture& f = *fixtures()[0];
    EXPECT_EQ(f.mReference(), "P3");
    EXPECT_EQ(f.mUniverse(), 2);
    EXPECT_EQ(f.mAddress(), 10);
    EXPECT_EQ(f.mPosition(), QPointF(5, 6));
    EXPECT_EQ(f.mFixName(), "left");
    EXPECT_EQ(f.mGroup(), 3);
    EXPECT_EQ(f.mRgbw2WhiteTuningValue(), "12,34,56");
    EXPECT_FLOAT_EQ(f.mLevel(), 0.5f);
    EXPECT_FLOAT_EQ(f.mFreeRotation(), 0.3f);
    EXPECT_EQ(fixtures()[1]->mPosition(), QPointF(20.5, 0));
    EXPECT_TRUE(f.mSelected());

    // One import is one undo step.
    EXPECT_TRUE(model.undo());
    // After the undo there may be no selected context; the null test comes first because
    // fixtures() dereferences it.
    EXPECT_TRUE(model.selectedContext() == nullptr || fixtures().empty());
}

// The comma would shift the following columns of that row, so the status names the row, the value
// and the column.
TEST_F(CsvTest, ACommaInANameIsReportedOnExport) {
    QVariantMap a = fixture("P3", qint64(1), 1);
    a.insert("fix_name", "left, top");
    load({a});
    QString status;
    PmCsvExportImport::exportText(*model.selectedContext(), status);
    EXPECT_EQ(status, "At row 1, the comma in 'left, top' splits the field! 'fix_name'\n");
}

TEST_F(CsvTest, RefusedFilesImportNothing) {
    struct Case {
        const char* name;
        QByteArray text;
        QString status;
    };
    // The text ends where the missing keys would be listed. A file refused for an unknown column
    // has all its required ones, so nothing follows there.
    const QString missing = "\nCannot import file.\nRequired fixture keys missing:\n";
    const std::vector<Case> cases{
        {"no fix_ypos", "fix_reference,fix_univ,fix_addr,fix_xpos\nP3,1,1,0\n", "Status:\n" + missing + "fix_ypos\n"},
        {"protocol is no column", QByteArray(kHeader) + ",fix_protocol\nP3,1,1,0,0,sACN\n",
         "Status:\nFirst line contains unrecognized fixture key 'fix_protocol'\nCannot import file.\n" + missing},
        {"empty", "", "Status:\nCould not read file.\n"},
        {"not UTF-8", QByteArray(kHeader) + "\nP\xff,1,1,0,0\n",
         "Status:\nCould not read file.\nThe file is not valid UTF-8 text.\n"},
        // Bounds far above any show, so that a hostile file cannot freeze the table.
        {"more rows than a document may hold",
         QByteArray(kHeader) + "\n" + QByteArray("P3,1,1,0,0\n").repeated(kPmMaxDocumentFixtures + 1),
         QStringLiteral("Status:\nThe file has %1 rows, more than the %2 an import takes. Nothing was imported.\n")
             .arg(kPmMaxDocumentFixtures + 1)
             .arg(kPmMaxDocumentFixtures)},
        {"a name past the bound", QByteArray(kHeader) + ",fix_name\nP3,1,1,0,0,a\nP3,1,1,0,0," +
                                      QByteArray(1025, 'n') + "\n",
         "Status:\nAt row 2, a value of 1025 characters is longer than the 1024 a pixel map allows. "
         "Nothing was imported.\n"},
    };
    for (const Case& c : cases) {
        // Every case starts from one fixture, so a refused file must leave exactly one, and must
        // add no undo step either.
        load({fixture("P3", qint64(1), 1)});
        const int steps = model.undoManager().count();
        EXPECT_EQ(import(c.text), c.status) << c.name;
        EXPECT_EQ(fixtures().size(), 1u) << c.name;
        EXPECT_EQ(model.undoManager().count(), steps) << c.name;
    }
    // Destination files keep the same bounds.
    const QVariant destinations = model.pixelMapFile().dict().value("destinations");
    EXPECT_TRUE(csv.importDestinationsData("protocol,universe,ip_addr\nArt-Net,1," + QByteArray(1025, '2') + "\n")
                    .startsWith("Status:\nAt row 1, a value of 1025 characters"));
    // The whole stored value is compared, so even a partly applied destination file would show.
    EXPECT_EQ(model.pixelMapFile().dict().value("destinations"), destinations);
    // The mode is tested before the text is: a valid file and an empty one get the same answer.
    model.setPmFileMode(2);
    for (const QByteArray& text : {QByteArray(kHeader) + "\nP3,1,1,0,0\n", QByteArray()})
        EXPECT_EQ(import(text), "Status:\nCannot import file in 'Test Only' mode!");
    EXPECT_EQ(fixtures().size(), 1u);
}

// A bad row costs only itself: the good rows of the same file are still imported. Row numbers in
// the messages start at the first row after the header and skip empty lines.
TEST_F(CsvTest, BadRowsAreDroppedAndCounted) {
    struct Case {
        const char* name;
        QByteArray text;
        QString message;  // in the status
        int added;
        int errors;
    };
    // In the quoted case "1,5" splits despite its quotes, which makes six fields for five columns,
    // so row 2 is dropped and row 1 stays. In the trailing comma case the empty sixth key ends the
    // header, and the row's empty sixth field is then no error.
    const std::vector<Case> cases{
        {"extra field", QByteArray(kHeader) + "\nP3,1,1,0,0,9\nP3,1,4,0,0\n",
         "Too many items (6) for fixture at row 1!\n", 1, 1},
        {"short row", QByteArray(kHeader) + "\nP3,1,1,0\n",
         "Required values missing for fixture at row 1!\n", 0, 1},
        {"no reference", QByteArray(kHeader) + "\n,1,1,0,0\n",
         "Bad Profile Reference (fix_reference) for fixture at row 1!\n", 0, 1},
        // Byte-order mark, CR LF (empty lines are no rows), quotes and a
        // quoted comma that still splits.
        {"BOM CRLF quotes",
         "\xEF\xBB\xBF\"fix_reference\",\"fix_univ\",fix_addr,fix_xpos,fix_ypos\r\n\r\n"
         "\"P3\",\"1\",2,0,0\r\n\"P3\",\"1,5\",3,0,0\r\n",
         "Too many items (6) for fixture at row 2!\n", 1, 1},
        {"trailing comma", QByteArray(kHeader) + ",\nP3,1,1,0,0,\n",
         "Note: on first line, ignoring everything after first empty key\n", 1, 0},
    };
    for (const Case& c : cases) {
        // Starts from an empty context, so the fixture count equals the rows this case added.
        load({});
        const QString status = import(c.text);
        EXPECT_TRUE(status.contains(c.message)) << c.name << ": " << status.toStdString();
        EXPECT_TRUE(status.contains(summary(c.added, 0, c.errors))) << c.name << ": " << status.toStdString();
        ASSERT_EQ(fixtures().size(), size_t(c.added)) << c.name;
    }
}

TEST_F(CsvTest, ValuesThatAreNoNumberOfTheirColumnRefuseTheRow) {
    load({});
    // Row 4 is the only good one; every other row has one value that no
    // patch or position can be.
    const QString status = import(QByteArray(kHeader) +
                                  ",fix_group,fix_merge_type,fix_level,fix_merge_univ\n"
                                  "P3,1e300,1,0,0\n"
                                  "P3,nan,1,0,0\n"
                                  "P3,99999999999,1,0,0\n"
                                  "P3,1,10,5,6,2,0,0.5\n"
                                  "P3,-5,1,0,0\n"
                                  "P3,1,inf,0,0\n"
                                  "P3,1,-7,0,0\n"
                                  "P3,1,1,1e400,0\n"
                                  "P3,1,abc,0,0\n"
                                  "P3,1,1O,0,0\n"
                                  "P3,1,,0,0\n"
                                  "P3,1,513,0,0\n"
                                  "P3,1,1,0,0,1.5\n"
                                  "P3,1,1,0,0,0,10\n"
                                  "P3,1,1,0,0,0,0,2\n"
                                  "P3,1,1,0,0,-1\n"
                                  "P3,1,1,0,0,9\n"
                                  "P3,1,1,0,0,0,0,0,65536\n");
    // Each bad row is answered with its own reason: no number, not finite, not whole, missing or
    // out of range. 1e400 is too large for a double and is reported as out of range, unlike a
    // written inf. 1O ends in the letter O, not a zero.
    for (const char* line :
         {"Bad fix_univ value for fixture at row 1! '1e300' is outside 0 to 32767.\n",
          "Bad fix_univ value for fixture at row 2! 'nan' is not a finite number.\n",
          "Bad fix_univ value for fixture at row 3! '99999999999' is outside 0 to 32767.\n",
          "Bad fix_univ value for fixture at row 5! '-5' is outside 0 to 32767.\n",
          "Bad fix_addr value for fixture at row 6! 'inf' is not a finite number.\n",
          "Bad fix_addr value for fixture at row 7! '-7' is outside 1 to 512.\n",
          "Bad fix_xpos value for fixture at row 8! '1e400' is outside -1000000 to 1000000.\n",
          "Bad fix_addr value for fixture at row 9! 'abc' is not a number.\n",
          "Bad fix_addr value for fixture at row 10! '1O' is not a number.\n",
          "Bad fix_addr value for fixture at row 11! A number is needed.\n",
          "Bad fix_addr value for fixture at row 12! '513' is outside 1 to 512.\n",
          "Bad fix_group value for fixture at row 13! '1.5' is not a whole number.\n",
          "Bad fix_merge_type value for fixture at row 14! '10' is outside 0 to 9.\n",
          "Bad fix_level value for fixture at row 15! '2' is outside 0 to 1.\n",
          "Bad fix_group value for fixture at row 16! '-1' is outside 0 to 8.\n",
          "Bad fix_group value for fixture at row 17! '9' is outside 0 to 8.\n",
          "Bad fix_merge_univ value for fixture at row 18! '65536' is outside 0 to 65535.\n"})
        EXPECT_TRUE(status.contains(QString::fromLatin1(line))) << line << status.toStdString();
    // Eighteen rows went in: row 4 is added and the other seventeen are discarded.
    EXPECT_TRUE(status.contains(summary(1, 0, 17))) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 1u);
    EXPECT_EQ(fixtures()[0]->mUniverse(), 1);
    EXPECT_EQ(fixtures()[0]->mAddress(), 10);
    EXPECT_EQ(fixtures()[0]->mPosition(), QPointF(5, 6));
    EXPECT_EQ(fixtures()[0]->mGroup(), 2);

    // The universe a protocol carries: sACN starts at 1, KiNET_PORTOUT
    // wants a device and a port 1..16.
    load({}, 1);
    // 0 is valid for Art-Net but below the first sACN universe, while 63999 is the highest one and
    // is accepted.
    EXPECT_TRUE(import(QByteArray(kHeader) + "\nP3,0,1,0,0\nP3,63999,1,0,0\n")
                    .contains("Bad fix_univ value for fixture at row 1! '0' is outside 1 to 63999.\n"));
    ASSERT_EQ(fixtures().size(), 1u);
    EXPECT_EQ(fixtures()[0]->mUniverse(), 63999);
    load({}, 2);
    // In 16.17 the port is past 16, and a bare 16 has no port at all. Only 16.2 remains, as device
    // 16 and port 2.
    const QString kinet = import(QByteArray(kHeader) + "\nP3,16.17,1,0,0\nP3,16,1,0,0\nP3,16.2,1,0,0\n");
    EXPECT_TRUE(kinet.contains("Bad fix_univ value for fixture at row 1! Port: '17' is outside 1 to 16.\n"))
        << kinet.toStdString();
    EXPECT_TRUE(kinet.contains("Bad fix_univ value for fixture at row 2! '16' is not a device.port"));
    ASSERT_EQ(fixtures().size(), 1u);
    EXPECT_EQ(fixtures()[0]->mPort(), 2);
}

// Limits the length of the status for a file with a great many bad rows. Messages stop at 1000,
// but the summary still counts all 1005, and a closing note says that some are not reported.
TEST_F(CsvTest, RowMessagesStopAtOneThousandErrors) {
    load({});
    QByteArray text = QByteArray(kHeader) + "\n";
    // Two of the five required values, so every row fails in the same way.
    for (int i = 0; i < 1005; ++i) text += "P3,1\n";
    const QString status = import(text);
    EXPECT_EQ(status.count("Required values missing"), 1000);
    EXPECT_TRUE(status.contains(summary(0, 0, 1005)));
    EXPECT_TRUE(status.contains("\n\nToo many errors!  Some errors not reported!\n\n"));
}

TEST_F(CsvTest, MergeUpdatesTheFirstMatchOnly) {
    // The first two fixtures share address 1/10, so a row for that address has two candidates.
    // Only the earlier one may change.
    QVariantMap first = fixture("P3", qint64(1), 10, "Art-Net", 1, 1);
    QVariantMap second = fixture("P3", qint64(1), 10, "Art-Net", 2, 2);
    load({first, second, fixture("P3", qint64(1), 20, "Art-Net", 3, 3)});
    // The first row merges at address 10. Nothing sits at 30, so the second row is added, which
    // makes four fixtures.
    QString status = import(QByteArray(kHeader) + ",fix_name\nP3,1,10,50,50,a\nP3,1,30,0,0,b\n",
                            PmCsvExportImport::MergeByAddress);
    EXPECT_TRUE(status.contains(summary(1, 1, 0))) << status.toStdString();
    EXPECT_TRUE(status.contains("Reminder: Make sure there are no overlapping"));
    ASSERT_EQ(fixtures().size(), 4u);
    EXPECT_EQ(fixtures()[0]->mFixName(), "a");
    EXPECT_EQ(fixtures()[0]->mPosition(), QPointF(50, 50));
    EXPECT_EQ(fixtures()[1]->mFixName(), QString());

    // By position: the merged fixture's new place is found by a later row.
    status = import(QByteArray(kHeader) + ",fix_name\nP3,1,11,50,50,c\nP3,1,12,50,50,d\n",
                    PmCsvExportImport::MergeByPosition);
    // Both rows name 50,50, where the first fixture now stands, so it is merged twice and counted
    // twice. The later row wins, with name d and address 12.
    EXPECT_TRUE(status.contains(summary(0, 2, 0))) << status.toStdString();
    EXPECT_EQ(fixtures()[0]->mFixName(), "d");
    EXPECT_EQ(fixtures()[0]->mAddress(), 12);
}

// The row's values win over the fixture's own overrides; those the row does
// not give stay.
TEST_F(CsvTest, MergedRowsOverrideOnlyTheValuesTheyGive) {
    QVariantMap f = fixture("P3", qint64(1), 10, "Art-Net", 1, 1);
    f.insert("fix_level", 0.5);
    f.insert("fix_pixfill", 0.75);
    load({f});
    // The row gives a level but no pixel fill, so 0.25 replaces 0.5 and the 0.75 must stay.
    const QString status = import(QByteArray(kHeader) + ",fix_level\nP3,1,10,5,5,0.25\n",
                                  PmCsvExportImport::MergeByAddress);
    EXPECT_TRUE(status.contains(summary(0, 1, 0))) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 1u);
    const PmFixture& merged = *fixtures()[0];
    EXPECT_EQ(merged.mPosition(), QPointF(5, 5));
    // 0.25 and 0.75 have exact binary forms, so a plain equality works for the float too.
    EXPECT_EQ(merged.mLevel(), 0.25f);
    EXPECT_EQ(merged.mPixelFill(), 0.75f);
    // Looks at the stored overrides as well as the values in effect, since the merge has to write
    // the new level there.
    EXPECT_EQ(merged.mProfileOverrides().value("fix_level").toDouble(), 0.25);
    EXPECT_EQ(merged.mProfileOverrides().value("fix_pixfill").toDouble(), 0.75);
}

// Both rows use address 10 on device 1. Port 2 has no fixture there, so the first row is added;
// port 1 has one, so the second is merged.
TEST_F(CsvTest, MergeByAddressOnPortOutComparesThePort) {
    QVariantMap f = fixture("P3", "1.1", 10, "KiNET_PORTOUT");
    load({f}, 2);
    const QString status = import(QByteArray(kHeader) + "\nP3,1.2,10,0,0\nP3,1.1,10,4,0\n",
                                  PmCsvExportImport::MergeByAddress);
    EXPECT_TRUE(status.contains(summary(1, 1, 0))) << status.toStdString();
}

// The import asks once for all rows and passes the shift it would use. Returning true moves the
// fixtures by that shift, false sets the negative coordinates to 0.
TEST_F(CsvTest, NegativePositionsTranslateOrForceToZero) {
    for (const bool translate : {true, false}) {
        load({});
        // Starts at a value the import does not offer, so a callback that never ran would fail the
        // check below.
        int tx = -1;
        import(QByteArray(kHeader) + "\nP3,1,1,-2.5,3\nP3,1,4,-7,5\n", PmCsvExportImport::AddAll,
               [&](const QString& message, int x, int) {
                   EXPECT_TRUE(message.startsWith("Cannot have negative x or y positions.\n2 fixtures"));
                   tx = x;
                   return translate;
               });
        // The shift comes from the most negative x, -7, and is offered whatever the answer will
        // be.
        EXPECT_EQ(tx, 7);
        ASSERT_EQ(fixtures().size(), 2u);
        // Translated, -2.5 becomes 4.5 and -7 becomes 0; forced, both become 0. No y is negative,
        // so 3 and 5 stay in both runs.
        EXPECT_EQ(fixtures()[0]->mPosition(), translate ? QPointF(4.5, 3) : QPointF(0, 3));
        EXPECT_EQ(fixtures()[1]->mPosition(), translate ? QPointF(0, 5) : QPointF(0, 5));
    }
    // The farthest position a row may give shifts all the way back.
    load({});
    // -1e6 is the lowest position a row may give, so this is the largest shift a file can ask for.
    int ty = 0;
    import(QByteArray(kHeader) + "\nP3,1,1,0,-1e6\n", PmCsvExportImport::AddAll, [&](const QString&, int, int y) {
        ty = y;
        return true;
    });
    EXPECT_EQ(ty, 1000000);
}

TEST_F(CsvTest, TuningValuesAndLetterUniverses) {
    // Each part is held within 0 to 255 and loses its fraction: 300 becomes 255, -4 becomes 0 and
    // 7.9 becomes 7.
    EXPECT_EQ(PmCsvExportImport::validateTuningImportValue("300_-4_7.9", "fix_rgbw2_whiteTuneVal"), "255,0,7");
    // A value without three parts is replaced as a whole by the default of its column, and so is
    // an empty one. The defaults differ from column to column.
    EXPECT_EQ(PmCsvExportImport::validateTuningImportValue("1_2", "fix_amber_whitePointVal"), "0,63,255");
    EXPECT_EQ(PmCsvExportImport::validateTuningImportValue(QString(), "fix_lime_whitePointVal"), "63,0,255");
    QString refusal;
    // One bad part is enough to fall back to the default. The reason is handed out through the
    // optional last argument.
    EXPECT_EQ(PmCsvExportImport::validateTuningImportValue("1_nan_3", "fix_amber_whitePointVal", &refusal),
              "0,63,255");
    EXPECT_EQ(refusal, "'nan' is not a finite number.");
    load({});
    import(QByteArray(kHeader) + "\nP3,C,1,0,0\nP3,AA,1,0,0\n");
    ASSERT_EQ(fixtures().size(), 2u);
    EXPECT_EQ(fixtures()[0]->mUniverse(), 2);
    EXPECT_EQ(fixtures()[1]->mUniverse(), 27);
}


// The parse that runs off the main thread touches no model: the document
// changes only when the result is applied, and a parse told to stop hands
// back nothing to apply.
TEST_F(CsvTest, TheParseLeavesTheModelAloneUntilTheResultIsApplied) {
    load({fixture("P3", qint64(0), 1)});
    QByteArray text = QByteArray(kHeader) + "\n";
    // Addresses run from 1 to 508 in steps of 3, so the three channels of each P3 end at 510 at
    // most and no row is refused.
    for (int i = 0; i < 3000; ++i) text += "P3,2," + QByteArray::number(1 + 3 * (i % 170)) + ",1,1\n";
    // Taken before any parse, to compare with after the complete one.
    const int undoIndex = model.undoManager().index();

    auto stopped = csv.prepareFixtureImport(text, 8);
    double reached = 0;
    // The callback gets the part done so far, and returning false stops the parse. It refuses from
    // one half on, so the last value seen lies between 0.5 and 1.
    EXPECT_FALSE(PmCsvExportImport::parseFixtureImport(*stopped, [&](double f) {
        reached = f;
        return f < 0.5;
    }));
    EXPECT_GE(reached, 0.5);
    EXPECT_LT(reached, 1.0);

    auto job = csv.prepareFixtureImport(text, 8);
    // An empty callback means nobody follows the progress and the parse runs to its end.
    EXPECT_TRUE(PmCsvExportImport::parseFixtureImport(*job, {}));
    EXPECT_EQ(fixtures().size(), 1u);
    EXPECT_EQ(model.undoManager().index(), undoIndex);
    const QString status = csv.applyFixtureImport(*job);
    EXPECT_TRUE(status.contains(summary(3000, 0, 0))) << status.toStdString();
    // The 3000 rows join the fixture that was there before.
    EXPECT_EQ(fixtures().size(), 3001u);
    EXPECT_EQ(model.undoManager().undoText(), "Import Fixture(s)");
}

// A merging parse lets go of the rows it expects to merge; when their match
// is gone by the time the rows are applied, they are added as the row gave
// them, the same as a row that never had a match.
TEST_F(CsvTest, AMergeWhoseMatchWentWhileTheRowsWereReadAddsTheRow) {
    const QByteArray text = QByteArray(kHeader) + ",fix_name,fix_level\nP3,1,10,-5,7,a,0.25\n";
    // First run, for reference: nothing sits at address 10, so the row is added in the ordinary
    // way. What it produces, including how the negative x is handled, is what the second run must
    // match.
    load({fixture("P3", qint64(1), 20, "Art-Net", 3, 3)});
    ASSERT_TRUE(import(text, PmCsvExportImport::MergeByAddress).contains(summary(1, 0, 0)));
    // A deep copy, because the next load replaces this document.
    const QVariantMap expected = fixtures()[1]->mutableCopyDeep();
    const QPointF expectedOrigin = fixtures()[1]->mOrigPosition();

    // Second run: this time a fixture at 1/10 is present while the rows are parsed, so the row is
    // expected to merge.
    load({fixture("P3", qint64(1), 10, "Art-Net", 1, 1)});
    csv.setImportFixtureOptions(PmCsvExportImport::MergeByAddress);
    auto job = csv.prepareFixtureImport(text, 8);
    ASSERT_TRUE(PmCsvExportImport::parseFixtureImport(*job, {}));
    // Swaps the document between parse and apply, so the match found by the parse is gone when the
    // job is applied.
    load({fixture("P3", qint64(1), 20, "Art-Net", 3, 3)});
    const QString status = csv.applyFixtureImport(*job);
    EXPECT_TRUE(status.contains(summary(1, 0, 0))) << status.toStdString();
    ASSERT_EQ(fixtures().size(), 2u);
    // Comparing the whole dictionary catches any value lost when the parse let go of the row, not
    // only the name and level.
    EXPECT_EQ(fixtures()[1]->mutableCopyDeep(), expected);
    EXPECT_EQ(fixtures()[1]->mOrigPosition(), expectedOrigin);
    // The fixture that was already there is not used as a substitute for the missing match.
    EXPECT_EQ(fixtures()[0]->mAddress(), 20);
}

}  // namespace

KELO_TEST_MAIN_CORE()
