#pragma once

#include <QColor>
#include <QProxyStyle>

class QAction;
class QMenu;

// Draws the items of the "Delete Context" menu as the contexts' tabs look:
// the title in white over the context's colour. An item under the mouse or
// the keys, and a disabled one, keep the style's own look.
class PmContextMenuItemStyle : public QProxyStyle {
public:
    // Gives `menu` a style of this kind, owned by the menu.
    static void install(QMenu* menu);
    static void setItemBackground(QAction* item, const QColor& colour);
    static QColor itemBackground(const QAction* item);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
