/*
 * Answers what a tab bar and its cells ask of their style: margins, rectangles, close button
 * images, label text and painting. Geometry and text answers come back as optionals, and an
 * engaged one replaces the cell's own default. The two bezel methods paint and return true to say
 * that the drawing is done. Two tests steer the layout: orientation 1, which means a vertical bar,
 * and bottomTabs(), which mirrors the horizontal one. The button images are looked up in the
 * constructor, so later calls just hand out members.
 */
#include "tabbar/TbMetalTabStyle.h"

#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "tabbar/TbTabBarBundle.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabBarControlDelegate.h"
#include "tabbar/TbTabView.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

// Titles and object counts share this font, so a change of size alters both the measured title
// width and the width of the counter.
QFont controlFont() {
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

// A bar without a tab view counts as having its tabs on top.
bool bottomTabs(const TbTabBarControl& bar) {
    return bar.tabView() && bar.tabView()->tabViewType() == TbBottomTabsBezelBorder;
}

}  // namespace

TbMetalTabStyle::TbMetalTabStyle()
    : metalCloseButton_(TbTabBarBundle::imageNamed("TabClose_Front")),
      metalCloseButtonDown_(TbTabBarBundle::imageNamed("TabClose_Front_Pressed")),
      metalCloseButtonOver_(TbTabBarBundle::imageNamed("TabClose_Front_Rollover")),
      metalCloseDirtyButton_(TbTabBarBundle::imageNamed("TabClose_Dirty")),
      metalCloseDirtyButtonDown_(TbTabBarBundle::imageNamed("TabClose_Dirty_Pressed")),
      metalCloseDirtyButtonOver_(TbTabBarBundle::imageNamed("TabClose_Dirty_Rollover")),
      addTabButtonImage_(TbTabBarBundle::imageNamed("TabNewMetal")),
      addTabButtonPressedImage_(TbTabBarBundle::imageNamed("TabNewMetalPressed")),
      addTabButtonRolloverImage_(TbTabBarBundle::imageNamed("TabNewMetalRollover")) {
    // The count's attributes do not depend on the cell, so they are built once here; the title's
    // are built at each call.
    objectCountStringAttributes_.font = controlFont();
    objectCountStringAttributes_.foreground = defaultTextColor();
}

// This margin and the bottom one add up to 10: tabs on top get 10 above and 0 below, bottom tabs
// the reverse. Change the two together.
std::optional<double> TbMetalTabStyle::topMarginForTabBarControl(const TbTabBarControl& bar) const {
    return bottomTabs(bar) ? 0 : 10;
}

std::optional<double> TbMetalTabStyle::bottomMarginForTabBarControl(const TbTabBarControl& bar) const {
    return bottomTabs(bar) ? 10 : 0;
}

// Starts from the cell frame widened by one point and then adjusts it by orientation and
// selection. A selected tab at (100, 0) of 80 by 22 gives (100, 0) 81 by 20 in a horizontal bar.
// In a vertical bar a selected tab at (0, 40) of 120 by 22 gives (2, 39) 118 by 23.
std::optional<QRectF> TbMetalTabStyle::dragRectForTabCell(const TbTabBarCell& cell,
                                                          const TbTabBarControl& bar) const {
    QRectF r = cell.frame();
    r.setWidth(r.width() + 1);
    if (cell.tabState() & TbTabStateSelected) {
        if (bar.orientation() == 1)
            r = QRectF(r.x() + 2, r.y() - 1, r.width() - 3, r.height() + 1);
        else
            r.setHeight(r.height() - 2);
    } else if (bar.orientation() == 1) {
        // moveLeft keeps the width, so the whole rectangle shifts by one point rather than
        // growing.
        r.moveLeft(r.x() - 1);
    }
    return r;
}

