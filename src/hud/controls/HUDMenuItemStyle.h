#pragma once

#include <QProxyStyle>

class QAction;
class QColor;
class QMenu;

// Draws a menu's items in the colours their actions carry, over the
// program's style: a whole title in one colour, or its start in one colour
// and the rest, from a given character on, in another. The action's text
// stays the whole title; an item may stand on a colour of its own too. An
// item under the mouse or keys, and a disabled one, keep the style's own
// colours.
class HUDMenuItemStyle : public QProxyStyle {
public:
    // Gives `menu` a style of this kind, owned by the menu.
    static void install(QMenu* menu);
    static void setItemColour(QAction* item, const QColor& colour);
    // The title before character `from` in `colour`, from there on in `rest`.
    static void setItemColours(QAction* item, const QColor& colour, int from, const QColor& rest);
    // The item drawn over `background` (with its title in its own colour).
    static void setItemBackground(QAction* item, const QColor& background);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};
