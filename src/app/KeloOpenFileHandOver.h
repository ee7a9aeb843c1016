#pragma once

#include "foundation/VTaskManager.h"
#include "platform/BoundedRegularFile.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThread;
class VWindowClaims;
class QTimer;

// Lets a second launch of the program (a document opened from the file
// manager while the program runs) hand its file to the running copy, which
// keeps the single instance. The running copy listens on a local socket
// beside its instance lock in the user's runtime folder; the socket is the
// user's alone and a connection from another user is dropped unread. A
// message is one absolute path and a newline, at most kMaxMessage bytes,
// sent within kReadTimeoutMs; the running copy answers "0\n" at once when
// it cannot take the path (no absolute path), and "1\n" only
// once the path is handed to the open, or goes with the relaunch that
// replaces the copy; "ending\n" when the program ends first, "ending
// <why>\n" when it ends for a relaunch that the path could not be left for. The taken paths
// are opened one at a time from the main thread's event loop; a path taken
// while the program cannot open one (a modal window is up, another document
// is still opening, the operator is asked whether to quit) waits until it
// can.
//
// A launch that is to replace the running copy sends "quit <pid>\n", <pid>
// being the copy its operator was asked about; another copy answers
// "other\n" and does nothing. The copy asks its operator as its own Quit
// command does, then answers "staying" when its operator kept it open, or
// "quitting" when it ends; the documents handed over meanwhile are left in a
// file beside the socket for the copy that runs next, whichever launch
// starts it.
//
// Whoever waits for an answer hears "alive[ <state>] tick=<n>[ for=<ms>]
// [ over=<x>,<y>,<w>,<h>]\n" at once and every kKeepAliveMs from the
// socket's own thread, which the main thread's work never holds up: <state>
// is "saving" while a document is being written (for <ms> so far),
// "asking" while its operator is asked whether to quit, "busy" while the
// main thread has not turned its event loop for a while, "unsaved" while
// the document holds unsaved work; <n> grows while the main thread makes
// progress, and "over" is the frame of the window where the copy asks its
// operator something. A copy that falls silent has stopped as a whole
// (stopped, or hung past its threads); a busy one goes on answering, and
// its tick tells whether its main thread still gets anywhere. The object
// itself is main thread only.
class KeloOpenFileHandOver : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 4096;
    static constexpr int kReadTimeoutMs = 2000;
    static constexpr int kHoldPollMs = 250;
    static constexpr int kKeepAliveMs = 1000;
    // The main thread publishes its state this often.
    static constexpr int kStatePollMs = 250;
    // The main thread is "busy" once it has not turned its loop this long.
    static constexpr int kBusyMs = 2000;
    // What the main thread tells whoever waits for this copy: whether a
    // document is being written, and whether it holds unsaved work.
    struct WorkState {
        bool saving = false;
        bool unsaved = false;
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
    // What a request to quit waits for instead of `hold`: a quit needs no
    // document opened first, only the program free to ask its questions.
    void setQuitHold(std::function<bool()> hold);
    // Read on the main thread every kStatePollMs and told to launches that
    // wait, from the socket's thread, however busy the main thread is.
    void setWorkState(std::function<WorkState()> state);

    // Documents this copy was started with, or found left for it: opened
    // one at a time and in order, as those handed over are, before any
    // handed over later. Nobody waits for their answer.
    void openInTurn(const QStringList& paths);

    // The operator is being asked whether to quit (`up`), or kept the
    // program open (`!up`): paths handed over meanwhile wait for the answer.
    void quitQuestion(bool up);
    // A document given to `open` that was kept unopened (the tab it goes to
    // has not been shown yet): at the end it goes with the relaunch, or is
    // said not opened, as the documents still waiting are.
    void giveBackUnopened(const QString& path);
    // The program ends: the launches waiting are answered, documents taken
    // and not opened go with the relaunch or are refused, and later ones are
    // refused at once. Once only; later calls do nothing.
    void ending();

    // The second launch: hands each of `paths` (relative ones taken from
    // the working folder) to the copy listening at `socketPath`, waiting up
    // to `connectMs` for it to listen. Returns the paths it took; empty when
    // nobody listens or took none. Every path is sent: the running copy
    // reads it through its file manager, which tells its operator why it
    // refuses one (missing, a folder, a FIFO, a device); nothing here looks
    // at the file, which could hold the launch before its window shows.
    // `answered`, when given, tells whether the running copy answered at
    // all (took or refused a path): a copy that answers is alive; `ending`
    // whether it refused one because it is quitting, and `endingWhy` why it
    // could not leave it for the copy that starts next when it says so (a
    // full runtime folder). `waiting`, when given,
    // hears how the copy is doing while the launch waits for a path's
    // answer; when it returns false the launch stops waiting for that path
    // and the rest, and `stopped` tells so. Without it the launch waits
    // until the copy has said nothing for VTaskManager::kNotRespondingMs.
    static QStringList send(const QString& socketPath, const QStringList& paths,
                            int connectMs = 5000, const VTaskManagerUI::Waiting& waiting = {},
                            bool* answered = nullptr, bool* ending = nullptr,
                            bool* stopped = nullptr, QString* endingWhy = nullptr);

    // The launch that replaces the running copy `pid`: asks the copy
    // listening at `socketPath` to quit and returns once it has decided.
    // It waits however long the copy takes, telling `waiting` how it is
    // doing (connecting included); it gives up only when `waiting` returns
    // false (Abandoned), or, without one, once the copy was not reached
    // within `connectMs` or said nothing for `silenceMs` (Unanswered).
    static VTaskManagerUI::OtherCopyQuit askToQuit(const QString& socketPath, pid_t pid,
                                                   int connectMs = 5000,
                                                   const VTaskManagerUI::Waiting& waiting = {},
                                                   int silenceMs = 60000);

    // The documents handed over to a copy that quit for a launch replacing
    // it, left beside the socket at `socketPath`; read and removed. The
    // caller holds the instance lock. What stands there and is no list of
    // ours is set aside, and `setAside`, when given, says so (the start-up
    // says it once its log is open); else it is logged.
    static QStringList takeLeftDocuments(const QString& socketPath,
                                         std::optional<SetAsideFile>* setAside = nullptr);
    // Those in the file at `file`, which is left as it is; `why` tells why
    // what stands there was not read (empty when nothing does).
    static QStringList readLeftDocuments(const QString& file, QString* why);
    static QString leftDocumentsPathFor(const QString& socketPath);

    // The path a message names when it is an absolute path in UTF-8 of at
    // most kMaxMessage bytes, cleaned; empty otherwise. What the path names
    // is not looked at: the open does that, off the main thread.
    static QString acceptedPath(const QByteArray& message);

    // The documents taken whose launches still wait for their answer.
    QStringList waitingDocuments() const;

private:
    struct CopyState;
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
    void publishState();
    // Leaves `paths` for the copy that runs next; false when it cannot,
    // with `unkept` saying where and why.
    bool leaveDocuments(const QStringList& paths, QString* unkept);

    std::unique_ptr<QThread> thread_;
    QObject* listener_ = nullptr;  // lives on thread_, while it runs
    std::function<void(const QString&)> open_;
    std::function<bool()> hold_;
    std::function<bool()> quitHold_;
    std::function<bool()> quit_;
    QTimer* holdPoll_ = nullptr;
    QTimer* statePoll_ = nullptr;
    std::function<WorkState()> workState_;
    std::shared_ptr<CopyState> state_;
    // Where the other processes of the lock learn of this copy's question.
    std::unique_ptr<VWindowClaims> claims_;
    QString socketPath_;
    QList<Pending> pending_;
    QList<quint64> quitAskers_;
    bool opening_ = false;
    bool questionUp_ = false;
    bool ending_ = false;
    bool collecting_ = false;
};
