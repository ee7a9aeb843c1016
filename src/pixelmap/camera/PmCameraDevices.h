#pragma once

#include "pixelmap/camera/PmCameraFrameSource.h"
#include "platform/InstalledInterface.h"

#include <QList>
#include <QString>

#include <functional>

#include <memory>

struct PmCameraDevice {
    QString name;
    QString uniqueId;
};

// The cameras of the machine and how to open one. The program installs the
// system's cameras when it was built with them; until then (and on a machine
// without cameras) the list is empty, so that no camera is offered and
// nothing waits for one. Main thread only.
class PmCameraDevices : public InstalledInterface<PmCameraDevices> {
public:
    virtual ~PmCameraDevices() = default;
    virtual QList<PmCameraDevice> devices() { return {}; }
    // Null when no camera has that id.
    virtual std::unique_ptr<PmCameraFrameSource> open(const QString& uniqueId) {
        (void)uniqueId;
        return nullptr;
    }
    // Calls `changed` (main thread) whenever a camera is plugged in or
    // unplugged; one watcher, a later call replaces it.
    virtual void watchDevices(std::function<void()> changed) { (void)changed; }
    // Whether the operator allowed the program to use cameras.
    virtual bool isAuthorized() { return true; }

    // The cameras an operator chooses from: every video device of the
    // machine but the "Blackmagic " ones, which are capture cards here.
    static QList<PmCameraDevice> videoCaptureDevices() {
        QList<PmCameraDevice> out;
        for (const PmCameraDevice& device : shared().devices())
            if (!device.name.startsWith(QStringLiteral("Blackmagic "))) out.push_back(device);
        return out;
    }
    // "name:uniqueId", as a context keeps its chosen camera.
    static QString sourceName(const PmCameraDevice& device) {
        return device.name + QLatin1Char(':') + device.uniqueId;
    }
    // The part after the first ":"; empty when there is none.
    static QString uniqueIdOfSourceName(const QString& sourceName) {
        const qsizetype colon = sourceName.indexOf(QLatin1Char(':'));
        return colon < 0 ? QString() : sourceName.mid(colon + 1);
    }
};
