/*
 * Paints menu items in colours stored as dynamic properties on their actions. The setters only
 * write these properties; drawControl() reads them when the menu paints, so the two sides share
 * nothing but the action. An item goes one of three ways: to the base style untouched, through it
 * once with a recoloured palette, or, for two colours, through it into images that are then
 * joined.
 */
#include "hud/controls/HUDMenuItemStyle.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

constexpr const char* kItemColourProperty = "hudItemColour";
constexpr const char* kRestFromProperty = "hudItemRestFrom";
constexpr const char* kRestColourProperty = "hudItemRestColour";
constexpr const char* kBackgroundProperty = "hudItemBackground";

QStyleOptionMenuItem inColour(const QStyleOptionMenuItem& item, const QColor& colour) {
    QStyleOptionMenuItem coloured(item);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        coloured.palette.setColor(role, colour);
    return coloured;
}

}  // namespace

void HUDMenuItemStyle::install(QMenu* menu) {
    // A menu that already has this style keeps it, so a second call adds no second object.
    if (!menu || dynamic_cast<HUDMenuItemStyle*>(menu->style())) return;
    auto* style = new HUDMenuItemStyle;
    // QWidget::setStyle() does not take ownership, so the menu is made the parent and deletes the
    // style with itself.
    style->setParent(menu);
    menu->setStyle(style);
}

void HUDMenuItemStyle::setItemColour(QAction* item, const QColor& colour) {
    item->setProperty(kItemColourProperty, colour);
    // An invalid QVariant removes the property, so an item that had two colours goes back to one.
    item->setProperty(kRestFromProperty, QVariant());
    item->setProperty(kRestColourProperty, QVariant());
}

// `from` counts characters of the action's text as stored, so an escaped "&&" counts as two. If it
// falls outside the text, or `rest` is invalid, the whole title is drawn in `colour`.
void HUDMenuItemStyle::setItemColours(QAction* item, const QColor& colour, int from, const QColor& rest) {
    item->setProperty(kItemColourProperty, colour);
    item->setProperty(kRestFromProperty, from);
    item->setProperty(kRestColourProperty, rest);
}

// Shows only on an item that also has a valid colour of its own: drawControl() hands the others to
// the base style before it reads the background.
void HUDMenuItemStyle::setItemBackground(QAction* item, const QColor& background) {
    item->setProperty(kBackgroundProperty, background);
}

void HUDMenuItemStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (element != CE_MenuItem || !item || !menu || !(item->state & State_Enabled) ||
        (item->state & State_Selected)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The style option does not name its action, so the action is found by the item's place in the
    // menu.
    const QAction* action = menu->actionAt(item->rect.center());
    const QColor colour = action ? action->property(kItemColourProperty).value<QColor>() : QColor();
    if (!colour.isValid()) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The action cannot be null here, since a valid colour came from it.
    const QColor background = action->property(kBackgroundProperty).value<QColor>();
    if (background.isValid()) painter->fillRect(item->rect.adjusted(1, 1, -1, -1), background);
    // Set only by setItemColours, always as a whole number; 0 where unset.
    const int from = action->property(kRestFromProperty).toInt();
    const QColor rest = action->property(kRestColourProperty).value<QColor>();
    // A split needs at least one character on each side: in a text of 10, `from` may be 1 to 9.
    if (!rest.isValid() || from <= 0 || from >= item->text.size()) {
        const QStyleOptionMenuItem coloured = inColour(*item, colour);
        QProxyStyle::drawControl(element, &coloured, painter, widget);
        return;
    }
    // The style lays the text out where it likes, so the item is drawn aside
    // three times: without text, with the start alone and whole in the rest's
    // colour. The start's glyphs end where the first two differ; the item is
    // the second drawing up to there and the third from there on.
    const QRect r = item->rect;
    // The images are made in device pixels to stay sharp on dense screens: a 200 by 22 item at
    // ratio 2 gets a 400 by 44 image.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    auto drawn = [&](const QString& text, const QColor& textColour) {
        QImage image((QSizeF(r.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter aside(&image);
        // A painter on an image starts with its own default font; with another font than the
        // menu's the split would fall in the wrong place.
        aside.setFont(painter->font());
        // The option keeps the item's place in the menu, so the painter is shifted to bring that
        // place to the image's corner.
        aside.translate(-r.topLeft());
        QStyleOptionMenuItem o = inColour(*item, textColour);
        o.text = text;
        QProxyStyle::drawControl(element, &o, &aside, widget);
        return image;
    };
    // Drawn in the same colour as the start, so that only the start's glyphs can make the two
    // differ.
    const QImage blank = drawn(QString(), colour);
    const QImage start = drawn(item->text.left(from), colour);
    const QImage whole = drawn(item->text, rest);
    int split = 0;
    for (int y = 0; y < blank.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(blank.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(start.constScanLine(y));
        // Each row is searched from the right and only down to the best column so far. If one row
        // last differs at 40, split is 41 and later rows stop there. With no difference at all,
        // split stays 0 and the whole item comes from the third image.
        for (int x = blank.width() - 1; x >= split; --x) {
            if (a[x] != b[x]) {
                split = x + 1;
                break;
            }
        }
    }
    const qreal height = whole.height();
    const qreal width = whole.width();
    // The target is in the painter's units and the source in image pixels: a split of 90 at ratio
    // 2 fills 45 units. Each column comes from one image only, so no glyph is painted twice.
    painter->drawImage(QRectF(r.x(), r.y(), split / ratio, r.height()), start, QRectF(0, 0, split, height));
    painter->drawImage(QRectF(r.x() + split / ratio, r.y(), (width - split) / ratio, r.height()), whole,
                       QRectF(split, 0, width - split, height));
}
