/*
 * Draws a progress bar as a framed track with either a filled part or moving stripes, and a title
 * on top. Setters store their value and ask for a repaint; a timer moves the stripes by raising
 * animationIndex_. Each paint runs in a fixed order: _drawThemeBackground() draws the track and
 * fill or rebuilds progressPath_, then _drawThemeProgressArea() paints that path shifted by the
 * index. Both steps and the animation's period take their measures from barRect().
 */
#include "hud/controls/HUDProgressIndicator.h"

#include "hud/theme/HUDTheme.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/theme/HUDThemeManager.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
// The stripes' phase advances by one point per tick.
constexpr int kAnimationTickMs = 1000 / 30;

// The pen is centred on the edge, so half a point of the line falls on each side of `rect`.
void strokeRect(QPainter& painter, const QRectF& rect, const QColor& colour) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, 1));
    painter.drawRect(rect);
    painter.restore();
}
}  // namespace

HUDProgressIndicator::HUDProgressIndicator(QWidget* parent)
    : QWidget(parent), themeKey_(QString::fromLatin1(kHUDGradientThemeKey)) {
    timer_.setInterval(kAnimationTickMs);
    connect(&timer_, &QTimer::timeout, this, &HUDProgressIndicator::advanceAnimation);
}

HUDProgressIndicator::~HUDProgressIndicator() = default;

std::unique_ptr<HUDProgressIndicator> HUDProgressIndicator::initWithCoder(
    const QVariantMap& archive, QWidget* parent) {
    auto indicator = std::make_unique<HUDProgressIndicator>(parent);
    const QVariant key = archive.value(QStringLiteral("themeKey"));
    if (key.isValid()) indicator->themeKey_ = key.toString();
    return indicator;
}

// Only the theme key is kept; value, range, size and title are back at their defaults in a
// restored bar.
QVariantMap HUDProgressIndicator::encodeWithCoder() const {
    return {{QStringLiteral("themeKey"), themeKey_}};
}

void HUDProgressIndicator::setCustomTitle(const std::optional<AttributedString>& title) {
    customTitle_ = title;
    update();
}

void HUDProgressIndicator::setDoubleValue(double value) {
    value_ = value;
    update();
}

void HUDProgressIndicator::setMinValue(double value) {
    minValue_ = value;
    update();
}

void HUDProgressIndicator::setMaxValue(double value) {
    maxValue_ = value;
    update();
}

void HUDProgressIndicator::setIndeterminate(bool flag) {
    indeterminate_ = flag;
    update();
}

void HUDProgressIndicator::setControlSize(int size) {
    controlSize_ = size;
    update();
}

// The timer runs whether or not the bar is indeterminate, but only stripes show its effect.
// Stopping keeps the index, so a restart goes on from the same phase.
void HUDProgressIndicator::startAnimation() {
    timer_.start();
}

void HUDProgressIndicator::stopAnimation() {
    timer_.stop();
}

void HUDProgressIndicator::setAnimationIndex(int index) {
    animationIndex_ = index;
    update();
}

// A regular widget 20 points tall has a bar 15 high, so the period is 30: the index runs from 0 to
// 29 and returns to 0, in about a second at 33 ms a tick. The lower bound of 1 keeps the remainder
// from dividing by zero on a flat bar.
void HUDProgressIndicator::advanceAnimation() {
    // One stripe period later the pattern looks the same again.
    const int period = std::max(1, int(std::lround(2 * barRect().height())));
    setAnimationIndex((animationIndex_ + 1) % period);
}

// The half points put the one-point frame on whole pixels at a device ratio of 1. A size outside 0
// to 3 gets the full widget. A default 160 by 20 widget has a regular bar of 155 by 15 at (2.5,
// 0.5).
QRectF HUDProgressIndicator::barRect() const {
    const QRectF b(rect());
    switch (controlSize_) {
        case 0:
        case 3:
            return b.adjusted(2.5, 0.5, -2.5, -4.5);
        case 1:
            return b.adjusted(0.5, 0.5, -0.5, -2.5);
        case 2:
            return b.adjusted(1.5, 0.5, -1.5, -4.5);
        default:
            return b;
    }
}

