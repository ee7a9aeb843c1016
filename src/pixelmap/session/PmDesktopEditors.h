#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The desktop's editors for property lists and plain text, asked on a worker
// and kept. Asking takes the desktop seconds, more on a slow one: the gear
// menu and the external-editor commands take the answers known, and the
// desktop is asked again in the background, one question at a time, so
// that a change of its choice shows soon after. Main thread only.
class PmDesktopEditors {
public:
    struct Editors {
        QString plist;
        QString text;
    };

    static PmDesktopEditors& shared();

    // The answers of the last question; nothing before one was answered.
    const std::optional<Editors>& known() const { return known_; }
    // Asks the desktop again, unless a question runs already; `answered`,
    // when given, runs here with the answers once the question running ends.
    void refresh(std::function<void(const Editors&)> answered = {});
    // Runs `fn` with the answers: at once when they are known, else once the
    // question asked for them has been answered.
    void whenKnown(std::function<void(const Editors&)> fn);
    bool asking() const { return asking_; }
    // Forgets the answers; one still to come from a question running is
    // dropped, and those waiting for it hear the next question's (tests
    // that change how the desktop is asked).
    void forget();

private:
    PmDesktopEditors();
    void takeAnswer(unsigned generation, const Editors& editors);

    std::optional<Editors> known_;
    std::vector<std::function<void(const Editors&)>> waiting_;
    bool asking_ = false;
    unsigned generation_ = 0;
};
