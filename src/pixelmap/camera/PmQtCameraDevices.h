#pragma once

#include "pixelmap/camera/PmCameraDevices.h"

#include <QObject>

#include <memory>

// The machine's cameras through Qt Multimedia, when the program is built
// with it (KELO_HAS_QT_MULTIMEDIA); otherwise it lists no camera. Frames are
// handed over as they reach the video sink. Main thread only.
class PmQtCameraDevices : public PmCameraDevices {
public:
    // Whether this build can reach cameras at all.
    static bool isAvailable();
    QList<PmCameraDevice> devices() override;
    std::unique_ptr<PmCameraFrameSource> open(const QString& uniqueId) override;
    void watchDevices(std::function<void()> changed) override;

private:
    std::unique_ptr<QObject> watcher_;
};
