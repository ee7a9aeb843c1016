/*
 * Runs a live editing session between the open pixel map and a Kelo server, pairing the two by the
 * number a .pmap file name starts with and the server's "pixmap_file_index" preference. A begin
 * runs from beginSessionOrMount through the repeating continueBeginSessionOrMount to
 * continueBeginSessionStep3, which either goes on to finallyBeginSession or shows the begin sheet.
 * Delayed steps carry the generation_ they were started under and do nothing once it has moved on,
 * so endSession and newer begins cancel them by counting it up. sessionKelo_ is set while a
 * session runs, while sessionKeloCandidate_ names the server considered before that. Server
 * listings arrive in freshDatabaseFolder, which ends the session and begins anew when the server
 * has moved to another file.
 */
#include "pixelmap/session/PmLiveSession.h"

#include "pixelmap/model/PixelMapFileAccess.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The same key is used to ask for the preference, to set it and to look it up in the server's
// prefs dictionary, so the three uses must stay alike.
const QString kPixmapFileIndex = QStringLiteral("pixmap_file_index");
const QString kSessionKeloDefault = QStringLiteral("sessionKelo");
// Written by setDesiredFileMode and read back by the constructor, so the operator's choice
// outlives the program run.
const QString kDesiredFileModeDefault = QStringLiteral("desiredFileMode");

void logPanel(const QString& text, OmLogLevel level = kOmLogWarning) {
    PmLogPanel::shared().log(level, text);
}

}  // namespace

// The delay is cut to whole milliseconds, so 2.0 becomes 2000. The timer hangs on the application
// object and not on the session; the blocks posted here capture the session, which therefore has
// to outlive them.
void PmLiveSessionDelegate::performAfter(double seconds, std::function<void()> block) {
    QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), std::move(block));
}

// Without a delegate the built-in defaultDelegate_ stands in, so the methods below use delegate_
// unchecked. The link may be null: keloObject then finds no server.
PmLiveSession::PmLiveSession(PixelMapModel& model, KlE_Control_Status* link,
                             PmLiveSessionDelegate* delegate)
    : model_(model), link_(link), delegate_(delegate ? delegate : &defaultDelegate_) {
    bool ok = false;
    const int mode = UserDefaults::standard().object(kDesiredFileModeDefault).toInt(&ok);
    // A stored value that is missing, not a number or out of range is ignored, and
    // desiredFileMode_ keeps the value it was initialised with.
    if (ok && mode >= Offline && mode <= TestOnly) desiredFileMode_ = mode;
    model_.setDesiredFileMode(desiredFileMode_);
}

// --- Pure rules

std::optional<int> PmLiveSession::fileIndex(const QString& fileName) {
    // Stopping at nine digits keeps the number within an int, since 999999999 still fits.
    // "012.MyShow.pmap" gives 12, and "MyShow.pmap" gives no index, which is not the same as index
    // 0.
    qsizetype digits = 0;
    while (digits < fileName.size() && digits < 9 && fileName[digits].isDigit()) ++digits;
    if (digits == 0) return std::nullopt;
    return fileName.left(digits).toInt();
}

// Compares numbers and not text, so "7.a.pmap" and "007.b.pmap" both match index 7. The suffix
// test is case-sensitive, and the names come back just as they were passed in, with any folder
// part.
QStringList PmLiveSession::matchingFiles(const QStringList& names, int index) {
    QStringList out;
    for (const QString& name : names) {
        const QString leaf = QFileInfo(name).fileName();
        if (!leaf.endsWith(QStringLiteral(".pmap"))) continue;
        if (fileIndex(leaf) == index) out << name;
    }
    return out;
}

// Gives the lowest number not in use: with indices 0, 1 and 3 taken it returns 2, and for an empty
// list 0. Files of other kinds that start with a number count as taken too, since the suffix is
// not looked at.
int PmLiveSession::freeIndex(const QStringList& names) {
    QList<int> taken;
    for (const QString& name : names)
        if (const std::optional<int> index = fileIndex(QFileInfo(name).fileName())) taken << *index;
    int k = 0;
    while (taken.contains(k)) ++k;
    return k;
}

// The version is packed as major from bit 24 up, two four-bit parts below it and a 16-bit
// revision. 0x03211000 reads as 3.2.1 r4096 and gives the warning. A zero version, a revision
// above 5309, a major part above 3 or a second part above 8 gives an empty text, which callers
// take as nothing to say.
QString PmLiveSession::versionWarning(uint32_t v, const QString& displayName) {
    if (v == 0 || (v & 0xFFFF) > 5309 || v > 0x3FFFFFF || ((v >> 20) & 0xF) > 8) return {};
    return QStringLiteral("Warning: Kelo '%1' version %2.%3.%4 r%5 is too old.")
        .arg(displayName)
        .arg(v >> 24)
        .arg((v >> 20) & 0xF)
        .arg((v >> 16) & 0xF)
        .arg(v & 0xFFFF);
}

// Undoes the titles that freshDatabaseFolder builds: "'Main' using 012.Show.pmap" gives
// "012.Show.pmap". The result is thus a whole file name, which is what switchToFile takes as its
// indexText. A title without the marker gives an empty text.
QString PmLiveSession::indexTextFromTitle(const QString& title) {
    static const QString kUsing = QStringLiteral("' using ");
    const qsizetype at = title.indexOf(kUsing);
    if (at < 0) return {};
    return title.mid(at + kUsing.size());
}

QString PmLiveSession::modeTitle(int mode) {
    switch (mode) {
        case LiveEditing:
            return QStringLiteral("Live Editing");
        case TestOnly:
            return QStringLiteral("Test Only");
        default:
            return QStringLiteral("Offline");
    }
}

// --- State

KeloObject* PmLiveSession::keloObject(const QString& name) const {
    // A non-null result also proves that link_ is set, and callers rely on that when they use
    // link_ right after finding a server.
    return name.isEmpty() || !link_ ? nullptr : link_->keloObjectForName(name);
}

// The running session's server goes before the one merely being considered; the result is empty
// when there is neither.
QString PmLiveSession::sessionKeloOrCandidate() const {
    return sessionKelo_.isEmpty() ? sessionKeloCandidate_ : sessionKelo_;
}

// No value means "not known yet": pmFileNames_ is filled by the first listing after a session
// begins and emptied by endSession. Answering 0 in that time could offer an index that is already
// taken.
std::optional<int> PmLiveSession::sessionFreeIndex() const {
    if (sessionKelo_.isEmpty() || pmFileNames_.isEmpty()) return std::nullopt;
    return freeIndex(pmFileNames_);
}

int PmLiveSession::pmFileMode() const { return model_.pmFileMode(); }

// The choice is stored even with no session, to be applied by finallyBeginSession. In a running
// session the change to Test Only goes through checkFileForTestOnly, because unsaved changes have
// to be dealt with first; Live Editing needs no such question.
void PmLiveSession::setDesiredFileMode(int mode) {
    if (mode < LiveEditing || mode > TestOnly) return;
    desiredFileMode_ = mode;
    model_.setDesiredFileMode(mode);
    UserDefaults::standard().setObject(kDesiredFileModeDefault, qint64(mode));
    if (sessionKelo_.isEmpty()) return;
    if (mode == TestOnly)
        enterDesiredFileMode();
    else
        setPmFileMode(mode);
}

