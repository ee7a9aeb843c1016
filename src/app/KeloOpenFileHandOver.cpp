#include "app/KeloOpenFileHandOver.h"

#include "foundation/OmLog.h"
#include "platform/MainThread.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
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

namespace {

// The socket's side on the hand-over thread: it takes connections, reads
// each message and answers it there, and passes every path taken and every
// request to quit to the main thread (called on this thread). Launches still
// waiting for their answer are kept by a number of their own, from 1. Lives
// and dies on that thread.
class HandOverListener : public QObject {
public:
    enum class Mode { Open, Holding, Ending };

    HandOverListener(std::function<void(const QString&, quint64 held)> taken,
                     std::function<void(quint64)> quitAsked)
        : taken_(std::move(taken)), quitAsked_(std::move(quitAsked)) {}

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

    void sayAlive() {
        for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) {
            it.value()->write("alive\n");
            it.value()->flush();
        }
    }

    void setMode(Mode mode) { mode_ = mode; }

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
        // The main thread's silence while it works for its operator is
        // answered for from here; it says so itself the rest of the time.
        auto* operatorWork = new QTimer(this);
        operatorWork->setInterval(KeloOpenFileHandOver::kKeepAliveMs);
        connect(operatorWork, &QTimer::timeout, this, [this] {
            if (MainThread::OperatorWork::running()) sayAlive();
        });
        operatorWork->start();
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

    quint64 wait(QLocalSocket* socket) {
        const quint64 waiter = ++lastWaiter_;
        waiting_.insert(waiter, socket);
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
            if (mode_ == Mode::Ending) return finish(socket, "quitting\n");
            quitAsked_(wait(socket));
            return;
        }
        const QString path = KeloOpenFileHandOver::acceptedPath(message);
        if (path.isEmpty()) return finish(socket, "0\n");
        if (mode_ == Mode::Ending) return finish(socket, "ending\n");
        if (mode_ == Mode::Holding) return taken_(path, wait(socket));
        finish(socket, "1\n");
        taken_(path, 0);
    }

    std::function<void(const QString&, quint64)> taken_;
    std::function<void(quint64)> quitAsked_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> received_;
    QHash<quint64, QLocalSocket*> waiting_;
    quint64 lastWaiter_ = 0;
    Mode mode_ = Mode::Open;
};

}  // namespace

KeloOpenFileHandOver::KeloOpenFileHandOver() = default;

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

bool KeloOpenFileHandOver::listen(const QString& socketPath,
                                  std::function<void(const QString&)> open,
                                  std::function<bool()> hold, std::function<bool()> quit) {
    open_ = std::move(open);
    hold_ = std::move(hold);
    quit_ = std::move(quit);
    stopListening();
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
        });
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
    if (ending_) {
        // Taken by the listener just before it learnt of the end.
        if (held) answer(held, "ending\n", true);
        OmLog::log(kOmLogInfo, "%s was not opened: the program is quitting\n", qPrintable(path));
        return;
    }
    pending_ << Pending{path, held};
    keepAliveWhileWaited();
    // Opening may ask the operator (an alert runs an event loop of its
    // own), so it happens after the answer and never inside itself.
    openPending();
}

void KeloOpenFileHandOver::takeQuit(quint64 asker) {
    // Said from here, the main thread, so the asker knows this copy lives.
    answer(asker, "alive\n", false);
    if (ending_) {
        answer(asker, "quitting\n", true);
        return;
    }
    quitAskers_ << asker;
    keepAliveWhileWaited();
    openPending();
}

void KeloOpenFileHandOver::keepAliveWhileWaited() {
    // Repeated while launches wait for a window to close or a question to
    // be answered, both of which run event loops of their own.
    const bool waited =
        !quitAskers_.isEmpty() || std::any_of(pending_.cbegin(), pending_.cend(),
                                              [](const Pending& p) { return p.held != 0; });
    if (!waited || ending_) {
        if (keepAlive_) keepAlive_->stop();
        return;
    }
    if (!keepAlive_) {
        keepAlive_ = new QTimer(this);
        keepAlive_->setInterval(kKeepAliveMs);
        connect(keepAlive_, &QTimer::timeout, this, [this] {
            auto* listener = static_cast<HandOverListener*>(listener_);
            if (listener)
                QMetaObject::invokeMethod(
                    listener, [listener] { listener->sayAlive(); }, Qt::QueuedConnection);
        });
    }
    if (!keepAlive_->isActive()) keepAlive_->start();
}

void KeloOpenFileHandOver::answer(quint64 waiter, const QByteArray& lines, bool last) {
    if (!listener_) return;
    auto* listener = static_cast<HandOverListener*>(listener_);
    QMetaObject::invokeMethod(
        listener, [listener, waiter, lines, last] { listener->answer(waiter, lines, last); },
        Qt::QueuedConnection);
}

void KeloOpenFileHandOver::quitQuestion(bool up) {
    if (ending_ || questionUp_ == up) return;
    questionUp_ = up;
    if (auto* listener = static_cast<HandOverListener*>(listener_)) {
        const auto mode = up ? HandOverListener::Mode::Holding : HandOverListener::Mode::Open;
        QMetaObject::invokeMethod(
            listener, [listener, mode] { listener->setMode(mode); }, Qt::BlockingQueuedConnection);
    }
    // The documents handed over during the question open after it.
    if (!up) QTimer::singleShot(0, this, &KeloOpenFileHandOver::openPending);
}

