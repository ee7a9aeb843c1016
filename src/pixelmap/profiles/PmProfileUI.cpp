/*
 * Runs the modal editor for one fixture profile or for a set of selected fixtures. build() creates
 * the widgets once, and addControl() registers most fields in pmControls_ under their data key,
 * together with a revert button and the signals that report edits. Each way in calls clearAll(),
 * loads editProfile_ and origProfile_ or fixtures_, and passes a mode to
 * enterEditProfileWithMode(). That has startEditMode() adapt and fill the widgets before exec()
 * shows them. While updating_ is set, the pixel table's change and selection handlers ignore what
 * they are told.
 */
#include "pixelmap/profiles/PmProfileUI.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/model/PixelMapProfiles.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmProfileCheck.h"
#include "pixelmap/profiles/PmMergeTypeMenu.h"
#include "pixelmap/profiles/PmProfileGridView.h"
#include "pixelmap/profiles/PmProfilesHost.h"
#include "pixelmap/model/PmValueCategory.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using CT = PmFixtureOverrides::ControlType;

// The tag is stored as the entry's user data, so a choice can be found by its value whatever its
// position in the list.
void addItems(QComboBox* box, std::initializer_list<std::pair<const char*, int>> items) {
    for (const auto& [title, tag] : items) box->addItem(QString::fromUtf8(title), tag);
}

// A tag the box does not have selects the first entry: in the white point box 3 gives "D65", while
// 9 falls back to "D50".
void selectTag(QComboBox* box, int tag) {
    const int index = box->findData(tag);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

// The button may be null, since addControl() makes none for the three tuning texts. An unchanged
// field keeps its button, only without mark and colours; the "changed" property holds the same
// state for code that should not depend on the look.
void PmControl::updateClearButton(QToolButton* button, bool changed) {
    if (!button) return;
    button->setText(changed ? QStringLiteral("\u2713") : QString());
    button->setStyleSheet(changed ? QStringLiteral("color: rgb(40,200,60); background: rgb(104,104,104); font-size: 13pt;")
                                  : QString());
    button->setProperty("changed", changed);
}

// The widgets are built once and then serve each opening, so whatever one mode changes on them has
// to be set again by startEditMode().
PmProfileUI::PmProfileUI(PmProfilesHost& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName("PmProfileUI");
    setWindowModality(Qt::ApplicationModal);
    build();
}

PmProfileUI::~PmProfileUI() = default;

int PmProfileUI::alert(const QString& title, const QString& text, const QStringList& buttons, bool critical) {
    KeloAlert box(critical ? KeloAlert::kCritical : KeloAlert::kInformational, title, text, buttons, this);
    box.setObjectName("profileAlert");
    return box.runModal();
}

// Registers a control under its data key. The control must already sit in its box's grid, because
// the place of the revert button is worked out from there.
void PmProfileUI::addControl(QWidget* control, const QString& key, int type, QLabel* label) {
    PmControl c{control, key, type, label, nullptr};
    // The tuning texts share their check box's revert button.
    if (key != "fix_rgbw2_whiteTuneVal" && key != "fix_amber_whitePointVal" && key != "fix_lime_whitePointVal") {
        // The button goes in the revert column left of the control's cell of
        // its box. The name field sits in a stack with the reference pop-up:
        // the stack holds that cell, and a button made inside the stack lay
        // over the start of the name.
        QWidget* cell = control;
        // Climbs from the control until the parent is laid out by a grid. A plain field stops at
        // once; the name field goes up one step, to the stack.
        while (cell->parentWidget() && !qobject_cast<QGridLayout*>(cell->parentWidget()->layout()))
            cell = cell->parentWidget();
        QWidget* box = cell->parentWidget() ? cell->parentWidget() : control->parentWidget();
        auto* b = new QToolButton(box);
        b->setObjectName(QStringLiteral("revert_%1").arg(key));
        b->setAutoRaise(true);
        b->setFixedSize(24, 23);
        b->setToolTip("Revert edit (checkmarked item) to original value.");
        // The button lands one column left of the field: fields in column 1 use column 0, and
        // those in column 3 use column 2, the columns fieldGrid() keeps free.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            int row, col, rs, cs;
            grid->getItemPosition(grid->indexOf(cell), &row, &col, &rs, &cs);
            grid->addWidget(b, row, col - 1 >= 0 ? col - 1 : 0, Qt::AlignRight);
        }
        const QString k = key;
        // The control is looked up by key when the button is clicked. A pointer to the entry taken
        // here could go stale, as the list still grows with later calls.
        QObject::connect(b, &QToolButton::clicked, this, [this, k] {
            if (PmControl* pc = pmControlForKey(k)) clearButtonClicked(*pc);
        });
        c.revertToOriginal = b;
    }
    pmControls_.push_back(c);
    // The signals differ by widget. A text counts when Return is pressed or the focus leaves, and
    // goes on to onFieldEdited() only if acceptTyped() takes it. For pop-ups and check boxes,
    // activated and clicked come from the user alone, so setting a value from code does not look
    // like an edit.
    if (auto* line = qobject_cast<QLineEdit*>(control))
        QObject::connect(line, &QLineEdit::editingFinished, this, [this, line] {
            if (acceptTyped(line)) onFieldEdited(line);
        });
    else if (auto* box = qobject_cast<QComboBox*>(control))
        QObject::connect(box, &QComboBox::activated, this, [this, control] { onFieldEdited(control); });
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        QObject::connect(check, &QCheckBox::clicked, this, [this, control] { onFieldEdited(control); });
}

