// Pixel map: a large document of 5,000 fixtures with 16-pixel profiles in 20
// contexts, loaded from its bytes, saved plain and compressed, refreshed, and
// undone by snapshots.
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmTestingPayload.h"
#include "platform/ProcessHeap.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kContexts = 20;
constexpr int kFixtures = 5000;
constexpr int kPixelsPerProfile = 16;
constexpr int kProfiles = 8;

QVariantMap largeDocument(int fixtureCount = kFixtures) {
    QVariantList profiles;
    for (int p = 0; p < kProfiles; ++p)
        profiles.append(pmtest::profile(QStringLiteral("Strip %1").arg(p), kPixelsPerProfile));
    QVariantList contexts;
    int n = 0;
    for (int c = 0; c < kContexts; ++c) {
        QVariantList fixtures;
        for (int f = 0; f < fixtureCount / kContexts; ++f, ++n) {
            // 48 channels each: ten per universe.
            QVariantMap fixture = pmtest::fixture(QStringLiteral("Strip %1").arg(n % kProfiles),
                                                  QString::number(n / 10), 1 + 48 * (n % 10), "Art-Net",
                                                  f % 50 * 4.0, f / 50 * 2.0);
            fixture.insert("fix_name", QStringLiteral("Fixture %1").arg(n));
            fixtures.append(fixture);
        }
        contexts.append(pmtest::context(qint64(c), fixtures));
    }
    return pmtest::document(contexts, profiles);
}

struct Environment {
    Environment() {
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        document = largeDocument();
        plain = *pmapDataWithDictionary(document, false);
    }
    QTemporaryDir dir;
    QVariantMap document;
    QByteArray plain;
};

Environment& environment() {
    static Environment env;
    return env;
}

// A model with the large document open from a file; another size of it
// when `fixtures` is given.
std::unique_ptr<PixelMapModel> openModel(const QString& name, int fixtures = kFixtures) {
    Environment& env = environment();
    const QString path = env.dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(fixtures == kFixtures ? env.plain : *pmapDataWithDictionary(largeDocument(fixtures), false));
    file.close();
    auto model = std::make_unique<PixelMapModel>();
    if (!model->openPixelMap(path).isEmpty()) return nullptr;
    return model;
}

void BM_LoadFromBytes(benchmark::State& state) {
    Environment& env = environment();
    PixelMapModel model;
    model.loadStockProfiles();
    model.loadFixtureProfiles(env.document, false, false);
    for (auto _ : state) {
        const std::optional<QVariantMap> dict = dictionaryWithPmapData(env.plain);
        const QString error = model.loadPixelMapData(&*dict);
        if (!error.isEmpty()) state.SkipWithError(qPrintable(error));
    }
    state.counters["bytes"] = double(env.plain.size());
}
BENCHMARK(BM_LoadFromBytes)->Unit(benchmark::kMillisecond);
// The first load in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_LoadFromBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The two halves of a load: the property list, then the model.
void BM_ParseBytes(benchmark::State& state) {
    Environment& env = environment();
    for (auto _ : state) benchmark::DoNotOptimize(dictionaryWithPmapData(env.plain));
}
BENCHMARK(BM_ParseBytes)->Unit(benchmark::kMillisecond);

