#include "pixelmap/model/PixelMapConstants.h"

#include "foundation/OmLog.h"

void logInvalidProtocol(const QString& name) {
    // Asked at every sort of the lists: flood control keeps it to a few lines.
    OmLogNoFlood(kOmLogError, "ERROR: Invalid protocol '%s' for fixture\n", qPrintable(name));
}
