/*
 * Carries the operator's New, Open, Revert and Save commands to the single document held by the
 * model. Each command first settles its questions (editing allowed, unsaved edits, the name, a
 * clash) and only then touches the model. Opens come in two forms, one blocking and one that reads
 * here and builds on a worker; both end in documentAdopted, which refreshes the editor, the
 * remembered path and the session. Saves copy the model into the file's dictionary before writing
 * it, so that order has to be kept. openingMarks_ and opening_ together tell whether an open is
 * under way.
 */
#include "pixelmap/session/PmFileCommands.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/session/PmSessionHost.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmFileReveal.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

const QString kSaveModifiedTitle = QStringLiteral("Save Modified Pixel Map File");

void logInfo(const QString& text) { PmLogPanel::shared().log(kOmLogInfo, text); }

}  // namespace

// Hands out a reference to one function-local object, so assigning to it replaces the panel for
// every later question in this class.
std::function<QString(QWidget*, const PmFileCommands::Panel&)>& PmFileCommands::filePanel() {
    static std::function<QString(QWidget*, const Panel&)> panel = [](QWidget* parent, const Panel& p) {
        return KeloFilePanel::choose(
            parent, {.save = p.save,
                     .title = p.title,
                     .start = p.suggestedPath,
                     .filters = {p.save ? QStringLiteral("Pixel maps (*.pmap)")
                                        : QStringLiteral("Pixel maps (*.pmap *.plist *.PLIST)")},
                     .message = p.message});
    };
    return panel;
}

// The platform may name a documents folder that does not exist, so the answer is checked on disk
// before it is used.
QString PmFileCommands::defaultFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Pads to at least three digits: 7 gives "007.Untitled.pmap", while 1234 keeps its four digits and
// gives "1234.Untitled.pmap".
QString PmFileCommands::untitledName(int index) {
    return QStringLiteral("%1.Untitled.pmap").arg(index, 3, 10, QLatin1Char('0'));
}

// Stores the path together with the session's Kelo as it stands at the call. A command that ends
// the session has to do so before coming here, or the old Kelo is stored beside the new path.
void PmFileCommands::rememberPath(const QString& path) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kPixMapPatchFileKey, path);
    const QString kelo = editor_.sessionController().session().sessionKelo();
    defaults.setObject(kSessionKeloKey, kelo.isEmpty() ? QVariant() : QVariant(kelo));
    editor_.sessionController().showDocumentPath(path);
}

// --- New

void PmFileCommands::onNewPixelMap() {
    // Index 0 asks for a free number to be looked up. An empty path means no new document was
    // saved, and the session is then left alone.
    if (newPixelMapFileForDirectory(QString(), 0).isEmpty()) return;
    PmSessionController& controller = editor_.sessionController();
    // A session with a chosen Kelo is restarted for the new file; one that has only a candidate
    // just asks for the file content again.
    if (!controller.session().sessionKelo().isEmpty())
        controller.restartSession();
    else if (!controller.session().sessionKeloOrCandidate().isEmpty())
        controller.session().requestPmFileContent();
}

// Gives the names beside the open document, without dot files. The list is empty both when no
// document has a name and when the listing fails; only `canceled` tells that the operator gave up,
// so the caller has to look at it first.
QStringList PmFileCommands::namesForFreeIndex(bool* canceled) {
    *canceled = false;
    const QString open = editor_.model().pixelMapFile().fileName();
    if (open.isEmpty()) return {};
    // Listed by the file manager: the folder may lie on a server's share.
    const std::optional<QStringList> names = PixelMapFileAccess::shared().entries(QFileInfo(open).absolutePath(), canceled);
    QStringList files;
    for (const QString& name : names.value_or(QStringList()))
        if (!name.startsWith(QLatin1Char('.'))) files << name;
    return files;
}

