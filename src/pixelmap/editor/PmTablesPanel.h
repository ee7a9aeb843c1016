#pragma once

#include <QVariantMap>
#include <QWidget>

#include <vector>

class PmEditorHost;
class KlAccordionView;
class PmContextCell;
class PmErrorButtons;
class PmDestinationTable;
class PmFixture;
class PmGroupTable;
class PmPatchList;
class PmPatchListTable;
class QAction;
class QCheckBox;
class QKeyEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QMouseEvent;
class QPushButton;
class QTableView;

// The tables beside the map: the patch list with its view choice, protocol
// choice and error buttons, the groups with their controls, the
// destinations, and the hover help under each. Keeps the patch list's
// selection and the fixtures' selection the same. Main thread only.
class PmTablesPanel : public QWidget {
public:
    explicit PmTablesPanel(PmEditorHost& editor, QWidget* parent = nullptr);

    PmPatchList& patchList() { return *patchList_; }
    PmGroupTable& groupTable() { return *groupTable_; }
    PmDestinationTable& destinationTable() { return *destTable_; }
    QTableView* patchListView() const;
    // The same view, with the rows of a running test framed.
    PmPatchListTable* patchListTable() const { return patchView_; }
    QTableView* groupView() const { return groupView_; }
    QTableView* destinationView() const { return destView_; }

    // Everything reads the model again (after a full refresh).
    void reloadAll();
    // A header click: "ctx", "profile", "xpos" and "ypos" have their orders,
    // every other column the patch order.
    void sortByColumn(const QString& column);
    // The view choice: 0 patch, 1 layout, 2 physical, 3 merge.
    void patchListChoiceClicked(int segment);
    // The table's selected rows become the selected fixtures' rows. Rows
    // lying scattered in many runs are shown from the fixtures' own flags
    // instead of the view's selection model, whose every range costs the
    // model a tracked index pair and every drawn cell a look at each range.
    void updateTableSelection();
    void scrollRowToVisible(const PmFixture* fixture);
    // Whether the program itself is changing the patch list's selection
    // (a row chosen in another context selects that context).
    bool selectionIsChanging() const { return selectionIsChanging_; }
    // The patch list's selection changed by the operator.
    void tableViewSelectionDidChange();
    void selectAll();
    void copy();
    void cut();
    // Pastes at the canvas point under the mouse (nothing outside the map).
    bool paste();
    bool pasteAt(QPointF canvasPoint, bool mouseOverMap);
    void deleteSelectedFixtures();
    // Next (+1) or previous (-1) fixture with an error.
    void patchListNextErrorClicked(int direction);
    // Cut and copy need a selected row, paste a selected context and
    // fixtures on the clipboard; undo and redo follow the undo manager.
    void updateCutCopyPasteButtons();
    QPushButton* undoButton() const { return undo_; }
    QPushButton* redoButton() const { return redo_; }
    KlAccordionView* patchListAccordion() const { return patchAccordion_; }
    KlAccordionView* destinationAccordion() const { return destAccordion_; }
    PmErrorButtons* errorButtons() const { return errorButtons_; }
    QPushButton* cutButton() const { return cut_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* pasteButton() const { return paste_; }
    // The delete key and the edit keys (cut, copy, paste, select all) act
    // on the fixtures while `widget` has the keyboard.
    void takeEditKeys(QWidget* widget);

    // The group controls' edit, and their state read from the document.
    void onEditGroupSpec();
    void updateGroupControls();
    QCheckBox* groupsEnabled() const { return groupsEnabled_; }
    QLineEdit* maxGroupsField() const { return maxGroups_; }
    QLabel* maxGroupsLabel() const { return maxGroupsLabel_; }
    QCheckBox* alwaysMerge() const { return alwaysMerge_; }

    // Hover help for a row (and column) under the mouse; -1 for none.
    void showGroupHover(int row);
    void showDestinationHover(int row, int column, QPoint point);
    QString groupStatus() const;
    QString destinationStatus() const;
    QString errorLabel() const;
    // The tables' part of an undo snapshot: the view choice ("patchTabView"),
    // the patch list's visible rectangle and the groups' and destinations'
    // selected rows; and its restoration after the document was reloaded.
    void addUndoViewState(QVariantMap& snapshot) const;
    void restoreUndoViewState(const QVariantMap& snapshot);
    // The merge-type cell's menu; the chosen type goes to every selected
    // fixture as one undo step.
    void showMergeTypeMenu(const QModelIndex& index);
    void changeMergeType(int tag);
    // The interface menu of a destination's "ip_address" button at `global`;
    // its choice goes to the first selected destination as one undo step.
    void showInterfaceMenu(QPoint global);
    void editInterface(const QAction* item);
    // The destinations' Art-Net sync switch, shown only for documents that
    // have it (or with the beta feature on).
    QCheckBox* artSyncSwitch() const { return artSync_; }
    void destListArtSyncEnabledClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<PmFixture*> selectedFixtures() const;
    bool rowIsSelected(int row) const;
    // A selection shown from the fixtures' flags is handed to the view's
    // selection model before the operator adds to it or takes from it.
    void takeHeldSelectionIntoView();
    bool editKey(QObject* watched, QKeyEvent* event, bool perform);
    // A double click on the patch list's `row` in `column`: on several
    // selected rows the re-addressing dialog (universe, address) or the
    // fixture editor; on one row the fixture editor for the cells that are
    // not typed into. False where the cell's own editor opens instead.
    bool patchListDoubleClick(int row, const QString& column);
    void notePatchListPress(const QMouseEvent* mouse);
    void updateErrorButtons();
    // A header of the patch-list or destination accordion: its protocol is
    // viewed.
    void accordionClicked(KlAccordionView* accordion);
    // The patch list offers the viewed protocol and those with fixtures;
    // both accordions open the viewed one.
    void showProtocolItems();
    // The shown columns of the patch list fill its width, each at least as
    // wide as its title when they all fit.
    void fitPatchColumns();

    PmEditorHost& editor_;
    PmPatchList* patchList_;
    PmGroupTable* groupTable_;
    PmDestinationTable* destTable_;
    PmContextCell* contextCell_;
    QComboBox* viewChoice_;
    KlAccordionView* patchAccordion_;
    PmPatchListTable* patchView_;
    PmErrorButtons* errorButtons_;
    QCheckBox* groupsEnabled_;
    QLabel* maxGroupsLabel_;
    QLineEdit* maxGroups_;
    QCheckBox* alwaysMerge_;
    QTableView* groupView_;
    QLabel* groupStatus_;
    KlAccordionView* destAccordion_;
    QTableView* destView_;
    QLabel* destStatus_;
    QCheckBox* artSync_;
    QPushButton* undo_;
    QPushButton* redo_;
    QPushButton* cut_;
    QPushButton* copy_;
    QPushButton* paste_;
    std::vector<QWidget*> editKeyWidgets_;
    bool selectionIsChanging_ = false;
    // The patch list's selection is the selected fixtures' flags, not the
    // view's selection model (see updateTableSelection).
    bool selectionHeld_ = false;
    bool highlightInterfaceButton_ = false;
    // The fixtures selected when the last two presses landed on the patch
    // list: the first click of a double click narrows the selection to its
    // row before the double click comes.
    std::vector<PmFixture*> firstPressFixtures_;
    std::vector<PmFixture*> pressFixtures_;
    // Whether a press came after the last release.
    bool pressedLast_ = false;
};
