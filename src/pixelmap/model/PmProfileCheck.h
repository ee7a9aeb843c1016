#pragma once

#include <QString>
#include <QVariantMap>

#include "pixelmap/model/PmPixelArray.h"

#include <cstdint>
#include <vector>

// The check a fixture profile passes before the profile editor hands it
// back: pixel addresses within 1..2048, known pixel types, pixels inside the
// grid, total channels covering every pixel, and warnings for channels used
// twice or not at all. Headless; the editor shows the alert. Any thread.
class PmProfileCheck {
public:
    struct Result {
        QString errors;
        QString warnings;
        bool passes() const { return errors.isEmpty(); }
        bool clean() const { return errors.isEmpty() && warnings.isEmpty(); }
        // "Cannot Save Profile" (errors), "Profile Warnings" (warnings only)
        // or empty, and the alert's text.
        QString alertTitle() const;
        QString alertText() const;
    };

    static Result check(const QVariantMap& profile);
    // The same check on compact entries, with the profile's "fix_width",
    // "fix_height" and "fix_cnt".
    static Result check(const std::vector<PmPixelArray::Pixel>& pixels, int32_t width, int32_t height,
                        int32_t totalChannels);
};
