#pragma once

#include <QString>

#include <functional>

// Finding the desktop's editors for property lists and plain text, and
// opening a file with one. An editor is named by its desktop entry id
// ("org.gnome.TextEditor.desktop"); empty when there is none.
//
// plistEditor() and textEditor() wait for the desktop to answer, which takes
// seconds on an ordinary desktop and longer on a slow one: they run on a
// worker, never on the main thread (PmDesktopEditors asks them there and
// keeps the answers). Any thread.

using DefaultApplicationQuery = std::function<QString(const QString& mime, const QString& path)>;

// The application the desktop would use for a property list.
QString plistEditor();
QString plistEditor(const DefaultApplicationQuery& query);
// The application the desktop would use for a text file, asked about a
// temporary file of this process's own (made, asked about, removed).
QString textEditor();
QString textEditor(const DefaultApplicationQuery& query);
// Opens the file with the editor; false when either is empty or the editor
// could not be started. Does not wait for the editor.
bool openFileWithEditor(const QString& path, const QString& editor);

// How a file's default application is asked for: (MIME type, path) -> the
// desktop entry id. Tests replace it (on the main thread, while no question
// runs: PmDesktopEditors copies it before it asks).
DefaultApplicationQuery& defaultApplicationQuery();
// How long the desktop is given to answer one question before it is taken
// to have no answer.
inline constexpr int kDefaultApplicationQueryMs = 15000;
// The program ends: a question still waiting for the desktop gives up at
// once, so that nothing holds the end. Any thread.
void stopDefaultApplicationQueries();
