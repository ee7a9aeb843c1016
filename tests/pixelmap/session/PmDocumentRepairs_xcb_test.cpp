// Documents edited by hand or by another program, opened from real files
// through the Pixel Map tab: a source size no field takes is repaired and
// said, and the document's first frame is drawn (and counted as a safe
// read) instead of hanging every later start; a fixture number no field
// takes is repaired with a line naming the fixture, its context and the
// value, and the next save writes only values the reader takes; thousands
// of contexts open without the window stopping.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/UserDefaults.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

KELO_TEMP_DEFAULTS();

class DocumentRepairs : public ::testing::Test {
protected:
    void SetUp() override {
        PmSessionServices::install(&services_);
        // Each test says which document the last run left, if any.
        UserDefaults::standard().remove(kPixMapPatchFileKey);
    }
    void TearDown() override {
        ui_.reset();
        PmSessionServices::install(nullptr);
    }
    void launch() {
        ui_ = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui_->finishedLaunching());
    }
    QString write(const QString& name, const QVariantMap& doc) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
        return path;
    }
    QVariantMap saved(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
    }

    PmSessionServices services_;
    QTemporaryDir dir_;
    std::unique_ptr<PixelMapUI> ui_;
};

// A source of 10^8 x 10^8 pixels, the last document of the previous run:
// the next start repairs its size to the largest a source field takes, says
// so, draws it at once, and only then counts the read as safe.
TEST_F(DocumentRepairs, AHugeSourceIsRepairedAndItsFirstFrameIsDrawn) {
    QVariantMap doc =
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", 1, 1)})});
    doc["sources"] = QVariantList{QVariantMap{{"source_id", qint64(0)},
                                              {"source_width", qint64(100000000)},
                                              {"source_height", QString("1e300")},
                                              {"source_auto", false}}};
    const QString path = write("001.Huge.pmap", doc);
    UserDefaults::standard().setObject(kPixMapPatchFileKey, path);
    UserDefaults::standard().setObject(kFailsafePixMapPatchFileKey, QStringLiteral("success"));

    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock clock;
    launch();
    ASSERT_TRUE(
        processUntil([&] { return ui_->model().pixelMapFile().fileName() == path; }, 10000));
    // Until a frame with the document has been drawn the read is not safe.
    ASSERT_TRUE(processUntil(
        [&] { return UserDefaults::standard().string(kFailsafePixMapPatchFileKey) == "success"; },
        10000));
    EXPECT_LT(clock.elapsed(), 8000);
    EXPECT_GT(ui_->pixelMapView()->rebuildCount(), 0);

    ASSERT_EQ(ui_->model().pixMapSources().size(), 1u);
    EXPECT_EQ(ui_->model().pixMapSources()[0]->source_width, 65535);
    EXPECT_EQ(ui_->model().pixMapSources()[0]->source_height, 65535);
    const QString repairs = ui_->model().lastRepairs().join('\n');
    EXPECT_TRUE(repairs.contains(
        "Source 0: source_width '100000000' is outside 1 to 65535. It became 65535."))
        << repairs.toStdString();
    EXPECT_TRUE(
        repairs.contains("Source 0: source_height '1e300' is outside 1 to 65535. It became 65535."))
        << repairs.toStdString();
    EXPECT_TRUE(ui_->shownAlerts().contains("Pixel Map Repairs"));

    // Zoomed far in, the grid of the whole source is still drawn at once.
    ui_->pixelMapView()->setNeedsFullRedraw();
    const int before = ui_->pixelMapView()->rebuildCount();
    clock.restart();
    ui_->pixelMapView()->requestFrame();
    ASSERT_TRUE(processUntil([&] { return ui_->pixelMapView()->rebuildCount() > before; }, 5000));
    EXPECT_LT(clock.elapsed(), 2000);
}

