#include "pixelmap/canvas/PmCrosshairCursor.h"

#include "foundation/VNSStringUtilCategory.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

AttributedString cursorText(const QString& text, const QColor& colour) {
    AttributedString out = attrStringWithColor(text, colour, 10);
    setBackgroundColor(out, QColor::fromRgbF(0, 0, 0, 0.05));
    return out;
}

// Measured by the layout that draws it: the font's own line box is a little
// shorter than the layout's, and a box of that height left the second line
// ("y" under "x") out of the drawing.
QSizeF sizeOf(const AttributedString& text) { return text.size(); }

}  // namespace

QCursor PmCrosshairCursor::make(const QCursor& base, const QString& firstText, const QString& secondText,
                                const QColor& secondColour) {
    const QPixmap cross = base.pixmap();
    const AttributedString first = cursorText(firstText, Qt::white);
    const QSizeF firstSize = sizeOf(first);
    AttributedString second;
    QSizeF secondSize;
    if (!secondText.isEmpty()) {
        second = cursorText(secondText, secondColour);
        secondSize = sizeOf(second);
    }
    const int secondX = int(cross.width() + firstSize.width() + 8);
    const int width = secondText.isEmpty() ? cross.width() + int(std::ceil(firstSize.width())) + 2
                                           : secondX + int(std::ceil(secondSize.width())) + 2;
    // Two lines of text may stand taller than the crosshair: they are not cut.
    const int height =
        std::max({cross.height(), int(std::ceil(firstSize.height())), int(std::ceil(secondSize.height()))});
    QPixmap image(width, height);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, cross);
    const QRectF firstBox(cross.width(), -1, firstSize.width() + 2, firstSize.height());
    drawInRectEmbossed(first, painter, firstBox);
    drawInRectEngraved(first, painter, firstBox);
    if (!secondText.isEmpty()) {
        const QRectF secondBox(secondX, -1, secondSize.width() + 2, secondSize.height());
        drawInRectEmbossed(second, painter, secondBox);
        drawInRectEngraved(second, painter, secondBox);
    }
    painter.end();
    return QCursor(image, base.hotSpot().x(), base.hotSpot().y());
}
