#include "content/keloRootPath.h"

#include "content/MountedVolumeThread.h"
#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "platform/LibraryPaths.h"
#include "platform/PropertyList.h"
#include "platform/TestHook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// The server's settings are a few hundred keys; anything longer is not read.
constexpr qint64 kMaxSettingsFile = 16 * 1024 * 1024;

struct RootState {
    std::mutex lock;
    // Told whenever a search has ended.
    std::condition_variable searchEnded;
    QString rootPath;
    QStringList searchList;
    std::function<QStringList()> volumeLister;
    MountedVolumeThread::Query volumeQuery;
    std::chrono::milliseconds volumeQueryTimeout = kKeloRootPathVolumeQueryTimeout;
    // Where tests hold a search's look at a path; kept here, with the state
    // a leaked search may still reach at exit.
    TestHook<void(const QString&)> step;
    bool searched = false;
    int32_t mediaScanMode = 0;
    bool hasPrefsFolder = false;
    QString settingsPath;
    QString addressPath;
    QVariantMap settings;
    QVariantMap address;
    // The search under way, and when its callers stop waiting for it.
    bool searching = false;
    std::chrono::steady_clock::time_point searchWaitEnd;
};

// Deliberately leaked: a search held by a share that hangs may still be
// running when the process exits.
RootState& state() {
    static RootState* s = new RootState;
    return *s;
}

// What a search is given, taken under the lock.
struct SearchInputs {
    QStringList candidates;
    std::function<QStringList()> volumeLister;
    MountedVolumeThread::Query volumeQuery;
    std::chrono::milliseconds volumeQueryTimeout;
    int32_t mediaScanMode = 0;
    bool told = false;
};

// What a search reads under the root.
struct RootFiles {
    bool hasPrefsFolder = false;
    QString settingsPath;
    QString addressPath;
    QVariantMap settings;
    QVariantMap address;
};

void step(const QString& path) {
    state().step(path);
}

QString expandTilde(const QString& path) {
    if (path == "~") return QDir::homePath();
    if (path.startsWith("~/")) return QDir::homePath() + path.mid(1);
    return path;
}

bool tryCandidate(const QString& candidate, QString* found, bool tell = true) {
    const QString expanded = expandTilde(candidate);
    const QString resolved = resolveAliasFile(expanded);
    const QFileInfo info(resolved);
    const bool exists = info.exists();
    const bool isDir = info.isDir();
    if (tell)
        OmLogNoFlood(kOmLogDebug, "  checking '%s' => '%s' (%d:%d)\n", qPrintable(expanded),
                     qPrintable(resolved), exists, isDir);
    if (!exists || !isDir) return false;
    *found = resolved;
    return true;
}

QString keloFolderOnVolume(const QString& volume, bool tell) {
    QString found;
    tryCandidate(volume.endsWith('/') ? volume + "Kelo" : volume + "/Kelo", &found, tell);
    return found;
}

// The server's settings, read only from a plain file within the bound: a
// FIFO there would hold the reader for good. What kept one unread is
// logged. Waits as long as the file system does.
QVariantMap readDictionary(const QString& path) {
    if (path.isEmpty()) return {};
    step(path);
    QString why;
    const QVariantMap dict = readBoundedDictionary(path, kMaxSettingsFile, &why);
    if (!why.isEmpty()) OmLogNoFlood(kOmLogWarning, "%s not read: %s\n", qPrintable(path), qPrintable(why));
    return dict;
}

