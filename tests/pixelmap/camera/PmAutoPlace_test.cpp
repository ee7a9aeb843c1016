// Camera auto-place without a window: the bright-spot detection and the
// placement rules on small frames, the context's camera capture with its
// stall and teardown rules, and the scan itself against a simulated server
// whose lit pixels a synthetic camera films.

#include "pixelmap/camera/PmAutoPlaceDetector.h"
#include "pixelmap/camera/PmAutoPlaceScan.h"
#include "pixelmap/camera/PmContextCapture.h"

#include "pixelmap/AutoPlaceStage.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pmtest;

namespace {

// A grey frame with square spots of `value` brightness added.
QImage frame(int w, int h, const std::vector<QRect>& spots = {}, int value = 200) {
    // The ground is 30, so the default spot is 230 and differs from an empty frame by exactly
    // `value`. Keep `value` at 225 or less, since qRgb holds 8 bits per channel. QRect's right and
    // bottom are inclusive, hence the <= in the loops.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(30, 30, 30));
    for (const QRect& r : spots)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                image.setPixel(x, y, qRgb(30 + value, 30 + value, 30 + value));
    return image;
}

TEST(AutoPlaceDetector, FindsTheCentroidOfTheLitSpotAgainstTheReference) {
    PmAutoPlaceDetector d;
    // A camera area of 400 × 200 covers a context of 40 × 20, so 10 camera pixels make one context
    // pixel on both axes.
    d.setMapping(QRectF(100, 50, 400, 200), QSizeF(40, 20));
    ASSERT_TRUE(d.captureReferenceFrame(frame(640, 360)));
    const auto blob = d.detectBrightBlobDiff(frame(640, 360, {QRect(300, 150, 6, 4)}));
    ASSERT_TRUE(blob);
    // The whole spot is equally bright, so the peak is decided by the order in which pixels are
    // visited.
    EXPECT_EQ(blob->peak, QPointF(300, 150)) << "first pixel in row order";
    EXPECT_EQ(blob->count, 24);
    // The columns 300 to 305 average 302.5 and the rows 150 to 153 average 151.5; the centroid is
    // a mean of pixel indices.
    EXPECT_DOUBLE_EQ(blob->centroid.x(), 302.5);
    EXPECT_DOUBLE_EQ(blob->centroid.y(), 151.5);
    const auto ctx = d.detectBrightBlobDiffIntoContextPoint(frame(640, 360, {QRect(300, 150, 6, 4)}));
    // (302.5 - 100) / 10 = 20.25 and (151.5 - 50) / 10 = 10.15.
    EXPECT_NEAR(ctx->x(), 20.25, 1e-9);
    EXPECT_NEAR(ctx->y(), 10.15, 1e-9);

    // The source rectangle's corners map to the context's corners; no sizes,
    // no mapping.
    EXPECT_EQ(d.contextPointFromCameraPoint(QPointF(100, 50)), QPointF(0, 0));
    EXPECT_EQ(d.contextPointFromCameraPoint(QPointF(500, 250)), QPointF(40, 20));
    EXPECT_EQ(*d.cameraPointFromContextPoint(QPointF(40, 20)), QPointF(500, 250));
    d.setMapping(QRectF(0, 0, 0, 10), QSizeF(40, 20));
    // With a source width of zero the two directions answer differently: camera to context gives
    // the point (0, 0), context to camera gives an empty result.
    EXPECT_EQ(d.contextPointFromCameraPoint(QPointF(7, 7)), QPointF(0, 0));
    EXPECT_FALSE(d.cameraPointFromContextPoint(QPointF(1, 1)));
}

TEST(AutoPlaceDetector, RejectsFaintSmallMismatchedAndMissingSpots) {
    PmAutoPlaceDetector d;
    d.setMapping(QRectF(0, 0, 64, 64), QSizeF(64, 64));
    // Detection compares against a stored reference, so before the first successful capture even a
    // bright, large spot gives nothing.
    EXPECT_FALSE(d.detectBrightBlobDiff(frame(64, 64, {QRect(5, 5, 6, 6)}))) << "no reference";
    ASSERT_TRUE(d.captureReferenceFrame(frame(64, 64)));
    EXPECT_FALSE(d.captureReferenceFrame(QImage())) << "a failed capture keeps the reference";
    EXPECT_EQ(d.referenceSize(), QSize(64, 64));

    // Nothing brightened: below 80.
    EXPECT_FALSE(d.detectBrightBlobDiff(frame(64, 64)));
    // 79 is too faint for the scan, enough for the diagnostic search.
    EXPECT_FALSE(d.detectBrightBlobDiff(frame(64, 64, {QRect(10, 10, 6, 6)}, 79)));
    // The diagnostic search has lower limits for both brightness and size than the scan's search,
    // so it can accept a spot that the scan refuses.
    EXPECT_TRUE(d.detectBrightBlob(frame(64, 64, {QRect(10, 10, 6, 6)}, 79)));
    // A spot of 16 pixels: too small for the scan, fine for the diagnostic.
    EXPECT_FALSE(d.detectBrightBlobDiff(frame(64, 64, {QRect(10, 10, 4, 4)})));
    EXPECT_TRUE(d.detectBrightBlob(frame(64, 64, {QRect(10, 10, 4, 4)})));
    // A frame of another size is never compared.
    QString why;
    EXPECT_FALSE(d.detectBrightBlobDiff(frame(65, 64, {QRect(10, 10, 6, 6)})));
    // The diagnostic search also gives a reason. A reference of another size is reported just like
    // a missing one, while a null image has its own text.
    EXPECT_FALSE(d.detectBrightBlob(frame(65, 64, {QRect(10, 10, 6, 6)}), &why));
    EXPECT_EQ(why, "No valid reference frame");
    EXPECT_FALSE(d.detectBrightBlob(QImage(), &why));
    EXPECT_EQ(why, "detectBrightBlob: no image");
    // Another pixel format reads the same.
    const auto rgba = d.detectBrightBlobDiff(
        frame(64, 64, {QRect(20, 30, 5, 5)}).convertToFormat(QImage::Format_RGBA8888));
    ASSERT_TRUE(rgba);
    // The columns 20 to 24 and the rows 30 to 34 have their middle at (22, 32), so the channel
    // order of the converted image had no effect.
    EXPECT_EQ(rgba->centroid, QPointF(22, 32));
}

TEST(AutoPlaceDetector, TwoEqualSpotsTheUpperWinsAndTheCornerWindowIsClipped) {
    PmAutoPlaceDetector d;
    d.setMapping(QRectF(0, 0, 200, 200), QSizeF(200, 200));
    ASSERT_TRUE(d.captureReferenceFrame(frame(200, 200)));
    // Both spots are equally bright. The one starting in row 100 is met before the one in row 140,
    // although it lies further right, and its middle is (152, 102).
    const auto two = d.detectBrightBlobDiff(frame(200, 200, {QRect(150, 100, 5, 5), QRect(20, 140, 5, 5)}));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->centroid, QPointF(152, 102)) << "the other spot is out of the window";

