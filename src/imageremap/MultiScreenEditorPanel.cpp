/*
 * Shows the editor's open document as an outline, a universe table, field forms and a preview, and
 * turns what the operator does there into document edits. Changes come back through one path: the
 * editor's callback or an edit handler calls refresh(), which compares document versions and, if
 * they differ, rebuilds the rows and then derives the selection and forms from the current row. An
 * edit alters the nodes in place, queues a message on the editor, reports the change and
 * refreshes. The selected item, its type and its place are shared by these steps, so code that
 * adds an item sets the selection before refreshing. Signals raised while rows are being rebuilt
 * are ignored through a flag.
 */
#include "imageremap/MultiScreenEditorPanel.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "hud/controls/NumberField.h"

#include "foundation/KeloPrintfLog.h"
#include "imageremap/DragOutline.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapControlsRenumber.h"
#include "imageremap/ImageRemapImportExport.h"
#include "imageremap/ImageRemapMixes.h"
#include "imageremap/ImageRemapQuickBuilder.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/openGLview.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

namespace {

// Data role under which an outline row keeps the address of the node it shows.
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kMaxUniverse = MultiScreenDocument::kMaxUniverse;
constexpr QSize kPreviewMinimum(320, 300);

// The row holds a bare address and owns nothing, so the result serves as an identity: it is
// compared with other addresses or handed to locate(), which finds the node's place in the open
// document. A null row gives null.
const PlistNode* nodeOf(const QTreeWidgetItem* item) {
    return item ? static_cast<const PlistNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
}

// Gives null for a missing item, a missing key or a value that is not an array, so callers need
// one test. With `make` set, a missing or wrongly typed value is replaced in the document by a new
// empty array, which changes the document itself.
PlistNode::Ptr arrayIn(const PlistNode::Ptr& item, const char* key, bool make = false) {
    if (!item) return nullptr;
    PlistNode::Ptr a = item->value(key);
    if ((!a || !a->isArray()) && make) {
        a = PlistNode::array();
        item->setValue(key, a);
    }
    return a && a->isArray() ? a : nullptr;
}

// The screen's box as its fields show the numbers: the locale's decimal
// separator, and where that is a comma, semicolons between the numbers.
QString shownRect(const QRectF& r) {
    const QLocale locale;
    // With a decimal comma, a comma between the numbers would be ambiguous: 1.5, 0, 100, 100 shows
    // as {{1,5; 0}; {100; 100}} there and as {{1.5, 0}, {100, 100}} with a decimal point.
    const QString between =
        locale.decimalPoint() == u"," ? QStringLiteral("; ") : QStringLiteral(", ");
    const auto n = [&](double v) {
        return NumberReader::typedText(v, QLocale::FloatingPointShortest, locale);
    };
    return QStringLiteral("{{%1%5%2}%5{%3%5%4}}")
        .arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()), between);
}

// Position first, then the texture coordinates, in the text form that the document's vertex arrays
// hold.
QString vertexText(float x, float y, float z, float u, float v) {
    return MultiScreenDocument::stringFromVertex({x, y, z, u, v});
}

}  // namespace