bool writeDictionary(const QString& path, const QVariantMap& dict) {
    QString error;
    const QByteArray data = PropertyList::write(dict, PropertyList::Format::Xml, &error);
    if (data.isEmpty() || !AtomicFileWriter::writeFile(path, data, &error)) {
        OmLogNoFlood(kOmLogError, "can't save '%s' %s\n", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The newer layout's file under "Preferences" when the scan mode asks for it
// and it is there, else the file in the root.
QString settingsFilePath(const QString& root, int32_t mediaScanMode, const QString& name) {
    const QString preferred = root + "/Preferences/" + name;
    if (mediaScanMode > 0 && isFile(preferred)) return preferred;
    return root + "/" + name;
}

// The settings from their path, else from "KeloEgret.plist" in the root.
QVariantMap readSettings(const QString& settingsPath, const QString& root) {
    QVariantMap settings = readDictionary(settingsPath);
    if (settings.isEmpty() && !root.isEmpty()) settings = readDictionary(root + "/KeloEgret.plist");
    return settings;
}

RootFiles readRootFiles(const QString& root, int32_t mediaScanMode) {
    RootFiles files;
    step(root);
    files.hasPrefsFolder = mediaScanMode > 0 && QFileInfo(root + "/Preferences").isDir();
    files.settingsPath = settingsFilePath(root, mediaScanMode, "KeloSettings.plist");
    files.addressPath = settingsFilePath(root, mediaScanMode, "KeloAddress.plist");
    files.settings = readSettings(files.settingsPath, root);
    files.address = readDictionary(files.addressPath);
    return files;
}

QString findRoot(const SearchInputs& in) {
    QString found;
    for (const QString& candidate : in.candidates) {
        if (tryCandidate(candidate, &found, in.told)) break;
    }
    if (found.isEmpty()) {
        // Off this thread: the stat of a dead network mount would block it.
        const QStringList volumes = in.volumeLister ? in.volumeLister() : keloMountedVolumes();
        const bool told = in.told;
        found = MountedVolumeThread::asyncGetMountedVolumeUrls(
            volumes,
            in.volumeQuery ? in.volumeQuery
                           : [told](const QString& volume) { return keloFolderOnVolume(volume, told); },
            in.volumeQueryTimeout);
    }
    while (found.size() > 1 && found.endsWith('/')) found.chop(1);
    return found;
}

// The search itself, on a thread of its own: the root is told as soon as it
// is found, its files once they are read; a caller that stopped waiting
// meanwhile finds them at its next ask.
void search(const SearchInputs& in) {
    RootState& s = state();
    const QString found = findRoot(in);
    QString root;
    {
        std::lock_guard lock(s.lock);
        if (!found.isEmpty() && found != s.rootPath) {
            s.rootPath = found;
            // Another root's files are not this one's.
            s.hasPrefsFolder = false;
            s.settingsPath.clear();
            s.addressPath.clear();
            s.settings.clear();
            s.address.clear();
        }
        root = s.rootPath;
    }
    if (!root.isEmpty()) {
        RootFiles files = readRootFiles(root, in.mediaScanMode);
        std::lock_guard lock(s.lock);
        if (s.rootPath == root) {
            s.hasPrefsFolder = files.hasPrefsFolder;
            s.settingsPath = std::move(files.settingsPath);
            s.addressPath = std::move(files.addressPath);
            s.settings = std::move(files.settings);
            s.address = std::move(files.address);
        }
    }
    {
        std::lock_guard lock(s.lock);
        s.searching = false;
    }
    s.searchEnded.notify_all();
}

}  // namespace

QString keloUnescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

namespace {

// Kernel file systems that never hold a server root; asking some of them
// (automounters) could also block.
bool isPseudoFileSystem(const QByteArray& type) {
    static const QSet<QByteArray> kPseudo = {
        "proc",    "sysfs",       "devpts",   "cgroup",   "cgroup2",   "securityfs", "debugfs",
        "tracefs", "pstore",      "bpf",      "mqueue",   "hugetlbfs", "configfs",   "fusectl",
        "autofs",  "binfmt_misc", "devtmpfs", "efivarfs", "nsfs",      "rpc_pipefs", "selinuxfs"};
    return kPseudo.contains(type);
}

}  // namespace

QStringList keloRootPathDefaultSearchList() {
    return {"/Applications/Kelo", "~/Kelo"};
}

QString resolveAliasFile(const QString& path, bool* isAlias) {
    if (isAlias) *isAlias = false;
    std::error_code ec;
    const std::filesystem::path p(QFile::encodeName(path).toStdString());
    if (!std::filesystem::is_symlink(p, ec)) return path;
    const auto target = std::filesystem::read_symlink(p, ec);
    if (ec || !target.is_absolute()) return path;
    if (isAlias) *isAlias = true;
    return QFile::decodeName(QByteArray::fromStdString(target.string()));
}

void setKeloRootPathSearchList(const QStringList& candidates) {
    std::lock_guard lock(state().lock);
    state().searchList = candidates;
}

void setKeloRootPathVolumeQuery(std::function<QString(const QString&)> query,
                                std::chrono::milliseconds timeout) {
    std::lock_guard lock(state().lock);
    state().volumeQuery = std::move(query);
    state().volumeQueryTimeout = timeout;
}

void setKeloRootPathStepForTests(std::function<void(const QString& path)> hook) {
    state().step.set(std::move(hook));
}

bool keloRootPathSearching() {
    std::lock_guard lock(state().lock);
    return state().searching;
}

void setKeloRootPathVolumeLister(std::function<QStringList()> lister) {
    std::lock_guard lock(state().lock);
    state().volumeLister = std::move(lister);
}

QStringList keloMountPointsFromTable(const QByteArray& table) {
    QStringList points;
    QSet<QString> seen;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || isPseudoFileSystem(fields[2])) continue;
        const QString point = keloUnescapeMountField(fields[1]);
        if (!point.startsWith('/') || seen.contains(point)) continue;
        seen.insert(point);
        points.append(point);
    }
    return points;
}

