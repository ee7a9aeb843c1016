/*
 * Runs a window that imports and exports fixtures and destinations, with one path field serving
 * the four actions. refresh() derives the texts and enabled buttons from the radios, the path and
 * the last look at the file system, while lookAtFile() renews that look a moment after the path
 * last changed. Import stays disabled until the path in the field is the one that was looked at
 * and found to be a file. execute() reads or collects what it needs from the model first, hands
 * the long part to a progress window, and shows the outcome in the status text. Imports change the
 * model in the closing step, not in the background part.
 */
#include "pixelmap/tools/PmImportWindow.h"

#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "hud/windows/KeloPathLooks.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/tools/PmCsvExport.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmDialogKit.h"
#include "pixelmap/tools/PmToolsHost.h"
#include "platform/WorkPool.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

// Returned by reference to a function-local static, so whatever a caller assigns here replaces the
// file panel for later calls from any window of this class.
PmImportWindow::FileChooser& PmImportWindow::fileChooser() {
    static FileChooser chooser = [](QWidget* parent, const QString& title, const QString& proposed,
                                    bool save) {
        // Saving offers CSV alone, while opening also takes .plist and .pmap, which execute()
        // sends down a separate path.
        return KeloFilePanel::choose(
            parent,
            {.save = save,
             .title = title,
             .start = proposed,
             .filters = {save ? QStringLiteral("CSV files (*.csv *.CSV)")
                              : QStringLiteral("Import files (*.csv *.CSV *.plist *.pmap)")},
             .acceptLabel = save ? QStringLiteral("Export") : QStringLiteral("Import")});
    };
    return chooser;
}

