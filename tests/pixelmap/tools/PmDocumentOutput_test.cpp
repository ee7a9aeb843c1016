// The bytes a live-edited document writes after each kind of edit, undo and
// redo, compared with the bytes recorded in tests/fixtures/pixelmap: how the
// model keeps its fixtures between writes must never show in the file the
// server reads.
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapProfiles.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// A key in `more` replaces the same key in `map`, since QVariantMap::insert overwrites. `map` is
// taken by value, so the caller's entry stays as it was.
QVariantMap with(QVariantMap map, const QVariantMap& more) {
    for (auto it = more.begin(); it != more.end(); ++it) map.insert(it.key(), it.value());
    return map;
}

// Fixtures with every kind of entry a fixture writes: names that need
// escaping or are missing, groups, merge settings, tracking (type 0 is
// written as 1), profile and pixel overrides, rotation, the other protocols.
QVariantMap richDocument() {
    // The order matters: the test picks fixtures by their index here, 0 and 3 for the live edit
    // and 2 for the dialog, and its CSV merges into the one at universe 1, address 13.
    const QVariantList art{
        with(fixture("Strip", "1", 1, "Art-Net", 0, 0), {{"fix_name", "Left & <right>"}, {"fix_group", qint64(3)}}),
        with(fixture("Strip", "1", 13, "Art-Net", 5, 0),
             {{"fix_name", "Strip 2"}, {"fix_level", 0.5}, {"fix_merge_univ", qint64(2)},
              {"fix_merge_addr", qint64(5)}, {"fix_merge_type", qint64(7)}}),
        with(fixture("Dots", "1", 25, "Art-Net", 10, 0),
             {{"fix_name", "Dots 1"}, {"fix_track_addr", 40.0}, {"fix_track_univ", qint64(1)},
              {"fix_track_scale", "1.5"}}),
        with(fixture("Dots", "2", 1, "Art-Net", 0, 4),
             {{"fix_name", "Strip dots"}, {"pixels", QVariantList{QVariantMap{{"pix_addr", qint64(1)}, {"pix_type", qint64(2)}}}}}),
        with(fixture("RGB", "2", 10, "Art-Net", 4, 4), {{"fix_name", "Single"}}),
        with(fixture("Strip", "2", 20, "Art-Net", 8, 4), {{"fix_rotation", 45.0}}),
    };
    const QVariantList sacn{with(fixture("Strip", "5", 1, "sACN", 0, 0), {{"fix_name", "Strip s1"}}),
                            with(fixture("Strip", "5", 13, "sACN", 6, 0), {{"fix_name", "Strip s2"}})};
    const QVariantList kinet{with(fixture("Dots", "10.3", 1, "KiNET_PORTOUT", 1, 1), {{"fix_name", "K"}})};
    QVariantMap doc = document({context(qint64(0), art), context(qint64(1), sacn, 1), context(qint64(2), kinet, 2)},
                               {profile("Strip", 4), profile("Dots", 2, 4, 2)});
    doc.insert("destinations", QVariantMap{{"default", QVariantMap{{"Art-Net", "2.0.0.1"}, {"sACN", ""}}},
                                           {"Art-Net", QVariantMap{{"1", "2.0.0.5"}}}});
    return doc;
}

// The document is opened from a real file and read back from it after each step; `steps` gathers
// the readings into one text, compared at the end of the test.
class DocumentOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        path = dir.filePath("live.pmap");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(richDocument(), PropertyList::Format::Xml));
        file.close();
        ASSERT_EQ(model.openPixelMap(path), "");
        model.setSessionPath(path);
        // The test calls a save itself just once, right after opening; from then on record() finds
        // whatever the edits themselves wrote to `path`.
        model.setPmFileMode(1);
    }

    // What the last save left in the file, its fresh "uuid" blanked.
    void record(const char* step) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The two groups keep the tags and the white space between them, so only the value becomes
        // UUID. A value that is new at each save would otherwise never match the recorded text.
        static const QRegularExpression uuid("(<key>uuid</key>\\s*<string>)[^<]*(</string>)");
        steps += QStringLiteral("== %1\n").arg(QLatin1String(step)) +
                 QString::fromUtf8(file.readAll()).replace(uuid, "\\1UUID\\2");
    }

    PmFixture* inContext(size_t context, size_t index) {
        return model.contextList()[context]->fixtures()[index].get();
    }

    QTemporaryDir dir;
    QString path;
    PixelMapModel model;
    QString steps;
};