// One fixture per value a document must not hold, each repaired to what
// the editor would have taken and said with its context, fixture and value.
TEST_F(DocumentRepairs, FixtureNumbersOutsideTheirFieldsAreRepairedAndNeverSavedBack) {
    struct Case {
        const char* key;
        QVariant value;
        QVariant repaired;  // as the saved document holds it
        const char* said;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"fix_addr", qint64(1000000000000000000), qint64(2048),
         "fix_addr '1000000000000000000' is outside 0 to 2048."},
        {"fix_addr", qint64(-7), qint64(0), "fix_addr '-7' is outside 0 to 2048."},
        {"fix_addr", QString("abc"), qint64(0), "fix_addr 'abc' is not a number."},
        {"fix_univ", QString("nan"), QString("0"), "fix_univ 'nan' is not a finite number."},
        {"fix_univ", QString("-5"), QString("0"), "fix_univ '-5' is outside 0 to 65535."},
        {"fix_group", qint64(std::numeric_limits<qint64>::min()), qint64(0),
         "fix_group '-9223372036854775808' is outside 0 to 2000."},
        {"fix_xpos", 1e308, 1000000.0, "fix_xpos '1e+308' is outside 0 to 1000000."},
        // The model holds no position left of or above the context.
        {"fix_ypos", -1e308, 0.0, "fix_ypos '-1e+308' is outside 0 to 1000000."},
        {"fix_ypos", nan, 0.0, "fix_ypos 'nan' is not a finite number."},
        {"fix_xpos", -inf, 0.0, "fix_xpos '-inf' is not a finite number."},
        {"fix_level", nan, 0.0, "fix_level 'nan' is not a finite number."},
        {"fix_merge_univ", QString("70000"), qint64(65535),
         "fix_merge_univ '70000' is outside 0 to 65535."},
        {"fix_rotation", 720.0, 360.0, "fix_rotation '720' is outside -360 to 360."},
        {"fix_level", QVariantMap{{"a", qint64(1)}}, 0.0, "fix_level (a dictionary) is not a number."},
    };
    QVariantList fixtures;
    for (size_t i = 0; i < cases.size(); ++i) {
        QVariantMap f = pmtest::fixture("Bar3", 1, 1 + 10 * int(i), "Art-Net", double(i));
        f["fix_name"] = QString("F%1").arg(i + 1);
        f[cases[i].key] = cases[i].value;
        fixtures << f;
    }
    // A sound fixture, and one in a second context: only what is wrong is
    // said. Unpatched (0) and past the first universe (600) are addresses
    // the model holds.
    fixtures << pmtest::fixture("Bar3", 2, 1);
    QVariantMap second = pmtest::fixture("Bar3", 3, 1);
    second["fix_addr"] = qint64(3000);
    const QString path = write("002.Numbers.pmap",
                               pmtest::document({pmtest::context(qint64(1), fixtures),
                                                 pmtest::context(qint64(2), {second, pmtest::fixture("Bar3", 3, 0),
                                                                             pmtest::fixture("Bar3", 3, 600)})}));

    launch();
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    const QStringList repairs = ui_->model().lastRepairs();
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString line =
            QString("Context 1, fixture %1 'F%1': %2 It became ").arg(i + 1).arg(cases[i].said);
        EXPECT_TRUE(repairs.filter(line).size() == 1) << line.toStdString() << "\nin\n"
                                                      << repairs.join('\n').toStdString();
    }
    EXPECT_TRUE(repairs.contains(
        "Context 2, fixture 1: fix_addr '3000' is outside 0 to 2048. It became 2048."))
        << repairs.join('\n').toStdString();
    EXPECT_TRUE(repairs.filter("QVariant").isEmpty()) << repairs.join('\n').toStdString();
    EXPECT_EQ(repairs.size(), qsizetype(cases.size() + 1)) << repairs.join('\n').toStdString();
    EXPECT_TRUE(ui_->shownAlerts().contains("Pixel Map Repairs"));

    // The model holds the repaired values, and the save writes them.
    const PmFixture& first = *ui_->model().contextList()[0]->fixtures()[0];
    EXPECT_EQ(first.mAddress(), 2048);
    ASSERT_TRUE(ui_->model().pixelMapFile().saveAndWait());
    const QVariantMap doc = saved(path);
    const QVariantList written = doc["contexts"].toList()[0].toMap()["fixtures"].toList();
    ASSERT_EQ(written.size(), fixtures.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const QVariant value = written[qsizetype(i)].toMap().value(cases[i].key);
        if (cases[i].repaired.typeId() == QMetaType::QString)
            EXPECT_EQ(value.toString(), cases[i].repaired.toString()) << cases[i].key;
        else
            EXPECT_EQ(value.toDouble(), cases[i].repaired.toDouble()) << cases[i].key;
    }
    const QVariantList kept = doc["contexts"].toList()[1].toMap()["fixtures"].toList();
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[1].toMap().value("fix_addr").toInt(), 0);
    EXPECT_EQ(kept[2].toMap().value("fix_addr").toInt(), 600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains(">nan<") || bytes.contains(">inf<") || bytes.contains(">-inf<"));

    // Read again, the saved document needs no repair.
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    EXPECT_TRUE(ui_->model().lastRepairs().isEmpty())
        << ui_->model().lastRepairs().join('\n').toStdString();
}

// A document of thousands of contexts: its tabs are laid out once, so the
// open returns at once (laid out again per tab added it took 14 s), every
// context has its tab, and the one selected is the first context's.
TEST_F(DocumentRepairs, ThousandsOfContextsOpenAtOnce) {
    constexpr int kContexts = 2000;
    QVariantList contexts;
    for (int c = 0; c < kContexts; ++c) contexts << pmtest::context(qint64(c + 1), {});
    const QString path = write("003.Contexts.pmap", pmtest::document(contexts));
    launch();
    // A wait for a processor on a busy machine is not the code's time.
    kelo::test::AnsweringClock clock;
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(ui_->model().contextList().size(), size_t(kContexts));
    EXPECT_EQ(ui_->contextTabView()->numberOfTabViewItems(), kContexts + 1);
    EXPECT_EQ(ui_->contextTabBar()->cells().size(), size_t(kContexts + 1));
    EXPECT_EQ(ui_->contextTabView()->indexOfTabViewItem(
                  ui_->contextTabView()->selectedTabViewItem().get()),
              1);
    // Opened again, the old tabs go as the new ones come, once each.
    clock.restart();
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(ui_->contextTabBar()->cells().size(), size_t(kContexts + 1));
}

}  // namespace

KELO_TEST_MAIN_GUI()
