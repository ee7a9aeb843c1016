#pragma once

#include "pixelmap/model/PmLogPanel.h"

#include <QStringList>

// Keeps the log panel's lines ("<level> <text>") for the test that installs it.
class RecordingLogPanel : public PmLogPanel {
public:
    RecordingLogPanel() { PmLogPanel::install(this); }
    ~RecordingLogPanel() override { PmLogPanel::install(nullptr); }
    void log(OmLogLevel level, const QString& text) override { lines << QString::number(level) + " " + text; }
    QStringList lines;
};
