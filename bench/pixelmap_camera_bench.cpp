// Pixel map camera: one bright-spot detection on a 1080p camera frame (the
// scan makes at most one per 50 ms tick) and the reference capture.
#include "pixelmap/camera/PmAutoPlaceDetector.h"

#include "BenchMain.h"
#include "platform/ProcessHeap.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <random>

namespace {

QImage cameraFrame(bool lit) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int v = 40 + ((x / 32 + y / 32) % 2) * 12 + noise(random);
            row[x] = qRgb(v, v, v);
        }
    }
    if (lit)
        for (int y = 700; y < 712; ++y)
            for (int x = 1300; x < 1312; ++x) image.setPixel(x, y, qRgb(250, 250, 250));
    return image;
}

void BM_DetectBrightBlob1080p(benchmark::State& state) {
    PmAutoPlaceDetector d;
    d.setMapping(QRectF(0, 0, 1920, 1080), QSizeF(192, 108));
    d.captureReferenceFrame(cameraFrame(false));
    const QImage frame = cameraFrame(true);
    for (auto _ : state) benchmark::DoNotOptimize(d.detectBrightBlobDiff(frame));
}
BENCHMARK(BM_DetectBrightBlob1080p)->Unit(benchmark::kMillisecond);
// The first detection in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_DetectBrightBlob1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

// A camera that hands over frames in another pixel layout pays a conversion.
void BM_DetectBrightBlob1080pConverted(benchmark::State& state) {
    PmAutoPlaceDetector d;
    d.setMapping(QRectF(0, 0, 1920, 1080), QSizeF(192, 108));
    d.captureReferenceFrame(cameraFrame(false));
    const QImage frame = cameraFrame(true).convertToFormat(QImage::Format_RGB888);
    for (auto _ : state) benchmark::DoNotOptimize(d.detectBrightBlobDiff(frame));
}
BENCHMARK(BM_DetectBrightBlob1080pConverted)->Unit(benchmark::kMillisecond);

void BM_CaptureReference1080p(benchmark::State& state) {
    PmAutoPlaceDetector d;
    const QImage frame = cameraFrame(false);
    for (auto _ : state) benchmark::DoNotOptimize(d.captureReferenceFrame(frame));
}
BENCHMARK(BM_CaptureReference1080p)->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_WITH_APP_AFTER(ProcessHeap::configure())