// A negative index is refused, a positive one is used as it is (5 suggests "005.Untitled.pmap"),
// and 0 takes the session's free index, else one worked out from the folder's names, else
// kUntitledName.
QString PmFileCommands::newPixelMapFileForDirectory(const QString& folder, int index) {
    if (index < 0) return {};
    PmSessionController& controller = editor_.sessionController();
    if (!controller.isEditingAllowedDialog() || !preCloseFile()) return {};
    PixelMapModel& model = editor_.model();
    QString name;
    if (index > 0) {
        name = untitledName(index);
    } else if (const std::optional<int> free = controller.session().sessionFreeIndex()) {
        // The session's listing holds the file names; its pop-up titles
        // carry no index of their own.
        name = untitledName(*free);
    } else {
        bool canceled = false;
        const QStringList names = namesForFreeIndex(&canceled);
        if (canceled) return {};
        name = names.isEmpty() ? QString::fromLatin1(kUntitledName)
                               : untitledName(PmLiveSession::freeIndex(names));
    }
    const QString open = model.pixelMapFile().fileName();
    // The caller's folder wins, then the folder of the open document, then the default one.
    const QString dir = !folder.isEmpty() ? folder : open.isEmpty() ? defaultFolder() : QFileInfo(open).absolutePath();
    const QString path = filePanel()(editor_.editorWidget(), {true, QStringLiteral("Create New Pixel Map File"), QString(),
                                                QDir(dir).filePath(name)});
    if (path.isEmpty() || warnConflict(path)) return {};

    // The model is emptied only from here on, after the name is settled: a dismissed panel or a
    // refused clash has returned already.
    model.clearUndoBuffer();
    model.resetAllPmapData();
    model.pixelMapFile().close();
    // Context 0 is selected while the contexts are being replaced; context 1 is selected at the
    // end, and only when the default data brought any.
    editor_.selectContextNum(0, true);
    editor_.setFixtureMode(1);
    model.loadStockProfiles();
    model.pixelMapFile().setNeedsSave(false);
    const QString error = model.loadDefaultPixelMapData();
    if (!error.isEmpty()) model.invalidPixelMapFile(path, error);
    model.pixelMapFile().createNewFile(path);
    QString saveError;
    // Has to follow createNewFile, since it fills the dictionary of the file just created, which
    // is then written. If the write fails, the path is not remembered and the caller gets an empty
    // string.
    model.updatePixelMapData(model.pixelMapFile().dict());
    if (!model.pixelMapFile().saveAndWait(&saveError)) return {};
    editor_.reloadProfiles();
    rememberPath(path);
    logInfo(QStringLiteral("new file %1").arg(path));
    if (!model.contextList().empty()) editor_.selectContextNum(1, true);
    return path;
}

// --- Open and revert

void PmFileCommands::onOpenPixelMap() {
    // The unsaved edits are asked about before the panel, but discarding them does not close the
    // document yet: the operator may still dismiss the panel or the file may not load.
    if (isOpening() || !preCloseFileKeepingItOpen()) return;
    const QString open = editor_.model().pixelMapFile().fileName();
    const QString path = filePanel()(editor_.editorWidget(), {false, QStringLiteral("Open Pixel Map File"), QString(),
                                                open.isEmpty() ? defaultFolder() : QFileInfo(open).absolutePath()});
    if (path.isEmpty()) return;
    // The header names the session's file: another document ends the
    // session, once it is read, or is not opened at all.
    PmSessionController& session = editor_.sessionController();
    if (!session.askToEndSessionBeforeOpening(path)) return;
    // Opening the session's own file again keeps the session; any other path ends it.
    const bool endsSession = path != editor_.model().sessionPath();
    // The build ends later, when the editor may be gone. The session is captured by reference, so
    // it is touched only while this pointer still holds.
    QPointer<QWidget> alive = editor_.editorWidget();
    openPixelMapInBackground(path, [alive, &session, endsSession] {
        // Runs after the build succeeded and before the document is adopted, so a file that cannot
        // be read never costs the operator the session. Ending it here also means rememberPath
        // sees the session already ended.
        if (alive && endsSession) session.session().endSession();
        return true;
    });
}

// The blocking open: it returns once the document is adopted or refused. A cancel is silent, while
// a failure is reported before false is returned.
bool PmFileCommands::openPixelMap(const QString& path) {
    if (refusedWhileOpening(path)) return false;
    PixelMapModel& model = editor_.model();
    bool notFound = false, canceled = false;
    // The document is read and checked before anything of the open one
    // changes: a file that does not load leaves it as it was.
    const QString error = model.openPixelMap(path, &notFound, &canceled);
    if (canceled) return false;
    if (!error.isEmpty()) {
        reportOpenFailure(path, error, notFound);
        return false;
    }
    documentAdopted(path);
    return true;
}

