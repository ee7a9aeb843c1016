/*
 * Answers questions about the computer's network ports for the process, mostly by passing them to
 * `net_info_`, and adds conflict warnings, change polling and menu filling on top. A scan
 * refreshes the conflict state and sets the baseline for later change checks; when notifications
 * are on, it also starts a timer whose ticks post a notification once the ports differ. A conflict
 * notice stays pending until a user interface is installed to show it. Without `net_info_` the
 * queries give empty, zero or failure results.
 */
#include "serverlink/KeloNetworkInterface.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "platform/NotificationCenter.h"
#include "serverlink/KeloNetworkInterfaceUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlSockets.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace {

// The product's name as the operator knows it (the application menu's
// title), not the internal name its settings and logs are filed under.
QString applicationName() {
    return QStringLiteral("Kelo Verozo");
}

}  // namespace

KeloNetworkInterface* KeloNetworkInterface::networkInterface() {
    static KeloNetworkInterface* shared = [] {
        auto* ni = new KeloNetworkInterface;  // lives for the process
        // The captured pointer stays usable because the instance is never deleted.
        KeloObject::setLocalAddressTest(
            [ni](uint32_t address) { return ni->isLocalAddress(address); });
        return ni;
    }();
    return shared;
}

KeloNetworkInterface::KeloNetworkInterface() : net_info_(std::make_unique<OmNetInterface>()) {}

KeloNetworkInterface::~KeloNetworkInterface() = default;

void KeloNetworkInterface::setVerbose(bool verbose) {
    verbose_ = verbose;
    if (net_info_) net_info_->setVerbose(verbose);
}

// Warns only when a conflict appears, not again while it lasts from scan to scan. `changeCount_`
// goes up with each scan, even when the ports are the same as before.
void KeloNetworkInterface::scanForInterfaces() {
    if (!net_info_) return;
    const bool hadConflict = conflict_;
    conflict_ = net_info_->scanForInterfaces();
    portCount_ = net_info_->count();
    // A conflict that is gone takes its unshown notice with it.
    if (!conflict_) noticePending_ = false;
    if (conflict_ && !hadConflict && !suppressWarnings_) {
        OmLogNoFlood(kOmLogWarning, "%s", qPrintable(conflictText()));
        // Set before the attempt to show it: with no user interface installed the flag stays set,
        // and a later `showPendingConflictNotice` call can still deliver the notice.
        noticePending_ = true;
        showPendingConflictNotice();
    }
    // Sets the match counts the next check compares against.
    net_info_->checkForInterfaceChanges();
    ++changeCount_;
    // The timer is made once, by the first scan that finds notifications enabled, and then polls
    // every second.
    if (notifyPortChanges_ && !notificationTimer_) {
        notificationTimer_ = std::make_unique<QTimer>();
        notificationTimer_->setInterval(1000);
        QObject::connect(notificationTimer_.get(), &QTimer::timeout, [this] { portCheck(); });
        notificationTimer_->start();
    }
}

bool KeloNetworkInterface::checkForInterfaceChanges() {
    if (!net_info_ || !net_info_->checkForInterfaceChanges()) return false;
    ++changeCount_;
    // Forgetting the conflict makes the next scan treat one it finds as new, so it warns again
    // even if the same ports are involved.
    conflict_ = false;
    noticePending_ = false;
    return true;
}

void KeloNetworkInterface::showPendingConflictNotice() {
    KeloNetworkInterfaceUI* ui = KeloNetworkInterfaceUI::installed();
    if (!noticePending_ || !conflict_ || !ui || !net_info_) return;
    // Cleared before the call, so one pending notice is shown once, even if showing it leads back
    // here.
    noticePending_ = false;
    ui->showConflictNotice(conflictText());
}

// Needs `net_info_`, which both callers have checked. Each conflicting port is appended to the
// heading, so two ports "A" and "B" end the text with " - A - B".
QString KeloNetworkInterface::conflictText() const {
    QString text = QStringLiteral("%1: Network IP Address Conflict:").arg(applicationName());
    for (const QString& name : net_info_->conflicts()) text += QStringLiteral(" - %1").arg(name);
    return text;
}

