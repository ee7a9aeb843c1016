/*
 * Takes a launch from "Continue" to the end of the running copy: run() has it asked to quit,
 * waitForTheEnd() waits for its process to go, and the relaunch is requested after that. The waits
 * poll the process and refresh the waiting window in turn; when the window returns false, the
 * operator has stopped waiting, which stopped_ records. ask() puts the choice between waiting on
 * and ending the copy, and answered_, shared by both phases, spaces these questions. The copy is
 * known by process ID and start time together, so that a reused ID is not taken for it.
 */
#include "foundation/VOtherCopyWait.h"

#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

// How long a wait has to be before the window tells it.
constexpr qint64 kWaitToldAfterMs = 5000;

// The division drops the rest: 5999 ms is told as "5".
QString wholeSeconds(qint64 ms) {
    return QString::number(ms / 1000);
}

// "75 seconds", "3 minutes 10 seconds".
QString minutesAndSeconds(qint64 ms) {
    const qint64 s = ms / 1000;
    // Below two minutes plain seconds are kept: 119000 ms gives "119 seconds", 180000 gives "3
    // minutes" and 190000 gives "3 minutes 10 seconds".
    if (s < 120) return QStringLiteral("%1 seconds").arg(s);
    return s % 60 ? QStringLiteral("%1 minutes %2 seconds").arg(s / 60).arg(s % 60)
                  : QStringLiteral("%1 minutes").arg(s / 60);
}

const QString kLoseWhatIsNotSaved =
    QStringLiteral("\nYou can wait for it, or end it and lose what it has not saved.");

}  // namespace

// Any state not listed, an empty one included, falls to the last branch; run() relies on it by
// passing default-built news for a copy that gave no usable answer.
QString VOtherCopyWait::waitingText(const VTaskManagerUI::CopyNews& news) {
    const QByteArray& state = news.state;
    QString text;
    if (state == "saving") {
        text = QStringLiteral("The running instance of Verozo is saving its document.");
        if (news.savingMs >= kWaitToldAfterMs)
            text += QStringLiteral(" The save has run for %1.").arg(minutesAndSeconds(news.savingMs));
    } else if (state == "asking") {
        text = QStringLiteral(
            "The running instance of Verozo is asking its operator whether to "
            "save its work before it quits.");
    } else if (state == "busy") {
        text = QStringLiteral("The running instance of Verozo is busy.");
        if (news.stalledMs >= kWaitToldAfterMs)
            text += QStringLiteral(" Its main thread has made no progress for %1 seconds.")
                        .arg(wholeSeconds(news.stalledMs));
    } else if (state == "unsaved") {
        text = QStringLiteral("The running instance of Verozo holds unsaved work.");
    } else if (state == "quitting") {
        text = QStringLiteral("The running instance of Verozo is quitting.");
    } else {
        text = QStringLiteral("Waiting for the running instance of Verozo to answer.");
    }
    if (news.silentMs >= kWaitToldAfterMs)
        text += QStringLiteral("\nIt has not answered for %1 seconds.").arg(wholeSeconds(news.silentMs));
    return text + QStringLiteral(
                      "\nA new instance starts once it has quit. Stop Waiting ends this launch "
                      "and leaves the running instance as it is.");
}

VOtherCopyWait::VOtherCopyWait(VTaskManagerUI& ui, pid_t other, uint64_t started,
                               int notRespondingMs)
    : ui_(ui), other_(other), started_(started), notRespondingMs_(notRespondingMs) {}

VOtherCopyWait::Answer VOtherCopyWait::ask(const QString& title, const QString& why,
                                           const std::function<bool()>& stands) {
    ui_.showWaiting({});
    const int chosen = ui_.runAlertWhile(
        {true, title, why + kLoseWhatIsNotSaved, {QStringLiteral("Wait"), QStringLiteral("End It")}},
        stands);
    // Answered again, or gone, as the operator chose: nothing to end.
    if (!stands()) return Answer::Moot;
    // Restarted when the answer comes, not when the question goes up, so the time it stood open
    // does not count towards the next one.
    answered_.restart();
    // Buttons count from 0, so 1 is "End It". Every other result means Wait: the copy is not
    // killed without an explicit choice.
    return chosen == 1 ? Answer::EndIt : Answer::Wait;
}

void VOtherCopyWait::end(const char* why) {
    // A false result is taken to mean that the process ended before the signal, and is only
    // logged.
    if (SignalProcessStartedAt(other_, started_, SIGKILL))
        OmLogSystem("ended pid %d: its operator's launch was told it %s", int(other_), why);
    else
        OmLogSystem("pid %d was not ended: it is gone already", int(other_));
}

