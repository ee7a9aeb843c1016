#pragma once

#include <QString>
#include <QVariantMap>

class QAction;
class QMenu;

// The destination table's interface menu: the session server's network
// interfaces offered as a destination's "ip_address". Main thread only.
class PmInterfaceMenu {
public:
    // An interface chosen by its strict name: the operator is warned first,
    // since a backup server must use the same name.
    static constexpr int kStrictTag = 1234;

    // The items for the viewing protocol from the server's "daemon_interface"
    // preference entry (its "_list", "_list_addr" and "_list_mask").
    static void populate(QMenu* menu, int protocol, const QVariantMap& interfaces);
    // The heading and "None", which the gear menu offers too.
    static void addHeading(QMenu* menu);
    static bool isInterfaceItem(const QAction* item);
    // The part of an item's title before its first ":".
    static QString interfaceNameFromTitle(const QString& title);
    // "10.x.x.x subnet" for 10.1.2.3 / 255.0.0.0; empty without a usable
    // address and mask.
    static QString subnetText(const QString& address, const QString& mask);
};
