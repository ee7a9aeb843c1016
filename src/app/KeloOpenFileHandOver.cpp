#include "app/KeloOpenFileHandOver.h"

#include "foundation/OmLog.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

QString KeloOpenFileHandOver::socketPathFor(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    return lock.path() + '/' + lock.completeBaseName() + ".socket";
}

QString KeloOpenFileHandOver::acceptedPath(const QByteArray& message) {
    if (message.isEmpty() || message.size() >= kMaxMessage || message.contains('\0')) return {};
    const QString path = QString::fromUtf8(message);
    if (path.toUtf8() != message || !QDir::isAbsolutePath(path)) return {};
    // Symbolic links are followed: a link to a document is opened, a link
    // to a device or a folder is not.
    struct stat st {};
    if (stat(message.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return QDir::cleanPath(path);
}

// What the main thread publishes for the socket's thread to tell.
struct KeloOpenFileHandOver::CopyState {
    std::atomic<bool> saving{false};
    std::atomic<bool> unsaved{false};
    std::atomic<bool> asking{false};
    // When the main thread last turned its loop (QDeadlineTimer's clock).
    std::atomic<qint64> turned{0};

    QByteArray line() const {
        if (saving || MainThread::OperatorWork::running()) return "alive saving\n";
        if (asking) return "alive asking\n";
        const qint64 last = turned;
        if (last && QDeadlineTimer::current().deadline() - last > KeloOpenFileHandOver::kBusyMs)
            return "alive busy\n";
        if (unsaved) return "alive unsaved\n";
        return "alive\n";
    }
};

namespace {

// The socket's side on the hand-over thread: it takes connections, reads
// each message and answers it there, and passes every path taken and every
// request to quit to the main thread (called on this thread). Launches still
// waiting for their answer are kept by a number of their own, from 1, and
// hear from this thread how the copy is doing until they are answered.
// Lives and dies on that thread.
class HandOverListener : public QObject {
public:
    HandOverListener(std::function<void(const QString&, quint64 held)> taken,
                     std::function<void(quint64)> quitAsked, std::function<QByteArray()> stateLine)
        : taken_(std::move(taken)),
          quitAsked_(std::move(quitAsked)),
          stateLine_(std::move(stateLine)) {}

    // Writes `lines` to the waiting launch `waiter`, while it is connected;
    // the last answer ends the connection.
    void answer(quint64 waiter, const QByteArray& lines, bool last) {
        QLocalSocket* socket = waiting_.value(waiter);
        if (!socket) return;
        socket->write(lines);
        socket->flush();
        if (!last) return;
        waiting_.remove(waiter);
        socket->disconnectFromServer();
    }

    bool isWaiting(quint64 waiter) const { return waiting_.contains(waiter); }

    void sayAlive() {
        const QByteArray line = stateLine_();
        for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) {
            it.value()->write(line);
            it.value()->flush();
        }
    }

    void setEnding() { ending_ = true; }

    // False, with the reason in `error`, when it cannot listen.
    bool listen(const QString& socketPath, QString* error) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(socketPath);
        if (!server_->listen(socketPath)) {
            *error = server_->errorString();
            return false;
        }
        connect(server_, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
        // Said from here, whatever the main thread is doing: a copy busy
        // with its operator's work keeps answering, and only one that has
        // stopped as a whole falls silent.
        auto* keepAlive = new QTimer(this);
        keepAlive->setInterval(KeloOpenFileHandOver::kKeepAliveMs);
        connect(keepAlive, &QTimer::timeout, this, [this] { sayAlive(); });
        keepAlive->start();
        return true;
    }

private:
    void acceptConnections() {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                received_.remove(socket);
                waiting_.remove(waiting_.key(socket));
                socket->deleteLater();
            });
            ucred peer{};
            socklen_t size = sizeof peer;
            if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                           &size) != 0 ||
                peer.uid != geteuid()) {
                socket->abort();
                continue;
            }
            received_.insert(socket, QByteArray());
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readMessage(socket); });
            // A launch waiting for its answer stays connected.
            QTimer::singleShot(KeloOpenFileHandOver::kReadTimeoutMs, socket, [this, socket] {
                if (waiting_.key(socket) == 0) socket->abort();
            });
            readMessage(socket);
        }
    }

    // The launch on `socket` waits for its answer, hearing at once that
    // this copy lives.
    quint64 wait(QLocalSocket* socket) {
        const quint64 waiter = ++lastWaiter_;
        waiting_.insert(waiter, socket);
        socket->write(stateLine_());
        socket->flush();
        return waiter;
    }

    void finish(QLocalSocket* socket, const QByteArray& line) {
        socket->write(line);
        socket->flush();
        socket->disconnectFromServer();
    }

    void readMessage(QLocalSocket* socket) {
        auto it = received_.find(socket);
        if (it == received_.end()) return;
        QByteArray& bytes = it.value();
        bytes += socket->read(KeloOpenFileHandOver::kMaxMessage + 1 - bytes.size());
        const qsizetype end = bytes.indexOf('\n');
        if (end < 0) {
            if (bytes.size() > KeloOpenFileHandOver::kMaxMessage) socket->abort();
            return;
        }
        const QByteArray message = bytes.left(end);
        received_.erase(it);
        if (message == "quit" || message.startsWith("quit ")) {
            // Asked on behalf of another copy, one that has gone since: its
            // launch must not end this one.
            bool named = false;
            const qint64 pid = message.mid(5).toLongLong(&named);
            if (named && pid != getpid()) return finish(socket, "other\n");
            if (ending_) return finish(socket, "quitting\n");
            quitAsked_(wait(socket));
            return;
        }
        const QString path = KeloOpenFileHandOver::acceptedPath(message);
        if (path.isEmpty()) return finish(socket, "0\n");
        if (ending_) return finish(socket, "ending\n");
        // Answered once the main thread hands it to the open, or to the
        // relaunch, or learns that the program ends first: a path answered
        // sooner could be dropped by a quit that comes before its turn.
        taken_(path, wait(socket));
    }

    std::function<void(const QString&, quint64)> taken_;
    std::function<void(quint64)> quitAsked_;
    std::function<QByteArray()> stateLine_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> received_;
    QHash<quint64, QLocalSocket*> waiting_;
    quint64 lastWaiter_ = 0;
    bool ending_ = false;
};

}  // namespace

