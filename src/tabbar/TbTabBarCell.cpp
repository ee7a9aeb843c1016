/*
 * Holds the state of one tab and works out its layout, drawing, mouse tracking and accessibility
 * values. A public rectangle, size or drawing method first asks the bar's style, and the method of
 * the same name with a leading underscore supplies the default. The rectangles build on one
 * another: the drawing rectangle comes first, the close button, images, indicator and counter are
 * placed in it, and the title gets what is left. Drawing and tracking call these same methods, so
 * what is shown and what reacts to the mouse agree. An all-zero rectangle means that a part is
 * absent.
 */
#include "tabbar/TbTabBarCell.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/HUDShadow.h"
#include "tabbar/TbProgressIndicator.h"
#include "tabbar/TbTabBarBundle.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabBarControlDelegate.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Matches the all-zero rectangle the layout methods return for an absent part. A rectangle of zero
// width at some other position does not count.
bool isEmptyRect(const QRectF& r) {
    return r == QRectF();
}

// NSIntegralRect: the smallest whole-point rectangle around `r`; empty stays empty.
QRectF integral(const QRectF& r) {
    if (r.width() <= 0 || r.height() <= 0) return {};
    // Rounds the edges outwards rather than the size: x 2.3 with width 10.2 ends at 12.5 and
    // becomes 2 to 13, so the width grows to 11.
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const double x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return {x0, y0, x1 - x0, y1 - y0};
}

QFont labelFont() {
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QImage identifierImage(const TbTabViewItem* item, const char* key) {
    if (!item) return {};
    const QObject* object = item->identifierObject();
    // Looks for a declared property; a dynamic one set at run time is not found this way. The
    // image is thus optional for the item's identifier object.
    if (!object || object->metaObject()->indexOfProperty(key) < 0) return {};
    const QVariant value = object->property(key);
    return value.canConvert<QImage>() ? value.value<QImage>() : QImage();
}

}  // namespace

TbTabBarCell::TbTabBarCell() = default;

std::shared_ptr<TbTabBarCell> TbTabBarCell::initPlaceholderWithFrame(const QRectF& frame, bool expanded,
                                                                     TbTabBarControl* control) {
    auto cell = std::make_shared<TbTabBarCell>();
    cell->isPlaceholder_ = true;
    cell->controlView_ = control;
    QRectF f = frame;
    if (!expanded) {
        if (control && control->orientation() == 1)
            f.setHeight(0);
        else
            f.setWidth(0);
    }
    cell->setFrame(f);
    cell->currentStep_ = expanded ? 7 : 0;
    return cell;
}

TbTabBarCell::~TbTabBarCell() {
    // Stops the indicator's timers and takes it out of its parent before the cell goes.
    if (indicator_) indicator_->detach();
}

void TbTabBarCell::setControlView(TbTabBarControl* control) {
    controlView_ = control;
    // The indicator must follow the cell to its new bar, or hiding it would update the old one.
    if (indicator_) indicator_->setTabBar(control);
}

TbProgressIndicator* TbTabBarCell::indicator() const {
    // Created on first use, so a tab whose indicator is not asked for has no widget. A placeholder
    // gets null, which callers must expect.
    if (!indicator_ && !isPlaceholder_) {
        indicator_ = std::make_unique<TbProgressIndicator>();
        indicator_->setGeometry(0, 0, 16, 16);
        // Applied before the bar is set, so that taking over the stored flag does not make the bar
        // update.
        indicator_->setHidden(indicatorHidden_);
        indicator_->setTabBar(controlView_);
    }
    return indicator_.get();
}

void TbTabBarCell::setIndicatorHidden(bool hidden) {
    // Until the indicator exists the flag is kept here and no update follows. Afterwards the
    // indicator's own flag counts, and indicatorVisible() reads them in the same order.
    if (indicator_)
        indicator_->setHidden(hidden);
    else
        indicatorHidden_ = hidden;
}

QSizeF TbTabBarCell::attributedStringSize() const {
    // Measured on first use and kept. setTitle has to reset it, or the width of the old title
    // would stay in use.
    if (!attributedStringSize_) attributedStringSize_ = attributedStringValue().size();
    return *attributedStringSize_;
}

void TbTabBarCell::setTitle(const QString& title) {
    title_ = title;
    attributedStringSize_.reset();
    if (controlView_) controlView_->update();
}