// More than a getter: when the server is known but its preferences are not there, it asks for
// them, logs a warning and ends the session. Code that just wants to look should use prefIndex. -1
// stands for no server, no preferences or no usable number.
int PmLiveSession::pixmap_file_index() {
    const QString name = sessionKeloOrCandidate();
    KeloObject* kelo = keloObject(name);
    if (!kelo) return -1;
    if (!kelo->hasPrefsDict()) {
        link_->getPrefValue(kPixmapFileIndex, kelo);
        logPanel(QStringLiteral("Warning: 'PixMap File Index' setting unavailable for Kelo '%1'")
                     .arg(delegate_->displayName(name)));
        endSession();
        return -1;
    }
    return prefIndex(kelo);
}

// Reads just what has already arrived from the server and has no side effects. The number lies
// under "_value" inside the preference's own entry; a missing entry fails the conversion and gives
// -1. Callers treat a result below zero as unknown.
int PmLiveSession::prefIndex(KeloObject* kelo) {
    if (!kelo || !kelo->hasPrefsDict()) return -1;
    bool ok = false;
    const int index =
        kelo->prefsDict().value(kPixmapFileIndex).toMap().value(QStringLiteral("_value")).toInt(&ok);
    return ok ? index : -1;
}

// Dropped silently without a session, so sessionKelo_ must be set before a command can go out this
// way.
void PmLiveSession::send(int command) {
    if (!sessionKelo_.isEmpty() && link_) link_->sendKeloRemoteCommand(command, sessionKelo_);
}

// The model takes the mode before the delegate is told, so a display that redraws at once reads
// the new one. The server is told last, and not at all for Offline, which is how endSession uses
// this.
void PmLiveSession::setPmFileMode(int mode) {
    model_.setPmFileMode(mode);
    delegate_->sessionChanged();
    if (mode != Offline) send(kCmdLiveEdit);
}

// Returns true when Test Only may be entered. Background saves are finished first, because
// needsSave is not settled while one is still running. An answer other than 1000 keeps the
// document and its changes and returns false.
bool PmLiveSession::checkFileForTestOnly() {
    OmPixelMapFile& file = model_.pixelMapFile();
    file.finishBackgroundSaves();
    if (desiredFileMode_ != TestOnly || !file.needsSave()) return true;
    const int answer = delegate_->alert(
        QStringLiteral("Test Only"),
        QStringLiteral("Your session type is 'Test Only', but there are unsaved changes!\n\nFile:\n%1")
            .arg(file.fileName()),
        {QStringLiteral("Revert to Saved"), QStringLiteral("Cancel")});
    if (answer != 1000) return false;
    switchWaitCounter_ = 0;
    // Read before the document closes, since it is needed to open the saved state again. An
    // untitled document has no path and is just closed.
    const QString path = file.fileName();
    delegate_->closeDocument();
    if (!path.isEmpty()) delegate_->openPixelMap(path);
    return true;
}

void PmLiveSession::enterDesiredFileMode() {
    if (checkFileForTestOnly()) setPmFileMode(desiredFileMode_);
}

// Goes by the desired mode and not by the mode the file is in, so editing is refused in Test Only
// even with no session running. Each refusal also writes a line to the log panel.
bool PmLiveSession::isEditingAllowed() {
    if (desiredFileMode_ != TestOnly) return true;
    logPanel(QStringLiteral("Warning: Editing & Saving is disabled in 'Test Only' mode"));
    return false;
}

// --- Beginning

void PmLiveSession::beginSessionOrMount(int tag) {
    // A deferred open comes from the launch, while the servers are still
    // being found: it waits once, then selects its own server.
    if (deferredState_ == 1) {
        // deferOpen sets state 1; state 2 means the two-second wait has been started. Another
        // begin within that time finds 2, selects the deferred server itself and, once it counts
        // generation_ up further down, cancels this waiting one.
        deferredState_ = 2;
        const uint64_t generation = ++generation_;
        delegate_->performAfter(2.0, [this, tag, generation] {
            if (generation == generation_) beginSessionOrMount(tag);
        });
        return;
    }
    if (deferredState_ == 2) {
        if (deferredKelo_ != delegate_->selectedServerName()) delegate_->selectServer(deferredKelo_);
        deferredKelo_.clear();
        deferredState_ = 0;
    }
    // A begin started by the operator forgets the server of an earlier switch. Otherwise
    // beginStopped could later report a switch that this begin has nothing to do with.
    if (tag != AfterSwitch) {
        switchKelo_.clear();
        switchedTo_.clear();
    }
    const QString name = beginServer(tag);
    // Kept for fileManagerWaitGivenUp, which is called from outside the begin's own steps and has
    // no other way to know which begin it is stopping.
    beginTag_ = tag;
    beginKelo_ = name;
    beginWaitingFor_.clear();
    if (name.isEmpty()) {
        logPanel(QStringLiteral("Warning: No Kelo Selected"));
        return;
    }
    // Asked for ahead of the first delayed step, so that the preferences and the listing have time
    // to arrive before continueBeginSessionOrMount looks for them.
    requestPmFileContent();
    KeloObject* kelo = keloObject(name);
    if (!kelo || !kelo->hasPrefsDict() || !delegate_->hasContentDatabase(kelo)) {
        delegate_->setPixelMapWantsSession(true);
        delegate_->showStatusText(QStringLiteral("Waiting for database..."));
    }
    databaseWaitCounter_ = 0;
    loading_ = true;
    delegate_->showStatusText(QStringLiteral("Loading"));
    // Counting up drops a begin or switch step still on the timer, so two chains of steps never
    // run side by side.
    const uint64_t generation = ++generation_;
    delegate_->performAfter(kRetryDelay, [this, tag, generation] {
        if (generation == generation_) continueBeginSessionOrMount(tag);
    });
}

// Just notes the request. The next beginSessionOrMount waits and selects the server; the path
// stays in deferredPath_ until a Mount step has found its server ready.
void PmLiveSession::deferOpen(const QString& path, const QString& kelo) {
    deferredState_ = 1;
    deferredPath_ = path;
    deferredKelo_ = kelo;
}

// Called afresh at each step. An ordinary begin therefore follows the operator to another server
// selected during the wait, while a begin after a switch stays on the server that was switched.
QString PmLiveSession::beginServer(int tag) {
    return tag == AfterSwitch && !switchKelo_.isEmpty() ? switchKelo_ : delegate_->selectedServerName();
}

void PmLiveSession::beginAfterSwitch(const QString& kelo, const QString& file) {
    // Another server the operator looks at meanwhile must not take the
    // session over: its own file would be edited live.
    if (delegate_->selectedServerName() != kelo) delegate_->selectServer(kelo);
    switchKelo_ = kelo;
    switchedTo_ = file;
    beginSessionOrMount(AfterSwitch);
}