// Gives null for a key that was not registered. The pointer leads into the list itself, so changes
// made through it last.
PmControl* PmProfileUI::pmControlForKey(const QString& key) {
    for (PmControl& c : pmControls_)
        if (c.key == key) return &c;
    return nullptr;
}

namespace {

// A labelled field in a grid: label above, field below, revert column left.
template <typename W>
W* field(QGridLayout* grid, int row, int col, const QString& label, const char* name, QLabel** labelOut = nullptr) {
    auto* l = new QLabel(label);
    auto* w = new W;
    w->setObjectName(name);
    l->setObjectName(QStringLiteral("%1Label").arg(name));
    // Each field takes two grid rows, which is why callers count rows in steps of two. The widgets
    // are made without a parent; adding them to the grid gives them one, and addControl() relies
    // on that.
    grid->addWidget(l, row, col);
    grid->addWidget(w, row + 1, col);
    if (labelOut) *labelOut = l;
    return w;
}

// A box of labelled fields in two columns, each with a revert column left.
QGridLayout* fieldGrid(QGroupBox* box) {
    auto* g = new QGridLayout(box);
    // The minimum width equals that of the revert buttons, so the space stays reserved and the
    // fields line up even in rows without a button.
    g->setColumnMinimumWidth(0, 24);
    g->setColumnMinimumWidth(2, 24);
    return g;
}

}  // namespace

// Builds the fields that belong to a fixture and not to its profile. Rotation is the exception:
// startEditMode() keeps it usable in the profile modes as well.
QWidget* PmProfileUI::buildFixtureBox() {
    auto* box = new QGroupBox("Fixture Properties");
    QGridLayout* g = fieldGrid(box);
    QLabel* l[8];
    fixtureName_ = field<QLineEdit>(g, 0, 1, "Fixture Name", "fixtureName", &l[0]);
    fixtureGroup_ = field<QLineEdit>(g, 0, 3, "Group", "fixtureGroup", &l[1]);
    fixtureUniverse_ = field<QLineEdit>(g, 2, 1, "Universe", "fixtureUniverse", &fixtureUniverseLabel_);
    fixtureAddress_ = field<QLineEdit>(g, 2, 3, "Address", "fixtureAddress", &l[3]);
    fixtureReAddressButton_ = new QPushButton("Re-Address...");
    fixtureReAddressButton_->setObjectName("fixtureReAddressButton");
    // Row 3 is the lower half of the address field's pair of rows, so the button stands level with
    // the field and not with its label.
    g->addWidget(fixtureReAddressButton_, 3, 4);
    editProfRotation_ = field<QLineEdit>(g, 4, 1, "Rotation", "editProfRotation", &l[4]);
    fixtureMergeType_ = field<QComboBox>(g, 4, 3, "Merge Type", "fixtureMergeType", &l[5]);
    fixtureMergeUniv_ = field<QLineEdit>(g, 6, 1, "Merge Universe", "fixtureMergeUniv", &l[6]);
    fixtureMergeAddr_ = field<QLineEdit>(g, 6, 3, "Merge Address", "fixtureMergeAddr", &l[7]);
    fixtureMergeReAddressButton_ = new QPushButton("Re-Address...");
    fixtureMergeReAddressButton_->setObjectName("fixtureMergeReAddressButton");
    g->addWidget(fixtureMergeReAddressButton_, 7, 4);
    PmMergeTypeMenu::populate(fixtureMergeType_);
    // Both buttons share one handler; 0 stands for the fixture address and 1 for the merge
    // address.
    QObject::connect(fixtureReAddressButton_, &QPushButton::clicked, this, [this] { fixtureReAddressClicked(0); });
    QObject::connect(fixtureMergeReAddressButton_, &QPushButton::clicked, this, [this] { fixtureReAddressClicked(1); });
    addControl(fixtureName_, "fix_name", CT::kAttribute, l[0]);
    addControl(fixtureGroup_, "fix_group", CT::kAttribute, l[1]);
    addControl(editProfRotation_, "fix_rotation", CT::kRotation, l[4]);
    addControl(fixtureAddress_, "fix_addr", CT::kAttribute, l[3]);
    addControl(fixtureUniverse_, "fix_univ", CT::kAttribute, fixtureUniverseLabel_);
    addControl(fixtureMergeType_, "fix_merge_type", CT::kAttribute, l[5]);
    addControl(fixtureMergeUniv_, "fix_merge_univ", CT::kAttribute, l[6]);
    addControl(fixtureMergeAddr_, "fix_merge_addr", CT::kAttribute, l[7]);
    return box;
}