bool VOtherCopyWait::watch(const QString& text, qint64 ms) {
    QElapsedTimer since;
    since.start();
    // The 200 ms spent in processEndsWithin() are the loop's pause. gone() is needed beside it:
    // once the ID belongs to another process, the first test alone would go on waiting for that
    // one.
    while (!processEndsWithin(other_, 200) && !gone() && since.elapsed() < ms) {
        if (!ui_.showWaiting(text)) return false;
    }
    // True does not say whether the copy ended or the time ran out; run() calls gone() afterwards
    // to tell the two apart.
    return true;
}

VTaskManager::OtherApp VOtherCopyWait::run() {
    using OtherApp = VTaskManager::OtherApp;
    using Quit = VTaskManagerUI::OtherCopyQuit;
    // Started before the first request, so that a copy already stalled for long still gets the
    // full bound counted from Continue.
    answered_.start();
    // "Continue" must not cost the other copy's work: it is asked to quit
    // the way its own Quit command does, and waited for as long as it
    // responds. One that stops responding is ended only when this launch's
    // operator says so, as a desktop asks about a program that does not
    // respond.
    bool ended = false;
    bool endAsked = false;
    // Judges each piece of news while the request to quit is pending. Before it returns false it
    // sets ended, stopped_ or endAsked, and the loop below looks at these flags before it looks at
    // the outcome.
    const VTaskManagerUI::Waiting waiting = [&](const VTaskManagerUI::CopyNews& news) {
        if (gone()) {
            ended = true;
            return false;
        }
        if (!ui_.showWaiting(waitingText(news), news.question)) {
            stopped_ = true;
            return false;
        }
        // Both spans must reach the bound. With a bound of 10000 ms, a copy quiet for 45000 ms is
        // not asked about while the last answer is 4000 ms old.
        if (news.quietMs() < notRespondingMs_ || answered_.elapsed() < notRespondingMs_)
            return true;
        // The longer of the two spans is the one told; when they are equal, the silence is.
        const QString why =
            news.stalledMs > news.silentMs
                ? QStringLiteral("The running instance of Verozo (process %1) is busy, and its main "
                                 "thread has made no progress for %2 seconds.")
                      .arg(other_)
                      .arg(wholeSeconds(news.stalledMs))
                : QStringLiteral(
                      "The running instance of Verozo (process %1) has not answered for %2 seconds.")
                      .arg(other_)
                      .arg(wholeSeconds(news.silentMs));
        // Taken back once it responds again, or is gone.
        const auto stands = [&] {
            // The news is a snapshot while the question may stay up for long, so quietNow, where
            // it is set, measures afresh. Without it the snapshot's own figure decides.
            return !gone() && (news.quietNow ? news.quietNow() : news.quietMs()) >= notRespondingMs_;
        };
        if (ask(QStringLiteral("Verozo Is Not Responding"), why, stands) != Answer::EndIt)
            return true;
        endAsked = true;
        return false;
    };
    Quit outcome = Quit::Unanswered;
    for (;;) {
        outcome = ui_.askOtherCopyToQuit(other_, waiting);
        if (ended || endAsked || stopped_) break;
        // These three outcomes mean that the copy gave no usable answer, and lead to the question
        // below. With any other one it has answered, and the loop is done.
        if (outcome != Quit::Unanswered && outcome != Quit::Disconnected &&
            outcome != Quit::NotUnderstood)
            break;
        // A copy that went without a word may just be ending.
        if (!watch(waitingText({}), 1000)) {
            stopped_ = true;
            break;
        }
        if (gone()) break;
        const QString why =
            outcome == Quit::Disconnected
                ? QStringLiteral("The running instance of Verozo (process %1) closed the connection "
                                 "without answering the request to quit.")
            : outcome == Quit::NotUnderstood
                ? QStringLiteral("The running instance of Verozo (process %1) answered the request "
                                 "to quit in a way this launch does not understand: it may be "
                                 "another version of Verozo.")
                : QStringLiteral("The running instance of Verozo (process %1) could not be reached "
                                 "to ask it to quit.");
        const Answer answer = ask(QStringLiteral("Verozo Did Not Answer"), why.arg(other_),
                                  [this] { return !gone(); });
        // The condition passed here is just that the copy still exists, so Moot means it has ended
        // and the relaunch can follow.
        if (answer == Answer::Moot) break;
        if (answer == Answer::EndIt) {
            endAsked = true;
            break;
        }
        // Asked again once the bound has passed since the answer, unless it
        // quits meanwhile.
        if (!watch(QStringLiteral("Waiting for the running instance of Verozo to quit; it is asked "
                                  "again in %1 seconds.\nStop Waiting ends this launch and leaves "
                                  "the running instance as it is.")
                       .arg(wholeSeconds(notRespondingMs_)),
                   notRespondingMs_)) {
            stopped_ = true;
            break;
        }
        if (gone()) break;
    }
    if (stopped_) {
        ui_.showWaiting({});
        OmLogSystem("this launch stopped waiting for the running copy (pid %d), which is left as it is",
                    int(other_));
        return OtherApp::StoppedWaiting;
    }
    // gone() is asked before the outcome counts: a copy that said it stays but has ended since is
    // treated as ended, and a new instance starts after all.
    if (!endAsked && !gone()) {
        switch (outcome) {
            case Quit::Stayed:
                ui_.showWaiting({});
                OmLogSystem("the running copy (pid %d) did not quit and stays open", int(other_));
                // Launched from a menu, nobody reads the line above.
                ui_.runAlert({false,
                              QStringLiteral("Verozo Stays Open"),
                              QStringLiteral("The running instance of Verozo did not quit and "
                                             "stays open. No new instance was started."),
                              {QStringLiteral("OK")}});
                return OtherApp::KeptOpen;
            // Another launch has taken the copy's place, so this one ends its part without a
            // relaunch.
            case Quit::Replaced:
                ui_.showWaiting({});
                OmLogSystem("the running copy (pid %d) was replaced by another launch meanwhile",
                            int(other_));
                return OtherApp::Gone;
            default:
                break;
        }
    }
    // The signal only starts the ending. The wait below still has to see the process go, and with
    // endAsked set it puts no further question.
    if (endAsked) end("does not respond");
    if (!waitForTheEnd(endAsked)) {
        ui_.showWaiting({});
        return OtherApp::StoppedWaiting;
    }
    ui_.showWaiting({});
    ui_.relaunchNow();
    return OtherApp::Relaunched;
}