// Ends a begin that led to no session. It does not touch generation_, so a caller with a step
// still on the timer has to count it up first, as fileManagerWaitGivenUp does. The switch names
// are cleared once reported, so the notice about the document left offline comes a single time.
void PmLiveSession::beginStopped(int tag, const QString& why) {
    loading_ = false;
    beginWaitingFor_.clear();
    if (!why.isEmpty()) logPanel(why);
    if (tag == AfterSwitch && !switchKelo_.isEmpty()) {
        const QString open = model_.pixelMapFile().fileName();
        logPanel(QStringLiteral("Warning: No session began on '%1' after it switched to file %2; %3 stays open, "
                                "offline.")
                     .arg(delegate_->displayName(switchKelo_), switchedTo_,
                          open.isEmpty() ? QStringLiteral("the untitled document") : open));
        switchKelo_.clear();
        switchedTo_.clear();
    }
    delegate_->sessionChanged();
}

// Both values go into one arg call, so a "%2" that happens to stand in a server's name is not
// replaced by the pending work's text.
QString PmLiveSession::beginGivenUp(int tag, const QString& kelo, const QString& pending) {
    return (tag == Mount ? QStringLiteral("Warning: Mount '%1' Volume given up while %2 was pending.")
                         : QStringLiteral("Warning: Begin on '%1' given up while %2 was pending."))
        .arg(delegate_->displayName(kelo), pending);
}

// An empty beginWaitingFor_ means no begin is held up by its own server's work, and then there is
// nothing to stop.
void PmLiveSession::fileManagerWaitGivenUp() {
    if (beginWaitingFor_.isEmpty()) return;
    // The begin's next step does not come.
    ++generation_;
    beginStopped(beginTag_, beginGivenUp(beginTag_, beginKelo_, beginWaitingFor_));
}

// Waits just when the open document lies in this folder. Saves going elsewhere cannot change what
// the begin will find there, so they are left to run.
void PmLiveSession::finishSavesInto(const QString& folder) {
    OmPixelMapFile& file = model_.pixelMapFile();
    const QString path = file.fileName();
    if (sameFolderOrInside(path, folder)) file.finishBackgroundSaves();
}

// The step comes back on the timer until the server's preferences and content database are there
// and its own folder work is done. After that a Mount ends with opening the deferred document,
// while the other tags go on to continueBeginSessionStep3. A return that puts no new step on the
// timer has to leave loading_ false, or the switch and follow logic would stay held back.
void PmLiveSession::continueBeginSessionOrMount(int tag) {
    const QString name = beginServer(tag);
    if (name.isEmpty()) {
        beginStopped(tag, QStringLiteral("Warning: No Kelo Selected"));
        return;
    }
    KeloObject* kelo = keloObject(name);
    if (!kelo || !kelo->hasPrefsDict() || !delegate_->hasContentDatabase(kelo)) {
        // The counter is raised before the test, so kDatabaseRetries is the total number of failed
        // looks. With a limit of 3, the first and second failure each put one more look on the
        // timer and the third ends the begin.
        if (++databaseWaitCounter_ >= kDatabaseRetries) {
            logPanel(QStringLiteral("Warning: Timed out retrieving database for Kelo '%1'.\n\nCheck "
                                    "network connections,\nverify KeloDaemon.app is running on the "
                                    "Kelo machine.")
                         .arg(delegate_->displayName(name)));
            endSession();
            databaseWaitCounter_ = 0;
            beginStopped(tag);
            return;
        }
        // The retry belongs to the same begin, so it takes the current generation_ and does not
        // count it up. A newer begin or endSession in the meantime makes it do nothing.
        const uint64_t generation = generation_;
        delegate_->performAfter(kRetryDelay, [this, tag, generation] {
            if (generation == generation_) continueBeginSessionOrMount(tag);
        });
        return;
    }
    // Only the server's own work holds the begin up, for as long as it
    // runs: a look at its folder waited for below this step (the begin's
    // own listing among them), which ends by itself or at its overlay's
    // Cancel; a write queued into its folder, waited for here under the
    // write's overlay. Work on another server's folder neither holds it up
    // nor refuses it; but a look at it waited for below this step would be
    // cut short by the begin's own looks, so the step comes again once that
    // look has ended, and that look given up does not stop the begin.
    QString pending;
    const PmLiveSessionDelegate::FolderWork own = delegate_->fileManagerWorkWith(name, &pending);
    if (own == PmLiveSessionDelegate::FolderWork::Waited ||
        delegate_->fileManagerWouldCutALookShort()) {
        beginWaitingFor_ = own == PmLiveSessionDelegate::FolderWork::Waited ? pending : QString();
        const uint64_t generation = generation_;
        delegate_->performAfter(kRetryDelay, [this, tag, generation] {
            if (generation == generation_) continueBeginSessionOrMount(tag);
        });
        return;
    }
    if (own == PmLiveSessionDelegate::FolderWork::Queued) {
        // Set ahead of the call below, which waits. If the operator gives up meanwhile,
        // fileManagerWaitGivenUp reports it and clears this text; text still there afterwards
        // means the write failed without a word having been said.
        beginWaitingFor_ = pending;
        if (!delegate_->finishFileManagerWritesInto(name)) {
            // Given up at the write's overlay (said then), or failed.
            if (!beginWaitingFor_.isEmpty())
                beginStopped(tag,
                             QStringLiteral("Warning: Begin on '%1' stopped: %2 did not finish.")
                                 .arg(delegate_->displayName(name), beginWaitingFor_));
            else
                beginStopped(tag);
            return;
        }
    }
    beginWaitingFor_.clear();
    // From here the step ends without trying again.
    loading_ = false;
    bool canceled = false;
    // A search given up by the operator is kept apart from one that found nothing. The first stops
    // the begin at once; the second is logged, and a Mount still goes on without a folder.
    const QString folder = delegate_->pixelMappingFolder(kelo, &canceled);
    if (canceled) {
        beginStopped(tag, beginGivenUp(tag, name, QStringLiteral("the search for its PixelMapping folder")));
        return;
    }
    if (folder.isEmpty())
        logPanel(QStringLiteral("Warning: Could not find PixelMapping folder for '%1'")
                     .arg(delegate_->displayName(name)));
    if (tag == Mount) {
        delegate_->sessionChanged();
        // The path is taken out of deferredPath_ as it is used, so a later mount does not open the
        // same document again.
        if (!deferredPath_.isEmpty()) {
            const QString path = std::exchange(deferredPath_, QString());
            // A document opened since then is the operator's newer choice.
            if (UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty()) delegate_->openPixelMap(path);
        }
        return;
    }
    const QString tooOld = versionWarning(uint32_t(kelo->keloVersion()), delegate_->displayName(name));
    if (!tooOld.isEmpty())
        delegate_->alert(QStringLiteral("Kelo version"), tooOld, {QStringLiteral("OK"), QStringLiteral("Cancel")});
    // endSession goes first because it counts generation_ up. warnPixelMappingFolder may put a new
    // try on the timer, and one started under the old count would be dropped.
    if (folder.isEmpty()) {
        endSession();
        beginStopped(tag);
        warnPixelMappingFolder(tag, name);
        return;
    }
    // Whether anything is unsaved is known once the saves in flight landed.
    finishSavesInto(folder);
    // With no file open and nothing unsaved there is no work to protect, which counts the same as
    // a discarded document and lets a Begin open the server's file at once. An untitled map with
    // changes is not open either, but needsSave keeps it from being passed over.
    currentFileDiscarded_ = !model_.pixelMapFile().isOpen() && !model_.pixelMapFile().needsSave();
    sessionKeloCandidate_ = name;
    // False from the step has two meanings, a session begun at once or a begin that failed.
    // sessionKelo_ tells them apart, and just the failure is to be cleaned up.
    if (!continueBeginSessionStep3(name, folder, tag) && sessionKelo_.isEmpty()) beginStopped(tag);
}