    // A spot at the corner: the window is 26 × 26 from (0, 0).
    const auto corner = d.detectBrightBlobDiff(frame(200, 200, {QRect(0, 0, 30, 30)}));
    ASSERT_TRUE(corner);
    // The peak is (0, 0) and the window reaches 25 pixels to each side of it. Clipped at the
    // picture's edge it keeps columns and rows 0 to 25, whose mean is 12.5, although the spot
    // itself is 30 wide.
    EXPECT_EQ(corner->count, 26 * 26);
    EXPECT_DOUBLE_EQ(corner->centroid.x(), 12.5);
}

// Builds an entry for eight pixels in a row, whose first and last origins are 7 apart. The
// arguments are the detected centres of those two pixels in context coordinates, with both marked
// as found.
AutoPlaceScanEntry bar(QPointF first, QPointF last) {
    AutoPlaceScanEntry e;
    e.pixelCount = 8;
    e.firstPixel = QPointF(0, 0);
    e.lastPixel = QPointF(7, 0);
    e.hasFirst = e.hasLast = true;
    e.detectedFirst = first;
    e.detectedLast = last;
    return e;
}

TEST(AutoPlacePlacement, RotationSnapsToFiveDegreesAndTheOriginIsThePixelsCorner) {
    struct Case {
        double measured;
        double rotation;
    };
    // Angles under 5 degrees either way become 0, so 4.9 gives 0 although 5 is nearer. From there
    // on the nearest multiple of 5 is taken, with halves going away from zero: 7.5 gives 10 and
    // -7.5 gives -10.
    for (const Case c : {Case{4.9, 0}, {5.0, 5}, {7.5, 10}, {-7.5, -10}, {-4.99, 0}, {7.49, 5}, {92.4, 90}})
        EXPECT_EQ(PmAutoPlaceDetector::snapRotation(c.measured), c.rotation) << c.measured;
    // Measured from the detected pixels; the turn is taken the short way.
    for (const Case c : {Case{3, 0}, {-12, -10}, {92.4, 90}, {179.0, 180}, {-178.0, -180}, {-177.4, -175}}) {
        const double a = c.measured * M_PI / 180;
        // Puts the last pixel 7 context pixels from the first at the measured angle, as an ideal
        // camera would see the turned bar.
        AutoPlaceScanEntry e = bar({10.5, 20.5}, {10.5 + 7 * std::cos(a), 20.5 + 7 * std::sin(a)});
        ASSERT_TRUE(PmAutoPlaceDetector::computePlacementForScanFixture(&e)) << c.measured;
        EXPECT_DOUBLE_EQ(e.placedRotation, c.rotation) << c.measured;
        // Detected points are pixel centres, so half a pixel comes off each axis: 10.5 becomes 10.
        // The first pixel lies at the fixture's origin here, so the rotation has no influence on
        // the position.
        EXPECT_NEAR(e.placedPosition.x(), 10, 1e-9);
        EXPECT_NEAR(e.placedPosition.y(), 20, 1e-9);
    }
    // The first pixel's offset turns with the fixture.
    AutoPlaceScanEntry e = bar({10.5, 20.5}, {10.5, 27.5});
    e.firstPixel = QPointF(2, 0);
    e.lastPixel = QPointF(9, 0);
    ASSERT_TRUE(PmAutoPlaceDetector::computePlacementForScanFixture(&e));
    // The last pixel is straight below the first and y grows downwards, which makes 90 degrees.
    // The offset (2, 0) turns into (0, 2), so y is 20.5 - 0.5 - 2 = 18 and x stays at 10.
    EXPECT_EQ(e.placedRotation, 90);
    EXPECT_NEAR(e.placedPosition.x(), 10, 1e-9);
    EXPECT_NEAR(e.placedPosition.y(), 18, 1e-9);
}