QStringList keloMountedVolumes() {
    QFile file("/proc/self/mounts");
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The table is small; the cap only guards against a broken procfs.
    return keloMountPointsFromTable(file.read(1 << 20));
}

QString keloRootPath(bool force) {
    RootState& s = state();
    std::unique_lock lock(s.lock);
    if (!s.rootPath.isEmpty() && !force) return s.rootPath;
    if (!s.searching) {
        // Callers ask again while nothing is found (the start-up asks several
        // times): only the first and the forced searches are told.
        SearchInputs in;
        in.told = force || !s.searched;
        s.searched = true;
        if (in.told) OmLogNoFlood(kOmLogDebug, "Searching for Kelo Folder\n");
        in.candidates = s.searchList.isEmpty() ? keloRootPathDefaultSearchList() : s.searchList;
        in.volumeLister = s.volumeLister;
        in.volumeQuery = s.volumeQuery;
        in.volumeQueryTimeout = s.volumeQueryTimeout;
        in.mediaScanMode = s.mediaScanMode;
        s.searching = true;
        s.searchWaitEnd = std::chrono::steady_clock::now() + s.volumeQueryTimeout + kKeloRootPathFilesTimeout;
        std::thread([in = std::move(in)] { search(in); }).detach();
    }
    // A search that has kept its callers waiting past its time is not waited
    // for again: a share that hangs costs one wait.
    s.searchEnded.wait_until(lock, s.searchWaitEnd, [&] { return !s.searching; });
    return s.rootPath;
}

QString KeloRootPathFinder::keloRootPath(bool force) {
    return ::keloRootPath(force);
}

void setMediaScanMode(int32_t mode) {
    std::lock_guard lock(state().lock);
    state().mediaScanMode = mode;
}

int32_t mediaScanMode() {
    std::lock_guard lock(state().lock);
    return state().mediaScanMode;
}

bool keloHasPrefsFolder() {
    std::lock_guard lock(state().lock);
    return state().hasPrefsFolder;
}

QString getKeloSettingsPath() {
    std::lock_guard lock(state().lock);
    return state().settingsPath;
}

QString getKeloAddressPath() {
    std::lock_guard lock(state().lock);
    return state().addressPath;
}

QVariantMap KeloSettingsDict() {
    std::lock_guard lock(state().lock);
    return state().settings;
}

QVariantMap KeloAddressDict() {
    std::lock_guard lock(state().lock);
    return state().address;
}

