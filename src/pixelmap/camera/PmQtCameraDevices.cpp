/*
 * Lists the cameras Qt Multimedia reports and opens one by id as a frame source; a build without
 * that module lists and opens nothing. open() only creates the source. Its start() builds the
 * camera and joins it through the session to the sink, whose frames reach the handler as RGB32
 * pictures, and stop() takes this apart again.
 */
#include "pixelmap/camera/PmQtCameraDevices.h"

#if KELO_HAS_QT_MULTIMEDIA

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace {

class QtCameraFrameSource : public PmCameraFrameSource {
public:
    explicit QtCameraFrameSource(const QCameraDevice& device) : device_(device) {}
    ~QtCameraFrameSource() override { stop({}); }

    bool start(FrameHandler handler) override {
        handler_ = std::move(handler);
        camera_ = std::make_unique<QCamera>(device_);
        session_.setCamera(camera_.get());
        session_.setVideoSink(&sink_);
        // The connection has no receiver object, so Qt calls the lambda directly in the thread
        // that emits the signal; stop() has to end it through frames_.
        frames_ = QObject::connect(&sink_, &QVideoSink::videoFrameChanged, [this](const QVideoFrame& frame) {
            // Each frame becomes its own picture, so that consumers tell
            // frames apart by their picture.
            const QImage image = frame.toImage();
            if (!image.isNull() && handler_) handler_(image.convertToFormat(QImage::Format_RGB32));
        });
        camera_->start();
        return camera_->error() == QCamera::NoError;
    }
    // Disconnecting comes first so that no new frame enters while the camera goes, and the session
    // lets go of the camera before it is destroyed. A second call finds camera_ null and still
    // runs the callback, before returning.
    void stop(std::function<void()> stopped) override {
        QObject::disconnect(frames_);
        if (camera_) {
            camera_->stop();
            session_.setCamera(nullptr);
            camera_.reset();
        }
        handler_ = nullptr;
        if (stopped) stopped();
    }
    bool isRunning() const override { return camera_ && camera_->isActive(); }

private:
    QCameraDevice device_;
    std::unique_ptr<QCamera> camera_;
    QMediaCaptureSession session_;
    QVideoSink sink_;
    QMetaObject::Connection frames_;
    FrameHandler handler_;
};

}  // namespace

bool PmQtCameraDevices::isAvailable() {
    return true;
}

QList<PmCameraDevice> PmQtCameraDevices::devices() {
    QList<PmCameraDevice> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        out.push_back({d.description(), QString::fromUtf8(d.id())});
    return out;
}

void PmQtCameraDevices::watchDevices(std::function<void()> changed) {
    auto watcher = std::make_unique<QMediaDevices>();
    // The watcher is both sender and context, so replacing watcher_ ends the earlier subscription.
    QObject::connect(watcher.get(), &QMediaDevices::videoInputsChanged, watcher.get(), std::move(changed));
    watcher_ = std::move(watcher);
}

// Compares ids in the same UTF-8 form that devices() hands out; an id no longer present gives
// null.
std::unique_ptr<PmCameraFrameSource> PmQtCameraDevices::open(const QString& uniqueId) {
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (QString::fromUtf8(d.id()) == uniqueId) return std::make_unique<QtCameraFrameSource>(d);
    return nullptr;
}

#else

bool PmQtCameraDevices::isAvailable() {
    return false;
}

QList<PmCameraDevice> PmQtCameraDevices::devices() {
    return {};
}

std::unique_ptr<PmCameraFrameSource> PmQtCameraDevices::open(const QString&) {
    return nullptr;
}

void PmQtCameraDevices::watchDevices(std::function<void()>) {}

#endif
