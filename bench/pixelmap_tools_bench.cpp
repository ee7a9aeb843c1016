// Pixel map bulk tools: a CSV import of 10,000 rows merged by address into a
// context of 10,000 fixtures, the whole import (snapshot, rows, refresh, undo
// step) timed, and the same rows added to an empty context; re-addressing
// 5,000 fixtures (copies, auto-renumber with conflict counts, write-back);
// a destinations CSV of 100,000 rows added to a list that already has some,
// each row checked against every destination of its protocol.
#include "BenchFaults.h"
#include "BenchMain.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/tools/PmArtnetRenumber.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "platform/ProcessHeap.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFixtures = 10000;

// 48 channels each: ten fixtures per universe.
QVariantMap document(bool withFixtures, int count = kFixtures) {
    QVariantList fixtures;
    for (int n = 0; withFixtures && n < count; ++n)
        fixtures.append(pmtest::fixture("Strip", QString::number(n / 10), 1 + 48 * (n % 10), "Art-Net",
                                        n % 100 * 4.0, n / 100 * 2.0));
    return pmtest::document({pmtest::context(qint64(0), fixtures)}, {pmtest::profile("Strip", 16)});
}

QByteArray rows(int count = kFixtures) {
    QByteArray text = PmCsvExportImport::requiredImportHeader().toUtf8() + ",fix_name\n";
    // In reverse, so that a search in order would walk far for each row.
    for (int n = count - 1; n >= 0; --n)
        text += QStringLiteral("Strip,%1,%2,%3,%4,row %5\n")
                    .arg(n / 10).arg(1 + 48 * (n % 10)).arg(n % 100 * 4 + 1).arg(n / 100 * 2).arg(n)
                    .toUtf8();
    return text;
}

void runImport(benchmark::State& state, bool withFixtures, int option, const QString& expect,
               int count = kFixtures) {
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    const QVariantMap doc = document(withFixtures, count);
    const QByteArray text = rows(count);
    PixelMapModel model;
    model.loadFixtureProfiles(doc, false, true);
    long faults = 0;
    double kernel = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.clearUndoBuffer();
        model.loadPixelMapData(&doc);
        model.selectContextNum(1);
        PmCsvExportImport csv(model);
        csv.setImportFixtureOptions(option);
        state.ResumeTiming();
        const long before = benchPageFaults();
        const double kernelBefore = benchSystemMicros();
        const QString status = csv.importData(text, 16);
        kernel += benchSystemMicros() - kernelBefore;
        faults += benchPageFaults() - before;
        if (!status.contains(expect)) state.SkipWithError(qPrintable(status.left(300)));
    }
    state.counters["rows"] = count;
    state.counters["per_row"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    state.counters["kernel_us_per_row"] = benchmark::Counter(kernel / count, benchmark::Counter::kAvgIterations);
}

void BM_ImportMergeByAddress10000(benchmark::State& state) {
    runImport(state, true, PmCsvExportImport::MergeByAddress, "merged 10000 fixtures");
}
BENCHMARK(BM_ImportMergeByAddress10000)->Unit(benchmark::kMillisecond);
// The first import in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_ImportMergeByAddress10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The cost per row must not grow with the file: n rows merged into n fixtures.
// Two seconds each, so that the largest is the mean of several imports and
// not of the two that half a second allows.
void BM_ImportMergeByAddressRows(benchmark::State& state) {
    const int count = int(state.range(0));
    runImport(state, true, PmCsvExportImport::MergeByAddress, QStringLiteral("merged %1 fixtures").arg(count), count);
}
BENCHMARK(BM_ImportMergeByAddressRows)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->ArgName("rows")
    ->MinTime(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_ImportAdd10000(benchmark::State& state) {
    runImport(state, false, PmCsvExportImport::AddAll, "added 10000 fixtures");
}
BENCHMARK(BM_ImportAdd10000)->Unit(benchmark::kMillisecond);

void BM_Readdress5000(benchmark::State& state) {
    const QVariantList profiles{pmtest::profile("Strip", 16)};
    std::vector<std::unique_ptr<PmFixture>> owned;
    std::vector<PmFixture*> fixtures;
    for (int n = 0; n < 5000; ++n) {
        owned.push_back(std::make_unique<PmFixture>(
            pmtest::fixture("Strip", QString::number(n / 10), 1 + 48 * (n % 10)), profiles, 1));
        owned.back()->setMSelected(true);
        fixtures.push_back(owned.back().get());
    }
    for (auto _ : state) {
        PmArtnetRenumber dialog(fixtures, profiles, PmArtnetRenumber::Dmx);
        dialog.fromUniv = 1 + int(state.iterations() % 2);
        dialog.fromAddr = 500;
        dialog.autoRenumber(0);
        dialog.saveChanges(true);
    }
}
BENCHMARK(BM_Readdress5000)->Unit(benchmark::kMillisecond);

// KiNET DMX devices take any number, so every row is a valid destination;
// the first 1,000 are already in the document and come back as duplicates.
void BM_ImportDestinations100000(benchmark::State& state) {
    constexpr int kRows = 100000, kKnown = 1000;
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    const QVariantMap doc = document(false);
    QByteArray known = PmCsvExportImport::destinationsHeader().toUtf8() + '\n';
    QByteArray text = known;
    for (int n = 0; n < kRows; ++n) {
        const QByteArray row = "KiNET_DMXOUT," + QByteArray::number(n + 1) + ",10.0." +
                               QByteArray::number(n / 250 % 250) + '.' + QByteArray::number(n % 250 + 1) + '\n';
        if (n < kKnown) known += row;
        text += row;
    }
    PixelMapModel model;
    model.loadFixtureProfiles(doc, false, true);
    for (auto _ : state) {
        state.PauseTiming();
        model.clearUndoBuffer();
        model.loadPixelMapData(&doc);
        PmCsvExportImport csv(model);
        csv.importDestinationsData(known);
        state.ResumeTiming();
        const QString status = csv.importDestinationsData(text);
        if (!status.contains(QStringLiteral("added %1 destinations\ndiscarded %2").arg(kRows - kKnown).arg(kKnown)))
            state.SkipWithError(qPrintable(status.right(300)));
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_ImportDestinations100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_WITH_APP_AFTER(ProcessHeap::configure())
