/*
 * Runs a live session between the open pixel map and one Kelo. Beginning goes from
 * beginSessionOrMount through a delayed, repeating check for the Kelo's data to
 * continueBeginSessionStep3, which finds the file whose leading number matches the Kelo's index
 * and hands it to finallyBeginSession. Switching files writes a new index, polls until the Kelo's
 * prefs show it, closes the document and begins again. sessionKelo_ names the running session and
 * sessionKeloCandidate_ one not yet begun. Each delayed step carries the value of generation_ it
 * was scheduled under and does nothing once that has moved on.
 */
#include "pixelmap/PmLiveSession.h"

#include "pixelmap/PixelMapModel.h"
#include "pixelmap/PmLogPanel.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// The same key is used to request the value, to read it from the prefs and to set it.
const QString kPixmapFileIndex = QStringLiteral("pixmap_file_index");
const QString kSessionKeloDefault = QStringLiteral("sessionKelo");
const QString kDesiredFileModeDefault = QStringLiteral("desiredFileMode");

void logPanel(const QString& text, OmLogLevel level = kOmLogWarning) {
    PmLogPanel::shared().log(level, text);
}

}  // namespace

void PmLiveSessionDelegate::performAfter(double seconds, std::function<void()> block) {
    // The timer hangs on the application object, not on a session, and cannot be cancelled from
    // here; sessions filter late calls by generation. Fractions of a millisecond are cut off: 0.25
    // seconds becomes 250.
    QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), std::move(block));
}

PmLiveSession::PmLiveSession(PixelMapModel& model, KlE_Control_Status* link,
                             PmLiveSessionDelegate* delegate)
    : model_(model), link_(link), delegate_(delegate ? delegate : &defaultDelegate_) {
    bool ok = false;
    const int mode = UserDefaults::standard().object(kDesiredFileModeDefault).toInt(&ok);
    // A missing, unreadable or out-of-range setting leaves the member's initial value in place.
    if (ok && mode >= Offline && mode <= TestOnly) desiredFileMode_ = mode;
}

// --- Pure rules

std::optional<int> PmLiveSession::fileIndex(const QString& fileName) {
    // Takes the number from the leading digits: "012 Wall.pmap" gives 12 and "Wall 3.pmap" gives
    // none. At most nine digits are read, so the largest result, 999999999, fits an int.
    qsizetype digits = 0;
    while (digits < fileName.size() && digits < 9 && fileName[digits].isDigit()) ++digits;
    if (digits == 0) return std::nullopt;
    return fileName.left(digits).toInt();
}

QStringList PmLiveSession::matchingFiles(const QStringList& names, int index) {
    QStringList out;
    for (const QString& name : names) {
        const QString leaf = QFileInfo(name).fileName();
        if (!leaf.endsWith(QStringLiteral(".pmap"))) continue;
        // The index is compared as a number, so both "7 Wall.pmap" and "007 Wall.pmap" match 7. A
        // name without leading digits gives an empty optional, which equals no index. The full
        // name is returned, not just the leaf.
        if (fileIndex(leaf) == index) out << name;
    }
    return out;
}

int PmLiveSession::freeIndex(const QStringList& names) {
    QList<int> taken;
    for (const QString& name : names)
        if (const std::optional<int> index = fileIndex(QFileInfo(name).fileName())) taken << *index;
    // Finds the lowest number not in use: 0, 1 and 3 taken gives 2, and an empty list gives 0.
    // Names count here whatever their extension.
    int k = 0;
    while (taken.contains(k)) ++k;
    return k;
}

QString PmLiveSession::versionWarning(uint32_t v, const QString& displayName) {
    // The version packs major from bit 24 up, minor and patch in four bits each, and the revision
    // in the low 16. 0x03201000 reads as 3.2.0 r4096 and gets the warning. Zero, a revision above
    // 5309, a major above 3 or a minor above 8 gives an empty string, meaning no warning.
    if (v == 0 || (v & 0xFFFF) > 5309 || v > 0x3FFFFFF || ((v >> 20) & 0xF) > 8) return {};
    return QStringLiteral("Warning: Kelo '%1' version %2.%3.%4 r%5 is too old.")
        .arg(displayName)
        .arg(v >> 24)
        .arg((v >> 20) & 0xF)
        .arg((v >> 16) & 0xF)
        .arg(v & 0xFFFF);
}

