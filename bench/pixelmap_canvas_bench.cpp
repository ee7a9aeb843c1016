// Pixel map editor: the canvas's frames on the display's OpenGL (replaying
// the display lists while the view scrolls, and rebuilding them), the patch
// list's conflict scan and sort that every full refresh runs, and the next
// free address search, on 10,000 fixtures of 16 pixels; select all in the
// patch list of 100,000 fixtures; applying an import of 100,000 rows; the
// first frame of 100,000 fixtures of 64 pixels; opening 10,000 contexts and
// 500,000 fixtures.
#include "BenchMain.h"
#include "PixelMapBench.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixturePlacement.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kFixtures = 10000;
constexpr int kPixels = 16;

// 10,000 fixtures of 16 pixels in four contexts side by side, 48 channels
// each: ten per universe. At full pixel fill the pixels touch; below it
// each is a square of its own.
QVariantMap largeDocument(double pixelFill = 1.0) {
    QVariantMap strip = pmtest::profile(QStringLiteral("Strip"), kPixels);
    strip.insert("fix_pixfill", pixelFill);
    const QVariantList profiles{strip};
    QVariantList contexts;
    for (int c = 0; c < 4; ++c) {
        QVariantList fixtures;
        for (int f = 0; f < kFixtures / 4; ++f) {
            const int n = c * (kFixtures / 4) + f;
            fixtures.append(pmtest::fixture(QStringLiteral("Strip"), n / 10, 1 + 48 * (n % 10), "Art-Net",
                                            f % 25 * 18.0, f / 25 * 10.0));
        }
        QVariantMap context = pmtest::context(qint64(c), fixtures);
        QVariantMap settings = context.value("context").toMap();
        settings.insert("source_rect", QStringLiteral("{{%1, 0}, {480, 1080}}").arg(c * 480));
        settings.insert("context_size", "{480, 1080}");
        context.insert("context", settings);
        contexts.append(context);
    }
    return pmtest::document(contexts, profiles);
}

void loadLarge(PixelMapModel& model, double pixelFill = 1.0) {
    pmbench::environment();
    const QVariantMap doc = largeDocument(pixelFill);
    model.loadStockProfiles();
    model.loadFixtureProfiles(doc, false, false);
    model.loadPixelMapData(&doc);
}

// The refresh after an edit: the patch order (universe, port, address), or
// the x order, then the conflict scan. Arg 2 sorts by name instead.
void BM_ConflictScanAndSort10000(benchmark::State& state) {
    PixelMapModel model;
    loadLarge(model);
    const int other = int(state.range(0));
    int column = 0;
    for (auto _ : state) {
        // Alternating orders, so that every sort has work to do.
        model.setSortByColumn(column);
        column = column == 0 ? other : 0;
        model.sort();
        model.updatePatchListErrors();
    }
    state.counters["errors"] = model.patchListErrorCount();
}
BENCHMARK(BM_ConflictScanAndSort10000)->Arg(3)->Arg(2)->ArgName("otherColumn")->Unit(benchmark::kMillisecond);

void BM_ConflictScan10000(benchmark::State& state) {
    PixelMapModel model;
    loadLarge(model);
    for (auto _ : state) model.updatePatchListErrors();
}
BENCHMARK(BM_ConflictScan10000)->Unit(benchmark::kMillisecond);

void BM_NextFreeAddress10000(benchmark::State& state) {
    PixelMapModel model;
    loadLarge(model);
    model.sort();
    const auto& list = model.fixList(0);
    // A basis early in the list: the search walks past the conflicts after it.
    const std::vector<PmFixture*> basis{list[list.size() / 2]};
    for (auto _ : state)
        benchmark::DoNotOptimize(PmFixturePlacement::findNextAvailableAddress(basis, list, 48, false, false));
}
BENCHMARK(BM_NextFreeAddress10000)->Unit(benchmark::kMicrosecond);

