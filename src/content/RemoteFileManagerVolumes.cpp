// The volume side of the remote file manager: which shares are mounted,
// which server a host text or a path belongs to, and mounting a server's
// share for a content path.
#include "content/ContentDefaults.h"
#include "content/MountedVolume.h"
#include "content/RemoteFileManager.h"
#include "content/ShareMountOperation.h"
#include "content/keloRootPath.h"
#include "foundation/OmLog.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <arpa/inet.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// In host byte order, the order keloObjectForAddress is given throughout: the parsed address in
// keloForHostString goes through ntohl first.
constexpr uint32_t kLoopback = 0x7F000001;

// "sUseOmbrelUserForKelo", loaded once per process; any thread.
struct UserChoice {
    std::mutex lock;
    bool loaded = false;
    // Server address text to "1" (mounted with the fixed share user) or "0" (mounted with another
    // user). An address with no entry has not been recorded yet.
    QVariantMap byAddress;
};

UserChoice& userChoice() {
    static UserChoice c;
    return c;
}

bool useFixedUser(const QString& address) {
    UserChoice& c = userChoice();
    // Held across the load as well, so that two workers asking first at the same moment load the
    // map once and neither sees it half filled.
    std::lock_guard lock(c.lock);
    if (!c.loaded) {
        c.byAddress = UserDefaults::standard().object(kUseOmbrelUserForKeloKey).toMap();
        c.loaded = true;
    }
    // Only a stored "0" turns the fixed user off. An address with no entry gives an empty text,
    // which differs from "0", so a server's first mount is tried with the fixed user.
    return c.byAddress.value(address).toString() != "0";
}

void recordUser(const QString& address, bool fixedUser) {
    UserChoice& c = userChoice();
    std::lock_guard lock(c.lock);
    if (!c.loaded) {
        c.byAddress = UserDefaults::standard().object(kUseOmbrelUserForKeloKey).toMap();
        c.loaded = true;
    }
    const QString value = fixedUser ? "1" : "0";
    // The search calls this on each pass while a mount is waited for; without this test every pass
    // would write the defaults again. An address with no entry compares as empty, so its first
    // record is stored.
    if (c.byAddress.value(address).toString() == value) return;
    c.byAddress.insert(address, value);
    // The whole map is written back, still under the lock, so that a second worker's record cannot
    // be overwritten by an older copy.
    UserDefaults::standard().setObject(kUseOmbrelUserForKeloKey, c.byAddress);
}

// Percent escapes removed; nothing when they do not decode to UTF-8.
std::optional<QString> unescaped(const QString& text) {
    // "My%20Mac" becomes "My Mac", while "%FF" becomes a lone byte that is no UTF-8 and ends as
    // nothing.
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // Stateless makes a sequence cut off at the end of the text an error; otherwise the decoder
    // would hold it back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError means something only after
    // it.
    QString out = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return out;
}

bool isDirectory(const QString& path) {
    return QFileInfo(path).isDir();
}

