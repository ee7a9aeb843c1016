/*
 * Connects the editors with the server selected in the main window, which kelo() looks up afresh
 * by name on each call. Writes go through setPref() or remoteUpdate() to sendPref(), which checks
 * the size, updates the cached preference and hands the text to the link. Reads ask the server,
 * poll for the entry, and for the window scale fall back to the cache. serverStatus() decides
 * whether editing is possible and hideIfNeeded() applies that to the widgets. What must last
 * between calls sits in one process-wide BridgeState.
 */
#include "outputs/panel/KlOutputsIFDEFs.h"

#include "outputs/panel/KlSettingsArchives.h"

#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "hud/views/GLOverlayView.h"
#include "outputs/panel/KlOutputsRemoteFiles.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/model/MixRectangle.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/KlEStatMessage.h"
#include "status/KeloRemoteOwner.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <map>
#include <memory>

namespace {

const QString kMixesKey = QStringLiteral("mixes");
const QString kWinScaleKey = QStringLiteral("win_scale");
constexpr uint16_t kFirstSendAfterUpdate = 254;
constexpr size_t kSetPrefHeader = 16;  // the server message header before key and value
constexpr double kRemoteFileTimeout = 2.0;

struct BridgeState {
    bool keloAppAsked = false;
    bool keloApp = false;
    // The mix table's update count as of the last sendPref(); a differing count there marks the
    // first send after an update.
    unsigned configIncrement = 0;
    QString graphicsEnvironmentKelo;
    // Keyed by server name, so a server selected again gets its earlier undo history back.
    std::map<QString, std::unique_ptr<QUndoStack>> undoManagers;
    KlE_Control_Status* link = nullptr;
};

BridgeState& state() {
    // Deliberately leaked: the undo stacks live for the process.
    static BridgeState* s = new BridgeState;
    return *s;
}

// Text fields of a content-editor request; a blank stands for no identifier.
QString request(const QString& kind, const QString& ident) {
    return KlE_Control_Status::combinedStrings({kind, ident});
}

// Without a selected server the request is dropped silently, so callers need no check of their
// own.
void sendRequest(const QString& kind, const QString& ident) {
    if (KeloObject* k = KlOutputsIFDEFs::kelo()) k->sendContentEditorMessage(request(kind, ident), false);
}

// The value as the server takes it: scalars as their text, dictionaries and
// arrays in the old-style property-list form.
QString preferenceText(const QVariant& value, QString* error) {
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(PropertyList::write(value, PropertyList::Format::OpenStep, error));
    // Handled before toString(), which would turn a bool into "true" or "false" instead of a
    // digit.
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? "1" : "0";
    return value.toString();
}

}  // namespace

bool KlOutputsIFDEFs::isKeloApp() {
    BridgeState& s = state();
    if (!s.keloAppAsked) {
        s.keloAppAsked = true;
        s.keloApp = false;  // the controller has no server-side display class
    }
    return s.keloApp;
}

KlE_Control_Status* KlOutputsIFDEFs::link() {
    return state().link ? state().link : KlE_Control_Status::defaultObject();
}

void KlOutputsIFDEFs::setControlStatus(KlE_Control_Status* link) {
    state().link = link;
}

void KlOutputsIFDEFs::reset() {
    KlE_Control_Status* link = state().link;
    // Assigning a fresh state also destroys the undo stacks, so a pointer from undoManager() must
    // not be used after this. The link is carried over because it is set separately by
    // setControlStatus().
    state() = BridgeState();
    state().link = link;
}

KeloObject* KlOutputsIFDEFs::kelo() {
    const QString name = KeloRemoteOwner::shared().nameOfSelectedKeloInMainWindow();
    if (name.isEmpty()) return nullptr;
    return link()->keloObjectForName(name);
}

void KlOutputsIFDEFs::remoteUpdate() {
    if (state().keloAppAsked && state().keloApp) return;
    // The table writes its own text, so this enters below setPref() and skips preferenceText();
    // the rebuilt dictionary goes only into the cached preference.
    sendPref(MixRectangle::rebuildDict(), kMixesKey,
             QString::fromUtf8(MixRectangle::oldStyleText()));
}

