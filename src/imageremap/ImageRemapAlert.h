#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The alerts of the image-remap editor and its dialogs: a modal alert with
// one "OK" button and a window-modal question, or whatever a test installs in its place (so that a run
// without an operator never blocks). Main thread only.
class ImageRemapAlert {
public:
    enum Style { Informational, Warning, Critical };
    using Presenter = std::function<void(Style, const QString& title, const QString& text)>;

    static void show(QWidget* parent, Style style, const QString& title, const QString& text);
    // A window-modal question over `parent`'s window with its buttons left
    // to right; returns at once, and `done` gets the index of the button
    // chosen (-1: closed otherwise). The alert shown is returned; it goes
    // away once answered or closed.
    static QWidget* ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                    std::function<void(int)> done);
    // Null restores the modal alert.
    static void setPresenter(Presenter presenter);
};