// Undoes the title built in freshDatabaseFolder: "'Main' using 012 Wall.pmap" gives "012
// Wall.pmap", whose leading digits switchToFile can read. Change both together. A title without
// the marker gives an empty string.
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
    // A non-null result also proves that link_ is set; the methods here that use link_ after this
    // lookup rely on that.
    return name.isEmpty() || !link_ ? nullptr : link_->keloObjectForName(name);
}

QString PmLiveSession::sessionKeloOrCandidate() const {
    return sessionKelo_.isEmpty() ? sessionKeloCandidate_ : sessionKelo_;
}

std::optional<int> PmLiveSession::sessionFreeIndex() const {
    // Without a file list the answer is none rather than 0, because an empty list may just mean
    // that no listing has been taken in yet.
    if (sessionKelo_.isEmpty() || pmFileNames_.isEmpty()) return std::nullopt;
    return freeIndex(pmFileNames_);
}

int PmLiveSession::pmFileMode() const { return model_.pmFileMode(); }

void PmLiveSession::setDesiredFileMode(int mode) {
    if (mode < LiveEditing || mode > TestOnly) return;
    desiredFileMode_ = mode;
    UserDefaults::standard().setObject(kDesiredFileModeDefault, qint64(mode));
    // Without a session the mode is only stored, and finallyBeginSession applies it later. In a
    // running session, Test Only first has to get past the check for unsaved changes.
    if (sessionKelo_.isEmpty()) return;
    if (mode == TestOnly)
        enterDesiredFileMode();
    else
        setPmFileMode(mode);
}

// Gives the index held in the local prefs of the session's or candidate's Kelo, or -1 if there is
// none. This is more than a getter: when the Kelo has no prefs at all, it requests the value, logs
// a warning and ends the session, so callers must expect the session state to be cleared after a
// -1.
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
    bool ok = false;
    const int index =
        kelo->prefsDict().value(kPixmapFileIndex).toMap().value(QStringLiteral("_value")).toInt(&ok);
    return ok ? index : -1;
}

void PmLiveSession::send(int command) {
    // Does nothing without a session, so setPmFileMode can be called while one is being torn down.
    if (!sessionKelo_.isEmpty() && link_) link_->sendKeloRemoteCommand(command, sessionKelo_);
}

void PmLiveSession::setPmFileMode(int mode) {
    // The model changes before the delegate is told, so that a delegate reading the mode sees the
    // new one.
    model_.setPmFileMode(mode);
    delegate_->sessionChanged();
    if (mode != Offline) send(kCmdLiveEdit);
}

bool PmLiveSession::checkFileForTestOnly() {
    OmPixelMapFile& file = model_.pixelMapFile();
    // True means the caller may go on. Unsaved changes matter only when Test Only is wanted.
    if (desiredFileMode_ != TestOnly || !file.needsSave()) return true;
    const int answer = delegate_->alert(
        QStringLiteral("Test Only"),
        QStringLiteral("Your session type is 'Test Only', but there are unsaved changes!\n\nFile:\n%1")
            .arg(file.fileName()),
        {QStringLiteral("Revert to Saved"), QStringLiteral("Cancel")});
    if (answer != 1000) return false;
    switchWaitCounter_ = 0;
    // The path is copied before the document is closed, since reopening that path is what brings
    // back the saved state. A document without a path is only closed.
    const QString path = file.fileName();
    delegate_->closeDocument();
    if (!path.isEmpty()) delegate_->openPixelMap(path);
    return true;
}

void PmLiveSession::enterDesiredFileMode() {
    if (checkFileForTestOnly()) setPmFileMode(desiredFileMode_);
}

bool PmLiveSession::isEditingAllowed() {
    // Goes by the wanted mode, not the model's current one, so Test Only blocks editing even
    // before a session begins.
    if (desiredFileMode_ != TestOnly) return true;
    logPanel(QStringLiteral("Warning: Editing & Saving is disabled in 'Test Only' mode"));
    return false;
}

// --- Beginning

void PmLiveSession::beginSessionOrMount(int tag) {
    const QString name = delegate_->selectedServerName();
    if (name.isEmpty()) {
        logPanel(QStringLiteral("Warning: No Kelo Selected"));
        return;
    }
    // Asks for prefs and file lists before the delay, so that the data can arrive by the first
    // check.
    requestPmFileContent();
    KeloObject* kelo = keloObject(name);
    if (!kelo || !kelo->hasPrefsDict() || !delegate_->hasContentDatabase(kelo)) {
        delegate_->setPixelMapWantsSession(true);
        delegate_->showStatusText(QStringLiteral("Waiting for database..."));
    }
    databaseWaitCounter_ = 0;
    delegate_->showStatusText(QStringLiteral("Loading"));
    // Raising the number cancels whatever was pending: a timer scheduled under 4 finds 5 and does
    // nothing.
    const uint64_t generation = ++generation_;
    delegate_->performAfter(kRetryDelay, [this, tag, generation] {
        if (generation == generation_) continueBeginSessionOrMount(tag);
    });
}

