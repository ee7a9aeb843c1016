#pragma once

#include "foundation/OmLog.h"
#include "pixelmap/session/PmSessionServices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class KlE_Control_Status;
class KeloObject;
class PixelMapModel;

// What a live session asks of the editor around it: the main window's
// server, alerts, the Content tab's listings, and the server's
// pixel-mapping folder on a mounted volume. The defaults suit a headless
// editor. Main thread only.
class PmLiveSessionDelegate {
public:
    virtual ~PmLiveSessionDelegate() = default;
    virtual QString selectedServerName() { return {}; }
    // The main window selects that server.
    virtual void selectServer(const QString& name) { (void)name; }
    virtual QString displayName(const QString& kelo) { return kelo; }
    // An alert with its buttons in order; answers 1000 for the first, 1001
    // for the second and so on.
    virtual int alert(const QString& title, const QString& text, const QStringList& buttons) {
        (void)title;
        (void)text;
        (void)buttons;
        return 1000;
    }
    virtual void showStatusText(const QString& text) { (void)text; }
    // Asks the Content tab for the pixel-mapping folder listings of the
    // servers; each arrives later through freshDatabaseFolder.
    virtual void requestPixelMapFiles(const QStringList& kelos) { (void)kelos; }
    virtual void setPixelMapWantsSession(bool wants) { (void)wants; }
    // The local path of the server's "/Kelo/PixelMapping" folder, mounting
    // its volume when needed; empty when none can be reached.
    virtual QString pixelMappingFolder(KeloObject* kelo, bool* canceled) {
        (void)kelo;
        (void)canceled;
        return {};
    }
    // The local paths of the server's mounted volumes; nothing for a server
    // on this machine, which has no volumes to mount.
    virtual std::optional<QStringList> mountedVolumes(KeloObject* kelo, bool* canceled) {
        (void)kelo;
        (void)canceled;
        return std::nullopt;
    }
    virtual bool isFileManagerBusy() { return false; }
    // What of the file manager's work is the server's own: an operation on
    // its pixel-mapping folder (or the look-up of that folder) waited for
    // on the main thread, which whoever asks runs inside of; a write queued
    // into its folder; or none. `what` says which in the operator's words.
    using FolderWork = PmSessionServices::FolderWork;
    virtual FolderWork fileManagerWorkWith(const QString& kelo, QString* what) {
        (void)kelo;
        (void)what;
        return FolderWork::None;
    }
    // Waits, as a save waits, for the writes queued into the server's
    // folder; false when the operator gave them up or one failed.
    virtual bool finishFileManagerWritesInto(const QString& kelo) {
        (void)kelo;
        return true;
    }
    // Whether an operation started now would cut short a look waited for.
    virtual bool fileManagerWouldCutALookShort() { return isFileManagerBusy(); }
    // An operation waited for, or delayed work (a queued write is not).
    virtual bool isFileManagerBlocking() { return false; }
    // The file manager's overlay for its slow operation: how a busy file
    // manager refuses.
    virtual void showFileManagerAlert() {}
    // The server's content database has arrived (its folders are known).
    virtual bool hasContentDatabase(KeloObject* kelo) {
        (void)kelo;
        return true;
    }
    // Runs `block` on the main thread after `seconds`.
    virtual void performAfter(double seconds, std::function<void()> block);
    // The document: opens a path (true on success), offers to save unsaved
    // edits (false when cancelled), and closes it.
    virtual bool openPixelMap(const QString& path) {
        (void)path;
        return false;
    }
    virtual bool preCloseFile(const QString& question) {
        (void)question;
        return true;
    }
    virtual void closeDocument() {}
    // The gear button, file pop-up, testing controls and progress follow
    // the session.
    virtual void sessionChanged() {}
    // The begin-session sheet on the main window: shown (or shown again with
    // the session's beginSheet()), whether it is up, and closed.
    virtual void showBeginSessionSheet() {}
    virtual bool isBeginSessionSheetShown() { return false; }
    virtual void closeBeginSessionSheet() {}
    // Which of the editor's tabs is shown, and showing context 1 (a second
    // after a begin, unless the operator took another tab or the keyboard
    // meanwhile).
    virtual int shownContextTab() { return -1; }
    virtual void selectFirstContext(int tabAtBegin) { (void)tabAtBegin; }
    // The server whose pixel-mapping folder holds `path`; empty when none.
    virtual QString keloForPath(const QString& path) {
        (void)path;
        return {};
    }
};

