#pragma once

#include "hud/windows/HUDProgressWindow.h"

#include <QString>

class QWidget;

// What the image-remap dialogs share: their black panel look, the file
// panels of the imports and exports, whose button says what they do
// ("Import", "Export") rather than "Open" or "Save", and the writes of
// documents and exports. Main thread only.
class ImageRemapDialogKit {
public:
    // The application's dark look on a black background.
    static void setUpBlackPanel(QWidget* dialog);
    // An open (`save` false) or save panel in `folder` with `message` as its
    // title, `filter` its name filter and, for a save, `proposed` the name
    // it offers; `note`, when given, is shown whole under the fields. The
    // chosen path, empty when cancelled. A save's name ends in the filter's
    // extension (see KeloFilePanel).
    static QString chooseFile(QWidget* parent, const QString& folder, bool save,
                              const QString& message, const QString& filter,
                              const QString& proposed = QString(), const QString& note = QString());
    // Writes what `make` makes (on the writing thread) to `path`, a file the
    // operator chose, under a progress window titled `title` over `owner`,
    // as HUDProgressWindow::makeAndWrite does; `done` hears how it ended. A
    // Cancel that came too late to stop the file being replaced is said in
    // a warning titled `alertTitle` once it has been, after `landed`.
    static void write(QWidget* owner, const QString& title, const QString& path, HUDProgressWindow::Make make,
                      BackgroundWork::Done done, const QString& alertTitle, std::function<void()> landed = {});
};