void PmLiveSession::continueBeginSessionOrMount(int tag) {
    const QString name = delegate_->selectedServerName();
    if (name.isEmpty()) {
        logPanel(QStringLiteral("Warning: No Kelo Selected"));
        return;
    }
    KeloObject* kelo = keloObject(name);
    if (!kelo || !kelo->hasPrefsDict() || !delegate_->hasContentDatabase(kelo)) {
        // Counts failed checks since beginSessionOrMount reset the counter. The check that reaches
        // kDatabaseRetries ends the session instead of scheduling another.
        if (++databaseWaitCounter_ >= kDatabaseRetries) {
            logPanel(QStringLiteral("Warning: Timed out retrieving database for Kelo '%1'.\n\nCheck "
                                    "network connections,\nverify KeloDaemon.app is running on the "
                                    "Kelo machine.")
                         .arg(delegate_->displayName(name)));
            endSession();
            databaseWaitCounter_ = 0;
            return;
        }
        // The number is read but not raised, because a further check belongs to the same attempt.
        // A newer begin, a switch or endSession still stops it.
        const uint64_t generation = generation_;
        delegate_->performAfter(kRetryDelay, [this, tag, generation] {
            if (generation == generation_) continueBeginSessionOrMount(tag);
        });
        return;
    }
    if (delegate_->isFileManagerBusy()) return;
    bool canceled = false;
    const QString folder = delegate_->pixelMappingFolder(kelo, &canceled);
    if (canceled) {
        delegate_->sessionChanged();
        return;
    }
    if (folder.isEmpty())
        logPanel(QStringLiteral("Warning: Could not find PixelMapping folder for '%1'")
                     .arg(delegate_->displayName(name)));
    // Mounting needs nothing beyond the folder lookup, so it stops before any session state is
    // touched.
    if (tag == Mount) {
        delegate_->sessionChanged();
        return;
    }
    const QString tooOld = versionWarning(uint32_t(kelo->keloVersion()), delegate_->displayName(name));
    if (!tooOld.isEmpty())
        delegate_->alert(QStringLiteral("Kelo version"), tooOld, {QStringLiteral("OK"), QStringLiteral("Cancel")});
    if (folder.isEmpty()) {
        endSession();
        const int answer = delegate_->alert(
            QStringLiteral("Wrong volume mounted?"),
            QStringLiteral("A volume is mounted, but there is no\n/Kelo/PixelMapping folder on that "
                           "volume.\n\nCorrective actions:\n - try mounting the boot volume that has "
                           "the /Kelo folder or link as well.\n - try mounting the correct volume.\n - "
                           "verify Kelo installation has a /Kelo/PixelMapping sub-folder."),
            {QStringLiteral("Try Again..."), QStringLiteral("Cancel")});
        if (answer == 1000) {
            // Read after endSession, which raises generation_; a value taken earlier would make
            // the retry discard itself.
            const uint64_t generation = generation_;
            delegate_->performAfter(kRetryDelay, [this, tag, generation] {
                if (generation == generation_) continueBeginSessionOrMount(tag);
            });
        }
        return;
    }
    // Set afresh for each attempt, so that a discard confirmed in an earlier one does not hide
    // changes made since.
    currentFileDiscarded_ = !model_.pixelMapFile().isOpen() && !model_.pixelMapFile().needsSave();
    // Has to be set before the next step: without a running session, pixmap_file_index finds the
    // Kelo through this name.
    sessionKeloCandidate_ = name;
    continueBeginSessionStep3(name, folder, tag);
}

