// Refresh side of the preference list: the periodic update, the server status
// text, fetching stale values, increments, names, and the comparison with a
// second server.

#include "foundation/KeloPrintfLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListDelegate.h"
#include "status/StatusTabServices.h"

#include <QSet>

#include <optional>
#include <utility>

namespace {

// Bits of the link's change word after which the server list is taken again:
// addresses, servers found or lost, network and names.
constexpr int kServerListChangeMask = 0xD1;
// Shortest time between two colour changes of the commit button, so a full blink takes at least a
// second.
constexpr double kCommitFlashInterval = 0.5;  // seconds
// A server whose last general status is older than this gets a reason appended to its title in the
// compare menu.
constexpr double kStaleGeneralStatus = 5.0;   // seconds

const QString kSortedKeys = QStringLiteral("_sorted_keys_");
// Its presence in an entry, whatever its value, is what makes the entry stale for updateValues().
const QString kNeedsRefresh = QStringLiteral("_needs_refresh");
const QString kIncrType = QStringLiteral("_pref_incr_t");
// The preference that holds the server's alias, its display name.
const QString kAlias = QStringLiteral("alias");

QString versionTooOld(int major, int minor) {
    return QStringLiteral("Kelo Version %1.%2 too old\n(must be at least 4.0)")
        .arg(major)
        .arg(minor);
}

// Reads the entry's increment type as hexadecimal text: "1A" gives 26. Text that is no number
// gives 0 with `ok` false, so callers must test `ok` before they compare, or such an entry would
// pass for type 0.
int incrementType(const QVariantMap& entry, bool* ok) {
    return entry.value(kIncrType).toString().trimmed().toInt(ok, 16);
}

// One of this computer's network ports: its display name, address and mask.
struct NetworkPort {
    int number = -1;
    QString name;
    uint32_t address = 0;
    uint32_t mask = 0;
};

}  // namespace