QWidget* PmProfileUI::buildProfileBox() {
    auto* box = new QGroupBox("Profile Properties");
    QGridLayout* g = fieldGrid(box);
    QLabel* nameLabel = new QLabel("Profile Name");
    nameLabel->setObjectName("editProfNameLabel");
    g->addWidget(nameLabel, 0, 1);
    // Two widgets share the name's place: a text field for naming a profile and a pop-up for
    // choosing the one that fixtures refer to. startEditMode() decides which is on top.
    nameStack_ = new QStackedWidget;
    editProfName_ = new QLineEdit;
    editProfName_->setObjectName("editProfName");
    editProfReference_ = new QComboBox;
    editProfReference_->setObjectName("editProfReference");
    nameStack_->addWidget(editProfName_);
    nameStack_->addWidget(editProfReference_);
    nameStack_->setFixedHeight(editProfName_->sizeHint().height() + 4);
    g->addWidget(nameStack_, 1, 1, 1, 3);
    QLabel* l[12];
    editProfLevel_ = field<QLineEdit>(g, 2, 1, "Level", "editProfLevel", &l[0]);
    editProfCieFactor_ = field<QLineEdit>(g, 2, 3, "CIE Factor", "editProfCieFactor", &l[1]);
    editProfCieWhitePoint_ = field<QComboBox>(g, 4, 1, "CIE White Point", "editProfCieWhitePoint", &l[2]);
    addItems(editProfCieWhitePoint_, {{"D50", 0}, {"D55", 1}, {"D60", 2}, {"D65", 3}, {"D75", 4}});
    editProfCieLinearFunc_ = field<QComboBox>(g, 4, 3, "CIE Linear Function", "editProfCieLinearFunc", &l[3]);
    addItems(editProfCieLinearFunc_, {{"Off", 0}, {"Linear", 1}, {"Square", 2}});
    editProfMask_ = field<QComboBox>(g, 6, 1, "Mask", "editProfMask", &l[4]);
    addItems(editProfMask_, {{"No Mask", 0}, {"Mask", 1}});
    editProfRefresh_ = field<QComboBox>(g, 6, 3, "Refresh", "editProfRefresh", &l[5]);
    // These tags are the refresh rates themselves, with 0 for the default. In the slew list below
    // a tag is the entry's position instead, so "85" is stored as 1.
    addItems(editProfRefresh_, {{"Default", 0}, {"30 Hz", 30}, {"40 Hz", 40}, {"44 Hz", 44}, {"60 Hz", 60}});
    editProfSlewRate_ = field<QComboBox>(g, 8, 1, "Slew", "editProfSlewRate", &l[6]);
    addItems(editProfSlewRate_, {{"No Slew", 0}, {"85", 1}, {"34", 2}, {"17", 3}, {"11", 4}, {"8", 5}, {"4", 6}, {"2", 7}, {"1", 8}});
    // A tuning row puts the check box and its text side by side with no label above, so these rows
    // go up by one: 10, 11, 12.
    auto tuning = [&](int row, const char* title, const char* boxName, const char* fieldName, QCheckBox** check,
                      QLineEdit** text) {
        *check = new QCheckBox(QString::fromUtf8(title));
        (*check)->setObjectName(boxName);
        *text = new QLineEdit;
        (*text)->setObjectName(fieldName);
        g->addWidget(*check, row, 1);
        g->addWidget(*text, row, 3);
    };
    tuning(10, "RGBW White Tuning", "enableProfRgbw2WhiteTuning", "editProfRgbw2WhiteTuning",
           &enableProfRgbw2WhiteTuning_, &editProfRgbw2WhiteTuning_);
    tuning(11, "Amber White Point", "enableProfAmberWhitePoint", "editProfAmberWhitePoint",
           &enableProfAmberWhitePoint_, &editProfAmberWhitePoint_);
    tuning(12, "Lime White Point", "enableProfLimeWhitePoint", "editProfLimeWhitePoint",
           &enableProfLimeWhitePoint_, &editProfLimeWhitePoint_);
    addControl(editProfName_, "profile_name", CT::kReference, nameLabel);
    addControl(editProfLevel_, "fix_level", CT::kOverridable, l[0]);
    addControl(editProfMask_, "fix_mask", CT::kOverridable, l[4]);
    addControl(editProfRefresh_, "fix_refresh", CT::kOverridable, l[5]);
    addControl(editProfSlewRate_, "fix_slew", CT::kOverridable, l[6]);
    addControl(editProfCieFactor_, "fix_cie_factor", CT::kOverridable, l[1]);
    addControl(editProfCieWhitePoint_, "fix_cie_whitepoint", CT::kOverridable, l[2]);
    addControl(editProfCieLinearFunc_, "fix_cie_linearFunc", CT::kOverridable, l[3]);
    addControl(enableProfRgbw2WhiteTuning_, "fix_rgbw2_whiteTuneEnable", CT::kOverridable, nullptr);
    addControl(editProfRgbw2WhiteTuning_, "fix_rgbw2_whiteTuneVal", CT::kOverridable, nullptr);
    addControl(enableProfAmberWhitePoint_, "fix_amber_whitePointEnable", CT::kOverridable, nullptr);
    addControl(editProfAmberWhitePoint_, "fix_amber_whitePointVal", CT::kOverridable, nullptr);
    addControl(enableProfLimeWhitePoint_, "fix_lime_whitePointEnable", CT::kOverridable, nullptr);
    addControl(editProfLimeWhitePoint_, "fix_lime_whitePointVal", CT::kOverridable, nullptr);
    // The reference pop-up shares the "profile_name" entry with the text field and is not
    // registered itself, so its signal has to be connected by hand.
    QObject::connect(editProfReference_, &QComboBox::activated, this, [this] { onFieldEdited(editProfReference_); });
    return box;
}

