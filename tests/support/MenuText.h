#pragma once

// What a menu item, a pop-up item or a push button shows of its text: Qt
// shows "&&" as "&" and takes a lone "&" for the mark under the next letter.

#include <QString>

inline QString shownMenuText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&')) {
            shown += text.at(i);
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}
