// Pixel map editor with very large documents, in a shown editor: a fixture
// CSV of 1,000,000 rows imported through the import window, undone and redone,
// CSVs of 1,000 to 100,000 rows merged by address, 195,000 rows added to a
// context holding the same fixtures, 500,000 fixtures of
// another document imported, File > Open of a document of 500,000 fixtures,
// documents of 10,000 and 100,000 contexts opened and replaced, and a large
// document replaced by a small one. Each reports the longest time the main
// thread did not answer a 5 ms timer (from the click until the editor has
// settled) with the most processor time of its own one such stretch took and
// the longest one's wait for a processor apart, the total time and the peak
// memory; the replacements also the resident memory once a replaced document
// is gone.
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
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"
#include "platform/WorkPool.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <string>

namespace {

using pmbench::settle;

template <typename Done>
bool waitFor(Done done, int ms = 600000) {
    return pmbench::runEventsUntil(done, ms);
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
// the longest block (BlockMeter::report), the time until done, the processor
// time of every thread until settled and the peak memory go to counters
// named with `prefix` ("importLongestMs", or "longestMs").
template <typename Step, typename Done>
void timedStep(benchmark::State& state, pmbench::BlockMeter& meter, const std::string& prefix,
               Step step, Done done, const char* failure) {
    const double cpuBefore = pmbench::processCpuMs();
    meter.start();
    step();
    if (!waitFor(done)) state.SkipWithError(failure);
    const double total = double(meter.elapsed());
    settle(2000);
    meter.stop();
    meter.report(state, prefix);
    state.counters[pmbench::benchCounterName(prefix, "totalMs")] = total;
    state.counters[pmbench::benchCounterName(prefix, "cpuMs")] =
        pmbench::processCpuMs() - cpuBefore;
    state.counters[pmbench::benchCounterName(prefix, "peakMB")] = pmbench::peakMegabytes();
}

// The import window's import, until its summary.
void timedImport(benchmark::State& state, PmImportWindow& import, pmbench::BlockMeter& meter,
                 const std::string& prefix) {
    timedStep(
        state, meter, prefix, [&] { import.execute(); },
        [&] { return import.statusText().contains("Summary"); }, "no summary");
}

// 1,000,000 rows of "Bar3" fixtures, 170 to a universe, written once.
QString millionRows() {
    constexpr int kRows = 1000000;
    const QString path = pmbench::environment().dir.filePath("import1000000.csv");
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
    return path;
}

// The million rows into context 1 of a document of one fixture; then Undo
// and Redo.
void import1000000UndoRedo(benchmark::State& state, bool canvas) {
    constexpr int kRows = 1000000;
    const QString path = millionRows();
    for (auto _ : state) {
        state.PauseTiming();
        PmImportWindow* import = nullptr;
        auto ui = editorImporting(path, canvas, import);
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
void BM_Import1000000UndoRedo(benchmark::State& state) {
    import1000000UndoRedo(state, state.range(0) != 0);
}
BENCHMARK(BM_Import1000000UndoRedo)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("canvas")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same with the canvas, the whole process kept to one processor and to
// two, as a launch under `taskset -c 0` and `taskset -c 0,1` runs: on one,
// the work the walks and the pool share out must cost no more in all than
// done in one go.
void BM_Import1000000OnProcessors(benchmark::State& state) {
    const pmbench::Processors kept(int(state.range(0)));
    import1000000UndoRedo(state, true);
}
BENCHMARK(BM_Import1000000OnProcessors)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("processors")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A fixture CSV of `rows` "Bar3" rows, 170 to a universe, each named.
QString namedRowsCsv(int rows) {
    const QString path = pmbench::environment().dir.filePath(QStringLiteral("merge%1.csv").arg(rows));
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
    return path;
}

// The CSV of `rows` rows imported with fixture option `option` into a
// context of as many "Bar3" fixtures at the same addresses, through the
// import window; `expected` is what its summary must say.
void importIntoPopulated(benchmark::State& state, int option, const QString& expected) {
    const int rows = int(state.range(0));
    const QString path = namedRowsCsv(rows);
    const QVariantMap doc = pmtest::bar3Document(1, rows);
    for (auto _ : state) {
        state.PauseTiming();
        PmImportWindow* import = nullptr;
        auto ui = editorImporting(path, true, import, doc, option);
        if (!ui) return state.SkipWithError("no display");
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        timedImport(state, *import, meter, "");
        if (!import->statusText().contains(expected)) state.SkipWithError("not imported");
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
    }
}

void BM_ImportMergeByAddressWindow(benchmark::State& state) {
    importIntoPopulated(state, 1, QStringLiteral("merged %1 fixtures").arg(state.range(0)));
}
BENCHMARK(BM_ImportMergeByAddressWindow)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same rows added ("Add all") to the context that holds them already:
// every fixture, old and new, in conflict.
void BM_ImportIntoPopulated(benchmark::State& state) {
    importIntoPopulated(state, 0, QStringLiteral("added %1 fixtures").arg(state.range(0)));
}
BENCHMARK(BM_ImportIntoPopulated)
    ->Arg(195000)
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
        meter.stop();
        meter.report(state);
        state.counters["totalMs"] = total;
        state.counters["peakMB"] = pmbench::peakMegabytes();
        const size_t fixtures = ui->model().mergedFixList().size();
        state.counters["fixtures"] = double(fixtures);
        state.PauseTiming();
        ui.reset();
        state.ResumeTiming();
        if (fixtures != 500000) state.SkipWithError("not the whole document");
    }
}
BENCHMARK(BM_Open500000)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"canvas", "busy"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// `n` copies of one context without fixtures, each with the unique id 0: a
// document made by copying one context over and over.
QString repeatedContexts(int n) {
    const QString path = pmbench::environment().dir.filePath(QStringLiteral("contexts%1.pmap").arg(n));
    if (!QFile::exists(path)) {
        const QVariantList contexts(n, pmtest::context(qint64(0), {}));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::document(contexts), false));
    }
    return path;
}