// An address text of 127/8.
bool isLoopbackNet(const QString& address) {
    in_addr a{};
    return inet_pton(AF_INET, address.toLatin1().constData(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace

KeloObject* RemoteFileManager::keloForHostString(const QString& text,
                                                 const KlE_Control_Status* link) {
    if (text.isEmpty() || !link) return nullptr;
    if (text == "localhost") return link->keloObjectForAddress(kLoopback);
    qsizetype start = text.size();
    while (start > 0 && (text[start - 1].isDigit() || text[start - 1] == '.')) --start;
    if (text.size() - start >= 7) {
        in_addr address{};
        if (inet_pton(AF_INET, text.mid(start).toLatin1().constData(), &address) != 1 ||
            address.s_addr == 0)
            return nullptr;
        return link->keloObjectForAddress(ntohl(address.s_addr));
    }
    // The whole text goes first, so a server whose name itself contains a dot is found before the
    // text is cut at one.
    if (KeloObject* kelo = link->keloObjectForName(text)) return kelo;
    // "My%20Mac.local" is looked up as "My Mac".
    const auto name = unescaped(text.section('.', 0, 0));
    return name ? link->keloObjectForName(*name) : nullptr;
}

QString RemoteFileManager::guestWarning(const QString& volume) {
    return makeError(
        QString("Careful: volume mounted as guest user.  Expect permissions issues writing to "
                "volume '%1'.\nCan also cause problems mounting additional volumes.\n\nCorrective "
                "action:\nDismount *all* related Kelo volumes using Finder, then remount using "
                "Kelo Verozo.")
            .arg(volume));
}

QList<QUrl> RemoteFileManager::mountedVolumesForServer(const QString& server,
                                                       const QString& hostname, QString* warning) {
    // Every host text ends with an empty one, so without this test all network mounts would count
    // as the server's.
    if (server.isEmpty()) return {};
    QList<QUrl> found;
    for (const MountedVolume& v : MountedVolume::mountedVolumes()) {
        const QString host = v.host();
        if (host.isEmpty()) continue;
        bool belongs = host.endsWith(server);
        if (!belongs && !hostname.isEmpty())
            belongs = host == hostname || unescaped(host.section('.', 0, 0)) == hostname;
        if (!belongs) continue;
        // Written only when a guest mount is met, so the caller's text stays as it was otherwise;
        // with several guest mounts the last one is named.
        if (warning && v.isGuest()) *warning = guestWarning(v.remountPath());
        found.append(QUrl::fromLocalFile(v.path));
    }
    return found;
}

namespace {

std::optional<MountedVolume> mountedVolumeHolding(const QString& path) {
    // The added slash keeps "/mnt/Work2" from counting as inside "/mnt/Work".
    for (const MountedVolume& v : MountedVolume::mountedVolumes())
        if (path == v.path || path.startsWith(v.path + "/")) return v;
    return std::nullopt;
}

}  // namespace

QString RemoteFileManager::hostForPath(const QString& path) {
    if (!path.startsWith('/')) return {};
    const auto volume = mountedVolumeHolding(path);
    return volume ? volume->host() : QStringLiteral("127.0.0.1");
}

bool RemoteFileManager::isOnMountedShare(const QString& path) {
    // The prefix alone is enough: a path under it counts even while its share is not mounted, and
    // the mount table is not read for it.
    return path.startsWith(QLatin1String("/Volumes")) ||
           (path.startsWith('/') && mountedVolumeHolding(path));
}

QString RemoteFileManager::searchForMountedVolume(const QString& volumePath,
                                                  const QString& leafPath, const QString& shareName,
                                                  const QString& targetServerAddr,
                                                  const QString& targetServerName,
                                                  const QString& bootVolumePath, bool log,
                                                  QString* warning) {
    for (const MountedVolume& v : MountedVolume::mountedVolumes()) {
        if (log)
            OmLogNoFlood(kOmLogVerbose, "   mountedVolUrl %s mountedVolumeName %s\n",
                         qPrintable(v.remountText), qPrintable(v.remountPath()));
        const QString host = v.host();
        // An empty server name would match every host.
        const bool named = !targetServerName.isEmpty() && host.contains(targetServerName);
        // One of three matches is enough: the host ends with the address, the share name and
        // server name both fit, or an SMB host fits by server name alone. The address and share
        // name are tested for being empty because an empty ending fits everything.
        const bool candidate =
            (!targetServerAddr.isEmpty() && host.endsWith(targetServerAddr)) ||
            (!shareName.isEmpty() &&
             v.remountPath().endsWith("/" + shareName, Qt::CaseInsensitive) && named) ||
            (v.remountText.endsWith(v.remountPath()) && named && host.contains("smb"));
        if (!candidate) continue;

        if (v.isGuest()) {
            if (warning) *warning = guestWarning(shareName);
        } else {
            const qsizetype scheme = v.remountText.indexOf("://");
            const qsizetype at = v.remountText.indexOf('@');
            const QString user = scheme >= 0 && at > scheme
                                     ? v.remountText.mid(scheme + 3, at - scheme - 3)
                                     : QString();
            // What a live mount shows is kept for useFixedUser, which picks the login for the next
            // mount of this address.
            if (!user.isEmpty() && !targetServerAddr.isEmpty())
                recordUser(targetServerAddr, user.contains(kShareUser));
        }

        // An empty share name means a path on the server's boot volume. There is no volume path to
        // compare then, so the volume is recognised by the folder it holds.
        if (shareName.isEmpty()) {
            if (!leafPath.startsWith("Kelo/") && !leafPath.startsWith("Applications/Kelo/"))
                continue;
            // This only logs; the volume is still examined and may be returned.
            if (!bootVolumePath.isEmpty() && !v.path.startsWith(bootVolumePath))
                OmLogNoFlood(kOmLogInfo,
                             "Mounted Kelo volume %s may be wrong volume.  Expecting %s\n",
                             qPrintable(v.path), qPrintable(bootVolumePath));
            // For "Kelo/Shows/a.txt" the folder "Kelo/Shows" is looked for, so the file itself
            // need not exist yet. A leaf whose parent does not start with "Kelo" is tested whole.
            const QString parent = QFileInfo(leafPath).path();
            const QString folder = v.path + "/" + (parent.startsWith("Kelo") ? parent : leafPath);
            // A volume just mounted may not show its folders at once. A candidate that lacks the
            // folder costs five seconds before the next is tried, so this belongs on a worker
            // thread.
            for (int i = 0; i < 5; ++i) {
                if (isDirectory(folder)) return v.path;
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            continue;
        }
        // Share names are not case-sensitive; GVfs shows them in lower case.
        if (("/Volumes" + v.remountPath()).compare(volumePath, Qt::CaseInsensitive) == 0)
            return v.path;
    }
    return {};
}

int RemoteFileManager::Shared::mountServer(ShareMountOperation* op, const QString& server,
                                           const QString& share, bool credentials) {
    QUrl url;
    url.setScheme("smb");
    url.setHost(server);
    url.setPath("/" + share);
    // Held through the start, so cancelVolumeOp sees either no mount or one whose start has
    // returned. The lock is not held while the mount is waited for.
    std::lock_guard guard(lock);
    volumeOp = op;
    // Cleared so that fileUrl does not take the result of an earlier mount for this one's when the
    // start itself fails.
    volumeOpErr = 0;
    // Empty user and password texts ask for a mount without login, which is what the second round
    // in fileUrl wants.
    const bool withLogin = credentials && !tryingWithoutPassword;
    const int code =
        op->start(url, withLogin ? kShareUser : QString(), withLogin ? kSharePassword : QString());
    // The operation lives on the caller's stack; after a failed start nobody else would withdraw
    // the pointer before it goes.
    if (code != kMountOK) volumeOp = nullptr;
    return code;
}

QUrl RemoteFileManager::Shared::fileUrl(RfmTask* task) {
    {
        std::lock_guard guard(lock);
        // Both flags are shared by all look-ups and outlast each one; left set, they would carry
        // an earlier cancel or fallback into this task.
        userCanceledVolumeOp = false;
        tryingWithoutPassword = false;
    }
    const QString path = task->fileName;
    const QString remote = task->remotePath;
    // An empty path asks for the content folder itself (where Restore ALL
    // puts its items), not for nothing.
    if (task->targetServerAddr.isEmpty()) return {};

    if (task->doLocalMachine) {
        // A server on this machine names its own folders.
        if (!remote.isEmpty() && QFileInfo::exists(remote)) return QUrl::fromLocalFile(remote);
        const QString root = keloRootPath(false);
        if (root.isEmpty()) return {};
        // The path the server gave wins; only without one is the file name placed under this
        // machine's own Kelo folder.
        const QString candidate = remote.isEmpty() ? root + path : remote;
        if (QFileInfo::exists(candidate)) return QUrl::fromLocalFile(candidate);
        // Drops a hidden first folder and looks for the rest under the root: the file name
        // "/.abc/Shows/a.txt" leaves "abc/Shows/a.txt", and from its slash on, root +
        // "/Shows/a.txt". Without a further slash there is nothing to look for.
        if (candidate.startsWith("/.") && path.size() > 2) {
            const QString rest = path.mid(2);
            const qsizetype slash = rest.indexOf('/');
            const QString under = root + (slash < 0 ? QString() : rest.mid(slash));
            if (slash >= 0 && QFileInfo::exists(under)) return QUrl::fromLocalFile(under);
        }
        return {};
    }
    // Every address of the loopback net is this machine's: a server there
    // keeps its folders on our disk under the path it gave, where they are
    // found without mounting a share of it. (The local server is looked for
    // above, with this machine's own Kelo folder to fall back on.)
    if (isLoopbackNet(task->targetServerAddr) && remote.startsWith('/') && QFileInfo::exists(remote))
        return QUrl::fromLocalFile(remote);

    // "/Volumes/<share>/<leaf>" names a share; any other path lies on the
    // server's boot volume.
    if (!remote.startsWith('/')) return {};
    const QStringList parts = remote.mid(1).split('/', Qt::SkipEmptyParts);
    if (parts.size() < 2) return {};
    QString share, volumePath, leafPath;
    // "/Volumes/Work/Shows/a.txt" gives the share "Work", the volume path "/Volumes/Work" and the
    // leaf "Shows/a.txt".
    if (parts.size() >= 3 && parts[0] == "Volumes") {
        share = parts[1];
        volumePath = "/Volumes/" + share;
        leafPath = parts.mid(2).join('/');
    } else {
        // The share stays empty here, which tells searchForMountedVolume to look for the boot
        // volume.
        volumePath = "/";
        leafPath = parts.join('/');
    }
    QString hostName = task->targetServerName;
    // The prefix is eight characters long: "Kelo on Studio" becomes "Studio", the form mount hosts
    // are compared with.
    if (hostName.startsWith("Kelo on ")) hostName = hostName.mid(8);
    const QString address = task->targetServerAddr;
    // A typed null picks the static overload; a bare nullptr would fit the member taking a bool
    // pointer just as well.
    QString* const noWarning = nullptr;
    // Counted before any mount, so that a later rise shows that a share was mounted even when the
    // search does not find it.
    const qsizetype before = mountedVolumesForServer(address, hostName, noWarning).size();

    QString warning;
    auto search = [&](bool log) {
        return searchForMountedVolume(volumePath, leafPath, share, address, hostName,
                                      task->bootVolumePath, log, &warning);
    };
    // A share already mounted is used as it is, with no mount started. Only this search logs; the
    // repeated ones below would fill the log.
    QString found = search(true);
    // At most two rounds: one with the login useFixedUser chooses, then one without a password if
    // the first mount ended in a negative code.
    while (found.isEmpty() && !bgThreadCheckIsCanceled(*task)) {
        ShareMountOperation op;
        const int code = mountServer(&op, address, share, useFixedUser(address));
        if (code == kMountOK) {
            for (;;) {
                const bool ended = op.waitForEnd(100);
                if (ended) {
                    std::lock_guard guard(lock);
                    // There is one slot for all workers, and a superseded worker may still be
                    // running; only the mount that is this round's own is cleared.
                    if (volumeOp == &op) {
                        volumeOpErr = op.resultCode();
                        if (volumeOpErr == kMountBusy || volumeOpErr == kMountCancelled)
                            userCanceledVolumeOp = true;
                        // A cancel from the main thread holds to the end
                        // of this task, as one from the operator does.
                        if (mainThreadCancellingVolumeOp) userCanceledVolumeOp = true;
                        mainThreadCancellingVolumeOp = false;
                        volumeOp = nullptr;
                    }
                }
                // Searched after every wait, as the volume can be listed before the operation
                // reports its end.
                found = search(false);
                if (!found.isEmpty() || ended) break;
                // After a cancel the loop still runs until the operation reports its end or the
                // volume turns up.
                if (bgThreadCheckIsCanceled(*task)) op.cancel();
            }
            {
                // Reached with the pointer still set when the volume was found before the mount
                // ended. It must be withdrawn here, because the operation goes out of scope with
                // this round.
                std::lock_guard guard(lock);
                if (volumeOp == &op) {
                    if (mainThreadCancellingVolumeOp) userCanceledVolumeOp = true;
                    mainThreadCancellingVolumeOp = false;
                    volumeOp = nullptr;
                }
            }
            if (!found.isEmpty()) break;
        } else if (code == kMountBusy || code == kMountCancelled) {
            std::lock_guard guard(lock);
            userCanceledVolumeOp = true;
            break;
        }
        // The server has a new mount, but the path was not found on it yet. It gets up to five
        // more looks, and then the loop ends either way rather than mounting again.
        if (mountedVolumesForServer(address, hostName, noWarning).size() > before) {
            for (int i = 0; i < 5 && found.isEmpty(); ++i) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                found = search(false);
            }
            break;
        }
        std::lock_guard guard(lock);
        // A start that failed leaves the code at 0 and so ends here too; only a mount that ran and
        // ended negative earns the round without password.
        if (volumeOpErr >= 0 || tryingWithoutPassword) break;
        tryingWithoutPassword = true;
    }
    // Set even when nothing was found, so a guest mount that stood in the way can still be told to
    // the user.
    task->warning = warning;
    if (found.isEmpty()) return {};
    // Only the volume was looked for; the URL may name a file that does not exist.
    return QUrl::fromLocalFile(leafPath.isEmpty() ? found : found + "/" + leafPath);
}

void RemoteFileManager::cancelVolumeOp() {
    // The worker withdraws its pointer under this same lock before the operation is destroyed, so
    // the pointer stays valid through the cancel below.
    std::lock_guard lock(shared_->lock);
    // Leaving before the flag is set matters: with no mount to clear it, the flag would stay and
    // count as a cancel of the next one.
    if (!shared_->volumeOp) return;
    // The mounting worker ends the mount at its next wait and then lets the
    // flag go; the main thread does not wait for it.
    if (MainThread::isMainThread()) shared_->mainThreadCancellingVolumeOp = true;
    shared_->volumeOp->cancel();
}