void KeloNetworkInterface::portCheck() {
    if (!checkForInterfaceChanges()) return;
    kelo::puts("changed");
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kKeloNetworkInterfacePortsHaveChangedNotification), this);
}

bool KeloNetworkInterface::isLocalAddress(uint32_t address) const {
    return net_info_ && net_info_->isLocalAddress(address);
}

bool KeloNetworkInterface::isReachable(uint32_t address) const {
    return net_info_ && net_info_->isReachableAddress(address);
}

uint32_t KeloNetworkInterface::convertLocalAddress(uint32_t address) const {
    return isLocalAddress(address) ? kLoopbackAddress : address;
}

uint32_t KeloNetworkInterface::getInterfaceAddress(const QString& name, uint32_t* mask) const {
    // Both values start at 0, so without `net_info_` the caller gets 0 for address and mask;
    // `getBSDInterfaceNameForPortName` takes address 0 as no usable port. `mask` may be null.
    uint32_t address = 0;
    uint32_t m = 0;
    if (net_info_) net_info_->getInterfaceAddress(name, &address, &m);
    if (mask) *mask = m;
    return address;
}

QString KeloNetworkInterface::getPortName(int position) const {
    return net_info_ ? net_info_->getPortName(position) : QString();
}

std::optional<OmPortDescription> KeloNetworkInterface::portDescriptionForInterfaceNumber(
    int position) const {
    if (!net_info_) return std::nullopt;
    return net_info_->portDescriptionForInterfaceNumber(position);
}

std::optional<OmPortDescription> KeloNetworkInterface::portDescriptionForInterface(
    uint32_t interfaceIndex) const {
    if (!net_info_) return std::nullopt;
    return net_info_->portDescriptionForInterface(interfaceIndex);
}

// Goes from port name to address and from address to BSD name, so a port without an address has no
// result. The early failures leave `outName` untouched.
bool KeloNetworkInterface::getBSDInterfaceNameForPortName(const QString& name, char* outName,
                                                          size_t maxLen) const {
    if (name.isEmpty() || !outName || maxLen == 0 || !net_info_) return false;
    const uint32_t address = getInterfaceAddress(name, nullptr);
    if (address == 0) return false;
    return net_info_->bsdInterfaceNameForIPv4(address, outName, maxLen);
}

// Takes the address with its first byte in the highest bits: 0x0A010203 with mask 0xFFFF0000 gives
// "10.1.x.x". Only the three whole-byte masks are spelled out; one such as 0xFFFFFE00 gives "?".
QString KeloNetworkInterface::subnetStringForIP(uint32_t address, uint32_t mask) {
    const int a = int(address >> 24), b = int((address >> 16) & 0xFF),
              c = int((address >> 8) & 0xFF);
    switch (mask) {
        case 0xFFFFFF00u:
            return QString::asprintf("%d.%d.%d.x", a, b, c);
        case 0xFFFF0000u:
            return QString::asprintf("%d.%d.x.x", a, b);
        case 0xFF000000u:
            return QString::asprintf("%d.x.x.x", a);
        default:
            return QStringLiteral("?");
    }
}

QString KeloNetworkInterface::subnetStringForPort(const std::optional<OmPortDescription>& port) {
    if (!port) return QString();
    // A mask covering all 32 bits leaves no subnet to abbreviate, so the text is the mask itself,
    // not the port's address.
    if (port->mask == 0xFFFFFFFFu) return QStringLiteral("255.255.255.255");
    return subnetStringForIP(port->address, port->mask);
}

int KeloNetworkInterface::multicastSocketForInterface(const QString& interfaceName, uint16_t port,
                                                      uint32_t group, uint32_t* localAddress,
                                                      bool receiveOnAll) const {
    if (!net_info_) return -1;
    return net_info_->multicastSocketForInterface(port, group, localAddress, interfaceName,
                                                  receiveOnAll);
}

