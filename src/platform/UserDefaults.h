#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QObject;

// The application's user defaults: a binary property-list file in the
// configuration folder, so that integers, reals, bools, dates and data keep
// their types. Registered defaults answer for keys that hold no value of
// their own and are never written to the file.
//
// The values live here; a change is written on the next pass of the event
// loop (or at synchronize()), through the atomic writer, so that a full or
// read-only disk leaves the file as it was. Changes another process wrote to
// the file meanwhile are taken in before a write. A write that fails keeps
// its changes for the next one and is told through FileWriteProblemUI: every
// time for the log, the first of a run for the operator.
// Any thread.
class UserDefaults {
public:
    // Files beyond this are refused unread: defaults are a few kilobytes.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    static UserDefaults& standard();
    // Redirects the standard defaults to another file (tests, tools).
    static void setStandardFile(const QString& path);

    explicit UserDefaults(const QString& path);
    // Writes what is still unwritten.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    void registerDefaults(const QVariantMap& defaults);

    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;  // own value or registered default
    // A null QVariant removes the key.
    void setObject(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // The keys holding a value of their own (not the registered defaults).
    QStringList keys() const;

    QString string(const QString& key) const;
    bool boolValue(const QString& key) const;
    qint64 integer(const QString& key) const;
    double doubleValue(const QString& key) const;

    // True once every change is in the file. False while one cannot be
    // written, with the system's reason in lastError().
    bool synchronize();
    QString lastError() const;
    QString filePath() const { return path_; }
    // Why the file was unreadable when this object was made (set aside as
    // ".bad" when it could be); null when it was read.
    QString loadProblem() const { return loadProblem_; }

private:
    struct FileStamp {
        bool exists = false;
        qint64 device = 0, inode = 0, size = 0, modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);
    void takeInFileLocked();
    void queueSyncLocked();

    const QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    // Keys changed since the last write, with their new values; a null
    // value is a removal.
    QVariantMap changed_;
    QVariantMap registered_;
    // The file as last read or written here.
    FileStamp stamp_;
    QString loadProblem_;
    QString lastError_;
    bool failing_ = false;
    bool syncQueued_ = false;
    // The queued writes run in its thread; they end with it.
    std::unique_ptr<QObject> syncContext_;
};