KeloOpenFileHandOver::KeloOpenFileHandOver() : state_(std::make_shared<CopyState>()) {}

KeloOpenFileHandOver::~KeloOpenFileHandOver() {
    stopListening();
}

void KeloOpenFileHandOver::stopListening() {
    if (!thread_) return;
    // The listener goes with its thread's end; nothing it took arrives
    // after this.
    thread_->quit();
    thread_->wait();
    thread_.reset();
    listener_ = nullptr;
}

void KeloOpenFileHandOver::setWorkState(std::function<WorkState()> state) {
    workState_ = std::move(state);
    publishState();
}

void KeloOpenFileHandOver::publishState() {
    state_->turned = QDeadlineTimer::current().deadline();
    const WorkState work = workState_ ? workState_() : WorkState{};
    state_->saving = work.saving;
    state_->unsaved = work.unsaved;
}

bool KeloOpenFileHandOver::listen(const QString& socketPath,
                                  std::function<void(const QString&)> open,
                                  std::function<bool()> hold, std::function<bool()> quit) {
    open_ = std::move(open);
    hold_ = std::move(hold);
    quit_ = std::move(quit);
    stopListening();
    if (!statePoll_) {
        statePoll_ = new QTimer(this);
        statePoll_->setInterval(kStatePollMs);
        connect(statePoll_, &QTimer::timeout, this, &KeloOpenFileHandOver::publishState);
    }
    publishState();
    statePoll_->start();
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("hand-over");
    // A path taken reaches the main thread as a queued call; the thread is
    // stopped before this object goes, so none is left pointing at it.
    auto* listener = new HandOverListener(
        [this](const QString& path, quint64 held) {
            QMetaObject::invokeMethod(
                this, [this, path, held] { take(path, held); }, Qt::QueuedConnection);
        },
        [this](quint64 asker) {
            QMetaObject::invokeMethod(
                this, [this, asker] { takeQuit(asker); }, Qt::QueuedConnection);
        },
        [state = state_] { return state->line(); });
    listener_ = listener;
    listener->moveToThread(thread_.get());
    connect(thread_.get(), &QThread::finished, listener, &QObject::deleteLater);
    thread_->start();
    QString error;
    bool listening = false;
    QMetaObject::invokeMethod(
        listener, [&] { listening = listener->listen(socketPath, &error); },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        OmLog::log(kOmLogError, "Cannot take files from other launches at %s: %s\n",
                   qPrintable(socketPath), qPrintable(error));
        stopListening();
    }
    return listening;
}

