/*
 * Doubles each ampersand on the way into a menu item and halves the pairs on the way out, so
 * name() undoes fromName().
 */
#include "hud/controls/HUDMenuItemText.h"

#include <QAction>

QString HUDMenuItemText::fromName(const QString& written) {
    return QString(written).replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString HUDMenuItemText::name(const QString& itemText) {
    return QString(itemText).replace(QLatin1String("&&"), QLatin1String("&"));
}

QString HUDMenuItemText::name(const QAction* item) {
    return item ? name(item->text()) : QString();
}