// Builds the widgets and connects them last. The header texts, the status and the enabled buttons
// are not filled in here: showWindow() does that through refresh().
PmImportWindow::PmImportWindow(PmToolsHost& editor, QWidget* parent)
    : HUDThemeKeloWindow(parent), editor_(editor), csv_(std::make_unique<PmCsvExportImport>(editor.model())) {
    setWindowFlag(Qt::Tool);
    setObjectName("importWindow");
    setWindowTitle("Import/Export");
    auto* top = new QVBoxLayout(this);

    auto* actionBox = new QGroupBox(this);
    auto* actionRow = new QHBoxLayout(actionBox);
    const char* actionTitles[] = {"Import Fixtures", "Export Fixtures", "Import Destinations", "Export Destinations"};
    const char* actionNames[] = {"importFixtureRadio", "exportFixtureRadio", "importDestRadio", "exportDestRadio"};
    auto* actionGroup = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        actions_[i] = new QRadioButton(actionTitles[i], actionBox);
        actions_[i]->setObjectName(actionNames[i]);
        // The ids 0 to 3 are the values importing_ takes, and refresh() uses the same numbers as
        // indexes into actions_, so the order of the titles is fixed by the code that tests them.
        actionGroup->addButton(actions_[i], i);
        actionRow->addWidget(actions_[i]);
    }
    actions_[0]->setChecked(true);
    top->addWidget(actionBox);

    auto* options = new QHBoxLayout;
    auto* fixtureBox = new QGroupBox("Fixture import", this);
    auto* fixtureCol = new QVBoxLayout(fixtureBox);
    auto* fixtureGroup = new QButtonGroup(this);
    const char* fixtureTitles[] = {"Add", "Merge by address", "Merge by position"};
    for (int i = 0; i < 3; ++i) {
        fixtureOptions_[i] = new QRadioButton(fixtureTitles[i], fixtureBox);
        fixtureOptions_[i]->setObjectName(QStringLiteral("importFixtureOption%1").arg(i));
        // These ids start at 4 and the click handler takes 4 off again: "Merge by position" is i =
        // 2, gets id 6, and reaches csv_ as option 2.
        fixtureGroup->addButton(fixtureOptions_[i], i + 4);
        fixtureCol->addWidget(fixtureOptions_[i]);
    }
    // Checking a button from code emits no idClicked, so csv_ is not told here. The button checked
    // first has to match the option csv_ starts with.
    fixtureOptions_[0]->setChecked(true);
    auto* destBox = new QGroupBox("Destination import", this);
    auto* destCol = new QVBoxLayout(destBox);
    auto* destGroup = new QButtonGroup(this);
    const char* destTitles[] = {"Add", "Replace all"};
    for (int i = 0; i < 2; ++i) {
        destOptions_[i] = new QRadioButton(destTitles[i], destBox);
        destOptions_[i]->setObjectName(QStringLiteral("importDestOption%1").arg(i));
        // Ids 7 and 8, with 7 taken off in the click handler: "Replace all" is id 8 and reaches
        // csv_ as option 1.
        destGroup->addButton(destOptions_[i], i + 7);
        destCol->addWidget(destOptions_[i]);
    }
    destOptions_[0]->setChecked(true);
    options->addWidget(fixtureBox);
    options->addWidget(destBox);
    top->addLayout(options);

    auto* fileRow = new QHBoxLayout;
    chooseFile_ = new QComboBox(this);
    chooseFile_->setObjectName("importChooseFile");
    // Entry 0 doubles as the box's title, and onImport() returns to it after each choice. Both
    // entries open the file panel.
    chooseFile_->addItems({"Choose File...", "Other..."});
    file_ = new QLineEdit(this);
    file_->setObjectName("importFile");
    fileRow->addWidget(chooseFile_);
    fileRow->addWidget(file_, 1);
    top->addLayout(fileRow);

    auto* headers = new QGridLayout;
    auto header = [this, headers](const QString& title, const QString& name, int row) {
        auto* field = new QLineEdit(this);
        field->setObjectName(name);
        field->setReadOnly(true);
        field->setStyleSheet("QLineEdit { background: black; color: white; }");
        headers->addWidget(new QLabel(title, this), row, 0);
        headers->addWidget(field, row, 1);
        return field;
    };
    requiredHeader_ = header("Required:", "importRequiredHeader", 0);
    standardHeader_ = header("Standard:", "importStandardHeader", 1);
    overrideHeader_ = header("Overrides:", "importOverrideHeader", 2);
    destinationsHeader_ = header("Destinations:", "importDestinationsHeader", 3);
    top->addLayout(headers);

    status_ = new QLabel(this);
    status_->setObjectName("importStatus");
    // It quotes file names and what the files hold: never markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusScroll_ = new QScrollArea(this);
    statusScroll_->setWidget(status_);
    statusScroll_->setWidgetResizable(true);
    statusScroll_->setMinimumHeight(160);
    top->addWidget(statusScroll_, 1);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Close", this);
    cancel_->setObjectName("importCancel");
    execute_ = new QPushButton("Import", this);
    execute_->setObjectName("importExecute");
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(execute_);
    top->addLayout(buttons);
    resize(720, 520);

    // idClicked comes from user clicks and not from setChecked(). refresh() reads the radios again
    // itself, so importing_ is right even when a button was checked from code.
    QObject::connect(actionGroup, &QButtonGroup::idClicked, this, [this](int id) {
        importing_ = id;
        updateImportWindow();
    });
    QObject::connect(fixtureGroup, &QButtonGroup::idClicked, this, [this](int id) {
        csv_->setImportFixtureOptions(id - 4);
        updateImportWindow();
    });
    QObject::connect(destGroup, &QButtonGroup::idClicked, this, [this](int id) {
        csv_->setImportDestOptions(id - 7);
        updateImportWindow();
    });
    // activated also fires when the entry already showing is picked, which currentIndexChanged
    // would not do. Without that, "Choose File..." could not be chosen while it is the current
    // entry.
    QObject::connect(chooseFile_, &QComboBox::activated, this, [this] { onImport(chooseFile_); });
    // Typing waits for a pause before the path is looked at.
    lookSoon_ = new QTimer(this);
    // Single shot, and start() on a running timer begins the 250 ms anew, so a run of quick
    // keystrokes ends in one look at the finished path.
    lookSoon_->setSingleShot(true);
    lookSoon_->setInterval(250);
    QObject::connect(lookSoon_, &QTimer::timeout, this, [this] { lookAtFile(); });
    // textChanged also fires for setText() from code, so onImport() and execute() pass through a
    // full refresh when they put a new path in the field. Whatever status they want to keep must
    // be set after that.
    QObject::connect(file_, &QLineEdit::textChanged, this, [this] { updateImportWindow(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onImport(cancel_); });
    QObject::connect(execute_, &QPushButton::clicked, this, [this] { onImport(execute_); });
}