// Finds the port the server is heard on and the port whose subnet contains it, and reports when
// they differ. If they agree, it tests the server's own mask from the other side. The short form
// returns the first problem found; the long form collects text, so a multiple-interface warning
// can stand together with a subnet one.
QString KlRemoteControlList::troubleShootStrForKelo(KeloObject* kelo, bool shortString) const {
    const KeloNetworkInterface* ports = KeloNetworkInterface::networkInterface();
    if (!kelo) return {};
    const uint32_t a = kelo->address();
    // Nothing to diagnose without an address, for a server on this computer, or with no ports to
    // compare against. The result is a null string, which callers read as "no problem known".
    if (a == 0 || ports->isLocalAddress(a) || ports->portCount() == 0) return {};

    // The port the server is heard on, and the one whose subnet holds it
    // (the narrowest, the first of equals): replies leave by the latter.
    const QString heardOn = kelo->ethIfName();
    // Both stay empty until a port qualifies; one port may fill both, which is the healthy case.
    std::optional<NetworkPort> heard, best;
    for (int i = 0; i < ports->portCount(); ++i) {
        const auto port = ports->portDescriptionForInterfaceNumber(i);
        if (!port) continue;
        const NetworkPort p{i, ports->getPortName(i), port->address, port->mask};
        if (!heardOn.isEmpty() && QString::fromLatin1(port->bsdName) == heardOn) heard = p;
        // XOR leaves the bits in which the two addresses differ, and the mask keeps those of the
        // network part: zero means the same subnet. With a 24-bit mask, addresses that differ in
        // their last 8 bits still match. A zero mask matches any address, but a port with a longer
        // mask takes its place.
        if (((p.address ^ a) & p.mask) == 0 && (!best || p.mask > best->mask)) best = p;
    }
    // Without the receiving port there is nothing to hold the best match against, so no verdict is
    // given even when a matching subnet was found.
    if (!heard) return {};

    const QString name = screenNameForKeloWithName(kelo->name());
    const QString address = kelo->addressString();
    QString text;
    const double since = kelo->multipleInterfaces();
    // `since` is the time the condition began, 0 when there is none. It must have lasted more than
    // four seconds, so a brief overlap raises no warning.
    if (since != 0 && KeloObject::now() - since > 4.0) {
        if (shortString) return QStringLiteral("multiple interfaces!");
        text = QStringLiteral(
            "\nReceiving Management/CITP traffic from\nmore than 1 interface!\nThis can cause "
            "erratic behavior.\nCheck network cables.\n\n");
    }
    // Compared by port number: the server is heard on one port while replies would leave by
    // another, or by none at all.
    if (!best || best->number != heard->number) {
        if (shortString) return QStringLiteral("wrong subnet %1").arg(heard->name);
        if (best) {
            text += QStringLiteral(
                        "Detected '%1' (%2)\non '%3',\nbut cannot reply because of subnet "
                        "mismatch.\nAre your cables swapped?\n... Your '%4' subnet, however,\nDOES "
                        "match (%5)")
                        .arg(name, address, heard->name, best->name,
                             stringFromIPAddress(best->address));
        } else {
            const QString subnet = KeloNetworkInterface::subnetStringForIP(heard->address, heard->mask);
            // Here the advice goes in front and any multiple-interface warning collected so far
            // ends up in the middle, hence an assignment that includes `text` instead of an
            // append.
            text = QStringLiteral(
                       "1) Are your network cables swapped?\n2) Wrong subnet or 'Subnet "
                       "Mask:'.\n'%1' subnet '%2' filters out '%3' !\n")
                       .arg(heard->name, subnet, address) +
                   text +
                   QStringLiteral(
                       "\nDetected '%1' (%2)\non %3 (%4),\nbut cannot reply because of subnet "
                       "mismatch.")
                       .arg(name, address, heard->name, stringFromIPAddress(heard->address)) +
                   QStringLiteral("\n'%1' subnet '%2' must match\nKelo subnet '%3'\n")
                       .arg(heard->name, subnet,
                            KeloNetworkInterface::subnetStringForIP(a, heard->mask));
        }
        return text.isEmpty() ? QString() : text;
    }
    // Heard where it should be: the server's own mask may still leave this
    // computer out of its subnet.
    const uint32_t m = kelo->otherSideSubnetMask();
    // The same XOR test with the server's mask. A server that reports a mask of 0 makes the
    // expression 0 and so causes no complaint.
    if (((a ^ heard->address) & m) != 0) {
        if (shortString) {
            // `text` is still empty here, since the short form has already returned if several
            // interfaces were seen.
            text += QStringLiteral("wrong *KELO* subnet");
        } else {
            text += QStringLiteral("Detected '%1' (%2) on %3 (%4),\nbut Kelo filters out replies.\n\n")
                        .arg(name, address, heard->name, stringFromIPAddress(heard->address));
            text += QStringLiteral(
                        "Check ***KELO MACHINE's System Preferences***\nKELO MACHINE subnet '%1' "
                        "must match\nthis machine's IP address '%2'.\n")
                        .arg(KeloNetworkInterface::subnetStringForIP(a, m),
                             KeloNetworkInterface::subnetStringForIP(heard->address, m));
        }
    }
    return text.isEmpty() ? QString() : text;
}

// --- update ------------------------------------------------------------------------

