#include "app/KeloSecondLaunch.h"

#include "app/KeloOpenFileHandOver.h"
#include "app/KeloRemote.h"
#include "foundation/VInstanceLock.h"
#include "foundation/VTaskManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <cstdio>

#include <unistd.h>

namespace {

// How long a launch waits for the copy before it to let the instance lock
// go: its process may outlive its last window by a moment.
constexpr int kLockWaitMs = 30000;
// A launch handing over a document shows that it waits after this long.
constexpr int kDocumentWaitShownMs = 2000;

// The documents among `paths`, or (`documents` false) the rest.
QStringList among(const QStringList& paths, bool documents) {
    QStringList chosen;
    for (const QString& path : paths)
        if (KeloSecondLaunch::isDocument(path) == documents) chosen << path;
    return chosen;
}

}  // namespace

bool KeloSecondLaunch::isDocument(const QString& path) {
    return path.endsWith(QStringLiteral(".pmap"), Qt::CaseInsensitive);
}

KeloSecondLaunch::KeloSecondLaunch(KeloRemote& remote, VTaskManager& tasks,
                                   const QStringList& paths, bool relaunched)
    : remote_(remote),
      tasks_(tasks),
      documents_(among(paths, true)),
      notDocuments_(among(paths, false)),
      relaunched_(relaunched),
      socketPath_(KeloOpenFileHandOver::socketPathFor(tasks.instanceLockPath())) {
    remote_.keepLaunchWindowsApart(tasks.instanceLockPath());
}

KeloSecondLaunch::~KeloSecondLaunch() {
    remote_.keepLaunchWindowsApart({});
}

std::optional<int> KeloSecondLaunch::run() {
    // Without a lock, this launch could not tell a copy that runs from none:
    // it would run beside one, or be replaced by the next launch unasked.
    if (tasks_.instanceLockState() == VInstanceLock::State::NotTaken) return didNotStart();
    // A relaunch waits for the copy it replaces to let the lock go.
    if (relaunched_) return settle();
    // Told by its name alone: a look at the file could hold the launch
    // (a path on a share that hangs) before it has said anything.
    if (!notDocuments_.isEmpty()) {
        refuse(QStringLiteral("Document Not Opened"),
               QStringLiteral("Verozo did not open %1: it opens Pixel Map documents (.pmap) only.")
                   .arg(notDocuments_.join(QStringLiteral(", "))));
        // What it was given is said; it was no launch without a document,
        // whose operator would be asked to replace the running copy.
        if (documents_.isEmpty()) return 1;
    }
    // A document opened from the file manager goes to the running copy. A
    // copy that answered is alive and may hold unsaved work: only one that
    // gave no answer at all is offered to be replaced.
    if (!documents_.isEmpty()) {
        bool answered = false;
        const int status = handOver(5000, &answered, false);
        if (answered) return status;
    }
    // The documents go with the fresh copy, started once this one and the
    // copy it replaces are gone.
    switch (tasks_.warnOtherApp()) {
        case VTaskManager::OtherApp::Relaunched:
            remote_.relaunchIfAsked(documents_);
            return 0;
        case VTaskManager::OtherApp::Cancelled:
            return 0;
        case VTaskManager::OtherApp::KeptOpen:
            return 1;
        case VTaskManager::OtherApp::StoppedWaiting:
            std::fputs("KeloRemote - the launch stopped waiting for the running instance and "
                       "started none of its own\n",
                       stderr);
            return 1;
        case VTaskManager::OtherApp::Gone:
            return settle();
    }
    return 1;
}