std::optional<QImage> TbMetalTabStyle::closeButtonImageOfType(int type, const TbTabBarCell&) const {
    switch (type) {
        case TbCloseButtonNormal: return metalCloseButton_;
        case TbCloseButtonRollover: return metalCloseButtonOver_;
        case TbCloseButtonPressed: return metalCloseButtonDown_;
        case TbCloseButtonDirtyNormal: return metalCloseDirtyButton_;
        case TbCloseButtonDirtyRollover: return metalCloseDirtyButtonOver_;
        case TbCloseButtonDirtyPressed: return metalCloseDirtyButtonDown_;
        // An unknown type still yields an engaged optional, so the cell takes the null image as
        // the answer and draws nothing.
        default: return QImage();
    }
}

std::optional<AttributedString> TbMetalTabStyle::attributedObjectCountStringValueForTabCell(
    const TbTabBarCell& cell) const {
    return AttributedString(QString::number(quint64(cell.count())), objectCountStringAttributes_);
}

std::optional<AttributedString> TbMetalTabStyle::attributedStringValueForTabCell(
    const TbTabBarCell& cell) const {
    TextAttributes attributes;
    attributes.font = controlFont();
    attributes.foreground = defaultTextColor();
    attributes.lineBreakMode = LineBreakMode::TruncateTail;
    return AttributedString(cell.title(), attributes);
}

bool TbMetalTabStyle::_shouldDrawHorizontalTopBorderLineInView(const TbTabBarControl& bar) const {
    return !bottomTabs(bar);
}

// Insets by 6 at the sides and 3 above and below, then takes one more point off the bottom: 100 by
// 22 leaves 88 by 15. The cell places its close button, icon, title, counter and indicator inside
// this rectangle, so a change here moves them too.
std::optional<QRectF> TbMetalTabStyle::drawingRectForBounds(const QRectF& bounds, const TbTabBarCell&) const {
    QRectF r = bounds.adjusted(6, 3, -6, -3);
    r.setHeight(r.height() - 1);
    return r;
}

