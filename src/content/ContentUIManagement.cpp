// Which controller manages a collection: the check against other
// controllers' beacons, switching managing on and off, taking over from
// another controller, and giving way when another takes over.

#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "platform/LibraryPaths.h"
#include "platform/BoundedRegularFile.h"
#include "serverlink/BftpBeacon.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/KlSockets.h"

#include <QObject>
#include <QTimer>

#include <cmath>

namespace {

// Inclusive: the loops over collections run with id <= 25 and so cover the 26 numbers from 0 to
// 25.
constexpr int kLastCollectionID = 25;
constexpr double kManagerWindow = 5.0;        // seconds a beacon keeps a collection taken
constexpr double kRetryAfterAttempt = 3.0;    // seconds an attempt keeps its ground
constexpr int kTakeoverCheckMs = 4000;
constexpr double kTakeoverSettled = 2.0;      // seconds
constexpr double kMonitorGuard = 0.1;         // seconds after an attempt
constexpr int kReadyAnnouncements = 19;
constexpr char kDaemonPreferences[] = "~/Library/Preferences/com.OMBREL.KeloDaemon.plist";
// A preferences file of a few keys; anything longer is not read.
constexpr qint64 kMaxDaemonPreferences = 1024 * 1024;
// Matched with startsWith against troubleShootStringForKelo's text, so the leading newline and the
// double spaces count. A changed wording here would turn this warning into a refusal to manage.
constexpr char kSeveralInterfaces[] =
    "\nReceiving Management/CITP traffic from more than 1 interface!  This can cause erratic "
    "behavior.  Check network cables.\n\n";

// Identities as the manager beacon carries them: UTF-8 cut to the field.
QByteArray beaconForm(const QString& identity) {
    // The byte cut may split a multi-byte character, so identities are compared in this form and
    // not as QStrings. updateIsAllowedToManage passes both sides through here, so a long name
    // still equals its own shortened copy.
    QByteArray text = identity.toUtf8();
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    return text.left(qsizetype(BftpBeacon::kIdentityField - 1));
}

}  // namespace

uint64_t ContentUI::machNow() const {
    return machClock_ ? machClock_() : MachAbsoluteTime();
}

// The path is settled when the reader is made and captured by value; an empty one means the
// default preferences file. The caller must pass a valid why, in which text marks a failed read; a
// missing key just gives an empty port.
LastAnswer<QString>::Ask ContentUI::daemonPortReader(const QString& path) {
    return [path = path.isEmpty() ? libraryPath(kDaemonPreferences) : path](QString* why) {
        const QString port = readBoundedDictionary(path, kMaxDaemonPreferences, why).value("CITP_Port").toString();
        if (!why->isEmpty()) *why = QStringLiteral("%1 not read: %2").arg(path, *why);
        return port;
    };
}

void ContentUI::setDaemonPreferencesPath(const QString& path) {
    daemonPort_.setAsk(daemonPortReader(path));
    daemonPort_.ask();
}

// Returns 1 when another controller's recent beacon claims the collection, and 2 when none does or
// there is no network object. otherManager may be null and is written only along with a 1.
int ContentUI::updateIsAllowedToManage(int32_t collectionID, QVariantMap* otherManager) {
    const double now = KeloObject::now();
    // Whole seconds since the last full update widen the window: with that update 3.7 seconds ago,
    // delay is 3 and beacons count for 8 seconds instead of 5.
    const double delay = lastFullUpdateTick_ > 0 ? std::max(0.0, std::trunc(now - lastFullUpdateTick_)) : 0;
    const double window = delay + kManagerWindow;
    const uint64_t mono = machNow();
    const QByteArray ours = beaconForm(masterIdentity_);
    KlE_Control_Status* net = network();
    if (!net) return 2;
    const QVariantMap managers = net->visibleManagers();
    for (auto it = managers.constBegin(); it != managers.constEnd(); ++it) {
        const QVariantMap record = it.value().toMap();
        const auto seen = uint64_t(record.value("last_seen").toLongLong());
        // Ages are rounded down, so 4.9 seconds count as 4 and lie inside a window of 5. A
        // last_seen ahead of the clock gives 0 instead of wrapping to a huge unsigned number.
        const uint64_t age = mono > seen ? (mono - seen) / 1000000000u : 0;
        if (double(age) >= window) continue;
        if (beaconForm(record.value("master").toString()) == ours) continue;
        // The contains test is needed because toInt on a missing value gives 0, which would make
        // the record a claim to collection 0.
        if (!record.contains("collectionID") || record.value("collectionID").toInt() != collectionID)
            continue;
        if (otherManager) *otherManager = record;
        return 1;
    }
    return 2;
}

