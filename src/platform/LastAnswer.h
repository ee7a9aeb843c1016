#pragma once

#include "platform/BackgroundWork.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The last answer to a question whose asking may wait on another program: a
// file it wrote (a FIFO may stand there), a path it chose (on a share that
// may hang). So it is never asked on the main thread: each asking runs on a
// thread of its own, the main thread keeps the last answer and hears the
// next. An asking still under way is joined rather than doubled, so a share
// that hangs holds one thread, not one per ask; when the question changed
// meanwhile, the new one is asked once the old one is back, and only its
// answer is heard. Main thread only.
template <typename Answer>
class LastAnswer {
public:
    // Runs off the main thread, on what it captured by value; `why` says what
    // kept it from reading (empty when nothing did, or nothing was there).
    using Ask = std::function<Answer(QString* why)>;
    // Hears, on the main thread, a reason that differs from the one before.
    using Unread = std::function<void(const QString& why)>;
    using Heard = std::function<void(const Answer&)>;

    explicit LastAnswer(Ask ask, Unread unread = {}) : state_(std::make_shared<State>()) {
        state_->ask = std::move(ask);
        state_->unread = std::move(unread);
    }

    // The last answer; a default one until the first comes.
    const Answer& last() const { return state_->last; }
    bool asking() const { return state_->asking; }

    // Asks again; `then`, when given, hears the answer on the main thread
    // (never from inside this call while the program has an event loop).
    void ask(Heard then = {}) {
        if (then) state_->waiting.push_back(std::move(then));
        start(state_);
    }

    // The next asking asks `ask`; one under way is asked again after it.
    void setAsk(Ask ask) {
        state_->ask = std::move(ask);
        ++state_->question;
    }

private:
    struct State {
        Ask ask;
        Unread unread;
        Answer last{};
        std::vector<Heard> waiting;
        bool asking = false;
        unsigned question = 0;  // bumped by setAsk()
        QString lastWhy;
    };

    static void start(const std::shared_ptr<State>& state) {
        if (std::exchange(state->asking, true)) return;
        auto answer = std::make_shared<Answer>();
        auto why = std::make_shared<QString>();
        std::weak_ptr<State> alive = state;
        BackgroundWork::start(
            [ask = state->ask, answer, why](BackgroundWork&) { *answer = ask(why.get()); },
            [alive, answer, why, question = state->question](BackgroundWork::Outcome outcome, const QString&) {
                const std::shared_ptr<State> state = alive.lock();
                if (!state) return;
                state->asking = false;
                // Given up as the program ends: the last answer stands.
                if (outcome == BackgroundWork::Outcome::Finished) {
                    if (question != state->question) return start(state);
                    state->last = *answer;
                    if (*why != state->lastWhy && !why->isEmpty() && state->unread) state->unread(*why);
                    state->lastWhy = *why;
                }
                // One heard may ask again: that starts an asking of its own.
                const Answer heard = state->last;
                for (const Heard& then : std::exchange(state->waiting, {})) then(heard);
            },
            BackgroundWork::Thread::Own);
    }

    std::shared_ptr<State> state_;
};