TEST(AutoPlacePlacement, DegenerateEntriesFailAndSinglePixelsKeepTheirRotation) {
    // Detected points only 0.005 apart give no usable direction, so no rotation can be measured.
    AutoPlaceScanEntry same = bar({5, 5}, {5.005, 5});
    EXPECT_FALSE(PmAutoPlaceDetector::computePlacementForScanFixture(&same));
    EXPECT_FALSE(same.hasPlacement);
    AutoPlaceScanEntry flat = bar({5, 5}, {9, 5});
    // Here the fixture's own first and last pixels coincide, so there is no unturned direction to
    // measure the rotation against.
    flat.lastPixel = flat.firstPixel;
    EXPECT_FALSE(PmAutoPlaceDetector::computePlacementForScanFixture(&flat));
    AutoPlaceScanEntry noLast = bar({5, 5}, {9, 5});
    noLast.hasLast = false;
    EXPECT_FALSE(PmAutoPlaceDetector::computePlacementForScanFixture(&noLast));
    EXPECT_FALSE(PmAutoPlaceDetector::computePlacementForScanFixture(nullptr));

    // One pixel cannot show a direction, so the original rotation is kept and no last pixel has to
    // be detected.
    AutoPlaceScanEntry single;
    single.pixelCount = 1;
    single.firstPixel = QPointF(2, 1);
    single.origRotation = 30;
    single.hasFirst = true;
    single.detectedFirst = QPointF(12.5, 8.5);
    ASSERT_TRUE(PmAutoPlaceDetector::computePlacementForScanFixture(&single));
    EXPECT_EQ(single.placedRotation, 30);
    // 12.5 - 0.5 - 2 = 10 and 8.5 - 0.5 - 1 = 7. The 30 degrees are kept but not applied to the
    // offset.
    EXPECT_EQ(single.placedPosition, QPointF(10, 7)) << "offset taken off unrotated";
}

// --- The context's camera

struct Clock {
    // Time in seconds, moved on by hand so that no test has to sleep. Work that the capture puts
    // off lands in `later` with its delay and runs only when a test calls it.
    double t = 100;
    std::vector<std::pair<double, std::function<void()>>> later;
};