QStringList KeloOpenFileHandOver::waitingDocuments() const {
    QStringList paths;
    for (const Pending& p : pending_)
        if (p.held) paths << p.path;
    return paths;
}

void KeloOpenFileHandOver::take(const QString& path, quint64 held) {
    if (ending_ && !collecting_) {
        // Taken by the listener just before it learnt of the end.
        answer(held, "ending\n", true);
        OmLog::log(kOmLogInfo, "%s was not opened: the program is quitting\n", qPrintable(path));
        return;
    }
    pending_ << Pending{path, held};
    // Opening may ask the operator (an alert runs an event loop of its
    // own), so it happens after the answer and never inside itself.
    openPending();
}

void KeloOpenFileHandOver::takeQuit(quint64 asker) {
    if (ending_) {
        answer(asker, "quitting\n", true);
        return;
    }
    // A launch that stopped waiting meanwhile no longer replaces this copy:
    // quitting for it would leave nothing running.
    bool waiting = false;
    if (auto* listener = static_cast<HandOverListener*>(listener_))
        QMetaObject::invokeMethod(
            listener, [&] { waiting = listener->isWaiting(asker); }, Qt::BlockingQueuedConnection);
    if (!waiting) {
        OmLog::log(kOmLogInfo, "A launch asked this copy to quit and stopped waiting\n");
        return;
    }
    quitAskers_ << asker;
    openPending();
}

void KeloOpenFileHandOver::answer(quint64 waiter, const QByteArray& lines, bool last) {
    if (!listener_ || !waiter) return;
    auto* listener = static_cast<HandOverListener*>(listener_);
    QMetaObject::invokeMethod(
        listener, [listener, waiter, lines, last] { listener->answer(waiter, lines, last); },
        Qt::QueuedConnection);
}

void KeloOpenFileHandOver::quitQuestion(bool up) {
    if (ending_ || questionUp_ == up) return;
    questionUp_ = up;
    state_->asking = up;
    // The documents handed over during the question open after it.
    if (!up) QTimer::singleShot(0, this, &KeloOpenFileHandOver::openPending);
}

void KeloOpenFileHandOver::ending() {
    if (ending_) return;
    ending_ = true;
    if (holdPoll_) holdPoll_->stop();
    state_->asking = false;
    auto* listener = static_cast<HandOverListener*>(listener_);
    // The listener takes nothing more; what it passed on before and this
    // thread has not seen yet is gathered with the rest, so that its
    // launch is answered with the others.
    if (listener) {
        QMetaObject::invokeMethod(
            listener, [listener] { listener->setEnding(); }, Qt::BlockingQueuedConnection);
        collecting_ = true;
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        collecting_ = false;
    }
    const QList<Pending> pending = std::exchange(pending_, {});
    const QList<quint64> askers = std::exchange(quitAskers_, {});
    // The first launch that asked relaunches the program: what was handed
    // over here and not opened goes with it. Without one the launches that
    // handed them over are told that nothing opens them.
    QByteArray documents;
    for (const Pending& p : pending) {
        if (!askers.isEmpty())
            documents += "open " + p.path.toUtf8() + '\n';
        else
            OmLog::log(kOmLogInfo, "%s was not opened: the program quit\n", qPrintable(p.path));
    }
    if (!listener) return;
    // Written before the program goes on to end, so that no answer is lost
    // with the thread.
    QMetaObject::invokeMethod(
        listener,
        [&] {
            for (const quint64 asker : askers)
                listener->answer(
                    asker, (asker == askers.first() ? documents : QByteArray()) + "quitting\n",
                    true);
            for (const Pending& p : pending)
                listener->answer(p.held, askers.isEmpty() ? "ending\n" : "1\n", true);
        },
        Qt::BlockingQueuedConnection);
}

