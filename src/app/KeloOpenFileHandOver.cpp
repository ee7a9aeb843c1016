#include "app/KeloOpenFileHandOver.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "foundation/VWindowClaims.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

QString KeloOpenFileHandOver::socketPathFor(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    return lock.path() + '/' + lock.completeBaseName() + ".socket";
}

QString KeloOpenFileHandOver::acceptedPath(const QByteArray& message) {
    if (message.isEmpty() || message.size() >= kMaxMessage || message.contains('\0')) return {};
    const QString path = QString::fromUtf8(message);
    if (path.toUtf8() != message || !QDir::isAbsolutePath(path)) return {};
    // The file itself is not looked at here: on a share that hangs even its
    // stat() would hold the thread that looks. The open reads it through
    // the file manager, which refuses a missing file, a folder, a FIFO or a
    // device with its reason, and waits on a slow one with Cancel.
    return QDir::cleanPath(path);
}

// What the main thread publishes for the socket's thread to tell.
struct KeloOpenFileHandOver::CopyState {
    std::atomic<bool> saving{false};
    std::atomic<bool> unsaved{false};
    std::atomic<bool> asking{false};
    // When the main thread last turned its loop, and when the background
    // save still running began (QDeadlineTimer's clock; 0: none).
    std::atomic<qint64> turned{0};
    std::atomic<qint64> savingSince{0};
    // The frame of the window where the copy asks its operator something.
    mutable std::mutex questionLock;
    QRect question;

