#pragma once

#include <QString>

class QWidget;

// What the image-remap dialogs share: their black panel look, and the file
// panels of the imports and exports, whose button says what they do
// ("Import", "Export") rather than "Open" or "Save". Main thread only.
class ImageRemapDialogKit {
public:
    // The application's dark look on a black background.
    static void setUpBlackPanel(QWidget* dialog);
    // An open (`save` false) or save panel in `folder` with `message` as its
    // title, `filter` its name filter and, for a save, `proposed` the name
    // it offers; the chosen path, empty when cancelled. A save's name ends
    // in the filter's extension (see KeloFilePanel).
    static QString chooseFile(QWidget* parent, const QString& folder, bool save,
                              const QString& message, const QString& filter,
                              const QString& proposed = QString());
};
