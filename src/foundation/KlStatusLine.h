#pragma once

#include "platform/AttributedString.h"
#include "platform/InstalledInterface.h"

#include <QColor>
#include <QString>

// The main window's status line as the lower layers see it. The composition
// root installs the application's implementation (or, without windows, one
// that writes to the log) once at start-up; without one nothing is shown.
class KlStatusLine : public InstalledInterface<KlStatusLine> {
public:
    virtual ~KlStatusLine() = default;
    // An invalid colour is the plain status colour. Any thread.
    virtual void showStatusText(const QString& text, const QColor& color) {
        (void)text;
        (void)color;
    }
    // A text of several colours, parts of which may lead to an address
    // (TextAttributes::link) that a click on them opens. Any thread. Where
    // the line cannot show that, it shows the plain text in the first
    // part's colour.
    virtual void showStatusText(const AttributedString& text) {
        showStatusText(text.string(), text.attributesAt(0).foreground.value_or(QColor()));
    }
    // Takes `text` off the line when the line still shows it; another
    // message shown since stays. Main thread only.
    virtual void withdrawStatusText(const QString& text) { (void)text; }
    // The controller tick's refresh of the line (expiry, flashing, tool-tip
    // text). Main thread only.
    virtual void updateInfoBar() {}
};