TEST_F(DocumentOutputTest, LiveSavesAfterEditsUndoAndRedoWriteTheRecordedBytes) {
    ASSERT_TRUE(model.pixelMapFile().saveAndWait());
    record("open and save");

    // Changes made straight on the fixtures are bracketed by hand: markUndo before the first,
    // updateAllPixelMapData after the last, then addUndo with the step's name. The later edits go
    // through helpers that are called without this bracket.
    ASSERT_TRUE(model.markUndo());
    inContext(0, 0)->setMAddress(100);
    inContext(0, 3)->setMPosition(QPointF(2.5, 7));
    model.updateAllPixelMapData();
    model.addUndo("Edit Fixture(s) Addressing");
    record("live edit");

    QVariantMap renamed = model.findFixtureProfile("Strip");
    renamed.insert("profile_name", "Band");
    // Five fixtures use Strip: three in the Art-Net context and two in the sACN one. The last
    // argument is the old name, as `renamed` already carries the new one.
    ASSERT_EQ(PixelMapProfiles::updateProfile(model, renamed, "Strip").fixtures, 5);
    record("profile renamed");

    QVariantMap dimmer = model.findFixtureProfile("Band");
    dimmer.insert("fix_level", 0.75);
    ASSERT_EQ(PixelMapProfiles::updateProfile(model, dimmer, "Band").fixtures, 5);
    record("profile values changed");

    // The change goes to a copy, handed over together with the fixture it stands for, each first
    // in its list. `edited` still owns the copy after the call.
    std::unique_ptr<PmFixture> edited = inContext(0, 2)->copyWithProfiles(model.profileList());
    edited->setMFixName("Dots edited");
    edited->setMGroup(9);
    ASSERT_EQ(PixelMapProfiles::saveFixtures(model, {edited.get()}, {inContext(0, 2)}), 1);
    record("fixture dialog");

    model.selectContextNum(1);
    PmCsvExportImport csv(model);
    csv.setImportFixtureOptions(PmCsvExportImport::MergeByAddress);
    // Universe 1, address 13 is where Strip 2 sits, so the first row merges into it. The first
    // context has no fixture in universe 3, so the second row is added.
    const QString status = csv.importData("fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos,fix_name,fix_level\n"
                                          "Band,1,13,20,1,merged row,0.25\n"
                                          "Dots,3,1,30,2,added row,1\n",
                                          8);
    ASSERT_TRUE(status.contains("added 1 fixtures\nmerged 1 fixtures")) << qPrintable(status);
    record("csv merge by address");

    ASSERT_TRUE(model.undo());
    record("undo csv merge");
    ASSERT_TRUE(model.undo());
    record("undo fixture dialog");
    // Undo runs newest first: this call takes back the 0.75 level and the next one the rename, so
    // the single redo below brings back Band without that level.
    ASSERT_TRUE(model.undo());
    ASSERT_TRUE(model.undo());
    record("undo both profile edits");
    ASSERT_TRUE(model.redo());
    record("redo profile rename");

    // A record that can't be opened reads as empty text, which `steps` never is, so the test then
    // fails and writes out the actual text.
    QFile golden(QStringLiteral(KELO_FIXTURES "/pixelmap/live-document-steps.txt"));
    const QString expected = golden.open(QIODevice::ReadOnly) ? QString::fromUtf8(golden.readAll()) : QString();
    if (steps != expected) {
        QFile actual(QDir::temp().filePath("live-document-steps.actual.txt"));
        if (actual.open(QIODevice::WriteOnly)) actual.write(steps.toUtf8());
        FAIL() << "the written documents differ from the recorded ones; written: "
               << qPrintable(actual.fileName());
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
