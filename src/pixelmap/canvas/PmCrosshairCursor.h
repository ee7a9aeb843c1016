#pragma once

#include <QColor>
#include <QCursor>
#include <QString>

// The crosshair cursors of the map and the profile grid: a shared crosshair
// image with one or two pixel texts written beside it ("x\ny"), each in
// system font 10 pt on a faint dark ground, drawn embossed and then engraved
// so that it reads over any colour. The hot spot stays the crosshair's.
// Main thread only.
class PmCrosshairCursor {
public:
    // `base` is the crosshair to copy; `secondText`, when not empty, follows
    // 8 points after the first text in `secondColour`.
    static QCursor make(const QCursor& base, const QString& firstText,
                        const QString& secondText = QString(), const QColor& secondColour = QColor());
};