QWidget* PmProfileUI::buildGeneratorBox() {
    generatorBox_ = new QGroupBox("Pixel Array");
    generatorBox_->setObjectName("editProfBottomLeftView");
    // Three columns: the box shares its column with the pixel data.
    QGridLayout* g = fieldGrid(static_cast<QGroupBox*>(generatorBox_));
    g->setColumnMinimumWidth(4, 24);
    QLabel* l[4];
    editProfFixtureWidth_ = field<QLineEdit>(g, 0, 1, "Fixture Width", "editProfFixtureWidth", &l[0]);
    editProfFixtureHeight_ = field<QLineEdit>(g, 0, 3, "Fixture Height", "editProfFixtureHeight", &l[1]);
    editProfPixelWidth_ = field<QLineEdit>(g, 0, 5, "Pixels per Row", "editProfPixelWidth");
    editProfPixelHeight_ = field<QLineEdit>(g, 2, 1, "Pixels per Column", "editProfPixelHeight");
    editProfPixelType_ = field<QComboBox>(g, 2, 3, "Pixel Type", "editProfPixelType");
    // Each type number is stored as data beside its title, because position and number part ways
    // once an entry is removed below.
    for (int type = 1; type <= 63; ++type) {
        const int count = dmxCountForPixType(type);
        const QString title = type == 21 || type == 22 ? QStringLiteral("%1: %2 non-pixel channel(s)").arg(type).arg(count)
                                                       : QStringLiteral("%1: %2 channel(s)").arg(type).arg(count);
        editProfPixelType_->addItem(title, type);
    }
    editProfShape_ = field<QComboBox>(g, 2, 5, "Shape", "editProfShape");
    // These entries carry no tag, so only their index or text tells them apart: 0 is Square and 1
    // is Round.
    editProfShape_->addItems({"Square", "Round"});
    editProfStartAddress_ = field<QLineEdit>(g, 4, 1, "First Pixel Address", "editProfStartAddress");
    editProfAddedPixelOffset_ = field<QLineEdit>(g, 4, 3, "Added Pixel Offset", "editProfAddedPixelOffset");
    editProfScanOrigin_ = field<QComboBox>(g, 4, 5, "Scan Origin", "editProfScanOrigin");
    addItems(editProfScanOrigin_, {{"Bottom Left", 0}, {"Bottom Right", 1}, {"Top Left", 2}, {"Top Right", 3}});
    editProfScanDir_ = field<QComboBox>(g, 6, 1, "Scan Direction", "editProfScanDir");
    addItems(editProfScanDir_, {{"Rows", 0}, {"Columns", 1}});
    editProfSequence_ = field<QComboBox>(g, 6, 3, "Sequence", "editProfSequence");
    addItems(editProfSequence_, {{"Normal", 0}, {"Snake", 1}});
    editProfTotalChannels_ = field<QLineEdit>(g, 6, 5, "Total Channels", "editProfTotalChannels", &l[2]);
    editProfFill_ = field<QLineEdit>(g, 8, 1, "Pixel Fill", "editProfFill", &l[3]);
    generate_ = new QPushButton("Generate Pixel Array");
    generate_->setObjectName("editProfGenerate");
    g->addWidget(generate_, 9, 3, 1, 3);
    QObject::connect(generate_, &QPushButton::clicked, this, [this] { onGeneratePixelArray(); });
    // The generator's own inputs are read when it runs; a text they cannot
    // take is refused as its edit ends all the same.
    for (QLineEdit* f : {editProfPixelWidth_, editProfPixelHeight_, editProfStartAddress_,
                         editProfAddedPixelOffset_})
        QObject::connect(f, &QLineEdit::editingFinished, this, [this, f] { acceptTyped(f); });
    // The shape has no key in pmControls_, so addControl() does not connect it and it reports its
    // edits from here.
    QObject::connect(editProfShape_, &QComboBox::activated, this, [this] { onFieldEdited(editProfShape_); });
    addControl(editProfFill_, "fix_pixfill", CT::kShownOnly, l[3]);
    addControl(editProfTotalChannels_, "fix_cnt", CT::kShownOnly, l[2]);
    addControl(editProfFixtureWidth_, "fix_width", CT::kShownOnly, l[0]);
    addControl(editProfFixtureHeight_, "fix_height", CT::kShownOnly, l[1]);
    // The tuning beta flag unhides the RGBAW type.
    if (!UserDefaults::standard().contains("sBetaFeatureRGBAW")) {
        const int index = editProfPixelType_->findData(27);
        if (index >= 0) editProfPixelType_->removeItem(index);
    }
    return generatorBox_;
}