// The page on the display, zoomed so that the view can scroll.
struct Canvas {
    explicit Canvas(double pixelFill) {
        loadLarge(ui.model(), pixelFill);
        ui.resize(1200, 800);
        ui.show();
        ui.appFinishedLaunching();
        QElapsedTimer t;
        t.start();
        while (!ui.finishedLaunching() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        loadLarge(ui.model(), pixelFill);
        ui.model().updateAllPixelMapData();
        ui.selectContextNum(0, true);
        view().zoom(2, false, true, false);
        QApplication::processEvents();
    }
    OmPixelMapView& view() { return *ui.pixelMapView(); }
    bool hasGL() { return view().glWidget() && view().glWidget()->context(); }
    // One frame drawn and finished by the GL.
    void drawFrame() {
        OmPixelMapGLWidget* gl = view().glWidget();
        gl->makeCurrent();
        auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(gl->context());
        view().drawScene(*f, gl->devicePixelRatioF());
        f->glFinish();
        gl->doneCurrent();
    }
    PixelMapUI ui;
};

void BM_FrameReplay(benchmark::State& state) {
    Canvas canvas(state.range(0) / 100.0);
    if (!canvas.hasGL()) return state.SkipWithError("no GL canvas (run on a display)");
    QScrollBar* bar = canvas.view().horizontalScrollBar();
    canvas.drawFrame();
    int step = 0;
    for (auto _ : state) {
        // Only the visible rectangle moves: the lists are replayed.
        bar->setValue(bar->minimum() + (++step % 2) * 40);
        canvas.drawFrame();
    }
    state.counters["rebuilds"] = canvas.view().rebuildCount();
    state.counters["replays"] = canvas.view().replayCount();
}
BENCHMARK(BM_FrameReplay)->ArgName("fill%")->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_FrameRebuild(benchmark::State& state) {
    Canvas canvas(state.range(0) / 100.0);
    if (!canvas.hasGL()) return state.SkipWithError("no GL canvas (run on a display)");
    for (auto _ : state) {
        canvas.view().setNeedsFullRedraw();
        canvas.drawFrame();
    }
    state.counters["rebuilds"] = canvas.view().rebuildCount();
}
BENCHMARK(BM_FrameRebuild)->ArgName("fill%")->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// The first frame of a document of 100,000 fixtures of 64 pixels in four
// contexts (6.4 M pixels, each context's fixtures overlapping and running
// past its rectangle), in a fresh editor: the arrays are built for the first
// time, the whole document in view. Until a frame has drawn them all; the
// frame that asks for them is counted on its own (askingFrameMs).
void BM_FirstFrame100000x64(benchmark::State& state) {
    pmbench::environment();
    constexpr int kPerContext = 25000;
    QVariantList contexts;
    for (int c = 0; c < 4; ++c) {
        QVariantList fixtures;
        for (int f = 0; f < kPerContext; ++f)
            fixtures.append(pmtest::fixture(QStringLiteral("Strip64"), c * kPerContext / 2 + f / 2,
                                            1 + 192 * (f % 2), "Art-Net", f % 500, f / 500));
        contexts.append(pmtest::context(qint64(c + 1), fixtures));
    }
    const QVariantMap doc = pmtest::document(contexts, {pmtest::profile(QStringLiteral("Strip64"), 64)});
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = pmbench::launchedEditor();
        if (!ui) return state.SkipWithError("no GL canvas (run on a display)");
        OmPixelMapGLWidget* gl = ui->pixelMapView()->glWidget();
        ui->model().loadStockProfiles();
        ui->model().loadFixtureProfiles(doc, false, false);
        ui->model().loadPixelMapData(&doc);
        ui->model().updateAllPixelMapData();
        ui->selectContextNum(1, true);
        OmPixelMapView& view = *ui->pixelMapView();
        view.setNeedsFullRedraw();
        gl->makeCurrent();
        auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(gl->context());
        f->glFinish();
        state.ResumeTiming();
        QElapsedTimer asking;
        asking.start();
        view.drawScene(*f, gl->devicePixelRatioF());
        f->glFinish();
        gl->doneCurrent();
        state.counters["askingFrameMs"] = double(asking.elapsed());
        // The arrays are built off the main thread: until a frame drew them.
        pmbench::waitForFixtures(view, 120000);
        gl->makeCurrent();
        f->glFinish();
        state.PauseTiming();
        gl->doneCurrent();
        state.counters["rebuilds"] = view.rebuildCount();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstFrame100000x64)->Unit(benchmark::kMillisecond)->Iterations(3);

// Select all and the patch list's selection that follows it, as after an
// import of as many rows; the selection is cleared between runs.
void BM_SelectAll(benchmark::State& state) {
    pmbench::environment();
    const int count = int(state.range(0));
    QVariantList fixtures;
    for (int n = 0; n < count; ++n)
        fixtures.append(pmtest::fixture(QStringLiteral("Strip"), n / 10, 1 + 48 * (n % 10), "Art-Net",
                                        n % 300 * 18.0, n / 300 * 10.0));
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(0), fixtures)},
                                             {pmtest::profile(QStringLiteral("Strip"), kPixels)});
    PixelMapUI ui;
    ui.model().loadStockProfiles();
    ui.model().loadFixtureProfiles(doc, false, false);
    ui.model().loadPixelMapData(&doc);
    ui.selectContextNum(1, true);
    ui.tables()->reloadAll();
    for (auto _ : state) {
        ui.tables()->selectAll();
        state.PauseTiming();
        for (PmFixture* f : ui.model().mergedFixList()) f->setMSelected(false);
        ui.tables()->updateTableSelection();
        state.ResumeTiming();
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_SelectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A fixture CSV of 100,000 rows applied in the shown editor, live-editing
// its file, once the worker has parsed it: what the main thread does from
// the result's delivery until the canvas has drawn it (the snapshot, adding
// and selecting the fixtures, the refresh, the undo step, the live save
// handed to the writer thread, the tables, and the frames until the
// canvas's arrays for every fixture, built off the main thread, are drawn).
void BM_ApplyImport100000(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    constexpr int kRows = 100000;
    QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n";
    for (int i = 0; i < kRows; ++i)
        csv += "Bar3," + QByteArray::number(100 + i / 170) + "," + QByteArray::number(1 + 3 * (i % 170)) + "," +
               QByteArray::number(i % 1000) + "," + QByteArray::number(i / 1000) + "\n";
    const QString path = env.dir.filePath("import.pmap");
    const QByteArray document =
        *pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(0), {pmtest::fixture("Bar3", 1, 1)})}), true);
    UserDefaults::standard().setObject(kPixelMapCompress, true);
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The last run's live save wrote the imported fixtures into it.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(document);
        }
        auto ui = pmbench::launchedEditor();
        if (!ui) return state.SkipWithError("no GL canvas (run on a display)");
        PixelMapModel& model = ui->model();
        if (const QString error = model.openPixelMap(path); !error.isEmpty())
            return state.SkipWithError(qPrintable(error));
        model.setSessionPath(path);
        model.setPmFileMode(1);
        ui->selectContextNum(1, true);
        QApplication::processEvents();
        PmCsvExportImport csvImport(model);
        const auto job = csvImport.prepareFixtureImport(csv, 16);
        PmCsvExportImport::parseFixtureImport(*job, {});
        OmPixelMapView& view = *ui->pixelMapView();
        const int rebuilds = view.rebuildCount();
        QElapsedTimer t;
        t.start();
        state.ResumeTiming();
        const QString status = csvImport.applyFixtureImport(*job);
        view.selectionChanged();
        while (view.rebuildCount() == rebuilds && t.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        pmbench::waitForFixtures(view, 60000);
        view.glWidget()->makeCurrent();
        QOpenGLContext::currentContext()->functions()->glFinish();
        state.PauseTiming();
        if (!status.contains(QStringLiteral("added %1 fixtures").arg(kRows)))
            state.SkipWithError(qPrintable(status.left(300)));
        model.pixelMapFile().finishBackgroundSaves();
        ui.reset();
        state.ResumeTiming();
    }
    UserDefaults::standard().setObject(kPixelMapCompress, false);
}
BENCHMARK(BM_ApplyImport100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening a document in the editor as File > Open does, until its first
// frame is drawn: arg 0 a document of 10,000 empty contexts, arg 1 one of
// 500,000 fixtures in 10 contexts. The longest the main thread did not
// answer (ms, a 1 ms timer's longest wait) until the document was adopted,
// and including its first frame with every fixture drawn (the arrays are
// built off the main thread); when that frame was drawn, from the start of
// the open (ms); the peak memory (MB).
void BM_OpenInEditor(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    const bool fixtures = state.range(0) != 0;
    const QString path = env.dir.filePath(fixtures ? "500000.pmap" : "10000contexts.pmap");
    if (!QFile::exists(path)) {
        QVariantMap doc;
        if (fixtures) {
            doc = pmtest::bar3Document(10, 50000);
        } else {
            QVariantList contexts;
            for (int c = 0; c < 10000; ++c) contexts.append(pmtest::context(qint64(c + 1), {}));
            doc = pmtest::document(contexts);
        }
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(doc, true));
    }
    double longest = 0, adopted = 0, firstFull = 0, landedFrame = 0, steadyFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = pmbench::launchedEditor();
        if (!ui) return state.SkipWithError("no GL canvas (run on a display)");
        OmPixelMapView& view = *ui->pixelMapView();
        pmbench::BlockMeter meter(1);
        view.resetLongestFrame();
        state.ResumeTiming();
        meter.start();
        const pmbench::OpenFigures opened = pmbench::openUntilFirstFrame(*ui, path, meter, 300000);
        adopted = opened.untilAdoptedMs;
        pmbench::waitForFixtures(view, 300000);
        firstFull = double(meter.elapsed());
        longest = double(meter.stop());
        state.PauseTiming();
        landedFrame = view.longestFrameMs();
        // Frames go on asking for the snapshots of an unchanged map.
        view.resetLongestFrame();
        for (int k = 0; k < 5; ++k) {
            const int frames = view.rebuildCount();
            view.setNeedsFullRedraw();
            view.requestFrame();
            while (view.rebuildCount() == frames && meter.elapsed() < 310000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        steadyFrame = view.longestFrameMs();
        if (!opened.adopted) state.SkipWithError("not opened");
        state.counters["contexts"] = double(ui->model().contextList().size());
        state.counters["fixtures"] = double(ui->model().mergedFixList().size());
        ui.reset();
        state.ResumeTiming();
    }
    state.counters["untilAdoptedMs"] = adopted;
    state.counters["withFirstFrameMs"] = longest;
    state.counters["firstFullFrameMs"] = firstFull;
    state.counters["longestFrameMs"] = landedFrame;
    state.counters["unchangedFrameMs"] = steadyFrame;
    state.counters["peakMB"] = pmbench::peakMegabytes();
}
BENCHMARK(BM_OpenInEditor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("fixtures500000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

KELO_BENCH_MAIN_ON_DISPLAY()
