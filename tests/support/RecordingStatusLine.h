#pragma once

#include "foundation/KlStatusLine.h"

#include <QColor>
#include <QList>
#include <QStringList>

// A status line that keeps every text it is asked to show, in order, and is
// the program's status line for as long as it lives. Main thread only.
class RecordingStatusLine : public KlStatusLine {
public:
    RecordingStatusLine() { KlStatusLine::install(this); }
    ~RecordingStatusLine() override { KlStatusLine::install(nullptr); }
    RecordingStatusLine(const RecordingStatusLine&) = delete;
    RecordingStatusLine& operator=(const RecordingStatusLine&) = delete;

    void showStatusText(const QString& text, const QColor& color) override {
        texts << text;
        colours << color;
    }

    void showStatusText(const AttributedString& text) override {
        showStatusText(text.string(), text.attributesAt(0).foreground.value_or(QColor()));
        attributed = text;
    }

    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

    QStringList texts;
    QList<QColor> colours;
    // The last text shown with its parts' attributes.
    AttributedString attributed;
};
