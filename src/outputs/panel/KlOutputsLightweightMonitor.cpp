/*
 * Keeps the Outputs tab's label in step with the number of output problems. Notifications lead
 * through screensUpdated() to a delayedUpdate() half a second later, which asks the server for
 * whatever is missing or stale, counts the warnings and changes the label. Replies come in through
 * KlEContentNotification(), where takeReply() stores them; a new environment also triggers a
 * recount at once. The environment, the interface list and their two flags are static, so they
 * outlive a monitor and work without one.
 */
#include "outputs/panel/KlOutputsLightweightMonitor.h"

#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/model/KlOutputsNotifications.h"
#include "outputs/panel/KlOutputsPopups.h"
#include "outputs/model/MixRectangle.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/ServerLinkNotifications.h"
#include "tabbar/TbTabViewItem.h"

#include <QTimer>

#include <algorithm>

const QString KlOutputsLightweightMonitor::kTitle = QStringLiteral("Outputs");
const QString KlOutputsLightweightMonitor::kWarningTitle = QStringLiteral("Outputs\u26A0\uFE0F");
const QString KlOutputsLightweightMonitor::kNoScreensText = QStringLiteral(
    "No Outputs are configured/found for Full Screen mode.\nTo assign displays to Outputs, select a "
    "display from the popup in the Outputs tab.");

namespace {

constexpr int kEnvironmentChangedType = 10;

QString describe(const QVariant& value) {
    return QString::fromUtf8(PropertyList::write(value, PropertyList::Format::OpenStep));
}


}  // namespace

bool handlePref_IncrNotification(const Notification& n) {
    if (n.name != QLatin1String(kKeloPref_IncrNotification)) return false;
    if (n.userInfo.value("type").toInt() == kEnvironmentChangedType) {
        // Set before the check below, which would otherwise keep an environment it already has.
        // Without a monitor the flag stays set until the next check.
        KlOutputsLightweightMonitor::setEnvironmentChanged();
        if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared())
            monitor->checkGraphicsEnvironment(true);
    }
    return true;
}

KlOutputsLightweightMonitor::KlOutputsLightweightMonitor(TbTabViewItem* tab, Delegate* delegate)
    : tab_(tab), delegate_(delegate) {
    sShared = this;
    NotificationCenter& centre = NotificationCenter::defaultCenter();
    for (const QString& name : {kKeloScreenCheckConfigurationsNotification, kKeloDeckLinkOutputNotification,
                                QString(kKeloPref_IncrNotification)})
        tokens_.push_back(centre.addObserver(name, nullptr, [this](const Notification& n) { screensUpdated(&n); }));
    tokens_.push_back(centre.addObserver(kKeloNoScreensConfigured, nullptr,
                                         [this](const Notification&) { noScreensConfigured(); }));
    tokens_.push_back(centre.addObserver(kKeloContentEditorNotification, nullptr,
                                         [this](const Notification& n) { KlEContentNotification(n); }));
    tokens_.push_back(centre.addObserver(kKeloPrefChangedNotification, nullptr,
                                         [this](const Notification&) { prefChanged(); }));
    screensUpdated(nullptr);
}

KlOutputsLightweightMonitor::~KlOutputsLightweightMonitor() {
    // A monitor made later has taken over the shared slot, which must then be left alone.
    if (sShared == this) sShared = nullptr;
}

void KlOutputsLightweightMonitor::reset() {
    sEnvironment.reset();
    sDecklinkInterfaces.reset();
    sEnvironmentChanged = false;
    sDecklinkCheck = false;
}

void KlOutputsLightweightMonitor::screensUpdated(const Notification* n) {
    // Handled notifications of this name end here whatever their type, so they schedule no
    // recount.
    if (n && handlePref_IncrNotification(*n)) return;
    // Each call starts its own timer: three notifications in a row give three updates, each 500 ms
    // after its cause.
    QTimer::singleShot(kUpdateDelayMs, &context_, [this] { delayedUpdate(); });
}

void KlOutputsLightweightMonitor::checkGraphicsEnvironment(bool force) {
    (void)force;  // a request is made whenever the environment is missing or stale
    const bool wanted = MixRectangle::decklinkWanted();
    // Must be read before fetchGraphicsEnvironment(), which records the current server's name and
    // would turn the answer to false.
    const bool otherServer = KlOutputsIFDEFs::graphicsEnvironmentKeloChanged();
    if (wanted && !sDecklinkInterfaces) sDecklinkCheck = true;
    if (sEnvironmentChanged || !sEnvironment) {
        sEnvironmentChanged = false;
        if (wanted) sDecklinkCheck = true;
        sEnvironment.reset();  // until the reply arrives
        KlOutputsIFDEFs::fetchGraphicsEnvironment();
    }
    if (sDecklinkCheck) {
        sDecklinkCheck = false;
        // Asked again, the same server's list stays until its answer
        // replaces it: every pop-up opened asks, and an entry chosen before
        // the answer names an interface of the list shown.
        if (!sDecklinkInterfaces || otherServer) sDecklinkInterfaces = QVariantList();
        KlOutputsIFDEFs::fetchDecklinkInterfaces(false);
    }
    KlOutputsIFDEFs::checkGraphicsEnvironment();
}