void KlOutputsIFDEFs::setPref(const QVariant& value, const QString& key) {
    QString error;
    const QString text = preferenceText(value, &error);
    // The test is for null, not for empty: a string of no characters is still sent, while an
    // invalid QVariant, whose toString() is null, stops here.
    if (text.isNull()) {
        if (!kelo()) return;
        OmLogNoFlood(kOmLogError, "[Outputs] preference '%s' not sent: %s\n", qPrintable(key),
                     qPrintable(error));
        return;
    }
    sendPref(value, key, text);
}

void KlOutputsIFDEFs::sendPref(const QVariant& value, const QString& key, const QString& text) {
    BridgeState& s = state();
    // The count is compared and recorded for every key alike. If it moves from 4 to 5 between two
    // sends, the first send after that carries 254 and the next, finding 5 again, carries 0,
    // whichever preferences they are.
    const unsigned previous = s.configIncrement;
    const unsigned current = MixRectangle::updateConfigIncrement();
    s.configIncrement = current;
    KeloObject* k = kelo();
    if (!k || key.isEmpty()) return;
    // Lengths are taken in UTF-8 bytes, since characters outside ASCII need more than one. Key
    // "mixes" with a text of 1000 bytes gives 16 + 5 + 1000 + 2 = 1023. A size equal to the limit
    // still passes.
    const size_t size =
        kSetPrefHeader + size_t(key.toUtf8().size()) + size_t(text.toUtf8().size()) + 2;
    if (size > kMaxSentDatagram) {
        // Cutting it would leave the server with half a layout.
        OmLogNoFlood(kOmLogError, "[Outputs] preference '%s' of %zu bytes not sent to %s: too "
                     "large for one message\n", qPrintable(key), size, qPrintable(k->name()));
        KlStatusLine::shared().showStatusText(
            QStringLiteral("%1 not sent to %2: too large for one message (%3 bytes)")
                .arg(key == kMixesKey ? QStringLiteral("Outputs and mixes") : key, k->name())
                .arg(size),
            Qt::red);
        return;
    }
    if (QVariantMap* prefs = k->mutablePrefsDict()) {
        // toMap() returns a copy, so the changed entry has to be inserted again. Starting from the
        // existing entry keeps its fields other than "_value".
        QVariantMap entry = prefs->value(key).toMap();
        entry.insert("_value", value);
        prefs->insert(key, entry);
    }
    link()->setPref(key, text, k, previous != current ? kFirstSendAfterUpdate : 0);
}

QVariant KlOutputsIFDEFs::getPrefValueForKey(const QString& key) {
    KeloObject* k = kelo();
    if (!k) return {};
    link()->getPrefValue(key, k);
    QString error;
    const std::optional<QVariantMap> entry = k->addPolledPref(key, &error, 2);
    // The invalid variant means "not known", which is how win_scale() and winScaleText() tell that
    // they must fall back to the cached value.
    if (!error.isEmpty() || !entry) return {};
    return entry->value("_value");
}

int KlOutputsIFDEFs::win_scale() {
    // Every change the server takes makes its entries stale until each is
    // asked again: read as 0, the scale showed as 100 and a Return in the
    // box sent that.
    const QVariant value = getPrefValueForKey(kWinScaleKey);
    return value.isValid() ? value.toInt() : knownWinScale();
}

int KlOutputsIFDEFs::knownWinScale() {
    const KeloObject* k = kelo();
    // A missing key gives an invalid QVariant, which converts to an empty map and then to 0, so an
    // absent preference or "_value" needs no test of its own.
    return k ? k->prefsDict().value(kWinScaleKey).toMap().value("_value").toInt() : 0;
}

QString KlOutputsIFDEFs::winScaleText() {
    const QVariant value = getPrefValueForKey(kWinScaleKey);
    return value.isValid() ? value.toString() : knownWinScaleText();
}