// Only the uncontested path can return true. With another manager present the result is false even
// when a takeover has begun, because its outcome shows later, in takeoverCheck or
// KlEManagementNotification.
bool ContentUI::userAttemptingToManage(int32_t collectionID, bool isAttemptingSync) {
    manageEnabled_ = true;
    QVariantMap other;
    if (updateIsAllowedToManage(collectionID, &other) == 2)
        return setManageContentEnabled(true, collectionID, isAttemptingSync);
    ContentSyncServices& sync = ContentSyncServices::shared();
    // Measured from the last full update, not from now. After an attempt at 100.0, a last update
    // at 99.8 gives -0.2 and refuses; once an update has run at 103.1 the user may try again.
    if (lastFullUpdateTick_ - timeOfLastManageAttempt_ < kRetryAfterAttempt) {
        sync.log(kOmLogInfo, "Attempting to take over from other Verozo.  Please retry momentarily...");
        return false;
    }
    const QString text =
        QString("There is another Kelo Verozo application (%1) managing content on the "
                "network.\nIf you choose 'Attempt Take over', the other Verozo will give up as "
                "manager if there is no sync in progress.")
            .arg(IpAddressString(uint32_t(other.value("IP_address").toLongLong())));
    if (!sync.askTakeOver(text)) {
        setManageContentEnabled(false, collectionID, isAttemptingSync);
        manageSegment_ = 0;
        return false;
    }
    // Stamped before setManageContentEnabled runs: monitorCollectionID does nothing for 0.1
    // seconds after this time, so the attempt cannot release the collection it is claiming.
    timeOfLastManageAttempt_ = KeloObject::now();
    sync.log(kOmLogInfo, QString("Attempting to take over collection '%1' from other Verozo.  "
                                 "Please retry momentarily...")
                             .arg(collectionIdToString(collectionID)));
    setManageContentEnabled(true, collectionID, isAttemptingSync);
    if (!timerContext_) timerContext_ = std::make_unique<QObject>();
    // The call is tied to the context object; once that is destroyed Qt drops the timer, and the
    // lambda cannot run on a ContentUI that is gone.
    QTimer::singleShot(kTakeoverCheckMs, timerContext_.get(), [this] { takeoverCheck(); });
    // Locks the switch while the takeover is undecided; takeoverCheck or a lost conflict unlocks
    // it.
    manageEnabled_ = false;
    return false;
}