void HUDProgressIndicator::_drawThemeBackground(QPainter& painter) {
    const HUDTheme* t = theme(this);
    const QRectF bar = barRect();
    t->dropShadow().paint(painter, bar.adjusted(-1, -1, 1, 1),
                          [&](QPainter& p) { strokeRect(p, bar, t->darkStrokeColor()); });
    strokeRect(painter, bar, t->darkStrokeColor());
    t->progressTrackGradient().drawInRect(painter, bar, 90);
    // Stroked again because the track's gradient, filling the bar to its edge, covers the inner
    // half of the first line.
    strokeRect(painter, bar, t->darkStrokeColor());

    if (indeterminate_) {
        const double h = bar.height();
        // Emptied before the height check, so a flat bar leaves no old stripes behind. The check
        // must precede the loop, whose step of 2 * h would otherwise be zero and never end.
        progressPath_ = QPainterPath();
        if (h <= 0) return;
        // One extra stripe period on the left keeps tall bars covered while
        // the phase runs through a whole period.
        for (double sx = bar.x() - 40 - 2 * h; sx <= bar.right() + 40; sx += 2 * h) {
            QPolygonF stripe;
            // Each stripe is a parallelogram leaning right by the bar's height, h wide with a gap
            // of h, which makes the period 2 * h. The loop runs 40 points past the right end, more
            // than the 37 by which index 0 shifts the path left, so the right end stays covered.
            stripe << QPointF(sx, bar.y()) << QPointF(sx + h, bar.y())
                   << QPointF(sx + 2 * h, bar.y() + h) << QPointF(sx + h, bar.y() + h);
            progressPath_.addPolygon(stripe);
            progressPath_.closeSubpath();
        }
        return;
    }
    // An empty or reversed range shows no progress rather than a bar of
    // unbounded width; values outside it stop at the ends of the track.
    if (!(maxValue_ > minValue_)) return;
    // A value of 25 in the range 0 to 100 gives 0.25, which is 38.75 points of a bar 155 wide.
    const double fraction = std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.0, 1.0);
    const double width = fraction * bar.width();
    if (width > 0)
        t->highlightGradient().drawInRect(painter, QRectF(bar.x(), bar.y(), width, bar.height()),
                                          90);
}

void HUDProgressIndicator::_drawThemeProgressArea(QPainter& painter) {
    if (!indeterminate_) return;
    const HUDTheme* t = theme(this);
    const QRectF bar = barRect();
    painter.save();
    // The inset of one point keeps the frame clear of the stripes, and intersecting respects a
    // clip the painter already has.
    painter.setClipRect(bar.adjusted(1, 1, -1, -1), Qt::IntersectClip);
    t->normalGradient().drawInRect(painter, bar, 90);
    // The path is shifted in a copy, so progressPath_ stays as the background step built it.
    t->highlightGradient().drawInBezierPath(painter,
                                            progressPath_.translated(animationIndex_ - 37, 0), 90);
    painter.restore();
}

void HUDProgressIndicator::drawRect(QPainter& painter) {
    // Must come first: it builds the path the next step paints.
    _drawThemeBackground(painter);
    _drawThemeProgressArea(painter);
    if (!customTitle_) return;
    const QRectF bounds(rect());
    // Limiting the title to the widget also keeps the clamp below valid, as its upper end cannot
    // fall under its lower one. With a bar centred at 8 in a widget 20 tall, a title 14 high
    // starts at 1, and one 18 high would start at -1 and is held at 0.
    const QSizeF size = customTitle_->size().boundedTo(bounds.size());
    // The title stands on the bar, in its middle, however tall the
    // indicator is laid out; below the bar it would be cut off.
    const double top = std::clamp(barRect().center().y() - size.height() / 2, bounds.top(),
                                  bounds.bottom() - size.height());
    customTitle_->draw(painter, QRectF(QPointF(bounds.center().x() - size.width() / 2, top), size));
}

void HUDProgressIndicator::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    waitIfNeeded(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawRect(painter);
}