bool PmFileCommands::isOpening() const {
    if (openingMarks_ > 0) return true;
    // Held weakly, so this class does not keep finished work alive; an expired pointer counts as
    // not opening.
    const std::shared_ptr<BackgroundWork> work = opening_.lock();
    return work && work->isRunning();
}

bool PmFileCommands::refusedWhileOpening(const QString& path) const {
    if (!isOpening()) return false;
    PmLogPanel::shared().log(kOmLogInfo,
                             QStringLiteral("Another pixel map file is still opening. %1 was not opened.").arg(path));
    return true;
}

void PmFileCommands::openPixelMapInBackground(const QString& path, std::function<bool()> beforeApply,
                                              std::function<void(bool opened)> done) {
    // The lambda's parameter type picks the other overload. OpenOutcome is a scoped enum with no
    // implicit conversion from bool, so this call cannot come back to itself. Failed and Canceled
    // both reach the caller as false.
    openPixelMapInBackground(path, std::move(beforeApply), [done = std::move(done)](OpenOutcome outcome) {
        if (done) done(outcome == OpenOutcome::Opened);
    });
}

void PmFileCommands::openPixelMapInBackground(const QString& path,
                                              std::function<bool()> beforeApply,
                                              std::function<void(OpenOutcome)> done) {
    // A second build would be applied over the first, whichever ended last.
    if (refusedWhileOpening(path)) {
        if (done) done(OpenOutcome::Canceled);
        return;
    }
    bool canceled = false;
    std::optional<QByteArray> data = readForOpening(path, &canceled);
    // readForOpening has already reported a failed read, so only the outcome is passed on here.
    if (!data) {
        if (done) done(canceled ? OpenOutcome::Canceled : OpenOutcome::Failed);
        return;
    }
    buildPixelMapInBackground(path, std::move(*data), std::move(beforeApply), std::move(done));
}

std::optional<QByteArray> PmFileCommands::readForOpening(const QString& path, bool* canceled) {
    bool notFound = false, gaveUp = false;
    QString error;
    std::optional<QByteArray> data;
    {
        // Reading may ask the operator (a volume to mount), so it stays on
        // this thread. It waits on the file manager with the events
        // running: a document handed over meanwhile must find this one
        // opening.
        const OpeningMark reading = markOpening();
        data = editor_.model().readPixelMap(path, &notFound, &gaveUp, &error);
    }
    // By now the reading mark has been released, as its block has ended. A caller that needs the
    // tab to count as opening up to the build holds a mark of its own.
    if (!data && !gaveUp) reportOpenFailure(path, error, notFound);
    if (canceled) *canceled = gaveUp;
    return data;
}

