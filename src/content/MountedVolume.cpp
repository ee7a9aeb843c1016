/*
 * Turns mount table lines and GVfs folder names into a local path with the URL of its server
 * share. mountedVolumes copies the configured sources under their lock, then reads the table once
 * and uses that text both for the mounts it lists and for finding the GVfs folder, whose entries
 * it appends. Both routes end in makeVolume, which decides whether host and share form a usable
 * URL. Entries that cannot be parsed are left out without an error.
 */
#include "content/MountedVolume.h"

#include "content/keloRootPath.h"

#include <QFile>
#include <QHash>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

// Replacement paths, where an empty string means the system's own place. The lock guards both, so
// a reader gets a matching pair.
struct Sources {
    std::mutex lock;
    QString mountInfoPath;
    QString gvfsFolder;
};

Sources& sources() {
    static Sources s;
    return s;
}

// A table that cannot be opened reads as empty and so yields no volumes.
QByteArray readMountInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A procfs file has no size: read what there is, capped.
    return file.read(4 << 20);
}

// mountinfo: "id parent dev root mountpoint options [tags...] - fstype source superoptions".
struct MountInfoLine {
    QString mountPoint;
    QByteArray type;
    QString source;
    QList<QByteArray> superOptions;
};

std::optional<MountInfoLine> parseLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.split(' ');
    // The number of tags varies, so the fields behind them are counted from the dash; six fields
    // come before the tags, hence the least index 6. In "36 35 0:50 / /mnt/m rw shared:1 - cifs
    // //nas/Media rw,sec=none" the dash is at index 7 of 11 fields, so type, source and options
    // are fields 8, 9 and 10.
    const qsizetype dash = fields.indexOf("-");
    if (dash < 6 || dash + 3 > fields.size()) return std::nullopt;
    MountInfoLine out;
    // Unescaped only after the split, because a blank restored earlier would break the path into
    // two fields.
    out.mountPoint = keloUnescapeMountField(fields[4]);
    out.type = fields[dash + 1];
    out.source = keloUnescapeMountField(fields[dash + 2]);
    if (dash + 3 < fields.size()) out.superOptions = fields[dash + 3].split(',');
    return out;
}

QString shareUrlText(const QString& scheme, const QString& user, const QString& host,
                     const QString& share, bool guest) {
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (!guest && !user.isEmpty()) url.setUserName(user);
    url.setPath("/" + share);
    QString text = url.toString(QUrl::FullyEncoded);
    const QString prefix = scheme + "://";
    if (guest) text.replace(0, prefix.size(), prefix + ";AUTH=No%20User%20Authent@");
    return text;
}

std::optional<MountedVolume> makeVolume(const QString& scheme, const QString& path,
                                        const QString& user, const QString& host,
                                        const QString& share, bool guest) {
    if (host.isEmpty() || share.isEmpty()) return std::nullopt;
    MountedVolume v;
    v.path = path;
    v.remountUrl.setScheme(scheme);
    v.remountUrl.setHost(host, QUrl::StrictMode);
    if (!user.isEmpty()) v.remountUrl.setUserName(user);
    v.remountUrl.setPath("/" + share);
    if (!v.remountUrl.isValid() || v.remountUrl.host().isEmpty()) return std::nullopt;
    // The host is read back from the URL, so the text carries it as QUrl normalised it. For a
    // guest the URL keeps a given user name, while the text leaves it out.
    v.remountText = shareUrlText(scheme, user, v.remountUrl.host(), share, guest);
    return v;
}

std::optional<MountedVolume> smbMount(const MountInfoLine& entry) {
    if (entry.type != "cifs" && entry.type != "smb3") return std::nullopt;
    // "//host/share[/sub]"
    if (!entry.source.startsWith("//")) return std::nullopt;
    // "//nas/Media/sub" gives nas, Media and sub, of which the last is dropped; "//nas/" gives an
    // empty share, which makeVolume refuses.
    const QStringList parts = entry.source.mid(2).split('/');
    if (parts.size() < 2) return std::nullopt;
    QString user;
    bool guest = false;
    for (const QByteArray& option : entry.superOptions) {
        if (option.startsWith("username=")) user = QString::fromUtf8(option.mid(9));
        if (option == "sec=none") guest = true;
    }
    return makeVolume("smb", entry.mountPoint, user, parts[0], parts[1], guest);
}