QString bar3File(int contexts, int perContext) {
    const QString path =
        pmbench::environment().dir.filePath(QStringLiteral("bar3_%1x%2.pmap").arg(contexts).arg(perContext));
    if (!QFile::exists(path)) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::bar3Document(contexts, perContext), true));
    }
    return path;
}

// A shown editor without its canvas that starts with no document, whatever
// the benchmark before it opened last.
std::unique_ptr<PixelMapUI> emptyEditor() {
    pmbench::environment();
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    return pmbench::shownEditor(false);
}

// Opens `path` in the background and waits until it was adopted; false when
// it was not within ten minutes.
bool openAndWait(PixelMapUI& ui, const QString& path) {
    bool done = false, opened = false;
    ui.fileCommands().openPixelMapInBackground(path, {}, [&](bool ok) {
        done = true;
        opened = ok;
    });
    return waitFor([&] { return done; }) && opened;
}

// File > Open of a document of `n` contexts (one context repeated, so every
// id after the first is repaired) into an editor holding a small document,
// until its repairs alert has been up for two seconds.
void BM_OpenContexts(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString path = repeatedContexts(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = emptyEditor();
        if (!ui) return state.SkipWithError("no display");
        settle(500);
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        meter.start();
        if (!openAndWait(*ui, path)) state.SkipWithError("not opened");
        const double total = double(meter.elapsed());
        settle(2000);
        meter.stop();
        meter.report(state);
        state.counters["totalMs"] = total;
        state.counters["contexts"] = double(ui->model().contextList().size());
        state.counters["alerts"] = pmbench::closeAlerts();
        state.PauseTiming();
        ui.reset();
        settle(200);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenContexts)->Arg(10000)->Arg(100000)->ArgName("contexts")->Iterations(1)->Unit(benchmark::kMillisecond);

// The small document of 5,000 fixtures opened, then `large`, then the small
// one again: the main thread's longest stretch from that last open until
// three seconds after, the resident memory then, and with the small document
// before the large one came. `afterLarge` runs once the large one is open.
template <typename AfterLarge>
void replaceLarge(benchmark::State& state, const QString& large, AfterLarge afterLarge) {
    const QString small = bar3File(1, 5000);
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = emptyEditor();
        if (!ui) return state.SkipWithError("no display");
        if (!openAndWait(*ui, small)) state.SkipWithError("small not opened");
        settle(3000);
        const double before = pmbench::residentMegabytes();
        if (!openAndWait(*ui, large)) state.SkipWithError("large not opened");
        settle(1000);
        afterLarge();
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        meter.start();
        if (!openAndWait(*ui, small)) state.SkipWithError("not replaced");
        const double total = double(meter.elapsed());
        settle(3000);
        meter.stop();
        meter.report(state);
        state.counters["totalMs"] = total;
        state.counters["rssBeforeMB"] = before;
        state.counters["rssAfterMB"] = pmbench::residentMegabytes();
        state.counters["fixtures"] = double(ui->model().mergedFixList().size());
        if (ui->model().mergedFixList().size() != 5000) state.SkipWithError("not the small document");
        state.PauseTiming();
        ui.reset();
        settle(200);
        state.ResumeTiming();
    }
}