void KlRemoteControlList::update() {
    if (!windowVisible_ || !link_) return;
    // Also handed on to the partner's update below, where it reloads the right dictionary even if
    // its counter has not moved.
    const bool force = (link_->changes() & kServerListChangeMask) != 0;
    if (force) {
        toServerListDataSource_ = link_->current();
        for (const QString& name : toServerListDataSource_)
            if (KeloObject* k = link_->keloObjectForName(name)) k->setActive(true);
        setupCompareMenu();
        // Resumes a comparison that ended because its server went away: startComparing() keeps the
        // partner's name in that case, and it is chosen again once the rebuilt menu offers it.
        // Index 0 means no partner is selected now.
        if (!previousCompareToKeloName_.isEmpty() && compareMenuSelected_ == 0) {
            const int item = matchingPopupItemForName(previousCompareToKeloName_);
            if (item >= 0) {
                compareMenuSelected_ = item;
                comparePopUpChosen(compareMenuItems_[item]);
            }
        }
    }

    // Worked out afresh on each tick, so editing stays locked unless the chain of tests below
    // reaches the branch that unlocks it.
    vMajor_ = vMinor_ = 0;
    cannotCompareOrEdit_ = true;
    if (fixtureName_.isEmpty()) {
        setServerStatus(QStringLiteral("No Server Selected"));
    } else {
        KeloObject* kelo = link_->keloObjectForName(fixtureName_);
        ServerChanges changes;
        if (kelo) {
            kelo->getVMajor(&vMajor_, &vMinor_);
            changes = kelo->changes();
        } else {
            kelo::puts("yo no kelo");
        }
        // The tests run from the most basic condition upwards, and the first that fails gives the
        // message. A major version of 0 means the version is not known yet, which has to be told
        // apart from a known one that is too old, such as 3.9.
        QString status;
        if (!kelo || kelo->address() == 0)
            status = QStringLiteral("Kelo Server Offline");
        else if (vMajor_ == 0)
            status = QStringLiteral("Kelo Server Version Unavailable");
        else if (!kelo->isVersionAtLeast(4, 0))
            status = versionTooOld(vMajor_, vMinor_);
        else if (kelo->hasPrefsDict())
            cannotCompareOrEdit_ = false;
        else
            status = QStringLiteral("Kelo Preferences Unavailable");
        // Network advice needs an address to work from, so an offline server gets the plain status
        // alone.
        if (!status.isEmpty() && kelo && kelo->address() != 0) {
            const QString why = troubleShootStrForKelo(kelo, false);
            if (!why.isEmpty()) status = status + '\n' + why;
        }
        // The main window takes the list away from a server that stops; an
        // empty list must not look like a server without preferences.
        if (status.isEmpty() && !dictionary_ && kelo && !kelo->isRunning())
            status = QStringLiteral("Kelo Server Not Running");
        setServerStatus(status);

        // A server that runs again keeps its dictionary and its counter:
        // the list taken away at the stop comes back all the same.
        const bool unsorted = dictionary_ && !hasSortedKeys(*dictionary_);
        const bool returned = !dictionary_ && kelo && kelo->isRunning() && kelo->hasPrefsDict();
        // Three reasons to load: the preference counter moved, the dictionary lost its display
        // order, or the list was taken away while the server was stopped. setDictionary() builds a
        // missing order, so that reason does not come up again on the next tick.
        if (kelo && (changes.prefsDict != serverChanges_.prefsDict || unsorted || returned)) {
            serverChanges_ = changes;
            setDictionary(kelo->mutablePrefsDict());
        }
        followAlias(kelo);
    }

    // Null, as opposed to empty, is the sign that no comparison is running.
    const QString partner = compareToKeloName();
    if (!partner.isNull())
        updateRightServerComparison(link_->keloObjectForName(partner), force);
    else
        right_->setServerStatus(QString());
    updateValues();
    // Harmless when nothing is compared: stopComparing() leaves the right panel without a
    // dictionary, and updateValues() then returns at once.
    right_->updateValues();
}

