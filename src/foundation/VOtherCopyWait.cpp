#include "foundation/VOtherCopyWait.h"

#include "foundation/OmLog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

// What a launch waiting for the running copy shows, from what the copy says
// of itself and how long it has said nothing.
QString waitingText(const QByteArray& state, qint64 silentMs) {
    QString text;
    if (state == "saving")
        text = QStringLiteral("The running instance of Verozo is saving its document.");
    else if (state == "asking")
        text = QStringLiteral(
            "The running instance of Verozo is asking its operator whether to "
            "save its work before it quits.");
    else if (state == "busy")
        text = QStringLiteral("The running instance of Verozo is busy.");
    else if (state == "unsaved")
        text = QStringLiteral("The running instance of Verozo holds unsaved work.");
    else if (state == "quitting")
        text = QStringLiteral("The running instance of Verozo is quitting.");
    else
        text = QStringLiteral("Waiting for the running instance of Verozo to answer.");
    if (silentMs >= 5000)
        text += QStringLiteral("\nIt has not answered for %1 seconds.").arg(silentMs / 1000);
    return text + QStringLiteral("\nA new instance starts once it has quit.");
}

}  // namespace

VOtherCopyWait::VOtherCopyWait(VTaskManagerUI& ui, pid_t other, int notRespondingMs)
    : ui_(ui), other_(other), notRespondingMs_(notRespondingMs) {}

VTaskManager::OtherApp VOtherCopyWait::run() {
    using OtherApp = VTaskManager::OtherApp;
    // "Continue" must not cost the other copy's work: it is asked to quit
    // the way its own Quit command does, and waited for as long as it
    // answers. A copy that stops answering altogether is ended only when
    // this launch's operator says so, as a desktop asks about a program that
    // does not respond.
    const auto endIt = [&](qint64 silentMs, bool quitting) {
        ui_.showWaiting({});
        const QString text = quitting
                                 ? QStringLiteral(
                                       "The running instance of Verozo (process %1) said it quits, "
                                       "but has not ended for %2 seconds.")
                                 : QStringLiteral(
                                       "The running instance of Verozo (process %1) has not "
                                       "answered for %2 seconds.");
        return ui_.runAlert({true,
                             QStringLiteral("Verozo Is Not Responding"),
                             text.arg(other_).arg(silentMs / 1000) +
                                 QStringLiteral("\nYou can wait for it, or end it and lose what "
                                                "it has not saved."),
                             {QStringLiteral("Wait"), QStringLiteral("End It")}}) == 1;
    };
    bool ended = false;
    bool endAsked = false;
    qint64 askAt = notRespondingMs_;
    const VTaskManagerUI::Waiting waiting = [&](const QByteArray& state, qint64 silentMs) {
        if (processEndsWithin(other_, 0)) {
            ended = true;
            return false;
        }
        ui_.showWaiting(waitingText(state, silentMs));
        if (silentMs < askAt) return true;
        if (endIt(silentMs, false)) {
            endAsked = true;
            return false;
        }
        askAt = silentMs + notRespondingMs_;
        return true;
    };
    VTaskManagerUI::OtherCopyQuit outcome = VTaskManagerUI::OtherCopyQuit::Unanswered;
    for (;;) {
        outcome = ui_.askOtherCopyToQuit(other_, waiting);
        if (outcome != VTaskManagerUI::OtherCopyQuit::Unanswered || ended || endAsked) break;
        // Gone without an answer, or never reached: ended, or to be asked
        // about as a copy that does not respond.
        if (processEndsWithin(other_, 0)) break;
        if (endIt(notRespondingMs_, false)) {
            endAsked = true;
            break;
        }
    }
    switch (outcome) {
        case VTaskManagerUI::OtherCopyQuit::Stayed:
            ui_.showWaiting({});
            OmLogSystem("the running copy (pid %d) did not quit and stays open", int(other_));
            // Launched from a menu, nobody reads the line above.
            ui_.runAlert({false,
                          QStringLiteral("Verozo Stays Open"),
                          QStringLiteral("The running instance of Verozo did not quit and "
                                         "stays open. No new instance was started."),
                          {QStringLiteral("OK")}});
            return OtherApp::KeptOpen;
        case VTaskManagerUI::OtherCopyQuit::Replaced:
            ui_.showWaiting({});
            OmLogSystem("the running copy (pid %d) was replaced by another launch meanwhile",
                        int(other_));
            return OtherApp::Replaced;
        default:
            break;
    }
    if (endAsked) {
        OmLogSystem("ending pid %d: its operator's launch was told it does not respond",
                    int(other_));
        kill(other_, SIGKILL);
    }
    // Its settings are written as it ends; the relaunch waits for every
    // thread of it, so that it finds the instance lock free.
    const QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 quitAskAt = 2 * qint64(notRespondingMs_);
    while (!processEndsWithin(other_, 200)) {
        ui_.showWaiting(waitingText("quitting", 0));
        if (endAsked || since.elapsed() < quitAskAt) continue;
        if (endIt(since.elapsed(), true)) {
            endAsked = true;
            OmLogSystem("ending pid %d: its operator's launch was told it does not end",
                        int(other_));
            kill(other_, SIGKILL);
        } else {
            quitAskAt = since.elapsed() + notRespondingMs_;
        }
    }
    ui_.showWaiting({});
    ui_.relaunchNow();
    return OtherApp::Relaunched;
}

bool VOtherCopyWait::processEndsWithin(pid_t pid, int ms) {
    const auto ended = [pid] {
        // An ended process its parent has not reaped yet stays listed, as a
        // zombie: it holds no lock and no window any more. A main thread
        // that ended before the others shows as a zombie too, while the
        // process still holds all it held: it has ended once no other
        // thread is left.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.read(1024);
            const qsizetype name = text.lastIndexOf(')');
            if (name > 0 && name + 2 < text.size()) {
                if (text[name + 2] != 'Z' && text[name + 2] != 'X') return false;
                const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                return threads.size() <= 1;
            }
        }
        if (getpgid(pid) >= 0) return false;
        if (errno != ESRCH) OmLogSystem("getpgid %s", strerror(errno));
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
