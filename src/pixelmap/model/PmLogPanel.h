#pragma once

#include "foundation/OmLog.h"
#include "platform/InstalledInterface.h"

#include <QString>

class KlLogUI;

// The editor's log panel as the pixel-map model sees it: the models report
// what they repaired or could not find here. The editor's tab shows a
// history of these lines once it has set its panel; until then (and in
// tests that set none) lines go to the program log with the "PixelMap" tag.
// Main thread only.
class PmLogPanel : public InstalledInterface<PmLogPanel> {
public:
    virtual ~PmLogPanel() = default;
    // The history and the status line take `levelOfText` of each line.
    virtual void log(OmLogLevel level, const QString& text);
    // A text beginning "Warning" or "Note" counts at least as a warning and
    // one beginning "ERR" as an error, whatever level it came with.
    static OmLogLevel levelOfText(OmLogLevel level, const QString& text);
    // The tab's history; it also writes the program log and the main
    // window's status line. Null goes back to the program log alone.
    static void setHistory(KlLogUI* history);
    static KlLogUI* history();
};
