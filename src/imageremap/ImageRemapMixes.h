#pragma once

#include "platform/InstalledInterface.h"

#include <QRectF>
#include <QString>

#include <vector>

class QWidget;

// What the image-remap editor needs of the mix table, which belongs to the
// outputs subsystem: the mixes and outputs in their sorted order (the quick
// builder makes a screen of each). The composition root installs the
// outputs' answer; without it (or while it has none) the list is empty.
//
// It also answers for the outputs bridge whether the selected server can be
// edited, and covers the editor with the reason while it cannot.
// Main thread only.
class ImageRemapMixes : public InstalledInterface<ImageRemapMixes> {
public:
    struct Mix {
        int mixIndex = 0;  // 0: the global surface
        QString name;
        QRectF rect;
    };

    virtual ~ImageRemapMixes() = default;
    virtual std::vector<Mix> sortedMixes() const { return {}; }
    // Why the selected server cannot be edited ("No Server Selected",
    // "Kelo Server Offline", a version too old, ...), or null when it can.
    // With a container, hides its contents behind a status view showing the
    // reason (made in `*cover` on first use, owned by the caller) or, with
    // no reason, takes the cover away and shows them again.
    virtual QString hideIfNeeded(QWidget* container, QWidget** cover) {
        (void)container;
        (void)cover;
        return {};
    }
};
