#pragma once

#include "platform/InstalledInterface.h"

#include <QSizeF>
#include <QString>

#include <vector>

class KeloObject;

// One mix of the session server as the pixel map's sources see it: its mix
// index (0 the global surface), its size and name.
struct PmServerMix {
    int mixIndex = 0;
    QSizeF size;
    QString name;
};

// The session server's mixes with their sizes, which the outputs subsystem
// (beside the pixel map) keeps; the composition root installs its table.
// Until then no server has mixes. Main thread only.
class PmServerMixes : public InstalledInterface<PmServerMixes> {
public:
    virtual ~PmServerMixes() = default;
    // Sorted by mix index.
    virtual std::vector<PmServerMix> sortedMixes(KeloObject& kelo) {
        (void)kelo;
        return {};
    }
};
