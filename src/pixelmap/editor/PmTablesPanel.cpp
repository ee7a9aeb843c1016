/*
 * Runs the editor's patch, group and destination tables and turns clicks, keys and menus on them
 * into model edits. The fixtures' mSelected flags are the shared selection: updateTableSelection
 * carries them to the patch table, tableViewSelectionDidChange carries the operator's choice back,
 * and selectionIsChanging_ keeps the second from answering the first. A selection in very many
 * scattered runs stays in the flags alone (selectionHeld_), so selectedFixtures and rowIsSelected
 * look in the right place for their callers. Edits call markUndo before the change, then
 * updateAllPixelMapData and addUndo after it.
 */
#include "pixelmap/editor/PmTablesPanel.h"

#include "foundation/NumberReader.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/views/KlAccordionView.h"
#include "hud/views/VNSTableViewCategory.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmContextCell.h"
#include "pixelmap/editor/PmDestinationTable.h"
#include "pixelmap/editor/PmErrorButtons.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmFixturePasteboard.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/editor/PmGroupTable.h"
#include "pixelmap/editor/PmInterfaceCell.h"
#include "pixelmap/session/PmInterfaceMenu.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "pixelmap/editor/PmMapMouseEditing.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmPatchListTable.h"
#include "pixelmap/editor/PmPatchRowCell.h"
#include "pixelmap/editor/PmTableHoverHelp.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/profiles/PmMergeTypeMenu.h"

#include "platform/ParallelWalk.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <utility>
#include <functional>
#include <memory>
#include <set>