TEST(ContextCapture, NoCameraStartsNothingAndNothingWaits) {
    Clock clock;
    PmContextCapture capture([&] { return clock.t; }, [&](double d, std::function<void()> f) {
        clock.later.emplace_back(d, std::move(f));
    });
    EXPECT_TRUE(PmCameraDevices::shared().devices().isEmpty());
    // With no camera to be had the set-up fails outright, and the empty `later` below shows that
    // no retry was queued.
    EXPECT_FALSE(capture.setupAVCaptureInput("Synthetic:synthetic-0"));
    EXPECT_FALSE(capture.canUseVideoCaptureForAutoPlace());
    EXPECT_FALSE(capture.checkStall());
    EXPECT_TRUE(clock.later.empty());
}

TEST(ContextCapture, FramesStallTeardownAndTheDeferredRebuild) {
    Clock clock;
    SyntheticCamera* live = nullptr;
    SyntheticCameraDevices devices;
    // The capture owns each camera made here; `live` only points at the newest one, so it must not
    // be used once that camera has been released. Without a lit function the frames show no spot,
    // and with no delivery interval set they come only from deliverFrame().
    devices.make = [&] {
        CameraModel small;
        small.frameSize = QSize(64, 36);
        auto c = std::make_unique<SyntheticCamera>(small, nullptr);
        live = c.get();
        return c;
    };
    PmCameraDevices::install(&devices);
    {
        PmContextCapture capture([&] { return clock.t; }, [&](double d, std::function<void()> f) {
            clock.later.emplace_back(d, std::move(f));
        });
        // A name without ":" chooses no camera; an unknown id neither.
        EXPECT_TRUE(capture.setupAVCaptureInput("Synthetic"));
        // Returns true although nothing runs: choosing no camera counts as a completed set-up,
        // while false is for one that could not be done now.
        EXPECT_TRUE(capture.setupAVCaptureInput("Other:nobody"));
        EXPECT_FALSE(capture.isRunning());

        ASSERT_TRUE(capture.setupAVCaptureInput("Synthetic:synthetic-0"));
        EXPECT_FALSE(capture.canUseVideoCaptureForAutoPlace()) << "no frame yet";
        live->deliverFrame();
        EXPECT_TRUE(capture.canUseVideoCaptureForAutoPlace());
        EXPECT_EQ(capture.avfCaptureImage().size(), QSize(64, 36));
        SyntheticCamera* first = live;
        EXPECT_TRUE(capture.setupAVCaptureInput("Synthetic:synthetic-0"));
        EXPECT_EQ(live, first) << "the camera in use stays";

        // The last frame came at 100 s. A gap of 0.7 s is still accepted and one of 0.8 s is a
        // stall, which stops the camera and drops its image.
        clock.t += 0.7;
        EXPECT_FALSE(capture.checkStall());
        clock.t += 0.1;
        EXPECT_TRUE(capture.checkStall()) << "0.8 s without a frame";
        EXPECT_FALSE(capture.isRunning());
        EXPECT_TRUE(capture.avfCaptureImage().isNull());
        // The synthetic camera reports its stop at once.
        EXPECT_FALSE(capture.isTearingDownCapture());
        // A finished teardown lets the next set-up open a new camera at once, without a deferred
        // retry.
        ASSERT_TRUE(capture.setupAVCaptureInput("Synthetic:synthetic-0"));
        EXPECT_TRUE(capture.isRunning());
    }
    PmCameraDevices::install(nullptr);
}

// A camera whose stop is reported later, as a real one's.
class SlowStopCamera : public PmCameraFrameSource {
public:
    bool start(FrameHandler) override { return running = true; }
    void stop(std::function<void()> stopped) override {
        // The callback goes into a slot outside the camera, so it outlives the camera and the test
        // decides when the stop is reported. `pendingStop` must be set before stop() is called.
        running = false;
        *pendingStop = std::move(stopped);
    }
    bool isRunning() const override { return running; }
    bool running = false;
    std::function<void()>* pendingStop = nullptr;
};