// A live session: the editor bound to one server and the ".pmap" file of its
// pixel-mapping folder that the server's preference "pixmap_file_index"
// names. Every live save is followed by remote command 239; Rescan sends 242;
// switching the server's file sets the preference and waits, in bounded
// retries, for the server to confirm it. Main thread only.
class PmLiveSession {
public:
    static constexpr int kCmdLiveEdit = 239;
    static constexpr int kCmdRescan = 242;
    static constexpr int kDatabaseRetries = 50;
    static constexpr int kSwitchRetries = 20;
    static constexpr double kRetryDelay = 0.2;
    static constexpr char kCopyToKelo[] = "Copy to Kelo ->";
    // Versions up to 3.0.8 r5309 are too old for live sessions.
    static constexpr uint32_t kLastTooOldVersion = 0x030814BD;

    enum Mode { Offline = 0, LiveEditing = 1, TestOnly = 2 };
    enum Tag { Begin = 4, Refresh = 5, AfterSwitch = 6, Mount = 9 };

    enum class Tint { Default, Yellow, Green, Orange };
    // What the begin-session sheet shows: the candidate server's index and
    // folder with the files carrying that index, and the current-file pane
    // with the open document and what must happen to it before a begin.
    struct BeginSheet {
        QString kelo;  // the candidate server
        QString keloTitle;
        QString indexText;
        Tint indexTint = Tint::Default;
        QString folder;
        int index = -1;
        QString message;
        Tint messageTint = Tint::Default;
        bool ready = false;
        bool fileMenuEnabled = false;
        bool beginEnabled = false;
        bool createNewShown = false;
        bool createNewEnabled = false;
        bool rescanGreen = false;
        QStringList urls;  // the matching files
        // The current-file pane.
        QString currentPath;  // empty for an untitled document
        QString currentName;
        Tint currentNameTint = Tint::Default;
        QString currentFolder;
        QString currentKelo;
        QString currentIndexText;
        Tint currentIndexTint = Tint::Default;
        QString currentMessage;
        Tint currentMessageTint = Tint::Default;
        bool revealEnabled = false;
        QString discardTitle = QStringLiteral("Ignore File");
        bool discardEnabled = false;
        bool saveEnabled = false;
        bool copyShown = false;
        QString copyTitle;
    };

    PmLiveSession(PixelMapModel& model, KlE_Control_Status* link, PmLiveSessionDelegate* delegate);

    // --- Pure rules
    // The integer prefix of a file name ("005.A.pmap" is 5); nothing when
    // the name does not start with a digit.
    static std::optional<int> fileIndex(const QString& fileName);
    // The names of `names` that end in ".pmap" and carry `index`.
    static QStringList matchingFiles(const QStringList& names, int index);
    // The smallest index at or above 0 that no name carries.
    static int freeIndex(const QStringList& names);
    // The alert text for a server version word that is too old; empty when
    // it is recent enough or unknown (0).
    static QString versionWarning(uint32_t version, const QString& displayName);
    // The index text of a session pop-up title "'<server>' using <file>".
    static QString indexTextFromTitle(const QString& title);
    static QString modeTitle(int mode);
    // Whether the server must rescan before it knows the file: the file was
    // made after the media report of its "Kelo" folder was written.
    static bool needsRescan(const QString& path);

