// Pixel map editor with very large documents, in a shown editor: a fixture
// CSV of 1,000,000 rows imported through the import window, undone and redone,
// 500,000 fixtures of another document imported, and File > Open of a
// document of 500,000 fixtures. Each reports the
// longest time the main thread did not answer a 5 ms timer (from the click
// until the editor has settled), the total time and the peak memory.
#include "BenchMain.h"
#include "PixelMapBench.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/UserDefaults.h"
#include "platform/WorkPool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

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

// 1,000,000 rows of "Bar3" fixtures, 170 to a universe, into context 1 of a
// document of one fixture; then Undo and Redo.
// A shown editor (its canvas shown or not) holding a one-fixture map, with
// its import window set to add the fixtures of `path`.
std::unique_ptr<PixelMapUI> editorImporting(const QString& path, bool canvas,
                                            PmImportWindow*& import) {
    const QVariantMap doc =
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", 1, 1)})});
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
    import->findChild<QRadioButton*>("importFixtureOption0")->click();
    import->findChild<QLineEdit*>("importFile")->setText(path);
    settle(500);
    return ui;
}

// Runs the import window's import until its summary, then lets the window
// settle; the longest block, the time to the summary and the peak memory go
// to counters named with `prefix` ("importLongestMs", or "longestMs").
void timedImport(benchmark::State& state, PmImportWindow& import, pmbench::BlockMeter& meter,
                 const QString& prefix) {
    meter.start();
    import.execute();
    if (!waitFor([&] { return import.statusText().contains("Summary"); }))
        state.SkipWithError("no summary");
    const double total = double(meter.elapsed());
    settle(2000);
    const auto name = [&](const char* what) {
        QString n =
            prefix.isEmpty() ? QString::fromLatin1(what) : prefix + QString::fromLatin1(what);
        if (!prefix.isEmpty()) n[prefix.size()] = n[prefix.size()].toUpper();
        return n.toStdString();
    };
    state.counters[name("longestMs")] = double(meter.stop());
    state.counters[name("totalMs")] = total;
    state.counters[name("peakMB")] = pmbench::peakMegabytes();
}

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

        meter.start();
        model.undo();
        if (!waitFor([&] {
                return model.mergedFixList().size() == 1 && !model.undoManager().canUndo();
            }))
            state.SkipWithError("not undone");
        const double undoTotal = double(meter.elapsed());
        settle(2000);
        state.counters["undoLongestMs"] = double(meter.stop());
        state.counters["undoTotalMs"] = undoTotal;
        state.counters["undoPeakMB"] = pmbench::peakMegabytes();

        meter.start();
        model.redo();
        if (!waitFor([&] {
                return model.mergedFixList().size() == size_t(kRows + 1) &&
                       model.undoManager().canUndo();
            }))
            state.SkipWithError("not redone");
        const double redoTotal = double(meter.elapsed());
        settle(2000);
        state.counters["redoLongestMs"] = double(meter.stop());
        state.counters["redoTotalMs"] = redoTotal;
        state.counters["redoPeakMB"] = pmbench::peakMegabytes();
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
// With `busy`, one more long job (a busy loop) runs on the program's pool
// meanwhile: pinned to two processors, both pool jobs and the main thread
// then share them, and painting must still never wait for the jobs.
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
        // A launch opens the last document, and the open below would be
        // refused while that one runs: the editor starts with the small one.
        UserDefaults::standard().remove(kPixMapPatchFileKey);
        auto ui = pmbench::shownEditor(state.range(0) != 0);
        if (!ui) return state.SkipWithError("no display");
        settle(500);
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        meter.start();
        std::atomic<bool> done{false};
        if (state.range(1) != 0)
            WorkPool::run([&done] {
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
        bool opened = false;
        ui->fileCommands().openPixelMapInBackground(path, {}, [&](bool ok) {
            opened = ok;
            done = true;
        });
        if (!waitFor([&] { return done.load(); }) || !opened) {
            state.SkipWithError("not opened");
            break;
        }
        const double total = double(meter.elapsed());
        settle(2000);
        state.counters["longestMs"] = double(meter.stop());
        const pmbench::BlockMeter::Stretch own = meter.longestOwn();
        state.counters["ownLongestMs"] = own.ownMs();
        state.counters["ownLongestCpuMs"] = own.cpuMs;
        state.counters["ownLongestQueueMs"] = own.queueMs;
        state.counters["totalMs"] = total;
        state.counters["peakMB"] = pmbench::peakMegabytes();
        state.counters["fixtures"] = double(ui->model().mergedFixList().size());
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open500000)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"canvas", "busy"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_ON_DISPLAY()