std::optional<int> KeloSecondLaunch::settle() {
    QElapsedTimer waited;
    waited.start();
    bool anotherAnswers = false;
    while (waited.elapsed() < kLockWaitMs) {
        if (tasks_.retakeInstanceLock()) return std::nullopt;
        if (tasks_.instanceLockState() == VInstanceLock::State::NotTaken) return didNotStart();
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        if ((anotherAnswers = probe.waitForConnected(200))) break;
        QThread::msleep(200);
    }
    // A copy that holds the lock while it starts up may ask its operator
    // something before it answers: it runs all the same.
    if (anotherAnswers || lockHeldByACopy()) {
        bool answered = false;
        if (!documents_.isEmpty()) return handOver(30000, &answered, true);
        // It won a race with this one, as Continue in another launch asked.
        if (relaunched_) {
            std::fputs("KeloRemote - another copy runs already; this relaunch ends\n", stderr);
            return 0;
        }
        refuse(QStringLiteral("Verozo Was Started Meanwhile"),
               QStringLiteral("Another launch started Verozo meanwhile. This launch started no "
                              "instance of its own."));
        return 0;
    }
    // Nothing would run, and nobody would know.
    refuse(QStringLiteral("Verozo Did Not Start"),
           QStringLiteral("Verozo could not start: another process still holds its instance lock "
                          "%1 and does not answer.")
               .arg(tasks_.instanceLockPath()));
    return 1;
}

int KeloSecondLaunch::didNotStart() {
    refuse(
        QStringLiteral("Verozo Did Not Start"),
        QStringLiteral(
            "Verozo could not start: %1. Without it, a second copy of Verozo could run beside "
            "this one, each writing over the other's settings. Once it can be made there (room on "
            "that disk, a folder Verozo may write to), start Verozo again.")
            .arg(tasks_.instanceLockProblem()));
    return 1;
}

bool KeloSecondLaunch::lockHeldByACopy() const {
    const pid_t owner = VTaskManager::instanceLockOwnerAt(tasks_.instanceLockPath());
    if (owner <= 0 || owner == getpid()) return false;
    const QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(owner)).canonicalFilePath();
    return !program.isEmpty() && program == QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

int KeloSecondLaunch::handOver(int connectMs, bool* answered, bool refuseUnanswered) {
    bool ending = false;
    QString endingWhy;
    bool stopped = false;
    bool quiet = false;
    QElapsedTimer waited;
    waited.start();
    const int bound = tasks_.notRespondingMs();
    const QStringList taken = KeloOpenFileHandOver::send(
        socketPath_, documents_, connectMs,
        [&](const VTaskManagerUI::CopyNews& news) {
            if (news.quietMs() >= bound) {
                quiet = true;
                return false;
            }
            if (waited.elapsed() < kDocumentWaitShownMs) return true;
            QString text = QStringLiteral(
                "Waiting for the running instance of Verozo to take the document.");
            if (news.state == "busy" && news.stalledMs >= 5000)
                text += QStringLiteral(" It is busy, and its main thread has made no progress for "
                                       "%1 seconds.")
                            .arg(news.stalledMs / 1000);
            else if (news.silentMs >= 5000)
                text += QStringLiteral(" It has not answered for %1 seconds.")
                            .arg(news.silentMs / 1000);
            stopped = !remote_.showWaiting(
                text + QStringLiteral("\nStop Waiting ends this launch; the running instance may "
                                      "still open the document."),
                news.question);
            return !stopped;
        },
        answered, &ending, nullptr, &endingWhy);
    remote_.showWaiting({});
    if (stopped) {
        *answered = true;
        std::fputs("KeloRemote - the launch stopped waiting for the running instance to take "
                   "its documents\n",
                   stderr);
        return 1;
    }
    QStringList refused;
    for (const QString& document : documents_)
        if (!taken.contains(QDir::cleanPath(QFileInfo(document).absoluteFilePath())))
            refused << document;
    if (refused.isEmpty()) return 0;
    const QString why = ending  ? QStringLiteral(": it is quitting") +
                                      (endingWhy.isEmpty() ? QString() : QStringLiteral(", and ") + endingWhy)
                        : quiet ? QStringLiteral(": it has not responded for %1 seconds")
                                      .arg(bound / 1000)
                                : QString();
    // Not taken by a copy that never answered: the launch goes on to ask
    // whether to replace it.
    if (!*answered && !refuseUnanswered) return 1;
    refuse(QStringLiteral("Document Not Opened"),
           QStringLiteral("The running instance of Verozo did not take %1%2.")
               .arg(refused.join(QStringLiteral(", ")), why));
    return 1;
}

void KeloSecondLaunch::refuse(const QString& title, const QString& text) {
    std::fprintf(stderr, "KeloRemote - %s\n", qPrintable(text));
    remote_.runAlert({false, title, text, {QStringLiteral("OK")}});
}
