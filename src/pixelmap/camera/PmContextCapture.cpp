/*
 * Owns the camera behind a context and passes its frames on. setupAVCaptureInput() opens and
 * starts the named camera, captureOutput() stores each frame on the camera's thread, and
 * releaseAVCaptureDevice() stops the camera, drops the frame and marks a teardown. That mark makes
 * later set-ups wait for the stop report or a timeout, while checkStall() starts a teardown by
 * itself when the frames dry up.
 */
#include "pixelmap/camera/PmContextCapture.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/camera/PmCameraDevices.h"

PmContextCapture::PmContextCapture(std::function<double()> now,
                                   std::function<void(double, std::function<void()>)> later)
    : now_(std::move(now)), later_(std::move(later)) {}

PmContextCapture::~PmContextCapture() {
    releaseAVCaptureDevice();
}

bool PmContextCapture::setupAVCaptureInput(const QString& avfSourceName) {
    wantedSourceName_ = avfSourceName;
    if (teardown_->tearingDown) {
        if (now_() - tearDownStartTime_ > kTeardownTimeout) {
            kelo::puts("Capture teardown timeout — forcing rebuild");
            teardown_->tearingDown = false;
        } else {
            // Keeps at most one retry queued. It reads wantedSourceName_ when it runs, so the
            // latest name asked for wins.
            if (!retryPending_ && later_) {
                retryPending_ = true;
                later_(kSetupRetryDelay, [this] {
                    retryPending_ = false;
                    setupAVCaptureInput(wantedSourceName_);
                });
            }
            return false;
        }
    }
    PmCameraDevices& cameras = PmCameraDevices::shared();
    const QList<PmCameraDevice> devices = cameras.devices();
    if (devices.isEmpty()) return false;
    const QString id = PmCameraDevices::uniqueIdOfSourceName(avfSourceName);
    bool known = false;
    for (const PmCameraDevice& d : devices) known = known || (!id.isEmpty() && d.uniqueId == id);
    if (known && source_ && deviceId_ == id) return true;
    releaseAVCaptureDevice();
    // An id that matches no device turns capture off, which counts as success.
    if (!known) return true;
    std::unique_ptr<PmCameraFrameSource> source = cameras.open(id);
    if (!source) {
        kelo::puts("## Error allocating AVCaptureDeviceInput for AVCaptureSession");
        kelo::puts("## Could not add input to AVCaptureSession");
        return false;
    }
    avfCaptureActive_ = false;
    // Releasing the previous camera above may have set this mark; left on, it would defer the next
    // set-up.
    teardown_->tearingDown = false;
    if (!source->start([this](const QImage& frame) { captureOutput(frame); })) {
        kelo::puts("## Could not add input to AVCaptureSession");
        return false;
    }
    source_ = std::move(source);
    deviceId_ = id;
    return true;
}

void PmContextCapture::captureOutput(const QImage& frame) {
    if (frame.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(previewLock_);
        if (preview_) preview_->setCGImage(frame, frame.size());
    }
    {
        std::lock_guard<std::mutex> lock(imageAccess_);
        avfCaptureImage_ = frame;
    }
    // The time goes in before the flag, because checkStall() uses the time once it sees the flag.
    lastAvfFrameTime_ = now_();
    avfCaptureActive_ = true;
}

void PmContextCapture::releaseAVCaptureDevice() {
    if (!source_) return;
    teardown_->tearingDown = true;
    tearDownStartTime_ = now_();
    avfCaptureActive_ = false;
    // If camera A's stop is number 1 and camera B's is number 2, a late report from A finds 2 here
    // and leaves the mark for B's teardown alone.
    const uint64_t mine = ++teardown_->generation;
    source_->stop([teardown = teardown_, mine] {
        if (teardown->generation.load() == mine) teardown->tearingDown = false;
    });
    source_.reset();
    {
        // Cleared after stop() has returned, when no frame callback can store an image again.
        std::lock_guard<std::mutex> lock(imageAccess_);
        avfCaptureImage_ = QImage();
    }
    deviceId_.clear();
}

bool PmContextCapture::checkStall() {
    // A camera that has yet to deliver its first frame is not counted as stalled.
    if (!source_ || !source_->isRunning() || !avfCaptureActive_ || !PmCameraDevices::shared().isAuthorized())
        return false;
    const double quiet = now_() - lastAvfFrameTime_;
    if (quiet <= kStallSeconds) return false;
    kelo::printf("AVF capture stalled (%.3fs) — forcing teardown\n", quiet);
    releaseAVCaptureDevice();
    return true;
}

bool PmContextCapture::canUseVideoCaptureForAutoPlace() const {
    return source_ && source_->isRunning() && avfCaptureActive_;
}

QImage PmContextCapture::avfCaptureImage() const {
    std::lock_guard<std::mutex> lock(imageAccess_);
    return avfCaptureImage_;
}

void PmContextCapture::setAutoPlacePreview(PmCameraFrameSink* preview) {
    std::lock_guard<std::mutex> lock(previewLock_);
    preview_ = preview;
}

PmCameraFrameSink* PmContextCapture::autoPlacePreview() const {
    std::lock_guard<std::mutex> lock(previewLock_);
    return preview_;
}