    // --- State
    QString sessionKelo() const { return sessionKelo_; }
    // Whether context 1 is still to be shown after the last begin.
    bool isFirstContextDue() const { return firstContextDueAt_ == generation_; }
    QString sessionKeloOrCandidate() const;
    int pmFileMode() const;
    int desiredFileMode() const { return desiredFileMode_; }
    void setDesiredFileMode(int mode);
    // The session file pop-up's titles and the file names behind them.
    const QStringList& pmFileList() const { return pmFileList_; }
    const QStringList& pmFileNames() const { return pmFileNames_; }
    QString currentFileTitle() const { return currentFileTitle_; }
    // The session pop-up's selection: the session's own file, kept while
    // the server names another (empty before the first listing).
    QString selectedFileTitle() const { return selectedFileTitle_; }
    // A begin or a switch of files is under way.
    bool isLoading() const { return loading_; }
    // The index a new file is offered under while a session listing exists:
    // the smallest that none of the listed file names carries.
    std::optional<int> sessionFreeIndex() const;
    // The sheet's message of the last begin step (several or no matching
    // files).
    QString beginMessage() const { return sheet_.message; }
    const BeginSheet& beginSheet() const { return sheet_; }
    // The candidate server's file names, for the sheet's pop-up.
    const QStringList& candidateFileList() const { return candidateFileList_; }
    // The open document may be dropped without asking.
    bool currentFileDiscarded() const { return currentFileDiscarded_; }
    void setCurrentFileDiscarded(bool discarded) { currentFileDiscarded_ = discarded; }

    // The server's "pixmap_file_index"; -1 when unknown.
    int pixmap_file_index();
    // The index a server's preferences hold, without asking; -1 when unknown.
    static int prefIndex(KeloObject* kelo);
    // Stores and shows the mode; a session mode sends the live-edit notice.
    void setPmFileMode(int mode);
    bool checkFileForTestOnly();
    void enterDesiredFileMode();

    void beginSessionOrMount(int tag);
    // The previous document lies on a volume of `kelo` that is not mounted
    // and the operator asked for it: a mount begin (tag Mount) follows, and
    // once it has found the server's folder the file is opened, unless
    // another document was remembered meanwhile.
    void deferOpen(const QString& path, const QString& kelo);
    bool hasDeferredOpen() const { return !deferredPath_.isEmpty(); }
    // False, said in the log, when the server's index no longer names
    // `path`: a session never edits a file the server does not play.
    bool finallyBeginSession(const QString& path, const QString& kelo);
    // The file the sheet's Begin opens: the one file that carries the index
    // the server holds now; empty when none does or the index changed since
    // the sheet was filled.
    QString beginPath() const;
    // The editor's tick: when the session server's index changed, its
    // listing is asked for, so that the session follows the server. From
    // the moment the server's index no longer names the session's file,
    // edits are refused (said in the log) until the session follows.
    void checkServerIndex();
    // Why edits are refused while the session's server plays another file
    // than the session's; empty while it plays the session's.
    QString serverLeftFile() const { return leftFileWhy_; }
    // A save of `path` starts, and a write of it (one a newer save
    // followed, or one given up) reached the file: a live one is announced
    // to the server it was written for, whether or not the session still
    // runs, as long as that server still uses the file.
    void noteWriteStarted(const QString& path);
    void writeLanded(const QString& path);
    void endSession();
    // The operator gave up the file manager's wait at its overlay: a begin
    // waiting for its server's work stops, and says what it waited for.
    void fileManagerWaitGivenUp();
    void closeSessionSheet();
    // Looks at the sheet's folder again (after one of its buttons); kept
    // for later while the file manager is busy.
    void requestBeginSessionRefresh();
    // Runs a refresh asked for and not yet made.
    void refreshBeginSession();
    void requestPmFileContent();
    void freshDatabaseFolder(const QVariantMap& listing, const QString& kelo);
    // Switches the server to the file of the index text; false when refused
    // (a file manager that blocks refuses with its overlay).
    bool switchToFile(const QString& indexText);
    void rescan();
    // A write of the session's file was confirmed: announced to the
    // session's server while it still uses the file.
    void liveSaveSucceeded(const QString& path);