void reloadKeloSettings() {
    RootState& s = state();
    QString settingsPath, addressPath, root;
    {
        std::lock_guard lock(s.lock);
        settingsPath = s.settingsPath;
        addressPath = s.addressPath;
        root = s.rootPath;
    }
    QVariantMap settings = readSettings(settingsPath, root);
    QVariantMap address = readDictionary(addressPath);
    std::lock_guard lock(s.lock);
    if (s.settingsPath != settingsPath || s.addressPath != addressPath) return;
    s.settings = std::move(settings);
    s.address = std::move(address);
}

void createPathsIfNeeded() {
    RootState& s = state();
    std::lock_guard lock(s.lock);
    const QString folder = s.hasPrefsFolder ? s.rootPath + "/Preferences/" : s.rootPath + "/";
    if (s.settingsPath.isEmpty()) s.settingsPath = folder + "KeloSettings.plist";
    if (s.addressPath.isEmpty()) s.addressPath = folder + "KeloAddress.plist";
}

bool saveKeloSettings() {
    RootState& s = state();
    QString settingsPath, addressPath;
    QVariantMap settings, address;
    {
        // Written without the lock: a share that hangs holds the writer, not
        // every caller asking for the root.
        std::lock_guard lock(s.lock);
        settingsPath = s.settingsPath;
        addressPath = s.addressPath;
        settings = s.settings;
        address = s.address;
    }
    if (settingsPath.isEmpty() || addressPath.isEmpty()) return false;
    const bool settingsSaved = writeDictionary(settingsPath, settings);
    return writeDictionary(addressPath, address) && settingsSaved;
}

bool daemonSetPref(const QString& key, const QVariant& value) {
    {
        std::lock_guard lock(state().lock);
        state().settings.insert(key, value);
    }
    return saveKeloSettings();
}

QString getArchiveKeloSettingsFolder() {
    const QString root = keloRootPath(false);
    return root.isEmpty() ? QString() : root + "/archive/KeloSettings";
}

QString getArchiveAllSettingsFolder() {
    const QString root = keloRootPath(false);
    return root.isEmpty() ? QString() : root + "/archive/AllSettings";
}

bool archiveKeloSettings() {
    const QString folder = getArchiveKeloSettingsFolder();
    if (folder.isEmpty()) return false;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) return false;
    const QString settings = getKeloSettingsPath();
    const QFileInfo info(settings);
    if (!info.isFile()) return false;
    QString version = QCoreApplication::applicationVersion();
    version.replace(' ', '_');
    const QString stamp = info.lastModified().toString("yyyy_MM_dd_HH'h'_mm'm'_ss's'");
    const QString target = QString("%1/KeloSettings_%2_%3.plist").arg(folder, version, stamp);
    // An archive of the same stamp is replaced only by a whole copy.
    QString reason;
    const std::optional<QByteArray> bytes = readBoundedRegularFile(settings, kMaxSettingsFile, &reason);
    if (bytes && AtomicFileWriter::writeFile(target, *bytes, &reason)) return true;
    if (reason.isEmpty()) reason = QStringLiteral("it is gone");
    OmLogNoFlood(kOmLogError, "can't archive '%s' as '%s': %s\n", qPrintable(settings), qPrintable(target),
                 qPrintable(reason));
    return false;
}

QString keloLaunchPath() {
    return readDictionary(libraryPath("~/Library/Preferences/com.OMBREL.KeloEgret.plist"))
        .value("last_launch_path")
        .toString();
}

namespace {

QString infoPath(const QString& preferred, const QString& fallback) {
    const QString root = keloRootPath(false);
    if (root.isEmpty()) return {};
    if (mediaScanMode() > 0 && isFile(root + "/" + preferred)) return root + "/" + preferred;
    return root + "/" + fallback;
}

}  // namespace

QString mediaInfoPath() {
    return infoPath("Preferences/Info/MediaInfo.plist", "Media/MediaInfo.plist");
}

QString modelInfoPath() {
    return infoPath("Preferences/Info/ModelInfo.plist", "Models/ModelInfo.plist");
}

QString pluginsEffectsPath() {
    const QString root = keloRootPath(false);
    return root.isEmpty() ? QString() : root + "/plugins/effects";
}
