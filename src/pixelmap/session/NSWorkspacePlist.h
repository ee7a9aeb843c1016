#pragma once

#include <QString>

#include <functional>

// Finding the desktop's editors for property lists and plain text, and
// opening a file with one. An editor is named by its desktop entry id
// ("org.gnome.TextEditor.desktop"); empty when there is none. Main thread.

// The application the desktop would use for a property list.
QString plistEditor();
// The application the desktop would use for a text file, asked about a
// temporary file of this process's own (made, asked about, removed).
QString textEditor();
// Opens the file with the editor; false when either is empty or the editor
// could not be started.
bool openFileWithEditor(const QString& path, const QString& editor);

// How a file's default application is asked for: (MIME type, path) -> the
// desktop entry id. Tests replace it.
std::function<QString(const QString&, const QString&)>& defaultApplicationQuery();