// A document of `n` contexts of one fixture each replaced by File > Open of
// one of 5,000 fixtures.
void BM_ReplaceContexts(benchmark::State& state) {
    replaceLarge(state, bar3File(int(state.range(0)), 1), [] { pmbench::closeAlerts(); });
}
BENCHMARK(BM_ReplaceContexts)->Arg(10000)->Arg(100000)->ArgName("contexts")->Iterations(1)->Unit(benchmark::kMillisecond);

// 500,000 fixtures in 10 contexts replaced by 5,000 fixtures.
void BM_Replace500000(benchmark::State& state) {
    replaceLarge(state, bar3File(10, 50000),
                 [&] { state.counters["rssLargeMB"] = pmbench::residentMegabytes(); });
}
BENCHMARK(BM_Replace500000)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Contexts of one fixture each

// `n` copies of one context of one fixture, each with the unique id 0 and
// the fixture at the same address: every id after the first is repaired and
// every fixture conflicts with all the others.
QString repeatedFixtureContexts(int n) {
    const QString path =
        pmbench::environment().dir.filePath(QStringLiteral("fixturecontexts%1.pmap").arg(n));
    if (!QFile::exists(path)) {
        const QVariantList contexts(n, pmtest::context(qint64(0), {pmtest::fixture("Bar3", 1, 1)}));
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::document(contexts), false));
    }
    return path;
}

// An editor holding the 5,000-fixture document opens `n` copies of a
// one-fixture context ("open", until its repairs alert is up), the alert is
// closed ("alert") and the small document is opened again ("replace"): each
// step's longest block, and the resident memory with the small document
// before, after the replacement and after a second open and replacement.
void BM_FixtureContexts(benchmark::State& state) {
    const int n = int(state.range(0));
    const QString path = repeatedFixtureContexts(n);
    const QString small = bar3File(1, 5000);
    const auto alertUp = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
        return false;
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Shown with its canvas: the canvas keeps records of every context.
        UserDefaults::standard().remove(kPixMapPatchFileKey);
        auto ui = pmbench::shownEditor(true);
        if (!ui) return state.SkipWithError("no display");
        if (!openAndWait(*ui, small)) state.SkipWithError("small not opened");
        settle(3000);
        const double before = pmbench::residentMegabytes();
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        bool done = false, opened = false;
        timedStep(
            state, meter, "open",
            [&] {
                ui->fileCommands().openPixelMapInBackground(path, {}, [&](bool ok) {
                    done = true;
                    opened = ok;
                });
            },
            [&] { return done && alertUp(); }, "not opened");
        if (!opened || ui->model().contextList().size() != size_t(n))
            state.SkipWithError("not the whole document");
        timedStep(
            state, meter, "alert", [] { pmbench::closeAlerts(); }, [&] { return !alertUp(); },
            "alert not closed");
        timedStep(
            state, meter, "replace",
            [&] {
                done = opened = false;
                ui->fileCommands().openPixelMapInBackground(small, {}, [&](bool ok) {
                    done = true;
                    opened = ok;
                });
            },
            [&] { return done; }, "not replaced");
        settle(1000);
        state.counters["rssBeforeMB"] = before;
        state.counters["rssAfterMB"] = pmbench::residentMegabytes();
        if (ui->model().mergedFixList().size() != 5000)
            state.SkipWithError("not the small document");
        state.PauseTiming();
        if (!openAndWait(*ui, path)) state.SkipWithError("not opened again");
        pmbench::closeAlerts();
        if (!openAndWait(*ui, small)) state.SkipWithError("not replaced again");
        settle(3000);
        state.counters["rssAgainMB"] = pmbench::residentMegabytes();
        ui.reset();
        settle(200);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FixtureContexts)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("contexts")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// --- Undo and Redo of a million-row import: typed quickly, and the memory
// an undone or dropped step leaves.


constexpr size_t kMapFixtures = 5000;
constexpr size_t kImportedMap = kMapFixtures + 1000000;