int KlOutputsLightweightMonitor::countWarnings() {
    const auto& screens = MixRectangle::screenMixes();
    // Having no screens at all counts as one warning by itself.
    int count = screens.empty() ? 1 : 0;
    const QVariantList interfaces = sDecklinkInterfaces.value_or(QVariantList());
    const int masters = KlOutputsIFDEFs::masterCount();
    for (const MixRectangle* m : screens) {
        if (m->isOutput() && m->parent() == 0 && m->mixIndex() != 0) {
            // An output set to a DeckLink device is judged by whether that device is in the
            // interface list; other outputs are judged by needScreenWarning(). While the list is
            // still empty, such a device counts as missing.
            if (m->screen_type() == 1 && m->decklink_uid() != 0) {
                const bool present = std::any_of(interfaces.begin(), interfaces.end(), [m](const QVariant& i) {
                    return deckLinkUid(i.toMap().value("DeckLinkUID")) == m->decklink_uid();
                });
                if (!present) ++count;
            } else if (m->needScreenWarning()) {
                ++count;
            }
        }
        // Counted apart from the screen test and for every screen mix, so one output with a
        // missing device and a patch warning adds 2.
        if (patchWarning(*m, masters)) ++count;
    }
    return count;
}

void KlOutputsLightweightMonitor::delayedUpdate() {
    checkGraphicsEnvironment(false);
    const int previous = outputListErrorCount_;
    outputListErrorCount_ = countWarnings();
    // The count starts at 0, so a first result of 0 leaves the tab's label untouched.
    if (outputListErrorCount_ != previous && tab_)
        tab_->setLabel(outputListErrorCount_ == 0 ? kTitle : kWarningTitle);
}

void KlOutputsLightweightMonitor::noScreensConfigured() {
    if (delegate_) delegate_->showNoScreensOverlay(kNoScreensText);
}

bool KlOutputsLightweightMonitor::takeReply(const QString& message) {
    const QStringList parts = message.split(QChar(0x0B));
    if (parts.size() < 3) return false;
    const QString& kind = parts[0];
    const QByteArray payload = parts[2].toUtf8();
    if (kind == QLatin1String("graphicsEnvironment")) {
        // Cleared first, so an empty or unreadable payload leaves no environment and the next
        // check asks again. The reply still counts as taken, because its kind was recognised.
        sEnvironment.reset();
        if (payload.trimmed().isEmpty()) return true;
        const QVariant value = PropertyList::read(payload);
        if (value.typeId() != QMetaType::QVariantMap) return true;
        sEnvironment = value.toMap();
        const QVariant uids = sEnvironment->value("screen_real_uids");
        if (uids.typeId() == QMetaType::QVariantMap) {
            // Zeroed first so that a mix the reply does not name cannot keep an identifier from an
            // earlier one.
            for (MixRectangle* m : MixRectangle::screenMixes()) m->setScreen_real_uid(0);
            const QVariantMap map = uids.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                bool ok = false;
                const int index = it.key().trimmed().toInt(&ok);
                // Keys are mix indices written as text: "3" addresses mix 3. A key that is no
                // number, or an index without a mix, is skipped.
                if (MixRectangle* m = ok ? MixRectangle::mixRectangleAtIndex(index) : nullptr)
                    m->setScreen_real_uid(deckLinkUid(it.value()));
            }
        }
        return true;
    }
    if (kind == QLatin1String("decklinkInterfaces")) {
        // Unlike the environment, an empty or unreadable answer leaves an empty list, which counts
        // as answered.
        sDecklinkInterfaces = QVariantList();
        if (payload.trimmed().isEmpty()) return true;
        const QVariant value = PropertyList::read(payload);
        if (value.typeId() == QMetaType::QVariantList) sDecklinkInterfaces = value.toList();
        return true;
    }
    return false;
}

void KlOutputsLightweightMonitor::KlEContentNotification(const Notification& n) {
    // Only the edited server's environment counts.
    const KeloObject* edited = KlOutputsIFDEFs::kelo();
    // A notification without a sender passes, as does any while no server is selected.
    if (n.sender && edited && n.sender != edited) return;
    const QString message = n.userInfo.value("message").toString();
    const bool environment = message.startsWith(QLatin1String("graphicsEnvironment\x0B"));
    // takeReply() stands first so that a DeckLink list is stored as well, though only an
    // environment reply goes on to the recount.
    if (!takeReply(message) || !environment) return;
    delayedUpdate();
    if (delegate_) delegate_->delayedUpdateMix_screen_uid();
}

void KlOutputsLightweightMonitor::prefChanged() {
    if (delegate_) delegate_->prefChanged();
}

void KlOutputsLightweightMonitor::remoteKeloObjectChanged() {
    if (!KlOutputsIFDEFs::mixesAvailable()) {
        if (tab_) tab_->setLabel(kTitle);
        return;
    }
    // True when the environment was last asked of another server or never, which makes the delayed
    // check drop the stored one and ask this server.
    sEnvironmentChanged = KlOutputsIFDEFs::graphicsEnvironmentKeloChanged();
    screensUpdated(nullptr);
}

QString KlOutputsLightweightMonitor::graphicsEnvironmentAsString() {
    if (!sEnvironment) return {};
    // The identifiers are rebuilt from the mixes as they stand now, in the index-to-identifier
    // form that takeReply() reads; mixes with identifier 0 are left out.
    QVariantMap copy = *sEnvironment;
    QVariantMap uids;
    for (const MixRectangle* m : MixRectangle::screenMixes())
        if (m->screen_real_uid() != 0)
            uids.insert(QString::number(m->mixIndex()), QString::number(m->screen_real_uid()));
    copy.insert("screen_real_uids", uids);
    return describe(copy);
}

QString KlOutputsLightweightMonitor::decklinkInterfacesAsString() {
    // A null string means the list was never asked for; a list that is merely empty is still
    // written out as text.
    return sDecklinkInterfaces ? describe(*sDecklinkInterfaces) : QString();
}
