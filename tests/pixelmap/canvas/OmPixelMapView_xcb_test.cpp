// The canvas of a large map: an edit's arrays are built off the main thread,
// the window answering meanwhile, and the X screen shows the edit once they
// have landed; an edit made while a build runs wins over it.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/canvas/PmCanvasFixtures.h"
#include "pixelmap/canvas/PmFixtureBatch.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/UserDefaults.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

KELO_TEMP_DEFAULTS();

// The amber of a selected fixture's pixels, against the greys of the others.
bool amber(const QColor& c) {
    return c.red() - c.blue() > 60;
}

class CanvasRebuild : public ::testing::Test {
protected:
    // One context of 96 x 54 cells covered by rows of 16 pixels, stacked
    // `copies` deep: more pixels than a frame builds by itself.
    void SetUp() override {
        ui_ = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui_->finishedLaunching());
        constexpr int copies = 60;
        QVariantList fixtures;
        for (int copy = 0; copy < copies; ++copy)
            for (int i = 0; i < 6 * 54; ++i)
                fixtures << pmtest::fixture("Row16", 1 + i / 10, 1 + 48 * (i % 10), "Art-Net",
                                            i % 6 * 16, i / 6);
        QVariantMap context = pmtest::context(qint64(1), fixtures);
        QVariantMap settings = context["context"].toMap();
        settings["context_size"] = "{96, 54}";
        context["context"] = settings;
        const QVariantMap doc = pmtest::document({context}, {pmtest::profile("Row16", 16)});
        PixelMapModel& model = ui_->model();
        model.loadFixtureProfiles(doc, false, false);
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
        ASSERT_GT(size_t(copies * 6 * 54 * 16), PmCanvasFixtures::kBuildAtOnce);
        ASSERT_TRUE(processUntil(
            [&] { return view().glWidget() && !view().fixtureBatch().pending(); }, 60000));
        runFor(300);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }
    PmContext& context() { return *ui_->model().selectedContext(); }
    int selectedCount() {
        int n = 0;
        for (const auto& f : context().fixtures()) n += f->mSelected();
        return n;
    }
    // A viewport point on the n-th fixture of a layer.
    QPoint pointOn(int n) { return centreOf(*context().fixtures()[size_t(n)], 8); }
    // The viewport point at the centre of a fixture's `pixel`-th pixel.
    QPoint centreOf(PmFixture& fixture, int pixel) {
        const QSizeF z = context().zoomedPixelSize();
        const auto& p = fixture.pixels()[size_t(pixel)];
        const QPointF o = PmFixtureGeometry::originForPixel(fixture, {p.x, p.y}, z,
                                                            context().drawableContextRect());
        return (o + QPointF(z.width() / 2, z.height() / 2) - view().visibleDocRect().topLeft())
            .toPoint();
    }
    // A frame drawn now, without running the event loop.
    void frame() {
        const int frames = view().rebuildCount();
        view().glWidget()->grabFramebuffer();
        EXPECT_GT(view().rebuildCount(), frames);
    }
    QColor onScreen(QPoint at) { return screenImage(*view().viewport()).pixelColor(at); }
    void click(QPoint at) {
        sendMouse(view().viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(view().viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    }

    std::unique_ptr<PixelMapUI> ui_;
};

TEST_F(CanvasRebuild, AClickedFixtureShowsSelectedOnceItsArraysLandAndTheWindowAnswersMeanwhile) {
    const QPoint at = pointOn(100);
    ASSERT_TRUE(view().viewport()->rect().contains(at));
    ASSERT_FALSE(amber(onScreen(at))) << onScreen(at).name().toStdString();

    // A timer of the window's own keeps ticking while the arrays are built.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    click(at);
    EXPECT_EQ(selectedCount(), 1);
    // The frame after the click hands the build on and returns (drawn here
    // at once, so that no event can land the build before the look).
    frame();
    ASSERT_TRUE(view().fixtureBatch().pending()) << "the arrays were built within the frame";
    const int ticksBefore = ticks;
    ASSERT_TRUE(processUntil([&] { return !view().fixtureBatch().pending(); }, 60000));
    EXPECT_GT(ticks, ticksBefore);
    ASSERT_TRUE(processUntil([&] { return amber(onScreen(at)); }, 5000))
        << onScreen(at).name().toStdString();
    screenImage(*view().viewport()).save(artefactPath("pixelmap_large_edit_landed.png"));
}

TEST_F(CanvasRebuild, AnEditDuringABuildWinsOverIt) {
    const QPoint a = pointOn(100);
    const QPoint b = pointOn(200);
    click(a);
    frame();
    ASSERT_TRUE(view().fixtureBatch().pending());
    // At once, before the first build can land: the second fixture alone is
    // selected.
    click(b);
    EXPECT_EQ(selectedCount(), 1);
    frame();
    ASSERT_TRUE(processUntil(
        [&] {
            return !view().fixtureBatch().pending() && amber(onScreen(b)) && !amber(onScreen(a));
        },
        60000))
        << onScreen(a).name().toStdString() << " " << onScreen(b).name().toStdString();
    // Nothing else is built or lands later.
    runFor(500);
    EXPECT_FALSE(amber(onScreen(a)));
    EXPECT_TRUE(amber(onScreen(b)));
}

// A large import into the empty right half of a map whose left half is
// full: the imported fixtures land selected, the overview map shows them
// where they are (drawn from its coarse copy), and the selection box is the
// box of the selected fixtures.
class CanvasImportLanding : public ::testing::Test {
protected:
    static constexpr int kFixtures = 15000;

    void SetUp() override {
        ui_ = pmtest::launchedEditor(1000, 700);
        ASSERT_TRUE(ui_->finishedLaunching());
        // Pixels a cell apart: no two of them make one quad; no fixture
        // lies on another.
        QVariantMap spaced = pmtest::profile("Spaced16", 16);
        QVariantList pixels;
        for (int i = 0; i < 16; ++i) pixels << pmtest::pixel(2 * i, 0, 3, 1, i + 1);
        spaced["pixels"] = pixels;
        spaced["fix_width"] = qint64(32);
        QVariantList fixtures;
        for (int i = 0; i < kFixtures; ++i)
            fixtures << pmtest::fixture("Spaced16", 1 + i / 10, 1 + 48 * (i % 10), "Art-Net",
                                        i % 30 * 32, i / 30);
        auto half = [](QVariantMap context, const char* rect) {
            QVariantMap settings = context["context"].toMap();
            settings["source_rect"] = rect;
            // A cell a source pixel: room for every fixture side by side.
            settings["context_size"] = "{960, 1080}";
            context["context"] = settings;
            return context;
        };
        const QVariantMap doc =
            pmtest::document({half(pmtest::context(qint64(1), fixtures), "{{0, 0}, {960, 1080}}"),
                              half(pmtest::context(qint64(2), {}), "{{960, 0}, {960, 1080}}")},
                             {spaced});
        PixelMapModel& model = ui_->model();
        model.loadFixtureProfiles(doc, false, false);
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        ui_->selectContextNum(2, true);
        ASSERT_TRUE(processUntil(
            [&] { return view().glWidget() && !view().fixtureBatch().pending(); }, 60000));
        runFor(300);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }
    // Amber pixels in the left and right halves of the overview map.
    std::pair<int, int> amberInOverview() {
        const QImage shot = screenImage(*view().viewport());
        const auto& geo = view().geometryState();
        const QRect map(shot.width() - geo.miniWidth - 2, 2, geo.miniWidth, geo.miniHeight);
        int left = 0, right = 0;
        for (int y = map.top(); y <= map.bottom(); ++y)
            for (int x = map.left(); x <= map.right(); ++x)
                if (amber(shot.pixelColor(x, y))) ++(x < map.center().x() ? left : right);
        return {left, right};
    }
    QRectF boxOfSelected() {
        PmContext& c = *ui_->model().selectedContext();
        QRectF box;
        for (const auto& f : c.fixtures()) {
            if (!f->mSelected()) continue;
            const QRectF r = PmFixtureGeometry::getBoundsRect(*f, c, c.drawableContextRect());
            box = box.isNull() ? r : box.united(r);
        }
        return box;
    }

    std::unique_ptr<PixelMapUI> ui_;
};

TEST_F(CanvasImportLanding, TheOverviewShowsTheImportAndTheSelectionBoxBoundsIt) {
    // The frame of the view's area is drawn amber too.
    const auto [leftBefore, rightBefore] = amberInOverview();
    QTemporaryDir dir;
    QString status;
    const QString path = dir.filePath("left.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PmCsvExportImport::exportText(*ui_->model().contextList().front(), status));
    }
    PmImportWindow* import = ui_->bulkTools().importWindow();
    import->showWindow();
    import->findChild<QRadioButton*>("importFixtureRadio")->click();
    import->findChild<QRadioButton*>("importFixtureOption0")->click();
    import->findChild<QLineEdit*>("importFile")->setText(path);
    import->execute();
    ASSERT_TRUE(processUntil([&] { return import->statusText().contains("Summary"); }, 60000))
        << import->statusText().toStdString();
    // Out of the way of the map on the screen.
    import->window()->hide();
    PmContext& right = *ui_->model().selectedContext();
    ASSERT_EQ(right.fixtures().size(), size_t(kFixtures));
    // The import's arrays, built off the main thread, land with a coarse
    // copy for the overview (the context drawn last, being the selected one).
    const auto& fixtures = view().fixtureBatch();
    ASSERT_TRUE(processUntil(
        [&] { return fixtures.contextCount() == 2 && fixtures.overviewBatch(1) != nullptr; },
        60000));
    const bool shown = processUntil(
        [&, rightBefore = rightBefore] { return amberInOverview().second > rightBefore + 400; },
        10000);
    screenImage(*view().viewport()).save(artefactPath("pixelmap_import_overview.png"));
    ASSERT_TRUE(shown) << amberInOverview().second << " against " << rightBefore;
    EXPECT_LT(amberInOverview().first, leftBefore + 100) << "the import shows in the left half";

    // The box of the selected fixtures, turned or not, sharing their pixels.
    EXPECT_EQ(view().getSelectionBoundingBox(), boxOfSelected());
    const std::vector<std::pair<size_t, float>> turns = {
        {0, 33}, {1, 90}, {kFixtures - 1, -45}, {7, 180}};
    for (const auto& [n, degrees] : turns) right.fixtures()[n]->setMFreeRotation(degrees);
    right.fixtures()[3]->setMSelected(false);
    EXPECT_EQ(view().getSelectionBoundingBox(), boxOfSelected());
}

// A large document opened as File > Open does, on a shown canvas: no frame
// takes snapshots of more fixtures than its share, yet every context lands.
TEST(CanvasOpen, ALargeDocumentsSnapshotsAreTakenOverSeveralFrames) {
    auto ui = pmtest::launchedEditor(900, 620);
    ASSERT_TRUE(ui->finishedLaunching());
    QTemporaryDir dir;
    const QString path = dir.filePath("large.pmap");
    constexpr int kContexts = 4, kPerContext = 60000;
    static_assert(kContexts * kPerContext > PmCanvasFixtures::kTakeAtOnce);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(pmtest::bar3Document(kContexts, kPerContext), true));
    file.close();
    PmFileCommands::filePanel() = [path](QWidget*, const PmFileCommands::Panel&) { return path; };
    ui->fileCommands().onOpenPixelMap();
    PixelMapModel& model = ui->model();
    ASSERT_TRUE(processUntil([&] { return model.pixelMapFile().fileName() == path; }, 240000));
    PmFileCommands::filePanel() = nullptr;
    OmPixelMapView& view = *ui->pixelMapView();
    const PmCanvasFixtures& canvas = view.fixtureBatch();
    size_t most = 0;
    ASSERT_TRUE(processUntil(
        [&] {
            most = std::max(most, canvas.takenAtOnce());
            return canvas.contextCount() == kContexts && !canvas.pending();
        },
        240000));
    EXPECT_LE(most, PmCanvasFixtures::kTakeAtOnce);
    EXPECT_GT(most, 0u);
    for (int k = 0; k < kContexts; ++k) {
        ASSERT_TRUE(canvas.batch(size_t(k))) << "context " << k + 1;
        EXPECT_GT(canvas.batch(size_t(k))->vertexCount(), 0u) << "context " << k + 1;
    }
}