namespace {

// Pads to three digits as the file names do: 7 becomes "007", while 1234 stays "1234".
QString indexText(int index) { return QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')); }

// Two empty paths do not count as the same file, so untitled documents never match. Symbolic links
// are not resolved: one file reached by two routes compares as two.
bool sameFile(const QString& a, const QString& b) {
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

// The slash added to the folder keeps neighbours apart: "/V/Kelo/PixelMapping2/a.pmap" is not
// inside "/V/Kelo/PixelMapping". The path of the folder itself gives false, while files at any
// depth below it give true.
bool PmLiveSession::sameFolderOrInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString inside = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(inside);
}

// True when the map file was created after the server's media report was last written. For
// "/Vol/Kelo/PixelMapping/a.pmap" the marker is found at 4, and the first 9 characters give
// "/Vol/Kelo" as the report's folder. A path without "/Kelo/", or either file missing, gives
// false, so no rescan is suggested on a guess.
bool PmLiveSession::needsRescan(const QString& path) {
    // Both files lie on the server's share: the file manager looks.
    PixelMapFileAccess& files = PixelMapFileAccess::shared();
    const qsizetype at = path.lastIndexOf(QStringLiteral("/Kelo/"));
    if (at < 0) return false;
    const std::optional<PixelMapFileAccess::FileInfo> file = files.info(path);
    if (!file || !file->exists) return false;
    const std::optional<PixelMapFileAccess::FileInfo> report =
        files.info(path.left(at + 5) + QStringLiteral("/Media_Report.txt"));
    if (!report || !report->exists) return false;
    return file->created > report->modified;
}

// Returns false just when the Kelo folder is there, which tells the caller that its PixelMapping
// folder is what is missing and that the other warning applies. True means the operator has been
// told or gave the look up himself.
bool PmLiveSession::warnKeloFolder(const QString& path, const QString& kelo) {
    // Climbs from the path to the nearest parent ending in "/Kelo". The climb counts on an
    // absolute path, whose parents end at "/".
    QString walk = QDir::cleanPath(path);
    while (!walk.isEmpty() && walk != QStringLiteral("/") && !walk.endsWith(QStringLiteral("/Kelo")))
        walk = QFileInfo(walk).path();
    if (walk.endsWith(QStringLiteral("/Kelo"))) {
        // On the server's share: asked of the file manager. A look given up
        // at its overlay says nothing more.
        bool isDir = false, canceled = false;
        if (PixelMapFileAccess::shared().exists(walk, &isDir, &canceled) && isDir) return false;
        if (canceled) return true;
        delegate_->alert(QStringLiteral("Kelo Folder not found"),
                         QStringLiteral("Could not find Kelo '%1' drive.  Check network connections, and "
                                        "verify that correct drive is mounted")
                             .arg(delegate_->displayName(kelo)),
                         {QStringLiteral("OK"), QStringLiteral("Cancel")});
        return true;
    }
    delegate_->alert(QStringLiteral("File/Folder not found"), QStringLiteral("File/Folder not found:\n%1").arg(path),
                     {QStringLiteral("OK"), QStringLiteral("Cancel")});
    return true;
}

void PmLiveSession::warnPixelMappingFolder(int tag, const QString& kelo) {
    bool canceled = false;
    const std::optional<QStringList> volumes = delegate_->mountedVolumes(keloObject(kelo), &canceled);
    // An empty list means nothing is mounted, so there is no wrong volume to speak of. No list at
    // all is different: the alert still comes, in its general wording.
    if (volumes && (canceled || volumes->isEmpty())) return;
    // A "Kelo" on the volume that cannot be listed is a link to a volume
    // not mounted here. The volumes are the server's shares: the file
    // manager looks, and a look given up at its overlay ends the step.
    bool linked = false;
    for (const QString& volume : volumes ? *volumes : QStringList()) {
        const std::optional<PixelMapFileAccess::FileInfo> keloFolder =
            PixelMapFileAccess::shared().info(volume + QStringLiteral("/Kelo"), &canceled);
        if (canceled) return;
        if (keloFolder && (keloFolder->exists || keloFolder->isSymLink) && !keloFolder->readable) {
            linked = true;
            break;
        }
    }
    const int answer = delegate_->alert(
        QStringLiteral("Wrong volume mounted?"),
        linked ? QStringLiteral("A drive is mounted, but it appears that the Kelo folder on that drive is a link "
                                "to a different volume.\n\nCorrective action:\n - try mounting the linked "
                                "volume as well.")
               : QStringLiteral("A volume is mounted, but there is no\n/Kelo/PixelMapping folder on that "
                                "volume.\n\nCorrective actions:\n - try mounting the boot volume that has "
                                "the /Kelo folder or link as well.\n - try mounting the correct volume.\n - "
                                "verify Kelo installation has a /Kelo/PixelMapping sub-folder."),
        {QStringLiteral("Try Again..."), QStringLiteral("Cancel")});
    if (answer != 1000) return;
    const uint64_t generation = generation_;
    delegate_->performAfter(kRetryDelay, [this, tag, generation] {
        if (generation == generation_) continueBeginSessionOrMount(tag);
    });
}

// Describes the open document beside the server's folder and decides whether Begin is ready. The
// returned flag can be true where the one passed in was false, so the caller has to go on with the
// returned value.
bool PmLiveSession::fillCurrentFilePane(const QString& folder, int index, bool unsaved) {
    BeginSheet& s = sheet_;
    OmPixelMapFile& file = model_.pixelMapFile();
    const QString path = file.isOpen() ? file.fileName() : QString();
    const QFileInfo info(path);
    // The document may lie on a share: the file manager looks. A look given
    // up at its overlay shows the file as missing.
    const bool exists = !path.isEmpty() && PixelMapFileAccess::shared().exists(path);
    const bool inFolder = !path.isEmpty() && sameFile(info.absolutePath(), folder);
    // -1: the name carries no index (an index is never negative).
    const int nameIndex = path.isEmpty() ? -1 : fileIndex(info.fileName()).value_or(-1);
    bool badName = false;
    s.currentPath = path;
    if (!path.startsWith(QLatin1Char('/'))) {
        s.currentName = QStringLiteral("<None>");
        s.currentNameTint = Tint::Yellow;
        s.currentFolder.clear();
    } else {
        s.currentName = info.fileName();
        s.currentNameTint = exists ? Tint::Default : Tint::Yellow;
        s.currentFolder = info.absolutePath();
        // A file in the server's folder without a number can never be matched to the server's
        // index. It is treated like unsaved work even when it has no changes, which holds Begin
        // back until it is saved under another name or ignored. "MyShow.pmap" on a server with
        // index 7 leads to the hint "007.MyShow.pmap".
        if (inFolder && exists && nameIndex < 0) {
            badName = true;
            s.currentNameTint = Tint::Orange;
            if (!currentFileDiscarded_) unsaved = true;
        }
    }
    s.revealEnabled = exists;
    s.copyShown = !inFolder;
    s.copyTitle = exists && !unsaved ? QString::fromLatin1(kCopyToKelo) : QStringLiteral("Save to Kelo ->");
    s.currentMessage.clear();
    s.currentMessageTint = Tint::Default;
    const bool blocked = unsaved && !(s.copyShown && s.copyTitle == QLatin1String(kCopyToKelo));
    if (blocked && badName) {
        s.currentMessageTint = Tint::Yellow;
        s.currentMessage =
            file.needsSave()
                ? QStringLiteral("Note!  File name MUST have a numeric index.\nExample '%1.MyShow.pmap'\nTo "
                                 "begin, Save As... or Discard Changes:\n")
                      .arg(indexText(index))
                : QStringLiteral("Note!  File name MUST have a numeric index.\nExample '%1.MyShow.pmap'\nTo "
                                 "begin, Save As... or Ignore File:")
                      .arg(indexText(index));
    } else if (blocked) {
        s.currentMessageTint = Tint::Green;
        s.currentMessage = QStringLiteral("to begin, save or discard changes:");
    }
    s.ready = !blocked;
    // Chosen by the same needsSave test as the message above, so the button's title and the text
    // that refers to it agree.
    s.discardTitle = file.needsSave() ? QStringLiteral("Discard Changes") : QStringLiteral("Ignore File");
    s.discardEnabled = unsaved;
    s.saveEnabled = unsaved;
    if (inFolder) {
        // The file's own index: the server's beside a file of another
        // number read as if they matched, and Begin stayed off unexplained.
        s.currentKelo = s.keloTitle;
        s.currentIndexText = nameIndex >= 0 ? indexText(nameIndex) : QStringLiteral("None");
        // With server index 7, a file numbered 5 shows "005" in yellow, one without a number shows
        // "None" in orange, and one numbered 7 keeps the default tint.
        const bool differs = nameIndex != index;
        s.currentIndexTint = nameIndex < 0 ? Tint::Orange : differs ? Tint::Yellow : Tint::Default;
        // Just a default tint is changed, so the orange of a name without a number is not weakened
        // to yellow.
        if (differs && s.currentNameTint == Tint::Default) s.currentNameTint = Tint::Yellow;
    } else {
        // A document from elsewhere may belong to another server, and that server's index is the
        // one shown. prefIndex is used because pixmap_file_index looks at the session's server and
        // may end the session.
        const QString owner = path.isEmpty() ? QString() : delegate_->keloForPath(path);
        s.currentKelo = owner.isEmpty() ? QString() : delegate_->displayName(owner);
        const int ownerIndex = owner.isEmpty() ? -1 : prefIndex(keloObject(owner));
        s.currentIndexText = ownerIndex < 0 ? QStringLiteral("Unknown") : indexText(ownerIndex);
        s.currentIndexTint = Tint::Default;
    }
    return unsaved;
}

// Returns true just when the begin sheet has been filled and shown. A Refresh rebuilds the sheet
// in place and never begins a session, so for it false means that the sheet could not be made.
bool PmLiveSession::continueBeginSessionStep3(const QString& kelo, const QString& folder, int tag) {
    // Asked of the file manager: the folder lies on the server's share.
    PixelMapFileAccess& files = PixelMapFileAccess::shared();
    bool isDir = false, canceled = false;
    if (!files.exists(folder, &isDir, &canceled) || !isDir) {
        delegate_->sessionChanged();
        if (!canceled && !warnKeloFolder(folder, kelo)) warnPixelMappingFolder(tag, kelo);
        return false;
    }
    const int index = pixmap_file_index();
    if (index < 0) return false;
    const std::optional<QStringList> listed = files.entries(folder, &canceled);
    // A listing that could not be had is not an empty folder. The empty folder goes on below and
    // leads to the "Create New" offer, which would be misleading here.
    if (!listed) return false;
    QStringList names;
    for (const QString& name : *listed)
        if (!name.startsWith(QLatin1Char('.'))) names << name;
    OmPixelMapFile& file = model_.pixelMapFile();
    finishSavesInto(folder);
    if (desiredFileMode_ == TestOnly && file.isOpen() && file.needsSave()) {
        const int answer = delegate_->alert(
            QStringLiteral("Test Only"),
            QStringLiteral("Your session type is 'Test Only', but there are unsaved changes!\n\nFile:\n%1")
                .arg(file.fileName()),
            {QStringLiteral("Discard Changes"), QStringLiteral("Continue")});
        if (answer != 1000) return false;
        switchWaitCounter_ = 0;
        delegate_->closeDocument();
        // Lets the code below treat the closed document as out of the way, so the server's file
        // may be opened without the sheet.
        currentFileDiscarded_ = true;
    }
    bool unsaved = file.needsSave() && !currentFileDiscarded_;
    QStringList matches;
    for (const QString& name : matchingFiles(names, index)) matches << folder + QLatin1Char('/') + name;
    const QString display = delegate_->displayName(kelo);

    BeginSheet& s = sheet_;
    // Resets the member in place, so kelo and folder must not refer into sheet_. keloTitle has to
    // be set before fillCurrentFilePane runs, because that shows it for a document in this folder.
    s = BeginSheet();
    s.kelo = kelo;
    s.keloTitle = display;
    s.folder = folder;
    s.index = index;
    s.indexText = indexText(index);
    unsaved = fillCurrentFilePane(folder, index, unsaved);
    s.createNewShown = false;
    s.createNewEnabled = false;
    s.indexTint = s.ready ? Tint::Yellow : Tint::Default;
    s.messageTint = s.ready ? Tint::Yellow : Tint::Default;
    s.fileMenuEnabled = s.ready;
    s.beginEnabled = s.ready;
    s.urls = matches;
    sessionKeloCandidate_ = kelo;

    const bool sheetShown = delegate_->isBeginSessionSheetShown();
    if (matches.size() == 1) {
        s.indexTint = Tint::Default;
        s.messageTint = Tint::Default;
        const QString& path = matches.front();
        s.rescanGreen = s.ready && needsRescan(path);
        const bool isOpen = file.isOpen() && sameFile(file.fileName(), path);
        // A Begin goes ahead by itself when nothing is unsaved and either the server's file is
        // already open or no other document is in the way. With a clean "003.a.pmap" open and
        // server index 7 it shows the sheet. After a switch the matching file is opened
        // regardless, because the operator has been asked about the old document by then.
        const bool opens = tag == Begin ? !unsaved && (isOpen || currentFileDiscarded_) : tag != Refresh;
        if (tag != Refresh && !sheetShown && opens) {
            if (!isOpen) delegate_->openPixelMap(path);
            // Opening may fail or leave another document in place, so the open file is checked
            // again. If it is not the expected one, the step falls through to the sheet.
            if (file.isOpen() && sameFile(file.fileName(), path)) {
                finallyBeginSession(path, kelo);
                return false;
            }
        }
    } else if (matches.size() > 1) {
        // Two files such as "007.a.pmap" and "7.b.pmap" share index 7, and nothing tells which one
        // the server plays. Begin stays off until one is left.
        s.beginEnabled = false;
        s.message = QStringLiteral("'%1' has multiple PixelMapping .pmap files with numeric index of "
                                   "%2.\nYou must renumber or delete one of them.")
                        .arg(display)
                        .arg(index);
    } else {
        s.beginEnabled = false;
        s.createNewShown = true;
        s.createNewEnabled = s.ready;
        // The hint to create the first file is for a folder with no visible entries. A folder that
        // holds files, just none with this index, gets the plainer message, as does a document
        // that still blocks the begin.
        if (s.ready && names.isEmpty()) {
            s.messageTint = Tint::Green;
            s.message = QStringLiteral("To begin, click 'Create New', and create a file with index '%1.'")
                            .arg(indexText(index));
            if (s.copyShown)
                // The button's own title: an untitled map's reads "Save to Kelo ->".
                s.message += QStringLiteral(
                                 "\n\nAlternately, click '%1', then 'Rescan', and select "
                                 "that file from the dropdown")
                                 .arg(s.copyTitle);
        } else {
            s.message = QStringLiteral("'%1' has no PixelMapping .pmap file with index '%2.'.\n")
                            .arg(display, indexText(index));
        }
    }
    if (!s.message.isEmpty()) logPanel(s.message);
    // The sheet replaces a running session, but a refresh must not end one. endSession also clears
    // the candidate, which is why it is set again right after.
    if (tag != Refresh && !sessionKelo_.isEmpty()) endSession();
    sessionKeloCandidate_ = kelo;
    delegate_->showBeginSessionSheet();
    delegate_->sessionChanged();
    requestPmFileContent();
    return true;
}

void PmLiveSession::closeSessionSheet() {
    if (delegate_->isBeginSessionSheetShown()) delegate_->closeBeginSessionSheet();
    delegate_->sessionChanged();
}

// The flag stays set when the refresh cannot run yet, so the next listing tries again through
// refreshBeginSession.
void PmLiveSession::requestBeginSessionRefresh() {
    beginSessionNeedsRefresh_ = true;
    refreshBeginSession();
}

void PmLiveSession::refreshBeginSession() {
    if (!beginSessionNeedsRefresh_) return;
    if (!delegate_->isBeginSessionSheetShown()) {
        beginSessionNeedsRefresh_ = false;
        return;
    }
    // The file manager answers later; the next listing or button comes back.
    // A look now would cut short the one waited for; the sheet's own
    // server's work pending would hold it up. Work on another server's
    // folder does neither.
    if (delegate_->fileManagerWouldCutALookShort() ||
        delegate_->fileManagerWorkWith(sheet_.kelo, nullptr) != PmLiveSessionDelegate::FolderWork::None)
        return;
    beginSessionNeedsRefresh_ = false;
    // Copies: the step makes the sheet anew.
    const QString kelo = sheet_.kelo, folder = sheet_.folder;
    // A sheet whose server, folder or listing can no longer be had would offer choices that do not
    // hold, so it is closed.
    if (kelo.isEmpty() || folder.isEmpty() || !continueBeginSessionStep3(kelo, folder, Refresh))
        closeSessionSheet();
}

bool PmLiveSession::finallyBeginSession(const QString& path, const QString& kelo) {
    // A session edits the file the server plays, or none: its index may
    // have changed while the sheet was up or the file was read.
    const int index = prefIndex(keloObject(kelo));
    if (index < 0 || fileIndex(QFileInfo(path).fileName()) != index) {
        logPanel(QStringLiteral("Warning: '%1' now uses file index %2: no session begun on %3.")
                     .arg(delegate_->displayName(kelo), index < 0 ? QStringLiteral("Unknown") : indexText(index), path));
        loading_ = false;
        delegate_->sessionChanged();
        return false;
    }
    // From here on the state left by an earlier session is wiped, so that neither a refusal of
    // edits nor a list of unplayed edits carries over into this one.
    lastSeenIndex_ = index;
    leftFor_ = -1;
    leftFileWhy_.clear();
    model_.setLiveFileLeft({});
    unplayedEdits_.clear();
    // Changes made before the session do not count as live edits: noteWriteStarted lists a change
    // when the count differs from this one.
    listedChange_ = model_.changeCount();
    switchKelo_.clear();
    switchedTo_.clear();
    beginWaitingFor_.clear();
    if (delegate_->isBeginSessionSheetShown()) delegate_->closeBeginSessionSheet();
    model_.setSessionPath(path);
    // Has to be set before setPmFileMode further down, which tells the server through send, and
    // send drops the command while this is empty.
    sessionKelo_ = kelo;
    sessionKeloCandidate_.clear();
    selectedFileTitle_.clear();
    loading_ = false;
    UserDefaults::standard().setObject(kSessionKeloDefault, kelo);
    setPmFileMode(desiredFileMode_);
    delegate_->setPixelMapWantsSession(true);
    requestPmFileContent();
    delegate_->showStatusText(QStringLiteral("Live"));
    if (needsRescan(path) &&
        delegate_->alert(QStringLiteral("Need Rescan"), QStringLiteral("Kelo needs rescan"),
                         {QStringLiteral("Rescan"), QStringLiteral("Cancel")}) == 1000)
        rescan();
    // Taken after the rescan question, so it is the count in force once that has been answered.
    // The tab is also noted now, and the first context is selected for the tab shown at the begin
    // even if the operator changes tabs within the second.
    const uint64_t generation = generation_;
    const int tab = delegate_->shownContextTab();
    firstContextDueAt_ = generation;
    delegate_->performAfter(1.0, [this, generation, tab] {
        if (generation != generation_) return;
        firstContextDueAt_.reset();
        if (!sessionKelo_.isEmpty()) delegate_->selectFirstContext(tab);
    });
    return true;
}

// Gives a path just when the sheet found exactly one file and the server still uses the index the
// sheet was made for. An index changed since then gives an empty text and not a stale file.
QString PmLiveSession::beginPath() const {
    if (sheet_.urls.size() != 1 || prefIndex(keloObject(sheet_.kelo)) != sheet_.index) return {};
    return sheet_.urls.front();
}

// Refusing edits comes ahead of the loading_ test, so it works during a switch as well. The
// listing is asked for when the index has changed and points away from the session's file; an
// index that came back to it, or became unknown, needs no following.
void PmLiveSession::checkServerIndex() {
    if (sessionKelo_.isEmpty()) return;
    const int index = prefIndex(sessionKeloObject());
    refuseEditsIfServerLeft(index);
    if (loading_ || index == lastSeenIndex_) return;
    lastSeenIndex_ = index;
    // The listing that comes back lets the session follow the server.
    if (leftFor_ >= 0) requestPmFileContent();
}

void PmLiveSession::refuseEditsIfServerLeft(int index) {
    const QString file = QFileInfo(model_.sessionPath()).fileName();
    // For a session on "007.Show.pmap", index 9 gives 9 and edits are refused, while 7 gives -1
    // and lifts the refusal. An unknown index also gives -1: missing preferences are no proof that
    // the server has left.
    const int left = index >= 0 && fileIndex(file) != index ? index : -1;
    if (left == leftFor_) return;
    leftFor_ = left;
    // An edit saved now would go into a file the server no longer plays:
    // none is taken until the session has followed it.
    leftFileWhy_ = left < 0 ? QString()
                            : QStringLiteral("Warning: '%1' no longer uses %2 but file index %3: edits are refused "
                                             "until the session follows it.")
                                  .arg(delegate_->displayName(sessionKelo_), file, indexText(left));
    model_.setLiveFileLeft(leftFileWhy_);
    // A switch of our own says itself.
    if (left >= 0 && !loading_) logPanel(leftFileWhy_);
    delegate_->sessionChanged();
}

void PmLiveSession::sayEditsLeftBehind(const QString& kelo, const QString& file, const QString& now) {
    // Takes the list out as it reads it, so the same edits are not reported twice. endSession
    // leaves the list alone, which is what allows callers to end the session first and report
    // afterwards.
    const QStringList edits = std::exchange(unplayedEdits_, {});
    if (edits.isEmpty()) return;
    constexpr qsizetype kNamed = 10;
    QString names = edits.mid(0, kNamed).join(QStringLiteral(", "));
    // Ten edits are named and the rest counted: twelve edits end in " and 2 more".
    if (edits.size() > kNamed) names += QStringLiteral(" and %1 more").arg(edits.size() - kNamed);
    logPanel(QStringLiteral("Warning: %1 went into %2 after '%3' had left it for %4, and %5 not in the file it "
                            "uses: %6.")
                 .arg(edits.size() == 1 ? QStringLiteral("1 edit") : QStringLiteral("%1 edits").arg(edits.size()),
                      file, delegate_->displayName(kelo), now,
                      edits.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"), names));
}

// Notes which server is to hear of this write, since the session may be over by the time it lands.
// A save outside a live session removes the note for its path, so writeLanded does not announce it
// to a server from before.
void PmLiveSession::noteWriteStarted(const QString& path) {
    if (!sessionKelo_.isEmpty() && pmFileMode() != Offline && path == model_.sessionPath()) {
        liveWriteServers_.insert(path, sessionKelo_);
        // The edit this save holds; a save of nothing new lists none.
        if (model_.changeCount() != listedChange_) {
            listedChange_ = model_.changeCount();
            unplayedEdits_ << model_.lastChange();
        }
    } else {
        liveWriteServers_.remove(path);
    }
}

// An unknown index counts as using the file: a reload too many does less harm than leaving the
// server on old content.
bool PmLiveSession::usesFile(KeloObject* kelo, const QString& path) {
    const int index = prefIndex(kelo);
    return index < 0 || fileIndex(QFileInfo(path).fileName()) == index;
}

void PmLiveSession::writeLanded(const QString& path) {
    const QString kelo = liveWriteServers_.value(path);
    if (kelo.isEmpty()) return;
    KeloObject* object = keloObject(kelo);
    // The session may have ended, or moved to another file, between the start of the write and its
    // landing. That changes just what is logged, not whether the server is told.
    const bool running = kelo == sessionKelo_ && path == model_.sessionPath();
    if (!object) {
        logPanel(QStringLiteral("Warning: %1 was written, but Kelo '%2' is no longer known: it was not told to "
                                "reload it.")
                     .arg(path, kelo));
        return;
    }
    // Told to reload, the server would reload the file it uses now.
    if (!usesFile(object, path)) {
        logPanel(QStringLiteral("Kelo '%1' was not told to reload %2: it uses file index %3 now.")
                     .arg(delegate_->displayName(kelo), path, indexText(prefIndex(object))),
                 kOmLogInfo);
        return;
    }
    // Sent by name and not through send, which would address the current session's server or, with
    // no session, nobody.
    link_->sendKeloRemoteCommand(kCmdLiveEdit, kelo);
    // Outside the session the operator is told why the server reloads.
    if (!running)
        logPanel(QStringLiteral("Kelo '%1' was told to reload %2: a write given up earlier reached it.")
                     .arg(delegate_->displayName(kelo), path),
                 kOmLogInfo);
}

// May be called without a session, and is, by begins that fail. It clears the candidate too, so a
// caller that still needs the server's name copies it first. unplayedEdits_, the switch names and
// liveWriteServers_ are left alone, because reports and late writes use them afterwards.
void PmLiveSession::endSession() {
    // Saves made while live are announced to the server while it still is.
    model_.pixelMapFile().finishBackgroundSaves();
    ++generation_;
    model_.setSessionPath({});
    leftFor_ = -1;
    leftFileWhy_.clear();
    model_.setLiveFileLeft({});
    sessionKeloCandidate_.clear();
    sessionKelo_.clear();
    pmFileList_.clear();
    pmFileNames_.clear();
    currentFileTitle_.clear();
    selectedFileTitle_.clear();
    loading_ = false;
    // Comes after the names are cleared, so a delegate that redraws on the change already finds no
    // session.
    setPmFileMode(Offline);
    delegate_->setPixelMapWantsSession(false);
}

// --- File lists and switching

void PmLiveSession::requestPmFileContent() {
    // The candidate counts just until a session exists. Up to three servers are then asked, the
    // selected one, the owner of the open document and the session's or candidate's, with names
    // that occur twice asked once.
    if (!sessionKelo_.isEmpty()) sessionKeloCandidate_.clear();
    QStringList names;
    const QString open = model_.pixelMapFile().fileName();
    const QString owner = open.isEmpty() ? QString() : delegate_->keloForPath(open);
    for (const QString& name : {delegate_->selectedServerName(), owner, sessionKeloOrCandidate()})
        if (KeloObject* kelo = keloObject(name); kelo && !names.contains(name)) {
            names << name;
            link_->getPrefValue(kPixmapFileIndex, kelo);
        }
    if (!names.isEmpty()) delegate_->requestPixelMapFiles(names);
}

void PmLiveSession::freshDatabaseFolder(const QVariantMap& listing, const QString& kelo) {
    // Answers for the other servers asked by requestPmFileContent are not for the session and stop
    // here.
    if (kelo.isEmpty() || kelo != sessionKeloOrCandidate()) return;
    const int index = pixmap_file_index();
    if (index < 0) return;
    const QVariantMap data = listing.value(QStringLiteral("data")).toMap();
    QStringList titles, files;
    QString current;
    const QString display = delegate_->displayName(kelo);
    // Titles and files are filled side by side, so a position in one is valid in the other; the
    // lookups below depend on that. The key supplies the index and "Name" the shown text: with
    // index 7, the key "007.Show.pmap" makes its title the current one. If two keys share the
    // index, the later one wins.
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('.'))) continue;
        const QString name = it.value().toMap().value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) continue;
        const QString title = QStringLiteral("'%1' using %2").arg(display, name);
        titles << title;
        files << name;
        if (fileIndex(it.key()) == index) current = title;
    }
    if (!sessionKelo_.isEmpty()) {
        if (titles != pmFileList_) {
            pmFileList_ = titles;
            pmFileNames_ = files;
        }
        currentFileTitle_ = current;
        // The pop-up names the session's own file until the session follows
        // the server to another.
        if (selectedFileTitle_.isEmpty() || !titles.contains(selectedFileTitle_)) {
            const qsizetype own = files.indexOf(QFileInfo(model_.sessionPath()).fileName());
            selectedFileTitle_ = own >= 0 ? titles[own] : current;
        }
        delegate_->sessionChanged();
        // A switch of our own is still waiting for the server's word.
        if (loading_) return;
        OmPixelMapFile& file = model_.pixelMapFile();
        const QString left = QFileInfo(model_.sessionPath()).fileName();
        // A session file missing from the listing does not end the session as long as the server's
        // index is still that file's number. It ends once the index has moved to a number no
        // listed file has.
        if (current.isEmpty()) {
            // The server uses a file its folder does not hold: there is
            // nothing to follow it to.
            if (fileIndex(left) == index) return;
            file.finishBackgroundSaves();
            endSessionSaying(QStringLiteral("Warning: Session ended: '%1' now uses file index %2, and its folder "
                                            "holds no file with that index.")
                                 .arg(display, indexText(index)));
            sayEditsLeftBehind(kelo, left, QStringLiteral("file index %1").arg(indexText(index)));
            return;
        }
        // Equal titles mean the session is on the file the server plays, which is the usual
        // outcome of a listing.
        if (selectedFileTitle_ == current) return;
        // The server plays another file: edits saved into this one would
        // never reach its output. Unsaved edits are asked about first.
        file.finishBackgroundSaves();
        const QString now = files.value(titles.indexOf(current));
        if (file.needsSave() && !delegate_->preCloseFile(QStringLiteral("Save Pixel Map before switching session?"))) {
            endSessionSaying(QStringLiteral("Warning: Session ended: '%1' now uses file %2, and the open document "
                                            "was kept.")
                                 .arg(display, now));
            sayEditsLeftBehind(kelo, left, now);
            return;
        }
        endSessionSaying(QStringLiteral("Session ended: '%1' now uses file %2; beginning on it.").arg(display, now),
                         kOmLogInfo);
        sayEditsLeftBehind(kelo, left, now);
        beginAfterSwitch(kelo, now);
        return;
    }
    // Without a session a listing matters just to an open begin sheet. The sheet is shown anew
    // when the file list has changed, and a refresh put off earlier gets another chance either
    // way.
    if (!delegate_->isBeginSessionSheetShown()) return;
    if (files != candidateFileList_) {
        candidateFileList_ = files;
        delegate_->showBeginSessionSheet();
    }
    refreshBeginSession();
}

