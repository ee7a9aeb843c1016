/*
 * Draws the word "zoom" along the bottom of a slider cell, over the base class's drawing, and
 * repositions the base's tick marks. The text, font and measured size are built on first use and
 * then shared by every cell.
 */
#include "outputs/map/KlZoomSliderCell.h"

#include "hud/theme/VNSColorCategory.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace {

const QString& title() {
    static const QString text = QStringLiteral("zoom");
    return text;
}

const QFont& titleFont() {
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(KlZoomSliderCell::kTitleFontSize);
        return f;
    }();
    return font;
}

}  // namespace

QRectF KlZoomSliderCell::rectOfTickMarkAtIndex(int index) const {
    QRectF r = HUDSliderCell::rectOfTickMarkAtIndex(index);
    // A null rectangle is passed on untouched, so the shifts below can't turn it into a tick.
    if (r.isNull()) return r;
    const QRectF bounds = viewBounds();
    // Must run before the height becomes 4, as it uses the original height. With bounds ending at
    // 40, a tick 10 high ending at 42 moves to top 27, then down to 42.
    if (r.bottom() > bounds.bottom()) r.moveTop(bounds.bottom() - r.height() - 3);
    r.setHeight(4);
    r.translate(0, 15);
    if (index == 0) r.translate(5, 0);
    return r;
}

QSizeF KlZoomSliderCell::titleSize() {
    static const QSizeF size = QFontMetricsF(titleFont()).size(Qt::TextSingleLine, title());
    return size;
}

QRectF KlZoomSliderCell::titleRect(const QSizeF& titleSize, const QRectF& frame) {
    // Clamping to the frame keeps the centring offset from going negative. A 30 by 12 title in a
    // 100 by 40 frame at the origin lands at (35, 28).
    const QSizeF size(std::min(titleSize.width(), frame.width()), std::min(titleSize.height(), frame.height()));
    return QRectF(frame.x() + (frame.width() - size.width()) / 2, frame.bottom() - size.height(), size.width(),
                  size.height());
}

void KlZoomSliderCell::drawWithFrame(QPainter& ctx, const QRectF& cellFrame, QWidget* controlView) {
    HUDSliderCell::drawWithFrame(ctx, cellFrame, controlView);
    ctx.save();
    ctx.setFont(titleFont());
    ctx.setPen(defaultTextColor());
    ctx.drawText(titleRect(titleSize(), cellFrame), Qt::AlignCenter, title());
    ctx.restore();
}
