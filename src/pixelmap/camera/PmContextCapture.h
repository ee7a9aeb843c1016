#pragma once

#include "pixelmap/camera/PmCameraFrameSource.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Where a running auto-place dialog wants the context's camera frames; any
// thread.
class PmCameraFrameSink {
public:
    virtual ~PmCameraFrameSink() = default;
    virtual void setCGImage(const QImage& image, QSize size) = 0;
};

// The camera capture behind one context: starts the camera the context
// chose, keeps its newest frame for the background and hands every frame to
// an attached auto-place preview, notices a camera that stalls and tears it
// down so that the next set-up starts it afresh. A teardown counts as under
// way until the camera reports its stop, at most 1.5 s. The newest frame is
// guarded by a lock (any thread); everything else is main thread only.
class PmContextCapture {
public:
    static constexpr double kTeardownTimeout = 1.5;
    static constexpr double kSetupRetryDelay = 0.5;
    static constexpr double kStallSeconds = 0.75;

    // `now` gives steady seconds; `later` runs a block on the main thread
    // after a delay (the retry of a set-up during a teardown).
    PmContextCapture(std::function<double()> now,
                     std::function<void(double, std::function<void()>)> later);
    ~PmContextCapture();
    PmContextCapture(const PmContextCapture&) = delete;
    PmContextCapture& operator=(const PmContextCapture&) = delete;

    // Starts capture from the camera named by `avfSourceName` ("name:id").
    // True on success or when there is nothing to do; false when no camera
    // exists, the set-up failed, or a recent teardown defers it (it is then
    // tried again 0.5 s later).
    bool setupAVCaptureInput(const QString& avfSourceName);
    void releaseAVCaptureDevice();
    // The background's stall check: true (after tearing down) when frames
    // arrived before but none for more than 0.75 s.
    bool checkStall();
    // Running and delivering frames.
    bool canUseVideoCaptureForAutoPlace() const;

    // The newest frame (any thread).
    QImage avfCaptureImage() const;
    // Once it returns, no frame goes to the previous preview any more.
    void setAutoPlacePreview(PmCameraFrameSink* preview);
    PmCameraFrameSink* autoPlacePreview() const;

    bool isRunning() const { return source_ && source_->isRunning(); }
    bool avfCaptureActive() const { return avfCaptureActive_.load(); }
    bool isTearingDownCapture() const { return teardown_->tearingDown.load(); }
    QString currentDeviceId() const { return deviceId_; }

private:
    // The frame callback, on the camera's thread.
    void captureOutput(const QImage& frame);

    std::function<double()> now_;
    std::function<void(double, std::function<void()>)> later_;
    std::unique_ptr<PmCameraFrameSource> source_;
    QString deviceId_;
    QString wantedSourceName_;
    mutable std::mutex imageAccess_;
    QImage avfCaptureImage_;
    // Held while a frame goes to the preview, so that a preview being
    // detached is never called afterwards.
    mutable std::mutex previewLock_;
    PmCameraFrameSink* preview_ = nullptr;
    std::atomic<double> lastAvfFrameTime_{0};
    std::atomic<bool> avfCaptureActive_{false};
    double tearDownStartTime_ = 0;
    bool retryPending_ = false;
    // Shared with the camera's stop report, which may come from another
    // thread after this object is gone; the report of an older camera must
    // not end a newer teardown.
    struct Teardown {
        std::atomic<uint64_t> generation{0};
        std::atomic<bool> tearingDown{false};
    };
    std::shared_ptr<Teardown> teardown_ = std::make_shared<Teardown>();
};
