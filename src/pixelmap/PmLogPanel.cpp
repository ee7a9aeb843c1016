/*
 * Routes pixel-map messages to the installed log panel, or to the flood-limited program log while
 * there is none.
 */
#include "pixelmap/PmLogPanel.h"

#include "hud/windows/KlLogUI.h"

#include <QPointer>

#include <algorithm>

namespace {

// QPointer turns null when the panel is destroyed, so later messages fall back to the program log.
QPointer<KlLogUI>& sHistory() {
    static QPointer<KlLogUI> history;
    return history;
}

}  // namespace

void PmLogPanel::setHistory(KlLogUI* history) { sHistory() = history; }

KlLogUI* PmLogPanel::history() { return sHistory(); }

void PmLogPanel::log(OmLogLevel level, const QString& text) {
    KlLogUI* panel = history();
    if (!panel) {
        OmLogNoFlood(level, "[PixelMap] %s", qPrintable(text));
        return;
    }
    // A prefix can only raise the level.
    if (text.startsWith(QLatin1String("ERR")))
        level = std::max<OmLogLevel>(level, kOmLogError);
    else if (text.startsWith(QLatin1String("Warning")) || text.startsWith(QLatin1String("Note")))
        level = std::max<OmLogLevel>(level, kOmLogWarning);
    panel->log(level, text);
}