// A result of true does not prove that the collection is managed: without a sync, a collection not
// found on exactly one interface is merely monitored and still gives true. Disabling gives false.
bool ContentUI::setManageContentEnabled(bool enable, int32_t collectionID, bool isAttemptingSync) {
    getMasterIdentity();
    // After a change of identity every collection is released, since a beacon under the old name
    // no longer matches masterIdentity_ and would read as another controller's.
    if (!lastComputerName_.isEmpty() && lastComputerName_ != masterIdentity_)
        for (int32_t id = 0; id <= kLastCollectionID; ++id) monitorCollectionID(id);
    lastComputerName_ = masterIdentity_;
    if (!enable) {
        monitorCollectionID(collectionID);
        return false;
    }
    ContentSyncServices& sync = ContentSyncServices::shared();
    KlE_Control_Status* net = network();
    if (!net) return false;
    const QString selectedName = services().selectedServerName();
    const KeloObject* selected = selectedName.isEmpty() ? nullptr : net->keloObjectForName(selectedName);
    if (isAttemptingSync && (!selected || selected->collectionID() != collectionID)) {
        if (!selected)
            sync.log(kOmLogWarning, "To manage, first select an Kelo.");
        else
            sync.log(kOmLogError, "Cannot manage content.  Cannot verify collection of selected Kelo.");
        return false;
    }

    QStringList interfaces;
    QString trouble;
    // The selected server's interface, when known, decides alone. Otherwise the collection's
    // servers are gone through, and the patched ones must agree on one interface.
    const QString seenOn = selected ? sync.externalInterfaceForKelo(selectedName) : QString();
    if (!seenOn.isEmpty()) {
        interfaces << seenOn;
        trouble = sync.troubleShootStringForKelo(selectedName, false);
    } else {
        const QStringList patched = services().validServersForCollection(collectionID);
        for (const QString& name : net->current()) {
            const KeloObject* kelo = net->keloObjectForName(name);
            if (!kelo || kelo->collectionID() != collectionID) continue;
            const QString interface = sync.externalInterfaceForKelo(name);
            if (interface.isEmpty() || interfaces.contains(interface)) continue;
            if (patched.contains(name)) {
                interfaces << interface;
                // A null text means that no answer has been kept yet; once one is not null, even
                // if empty, later interfaces do not replace it.
                if (trouble.isNull()) trouble = sync.troubleShootStringForKelo(name, false);
            } else {
                OmLogNoFlood(kOmLogDebug,
                             "[Content] Ignoring *unpatched* Kelo '%s', which is on a different "
                             "interface '%s'\n",
                             qPrintable(services().screenNameForKeloWithName(name)),
                             qPrintable(interface));
            }
        }
    }
    if (!trouble.isEmpty()) {
        if (!trouble.startsWith(kSeveralInterfaces)) {
            sync.log(kOmLogError, "Cannot manage content.  " + trouble);
            return false;
        }
        sync.log(kOmLogWarning, "WARNING! (this may cause problems with content management).  " + trouble);
    }
    const QString letter = collectionIdToString(collectionID);
    if (interfaces.size() != 1) {
        monitorCollectionID(collectionID);
        if (!isAttemptingSync) return true;
        if (interfaces.isEmpty()) {
            sync.log(kOmLogError, "Need at least 2 networked Kelo to sync content for a collection.");
            return false;
        }
        sync.showNotSupported(QString("Multiple network interfaces were found for collection "
                                      "%1.\nThis is not supported.\nUnable to sync content.")
                                  .arg(letter));
        return false;
    }
    const QString interface = interfaces.front();
    KeloNetworkInterface* netInfo = net->networkInterface();
    // Concerns only servers running on this machine. The port "Local" stops managing, another
    // mismatch is logged and managing goes on, and an empty port raises no message.
    for (const QString& name : services().validServersForCollection(collectionID)) {
        const KeloObject* kelo = net->keloObjectForName(name);
        if (!kelo || !netInfo || !netInfo->isLocalAddress(kelo->address())) continue;
        const QString port = daemonCITPPort();
        // For the next time: what the file holds by then.
        daemonPort_.ask();
        if (port == "Local") {
            sync.log(kOmLogError,
                     QString("Warning!  Cannot transfer.  This machine's Kelo Daemon ethernet "
                             "interface '%1'\n   does not match the 'Management/CITP' interface "
                             "'%2' of the Keloes in this collection.")
                         .arg(port, interface));
            return false;
        }
        if (!port.isEmpty() && port != interface)
            sync.log(kOmLogError,
                     QString("Warning!  This machine's Kelo Daemon ethernet interface '%1'\n   "
                             "does not match the 'Management/CITP' interface '%2' of the Keloes "
                             "in this collection.")
                         .arg(port, interface));
    }
    net->setManagerIdentity(masterIdentity_, collectionID, interface);
    manageSegment_ = 1;
    ContentCollection* collection = contentCollection(collectionID);
    if (!collection) collection = createCollection(collectionID);
    if (!collection->isManaged)
        sync.log(kOmLogInfo,
                 QString("Manage collection '%1' on interface '%2'").arg(letter, interface));
    collection->isManaged = true;
    return true;
}