// The release happens at 100 s and its stop is not reported. At 101 s a set-up is put off; at 102
// s the wait has passed its limit, so the retry opens the new camera without that report.
TEST(ContextCapture, ASetUpDuringATeardownWaitsOrForcesAfterOneAndAHalfSeconds) {
    Clock clock;
    std::function<void()> pendingStop;
    struct Devices : PmCameraDevices {
        std::function<void()>* pending = nullptr;
        QList<PmCameraDevice> devices() override { return {{"Slow", "slow"}, {"Other", "other"}}; }
        std::unique_ptr<PmCameraFrameSource> open(const QString&) override {
            auto c = std::make_unique<SlowStopCamera>();
            c->pendingStop = pending;
            return c;
        }
    } devices;
    devices.pending = &pendingStop;
    PmCameraDevices::install(&devices);
    {
        PmContextCapture capture([&] { return clock.t; }, [&](double d, std::function<void()> f) {
            clock.later.emplace_back(d, std::move(f));
        });
        ASSERT_TRUE(capture.setupAVCaptureInput("Slow:slow"));
        capture.releaseAVCaptureDevice();
        EXPECT_TRUE(capture.isTearingDownCapture());
        clock.t += 1.0;
        EXPECT_FALSE(capture.setupAVCaptureInput("Other:other")) << "1.0 s: deferred";
        ASSERT_EQ(clock.later.size(), 1u);
        // The rest of the 1.5-second limit: 1.5 - 1.0 = 0.5.
        EXPECT_EQ(clock.later[0].first, 0.5);
        clock.t += 1.0;
        clock.later[0].second();  // 2.0 s: the timeout, rebuilt at once
        EXPECT_FALSE(capture.isTearingDownCapture());
        EXPECT_EQ(capture.currentDeviceId(), "other");
        // The old camera's late report does not end a newer teardown.
        capture.releaseAVCaptureDevice();
        std::function<void()> second = pendingStop;
        EXPECT_TRUE(capture.isTearingDownCapture());
        second();
        EXPECT_FALSE(capture.isTearingDownCapture());
    }
    PmCameraDevices::install(nullptr);
}

// --- The scan against the simulated server

struct ScanHost : PmAutoPlaceScanDelegate {
    // Forwards the scan's commands to the simulated server through the stage and counts them. The
    // count lets the run loop wait until the server has caught up before it films the next frame.
    void sendAutoPlaceScanCommand(int code, const std::vector<PmFixture*>& fixtures, const PmFixture* active,
                                  float level) override {
        stage->testing->sendAutoPlaceScanCommand(code, fixtures, active, level);
        ++sent;
    }
    QImage currentImage() override { return capture->avfCaptureImage(); }
    void scanEnded(bool aborted) override { ended = aborted ? 2 : 1; }
    AutoPlaceStage* stage = nullptr;
    PmContextCapture* capture = nullptr;
    size_t sent = 0;
    // 0 until the scan reports its end, then 1 for a completed scan or 2 for an aborted one.
    int ended = 0;
};

class AutoPlaceScanRun : public ::testing::Test {
protected:
    void SetUp() override { KELO_NEEDS_LOOPBACK_NAMESPACE(); }

    // Runs the whole scan over the stage's context, one frame per tick once
    // the server has every command sent so far.
    void run(const std::vector<Placement>& truth, const CameraModel& model, int line) {
        (void)line;
        stage.start(61000, 0x7F0A0001, truth, model);
        // A fatal assertion in a called function returns from that function only, so it has to be
        // checked here, and again in each test after run().
        if (HasFatalFailure()) return;
        devices.offer(*stage.camera);
        PmCameraDevices::install(&devices);
        ASSERT_TRUE(capture.setupAVCaptureInput(stage.model.selectedContext()->avfSourceName()));
        host.stage = &stage;
        host.capture = &capture;
        PmContext* ctx = stage.model.selectedContext();
        std::vector<PmFixture*> orig;
        std::vector<int> indices;
        // Indices 0, 1, 2 and so on cover each fixture of the context in its own order, which
        // makes the scan cover the whole context.
        for (const auto& f : ctx->fixtures()) {
            indices.push_back(int(orig.size()));
            orig.push_back(f.get());
        }
        scan.build(orig, indices, stage.model.profileList());
        scan.detector().setMapping(ctx->source_rect(), ctx->context_size());
        // The capture needs one frame before the scan starts, since currentImage() has nothing to
        // hand over until then.
        stage.camera->deliverFrame();
        ASSERT_TRUE(scan.start());
        for (int ticks = 0; scan.state() != PmAutoPlaceScan::Finished; ++ticks) {
            ASSERT_LT(ticks, 2000);
            // The camera draws whatever the server lights at that moment. Filming before the last
            // command has arrived would show the previous pixel, and the scan would judge a stale
            // picture.
            ASSERT_TRUE(processUntil([&] { return stage.serverCommands() >= host.sent; }, 2000));
            stage.camera->deliverFrame();
            // The tick follows the new frame so that the scan sees the result of its latest
            // command. The limit on ticks above stops a scan that never finishes.
            scan.tick();
        }
        PmCameraDevices::install(nullptr);
    }