// Builds the widgets first, then connects the signals, then registers with the editor, and
// refreshes last, because refresh() writes into the outline, the tables and the forms and needs
// them to exist.
MultiScreenEditorPanel::MultiScreenEditorPanel(MultiScreenEditor& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      toOutlineView_(new DragOutline(*this, this)),
      toUniverses_(new QTableWidget(0, 1, this)),
      toAddUniverse_(new QPushButton(QStringLiteral("+"), this)),
      toRmvUniverse_(new QPushButton(QStringLiteral("-"), this)),
      toAddButton_(new QComboBox(this)),
      toConfigEditor_(new QGroupBox(this)),
      toScreenEditor_(new QGroupBox(this)),
      toScreenSummary_(new QLabel(this)),
      toControlEditor_(new QGroupBox(QStringLiteral("Control"), this)),
      preview_(new openGLview(this)),
      toDescription_(new QLabel(this)),
      toState_(new QLabel(this)) {
    setObjectName(QStringLiteral("MultiScreenEditorPanel"));
    QWidget* liveControls = buildLiveControls();
    preview_->setObjectName("imageRemapPreview");
    toDescription_->setObjectName("imageRemapDescription");
    toState_->setObjectName("imageRemapState");
    // The document's and the operator's names (a configuration's, an
    // image's) show as they are: never markup.
    for (QLabel* label : {toDescription_, toState_, toScreenSummary_})
        label->setTextFormat(Qt::PlainText);
    toOutlineView_->setObjectName("toOutlineView");
    toOutlineView_->setHeaderHidden(true);
    // A row keeps its whole text, a screen's name and rectangle: the column
    // takes the widest row and the outline scrolls sideways.
    toOutlineView_->header()->setStretchLastSection(false);
    toOutlineView_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    toOutlineView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    toUniverses_->setObjectName("toUniverses");
    toUniverses_->setHorizontalHeaderLabels({QStringLiteral("Universes")});
    toUniverses_->horizontalHeader()->setStretchLastSection(true);
    toUniverses_->setSelectionBehavior(QAbstractItemView::SelectRows);
    toUniverses_->setSelectionMode(QAbstractItemView::SingleSelection);
    toAddButton_->setObjectName("toAddButton");
    toAddUniverse_->setObjectName("toAddUniverse");
    toRmvUniverse_->setObjectName("toRmvUniverse");

    auto* configForm = new QFormLayout(toConfigEditor_);
    const char* titles[4] = {"Texture width", "Texture height", "Output width", "Output height"};
    // The size fields carry the tags 12 to 15 in this order: texture width and height, then output
    // width and height. setConfigSizeField depends on it, taking tag - 12 as the index and a tag
    // below 14 as a texture side.
    for (int i = 0; i < 4; ++i) {
        auto* field = new VEditableTextField(toConfigEditor_);
        toConfigSize_[i] = field;
        field->setObjectName(QStringLiteral("toConfigSize%1").arg(12 + i));
        configForm->addRow(QString::fromLatin1(titles[i]), field);
        fieldTitles_[12 + i] = QString::fromLatin1(titles[i]);
        wireNumberField(field, 12 + i, [this, i] {
            // Refused text stops here, so the number conversion and the store below it see only a
            // field that passed the check.
            if (refuseNonNumber(12 + i)) return;
            setConfigSizeField(12 + i, int(fieldNumber(12 + i)));
        });
    }
    auto* screenLayout = new QVBoxLayout(toScreenEditor_);
    // Cut at the column's width: the corners of a large screen in one line
    // would widen the column, and the preview under it, past what the GL
    // can draw.
    toScreenSummary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    screenLayout->addWidget(toScreenSummary_);
    auto* screenForm = new QFormLayout;
    screenLayout->addLayout(screenForm);
    screenLayout->addWidget(buildVertexEditor());
    auto* nameBox = new QWidget(this);
    auto* nameForm = new QFormLayout(nameBox);
    nameForm->setContentsMargins(0, 0, 0, 0);
    buildFieldEditors(nameForm, screenForm, new QFormLayout(toControlEditor_));

    auto* universeButtons = new QHBoxLayout;
    universeButtons->addWidget(toAddUniverse_);
    universeButtons->addWidget(toRmvUniverse_);
    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(toAddButton_);
    leftLayout->addWidget(toOutlineView_, 3);
    leftLayout->addWidget(toUniverses_, 1);
    leftLayout->addLayout(universeButtons);
    leftLayout->addWidget(buildFileButtons());
    const struct {
        const char* title;
        void (MultiScreenEditorPanel::*run)();
    } dialogs[] = {{"Import/Export...", &MultiScreenEditorPanel::runImportExport},
                   {"Re-Address Controls...", &MultiScreenEditorPanel::runRenumber},
                   {"Quick Builder...", &MultiScreenEditorPanel::runQuickBuilder}};
    for (const auto& d : dialogs) {
        auto* b = new QPushButton(QString::fromLatin1(d.title), left);
        leftLayout->addWidget(b);
        // The member pointer is copied into the lambda, since the loop variable is gone by the
        // time the button is clicked.
        connect(b, &QPushButton::clicked, this, [this, run = d.run] { (this->*run)(); });
    }
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(nameBox);
    rightLayout->addWidget(toConfigEditor_);
    rightLayout->addWidget(toScreenEditor_);
    rightLayout->addWidget(toControlEditor_);
    rightLayout->addWidget(preview_, 1);
    rightLayout->addWidget(buildViewControls());
    rightLayout->addWidget(toDescription_);
    rightLayout->addWidget(toState_);
    // On a low screen the screen's fields left the preview a strip: it keeps
    // a size to work with and the column scrolls instead.
    preview_->setMinimumSize(kPreviewMinimum);
    auto* rightScroll = new QScrollArea(this);
    rightScroll->setObjectName("imageRemapEditorScroll");
    rightScroll->setWidgetResizable(true);
    rightScroll->setFrameShape(QFrame::NoFrame);
    rightScroll->setWidget(right);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(rightScroll);
    split->setStretchFactor(1, 2);
    container_ = new QWidget(this);
    container_->setObjectName("imageRemapContainer");
    auto* contents = new QVBoxLayout(container_);
    contents->setContentsMargins(0, 0, 0, 0);
    contents->addWidget(split);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(liveControls);
    layout->addWidget(container_, 1);

    // Clearing and refilling the outline also moves the current row. Those signals are skipped,
    // because refresh() calls showSelection() itself once the rows are complete. Outside a rebuild
    // the change counts as a choice, which lets a chosen configuration refit the preview.
    connect(toOutlineView_, &QTreeWidget::currentItemChanged, this, [this] {
        if (rebuilding_) return;
        showSelection(true);
        showState();
    });
    // Rows opened or closed by a rebuild are not recorded one by one, as a half-built outline
    // would overwrite the remembered state. recallExpansion() saves once at its end instead.
    for (auto signal : {&QTreeWidget::itemExpanded, &QTreeWidget::itemCollapsed})
        connect(toOutlineView_, signal, this, [this] {
            if (!rebuilding_) saveExpansion();
        });
    // The combo box works as a menu: entry 0 is its "Add..." title and it goes back to that after
    // each choice. The title text is taken as a string of its own before the call, since
    // chooseAdd() can refresh and refill this box.
    connect(toAddButton_, &QComboBox::activated, this, [this](int i) {
        if (i > 0) chooseAdd(toAddButton_->itemText(i));
        toAddButton_->setCurrentIndex(0);
    });
    connect(toAddUniverse_, &QPushButton::clicked, this, [this] { addUniverse(); });
    connect(toRmvUniverse_, &QPushButton::clicked, this, [this] { removeUniverse(); });
    // The signal also comes when rebuildOutline() fills the cells, hence the guard. A typed value
    // goes through reading, a duplicate check and the replacement in the array before anything is
    // sent.
    connect(toUniverses_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (rebuilding_) return;
        const PlistNode::Ptr universes = editor_.document() ? arrayIn(editor_.document(), "universes") : nullptr;
        if (!universes) return refresh();
        // A sum ("1+2") is read as every number field reads one.
        const NumberReader reader =
            MultiScreenDocument::reader(MultiScreenDocument::Range::Universe).arithmetic();
        const NumberReading typed = reader.readTyped(item->text());
        if (!typed.ok) {
            // Named as its column reads, as every other field's refusal is.
            sayRefusal(toUniverses_->horizontalHeaderItem(0)->text(), reader, item->text());
            // The cell shows the stored universe again, not the refused text.
            shownVersion_ = ~0u;
            return refresh();
        }
        refusalTaken();
        const int number = int(typed.integer());
        UndoMark mark(*this, QStringLiteral("Universe Edit"));
        // The edited row is left out of the comparison, so typing a universe's own number again is
        // no duplicate.
        for (int i = 0; i < universes->count(); ++i)
            if (i != item->row() && universes->at(i)->toInteger() == number) {
                ImageRemapAlert::show(this, ImageRemapAlert::Warning,
                                      QStringLiteral("The universe entered already exists!"),
                                      QStringLiteral("Only one instance of each universe is allowed"));
                // This value stands for "nothing shown yet": it differs from the document's
                // version, so refresh() rebuilds the table although the document has not changed,
                // and the stored number replaces the typed one.
                shownVersion_ = ~0u;
                return refresh();
            }
        // The new entry goes in before the old one and the old one, pushed down by one, is
        // removed. For 1, 2, 3 with 5 typed in row 1 the array becomes 1, 5, 2, 3 and then 1, 5,
        // 3, so the order of the rows stays.
        universes->insert(item->row(), PlistNode::scalar(QString::number(number)));
        universes->removeAt(item->row() + 1);
        commitUniverses();
    });
    preview_->setOnStatus([this](const QString& text) { toDescription_->setText(text); });
    if (const QString image = UserDefaults::standard().string(QStringLiteral("texturePath")); !image.isEmpty())
        setBackgroundImage(image);
    setGLmode();
    buildMainMenu();
    editor_.setOnChanged([this] { refresh(); });
    // A scale of 0 asks the preview for its fitted view.
    editor_.setOnResetZoom([this] { preview_->setScale(0); });
    // Sets the period alone, one second; the timer is not started here.
    liveImport_.setInterval(1000);
    connect(&liveImport_, &QTimer::timeout, this, [this] { performPeriodicSvgImport(); });
    // Runs after the forms have been built, since it walks the panel's children, and before the
    // first refresh fills them.
    recursiveInitEditableTextFields(this);
    refresh();
}