QWidget* PmProfileUI::buildPixelBox() {
    auto* side = new QWidget;
    auto* v = new QVBoxLayout(side);
    v->setContentsMargins(0, 0, 0, 0);
    editProfPixelDataTitle_ = new QLabel("Edit Pixel Data");
    editProfPixelDataTitle_->setObjectName("editProfPixelDataTitle");
    editProfPixelDataTitle_->setTextFormat(Qt::RichText);
    v->addWidget(editProfPixelDataTitle_);
    pixelDataBox_ = new QGroupBox;
    pixelDataBox_->setObjectName("editProfPixelDataBox");
    auto* box = new QVBoxLayout(pixelDataBox_);
    grid_ = new PmProfileGridView(*this, pixelDataBox_);
    box->addWidget(grid_, 3);
    toSnapButton_ = new QCheckBox("Snap");
    toSnapButton_->setObjectName("toSnapButton");
    toSnapButton_->setChecked(true);
    QObject::connect(toSnapButton_, &QCheckBox::clicked, this, [] { PmLogPanel::shared().log(kOmLogVerbose, "onSnapClicked"); });
    auto* row = new QHBoxLayout;
    addPixel_ = new QPushButton("+");
    addPixel_->setObjectName("editProfAddPixel");
    deletePixel_ = new QPushButton("-");
    deletePixel_->setObjectName("editProfDeletePixel");
    pixelMode_ = new QWidget;
    pixelMode_->setObjectName("editProfPixelMode");
    auto* seg = new QHBoxLayout(pixelMode_);
    seg->setContentsMargins(0, 0, 0, 0);
    seg->setSpacing(0);
    modeProfile_ = new QPushButton("profile");
    modeProfile_->setToolTip("profile reference pixels (not editable here)");
    modeOverrides_ = new QPushButton("overrides");
    modeOverrides_->setToolTip("editable fixture-specific overrides of profile reference pixels");
    // A button group is exclusive by default, so one of the two buttons is checked at any time and
    // choosing one releases the other.
    auto* group = new QButtonGroup(pixelMode_);
    for (QPushButton* b : {modeProfile_, modeOverrides_}) {
        b->setCheckable(true);
        group->addButton(b);
        seg->addWidget(b);
    }
    // Checking a button from code does not emit buttonClicked, so the handler below does not run
    // while the window is being built, when there are no fixtures yet.
    modeProfile_->setChecked(true);
    QObject::connect(group, &QButtonGroup::buttonClicked, this, [this] {
        updateFixtureMode();
        reloadTable();
    });
    row->addWidget(addPixel_);
    row->addWidget(deletePixel_);
    row->addWidget(pixelMode_);
    row->addStretch();
    row->addWidget(toSnapButton_);
    box->addLayout(row);
    table_ = new QTableWidget(0, 5);
    table_->setObjectName("editProfPixelTable");
    table_->setHorizontalHeaderLabels({"", "addr", "type", "label", "park"});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 24);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Two filters are needed because mouse events reach the table's viewport while key events go
    // to the table itself.
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    box->addWidget(table_, 2);
    v->addWidget(pixelDataBox_, 1);
    QObject::connect(addPixel_, &QPushButton::clicked, this, [this] { addPixel(); });
    QObject::connect(deletePixel_, &QPushButton::clicked, this, [this] { deletePixel(); });
    // itemChanged also fires when code fills the table. Without the updating_ test, filling it
    // would write each cell back as if the user had typed it.
    QObject::connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (updating_) return;
        // Indexed by table column, so the order must match the header labels set above. Column 0
        // has no header text and holds the mark of a changed pixel.
        static const char* kColumns[] = {"changed", "addr", "type", "label", "park"};
        setPixelCell(item->row(), QString::fromLatin1(kColumns[item->column()]), item->text());
    });
    QObject::connect(table_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // The first column acts as the row's revert button, but only while it shows a mark; a
        // click on an empty cell there just selects the row.
        if (column == 0 && table_->item(row, 0) && !table_->item(row, 0)->text().isEmpty()) revertPixelRow(row);
    });
    QObject::connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (updating_) return;
        std::set<int> rows;
        for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.insert(index.row());
        // The grid is repainted only when the set of rows really differs. selectedPixels_ is what
        // it shares with the table, so it must be replaced before the repaint is asked for.
        if (rows != selectedPixels_) {
            selectedPixels_ = rows;
            grid_->update();
        }
    });
    return side;
}

