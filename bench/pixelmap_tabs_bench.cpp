// Pixel map editor's context tabs: opening a document of 1,000, 10,000 and
// 100,000 empty contexts in a shown editor through the editor's own open
// path (longest time the main thread does not answer until the document is
// adopted, and with its first frame; peak memory), and rebuilding the tabs
// of such a document alone, and a tab bar alone given that many tabs (its
// heap per tab). Peak memory is the process's: run one size per
// process (--benchmark_filter=.../10000) for a figure of that size alone.
#include "BenchMain.h"
#include "PixelMapBench.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmFileCommands.h"
#include "platform/UserDefaults.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

namespace {

QVariantMap contextsDocument(int count) {
    QVariantList contexts;
    contexts.reserve(count);
    for (int c = 0; c < count; ++c) contexts.append(pmtest::context(qint64(c + 1), {}));
    return pmtest::document(contexts);
}

QString contextsFile(int count) {
    const QString path = pmbench::environment().dir.filePath(QStringLiteral("%1contexts.pmap").arg(count));
    if (!QFile::exists(path)) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(contextsDocument(count), true));
    }
    return path;
}

void BM_OpenContexts(benchmark::State& state) {
    const QString path = contextsFile(int(state.range(0)));
    double untilAdopted = 0, withFrame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto ui = pmbench::launchedEditor();
        if (!ui) return state.SkipWithError("no GL canvas (run on a display)");
        pmbench::BlockMeter meter(1);
        state.ResumeTiming();
        meter.start();
        const pmbench::OpenFigures opened = pmbench::openUntilFirstFrame(*ui, path, meter, 600000);
        untilAdopted = opened.untilAdoptedMs;
        withFrame = double(meter.stop());
        state.PauseTiming();
        if (!opened.adopted) state.SkipWithError("not opened");
        state.counters["contexts"] = double(ui->model().contextList().size());
        ui.reset();
        state.ResumeTiming();
    }
    state.counters["untilAdoptedMs"] = untilAdopted;
    state.counters["withFirstFrameMs"] = withFrame;
    state.counters["peakMB"] = pmbench::peakMegabytes();
}
BENCHMARK(BM_OpenContexts)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The tabs alone, built again for a document already loaded: what every
// rebuild (an open, an undo, a context added or removed) spends on them.
void BM_ContextTabs(benchmark::State& state) {
    pmbench::environment();
    auto ui = pmbench::launchedEditor();
    if (!ui) return state.SkipWithError("no GL canvas (run on a display)");
    // Without the canvas: its frames of many contexts are its own matter.
    ui->pixelMapView()->glWidget()->hide();
    const QVariantMap doc = contextsDocument(int(state.range(0)));
    ui->model().loadPixelMapData(&doc);
    const double before = pmbench::peakMegabytes();
    for (auto _ : state) {
        ui->updateContextTabs();
        QApplication::processEvents();
    }
    state.counters["peakMB"] = pmbench::peakMegabytes();
    state.counters["addedMB"] = pmbench::peakMegabytes() - before;
}
BENCHMARK(BM_ContextTabs)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A bar alone given many tabs at once, as the editor's rebuild does: the
// time to set them and lay the bar out, and the heap it holds per tab.
void BM_TabBarOfManyTabs(benchmark::State& state) {
    const int count = int(state.range(0));
    double perTab = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const size_t before = mallinfo2().uordblks;
        auto tabView = std::make_unique<TbTabView>();
        auto bar = std::make_unique<TbTabBarControl>();
        bar->resize(1200, 22);
        bar->setTabView(tabView.get());
        tabView->setDelegate(bar.get());
        applyPageBarSettings(*bar);
        std::vector<std::shared_ptr<TbTabViewItem>> items;
        items.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            items.push_back(std::make_shared<TbTabViewItem>(i + 1, QString::number(i + 1)));
        state.ResumeTiming();
        tabView->setTabViewItems(items);
        bar->update();
        state.PauseTiming();
        items.clear();
        perTab = double(mallinfo2().uordblks - before) / count;
        bar.reset();
        tabView.reset();
        state.ResumeTiming();
    }
    state.counters["heapBytesPerTab"] = perTab;
}
BENCHMARK(BM_TabBarOfManyTabs)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

KELO_BENCH_MAIN_ON_DISPLAY()