MultiScreenEditorPanel::~MultiScreenEditorPanel() {
    // Both callbacks capture this panel, and the editor is held by reference and can go on living,
    // so they are removed before the panel goes. The editor must still exist at this point.
    editor_.setOnChanged({});
    editor_.setOnResetZoom({});
    // Taken off the editor, the cover belongs to no widget.
    if (serverStatusView_ && !serverStatusView_->parent()) delete serverStatusView_.data();
}

QString MultiScreenEditorPanel::descriptionText() const {
    return toDescription_->text();
}

QString MultiScreenEditorPanel::stateText() const {
    return toState_->text();
}

// Null without a document or when the document has no array under this key; callers test for that
// before they count.
PlistNode::Ptr MultiScreenEditorPanel::configurations() const {
    return editor_.document() ? arrayIn(editor_.document(), "configurations") : nullptr;
}

// The array holding `item` and its position there.
PlistNode::Ptr MultiScreenEditorPanel::parentOf(const PlistNode::Ptr& item, int* index) const {
    const PlistNode::Ptr configs = configurations();
    // This early return leaves `index` as it was, unlike the end of the method, which writes -1
    // for an item that was not found. Callers therefore start their index at -1.
    if (!configs || !item) return nullptr;
    const MultiScreenLocation at = MultiScreenDocument::locate(*editor_.document(), item.get());
    PlistNode::Ptr array;
    int pos = -1;
    // The deepest level is tested first, because a control's location also carries the indices of
    // its screen and configuration, and a screen's that of its configuration.
    if (at.control >= 0) {
        array = configs->at(at.configuration)->value("screens")->at(at.screen)->value("controls");
        pos = at.control;
    } else if (at.screen >= 0) {
        array = configs->at(at.configuration)->value("screens");
        pos = at.screen;
    } else if (at.configuration >= 0) {
        array = configs;
        pos = at.configuration;
    }
    if (index) *index = pos;
    return array;
}

// Full redraws depend on the version counter: if it has not moved since the last one, just the
// state line is renewed. That makes repeated calls cheap, such as those for load progress or a
// re-send, and keeps the selection and the forms untouched by them.
void MultiScreenEditorPanel::refresh() {
    // Outside file mode the saved version follows the document, so the two can drift apart in file
    // mode alone.
    if (!editor_.fileMode()) savedVersion_ = editor_.documentVersion();
    const bool replaced = editor_.documentVersion() != shownVersion_;
    if (replaced) {
        // Recorded before the steps below, so a refresh reached from inside them rebuilds again
        // only if the document has moved once more.
        shownVersion_ = editor_.documentVersion();
        // A new document from the server or a file: the selection is found
        // again by identity, else by its place; with nothing selected
        // nothing is, and the document's own settings show.
        const bool found = editItem_ && editor_.document() &&
                           MultiScreenDocument::locate(*editor_.document(), editItem_.get()).configuration >= 0;
        // The identity is tried first because an edit in place keeps the nodes, while a document
        // read anew has other nodes and needs the remembered place. This must come before
        // rebuildOutline(), which makes the row of editItem_ the current one.
        if (!found) editItem_ = itemAt(selectedAt_);
        // Tells a different document object from the same one edited in place, and leaves out an
        // undo or redo step being restored. It is worked out before rebuildOutline(), which sets
        // outlineDocument_ to the new document and would make the test false.
        const bool loaded =
            editor_.document() && editor_.document().get() != outlineDocument_ && !restoringStep_;
        rebuildOutline();
        preview_->setDictionary(editor_.document());
        updateUniverses();
        if (loaded) {
            // A document read shows in both views, as a new one does.
            toShow2D_->setChecked(true);
            toShow3D_->setChecked(true);
            setGLmode();
        }
        // Reads the current row, so it has to follow rebuildOutline().
        showSelection();
        if (loaded) loadGlobalSettings();
    }
    showState();
}

void MultiScreenEditorPanel::loadGlobalSettings() {
    // A reload on its way brings the settings itself.
    gainsCorrected_ = false;
    const PlistNode::Ptr doc = editor_.document();
    if (!doc || editor_.loading()) return;
    // A gain of 0 (or none) would collapse every screen: it is taken as 1
    // and written back, so that the server and the file hold what shows.
    bool corrected = false;
    for (int tag = 33; tag <= 35; ++tag) {
        const QString key = gainKey(tag);
        // The default of 0 makes a missing gain and a stored 0 take the same path. Other values,
        // negative ones included, are left as they are.
        if (doc->doubleValue(key, 0) != 0) continue;
        fields_[tag]->setText(NumberField::shownReal(1.0));
        commitGain(tag);
        corrected = true;
    }
    gainsCorrected_ = corrected;
}