QString KlOutputsIFDEFs::knownWinScaleText() {
    const KeloObject* k = kelo();
    return k ? k->prefsDict().value(kWinScaleKey).toMap().value("_value").toString() : QString();
}

void KlOutputsIFDEFs::set_win_scale(int scale) {
    // While no scale is known win_scale() gives 0, so any other scale is sent; an unchanged one
    // costs no message.
    if (scale != win_scale()) setPref(scale, kWinScaleKey);
}

QUndoStack* KlOutputsIFDEFs::undoManager() {
    KeloObject* k = kelo();
    if (!k || k->name().isEmpty()) return nullptr;
    // operator[] adds an empty slot for a new name, filled on the next line. The state keeps
    // ownership; callers get a bare pointer.
    auto& stack = state().undoManagers[k->name()];
    if (!stack) stack = std::make_unique<QUndoStack>();
    return stack.get();
}

bool KlOutputsIFDEFs::mixesAvailable() {
    KeloObject* k = kelo();
    return k && !k->sortedMixes().empty();
}

int KlOutputsIFDEFs::masterCount() {
    const KeloObject* k = kelo();
    return k ? k->DMX_MasterCount() : 0;
}

void KlOutputsIFDEFs::updateConfiguration() {
    MixRectangle::updateConfiguration();
}

void KlOutputsIFDEFs::fetchGraphicsEnvironment() {
    KeloObject* k = kelo();
    if (!k) return;
    k->sendContentEditorMessage(request("graphicsEnvironment", " "), false);
    state().graphicsEnvironmentKelo = k->name();
}

bool KlOutputsIFDEFs::graphicsEnvironmentKeloChanged() {
    const KeloObject* k = kelo();
    if (!k) return false;
    const QString& asked = state().graphicsEnvironmentKelo;
    // A null name means that no request was made yet, which counts as changed. Without a selected
    // server the answer is false, as there is nobody to ask.
    return asked.isNull() || asked != k->name();
}