// Fills the tab first, lays the item's tint over it and strokes the outline last. It works from
// the cell's own frame and ignores the rectangle passed in.
bool TbMetalTabStyle::drawBezelOfTabCell(QPainter& p, TbTabBarCell& cell, const QRectF&,
                                         TbTabBarControl& bar) const {
    const QRectF f = cell.frame();
    const bool bottom = bottomTabs(bar);
    const bool vertical = bar.orientation() == 1;
    HUDThemeKelo* theme = HUDThemeKelo::instance();
    const QColor line = darkStrokeColor();
    QPainterPath path;
    QColor tint;
    // Without a delegate the tint stays an invalid colour, which the tint steps below test for.
    if (bar.delegate()) tint = bar.delegate()->tabViewColorForItem(bar.tabView(), cell.representedObject());

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (cell.state() == 1) {
        if (vertical) {
            p.fillRect(QRectF(f.x() + 3, f.y(), f.width() - 2, f.height() - 1), theme->normalSolidFill());
            // The path starts and ends on the right edge and is not closed, so the final stroke
            // leaves that side without a line. The left corners are bevelled.
            path.moveTo(f.x() + f.width(), f.y());
            path.lineTo(f.x() + 4, f.y());
            path.lineTo(f.x() + 2.5, f.y() + 2);
            path.lineTo(f.x() + 2.5, f.y() + f.height() - 3);
            path.lineTo(f.x() + 5, f.y() + f.height());
            path.lineTo(f.x() + f.width(), f.y() + f.height());
            theme->controlGradient().drawInBezierPath(p, path, 90);
        } else {
            // The half-point shift goes up for bottom tabs and down for top tabs; the background
            // strip uses the same direction.
            const double y0 = bottom ? f.y() - 0.5 : f.y() + 0.5;
            path.moveTo(f.x() + f.width(), y0);
            path.lineTo(f.x() + f.width(), y0 + f.height());
            path.lineTo(f.x(), y0 + f.height());
            path.lineTo(f.x(), y0);
            path.closeSubpath();
            theme->pushedGradient().drawInBezierPath(p, path, 90);
        }
        if (tint.isValid()) {
            QColor fill = tint;
            // Half transparent, so that the gradient below still shows through the tint.
            fill.setAlphaF(0.5f);
            p.fillPath(path, fill);
            // Keeps the tint's hue at a fixed saturation and full brightness. A grey tint has no
            // hue, which Qt reports as -1 and accepts back here, giving a white frame.
            QColor frameColour = QColor::fromHsvF(tint.hsvHueF(), 0.7f, 1.0f, 1.0f);
            QRectF r = path.boundingRect().adjusted(1, -1, -1, 1);
            r.setHeight(r.height() - 1);
            p.setPen(QPen(frameColour, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        }
    } else {
        const QRectF a(f.x() + 1.5, bottom ? f.y() - 0.5 : f.y() + 0.5, f.width() - 1, f.height());
        if (cell.isHighlighted()) {
            p.save();
            // Darkens pixels that are already painted and leaves transparent ones alone. The inner
            // save and restore keep this mode away from the tint and outline below.
            p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            p.fillRect(a, QColor(0, 0, 0, 26));
            p.restore();
        }
        if (vertical) {
            // Separator lines are left out next to a selected neighbour, because that tab's own
            // path already strokes its top and bottom edges.
            if (!(cell.tabState() & TbTabStatePreviousSelected)) {
                path.moveTo(a.x(), a.y());
                path.lineTo(a.x() + a.width(), a.y());
            }
            if (!(cell.tabState() & TbTabStateNextSelected)) {
                path.moveTo(a.x(), a.y() + a.height());
                path.lineTo(a.x() + a.width(), a.y() + a.height());
            }
        } else {
            // Works out to the frame's x plus 0.5 and the full frame width: a tab at 100, 80 wide,
            // spans 100.5 to 180.5.
            path.addRect(QRectF(a.x() - 1, a.y(), a.width() + 1, a.height()));
        }
        if (tint.isValid()) {
            QColor fill = tint;
            fill.setAlphaF(0.9f);
            p.fillPath(path, fill);
        }
    }
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
    return true;
}

bool TbMetalTabStyle::drawBezelOfTabBarControl(QPainter& p, TbTabBarControl& bar, const QRectF&) const {
    const QRectF r = bar.rect();
    // A vertical bar narrower than 2 points is left blank, yet the answer is still true.
    if (bar.orientation() == 1 && r.width() < 2) return true;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor line = darkStrokeColor();
    p.setPen(QPen(line, 1));
    if (bar.orientation() == 1) {
        p.drawLine(QPointF(r.x(), r.y() + 0.5), QPointF(r.x(), r.y() + r.height() + 0.5));
        p.drawLine(QPointF(r.x() + r.width(), r.y() + 0.5), QPointF(r.x() + r.width(), r.y() + r.height() + 0.5));
    } else {
        // The dereference needs an engaged optional. This class answers 25; a subclass that
        // overrides the margin must give a value too.
        const double left = *leftMarginForTabBarControl(bar);
        const bool bottom = bottomTabs(bar);
        // The strip runs on to the bar's end, past the last tab.
        const QRectF b(r.x() + left, bottom ? r.y() - 1.5 : r.y() + 0.5, r.x() + r.width() - left - 5,
                       r.height() + 1);
        // With a left margin of 25, a bar 400 wide gets a strip of 370, from 25 to 395, which ends
        // 5 points before the bar does.
        HUDThemeKelo::instance()->controlGradient().drawInRect(p, b, 90);
        p.setPen(QPen(line, 1));
        QPainterPath border;
        // The border follows the strip's outer edge, bottom or top, and its right-hand end; the
        // left end and the inner edge get no line.
        if (bottom) {
            border.moveTo(b.x(), b.y() + b.height());
            border.lineTo(b.x() + b.width(), b.y() + b.height());
            border.lineTo(b.x() + b.width(), b.y());
        } else {
            border.moveTo(b.x(), b.y());
            border.lineTo(b.x() + b.width(), b.y());
            border.lineTo(b.x() + b.width(), b.y() + b.height());
        }
        p.drawPath(border);
    }
    p.restore();
    return true;
}