void MultiScreenEditorPanel::showState() {
    QString state;
    if (!editor_.resendStatusText().isEmpty()) {
        state = editor_.resendStatusText();
        toState_->setStyleSheet("color: yellow");
    } else {
        toState_->setStyleSheet(QString());
        // A file is not loaded piece by piece.
        if (editor_.loading() && !editor_.fileMode())
            state = QStringLiteral("Loading image remap (%1%)").arg(int(editor_.transferProgress() * 100));
        else if (!editor_.document())
            state = QStringLiteral("No image remap loaded");
    }
    // The text is still empty here only when a document is open, which the dereference below
    // relies on. A configuration index of 0 or more also means that the array was found. Indices
    // count from 0 and the text from 1.
    if (state.isEmpty()) {
        const PlistNode::Ptr configs = configurations();
        const int c = editItem_ ? MultiScreenDocument::locate(*editor_.document(), editItem_.get()).configuration : -1;
        state = c >= 0 ? QStringLiteral("Configuration %1 of %2: %3")
                             .arg(c + 1)
                             .arg(configs->count())
                             .arg(configs->at(c)->stringValue("name", QStringLiteral("(no name)")))
                       : QStringLiteral("%1 configurations").arg(configs ? configs->count() : 0);
    }
    toState_->setText(state);
}

// Throws the rows away and builds them again from the document, then restores expansion and
// selection. Row objects do not survive this, so nothing may keep a pointer to one across a call.
void MultiScreenEditorPanel::rebuildOutline() {
    rebuilding_ = true;
    const PlistNode* selected = editItem_.get();
    const bool sameDocument = editor_.document().get() == outlineDocument_;
    // Collected before clear() destroys the rows. `known` is needed beside `expanded` to tell a
    // row that was collapsed from one that did not exist before.
    std::set<const PlistNode*> known, expanded;
    for (QTreeWidgetItemIterator it(toOutlineView_); *it; ++it) {
        known.insert(nodeOf(*it));
        if ((*it)->isExpanded()) expanded.insert(nodeOf(*it));
    }
    toOutlineView_->clear();
    QTreeWidgetItem* current = nullptr;
    // Makes one row, at the top level when `parent` is null, and notes it if it shows the selected
    // node. If no row matches, `current` stays null and the outline ends up with no selection.
    const auto add = [&](QTreeWidgetItem* parent, const PlistNode::Ptr& node, const QString& label) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(toOutlineView_);
        item->setText(0, label);
        item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node.get())));
        if (node.get() == selected) current = item;
        return item;
    };
    if (const PlistNode::Ptr configs = configurations())
        for (int c = 0; c < configs->count(); ++c) {
            const PlistNode::Ptr config = configs->at(c);
            // Configurations are numbered from 1 in three digits, so the first reads [001];
            // screens and controls below are numbered from 0.
            auto* ci = add(nullptr, config,
                           QStringLiteral("[%1] %2 %3")
                               .arg(c + 1, 3, 10, QChar('0'))
                               .arg(config->stringValue("name"), config->stringValue("texSize")));
            const PlistNode::Ptr screens = arrayIn(config, "screens");
            for (int s = 0; screens && s < screens->count(); ++s) {
                const PlistNode::Ptr screen = screens->at(s);
                const PlistNode::Ptr vertices = arrayIn(screen, "vertices");
                // A screen made of vertices is told by its first one. Without vertices, or with an
                // empty array, its rectangle is shown.
                const QString where = vertices && vertices->count() ? vertices->at(0)->toString()
                                                                    : screen->stringValue("activeRect");
                auto* si = add(ci, screen,
                               QStringLiteral("[%1] %2 %3").arg(s).arg(screen->stringValue("name", "Screen"), where));
                const PlistNode::Ptr controls = arrayIn(screen, "controls");
                for (int k = 0; controls && k < controls->count(); ++k) {
                    const PlistNode::Ptr control = controls->at(k);
                    // The address is stored from 0 and shown from 1: a stored 0 reads A=1.
                    // Universe and parameter show as stored.
                    add(si, control,
                        QStringLiteral("[%1] %2 U=%3 A=%4 P=%5")
                            .arg(k)
                            .arg(control->stringValue("name", "Control"))
                            .arg(control->integerValue("universe", 0))
                            .arg(control->integerValue("address", 0) + 1)
                            .arg(control->integerValue("parameter", 0)));
                }
            }
        }
    recallExpansion(sameDocument, known, expanded, current);
    // Set only after `sameDocument` has been worked out from the old value and used.
    outlineDocument_ = editor_.document().get();
    // Still under the rebuilding flag, so the selection handler does not run; refresh() shows the
    // selection afterwards.
    toOutlineView_->setCurrentItem(current);
    rebuilding_ = false;
    // The universe table.
    rebuilding_ = true;
    const PlistNode::Ptr universes = editor_.document() ? arrayIn(editor_.document(), "universes") : nullptr;
    const int selectedRow = toUniverses_->currentRow();
    toUniverses_->setRowCount(universes ? universes->count() : 0);
    for (int i = 0; universes && i < universes->count(); ++i)
        toUniverses_->setItem(i, 0, new QTableWidgetItem(universes->at(i)->toString()));
    // The row is selected again by position, and only if the table still reaches that far.
    if (selectedRow >= 0 && selectedRow < toUniverses_->rowCount()) toUniverses_->selectRow(selectedRow);
    rebuilding_ = false;
}

// The item at a place of the open document, or null when there is none.
PlistNode::Ptr MultiScreenEditorPanel::itemAt(const MultiScreenLocation& at) const {
    const PlistNode::Ptr configs = configurations();
    PlistNode::Ptr item = configs && at.configuration >= 0 ? configs->at(at.configuration) : nullptr;
    // Each level is entered only from an item found above it, so a place whose configuration or
    // screen has gone gives null.
    if (item && at.screen >= 0) item = arrayIn(item, "screens") ? item->value("screens")->at(at.screen) : nullptr;
    if (item && at.control >= 0) item = arrayIn(item, "controls") ? item->value("controls")->at(at.control) : nullptr;
    return item;
}

// Remembers the expansion by position rather than by node, so that it can be applied to a document
// read again, whose nodes are new. A collapsed configuration is stored as an empty optional, an
// open one as a flag per screen: an open one with screens open and closed, then a collapsed one,
// gives {true, false} and no value. The screens' state under a collapsed configuration is not
// kept.
void MultiScreenEditorPanel::saveExpansion() {
    expansionCache_.clear();
    for (int c = 0; c < toOutlineView_->topLevelItemCount(); ++c) {
        const QTreeWidgetItem* config = toOutlineView_->topLevelItem(c);
        if (!config->isExpanded()) {
            expansionCache_.emplace_back();
            continue;
        }
        std::vector<bool> screens;
        for (int s = 0; s < config->childCount(); ++s)
            screens.push_back(config->child(s)->isExpanded());
        expansionCache_.emplace_back(std::move(screens));
    }
}

