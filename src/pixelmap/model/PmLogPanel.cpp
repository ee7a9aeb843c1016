/*
 * Sends each line to the history window when one is set, otherwise to the program log. A call from
 * another thread is passed to the main thread, where the same method runs again and picks the
 * target.
 */
#include "pixelmap/model/PmLogPanel.h"

#include "hud/windows/KlLogUI.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <algorithm>

namespace {

// The QPointer turns null when the window is destroyed, and lines then go to the program log
// again.
QPointer<KlLogUI>& sHistory() {
    static QPointer<KlLogUI> history;
    return history;
}

}  // namespace

void PmLogPanel::setHistory(KlLogUI* history) { sHistory() = history; }

KlLogUI* PmLogPanel::history() { return sHistory(); }

void PmLogPanel::log(OmLogLevel level, const QString& text) {
    // A parse running off the main thread logs too; the history is a window.
    if (!MainThread::isMainThread()) {
        // The call keeps `this`, so the panel must outlive it.
        MainThread::runOnMain([this, level, text] { log(level, text); });
        return;
    }
    KlLogUI* panel = history();
    if (!panel) {
        OmLogNoFlood(level, "[PixelMap] %s", qPrintable(text));
        return;
    }
    panel->log(levelOfText(level, text), text);
}

OmLogLevel PmLogPanel::levelOfText(OmLogLevel level, const QString& text) {
    if (text.startsWith(QLatin1String("ERR"))) return std::max<OmLogLevel>(level, kOmLogError);
    if (text.startsWith(QLatin1String("Warning")) || text.startsWith(QLatin1String("Note")))
        return std::max<OmLogLevel>(level, kOmLogWarning);
    return level;
}
