#pragma once

// How a HUD button shown on or off looks, read from its pixels (a widget
// grab or the screen): on is the theme's active selection highlight behind a
// white title, off the inactive highlight behind a very dim title.

#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "support/PixelTestSupport.h"

#include <QImage>

#include <functional>
#include <string>

inline int pixelsWhere(const QImage& image, const std::function<bool(QColor)>& wanted) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (wanted(image.pixelColor(x, y))) ++n;
    return n;
}

// "on", "off", or what was counted when it is neither.
inline std::string hudButtonLook(const QImage& image) {
    HUDThemeKelo* theme = HUDThemeKelo::instance();
    const auto near = [](QColor a, QColor b) { return nearColour(a, b, 3); };
    const int active = pixelsWhere(
        image, [&](QColor c) { return near(c, theme->selectionHighlightActiveColor()); });
    const int inactive = pixelsWhere(
        image, [&](QColor c) { return near(c, theme->selectionHighlightInActiveColor()); });
    const int white = pixelsWhere(image, [](QColor c) { return qGray(c.rgb()) >= 240; });
    const int dim = pixelsWhere(image, [&](QColor c) { return near(c, veryDimTextColor()); });
    if (active > 100 && inactive < active / 4 && white > 5) return "on";
    if (inactive > 100 && active < inactive / 4 && white == 0 && dim > 5) return "off";
    return "active " + std::to_string(active) + ", inactive " + std::to_string(inactive) +
           ", white " + std::to_string(white) + ", very dim " + std::to_string(dim);
}

inline std::string hudButtonLookFor(bool on) {
    return on ? "on" : "off";
}
