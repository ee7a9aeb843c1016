#pragma once

#include <QString>

#include <functional>

class QWidget;

// The alerts of the image-remap editor and its dialogs: a modal alert with
// one "OK" button, or whatever a test installs in its place (so that a run
// without an operator never blocks). Main thread only.
class ImageRemapAlert {
public:
    enum Style { Informational, Warning, Critical };
    using Presenter = std::function<void(Style, const QString& title, const QString& text)>;

    static void show(QWidget* parent, Style style, const QString& title, const QString& text);
    // Null restores the modal alert.
    static void setPresenter(Presenter presenter);
};
