// Pixel map profiles: generating a pixel array of 2,048 channels and checking
// it (compact entries, and the profile's pixel dictionaries); renaming a profile that 5,000 fixtures use
// (references, fixture names, rebuilt fixtures, the undo step and refresh).
// Runs with the program's own heap thresholds (ProcessHeap), set first in
// main as the program's main sets them.
#include "BenchFaults.h"
#include "BenchMain.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapProfiles.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmProfileCheck.h"
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

PmPixelArray::Request panel2048() {
    PmPixelArray::Request r;
    r.width = 64;
    r.height = 32;
    r.pixPerRow = 64;
    r.pixPerColumn = 32;
    r.type = 2;  // one channel each: 2,048 channels
    r.sequence = 1;
    return r;
}

// The generator's and the check's own work, on compact pixel entries.
void BM_GenerateAndCheck2048(benchmark::State& state) {
    for (auto _ : state) {
        PmPixelArray::Request r = panel2048();
        if (!PmPixelArray::generateErrors(r).isEmpty()) state.SkipWithError("refused");
        const std::vector<PmPixelArray::Pixel> pixels = PmPixelArray::generatePixels(r);
        const PmProfileCheck::Result result = PmProfileCheck::check(pixels, 64, 32, 2048);
        if (!result.clean()) state.SkipWithError(qPrintable(result.alertText().left(200)));
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["channels"] = 2048;
}
BENCHMARK(BM_GenerateAndCheck2048)->Unit(benchmark::kMicrosecond);

// The editor's whole path: the generate button builds the 2,048 pixel
// dictionaries into the edited profile (the table, the grid, the check and
// the stored profile all read them), the check runs on that profile before
// it is handed back, and the dictionaries are freed again (as the previous
// array is when the operator generates anew).
void BM_GenerateDictsAndCheck2048(benchmark::State& state) {
    for (auto _ : state) {
        PmPixelArray::Request r = panel2048();
        if (!PmPixelArray::generateErrors(r).isEmpty()) state.SkipWithError("refused");
        QVariantMap profile{{"profile_name", "Panel"}, {"fix_cnt", qint64(2048)}, {"fix_width", qint64(64)},
                            {"fix_height", qint64(32)}, {"pixels", PmPixelArray::generate(r)}};
        const PmProfileCheck::Result result = PmProfileCheck::check(profile);
        if (!result.clean()) state.SkipWithError(qPrintable(result.alertText().left(200)));
        benchmark::DoNotOptimize(profile);
    }
    state.counters["channels"] = 2048;
}
BENCHMARK(BM_GenerateDictsAndCheck2048)->Unit(benchmark::kMicrosecond);

// Renames in a row, as an operator makes them: each is an undo step the
// next ones keep. The slowest rename and the resident memory each left
// behind are reported.
void BM_RenameProfileUsedBy(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    QVariantList fixtures;
    for (int n = 0; n < count; ++n) {
        QVariantMap f = pmtest::fixture("Strip", QString::number(n / 10), 1 + 48 * (n % 10), "Art-Net",
                                        n % 100 * 4.0, n / 100 * 2.0);
        f["fix_name"] = QStringLiteral("Strip %1").arg(n);
        fixtures.append(f);
    }
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(0), fixtures)}, {pmtest::profile("Strip", 16)});
    PixelMapModel model;
    model.loadFixtureProfiles(doc, false, false);
    model.loadPixelMapData(&doc);
    QString name = "Strip";
    double slowest = 0;
    const long residentBefore = benchResidentBytes();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QVariantMap profile = model.findFixtureProfile(name);
        const QString next = name == "Strip" ? QStringLiteral("Band") : QStringLiteral("Strip");
        profile["profile_name"] = next;
        const auto result = PixelMapProfiles::updateProfile(model, profile, name);
        if (result.fixtures != count) state.SkipWithError("fixtures not renamed");
        name = next;
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["resident_per_rename_MB"] =
        double(benchResidentBytes() - residentBefore) / double(1 << 20) / double(state.iterations());
}
BENCHMARK(BM_RenameProfileUsedBy)->Arg(5000)->ArgName("fixtures")->Iterations(40)->Unit(benchmark::kMillisecond);
// The first rename in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_RenameProfileUsedBy)->Arg(5000)->ArgName("fixtures")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace


KELO_BENCH_MAIN_WITH_APP_AFTER(ProcessHeap::configure())