void TbTabBarCell::setFrame(const QRectF& frame) {
    frame_ = frame;
    // The indicator is a widget of its own and does not move with the cell's painting, so it is
    // placed again whenever the frame changes.
    if (indicator_ && !indicator_->isHidden() && controlView_ && !controlView_->isTabBarHidden())
        indicator_->setGeometry(indicatorRectForBounds(frame).toRect());
}

void TbTabBarCell::setCurrentStep(qint64 step) {
    // The same range a placeholder uses: 0 is collapsed and 7 fully expanded.
    currentStep_ = std::clamp<qint64>(step, 0, 7);
}

// The flag set by mouse tracking counts just while a click could close the tab: background closing
// is allowed, the tab is selected, or Control is held at the moment of the call.
bool TbTabBarCell::closeButtonOver() const {
    if (!closeButtonOver_) return false;
    return (controlView_ && controlView_->allowsBackgroundTabClosing()) ||
           (tabState_ & TbTabStateSelected) ||
           (QApplication::keyboardModifiers() & Qt::ControlModifier);
}

void TbTabBarCell::setIsInOverflowMenu(bool flag) {
    // Without this test the delegate would also be told when nothing has changed.
    if (flag == isInOverflowMenu_) return;
    isInOverflowMenu_ = flag;
    if (controlView_ && controlView_->delegate())
        controlView_->delegate()->tabViewTabViewItemIsInOverflowMenu(controlView_->tabView(),
                                                                     representedObject_, flag);
}

QImage TbTabBarCell::icon() const {
    return identifierImage(representedObject_.get(), "icon");
}

QImage TbTabBarCell::largeImage() const {
    return identifierImage(representedObject_.get(), "largeImage");
}

bool TbTabBarCell::indicatorVisible() const {
    if (isPlaceholder_) return false;
    return indicator_ ? !indicator_->isHidden() : !indicatorHidden_;
}

const TbTabStyle* TbTabBarCell::barStyle() const {
    return controlView_ ? &controlView_->tabStyle() : nullptr;
}

bool TbTabBarCell::vertical() const {
    return controlView_ && controlView_->orientation() == 1;
}

// Type 0 shrinks to fit but does not enlarge, type 3 scales either way, type 1 takes the box as it
// is, and other values keep the image size. An 8 by 8 image in a 16 by 16 box stays 8 by 8 with
// type 0 and becomes 16 by 16 with type 3.
QSizeF TbTabBarCell::scaleImageWithSize(const QSizeF& image, const QSizeF& box, unsigned scalingType) {
    switch (scalingType) {
        case 0:
        case 3: {
            // Keeps the ratios below from dividing by zero for an empty image.
            if (image.width() <= 0 || image.height() <= 0) return {0, 0};
            double ratio = std::min(box.width() / image.width(), box.height() / image.height());
            if (scalingType == 0) ratio = std::min(ratio, 1.0);
            return image * ratio;
        }
        case 1:
            return box;
        default:
            return image;
    }
}

// Style-or-default dispatch.
#define TB_ASK(call, fallback)                         \
    if (const TbTabStyle* style = barStyle()) {        \
        if (auto answer = style->call) return *answer; \
    }                                                  \
    return fallback

