#pragma once

#include <QImage>

#include <functional>

// A camera delivering frames. Frames arrive on the source's own thread (the
// capture queue); the handler must be quick and thread-safe. Each frame is a
// new image, so its cacheKey tells frames apart. After stop() returns no
// handler call is running or will start; `stopped` is called (on any
// thread) once the camera has really stopped.
class PmCameraFrameSource {
public:
    using FrameHandler = std::function<void(const QImage& frame)>;
    virtual ~PmCameraFrameSource() = default;
    // False when the camera cannot be started.
    virtual bool start(FrameHandler handler) = 0;
    virtual void stop(std::function<void()> stopped) = 0;
    virtual bool isRunning() const = 0;
};
