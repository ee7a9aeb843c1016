/*
 * Runs the modal dialog that imports image-remap screens or controls from .csv and .svg files and
 * exports them again. A button press picks a path, then hands the slow part to a background job:
 * reading and parsing for an import, making the text and writing it for an export. The callback
 * that ends the job comes back to the dialog, where an import is placed in the document. These
 * paths meet in one function that stores a status text and closes the dialog with a result taken
 * from that text, and the caller gets the text back.
 */
#include "imageremap/ImageRemapImportExport.h"

#include "hud/windows/HUDProgressWindow.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapDialogKit.h"
#include "imageremap/ImageRemapSvg.h"
#include "imageremap/MultiScreenDocument.h"
#include "platform/BoundedRegularFile.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QPointer>
#include <QPushButton>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// One chooser for all dialogs, made on first use and empty until setFileChooser fills it. An empty
// one means the real file panel is shown.
ImageRemapImportExport::FileChooser& chooser() {
    static ImageRemapImportExport::FileChooser c;
    return c;
}

QString choose(QWidget* parent, const QString& folder, bool save, const QString& message, const QString& filter,
               const QString& proposed) {
    // A chooser that is set replaces the panel entirely and is not told the parent or the folder.
    // An empty path from it counts as a cancel, as it does from the panel.
    if (chooser()) return chooser()(save, message, filter, proposed);
    return ImageRemapDialogKit::chooseFile(parent, folder, save, message, filter, proposed);
}

// The position in this array is the action number passed to importData, so the order must stay
// that of ImageRemapCsv::Action: entry 4 is ControlsReplace.
const char* const kImportTitles[] = {"Import Screens (Append)", "Import Screens (Replace)",
                                     "Import Screens (New Configuration)", "Import Controls (Append)",
                                     "Import Controls (Replace)", "Import Controls to All Screens (Append)",
                                     "Import Controls to All Screens (Replace)"};
// Indexed by export type: 0 and 1 are the types ImageRemapCsv::exportText takes, while 2 is known
// only to this dialog and selects the SVG writer.
const char* const kExportTitles[] = {"Export Screens (.csv)", "Export Controls (.csv)", "Export Screens (.svg)"};

// The largest file an import reads, several times what the most screens and
// vertices one import may bring are written in: past it the file is refused
// by its size, unread.
constexpr qint64 kMaxImportBytes = qint64(64) << 20;

}  // namespace

ImageRemapImportExport::ImageRemapImportExport(PlistNode& document, const ImageRemapSelection& selection,
                                               QWidget* parent, const QString& documentPath)
    : QDialog(parent), document_(document), selection_(selection),
      folder_(MultiScreenDocument::panelFolder(documentPath)) {
    setObjectName(QStringLiteral("ImageRemapImportExport"));
    setWindowTitle(QStringLiteral("Image Remap Import/Export"));
    ImageRemapDialogKit::setUpBlackPanel(this);
    auto* grid = new QGridLayout(this);
    // The seven imports fill rows 0 to 6 of the left column, which is why Cancel goes in row 7
    // below.
    for (int a = 0; a < 7; ++a) {
        imports_[a] = new QPushButton(QString::fromLatin1(kImportTitles[a]), this);
        grid->addWidget(imports_[a], a, 0);
        // The number is captured by value, as the loop variable no longer exists when the button
        // is clicked.
        connect(imports_[a], &QPushButton::clicked, this, [this, a] { importData(a); });
    }
    for (int t = 0; t < 3; ++t) {
        exports_[t] = new QPushButton(QString::fromLatin1(kExportTitles[t]), this);
        grid->addWidget(exports_[t], t, 1);
        connect(exports_[t], &QPushButton::clicked, this, [this, t] { exportData(t); });
    }
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    grid->addWidget(cancel, 7, 1);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The status is set before done(), which ends exec() and lets modalDialog read it.
        status_ = QStringLiteral("Cancel");
        done(Rejected);
    });
    update();
}

// Blocks until the dialog closes. The dialog lives on the stack, so its status is copied out
// before it is destroyed; document and selection must outlast the call.
QString ImageRemapImportExport::modalDialog(PlistNode& document, const ImageRemapSelection& selection,
                                            QWidget* parent, const QString& documentPath) {
    ImageRemapImportExport dialog(document, selection, parent, documentPath);
    dialog.exec();
    return dialog.status();
}

void ImageRemapImportExport::setFileChooser(FileChooser c) {
    chooser() = std::move(c);
}

// Hides QWidget::update and does not repaint: it only matches the buttons to the selection, which
// decides what can be imported or exported.
void ImageRemapImportExport::update() {
    for (int a = 0; a < 7; ++a) imports_[a]->setEnabled(importEnabled(a));
    for (int t = 0; t < 3; ++t) exports_[t]->setEnabled(exportEnabled(t));
}

