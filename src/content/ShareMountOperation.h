#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QProcess;

// Result codes of a share mount.
inline constexpr int kMountOK = 0;
inline constexpr int kMountFailed = -1;
inline constexpr int kMountBusy = -47;
inline constexpr int kMountCancelled = -128;

// The fixed login of the servers' shares.
inline const QString kShareUser = QStringLiteral("ombrel");
inline const QString kSharePassword = QStringLiteral("kvrd");

// One asynchronous share mount through GVfs (SMB or AFP): "gio mount <url>" with the
// user name and password written to its standard input (never to its
// arguments, never to the log). Made, waited for and destroyed on one thread:
// a worker, which waits with waitForEnd(), or the main thread, which never
// waits but hears of the end through start()'s `ended`. cancel() may come
// from any thread and takes effect at the worker's next wait.
class ShareMountOperation {
public:
    ShareMountOperation();
    ~ShareMountOperation();
    ShareMountOperation(const ShareMountOperation&) = delete;
    ShareMountOperation& operator=(const ShareMountOperation&) = delete;

    // The program standing in for "gio" (tests); empty restores "gio".
    static void setMounterProgram(const QString& program);

    // kMountOK when the mount was set going, else a negative code. Without a
    // user name the mount goes without credentials. The mounter's start is
    // not waited for: one that cannot start ends the mount as failed, with
    // startFailed() set. With `ended` (an event loop's thread) the end is
    // told through it, from that loop, once resultCode() is set.
    int start(const QUrl& server, const QString& user, const QString& password,
              std::function<void()> ended = {});
    // A worker's wait of up to `ms` for the end; true once it ended
    // (resultCode() is set).
    bool waitForEnd(int ms);
    // The mounter could not be started at all.
    bool startFailed() const { return startFailed_; }
    bool ended() const { return ended_; }
    int resultCode() const { return result_; }
    // Why the mount failed, in the mounter's own words; empty when it did not.
    QString errorText() const { return errorText_; }
    void cancel() { cancelRequested_ = true; }

private:
    void finish(int code);
    void conclude();

    std::unique_ptr<QProcess> process_;
    std::atomic<bool> cancelRequested_{false};
    bool ended_ = false;
    bool startFailed_ = false;
    // Lets the end told through the event loop find this operation gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int result_ = kMountOK;
    QString errorText_;
};
