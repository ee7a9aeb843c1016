#pragma once

// How far a HUD progress bar shows its work done, read from what it draws.

#include "hud/controls/HUDProgressIndicator.h"
#include "support/PixelTestSupport.h"

#include <QImage>

#include <cmath>

// The share of the track that `bar`'s grab shows filled, read along a row
// near the top of the track (clear of a title in its middle): each column
// looks like a full bar's or an empty one's, both drawn at the bar's size.
// -1 when the columns are not a fill followed by bare track, as the moving
// stripes of a bar of unknown length are not.
inline double shownProgressShare(HUDProgressIndicator& bar) {
    const auto look = [&](double value) {
        HUDProgressIndicator like;
        like.setThemeKey(bar.themeKey());
        like.setControlSize(bar.controlSize());
        like.resize(bar.size());
        like.setIndeterminate(false);
        like.setMinValue(0);
        like.setMaxValue(1);
        like.setDoubleValue(value);
        return like.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage shown = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage full = look(1), empty = look(0);
    const QRectF track = bar.barRect();
    const int y = int(std::ceil(track.top())) + 3;
    const int left = int(std::ceil(track.left())) + 1, right = int(std::floor(track.right())) - 1;
    // The fill's end may blend into the track over one column.
    double filled = 0;
    bool trackSeen = false;
    for (int x = left; x < right; ++x) {
        const QColor c(shown.pixel(x, y));
        const bool likeFull = nearColour(c, QColor(full.pixel(x, y)), 6);
        const bool likeEmpty = nearColour(c, QColor(empty.pixel(x, y)), 6);
        if (likeFull && likeEmpty) return -1;  // nothing to tell them apart by
        if (!likeFull && !likeEmpty) {
            if (trackSeen) return -1;
            trackSeen = true;
            filled += 0.5;
        } else if (likeEmpty) {
            trackSeen = true;
        } else if (trackSeen) {
            return -1;
        } else {
            ++filled;
        }
    }
    return right > left ? filled / (right - left) : -1;
}
