#pragma once

#include "foundation/VTaskManager.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QThread;
class QTimer;

// Lets a second launch of the program (a document opened from the file
// manager while the program runs) hand its file to the running copy, which
// keeps the single instance. The running copy listens on a local socket
// beside its instance lock in the user's runtime folder; the socket is the
// user's alone and a connection from another user is dropped unread. A
// message is one absolute path and a newline, at most kMaxMessage bytes,
// sent within kReadTimeoutMs; the running copy answers "1\n" when it took
// the path (an existing regular file) and "0\n" otherwise. The socket is
// served on a thread of its own, so the answer goes out at once even while
// the main thread is busy (reading a large document); the taken paths are
// opened one at a time from the main thread's event loop, after answering;
// a path taken while the program cannot open one (a modal window is up, or
// another document is still opening) waits until it can.
//
// While the copy's operator is asked whether to quit, a path is not
// answered at once: it is opened after the question when the copy stays
// ("1\n"), goes with the relaunch that replaces the copy ("1\n"), or is
// refused with "ending\n" when the program ends on its own. Meanwhile, and
// once the copy ends, "alive\n" lines come as for a request to quit.
//
// A launch that is to replace the running copy sends "quit <pid>\n", <pid>
// being the copy its operator was asked about; another copy answers
// "other\n" and does nothing. The copy's main thread answers "alive" at
// once and every kKeepAliveMs while the quit waits (for a modal window to
// close, for its operator to answer about unsaved work), then "staying"
// when its operator kept it open, or the documents handed over meanwhile
// ("open <path>" lines, for the relaunch) and "quitting" when it ends. An
// answer from the main thread is the sign of life: the socket's own thread
// answers only while the main thread carries out its operator's command
// without turning its event loop (MainThread::OperatorWork: writing a large
// document before quitting), so a copy that saves is waited for however
// long that takes, and one that hangs is not. The object itself is main
// thread only.
class KeloOpenFileHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 4096;
    static constexpr int kReadTimeoutMs = 2000;
    static constexpr int kHoldPollMs = 250;
    static constexpr int kKeepAliveMs = 1000;
    // A copy asked to quit that says nothing for this long is not answering.
    static constexpr int kQuitSilenceMs = 10000;

    // How the running copy took a request to quit, and the documents handed
    // to it while its operator was asked, which the relaunch is to open.
    struct QuitAnswer {
        VTaskManagerUI::OtherCopyQuit outcome = VTaskManagerUI::OtherCopyQuit::Unanswered;
        QStringList documents;
    };

    KeloOpenFileHandOver();
    ~KeloOpenFileHandOver() override;

    // The socket's path for the instance lock at `lockPath`.
    static QString socketPathFor(const QString& lockPath);

    // The running copy: listens at `socketPath` (a stale socket left there
    // is removed: the caller holds the instance lock) and gives each path
    // taken to `open`, once `hold` (when given) no longer says to wait;
    // likewise a request to quit goes to `quit`, which answers whether the
    // program is ending (without one, it stays). False, with the reason
    // logged, when it cannot listen.
    bool listen(const QString& socketPath, std::function<void(const QString&)> open,
                std::function<bool()> hold = {}, std::function<bool()> quit = {});

    // The operator is being asked whether to quit (`up`), or kept the
    // program open (`!up`): paths handed over meanwhile wait for the answer.
    void quitQuestion(bool up);
    // The program ends: the launches waiting are answered, documents taken
    // and not opened go with the relaunch or are refused, and later ones are
    // refused at once. Once only; later calls do nothing.
    void ending();

    // The second launch: hands each of `paths` (relative ones taken from
    // the working folder) to the copy listening at `socketPath`, waiting up
    // to `connectMs` for it to listen. Returns the paths it took; empty when
    // nobody listens or took none. Existing regular files only are sent.
    // `answered`, when given, tells whether the running copy answered at
    // all (took or refused a path): a copy that answers is alive; `ending`
    // whether it refused one because it is quitting.
    static QStringList send(const QString& socketPath, const QStringList& paths,
                            int connectMs = 5000, bool* answered = nullptr, bool* ending = nullptr);

    // The launch that replaces the running copy `pid`: asks the copy
    // listening at `socketPath` to quit and returns once it has decided, or
    // when it was not reached within `connectMs` or stopped answering.
    static QuitAnswer askToQuit(const QString& socketPath, pid_t pid, int connectMs = 5000);

    // The file a message names when it names an existing regular file by
    // an absolute path; empty otherwise.
    static QString acceptedPath(const QByteArray& message);

    // The documents taken whose launches still wait for their answer.
    QStringList waitingDocuments() const;

private:
    // A path taken; `held` names the launch still waiting for its answer.
    struct Pending {
        QString path;
        quint64 held = 0;
    };

    void stopListening();
    void take(const QString& path, quint64 held);
    void takeQuit(quint64 asker);
    void answer(quint64 waiter, const QByteArray& lines, bool last);
    void openPending();
    void keepAliveWhileWaited();

    std::unique_ptr<QThread> thread_;
    QObject* listener_ = nullptr;  // lives on thread_, while it runs
    std::function<void(const QString&)> open_;
    std::function<bool()> hold_;
    std::function<bool()> quit_;
    QTimer* holdPoll_ = nullptr;
    QTimer* keepAlive_ = nullptr;
    QList<Pending> pending_;
    QList<quint64> quitAskers_;
    bool opening_ = false;
    bool questionUp_ = false;
    bool ending_ = false;
};