void PmFileCommands::buildPixelMapInBackground(const QString& path, QByteArray data,
                                               std::function<bool()> beforeApply,
                                               std::function<void(OpenOutcome)> done) {
    // A second build would be applied over the first, whichever ended last.
    if (const std::shared_ptr<BackgroundWork> work = opening_.lock(); work && work->isRunning()) {
        PmLogPanel::shared().log(kOmLogInfo,
                                 QStringLiteral("Another pixel map file is still opening. %1 was not opened.").arg(path));
        if (done) done(OpenOutcome::Canceled);
        return;
    }
    PixelMapModel& model = editor_.model();
    // Shared by the worker's function and the closing one: the worker fills `build`, the closing
    // function takes it over. It sits behind a shared_ptr because std::function needs copyable
    // captures and a unique_ptr is not copyable.
    struct Job {
        QByteArray data;
        std::unique_ptr<PmDocumentBuild> build;
    };
    auto job = std::make_shared<Job>();
    job->data = std::move(data);
    QPointer<QWidget> alive = editor_.editorWidget();
    // Read here so that the worker sorts with a plain copy and does not touch the model from its
    // own thread.
    const int32_t sortColumn = model.sortByColumn();
    opening_ = HUDProgressWindow::run(
        editor_.editorWidget(), QStringLiteral("Opening Pixel Map"),
        [job, sortColumn](BackgroundWork& work) {
            QString refusal;
            // The callback reports progress and answers false once the operator cancels, which
            // tells the build to stop.
            job->build = PmDocumentBuild::fromFileData(job->data, &refusal, [&work](double fraction) {
                work.setProgress(fraction);
                return !work.canceled();
            });
            // Lets go of the file's bytes before sorting, so the job does not hold them beside the
            // built document.
            job->data = QByteArray();
            if (job->build) job->build->sortLists(sortColumn);
            // Only a refusal that gives a reason marks the work as failed; that text comes back
            // below as `failure`.
            if (!job->build && !refusal.isEmpty()) work.fail(refusal);
        },
        [this, alive, path, job, beforeApply = std::move(beforeApply), done = std::move(done)](
            BackgroundWork::Outcome outcome, const QString& failure) {
            // With the editor's widget gone nothing is applied and `done` is not called either, so
            // no caller may count on it for cleaning up.
            if (!alive) return;
            const bool built = outcome == BackgroundWork::Outcome::Finished && job->build;
            // beforeApply is asked only when there is a document to apply. If it answers false
            // after a good build, `opened` and `failed` are both false and the outcome is
            // Canceled.
            const bool opened = built && (!beforeApply || beforeApply());
            const bool failed = outcome == BackgroundWork::Outcome::Failed ||
                                (outcome == BackgroundWork::Outcome::Finished && !job->build);
            if (opened) {
                // The model takes the contents first, then the build is freed, and only then are
                // the views and the session told.
                editor_.model().adoptDocument(path, *job->build);
                job->build.reset();
                documentAdopted(path);
            } else if (outcome == BackgroundWork::Outcome::Failed) {
                reportOpenFailure(path, failure, false);
            } else {
                PmLogPanel::shared().log(kOmLogInfo,
                                         QStringLiteral("Open canceled. %1 was not opened.").arg(path));
            }
            if (done) done(opened ? OpenOutcome::Opened : failed ? OpenOutcome::Failed : OpenOutcome::Canceled);
        });
}

// The same text goes to the log and to the editor, so both tell the operator one story.
void PmFileCommands::reportOpenFailure(const QString& path, const QString& error, bool notFound) {
    const QString text = notFound ? QStringLiteral("ERROR: The pixel map file %1 could not be found.").arg(path)
                                  : PixelMapModel::invalidPixelMapFileText(path, error);
    PmLogPanel::shared().log(kOmLogError, text);
    editor_.invalidPixelMapFileReported(text);
}

// The common end of both kinds of open, to be called only once the model holds the new document.
// The undo steps belong to the replaced document and are dropped first; a context is selected
// last, after the profiles are reloaded, and only if there is one.
void PmFileCommands::documentAdopted(const QString& path) {
    editor_.model().clearUndoBuffer();
    editor_.reloadProfiles();
    rememberPath(path);
    logInfo(QStringLiteral("opened file %1").arg(path));
    editor_.sessionController().documentOpened(path);
    if (!editor_.model().contextList().empty()) editor_.selectContextNum(1, true);
}

// Reverting is an open of the document's own path, so a file that no longer loads leaves the
// edited document in place. Nothing happens while the file manager is busy or when there is no
// path.
void PmFileCommands::onRevertToSaved() {
    const QString path = editor_.model().pixelMapFile().fileName();
    if (PmSessionServices::shared().isFileManagerBusy() || path.isEmpty()) return;
    openPixelMap(path);
}

// --- Save

void PmFileCommands::onSavePixelMap() { doPixelMapSave(kSaveModifiedTitle, nullptr, true); }

bool PmFileCommands::saveNewDocument(const QString& path) {
    PixelMapModel& model = editor_.model();
    OmPixelMapFile& file = model.pixelMapFile();
    // The state and the untitled entries are taken before createNewFile gives the file its new
    // name; afterwards it would no longer count as untitled.
    const bool wasUntitled = !file.isOpen();
    const bool neededSave = file.needsSave();
    const QVariantMap untitled = wasUntitled ? file.untitledDict() : QVariantMap();
    file.createNewFile(path);
    QVariantMap& dict = file.dict();
    // The carried entries go in first and the model's profiles and data after them, so the model
    // has the last word on a key both hold.
    for (auto it = untitled.cbegin(); it != untitled.cend(); ++it) dict.insert(it.key(), it.value());
    model.updateProfilesToDict(dict);
    model.updatePixelMapData(dict);
    if (file.saveAndWait()) return true;
    // Never written: the document keeps no name that holds nothing, and the
    // next save asks for one again.
    if (wasUntitled) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("Warning: %1 was not written; the document is still untitled.").arg(path));
        // Puts back the filled dictionary and the unsaved mark as it stood before the attempt, so
        // a failed write neither loses entries nor makes edits look saved.
        file.revertToUntitled(file.dict(), neededSave);
        editor_.sessionController().showDocumentPath(QString());
    }
    return false;
}

