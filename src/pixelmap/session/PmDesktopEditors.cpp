#include "pixelmap/session/PmDesktopEditors.h"

#include "pixelmap/session/NSWorkspacePlist.h"
#include "platform/MainThread.h"
#include "platform/WorkPool.h"

#include <QCoreApplication>

#include <utility>

PmDesktopEditors& PmDesktopEditors::shared() {
    // Leaked: a worker's answer may still be handed to it late in the end.
    static auto* editors = new PmDesktopEditors;
    return *editors;
}

PmDesktopEditors::PmDesktopEditors() {
    // The pool is drained before the program ends: a question still waiting
    // for the desktop then gives up rather than hold the end.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { stopDefaultApplicationQueries(); });
}

void PmDesktopEditors::refresh(std::function<void(const Editors&)> answered) {
    if (answered) waiting_.push_back(std::move(answered));
    if (asking_) return;
    asking_ = true;
    const unsigned generation = generation_;
    // Copied here: tests replace it on this thread.
    DefaultApplicationQuery query = defaultApplicationQuery();
    WorkPool::run([this, generation, query = std::move(query)] {
        const Editors editors{plistEditor(query), textEditor(query)};
        MainThread::runOnMain([this, generation, editors] { this->answered(generation, editors); });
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

void PmDesktopEditors::answered(unsigned generation, const Editors& editors) {
    if (generation != generation_) return;
    asking_ = false;
    known_ = editors;
    for (auto& fn : std::exchange(waiting_, {})) fn(editors);
}