void KeloOpenFileHandOver::openPending() {
    if (opening_ || ending_ || questionUp_) return;
    opening_ = true;
    bool held = false;
    while (!ending_ && !questionUp_ && (!pending_.isEmpty() || !quitAskers_.isEmpty())) {
        // A modal window runs its own event loop, and a document still
        // opening refuses another: either would drop the file. Asked before
        // each step, since the document opened last may still be reading.
        if (hold_ && hold_()) {
            held = true;
            break;
        }
        if (!pending_.isEmpty()) {
            const Pending next = pending_.takeFirst();
            answer(next.held, "1\n", true);
            open_(next.path);
            continue;
        }
        if (quit_ && quit_()) {
            ending();
            break;
        }
        // Askers that came while the operator was asked share the outcome;
        // documents handed over meanwhile open now.
        for (const quint64 asker : std::exchange(quitAskers_, {})) answer(asker, "staying\n", true);
    }
    opening_ = false;
    if (held) {
        if (!holdPoll_) {
            holdPoll_ = new QTimer(this);
            holdPoll_->setInterval(kHoldPollMs);
            connect(holdPoll_, &QTimer::timeout, this, &KeloOpenFileHandOver::openPending);
        }
        holdPoll_->start();
    } else if (holdPoll_) {
        holdPoll_->stop();
    }
}

namespace {

// How long a launch waits at a time before it tells its waiting hook again.
constexpr int kWaitSliceMs = 200;

// The launch's side of one conversation with the running copy: what the
// copy said last of itself, and since when it has said nothing.
class Conversation {
public:
    Conversation(QLocalSocket& socket, const VTaskManagerUI::Waiting& waiting, int silenceMs)
        : socket_(socket), waiting_(waiting), silenceMs_(silenceMs) {
        silent_.start();
    }

    // Connects to the running copy at `socketPath`, trying for up to `ms`,
    // or, with a waiting hook, for as long as that says: the copy may still
    // be starting up, and it listens once its window is up.
    bool connect(const QString& socketPath, int ms) {
        const QDeadlineTimer deadline(ms);
        for (;;) {
            socket_.connectToServer(socketPath);
            if (socket_.waitForConnected(kWaitSliceMs)) return true;
            socket_.abort();
            if (waiting_ ? !waiting_(state_, silent_.elapsed()) : deadline.hasExpired())
                return false;
            QThread::msleep(100);
        }
    }

    // The next line received, without its newline, into `line`; false when
    // the copy closed the connection, or stayed silent past the bound (or
    // the waiting hook said to stop). "alive" lines are taken here, as the
    // state the copy is in.
    bool readLine(QByteArray* line) {
        for (;;) {
            const qsizetype end = received_.indexOf('\n');
            if (end >= 0) {
                *line = received_.left(end);
                received_.remove(0, end + 1);
                silent_.restart();
                if (*line == "alive" || line->startsWith("alive ")) {
                    alive_ = true;
                    state_ = line->mid(6);
                    continue;
                }
                return true;
            }
            if (received_.size() > KeloOpenFileHandOver::kMaxMessage + 16) return false;
            if (socket_.state() != QLocalSocket::ConnectedState && !socket_.bytesAvailable())
                return false;
            if (waiting_) {
                if (!waiting_(state_, silent_.elapsed())) {
                    abandoned_ = true;
                    return false;
                }
            } else if (silent_.elapsed() >= silenceMs_) {
                return false;
            }
            if (socket_.bytesAvailable() || socket_.waitForReadyRead(kWaitSliceMs))
                received_ += socket_.read(KeloOpenFileHandOver::kMaxMessage);
        }
    }