// True means the switch has been started, not that it is done; continueSwitchToFile watches for
// the server's answer. indexText is a whole file name, of which just the leading number is sent:
// "012.Show.pmap" sets the preference to "12".
bool PmLiveSession::switchToFile(const QString& indexText) {
    // A write still queued or hanging would land in the file being left,
    // after the document was closed for the new one.
    if (delegate_->isFileManagerBusy() || model_.pixelMapFile().backgroundSavesRunning() > 0) {
        delegate_->showFileManagerAlert();
        return false;
    }
    const QString name = sessionKeloOrCandidate();
    KeloObject* kelo = keloObject(name);
    const std::optional<int> index = fileIndex(indexText);
    if (!kelo || !index) return false;
    if (pmFileMode() == TestOnly &&
        delegate_->alert(QStringLiteral("Change Kelo Setting?"),
                         QStringLiteral("Your session type is 'Test Only'.\nThis will change the Pixel Map "
                                        "file this Kelo uses.\nAre you sure you want to change this Kelo "
                                        "Setting?"),
                         {QStringLiteral("OK"), QStringLiteral("Cancel")}) != 1000)
        return false;
    link_->setPref(kPixmapFileIndex, QString::number(*index), kelo);
    // The pop-up shows the chosen file right away, ahead of the server's confirmation.
    for (const QString& title : pmFileList_)
        if (indexTextFromTitle(title) == indexText) selectedFileTitle_ = title;
    requestPmFileContent();
    switchWaitCounter_ = 0;
    // While this is set, freshDatabaseFolder does not follow the server and checkServerIndex asks
    // for no listing. Without it our own change would look like the server leaving the session's
    // file.
    loading_ = true;
    delegate_->showStatusText(QStringLiteral("Loading"));
    const uint64_t generation = ++generation_;
    delegate_->performAfter(kRetryDelay, [this, indexText, generation] {
        if (generation == generation_) continueSwitchToFile(indexText);
    });
    return true;
}

