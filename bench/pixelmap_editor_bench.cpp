// Pixel map editor: the patch list's selection of rows that lie scattered
// among unselected ones, as after an import of a context's fixtures into
// another context (each new fixture sorts beside the one it copies), at
// 20,000 and 250,000 rows in a list twice that size, drawn on the display;
// and that import itself at 250,000 rows, through the import window, with
// the longest time the main thread does not answer once its progress window
// has closed.
#include "BenchMain.h"
#include "PixelMapBench.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// `count` fixtures in context 1 and the same fixtures again in context 2:
// sorted by patch, the two contexts' rows alternate.
QVariantMap twinContexts(int count) {
    QVariantList fixtures;
    for (int n = 0; n < count; ++n)
        fixtures.append(pmtest::fixture(QStringLiteral("Strip"), n / 10, 1 + 48 * (n % 10),
                                        "Art-Net", n % 300 * 18.0, n / 300 * 10.0));
    return pmtest::document(
        {pmtest::context(qint64(1), fixtures), pmtest::context(qint64(2), fixtures)},
        {pmtest::profile(QStringLiteral("Strip"), 16)});
}

// A shown editor holding `doc`, with context `context` selected.
std::unique_ptr<PixelMapUI> editorWith(const QVariantMap& doc, int context) {
    auto ui = pmbench::shownEditor();
    if (!ui) return nullptr;
    PixelMapModel& model = ui->model();
    model.loadStockProfiles();
    model.loadFixtureProfiles(doc, false, false);
    model.loadPixelMapData(&doc);
    model.updateAllPixelMapData();
    ui->selectContextNum(context, true);
    return ui;
}

// Context 2's fixtures become the selection and the patch list follows it
// and is drawn; between runs nothing is selected.
void BM_SelectScatteredRows(benchmark::State& state) {
    pmbench::environment();
    const int count = int(state.range(0));
    const QVariantMap doc = twinContexts(count);
    auto ui = editorWith(doc, 2);
    if (!ui) return state.SkipWithError("no display");
    PixelMapModel& model = ui->model();
    ui->tables()->reloadAll();
    QApplication::processEvents();
    QTableView* view = ui->tables()->patchListView();
    std::vector<PmFixture*> second;
    for (PmFixture* f : model.fixList())
        if (f->mContext_unique_id() == 2) second.push_back(f);
    const auto select = [&](bool on) {
        for (PmFixture* f : second) f->setMSelected(on);
        ui->tables()->updateTableSelection();
        view->viewport()->repaint();
    };
    // The window's first drawing (the map's too) is done before the clock runs.
    select(true);
    select(false);
    for (auto _ : state) {
        select(true);
        state.PauseTiming();
        select(false);
        state.ResumeTiming();
    }
    state.counters["rows"] = count;
    state.counters["per_row"] = benchmark::Counter(
        double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Several seconds each, so that the largest is the mean of several runs.
BENCHMARK(BM_SelectScatteredRows)
    ->Arg(20000)
    ->Arg(250000)
    ->ArgName("rows")
    ->MinTime(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The longest stretch the main thread did not answer a 10 ms timer, from
// start() on.
class BlockMeter {
public:
    BlockMeter() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            if (counting_) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    void start() {
        counting_ = true;
        last_ = clock_.elapsed();
    }
    qint64 longest() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    bool counting_ = false;
};

// A map of 250,000 fixtures in context 1, its fixtures exported to CSV and
// added to a new context 3 through the program's own import: the parse runs
// under the progress window, then the longest main-thread block until the
// editor has settled.
void BM_ImportIntoPopulatedMap(benchmark::State& state) {
    pmbench::Environment& env = pmbench::environment();
    const int count = int(state.range(0));
    QVariantList fixtures;
    for (int n = 0; n < count; ++n)
        fixtures.append(pmtest::fixture(QStringLiteral("Strip"), n / 10, 1 + 48 * (n % 10),
                                        "Art-Net", n % 300 * 18.0, n / 300 * 10.0));
    const QVariantMap doc =
        pmtest::document({pmtest::context(qint64(1), fixtures), pmtest::context(qint64(2), {})},
                         {pmtest::profile(QStringLiteral("Strip"), 16)});
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = editorWith(doc, 1);
        if (!ui) return state.SkipWithError("no display");
        PixelMapModel& model = ui->model();
        QString status;
        const QByteArray csv = PmCsvExportImport::exportText(*model.contextList().front(), status);
        const QString path = env.dir.filePath("context1.csv");
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(csv);
        }
        ui->selectContextNum(2, true);
        PmImportWindow* import = ui->bulkTools().importWindow();
        import->showWindow();
        import->findChild<QRadioButton*>("importFixtureRadio")->click();
        import->findChild<QRadioButton*>("importFixtureOption0")->click();
        import->findChild<QLineEdit*>("importFile")->setText(path);
        // The map as opened is drawn before the clock runs.
        const int drawn = ui->pixelMapView()->rebuildCount();
        QElapsedTimer first;
        first.start();
        while (ui->pixelMapView()->rebuildCount() == drawn && first.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        // Counted from the click on: the parse runs off the main thread.
        BlockMeter meter;
        meter.start();
        ui->pixelMapView()->resetLongestFrame();
        import->execute();
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 600000 && !import->statusText().contains("Summary"))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The canvas's arrays of the new fixtures are built off the main
        // thread and swapped in: counted until a frame has drawn them.
        pmbench::waitForFixtures(*ui->pixelMapView(), 120000);
        state.counters["drawn_after_click_ms"] = double(total.elapsed());
        // What the canvas's own steps cost the main thread: its longest
        // frame, and the box of the imported (selected) fixtures.
        state.counters["longest_frame_ms"] = ui->pixelMapView()->longestFrameMs();
        QElapsedTimer box;
        box.start();
        benchmark::DoNotOptimize(ui->pixelMapView()->getSelectionBoundingBox());
        state.counters["selection_box_ms"] = double(box.nsecsElapsed()) / 1e6;
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        state.counters["longest_block_ms"] = double(meter.longest());
        state.counters["fixtures"] = double(model.mergedFixList().size());
        ui.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportIntoPopulatedMap)
    ->Arg(250000)
    ->ArgName("rows")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_ON_DISPLAY()
