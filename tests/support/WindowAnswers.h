#pragma once

// Whether the main thread keeps answering while work is held elsewhere: a
// 10 ms timer counts its turns, and `answering()` waits, up to 10 s, for
// twenty of them from the moment it is asked.

#include "support/ProcessUntil.h"

#include <QObject>
#include <QTimer>

class WindowAnswers {
public:
    WindowAnswers() {
        QObject::connect(&tick_, &QTimer::timeout, [this] { ++answers_; });
        tick_.start(10);
    }
    WindowAnswers(const WindowAnswers&) = delete;
    WindowAnswers& operator=(const WindowAnswers&) = delete;

    bool answering() {
        answers_ = 0;
        return processUntil([this] { return answers_ >= 20; }, 10000);
    }

private:
    QTimer tick_;
    int answers_ = 0;
};