void BM_LoadDictionary(benchmark::State& state) {
    Environment& env = environment();
    PixelMapModel model;
    model.loadStockProfiles();
    model.loadFixtureProfiles(env.document, false, false);
    for (auto _ : state) model.loadPixelMapData(&env.document);
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

// Opening a document of 100,000 fixtures (10 contexts): arg 0 the whole open
// on the calling thread, as a synchronous open runs it; arg 1 only what a
// background open leaves the main thread (the read and the adoption of the
// built document; the parse and build run on a worker and are not counted).
void BM_Open100000MainThread(benchmark::State& state) {
    static const QString path = [] {
        const QString file = environment().dir.filePath("open100000.pmap");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(*pmapDataWithDictionary(pmtest::bar3Document(10, 10000), true));
        return file;
    }();
    const bool background = state.range(0) != 0;
    PixelMapModel model;
    for (auto _ : state) {
        if (!background) {
            if (!model.openPixelMap(path).isEmpty()) state.SkipWithError("cannot open");
            continue;
        }
        bool notFound = false, canceled = false;
        QString error;
        const std::optional<QByteArray> data = model.readPixelMap(path, &notFound, &canceled, &error);
        state.PauseTiming();
        std::unique_ptr<PmDocumentBuild> build = data ? PmDocumentBuild::fromFileData(*data, &error) : nullptr;
        state.ResumeTiming();
        if (!build) {
            state.SkipWithError("cannot build");
            break;
        }
        model.adoptDocument(path, *build);
    }
    state.counters["fixtures"] = double(model.mergedFixList().size());
}
BENCHMARK(BM_Open100000MainThread)->Arg(0)->Arg(1)->ArgName("background")->Unit(benchmark::kMillisecond);

// A document of 250,000 fixtures in 10 contexts, compressed as a save
// compresses it.
const QByteArray& bytes250000() {
    static const QByteArray bytes = *pmapDataWithDictionary(pmtest::bar3Document(10, 25000), true);
    return bytes;
}

// The background open's work on that document (inflation, parse, checks and
// build), as the progress window sees it: how many times the bar moves and
// the longest wait between two moves (ms).
void BM_Open250000Progress(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double steps = 0, longestGap = 0;
    for (auto _ : state) {
        Clock::time_point last = Clock::now();
        steps = 0;
        longestGap = 0;
        auto build = PmDocumentBuild::fromFileData(bytes250000(), nullptr, [&](double) {
            const Clock::time_point now = Clock::now();
            longestGap =
                std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            ++steps;
            return true;
        });
        if (!build) state.SkipWithError("cannot build");
        longestGap = std::max(
            longestGap, std::chrono::duration<double, std::milli>(Clock::now() - last).count());
        state.PauseTiming();
        build.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
    state.counters["longestGapMs"] = longestGap;
}
BENCHMARK(BM_Open250000Progress)->Unit(benchmark::kMillisecond)->Iterations(2);

// Cancel pressed `arg` ms into that work: the time until the work has
// returned, its partial results freed (ms).
void BM_Open250000CancelLatency(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double latency = 0;
    for (auto _ : state) {
        std::atomic<bool> canceled{false};
        Clock::time_point returned;
        std::thread work([&] {
            PmDocumentBuild::fromFileData(bytes250000(), nullptr,
                                          [&](double) { return !canceled.load(); });
            returned = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        const Clock::time_point pressed = Clock::now();
        canceled = true;
        work.join();
        latency =
            std::max(0.0, std::chrono::duration<double, std::milli>(returned - pressed).count());
    }
    state.counters["latencyMs"] = latency;
}
BENCHMARK(BM_Open250000CancelLatency)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->ArgName("cancelAtMs")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Save(benchmark::State& state) {
    const bool compressed = state.range(0) != 0;
    UserDefaults::standard().setObject(kPixelMapCompress, compressed);
    auto model = openModel(QStringLiteral("save.pmap"));
    if (!model) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        if (!model->pixelMapFile().save()) state.SkipWithError("save failed");
    }
    state.counters["bytes"] = double(QFileInfo(model->pixelMapFile().fileName()).size());
    UserDefaults::standard().setObject(kPixelMapCompress, false);
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1)->ArgName("compressed")->Iterations(1)->Unit(benchmark::kMillisecond);

// A plain save per fixture must not grow with the document: the same
// document at 30,000 and 100,000 fixtures.
void BM_SavePlainFixtures(benchmark::State& state) {
    const int fixtures = int(state.range(0));
    UserDefaults::standard().setObject(kPixelMapCompress, false);
    auto model = openModel(QStringLiteral("save%1.pmap").arg(fixtures), fixtures);
    if (!model) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        if (!model->pixelMapFile().save()) state.SkipWithError("save failed");
    }
    state.counters["per_fixture"] =
        benchmark::Counter(double(fixtures), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = double(QFileInfo(model->pixelMapFile().fileName()).size());
}
// Long enough that the 100,000 case is a mean of many saves, not mostly the
// first one, which finds no memory of an earlier save to write into.
BENCHMARK(BM_SavePlainFixtures)->Arg(30000)->Arg(100000)->ArgName("fixtures")->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// The first save in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_SavePlainFixtures)->Arg(30000)->Arg(100000)->ArgName("fixtures")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The encoding half of a save, without the file.
void BM_Encode(benchmark::State& state) {
    Environment& env = environment();
    size_t bytes = 0;
    for (auto _ : state) bytes = pmapDataWithDictionary(env.document, state.range(0) != 0)->size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond);

void BM_UpdateAllPixelMapData(benchmark::State& state) {
    auto model = openModel(QStringLiteral("update.pmap"));
    for (auto _ : state) model->updateAllPixelMapData();
}
BENCHMARK(BM_UpdateAllPixelMapData)->Unit(benchmark::kMillisecond);

// A click on the canvas tests the selected context's fixtures from the top
// down; the worst case is a point that only the bottom fixture covers.
void BM_HitTest2000Fixtures(benchmark::State& state) {
    const QVariantList profiles{pmtest::profile(QStringLiteral("Strip"), kPixelsPerProfile)};
    QVariantList fixtures;
    for (int f = 0; f < 2000; ++f)
        fixtures.append(pmtest::fixture(QStringLiteral("Strip"), 1, 1, "Art-Net", f % 10 * 17.0,
                                        f / 10 * 1.0));
    QVariantMap dict = pmtest::context(qint64(0), fixtures);
    QVariantMap settings = dict.value("context").toMap();
    settings.insert("context_size", "{170, 200}");
    dict.insert("context", settings);
    PmContext context(dict, profiles);
    context.setPixelSizes(QSizeF(1, 1), 6);
    context.setDrawableContextRect(QRectF(0, 0, 170 * 6, 200 * 6));
    const QPointF point(3, 3);  // the first fixture's first pixel
    const auto& list = context.fixtures();
    for (auto _ : state) {
        PmFixture* hit = nullptr;
        for (auto it = list.rbegin(); it != list.rend() && !hit; ++it)
            if (PmFixtureGeometry::hitTest(**it, point, &context)) hit = it->get();
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HitTest2000Fixtures)->Unit(benchmark::kMicrosecond);

void BM_UndoSnapshot(benchmark::State& state) {
    auto model = openModel(QStringLiteral("snapshot.pmap"));
    for (auto _ : state) benchmark::DoNotOptimize(model->markUndo());
}
BENCHMARK(BM_UndoSnapshot)->Unit(benchmark::kMicrosecond);

void BM_Undo(benchmark::State& state) {
    auto model = openModel(QStringLiteral("undo.pmap"));
    for (auto _ : state) {
        state.PauseTiming();
        model->markUndo();
        model->fixList(0).front()->setMAddress(200);
        model->updateAllPixelMapData();
        model->addUndo(QStringLiteral("Edit Fixture(s)"));
        state.ResumeTiming();
        if (!model->undo()) state.SkipWithError("nothing to undo");
    }
}
BENCHMARK(BM_Undo)->Unit(benchmark::kMillisecond);

// What a save on the writer thread (Save itself) of the large document
// costs the main thread: the serialising, compressing and the write run on
// the writer thread (waited for outside the timing).
void BM_LiveSaveMainThread(benchmark::State& state) {
    UserDefaults::standard().setObject(kPixelMapCompress, state.range(0) != 0);
    auto model = openModel(QStringLiteral("live.pmap"));
    if (!model) {
        state.SkipWithError("cannot open");
        return;
    }
    for (auto _ : state) {
        model->pixelMapFile().saveInBackground();
        state.PauseTiming();
        while (model->pixelMapFile().backgroundSavesRunning() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
    }
}
// Each save's background write is waited for outside the timing, so a time
// target would run for many minutes; a fixed count keeps the run short.
BENCHMARK(BM_LiveSaveMainThread)->Arg(0)->Arg(1)->ArgName("compressed")->Unit(benchmark::kMillisecond)->Iterations(20);

// One live edit of the large document, compressed, as the main thread pays
// for it: the snapshot, the change, the refresh and the live save, written
// at once (background 0) or on the writer thread (background 1, as the
// editor does; the write is waited for outside the timing, and the next
// edit would not wait for it).
void BM_LiveEditMainThread(benchmark::State& state) {
    UserDefaults::standard().setObject(kPixelMapCompress, true);
    auto model = openModel(QStringLiteral("edit.pmap"), int(state.range(0)));
    if (!model) {
        state.SkipWithError("cannot open");
        return;
    }
    model->setSessionPath(model->pixelMapFile().fileName());
    model->setPmFileMode(1);
    model->setBackgroundLiveSaves(state.range(1) != 0);
    int address = 1;
    for (auto _ : state) {
        model->markUndo();
        model->fixList(0).front()->setMAddress(address = address == 1 ? 200 : 1);
        model->updateAllPixelMapData();
        model->addUndo(QStringLiteral("Edit Fixture(s)"));
        state.PauseTiming();
        model->pixelMapFile().finishBackgroundSaves();
        state.ResumeTiming();
    }
    UserDefaults::standard().setObject(kPixelMapCompress, false);
}
BENCHMARK(BM_LiveEditMainThread)
    ->Args({kFixtures, 0})
    ->Args({kFixtures, 1})
    ->ArgNames({"fixtures", "background"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// The testing command's payload at its largest, as the tick builds it once
// a second.
void BM_TestingPayload16300(benchmark::State& state) {
    PmTestingPayload builder;
    std::vector<uint32_t> indices(PmTestingPayload::kMaxFixtures);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i * 3);
    const QUuid uuid = QUuid::createUuid();
    for (auto _ : state) {
        QByteArrayView payload = builder.testing(42, uuid, indices, 17, {});
        benchmark::DoNotOptimize(payload.data());
    }
}
BENCHMARK(BM_TestingPayload16300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    ProcessHeap::configure();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
