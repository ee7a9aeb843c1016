#pragma once

#include "hud/controls/VEditableTextField.h"
#include "imageremap/MultiScreenDocument.h"
#include "platform/PlistNode.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class DragOutline;
class HUDSegmentedControl;
class MultiScreenEditor;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QUndoStack;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class openGLview;

// The Image Remap tab: the editor's document as an outline of
// configurations, screens and controls, the universe table, an editor box
// for the selected configuration or screen, the add pop-up, the dialogs and
// the preview. Every change edits the document in place and goes to the
// server through the editor's edit queue. Main thread only.
class MultiScreenEditorPanel : public QWidget, public VEditableTextFieldDelegate {
public:
    // The dynamic property holding a control's command tag.
    static constexpr char kTagProperty[] = "tag";
    // The answers of the question that begins a live session.
    enum : int { kCopyToKelo = 1000, kRereadFromKelo = 1001, kCancelLive = 1002 };

    // `editor` is not owned and outlives the panel.
    explicit MultiScreenEditorPanel(MultiScreenEditor& editor, QWidget* parent = nullptr);
    ~MultiScreenEditorPanel() override;

    openGLview* preview() const { return preview_; }
    const MultiScreenEditor& editor() const { return editor_; }
    QString descriptionText() const;
    QString stateText() const;
    void refresh();

    // The selection: 0 nothing, 1 configuration, 2 screen, 3 control.
    int editType() const { return editType_; }
    PlistNode::Ptr editItem() const { return editItem_; }
    void select(const PlistNode::Ptr& item);
    // The outline's labels, depth first, indented by level.
    QStringList outlineLabels() const;
    QStringList addMenuTitles() const;
    QStringList universeRows() const;

    // Commands, as the controls run them.
    void chooseAdd(const QString& title);
    void addUniverse();
    void removeUniverse();
    void selectUniverseRow(int row);
    // Texture (tag 12, 13) and output (14, 15) size fields of a configuration.
    void setConfigSizeField(int tag, int value);
    int configSizeField(int tag) const;
    void runImportExport();
    void runRenumber();
    void runQuickBuilder();
    // Live SVG import of `path` into the selected configuration; checked
    // every second while it runs, which a sheet over the window says until
    // its "Stop Live Import" is pressed. The file is read on a worker (the
    // operator chose it: it may lie on a share that hangs, or be a FIFO);
    // `done` hears the outcome here: "Success!", "Cancel" or what went
    // wrong.
    void startLiveSvgImport(const QString& path, std::function<void(const QString& status)> done);
    void stopLiveSvgImport();
    bool liveSvgImportRunning() const { return liveImport_.isActive(); }

    // The field editors of the selected item, by the control's tag: 1 name;
    // 2-9 active and texture rectangles (top, left, width, height); 10
    // z-position; 11 ortho ("0"/"1"); 26 address (from 1); 27 scale; 28
    // layer stride; 29 offset; 30, 31 min and max; 32 scale mode (0 Scale,
    // 1 Counts); 52, 53 texture centre and 54, 55 position centre ("nil"
    // removes the centre); 33 texture gain, 34 position gain, 35 3-D scale
    // of the whole document. Entering a text runs the field's command as the operator's
    // editing does.
    void enterField(int tag, const QString& text);
    QString fieldText(int tag) const;
    void setLinked(bool on);
    // "Copy Active to Texture" (64) and "Copy Texture to Active" (65).
    void copyRect(int tag);

    // The vertex table of a vertex screen: rows of x, y, z, u, v. With the
    // link on, x and u, and y and v, are edited together.
    QStringList vertexRows() const;
    void selectVertexRow(int row);
    void setVertexCell(int row, int column, double value);
    void addVertex();
    void deleteVertex();