// A shown editor with its canvas on a map of 5,000 fixtures into which the
// million rows were imported; null, with the benchmark skipped, otherwise.
// `mapMB`, when given, gets the resident memory with the map alone.
std::unique_ptr<PixelMapUI> importedIntoMap(benchmark::State& state, double* mapMB = nullptr) {
    PmImportWindow* import = nullptr;
    auto ui = editorImporting(millionRows(), true, import, pmtest::bar3Document(1, int(kMapFixtures)));
    if (!ui) {
        state.SkipWithError("no display");
        return nullptr;
    }
    if (mapMB) {
        settle(2500);
        *mapMB = pmbench::residentMegabytes();
    }
    import->execute();
    if (!waitFor([&] { return import->statusText().contains("Summary"); }) ||
        ui->model().mergedFixList().size() != kImportedMap) {
        state.SkipWithError("not imported");
        return nullptr;
    }
    settle(1000);
    return ui;
}

// Until no restore is built and none waits; false after ten minutes.
bool stepsSettled(PixelMapModel& model) {
    return waitFor([&] { return !model.isRestoring() && model.queuedSteps() == 0; });
}

// The peak resident memory counted from here on (the kernel's high-water
// mark set back to what is resident now).
void restartPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// After the import and its Undo, Redo, Undo and Redo pressed within one
// pass of the event loop, as typed within a second: every step runs, so the
// import stands at the end ("fixtures" against "expected"). The longest
// block and the time are from the first Redo until all have run.
void BM_QuickUndoRedo(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = importedIntoMap(state);
        if (!ui) return;
        PixelMapModel& model = ui->model();
        model.undo();
        if (!stepsSettled(model) || model.mergedFixList().size() != kMapFixtures)
            return state.SkipWithError("not undone");
        settle(1000);
        state.ResumeTiming();
        pmbench::BlockMeter meter;
        timedStep(
            state, meter, "",
            [&] {
                model.redo();
                model.undo();
                model.redo();
            },
            [&] { return !model.isRestoring() && model.queuedSteps() == 0; }, "steps never ended");
        state.counters["fixtures"] = double(model.mergedFixList().size());
        state.counters["expected"] = double(kImportedMap);
        state.PauseTiming();
        ui.reset();
        settle(200);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QuickUndoRedo)->Iterations(1)->Unit(benchmark::kMillisecond);

// The resident memory (MB) of the 5,000-fixture map before the import
// ("rssMapMB"); the peak over Undo, Redo and Undo of the import and what
// stays once Undo is back at the map, its Redo kept ("peakUndoRedoMB",
// "rssUndoneMB"); once an edit dropped that Redo ("rssDroppedMB", with the
// longest block of that edit); and once a 20-fixture document replaced it
// all ("rssReplacedMB"). Each read three seconds after its step.
void BM_UndoneImportMemory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        double mapMB = 0;
        auto ui = importedIntoMap(state, &mapMB);
        if (!ui) return;
        PixelMapModel& model = ui->model();
        state.counters["rssMapMB"] = mapMB;
        state.ResumeTiming();
        restartPeak();
        model.undo();
        if (!stepsSettled(model) || model.mergedFixList().size() != kMapFixtures)
            return state.SkipWithError("not undone");
        model.redo();
        if (!stepsSettled(model) || model.mergedFixList().size() != kImportedMap)
            return state.SkipWithError("not redone");
        model.undo();
        if (!stepsSettled(model) || model.mergedFixList().size() != kMapFixtures)
            return state.SkipWithError("not undone");
        settle(3000);
        state.counters["peakUndoRedoMB"] = pmbench::peakMegabytes();
        state.counters["rssUndoneMB"] = pmbench::residentMegabytes();

        pmbench::BlockMeter meter;
        meter.start();
        model.markUndo();
        model.contextList()[0]->fixtures()[0]->setMAddress(400);
        model.updateAllPixelMapData();
        model.addUndo("Edit Fixture(s) Addressing");
        settle(3000);
        meter.stop();
        meter.report(state, "drop");
        if (model.undoManager().canRedo()) return state.SkipWithError("redo kept");
        state.counters["rssDroppedMB"] = pmbench::residentMegabytes();

        if (!openAndWait(*ui, bar3File(1, 20))) return state.SkipWithError("not replaced");
        settle(3000);
        state.counters["rssReplacedMB"] = pmbench::residentMegabytes();
        state.PauseTiming();
        ui.reset();
        settle(200);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoneImportMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The heap settings the program runs with: what memory a replaced document
// leaves behind depends on them.
KELO_BENCH_MAIN_WITH_APP_AFTER(pmbench::chooseDisplay(); ProcessHeap::configure())