// An engaged answer wins even when it is an empty rectangle; the default is used when the style
// declines or the cell has no bar.
QRectF TbTabBarCell::drawingRectForBounds(const QRectF& bounds) const {
    TB_ASK(drawingRectForBounds(bounds, *this), _drawingRectForBounds(bounds));
}
QRectF TbTabBarCell::titleRectForBounds(const QRectF& bounds) const {
    TB_ASK(titleRectForBounds(bounds, *this), _titleRectForBounds(bounds));
}
QRectF TbTabBarCell::iconRectForBounds(const QRectF& bounds) const {
    TB_ASK(iconRectForBounds(bounds, *this), _iconRectForBounds(bounds));
}
QRectF TbTabBarCell::largeImageRectForBounds(const QRectF& bounds) const {
    // A horizontal bar has no large images, so the style is not even asked.
    if (!vertical()) return {};
    TB_ASK(largeImageRectForBounds(bounds, *this), _largeImageRectForBounds(bounds));
}
QRectF TbTabBarCell::indicatorRectForBounds(const QRectF& bounds) const {
    TB_ASK(indicatorRectForBounds(bounds, *this), _indicatorRectForBounds(bounds));
}
QSizeF TbTabBarCell::objectCounterSize() const {
    TB_ASK(objectCounterSizeOfTabCell(*this), _objectCounterSize());
}
QRectF TbTabBarCell::objectCounterRectForBounds(const QRectF& bounds) const {
    TB_ASK(objectCounterRectForBounds(bounds, *this), _objectCounterRectForBounds(bounds));
}
QRectF TbTabBarCell::closeButtonRectForBounds(const QRectF& bounds) const {
    TB_ASK(closeButtonRectForBounds(bounds, *this), _closeButtonRectForBounds(bounds));
}
double TbTabBarCell::minimumWidthOfCell() const {
    TB_ASK(minimumWidthOfTabCell(*this), _minimumWidthOfCell());
}
double TbTabBarCell::desiredWidthOfCell() const {
    TB_ASK(desiredWidthOfTabCell(*this), _desiredWidthOfCell());
}
QImage TbTabBarCell::closeButtonImageOfType(int type) const {
    // The fallback is a null image, so a cell without a bar gets an empty close button rectangle
    // by default.
    TB_ASK(closeButtonImageOfType(type, *this), QImage());
}
AttributedString TbTabBarCell::attributedStringValue() const {
    TB_ASK(attributedStringValueForTabCell(*this), _attributedStringValue());
}
AttributedString TbTabBarCell::attributedObjectCountStringValue() const {
    TB_ASK(attributedObjectCountStringValueForTabCell(*this), _attributedObjectCountStringValue());
}
QRectF TbTabBarCell::draggingRect() const {
    // Written out because the style also needs the bar; barStyle() is non-null just when
    // controlView_ is.
    if (const TbTabStyle* style = barStyle())
        if (auto answer = style->dragRectForTabCell(*this, *controlView_)) return *answer;
    return frame_;
}
#undef TB_ASK

// Default geometry.

QRectF TbTabBarCell::_drawingRectForBounds(const QRectF& bounds) const {
    return bounds.adjusted(6, 3, -6, -3);
}

QRectF TbTabBarCell::_closeButtonRectForBounds(const QRectF& bounds) const {
    if (!shouldDrawCloseButton()) return {};
    const QImage image = closeButtonImageOfType(TbCloseButtonNormal);
    if (image.isNull()) return {};
    const QRectF d = drawingRectForBounds(bounds);
    // The box is as wide as the image itself, so the height alone can force it to shrink.
    const QSizeF scaled = scaleImageWithSize(image.size(), QSizeF(image.width(), d.height()), 0);
    QRectF r(d.topLeft(), scaled);
    // Rounds the offset up to a whole point. In a drawing rectangle at y 3 and 15 high, a 13-point
    // image moves down by 1, to y 4.
    if (d.height() > scaled.height()) r.moveTop(d.y() + std::ceil((d.height() - scaled.height()) / 2));
    return integral(r);
}

QRectF TbTabBarCell::_largeImageRectForBounds(const QRectF& bounds) const {
    const QImage image = largeImage();
    if (!hasLargeImage_ || image.isNull()) return {};
    const QRectF close = closeButtonRectForBounds(bounds);
    const double shift = isEmptyRect(close) ? 0 : close.width() + 4;
    const QRectF d = drawingRectForBounds(bounds);
    // Type 3 lets a small image grow until it meets the width or the height of the drawing
    // rectangle.
    const QSizeF scaled = scaleImageWithSize(image.size(), d.size(), 3);
    double x = d.x() + shift;
    // A narrower image is centred in a slot 16 points wide.
    if (scaled.width() < 16) x += (16 - scaled.width()) / 2;
    return {x, d.y(), scaled.width(), scaled.height()};
}