// Chooses how to restore the rows: by node for the same document, by position for another one with
// as many configurations or for a restored step, and otherwise not at all. Afterwards the parents
// of the selected row are opened whichever way was taken, so that the selection is visible.
void MultiScreenEditorPanel::recallExpansion(bool sameDocument,
                                             const std::set<const PlistNode*>& known,
                                             const std::set<const PlistNode*>& expanded,
                                             QTreeWidgetItem* current) {
    const int configs = toOutlineView_->topLevelItemCount();
    if (sameDocument) {
        // A row whose node was not there before is opened; the others go back to the state they
        // had.
        for (QTreeWidgetItemIterator it(toOutlineView_); *it; ++it)
            (*it)->setExpanded(!known.count(nodeOf(*it)) || expanded.count(nodeOf(*it)));
    } else if (expansionCache_.size() == size_t(configs) || restoringStep_) {
        for (int c = 0; c < configs; ++c) {
            QTreeWidgetItem* config = toOutlineView_->topLevelItem(c);
            // Reached only for a restored step that has more configurations than were remembered:
            // the extra ones open with their screens.
            if (size_t(c) >= expansionCache_.size()) {
                config->setExpanded(true);
                for (int s = 0; s < config->childCount(); ++s) config->child(s)->setExpanded(true);
                continue;
            }
            const std::optional<std::vector<bool>>& screens = expansionCache_[size_t(c)];
            config->setExpanded(screens.has_value());
            // Screens beyond the remembered flags stay collapsed, and so do the screens of a
            // configuration that was remembered as collapsed.
            for (int s = 0; screens && s < config->childCount(); ++s)
                config->child(s)->setExpanded(size_t(s) < screens->size() && (*screens)[size_t(s)]);
        }
    }
    // Otherwise a document of another shape: the rows stay collapsed.
    for (QTreeWidgetItem* p = current ? current->parent() : nullptr; p; p = p->parent())
        p->setExpanded(true);
    // The expansion signals were ignored during the rebuild, so the cache is brought in line with
    // the new rows here.
    saveExpansion();
}

// Derives the selection state from the outline's current row, then fills the forms, the add menu
// and the preview from it. Types are 0 for nothing, 1 for a configuration, 2 for a screen and 3
// for a control. `chosen` is true when the row was changed outside a rebuild, and false for a
// plain redraw.
void MultiScreenEditorPanel::showSelection(bool chosen) {
    QTreeWidgetItem* item = toOutlineView_->currentItem();
    editItem_ = nullptr;
    editType_ = 0;
    selectedAt_ = {};
    if (item && editor_.document()) {
        // The row's address is looked up in the open document and the item is then fetched from
        // there, which yields an owning pointer. If the node is not in the document, the state
        // stays at "nothing selected".
        const MultiScreenLocation at = MultiScreenDocument::locate(*editor_.document(), nodeOf(item));
        // A document read again from the server keeps the selection's place.
        selectedAt_ = at;
        const PlistNode::Ptr configs = configurations();
        if (at.configuration >= 0) {
            editItem_ = configs->at(at.configuration);
            editType_ = 1;
            if (at.screen >= 0) {
                editItem_ = editItem_->value("screens")->at(at.screen);
                editType_ = 2;
                if (at.control >= 0) {
                    editItem_ = editItem_->value("controls")->at(at.control);
                    editType_ = 3;
                }
            }
        }
    }
    toConfigEditor_->setVisible(editType_ == 1);
    toScreenEditor_->setVisible(editType_ == 2);
    if (editType_ == 1) {
        // The limit applies to the numbers shown; the stored texture size is not changed by
        // looking at it.
        const QSizeF tex = limitSizeToValue(MultiScreenDocument::sizeFromNode(editItem_->value("texSize")),
                                            MultiScreenDocument::kMaxTextureSize);
        const QSizeF out = MultiScreenDocument::sizeFromNode(editItem_->value("displaySize"));
        const int values[4] = {int(tex.width()), int(tex.height()), int(out.width()), int(out.height())};
        for (int i = 0; i < 4; ++i) toConfigSize_[i]->setText(QString::number(values[i]));
        toConfigEditor_->setTitle(QStringLiteral("Configuration (%1 screens)")
                                      .arg(arrayIn(editItem_, "screens") ? editItem_->value("screens")->count() : 0));
    } else if (editType_ == 2) {
        const PlistNode::Ptr controls = arrayIn(editItem_, "controls");
        toScreenEditor_->setTitle(QStringLiteral("Screen (%1 controls)").arg(controls ? controls->count() : 0));
        const PlistNode::Ptr vertices = arrayIn(editItem_, "vertices");
        QStringList v;
        for (int i = 0; vertices && i < vertices->count(); ++i) v << vertices->at(i)->toString();
        toScreenSummary_->setText(
            vertices
                ? QStringLiteral("%1 vertices: %2").arg(v.size()).arg(v.join(' '))
                : shownRect(MultiScreenDocument::rectFromNode(editItem_->value("activeRect"))));
    }
    showFields();
    showVertices();
    // The entries depend on the selected type, so they are made anew each time. Refilling does not
    // run chooseAdd(), because `activated` is raised by the user's choice alone.
    toAddButton_->clear();
    toAddButton_->addItem(QStringLiteral("Add..."));
    toAddButton_->addItems(addMenuTitles());
    // The preview shows the selected item's configuration.
    const MultiScreenLocation at = editItem_ ? MultiScreenDocument::locate(*editor_.document(), editItem_.get())
                                             : MultiScreenLocation{};
    // With no configuration to show, the preview is told so with -1 and loses its highlight, and
    // the description of the last one is cleared.
    if (at.configuration < 0) {
        preview_->setHighlight(nullptr);
        preview_->setConfig(-1);
        toDescription_->clear();
        preview_->update();
        return;
    }
    const PlistNode::Ptr config = configurations()->at(at.configuration);
    const QSizeF tex = MultiScreenDocument::sizeFromNode(config->value("texSize"));
    QSizeF display = MultiScreenDocument::sizeFromNode(config->value("displaySize"));
    // An output size with a zero side falls back to the texture size, so a texture of {720, 480}
    // with an output of {0, 0} is previewed at 720 by 480. If that leaves an empty size as well,
    // 256 by 256 is used below.
    if (display.width() == 0 || display.height() == 0) display = tex;
    preview_->setTextureSize(tex);
    preview_->setSize(display.isEmpty() ? QSizeF(256, 256) : display);
    preview_->setConfig(at.configuration);
    // A selected control highlights the screen it belongs to, since its location carries the
    // screen's index.
    preview_->setHighlight(at.screen >= 0 ? config->value("screens")->at(at.screen).get() : nullptr);
    // The operator's zoom and pan stay while the screens of the configuration
    // are chosen and its values typed.
    if (chosen && editType_ == 1) preview_->setScale(0);
}

