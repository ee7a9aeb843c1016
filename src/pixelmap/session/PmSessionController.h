#pragma once

#include "pixelmap/model/PmFixtureTesting.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSourceMatcher.h"

#include <QColor>
#include <QObject>
#include <QPointer>

class NumberField;
class PmSessionHost;
class PmBeginSessionSheet;
class QCheckBox;
class QLineEdit;
class QComboBox;
class QDialog;
#include <QGroupBox>
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QDateTime;
class QToolButton;
class QWidget;

// The Pixel Map tab's server side on screen: the gear ("config") menu and
// its session modes, the session file pop-up or the offline path, the
// begin-session sheet, the fixture testing controls and the source pane
// with the server's dimensions. It runs the live session, the testing and
// the source matching for the editor and answers their questions from the
// program (PmSessionServices). Main thread only.
class PmSessionController : public QObject,
                            public PmLiveSessionDelegate,
                            public PmFixtureTestingDelegate {
public:
    // Tags of the gear menu's items.
    enum ConfigTag {
        kTagLiveEditing = 1, kTagTestOnly = 3, kTagBegin = 4, kTagEnd = 7, kTagMount = 9,
        kTagExternalEditor = 10, kTagReveal = 12, kTagTextEditor = 20, kTagCompress = 21,
        kTagFinderPlistEdit = 22, kTagFinderRemoteEdit = 23
    };

    explicit PmSessionController(PmSessionHost& editor);
    ~PmSessionController() override;

    PmLiveSession& session() { return session_; }
    PmFixtureTesting& testing() { return testing_; }
    PmSourceMatcher& matcher() { return matcher_; }

    // The widgets the editor lays out.
    QWidget* sessionBar() const { return sessionBar_; }
    QWidget* testingPane() const { return testingPane_; }
    // The testing sign's colour while testing runs (green, dimmed between
    // flashes); invalid while testing is off.
    QColor testingSignColour() const { return testingSignColour_; }
    QWidget* sourcePane() const { return sourcePane_; }
    QToolButton* configButton() const { return configButton_; }
    QComboBox* pmFileContent() const { return pmFileContent_; }
    QLabel* pmFileOffline() const { return pmFileOffline_; }
    QPushButton* testButton() const { return testButton_; }
    QPushButton* sourceUseKeloDimensions() const { return useKeloDimensions_; }
    // The begin-session sheet; null until a begin first needed it.
    PmBeginSessionSheet* beginSessionSheet() const;

    // The gear menu as it stands now; the caller owns it. From the
    // destination table it starts with the interface choice "None" and
    // leaves out the document's items.
    QMenu* buildConfigMenu(bool fromDestinationTable = false);
    // The destination table's interface menu; the gear menu instead while
    // no session runs (outside KiNET). The caller owns it.
    QMenu* buildInterfaceMenu(int protocol);
    void configMenuAction(int tag);
    // Refuses New, Save and Save As in desired mode "Test Only", whatever
    // the session, and while the file manager blocks; each with its alert.
    // A queued write does not refuse: the save waits its turn.
    bool isEditingAllowedDialog();
    // After New or Save As: a running session or a chosen server begins
    // again on the new document.
    void restartSession();
    // Before another document replaces the live session's file: true when
    // no session runs, or when the operator chose to end it ("Live Session
    // Active"); the caller ends it once the new document is there.
    bool askToEndSessionBeforeOpening(const QString& path);
    // The header names the document; a path longer than the header's room
    // shows its middle left out (the whole of it in the tool tip), so that
    // the editing column keeps its width.
    void showDocumentPath(const QString& path);
    // A write of `path` that is not reported as the document's save reached
    // it (see RemoteFileManagerDelegate).
    void writeLanded(const QString& path);
    // A given-up write landed on `path` (see RemoteFileManagerDelegate).
    void givenUpWriteLanded(const QString& path, const QDateTime& modificationDate);
    // Testing that ran for another document stops.
    void documentOpened(const QString& path);
    void freshDatabaseFolder(const QVariantMap& listing, const QString& kelo);
    // The editor's 0.1 s tick.
    void tick();
    // Shows the sources' state (after source edits or a source tab chosen).
    void updateSourceUseKeloDimensions();
    void setupSourceConfigPane();
    void updateSessionDisplay();
    // A save of the document started: the bar runs and "Saving" shows in
    // green until it is written, then "Live" (offline nothing) in the
    // default colour.
    void liveSaveStarted();
    // The file manager's reports on the document's writes: one written (the
    // file's new date), the wait given up (with "Save As...": Save As runs
    // once the wait has ended), and its state changed.
    void notifySaveSuccessful(const QDateTime& modificationDate);
    void notifyAbort(bool saveAs);
    void fileManagerProgressChanged() { updateProgress(); }
    // An alert with the buttons in order: 1000 for the first.
    int runAlert(const QString& title, const QString& text, const QStringList& buttons,
                 bool critical = true);

    // PmLiveSessionDelegate
    QString selectedServerName() override;
    void selectServer(const QString& name) override;
    QString displayName(const QString& kelo) override;
    int alert(const QString& title, const QString& text, const QStringList& buttons) override;
    void showStatusText(const QString& text) override;
    void requestPixelMapFiles(const QStringList& kelos) override;
    void setPixelMapWantsSession(bool wants) override;
    QString pixelMappingFolder(KeloObject* kelo, bool* canceled) override;
    std::optional<QStringList> mountedVolumes(KeloObject* kelo, bool* canceled) override;
    bool isFileManagerBusy() override;
    FolderWork fileManagerWorkWith(const QString& kelo, QString* what) override;
    bool finishFileManagerWritesInto(const QString& kelo) override;
    bool fileManagerWouldCutALookShort() override;
    bool isFileManagerBlocking() override;
    // How a busy file manager refuses: the log line and its overlay.
    void showFileManagerAlert() override;
    bool hasContentDatabase(KeloObject* kelo) override;
    void performAfter(double seconds, std::function<void()> block) override;
    bool openPixelMap(const QString& path) override;
    bool preCloseFile(const QString& question) override;
    void closeDocument() override;
    void sessionChanged() override;
    void showBeginSessionSheet() override;
    bool isBeginSessionSheetShown() override;
    void closeBeginSessionSheet() override;
    int shownContextTab() override;
    void selectFirstContext(int tabAtBegin) override;
    QString keloForPath(const QString& path) override;

    // PmFixtureTestingDelegate
    QString sessionKelo() override { return session_.sessionKelo(); }
    bool isEditorVisible() override;
    void saveDocument() override;
    QList<int> patchListSelection() override;
    void selectAllPatchListRows() override;
    void setSoloRows(const QList<int>& rows, int flashRow) override;
    void setNeedsFullRedraw() override;
    void testingChanged(bool testing) override;
    bool wasRecentlyStuckOnBreakpoint() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideDocumentPath();
    void buildSessionBar();
    void buildTestingPane();
    void buildSourcePane();
    void onEditSource(QObject* sender);
    // The sACN priority (0..200), the sync switches and the sACN sync
    // universe (0..63999), held to their ranges as typed; false for other
    // senders.
    bool onEditOutputSetting(QObject* sender);
    void readColours();
    void updateProgress();
    // "No fixtures selected" while testing runs without a selected row.
    void updateNoSelectionWarning();
    // While testing runs, the testing controls' title and the session
    // button read "Testing" in green that dims and brightens: once a second,
    // or with the flash when Flash is on.
    void updateTestingSign();

    PmSessionHost& editor_;
    PmLiveSession session_;
    PmFixtureTesting testing_;
    PmSourceMatcher matcher_;

    QWidget* sessionBar_ = nullptr;
    QToolButton* configButton_ = nullptr;
    QComboBox* pmFileContent_ = nullptr;
    QLabel* pmFileOffline_ = nullptr;
    QString documentPath_;
    QProgressBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    // Until when (seconds since 1970) the progress text stays green with
    // greenText_; 0 for not.
    double liveEditGreenTime_ = 0;
    QString greenText_;

    QWidget* testingPane_ = nullptr;
    QGroupBox* testingControls_ = nullptr;
    QLabel* testingNoSessionWarning_ = nullptr;
    QLabel* noSelectionWarning_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QCheckBox* testFlash_ = nullptr;
    QPushButton* testNext_ = nullptr;
    QPushButton* testPrev_ = nullptr;
    NumberField* highlight_[4] = {};
    NumberField* lowlight_[4] = {};
    QComboBox* highlightPopup_ = nullptr;
    QComboBox* lowlightPopup_ = nullptr;

    QGroupBox* sourcePane_ = nullptr;
    NumberField* sourceWidth_ = nullptr;
    NumberField* sourceHeight_ = nullptr;
    QCheckBox* sourceAuto_ = nullptr;
    QPushButton* useKeloDimensions_ = nullptr;
    QLabel* sourceWarning_ = nullptr;
    NumberField* sacnPriority_ = nullptr;
    QCheckBox* artSync_ = nullptr;
    QCheckBox* sacnSync_ = nullptr;
    NumberField* sacnSyncUniverse_ = nullptr;

    // Whether the testing sign shows, and whether it is at full green.
    bool testingSignShown_ = false;
    bool testingSignLit_ = false;
    QColor testingSignColour_;

    QPointer<PmBeginSessionSheet> sheet_;
    // The session's server as last shown: a new one is matched at once.
    QString sessionKeloShown_;
    bool updatingDisplay_ = false;
};