bool VOtherCopyWait::waitForTheEnd(bool endAsked) {
    // Its settings are written as it ends; the relaunch waits for every
    // thread of it, so that it finds the instance lock free. A copy ending
    // slowly on a loaded machine is no hung one: only one whose main thread
    // makes no progress at all is asked about.
    uint64_t work = MainThreadWorkDone(other_);
    QElapsedTimer still;
    still.start();
    while (!processEndsWithin(other_, 200) && !gone()) {
        const uint64_t now = MainThreadWorkDone(other_);
        // Any change of the figure counts as progress and restarts the clock, so `still` holds the
        // time since the main thread was last seen to work.
        if (now != work) {
            work = now;
            still.restart();
        }
        QString text = QStringLiteral("The running instance of Verozo is quitting.");
        if (still.elapsed() >= kWaitToldAfterMs)
            text += QStringLiteral(" It has made no progress for %1 seconds.").arg(wholeSeconds(still.elapsed()));
        if (!ui_.showWaiting(text + QStringLiteral("\nA new instance starts once it has quit. Stop "
                                                   "Waiting ends this launch and leaves the running "
                                                   "instance as it is."))) {
            stopped_ = true;
            return false;
        }
        // After End It there is nothing left to ask. Otherwise the stall and the time since the
        // operator's last answer must both have reached the bound.
        if (endAsked || still.elapsed() < notRespondingMs_ || answered_.elapsed() < notRespondingMs_)
            continue;
        // Holds while the figure equals the one seen last; the first bit of work done by the copy
        // withdraws the question.
        const auto stands = [&] { return !gone() && MainThreadWorkDone(other_) == work; };
        const Answer answer = ask(
            QStringLiteral("Verozo Is Not Responding"),
            QStringLiteral("The running instance of Verozo (process %1) said it quits, but has made "
                           "no progress in ending for %2 seconds.")
                .arg(other_)
                .arg(wholeSeconds(still.elapsed())),
            stands);
        if (answer == Answer::EndIt) {
            // The loop goes on after the kill, since the relaunch still needs the process gone;
            // the flag merely silences the question.
            endAsked = true;
            end("does not end");
        }
    }
    return true;
}

bool VOtherCopyWait::isGone(pid_t pid, uint64_t started) {
    // The start time is compared first: an ID passed on to a new process shows another one, and
    // that process's own state does not matter then.
    return ProcessStartTime(pid) != started || processEndsWithin(pid, 0);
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
            // The name stands in parentheses and may itself hold blanks or a ')', so the last one
            // is searched for. In "12 (a) b) S 1" the state is the 'S' two places after it.
            const qsizetype name = text.lastIndexOf(')');
            if (name > 0 && name + 2 < text.size()) {
                if (text[name + 2] != 'Z' && text[name + 2] != 'X') return false;
                const QStringList threads = QDir(QStringLiteral("/proc/%1/task").arg(pid))
                                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
                // One entry is the dead main thread itself; none means that the process vanished
                // between the two reads.
                return threads.size() <= 1;
            }
        }
        // Reached when the stat file could not be opened or made sense of: the process table is
        // asked directly instead.
        if (getpgid(pid) >= 0) return false;
        if (errno != ESRCH) OmLogSystem("getpgid %s", strerror(errno));
        return true;
    };
    // The time is checked after the test, so 0 ms means one look without a sleep, as isGone()
    // needs it. A longer wait can overrun by about one 20 ms sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