    bool isEditingAllowed();
    // The session server's object; null offline.
    KeloObject* sessionKeloObject() const { return keloObject(sessionKelo_); }

private:
    KeloObject* keloObject(const QString& name) const;
    void continueBeginSessionOrMount(int tag);
    bool continueBeginSessionStep3(const QString& kelo, const QString& folder, int tag);
    void continueSwitchToFile(const QString& indexText);
    // The server a begin with `tag` is for: after a switch of files the
    // session's own, else the one selected in the main window.
    QString beginServer(int tag);
    // Begins again on `kelo`'s file `file` after it switched files, with
    // the server selected in the main window. The document stays open until
    // the new file replaces it: a begin that cannot go on leaves it open.
    void beginAfterSwitch(const QString& kelo, const QString& file);
    // Whether `kelo` uses the file at `path` (or its index is unknown).
    static bool usesFile(KeloObject* kelo, const QString& path);
    // Whether `path` lies inside `folder`.
    static bool sameFolderOrInside(const QString& path, const QString& folder);
    // Refuses edits while the session's server uses `index`, which names
    // another file than the session's; lifts the refusal once it does not.
    void refuseEditsIfServerLeft(int index);
    // Once the session left `file` of `kelo`, which now uses `now`: the
    // edits saved into it that the server never loaded, said in the log.
    void sayEditsLeftBehind(const QString& kelo, const QString& file, const QString& now);
    // Ends a running session with a line in the log saying why.
    void endSessionSaying(const QString& why, OmLogLevel level = kOmLogWarning);
    // A begin that stops without a session or the sheet: `why` in the log
    // (when not said already) and, after a switch of files, that the open
    // document stays open.
    void beginStopped(int tag, const QString& why = QString());
    // The log line of a begin (or mount) with `tag` on `kelo` given up at
    // the overlay while `pending` was still pending.
    QString beginGivenUp(int tag, const QString& kelo, const QString& pending);
    // The document's saves in flight are finished when it lies in `folder`
    // (whether it holds unsaved edits is known once they landed); those of
    // a document elsewhere, another server's, are not waited for.
    void finishSavesInto(const QString& folder);
    void send(int command);
    // Steps 6 to 10 of a begin: the current-file pane and whether the sheet
    // is ready; true when unsaved edits stand in the way.
    bool fillCurrentFilePane(const QString& folder, int index, bool unsaved);
    // True when it warned (no "Kelo" folder above `path`, or one that is
    // missing); false when the Kelo folder is there.
    bool warnKeloFolder(const QString& path, const QString& kelo);
    void warnPixelMappingFolder(int tag, const QString& kelo);

    PixelMapModel& model_;
    KlE_Control_Status* link_;
    PmLiveSessionDelegate* delegate_;
    PmLiveSessionDelegate defaultDelegate_;
    QString sessionKelo_;
    QString sessionKeloCandidate_;
    int desiredFileMode_ = LiveEditing;
    QStringList pmFileList_;
    QStringList pmFileNames_;
    QString currentFileTitle_;
    QString selectedFileTitle_;
    bool loading_ = false;
    BeginSheet sheet_;
    QStringList candidateFileList_;
    bool beginSessionNeedsRefresh_ = false;
    bool currentFileDiscarded_ = false;
    int databaseWaitCounter_ = 0;
    // What of its server's work the begin waits for (empty while it waits
    // for none), and the begin's tag and server.
    QString beginWaitingFor_;
    int beginTag_ = Begin;
    QString beginKelo_;
    int switchWaitCounter_ = 0;
    // The session server's index as the tick last saw it.
    int lastSeenIndex_ = -1;
    // The server each file's last live write was made for.
    QHash<QString, QString> liveWriteServers_;
    // The edits saved into the session's file (the model's change names)
    // whose writes were not yet seen reaching the file while the server
    // used it, and the model's change count last listed.
    QStringList unplayedEdits_;
    uint64_t listedChange_ = 0;
    // The index the session's server uses instead of the session's file,
    // -1 while it uses that, and the refusal said for it.
    int leftFor_ = -1;
    QString leftFileWhy_;
    // The server a begin after a switch of files is for, and the file the
    // server switched to.
    QString switchKelo_;
    QString switchedTo_;
    // Each begin or switch gets a number; a retry of an older one stops.
    uint64_t generation_ = 0;
    // The begin whose context 1 is still to be shown.
    std::optional<uint64_t> firstContextDueAt_;
    // The deferred open: 0 none, 1 asked (the begin waits once for the
    // server's selection to settle), 2 waited; its file and server.
    int deferredState_ = 0;
    QString deferredPath_;
    QString deferredKelo_;
};