void PmLiveSession::continueSwitchToFile(const QString& indexText) {
    // Copied before anything ends the session, since endSession clears both names it comes from
    // and the messages below still need it.
    const QString name = sessionKeloOrCandidate();
    // Counted before the test, so kSwitchRetries looks are made and the call after them gives up.
    // With a limit of 3, calls 1 to 3 look at the index and call 4 ends the session.
    if (++switchWaitCounter_ > kSwitchRetries) {
        switchWaitCounter_ = 0;
        endSession();
        delegate_->alert(QStringLiteral("Could Not Switch"),
                         QStringLiteral("No reply from '%1' while switching to file:\n%2\n\nRemote must "
                                        "terminate session.")
                             .arg(delegate_->displayName(name), indexText),
                         {QStringLiteral("OK"), QStringLiteral("Cancel")});
        return;
    }
    if (pixmap_file_index() != fileIndex(indexText).value_or(-1)) {
        // Asks the server again on calls 1, 6, 11 and so on; the calls between just look at what
        // has arrived, which keeps the traffic low.
        if (switchWaitCounter_ % 5 == 1) requestPmFileContent();
        const uint64_t generation = generation_;
        delegate_->performAfter(kRetryDelay, [this, indexText, generation] {
            if (generation == generation_) continueSwitchToFile(indexText);
        });
        return;
    }
    // The server plays the new file from here: whatever stops the switch
    // now ends the session rather than leave it editing the old one.
    const QString left = QFileInfo(model_.sessionPath()).fileName();
    if (!delegate_->preCloseFile(QStringLiteral("Save Pixel Map before switching session?"))) {
        endSessionSaying(QStringLiteral("Warning: Session ended: '%1' now uses file %2, and the open document "
                                        "was kept.")
                             .arg(delegate_->displayName(name), indexText));
        sayEditsLeftBehind(name, left, indexText);
        return;
    }
    switchWaitCounter_ = 0;
    endSessionSaying(QStringLiteral("Session ended: '%1' switched to file %2; beginning on it.")
                         .arg(delegate_->displayName(name), indexText),
                     kOmLogInfo);
    sayEditsLeftBehind(name, left, indexText);
    beginAfterSwitch(name, indexText);
}