// Joins each group on each interface and then on loopback: 2 interfaces and 3 groups make 6 + 3 =
// 9 joins. A failed join is logged and the rest still go ahead. The result is that of the last
// loopback join, so earlier failures show only in the log; with no groups it is 0.
int KeloNetworkInterface::addMulticastAddresses(const uint32_t* groups, int count,
                                                int socket) const {
    int rc = 0;
    if (!groups || count <= 0) return rc;
    if (net_info_) {
        for (int i = 0; i < net_info_->count(); ++i) {
            const uint32_t ifaddr = net_info_->portDescriptionForInterfaceNumber(i)->address;
            for (int g = 0; g < count; ++g) {
                rc = joinMulticastGroup(socket, groups[g], ifaddr);
                if (rc < 0) {
                    OmLogNoFlood(kOmLogWarning,
                                 "  addMulticastAddresses: setsockopt(IP_ADD_MEMBERSHIP) returned "
                                 "%d errno %d",
                                 rc, errno);
                }
            }
        }
    }
    // Runs even without `net_info_`, so the groups are joined on loopback whatever interfaces
    // there are.
    for (int g = 0; g < count; ++g) {
        rc = joinMulticastGroup(socket, groups[g], kLoopbackAddress);
        if (rc < 0) {
            OmLogNoFlood(kOmLogWarning,
                         "  addMulticastAddress for localhost: setsockopt(IP_ADD_MEMBERSHIP) "
                         "returned %d errno %d",
                         rc, errno);
        }
    }
    return rc;
}

// Rebuilds the menu from a fresh scan, which can also bring up a conflict notice. Top items come
// first, then the ports, and last the wanted selection if neither held it.
void KeloNetworkInterface::fillNetworkPopUp(NetworkPopUp& popUp, const QString& select,
                                            const QStringList& topItems, bool skipPresent) {
    scanForInterfaces();
    popUp = NetworkPopUp{};
    auto present = [&popUp](const QString& title) {
        return std::any_of(popUp.items.begin(), popUp.items.end(),
                           [&](const NetworkPopUpItem& i) { return i.title == title; });
    };
    int selected = -1;
    for (const QString& title : topItems) {
        // A repeated title takes no position, so the selection stays on the
        // item it names.
        if (skipPresent && present(title)) continue;
        if (!select.isEmpty() && title == select) selected = int(popUp.items.size());
        popUp.items.push_back({title, title});
    }
    if (net_info_) {
        for (const QString& name : net_info_->portNames()) {
            // Port rows are titled "name: address", so comparing the bare name here in effect
            // leaves out a port named like a top item.
            if (present(name)) continue;
            // The selection is compared with the bare name, not the title, so it still matches
            // after the port's address has changed.
            if (!select.isEmpty() && name == select) selected = int(popUp.items.size());
            uint32_t address = 0;
            net_info_->getInterfaceAddress(name, &address, nullptr);
            popUp.items.push_back(
                {QStringLiteral("%1: %2").arg(name, IpAddressString(address)), name});
        }
    }
    // With nothing to select, `selectedIndex` keeps the default of a new `NetworkPopUp`.
    if (select.isEmpty()) return;
    if (selected < 0) {
        // A selection that matches no row, such as a port that is now absent, gets a row of its
        // own with the third field false, so the menu can still show it.
        popUp.items.push_back({select, select, false});
        selected = int(popUp.items.size()) - 1;
    }
    popUp.selectedIndex = selected;
}

void KeloNetworkInterface::loadNetworkPopUp(NetworkPopUp& popUp, const QString& select,
                                            const QStringList& topItems) {
    fillNetworkPopUp(popUp, select, topItems, true);
}

void KeloNetworkInterface::loadNetworkPopUp(NetworkPopUp& popUp, const QString& select,
                                            const QString& topItem) {
    // A single title has nothing before it to repeat, so the last argument makes no difference
    // here. An empty `topItem` still adds a row, with an empty title.
    fillNetworkPopUp(popUp, select, QStringList{topItem}, false);
}
