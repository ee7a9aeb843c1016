#include "app/KeloOpenFileHandOver.h"

#include "foundation/OmLog.h"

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
// each message and answers it there, and passes every path taken to `taken`
// (called on that thread). Lives and dies on that thread.
class HandOverListener : public QObject {
public:
    HandOverListener(std::function<void(const QString&)> taken,
                     std::function<void(quint64)> quitAsked)
        : taken_(std::move(taken)), quitAsked_(std::move(quitAsked)) {}

    // Writes `line` to the launch that asked to quit as `asker`, while it
    // is connected; the last answer ends the connection.
    void answerQuit(quint64 asker, const QByteArray& line, bool last) {
        QLocalSocket* socket = quitAskers_.value(asker);
        if (!socket) return;
        socket->write(line);
        socket->flush();
        if (!last) return;
        quitAskers_.remove(asker);
        socket->disconnectFromServer();
    }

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
        return true;
    }

private:
    void acceptConnections() {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                received_.remove(socket);
                quitAskers_.remove(quitAskers_.key(socket));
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
            // A launch waiting for the quit it asked for stays connected.
            QTimer::singleShot(KeloOpenFileHandOver::kReadTimeoutMs, socket, [this, socket] {
                if (quitAskers_.key(socket) == 0) socket->abort();
            });
            readMessage(socket);
        }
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
        if (bytes.left(end) == "quit") {
            received_.erase(it);
            const quint64 asker = ++lastAsker_;
            quitAskers_.insert(asker, socket);
            quitAsked_(asker);
            return;
        }
        const QString path = KeloOpenFileHandOver::acceptedPath(bytes.left(end));
        received_.erase(it);
        socket->write(path.isEmpty() ? "0\n" : "1\n");
        socket->flush();
        socket->disconnectFromServer();
        if (!path.isEmpty()) taken_(path);
    }

    std::function<void(const QString&)> taken_;
    std::function<void(quint64)> quitAsked_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> received_;
    QHash<quint64, QLocalSocket*> quitAskers_;  // from 1
    quint64 lastAsker_ = 0;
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
        [this](const QString& path) {
            QMetaObject::invokeMethod(
                this, [this, path] { take(path); }, Qt::QueuedConnection);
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

void KeloOpenFileHandOver::take(const QString& path) {
    pending_ << path;
    // Opening may ask the operator (an alert runs an event loop of its
    // own), so it happens after the answer and never inside itself.
    openPending();
}

void KeloOpenFileHandOver::takeQuit(quint64 asker) {
    // Said from here, the main thread, so the asker knows this copy lives;
    // repeated while the quit waits for a window to close or a question to
    // be answered, both of which run event loops of their own.
    answerQuit(asker, "alive\n", false);
    quitAskers_ << asker;
    if (!keepAlive_) {
        keepAlive_ = new QTimer(this);
        keepAlive_->setInterval(kKeepAliveMs);
        connect(keepAlive_, &QTimer::timeout, this, [this] {
            for (const quint64 waiting : std::as_const(quitAskers_))
                answerQuit(waiting, "alive\n", false);
        });
    }
    keepAlive_->start();
    openPending();
}

void KeloOpenFileHandOver::answerQuit(quint64 asker, const QByteArray& line, bool last) {
    if (!listener_) return;
    auto* listener = static_cast<HandOverListener*>(listener_);
    QMetaObject::invokeMethod(
        listener, [listener, asker, line, last] { listener->answerQuit(asker, line, last); },
        Qt::QueuedConnection);
}

void KeloOpenFileHandOver::openPending() {
    if (opening_) return;
    if (hold_ && hold_()) {
        // A modal window runs its own event loop: the file would be refused
        // inside it, so it waits for the window to close.
        if (!holdPoll_) {
            holdPoll_ = new QTimer(this);
            holdPoll_->setInterval(kHoldPollMs);
            connect(holdPoll_, &QTimer::timeout, this, &KeloOpenFileHandOver::openPending);
        }
        holdPoll_->start();
        return;
    }
    if (holdPoll_) holdPoll_->stop();
    opening_ = true;
    while (!pending_.isEmpty()) open_(pending_.takeFirst());
    if (!quitAskers_.isEmpty()) {
        const bool quitting = quit_ && quit_();
        // Askers that came while the operator was asked share the outcome.
        const QList<quint64> askers = std::exchange(quitAskers_, {});
        keepAlive_->stop();
        for (const quint64 asker : askers)
            answerQuit(asker, quitting ? "quitting\n" : "staying\n", true);
    }
    opening_ = false;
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

}  // namespace

QStringList KeloOpenFileHandOver::send(const QString& socketPath, const QStringList& paths,
                                       int connectMs, bool* answered) {
    QStringList taken;
    if (answered) *answered = false;
    bool reached = false;
    for (const QString& path : paths) {
        const QByteArray message = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (acceptedPath(message).isEmpty()) continue;
        QLocalSocket socket;
        if (!connectWithin(socket, socketPath, reached ? kReadTimeoutMs : connectMs)) return taken;
        reached = true;
        socket.write(message + '\n');
        socket.waitForBytesWritten(kReadTimeoutMs);
        QByteArray answer;
        while (!answer.contains('\n') && answer.size() < 2 && socket.waitForReadyRead(kReadTimeoutMs))
            answer += socket.read(2 - answer.size());
        if (answered && (answer == "1\n" || answer == "0\n")) *answered = true;
        if (answer == "1\n") taken << QString::fromUtf8(message);
    }
    return taken;
}

VTaskManagerUI::OtherCopyQuit KeloOpenFileHandOver::askToQuit(const QString& socketPath,
                                                              int connectMs) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QLocalSocket socket;
    if (!connectWithin(socket, socketPath, connectMs)) return Quit::Unanswered;
    socket.write("quit\n");
    socket.waitForBytesWritten(kReadTimeoutMs);
    // The first answer comes at once from a main thread that runs; later
    // ones keep coming while its operator is asked, for as long as that takes.
    QDeadlineTimer silentUntil(std::max(connectMs, kReadTimeoutMs));
    bool alive = false;
    QByteArray received;
    for (;;) {
        qsizetype end;
        while ((end = received.indexOf('\n')) >= 0) {
            const QByteArray line = received.left(end);
            received.remove(0, end + 1);
            if (line == "quitting") return Quit::Quitting;
            if (line == "staying") return Quit::Stayed;
            // An older copy takes "quit" for a path and refuses it.
            if (line != "alive") return Quit::Unanswered;
            alive = true;
            silentUntil.setRemainingTime(kQuitSilenceMs);
        }
        if (received.size() > 64) return Quit::Unanswered;
        if (socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable())
            // Gone without a word after it answered: it ended on its own.
            return alive ? Quit::Quitting : Quit::Unanswered;
        if (silentUntil.hasExpired()) return Quit::Unanswered;
        if (socket.bytesAvailable() || socket.waitForReadyRead(int(std::min<qint64>(
                                           silentUntil.remainingTime(), kReadTimeoutMs))))
            received += socket.read(64);
    }
}