bool PmFileCommands::doPixelMapSave(const QString& title, bool* canceled, bool inBackground) {
    // Starts as given up, so each early return through done() reports a cancel without setting
    // anything.
    bool gaveUp = true;
    bool saved = false;
    auto done = [&] {
        if (canceled) *canceled = gaveUp;
        return saved;
    };
    if (!editor_.sessionController().isEditingAllowedDialog()) return done();
    PixelMapModel& model = editor_.model();
    OmPixelMapFile& file = model.pixelMapFile();
    QString path = file.fileName();
    // Only a document that already has a file can be written in the background; an untitled one
    // needs a name from the panel and is then written while the caller waits, whatever
    // `inBackground` says.
    if (file.isOpen()) {
        model.updateProfilesToDict(file.dict());
        model.updatePixelMapData(file.dict());
        if (inBackground) {
            // Said once the file is written, which may take minutes; a
            // failure is said when it comes.
            file.saveInBackground([path] { logInfo(QStringLiteral("saved file %1").arg(path)); });
            rememberPath(path);
            if (canceled) *canceled = false;
            return true;
        }
        saved = file.saveAndWait();
    } else {
        path = filePanel()(editor_.editorWidget(), {true, title, QString(), QDir(defaultFolder()).filePath(kUntitledName)});
        if (path.isEmpty() || warnConflict(path)) return done();
        saved = saveNewDocument(path);
    }
    // A failed write counts as given up too. askToSaveEdits relies on this to keep the document
    // open when saving did not work.
    gaveUp = !saved;
    rememberPath(path);
    if (saved) logInfo(QStringLiteral("saved file %1").arg(path));
    return done();
}

void PmFileCommands::onSavePixelMapAs() {
    const QString shown = editor_.model().pixelMapFile().fileName();
    // The shown name is suggested only when it is an absolute path; otherwise the panel starts at
    // the default folder with the untitled name.
    saveAsPath(shown.startsWith(QLatin1Char('/')) ? shown : QDir(defaultFolder()).filePath(kUntitledName));
}

bool PmFileCommands::saveAsPath(const QString& suggestion, bool* canceled) {
    // Set at the start so that each refusal below leaves it true; it is cleared only once a save
    // has started or succeeded.
    if (canceled) *canceled = true;
    if (!editor_.sessionController().isEditingAllowedDialog()) return false;
    const QString path = filePanel()(
        editor_.editorWidget(), {true, QStringLiteral("Save File As..."),
                   QStringLiteral("Note: For Kelo to use this file it MUST have a numeric prefix with a period "
                                  "as a separator.\ne.g. 001.filename.pmap"),
                   suggestion});
    if (path.isEmpty() || warnConflict(path)) return false;
    PixelMapModel& model = editor_.model();
    OmPixelMapFile& file = model.pixelMapFile();
    if (file.isOpen()) {
        model.updateProfilesToDict(file.dict());
        model.updatePixelMapData(file.dict());
        // Written on the writer thread as Save is: a large document held the
        // window for seconds. The copy is the document from now on; the
        // next launch and the session take it once it is written.
        file.saveAsInBackground(
            path,
            [this, path] {
                rememberPath(path);
                logInfo(QStringLiteral("saved file %1").arg(path));
                editor_.sessionController().restartSession();
            },
            [this, path] {
                // Asked when the failure arrives, to name the document that is still open then.
                const QString kept = editor_.model().pixelMapFile().fileName();
                PmLogPanel::shared().log(
                    kOmLogWarning, QStringLiteral("Warning: %1 was not written; the document is still %2.").arg(path, kept));
                editor_.sessionController().showDocumentPath(kept);
            });
        // The session hears of the new path at once, whereas the remembered path and the session
        // restart wait for the written callback above.
        editor_.sessionController().documentOpened(path);
        if (canceled) *canceled = false;
        return true;
    }
    const bool saved = saveNewDocument(path);
    if (saved) {
        rememberPath(path);
        logInfo(QStringLiteral("saved file %1").arg(path));
    }
    if (canceled) *canceled = !saved;
    // Comes after the file is written and its path remembered, so the restarted session finds
    // both.
    if (saved) editor_.sessionController().restartSession();
    return saved;
}