// Copies of a context of one fixture laid on one rectangle, opened as File >
// Open does: the grids under the fills of the copies above are left out, as
// for contexts without fixtures, while every fixture is still drawn, its
// arrays built off the frames (thousands of small contexts built within one
// held the window); and a smaller document opened next lets the lists of
// the contexts gone go.
TEST(CanvasOpen, CopiesOfAOneFixtureContextKeepFewGridsAndTheirListsGoWithThem) {
    // A launch opens the last document, and the one before is gone.
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    auto ui = pmtest::launchedEditor(900, 620);
    ASSERT_TRUE(ui->finishedLaunching());
    QTemporaryDir dir;
    constexpr int kCopies = 2000;
    const auto write = [&](const QString& name, int copies) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(
            pmtest::document(
                QVariantList(copies, pmtest::context(qint64(0), {pmtest::fixture("Bar3", 1, 1)}))),
            true));
        return path;
    };
    OmPixelMapView& view = *ui->pixelMapView();
    const PmCanvasFixtures& canvas = view.fixtureBatch();
    const auto open = [&](const QString& path, int contexts) {
        PmFileCommands::filePanel() = [path](QWidget*, const PmFileCommands::Panel&) {
            return path;
        };
        ui->fileCommands().onOpenPixelMap();
        PmFileCommands::filePanel() = nullptr;
        EXPECT_TRUE(
            processUntil([&] { return ui->model().pixelMapFile().fileName() == path; }, 120000));
        // A small document can land and be drawn before the wait above
        // returns, so the frame looked for is one asked for after landing.
        int landedAt = -1;
        size_t most = canvas.contextsBuiltAtOnce();
        EXPECT_TRUE(processUntil(
            [&] {
                most = std::max(most, canvas.contextsBuiltAtOnce());
                if (canvas.contextCount() != contexts || canvas.pending()) return false;
                if (landedAt < 0) landedAt = view.rebuildCount();
                if (view.rebuildCount() > landedAt) return true;
                view.requestFrame();
                return false;
            },
            120000));
        EXPECT_LE(most, PmCanvasFixtures::kBuildAtOnceContexts);
    };

    open(write("copies.pmap", kCopies), kCopies);
    EXPECT_GT(view.gridsHeld(), 0u);
    // Fills of 0.35 hide what lies under 17 of them.
    EXPECT_LT(view.gridsHeld(), 64u);
    for (const size_t k : {size_t(0), size_t(kCopies / 2), size_t(kCopies - 1)}) {
        ASSERT_TRUE(canvas.batch(k)) << "context " << k + 1;
        EXPECT_GT(canvas.batch(k)->vertexCount(), 0u) << "context " << k + 1;
    }

    open(write("one.pmap", 1), 1);
    EXPECT_EQ(view.gridsHeld(), 1u);
}

}  // namespace

KELO_TEST_MAIN_GUI()