    bool alive() const { return alive_; }
    bool abandoned() const { return abandoned_; }

private:
    QLocalSocket& socket_;
    const VTaskManagerUI::Waiting& waiting_;
    const int silenceMs_;
    QElapsedTimer silent_;
    QByteArray received_;
    QByteArray state_;
    bool alive_ = false;
    bool abandoned_ = false;
};

}  // namespace

QStringList KeloOpenFileHandOver::send(const QString& socketPath, const QStringList& paths,
                                       int connectMs, bool* answered, bool* ending,
                                       const VTaskManagerUI::Waiting& waiting) {
    QStringList taken;
    if (answered) *answered = false;
    if (ending) *ending = false;
    bool reached = false;
    for (const QString& path : paths) {
        const QByteArray message = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (acceptedPath(message).isEmpty()) continue;
        QLocalSocket socket;
        // Only the first connection waits for a copy still starting up.
        const VTaskManagerUI::Waiting none;
        Conversation connecting(socket, none, kQuitSilenceMs);
        if (!connecting.connect(socketPath, reached ? kReadTimeoutMs : connectMs)) return taken;
        reached = true;
        socket.write(message + '\n');
        socket.waitForBytesWritten(kReadTimeoutMs);
        // The answer comes once the copy hands the path to its open (or
        // refuses it), which may wait for a document still opening or for
        // its operator; meanwhile the copy says how it is doing.
        Conversation conversation(socket, waiting, kQuitSilenceMs);
        QByteArray line;
        conversation.readLine(&line);
        const bool known = line == "1" || line == "0" || line == "ending";
        if (answered && (known || conversation.alive())) *answered = true;
        if (ending && line == "ending") *ending = true;
        if (line == "1") taken << QString::fromUtf8(message);
    }
    return taken;
}

KeloOpenFileHandOver::QuitAnswer KeloOpenFileHandOver::askToQuit(
    const QString& socketPath, pid_t pid, int connectMs, const VTaskManagerUI::Waiting& waiting) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QuitAnswer answer;
    QLocalSocket socket;
    Conversation conversation(socket, waiting, kQuitSilenceMs);
    if (!conversation.connect(socketPath, connectMs)) {
        if (waiting) answer.outcome = Quit::Abandoned;
        return answer;
    }
    socket.write("quit " + QByteArray::number(qint64(pid)) + '\n');
    socket.waitForBytesWritten(kReadTimeoutMs);
    // The copy's own thread says at once that it lives, and goes on saying
    // so, and what it is doing, while its operator is asked and while it
    // saves what its operator asked it to, however long that takes.
    QByteArray line;
    while (conversation.readLine(&line)) {
        if (line == "quitting") {
            answer.outcome = Quit::Quitting;
            return answer;
        }
        if (line == "staying") {
            answer.outcome = Quit::Stayed;
            return answer;
        }
        if (line == "other") {
            answer.outcome = Quit::Replaced;
            return answer;
        }
        if (line.startsWith("open ")) {
            answer.documents << QString::fromUtf8(line.mid(5));
            continue;
        }
        // An older copy takes the request for a path and refuses it.
        return answer;
    }
    if (conversation.abandoned()) {
        answer.outcome = Quit::Abandoned;
        return answer;
    }
    // Gone without a word after it answered: it ended on its own.
    if (conversation.alive() && socket.state() != QLocalSocket::ConnectedState)
        answer.outcome = Quit::Quitting;
    return answer;
}