QRectF TbTabBarCell::_iconRectForBounds(const QRectF& bounds) const {
    const QImage image = icon();
    if (!hasIcon_ || image.isNull()) return {};
    const QRectF close = closeButtonRectForBounds(bounds);
    const double shift = isEmptyRect(close) ? 0 : close.width() + 4;
    const QRectF d = drawingRectForBounds(bounds);
    const double x0 = d.x() + shift;
    const QSizeF scaled = scaleImageWithSize(image.size(), QSizeF(image.width(), d.height()), 0);
    QRectF r;
    // Next to a title, counter or indicator the icon stays at the left, after the close button.
    // With none of them it is centred in the remaining width.
    if (!attributedStringValue().isEmpty() || shouldDrawObjectCounter() || indicatorVisible()) {
        r = QRectF(x0, d.y() + (d.height() - scaled.height()) / 2, scaled.width(), scaled.height());
        // Centres a narrow icon in a 16-point slot: one 10 wide moves right by 3.
        if (scaled.width() < 16) r.moveLeft(r.x() + std::ceil((16 - scaled.width()) / 2));
        if (scaled.height() < 16) r.moveTop(r.y() + std::ceil((16 - scaled.height()) / 2 - 0.5));
    } else {
        // For a drawing rectangle from x 6 with width 88 and a close button 13 wide, the shift is
        // 17; an icon 15 wide then lands at 23 + (88 - 17 - 15) / 2 = 51.
        r = QRectF(x0 + (d.width() - shift - scaled.width()) / 2, d.y() + (d.height() - scaled.height()) / 2,
                   scaled.width(), scaled.height());
    }
    return integral(r);
}

QRectF TbTabBarCell::_indicatorRectForBounds(const QRectF& bounds) const {
    if (!indicatorVisible()) return {};
    const QRectF d = drawingRectForBounds(bounds);
    // Sits against the right edge. Rounding outwards can add a point: with a drawing rectangle at
    // y 3 and 15 high, the top is 2.5, and the result runs from 2 to 19.
    return integral(QRectF(d.x() + d.width() - 16, d.y() + d.height() / 2 - 8, 16, 16));
}

QSizeF TbTabBarCell::_objectCounterSize() const {
    if (count_ == 0) return {0, 0};
    // Leaves 4 points on either side of the digits and is at least 20 wide: text 9 wide gives 20,
    // text 18 wide gives 26.
    return {std::max(20.0, attributedObjectCountStringValue().size().width() + 8), 14};
}

QRectF TbTabBarCell::_objectCounterRectForBounds(const QRectF& bounds) const {
    if (!shouldDrawObjectCounter()) return {};
    const QRectF d = drawingRectForBounds(bounds);
    const QRectF indicator = indicatorRectForBounds(bounds);
    // The counter ends 4 points before the indicator, or at the right edge without one. If that
    // edge is at 94, a 16-point indicator moves the counter's end to 74.
    const double right = d.x() + d.width() - (isEmptyRect(indicator) ? 0 : indicator.width() + 4);
    const QSizeF size = objectCounterSize();
    return integral(QRectF(right - size.width(), std::ceil(d.y() + (d.height() - size.height()) / 2),
                           size.width(), size.height()));
}

// Takes what the other parts leave, with a gap of 4 beside each one present. From x 6 and width
// 88, a close button of 13, an indicator of 16 and a counter of 20 leave the title 27 points
// starting at 23.
QRectF TbTabBarCell::_titleRectForBounds(const QRectF& bounds) const {
    const AttributedString label = attributedStringValue();
    if (label.isEmpty()) return {};
    const QRectF d = drawingRectForBounds(bounds);
    double x = d.x(), width = d.width();
    for (const QRectF& part : {closeButtonRectForBounds(bounds), largeImageRectForBounds(bounds),
                               iconRectForBounds(bounds)}) {
        if (isEmptyRect(part)) continue;
        x += part.width() + 4;
        width -= part.width() + 4;
    }
    for (const QRectF& part : {indicatorRectForBounds(bounds), objectCounterRectForBounds(bounds)})
        if (!isEmptyRect(part)) width -= part.width() + 4;
    const double height = label.size().height();
    // If the parts need more than there is, the width is zero or negative, and integral() turns
    // that into the empty rectangle; the title is then not drawn.
    return integral(QRectF(x, d.y() + std::ceil((d.height() - height) / 2), width, height));
}

// Adds up margins of 6, the parts with their gaps, and 30 points for the title. A 13-point close
// button, an icon, a 20-point counter and an indicator make 6 + 17 + 20 + 30 + 24 + 20 + 6 = 123.
double TbTabBarCell::_minimumWidthOfCell() const {
    double width = 6;
    if (shouldDrawCloseButton()) width += closeButtonImageOfType(TbCloseButtonNormal).width() + 4;
    // The 20 is the 16-point icon slot plus the gap of 4; the indicator below is counted the same
    // way.
    if (hasIcon_) width += 20;
    width += 30;
    if (count_ > 0) width += objectCounterSize().width() + 4;
    if (indicatorVisible()) width += 20;
    return std::ceil(width + 6);
}

