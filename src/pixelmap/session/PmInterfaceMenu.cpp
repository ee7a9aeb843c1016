/*
 * Fills a menu with the network interfaces a Kelo can use and reads the choice back from an item's
 * title. Each interface with a usable address and mask is offered by its subnet in the main menu,
 * and each one but "Local" by its exact name in a submenu. Selectable entries carry a property
 * that sets them apart from headings and other items in the same menu.
 */
#include "pixelmap/session/PmInterfaceMenu.h"

#include "hud/controls/HUDMenuItemStyle.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "pixelmap/model/PixelMapConstants.h"

#include <QAction>
#include <QHostAddress>
#include <QMenu>

namespace {

const char* const kInterfaceItem = "pmInterfaceItem";

QAction* addItem(QMenu* menu, const QString& title, int tag = 0) {
    QAction* item = menu->addAction(title);
    item->setProperty(kInterfaceItem, true);
    // Tag 0 means no tag, and the item's data then stays unset.
    if (tag) item->setData(tag);
    return item;
}

// "lead: rest" with the lead standing out and ": rest" in grey.
QAction* addSplitItem(QMenu* menu, const QString& lead, const QString& rest, int tag = 0) {
    QAction* item = addItem(menu, QStringLiteral("%1: %2").arg(lead, rest), tag);
    const QColor leadColour = HUDThemeKeloWindow::isUsingDarkAppearance() ? Qt::white : Qt::black;
    // The lead's length marks where its colour ends and the grey begins, so the title has to start
    // with the lead unchanged.
    HUDMenuItemStyle::setItemColours(item, leadColour, int(lead.size()), QColor(128, 128, 128));
    return item;
}

// Zero for an address that is missing or not IPv4: nothing to offer then.
quint32 ipv4(const QString& text) {
    bool ok = false;
    const quint32 value = QHostAddress(text.trimmed()).toIPv4Address(&ok);
    return ok ? value : 0;
}

}  // namespace

void PmInterfaceMenu::addHeading(QMenu* menu) {
    menu->addAction(QStringLiteral("Choose Kelo Ethernet Interface:"))->setEnabled(false);
    addItem(menu, QStringLiteral("None"));
}

void PmInterfaceMenu::populate(QMenu* menu, int protocol, const QVariantMap& interfaces) {
    if (protocol == kPmProtocolKinetPortOut || protocol == kPmProtocolKinetDmxOut) {
        menu->addAction(QStringLiteral("KiNet requires a specific IP address"))->setEnabled(false);
        return;
    }
    addHeading(menu);
    const QVariantList names = interfaces.value(QStringLiteral("_list")).toList();
    const QVariantList addresses = interfaces.value(QStringLiteral("_list_addr")).toList();
    const QVariantList masks = interfaces.value(QStringLiteral("_list_mask")).toList();
    auto* strict = new QMenu(QStringLiteral("Strict Menu"), menu);
    HUDMenuItemStyle::install(menu);
    HUDMenuItemStyle::install(strict);
    // The three lists run in parallel by index. Where the address or mask list is shorter,
    // value(i) gives an empty text, and the interface is then offered by name alone in the
    // submenu.
    for (int i = 0; i < names.size(); ++i) {
        const QString name = names[i].toString();
        if (name.isEmpty() || name == QLatin1String("None")) continue;
        if (name == QLatin1String("Local")) {
            addItem(menu, name);
            continue;
        }
        const QString address = addresses.value(i).toString().trimmed();
        if (ipv4(address) != 0)
            addSplitItem(strict, name, address, kStrictTag);
        else
            addItem(strict, name);
        const QString subnet = subnetText(address, masks.value(i).toString());
        if (!subnet.isEmpty()) addSplitItem(menu, subnet, name);
    }
    // Added after the loop so that it stands below the subnets and can be disabled when no
    // interface was listed.
    QAction* strictItem = menu->addMenu(strict);
    strictItem->setText(QStringLiteral("Strict Interface Name"));
    strictItem->setEnabled(!strict->isEmpty());
}

bool PmInterfaceMenu::isInterfaceItem(const QAction* item) {
    return item && item->property(kInterfaceItem).toBool();
}

// Undoes addSplitItem's title: "10.1.x.x subnet: en0" gives "10.1.x.x subnet". A title without a
// colon comes back whole.
QString PmInterfaceMenu::interfaceNameFromTitle(const QString& title) { return title.section(':', 0, 0); }

QString PmInterfaceMenu::subnetText(const QString& address, const QString& mask) {
    const quint32 a = ipv4(address), m = ipv4(mask);
    if (a == 0 || m == 0) return {};
    QString broadcast = QHostAddress(a | ~m).toString();
    // Written per octet so that "255" inside another number stays.
    QStringList octets = broadcast.split('.');
    for (QString& octet : octets)
        if (octet == QLatin1String("255")) octet = QStringLiteral("x");
    return QStringLiteral("%1 subnet").arg(octets.join('.'));
}