bool PmFileCommands::warnConflict(const QString& path) {
    QString problem;
    bool canceled = false;
    const QStringList clashes = PmSessionServices::shared().pmapConflicts(path, &problem, &canceled);
    // A listing given up at the overlay leaves the clash unknown: nothing
    // is written.
    if (canceled) return true;
    if (clashes.isEmpty()) return false;
    const int answer = editor_.sessionController().runAlert(
        QStringLiteral("Save Anyway?"), problem,
        {QStringLiteral("Save Anyway"), QStringLiteral("Cancel"), QStringLiteral("Show in File Manager...")});
    // Answers count the buttons from 1000 in list order: 1000 saves anyway, 1001 cancels, 1002
    // shows the clashing files. Showing them stops the save as well, so the operator has to start
    // it again.
    if (answer == 1000) return false;
    if (answer == 1002) PmFileReveal::revealAll(clashes);
    return true;
}

// --- Unsaved edits

bool PmFileCommands::preCloseFile(const QString& question) { return askToSaveEdits(question, true); }

bool PmFileCommands::preCloseFileKeepingItOpen() { return askToSaveEdits(QString(), false); }

// Returns true when the caller may go on: nothing was unsaved, the save succeeded, or the edits
// were discarded. `closeOnDiscard` decides whether discarding also closes the file or leaves that
// to the open that follows.
bool PmFileCommands::askToSaveEdits(const QString& question, bool closeOnDiscard) {
    PixelMapModel& model = editor_.model();
    // A save still being written decides whether anything is left unsaved.
    {
        const MainThread::OperatorWork saving;
        model.pixelMapFile().finishBackgroundSaves();
    }
    if (!model.pixelMapFile().needsSave()) return true;
    const QString text = question.isEmpty() ? QStringLiteral("Save Pixel Map File before closing?") : question;
    // The quit buttons are chosen by finding "quit" in the question, as in "before quitting?".
    // Rewording that question without the word would bring back the plain Save and Discard
    // buttons.
    const bool quitting = text.contains(QStringLiteral("quit"));
    const int answer = editor_.sessionController().runAlert(
        QStringLiteral("Save Pixel Map?"), text,
        quitting ? QStringList{QStringLiteral("Save & Quit"), QStringLiteral("Discard Edits & Quit"),
                               QStringLiteral("Cancel")}
                 : QStringList{QStringLiteral("Save"), QStringLiteral("Discard Edits"), QStringLiteral("Cancel")},
        false);
    if (answer == 1000) {
        bool canceled = true;
        const MainThread::OperatorWork saving;
        // Saved without `inBackground`, so the result is known before the caller closes the
        // document or quits.
        doPixelMapSave(kSaveModifiedTitle, &canceled);
        // A busy file system refuses the save with a line in the log alone:
        // the operator who chose to save is told, rather than the program
        // staying open without a word.
        if (canceled && editor_.sessionController().isFileManagerBusy())
            editor_.sessionController().runAlert(
                QStringLiteral("Pixel Map Not Saved"),
                QStringLiteral("The file system is still busy: %1 was not saved, and Verozo stays open. "
                               "Save again in a moment.")
                    .arg(model.pixelMapFile().fileName()),
                {QStringLiteral("OK")});
        return !canceled;
    }
    if (answer == 1001) {
        if (closeOnDiscard) model.pixelMapFile().close();
        return true;
    }
    // Any other answer, Cancel included, stops the caller.
    return false;
}

bool PmFileCommands::applicationShouldTerminate() {
    return preCloseFile(QStringLiteral("Save Pixel Map File before quitting?"));
}
