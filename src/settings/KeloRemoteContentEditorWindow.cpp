/*
 * Builds the window in which content items are edited and carries values between its controls and
 * the model in `editor_`. Controls are registered under number tags; their signals call actionProc
 * or observeValue with the tag, and the model answers through the delegate methods, of which
 * rescanCurrentItem writes the item into the page on show. The larger boxes are built once and
 * moved between tab pages: tabChosen puts the right one in place and notes it in `editView_`, and
 * rescanCurrentItem picks its branch by that pointer. While the window itself fills the item list
 * or the model table, the flags `showing_` and `loadingModels_` keep those changes from being
 * taken for the operator's.
 */
#include "settings/KeloRemoteContentEditorWindow.h"

#include "hud/cells/HUDButtonCell.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/cells/KeloTextEntryCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/HUDTabView.h"
#include "hud/views/HUDTabViewItem.h"
#include "hud/views/HUDTableView.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/WindowUtilities.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

namespace {

// Each menu table ends with tag -1, where setOptions stops. The order matters: item n of the
// options menu stands for entry n - 1, because item 0 is the menu's title, so item 1 here sends
// tag 29.
constexpr KeloEditorMenuEntry camera_menu[] = {
    {29, "Add Camera"}, {30, "Copy Camera"}, {31, "Paste Camera"}, {28, "Remove Camera"}, {-1, nullptr}};
// Has the same tags as camera_menu under other titles, so actionProc gets the same numbers from
// both. rescanCurrentItem takes this one when the camera page is shown outside the projection
// kind.
constexpr KeloEditorMenuEntry modelMatrix_menu[] = {{29, "Add Model Matrix"},
                                                    {30, "Copy Model Matrix"},
                                                    {31, "Paste Model Matrix"},
                                                    {28, "Remove Model Matrix"},
                                                    {-1, nullptr}};
constexpr KeloEditorMenuEntry info_menu[] = {{105, "New ModelInfo\u2026"}, {106, "Copy ModelInfo"},
                                             {107, "Paste ModelInfo"},     {108, "Clear ModelInfo"},
                                             {-1, nullptr}};
// Offered only while the item has an output. The tags 48 and 49 are also in topo_menu_texture, so
// the code behind them serves both pages.
constexpr KeloEditorMenuEntry outputSetup_menu[] = {
    {43, "Create Keystone/Warp"}, {44, "Copy Keystone/Warp"}, {45, "Paste Keystone/Warp"},
    {46, "Delete Keystone/Warp"}, {48, "Add Vignette"},       {49, "Delete Vignette"},
    {47, "Clear Output Settings"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry warp_menu[] = {{86, "Create Keystone/Warp"},
                                             {87, "Copy Keystone/Warp"},
                                             {88, "Paste Keystone/Warp"},
                                             {89, "Delete Keystone/Warp"},
                                             {-1, nullptr}};
constexpr KeloEditorMenuEntry vign_menu[] = {
    {96, "New Vignette\u2026"}, {94, "Copy Vignette"}, {95, "Paste Vignette"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry mesh_menu[] = {
    {76, "Create Mesh"}, {77, "Copy Mesh"}, {78, "Paste Mesh"}, {-1, nullptr}};
// The topography menu for types without shape controls of their own; known shapes get one of the
// two longer tables below, by page.
constexpr KeloEditorMenuEntry topo_menu[] = {
    {75, "New Topography\u2026"}, {73, "Copy Topography"}, {74, "Paste Topography"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry topo_menu_geometry[] = {
    {75, "New Topography\u2026"}, {73, "Copy Topography"}, {74, "Paste Topography"},
    {131, "Copy Geometry"},       {132, "Paste Geometry"}, {133, "Reset Geometry"},
    {-1, nullptr}};
constexpr KeloEditorMenuEntry topo_menu_texture[] = {
    {134, "Copy Texture"}, {135, "Paste Texture"},  {136, "Reset Texture"}, {48, "Add Vignette"},
    {49, "Delete Vignette"}, {137, "Copy Vignette"}, {138, "Paste Vignette"}, {-1, nullptr}};
// The tables ending in _x hold just the "New" entry. rescanCurrentItem starts from them by kind,
// and a page with a fuller menu replaces them.
constexpr KeloEditorMenuEntry info_menu_x[] = {{105, "New ModelInfo\u2026"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry topo_menu_x[] = {{75, "New Topography\u2026"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry vign_menu_x[] = {{96, "New Vignette\u2026"}, {-1, nullptr}};
// The end mark comes first, so setOptions hides the menu for this table as it does for a null one.
constexpr KeloEditorMenuEntry empty_menu[] = {{-1, nullptr}};

// The position in this list is the number kept under "origin". A new pixel rectangle is made with
// "4", which shows as "Top Left".
const QStringList kOrigins{"Center",   "Bottom Center", "Bottom Left",  "Center Left", "Top Left",
                           "Top Center", "Top Right",   "Center Right", "Bottom Right"};

// An absent value gives a list with one empty part. Callers read elements with value(i) or check
// the size, and an empty part converts to 0.
QStringList numbers(const QVariant& v) {
    return v.toString().split(QLatin1Char(','));
}

HUDTabView* subTabs(QWidget* parent) {
    auto* tabs = new HUDTabView(parent);
    tabs->setControlSize(1);
    return tabs;
}

// The identifier is kept on the page itself, so the code can speak of tabs by identifier whatever
// their index. The page gets its layout here because setView later adds boxes to it through
// layout().
QWidget* addTab(HUDTabView* tabs, int identifier, const QString& label) {
    auto* page = new QWidget;
    page->setProperty("tabId", identifier);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    tabs->addTabViewItem(std::make_unique<HUDTabViewItem>(label), page);
    return page;
}

// Gives -1 when there is no such page, for example for the current index of an empty tab view. No
// tab uses -1, so tabChosen treats it as a page without controls.
int tabIdentifier(const HUDTabView* tabs, int index) {
    const QWidget* page = tabs->widget(index);
    return page ? page->property("tabId").toInt() : -1;
}

}  // namespace

// An unknown name gives a null pointer. The pointers lead to the constant tables above, so they
// stay valid as long as the program runs, and setOptions can tell tables apart by address.
const KeloEditorMenuEntry* KeloRemoteContentEditorWindow::menuTable(const char* name) {
    static const QHash<QString, const KeloEditorMenuEntry*> tables{
        {"camera_menu", camera_menu},   {"modelMatrix_menu", modelMatrix_menu},
        {"info_menu", info_menu},       {"outputSetup_menu", outputSetup_menu},
        {"warp_menu", warp_menu},       {"vign_menu", vign_menu},
        {"mesh_menu", mesh_menu},       {"topo_menu", topo_menu},
        {"topo_menu_geometry", topo_menu_geometry}, {"topo_menu_texture", topo_menu_texture},
        {"info_menu_x", info_menu_x},   {"topo_menu_x", topo_menu_x},
        {"vign_menu_x", vign_menu_x},   {"empty_menu", empty_menu}};
    return tables.value(QString::fromLatin1(name));
}

// The boxes made without a parent belong to no page yet; setView gives them one when their tab is
// first chosen, and the destructor deletes those that never got one. Several members take an
// earlier one as their parent, such as the warp editor in `toModelWarpBox_`. Members are set up in
// the order the class declares them, not in the order of this list, so a parent must be declared
// before its child.
KeloRemoteContentEditorWindow::KeloRemoteContentEditorWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      tabView_(new HUDTabView(this)),
      modelInfoView_(subTabs(nullptr)),
      topoView_(subTabs(nullptr)),
      projectionView_(subTabs(nullptr)),
      itemList_(new QListWidget(this)),
      descriptionLine_(new HUDLabel(this)),
      refusalLine_(new HUDLabel(this)),
      nameField_(new HUDTextField(this)),
      textField_(new KeloDirtyTextView(this)),
      optionsMenu_(new HUDPopUpButton(this)),
      toCameraControls_(new QWidget),
      toTopoGeneralBox_(new QWidget),
      toModelInfoControls_(new QWidget),
      toMultiHeadControls_(new QWidget),
      toModelWarpBox_(new QWidget),
      toMeshBox_(new QWidget),
      toModelMotionsBox_(new QWidget),
      vignetteView_(new QWidget),
      topoTextureView_(new QWidget),
      outputCaption_(new HUDLabel),
      restrictedNote_(new HUDLabel(this)),
      drawer_(new QWidget(this)),
      showDrawerButtonView_(new QWidget(this)),
      showDrawerButton_(new HUDButton(QStringLiteral("Raw Text"), showDrawerButtonView_)),
      toModelWarpEditor_(new KeloWarpEditorView(toModelWarpBox_)),
      toModelMeshEditor_(new KeloWarpEditorView(toMeshBox_)),
      toMultiheadWarpEditor_(new KeloWarpEditorView),
      topoTex_(new TopoTextureControl(topoTextureView_)),
      toVignette_(new VignetteControl) {
    // Stands until the model reports a title through windowTitleChanged.
    setWindowTitle(QStringLiteral("- No Kelo Selected -"));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, floatingWindowColor());
    dark.setColor(QPalette::Base, boxFillColor());
    dark.setColor(QPalette::Text, QColor(217, 217, 217));
    dark.setColor(QPalette::WindowText, QColor(217, 217, 217));
    setPalette(dark);
    setAutoFillBackground(true);
    resize(900, 640);

    // Kinds and their sub-tabs; only the identifiers are fixed.
    addTab(tabView_, 0, QStringLiteral("Model Info"))->layout()->addWidget(modelInfoView_);
    addTab(tabView_, 1, QStringLiteral("Topography"))->layout()->addWidget(topoView_);
    // This kind has no sub-tabs. Its page stays empty until tabChosen puts `vignetteView_` there.
    addTab(tabView_, 2, QStringLiteral("Vignette"));
    addTab(tabView_, 3, QStringLiteral("Projection"))->layout()->addWidget(projectionView_);
    addTab(modelInfoView_, 102, QStringLiteral("Info"));
    // The identifier 101 is used again under the projection kind, and one camera box serves both
    // pages. tabChosen tells them apart by the kind that is selected.
    addTab(modelInfoView_, 101, QStringLiteral("Matrix"));
    addTab(modelInfoView_, 103, QStringLiteral("Motions"));
    addTab(modelInfoView_, 106, QStringLiteral("Warp"));
    addTab(topoView_, 104, QStringLiteral("Shape"));
    addTab(topoView_, 109, QStringLiteral("Texture"));
    addTab(topoView_, 105, QStringLiteral("Mesh"));
    // Holds the whole model-info tab view while a topography is edited: tabChosen moves
    // `modelInfoView_` here for 100 and back to its own page for 0.
    addTab(topoView_, 100, QStringLiteral("Model Info"));
    addTab(projectionView_, 108, QStringLiteral("Output Set-up"));
    addTab(projectionView_, 101, QStringLiteral("Camera"));
    // tabChosen has no case for 107, so no box becomes the edit view, and with the projection
    // kind's null table the options menu is hidden.
    addTab(projectionView_, 107, QStringLiteral("None"));

    // Both boxes need a layout before a tab is chosen, because setView adds the shared vignette
    // control to `topoTextureView_` or `vignetteView_` through it.
    auto* vignLayout = new QVBoxLayout(vignetteView_);
    vignLayout->addStretch();
    auto* texLayout = new QVBoxLayout(topoTextureView_);
    texLayout->addWidget(topoTex_);
    buildCameraBox();
    buildGeneralBox();
    buildModelInfoBox();
    buildOutputBox();
    buildMotionsBox();
    buildNewItemPanels();
    buildModelTable();
    buildContextMenus();
    // The tag set on each editor is also the number its signal hands to actionProc further down;
    // change the two together.
    toModelWarpEditor_->setGeometry(10, 10, 300, 300);
    toModelWarpEditor_->setTag(83);
    toModelMeshEditor_->setGeometry(10, 10, 300, 300);
    toModelMeshEditor_->setTag(84);
    // The warps are 3 x 3 grids, and a new one is made in the mode their
    // radio buttons show: five-point until the operator chooses.
    for (KeloWarpEditorView* warp : {toModelWarpEditor_, toMultiheadWarpEditor_}) {
        warp->setCols(3);
        warp->setRows(3);
        warp->setFivePointMode(true);
    }
    toModelWarpEditor_->makeModeButtons(toModelWarpBox_)->setGeometry(320, 10, 110, 100);
    toModelMeshEditor_->makeModeButtons(toMeshBox_)->setGeometry(320, 10, 110, 100);
    toMultiheadWarpEditor_->setTag(42);
    topoTex_->setTag(92);
    toVignette_->setTag(93);
    connect(toModelWarpEditor_, &KeloWarpEditorView::action, this, [this] { actionProc(83); });
    connect(toModelMeshEditor_, &KeloWarpEditorView::action, this, [this] { actionProc(84); });
    connect(toMultiheadWarpEditor_, &KeloWarpEditorView::action, this, [this] { actionProc(42); });
    connect(topoTex_, &TopoTextureControl::action, this, [this] { actionProc(92); });
    connect(toVignette_, &VignetteControl::action, this, [this] { actionProc(93); });

    // The lambdas below repeat the numbers given to tagged(), as these buttons are not made by
    // taggedSwitch, which connects by itself.
    auto* sendButton = static_cast<HUDButton*>(tagged(1, new HUDButton(QStringLiteral("Send"), this)));
    auto* commit = static_cast<HUDButton*>(tagged(7, new HUDButton(QStringLiteral("Commit"), this)));
    auto* revert = static_cast<HUDButton*>(tagged(8, new HUDButton(QStringLiteral("Revert"), this)));
    nameField_->setEditable(true);
    tagged(6, nameField_);
    connect(sendButton, &HUDButton::clicked, this, [this] { actionProc(1); });
    connect(commit, &HUDButton::clicked, this, [this] { actionProc(7); });
    connect(revert, &HUDButton::clicked, this, [this] { actionProc(8); });
    connect(nameField_, &HUDTextField::editingFinished, this, [this] { actionProc(6); });
    optionsMenu_->cell()->setPullsDown(true);
    optionsMenu_->setMinimumWidth(120);
    // A tall page (the camera's) must not squeeze the pop-up's title.
    optionsMenu_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(optionsMenu_, &HUDPopUpButton::activated, this, [this](int index) {
        // Item 0 is the title; the others follow the table.
        if (!currentMenuSpec_ || index < 1) return;
        // Relies on `currentMenuSpec_` being the table the menu was filled from; setOptions sets
        // the two together.
        const int tag = currentMenuSpec_[index - 1].tag;
        if (tag > 0) actionProc(tag);
    });
    // Runs for changes by the operator; itemListChanged raises `showing_` while it fills the list.
    // The refusal is dealt with before the model hears of the new row, so that selectedIdent()
    // still names the item being left.
    connect(itemList_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (showing_) return;
        // A field left by this very click was refused: the line keeps saying
        // so, and of which item, once the other item is on show.
        if (refusalFresh_ && !refusal().isEmpty())
            keepRefusal(QStringLiteral("%1 not changed: %2")
                            .arg(editor_.selectedIdent(editor_.currentDomain()), refusal()));
        else
            showRefusal(QString());
        editor_.tableViewSelectionDidChange(row);
    });
    // Connected after the tabs are added: a QTabWidget reports a current page as soon as the first
    // one goes in, and tabChosen would then run before the boxes it needs are built.
    for (HUDTabView* tabs : {tabView_, modelInfoView_, topoView_, projectionView_})
        connect(tabs, &QTabWidget::currentChanged, this,
                [this, tabs](int index) { tabChosen(tabIdentifier(tabs, index)); });
    textField_->document()->setDefaultFont(QFont(QStringLiteral("monospace")));

    auto* top = new QHBoxLayout;
    top->addWidget(optionsMenu_);
    top->addWidget(descriptionLine_, 1);
    // However long a refused text, the line takes the room there is and
    // never widens the window: the tool tip has the reason whole.
    refusalLine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The filter lets eventFilter shorten the text anew whenever the line changes its width.
    refusalLine_->installEventFilter(this);
    top->addWidget(refusalLine_, 3);
    QPalette refusalColours = refusalLine_->palette();
    refusalColours.setColor(QPalette::WindowText, QColor(255, 90, 80));
    refusalLine_->setPalette(refusalColours);
    // Hidden means that there is no refusal: refusal() answers with text only while this line is
    // visible.
    refusalLine_->hide();
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new HUDLabel(QStringLiteral("Name:"), this));
    nameRow->addWidget(nameField_, 1);
    nameRow->addWidget(commit);
    nameRow->addWidget(revert);
    auto* right = new QVBoxLayout;
    right->addLayout(top);
    right->addLayout(nameRow);
    right->addWidget(tabView_, 1);
    // Only the projection kind is offered until the operator allows the rest
    // where the program's other editor settings are: say where that is.
    restrictedNote_->setText(
        QStringLiteral("Model Info, Topography and Vignette are shown once \u201cProjection "
                       "editor fully enabled\u201d is ticked in Edit Servers "
                       "(Kelo Verozo \u25B8 Show Preferences)."));
    restrictedNote_->setWordWrap(true);
    restrictedNote_->hide();
    right->addWidget(restrictedNote_);
    // The drawer holds the item's raw text; the button beside the
    // description line opens and closes it.
    auto* textRow = new QHBoxLayout(drawer_);
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->addWidget(textField_, 1);
    textRow->addWidget(sendButton, 0, Qt::AlignBottom);
    right->addWidget(drawer_);
    showDrawerButton_->setButtonType(kSwitchButton);
    // The drawer starts open, so its switch starts in the on state.
    showDrawerButton_->setState(kCellOnState);
    tagged(5, showDrawerButton_);
    connect(showDrawerButton_, &HUDButton::clicked, this, [this] { actionProc(5); });
    auto* drawerButtonLayout = new QHBoxLayout(showDrawerButtonView_);
    drawerButtonLayout->setContentsMargins(0, 0, 0, 0);
    drawerButtonLayout->addWidget(showDrawerButton_);
    top->addWidget(showDrawerButtonView_);
    textField_->setMaximumHeight(110);
    auto* main = new QHBoxLayout(this);
    itemList_->setFixedWidth(170);
    main->addWidget(itemList_);
    main->addLayout(right, 1);

    // These two calls come last. The delegate methods reach into `controls_` and `joysticks_` by
    // tag without a null test in most places, so each control must be registered before the model
    // can call back.
    editor_.setDelegate(this);
    editor_.awake();
}

KeloRemoteContentEditorWindow::~KeloRemoteContentEditorWindow() {
    // A field losing its focus as the window goes would commit its text to a
    // window no longer there.
    for (QLineEdit* field : findChildren<QLineEdit*>()) field->blockSignals(true);
    // The model is a member and lives on until after this body, so it is detached first and has no
    // half-destroyed window to call.
    editor_.setDelegate(nullptr);
    // A box out of the tabs may hold another of these: deleting it takes
    // the other along, so each is looked at through a guard.
    const QList<QPointer<QWidget>> boxes{
        toCameraControls_, toTopoGeneralBox_, toModelInfoControls_, toMultiHeadControls_,
        toModelWarpBox_,   toMeshBox_,        toModelMotionsBox_,  vignetteView_,
        topoTextureView_,  toVignette_,       toModelNumberPanel_, toNewItemPanel_};
    // A box that has a parent is deleted with the widget tree. The guard matters for
    // `toVignette_`, say: if it sits in `toMultiHeadControls_` and that box has no parent,
    // deleting the box deletes the control and sets its pointer in the list to null.
    for (const QPointer<QWidget>& w : boxes)
        if (w && !w->parent()) delete w.data();
}

// Returns the widget it was given, so that making and registering fit in one expression.
// rescanCurrentItem finds controls by tag and casts them with static_cast, so a tag must keep the
// widget class that is cast to there.
QWidget* KeloRemoteContentEditorWindow::tagged(int tag, QWidget* w) {
    w->setProperty("tag", tag);
    controls_.insert(tag, w);
    return w;
}

// The title is for the operator only; actionProc learns from the tag which switch was clicked.
HUDButton* KeloRemoteContentEditorWindow::taggedSwitch(int tag, const QString& title,
                                                       QWidget* parent) {
    auto* box = new HUDButton(title, parent);
    box->setButtonType(kSwitchButton);
    tagged(tag, box);
    connect(box, &HUDButton::clicked, this, [this, tag] { actionProc(tag); });
    return box;
}

// Adds one row to the box: caption, jog and text field. The box must already have a QGridLayout,
// as the cast is not checked. `dp` picks number format, scale and response factor together: 2
// gives "%0.2f", 0.01 and 0.005, and a number outside 1 to 3 gives whole numbers with scale 1.
KeloJoystickControl* KeloRemoteContentEditorWindow::setupJoystick(QWidget* box, const QString& label,
                                                                  int tag, int min, int max, int dp) {
    auto* grid = static_cast<QGridLayout*>(box->layout());
    const int row = grid->rowCount();
    auto* joy = new KeloJoystickControl(box);
    auto* field = new HUDTextField(box);
    // The field shows and takes the jog's value, as the texture panel's do.
    field->setEditable(true);
    field->setFixedWidth(70);
    joy->setFixedSize(120, 18);
    joy->setTag(tag);
    // A refusal of the field names it.
    field->setAccessibleName(label);
    joy->setHText(field);
    joy->loadThumbImage(QStringLiteral("joythumb.png"));
    joy->loadTrackImage(QStringLiteral("joytrack.png"));
    switch (dp) {
        case 1:
            joy->setFormat(QStringLiteral("%0.1f"));
            joy->setScale(0.1f);
            joy->setResponseFactor(0.01f);
            break;
        case 2:
            joy->setFormat(QStringLiteral("%0.2f"));
            joy->setScale(0.01f);
            joy->setResponseFactor(0.005f);
            break;
        case 3:
            joy->setFormat(QStringLiteral("%0.3f"));
            joy->setScale(0.001f);
            joy->setResponseFactor(0.002f);
            break;
        default:
            joy->setFormat(QStringLiteral("%0.0f"));
            joy->setScale(1.0f);
            joy->setResponseFactor(0.5f);
            break;
    }
    joy->setMinValue(min);
    joy->setMaxValue(max);
    joy->setFloatValueX(0);
    // Connected after range and start value are set, so that setting them cannot reach
    // observeValue as an edit. The tag is read from the jog when the signal comes.
    connect(joy, &KeloJoystickControl::floatXChanged, this,
            [this, joy] { observeValue(int(joy->tag()), joy->valueX()); });
    auto* caption = new HUDLabel(label, box);
    grid->addWidget(caption, row, 0);
    grid->addWidget(joy, row, 1);
    grid->addWidget(field, row, 2);
    joysticks_.insert(tag, joy);
    // The three widgets of the row are kept together so that showShapeControls can hide a whole
    // row by its tag.
    jogRows_.insert(tag, {caption, joy, field});
    return joy;
}

void KeloRemoteContentEditorWindow::buildCameraBox() {
    auto* grid = new QGridLayout(toCameraControls_);
    grid->setColumnStretch(3, 1);
    // Label, tag, lowest and highest value, and `dp` for setupJoystick. The tags 20 and 21 have no
    // key of their own in the item: rescanCurrentItem works them out from the eye position, which
    // 17 to 19 show directly.
    const std::tuple<const char*, int, int, int, int> jogs[] = {
        {"FOV", 11, 100, 9000, 2},          {"Up", 12, -18000, 18000, 2},
        {"Astig", 13, -1000, 1000, 3},      {"Look X", 14, -100000, 100000, 3},
        {"Look Y", 15, -100000, 100000, 3}, {"Look Z", 16, -100000, 100000, 3},
        {"Eye X", 17, -100000, 100000, 3},  {"Eye Y", 18, -100000, 100000, 3},
        {"Eye Z", 19, -100000, 100000, 3},  {"Bearing", 20, -18000, 18000, 2},
        {"Distance", 21, -100000, 100000, 3}, {"Offset X", 22, -1000, 1000, 3},
        {"Offset Y", 23, -1000, 1000, 3},   {"Lens Shift X", 24, -1000, 1000, 3},
        {"Lens Shift Y", 25, -1000, 1000, 3}};
    for (const auto& [label, tag, lo, hi, dp] : jogs)
        setupJoystick(toCameraControls_, QString::fromLatin1(label), tag, lo, hi, dp);
    // Must follow the loop: a subscript with a tag that setupJoystick has not stored yet gives a
    // null pointer.
    joysticks_[24]->setRestrictRange(true);
    joysticks_[25]->setRestrictRange(true);
    joysticks_[11]->setDefaultValue(2500);
    joysticks_[21]->setDefaultValue(10000);
    joysticks_[19]->setDefaultValue(10000);
    for (const auto& [title, tag] : {std::pair{"Orthographic", 26}, std::pair{"Link X/Y", 27}}) {
        grid->addWidget(taggedSwitch(tag, QString::fromLatin1(title), toCameraControls_),
                        grid->rowCount(), 1);
    }
}

void KeloRemoteContentEditorWindow::buildGeneralBox() {
    auto* grid = new QGridLayout(toTopoGeneralBox_);
    grid->setColumnStretch(3, 1);
    // The order of the first three follows the numbers in "size": width, depth, height. A new
    // cylinder's "1,1,1" fills all three, while a rectangle's "1,1,0" has height 0.
    const std::tuple<const char*, int, int, int, int> jogs[] = {
        {"Width", 53, 0, 100000, 3},          {"Depth", 54, 0, 100000, 3},
        {"Height", 55, -100000, 100000, 3},   {"Position X", 56, -100000, 100000, 3},
        {"Position Y", 57, -100000, 100000, 3}, {"Position Z", 58, -100000, 100000, 3},
        {"Rotation X", 59, -18000, 18000, 2}, {"Rotation Y", 60, -18000, 18000, 2},
        {"Rotation Z", 61, -18000, 18000, 2}, {"Disc Arc", 62, 0, 36000, 2},
        {"Disc Angle", 63, -18000, 18000, 2}, {"Disc Hole", 64, 0, 100, 2},
        {"Lune Arc", 65, 0, 18000, 2},        {"Lune Angle", 66, -9000, 9000, 2},
        {"Zone Arc", 67, 0, 36000, 2},        {"Zone Angle", 68, -18000, 18000, 2},
        {"Sagitta Bottom", 69, -50000, 50000, 3}, {"Sagitta Top", 70, -50000, 50000, 3}};
    for (const auto& [label, tag, lo, hi, dp] : jogs)
        setupJoystick(toTopoGeneralBox_, QString::fromLatin1(label), tag, lo, hi, dp);
    joysticks_[64]->setRestrictRange(true);
    HUDButton* vertical = taggedSwitch(71, QStringLiteral("Vertical"), toTopoGeneralBox_);
    auto* origin = new HUDPopUpButton(toTopoGeneralBox_);
    // Filled from kOrigins in order, since the index of the chosen entry and the number in
    // "origin" are the same thing.
    origin->addItems(kOrigins);
    tagged(72, origin);
    connect(origin, &HUDPopUpButton::activated, this, [this] { actionProc(72); });
    const int row = grid->rowCount();
    grid->addWidget(vertical, row, 1);
    grid->addWidget(origin, row + 1, 1);
}

// The switch "Depth Test" is on when noDepth() is true, that is, when "no_depth" is stored as "0".
// The other two switches show "emissive" and "fixed" directly.
void KeloRemoteContentEditorWindow::buildModelInfoBox() {
    auto* grid = new QGridLayout(toModelInfoControls_);
    auto* mask = new HUDTextField(toModelInfoControls_);
    mask->setEditable(true);
    tagged(103, mask);
    connect(mask, &HUDTextField::editingFinished, this, [this] { actionProc(103); });
    grid->addWidget(new HUDLabel(QStringLiteral("Mask:"), toModelInfoControls_), 0, 0);
    grid->addWidget(mask, 0, 1);
    int row = 1;
    for (const auto& [title, tag] : {std::pair{"Emissive", 99}, std::pair{"Fixed", 100},
                                     std::pair{"Depth Test", 101}}) {
        grid->addWidget(taggedSwitch(tag, QString::fromLatin1(title), toModelInfoControls_), row++,
                        1);
    }
    auto* hide = new HUDPopUpButton(toModelInfoControls_);
    // The order gives the stored number: 0 shows, 1 hides, 2 hides always. Other numbers in an
    // item are shown as the first entry.
    hide->addItems({QStringLiteral("Show"), QStringLiteral("Hide"), QStringLiteral("Hide Always")});
    tagged(104, hide);
    connect(hide, &HUDPopUpButton::activated, this, [this] { actionProc(104); });
    grid->addWidget(hide, row, 1);
    // The empty row below takes the spare height, so the controls stay together at the top.
    grid->setRowStretch(row + 1, 1);
}

void KeloRemoteContentEditorWindow::buildOutputBox() {
    auto* column = new QVBoxLayout(toMultiHeadControls_);
    // The output's switches and the models its keystone and shutter use.
    auto* switches = new QHBoxLayout;
    for (const auto& [title, tag] : {std::pair{"Drawing", 34}, std::pair{"Keystone", 35},
                                     std::pair{"Shutter", 36}}) {
        switches->addWidget(taggedSwitch(tag, QString::fromLatin1(title), toMultiHeadControls_));
    }
    for (const auto& [title, tag] : {std::pair{"Keystone Model:", 37}, std::pair{"Shutter Model:", 38}}) {
        auto* field = new HUDTextField(toMultiHeadControls_);
        field->setEditable(true);
        field->setFixedWidth(70);
        field->setPlaceholderText(QStringLiteral("none"));
        // Before C++20 a lambda cannot capture a structured binding, so a plain copy is captured.
        const int t = tag;
        tagged(t, field);
        connect(field, &HUDTextField::editingFinished, this, [this, t] { actionProc(t); });
        switches->addWidget(new HUDLabel(QString::fromLatin1(title), toMultiHeadControls_));
        switches->addWidget(field);
    }
    switches->addStretch(1);
    column->addLayout(switches);
    auto* setup = new HUDButton(QStringLiteral("Set Up Multihead"), toMultiHeadControls_);
    tagged(39, setup);
    connect(setup, &HUDButton::clicked, this, [this] { actionProc(39); });
    column->addWidget(setup, 0, Qt::AlignLeft);
    column->addWidget(outputCaption_);
    toMultiheadWarpEditor_->setMinimumSize(240, 200);
    auto* warpRow = new QHBoxLayout;
    warpRow->addWidget(toMultiheadWarpEditor_, 1);
    // Kept apart from the warp editor because the two are shown by different rules: the buttons
    // whenever there is an output, the editor only once that output has a warp.
    warpModeButtons_ = toMultiheadWarpEditor_->makeModeButtons(toMultiHeadControls_);
    warpRow->addWidget(warpModeButtons_, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(warpRow);
    // The first home of the one vignette control. tabChosen moves it to the texture page or the
    // vignette page and back here when the projection kind is chosen.
    column->addWidget(toVignette_);
}

// --- Tabs --------------------------------------------------------------------------

int KeloRemoteContentEditorWindow::selectedKindIdentifier() const {
    return tabIdentifier(tabView_, tabView_->currentIndex());
}

// Kind 2 has no sub-tabs and gives -1. For a topography on its Model Info page the answer is 100,
// not the page inside it; tabChosen goes on from there.
int KeloRemoteContentEditorWindow::selectedSubTabIdentifier() const {
    switch (selectedKindIdentifier()) {
        case 0: return tabIdentifier(modelInfoView_, modelInfoView_->currentIndex());
        case 1: return tabIdentifier(topoView_, topoView_->currentIndex());
        case 3: return tabIdentifier(projectionView_, projectionView_->currentIndex());
        default: return -1;
    }
}

// In tab order, and without the tabs setupTabViews has hidden.
QList<int> KeloRemoteContentEditorWindow::availableKindTabs() const {
    QList<int> ids;
    for (int i = 0; i < tabView_->count(); ++i)
        if (tabView_->isTabVisible(i)) ids << tabIdentifier(tabView_, i);
    return ids;
}

QList<int> KeloRemoteContentEditorWindow::availableProjectionTabs() const {
    QList<int> ids;
    for (int i = 0; i < projectionView_->count(); ++i)
        if (projectionView_->isTabVisible(i)) ids << tabIdentifier(projectionView_, i);
    return ids;
}

// Hidden tabs are passed over, and when no visible tab has the identifier nothing happens. With
// the projection kind on show, 101 therefore finds Camera and not Matrix.
void KeloRemoteContentEditorWindow::selectTabWithIdentifier(int identifier) {
    // A sub-tab of the kind on show first: some identifiers are in two kinds.
    HUDTabView* current = selectedKindIdentifier() == 3   ? projectionView_
                          : selectedKindIdentifier() == 1 ? topoView_
                                                          : modelInfoView_;
    for (HUDTabView* tabs : {tabView_, current, modelInfoView_, topoView_, projectionView_})
        for (int i = 0; i < tabs->count(); ++i)
            if (tabIdentifier(tabs, i) == identifier && tabs->isTabVisible(i)) {
                // QTabWidget emits no currentChanged when the index stays the same, so tabChosen
                // is called directly to have the page set up again.
                if (tabs->currentIndex() == i)
                    tabChosen(identifier);
                else
                    tabs->setCurrentIndex(i);
                return;
            }
}

// Without a server name, for a wren or in restricted mode only the tabs 3 and 108 stay. The note
// about the setting is shown only when the restriction alone is the cause, since ticking it would
// not help in the other two cases.
void KeloRemoteContentEditorWindow::setupTabViews() {
    const bool reduced = editor_.keloName().isEmpty() || editor_.isWren() || editor_.restricted();
    for (int i = 0; i < tabView_->count(); ++i)
        tabView_->setTabVisible(i, !reduced || tabIdentifier(tabView_, i) == 3);
    for (int i = 0; i < projectionView_->count(); ++i)
        projectionView_->setTabVisible(i, !reduced || tabIdentifier(projectionView_, i) == 108);
    restrictedNote_->setVisible(editor_.restricted() && !editor_.isWren() &&
                                !editor_.keloName().isEmpty());
    if (reduced) {
        // The kind goes first: choosing it runs tabChosen for whichever sub-tab is current, and
        // 108 then settles on the output page.
        selectTabWithIdentifier(3);
        selectTabWithIdentifier(108);
    }
}

// Adding a widget to a layout takes it out of its former parent, which is how one box can serve
// several pages. A box already in place is only shown, which is still needed, as rescanCurrentItem
// may have hidden it for an item without matching data. A null container leaves the box where it
// is.
void KeloRemoteContentEditorWindow::setView(QWidget* view, QWidget* container) {
    if (!container || view->parentWidget() == container) {
        view->show();
        return;
    }
    container->layout()->addWidget(view);
    view->show();
}

// Kinds and the nested page 100 arrange their containers and pass on to the sub-tab inside; only
// the innermost page sets `editView_` and reaches the end of the method. A topography on Model
// Info with Matrix open runs through 1, 100 and 101. Every `return` in the switch belongs to such
// a step and skips the lines at the end, which the inner call has already run.
void KeloRemoteContentEditorWindow::tabChosen(int identifier) {
    // A refusal is of a field on the page left.
    showRefusal(QString());
    // Cleared first, so that a page without a case in the switch does not leave the box of the
    // former page as the edit view.
    editView_ = nullptr;
    topoTex_->setPath(QString());
    topoTex_->setKeystone(false);
    topoTex_->setClient(2);
    // Choosing the kind that is already current asks for its list again; a different one goes
    // through setCurrentDomain.
    const auto domain = [this](int d) {
        if (editor_.currentDomain() == d)
            editor_.reloadTab();
        else
            editor_.setCurrentDomain(d);
    };
    const auto page = [](HUDTabView* tabs) { return tabs->currentWidget(); };
    switch (identifier) {
        case 0:
            domain(0);
            setView(modelInfoView_, page(tabView_));
            tabChosen(selectedSubTabIdentifier());
            return;
        case 1:
            // The path says where the shared vignette control's record lies, and it must match
            // what rescanCurrentItem loads: "vign" in a topography, the item itself in the
            // vignette kind, "topo/vign" within an output of the projection kind.
            toVignette_->setPath(QStringLiteral("vign"));
            toVignette_->setClient(2);
            setView(toVignette_, topoTextureView_);
            domain(1);
            tabChosen(selectedSubTabIdentifier());
            return;
        case 2:
            domain(2);
            editView_ = vignetteView_;
            toVignette_->setPath(QString());
            toVignette_->setClient(2);
            setView(toVignette_, vignetteView_);
            setView(vignetteView_, page(tabView_));
            break;
        case 3:
            toVignette_->setPath(QStringLiteral("topo/vign"));
            toVignette_->setClient(1);
            setView(toVignette_, toMultiHeadControls_);
            domain(3);
            tabChosen(selectedSubTabIdentifier());
            return;
        case 100:
            setView(modelInfoView_, page(topoView_));
            tabChosen(tabIdentifier(modelInfoView_, modelInfoView_->currentIndex()));
            return;
        case 101: {
            // Only the projection kind has its own page for 101; in the other kinds the camera box
            // goes into the model-info view, wherever that view is at the moment.
            HUDTabView* tabs = selectedKindIdentifier() == 3 ? projectionView_ : modelInfoView_;
            setView(toCameraControls_, page(tabs));
            editView_ = toCameraControls_;
            break;
        }
        case 102: editView_ = toModelInfoControls_; setView(editView_, page(modelInfoView_)); break;
        case 103: editView_ = toModelMotionsBox_; setView(editView_, page(modelInfoView_)); break;
        case 104: editView_ = toTopoGeneralBox_; setView(editView_, page(topoView_)); break;
        case 105: editView_ = toMeshBox_; setView(editView_, page(topoView_)); break;
        case 106: editView_ = toModelWarpBox_; setView(editView_, page(modelInfoView_)); break;
        case 108: editView_ = toMultiHeadControls_; setView(editView_, page(projectionView_)); break;
        case 109: editView_ = topoTextureView_; setView(editView_, page(topoView_)); break;
        default: break;
    }
    // Noted on each change of page so that saveSettings has the latest choice. The order is
    // projection, topography, model info.
    editor_.setTabIdentifiers(QString::number(tabIdentifier(projectionView_, projectionView_->currentIndex())),
                              QString::number(tabIdentifier(topoView_, topoView_->currentIndex())),
                              QString::number(tabIdentifier(modelInfoView_, modelInfoView_->currentIndex())));
    // Comes last because it branches on `editView_`, which is settled only now.
    rescanCurrentItem();
}

// --- Showing the item ----------------------------------------------------------------

QString KeloRemoteContentEditorWindow::description() const {
    return descriptionLine_->text();
}

// The first title is the menu's own, "Options", not an entry of the table.
QStringList KeloRemoteContentEditorWindow::optionsTitles() const {
    QStringList titles;
    for (int i = 0; i < optionsMenu_->cell()->numberOfItems(); ++i)
        titles << optionsMenu_->cell()->itemAtIndex(i).title;
    return titles;
}

// Called at the end of each rescan, so the same table again returns at once and leaves the menu
// untouched. A null table or one that starts with the end mark hides the menu.
void KeloRemoteContentEditorWindow::setOptions(const KeloEditorMenuEntry* table) {
    if (table == currentMenuSpec_) return;
    currentMenuSpec_ = table;
    optionsMenu_->cell()->removeAllItems();
    optionsMenu_->setVisible(table && table->tag >= 0);
    if (!table) return;
    optionsMenu_->cell()->addItem(QStringLiteral("Options"));
    for (const KeloEditorMenuEntry* e = table; e->tag >= 0; ++e)
        optionsMenu_->cell()->addItem(QString::fromUtf8(e->title));
    optionsMenu_->update();
}

// Gives the numbers of a comma list to the jogs in the order of `tags`. Jogs without a number are
// set to 0: "2,2" for 53, 54 and 55 shows width 2, depth 2 and height 0. Tags without a jog are
// skipped.
void KeloRemoteContentEditorWindow::displayPoint(const QVariant& text, const std::vector<int>& tags) {
    const QStringList parts = numbers(text);
    for (size_t i = 0; i < tags.size(); ++i)
        if (KeloJoystickControl* joy = joysticks_.value(tags[i]))
            joy->setFloatValueX(int(i) < parts.size() ? parts[int(i)].toFloat() : 0.0f);
}

// Answers whether the type has shape controls at all. "alias" and "multimodel" are not in the
// table, so for them the extra rows are hidden and the result is false, which makes
// rescanCurrentItem hide the shape box and offer the short menu.
bool KeloRemoteContentEditorWindow::showShapeControls(const QString& type) {
    // Beside position, size and rotation: the disc arc and angle, the hole,
    // the sagittas, the sphere's lune and zone, and the pixel origin.
    struct Shape {
        const char* type;
        bool disc, hole, sagitta, sphere, origin;
    };
    // The flags stand in the order of the struct: disc, hole, sagitta, sphere, origin. "mesh" and
    // "model" have none set but must be listed, or they would count as unknown types.
    static const Shape shapes[] = {
        {"rect", false, false, true, false, false},  {"disc", true, true, false, false, false},
        {"cylinder", true, false, false, false, false}, {"mesh", false, false, false, false, false},
        {"sphere", false, false, false, true, false}, {"pixrect", false, false, false, false, true},
        {"model", false, false, false, false, false}};
    const Shape* shape = nullptr;
    for (const Shape& s : shapes)
        if (type == QLatin1String(s.type)) shape = &s;
    const auto show = [this](std::initializer_list<int> tags, bool on) {
        for (int tag : tags)
            for (QWidget* w : jogRows_.value(tag)) w->setVisible(on);
    };
    // Rows not named here, the tags 53 to 61, apply to each listed shape and are left alone.
    show({62, 63}, shape && shape->disc);
    show({64}, shape && shape->hole);
    show({69, 70}, shape && shape->sagitta);
    show({65, 66, 67, 68}, shape && shape->sphere);
    controls_[72]->setVisible(shape && shape->origin);
    return shape != nullptr;
}

// An empty reason clears the line and leaves the freshness flag as it is.
void KeloRemoteContentEditorWindow::showRefusal(const QString& reason) {
    keepRefusal(reason);
    if (reason.isEmpty()) return;
    // Fresh until the event that brought it is over.
    refusalFresh_ = true;
    // A zero timer fires when control is back in the event loop. A click on another item first
    // ends the editing of a field and then changes the row; both come before the timer, so the row
    // handler still sees the flag and keeps the message.
    QTimer::singleShot(0, this, [this] { refusalFresh_ = false; });
}

// Shows the reason without marking it fresh. The row handler uses it to carry a message over to
// the next item, so that the following change of row clears it.
void KeloRemoteContentEditorWindow::keepRefusal(const QString& reason) {
    refusal_ = reason;
    refusalLine_->setToolTip(reason.isEmpty() ? QString() : plainToolTip(reason));
    elideRefusal();
    refusalLine_->setVisible(!reason.isEmpty());
}

// Always shortens from `refusal_`, not from the text on show, so the line can grow back when the
// window is widened. The cut is in the middle, which keeps the start and the end of the reason
// readable.
void KeloRemoteContentEditorWindow::elideRefusal() {
    refusalLine_->setText(refusalLine_->fontMetrics().elidedText(refusal_, Qt::ElideMiddle,
                                                                 refusalLine_->width()));
}

// Only reacts to the resize and passes the event on, so the label still handles it itself.
bool KeloRemoteContentEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == refusalLine_ && event->type() == QEvent::Resize) elideRefusal();
    return QWidget::eventFilter(watched, event);
}

// Gives the reason in full, not the shortened text. isVisible() is false also while the window
// itself is hidden, so nothing is reported then even if a reason is kept.
QString KeloRemoteContentEditorWindow::refusal() const {
    return refusalLine_->isVisible() ? refusal_ : QString();
}

// Fills the page in `editView_` from the model's current item and picks the options menu. The box
// is first shown or hidden by whether there is a valid item, and some branches then hide it for
// more reasons. It reads the model and writes to the controls, so it can be run at any time to
// drop what a control shows in favour of the item.
void KeloRemoteContentEditorWindow::rescanCurrentItem() {
    const QVariantMap item = editor_.currentObject();
    const bool has = editor_.hasCurrentObject() && editor_.itemValid();
    const int domain = editor_.currentDomain();
    // Indexed by kind, so the domain must be within 0 to 3.
    static const char* const kinds[] = {"Model Info", "Topography: ", "Vignette", "Projection"};
    QString line = QString::fromLatin1(kinds[domain]);
    if (domain == 1) {
        const QString type = item.value(QStringLiteral("type")).toString();
        line += type;
        static const QHash<QString, QString> meshLabels{
            {"mesh", "Mesh"}, {"multimodel", "Multi Model"}, {"alias", "Alias"}};
        // The shape tab is named by the type it shows, unless the mesh tab
        // already carries that name; without a known type it is "Shape".
        static const QHash<QString, QString> shapeLabels{
            {"rect", "Rectangle"}, {"disc", "Disc"},   {"cylinder", "Cylinder"},
            {"sphere", "Sphere"},  {"pixrect", "Pixel Rectangle"}, {"model", "OBJ Model"}};
        const QString shape = shapeLabels.value(type, QStringLiteral("Shape"));
        for (int i = 0; i < topoView_->count(); ++i) {
            const int id = tabIdentifier(topoView_, i);
            // For "disc" the shape tab reads "Disc"; for "multimodel" the mesh tab reads "Multi
            // Model" and the shape tab falls back to "Shape".
            if ((id == 105 && meshLabels.contains(type)) || id == 104) {
                const QString label = id == 105 ? meshLabels.value(type) : shape;
                // The text is set in both places: meshTabLabel reads it from the tab item, while
                // setTabText changes what the tab bar shows.
                topoView_->tabViewItem(i)->setLabel(label);
                topoView_->setTabText(i, label);
            }
        }
    }
    descriptionLine_->setText(line);
    if (editView_) editView_->setVisible(has);
    // A field with the focus is left alone, or a rescan would wipe out the name while it is being
    // typed.
    if (!nameField_->hasFocus()) nameField_->setText(item.value(QStringLiteral("name")).toString());

    const auto perKind = [domain]() -> const KeloEditorMenuEntry* {
        switch (domain) {
            case 0: return info_menu_x;
            case 1: return topo_menu_x;
            case 2: return vign_menu_x;
            default: return nullptr;
        }
    };
    const KeloEditorMenuEntry* table = perKind();
    if (editView_ == toCameraControls_) {
        // An empty path means that the item has no camera record. The controls are then hidden,
        // but the menu is still set below, so "Add Camera" stays within reach.
        const QString path = editor_.cameraPath(QStringLiteral("camera"));
        toCameraControls_->setVisible(has && !path.isEmpty());
        const auto at = [this](const char* key) {
            return editor_.valueAtPath(editor_.cameraPath(QString::fromLatin1(key)));
        };
        displayPoint(at("fov"), {11});
        displayPoint(at("up"), {12});
        displayPoint(at("astig"), {13});
        displayPoint(at("lookat"), {14, 15, 16});
        displayPoint(at("camera"), {17, 18, 19});
        displayPoint(at("offset"), {22, 23});
        displayPoint(at("shear"), {24, 25});
        // Bearing and distance are derived from the first and third number of the eye, as the
        // second is its height. An eye at "0,0,100" gives bearing 0 and distance 100.
        const QStringList eye = numbers(at("camera"));
        const QPointF orbit = KeloRemoteContentEditor::orbitForEye(eye.value(0).toDouble(), eye.value(2).toDouble());
        joysticks_[20]->setFloatValueX(float(orbit.x()));
        joysticks_[21]->setFloatValueX(float(orbit.y()));
        static_cast<HUDButton*>(controls_[26])->setState(at("ortho").toString().toInt() ? kCellOnState : kCellOffState);
        // The link counts as on by being there, whatever its numbers: an offset of
        // "0.000000,0.000000" is a link too.
        static_cast<HUDButton*>(controls_[27])->setState(at("xy_link").isValid() ? kCellOnState : kCellOffState);
        table = domain == 3 ? camera_menu : modelMatrix_menu;
    } else if (editView_ == toModelInfoControls_) {
        // Goes through modelInfoPath, so the same box works for a model-info item and for the
        // "modelinfo" record inside a topography.
        const auto info = [this](const char* key) {
            return editor_.valueAtPath(editor_.modelInfoPath(QString::fromLatin1(key)));
        };
        static_cast<HUDTextField*>(controls_[103])->setText(info("mask").toString());
        static_cast<HUDButton*>(controls_[99])->setState(info("emissive").toString().toInt() ? kCellOnState : kCellOffState);
        static_cast<HUDButton*>(controls_[100])->setState(info("fixed").toString().toInt() ? kCellOnState : kCellOffState);
        static_cast<HUDButton*>(controls_[101])->setState(editor_.noDepth() ? kCellOnState : kCellOffState);
        // A multi-model draws its models by their own depth setting.
        controls_[101]->setVisible(
            !(domain == 1 && item.value(QStringLiteral("type")).toString() == "multimodel"));
        const int hide = info("hide").toString().toInt();
        static_cast<HUDPopUpButton*>(controls_[104])->setCurrentIndex(hide >= 0 && hide <= 2 ? hide : 0);
        table = info_menu;
    } else if (editView_ == toTopoGeneralBox_ || editView_ == topoTextureView_) {
        // Both topography pages are filled in one branch, whichever is on show. The result is kept
        // in `generalBoxHasGeometry_` as well, and only the shape box is hidden by it; the texture
        // page stays for unknown types.
        const bool generalBox = showShapeControls(item.value(QStringLiteral("type")).toString());
        generalBoxHasGeometry_ = generalBox;
        if (editView_ == toTopoGeneralBox_) editView_->setVisible(has && generalBox);
        displayPoint(item.value("position"), {56, 57, 58});
        displayPoint(item.value("size"), {53, 54, 55});
        displayPoint(item.value("rotate"), {59, 60, 61});
        displayPoint(item.value("angle"), {62, 63});
        displayPoint(item.value("hole"), {64});
        displayPoint(item.value("sagitta"), {69, 70});
        displayPoint(item.value("lune"), {65, 66});
        displayPoint(item.value("zone"), {67, 68});
        static_cast<HUDButton*>(controls_[71])->setState(item.value("vertical").toString().toInt() ? kCellOnState : kCellOffState);
        static_cast<HUDPopUpButton*>(controls_[72])->setCurrentIndex(item.value("origin").toString().toInt());
        topoTex_->loadFromDictionary(has ? std::optional<QVariantMap>(item) : std::nullopt);
        const QVariant vign = item.value("vign");
        // Anything but a map is passed on as no vignette, and so is an absent key.
        toVignette_->loadFromDictionary(vign.typeId() == QMetaType::QVariantMap
                                            ? std::optional<QVariantMap>(vign.toMap())
                                            : std::nullopt);
        if (!generalBox) table = topo_menu;
        else table = editView_ == toTopoGeneralBox_ ? topo_menu_geometry : topo_menu_texture;
    } else if (editView_ == toMultiHeadControls_) {
        // "Set Up Multihead" can be pressed only for an item whose "is_mix" is a number other than
        // 0.
        controls_[39]->setEnabled(item.value("is_mix").toString().toInt() != 0);
        for (const auto& [key, tag] : {std::pair{"drawing", 34}, std::pair{"keystone", 35},
                                       std::pair{"shutter", 36}})
            static_cast<HUDButton*>(controls_[tag])
                ->setState(item.value(QLatin1String(key)).toString().toInt() ? kCellOnState
                                                                             : kCellOffState);
        for (const auto& [key, tag] : {std::pair{"key_model", 37}, std::pair{"shut_model", 38}}) {
            auto* field = static_cast<HUDTextField*>(controls_[tag]);
            if (!field->hasFocus()) field->setText(item.value(QLatin1String(key)).toString());
        }
        // The page shows the first output only, even when the list has more.
        const QVariantList outputs = item.value("multihead").toList();
        // Without an output there is no warp to make.
        warpModeButtons_->setVisible(!outputs.isEmpty());
        if (!outputs.isEmpty()) {
            const QVariantMap output = outputs.first().toMap();
            const QVariantMap topo = output.value("topo").toMap();
            topoTex_->loadFromDictionary(topo);
            const QVariant vign = topo.value("vign");
            toVignette_->loadFromDictionary(vign.typeId() == QMetaType::QVariantMap
                                                ? std::optional<QVariantMap>(vign.toMap())
                                                : std::nullopt);
            const QVariant warp = output.value("modelinfo").toMap().value("warp");
            // An output without a warp hides the editor, while the mode buttons stay, as they set
            // the mode in which a new warp is made.
            toMultiheadWarpEditor_->setVisible(warp.typeId() == QMetaType::QVariantMap);
            // The grid size is set before the points are loaded.
            toMultiheadWarpEditor_->setCols(3);
            toMultiheadWarpEditor_->setRows(3);
            if (warp.typeId() == QMetaType::QVariantMap)
                toMultiheadWarpEditor_->setDictionary(warp.toMap());
            else
                toMultiheadWarpEditor_->clearDictionary();
            // Parts are trimmed because the list may be written with a space after the comma; a
            // missing "mix_size" reads as "0 x 0".
            const QStringList mix = numbers(item.value("mix_size"));
            outputCaption_->setText(QString::asprintf("%s\n%d x %d", qPrintable(output.value("name").toString()),
                                                      mix.value(0).trimmed().toInt(), mix.value(1).trimmed().toInt()));
            table = outputSetup_menu;
        } else {
            // The controls are emptied too, so that nothing of the item shown before remains.
            // `table` stays null for the projection kind, which hides the menu.
            topoTex_->loadFromDictionary(std::nullopt);
            toVignette_->loadFromDictionary(std::nullopt);
            outputCaption_->clear();
            toMultiheadWarpEditor_->hide();
            toMultiheadWarpEditor_->clearDictionary();
        }
    } else if (editView_ == toModelWarpBox_) {
        // The path depends on the kind, so this finds "warp" in a model-info item and
        // "modelinfo/warp" in a topography.
        const QVariant warp = editor_.valueAtPath(editor_.modelInfoPath(QStringLiteral("warp")));
        toModelWarpEditor_->setVisible(warp.typeId() == QMetaType::QVariantMap);
        toModelWarpEditor_->setCols(3);
        toModelWarpEditor_->setRows(3);
        if (warp.typeId() == QMetaType::QVariantMap)
            toModelWarpEditor_->setDictionary(warp.toMap());
        else
            toModelWarpEditor_->clearDictionary();
        table = warp_menu;
    } else if (editView_ == vignetteView_) {
        // Here the item itself is the vignette record, which is why tabChosen gave the control an
        // empty path.
        toVignette_->loadFromDictionary(has ? std::optional<QVariantMap>(item) : std::nullopt);
        table = vign_menu;
    } else if (editView_ == toMeshBox_) {
        const QString type = item.value("type").toString();
        // These two types consist of models instead of points, so the page shows the model table
        // in place of the mesh editor and hides the panel with the "Reset All" button.
        const bool models = type == QLatin1String("alias") || type == QLatin1String("multimodel");
        toModelMeshEditor_->setVisible(!models);
        toModelMeshEditor_->resetAllButton()->parentWidget()->setVisible(!models);
        toTopoModels_->setVisible(models);
        if (models) {
            reloadModelTable();
        } else {
            const QStringList size = numbers(item.value("meshsize"));
            // "meshsize" counts cells and the editor counts points, one more each way: "4,3" gives
            // 5 columns and 4 rows.
            toModelMeshEditor_->setCols(size.value(0).toInt() + 1);
            toModelMeshEditor_->setRows(size.value(1).toInt() + 1);
            // Only a mesh has points: a rect, disc or drum gets no "mesh"
            // from a drag or "Reset All".
            if (type == QLatin1String("mesh"))
                toModelMeshEditor_->setDictionary(item.value("mesh").toMap());
            else
                toModelMeshEditor_->clearDictionary();
        }
        table = mesh_menu;
    } else if (editView_ == toModelMotionsBox_) {
        showMotions();
    }
    // One call for all pages; those that set no table of their own, such as the motions, keep the
    // one chosen by kind.
    setOptions(table);
}

void KeloRemoteContentEditorWindow::windowTitleChanged(const QString& title) {
    setWindowTitle(title);
}

void KeloRemoteContentEditorWindow::showWindow(bool visible) {
    // Placed only when it is about to appear, so a repeated request does not move a window that is
    // already open.
    if (visible && !isVisible()) placeWindowOnScreen(this);
    setVisible(visible);
    // Shown: the key window, in front of the main window.
    if (!visible) return;
    raise();
    activateWindow();
}

// The flag `showing_` is raised for the whole method: clear(), addItems() and setCurrentRow() may
// each change the current row, and the row handler would report it to the model as a choice of the
// operator.
void KeloRemoteContentEditorWindow::itemListChanged(int row) {
    if (row != itemList_->currentRow()) showRefusal(QString());
    showing_ = true;
    const QStringList items = editor_.listItems();
    // The list is rebuilt only when its texts differ. The count is compared first, which makes
    // item(i) in the loop safe to follow.
    if (itemList_->count() != items.size() ||
        [&] {
            for (int i = 0; i < items.size(); ++i)
                if (itemList_->item(i)->text() != items[i]) return true;
            return false;
        }()) {
        itemList_->clear();
        itemList_->addItems(items);
    }
    // Row -1 leaves the list without a current item; it has no list item to scroll to, hence the
    // test.
    itemList_->setCurrentRow(row);
    if (row >= 0) itemList_->scrollToItem(itemList_->item(row));
    showing_ = false;
}

void KeloRemoteContentEditorWindow::updateTextField(const QString& text) {
    textField_->setString(text);
}

void KeloRemoteContentEditorWindow::showAlert(const QString& message, const QString& informative) {
    auto* box = new KeloAlert(KeloAlert::kWarning, message, informative, {QStringLiteral("OK")}, this);
    // open() returns at once and the alert outlives this method, so it is deleted when it closes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void KeloRemoteContentEditorWindow::closeEvent(QCloseEvent* event) {
    // The model keeps the wish to be visible, so it is told of a close made at the window;
    // otherwise visible() would still say true.
    editor_.setVisible(false);
    event->accept();
}

// Escape and the Close keys reach the window when no control took them.
void KeloRemoteContentEditorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- The model table of alias and multimodel topographies ---------------------------

void KeloRemoteContentEditorWindow::buildModelTable() {
    toTopoModels_ = new HUDTableView(toMeshBox_);
    topoModels_ = new QStandardItemModel(0, 1, toTopoModels_);
    topoModels_->setHorizontalHeaderLabels({QStringLiteral("Model")});
    toTopoModels_->setModel(topoModels_);
    toTopoModels_->setDataCell(0, std::make_unique<KeloTextEntryCell>());
    toTopoModels_->horizontalHeader()->setStretchLastSection(true);
    toTopoModels_->verticalHeader()->hide();
    toTopoModels_->setGeometry(10, 10, 220, 240);
    toTopoModels_->hide();
    connect(topoModels_, &QStandardItemModel::itemChanged, this, [this](QStandardItem* cell) {
        // Cells written by reloadModelTable raise the same signal and must not go back to the
        // model as edits. The reload is queued because it replaces the items, including the very
        // cell this handler was called with.
        if (loadingModels_) return;
        editor_.setModelTableValue(cell->row(), cell->text());
        // Refused texts go too: the table shows the item as it stands.
        QMetaObject::invokeMethod(
            this, [this] { reloadModelTable(); }, Qt::QueuedConnection);
    });
}

void KeloRemoteContentEditorWindow::reloadModelTable() {
    loadingModels_ = true;
    const int rows = editor_.modelTableRowCount();
    topoModels_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* cell = new QStandardItem(editor_.modelTableValue(row));
        cell->setEditable(true);
        // The model takes over the new item and deletes the one it replaces, so no pointer to a
        // cell may be kept across a reload.
        topoModels_->setItem(row, 0, cell);
    }
    loadingModels_ = false;
}

// Read from the tab item, where rescanCurrentItem puts the name for the type; empty if no tab has
// the identifier 105.
QString KeloRemoteContentEditorWindow::meshTabLabel() const {
    for (int i = 0; i < topoView_->count(); ++i)
        if (tabIdentifier(topoView_, i) == 105) return topoView_->tabViewItem(i)->label();
    return {};
}
