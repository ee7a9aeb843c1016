#pragma once

#include "foundation/KlStatusLine.h"

#include <QColor>
#include <QString>
#include <QWidget>

// A window with a line of its own for the refusals of the fields in it. The
// main window's status line is often covered by such a window: the reason a
// typed value was refused is said where the operator typed it too.
class KlRefusalLine {
public:
    virtual ~KlRefusalLine() = default;
    virtual void showRefusal(const QString& reason) = 0;

    // Says `reason` on the status line, and on the refusal line of the
    // window `field` is in when that window has one.
    static void say(const QWidget* field, const QString& reason) {
        KlStatusLine::shared().showStatusText(reason, Qt::red);
        if (auto* line = field ? dynamic_cast<KlRefusalLine*>(field->window()) : nullptr)
            line->showRefusal(reason);
    }
};