// The same sum with the full title width in place of the 30 points, so a short title can make this
// smaller than the minimum width. Keep the two methods in step when a part changes.
double TbTabBarCell::_desiredWidthOfCell() const {
    double width = 6;
    if (shouldDrawCloseButton()) width += closeButtonImageOfType(TbCloseButtonNormal).width() + 4;
    if (hasIcon_) width += 20;
    width += attributedStringValue().size().width();
    if (count_ > 0) width += objectCounterSize().width() + 4;
    if (indicatorVisible()) width += 20;
    return std::ceil(width + 6);
}

// Used when the bar's style gives no label of its own or the cell has no bar. The sizes above
// measure this string, so the font affects layout as well as looks.
AttributedString TbTabBarCell::_attributedStringValue() const {
    TextAttributes attributes;
    attributes.font = labelFont();
    attributes.foreground = QApplication::palette().color(QPalette::ButtonText);
    attributes.lineBreakMode = LineBreakMode::TruncateTail;
    return AttributedString(title_, attributes);
}

AttributedString TbTabBarCell::_attributedObjectCountStringValue() const {
    TextAttributes attributes;
    QFont font("Helvetica");
    font.setPixelSize(11);
    font.setBold(true);
    attributes.font = font;
    QColor white(Qt::white);
    white.setAlphaF(0.85);
    attributes.foreground = white;
    return AttributedString(QString::number(quint64(count_)), attributes);
}

// Drawing.

#define TB_DRAW(call)                                                 \
    if (const TbTabStyle* style = &bar.tabStyle(); style->call) return

// In the drawing methods a style that returns true has done the work, and false lets the default
// run. A style that declines should therefore not have painted, or the default is drawn on top.
void TbTabBarCell::drawWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawTabBarCell(p, *this, frame, bar));
    _drawWithFrame(p, frame, bar);
}
void TbTabBarCell::drawBezelWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    // There is no default bezel: the style's answer is ignored, and if it declines, nothing is
    // drawn. The indicator below works the same way.
    bar.tabStyle().drawBezelOfTabCell(p, *this, frame, bar);
}
void TbTabBarCell::drawInteriorWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawInteriorOfTabCell(p, *this, frame, bar));
    _drawInteriorWithFrame(p, frame, bar);
}
void TbTabBarCell::drawLargeImageWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawLargeImageOfTabCell(p, *this, frame, bar));
    _drawLargeImageWithFrame(p, frame, bar);
}
void TbTabBarCell::drawIconWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawIconOfTabCell(p, *this, frame, bar));
    _drawIconWithFrame(p, frame, bar);
}
void TbTabBarCell::drawTitleWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawTitleOfTabCell(p, *this, frame, bar));
    _drawTitleWithFrame(p, frame, bar);
}
void TbTabBarCell::drawObjectCounterWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawObjectCounterOfTabCell(p, *this, frame, bar));
    _drawObjectCounterWithFrame(p, frame, bar);
}
void TbTabBarCell::drawIndicatorWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    bar.tabStyle().drawIndicatorOfTabCell(p, *this, frame, bar);
}
void TbTabBarCell::drawCloseButtonWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    TB_DRAW(drawCloseButtonOfTabCell(p, *this, frame, bar));
    _drawCloseButtonWithFrame(p, frame, bar);
}
#undef TB_DRAW

void TbTabBarCell::_drawWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    if (isPlaceholder_) {
        p.save();
        // Shades existing pixels with 20 percent black (51 of 255). A placeholder returns before
        // any bezel or content is drawn.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(frame, QColor(0, 0, 0, 51));
        p.restore();
        return;
    }
    // The bezel fills the tab's area, so it has to come before the content.
    drawBezelWithFrame(p, frame, bar);
    drawInteriorWithFrame(p, frame, bar);
}