// Asks for stale values of rows on screen, then retries a deferred edit, then drives the blinking
// commit button. Rows out of sight keep their marks and are fetched once the drawing reports them
// visible.
void KlRemoteControlList::updateValues() {
    if (!dictionary_) return;
    // Most ticks find nothing stale: one pass over the entries says so
    // without looking each key of the display order up.
    QSet<QString> stale;
    for (auto it = dictionary_->cbegin(); it != dictionary_->cend(); ++it) {
        // The dictionary also holds things that are no entries, such as the display order, which
        // is a list.
        if (it->typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = it->toMap();
        const auto visible = entry.constFind(QStringLiteral("visible"));
        if (visible == entry.constEnd() || !prefBoolValue(*visible)) continue;
        if (entry.contains(kNeedsRefresh) || !entry.contains(QStringLiteral("_value")))
            stale.insert(it.key());
    }
    int requests = 0;
    if (!stale.isEmpty()) {
        // Requests go out in display order, up to the limit for one pass. With 20 stale rows on
        // screen the first seven are asked for now, and the others stay stale for later ticks.
        for (const QVariant& k : dictionary_->value(kSortedKeys).toList()) {
            if (requests >= kMaxFetchesPerPass) break;
            const QString key = k.toString();
            if (!stale.contains(key)) continue;
            markEntry(key, kNeedsRefresh, QVariant());
            postRemoteNotification(1, key);
            ++requests;
        }
    }

    if (!deferredWarningKey_.isEmpty()) {
        // Both fields are emptied before the calls below, so the edit is tried once and anything
        // those calls defer anew survives until the next tick.
        const QString key = std::exchange(deferredWarningKey_, QString());
        const QString value = std::exchange(deferredWarningVal_, QString());
        selectPref(key, false);
        setNewPrefValue(value, key);
    }

    // Holds the time of the last colour change; 0 means the button is not blinking.
    if (flashCommitButton_ != 0) {
        // Only these two editors have a commit button, so choosing a row with another editor ends
        // the blinking.
        const bool hasCommit =
            selectedView_ == EditorView::StringList || selectedView_ == EditorView::Alignment;
        if (!hasCommit) {
            flashCommitButton_ = 0;
        } else if (KeloObject::now() - flashCommitButton_ > kCommitFlashInterval) {
            flashCommitButton_ = KeloObject::now();
            flashCommitGreen_ = !flashCommitGreen_;
            delegate()->commitButtonFlash(flashCommitGreen_);
        }
    }
}

// The server names a type of change and not a key, so each entry with that increment type is
// treated. What happens depends on who sees it: the selected row is selected again, another
// visible row is asked for now, and a hidden one is marked for updateValues() to fetch when it
// appears.
void KlRemoteControlList::pref_IncrNotification(const Notification& notification) {
    if (!dictionary_) return;
    const int type = notification.userInfo.value(QStringLiteral("type")).toInt();
    // A copy of the order, so the loop stays valid if the calls in its body change the dictionary.
    const QVariantList keys = dictionary_->value(kSortedKeys).toList();
    for (const QVariant& k : keys) {
        const QString key = k.toString();
        const QVariantMap entry = dictionary_->value(key).toMap();
        if (!entry.contains(kIncrType)) continue;
        bool ok = false;
        if (incrementType(entry, &ok) != type || !ok) continue;
        if (key == selectedPrefName_)
            selectPref(key, false);
        else if (prefBoolValue(entry.value(QStringLiteral("visible"))))
            refreshPref(key);
        else
            markEntry(key, kNeedsRefresh, QStringLiteral("1"));
    }
}

void KlRemoteControlList::followAlias(const KeloObject* kelo) {
    // Every status carries the alias, and the server list and the header
    // follow it at once; the preference holding it is sent only when asked.
    // A server just shown has its dictionary fresh.
    if (!kelo) return;
    const int32_t changes = kelo->changes().name;
    // A counter is comparable only with an earlier one of the same server. Going from a server at
    // 3 to another at 7 just records the 7; when that server later reaches 8, its alias is asked
    // for again.
    const bool moved = kelo->name() == aliasOf_ && changes != aliasChanges_;
    aliasOf_ = kelo->name();
    aliasChanges_ = changes;
    if (moved && dictionary_ && dictionary_->contains(kAlias)) refreshPref(kAlias);
}

// Sends nothing itself: the marks are worked off by updateValues(), a few visible rows per tick.
void KlRemoteControlList::refreshDictionary() {
    if (!dictionary_) return;
    for (const QVariant& k : dictionary_->value(kSortedKeys).toList()) {
        const QString key = k.toString();
        if (dictionary_->value(key).toMap().contains(kIncrType))
            markEntry(key, kNeedsRefresh, QStringLiteral("1"));
    }
}

void KlRemoteControlList::setServerStatus(const QString& status) {
    // update() sets the status on each tick, so an unchanged text must return here or both panels
    // would be redrawn every time.
    if (status.isEmpty() == serverStatus_.isEmpty() && status == serverStatus_) return;
    serverStatus_ = status;
    // Either panel may be the one that changed; both are redrawn, reached through the left one,
    // which owns the right.
    KlRemoteControlList* left = left_ ? left_ : this;
    left->delegate()->setNeedsDisplay();
    left->right_->delegate()->setNeedsDisplay();
}

void KlRemoteControlList::setFixtureName(const QString& name) {
    fixtureName_ = name;
    // The right panel just stores the name: title, menu and comparison belong to the left one.
    if (left_) return;
    // A server cannot be compared with itself, so showing the current partner on the left ends the
    // comparison, as does showing no server.
    if (name.isEmpty() || (comparingNow_ && right_->fixtureName() == name)) stopComparing();
    windowTitle_ =
        name.isEmpty() ? QStringLiteral("- No Kelo Selected -") : screenNameForKeloWithName(name);
    delegate()->windowTitleChanged(windowTitle_);
    setupCompareMenu();
}

void KlRemoteControlList::updateNameForKelo(const KeloObject* kelo) {
    if (!kelo) return;
    QString alias = kelo->userDefinedName();
    if (alias.isEmpty()) alias = kelo->name();
    // Keyed by the server's own name, which stays a usable key when the alias changes.
    if (activeKeloes_.value(kelo->name()).toString() != alias)
        activeKeloes_.insert(kelo->name(), alias);
}

// Tries the sources from freshest to oldest: the alias the server tells now, the one remembered in
// this list, the application's stored name, and last the bare name.
QString KlRemoteControlList::screenNameForKeloWithName(const QString& name) const {
    if (name.isNull()) return {};
    const KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr;
    const QString userDefined = kelo ? kelo->userDefinedName() : QString();
    if (!userDefined.isEmpty()) return screenNameForKeloName(userDefined);
    if (activeKeloes_.contains(name))
        return screenNameForKeloName(activeKeloes_.value(name).toString());
    // The application keeps the names its servers told in earlier runs too:
    // a server not heard from yet is shown as the operator last saw it.
    if (kelo) return StatusTabServices::instance()->screenNameForKeloObject(kelo);
    return screenNameForKeloName(name);
}

void KlRemoteControlList::startupKlE_Control_Status() {
    if (link_) toServerListDataSource_ = link_->current();
    setupCompareMenu();
}

// --- Comparing ---------------------------------------------------------------------

void KlRemoteControlList::setupCompareMenu() {
    if (left_) return;
    // value() gives an empty string when the index is out of range, as on the first call, when the
    // menu has no items yet.
    const QString previous = compareMenuItems_.value(compareMenuSelected_);
    compareMenuItems_ = {QStringLiteral("Compare to Other Kelo..."), QStringLiteral("None")};
    compareMenuSelected_ = 0;
    const QString shown = screenNameForKeloName(fixtureName_);
    for (const QString& name : toServerListDataSource_) {
        // Leaves out the server shown on the left, by the same test that comparePopUpChosen()
        // uses.
        if (screenNameForKeloName(name) == shown) continue;
        KeloObject* kelo = link_ ? link_->keloObjectForName(name) : nullptr;
        QString title = name;
        const QString userDefined = kelo ? kelo->userDefinedName() : QString();
        if (!userDefined.isEmpty() && userDefined != name)
            title = QStringLiteral("%1 (%2)").arg(name, userDefined);
        // A server the menu offers is wanted: its status must keep arriving.
        if (kelo) kelo->setActive(true);
        const double arrived = kelo ? kelo->generalStatusArrived() : 0;
        // A server that is unknown or has sent no general status counts as 0. Example: "Desk" with
        // alias "Main" and a status 6 seconds old, with no network fault found, becomes "Desk
        // (Main) (App Running?)".
        if (arrived == 0 || KeloObject::now() - arrived > kStaleGeneralStatus) {
            const QString why = troubleShootStrForKelo(kelo, true);
            title = QStringLiteral("%1 (%2)").arg(
                title, why.isEmpty() ? QStringLiteral("App Running?") : why);
        }
        compareMenuItems_ << title;
        // The suffix may have changed since the last build, so the titles are not compared whole:
        // an earlier "Desk (App Running?)" still selects the new item "Desk".
        if (keloName(name, previous)) compareMenuSelected_ = int(compareMenuItems_.size()) - 1;
    }
    delegate()->compareMenuChanged();
}

bool KlRemoteControlList::keloName(const QString& name, const QString& menuItemTitle) {
    // The " (" is part of the test so that "Desk" matches "Desk (Main)" but not "Desk 2".
    return menuItemTitle == name || menuItemTitle.startsWith(name + QStringLiteral(" ("));
}

int KlRemoteControlList::matchingPopupItemForName(const QString& name) const {
    for (int i = 0; i < compareMenuItems_.size(); ++i)
        if (keloName(name, compareMenuItems_[i])) return i;
    return -1;
}

void KlRemoteControlList::comparePopUpChosen(const QString& title) {
    if (left_) return;
    // Stays null when the title belongs to no listed server, as with "None"; startComparing() then
    // ends the comparison and forgets the partner.
    QString partner;
    const QString shown = screenNameForKeloName(fixtureName_);
    for (const QString& name : toServerListDataSource_)
        if (screenNameForKeloName(name) != shown && keloName(name, title)) partner = name;
    startComparing(partner);
    if (!comparingNow_)
        compareMenuSelected_ = 0;
    else if (const int item = int(compareMenuItems_.indexOf(title)); item >= 0)
        compareMenuSelected_ = item;
    // Starting the comparison redrew the pop-up before the partner was its
    // choice: it shows the partner now.
    delegate()->compareMenuChanged();
}

void KlRemoteControlList::compareButtonClicked(bool on) {
    // Switching on only refills the server list and the menu; comparing begins when a server is
    // picked there.
    if (on)
        startupKlE_Control_Status();
    else
        stopComparing();
}

void KlRemoteControlList::startComparing(const QString& name) {
    if (left_) return;
    // An empty name is the operator's wish to stop, so the remembered partner is dropped as well;
    // otherwise update() would start the comparison again.
    if (name.isEmpty()) {
        stopComparing();
        previousCompareToKeloName_.clear();
        return;
    }
    KeloObject* partner = link_ ? link_->keloObjectForName(name) : nullptr;
    // The server is merely not there at the moment: its remembered name is kept for update() to
    // resume with.
    if (!partner) {
        stopComparing();
        return;
    }
    partner->setActive(true);
    // The window layer hears of the change from off to on, not of a change of partner while
    // comparing.
    if (!comparingNow_) {
        comparingNow_ = true;
        delegate()->comparingChanged(true);
    }
    right_->setFixtureName(name);
    // Forced, because the new partner's counter may happen to equal the one left from the previous
    // partner, and the old dictionary would stay.
    updateRightServerComparison(partner, true);
    previousCompareToKeloName_ = name;
}

// Leaves the remembered partner name alone; startComparing() decides whether to forget it.
void KlRemoteControlList::stopComparing() {
    if (left_ || !comparingNow_) return;
    comparingNow_ = false;
    compareMenuSelected_ = 0;
    right_->setFixtureName(QString());
    right_->setDictionary(nullptr);
    delegate()->comparingChanged(false);
}

QString KlRemoteControlList::compareToKeloName() const {
    if (left_ || !comparingNow_) return {};
    return right_->fixtureName();
}

void KlRemoteControlList::updateRightServerComparison(KeloObject* partner, bool force) {
    if (left_) return;
    KlRemoteControlList& right = *right_;
    const ServerChanges changes = partner ? partner->changes() : ServerChanges{};
    // Without a partner the counters are those of a default ServerChanges, and a reload then takes
    // the dictionary away.
    if (force || changes.prefsDict != right.serverChanges_.prefsDict) {
        right.serverChanges_ = changes;
        right.setDictionary(partner ? partner->mutablePrefsDict() : nullptr);
    }
    right.followAlias(partner);
    int major = 0, minor = 0;
    if (partner) partner->getVMajor(&major, &minor);
    right.vMajor_ = major;
    right.vMinor_ = minor;
    // Locked until the version and the preference order have both been found equal; each early
    // return below leaves it so.
    right.cannotCompareOrEdit_ = true;

    QString status;
    if (!partner || partner->address() == 0)
        status = QStringLiteral("Kelo Server Offline");
    else if (major == 0)
        status = QStringLiteral("Kelo Server Version Unavailable");
    else if (!partner->isVersionAtLeast(4, 0))
        status = versionTooOld(major, minor);
    else if (!partner->hasPrefsDict())
        status = QStringLiteral("Kelo Preferences Unavailable");
    if (!status.isEmpty()) {
        if (partner && partner->address() != 0) {
            const QString why = troubleShootStrForKelo(partner, false);
            if (!why.isEmpty()) status = status + '\n' + why;
        }
        right.setServerStatus(status);
        return;
    }
    // Major and minor must both agree: 4.1 against 4.2 is refused even though each is recent
    // enough by itself.
    if (major != vMajor_ || minor != vMinor_) {
        right.setServerStatus(
            QStringLiteral("Cannot Compare!\nKelo Version Mismatch\nleft\t\tv%1.%2\nright\tv%3.%4")
                .arg(vMajor_)
                .arg(vMinor_)
                .arg(major)
                .arg(minor));
        return;
    }
    // The whole display order is compared, group names included, so the same preferences in
    // another order do not match either.
    const QVariantList mine = sortedKeys(), theirs = right.sortedKeys();
    if (mine == theirs) {
        right.cannotCompareOrEdit_ = false;
        return;
    }
    if (mine.isEmpty()) {
        right.setServerStatus(QStringLiteral("Left Side Preferences Unavailable"));
        return;
    }
    if (theirs.isEmpty()) {
        right.setServerStatus(QStringLiteral("Kelo Preferences Unavailable"));
        return;
    }
    QString mismatch;
    const qsizetype common = std::min(mine.size(), theirs.size());
    // Stops at the first difference: A, B, C on the left against A, C, B on the right names "C",
    // the right side's key at that place.
    for (qsizetype i = 0; i < common && mismatch.isNull(); ++i)
        if (mine[i] != theirs[i]) mismatch = theirs[i].toString();
    // One list is the beginning of the other, so their lengths differ. With A, B, C against A, B
    // the left list's third key, "C", is named.
    if (mismatch.isNull())
        mismatch =
            theirs.size() < mine.size() ? mine[theirs.size()].toString() : theirs.last().toString();
    right.setServerStatus(QStringLiteral("Cannot Compare!\nPreference names/ordering does not "
                                         "match.\n(first mismatched ID '%1').\n\nTo compare,\n"
                                         "servers must run the same software product\nand same "
                                         "version.")
                              .arg(mismatch));
}

bool KlRemoteControlList::canCopyLeftSideToRightSide(const QString& key) const {
    const KlRemoteControlList* left = left_ ? left_ : this;
    const KlRemoteControlList* right = left->right_.get();
    // Either panel being locked rules copying out in both directions.
    if (left->cannotCompareOrEdit_ || right->cannotCompareOrEdit_ || key.isEmpty()) return false;
    if (!left->dictionary_ || !right->dictionary_) return false;
    const QVariant mine = left->dictionary_->value(key), theirs = right->dictionary_->value(key);
    if (mine.typeId() != QMetaType::QVariantMap || theirs.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap a = mine.toMap(), b = theirs.toMap();
    if (!a.contains(QStringLiteral("_value")) || !b.contains(QStringLiteral("_value")))
        return false;
    // The right value is judged by the left entry's type; equal values leave nothing to copy.
    return !isValueEqual(b.value(QStringLiteral("_value")), a);
}

void KlRemoteControlList::updateHelpTextForKey(const QString& key, bool copyLeft, bool copyRight) {
    KlRemoteControlList* left = left_ ? left_ : this;
    KlRemoteControlList* right = left->right_.get();
    // Both hints are cleared first and both panels told at the end, so an old hint disappears when
    // the new row cannot be copied.
    left->helpText_.clear();
    right->helpText_.clear();
    if (!key.isEmpty() && left->canCopyLeftSideToRightSide(key)) {
        const QString hint = QStringLiteral("set preference from other kelo");
        if (copyLeft) left->helpText_ = hint;
        if (copyRight) right->helpText_ = hint;
    }
    for (KlRemoteControlList* panel : {left, right}) panel->delegate()->showHelpText(panel->helpText_);
}

void KlRemoteControlList::copyToLeftSide(const QString& key) {
    KlRemoteControlList* left = left_ ? left_ : this;
    KlRemoteControlList* right = left->right_.get();
    if (!right->dictionary_) return;
    // Takes the path of an ordinary edit, so the left server's entry checks the value and may
    // refuse it. The result is not needed here: the refresh that follows shows what each server
    // holds.
    left->setNewPrefValue(right->dictionary_->value(key).toMap().value(QStringLiteral("_value")),
                          key);
    left->refreshAfterCopy(key);
}

void KlRemoteControlList::copyToRightSide(const QString& key) {
    KlRemoteControlList* left = left_ ? left_ : this;
    KlRemoteControlList* right = left->right_.get();
    if (!left->dictionary_) return;
    right->setNewPrefValue(left->dictionary_->value(key).toMap().value(QStringLiteral("_value")),
                           key);
    left->refreshAfterCopy(key);
}

void KlRemoteControlList::refreshAfterCopy(const QString& key) {
    KlRemoteControlList* left = left_ ? left_ : this;
    // Both servers are asked, so that each row shows what its server took.
    for (KlRemoteControlList* panel : {left, left->right_.get()}) {
        // Selecting the row again makes its editor show the entry afresh too.
        if (panel->selectedPrefName_ == key) panel->selectPref(key, false);
        panel->refreshPref(key);
    }
}

KlRemoteControlList* KlRemoteControlList::otherSide() const {
    return left_ ? left_ : right_.get();
}
