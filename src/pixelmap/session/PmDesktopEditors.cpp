#include "pixelmap/session/PmDesktopEditors.h"

#include "pixelmap/session/NSWorkspacePlist.h"
#include "platform/MainThread.h"
#include "platform/WorkPool.h"

#include <QCoreApplication>

#include <condition_variable>
#include <mutex>
#include <utility>

PmDesktopEditors& PmDesktopEditors::shared() {
    // Leaked: a worker's answer may still be handed to it late in the end.
    static auto* editors = new PmDesktopEditors;
    return *editors;
}

namespace {

// The questions on a worker; guarded by gAskingLock.
std::mutex gAskingLock;
std::condition_variable gAsked;
int gAsking = 0;

// The application object goes: a question still on its worker gives up and
// is waited for, so that none outlives what it uses.
void endQuestions() {
    stopDefaultApplicationQueries();
    std::unique_lock lock(gAskingLock);
    gAsked.wait(lock, [] { return gAsking == 0; });
}

}  // namespace

PmDesktopEditors::PmDesktopEditors() {
    // The pool is drained before the program ends: a question still waiting
    // for the desktop then gives up rather than hold the end.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { stopDefaultApplicationQueries(); });
    qAddPostRoutine(endQuestions);
}

void PmDesktopEditors::refresh(std::function<void(const Editors&)> answered) {
    if (answered) waiting_.push_back(std::move(answered));
    if (asking_) return;
    asking_ = true;
    const unsigned generation = generation_;
    // Copied here: tests replace it on this thread.
    DefaultApplicationQuery query = defaultApplicationQuery();
    {
        const std::lock_guard lock(gAskingLock);
        ++gAsking;
    }
    WorkPool::run([this, generation, query = std::move(query)] {
        const Editors editors{plistEditor(query), textEditor(query)};
        MainThread::runOnMain([this, generation, editors] { takeAnswer(generation, editors); });
        const std::lock_guard lock(gAskingLock);
        --gAsking;
        gAsked.notify_all();
    });
}

void PmDesktopEditors::whenKnown(std::function<void(const Editors&)> fn) {
    if (known_) {
        fn(*known_);
        return;
    }
    refresh(std::move(fn));
}

void PmDesktopEditors::forget() {
    known_.reset();
    ++generation_;
    if (!asking_) return;
    // The question running was asked the old way: those waiting hear a new one.
    asking_ = false;
    if (!waiting_.empty()) refresh();
}

void PmDesktopEditors::takeAnswer(unsigned generation, const Editors& editors) {
    if (generation != generation_) return;
    asking_ = false;
    known_ = editors;
    for (auto& fn : std::exchange(waiting_, {})) fn(editors);
}
