#include "platform/UserDefaults.h"

#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "platform/FileWriteProblemUI.h"
#include "platform/LibraryPaths.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace {

// What the file at `path` holds: its dictionary, an empty one when it is
// missing or empty (a fresh start), nothing when it cannot be read as
// defaults (with the reason in `problem`). Whatever stands there in place of
// a file is refused unopened, and a file past the bound unread.
std::optional<QVariantMap> readDefaultsFile(const QString& path, QString* problem) {
    const std::optional<QByteArray> bytes = readBoundedRegularFile(path, UserDefaults::kMaxFileSize, problem);
    if (!bytes) {
        if (problem->isEmpty()) return QVariantMap{};
        return std::nullopt;
    }
    if (bytes->isEmpty()) return QVariantMap{};
    QString error;
    const QVariant root = PropertyList::read(*bytes, &error);
    if (root.typeId() == QMetaType::QVariantMap) return root.toMap();
    *problem = root.isValid() ? QStringLiteral("its root is not a dictionary") : error;
    if (problem->isEmpty()) *problem = QStringLiteral("unknown error");
    return std::nullopt;
}

bool sameValue(const QVariant& a, const QVariant& b) { return a.typeId() == b.typeId() && a == b; }

QString& standardFile() {
    static QString path = libraryPath("~/Library/Preferences/com.OMBREL.KeloRemote.plist");
    return path;
}

std::unique_ptr<UserDefaults>& standardInstance() {
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(standardMutex());
    auto& instance = standardInstance();
    if (!instance) instance = std::make_unique<UserDefaults>(standardFile());
    return *instance;
}

void UserDefaults::setStandardFile(const QString& path) {
    std::lock_guard lock(standardMutex());
    standardFile() = path;
    standardInstance().reset();
}

UserDefaults::UserDefaults(const QString& path) : path_(path), syncContext_(std::make_unique<QObject>()) {
    // A write killed half-way left its temporary beside the file.
    AtomicFileWriter::removeLeftovers(path_);
    // Where the event loop runs, whichever thread asked first.
    if (const QCoreApplication* app = QCoreApplication::instance()) syncContext_->moveToThread(app->thread());
    stamp_ = stampOf(path_);
    QString problem;
    if (const std::optional<QVariantMap> values = readDefaultsFile(path_, &problem)) {
        values_ = *values;
        return;
    }
    // The next write replaces a file that could not be read: set the
    // operator's file aside first, and say so once a log and a window exist.
    loadProblem_ = QStringLiteral("User defaults file %1 unreadable (%2); %3")
                       .arg(path_, problem, setDamagedFileAside(path_));
    stamp_ = stampOf(path_);
}

UserDefaults::~UserDefaults() {
    syncContext_.reset();
    synchronize();
}

UserDefaults::FileStamp UserDefaults::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const {
    std::lock_guard lock(mutex_);
    const auto own = values_.constFind(key);
    return own != values_.constEnd() ? *own : registered_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return values_.contains(key) || registered_.contains(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    if (key.isEmpty()) return;
    std::lock_guard lock(mutex_);
    const auto own = values_.constFind(key);
    if (value.isNull()) {
        if (own == values_.constEnd()) return;
        values_.remove(key);
    } else {
        if (own != values_.constEnd() && sameValue(*own, value)) return;
        values_.insert(key, value);
    }
    changed_.insert(key, value);
    queueSyncLocked();
}

void UserDefaults::remove(const QString& key) { setObject(key, QVariant()); }

QStringList UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    return values_.keys();
}

QString UserDefaults::string(const QString& key) const {
    const QVariant v = object(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == "yes" || s == "true" || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integer(const QString& key) const { return object(key).toLongLong(); }

double UserDefaults::doubleValue(const QString& key) const { return object(key).toDouble(); }

void UserDefaults::queueSyncLocked() {
    // As soon as the work at hand is done, as a change made from a menu
    // must survive the program being killed a moment later.
    if (syncQueued_ || !syncContext_ || !QCoreApplication::instance()) return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(syncContext_.get(), [this] { synchronize(); }, Qt::QueuedConnection);
}

void UserDefaults::takeInFileLocked() {
    const FileStamp now = stampOf(path_);
    if (now == stamp_) return;
    QString problem;
    const std::optional<QVariantMap> onDisk = readDefaultsFile(path_, &problem);
    // A file that cannot be read now is replaced by what is held here.
    if (!onDisk) return;
    stamp_ = now;
    values_ = *onDisk;
    for (auto it = changed_.cbegin(); it != changed_.cend(); ++it) {
        if (it->isNull())
            values_.remove(it.key());
        else
            values_.insert(it.key(), *it);
    }
}

bool UserDefaults::synchronize() {
    FileWriteProblem problem;
    {
        std::lock_guard lock(mutex_);
        syncQueued_ = false;
        takeInFileLocked();
        if (changed_.isEmpty()) return true;
        QString reason;
        const QByteArray data = PropertyList::write(values_, PropertyList::Format::Binary, &reason);
        bool written = false;
        if (!data.isEmpty()) {
            std::error_code folderError;
            std::filesystem::create_directories(QFile::encodeName(QFileInfo(path_).absolutePath()).toStdString(),
                                                folderError);
            if (folderError)
                reason = AtomicFileWriter::reasonFor(folderError.value());
            else
                written = AtomicFileWriter::writeFile(path_, data, &reason);
        }
        if (written) {
            changed_.clear();
            stamp_ = stampOf(path_);
            failing_ = false;
            lastError_.clear();
            return true;
        }
        lastError_ = reason;
        problem = {QStringLiteral("preferences"), path_, reason, !failing_};
        failing_ = true;
    }
    FileWriteProblemUI::tell(problem);
    return false;
}

QString UserDefaults::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}
