#pragma once

#include "foundation/VTaskManager.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>

#include <sys/types.h>

// "Continue" in "Open New Instance?": the running copy `other` (the process
// that started at `started`) is asked to quit as its own Quit command does,
// and waited for, with a window saying what for and a way out, until every
// thread of it has ended. It is ended only when this launch's operator says
// so, asked once it has not responded for `notRespondingMs` (silent, or busy
// with a main thread that makes no progress; once quitting, making no
// progress in ending), as a desktop asks about a program that does not
// respond; the question is taken back as soon as the copy responds again or
// is gone, and after Wait the next one is counted from that answer.
class VOtherCopyWait {
public:
    VOtherCopyWait(VTaskManagerUI& ui, pid_t other, uint64_t started, int notRespondingMs);
    // Relaunched once the copy is gone (relaunchNow asked), StoppedWaiting,
    // or KeptOpen (said in a window) or Gone.
    VTaskManager::OtherApp run();
    // True once the process `pid` has ended, every thread of it, waiting up
    // to `ms` for it.
    static bool processEndsWithin(pid_t pid, int ms);
    // True once the process `pid` that started at `started` has ended, or
    // the ID is another process's by now.
    static bool isGone(pid_t pid, uint64_t started);
    // What the waiting window says of the copy.
    static QString waitingText(const VTaskManagerUI::CopyNews& news);

private:
    enum class Answer { Wait, EndIt, Moot };
    // "Verozo Is Not Responding" or the like, taken back (Moot) once
    // `stands` no longer holds.
    Answer ask(const QString& title, const QString& why, const std::function<bool()>& stands);
    bool gone() const { return isGone(other_, started_); }
    // Sends SIGKILL to the copy, while it is still that process.
    void end(const char* why);
    // Waits until the copy is gone (true), the operator stops waiting
    // (false) or `ms` passed (true), saying `text` meanwhile.
    bool watch(const QString& text, qint64 ms);
    // The copy said it quits: waited for until its process is gone, asked
    // about only while it makes no progress in ending. False when the
    // operator stopped waiting.
    bool waitForTheEnd(bool endAsked);

    VTaskManagerUI& ui_;
    pid_t other_;
    uint64_t started_;
    int notRespondingMs_;
    // Since Continue, or since the operator last answered Wait: the next
    // question comes no sooner than the bound after it.
    QElapsedTimer answered_;
    bool stopped_ = false;
};