// Draws a part when its rectangle is not empty, asking the same methods that placed it. The close
// button comes last and so lies on top of anything it overlaps.
void TbTabBarCell::_drawInteriorWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    if (!isEmptyRect(largeImageRectForBounds(frame))) drawLargeImageWithFrame(p, frame, bar);
    if (!isEmptyRect(iconRectForBounds(frame))) drawIconWithFrame(p, frame, bar);
    if (!isEmptyRect(titleRectForBounds(frame))) drawTitleWithFrame(p, frame, bar);
    if (!isEmptyRect(objectCounterRectForBounds(frame))) drawObjectCounterWithFrame(p, frame, bar);
    if (!isEmptyRect(indicatorRectForBounds(frame))) drawIndicatorWithFrame(p, frame, bar);
    if (!isEmptyRect(closeButtonRectForBounds(frame))) drawCloseButtonWithFrame(p, frame, bar);
}

void TbTabBarCell::_drawLargeImageWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl& bar) {
    const QImage image = largeImage();
    // The flags are checked again because a style may supply a rectangle even when the item has no
    // image.
    if (bar.orientation() != 1 || !hasLargeImage_ || image.isNull()) return;
    const QRectF r = largeImageRectForBounds(frame);
    // Limits the rounding on small images: a height of 8 gives a radius of 2, and from 12 upwards
    // it is 3.
    const double radius = std::min(3.0, r.height() * 0.25);
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    // Intersecting keeps a clip that the caller has set; the restore below then drops the rounded
    // one.
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(r, image);
    p.restore();
}

void TbTabBarCell::_drawIconWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl&) {
    p.drawImage(iconRectForBounds(frame), icon());
}

void TbTabBarCell::_drawTitleWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl&) {
    // Labels are centred in their rectangle; a longer one is cut at the tail.
    const AttributedString label = attributedStringValue();
    QRectF rect = titleRectForBounds(frame);
    const double slack = rect.width() - label.size().width();
    // Takes half the spare width off both sides: a 40-point label in 60 points moves in by 10. A
    // longer label keeps the full rectangle and is cut.
    if (slack > 0) rect.adjust(slack / 2, 0, -slack / 2, 0);
    p.save();
    // A soft white under-shadow one point below lifts the engraved label off
    // the metal.
    static const HUDShadow underShadow(QColor::fromRgbF(1, 1, 1, 0.4f), QPointF(0, -1), 1);
    // The shadow pass draws the same label in the same rectangle, and the label itself follows on
    // top.
    underShadow.paint(p, rect, [&](QPainter& q) { drawInRectEngraved(label, q, rect); });
    drawInRectEngraved(label, p, rect);
    p.restore();
}

void TbTabBarCell::_drawObjectCounterWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl&) {
    QColor fill = countColor_;
    // A tab without a count colour of its own gets a translucent grey.
    if (!fill.isValid()) fill = QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.45f);
    const QRectF r = objectCounterRectForBounds(frame);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The radius is half the default height of 14, which makes the ends round. A style that
    // changes the counter height also changes this look.
    p.drawRoundedRect(r, 7, 7);
    const AttributedString text = attributedObjectCountStringValue();
    const QSizeF size = text.size();
    text.draw(p, QRectF(r.x() + (r.width() - size.width()) / 2 + 0.25,
                        r.y() + r.height() / 2 - size.height() / 2, size.width(), size.height()));
    p.restore();
}

void TbTabBarCell::_drawCloseButtonWithFrame(QPainter& p, const QRectF& frame, TbTabBarControl&) {
    int type;
    // Rollover is tested before pressed, so the pressed image appears when closeButtonOver() is
    // false, for instance on a background tab that may not be closed.
    if (closeButtonOver())
        type = isEdited_ ? TbCloseButtonDirtyRollover : TbCloseButtonRollover;
    else if (closeButtonPressed_)
        type = isEdited_ ? TbCloseButtonDirtyPressed : TbCloseButtonPressed;
    else
        type = isEdited_ ? TbCloseButtonDirtyNormal : TbCloseButtonNormal;
    const QImage image = closeButtonImageOfType(type);
    if (!image.isNull()) p.drawImage(closeButtonRectForBounds(frame), image);
}

// Tracking.