// The reason is logged ahead of endSession, which clears the name tested here. With no session
// running nothing is said, but the cleanup still takes place.
void PmLiveSession::endSessionSaying(const QString& why, OmLogLevel level) {
    if (!sessionKelo_.isEmpty()) logPanel(why, level);
    endSession();
}

// Works outside a session too, for the selected server, which is why it does not go through send.
void PmLiveSession::rescan() {
    const QString name = sessionKelo_.isEmpty() ? delegate_->selectedServerName() : sessionKelo_;
    if (link_ && !name.isEmpty()) link_->sendKeloRemoteCommand(kCmdRescan, name);
}

// Tells the server to reload after a save of the session's own file. Saves of other files, or in
// Offline mode, are none of its concern.
void PmLiveSession::liveSaveSucceeded(const QString& path) {
    if (sessionKelo_.isEmpty() || pmFileMode() == Offline || path != model_.sessionPath()) return;
    // A file the server left is not its to reload; the edits in it are
    // told of once the session has followed the server.
    if (!usesFile(sessionKeloObject(), path)) return;
    send(kCmdLiveEdit);
    // Another save still running may hold an edit already on the list, so the list is emptied just
    // when none is left in flight.
    if (model_.pixelMapFile().backgroundSavesRunning() == 0) unplayedEdits_.clear();
}