// Goes through the outline's current row, so the selection handler does the rest just as for a
// click, including the refit for a configuration. An item without a row clears the selection.
void MultiScreenEditorPanel::select(const PlistNode::Ptr& item) {
    for (QTreeWidgetItemIterator it(toOutlineView_); *it; ++it)
        if (nodeOf(*it) == item.get()) {
            toOutlineView_->setCurrentItem(*it);
            return;
        }
    toOutlineView_->setCurrentItem(nullptr);
}

// Lists the rows from top to bottom, those under collapsed parents included, with two spaces for
// each level: a control's row starts with four.
QStringList MultiScreenEditorPanel::outlineLabels() const {
    QStringList out;
    for (QTreeWidgetItemIterator it(toOutlineView_); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
        out << QString(2 * depth, ' ') + (*it)->text(0);
    }
    return out;
}

// chooseAdd() compares these exact texts, so a title changed here has to be changed there too. The
// conversions are offered only for a screen that still has no vertices.
QStringList MultiScreenEditorPanel::addMenuTitles() const {
    switch (editType_) {
    case 1:
        return {"Add Configuration", "Add Screen"};
    case 2:
        return editItem_->contains("vertices")
                   ? QStringList{"Add Screen", "Add Control"}
                   : QStringList{"Add Screen", "Add Control", "Convert to Strip", "Convert to Fan"};
    case 3:
        return {"Add Control"};
    default:
        return {"Add Configuration"};
    }
}

// Relies on rebuildOutline() having put an item in each row it made.
QStringList MultiScreenEditorPanel::universeRows() const {
    QStringList out;
    for (int i = 0; i < toUniverses_->rowCount(); ++i) out << toUniverses_->item(i, 0)->text();
    return out;
}

// After a structural change: redraw, and send the whole document when the
// identifiers moved (new items have none yet, so an insertion always does).
void MultiScreenEditorPanel::structureTail() {
    const PlistNode::Ptr doc = editor_.document();
    // The calls run from left to right: without a configuration no identifiers are assigned and
    // nothing is sent. assignUIDs() changes the document and its result decides on the send, so it
    // must not be called elsewhere just before this.
    if (doc && configurations() && configurations()->count() > 0 && MultiScreenDocument::assignUIDs(*doc))
        editor_.sendCompressedKitchenSink();
    editor_.documentChanged();
    refresh();
}

// Adds an item beside or inside the selected one, or converts a screen to vertices. Additions make
// the new item the selection and end in structureTail(), which numbers it; a conversion has its
// own ending.
void MultiScreenEditorPanel::chooseAdd(const QString& title) {
    const PlistNode::Ptr doc = editor_.document();
    if (!doc) return;
    UndoMark mark(*this, title);
    // Stays -1 when the selected item is the parent, so index + 1 puts the new item first in it.
    // With a sibling selected it becomes that one's position: a screen at 2 gets the new one at 3.
    int index = -1;
    if (title == u"Add Configuration") {
        const PlistNode::Ptr configs = arrayIn(doc, "configurations", true);
        const PlistNode::Ptr config = PlistNode::dictionary();
        config->setValue("texSize", QStringLiteral("{720, 480}"));
        config->setValue("screens", PlistNode::array());
        parentOf(editType_ == 1 ? editItem_ : nullptr, &index);
        // Behind the selected configuration, or at the end when none is selected.
        configs->insert(editType_ == 1 ? index + 1 : configs->count(), config);
        // A queued value is serialised only when it is sent, so the message gets a copy of the
        // dictionary instead of the node that structureTail() may alter right after this.
        editor_.sendEditForItem(config, 4, config->shallowCopy(), QStringLiteral("__insert_config"));
        // refresh() finds this node in the document and rebuildOutline() makes its row the current
        // one, which is how a new item comes up selected.
        editItem_ = config;
    } else if (title == u"Add Screen" && (editType_ == 1 || editType_ == 2)) {
        const PlistNode::Ptr screen = PlistNode::dictionary();
        screen->setValue("activeRect", QStringLiteral("{{0, 0}, {100, 100}}"));
        screen->setValue("ortho", qint64(1));
        const PlistNode::Ptr screens = editType_ == 1 ? arrayIn(editItem_, "screens", true) : parentOf(editItem_, &index);
        screens->insert(index + 1, screen);
        editor_.sendEditForItem(screen, 4, screen, QStringLiteral("__insert_screen"));
        editItem_ = screen;
    } else if (title == u"Add Control" && (editType_ == 2 || editType_ == 3)) {
        const PlistNode::Ptr control = PlistNode::dictionary();
        control->setValue("parameter", QVariant(qint64(0)));
        const PlistNode::Ptr controls =
            editType_ == 2 ? arrayIn(editItem_, "controls", true) : parentOf(editItem_, &index);
        controls->insert(index + 1, control);
        editor_.sendEditForItem(control, 4, control, QStringLiteral("__add_control"));
        editItem_ = control;
    } else if ((title == u"Convert to Fan" || title == u"Convert to Strip") && editType_ == 2 &&
               !editItem_->contains("vertices")) {
        const QRectF a = MultiScreenDocument::rectFromNode(editItem_->value("activeRect"));
        QRectF t = MultiScreenDocument::rectFromNode(editItem_->value("texRect"));
        // A texture rectangle without any extent means that the screen's own rectangle supplies
        // the texture coordinates.
        if (t.width() == 0 && t.height() == 0) t = a;
        const float z = float(editItem_->doubleValue("z-position", 0));
        // Takes the same corner from both rectangles, so position and texture coordinate stay
        // paired. The one z value of the screen goes to each vertex.
        const auto corner = [&](bool right, bool bottom) {
            return vertexText(float(right ? a.right() : a.left()), float(bottom ? a.bottom() : a.top()), z,
                              float(right ? t.right() : t.left()), float(bottom ? t.bottom() : t.top()));
        };
        const PlistNode::Ptr vertices = PlistNode::array();
        QStringList texts;
        // A fan starts at the centre and goes round the corners, with the first repeated to close
        // it: 6 vertices, 4 triangles. A strip takes the corners crosswise, for {{0, 0}, {100,
        // 100}} as (0, 0), (100, 0), (0, 100), (100, 100), which gives two triangles sharing a
        // diagonal; in circular order they would overlap.
        const bool fan = title == u"Convert to Fan";
        if (fan)
            texts << vertexText(float(a.center().x()), float(a.center().y()), z, float(t.center().x()),
                                float(t.center().y()))
                  << corner(false, false) << corner(true, false) << corner(true, true) << corner(false, true)
                  << corner(false, false);
        else
            texts << corner(false, false) << corner(true, false) << corner(false, true) << corner(true, true);
        for (const QString& v : texts) vertices->append(PlistNode::scalar(v));
        editItem_->setValue("vertices", vertices);
        editItem_->setValue("tmode", fan ? QStringLiteral("1") : QStringLiteral("0"));
        // The vertices now hold what these keys said, and the outline and the summary read the
        // vertices from here on.
        for (const char* key : {"activeRect", "texRect", "z-position"}) editItem_->remove(key);
        editor_.documentChanged();
        // Sent outright, since structureTail() would send only if identifiers moved, and a
        // conversion adds no item that needs one.
        editor_.sendCompressedKitchenSink();
        shownVersion_ = ~0u;
        refresh();
        return;
    } else {
        // A title that does not fit the selected type changes nothing and skips the structure
        // tail.
        return;
    }
    structureTail();
}