PmImportWindow::~PmImportWindow() = default;

// The refresh may start the look timer while the window is still hidden. That is fine: by the time
// it fires the window is shown, and lookAtFile() requires it to be visible.
void PmImportWindow::showWindow() {
    updateImportWindow();
    show();
    raise();
    activateWindow();
}

void PmImportWindow::updateImportWindow() {
    // The operator's refresh looks again at a path whose look was given up.
    givenUp_.clear();
    // givenUp_ has to be cleared before this call, since refresh() starts no look for a path that
    // equals it.
    refresh(true);
}

// Sets the window's texts and enabled states from the current state, replacing any status an
// action has shown. lookAgain is false when lookAtFile() calls, so that a look just finished does
// not ask for another.
void PmImportWindow::refresh(bool lookAgain) {
    requiredHeader_->setText(PmCsvExportImport::requiredImportHeader());
    standardHeader_->setText(PmCsvExportImport::standardImportHeader());
    overrideHeader_->setText(PmCsvExportImport::overrideImportHeader());
    destinationsHeader_->setText(PmCsvExportImport::destinationsHeader());
    // Read from the start: the first keys are the ones to see.
    for (QLineEdit* f : {requiredHeader_, standardHeader_, overrideHeader_, destinationsHeader_}) f->setCursorPosition(0);
    for (int i = 0; i < 4; ++i)
        if (actions_[i]->isChecked()) {
            // The checked radio decides. If none is checked, importing_ keeps its value.
            importing_ = i;
            break;
        }
    const QString path = file_->text();
    // The last look counts for exactly the path it was made for. After "/a/b.csv" was found,
    // typing one more letter makes this false at once and turns Import off until the new path has
    // been looked at. Relative and empty paths are never valid.
    const bool valid = path.startsWith(u'/') && path == lookedPath_ && lookedFile_;
    // A path already known as a file is looked at again too, so one deleted in the meantime is
    // noticed.
    if (lookAgain && path.startsWith(u'/') && path != givenUp_) lookSoon_->start();
    QString status = QStringLiteral("Status:\n");
    // The hints show as long as no file is known. With a valid path, or for exporting
    // destinations, the status is just its first line.
    if (!valid) {
        if (importing_ == 0)
            status += "To begin, select the context you want to add fixtures to,\nthen choose a .csv file to import "
                      "from.\nRequired and optional headers are shown above.\n";
        else if (importing_ == 1)
            status += "To begin, select the context you want to export fixtures from.\n";
        else if (importing_ == 2)
            status += "To begin, choose a .csv file to import destination information from.\nRequired headers are "
                      "shown above.\n";
        // Shown after a canceled look: lookAtFile() sets givenUp_ and calls refresh() directly,
        // whereas updateImportWindow() clears givenUp_ before it gets here.
        if ((importing_ == 0 || importing_ == 2) && !path.isEmpty() && path == givenUp_)
            status +=
                "The file was not checked: its look was canceled.\nShow this window again, or type "
                "the path "
                "again, to check it.\n";
    }
    for (QRadioButton* b : fixtureOptions_) b->setEnabled(importing_ == 0);
    for (QRadioButton* b : destOptions_) b->setEnabled(importing_ == 2);
    const bool exporting = importing_ == 1 || importing_ == 3;
    // An export needs no valid path beforehand, because execute() asks for the target itself.
    execute_->setEnabled(exporting || valid);
    execute_->setText(exporting ? "Export As..." : "Import");
    status_->setText(status);
    // Kept so that lookAtFile() can tell the text written here from one an action has put in the
    // label since.
    refreshStatus_ = status;
}