    // The mode control (tag 20): segment 0 file mode, 1 live mode. Leaving
    // file mode asks whether the file goes to the server or the server's
    // copy is read; it is refused, with a note by the control, while the
    // selected server cannot be edited.
    void buttonProc(int segment);
    void setFileMode(bool fileMode);
    void alertDone(int returnCode);
    // "Reload from File" (tag 18): the selected server reads its own file
    // again (remote command 242), then its document is loaded.
    void reloadFromFile();
    // Live mode while shown: the server status covers the editor while the
    // selected server cannot be edited; the text shown, null when uncovered.
    void updateVisible();
    QString serverStatusText() const;
    bool selectedKeloIsActive() const { return selectedKeloIsActive_; }
    // Registers the tagged number fields under `view` with the shared
    // editing scheme; the name field takes plain text. A tagged text field
    // of another kind is logged.
    void recursiveInitEditableTextFields(QWidget* view);
    // Return, Tab, Backtab or Esc in a number field closes the notes over
    // the window.
    void keyFocusEnding(VEditableTextField* field) override;
    // Return in a field moves on as Tab does. Tab goes round the screen
    // box's rectangles (left, top, width, height of the active, then of the
    // texture rectangle, the texture centre's x and y, back to the active
    // left) and the control box's scale, offset, minimum, maximum and
    // address; other fields keep the window's order.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // File mode: a property-list file on disk instead of a server's copy.
    // Each switches file mode on; the path is what the open and save panels
    // chose. A file that does not load says why and leaves the open document.
    // `read`: the file's dictionary already read (off the main thread).
    // `readFailure`: why a worker could not read `path` into `read`.
    bool loadFile(const QString& path, const PlistNode::Ptr& read = nullptr, const QString& readFailure = QString());
    void newFile();
    // Saves replace the file atomically, written on a thread of their own
    // (the file may lie on a share that stops answering) under a progress
    // window with Cancel while they run long. `then` hears, once the write
    // landed, failed or was given up, whether the document is saved. A write
    // given up too late to stop it makes its file the document's own, saved,
    // once it lands, and the operator is told.
    using Saved = std::function<void(bool saved)>;
    void saveFileAs(const QString& path, Saved then = {});
    // Save: in file mode to the current path (a save panel without one); in
    // live mode only a note that edits are already on the server (false).
    void save(Saved then = {});
    // A save's write is under way.
    bool saving() const { return saving_; }
    QString filePath() const { return filepath_; }
    // File mode with edits not yet written to a file.
    bool unsavedChanges() const;

    // The control's pop-ups: universe (the position in the document's
    // "universes", -1 "No Universe"), format (0 to 5) and parameter (the
    // engine's number), chosen by their item tag as the operator chooses them.
    void choosePopUp(int tag, int itemTag);
    // The chosen item's title and the titles offered (23 format, 24
    // parameter, 25 universe).
    QString popUpText(int tag) const;
    QStringList popUpTitles(int tag) const;
    // The DMX test value of the selected control (slider tag 46): written
    // into its universe's buffer at its address, two bytes most significant
    // first for the 16-bit formats; the preview shows the buffers.
    void setTestValue(int value);
    int testValue() const;
    int testValueMaximum() const;
    QString testValueLabel() const;
    // The 512 bytes of a universe number, empty when it has no buffer.
    QByteArray universeBuffer(int number) const;

    // The preview's view boxes (40 2-D, 41 3-D; one stays on) and orbit.
    void setViewShown(int tag, bool on);
    bool viewShown(int tag) const;
    void setOrbit(int x, int y);
    // The background image of the preview, kept in the user default
    // "texturePath"; an empty path forgets it.
    void setBackgroundImage(const QString& path);
    QString backgroundImage() const;

    // The panel's own menu for the main menu bar, there only while the
    // panel shows; its commands and their keys work only then.
    QMenu* mainMenu() const { return toMainMenu_; }
    // The tab shows or hides the panel. Shown in live mode, the document is
    // read again from the server.
    void setShown(bool shown);
    bool shown() const { return shown_; }
    // The selected server's undo stack, one per server name kept for the
    // life of the process; null while the panel is hidden or no server is
    // selected. Every edit of the document is one step; undoing one puts
    // the document back as it was and sends it whole.
    QUndoStack* undoManager() const;

    // The outline's commands (its keys and the Edit menu's): Delete
    // removes the selected item, reorder moves it past its neighbour, copy,
    // cut and paste go through the clipboard as a keyed archive. A paste
    // refuses data that is not a valid item of this program's own archive.
    void deleteItem();
    void reorderItem(bool up);
    void performCopy();
    void performCut();
    // False, with nothing changed, when the clipboard holds no suitable item.
    bool performPaste();
    // Whether the clipboard holds an item of this program's own archive.
    bool canPaste() const;

private:
    friend class MultiScreenUndoCommand;
    // Brackets one edit: the outermost mark takes a copy of the document
    // and, when the document changed, pushes one undo step named `name`.
    class UndoMark {
    public:
        UndoMark(MultiScreenEditorPanel& panel, const QString& name);
        ~UndoMark();
        UndoMark(const UndoMark&) = delete;
        UndoMark& operator=(const UndoMark&) = delete;

