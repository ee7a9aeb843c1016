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
    explicit HandOverListener(std::function<void(const QString&)> taken)
        : taken_(std::move(taken)) {}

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
            QTimer::singleShot(KeloOpenFileHandOver::kReadTimeoutMs, socket,
                               [socket] { socket->abort(); });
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
        const QString path = KeloOpenFileHandOver::acceptedPath(bytes.left(end));
        received_.erase(it);
        socket->write(path.isEmpty() ? "0\n" : "1\n");
        socket->flush();
        socket->disconnectFromServer();
        if (!path.isEmpty()) taken_(path);
    }

    std::function<void(const QString&)> taken_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> received_;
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
}

bool KeloOpenFileHandOver::listen(const QString& socketPath,
                                  std::function<void(const QString&)> open,
                                  std::function<bool()> hold) {
    open_ = std::move(open);
    hold_ = std::move(hold);
    stopListening();
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("hand-over");
    // A path taken reaches the main thread as a queued call; the thread is
    // stopped before this object goes, so none is left pointing at it.
    auto* listener = new HandOverListener([this](const QString& path) {
        QMetaObject::invokeMethod(
            this, [this, path] { take(path); }, Qt::QueuedConnection);
    });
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
    opening_ = false;
}

QStringList KeloOpenFileHandOver::send(const QString& socketPath, const QStringList& paths,
                                       int connectMs, bool* answered) {
    QStringList taken;
    if (answered) *answered = false;
    bool reached = false;
    for (const QString& path : paths) {
        const QByteArray message = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (acceptedPath(message).isEmpty()) continue;
        QLocalSocket socket;
        // The running copy may still be starting up: it listens once its
        // window is up.
        const QDeadlineTimer deadline(reached ? kReadTimeoutMs : connectMs);
        do {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(kReadTimeoutMs)) break;
            socket.abort();
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        if (socket.state() != QLocalSocket::ConnectedState) return taken;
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