// Returns true while the begin is still open: unsaved changes in another file, no single matching
// file, a refresh, or a file that did not open. False means that the session began or that the
// attempt was given up.
bool PmLiveSession::continueBeginSessionStep3(const QString& kelo, const QString& folder, int tag) {
    const QFileInfo info(folder);
    if (!info.isDir()) {
        delegate_->alert(QStringLiteral("File/Folder not found"),
                         QStringLiteral("File/Folder not found:\n%1").arg(folder),
                         {QStringLiteral("OK"), QStringLiteral("Cancel")});
        return false;
    }
    const int index = pixmap_file_index();
    if (index < 0) return false;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    OmPixelMapFile& file = model_.pixelMapFile();
    if (desiredFileMode_ == TestOnly && file.isOpen() && file.needsSave()) {
        const int answer = delegate_->alert(
            QStringLiteral("Test Only"),
            QStringLiteral("Your session type is 'Test Only', but there are unsaved changes!\n\nFile:\n%1")
                .arg(file.fileName()),
            {QStringLiteral("Discard Changes"), QStringLiteral("Continue")});
        if (answer != 1000) return false;
        switchWaitCounter_ = 0;
        delegate_->closeDocument();
        // Keeps the unsaved test below from stopping an attempt whose changes the user has just
        // agreed to lose.
        currentFileDiscarded_ = true;
    }
    const bool unsaved = file.needsSave() && !currentFileDiscarded_;
    const QStringList matches = matchingFiles(names, index);
    const QString display = delegate_->displayName(kelo);
    beginMessage_.clear();
    candidateFolder_.clear();
    candidateIndex_ = -1;
    if (matches.size() == 1) {
        const QString path = folder + QLatin1Char('/') + matches.front();
        // QFileInfo compares the files rather than the text of the paths, so two spellings of one
        // path count as the same file.
        const bool isOpen = file.isOpen() && QFileInfo(file.fileName()) == QFileInfo(path);
        // Opening the match would replace a different file with unsaved changes, so the candidate,
        // folder and index are kept and the session waits.
        if (unsaved && !isOpen) {
            beginMessage_ = QStringLiteral("to begin, save or discard changes:");
            logPanel(beginMessage_);
            sessionKeloCandidate_ = kelo;
            candidateFolder_ = folder;
            candidateIndex_ = index;
            delegate_->sessionChanged();
            return true;
        }
        // A file that is already open is not loaded again. The last comparison runs after
        // openPixelMap and confirms that the model now holds the expected file. A refresh gets no
        // further than this test.
        if (tag != Refresh && (isOpen || delegate_->openPixelMap(path)) &&
            QFileInfo(file.fileName()) == QFileInfo(path)) {
            finallyBeginSession(path, kelo);
            return false;
        }
        return true;
    }
    if (matches.size() > 1)
        beginMessage_ = QStringLiteral("'%1' has multiple PixelMapping .pmap files with numeric index of "
                                       "%2.\nYou must renumber or delete one of them.")
                            .arg(display)
                            .arg(index);
    else if (names.isEmpty())
        beginMessage_ =
            QStringLiteral("To begin, click 'Create New', and create a file with index '%1.'")
                .arg(index, 3, 10, QLatin1Char('0'));
    else
        beginMessage_ = QStringLiteral("'%1' has no PixelMapping .pmap file with index '%2.'.\n")
                            .arg(display)
                            .arg(index, 3, 10, QLatin1Char('0'));
    logPanel(beginMessage_);
    // endSession clears the candidate fields, so they are filled in after it. beginMessage_ is not
    // among the fields it clears.
    if (tag != Refresh && !sessionKelo_.isEmpty()) endSession();
    sessionKeloCandidate_ = kelo;
    candidateFolder_ = folder;
    candidateIndex_ = index;
    delegate_->sessionChanged();
    requestPmFileContent();
    return true;
}

void PmLiveSession::finallyBeginSession(const QString& path, const QString& kelo) {
    // The path and the Kelo's name must be in place before setPmFileMode, because send drops its
    // command while sessionKelo_ is empty.
    model_.setSessionPath(path);
    sessionKelo_ = kelo;
    sessionKeloCandidate_.clear();
    UserDefaults::standard().setObject(kSessionKeloDefault, kelo);
    setPmFileMode(desiredFileMode_);
    delegate_->setPixelMapWantsSession(true);
    requestPmFileContent();
    delegate_->showStatusText(QStringLiteral("Live"));
}

void PmLiveSession::endSession() {
    // Comes first so that pending begin and switch steps no longer match.
    ++generation_;
    candidateFolder_.clear();
    candidateIndex_ = -1;
    model_.setSessionPath({});
    sessionKeloCandidate_.clear();
    sessionKelo_.clear();
    pmFileList_.clear();
    pmFileNames_.clear();
    currentFileTitle_.clear();
    // sessionKelo_ is already empty here, and Offline sends no command, so the Kelo gets nothing
    // from this call. The open document is not closed here.
    setPmFileMode(Offline);
    delegate_->setPixelMapWantsSession(false);
}