void KeloOpenFileHandOver::ending() {
    if (ending_) return;
    ending_ = true;
    if (holdPoll_) holdPoll_->stop();
    if (keepAlive_) keepAlive_->stop();
    const QList<Pending> pending = std::exchange(pending_, {});
    const QList<quint64> askers = std::exchange(quitAskers_, {});
    // The first launch that asked relaunches the program: what was handed
    // over here and not opened goes with it. Without one nothing opens it.
    QByteArray documents;
    for (const Pending& p : pending) {
        if (!askers.isEmpty())
            documents += "open " + p.path.toUtf8() + '\n';
        else if (!p.held)
            OmLog::log(kOmLogInfo, "%s was not opened: the program quit\n", qPrintable(p.path));
    }
    auto* listener = static_cast<HandOverListener*>(listener_);
    if (!listener) return;
    // Written before the program goes on to end, so that no answer is lost
    // with the thread.
    QMetaObject::invokeMethod(
        listener,
        [&] {
            listener->setMode(HandOverListener::Mode::Ending);
            for (const quint64 asker : askers)
                listener->answer(
                    asker, (asker == askers.first() ? documents : QByteArray()) + "quitting\n",
                    true);
            for (const Pending& p : pending)
                if (p.held) listener->answer(p.held, askers.isEmpty() ? "ending\n" : "1\n", true);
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
            if (next.held) answer(next.held, "1\n", true);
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
    keepAliveWhileWaited();
}

namespace {

// Connects `socket` to the running copy at `socketPath`, trying for up to
// `ms`: the copy may still be starting up, and it listens once its window
// is up.
bool connectWithin(QLocalSocket& socket, const QString& socketPath, int ms) {
    const QDeadlineTimer deadline(ms);
    do {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(KeloOpenFileHandOver::kReadTimeoutMs)) return true;
        socket.abort();
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

// The next line `socket` receives, without its newline, into `line`; false
// when the copy closed the connection or said nothing until `silentUntil`.
bool readLine(QLocalSocket& socket, QByteArray& received, const QDeadlineTimer& silentUntil,
              QByteArray* line) {
    for (;;) {
        const qsizetype end = received.indexOf('\n');
        if (end >= 0) {
            *line = received.left(end);
            received.remove(0, end + 1);
            return true;
        }
        if (received.size() > KeloOpenFileHandOver::kMaxMessage + 16) return false;
        if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
            return false;
        if (silentUntil.hasExpired()) return false;
        if (socket.bytesAvailable() ||
            socket.waitForReadyRead(int(std::min<qint64>(silentUntil.remainingTime(),
                                                         KeloOpenFileHandOver::kReadTimeoutMs))))
            received += socket.read(KeloOpenFileHandOver::kMaxMessage);
    }
}

}  // namespace

QStringList KeloOpenFileHandOver::send(const QString& socketPath, const QStringList& paths,
                                       int connectMs, bool* answered, bool* ending) {
    QStringList taken;
    if (answered) *answered = false;
    if (ending) *ending = false;
    bool reached = false;
    for (const QString& path : paths) {
        const QByteArray message = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (acceptedPath(message).isEmpty()) continue;
        QLocalSocket socket;
        if (!connectWithin(socket, socketPath, reached ? kReadTimeoutMs : connectMs)) return taken;
        reached = true;
        socket.write(message + '\n');
        socket.waitForBytesWritten(kReadTimeoutMs);
        // The answer comes at once, or signs of life while the copy's
        // operator is asked whether to quit, for as long as that takes.
        QDeadlineTimer silentUntil(kReadTimeoutMs);
        QByteArray received, line;
        while (readLine(socket, received, silentUntil, &line) && line == "alive")
            silentUntil.setRemainingTime(kQuitSilenceMs);
        const bool known = line == "1" || line == "0" || line == "ending";
        if (answered && known) *answered = true;
        if (ending && line == "ending") *ending = true;
        if (line == "1") taken << QString::fromUtf8(message);
    }
    return taken;
}

KeloOpenFileHandOver::QuitAnswer KeloOpenFileHandOver::askToQuit(const QString& socketPath,
                                                                 pid_t pid, int connectMs) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QuitAnswer answer;
    QLocalSocket socket;
    if (!connectWithin(socket, socketPath, connectMs)) return answer;
    socket.write("quit " + QByteArray::number(qint64(pid)) + '\n');
    socket.waitForBytesWritten(kReadTimeoutMs);
    // The first answer comes from a main thread that runs, once it is done
    // with what it was doing; later ones keep coming while its operator is
    // asked, for as long as that takes, and while it saves what its
    // operator asked it to. A main thread still busy with a large document
    // on a loaded machine is given the same time as one silent later on.
    QDeadlineTimer silentUntil(kQuitSilenceMs);
    bool alive = false;
    QByteArray received, line;
    while (readLine(socket, received, silentUntil, &line)) {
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
        if (line != "alive") return answer;
        alive = true;
        silentUntil.setRemainingTime(kQuitSilenceMs);
    }
    // Gone without a word after it answered: it ended on its own.
    if (alive && socket.state() != QLocalSocket::ConnectedState && !silentUntil.hasExpired())
        answer.outcome = Quit::Quitting;
    return answer;
}