    private:
        MultiScreenEditorPanel& panel_;
        QString name_;
    };
    // Where an undo step belongs: the file or the server of the document.
    QString undoContext() const;
    QWidget* buildLiveControls();
    void showMode(bool fileMode);
    void forgetFilePath();
    // An overlay with an "OK" button pointing at the mode control.
    void noteByModeControl(const QString& text);
    bool covered() const;
    // Shows why a live SVG import cannot start and returns its status, or
    // returns an empty text when it can.
    QString liveSvgImportRefusal();
    void pollServerStatus();
    // Arithmetic, one digit of precision, on-demand parsing and value
    // scrolling; `command` runs when the field sends its action (Return, a
    // changed field left, a scroll step).
    void wireNumberField(VEditableTextField* field, int tag, std::function<void()> command);
    // True when the key was a field's Return, Tab or Backtab and was handled.
    bool fieldKey(VEditableTextField* field, const QKeyEvent& key);
    // The next shown field of the box's round after `field`, or null when
    // `field` is in none.
    VEditableTextField* nextKeyField(VEditableTextField* field, bool forward) const;
    static NumberReader fieldReader(int tag);
    NumberReading fieldReading(int tag) const;
    // Whether the field of `tag` was left as it shows `stored`.
    bool showsStored(int tag, double stored) const;
    // The field's number; 0 (and false) when its text is none.
    double fieldNumber(int tag, bool* ok = nullptr) const;
    // True, with the reason said, the shown values put back and nothing
    // sent, when the field's text is not a number it can hold.
    bool refuseNonNumber(int tag);
    // Says `said`, puts back what the fields show and keeps the keys in the
    // field of `tag`. `logged`, when given, is `said` as the log writes it.
    void refuse(int tag, const QString& said, const QString& logged = QString());
    // A refusal on the status line stays there until a value is taken. The
    // log has it too, as `logged` when given: its numbers in C notation.
    void sayRefusal(const QString& said, const QString& logged = QString());
    // The refusal of `typed`, read by `reader`, in a field or a table column
    // called `name`: said, and logged in C notation.
    void sayRefusal(const QString& name, const NumberReader& reader, const QString& typed);
    void refusalTaken();
    void restoreSnapshot(const PlistNode::Ptr& snapshot, const QString& context);
    void buildMainMenu();
    void updateMainMenu();
    QWidget* buildControlPopUps(QFormLayout* control);
    QWidget* buildViewControls();
    void showControlPopUps();
    void updateUniverses();
    void selectUniverse(int index);
    void setDMXvalue(int value);
    int getDMXvalue() const;
    void showTestValue();
    void setGLmode();
    void rebuildOutline();
    // The operator's expanded and collapsed rows, kept per configuration
    // (collapsed, or which of its screens are expanded) so that a document
    // read again in the same shape opens as it was left.
    void saveExpansion();
    // After a rebuild: the same document keeps each row's state (new rows
    // open); another document of the cached shape takes the cache; any
    // other opens collapsed, and the cache is dropped. A document an undo
    // step puts back takes the cache where its rows reach (others open).
    // The selection is always shown.
    void recallExpansion(bool sameDocument, const std::set<const PlistNode*>& known,
                         const std::set<const PlistNode*>& expanded, QTreeWidgetItem* current);
    // The state line: loading, resending, or the selected configuration.
    void showState();
    // Shows the selected item's boxes and its configuration in the preview.
    // `chosen`: the selection itself changed rather than what it shows; a
    // configuration chosen is fitted into the preview.
    void showSelection(bool chosen = false);
    void structureTail();
    void commitUniverses();
    void performPeriodicSvgImport();
    PlistNode::Ptr configurations() const;
    void buildFieldEditors(QFormLayout* top, QFormLayout* screen, QFormLayout* control);
    void showFields();
    void fieldCommand(int tag);
    // The rectangle of the field `tag` (2-9) from its four fields.
    void commitRect(int tag);
    void commitCentre(int tag);
    void commitGain(int tag);
    // "texGain" (33), "posnGain" (34) or "scale3D" (35).
    static QString gainKey(int tag);
    // After a document was read: a gain of 0 or none becomes 1, written
    // back through its field's command.
    void loadGlobalSettings();
    // Stores `value` under `key` in the selection when it differs, queues
    // the edit either way, and raises the size-limit sheet when `beyond`.
    void commitValue(const QString& key, const PlistNode::Ptr& value, bool beyond);
    void showSizeLimitSheet();
    QWidget* buildFileButtons();
    // The open and save panels of the file commands.
    void chooseFileToLoad();
    void chooseFileToSaveAs();
    QString chooseSavePath();
    // Runs `then` at once, or after the operator saved or dropped the
    // unsaved changes; cancelling (or a save that failed) runs `otherwise`.
    void whenChangesKept(std::function<void()> then, std::function<void()> otherwise = {});
    // Another document replaced the open one: the steps made on the old one
    // would put it back over the new one.
    void forgetUndoSteps();
    QWidget* buildVertexEditor();
    void showVertices();
    void verticesChanged();
    PlistNode::Ptr parentOf(const PlistNode::Ptr& item, int* index = nullptr) const;
    PlistNode::Ptr itemAt(const MultiScreenLocation& at) const;

