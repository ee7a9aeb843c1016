#pragma once

#include "platform/InstalledInterface.h"

#include <QRectF>
#include <QString>

#include <vector>

// What the image-remap editor needs of the mix table, which belongs to the
// outputs subsystem: the world rectangle of the global surface, in its
// pixels, and the mixes and outputs in their sorted order (the quick builder
// makes a screen of each). The composition root installs the outputs'
// answer; without it (or while it has none) the rectangle is empty, the list
// is empty and the preview uses its own output size. Main thread only.
class ImageRemapMixes : public InstalledInterface<ImageRemapMixes> {
public:
    struct Mix {
        int mixIndex = 0;  // 0: the global surface
        QString name;
        QRectF rect;
    };

    virtual ~ImageRemapMixes() = default;
    virtual QRectF worldRect() const { return {}; }
    virtual std::vector<Mix> sortedMixes() const { return {}; }
};
