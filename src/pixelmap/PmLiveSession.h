#pragma once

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
    virtual bool isFileManagerBusy() { return false; }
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
    // Versions up to 3.0.8 r5309 are too old for live sessions.
    static constexpr uint32_t kLastTooOldVersion = 0x030814BD;

    enum Mode { Offline = 0, LiveEditing = 1, TestOnly = 2 };
    enum Tag { Begin = 4, Refresh = 5, AfterSwitch = 6, Mount = 9 };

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

    // --- State
    QString sessionKelo() const { return sessionKelo_; }
    QString sessionKeloOrCandidate() const;
    int pmFileMode() const;
    int desiredFileMode() const { return desiredFileMode_; }
    void setDesiredFileMode(int mode);
    // The session file pop-up's titles and the file names behind them.
    const QStringList& pmFileList() const { return pmFileList_; }
    const QStringList& pmFileNames() const { return pmFileNames_; }
    QString currentFileTitle() const { return currentFileTitle_; }
    // The index a new file is offered under while a session listing exists:
    // the smallest that none of the listed file names carries.
    std::optional<int> sessionFreeIndex() const;
    // The last message of the begin steps (several or no matching files).
    QString beginMessage() const { return beginMessage_; }
    // The folder and index of the last begin that found no single file to
    // open; empty when none waits.
    QString candidateFolder() const { return candidateFolder_; }
    int candidateIndex() const { return candidateIndex_; }

    // The server's "pixmap_file_index"; -1 when unknown.
    int pixmap_file_index();
    // Stores and shows the mode; a session mode sends the live-edit notice.
    void setPmFileMode(int mode);
    bool checkFileForTestOnly();
    void enterDesiredFileMode();

    void beginSessionOrMount(int tag);
    void finallyBeginSession(const QString& path, const QString& kelo);
    void endSession();
    void requestPmFileContent();
    void freshDatabaseFolder(const QVariantMap& listing, const QString& kelo);
    // Switches the server to the file of the index text; false when refused.
    bool switchToFile(const QString& indexText);
    void rescan();
    // A write of the session's file was confirmed.
    void liveSaveSucceeded(const QString& path);

    bool isEditingAllowed();

private:
    KeloObject* keloObject(const QString& name) const;
    void continueBeginSessionOrMount(int tag);
    bool continueBeginSessionStep3(const QString& kelo, const QString& folder, int tag);
    void continueSwitchToFile(const QString& indexText);
    void send(int command);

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
    QString beginMessage_;
    QString candidateFolder_;
    int candidateIndex_ = -1;
    bool currentFileDiscarded_ = false;
    int databaseWaitCounter_ = 0;
    int switchWaitCounter_ = 0;
    // Each begin or switch gets a number; a retry of an older one stops.
    uint64_t generation_ = 0;
};
