#pragma once

#include "imageremap/ImageRemapCsv.h"

#include <QDialog>

#include <array>
#include <functional>

class QPushButton;

// The import and export dialog: moves screens and controls between the
// document and CSV or SVG files. The buttons offered follow the selection;
// it returns "Success!", "Cancel" or what went wrong. Main thread only.
class ImageRemapImportExport : public QDialog {
public:
    // Chooses a file: (save?, message, name filter, proposed name) -> path,
    // empty when cancelled. Tests install their own.
    using FileChooser = std::function<QString(bool save, const QString& message, const QString& filter,
                                              const QString& proposed)>;

    // The file panels start beside `documentPath` (see MultiScreenDocument::panelFolder).
    ImageRemapImportExport(PlistNode& document, const ImageRemapSelection& selection, QWidget* parent = nullptr,
                           const QString& documentPath = QString());

    static QString modalDialog(PlistNode& document, const ImageRemapSelection& selection, QWidget* parent,
                               const QString& documentPath = QString());
    static void setFileChooser(FileChooser chooser);

    // The button actions: imports 0-6, exports 0-2 (screens CSV, controls
    // CSV, screens SVG). An import asks for the file, reads and parses it off
    // the main thread under a progress window, places the result and ends
    // the dialog with its status ("Cancel" when the operator canceled). An
    // export asks for the file, writes it on a thread of its own under a
    // progress window and ends the dialog with its status once written.
    void importData(int action);
    void exportData(int type);
    bool importEnabled(int action) const;
    bool exportEnabled(int type) const;
    QString status() const { return status_; }

private:
    struct ImportJob;
    // The parsed file placed in the document; the status to end with.
    QString place(const ImportJob& job);
    void finish(const QString& status);
    void update();
    PlistNode& document_;
    ImageRemapSelection selection_;
    std::array<QPushButton*, 7> imports_{};
    std::array<QPushButton*, 3> exports_{};
    QString status_ = QStringLiteral("Cancel");
    QString folder_;
};
