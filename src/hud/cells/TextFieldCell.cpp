/*
 * Lays out and draws a one-line text cell. drawWithFrame paints the background and border, then
 * hands over to drawInteriorWithFrame, which picks the value or the placeholder and passes it to
 * drawText. Subclasses can change the text area through drawingRectForBounds and the shown text
 * through displayedValue without replacing the rest.
 */
#include "hud/cells/TextFieldCell.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
// Border plus the text's own margin on each side.
constexpr double kBezelInsetX = 2.0;
constexpr double kBezelInsetY = 2.0;
}  // namespace

TextFieldCell::TextFieldCell(const QString& text)
    : value_(text), font_(AttributedString::defaultFont()) {}

QRectF TextFieldCell::drawingRectForBounds(const QRectF& bounds, const QWidget*) const {
    // Without a border the text keeps its side margins but may use the full height.
    if (!bezeled_ && !bordered_) return bounds.adjusted(kBezelInsetX, 0, -kBezelInsetX, 0);
    return bounds.adjusted(kBezelInsetX, kBezelInsetY, -kBezelInsetX, -kBezelInsetY);
}

QRectF TextFieldCell::titleRectForBounds(const QRectF& bounds) const {
    return drawingRectForBounds(bounds, nullptr);
}

QSizeF TextFieldCell::cellSizeForBounds(const QRectF&) const {
    const QFontMetricsF metrics(font_);
    // A bordered cell whose text measures 40 by 14.2 needs 44 by 19: 2 on each side, and the
    // height rounded up to 15 plus 4.
    const double frame = (bezeled_ || bordered_) ? 2 * kBezelInsetY : 0.0;
    return {metrics.horizontalAdvance(stringValue()) + 2 * kBezelInsetX,
            std::ceil(metrics.height()) + frame};
}

void TextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) {
    if (drawsBackground_) painter.fillRect(frame, backgroundColor_);
    if (bezeled_ || bordered_) {
        painter.save();
        painter.setPen(QPen(enabled_ ? QColor(Qt::darkGray) : QColor(Qt::lightGray), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel inward puts the centre of the one-pixel pen on pixel centres, so the line
        // stays inside the frame.
        painter.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }
    drawInteriorWithFrame(painter, frame, view);
}

AttributedString TextFieldCell::displayedValue() const {
    return value_;
}

void TextFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) {
    const QRectF rect = drawingRectForBounds(frame, view);
    AttributedString text = displayedValue();
    if (text.isEmpty()) {
        if (attributedPlaceholder_) {
            text = *attributedPlaceholder_;
        } else {
            text = AttributedString(placeholder_);
            // An explicit grey is needed here, since drawText gives text without a foreground the
            // cell's text colour.
            text.modifyAttributes({0, text.length()},
                                  [](TextAttributes& a) { a.foreground = QColor(Qt::gray); });
        }
    }
    drawText(painter, text, rect);
}

void TextFieldCell::drawText(QPainter& painter, const AttributedString& source,
                             const QRectF& rect) const {
    if (source.isEmpty()) return;
    AttributedString text = source;
    const QColor colour = textColor_;
    const QFont font = font_;
    // Runs with their own colour or font keep them. The gaps are filled before truncating because
    // the font decides the measured width.
    text.modifyAttributes({0, text.length()}, [&](TextAttributes& a) {
        if (!a.foreground) a.foreground = colour;
        if (!a.font) a.font = font;
    });
    QRectF place = rect;
    // Placed by the width it is drawn at: a text cut round a "…" placed by its
    // full width would lose its start when right-aligned or centred.
    text = text.truncatedToWidth(rect.width());
    const double width = text.size().width();
    // With a rectangle from x 0 to 100 and text 30 wide, right alignment starts at 70 and centring
    // at 35. Left-aligned text keeps the rectangle's own left edge.
    if (alignment_ & Qt::AlignRight) {
        place.setLeft(rect.right() - width);
    } else if (alignment_ & Qt::AlignHCenter) {
        place.setLeft(rect.left() + (rect.width() - width) / 2);
    }
    place.setRight(rect.right());
    painter.save();
    // Intersecting keeps a clip the caller has already set in force.
    painter.setClipRect(rect, Qt::IntersectClip);
    text.draw(painter, place);
    painter.restore();
}