// A selected screen takes only controls, actions 3 and 4. Otherwise adding a configuration (2) is
// open even with nothing selected, and 0, 1, 5 and 6 need an item to work on.
bool ImageRemapImportExport::importEnabled(int action) const {
    const bool item = selection_.item != nullptr;
    if (selection_.type == 2) return action == 3 || action == 4;
    if (action == 2) return true;
    return item && (action == 0 || action == 1 || action == 5 || action == 6);
}

// A screen exports only its controls, and only if it has a "controls" entry. Any other selected
// item exports its screens, as .csv (0) or .svg (2).
bool ImageRemapImportExport::exportEnabled(int type) const {
    if (!selection_.item) return false;
    if (selection_.type == 2) return type == 1 && selection_.item->contains("controls");
    return type == 0 || type == 2;
}

// A file read and parsed off the main thread; the document is changed only
// when the result is placed, on the main thread.
struct ImageRemapImportExport::ImportJob {
    QString path;
    int action = 0;
    ImageRemapSelection selection;
    // Null means no error: place() tests isNull(), not isEmpty().
    QString openError;  // the file could not be read
    QString text;
    // Stays unset for other suffixes, an empty file or a job canceled after the read; the same
    // holds for the scan below.
    std::optional<ImageRemapCsv::Parsed> parsed;
    std::optional<ImageRemapSvg::Scan> scan;
};

// Nothing in the document changes until the last callback calls place(). The worker gets only the
// job, never the dialog.
void ImageRemapImportExport::importData(int action) {
    const QString path = choose(this, folder_, false, QStringLiteral("Import Image Remap data from .csv or .svg file"),
                                QStringLiteral("Image remap data (*.csv *.svg)"), QString());
    if (path.isEmpty()) return finish(QStringLiteral("Cancel"));
    // Both callbacks share ownership, so the job stays alive for a reading thread that outlasts
    // the wait or the dialog.
    auto job = std::make_shared<ImportJob>();
    job->path = path;
    job->action = action;
    job->selection = selection_;
    QPointer<ImageRemapImportExport> self = this;
    HUDProgressWindow::run(
        this, QStringLiteral("Importing %1").arg(QFileInfo(path).fileName()),
        [job](BackgroundWork& work) {
            // Only a plain file, and one of a size an import can hold: a
            // FIFO would hold this thread for good, a device or a gigabyte
            // would be read without end or whole.
            QString why;
            const std::optional<QByteArray> bytes = readBoundedRegularFile(job->path, kMaxImportBytes, &why);
            if (!bytes) {
                // An empty reason is replaced by the system's text for a missing file, since a
                // null one would look to place() like a successful read.
                job->openError = why.isEmpty() ? QString::fromLocal8Bit(std::strerror(ENOENT)) : why;
                return;
            }
            job->text = QString::fromUtf8(*bytes);
            // Reading counts as the first half of the progress, parsing as the second.
            work.setProgress(0.5);
            // Empty text is no error here: place() reports it, because the alert has to be shown
            // on the main thread.
            if (work.canceled() || job->text.isEmpty()) return;
            // Lower case lets "MAP.CSV" pass as csv; place() derives the suffix the same way, so
            // both take the same branch.
            const QString suffix = QFileInfo(job->path).suffix().toLower();
            if (suffix == u"csv") {
                job->parsed = ImageRemapCsv::parseText(job->text, job->action, job->selection);
            } else if (suffix == u"svg" && job->selection.type != 2 && !job->text.trimmed().isEmpty()) {
                // For a selected screen or blank text no scan is made, and
                // ImageRemapSvg::importText is then called with a null scan and gives the answer
                // itself.
                job->scan = ImageRemapSvg::scan(job->text);
            }
            work.setProgress(1.0);
        },
        [self, job](BackgroundWork::Outcome outcome, const QString& error) {
            // With the dialog gone the result is dropped and the document stays as it was.
            if (!self) return;
            if (outcome == BackgroundWork::Outcome::Canceled) return self->finish(QStringLiteral("Cancel"));
            // A failed job is reported by the same route as a file that could not be read.
            if (outcome == BackgroundWork::Outcome::Failed) job->openError = error;
            // Placing comes first, as finish() needs its status to choose between accepting and
            // rejecting.
            self->finish(self->place(*job));
        },
        // A share that stops answering holds the reading; Cancel then ends
        // the wait, not the thread.
        {}, BackgroundWork::Thread::Own);
}