// Right after an attempt this returns without releasing anything, so callers cannot count on the
// collection being given up.
void ContentUI::monitorCollectionID(int32_t collectionID) {
    if (KeloObject::now() - timeOfLastManageAttempt_ < kMonitorGuard) return;
    ContentCollection* collection = contentCollection(collectionID);
    if (collection && collection->isManaged) {
        collection->isManaged = false;
        ContentSyncServices::shared().log(
            kOmLogInfo,
            QString("Stop managing collection '%1'").arg(collectionIdToString(collectionID)));
    }
    if (KlE_Control_Status* net = network()) net->setManagerIdentity(QString(), collectionID, QString());
    // The switch speaks for the collection shown, so releasing a different one leaves it alone. A
    // negative collectionID_ means that none is shown.
    if (collectionID_ == collectionID || collectionID_ < 0) manageSegment_ = 0;
}

void ContentUI::mirrorManageSwitch(int32_t collectionID) {
    const ContentCollection* collection = contentCollection(collectionID);
    manageSegment_ = collection && collection->isManaged &&
                             updateIsAllowedToManage(collectionID, nullptr) == 2
                         ? 1
                         : 0;
}

void ContentUI::takeoverCheck() {
    // A lost conflict zeroes the attempt time, so a time still set with the switch on means the
    // takeover held. The age test keeps this call from vouching for a newer attempt: one made 3.2
    // seconds after the first is 0.8 seconds old when the first timer fires.
    if (manageSegment_ == 1 && timeOfLastManageAttempt_ != 0 &&
        KeloObject::now() - timeOfLastManageAttempt_ > kTakeoverSettled) {
        ContentSyncServices::shared().log(kOmLogInfo,
                                          "Successfully took over collection from other Verozo.");
        timeOfLastManageAttempt_ = 0;
    }
    manageEnabled_ = true;
}

void ContentUI::monitorOrManageSelected(int segment) {
    manageSegment_ = segment == 1 ? 1 : 0;
    if (manageSegment_ == 1) {
        // The switch sits in the Status tab too: before the Content tab has
        // shown a collection, or while it is hidden and may show an older
        // one, the collection meant is the selected server's.
        updateIsActive();
        const int32_t selected = services().currentSelectedCollectionID();
        const bool shown = isActive_ && collectionID_ >= 0;
        // With collection 3 shown and a selected server in collection 5, this manages 3 while the
        // tab is active and 5 while it is hidden. Without a selected collection it falls back to
        // collectionID_.
        userAttemptingToManage(shown || selected < 0 ? collectionID_ : selected, true);
        return;
    }
    cancelAllTransfers();
    for (int32_t id = 0; id <= kLastCollectionID; ++id) monitorCollectionID(id);
}

void ContentUI::KlEManagementNotification(const QVariantMap& info) {
    if (info.value("event").toString() != "ManagerConflictError" || !info.contains("collectionID"))
        return;
    const int32_t collectionID = info.value("collectionID").toInt();
    ContentCollection* collection = contentCollection(collectionID);
    // A running sync keeps this controller the manager.
    if (collection && collection->hasActiveTransfers()) return;
    // Soon after an attempt the other controller may still be announcing itself, so an early
    // conflict is not taken as defeat.
    if (lastFullUpdateTick_ - timeOfLastManageAttempt_ < kRetryAfterAttempt) return;
    if (manageSegment_ == 1)
        ContentSyncServices::shared().log(kOmLogWarning,
                                          timeOfLastManageAttempt_ == 0
                                              ? "Warning: Other Verozo took over as content manager."
                                              : "Warning: Attempt to take over from other Verozo failed.");
    setManageContentEnabled(false, collectionID, false);
    // Cleared only after the message above has used it; the zero also keeps a pending
    // takeoverCheck from reporting success.
    timeOfLastManageAttempt_ = 0;
    manageEnabled_ = true;
}

// pLoc_ keeps the value found at selection and does not move on, so the count is of calls that
// find a different value, not of separate changes. The 20th such call is the first to return true.
// A new selection starts again from 0, and a null one never becomes ready.
bool ContentUI::shouldSelectedServerBeReady(const KeloObject* kelo) {
    if (kelo != lastSelectedServer_) {
        lastSelectedServer_ = kelo;
        pLoc_ = kelo ? kelo->lastPLoc() : 0;
        pLocCount_ = 0;
        return false;
    }
    if (kelo && kelo->lastPLoc() != pLoc_) ++pLocCount_;
    return pLocCount_ > kReadyAnnouncements;
}
