// Pixel map editor with very large documents, in a shown editor: a fixture
// CSV of 1,000,000 rows imported through the import window, undone and redone,
// CSVs of 1,000 to 100,000 rows merged by address, 500,000 fixtures of
// another document imported, and File > Open of a document of 500,000
// fixtures. Each reports the longest time the main thread did not answer a
// 5 ms timer (from the click until the editor has settled) with the most
// processor time of its own one such stretch took and the longest one's wait
// for a processor apart, the total time and the peak memory.
#include "BenchMain.h"
#include "PixelMapBench.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

namespace {

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename Done>
bool waitFor(Done done, int ms = 600000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A shown editor (its canvas shown or not) holding a one-fixture map, with
// its import window set to add the fixtures of `path`.
// `doc` (context 1 of one fixture when empty) and `option` the import's
// fixture option (0 adds, 1 merges by address).
std::unique_ptr<PixelMapUI> editorImporting(const QString& path, bool canvas,
                                            PmImportWindow*& import, QVariantMap doc = {},
                                            int option = 0) {
    if (doc.isEmpty())
        doc = pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", 1, 1)})});
    auto ui = pmbench::shownEditor(canvas);
    if (!ui) return nullptr;
    PixelMapModel& model = ui->model();
    model.loadStockProfiles();
    model.loadFixtureProfiles(doc, false, false);
    model.loadPixelMapData(&doc);
    model.updateAllPixelMapData();
    ui->selectContextNum(1, true);
    import = ui->bulkTools().importWindow();
    import->showWindow();
    import->findChild<QRadioButton*>("importFixtureRadio")->click();
    import->findChild<QRadioButton*>(QStringLiteral("importFixtureOption%1").arg(option))->click();
    import->findChild<QLineEdit*>("importFile")->setText(path);
    settle(500);
    return ui;
}

// Runs `step` and the event loop until `done`, then lets the window settle;
// the longest block (BlockMeter::report), the time until done and the peak
// memory go to counters named with `prefix` ("importLongestMs", or
// "longestMs").
template <typename Step, typename Done>
void timedStep(benchmark::State& state, pmbench::BlockMeter& meter, const std::string& prefix,
               Step step, Done done, const char* failure) {
    meter.start();
    step();
    if (!waitFor(done)) state.SkipWithError(failure);
    const double total = double(meter.elapsed());
    settle(2000);
    meter.stop();
    meter.report(state, prefix);
    state.counters[pmbench::benchCounterName(prefix, "totalMs")] = total;
    state.counters[pmbench::benchCounterName(prefix, "peakMB")] = pmbench::peakMegabytes();
}

// The import window's import, until its summary.
void timedImport(benchmark::State& state, PmImportWindow& import, pmbench::BlockMeter& meter,
                 const std::string& prefix) {
    timedStep(
        state, meter, prefix, [&] { import.execute(); },
        [&] { return import.statusText().contains("Summary"); }, "no summary");
}

// 1,000,000 rows of "Bar3" fixtures, 170 to a universe, into context 1 of a
// document of one fixture; then Undo and Redo.
void BM_Import1000000UndoRedo(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    constexpr int kRows = 1000000;
    const QString path = env.dir.filePath("import1000000.csv");
    if (!QFile::exists(path)) {
        QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n";
        csv.reserve(40 * kRows);
        for (int i = 0; i < kRows; ++i)
            csv += "Bar3," + QByteArray::number(100 + i / 170) + "," +
                   QByteArray::number(1 + 3 * (i % 170)) + "," + QByteArray::number(i % 1000) +
                   "," + QByteArray::number(i / 1000) + "\n";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(csv);
    }
    for (auto _ : state) {
        state.PauseTiming();
        PmImportWindow* import = nullptr;
        auto ui = editorImporting(path, state.range(0) != 0, import);
        if (!ui) return state.SkipWithError("no display");
        PixelMapModel& model = ui->model();
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        timedImport(state, *import, meter, "import");
        state.counters["fixtures"] = double(model.mergedFixList().size());
        if (model.mergedFixList().size() != size_t(kRows + 1)) state.SkipWithError("not imported");

        timedStep(
            state, meter, "undo", [&] { model.undo(); },
            [&] { return model.mergedFixList().size() == 1 && !model.undoManager().canUndo(); },
            "not undone");
        timedStep(
            state, meter, "redo", [&] { model.redo(); },
            [&] {
                return model.mergedFixList().size() == size_t(kRows + 1) &&
                       model.undoManager().canUndo();
            },
            "not redone");
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Import1000000UndoRedo)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("canvas")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A fixture CSV of `rows` rows merged by address into a context of as many
// "Bar3" fixtures at the same addresses, through the import window.
void BM_ImportMergeByAddressWindow(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    const int rows = int(state.range(0));
    const QString path = env.dir.filePath(QStringLiteral("merge%1.csv").arg(rows));
    if (!QFile::exists(path)) {
        QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos,fix_name\n";
        for (int i = 0; i < rows; ++i)
            csv += "Bar3," + QByteArray::number(100 + i / 170) + "," +
                   QByteArray::number(1 + 3 * (i % 170)) + "," + QByteArray::number(i % 1000) +
                   "," + QByteArray::number(i / 1000 + 1) + ",row " + QByteArray::number(i) + "\n";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(csv);
    }
    const QVariantMap doc = pmtest::bar3Document(1, rows);
    const QString merged = QStringLiteral("merged %1 fixtures").arg(rows);
    for (auto _ : state) {
        state.PauseTiming();
        PmImportWindow* import = nullptr;
        auto ui = editorImporting(path, true, import, doc, 1);
        if (!ui) return state.SkipWithError("no display");
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        timedImport(state, *import, meter, "");
        if (!import->statusText().contains(merged)) state.SkipWithError("not merged");
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportMergeByAddressWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Context 1 of another document of 500,000 "Bar3" fixtures imported through
// the import window ("Add all") into context 1 of a document of one fixture.
void BM_ImportPmap500000(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    const QString path = env.dir.filePath("import500000.pmap");
    if (!QFile::exists(path)) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::bar3Document(1, 500000), true));
    }
    for (auto _ : state) {
        state.PauseTiming();
        PmImportWindow* import = nullptr;
        auto ui = editorImporting(path, state.range(0) != 0, import);
        if (!ui) return state.SkipWithError("no display");
        PixelMapModel& model = ui->model();
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        timedImport(state, *import, meter, "");
        state.counters["fixtures"] = double(model.mergedFixList().size());
        if (model.mergedFixList().size() != size_t(500001)) state.SkipWithError("not imported");
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportPmap500000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("canvas")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// File > Open of 500,000 fixtures in 10 contexts into an editor holding a
// small document: from the start of the open until the editor has settled.
void BM_Open500000(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    const QString path = env.dir.filePath("open500000.pmap");
    if (!QFile::exists(path)) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::bar3Document(10, 50000), true));
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = pmbench::shownEditor(state.range(0) != 0);
        if (!ui) return state.SkipWithError("no display");
        settle(500);
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        meter.start();
        bool done = false;
        ui->fileCommands().openPixelMapInBackground(path, {}, [&](bool) { done = true; });
        if (!waitFor([&] { return done; })) state.SkipWithError("not opened");
        const double total = double(meter.elapsed());
        settle(2000);
        meter.stop();
        meter.report(state);
        state.counters["totalMs"] = total;
        state.counters["peakMB"] = pmbench::peakMegabytes();
        state.counters["fixtures"] = double(ui->model().mergedFixList().size());
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open500000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("canvas")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_ON_DISPLAY()