    MultiScreenEditor& editor_;
    PlistNode::Ptr editItem_;
    int editType_ = 0;
    MultiScreenLocation selectedAt_;
    uint32_t shownVersion_ = ~0u;
    bool rebuilding_ = false;
    // Per configuration: empty for collapsed, else one flag per screen.
    std::vector<std::optional<std::vector<bool>>> expansionCache_;
    // The document the outline shows (compared only).
    const PlistNode* outlineDocument_ = nullptr;
    // An undo step is putting a document back: it is no document read.
    bool restoringStep_ = false;
    // The gains of the document last read were corrected: it differs from
    // its file.
    bool gainsCorrected_ = false;

    DragOutline* toOutlineView_;
    QTableWidget* toUniverses_;
    QPushButton* toAddUniverse_;
    QPushButton* toRmvUniverse_;
    QComboBox* toAddButton_;
    QGroupBox* toConfigEditor_;
    VEditableTextField* toConfigSize_[4];
    QGroupBox* toScreenEditor_;
    QLabel* toScreenSummary_;
    QGroupBox* toControlEditor_;
    std::map<int, VEditableTextField*> fields_;
    // What each field is called on screen, for its refusals.
    std::map<int, QString> fieldTitles_;
    // The last field's value was refused: the keys stay in it.
    bool refused_ = false;
    // The refusal last said on the status line, until a value is taken.
    QString refusal_;
    QCheckBox* toOrtho_;
    QComboBox* toScaleMode_;
    QPushButton* toLinkButton_;
    QTableWidget* toVertexTable_;
    QFormLayout* screenForm_ = nullptr;
    QLabel* toFilePath_ = nullptr;
    QLabel* toPathLabel_ = nullptr;
    HUDSegmentedControl* toFileMode_ = nullptr;
    QLabel* toModeBadge_ = nullptr;
    QPushButton* toSaveButton_ = nullptr;
    // Holds the editor's contents; the server status covers it.
    QWidget* container_ = nullptr;
    QPointer<QWidget> serverStatusView_;
    QString coverText_;
    bool selectedKeloIsActive_ = false;
    QTimer statusPoll_;
    QString filepath_;
    // The editor's document version last read from or written to a file,
    // or last seen in a live session, whose edits are on the server.
    uint32_t savedVersion_ = 0;
    bool saving_ = false;
    openGLview* preview_;
    QLabel* toDescription_;
    QLabel* toState_;

    QComboBox* toUniverse_ = nullptr;
    QComboBox* toFormat_ = nullptr;
    QComboBox* toParameter_ = nullptr;
    QSlider* toControlSlider_ = nullptr;
    QLabel* toMinLabel_ = nullptr;
    QLabel* toMaxLabel_ = nullptr;
    QLabel* toSliderLabel_ = nullptr;
    QCheckBox* toShow2D_ = nullptr;
    QCheckBox* toShow3D_ = nullptr;
    QSlider* toOrbitX_ = nullptr;
    QSlider* toOrbitY_ = nullptr;
    QLabel* toImagePath_ = nullptr;
    // One 512-byte DMX buffer per universe number ("%05d"), for the preview;
    // buffers are never removed.
    QMap<QString, QByteArray> universes_;
    QString currUniverse_;  // the key of the selected control's buffer, or empty
    int currAddress_ = 0;
    int dmxFormat_ = 0;

    QMenu* toMainMenu_ = nullptr;
    bool shown_ = true;
    int undoDepth_ = 0;
    PlistNode::Ptr undoBefore_;
    QString undoBeforeContext_;

    // What a worker read of the live import's file.
    struct LiveRead {
        bool changed = true;
        QDateTime modified;
        QString text;
        QString error;  // empty: read
    };
    // Looks at `path` on a worker and, when it was modified since `known`,
    // reads it; `then` runs here, unless the import was started anew or
    // stopped meanwhile.
    void askLiveRead(const QString& path, QDateTime known, std::function<void(const LiveRead&)> then);
    void takeLiveRead(const LiveRead& read);

    QTimer liveImport_;
    QString liveImportPath_;
    int liveImportIndex_ = -1;
    QDateTime liveImportFileModDate_;
    // A read on its worker; the count of starts and stops, that drops the
    // reads asked before the last of them.
    bool liveReadRunning_ = false;
    unsigned liveImportRound_ = 0;
    QPointer<QWidget> liveImportSheet_;
};