// Sends the whole universe list as one global edit, whatever entry changed. The document must
// exist and its array must already hold the new state.
void MultiScreenEditorPanel::commitUniverses() {
    const PlistNode::Ptr doc = editor_.document();
    editor_.sendEditForItem(doc, 0, doc->value("universes"), QStringLiteral("universes"));
    editor_.documentChanged();
    refresh();
    updateUniverses();
}

void MultiScreenEditorPanel::selectUniverseRow(int row) {
    // The current cell is reset along with the selection, because rebuildOutline() selects the
    // current row again and would bring the old selection back.
    if (row < 0) toUniverses_->clearSelection(), toUniverses_->setCurrentCell(-1, -1);
    else toUniverses_->selectRow(row);
}

void MultiScreenEditorPanel::addUniverse() {
    const PlistNode::Ptr doc = editor_.document();
    if (!doc) return;
    UndoMark mark(*this, QStringLiteral("Add Universe"));
    const PlistNode::Ptr universes = arrayIn(doc, "universes", true);
    std::set<qint64> numbers;
    qint64 largest = 0;
    for (const PlistNode::Ptr& u : universes->items()) {
        numbers.insert(u->toInteger());
        largest = std::max(largest, u->toInteger());
    }
    const QList<QTableWidgetItem*> chosen = toUniverses_->selectedItems();
    // With 1, 2 and 4 present, no selection gives 5, while selecting the 1 gives 3, the first free
    // number after it. An empty list gives 1. The new entry goes to the end of the list in either
    // case.
    qint64 next = largest + 1;
    if (!chosen.isEmpty()) {
        next = universes->at(chosen.first()->row())->toInteger() + 1;
        while (numbers.count(next)) ++next;
    }
    // Past the highest universe nothing is added and nothing is sent.
    if (next > kMaxUniverse) return;
    universes->append(PlistNode::scalar(QString::number(next)));
    commitUniverses();
}

void MultiScreenEditorPanel::removeUniverse() {
    const PlistNode::Ptr doc = editor_.document();
    const QList<QTableWidgetItem*> chosen = toUniverses_->selectedItems();
    if (!doc || chosen.isEmpty()) return;
    UndoMark mark(*this, QStringLiteral("Remove Universe"));
    const PlistNode::Ptr universes = arrayIn(doc, "universes");
    const int removed = chosen.first()->row();
    // Taken before the removal, as the check below needs the length the list had when the
    // controls' values were stored.
    std::vector<qint64> old;
    for (const PlistNode::Ptr& u : universes->items()) old.push_back(u->toInteger());
    universes->removeAt(removed);
    editor_.sendEditForItem(doc, 0, universes, QStringLiteral("universes"));
    // Controls keep their universe by number; those of the removed one have none.
    if (const PlistNode::Ptr configs = configurations())
        for (const PlistNode::Ptr& config : configs->items())
            if (const PlistNode::Ptr screens = arrayIn(config, "screens"))
                for (const PlistNode::Ptr& screen : screens->items())
                    if (const PlistNode::Ptr controls = arrayIn(screen, "controls"))
                        for (const PlistNode::Ptr& control : controls->items()) {
                            const qint64 u = control->integerValue("universe", 0);
                            // The control's value is compared with the removed row and the old
                            // length. With row 1 of three removed, 0 stays 0, 1 becomes -1 and 2
                            // becomes 1; a negative value, or one of 3 or more, becomes -1.
                            const qint64 now = u < 0 || u >= qint64(old.size()) || u == removed ? -1
                                               : u > removed                                   ? u - 1
                                                                                               : u;
                            control->setValue("universe", QString::number(now));
                        }
    toUniverses_->clearSelection();
    editor_.documentChanged();
    // The edit queued above carries the universe list alone, so the whole document follows to
    // bring the changed controls to the server.
    editor_.sendCompressedKitchenSink();
    refresh();
}

int MultiScreenEditorPanel::configSizeField(int tag) const {
    return int(fieldNumber(tag));
}