    AutoPlaceStage stage;
    SyntheticCameraDevices devices;
    Clock clock;
    // The clock stands still during a scan, so frames do not age however slow the machine is. The
    // scheduler is left empty because run() sets the camera up just once.
    PmContextCapture capture{[&] { return clock.t; }, {}};
    ScanHost host;
    // Declared last and so destroyed first, while the host it points to still exists.
    PmAutoPlaceScan scan{&host};
};

TEST_F(AutoPlaceScanRun, TenBarsLandWithinHalfAPixelAtTheirRotation) {
    CameraModel cam;
    cam.offset = QPointF(30, 20);
    cam.scale = 0.45;
    // The mapping from camera to context is a plain scaling that knows no rotation, so this tilt
    // becomes a position error: about 0.7 camera pixels at 400 pixels from the picture's centre.
    // The half-pixel tolerance below has to absorb it along with the noise.
    cam.rotation = 0.1;
    cam.noise = 8;
    const std::vector<Placement> truth = tenBars();
    run(truth, cam, __LINE__);
    if (HasFatalFailure()) return;
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(scan.resultMessage(), "Automatic Placement Scan Complete");
    EXPECT_EQ(scan.resultInformativeText(), "Successful fixtures: 10\nFailed fixtures: 0\n");
    for (const AutoPlaceScanEntry& e : scan.entries()) {
        // The true placement is looked up from the entry's fixture, so the check does not depend
        // on the order of the entries.
        const Placement& t = truth[AutoPlaceStage::truthIndex(*e.fixture)];
        ASSERT_TRUE(e.hasPlacement);
        EXPECT_EQ(e.status, 1);
        EXPECT_LT(std::hypot(e.placedPosition.x() - t.position.x(), e.placedPosition.y() - t.position.y()), 0.5)
            << e.placedPosition.x() << "," << e.placedPosition.y() << " vs " << t.position.x() << ","
            << t.position.y();
        // Brings both angles into 0 to 360 first, so that -90 and 270 compare as equal.
        EXPECT_EQ(std::fmod(e.placedRotation + 360, 360), std::fmod(t.rotation + 360, 360));
    }
    // The last command cleared the lit pixel.
    stage.server.sim->withPixelMapping(0, [](SimPixelMapping& p) { EXPECT_FALSE(p.autoPlaceLit()); });
}

TEST_F(AutoPlaceScanRun, OneFailureInTenLetsTheScanGoOn) {
    std::vector<Placement> truth = tenBars();
    // The camera draws no spot for a hidden fixture, so its detection fails while the server still
    // lights it as usual.
    truth[3].visible = false;
    run(truth, CameraModel{}, __LINE__);
    if (HasFatalFailure()) return;
    // A single failure still ends as a completed scan, not an aborted one.
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(scan.successfulCount(), 9);
    EXPECT_EQ(scan.failureCount(), 1);
}

TEST_F(AutoPlaceScanRun, SecondFailureAborts) {
    std::vector<Placement> truth = tenBars();
    // Hides the second and the fifth fixture, so the second failure comes halfway through and five
    // fixtures are left unscanned.
    truth[1].visible = false;
    truth[4].visible = false;
    run(truth, CameraModel{}, __LINE__);
    if (HasFatalFailure()) return;
    EXPECT_EQ(host.ended, 2);
    EXPECT_TRUE(scan.abortedForFailures());
    EXPECT_EQ(scan.resultMessage(), "Automatic Placement Scan Stopped - too many failures");
    EXPECT_EQ(scan.failureCount(), 2);
    EXPECT_EQ(scan.currentScanIndex(), 5) << "stopped after the fifth fixture";
    // The indices count from 0 but the text shows them from 1, so failures at 1 and 4 would read
    // "2, 5".
    const std::vector<int32_t> failed = scan.failedFixtureIndices();
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(scan.resultInformativeText().endsWith(
        QStringLiteral("\nFailed fixture indices:\n%1, %2").arg(failed[0] + 1).arg(failed[1] + 1)));
}

}  // namespace

KELO_TEST_MAIN_CORE()
