#pragma once

// The notes (overlay views) standing over the program's windows, as the
// operator reads them.

#include "hud/views/OverlayView.h"

#include <QApplication>
#include <QStringList>

// The texts of the notes shown, in no particular order.
inline QStringList notesShown() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible())
            for (OverlayTextField* text : note->findChildren<OverlayTextField*>())
                out << text->attributedStringValue().string();
    return out;
}

// A note on show, or null.
inline OverlayView* noteShown() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible()) return note;
    return nullptr;
}

// Every note on show taken away, as its button would.
inline void dismissNotes() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* note = qobject_cast<OverlayView*>(w); note && note->isVisible()) note->dismiss();
}