// Puts the boxes together and connects the window's buttons. The passes over child widgets have to
// stay at the end, after the layouts have been attached to the dialog.
void PmProfileUI::build() {
    // Two columns, so that the window fits a 800-pixel-high screen: the
    // three boxes of fields stacked in one were taller than that.
    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    fixtureBox_ = buildFixtureBox();
    left->addWidget(fixtureBox_);
    left->addWidget(buildProfileBox());
    left->addStretch();
    top->addLayout(left);
    auto* right = new QVBoxLayout;
    right->addWidget(buildPixelBox(), 1);
    right->addWidget(buildGeneratorBox());
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    editProfileButton_ = new QPushButton("Edit Profile...");
    editProfileButton_->setObjectName("editProfileButton");
    clearOverrides_ = new QPushButton("Clear Overrides");
    clearOverrides_->setObjectName("editProfClearProfileOverrides");
    revert_ = new QPushButton("Revert");
    revert_->setObjectName("editProfRevert");
    saveAsNew_ = new QPushButton("Save As New Profile");
    saveAsNew_->setObjectName("toSaveAsNewProfile");
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("editProfCancel");
    commit_ = new QPushButton("OK");
    commit_->setObjectName("editProfCommit");
    for (QPushButton* b : {editProfileButton_, clearOverrides_, revert_}) buttons->addWidget(b);
    note_ = new QLabel;
    note_->setObjectName("editProfRefusal");
    // A refusal quotes what was typed and the profiles' names: never markup.
    note_->setTextFormat(Qt::PlainText);
    note_->setStyleSheet("color: rgb(230, 160, 0);");
    buttons->addWidget(note_, 1);
    buttons->addStretch();
    for (QPushButton* b : {saveAsNew_, cancel_, commit_}) buttons->addWidget(b);
    // The boxes and buttons become children of the dialog here, when the layouts holding them join
    // one that is installed on it. The findChildren() calls below would miss them if they ran
    // earlier.
    auto* page = new QVBoxLayout(this);
    page->addLayout(top, 1);
    page->addLayout(buttons);
    QObject::connect(editProfileButton_, &QPushButton::clicked, this, [this] { editProfileButtonClicked(); });
    // fixtures_ is used without a test because this button is visible only in fixture mode, where
    // onEditFixtures() has set it.
    QObject::connect(clearOverrides_, &QPushButton::clicked, this, [this] {
        fixtures_->clearProfileOverrides();
        updateFixtureMode();
    });
    // One button serves both kinds of editing, and the mode at the time of the click decides what
    // is put back.
    QObject::connect(revert_, &QPushButton::clicked, this, [this] {
        if (editMode_ == kEditFixtures)
            revertFixturesToOriginal();
        else
            revertProfileToOriginal();
    });
    // The argument names the way out: 0 for OK, 1 for Cancel and 2 for Save As New Profile.
    QObject::connect(commit_, &QPushButton::clicked, this, [this] { onCloseDialog(0); });
    for (QPushButton* b : {commit_, saveAsNew_}) b->installEventFilter(this);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { onCloseDialog(1); });
    QObject::connect(saveAsNew_, &QPushButton::clicked, this, [this] { onCloseDialog(2); });
    for (QLineEdit* f : findChildren<QLineEdit*>())
        if (readsNumbers(f)) watchNumberField(f);
    // Return in a field takes the field: left to the dialog, it pressed the
    // first button that could be, the Re-Address button of several fixtures,
    // whose question then saved the editor's changes unasked.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);
    resize(1100, 720);
}

// --- Opening and modes

void PmProfileUI::clearAll() {
    // Drops whatever the last use left, without asking about unsaved changes. editMode_ is not
    // touched, so until startEditMode() runs the mode can still say fixtures while fixtures_ is
    // null; profileToDraw() allows for that.
    closeHeld_ = refusedThisEvent_ = false;
    withdrawRefusal();
    selectedPixels_.clear();
    editProfile_.clear();
    origProfile_.clear();
    fixtures_.reset();
    changesMade_ = false;
    dragging_ = false;
}

void PmProfileUI::onAddNewFixProfile() {
    clearAll();
    enterEditProfileWithMode(kNewProfile, false);
}