// Looks at the typed path and updates Import to match. A hidden window does no look; showWindow()
// starts the timer again.
void PmImportWindow::lookAtFile() {
    const QString path = file_->text();
    if (!path.startsWith(u'/') || path == givenUp_ || !isVisible()) return;
    // One look at a time, none under a modal window (a file panel looks
    // through the same file manager): it comes again afterwards.
    if (looking_ || QApplication::activeModalWidget()) {
        // Restarting the timer tries again every 250 ms until the other look or the modal window
        // is gone.
        lookSoon_->start();
        return;
    }
    // Must be set before look() and cleared on both ways out, canceled or not. Left set, it would
    // make the timer restart forever without another look.
    looking_ = true;
    QPointer<PmImportWindow> self = this;
    bool canceled = false;
    const std::optional<KeloPathLooks::Look> found =
        KeloPathLooks::shared().look(file_, path, &canceled);
    // The window may have been deleted before look() returned, so no member may be touched ahead
    // of this check.
    if (!self) return;
    looking_ = false;
    if (canceled) {
        // Said in the status: Import stays off until the path is looked at.
        givenUp_ = path;
        refresh(false);
        return;
    }
    // No result, a missing path and a folder all count as "not a file".
    const bool isFile = found && found->exists && !found->isDir;
    const bool changed = path != lookedPath_ || isFile != lookedFile_;
    // This is the path the look began with. If the field was edited meanwhile, refresh() finds the
    // two different and keeps Import off.
    lookedPath_ = path;
    lookedFile_ = isFile;
    // Same path, same answer: nothing shown depends on it, so the status is left alone.
    if (!changed) return;
    // An action's status shown since the last refresh stays.
    const QString shown = status_->text();
    const bool actionSaid = shown != refreshStatus_;
    refresh(false);
    // refresh() has just overwritten the label and refreshStatus_ with its own text. Putting the
    // action's text back leaves the two different, so a later look keeps it as well.
    if (actionSaid) status_->setText(shown);
}

QString PmImportWindow::statusText() const { return status_->text(); }

// Handles the Close and Import buttons and the file box, told apart by sender. The refresh comes
// first, so execute() works with the action that is checked now, and messages set afterwards are
// not wiped by it.
void PmImportWindow::onImport(QObject* sender) {
    updateImportWindow();
    if (sender == cancel_) {
        hide();
    } else if (sender == chooseFile_) {
        if (chooseFile_->currentIndex() <= 1) {
            const QString path = fileChooser()(this, "Import", file_->text(), false);
            if (!path.isEmpty()) {
                // The panel looked: a file is there.
                lookedPath_ = path;
                // Both values are set before setText(), which runs refresh() through textChanged
                // straight away. In this order Import is enabled at once, without waiting for a
                // look.
                lookedFile_ = true;
                file_->setText(path);
            }
        }
        chooseFile_->setCurrentIndex(0);
        // Needed besides the textChanged refresh: choosing the path already in the field changes
        // no text and emits no signal.
        updateImportWindow();
    } else if (sender == execute_) {
        execute();
    }
}

// Runs parse in the background under a progress window, then apply if it finished. parse must keep
// to data it owns or shares; apply is where the model may be changed and questions asked.
void PmImportWindow::importInBackground(const QString& title,
                                        std::function<bool(const PmCsvExportImport::Progress&)> parse,
                                        std::function<QString()> apply) {
    QPointer<PmImportWindow> self = this;
    status_->setText(QStringLiteral("Status:\nImporting %1\n").arg(QFileInfo(file_->text()).fileName()));
    HUDProgressWindow::run(
        editor_.pixelMapView(), title,
        [parse = std::move(parse)](BackgroundWork& work) {
            // The callback answers false once the user cancels, which is how parse learns to stop.
            // Its return value is not used here; the outcome decides what follows.
            parse([&work](double fraction) {
                work.setProgress(fraction);
                return !work.canceled();
            });
        },
        [self, apply = std::move(apply)](BackgroundWork::Outcome outcome, const QString& error) {
            // apply holds plain pointers to the window, so it must not run once the window is
            // gone. In that case nothing is imported.
            if (!self) return;
            QString status;
            if (outcome == BackgroundWork::Outcome::Finished) {
                // The model changes inside apply(), so the view is told afterwards.
                status = apply();
                self->editor_.pixelMapView()->selectionChanged();
            } else if (outcome == BackgroundWork::Outcome::Canceled) {
                status = QStringLiteral("Status:\nImport canceled. Nothing was imported.\n");
            } else {
                status = QStringLiteral("Status:\nCould not read file.\n%1\n").arg(error);
            }
            self->status_->setText(status);
            self->status_->adjustSize();
        });
}