// The kernel has no AFP file system of its own: an AFP volume is mounted
// by a FUSE client, and only one that names its source by URL tells which
// server the volume comes from.
std::optional<MountedVolume> afpMount(const MountInfoLine& entry) {
    if (!entry.type.startsWith("fuse") || !entry.source.startsWith("afp://")) return std::nullopt;
    const QUrl source(entry.source);
    if (!source.isValid()) return std::nullopt;
    // The path begins with a slash, so section 0 is empty and section 1 is the volume; deeper
    // folders are dropped.
    const QString volume = source.path().section('/', 1, 1);
    return makeVolume("afp", entry.mountPoint, source.userName(), source.host(), volume, false);
}

// The keys of a GVfs folder name that hold the host and the share, by kind.
struct GvfsKind {
    QLatin1String prefix;
    const char* scheme;
    const char* hostKey;
    const char* shareKey;
};

constexpr GvfsKind kGvfsKinds[] = {
    {QLatin1String("smb-share:"), "smb", "server", "share"},
    {QLatin1String("afp-volume:"), "afp", "host", "volume"},
};

}  // namespace

void MountedVolume::setSources(const QString& mountInfoPath, const QString& gvfsFolder) {
    std::lock_guard lock(sources().lock);
    sources().mountInfoPath = mountInfoPath;
    sources().gvfsFolder = gvfsFolder;
}

QList<MountedVolume> MountedVolume::fromMountInfo(const QByteArray& table) {
    QList<MountedVolume> volumes;
    for (const QByteArray& line : table.split('\n')) {
        const auto entry = parseLine(line);
        if (!entry) continue;
        auto v = smbMount(*entry);
        if (!v) v = afpMount(*entry);
        if (v) volumes.append(*v);
    }
    return volumes;
}

std::optional<MountedVolume> MountedVolume::fromGvfsName(const QString& folder,
                                                         const QString& name) {
    const GvfsKind* kind = nullptr;
    for (const GvfsKind& k : kGvfsKinds)
        if (name.startsWith(k.prefix)) kind = &k;
    if (!kind) return std::nullopt;
    QHash<QString, QString> keys;
    for (const QString& pair : name.mid(kind->prefix.size()).split(',')) {
        const qsizetype eq = pair.indexOf('=');
        // A part without "=" or with an empty key rejects the whole name. Values are decoded after
        // the split at commas, so an escaped comma stays inside its value.
        if (eq <= 0) return std::nullopt;
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        // A NUL or a separator decoded from an escape is no part of a name.
        if (value.contains(QChar(0)) || value.contains('/')) return std::nullopt;
        keys.insert(pair.left(eq), value);
    }
    // The local path keeps the name undecoded, as the folder entry is spelled on disk. A missing
    // host or share key reads as an empty string, which makeVolume refuses.
    return makeVolume(kind->scheme, folder + "/" + name, keys.value("user"),
                      keys.value(kind->hostKey), keys.value(kind->shareKey), false);
}

QString MountedVolume::gvfsFolderFromMountInfo(const QByteArray& table) {
    for (const QByteArray& line : table.split('\n')) {
        const auto entry = parseLine(line);
        if (entry && entry->type == "fuse.gvfsd-fuse") return entry->mountPoint;
    }
    return {};
}

QList<MountedVolume> MountedVolume::mountedVolumes() {
    QString mountInfoPath, gvfsFolder;
    {
        std::lock_guard lock(sources().lock);
        mountInfoPath = sources().mountInfoPath;
        gvfsFolder = sources().gvfsFolder;
    }
    const QByteArray table = readMountInfo(
        mountInfoPath.isEmpty() ? QStringLiteral("/proc/self/mountinfo") : mountInfoPath);
    QList<MountedVolume> volumes = fromMountInfo(table);
    // A configured folder wins over the one in the table, and the runtime directory is tried last.
    if (gvfsFolder.isEmpty()) gvfsFolder = gvfsFolderFromMountInfo(table);
    if (gvfsFolder.isEmpty() && qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        gvfsFolder = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/gvfs";
    if (gvfsFolder.isEmpty()) return volumes;
    // Names only: asking a share's folder for its type could block on its server.
    QStringList names;
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing: the loop ends with the
    // names read so far, and the table's volumes are still returned.
    for (std::filesystem::directory_iterator it(QFile::encodeName(gvfsFolder).toStdString(), ec),
         end;
         !ec && it != end; it.increment(ec))
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename())));
    names.sort();
    for (const QString& name : names)
        if (auto v = fromGvfsName(gvfsFolder, name)) volumes.append(*v);
    return volumes;
}
