/*
 * Paints the menu items that carry a colour as white text on that colour and leaves the rest to
 * the base style. The colour travels as a property of the QAction: setItemBackground writes it,
 * and drawControl reads it back through itemBackground for the item being drawn.
 */
#include "pixelmap/editor/PmContextMenuItemStyle.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

constexpr const char* kBackgroundProperty = "pmItemBackground";

}  // namespace

void PmContextMenuItemStyle::install(QMenu* menu) {
    // A second call for the same menu keeps the style it already has.
    if (!menu || dynamic_cast<PmContextMenuItemStyle*>(menu->style())) return;
    auto* style = new PmContextMenuItemStyle;
    // QWidget::setStyle takes no ownership, so the parent is what deletes the style.
    style->setParent(menu);
    menu->setStyle(style);
}

void PmContextMenuItemStyle::setItemBackground(QAction* item, const QColor& colour) {
    item->setProperty(kBackgroundProperty, colour);
}

QColor PmContextMenuItemStyle::itemBackground(const QAction* item) {
    return item ? item->property(kBackgroundProperty).value<QColor>() : QColor();
}

void PmContextMenuItemStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    // The option does not name its action, so it is looked up by the middle of the item's
    // rectangle.
    const QColor colour = item && menu ? itemBackground(menu->actionAt(item->rect.center())) : QColor();
    if (element != CE_MenuItem || !colour.isValid() || !(item->state & State_Enabled) ||
        (item->state & State_Selected)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    painter->fillRect(item->rect.adjusted(1, 1, -1, -1), colour);
    QStyleOptionMenuItem white(*item);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        white.palette.setColor(role, Qt::white);
    QProxyStyle::drawControl(element, &white, painter, widget);
}
