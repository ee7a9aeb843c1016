/*
 * Draws the header's sync arrows at the left, centred in height, and returns the part of the
 * rectangle right of them.
 */
#include "content/ContentAccordionItem.h"

#include "content/ContentSyncCell.h"

#include <QPainter>

QRectF ContentAccordionItem::drawImageInRect(QPainter& painter, const QRectF& rect) {
    const QImage image = ContentSyncCell::syncImage(0, int(rect.height()) - 2);
    const double opacity = imageOpacity();
    if (opacity > 0) {
        painter.save();
        painter.setOpacity(opacity);
        painter.drawImage(QPointF(rect.x(), rect.y() + (rect.height() - image.height()) / 2.0),
                          image);
        painter.restore();
    }
    // Given up even at opacity 0, so what follows starts at the same place with or without arrows.
    const double used = image.width() + 2.0;
    return rect.adjusted(used, 0, 0, 0);
}
