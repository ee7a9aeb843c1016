#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>

// Writes a file so that the old one stays byte for byte as it was until
// every new byte is on the disk. The bytes go into a hidden temporary file
// beside the target (".NAME.XXXXXXXX"); every write, the flush, the fsync
// and the close are checked; only then is the temporary renamed over the
// target and the folder synced. On any failure the temporary is removed and
// errorString() gives the system's reason ("No space left on device",
// "Read-only file system", "Permission denied").
//
// A link to the target is followed: the file it names is replaced, not the
// link. The file keeps its permissions. While it writes, the writer holds a
// lock on its temporary, so that removeLeftovers() can tell a temporary of
// a writer that no longer runs (killed half-way) from one still written.
//
// One object per write; any thread, but one thread at a time. Usual use:
//     AtomicFileWriter out(path);
//     if (!out.write(bytes) || !out.commit()) report(out.errorString());
// finish() and replace() split commit() for callers that must decide
// between the bytes being on the disk and the file being replaced.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter();  // removes the temporary unless replaced
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary on the first write when not called; false and
    // the reason when it cannot.
    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Flush, fsync and close: true once every byte written is on the disk.
    bool finish();
    // Renames the finished temporary over the target and syncs the folder.
    bool replace();
    bool commit() { return finish() && replace(); }
    // Removes the temporary; the target is left alone.
    void cancel();

    // The errno of the first failure, 0 while none.
    int error() const { return error_; }
    QString errorString() const;
    // The file replaced: the target, with a link followed.
    QString targetPath() const { return target_; }
    QString temporaryPath() const;

    // Writes `data` to `path` in one go; on failure `reason` (when given)
    // gets the system's reason.
    static bool writeFile(const QString& path, const QByteArray& data, QString* reason = nullptr);
    // The same in blocks, for a write that may take long: `progress` hears
    // the share written (0 to 1) after each block, and last just before the
    // file is replaced; answering false stops the write there, the file
    // left as it was and ECANCELED the reason.
    using Progress = std::function<bool(double fraction)>;
    static bool writeFile(const QString& path, const QByteArray& data, QString* reason,
                          const Progress& progress);

    // The steps at which tests hold a write, as a share that stops answering
    // holds it: the temporary about to be made, the target about to be
    // replaced (its path with links followed). A non-zero answer fails the
    // step with that errno. Any thread; an empty hook removes it.
    enum class Step { Open, Replace };
    static void setStepForTests(std::function<int(Step step, const QString& target)> hook);

    // Removes the temporaries of `path` that a writer which no longer runs
    // left beside it (killed half-way, or its folder turned read-only), and
    // only those: a temporary whose writer still holds its lock, or that was
    // made a moment ago, stays. Returns how many were removed.
    static int removeLeftovers(const QString& path);

    // The system's words for an errno, in the operator's language.
    static QString reasonFor(int error);

    // The same write for a crash handler, where nothing may allocate or
    // take a lock another thread may hold: a temporary of the same name
    // form beside the target (so removeLeftovers() knows it), every write
    // checked, fsync, rename, the folder synced. A link at `path` is
    // replaced, not followed; the file is made with mode 0644. `path` must
    // stay valid while the writer lives.
    class SignalSafe {
    public:
        explicit SignalSafe(const char* path);
        ~SignalSafe();  // removes the temporary unless committed
        SignalSafe(const SignalSafe&) = delete;
        SignalSafe& operator=(const SignalSafe&) = delete;

        bool write(const char* data, size_t size);
        bool commit();
        // The errno of the first failure, 0 while none.
        int error() const { return error_; }

    private:
        bool open();
        bool fail(int error);

        const char* target_;
        char temporary_[4096 + 16] = {};
        int fd_ = -1;
        int error_ = 0;
        bool committed_ = false;
    };

private:
    bool fail(int error);

    QString target_;
    QByteArray temporary_;
    int fd_ = -1;
    int error_ = 0;
    bool finished_ = false;
    bool replaced_ = false;
};