// Opens the named profile, or asks for one when the name is not in the list. The choice comes back
// through a second call of this method, which then finds the name and skips the chooser.
void PmProfileUI::onEditFixProfile(const QVariantList& profiles, const QString& selectedProfile) {
    clearAll();
    const int index = PmFixture::findProfile(selectedProfile, profiles);
    if (index < 0) {
        // The chooser: "Choose Profile..." and the profiles.
        QDialog chooser(this);
        chooser.setObjectName("toChooseProfileDlg");
        chooser.setWindowTitle("Choose Profile");
        auto* v = new QVBoxLayout(&chooser);
        auto* pop = new QComboBox;
        pop->setObjectName("toChooseProfileToEdit");
        pop->addItem("Choose Profile...");
        for (const QString& name : PixelMapProfiles::popUpNames(profiles)) {
            // A null name stands for a separator. The test is isNull() and not isEmpty(), so an
            // empty but non-null string would still become an entry.
            if (name.isNull()) pop->insertSeparator(pop->count());
            else pop->addItem(name);
        }
        auto* cancel = new QPushButton("Cancel");
        cancel->setObjectName("toChooseProfileCancel");
        v->addWidget(pop);
        v->addWidget(cancel);
        // The pop-up and the button alone make a window narrower than its
        // title, which the window manager then cuts.
        chooser.setMinimumWidth(KeloAlert::titleBarWidth(chooser.windowTitle()));
        // Entry 0 is only the prompt. Picking it leaves the chooser open, and any later entry
        // closes it at once, so no OK button is needed.
        QObject::connect(pop, &QComboBox::activated, &chooser, [&chooser, pop](int i) {
            if (i > 0) chooser.accept();
        });
        QObject::connect(cancel, &QPushButton::clicked, &chooser, &QDialog::reject);
        // Leaving the chooser returns before the editor is entered, so nothing has been loaded;
        // only the caller's pop-up has to go back to its former choice.
        if (chooser.exec() != QDialog::Accepted) {
            editor_.resetProfilePopupIfNeeded();
            return;
        }
        return onEditFixProfile(profiles, pop->currentText());
    }
    // Works on a copy, as the list is the caller's. startEditingProfile() must run before the two
    // assignments: for a built-in profile it changes the name and "stock_type", and origProfile_
    // has to hold the renamed copy too, not the built-in one.
    QVariantMap profile = profiles[index].toMap();
    const int32_t mode = startEditingProfile(profile);
    origProfile_ = profile;
    editProfile_ = profile;
    enterEditProfileWithMode(mode, true);
}

void PmProfileUI::onEditFixtures(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles) {
    clearAll();
    std::vector<PmFixture*> selected;
    for (PmFixture* f : fixtures)
        if (f->mSelected()) selected.push_back(f);
    // Must be set before the mode is entered, because startEditMode() reads fixtures_ without a
    // test in fixture mode.
    fixtures_ = std::make_unique<PmFixtureOverrides>(selected, profiles, editor_.maxGroups());
    enterEditProfileWithMode(kEditFixtures, false);
}

// A custom profile passes through unchanged. A built-in one is altered in place, with a name
// derived from the present profile list and its "stock_type" cleared, and the mode returned tells
// startEditMode() that it is a copy.
int32_t PmProfileUI::startEditingProfile(QVariantMap& profile) {
    if (!pmBoolValue(profile.value("stock_type"))) return kEditCustom;
    alert("Copying Built-In Profile", "Creating a copy... Built-In Profiles cannot be edited.", {"OK"}, false);
    profile.insert("profile_name", PixelMapProfiles::copyName(profile.value("profile_name").toString(),
                                                               editor_.model().profileList()));
    profile.insert("stock_type", false);
    return kCopyBuiltIn;
}

void PmProfileUI::enterEditProfileWithMode(int32_t mode, bool revert) {
    open_ = true;
    startEditMode(mode, revert);
    // exec() is still on the stack when the editor switches from fixtures to a profile. The
    // widgets have been refilled by then, so it is enough to bring the window forward; a second
    // exec() would nest another event loop for the same dialog.
    if (running_) {
        // Reopened from fixture mode: already the modal window.
        raise();
        activateWindow();
        return;
    }
    running_ = true;
    exec();
    running_ = false;
    // exec() returns only after the dialog has closed, and the data should have been released by
    // then. Leftovers are logged, not removed; the next opening clears them.
    if (!editProfile_.isEmpty() || !origProfile_.isEmpty() || fixtures_)
        PmLogPanel::shared().log(kOmLogError, "PmProfileUI cleanup not done");
}

void PmProfileUI::setEnabledControl(QWidget* w, bool on) {
    w->setEnabled(on);
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        QPalette p = line->palette();
        // Without a colour group, setColor() sets the colour for all groups, so the text's shade
        // depends on the flag alone and not on the style's own disabled colour.
        p.setColor(QPalette::Text, on ? defaultTextColor() : veryDimTextColor());
        line->setPalette(p);
    }
}