void TbTabBarCell::addTrackingAreasForView(TbTabBarControl& bar, const QRectF& rect,
                                           const QVariantMap& userInfo, const QPointF& mouse) {
    const bool inside = rect.contains(mouse);
    // The qualified call is the plain QWidget repaint of the tab's area, whatever update() the bar
    // itself defines.
    if (inside) bar.QWidget::update(rect.toAlignedRect());
    QVariantMap info = userInfo;
    // The type tells mouseEntered and mouseExited which area was crossed: 0 is the whole tab, 1
    // the close button.
    info["type"] = 0;
    // The weak pointer keeps the area from extending the cell's life. It is empty unless a shared
    // pointer owns the cell. The last value records whether the mouse is inside already.
    bar.trackingAreas_.push_back({rect, info, weak_from_this(), inside});
    const QRectF close = closeButtonRectForBounds(rect);
    if (!isEmptyRect(close)) {
        const bool insideClose = close.contains(mouse);
        if (insideClose) bar.QWidget::update(rect.toAlignedRect());
        info["type"] = 1;
        bar.trackingAreas_.push_back({close, info, weak_from_this(), insideClose});
    }
}

void TbTabBarCell::mouseEntered(const QVariantMap& userInfo, Qt::KeyboardModifiers modifiers) {
    // A missing type reads as -1 and matches neither branch.
    const int type = userInfo.value("type", -1).toInt();
    if (type == 0) {
        highlighted_ = true;
        // With scrubbing allowed, moving over tabs with Alt held acts as a click on each one
        // entered. shared_from_this needs the cell to be owned by a shared pointer.
        if (controlView_ && controlView_->allowsScrubbing() && (modifiers & Qt::AltModifier))
            controlView_->tabClick(shared_from_this());
    } else if (type == 1) {
        closeButtonOver_ = true;
        if (controlView_) controlView_->updateCell(this);
    }
}

void TbTabBarCell::mouseExited(const QVariantMap& userInfo) {
    const int type = userInfo.value("type", -1).toInt();
    // Undoes what mouseEntered set for the same area, so the two must handle the same types.
    if (type == 0) {
        highlighted_ = false;
    } else if (type == 1) {
        closeButtonOver_ = false;
        if (controlView_) controlView_->updateCell(this);
    }
}

QImage TbTabBarCell::dragImage() {
    if (!controlView_) return {};
    const QRect r = draggingRect().toAlignedRect();
    // Takes the picture from the bar as it is drawn now, over the style's dragging rectangle
    // rounded out to whole pixels. A cell without a bar gives a null image.
    QImage image = controlView_->grab(r).toImage();
    if (indicatorVisible()) {
        QPainter p(&image);
        // The mark is 16 wide and ends 6 points before the frame's width, like the indicator in
        // its drawing rectangle: in a tab 100 wide it starts at 78.
        p.drawImage(QPointF(frame_.width() - 22, 3), TbTabBarBundle::imageNamed("pi"));
    }
    return image;
}

QVariant TbTabBarCell::accessibilityAttributeValue(const QString& attribute) const {
    if (attribute == "role") return QStringLiteral("radioButton");
    if (attribute == "roleDescription") return QStringLiteral("Tab");
    if (attribute == "title") return title_;
    // Joins title, count and the delegate's text, as in "Inbox, 3 messages" for the text
    // "messages". Without a delegate or a text from it, the title alone is the help.
    if (attribute == "help") {
        if (controlView_ && controlView_->delegate())
            if (auto text = controlView_->delegate()->accessibilityStringForTabView(
                    controlView_->tabView(), count_))
                return QString("%1, %2 %3").arg(title_).arg(quint64(count_)).arg(*text);
        return title_;
    }
    if (attribute == "value") return bool(tabState_ & TbTabStateSelected);
    if (attribute == "position" || attribute == "size") {
        // Position and size are given in screen coordinates; a cell without a bar can offer just
        // its own frame. An unknown attribute gives an invalid QVariant.
        const QRect onScreen = controlView_
                                   ? QRect(controlView_->mapToGlobal(frame_.topLeft().toPoint()),
                                           frame_.size().toSize())
                                   : frame_.toRect();
        return attribute == "position" ? QVariant(onScreen.topLeft()) : QVariant(onScreen.size());
    }
    return {};
}

void TbTabBarCell::accessibilityPerformAction(const QString& action) {
    // A press takes the same path as a mouse click on the tab; other actions, or a cell without a
    // bar, do nothing.
    if (action == "press" && controlView_) controlView_->tabClick(shared_from_this());
}