    QByteArray line() const {
        const qint64 now = QDeadlineTimer::current().deadline();
        QByteArray line = "alive";
        const qint64 since = savingSince;
        if (saving || MainThread::OperatorWork::running()) {
            const qint64 savingMs =
                std::max<qint64>(MainThread::OperatorWork::runningMs(), since ? now - since : 0);
            line += " saving for=" + QByteArray::number(savingMs);
        } else if (asking) {
            line += " asking";
        } else if (const qint64 last = turned; last && now - last > KeloOpenFileHandOver::kBusyMs) {
            line += " busy";
        } else if (unsaved) {
            line += " unsaved";
        }
        // The main thread's own progress: it grows while that thread works,
        // in its loop or not, and stands still while it is stopped or hung.
        line += " tick=" + QByteArray::number(qulonglong(MainThreadWorkDone(int(getpid()))));
        const std::lock_guard<std::mutex> lock(questionLock);
        if (!question.isEmpty())
            line += QStringLiteral(" over=%1,%2,%3,%4")
                        .arg(question.x())
                        .arg(question.y())
                        .arg(question.width())
                        .arg(question.height())
                        .toLatin1();
        return line + '\n';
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
    const qint64 now = QDeadlineTimer::current().deadline();
    state_->turned = now;
    const WorkState work = workState_ ? workState_() : WorkState{};
    state_->saving = work.saving;
    if (!work.saving)
        state_->savingSince = 0;
    else if (state_->savingSince == 0)
        state_->savingSince = now;
    state_->unsaved = work.unsaved;
    // A launch waiting for this copy keeps its window off this one's own
    // question.
    const QWidget* modal = qobject_cast<QApplication*>(QCoreApplication::instance())
                               ? QApplication::activeModalWidget()
                               : nullptr;
    const QRect question = modal && modal->isVisible() ? modal->frameGeometry() : QRect();
    // And so does a launch that has not asked it anything yet.
    if (claims_)
        claims_->setClaims(question.isEmpty() ? QList<VWindowClaims::Claim>()
                                              : QList<VWindowClaims::Claim>{{question, 0}});
    const std::lock_guard<std::mutex> lock(state_->questionLock);
    state_->question = question;
}

bool KeloOpenFileHandOver::listen(const QString& socketPath,
                                  std::function<void(const QString&)> open,
                                  std::function<bool()> hold, std::function<bool()> quit) {
    open_ = std::move(open);
    socketPath_ = socketPath;
    claims_ = std::make_unique<VWindowClaims>(socketPath);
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

void KeloOpenFileHandOver::setQuitHold(std::function<bool()> hold) { quitHold_ = std::move(hold); }

void KeloOpenFileHandOver::giveBackUnopened(const QString& path) {
    if (!ending_) pending_.prepend(Pending{path, 0});
}

void KeloOpenFileHandOver::openInTurn(const QStringList& paths) {
    for (const QString& path : paths) pending_ << Pending{path, 0};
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
    // A launch that asked and still waits relaunches the program: what was
    // handed over here and not opened is left for the copy that runs next,
    // whichever launch starts it. Without one the launches that handed them
    // over are told that nothing opens them.
    bool relaunching = false;
    if (listener && !askers.isEmpty())
        QMetaObject::invokeMethod(
            listener,
            [&] {
                for (const quint64 asker : askers)
                    relaunching = relaunching || listener->isWaiting(asker);
            },
            Qt::BlockingQueuedConnection);
    QStringList left;
    for (const Pending& p : pending) left << p.path;
    // Why they could not be left: their launches say it, a full runtime
    // folder being no matter of theirs to guess.
    QString unkept;
    if (relaunching && !left.isEmpty() && !leaveDocuments(left, &unkept)) relaunching = false;
    if (!relaunching)
        for (const QString& path : left)
            OmLog::log(kOmLogInfo, "%s was not opened: the program quit\n", qPrintable(path));
    if (!listener) return;
    QByteArray refusal = "ending\n";
    if (!unkept.isEmpty())
        refusal = "ending " + unkept.toUtf8().replace('\n', ' ').left(kMaxMessage / 2) + '\n';
    // Written before the program goes on to end, so that no answer is lost
    // with the thread.
    QMetaObject::invokeMethod(
        listener,
        [&] {
            for (const quint64 asker : askers) listener->answer(asker, "quitting\n", true);
            for (const Pending& p : pending) listener->answer(p.held, relaunching ? "1\n" : refusal, true);
        },
        Qt::BlockingQueuedConnection);
}

QString KeloOpenFileHandOver::leftDocumentsPathFor(const QString& socketPath) {
    const QFileInfo socket(socketPath);
    return socket.path() + '/' + socket.completeBaseName() + ".documents";
}

bool KeloOpenFileHandOver::leaveDocuments(const QStringList& paths, QString* unkept) {
    const QString file = leftDocumentsPathFor(socketPath_);
    // Left by a copy before this one, and not taken yet: they stay in the
    // file, untouched, until the new list is wholly on the disk.
    QString why;
    QStringList all = readLeftDocuments(file, &why);
    for (const QString& path : paths)
        if (!all.contains(path)) all << path;
    QString reason;
    if (!AtomicFileWriter::writeFile(file, all.join('\n').toUtf8() + '\n', &reason)) {
        OmLog::log(kOmLogError,
                   "Cannot leave the documents handed over for the next copy in %s: %s\n",
                   qPrintable(file), qPrintable(reason));
        *unkept = QStringLiteral("could not leave it for the copy that starts next (%1: %2)").arg(file, reason);
        return false;
    }
    return true;
}

QStringList KeloOpenFileHandOver::readLeftDocuments(const QString& file, QString* why) {
    // A handful of paths. Whatever else stands there (a device, a FIFO, a
    // file far too long) is no list of ours and would hold the start.
    const std::optional<QByteArray> text = readBoundedRegularFile(file, 64 * kMaxMessage, why);
    if (!text) return {};
    QStringList paths;
    for (const QByteArray& line : text->split('\n')) {
        const QString path = acceptedPath(line);
        if (!path.isEmpty() && !paths.contains(path)) paths << path;
    }
    return paths;
}

QStringList KeloOpenFileHandOver::takeLeftDocuments(const QString& socketPath,
                                                    std::optional<SetAsideFile>* setAside) {
    const QString file = leftDocumentsPathFor(socketPath);
    QString why;
    const QStringList paths = readLeftDocuments(file, &why);
    // Gone once read. What was no list of ours is set aside, as a damaged
    // file of the program's own is: it may still name documents.
    if (why.isEmpty()) {
        QFile::remove(file);
        return paths;
    }
    SetAsideFile refused{QStringLiteral("list of left documents"), file,
                         QStringLiteral("Documents left for this copy in %1 not taken (%2); %3")
                             .arg(file, why, setDamagedFileAside(file))};
    if (setAside)
        *setAside = refused;
    else
        OmLog::log(kOmLogError, "%s\n", qPrintable(refused.problem));
    return paths;
}

void KeloOpenFileHandOver::openPending() {
    if (opening_ || ending_ || questionUp_) return;
    opening_ = true;
    bool held = false;
    while (!ending_ && !questionUp_ && (!pending_.isEmpty() || !quitAskers_.isEmpty())) {
        // A modal window runs its own event loop, and a document still
        // opening refuses another: either would drop the file. Asked before
        // each step, since the document opened last may still be reading.
        const bool documentsHeld = hold_ && hold_();
        if (!pending_.isEmpty() && !documentsHeld) {
            const Pending next = pending_.takeFirst();
            answer(next.held, "1\n", true);
            open_(next.path);
            continue;
        }
        // A quit goes ahead of documents held for what it does not need.
        const bool quitHeld = quitAskers_.isEmpty() || (quitHold_ ? quitHold_() : documentsHeld);
        if (quitHeld) {
            held = true;
            break;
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
// copy said last of itself, since when it has said nothing, and since when
// its main thread has made no progress while it is busy.
class Conversation {
public:
    Conversation(QLocalSocket& socket, const VTaskManagerUI::Waiting& waiting, int silenceMs)
        : socket_(socket), waiting_(waiting), silenceMs_(silenceMs) {
        silent_.start();
        stalled_.start();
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
            if (waiting_ ? !waiting_(news()) : deadline.hasExpired()) return false;
            QThread::msleep(100);
        }
    }

    // The next line received, without its newline, into `line`; false when
    // the copy closed the connection, or stayed silent past the bound (or
    // the waiting hook said to stop). "alive" lines are taken here, as news
    // of the copy.
    bool readLine(QByteArray* line) {
        for (;;) {
            takeIn();
            if (!answer_.isNull()) {
                *line = std::exchange(answer_, QByteArray());
                return true;
            }
            if (received_.size() > KeloOpenFileHandOver::kMaxMessage + 16) return false;
            if (closed()) return false;
            if (waiting_) {
                if (!waiting_(news())) {
                    abandoned_ = true;
                    return false;
                }
            } else if (silent_.elapsed() >= silenceMs_) {
                return false;
            }
            if (!socket_.bytesAvailable()) socket_.waitForReadyRead(kWaitSliceMs);
        }
    }

    bool alive() const { return alive_; }
    bool abandoned() const { return abandoned_; }
    bool closed() const {
        return socket_.state() != QLocalSocket::ConnectedState && !socket_.bytesAvailable();
    }

private:
    // Takes in what has arrived, without waiting for more: news from the
    // "alive" lines, up to the first line of another kind, which is kept
    // for readLine.
    void takeIn() {
        if (socket_.bytesAvailable()) received_ += socket_.read(KeloOpenFileHandOver::kMaxMessage);
        while (answer_.isNull()) {
            const qsizetype end = received_.indexOf('\n');
            if (end < 0) return;
            const QByteArray line = received_.left(end);
            received_.remove(0, end + 1);
            silent_.restart();
            if (line == "alive" || line.startsWith("alive "))
                takeAlive(line);
            else
                answer_ = line;
        }
    }

    void takeAlive(const QByteArray& line) {
        alive_ = true;
        const QByteArray before = state_;
        const QByteArray beforeTick = tick_;
        state_.clear();
        tick_.clear();
        savingMs_ = -1;
        question_ = QRect();
        const NumberReader count = NumberReader::integer(0, std::numeric_limits<qint64>::max());
        const NumberReader coordinate = NumberReader::integer(-1000000, 1000000);
        for (const QByteArray& word : line.mid(6).split(' ')) {
            const qsizetype equals = word.indexOf('=');
            if (equals < 0) {
                if (state_.isEmpty()) state_ = word;
                continue;
            }
            const QByteArray key = word.left(equals);
            const QString value = QString::fromLatin1(word.mid(equals + 1));
            if (key == "tick") {
                tick_ = value.toLatin1();
            } else if (key == "for") {
                const NumberReading ms = count.read(value);
                if (ms.ok) savingMs_ = ms.integer();
            } else if (key == "over") {
                const QStringList parts = value.split(',');
                qint64 frame[4] = {};
                bool ok = parts.size() == 4;
                for (int i = 0; ok && i < 4; ++i) {
                    const NumberReading n = coordinate.read(parts[i]);
                    ok = n.ok;
                    frame[i] = n.integer();
                }
                if (ok)
                    question_ = QRect(int(frame[0]), int(frame[1]), int(frame[2]), int(frame[3]));
            }
        }
        // Busy counts as stalled from when it began while its main thread's
        // tick stands still; a copy that says no tick tells no progress.
        if (state_ != "busy" || before != "busy" || tick_ != beforeTick) stalled_.restart();
    }

    VTaskManagerUI::CopyNews news() {
        VTaskManagerUI::CopyNews news;
        news.state = state_;
        news.silentMs = silent_.elapsed();
        news.stalledMs = state_ == "busy" ? stalled_.elapsed() : 0;
        news.savingMs = savingMs_;
        news.question = question_;
        news.quietNow = [this]() -> qint64 {
            takeIn();
            if (!answer_.isNull() || closed()) return -1;
            return std::max(silent_.elapsed(), state_ == "busy" ? stalled_.elapsed() : qint64(0));
        };
        return news;
    }

    QLocalSocket& socket_;
    const VTaskManagerUI::Waiting& waiting_;
    const int silenceMs_;
    QElapsedTimer silent_;
    QElapsedTimer stalled_;
    QByteArray received_;
    QByteArray answer_;
    QByteArray state_;
    QByteArray tick_;
    qint64 savingMs_ = -1;
    QRect question_;
    bool alive_ = false;
    bool abandoned_ = false;
};

}  // namespace

QStringList KeloOpenFileHandOver::send(const QString& socketPath, const QStringList& paths,
                                       int connectMs, const VTaskManagerUI::Waiting& waiting,
                                       bool* answered, bool* ending, bool* stopped,
                                       QString* endingWhy) {
    QStringList taken;
    if (answered) *answered = false;
    if (ending) *ending = false;
    if (endingWhy) endingWhy->clear();
    if (stopped) *stopped = false;
    bool reached = false;
    for (const QString& path : paths) {
        const QByteArray message = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toUtf8();
        if (acceptedPath(message).isEmpty()) continue;
        QLocalSocket socket;
        // Only the first connection waits for a copy still starting up.
        const VTaskManagerUI::Waiting none;
        Conversation connecting(socket, none, 0);
        if (!connecting.connect(socketPath, reached ? kReadTimeoutMs : connectMs)) return taken;
        reached = true;
        socket.write(message + '\n');
        socket.waitForBytesWritten(kReadTimeoutMs);
        // The answer comes once the copy hands the path to its open (or
        // refuses it), which may wait for a document still opening or for
        // its operator; meanwhile the copy says how it is doing.
        Conversation conversation(socket, waiting, VTaskManager::kNotRespondingMs);
        QByteArray line;
        conversation.readLine(&line);
        const bool quitting = line == "ending" || line.startsWith("ending ");
        const bool known = line == "1" || line == "0" || quitting;
        if (answered && (known || conversation.alive())) *answered = true;
        if (ending && quitting) *ending = true;
        if (endingWhy && line.startsWith("ending ")) *endingWhy = QString::fromUtf8(line.mid(7));
        if (line == "1") taken << QString::fromUtf8(message);
        if (conversation.abandoned()) {
            if (stopped) *stopped = true;
            return taken;
        }
    }
    return taken;
}

VTaskManagerUI::OtherCopyQuit KeloOpenFileHandOver::askToQuit(
    const QString& socketPath, pid_t pid, int connectMs, const VTaskManagerUI::Waiting& waiting,
    int silenceMs) {
    using Quit = VTaskManagerUI::OtherCopyQuit;
    QLocalSocket socket;
    Conversation conversation(socket, waiting, silenceMs);
    if (!conversation.connect(socketPath, connectMs))
        return waiting ? Quit::Abandoned : Quit::Unanswered;
    socket.write("quit " + QByteArray::number(qint64(pid)) + '\n');
    socket.waitForBytesWritten(kReadTimeoutMs);
    // The copy's own thread says at once that it lives, and goes on saying
    // so, and what it is doing, while its operator is asked and while it
    // saves what its operator asked it to, however long that takes.
    QByteArray line;
    while (conversation.readLine(&line)) {
        if (line == "quitting") return Quit::Quitting;
        if (line == "staying") return Quit::Stayed;
        if (line == "other") return Quit::Replaced;
        // An older copy takes the request for a path and refuses it.
        return Quit::NotUnderstood;
    }
    if (conversation.abandoned()) return Quit::Abandoned;
    if (!conversation.closed()) return Quit::Unanswered;
    // Gone without a word after it answered: it ended on its own.
    return conversation.alive() ? Quit::Quitting : Quit::Disconnected;
}