// Carries out the checked action. Both imports and an accepted export return early and report from
// their closing callbacks; the last two lines serve an export that was refused.
void PmImportWindow::execute() {
    PixelMapModel& model = editor_.model();
    const QString path = file_->text();
    QString status;
    if (importing_ == 0) {
        // Button 1, "Translate X/Y", gives true and "Force to Zero" gives false. It opens a
        // dialog, so it is passed to the apply step and not to the parsing.
        const auto negativeChoice = [this](const QString& message, int, int) {
            return PmDialogKit::alert(this, QMessageBox::Warning, "Negative X/Y positions", message,
                                      {"Force to Zero", "Translate X/Y"}) == 1;
        };
        const int32_t maxGroups = PmGroupSpec::maxGroups(model.pixelMapFile().dict());
        // On failure the result is empty and status holds the reason to show.
        std::optional<QByteArray> data = csv_->readFixtureFile(path, status);
        if (!data) {
            status_->setText(status);
            return;
        }
        if (PmCsvExportImport::isPlistPath(path)) {
            // Inflating, parsing and building the fixtures are the long
            // part; an older file's flip question, the merges and the adding
            // wait for the main thread.
            struct Read {
                QByteArray data;
                QVariantList profiles;
                // Stays -1 when no context is selected, and the background part then skips
                // building fixtures.
                int32_t contextId = -1;
                std::optional<QVariantMap> dict;
                QString error;
                QStringList repairs;
                std::optional<PmPlistImport::Prebuilt> prebuilt;
                // Set just for the "Add" option; for the two merges it stays empty.
                std::optional<int> protocol;
                int32_t sortColumn = 0;
                PmListRoom::Sizes listSizes;
            };
            // Shared by the background part and the closing step. What is needed from the model is
            // copied in beforehand, so the background part does not have to ask the model while
            // the window stays in use.
            auto read = std::make_shared<Read>();
            read->data = std::move(*data);
            read->profiles = model.profileList();
            if (const PmContext* context = model.selectedContext()) {
                read->contextId = context->unique_id();
                read->listSizes = model.listSizes(*context, model.contextProtocol());
            }
            if (csv_->importFixtureOptions() == PmCsvExportImport::AddAll)
                read->protocol = model.contextProtocol();
            read->sortColumn = model.sortByColumn();
            importInBackground(
                QStringLiteral("Importing Fixtures"),
                [read](const PmCsvExportImport::Progress& progress) {
                    read->dict = PmCsvExportImport::readPlistFile(read->data, &read->error, &read->repairs);
                    // The raw bytes are dropped once the tree has been read, so they do not take
                    // up memory during the building that follows.
                    read->data = QByteArray();
                    if (!read->dict || read->contextId < 0 || !progress(0.4)) return true;
                    // Reading counts as the first 40 percent and building as the rest: half the
                    // fixtures built reports 0.4 + 0.6 * 0.5 = 0.7. If reading failed, no context
                    // is selected or the user canceled, this is not reached and prebuilt stays
                    // empty.
                    read->prebuilt = PmPlistImport::prebuild(
                        *read->dict, read->profiles, read->contextId,
                        [&progress](double fraction) { return progress(0.4 + 0.6 * fraction); },
                        read->protocol, read->sortColumn, read->listSizes);
                    return true;
                },
                [this, read] {
                    // Also called when reading failed, with an empty dict and the error, so that
                    // its status text can be shown. The prebuilt pointer points into *read, so the
                    // contents may be moved away only after this call has returned.
                    const QString status = csv_->importPlistDictionary(
                        read->dict, read->error,
                        [this](const QString& note) {
                            return PmDialogKit::alert(
                                this, QMessageBox::Critical, "Flip Old Pixel Map on Import?", note,
                                {"Flip Profiles & Fixtures (Recommended)", "Flip Fixtures", "Do Not Flip"});
                        },
                        read->prebuilt ? &*read->prebuilt : nullptr, read->repairs);
                    // The file's tree and what was not added are let go
                    // aside: freeing a large one here held the window.
                    WorkPool::run([gone = std::make_shared<Read>(std::move(
                                                              *read))]() mutable { gone.reset(); });
                    return status;
                });
            return;
        }
        // The job carries the file's data from the background parse to the apply step, and both
        // lambdas hold a share of it, so it outlives this function.
        const auto job = csv_->prepareFixtureImport(std::move(*data), maxGroups);
        importInBackground(
            QStringLiteral("Importing Fixtures"),
            [job](const PmCsvExportImport::Progress& progress) {
                return PmCsvExportImport::parseFixtureImport(*job, progress);
            },
            [this, job, negativeChoice] { return csv_->applyFixtureImport(*job, negativeChoice); });
        return;
    } else if (importing_ == 2) {
        std::optional<QByteArray> data = csv_->readDestinationFile(path, status);
        if (!data) {
            status_->setText(status);
            return;
        }
        // The same three steps as for fixtures: prepare here, parse in the background, apply at
        // the end. No question about negative positions is passed along.
        const auto job = csv_->prepareDestinationImport(std::move(*data));
        importInBackground(
            QStringLiteral("Importing Destinations"),
            [job](const PmCsvExportImport::Progress& progress) {
                return PmCsvExportImport::parseDestinationImport(*job, progress);
            },
            [this, job] { return csv_->applyDestinationImport(*job); });
        return;
    } else {
        // No context: nothing to export, and no panel to cancel.
        if (importing_ == 1 && !model.selectedContext()) {
            status_->setText("Status:\nNo context selected.\n");
            return;
        }
        const QString title = importing_ == 1 ? "Export fixtures in selected context to .csv file"
                                              : "Export destinations to .csv file";
        // The path in the field is offered as the starting point, and an empty answer means the
        // panel was canceled.
        const QString chosen = fileChooser()(this, title, path, true);
        if (chosen.isEmpty()) return;
        // This triggers a refresh that rewrites the status, so the "Exporting to" message has to
        // be set after it.
        file_->setText(chosen);
        // The job is collected from the model here, before any background work, and the text is
        // later made from the job alone.
        const std::shared_ptr<PmCsvExport::Job> job =
            importing_ == 1 ? PmCsvExport::fixtures(model) : PmCsvExport::destinations(model);
        if (job->refused) {
            // For a refused job, head holds the message for the user instead of the start of a
            // file.
            status = job->head;
        } else {
            status_->setText(QStringLiteral("Status:\nExporting to %1\n").arg(QFileInfo(chosen).fileName()));
            QPointer<PmImportWindow> self = this;
            // The callbacks can come after the window was deleted; the QPointer then turns the
            // message into nothing.
            const auto tell = [self](const QString& status) {
                if (!self) return;
                self->status_->setText(status);
                self->status_->adjustSize();
            };
            HUDProgressWindow::makeAndWrite(
                this, QStringLiteral("Exporting %1").arg(QFileInfo(chosen).fileName()), chosen,
                [job](const std::function<bool(double)>& progress) { return PmCsvExport::text(*job, progress); },
                [tell, job, chosen](BackgroundWork::Outcome outcome, const QString& error) {
                    tell(PmCsvExport::written(*job, chosen, outcome, error));
                },
                [tell, job] { tell(PmCsvExport::writtenAfterCancel(*job)); });
            return;
        }
    }
    status_->setText(status);
    status_->adjustSize();
}