// Stores one typed side of a size. The document holds both sides in one text, so the partner is
// read from its field: 480 typed as tag 13 is stored together with the width in field 12. Calls
// for another tag, or without a configuration selected, do nothing.
void MultiScreenEditorPanel::setConfigSizeField(int tag, int value) {
    if (editType_ != 1 || tag < 12 || tag > 15) return;
    UndoMark mark(*this, tag < 14 ? QStringLiteral("Texture Size") : QStringLiteral("Output Size"));
    refusalTaken();
    // Written before the size is put together, because both sides are read back from the fields.
    toConfigSize_[tag - 12]->setText(QString::number(value));
    const int first = tag < 14 ? 0 : 2;
    const QSizeF size(configSizeField(12 + first), configSizeField(13 + first));
    // Tested on the size as typed; after the clamping below there would be nothing left to report.
    const bool beyond = checkForSizeBeyondLimit(size, MultiScreenDocument::kMaxTextureSize);
    const QSizeF clamped = preventLargeTexSizeCrash(size);
    const QString key = tag < 14 ? QStringLiteral("texSize") : QStringLiteral("displaySize");
    const QString text = MultiScreenDocument::stringFromSize(clamped);
    const bool changed = editItem_->stringValue(key) != text;
    if (changed) editItem_->setValue(key, text);
    // Sent even if the stored text is the same, while the redraw at the end is made only for a
    // real change.
    editor_.sendEditForItem(editItem_, 1, PlistNode::scalar(text), key);
    if (beyond) {
        // The sheet covers the field: it shows what was stored, not the typed text.
        toConfigSize_[first]->setText(QString::number(int(clamped.width())));
        toConfigSize_[first + 1]->setText(QString::number(int(clamped.height())));
        showSizeLimitSheet();
    }
    if (changed) structureTail();
}

void MultiScreenEditorPanel::runImportExport() {
    const PlistNode::Ptr doc = editor_.document();
    const bool fileMode = editor_.fileMode();
    // The conditional splits the whole test: file mode needs a document and a path, live mode
    // needs a document and an active server that is not covered.
    if (fileMode ? !doc || filepath_.isEmpty() : !doc || !selectedKeloIsActive_ || covered()) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Import/Export Error"),
                              fileMode ? QStringLiteral("Image Remap import/export cannot be launched, no file loaded!")
                                       : QStringLiteral("Image Remap import/export cannot be launched, no Kelo "
                                                        "selected or selected Kelo is not active!"));
        return;
    }
    if (editType_ == 3) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Import/Export Error"),
                              QStringLiteral("Image Remap import/export cannot be launched if a control is "
                                             "selected. Please select nothing, a configuration, or a screen."));
        return;
    }
    UndoMark mark(*this, QStringLiteral("Import/Export"));
    // Filled in for a selected configuration alone; for a screen or for no selection the dialog is
    // given -1.
    int index = -1;
    if (editType_ == 1) parentOf(editItem_, &index);
    const QString status = ImageRemapImportExport::modalDialog(*doc, {editItem_, editType_, index}, this, filepath_);
    // Only the end of the text is compared, so a successful status may have other words before it.
    // Cancelling and other results are logged and skip the structure tail.
    if (status.endsWith(QStringLiteral("Success!"))) {
        kelo::printf("Image Remap import/export successful\n");
        structureTail();
    } else if (status == u"Cancel") {
        kelo::printf("Image Remap import/export canceled\n");
    } else {
        kelo::printf("Image Remap import/export status: %s\n", qPrintable(status));
    }
}

void MultiScreenEditorPanel::runRenumber() {
    // No selection, a configuration and a control all give null here unless they hold such an
    // array, so they share the warning with a screen that has too few controls.
    const PlistNode::Ptr controls = arrayIn(editItem_, "controls");
    if (!controls || controls->count() < 2) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning,
                              QStringLiteral("Image Remap Re-Address Screen Controls Error"),
                              QStringLiteral("A screen with at least 2 controls must be selected to perform this action"));
        return;
    }
    UndoMark mark(*this, QStringLiteral("Re-Address Controls"));
    if (ImageRemapControlsRenumber::modalDialog(controls, arrayIn(editor_.document(), "universes"), this)) {
        // Sent here because structureTail() does so only when identifiers move, and new control
        // addresses have to reach the server regardless.
        editor_.sendCompressedKitchenSink();
        structureTail();
    }
}

void MultiScreenEditorPanel::runQuickBuilder() {
    const PlistNode::Ptr configs = configurations();
    if (!configs) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Quickbuilder Error"),
                              QStringLiteral("The current Image Remapping file has no configurations array"));
        return;
    }
    // The size offered comes from the selected item, else from the first configuration, else it is
    // 1920 by 1080. An item without an output size of its own therefore falls through to the first
    // configuration.
    QString size = editItem_ ? editItem_->stringValue("displaySize") : QString();
    if (size.isEmpty() && configs->count()) size = configs->at(0)->stringValue("displaySize");
    if (size.isEmpty()) size = QStringLiteral("{1920, 1080}");
    UndoMark mark(*this, QStringLiteral("Quick Builder"));
    const ImageRemapMixes* mixes = ImageRemapMixes::installed();
    if (!ImageRemapQuickBuilder::modalDialog(configs, arrayIn(editor_.document(), "universes"), size,
                                             mixes ? mixes->sortedMixes() : std::vector<ImageRemapMixes::Mix>{}, this))
        return;
    // The builder numbers its configuration itself, so the structure tail
    // sees no identifier move and would send nothing: the server would keep
    // its old document and the next reload would drop the new configuration.
    editor_.sendCompressedKitchenSink();
    structureTail();
}

// An empty result means that the import may start. Otherwise the operator has already been shown
// the reason and the caller gets a text that is not empty. The server's state is checked before
// the selection, so with both wrong only the first is reported.
QString MultiScreenEditorPanel::liveSvgImportRefusal() {
    const bool fileMode = editor_.fileMode();
    // A server that is covered (missing, stopped, too old) would take
    // imports into a document nobody serves.
    if (fileMode || !editor_.document() || !selectedKeloIsActive_ || covered()) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Live .svg Import Error"),
                              fileMode ? QStringLiteral("Image Remap live .svg import is not available in file mode!")
                                       : QStringLiteral("Image Remap live import cannot be launched, no Kelo "
                                                        "selected or selected Kelo is not active!"));
        return QStringLiteral("Cancel");
    }
    if (editType_ != 1) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Live .svg Import Error"),
                              QStringLiteral("Image Remap live import cannot be launched, no configuration "
                                             "selected or selected configuration is corrupt!"));
        return QStringLiteral("A configuration must be selected for live .svg import!");
    }
    return {};
}
