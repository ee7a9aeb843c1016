#pragma once

#include <QString>

class QAction;

// The texts of menu and pop-up items built from names (servers, files,
// outputs, mixes, contexts, searches): a menu takes a lone "&" for the mark
// of the next letter's shortcut, so "Lights & Video" would show as
// "Lights  Video" with the "V" underlined. Every such item gets its text
// here, and whoever reads a name back from an item reads it here too.
// Any thread.
class HUDMenuItemText {
public:
    // The item text that shows `written` exactly as written.
    static QString fromName(const QString& written);
    // What an item whose text came from fromName() shows: the name again.
    static QString name(const QString& itemText);
    static QString name(const QAction* item);
};
