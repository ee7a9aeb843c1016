/*
 * Asks the operator a question in a modal alert, broadcasts a content number on the session bus,
 * and shows files in the desktop's file manager. Showing files tries the bus first and falls back
 * to opening their folders, both when there is no bus and when the call's reply is an error. That
 * reply is handled later from the event loop, so the caller returns before the outcome is known.
 */
#include "app/KeloDesktopServices.h"

#include "app/KeloRemoteCommands.h"

#include "foundation/OmLog.h"
#include "hud/windows/KeloAlert.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {

constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
constexpr char kRemoteContentPath[] = "/com/OMBREL/KeloVerozo";
constexpr char kRemoteContentInterface[] = "com.OMBREL.KeloVerozo";
constexpr char kRemoteContentSignal[] = "RemoteContentID";

// The opener's status, not only its standard error, tells the operator when
// this desktop has no file manager.
void openFolders(const QList<QUrl>& urls) {
    for (const QUrl& folder : KeloDesktopServices::foldersOf(urls))
        KeloRemoteCommands::openExternally(
            folder.toString(QUrl::FullyEncoded),
            QStringLiteral("Error: no file manager to show %1").arg(folder.toLocalFile()));
}

}  // namespace

bool KeloDesktopServices::confirmLaunchPilot() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // The result is compared with a button's place in the list: 0 is Launch, so any other result
    // means no.
    return KeloAlert(KeloAlert::kInformational, "Launch?", "Launch Kelo Pilot",
                     {"Launch", "Cancel"}, QApplication::activeWindow())
               .runModal() == 0;
}

void KeloDesktopServices::postRemoteContentID(uint32_t contentID) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage signal =
        QDBusMessage::createSignal(kRemoteContentPath, kRemoteContentInterface, kRemoteContentSignal);
    // The number travels as a decimal string, so a receiver must expect a string argument and not
    // an integer.
    signal << QString::number(contentID);
    if (!bus.isConnected() || !bus.send(signal))
        OmLogNoFlood(kOmLogWarning, "[Content] cannot post RemoteContentID %u: no session bus\n",
                     contentID);
}

QList<QUrl> KeloDesktopServices::foldersOf(const QList<QUrl>& urls) {
    QList<QUrl> folders;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        // A path that is not an existing folder gives its parent, so /a/x.mov and /a/y.mov both
        // give /a, which is listed once.
        const QUrl folder = info.isDir() ? url : QUrl::fromLocalFile(info.path());
        if (!folders.contains(folder)) folders << folder;
    }
    return folders;
}

void KeloDesktopServices::revealInFileManager(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolders(urls);
        return;
    }
    QStringList uris;
    for (const QUrl& url : urls) uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                       kFileManagerService, "ShowItems");
    call << uris << QString();
    // The file manager may have to start first; the window must not wait.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The watcher is also the connection's context and deletes itself when finished. The list is
    // captured by copy because the caller's may be gone when the reply comes.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [urls](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<> reply = *finished;
                         if (reply.isError()) {
                             OmLogNoFlood(kOmLogInfo, "[Content] file manager: %s\n",
                                          qPrintable(reply.error().message()));
                             openFolders(urls);
                         }
                         finished->deleteLater();
                     });
}