void KlOutputsIFDEFs::fetchDecklinkInterfaces(bool wait) {
    sendRequest("decklinkInterfaces", " ");
    if (!wait) return;
    // The nested loop always runs its full time, even if the answer comes early, and handles other
    // events meanwhile. Callers must expect the selection and widgets to have changed when it
    // returns.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

void KlOutputsIFDEFs::performScreenOverlay(int display) {
    sendRequest("ScreenIndexOverlayWindow", QString::number(display));
}

QString KlOutputsIFDEFs::serverStatus() {
    KeloObject* k = kelo();
    if (!k) return QStringLiteral("No Server Selected");
    // Evaluated ahead of the early returns, so the mix list is looked at even when an earlier test
    // decides the text. The tests then run from the most basic condition to the last, and the
    // first that fails gives the text.
    const bool available = mixesAvailable();
    if (k->address() == 0 || k->generalStatusArrived() == 0)
        return QStringLiteral("Kelo Server Offline");
    int major = 0, minor = 0;
    k->getVMajor(&major, &minor);
    if (major == 0) return QStringLiteral("Kelo Server Version Unavailable");
    if (!k->isVersionAtLeast(4, 0)) return QString::asprintf("Kelo Version %d.%d too old", major, minor);
    if (!k->hasPrefsDict()) return QStringLiteral("Kelo Preferences Unavailable");
    if (!available) return QStringLiteral("fetching Kelo Preferences...");
    return {};
}

QString KlOutputsIFDEFs::hideIfNeeded(QWidget* container, GLOverlayView* glOverlayView,
                                      GLOverlayView* glOverlayViewWarp,
                                      KlServerStatusView* statusView) {
    const QString text = serverStatus();
    // Editable is signalled by a null string, so a status text must never be null.
    const bool usable = text.isNull();
    if (container) {
        // Hiding a field commits its edit, which can open a modal sheet whose
        // loop runs this again or adds, moves and deletes children: the walk
        // goes over a copy and skips what died or left meanwhile.
        const QObjectList& live = container->children();
        const QList<QPointer<QObject>> children(live.cbegin(), live.cend());
        const QPointer<QWidget> guard(container);
        const QPointer<KlServerStatusView> statusGuard(statusView);
        for (const QPointer<QObject>& child : children) {
            if (!guard) break;
            auto* view = qobject_cast<QWidget*>(child.data());
            // Child dialogs are windows of their own and keep their visibility; the status view is
            // handled separately below.
            if (view && view->parent() == container && view != statusView && !view->isWindow())
                view->setVisible(usable);
        }
        // From here on a container or status view deleted during the walk is treated as if none
        // had been passed.
        if (!guard) container = nullptr;
        if (!statusGuard) statusView = nullptr;
    }
    for (GLOverlayView* overlay : {glOverlayView, glOverlayViewWarp})
        if (overlay) overlay->updateVisible(usable, true);
    if (!statusView) return text;
    if (usable) {
        statusView->hide();
        // Once detached, the view is no longer deleted with the container, so its holder must keep
        // and free it.
        statusView->setParent(nullptr);
        return {};
    }
    if (container && statusView->parentWidget() != container) {
        statusView->setParent(container);
        statusView->setGeometry(container->rect());
    }
    // Set on every call, not only after reparenting, so the cover follows a container that was
    // resized. The show() after it is needed too, because setParent() hides a widget.
    if (container) statusView->setGeometry(container->rect());
    statusView->show();
    statusView->raise();
    statusView->setServerStatus(text);
    statusView->update();
    return text;
}

QUrl KlOutputsIFDEFs::urlForContentSubPath(const QString& subPath, QWidget* view, bool doLocal) {
    KeloObject* server = kelo();
    KeloObject* local = link()->keloObjectForAddress(0x7F000001);
    bool isLocal = false;
    if (server && server == local) {
        isLocal = true;
    } else if (doLocal && local) {
        server = local;
        isLocal = true;
    }
    if (!server) return {};
    QVariantMap options{{"targetServerName", server->name()},
                        {"targetServerAddr", server->addressString()},
                        {"doLocalMachine", isLocal}};
    const QVariantMap database = server->contentDatabase();
    if (database.isEmpty()) {
        // Paths cannot be resolved without the database, so this call only asks for it and answers
        // empty; a later call can succeed once it is there.
        server->updateContentDatabase();
        return {};
    }
    const auto boot = database.constFind(".KeloBootVolumePath");
    if (boot != database.constEnd()) options.insert(".KeloBootVolumePath", *boot);
    KlOutputsRemoteFiles& files = KlOutputsRemoteFiles::shared();
    bool canceled = false;
    QUrl url = files.urlForContentPath(subPath, view, kRemoteFileTimeout, options, &canceled);
    if (canceled) return {};
    if (!url.isEmpty()) return url;
    // When the path itself is not found, its folder is tried once: "archive/AllSettings" leads to
    // "archive", while a bare "AllSettings" has the parent "." and ends here. A cancelled lookup
    // skips this second try.
    const QString parent = QFileInfo(subPath).path();
    if (parent.isEmpty() || parent == ".") return {};
    url = files.urlForContentPath(parent, view, kRemoteFileTimeout, options, &canceled);
    return canceled ? QUrl() : url;
}

QString KlOutputsIFDEFs::getRootPath(QWidget* view) {
    const QUrl url = urlForContentSubPath(QString(""), view, false);
    return url.isEmpty() ? QString() : url.toLocalFile();
}

// `folder` is written on every path and must not be null. Through the fallback in
// urlForContentSubPath() it can name the enclosing "archive" folder.
void KlOutputsIFDEFs::archiveFolder(bool allSettings, QString* folder, QWidget* view) {
    const QUrl url = urlForContentSubPath(allSettings ? QStringLiteral("archive/AllSettings")
                                                      : QStringLiteral("archive/KeloSettings"),
                                          view, false);
    *folder = url.isEmpty() ? QString() : url.toLocalFile();
}