namespace {

// What the highest group number's field is called, beside it and in its
// refusals.
const QString kMaxGroupsTitle = QStringLiteral("Max groups:");

// The smallest the patch list's column titles get to fit its width.
constexpr double kSmallestTitlePoints = 7.0;

// The view class is a parameter so that the patch list can have its own one while the other two
// tables stay plain table views.
template <typename View = QTableView>
View* makeTable(QAbstractItemModel* model, const QString& name, QWidget* parent) {
    auto* view = new View(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, move events arrive only while a button is down, and the hover texts and
    // the cursor set in eventFilter would not follow the mouse.
    view->setMouseTracking(true);
    view->viewport()->setMouseTracking(true);
    return view;
}

}  // namespace

// The callbacks given to the models go through editor_ when they are called, so the patch list
// reads the highest group number from the document as it stands at that moment, not as it was when
// the panel was built.
PmTablesPanel::PmTablesPanel(PmEditorHost& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      patchList_(new PmPatchList(
          editor.model(), [this] { return PmGroupSpec::maxGroups(editor_.model().pixelMapFile().dict()); },
          [this](const QString& t, const QString& x, const QString& logged) { editor_.showWarning(t, x, logged); },
          this)),
      groupTable_(new PmGroupTable(
          editor.model(),
          [this](const QString& t, const QString& x, const QString& logged) { editor_.showWarning(t, x, logged); },
          this)),
      destTable_(new PmDestinationTable(
          editor.model(),
          [this](const QString& t, const QString& x, const QString& logged) { editor_.showWarning(t, x, logged); },
          this)),
      contextCell_(new PmContextCell(editor.model(), this)),
      viewChoice_(new QComboBox(this)),
      patchAccordion_(new KlAccordionView(this)),
      patchView_(makeTable<PmPatchListTable>(patchList_, "patchList", this)),
      errorButtons_(new PmErrorButtons([this](int direction) { patchListNextErrorClicked(direction); }, this)),
      groupsEnabled_(new QCheckBox("Enable groups", this)),
      maxGroupsLabel_(new QLabel(kMaxGroupsTitle, this)),
      maxGroups_(new QLineEdit(this)),
      alwaysMerge_(new QCheckBox("Always merge non-pixels", this)),
      groupView_(makeTable(groupTable_, "groupTable", this)),
      groupStatus_(new QLabel(this)),
      destAccordion_(new KlAccordionView(this)),
      destView_(makeTable(destTable_, "destinationTable", this)),
      destStatus_(new QLabel(this)),
      artSync_(new QCheckBox(QStringLiteral("Art-Net Sync"), this)),
      undo_(new QPushButton("Undo", this)),
      redo_(new QPushButton("Redo", this)),
      cut_(new QPushButton("Cut", this)),
      copy_(new QPushButton("Copy", this)),
      paste_(new QPushButton("Paste", this)) {
    setObjectName("pixelMapTables");
    viewChoice_->addItems({"Patch", "Layout", "Physical", "Merge"});
    viewChoice_->setObjectName("patchListChoice");
    // A protocol's patch list is offered once a context of it was loaded
    // or viewed; every protocol has its destinations.
    patchAccordion_->setObjectName("patchListAccordion");
    destAccordion_->setObjectName("destListAccordion");
    for (KlAccordionView* accordion : {patchAccordion_, destAccordion_}) {
        accordion->setFocusPolicy(Qt::NoFocus);
        for (int p = 0; p < kPmProtocolCount; ++p) accordion->addItemWithTitle(stringForProtocol(p), p);
    }
    for (int p = 1; p < kPmProtocolCount; ++p) patchAccordion_->items()[p]->setHidden(true);
    groupsEnabled_->setObjectName("enableGroups");
    maxGroups_->setObjectName("maxGroups");
    maxGroupsLabel_->setObjectName("maxGroupsLabel");
    maxGroupsLabel_->setBuddy(maxGroups_);
    alwaysMerge_->setObjectName("alwaysMergeNonPixels");
    groupStatus_->setObjectName("groupStatus");
    destStatus_->setObjectName("destinationStatus");
    groupStatus_->setWordWrap(true);
    destStatus_->setWordWrap(true);
    // They quote the groups and the destinations as the document holds them.
    groupStatus_->setTextFormat(Qt::PlainText);
    destStatus_->setTextFormat(Qt::PlainText);
    auto* rowCell = new PmPatchRowCell(this);
    // The callback answers only while the selection is held in the flags. At other times the
    // selection model alone decides what is painted as selected, and the flags have no say.
    rowCell->setHeldSelection([this](int row) {
        if (!selectionHeld_) return false;
        const PmFixture* f = patchList_->fixtureAt(row);
        return f && f->mSelected();
    });
    patchView_->setItemDelegate(rowCell);
    // A refusal names its column by identifier. The position in columnIds() is also the model's
    // column number, hidden columns included, so it can be used directly for the index that is
    // opened again.
    patchList_->setEditRefused([this](int row, const QString& column, const QString& text) {
        patchView_->editAgain(patchList_->index(row, int(PmPatchList::columnIds().indexOf(column))), text);
    });
    // A delegate set for a column goes before the view's own one, so column 0 is drawn and edited
    // by contextCell_ and not by rowCell.
    patchView_->setItemDelegateForColumn(0, contextCell_);
    destView_->setItemDelegateForColumn(1, new PmInterfaceCell(this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(viewChoice_);
    top->addWidget(errorButtons_, 1);
    layout->addLayout(top);
    // Eight rows at least, also when the group table shares the height.
    patchView_->setMinimumHeight(patchView_->horizontalHeader()->sizeHint().height() +
                                 17 * patchView_->verticalHeader()->defaultSectionSize() / 2 +
                                 2 * patchView_->frameWidth());
    // Its columns share the pane's width (fitPatchColumns): none is left
    // beyond its edge.
    patchView_->horizontalHeader()->setMinimumSectionSize(24);
    // makeTable turned the stretching of the last section on. Here fitPatchColumns alone sets the
    // widths: a stretched last section or one dragged by hand would undo its sums.
    patchView_->horizontalHeader()->setStretchLastSection(false);
    patchView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    patchAccordion_->setContentView(patchView_);
    // Room is kept for one header per protocol, counting those still hidden, so the table keeps
    // its minimum height when they all appear.
    patchAccordion_->setMinimumHeight(patchView_->minimumHeight() +
                                      kPmProtocolCount * KlAccordionView::kHeaderHeight);
    layout->addWidget(patchAccordion_, 3);
    auto* editRow = new QHBoxLayout;
    for (QPushButton* b : {undo_, redo_, cut_, copy_, paste_}) {
        // The object name comes from the caption: "Undo" gives "undoButton". A changed caption
        // therefore changes the name the button is found by.
        b->setObjectName(b->text().toLower() + "Button");
        // A click on one of these buttons leaves the keyboard where it was, for instance in the
        // patch list, so that the edit keys go on working there.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(56);
        editRow->addWidget(b);
    }
    editRow->addStretch(1);
    layout->addLayout(editRow);
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(groupsEnabled_);
    groupRow->addWidget(maxGroupsLabel_);
    groupRow->addWidget(maxGroups_);
    groupRow->addWidget(alwaysMerge_);
    layout->addLayout(groupRow);
    layout->addWidget(groupView_, 1);
    layout->addWidget(groupStatus_);
    destAccordion_->setContentView(destView_);
    destAccordion_->setMinimumHeight(3 * patchView_->verticalHeader()->defaultSectionSize() +
                                     kPmProtocolCount * KlAccordionView::kHeaderHeight);
    layout->addWidget(destAccordion_, 1);
    layout->addWidget(destStatus_);
    artSync_->setObjectName("destListArtSyncEnabled");
    artSync_->setToolTip(QStringLiteral("Sends Art-Net sync after each frame of Art-Net output"));
    layout->addWidget(artSync_, 0, Qt::AlignLeft);
    QObject::connect(artSync_, &QCheckBox::clicked, this, [this] { destListArtSyncEnabledClicked(); });

    QObject::connect(viewChoice_, &QComboBox::currentIndexChanged, this,
                     [this](int i) { patchListChoiceClicked(i); });
    for (KlAccordionView* accordion : {patchAccordion_, destAccordion_})
        QObject::connect(accordion, &QAbstractButton::clicked, this, [this, accordion] { accordionClicked(accordion); });
    // The clicked signal is sent for the operator's clicks but not for setChecked.
    // updateGroupControls can therefore show the stored state without that being taken for another
    // edit.
    QObject::connect(groupsEnabled_, &QCheckBox::clicked, this, [this] { onEditGroupSpec(); });
    QObject::connect(alwaysMerge_, &QCheckBox::clicked, this, [this] { onEditGroupSpec(); });
    QObject::connect(maxGroups_, &QLineEdit::editingFinished, this, [this] { onEditGroupSpec(); });
    // The connection is to the selection model the view has now. A later setModel on the view
    // would create a new one, and this connection would have to be made again.
    QObject::connect(patchView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { tableViewSelectionDidChange(); });
    // A reset empties the selection model without a selectionChanged signal, so the fixtures keep
    // their flags. updateTableSelection then fills the view from them again.
    QObject::connect(patchList_, &QAbstractItemModel::modelReset, this, [this] {
        // A reset model brings a new selection model's rows: keep the link.
        updateTableSelection();
    });
    // Mouse events go to a table's viewport, not to the view, so the filter sits there. Key events
    // go to the view itself, which takeEditKeys covers.
    for (QTableView* view : {static_cast<QTableView*>(patchView_), groupView_, destView_})
        view->viewport()->installEventFilter(this);
    QObject::connect(patchView_->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { sortByColumn(PmPatchList::columnIds().value(section)); });
    QObject::connect(undo_, &QPushButton::clicked, this, [this] { editor_.model().undo(); });
    QObject::connect(redo_, &QPushButton::clicked, this, [this] { editor_.model().redo(); });
    QObject::connect(cut_, &QPushButton::clicked, this, [this] { cut(); });
    QObject::connect(copy_, &QPushButton::clicked, this, [this] { copy(); });
    QObject::connect(paste_, &QPushButton::clicked, this, [this] { paste(); });
    QUndoStack& undo = editor_.model().undoManager();
    // Whichever of the two signals arrives, all five buttons are worked out again from the present
    // state, so the value carried by the signal is not needed.
    for (auto signal : {&QUndoStack::canUndoChanged, &QUndoStack::canRedoChanged})
        QObject::connect(&undo, signal, this, [this] { updateCutCopyPasteButtons(); });
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updateCutCopyPasteButtons(); });
    takeEditKeys(patchView_);
    // The combo box took index 0 when its items were added, before its signal was connected. The
    // first choice is therefore applied by hand, or the columns of all the views would show
    // together.
    patchListChoiceClicked(0);
    updateCutCopyPasteButtons();
}

// A widget listed here gets Cut, Copy, Paste and Select All from editKey through eventFilter.
// Installing the filter alone is not enough, as eventFilter looks the widget up in this list.
void PmTablesPanel::takeEditKeys(QWidget* widget) {
    editKeyWidgets_.push_back(widget);
    widget->installEventFilter(this);
}

void PmTablesPanel::updateCutCopyPasteButtons() {
    // The selection model is empty while the selection is held, so selectionHeld_ has to be asked
    // first; otherwise Cut and Copy would be disabled just when very many rows are selected.
    const bool rows = selectionHeld_ || (patchView_->selectionModel() &&
                                         patchView_->selectionModel()->hasSelection());
    cut_->setEnabled(rows);
    copy_->setEnabled(rows);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Pasted fixtures go into the selected context, so a fitting clipboard is not enough without
    // one.
    paste_->setEnabled(editor_.model().selectedContext() && data && data->hasFormat(PmFixturePasteboard::type()));
    undo_->setEnabled(editor_.model().undoManager().canUndo());
    redo_->setEnabled(editor_.model().undoManager().canRedo());
}

// Serves a key in two steps. With `perform` false it only says whether the key is one of ours and
// accepts the event; with true it also carries the command out. Both steps go through the same
// tests, so a key claimed in the first is also known in the second.
bool PmTablesPanel::editKey(QObject* watched, QKeyEvent* event, bool perform) {
    // The map has its own delete key.
    const bool isDelete = (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
                          event->modifiers() == Qt::NoModifier && watched == patchView_;
    std::function<void()> act;
    if (isDelete) act = [this] { deleteSelectedFixtures(); };
    else if (event->matches(QKeySequence::Cut)) act = [this] { cut(); };
    else if (event->matches(QKeySequence::Copy)) act = [this] { copy(); };
    else if (event->matches(QKeySequence::Paste)) act = [this] { paste(); };
    else if (event->matches(QKeySequence::SelectAll)) act = [this] { selectAll(); };
    // Keys that match nothing are left unaccepted and go on to the widget, which needs them for
    // moving and typing.
    if (!act) return false;
    if (perform) act();
    event->accept();
    return true;
}

// Brings all three tables and the controls in line with the model. A reload of the patch list
// sends modelReset, which restores its selection through updateTableSelection; refreshCells leaves
// selection and open editor alone as long as the number of rows is the same.
void PmTablesPanel::reloadAll() {
    // Rows stay put under an edit the keyboard moves through the list.
    if (VEditableTextDelegate::suppressSortWhileNavigating(patchView_))
        patchList_->refreshCells();
    else
        patchList_->reload();
    groupTable_->reload();
    destTable_->reload();
    showProtocolItems();
    // The universe column's title follows the protocol.
    fitPatchColumns();
    // These calls set the check box from the model. As setChecked sends no clicked signal,
    // destListArtSyncEnabledClicked does not run and no undo step arises.
    artSync_->setVisible(editor_.model().artSyncSwitchVisible());
    artSync_->setChecked(editor_.model().artSyncEnabled());
    updateGroupControls();
    updateErrorButtons();
    updateCutCopyPasteButtons();
}

void PmTablesPanel::sortByColumn(const QString& column) {
    // The position in this list is the number handed to the model: "ctx" is 1 and "ypos" is 4. The
    // entries must keep their places.
    static const QStringList orders{"", "ctx", "profile", "xpos", "ypos"};
    const int order = int(orders.indexOf(column));
    PixelMapModel& model = editor_.model();
    // A column that is not in the list gives -1 and an unknown section gives the empty text at 0;
    // both end as order 0.
    model.setSortByColumn(order > 0 ? order : 0);
    model.sort();
    patchList_->reload();
}

void PmTablesPanel::patchListChoiceClicked(int segment) {
    const QStringList shown = PmPatchList::columnSet(segment);
    patchList_->setViewChoice(segment);
    const QStringList& ids = PmPatchList::columnIds();
    // Columns are hidden, not removed, so a column keeps its number in each view. The delegates
    // set by column and the lookups in columnIds() depend on that.
    for (int c = 0; c < ids.size(); ++c) patchView_->setColumnHidden(c, !shown.contains(ids[c]));
    fitPatchColumns();
}

// Shares the viewport's width among the visible columns. The first part measures the titles, in a
// smaller font if need be, and the second hands out the widths. It has to run again whenever the
// width, the titles or the set of visible columns changes.
void PmTablesPanel::fitPatchColumns() {
    QHeaderView* header = patchView_->horizontalHeader();
    const int margin =
        2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    const int width = patchView_->viewport()->width();
    std::vector<std::pair<int, int>> shown;  // section, its title's width
    int need = 0;
    // Long titles ("fix_merge_univ") take what they need and the short ones
    // share the rest evenly; an even share alone cut the long ones short.
    // Where the titles do not fit at the list's font (a scroll bar takes its
    // room), the titles get smaller first.
    QFont font = patchView_->font();
    while (true) {
        const QFontMetrics metrics(font);
        shown.clear();
        need = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            const QString title =
                patchList_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            shown.emplace_back(c, metrics.horizontalAdvance(title) + margin);
            need += shown.back().second;
        }
        // A pixel-sized font (-1) is left as it is.
        if (need <= width || font.pointSizeF() <= kSmallestTitlePoints) break;
        // Half a point goes per turn, so the loop ends: a 9 point font is measured at 9, 8.5, 8,
        // 7.5 and 7 at the most.
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    if (header->font() != font) header->setFont(font);
    // With no visible column there is nothing to share, and the division by their number below
    // must not be reached.
    if (shown.empty()) return;
    int used = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto [section, title] = shown[i];
        // With a width of 300 and titles needing 60, 90 and 120, the spare 30 gives each column 10
        // more: 70, 100 and 130. With a width of 200 and titles needing 50, 100 and 100, each
        // shrinks in proportion: 40, 80 and 80.
        int size = need <= width ? title + (width - need) / int(shown.size()) : title * width / need;
        // The whole-number divisions above round down, so the last column takes whatever is left
        // and no gap stays at the edge.
        if (i + 1 == shown.size()) size = width - used;
        header->resizeSection(section, std::max(size, header->minimumSectionSize()));
        used += size;
    }
}

namespace {

// Selects exactly `rows` (ascending) of `view`: one whole-row range per run
// of neighbouring rows, handed over in one call. The selection model merges
// each range of a call made with its Rows flag into all the ones before it,
// and compares an old selection with a new one range by range: rows lying
// scattered among unselected ones (an import's new fixtures beside the ones
// they copy) then cost the square of their number. Whole-row ranges need no
// Rows flag, and an emptied selection leaves nothing to compare with.
// Rows first to last, each run of them one range.
using RowRuns = std::vector<std::pair<int, int>>;

// Expects runs in ascending order that do not overlap. A view without a model or selection model
// is left alone, and an empty list of runs just clears the selection.
void selectRuns(QTableView* view, const RowRuns& runs) {
    QItemSelectionModel* model = view->selectionModel();
    const QAbstractItemModel* data = view->model();
    if (!model || !data) return;
    QItemSelection selection;
    selection.reserve(qsizetype(runs.size()));
    // The ranges reach to the model's last column, hidden ones included. A row counts as selected
    // for isRowSelected only when all its columns are, so a shorter range would fail that test.
    const int lastColumn = std::max(0, data->columnCount() - 1);
    const int count = data->rowCount();
    for (const auto& [top, bottom] : runs) {
        // A run that sticks out of the table is left out whole and not cut to fit. This matters
        // for rows from an undo snapshot, when the table may have become shorter since.
        if (top < 0 || bottom >= count) continue;
        selection.append(QItemSelectionRange(data->index(top, 0), data->index(bottom, lastColumn)));
    }
    // Clearing and selecting can each send selectionChanged. For the patch list the callers
    // therefore keep selectionIsChanging_ set during the whole call.
    if (model->hasSelection()) model->clearSelection();
    if (!selection.isEmpty()) model->select(selection, QItemSelectionModel::Select);
}

// Appends rows `top` to `bottom` to `runs`, extending the last run when
// they follow it.
void addRun(RowRuns& runs, int top, int bottom) {
    // After a run of 2 to 4, rows 5 to 7 extend it to 2 to 7, while row 9 begins a new one. Only
    // the last run is looked at, hence the need for ascending rows.
    if (!runs.empty() && runs.back().second + 1 == top)
        runs.back().second = bottom;
    else
        runs.emplace_back(top, bottom);
}

// Rows 3, 4, 5 and 9 become the runs 3 to 5 and 9 to 9. The rows must be ascending and without
// repeats: a second 3 would not follow the first and would begin an overlapping run.
void selectRowRuns(QTableView* view, const std::vector<int>& rows) {
    RowRuns runs;
    for (const int row : rows) addRun(runs, row, row);
    selectRuns(view, runs);
}

// The rows of `view`'s selection, ascending, read from its ranges:
// selectedRows() tests each row against every range.
std::vector<int> selectedRowsOf(const QTableView* view) {
    std::vector<int> rows;
    if (!view->selectionModel() || !view->model()) return rows;
    // One mark per row gives ascending rows without repeats, whatever the order of the ranges and
    // even where they overlap. The bounds below keep a range from reaching past the marks.
    std::vector<char> chosen(size_t(std::max(0, view->model()->rowCount())), 0);
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        for (int r = std::max(0, range.top()); r <= range.bottom() && r < int(chosen.size()); ++r)
            chosen[size_t(r)] = 1;
    for (size_t r = 0; r < chosen.size(); ++r)
        if (chosen[r]) rows.push_back(int(r));
    return rows;
}

// More runs of rows than this are shown from the fixtures' flags: the
// view's selection model then costs more to fill and to draw from than a
// whole import or undo costs otherwise.
constexpr size_t kMostSelectionRuns = 2000;


}  // namespace

// Answers in the order of the list, which tableViewSelectionDidChange relies on when it takes the
// context of the first one.
std::vector<PmFixture*> PmTablesPanel::selectedFixtures() const {
    std::vector<PmFixture*> out;
    if (selectionHeld_) {
        for (PmFixture* f : editor_.model().fixList())
            if (f->mSelected()) out.push_back(f);
        return out;
    }
    // Read from the view and not from the flags, because tableViewSelectionDidChange calls this
    // when the view already has the new choice and the flags still have the old one.
    for (int r : selectedRowsOf(patchView_))
        if (PmFixture* f = patchList_->fixtureAt(r)) out.push_back(f);
    return out;
}

// Shows the fixtures' flags in the patch table. On the way it clears the flag of each listed
// fixture outside the selected context, and of all listed ones when no context is selected. It
// also decides anew whether the selection is held, and scrolls to the first selected row.
void PmTablesPanel::updateTableSelection() {
    PixelMapModel& model = editor_.model();
    PmContext* sel = model.selectedContext();
    // When another protocol than the context's is viewed, the flags within the context stay as
    // they are but no row is shown selected.
    const bool sameProtocol = model.viewingProtocol() == model.contextProtocol();
    const auto& list = model.fixList();
    // An import selects every row it adds: the selected rows are gathered as
    // runs per piece of the list on several threads, then joined in order (a
    // list of a million rows filled a few megabytes of fresh memory).
    const int pieces = ParallelWalk::piecesFor(list.size());
    // Each piece writes to its own entry, so the threads need no lock. The only variable they
    // share for writing is `dropped`, which is atomic.
    std::vector<RowRuns> runsIn(static_cast<size_t>(pieces));
    std::atomic<bool> dropped = false;
    ParallelWalk::run(list.size(), pieces, [&](int index, size_t begin, size_t end) {
        RowRuns& runs = runsIn[size_t(index)];
        // The position in fixList serves as the row number, so the table must show the list in
        // this same order.
        for (size_t i = begin; i < end; ++i) {
            pmPrefetchAhead(list, i, &PmFixture::prefetch);
            PmFixture* f = list[i];
            bool chosen = f->mSelected();
            if (chosen && (!sel || f->mContext_unique_id() != sel->unique_id())) {
                f->setMSelected(false);
                dropped = true;
                chosen = false;
            }
            if (chosen && sameProtocol) addRun(runs, int(i), int(i));
        }
    });
    // A fixture unselected on another thread told neither the canvas nor
    // the pixel counts.
    if (dropped) PmFixture::noteChangedElsewhere();
    // A run cut by a border between pieces is made whole here: 0 to 499 from one piece and 500 to
    // 620 from the next become 0 to 620. The pieces must be taken in order for that.
    RowRuns runs;
    for (const RowRuns& piece : runsIn)
        for (const auto& [top, bottom] : piece) addRun(runs, top, bottom);
    // The number of runs counts, not the number of rows: a million neighbouring rows are one run
    // and go to the selection model, while every second row of 5000 makes 2500 runs and is held.
    const bool held = runs.size() > kMostSelectionRuns;
    // Without this guard the emptied selection model of a held selection would look like the
    // operator's choice, and tableViewSelectionDidChange would clear the very flags that hold it.
    selectionIsChanging_ = true;
    selectRuns(patchView_, held ? RowRuns() : runs);
    selectionIsChanging_ = false;
    // The view draws a held selection on its next paint: the selection
    // model it would hear it from did not change.
    if (held || selectionHeld_) patchView_->viewport()->update();
    selectionHeld_ = held;
    // The runs are ascending, so this is the topmost selected row. With nothing selected the table
    // stays where it is.
    if (!runs.empty()) scrollRowToVisibleTwoThirds(patchView_, quint64(runs.front().first));
    updateCutCopyPasteButtons();
}

QTableView* PmTablesPanel::patchListView() const { return patchView_; }

void PmTablesPanel::scrollRowToVisible(const PmFixture* fixture) {
    const int row = patchList_->rowOf(fixture);
    // A fixture that is not in the list has a negative row and causes no scrolling.
    if (row >= 0) scrollRowToVisibleTwoThirds(patchView_, quint64(row));
}

// Use this for the patch list and not the selection model directly, which answers no for each row
// while the selection is held.
bool PmTablesPanel::rowIsSelected(int row) const {
    if (!selectionHeld_) return patchView_->selectionModel()->isRowSelected(row);
    const PmFixture* f = patchList_->fixtureAt(row);
    return f && f->mSelected();
}

// Moves a held selection from the flags into the selection model, whatever it costs, because the
// view is about to change it row by row. If the model were still empty, a Ctrl click would leave
// only the clicked row, and the flags of the others would then be cleared.
void PmTablesPanel::takeHeldSelectionIntoView() {
    if (!selectionHeld_) return;
    std::vector<int> rows;
    const auto& list = editor_.model().fixList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->mSelected()) rows.push_back(int(i));
    // The flags are already right, so the view's signal must not be answered. The selection counts
    // as held until the model has been filled.
    selectionIsChanging_ = true;
    selectRowRuns(patchView_, rows);
    selectionIsChanging_ = false;
    selectionHeld_ = false;
}

// Takes the operator's choice from the view into the fixtures' flags, limits it to one context and
// makes that context the selected one. The map is told last, when the flags are final.
void PmTablesPanel::tableViewSelectionDidChange() {
    if (selectionIsChanging_) return;
    // The operator's choice replaces a selection shown from the fixtures,
    // whose rows the view does not know to draw again.
    if (std::exchange(selectionHeld_, false)) patchView_->viewport()->update();
    PixelMapModel& model = editor_.model();
    // This needs selectionHeld_ to be false already, or it would return the old flags in place of
    // the rows just chosen. It also has to come before the flags are cleared in the next line.
    const std::vector<PmFixture*> chosen = selectedFixtures();
    for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
    for (PmFixture* f : chosen) f->setMSelected(true);
    if (!chosen.empty()) {
        // A selection stays within one context: the first row's.
        const int32_t id = chosen.front()->mContext_unique_id();
        PmContext* sel = model.selectedContext();
        if (!sel || sel->unique_id() != id) {
            const auto& contexts = model.contextList();
            for (size_t i = 0; i < contexts.size(); ++i)
                if (contexts[i]->unique_id() == id) {
                    selectionIsChanging_ = true;
                    // Contexts are numbered from 1 here, so the first in the list is passed as 1.
                    // The guard keeps selection changes made on the way from starting this method
                    // again.
                    editor_.selectContextNum(int32_t(i) + 1, true);
                    selectionIsChanging_ = false;
                }
        }
        // If the chosen rows belong to contexts 7, 7 and 9, context 7 wins and the third fixture
        // is unselected. The view still shows three rows at that point, and updateTableSelection
        // puts that right.
        for (PmFixture* f : chosen)
            if (f->mContext_unique_id() != id) f->setMSelected(false);
        updateTableSelection();
    }
    editor_.pixelMapView()->selectionChanged();
    editor_.mouseEditing().scrollToSelection();
    updateCutCopyPasteButtons();
}

// Selects the fixtures of the selected context and unselects the others in the list it walks. With
// no selected context the listed fixtures end up unselected, because updateTableSelection then
// drops their flags.
void PmTablesPanel::selectAll() {
    PixelMapModel& model = editor_.model();
    PmContext* sel = model.selectedContext();
    const int32_t id = sel ? sel->unique_id() : 0;
    const auto& list = sel ? model.mergedFixList() : model.fixList();
    for (PmFixture* f : list) f->setMSelected(f->mContext_unique_id() == id);
    updateTableSelection();
    editor_.pixelMapView()->selectionChanged();
}

void PmTablesPanel::copy() {
    std::vector<PmFixture*> fixtures;
    for (PmFixture* f : editor_.model().mergedFixList())
        if (f->mSelected()) fixtures.push_back(f);
    auto* data = new QMimeData;
    data->setData(PmFixturePasteboard::type(), PmFixturePasteboard::copyData(fixtures));
    // The clipboard takes over `data`, so it is not deleted here. Its dataChanged signal then
    // brings the Paste button up to date.
    QApplication::clipboard()->setMimeData(data);
}

void PmTablesPanel::cut() {
    // The copy has to be made first, as deleting takes the selected fixtures out of the list
    // copy() reads.
    copy();
    deleteSelectedFixtures();
}

// Pastes at the mouse. The pointer's place in the viewport plus the top left corner of the visible
// part gives the point in the map's own coordinates, whatever the scroll position.
bool PmTablesPanel::paste() {
    OmPixelMapView* view = editor_.pixelMapView();
    const QPoint local = view->viewport()->mapFromGlobal(QCursor::pos());
    const bool over = view->viewport()->rect().contains(local);
    return pasteAt(QPointF(local) + view->visibleDocRect().topLeft(), over);
}

// Pastes the clipboard's fixtures into the selected context with the top left corner of their
// common bounds at `point`. Answers true only when fixtures were added. `mouseOverMap` is passed
// in separately because `point` alone does not tell whether the pointer was over the visible map.
bool PmTablesPanel::pasteAt(QPointF point, bool mouseOverMap) {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!context || !data || !data->hasFormat(PmFixturePasteboard::type())) return false;
    editor_.updateViewingProtocol(model.contextProtocol(), true);
    if (!model.markUndo()) return false;
    QString error;
    const auto dicts = PmFixturePasteboard::readFixtures(data->data(PmFixturePasteboard::type()), &error);
    if (!dicts) {
        editor_.showWarning("Could not paste fixture(s)", error);
        return false;
    }
    // All fixtures are built before the first one is added, so a missing profile in the last of
    // them still leaves the context without any of the others.
    std::vector<std::unique_ptr<PmFixture>> fixtures;
    for (const QVariant& d : *dicts) {
        const QVariantMap dict = d.toMap();
        const QString reference = pmStringValue(dict.value("fix_reference"));
        if (model.findFixtureProfile(reference).isEmpty()) {
            editor_.showWarning("Bad Profile Reference",
                                QStringLiteral("Could not paste fixture(s).  Missing profile reference %1").arg(reference));
            return false;
        }
        fixtures.push_back(std::make_unique<PmFixture>(dict, model.profileList(), context->unique_id()));
    }
    if (fixtures.empty() || !mouseOverMap) return false;
    // The old selection is cleared so that the pasted fixtures, which are marked below, are the
    // only ones selected afterwards.
    for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
    QRectF bounds;
    for (const auto& f : fixtures) {
        const QRectF r = PmFixtureGeometry::getBoundsRect(*f, *context, context->drawableContextRect());
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    // Corner and mouse are both turned into the context's pixels, since fixture positions are kept
    // in those and the shift is the difference of the two.
    const QPointF origin = context->pixelForMousePt(bounds.topLeft());
    QPointF mouse = context->pixelForMousePt(point);
    // With snap on, the target is cut to whole pixels: 30.7, 8.2 becomes 30, 8.
    if (editor_.fixtureBox()->snap()) mouse = QPointF(std::trunc(mouse.x()), std::trunc(mouse.y()));
    const int32_t protocol = model.contextProtocol();
    for (auto& f : fixtures) {
        // One shift for all keeps their arrangement: with the corner at 10, 5 and the mouse at 30,
        // 8, a fixture at 12, 9 moves to 32, 12.
        f->setMPosition(f->mPosition() + (mouse - origin));
        // Art-Net is written as an empty text, the other protocols by their name.
        f->setMProtocol(protocol == kPmProtocolArtNet ? QString() : stringForProtocol(protocol));
        f->setMSelected(true);
        // The model takes the fixture over here and `f` is null afterwards, so position, protocol
        // and flag have to be set before this line.
        model.addFixture(*context, std::move(f));
    }
    OmPixelMapView* view = editor_.pixelMapView();
    view->selectionChanged();
    const QSizeF z = context->zoomedPixelSize();
    const double area = z.width() * z.height();
    // Zooms in when a pixel covers less than one unit of area: at 0.5 by 0.5 the area is 0.25, and
    // the zoom factor is multiplied by 4. An area of 0 is left out because of the division.
    if (area > 0 && area < 1) view->zoom(view->zoomFactor() / area, false, true, true);
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo("Paste Fixture(s)");
    return true;
}

// Deletes the selected fixtures of the list and, where it makes sense, moves the fixture box's
// next address back so that the freed room is used first.
void PmTablesPanel::deleteSelectedFixtures() {
    PixelMapModel& model = editor_.model();
    std::vector<PmFixture*> doomed;
    for (PmFixture* f : model.fixList())
        if (f->mSelected()) doomed.push_back(f);
    if (doomed.empty() || !model.markUndo()) return;
    std::vector<PmFixture*> sorted = doomed;
    pmSortFixtures(sorted, SortByUniverse);
    // The lowest freed place is read before the removal, so the removed fixtures need not be
    // touched afterwards.
    const int32_t universe = sorted.front()->mUniverse();
    const int32_t address = sorted.front()->mAddress();
    const int32_t port = sorted.front()->mPort();
    model.removeFixtures(doomed);
    PmFixtureBox* box = editor_.fixtureBox();
    const std::optional<int32_t> nextUniverse = box->nextUniverse();
    // The next address only ever moves back here: when it lies in a universe below the freed one,
    // it is left alone.
    if (nextUniverse && *nextUniverse >= universe) {
        box->setNextUniv(universe, address, port);
        std::vector<PmFixture*> rest = model.fixList();
        pmSortFixtures(rest, SortByUniverse);
        // Looks for the first remaining fixture at or after the freed place and starts the search
        // from the one before it. With 1/1, 1/50 and 2/1 left and 1/80 freed, `at` stops at 2 and
        // the search starts from 1/50. When nothing lies before the place, the first fixture is
        // used.
        size_t at = 0;
        while (at < rest.size() && (rest[at]->mUniverse() < universe ||
                                    (rest[at]->mUniverse() == universe && rest[at]->mAddress() < address)))
            ++at;
        if (!rest.empty()) {
            PmFixture* from = rest[at > 0 ? at - 1 : 0];
            box->findNextAvailableAddress({from}, box->allowConflicts());
        }
    }
    model.updateAllPixelMapData();
    patchView_->clearSelection();
    model.addUndo("Delete Fixture(s)");
}

// Serves both check boxes and the number field, so one call stores all three values together,
// whichever of them was changed.
void PmTablesPanel::onEditGroupSpec() {
    PixelMapModel& model = editor_.model();
    // The highest group number is held to its limits; a text that is no
    // number changes nothing, and the controls show the stored set-up again.
    const NumberReader maxGroupsReader =
        NumberReader::integer(PmGroupSpec::kMinGroups, PmGroupSpec::kMaxGroups).clamping().arithmetic();
    const QString typed = maxGroups_->text();
    const NumberReading maxGroups = maxGroupsReader.readTyped(typed);
    if (!maxGroups.ok) {
        // Read before the field shows the stored number again.
        const QString logged = maxGroupsReader.reasonForLog(typed);
        // The field is restored before the refusal is shown, so another editingFinished during the
        // alert reads the stored number and not the refused text.
        updateGroupControls();
        PmSessionServices::shared().showRefusal(QStringLiteral("%1 %2").arg(kMaxGroupsTitle, maxGroups.reason),
                                                QStringLiteral("%1 %2").arg(kMaxGroupsTitle, logged));
        return;
    }
    // The field says it is finished each time it loses the keyboard, also
    // unchanged: that is no edit, and the tables' reload it brings would
    // close the cell the operator just opened.
    const bool enable = groupsEnabled_->isChecked();
    const qint64 max = qint64(maxGroups.integer());
    const bool alwaysMerge = alwaysMerge_->isChecked();
    if (PmGroupSpec::holds(model.pixelMapFile().dict(), enable, max, alwaysMerge)) {
        // A typed number can also end here after clamping, when its limit is what the document
        // already holds. The field then has to show the stored number in place of the typed one.
        updateGroupControls();
        return;
    }
    if (!model.markUndo()) return;
    PmGroupSpec::edit(model.pixelMapFile().dict(), enable, max, alwaysMerge);
    updateGroupControls();
    model.updateAllPixelMapData();
    model.addUndo("Enable/Disable groups");
    groupTable_->reload();
}

// Shows the document's group set-up in the controls and hides what has no use while groups are
// off. Neither setText nor setChecked sends the signals onEditGroupSpec is connected to, so it can
// be called from there.
void PmTablesPanel::updateGroupControls() {
    const QVariantMap& document = editor_.model().pixelMapFile().dict();
    const bool on = PmGroupSpec::enabled(document);
    maxGroups_->setText(QString::number(PmGroupSpec::maxGroups(document)));
    groupsEnabled_->setChecked(on);
    alwaysMerge_->setChecked(PmGroupSpec::alwaysMergesNonPixels(document));
    groupView_->setVisible(on);
    maxGroupsLabel_->setVisible(on);
    maxGroups_->setVisible(on);
    alwaysMerge_->setVisible(on);
}

void PmTablesPanel::showGroupHover(int row) {
    const QString text = PmGroupSpec::hoverText(editor_.model().pixelMapFile().dict(), row);
    // Mouse moves come in quick succession; comparing first leaves the label alone while the mouse
    // stays on one row. The same holds for the destination status.
    if (groupStatus_->text() != text) groupStatus_->setText(text);
}

void PmTablesPanel::showDestinationHover(int row, int column, QPoint point) {
    QString text;
    const int rows = destTable_->rowCount();
    if (row >= 0 && row < rows && column >= 0) {
        text = PmTableHoverHelp::destinationText(editor_.model().viewingProtocol(), row, rows,
                                                 destTable_->cellText(row, "univ"),
                                                 destTable_->cellText(row, "ip_address"));
        // The shortcut button counts only in a selected row's address cell, which is column 1,
        // matching the press handling in eventFilter.
        const bool selectedRow = destView_->selectionModel()->isRowSelected(row, {});
        const QRect cell = destView_->visualRect(destTable_->index(row, 1));
        const bool over = selectedRow && column == 1 && PmInterfaceCell::isMouseOverUpdateButton(cell, point);
        // The highlight is a state of PmInterfaceCell that the cell reads when it is painted, so
        // the cell is drawn again only when the mouse enters or leaves the button.
        if (over != highlightInterfaceButton_) {
            highlightInterfaceButton_ = over;
            PmInterfaceCell::setHighlightingButton(over);
            destView_->viewport()->update(cell);
        }
        if (over) text = QStringLiteral("Shortcuts for choosing Ethernet interface");
    }
    if (destStatus_->text() != text) destStatus_->setText(text);
}

QString PmTablesPanel::groupStatus() const { return groupStatus_->text(); }
QString PmTablesPanel::destinationStatus() const { return destStatus_->text(); }

// Sees the events of the registered widgets and of the three viewports before they do; answering
// true keeps an event from them. The order of the blocks counts: a held selection goes into the
// selection model before the view handles a Ctrl click, and the rows selected before a press are
// noted before the view changes them.
bool PmTablesPanel::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        std::find(editKeyWidgets_.begin(), editKeyWidgets_.end(), watched) != editKeyWidgets_.end()) {
        // Claimed at the override so that no window-wide shortcut takes it.
        auto* key = static_cast<QKeyEvent*>(event);
        // At the override the key is only accepted and the event goes on; the command runs at the
        // key press that follows. That press is swallowed, so the view does not act on it as well.
        if (editKey(watched, key, event->type() == QEvent::KeyPress)) return event->type() == QEvent::KeyPress;
    }
    // The viewport also changes its size when a scroll bar appears or goes, not only with the
    // window.
    if (event->type() == QEvent::Resize && watched == patchView_->viewport()) fitPatchColumns();
    if (selectionHeld_ && event->type() == QEvent::MouseButtonPress &&
        watched == patchView_->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // With Ctrl a click adds to the selection or takes from it, which the
        // view does in its selection model.
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier))
            takeHeldSelectionIntoView();
        // A right click on a selected row keeps the selection for the
        // contextual menu, as the view does with rows it holds itself.
        const QModelIndex index = patchView_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::RightButton && index.isValid() && rowIsSelected(index.row()))
            return true;
    }
    if (selectionHeld_ && event->type() == QEvent::KeyPress && watched == patchView_ &&
        (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier))
        takeHeldSelectionIntoView();
    if (event->type() == QEvent::MouseButtonRelease && watched == patchView_->viewport())
        pressedLast_ = false;
    // Only a plain left double click is looked at. When patchListDoubleClick declines it, the
    // event goes on and the view can open its editor.
    if (event->type() == QEvent::MouseButtonDblClick && watched == patchView_->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = patchView_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier &&
            index.isValid() &&
            patchListDoubleClick(index.row(), PmPatchList::columnIds().value(index.column())))
            return true;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == patchView_->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Noted here because the view has not yet handled the press, so the selection is still the
        // one before it.
        if (mouse->button() == Qt::LeftButton) notePatchListPress(mouse);
        // The merge-type cell is a menu: a click on a selected row opens it.
        const QModelIndex index = patchView_->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            PmPatchList::columnIds().value(index.column()) == QLatin1String("fix_merge_type") &&
            rowIsSelected(index.row())) {
            showMergeTypeMenu(index);
            return true;
        }
    }
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
        watched == destView_->viewport()) {
        // The button of a selected "ip_address" cell opens the interface
        // menu instead of the editor.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        const QModelIndex index = destView_->indexAt(p);
        if (mouse->button() == Qt::LeftButton && index.isValid() && index.column() == 1 &&
            destView_->selectionModel()->isRowSelected(index.row(), {}) &&
            PmInterfaceCell::isMouseOverUpdateButton(destView_->visualRect(index), p)) {
            // The release is swallowed as well as the press, but the menu opens only on the press.
            // Otherwise the view would get a release without its press.
            if (event->type() == QEvent::MouseButtonPress) showInterfaceMenu(mouse->globalPosition().toPoint());
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
        const bool leave = event->type() == QEvent::Leave;
        const QPoint p = leave ? QPoint(-1, -1) : static_cast<QMouseEvent*>(event)->position().toPoint();
        if (watched == groupView_->viewport()) {
            const QModelIndex index = groupView_->indexAt(p);
            showGroupHover(index.isValid() ? index.row() : -1);
        } else if (watched == destView_->viewport()) {
            const QModelIndex index = destView_->indexAt(p);
            showDestinationHover(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1, p);
        } else if (watched == patchView_->viewport()) {
            // Over a row the contextual menu is one click away.
            const bool overRow = !leave && patchView_->indexAt(p).isValid();
            patchView_->viewport()->setCursor(overRow ? Qt::WhatsThisCursor : Qt::ArrowCursor);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keeps the selections found by the last two presses: the newest in pressFixtures_, the one before
// in firstPressFixtures_. A press with a modifier stores an empty selection, so a double click
// after it does not bring several rows back.
void PmTablesPanel::notePatchListPress(const QMouseEvent* mouse) {
    // A double click's second press follows its first: the selection that
    // first press found is the one before the last.
    firstPressFixtures_ = std::exchange(pressFixtures_, {});
    if (mouse->modifiers() == Qt::NoModifier) pressFixtures_ = selectedFixtures();
    pressedLast_ = true;
}

// Decides what a double click opens and answers false to leave it to the cell's own editor. A
// first click on one of several selected rows reduces the selection to that row, so the rows meant
// are taken from the notes made by notePatchListPress.
bool PmTablesPanel::patchListDoubleClick(int row, const QString& column) {
    PmFixture* clicked = patchList_->fixtureAt(row);
    if (!clicked) return false;
    // The display server may send the second press as the double click
    // alone, or a press before it.
    std::vector<PmFixture*>& first = pressedLast_ ? firstPressFixtures_ : pressFixtures_;
    // Stays empty when the clicked row was not part of the earlier selection; the double click
    // then concerns that row alone.
    std::vector<PmFixture*> rows;
    if (std::find(first.begin(), first.end(), clicked) != first.end())
        rows = std::exchange(first, {});
    const bool several = rows.size() > 1;
    if (!several) {
        // For a single row only columns listed here open the fixture dialog, besides "profile" in
        // the first view. For the rest the answer is false.
        static const QStringList untyped{"ctx", "pixfill", "rfrsh", "slew", "mask", "level"};
        const bool profile = column == QLatin1String("profile") && patchList_->viewChoice() == 0;
        if (!untyped.contains(column) && !profile) return false;
    }
    // With several rows a double click on universe or address opens the renumber dialog; on other
    // columns it opens the fixture dialog for the clicked one.
    const bool readdress =
        several && (column == QLatin1String("universe") || column == QLatin1String("address"));
    // Once the click's own events are through (its release selects its row
    // alone), as the dialogs and the editor are modal.
    QTimer::singleShot(0, this, [this, readdress, clicked, rows = std::move(rows)] {
        if (rows.size() > 1) {
            // The rows the double click began on.
            PixelMapModel& model = editor_.model();
            // Sets the flags first and then lets the table and the map follow, as the dialogs are
            // to work on all the rows the double click began on.
            for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
            for (PmFixture* f : rows) f->setMSelected(true);
            updateTableSelection();
            editor_.pixelMapView()->selectionChanged();
        }
        if (readdress)
            editor_.runPmArtnetRenumberDialog(0);
        else
            editor_.editFixture(clicked);
    });
    return true;
}

namespace {

QVariantList selectedRows(const QTableView* view) {
    QVariantList rows;
    for (int row : selectedRowsOf(view)) rows.append(qint64(row));
    return rows;
}

void selectRows(QTableView* view, const QVariant& rows) {
    std::vector<int> chosen;
    for (const QVariant& value : rows.toList()) chosen.push_back(value.toInt());
    // A snapshot's rows are put in order and freed of repeats, which selectRowRuns needs to form
    // proper runs.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    selectRowRuns(view, chosen);
}

}  // namespace

// Adds the panel's part to an undo snapshot: the chosen view, the scroll position and the rows
// selected in the two lower tables. The patch list's selection is not written here;
// restoreUndoViewState shows it from the fixtures' flags.
void PmTablesPanel::addUndoViewState(QVariantMap& snapshot) const {
    snapshot.insert(QStringLiteral("patchTabView"), qint64(viewChoice_->currentIndex()));
    // The visible rectangle in the table's own coordinates, written as a rect.
    const int x = patchList_->columnCount() ? -patchView_->columnViewportPosition(0) : 0;
    // Row 0 moves above the viewport when the list is scrolled, so its negated position is the
    // scroll distance: at -180, in a viewport of 400 by 300, the text is "{{0, 180}, {400, 300}}".
    const int y = patchList_->rowCount() ? -patchView_->rowViewportPosition(0) : 0;
    const QSize size = patchView_->viewport()->size();
    snapshot.insert(QStringLiteral("patchListTableRect"),
                    QStringLiteral("{{%1, %2}, {%3, %4}}").arg(x).arg(y).arg(size.width()).arg(size.height()));
    snapshot.insert(QStringLiteral("groupSpecTableSelection"), selectedRows(groupView_));
    snapshot.insert(QStringLiteral("destListTableSelection"), selectedRows(destView_));
}

void PmTablesPanel::restoreUndoViewState(const QVariantMap& snapshot) {
    const int choice = snapshot.value(QStringLiteral("patchTabView"), viewChoice_->currentIndex()).toInt();
    // A changed index reaches patchListChoiceClicked through the combo box's signal. It comes
    // first because it sets which columns are visible and how wide they are.
    if (choice >= 0 && choice < viewChoice_->count()) viewChoice_->setCurrentIndex(choice);
    // This scrolls to the first selected row, so it has to run before the stored scroll position
    // is restored below.
    updateTableSelection();
    static const QRegularExpression number(QStringLiteral("-?\\d+(\\.\\d+)?"));
    QList<int> rect;
    for (auto it = number.globalMatch(snapshot.value(QStringLiteral("patchListTableRect")).toString());
         it.hasNext();)
        rect.append(int(it.next().captured().toDouble()));
    // A missing or malformed entry does not give four numbers and leaves the scroll position
    // alone. Of the four only x and y are used.
    if (rect.size() == 4 && patchList_->rowCount() > 0) {
        // Adding the present position of row 0 turns the stored distance into a place in the
        // viewport. With rows 18 high and the list scrolled by 36, a stored 180 becomes 144, which
        // is row 10. If the list has become too short, the last row is used.
        const int row = patchView_->rowAt(rect[1] + patchView_->rowViewportPosition(0));
        const int column = std::max(0, patchView_->columnAt(rect[0] + patchView_->columnViewportPosition(0)));
        patchView_->scrollTo(patchList_->index(row < 0 ? patchList_->rowCount() - 1 : row, column),
                             QAbstractItemView::PositionAtTop);
    }
    selectionIsChanging_ = true;
    selectRows(groupView_, snapshot.value(QStringLiteral("groupSpecTableSelection")));
    selectRows(destView_, snapshot.value(QStringLiteral("destListTableSelection")));
    selectionIsChanging_ = false;
    groupStatus_->clear();
    destStatus_->clear();
}

void PmTablesPanel::showMergeTypeMenu(const QModelIndex& index) {
    QMenu menu(patchView_);
    menu.setObjectName(QStringLiteral("fix_merge_type"));
    menu.setTitle(QStringLiteral("fix_merge_type"));
    PmMergeTypeMenu::populate(&menu, [this](int tag) { changeMergeType(tag); });
    const PmFixture* fixture = size_t(index.row()) < editor_.model().fixList().size()
                                   ? editor_.model().fixList()[size_t(index.row())]
                                   : nullptr;
    for (QAction* item : menu.actions()) {
        // Items without data stand for no merge type and get no check mark. The mark shows the
        // clicked row's type, also when other selected rows have a different one.
        item->setCheckable(item->data().isValid());
        item->setChecked(fixture && item->data().isValid() && item->data().toInt() == fixture->mMergeType());
    }
    const QRect cell = patchView_->visualRect(index);
    // exec returns only when the menu has closed, so the menu can live on the stack although its
    // callback uses this panel.
    menu.exec(patchView_->viewport()->mapToGlobal(cell.bottomLeft()));
}

void PmTablesPanel::changeMergeType(int tag) {
    PixelMapModel& model = editor_.model();
    // The choice applies to the whole selection and not just to the row whose menu was opened.
    // eventFilter opens the menu only on a selected row, so that row is among them.
    const std::vector<PmFixture*> fixtures = selectedFixtures();
    if (fixtures.empty() || !model.markUndo()) return;
    for (PmFixture* fixture : fixtures) fixture->setMMergeType(tag);
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit Fixture Merge Type"));
    editor_.refreshTableSelection();
}

void PmTablesPanel::showInterfaceMenu(QPoint global) {
    PmSessionController& session = editor_.sessionController();
    // The pointer owns the menu until this method ends, so `chosen`, which may belong to the menu,
    // can still be read after exec.
    std::unique_ptr<QMenu> menu(session.buildInterfaceMenu(editor_.model().viewingProtocol()));
    QAction* chosen = menu->exec(global);
    if (!chosen) return;
    // Interface items carry a title to be stored in the destination; other items with data are
    // commands, and their number goes to the session.
    if (PmInterfaceMenu::isInterfaceItem(chosen))
        editInterface(chosen);
    else if (chosen->data().isValid())
        session.configMenuAction(chosen->data().toInt());
}

// Stores the chosen interface as the address of the first selected destination row. A strict
// interface name is confirmed first, before anything is marked or changed; any answer but 1000
// leaves the destination as it was.
void PmTablesPanel::editInterface(const QAction* item) {
    if (!item) return;
    const QString name = PmInterfaceMenu::interfaceNameFromTitle(item->text()).trimmed();
    if (item->data().toInt() == PmInterfaceMenu::kStrictTag &&
        editor_.sessionController().runAlert(
            QStringLiteral("Using Interface Name"),
            QStringLiteral("If you have a backup Kelo Server, be sure that its interface name in System Preferences "
                           "matches!\nChoosing a 'subnet' item is the recommended over a Strict Interface Name"),
            {QStringLiteral("OK"), QStringLiteral("Cancel")}, false) != 1000)
        return;
    const std::vector<int> rows = selectedRowsOf(destView_);
    if (rows.empty()) return;
    const int row = rows.front();
    PixelMapModel& model = editor_.model();
    QList<QVariantMap>& list = model.mutableDestList(model.viewingProtocol());
    if (!model.markUndo()) return;
    // The empty last row takes typed entries only: a menu choice there
    // changes nothing stored.
    if (row < list.size()) {
        // An empty name removes the entry, so the row is stored without an address and not with an
        // empty one.
        if (name.isEmpty())
            list[row].remove(QStringLiteral("ip_address"));
        else
            list[row].insert(QStringLiteral("ip_address"), name);
    }
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit Destination(s)"));
    destTable_->reload();
    // The reload emptied the table's selection, so the edited row is selected again. The status
    // line is then renewed by hand with the middle of the cell as the point, since no mouse move
    // may follow the menu.
    selectRows(destView_, QVariantList{qint64(row)});
    showDestinationHover(row, 1, destView_->visualRect(destTable_->index(row, 1)).center());
}

void PmTablesPanel::destListArtSyncEnabledClicked() {
    PixelMapModel& model = editor_.model();
    if (!model.markUndo()) return;
    // The clicked signal comes after the box has changed, so isChecked() is already the state the
    // operator wants.
    model.setArtSyncEnabled(artSync_->isChecked());
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit Art-Net Sync Enable/Disable"));
}