// Adapts the widgets to the mode and fills them. The common part also undoes what an earlier mode
// left behind; after that, a new profile and fixtures each take their own branch and return, and
// the two remaining modes share the end.
void PmProfileUI::startEditMode(int32_t mode, bool revert) {
    editMode_ = mode;
    withdrawRefusal();
    updating_ = true;
    const bool fixtureMode = mode == kEditFixtures;
    // Leaves out the tool buttons, which here are the revert buttons.
    for (QWidget* w : fixtureBox_->findChildren<QWidget*>())
        if (!qobject_cast<QToolButton*>(w)) setEnabledControl(w, fixtureMode);
    // Has to follow the loop, which has just disabled the rotation field and its label in the
    // profile modes. The lookup cannot fail, since buildFixtureBox() registers this key.
    setEnabledControl(editProfRotation_, true);
    if (QLabel* rotationLabel = pmControlForKey("fix_rotation")->label) rotationLabel->setEnabled(true);
    for (QWidget* w : generatorBox_->findChildren<QWidget*>()) setEnabledControl(w, !fixtureMode);
    // The cast gives both branches of the conditional one type; a line edit and a combo box
    // pointer have none in common by themselves.
    nameStack_->setCurrentWidget(fixtureMode ? static_cast<QWidget*>(editProfReference_) : editProfName_);
    editProfileButton_->setVisible(fixtureMode);
    clearOverrides_->setVisible(fixtureMode);
    addPixel_->setVisible(!fixtureMode);
    deletePixel_->setVisible(!fixtureMode);
    pixelMode_->setVisible(fixtureMode);
    saveAsNew_->setVisible(mode == kCopyBuiltIn || mode == kEditCustom);
    // A copy of a built-in profile starts with this button visible but disabled, a custom profile
    // with it enabled.
    saveAsNew_->setEnabled(mode == kEditCustom);
    editProfPixelDataTitle_->setText("Edit Pixel Data");
    // Takes back what the new-profile branch does further down: the hidden grid, the disabled
    // table and the coloured Generate button.
    pixelDataBox_->setVisible(true);
    showGrid(true);
    table_->setEnabled(true);
    generate_->setStyleSheet(QString());
    updating_ = false;
    // There is no stored profile to read, so the fields get starting values here and the branch
    // returns before the steps that show an existing one. The tag 3 selects D65 and 0 switches the
    // linear function off.
    if (mode == kNewProfile) {
        editProfile_.clear();
        origProfile_.clear();
        updating_ = true;
        editProfName_->clear();
        editProfLevel_->setText("1");
        editProfCieFactor_->setText("0.8");
        selectTag(editProfCieWhitePoint_, 3);
        selectTag(editProfCieLinearFunc_, 0);
        for (QCheckBox* b : {enableProfRgbw2WhiteTuning_, enableProfAmberWhitePoint_, enableProfLimeWhitePoint_}) b->setChecked(false);
        editProfRgbw2WhiteTuning_->setText("0,0,0");
        editProfAmberWhitePoint_->setText("0,63,255");
        editProfLimeWhitePoint_->setText("63,0,255");
        for (QComboBox* b : {editProfRefresh_, editProfMask_, editProfSlewRate_}) b->setCurrentIndex(0);
        for (QLineEdit* f : {editProfFixtureWidth_, editProfFixtureHeight_, editProfPixelWidth_, editProfPixelHeight_}) f->setText("1");
        editProfTotalChannels_->setText(QString());
        editProfFill_->setText("1");
        editProfStartAddress_->setText("1");
        editProfAddedPixelOffset_->setText("0");
        editProfRotation_->setText(QStringLiteral("0\u00B0"));
        updating_ = false;
        // Runs after the defaults are in place, so that each control is brought up to date with
        // the value it now shows.
        for (const PmControl& c : pmControls_) updatePmControlForKey(c.key);
        updateChangesMade(false);
        // With no original there is nothing to revert to. The profile has no pixels yet either, so
        // the table is disabled, the grid is hidden and Generate is coloured as the step to take
        // next.
        revert_->setEnabled(false);
        generate_->setStyleSheet("background-color: rgb(40,150,60);");
        table_->setEnabled(false);
        showGrid(false);
        setWindowTitle("Create Fixture Profile");
        reloadTable();
        return;
    }
    if (fixtureMode) {
        // One fixture gives "Edit Fixture" and three give "Edit 3 Fixtures".
        setWindowTitle(fixtures_->origFixtures().size() == 1
                           ? QStringLiteral("Edit Fixture")
                           : QStringLiteral("Edit %1 Fixtures").arg(fixtures_->origFixtures().size()));
        const bool several = fixtures_->origFixtures().size() >= 2;
        // The loop over the fixture box has just enabled these buttons with everything else; they
        // are meant for two or more fixtures, so this must come after it.
        fixtureReAddressButton_->setEnabled(several);
        fixtureMergeReAddressButton_->setEnabled(several);
        revert_->setEnabled(false);
        // Opening uses the same method as the Revert button to put the fixtures' values on show,
        // so both give the same starting state.
        revertFixturesToOriginal();
        return;
    }
    setWindowTitle(mode == kCopyBuiltIn ? "Create Copy of Built-In Profile" : "Edit Fixture Profile");
    revert_->setEnabled(true);
    // With the flag set, the fields are loaded by going back to origProfile_, as
    // onEditFixProfile() asks. Without it the values are only shown.
    if (revert)
        revertProfileToOriginal();
    else
        showValuesForProfile();
    populateEditProfile();
    refitGrid(false);
    updateAll();
}

// Keeps the grid and its Snap box in step, so visibility should be changed through here and not on
// the grid alone.
void PmProfileUI::showGrid(bool shown) {
    // The snap box is the grid's overlay: no grid, nothing to snap to.
    grid_->setVisible(shown);
    toSnapButton_->setVisible(shown);
}

// In fixture mode the drawing comes from the fixtures' combined profile, otherwise from the
// profile being edited. The null test covers the time after clearAll(), when a repaint can arrive
// behind the chooser or the copy notice; it then gets an empty map.
QVariantMap PmProfileUI::profileToDraw() const {
    if (editMode_ == kEditFixtures) return fixtures_ ? fixtures_->fixturesModeProfile() : QVariantMap();
    return editProfile_;
}