// Turns a finished job into a status text, showing alerts on the way. The order matters: a read
// error comes before the empty-text test, since an unread file has empty text too.
QString ImageRemapImportExport::place(const ImportJob& job) {
    QString status = QStringLiteral("Attempting import\n");
    if (!job.openError.isNull()) return status + QStringLiteral(" Error:%1").arg(job.openError);
    const QString suffix = QFileInfo(job.path).suffix().toLower();
    if (job.text.isEmpty()) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning,
                              suffix == u"svg" ? QStringLiteral("Image Remap Import .svg Error")
                                               : QStringLiteral("Image Remap Import .csv Error"),
                              QStringLiteral("Cannot import \"%1\": the file is empty.").arg(QFileInfo(job.path).fileName()));
        // This status does not end in "Success!", so finish() rejects the dialog.
        return status;
    }
    if (suffix == u"csv") {
        // The rows parsed on the worker are lent by pointer for this call only; null stands for
        // none.
        const QString result = ImageRemapCsv::importText(job.text, job.path, job.action, document_, selection_,
                                                         job.parsed ? &*job.parsed : nullptr);
        // The end of the text is the only sign of success, so the importers' wording must keep it
        // there.
        if (!result.endsWith(QStringLiteral("Success!")))
            ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Import .csv Error"),
                                  result.trimmed());
        return result;
    }
    if (suffix == u"svg") {
        QString alert;
        const QString result = ImageRemapSvg::importText(job.text, job.path, job.action, document_, selection_, &alert,
                                                         job.scan ? &*job.scan : nullptr);
        // Shapes left out of an import that succeeded are notes, not an error.
        const bool imported = result.endsWith(QStringLiteral("Success!"));
        // The alert text and the outcome are independent: an import may succeed and still have
        // something to tell.
        if (!alert.isEmpty())
            ImageRemapAlert::show(this, imported ? ImageRemapAlert::Informational : ImageRemapAlert::Warning,
                                  imported ? QStringLiteral("Image Remap Import .svg")
                                           : QStringLiteral("Image Remap Import .svg Error"),
                                  alert);
        return result;
    }
    // Reached by a file with text whose suffix is neither csv nor svg, such as "map.txt".
    return QStringLiteral("Wrong file extension error");
}

// Text ending in "Success!" accepts the dialog; anything else, "Cancel" included, rejects it.
// Calling done() closes the dialog, so alerts over it must be shown before this.
void ImageRemapImportExport::finish(const QString& status) {
    status_ = status;
    done(status_.endsWith(QStringLiteral("Success!")) ? Accepted : Rejected);
}

// Every way out goes through finish(), except when the dialog is gone before the write ends.
void ImageRemapImportExport::exportData(int type) {
    if (!selection_.item) return finish(QStringLiteral("No config or screen selected, can't export"));
    if (type > 2) return finish(QStringLiteral("Incorrect exportType, can't export"));
    const bool svg = type == 2;
    // An SVG holds screens, so its proposed name is asked for as type 0, with only the extension
    // differing.
    const QString path = choose(this, folder_, true,
                                svg ? QStringLiteral("Export Image Remap data to .svg file")
                                    : QStringLiteral("Export Image Remap data to .csv file"),
                                svg ? QStringLiteral("SVG (*.svg)") : QStringLiteral("CSV (*.csv)"),
                                ImageRemapCsv::proposedName(*selection_.item, svg ? 0 : type,
                                                            svg ? QStringLiteral("svg") : QStringLiteral("csv")));
    if (path.isEmpty()) return finish(QStringLiteral("Cancel"));
    // The text of many screens takes a while to make: it is made on the
    // writing thread, from a copy of the item, as the server may change the
    // document here meanwhile.
    const PlistNode::Ptr item = selection_.item->deepCopy();
    QPointer<ImageRemapImportExport> self = this;
    ImageRemapDialogKit::write(
        this, QStringLiteral("Exporting %1").arg(QFileInfo(path).fileName()), path,
        [item, svg, type](const std::function<bool(double)>& progress) {
            // Uses only the copied item and two plain values, so it never touches the dialog or
            // the document. The text is written as UTF-8, which importData expects when reading it
            // back.
            return (svg ? ImageRemapSvg::exportText(*item, progress) : ImageRemapCsv::exportText(*item, type, progress))
                .toUtf8();
        },
        [self, svg, path](BackgroundWork::Outcome outcome, const QString& why) {
            if (!self) return;
            if (outcome == BackgroundWork::Outcome::Canceled) return self->finish(QStringLiteral("Cancel"));
            if (outcome == BackgroundWork::Outcome::Finished) return self->finish(QStringLiteral("Success!"));
            // Only a failed write is left here. The alert comes before finish(), while the dialog
            // is still open beneath it.
            ImageRemapAlert::show(self, ImageRemapAlert::Warning,
                                  svg ? QStringLiteral("Image Remap Export .svg Error")
                                      : QStringLiteral("Image Remap Export .csv Error"),
                                  QStringLiteral("Cannot write \"%1\": %2").arg(QFileInfo(path).fileName(), why));
            self->finish(svg ? QStringLiteral("Status:\nExport to file.\n\nerror writing to svg file!\n%1").arg(why)
                             : QStringLiteral("Attempting csv Export\n\nerror writing to csv file!\n%1").arg(why));
        },
        svg ? QStringLiteral("Image Remap Export .svg") : QStringLiteral("Image Remap Export .csv"));
}