// --- File lists and switching

void PmLiveSession::requestPmFileContent() {
    if (!sessionKelo_.isEmpty()) sessionKeloCandidate_.clear();
    QStringList names;
    // The selected server and the session's Kelo are often the same; the contains test then asks
    // it only once. An empty or unknown name gives no object and is skipped.
    for (const QString& name : {delegate_->selectedServerName(), sessionKeloOrCandidate()})
        if (KeloObject* kelo = keloObject(name); kelo && !names.contains(name)) {
            names << name;
            link_->getPrefValue(kPixmapFileIndex, kelo);
        }
    if (!names.isEmpty()) delegate_->requestPixelMapFiles(names);
}

void PmLiveSession::freshDatabaseFolder(const QVariantMap& listing, const QString& kelo) {
    // Listings for other Kelos are dropped, as the lists here describe just the session or its
    // candidate.
    if (kelo.isEmpty() || kelo != sessionKeloOrCandidate()) return;
    const int index = pixmap_file_index();
    if (index < 0) return;
    const QVariantMap data = listing.value(QStringLiteral("data")).toMap();
    QStringList titles, files;
    QString current;
    const QString display = delegate_->displayName(kelo);
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (it.key().startsWith(QLatin1Char('.'))) continue;
        const QString name = it.value().toMap().value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) continue;
        const QString title = QStringLiteral("'%1' using %2").arg(display, name);
        titles << title;
        files << name;
        // The index is read from the entry's key, while the title uses its "Name" value.
        if (fileIndex(it.key()) == index) current = title;
    }
    // Titles contain the file names, so equal titles mean equal names, and the two lists are
    // replaced together to stay in step.
    if (titles != pmFileList_) {
        pmFileList_ = titles;
        pmFileNames_ = files;
    }
    currentFileTitle_ = current;
    delegate_->sessionChanged();
}

// True means that the switch was started, not that it is done; continueSwitchToFile finishes it.
bool PmLiveSession::switchToFile(const QString& indexText) {
    if (delegate_->isFileManagerBusy()) return false;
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
    // Only the number is sent, without leading zeros: "012 Wall.pmap" sets "12".
    link_->setPref(kPixmapFileIndex, QString::number(*index), kelo);
    requestPmFileContent();
    switchWaitCounter_ = 0;
    const uint64_t generation = ++generation_;
    delegate_->performAfter(kRetryDelay, [this, indexText, generation] {
        if (generation == generation_) continueSwitchToFile(indexText);
    });
    return true;
}

void PmLiveSession::continueSwitchToFile(const QString& indexText) {
    // Copied before endSession, which clears both names, because the alert still needs it.
    const QString name = sessionKeloOrCandidate();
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
    // switchToFile refused text without leading digits, so the -1 for an unknown index cannot pass
    // as a match.
    if (pixmap_file_index() != fileIndex(indexText).value_or(-1)) {
        // Asks again on checks 1, 6, 11 and so on, rather than on each one.
        if (switchWaitCounter_ % 5 == 1) requestPmFileContent();
        const uint64_t generation = generation_;
        delegate_->performAfter(kRetryDelay, [this, indexText, generation] {
            if (generation == generation_) continueSwitchToFile(indexText);
        });
        return;
    }
    if (!delegate_->preCloseFile(QStringLiteral("Save Pixel Map before switching session?"))) return;
    switchWaitCounter_ = 0;
    // Closing the old file first means that its state cannot hold up the new begin in
    // continueBeginSessionStep3.
    delegate_->closeDocument();
    beginSessionOrMount(AfterSwitch);
}

void PmLiveSession::rescan() {
    const QString name = sessionKelo_.isEmpty() ? delegate_->selectedServerName() : sessionKelo_;
    // Goes straight to the link instead of through send, since a rescan also works on the selected
    // server when no session is running.
    if (link_ && !name.isEmpty()) link_->sendKeloRemoteCommand(kCmdRescan, name);
}

void PmLiveSession::liveSaveSucceeded(const QString& path) {
    // Saves to another path, such as a copy, are ignored; only the session's own file makes the
    // Kelo get the command again.
    if (sessionKelo_.isEmpty() || pmFileMode() == Offline || path != model_.sessionPath()) return;
    send(kCmdLiveEdit);
}
