// Set-up, visibility, re-reading, selection and the colours of the Outputs
// and Mixes panels.

#include "outputs/panel/KlMixBaseUI.h"

#include "outputs/panel/KlMixPanelAdapter.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDSlider.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/FlipView.h"
#include "hud/views/GLOverlayView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/NSWindow_Additions.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/map/KlZoomSliderCell.h"
#include "outputs/model/KlOutputsNotifications.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/panel/KlSplitView.h"
#include "outputs/panel/MixItemView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

// Three keys in the shared user defaults, so the Outputs and the Mixes panel read the same snap
// and editor settings. The snap keys get a first value in awakeFromNib. The editor mode is written
// by onEditorsButtonClicked and read back by updateKeystoneWarpMode.
const QString kSnapOutputsKey = QStringLiteral("kSnap_Outputs");
const QString kSnapOrthoKey = QStringLiteral("kSnap_Ortho");
const QString kEditKeystoneWarpKey = QStringLiteral("kEditKeystoneWarp_Key");
// The list's column is 18 pixels wider than a row. buildViews gives the list itself the plain
// template width, and as the horizontal scroll bar is off there, a row wider than the column could
// not be scrolled into view.
constexpr int kListWidth = MixItemView::kTemplateWidth + 18;

// The palette of the mixes: grows on demand, one entry per colour id.
std::vector<QColor>& palette() {
    // Made at the first call and then shared by both panels, so a colour id has the same colour in
    // each. Nothing locks it: use it from one thread. A reference into it does not outlive a
    // push_back, which may move the entries.
    static std::vector<QColor> p;
    return p;
}

}  // namespace

// --- Construction ------------------------------------------------------------------------

KlMixBaseUI::KlMixBaseUI(bool isOutputsUI)
    : isOutputsUI_(isOutputsUI), services_(std::make_unique<KlMixPanelAdapter>(*this)) {}

// The main menu is created without a Qt parent, so nothing else would free it. The floating
// controls were made children of glOverlayView_ and go with it. The Mixes panel makes no warp
// overlay, and deleting a null pointer does nothing.
KlMixBaseUI::~KlMixBaseUI() {
    delete glOverlayView_;
    delete glOverlayViewWarp_;
    delete toMainMenu_;
}

// Sets the panel up, once: a second call would build the views and register the observers again.
// The views come first, as the map types, delegates, snap buttons and editor buttons set further
// down all need them.
void KlMixBaseUI::awakeFromNib() {
    if (!omLog_) omLog_ = std::make_unique<OmLog>();
    createViews();
    buildViews();
    if (isOutputsUI_) {
        omLog_->setLoggingTag("Outputs");
        setHeaderTitleString("Outputs");
        // The map types are 0 for the upper map of the Outputs panel, 1 for its lower map with the
        // selected output, and 2 for the map of the Mixes panel. The lower map is made for the
        // Outputs panel alone, so its set-up must stay in this branch.
        toMapView_->setMapType(0);
        toSelectedOutputMapView_->setMapType(1);
        toSelectedOutputMapView_->setDelegate(this);
        allowMirrorSelection_ = true;
    } else {
        omLog_->setLoggingTag("Mixes");
        setHeaderTitleString("Mixes");
        toMapView_->setMapType(2);
    }
    toMapView_->setDelegate(this);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto* self = this;
    // The Mixes panel does not listen to these two notifications. The callbacks hold a bare
    // pointer to the panel, so they must not run once it is gone.
    if (isOutputsUI_) {
        observers_.push_back(center.addObserver(QStringLiteral("kKeloPatchChangedNotification"),
                                                nullptr,
                                                [self](const Notification&) { self->patchChanged(); }));
        observers_.push_back(
            center.addObserver(QStringLiteral("kKeloOutputDmxSourceIpChangedNotification"), nullptr,
                               [self](const Notification&) { self->sourceIPChanged(); }));
    }
    toMainMenu_ = new QMenu(isOutputsUI_ ? "Outputs" : "Mixes");
    struct Nudge {
        const char* title;
        int tag;
        Qt::Key key;
    };
    // The arrow keys nudge, with Shift by 10 and with Option by a tenth;
    // from the opened menu the pointer is over no map. The keys are taken
    // only while the pointer is over a map: elsewhere they move as usual.
    for (const Nudge& n : {Nudge{"Nudge Left", kNudgeLeft, Qt::Key_Left}, Nudge{"Nudge Right", kNudgeRight, Qt::Key_Right},
                           Nudge{"Nudge Up", kNudgeUp, Qt::Key_Up}, Nudge{"Nudge Down", kNudgeDown, Qt::Key_Down}}) {
        QAction* a = toMainMenu_->addAction(n.title);
        // The tag says which way to nudge, and it is the same for the plain key and its Shift and
        // Option forms. The action does not tell which form was pressed, which is why the
        // triggered handler also passes the keyboard modifiers on.
        a->setData(n.tag);
        a->setShortcuts({QKeySequence(n.key), QKeySequence(Qt::SHIFT | n.key), QKeySequence(Qt::ALT | n.key),
                         QKeySequence(Qt::SHIFT | Qt::ALT | n.key)});
        // A disabled action does not take its shortcuts, so the arrow keys go to the focused
        // widget at first. enableNudgeKeys is called again when the selection changes and when the
        // menu closes.
        a->setEnabled(false);
    }
    QObject::connect(toMainMenu_, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(toMainMenu_); });
    QObject::connect(toMainMenu_, &QMenu::aboutToHide, this, [this] { enableNudgeKeys(); });
    QObject::connect(toMainMenu_, &QMenu::triggered, this, [this](QAction* a) {
        mainMenuAction(a, QGuiApplication::keyboardModifiers());
    });
    for (const QString& name :
         {kKeloScreenCheckConfigurationsNotification, QStringLiteral("kKeloDeckLinkOutputNotification")})
        observers_.push_back(
            center.addObserver(name, nullptr, [self](const Notification&) { self->screensUpdated(); }));

    // The selection is an index into mapViewItems_ and rows_, with -1 for none. selectedVertices_
    // is a set of bits for the handles of that one item, so it is cleared whenever the selection
    // moves.
    selectedMapViewItemIdx_ = -1;
    selectedVertices_ = 0;

    UserDefaults& defaults = UserDefaults::standard();
    // With nothing stored yet, snap starts on and ortho starts off. A stored "0" is a valid object
    // too, so a snap that was turned off stays off at the next start.
    for (const auto& [key, dflt] : {std::pair{kSnapOutputsKey, "1"}, std::pair{kSnapOrthoKey, "0"}}) {
        if (!defaults.object(key).isValid()) {
            defaults.setObject(key, QString(dflt));
            defaults.synchronize();
        }
    }
    // The values are stored as text. toInt gives 0 for a text that is no number, so such a value
    // counts as off.
    permanentSnapPref_ = defaults.string(kSnapOutputsKey).toInt() != 0;
    permanentSnapOrtho_ = defaults.string(kSnapOrthoKey).toInt() != 0;
    updateSnapButton(permanentSnapPref_, permanentSnapOrtho_);
    updateKeystoneWarpMode();

    // A single-shot timer that sends the step still waiting when it runs out. If dragSendPending_
    // has been cleared by then, the timeout does nothing. As a child of the panel the timer ends
    // with it, so the callback cannot meet a deleted panel.
    dragSendTimer_ = new QTimer(this);
    dragSendTimer_->setSingleShot(true);
    QObject::connect(dragSendTimer_, &QTimer::timeout, this, [this] {
        if (dragSendPending_) sendDuringDrag();
    });
}

// Common set-up of a number field. The event filter matters as much as the delegate: through it
// eventFilter sees Return, Tab and Esc in the field and takes a standing note away. A field made
// without this call would leave the note up.
void KlMixBaseUI::editableField(VEditableTextField* field) {
    field->setDelegate(this);
    field->setUsesArithmetic(true);
    field->installEventFilter(this);
}

// Builds the two rows above the list. The widgets are created without a parent and get one from
// the grid. The box itself is returned without a parent, and the caller must put it into a layout.
QWidget* KlMixBaseUI::buildSurfaceControls() {
    auto* box = new QWidget;
    box->setObjectName("surfaceControls");
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(4, 4, 4, 4);
    // Narrow enough for the list's column: wider, the grid would lay the
    // fields over the end of "window scale %".
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(4);
    // Gives a label the dim colour and a minimum width taken from the text it holds at this
    // moment. A label whose text changes later must therefore be passed in with its widest text.
    auto dim = [](QLabel* l) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, veryDimTextColor());
        l->setPalette(pal);
        // The grid would otherwise cut a label to its column's hint.
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(l->text()) + 6);
        return l;
    };
    toSurfaceWidth_ = new VEditableTextField;
    toSurfaceWidth_->setObjectName("toSurfaceWidth");
    toSurfaceHeight_ = new VEditableTextField;
    toSurfaceHeight_->setObjectName("toSurfaceHeight");
    // A size is sent when the field's edit ends, and leaving the field counts as an end, not just
    // Return. Both fields share one handler and pass themselves along, so it can tell width from
    // height.
    for (VEditableTextField* f : {toSurfaceWidth_, toSurfaceHeight_}) {
        editableField(f);
        f->setFixedWidth(54);
        f->setCommitsOnFocusLoss(true);
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { onEditSurface(f); });
    }
    toAutoResizeSurface_ = new HUDButton("auto-resize");
    toAutoResizeSurface_->setObjectName("toAutoResizeSurface");
    toAutoResizeSurface_->setButtonType(kSwitchButton);
    toSurfaceWindow_ = new HUDButton("window");
    toSurfaceWindow_->setObjectName("toSurfaceWindow");
    toSurfaceWindow_->setButtonType(kSwitchButton);
    toWindowScalePercent_default_ = new HUDComboBox;
    toWindowScalePercent_default_->setObjectName("toWindowScalePercent_default");
    toWindowScalePercent_surface_ = new HUDComboBox;
    toWindowScalePercent_surface_->setObjectName("toWindowScalePercent_surface");
    for (HUDComboBox* c : {toWindowScalePercent_default_, toWindowScalePercent_surface_}) {
        c->setEditable(true);
        // The keys that end an edit take a standing note away, as in the fields.
        c->installEventFilter(this);
        c->addItems({"25", "50", "75", "100", "150", "200"});
        c->setFixedWidth(56);
        QObject::connect(c, &QComboBox::activated, this, [this, c] { onSurfaceOption(c); });
        // A text typed is no entry of the list, so no pick: Return sends it.
        QObject::connect(c->lineEdit(), &QLineEdit::returnPressed, this,
                         [this, c] { onSurfaceOption(c); });
    }
    // The surface's scale may have two decimals ("33,40"): whole beside the
    // arrow, not scrolled to its end. The default scale is whole.
    const QString widestScale = windowScaleText(0.8888);
    {
        // The cell is asked how much of a 56-pixel frame it keeps for the arrow and borders, and
        // that is added to the width of the text. If the text with its 5 pixels takes 40 and the
        // cell keeps 22, the box becomes 62 wide. A sum of 52 would stay at 56, the width of the
        // box above it.
        HUDComboBox* c = toWindowScalePercent_surface_;
        const QRectF whole(0, 0, 56, 20);
        const double around = whole.width() - c->cell()->interiorRectForFrame(whole).width();
        // A frameless line edit keeps two pixels each side of its text, and
        // one for the cursor.
        const int text = c->fontMetrics().horizontalAdvance(widestScale) + 5;
        c->setFixedWidth(std::max(56, int(std::ceil(text + around))));
    }
    for (HUDButton* b : {toAutoResizeSurface_, toSurfaceWindow_})
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { onSurfaceOption(b); });
    // Wide enough for any product it shows ("=16,70%"), empty until then.
    toWindowScaleLabel2_ = dim(new HUDLabel("=" + widestScale + "%"));
    // Cleared after dim has measured the widest text, not before. The minimum width stays when the
    // text goes, so the column does not jump when a product appears.
    toWindowScaleLabel2_->clear();
    toWindowScaleLabel2_->setObjectName("toWindowScaleLabel2");
    // Two rows share six columns. The auto-resize button spans columns 4 and 5, above the
    // surface's scale and its product, and the window button spans columns 2 and 3, under the "x"
    // and the height. A wider widget in one row so pushes the other row apart as well.
    grid->addWidget(dim(new HUDLabel("surface")), 0, 0);
    grid->addWidget(toSurfaceWidth_, 0, 1);
    grid->addWidget(dim(new HUDLabel("x")), 0, 2);
    grid->addWidget(toSurfaceHeight_, 0, 3);
    grid->addWidget(toAutoResizeSurface_, 0, 4, 1, 2);
    grid->addWidget(dim(new HUDLabel("window scale %")), 1, 0);
    grid->addWidget(toWindowScalePercent_default_, 1, 1);
    grid->addWidget(toSurfaceWindow_, 1, 2, 1, 2);
    grid->addWidget(toWindowScalePercent_surface_, 1, 4);
    grid->addWidget(toWindowScaleLabel2_, 1, 5);
    return box;
}

// Builds the row of controls that floats over the upper map. It is returned without a parent, and
// buildViews hands it to the overlay view. toMapView_ must exist by the time the slider is used.
QWidget* KlMixBaseUI::buildOverlayControls() {
    auto* controls = new QWidget;
    controls->setObjectName("toOverlayControls");
    auto* grid = new QGridLayout(controls);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(4);
    toZoomToSurface_ = new HUDButton("zoom to\nsurface");
    toZoomToSurface_->setObjectName("toZoomToSurface");
    toZoomToSelection_ = new HUDButton("zoom to\nselection");
    toZoomToSelection_->setObjectName("toZoomToSelection");
    toSnapButton_ = new HUDButton("snap");
    toSnapButton_->setObjectName("toSnapButton");
    toSnapOrtho_ = new HUDButton("orth");
    toSnapOrtho_->setObjectName("toSnapOrtho");
    for (HUDButton* b : {toZoomToSurface_, toZoomToSelection_, toSnapButton_, toSnapOrtho_})
        b->setFixedSize(66, 30);
    for (HUDButton* b : {toZoomToSurface_, toZoomToSelection_}) {
        b->cell()->setBackgroundColor(boxFillColor());
        // The pill of the smallest size takes the button's whole height, and
        // so holds the two lines of the title.
        b->cell()->setControlSize(2);
    }
    toZoomSlider_ = new HUDSlider(Qt::Horizontal);
    toZoomSlider_->setObjectName("toZoomSlider");
    toZoomSlider_->setCell(std::make_unique<KlZoomSliderCell>());
    // The range is set before the slider is connected. If it moves the slider's first value into
    // the range, that change does not reach the map as a zoom.
    toZoomSlider_->setRange(int(KlOutputsMapLayout::kMinZoom), int(KlOutputsMapLayout::kMaxZoom));
    toZoomSlider_->setFixedSize(110, 30);
    // count() is read before the widget goes in, so the five land in columns 0 to 4 of row 0.
    // fitOverlayControls puts the snap buttons back into columns 3 and 4 by number, so a change of
    // this order must be made there too.
    for (QWidget* w : std::initializer_list<QWidget*>{toZoomToSurface_, toZoomToSelection_, toZoomSlider_,
                                                      toSnapButton_, toSnapOrtho_})
        grid->addWidget(w, 0, grid->count());
    QObject::connect(toZoomSlider_, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (toMapView_) toMapView_->onSliderZoom(value);
    });
    QObject::connect(toZoomToSurface_, &QAbstractButton::clicked, this, [this] { onZoomToSurface(); });
    QObject::connect(toZoomToSelection_, &QAbstractButton::clicked, this,
                     [this] { onZoomToSelection(); });
    for (HUDButton* b : {toSnapButton_, toSnapOrtho_})
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { onSnapClicked(b); });
    // Gives the controls their real size now, as buildViews reads size() and width() at once. One
    // row comes to 394 by 34: four buttons of 66, the slider's 110, four gaps of 4 and a margin of
    // 2 on each side.
    controls->adjustSize();
    return controls;
}

// Builds the whole content: the list's column at the left, the maps at the right, then the
// floating controls. These come last because the overlay views are made from the maps they float
// over.
void KlMixBaseUI::buildViews() {
    auto* content = new QWidget;
    content->setObjectName(isOutputsUI_ ? "KlOutputsUI" : "KlMixUI");
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(4);

    auto* left = new QWidget;
    left->setFixedWidth(kListWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(2);
    leftColumn->addWidget(buildSurfaceControls());
    toEditOutputsButtons_ = new HUDSegmentedControl;
    toEditOutputsButtons_->setObjectName("toEditOutputsButtons");
    // The segment numbers are what onEditOutputsButtonsClicked goes by: 1, the minus, deletes the
    // selection; 2, the "#", shows the display numbers; 0 and 3 open a menu. A new segment in
    // between would shift these meanings.
    toEditOutputsButtons_->cell()->setSegmentCount(4);
    for (int i = 0; i < 3; ++i)
        toEditOutputsButtons_->cell()->setLabel(QStringList{"+", QString(QChar(0x2212)), "#"}[i],
                                                i);
    // The last segment opens the editing and archive menu: the gear that
    // says a menu drops from it, at its own size.
    toEditOutputsButtons_->cell()->setImage(gearWithDownArrow(), 3);
    toEditOutputsButtons_->cell()->setImageScaling(kImageScaleNone, 3);
    QObject::connect(toEditOutputsButtons_, &HUDSegmentedControl::selectedSegmentChanged, this,
                     [this] { onEditOutputsButtonsClicked(toEditOutputsButtons_); });
    leftColumn->addWidget(toEditOutputsButtons_);
    auto* errors = new QHBoxLayout;
    toOutputListPrevError_ = new HUDButton("<");
    toOutputListError_ = new HUDButton(kOutputListErrorTitle);
    toOutputListNextError_ = new HUDButton(">");
    for (HUDButton* b : {toOutputListPrevError_, toOutputListError_, toOutputListNextError_}) {
        b->setFixedWidth(24);
        // Plain marks beside the count; the pointer over one shows it is a button.
        b->cell()->setBezelStyle(kTexturedRoundedBezelStyle);
        b->cell()->setBordered(true);
        b->cell()->setShowsBorderOnlyWhileMouseInside(true);
        errors->addWidget(b);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { outputListNextErrorClicked(b); });
    }
    toOutputListErrorLabel_ = new HUDLabel;
    toOutputListErrorLabel_->setObjectName("toOutputListErrorLabel");
    errors->addWidget(toOutputListErrorLabel_, 1);
    leftColumn->addLayout(errors);
    // Hidden by an explicit call, so Qt does not bring them up when the panel around them is
    // shown. They appear once something shows them by name.
    for (QWidget* w : {static_cast<QWidget*>(toOutputListPrevError_),
                       static_cast<QWidget*>(toOutputListError_),
                       static_cast<QWidget*>(toOutputListNextError_),
                       static_cast<QWidget*>(toOutputListErrorLabel_)})
        w->hide();
    toOutputListScroll_ = new QScrollArea;
    toOutputListScroll_->setObjectName("outputListScroll");
    // The list keeps its own size and does not follow the scroll area. It starts 10 pixels high,
    // so whatever fills it with rows must also resize it, or the rows would be cut off.
    toOutputListScroll_->setWidgetResizable(false);
    toOutputListScroll_->setFrameShape(QFrame::NoFrame);
    toOutputListScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toOutputList_ = new FlipView;
    toOutputList_->setObjectName("toOutputList");
    toOutputList_->resize(MixItemView::kTemplateWidth, 10);
    toOutputListScroll_->setWidget(toOutputList_);
    leftColumn->addWidget(toOutputListScroll_, 1);
    // Without rows the list is hidden; the controls above keep their height
    // and the room below stays empty.
    for (int i = 0; i < leftColumn->count(); ++i)
        if (QWidget* w = leftColumn->itemAt(i)->widget(); w && w != toOutputListScroll_)
            w->setSizePolicy(w->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    leftColumn->addStretch(0);
    columns->addWidget(left);

    toSplitView_ = new KlSplitView(this);
    toSplitView_->setOrientation(Qt::Vertical);
    toMapView_ = new KlOutputsMapView;
    toMapView_->setObjectName("toMapView");
    toSplitView_->addWidget(toMapView_);
    // The lower half with the editor buttons, the reset button and the selected output's map
    // belongs to the Outputs panel. In the Mixes panel these members stay unset, which is why code
    // shared by both panels tests them for null first.
    if (isOutputsUI_) {
        auto* lower = new QWidget;
        auto* lowerColumn = new QVBoxLayout(lower);
        lowerColumn->setContentsMargins(0, 0, 0, 0);
        lowerColumn->setSpacing(0);
        toOverlayControlsWarp_ = new QWidget;
        toOverlayControlsWarp_->setObjectName("toOverlayControlsWarp");
        auto* warpRow = new QHBoxLayout(toOverlayControlsWarp_);
        warpRow->setContentsMargins(2, 2, 2, 2);
        toEditors_ = new HUDLabel("edit:");
        warpRow->addWidget(toEditors_);
        toEditLayoutButton_ = new HUDButton("layout");
        toEditKeystoneButton_ = new HUDButton("keystone");
        toEditWarpButton_ = new HUDButton("warp");
        toReset_ = new HUDButton("reset");
        // The mode buttons show which is on by their fill; reset keeps the box's.
        toReset_->cell()->setBackgroundColor(boxFillColor());
        for (HUDButton* b : {toEditLayoutButton_, toEditKeystoneButton_, toEditWarpButton_, toReset_}) {
            warpRow->addWidget(b);
            QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { onEditorsButtonClicked(b); });
        }
        warpRow->addStretch(1);
        lowerColumn->addWidget(toOverlayControlsWarp_);
        toSelectedOutputMapView_ = new KlOutputsMapView;
        toSelectedOutputMapView_->setObjectName("toSelectedOutputMapView");
        lowerColumn->addWidget(toSelectedOutputMapView_, 1);
        toSplitView_->addWidget(lower);
        toSplitView_->setSizes({400, 250});
    }
    columns->addWidget(toSplitView_, 1);
    addContentView(content, kResizeWidthSizable | kResizeHeightSizable);
    // From here on eventFilter sees the base view's resizes and lays out the header and the
    // content. The filter on the map below refits the floating controls in the same way.
    getBaseView()->installEventFilter(this);
    // The map, not its viewport: the map makes its GL viewport when shown.
    toMapView_->installEventFilter(this);

    // The width is noted while the controls stand in one row. fitOverlayControls compares the map
    // with this figure even after it has moved the snap buttons, when the controls' own width
    // would no longer tell whether one row fits.
    toOverlayControls_ = buildOverlayControls();
    glOverlayView_ = new GLOverlayView(toMapView_, toOverlayControls_->size(), 3, false);
    toOverlayControls_->setParent(glOverlayView_);
    toOverlayControls_->move(0, 0);
    oneRowOverlayWidth_ = toOverlayControls_->width();
    toMapView_->setOverlayViewMargin(int(toOverlayControls_->height() + 2));
    toMapView_->setZoomSlider(toZoomSlider_);
    // The warp row has not been laid out yet, so its size hint is used where the upper controls
    // gave their size. The margin on the map is the row's height and 2 pixels more, as for the
    // upper map.
    if (toSelectedOutputMapView_) {
        glOverlayViewWarp_ =
            new GLOverlayView(toSelectedOutputMapView_, toOverlayControlsWarp_->sizeHint(), 3, false);
        toSelectedOutputMapView_->setOverlayViewMargin(int(toOverlayControlsWarp_->sizeHint().height() + 2));
    }
}

// Gives null when the panel was not made or has been destroyed, and does not create it. Callers
// have to test the result, as do those of existingMixUI.
KlMixBaseUI* KlMixBaseUI::existingOutputsUI() {
    return sOutputsPanel.get();
}

KlMixBaseUI* KlMixBaseUI::existingMixUI() {
    return sMixPanel.get();
}

// Destroys both panels. Pointers taken earlier from existingOutputsUI or existingMixUI are
// dangling after this, so ask again rather than keep them.
void KlMixBaseUI::destroyPanels() {
    sOutputsPanel.reset();
    sMixPanel.reset();
}

// Watches the number fields, the two scale boxes, the base view and the upper map. The filter runs
// before the widget handles the event, so a note is gone before the edit it ends can put up a new
// one. The key itself is not swallowed here; an event stops at this level if scaleBoxEvent takes
// it.
bool KlMixBaseUI::eventFilter(QObject* watched, QEvent* event) {
    // Return, Tab, Backtab and Esc end a field's or a scale box's edit: a
    // note standing over the window, about this field or another, goes with it.
    const bool scaleBox = watched && (watched == toWindowScalePercent_default_ ||
                                      watched == toWindowScalePercent_surface_);
    if (event->type() == QEvent::KeyPress && (qobject_cast<VEditableTextField*>(watched) || scaleBox)) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Escape:
                dismissOverlay(static_cast<QWidget*>(watched)->window());
                break;
            default:
                break;
        }
    }
    if (scaleBox && scaleBoxEvent(static_cast<HUDComboBox*>(watched), event)) return true;
    if (watched == getBaseView() && event->type() == QEvent::Resize) {
        // Not isVisible(): a panel laid out while its tab is hidden would put
        // its content over the header's place, and lose its bottom under it.
        const int top = getHeaderView() && !getHeaderView()->isHidden() ? getHeaderView()->height() : 0;
        getHeaderView()->resize(getBaseView()->width(), getHeaderView()->height());
        // The container gets what the header leaves. With a base view 600 high and a header of 30
        // it starts at 30 and is 570 high; with the header hidden it starts at 0 and takes all
        // 600.
        getContainerView()->setGeometry(0, top, getBaseView()->width(), getBaseView()->height() - top);
        if (QWidget* content = getContentView()) content->setGeometry(getContainerView()->rect());
        if (serverStatusView_ && serverStatusView_->parentWidget())
            serverStatusView_->setGeometry(serverStatusView_->parentWidget()->rect());
    }
    // The floating controls are a window of their own: they follow the map
    // as the layout moves or sizes it, not only as the main window moves.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == toMapView_) {
        // The number of rows is settled first, since it can change the overlay's size. After that
        // the overlays are told to place themselves by the new measures.
        fitOverlayControls();
        windowDidResize();
    }
    return VSeparableController::eventFilter(watched, event);
}

// --- Class operations --------------------------------------------------------------------

void KlMixBaseUI::remoteUpdateLivePreference(int kind) {
    // A panel that does not exist is skipped. For kind 2 both lists are updated before either
    // panel goes through screensUpdated, which runs for every kind.
    KlMixBaseUI* panels[] = {existingOutputsUI(), existingMixUI()};
    if (kind == 2)
        for (KlMixBaseUI* p : panels)
            if (p) p->updateOutputList();
    for (KlMixBaseUI* p : panels)
        if (p) p->screensUpdated();
}

// Zero until colorForMix is first called, at least 10 after that, and at most 256, as ids stop at
// 255.
int KlMixBaseUI::paletteSize() {
    return int(palette().size());
}

// Gives the colour of an id from 1 to 255; an id outside that range gets the colour of 1. If
// tabNum is passed, it receives the place of the mix with this id in the Mixes list, counted from
// 1, or 0 if none has it. The colour is returned as a copy, so later growth of the palette does
// not touch it.
QColor KlMixBaseUI::colorForMix(int colourId, int* tabNum) {
    std::vector<QColor>& p = palette();
    if (p.empty()) {
        // Entry 0 is a filler that makes the index equal to the id. No id reaches it, as ids start
        // at 1, and the derived colours are built from entries 1 to 9.
        p.push_back(QColor::fromRgbF(1, 0, 0, 1));
        const float base[9][3] = {
            {0.047f, 0.212f, 0.337f},          {65 / 255.f, 42 / 255.f, 70 / 255.f},
            {0.09f, 0.173f, 0.122f},           {37 / 255.f, 41 / 255.f, 70 / 255.f},
            {77 / 255.f, 42 / 255.f, 58 / 255.f}, {0.137f, 0.29f, 0.259f},
            {0.031f, 0.133f, 0.212f},          {82 / 255.f, 42 / 255.f, 52 / 255.f},
            {0.353f, 0.239f, 0.114f},
        };
        for (const auto& c : base) p.push_back(QColor::fromRgbF(c[0], c[1], c[2], 1));
    }
    constexpr int N = 10;
    if (colourId < 1 || colourId > 255) colourId = 1;
    // Fills the palette up to the id asked for: a first call with 12 adds 10, 11 and 12. A colour
    // depends on its index alone and not on the order of the calls, so an id keeps its colour
    // while the program runs.
    for (int i = int(p.size()); i <= colourId; ++i) {
        // The nine base colours are taken in turn, and k grows by one every ten ids. Id 12 gives
        // 12 % 9 + 1 = 4 and k = 1, so it is the fourth base colour shifted by one step. The
        // reference is last read before the push_back below, which may move the entries.
        const QColor& base = p[size_t(i % (N - 1) + 1)];
        const float k = float(i / N);
        float h = 0, s = 0, b = 0, a = 0;
        base.getHsvF(&h, &s, &b, &a);
        // Each step turns the hue by 0.02. Past 0.95 it jumps back by 0.8, so 0.96 becomes 0.16
        // and stays a valid hue for fromHsvF.
        h += 0.02f * k;
        while (h > 0.95f) h -= 0.8f;
        s = std::clamp(s + 0.04f * k, 0.4f, 0.8f);
        // Darker by 0.02 for each step, but lifted by 0.1 until it is at least 0.18. Id 20 uses
        // base colour 3 with k = 2: its brightness of 0.173 falls to 0.133 and ends at 0.233.
        b -= 0.02f * k;
        while (b < 0.18f) b += 0.1f;
        p.push_back(QColor::fromHsvF(h, s, b, 1));
    }
    if (tabNum) {
        *tabNum = 0;
        // The list of the Mixes panel is used if that panel exists. Without it the same kind of
        // list is worked out afresh, so the Outputs panel can ask for a tab number on its own.
        KlMixBaseUI* mixes = existingMixUI();
        const std::vector<MixRectangle*> list = mixes ? mixes->mixes() : orderedMixes(false, nullptr);
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i]->unique_ui_color_id() == colourId) {
                *tabNum = int(i + 1);
                break;
            }
        }
        if (*tabNum == 0)
            OmLogNoFlood(kOmLogError, "ERROR: not found UI color for output mix %d\n", colourId);
    }
    return p[size_t(colourId)];
}

// Turns a scale factor into the percentage shown. A factor of 0 counts as full size and gives 100.
// A factor of 1.5 gives 150 without decimals, while one like 0.334 keeps two, as 33,40 or 33.40 by
// the locale.
QString KlMixBaseUI::windowScaleText(double factor) {
    const double percent = factor == 0 ? 100.0 : factor * 100.0;
    const QString text = NumberReader::typedText(percent, 2);
    // The ending looked for is built from the locale's own decimal point and zero. A fixed ".00"
    // would miss "150,00" where the comma is used.
    if (text.endsWith(QLocale().decimalPoint() + QLocale().zeroDigit().repeated(2)))
        return QString::asprintf("%d", int(percent));
    return text;
}

// Makes the colour ids distinct and changes as few as it can. The first mix found with an id keeps
// it; those with an id of 0 or less, or one already taken, get the lowest free id. Ids 1, 1, 3 and
// 0 become 1, 2, 3 and 4.
void KlMixBaseUI::updateUnique_ui_color_ids() {
    std::set<int> taken;
    std::vector<MixRectangle*> renumber;
    for (const auto& [index, mix] : MixRectangle::mixRectangles()) {
        const int id = mix->unique_ui_color_id();
        if (id > 0 && taken.insert(id).second) continue;
        renumber.push_back(mix.get());
    }
    // A second pass, because the kept ids must all be known first. Done in one pass, a mix without
    // an id could be given 1 while a later mix still holds it.
    for (MixRectangle* mix : renumber) {
        // 255 is what remains when 1 to 254 are all taken. It is also the highest id colorForMix
        // accepts.
        int id = 255;
        for (int candidate = 1; candidate <= 254; ++candidate) {
            if (!taken.count(candidate)) {
                id = candidate;
                break;
            }
        }
        taken.insert(id);
        mix->setUnique_ui_color_id(id);
    }
}

// Gives the mixes in the order of the rows: a top-level mix, then its children, and theirs right
// after each child. The Outputs panel takes the screen mixes that are outputs, the Mixes panel all
// sorted mixes. Rows and map items are matched to this list by position, so a change of order here
// shows in both.
std::vector<MixRectangle*> KlMixBaseUI::orderedMixes(bool outputsPanel, std::vector<int>* tooDeep) {
    std::vector<MixRectangle*> candidates;
    if (outputsPanel) {
        for (MixRectangle* m : MixRectangle::screenMixes())
            if (m && m->isOutput()) candidates.push_back(m);
    } else {
        candidates = MixRectangle::sortedMixRectangles();
    }
    std::vector<MixRectangle*> list;
    std::set<const MixRectangle*> listed;
    // Children two levels below a top-level mix are the deepest shown.
    std::function<void(MixRectangle*, int)> addChildren = [&](MixRectangle* mix, int depth) {
        for (MixRectangle* child : mix->children()) {
            // The insert is both the test for a mix already listed and the mark for this one, and
            // it comes last so that a skipped child is not marked. It also ends the walk if mixes
            // name each other as children.
            if (!child || (outputsPanel && !child->isOutput()) || !listed.insert(child).second) continue;
            list.push_back(child);
            if (child->children().empty()) continue;
            // In a chain 1, 2, 3, 4 of nested mixes, 2 is met at depth 1 and 3 at depth 2. Mix 3
            // is still listed, its child 4 is not, and the index put into tooDeep is 3, the mix
            // whose children were left out.
            if (depth >= 2) {
                OmLogNoFlood(kOmLogError, "nested mix children too deep, mix %d\n", child->mixIndex());
                if (tooDeep) tooDeep->push_back(child->mixIndex());
                continue;
            }
            addChildren(child, depth + 1);
        }
    };
    for (MixRectangle* m : candidates) {
        // Mixes with a parent are left to the walk through the children, and mix 0 is the surface,
        // which has no row.
        if (!m || m->parent() != 0 || m->mixIndex() == 0 || !listed.insert(m).second) continue;
        list.push_back(m);
        addChildren(m, 1);
    }
    return list;
}

// --- Refresh -------------------------------------------------------------------------------

bool KlMixBaseUI::isShown() const {
    // The panel counts as shown if its window is visible and its tab is the selected one. Before
    // it has been given a tab and a window the answer is no, so refreshes that ask this first are
    // skipped.
    if (!toMainWindowTabViewItem_ || !toWindow_ || !toWindow_->isVisible()) return false;
    TbTabView* tabs = toMainWindowTabViewItem_->tabView();
    return tabs && tabs->selectedTabViewItem() == toMainWindowTabViewItem_;
}

bool KlMixBaseUI::hasFocus() const {
    return isShown() && toWindow_->isActiveWindow();
}

// Moves the snap buttons between one row and two as the map's width asks. In two rows the controls
// shrink from 394 by 34 to 254 by 68, and the margin kept on the map grows from 36 to 70.
void KlMixBaseUI::fitOverlayControls() {
    if (!toOverlayControls_ || !glOverlayView_ || !toMapView_) return;
    // On a map narrower than one row the snap buttons go to a second row
    // rather than float past the map over whatever lies beside it.
    auto* grid = static_cast<QGridLayout*>(toOverlayControls_->layout());
    // The map's own width: its viewport follows only after the map's resize.
    const bool twoRows = toMapView_->width() < oneRowOverlayWidth_ + 2 * glOverlayView_->margin();
    // Row 1 is filled by the snap button or not at all, so its first place tells the present
    // arrangement. If that already fits, nothing is touched, which spares a full redraw at each
    // step of a resize.
    const bool isTwoRows = grid->itemAtPosition(1, 0) != nullptr;
    if (twoRows == isTwoRows) return;
    for (HUDButton* b : {toSnapButton_, toSnapOrtho_}) grid->removeWidget(b);
    grid->addWidget(toSnapButton_, twoRows ? 1 : 0, twoRows ? 0 : 3);
    grid->addWidget(toSnapOrtho_, twoRows ? 1 : 0, twoRows ? 1 : 4);
    // The layout is brought up to date at once, so that adjustSize measures the new arrangement.
    // The overlay's size and the map's margin are then taken from the result and must come after
    // it.
    grid->activate();
    toOverlayControls_->adjustSize();
    glOverlayView_->resize(toOverlayControls_->size());
    toMapView_->setOverlayViewMargin(int(toOverlayControls_->height() + 2));
    redrawMaps(true);
}

void KlMixBaseUI::windowDidResize() {
    if (!isShown()) return;
    for (GLOverlayView* overlay : {glOverlayView_, glOverlayViewWarp_})
        if (overlay) overlay->parentWindowResized();
}

// The full-redraw mark is set before the display is asked for, so that the drawing it leads to
// already sees it. In the Mixes panel the second map is null and is passed over.
void KlMixBaseUI::redrawMaps(bool full) {
    for (KlOutputsMapView* map : {toMapView_, toSelectedOutputMapView_}) {
        if (!map) continue;
        if (full) map->setNeedsFullRedraw();
        map->setNeedsDisplay();
    }
}

// Refreshes the values in the existing rows and map items; it neither adds nor removes any. The
// list, rows_ and mapViewItems_ must agree in length and in order of index. If they do not, it
// logs the mismatch and returns without refreshing the maps and pop-ups.
void KlMixBaseUI::rereadMixes() {
    const QSizeF world = MixRectangle::worldRect().size();
    if (!keepsTypedText(toSurfaceWidth_)) toSurfaceWidth_->set10thsPrecisionWithFloat(world.width());
    if (!keepsTypedText(toSurfaceHeight_)) toSurfaceHeight_->set10thsPrecisionWithFloat(world.height());
    // Shared by both panels, and turned off by a surface read from the server.
    toAutoResizeSurface_->setState(MixRectangle::uiAutoresizeSurface() ? 1 : 0);
    const std::vector<MixRectangle*> list = mixes();
    if (list.size() != mapViewItems_.size()) {
        OmLogNoFlood(kOmLogError, "ERROR!  mismatched mix list count %d vs. %d\n", int(list.size()),
                     int(mapViewItems_.size()));
        return;
    }
    std::set<int> seen;
    bool duplicate = false;
    for (size_t i = 0; i < list.size(); ++i) {
        MixItemView* row = rows_[i];
        if (list[i]->mixIndex() != row->mixIndex()) {
            OmLogNoFlood(kOmLogError, "ERROR!  mismatched mix list index %d vs. %d\n",
                         list[i]->mixIndex(), row->mixIndex());
            return;
        }
        setupMapViewItem(mapViewItems_[i].get(), row, list[i]);
        // Read from the map item after setupMapViewItem has filled it, so this checks the ids the
        // panel will draw with.
        const int id = mapViewItems_[i]->unique_ui_color_id();
        if (!seen.insert(id).second) {
            if (!repairingColourIds_) OmLogNoFlood(kOmLogError, "ERROR!  duplicate unique id %d\n", id);
            duplicate = true;
        }
    }
    // Two rows share a colour id, so the mixes are numbered anew from 1 in sorted order; 1, 4 and
    // 4 become 1, 2 and 3. The nested call then takes the new ids into the rows. The flag keeps
    // that call from repairing again, so this cannot go on without end.
    if (duplicate && !repairingColourIds_) {
        repairingColourIds_ = true;
        int id = 1;
        for (MixRectangle* m : MixRectangle::sortedMixRectangles()) m->setUnique_ui_color_id(id++);
        rereadMixes();
        repairingColourIds_ = false;
    }
    updateMultiMixState();
    if (toMapView_) {
        toMapView_->contextSizeChanged();
        toMapView_->setNeedsFullRedraw();
        toMapView_->setNeedsDisplay();
    }
    if (toSelectedOutputMapView_) {
        // The lower map is moved to the selected item unless a mouse press is being handled on one
        // of the maps. It is redrawn below in either case.
        if (shouldMirrorItem()) {
            toSelectedOutputMapView_->contextSizeChanged();
            mirrorItem(selectedItem(nullptr));
        }
        toSelectedOutputMapView_->updateContext();
        toSelectedOutputMapView_->calculateDrawableRects();
        toSelectedOutputMapView_->setNeedsFullRedraw();
        toSelectedOutputMapView_->setNeedsDisplay();
    }
    // Mix 0 is the surface. A screen index other than 0 means that it has a window, and the button
    // shows that.
    if (MixRectangle* surface = MixRectangle::mixRectangleAtIndex(0))
        toSurfaceWindow_->setState(surface->screen_index() != 0 ? 1 : 0);
    showWindowScales();
    // A drag or nudge step moves a mix and nothing else: the pop-ups are
    // filled again when the move is recorded.
    if (!applyingDeltasOnly_) setupDisplayPopups();
}

void KlMixBaseUI::screensUpdated() {
    // The mixes changed: what the server found for each of them must be
    // asked again (mixes made afresh, as by a restore or an undo, know no
    // device until then and show a screen warning that nothing took away).
    // A drag only moves them, and its steps would have the server asked
    // again and again: the step it makes when recorded asks.
    const KlMixBaseUI* panels[] = {existingOutputsUI(), existingMixUI()};
    // A drag in either panel holds this back, as both show the same mixes. A panel that does not
    // exist is not dragging.
    if (std::none_of(std::begin(panels), std::end(panels),
                     [](const KlMixBaseUI* p) { return p && p->isDragging(); }))
        KlOutputsLightweightMonitor::setEnvironmentChanged();
    if (!isShown() || MixRectangle::updateInProgress()) return;
    // The follow-up re-reads the rows and has the monitor ask and count.
    QTimer::singleShot(500, this, [this] {
        if (isShown() && !MixRectangle::updateInProgress())
            services_->fieldEditing().delayedUpdateMix_screen_uid(0);
    });
}

void KlMixBaseUI::patchChanged() {
    rereadMixes();
    // The tab's title counts the same warnings as the rows.
    if (KlOutputsLightweightMonitor* monitor = KlOutputsLightweightMonitor::shared())
        monitor->delayedUpdate();
}

void KlMixBaseUI::sourceIPChanged() {
    // The need is noted even when the panel is hidden, where the update itself is not made.
    needsMasteringUpdate_ = true;
    if (isShown()) updateMastering();
}

// --- Selection -----------------------------------------------------------------------------

KlOutputsMapViewItem* KlMixBaseUI::selectedItem(int which) {
    (void)which;
    // selectedItem(0) comes to this overload and selectedItem(nullptr) to the one below. Both give
    // the same item, whatever number is passed.
    return selectedItem(static_cast<MixRectangle**>(nullptr));
}

// Gives the selected map item and, if asked, its mix. Without a valid selection both come back
// null. When the mix is asked for and the list of mixes has become shorter than the map items, the
// result is null as well, rather than an item without its mix.
KlOutputsMapViewItem* KlMixBaseUI::selectedItem(MixRectangle** mix) {
    if (mix) *mix = nullptr;
    const int idx = selectedMapViewItemIdx_;
    if (idx < 0 || size_t(idx) >= mapViewItems_.size()) return nullptr;
    if (mix) {
        const std::vector<MixRectangle*> list = mixes();
        if (size_t(idx) >= list.size()) return nullptr;
        *mix = list[size_t(idx)];
    }
    return mapViewItems_[size_t(idx)].get();
}

// Selects an item; null or an item this panel does not hold means no selection. Choosing the
// selected item again returns early and keeps its selected handles. The index must be set before
// mirrorItem is called, as that asks for the selected item itself.
void KlMixBaseUI::setSelectedItem(KlOutputsMapViewItem* item) {
    int idx = -1;
    for (size_t i = 0; i < mapViewItems_.size(); ++i)
        if (mapViewItems_[i].get() == item) idx = int(i);
    if (idx == selectedMapViewItemIdx_) return;
    const int old = selectedMapViewItemIdx_;
    selectedMapViewItemIdx_ = idx;
    selectedVertices_ = 0;
    // Just the rows that lose or gain the mark are repainted.
    for (MixItemView* row : rows_)
        if (row->listViewIdx() == old || row->listViewIdx() == idx) row->update();
    if (idx >= 0 && size_t(idx) < rows_.size())
        toOutputListScroll_->ensureWidgetVisible(rows_[size_t(idx)], 0, 0);
    redrawMaps(true);
    enableNudgeKeys();
    // Cleared first and set again below if the new selection is a multi mix. With no selection the
    // edit mode ends too, as there is no multi mix left to edit.
    multiMixSelected_ = 0;
    if (idx < 0) {
        multiMixEditMode_ = false;
        updateMultiMixState();
        return;
    }
    const std::vector<MixRectangle*> list = mixes();
    if (size_t(idx) < list.size() && list[size_t(idx)]->multiMix())
        multiMixSelected_ = list[size_t(idx)]->mixIndex();
    mirrorItem(item);
    updateMultiMixState();
}

// A click on a row. While a multi mix is being edited the click adds the mix to it or takes it
// out, and the selection stays where it is. Otherwise the row's item is selected, and null clears
// the selection.
void KlMixBaseUI::setSelectedMixItemView(MixItemView* row) {
    KlOutputsMapViewItem* item = nullptr;
    for (const auto& i : mapViewItems_)
        if (i->mixItemView() == row) item = i.get();
    MixRectangle* mix = row ? MixRectangle::mixRectangleAtIndex(row->mixIndex()) : nullptr;
    if (multiMixSelected_ != 0 && multiMixEditMode_) {
        multiMixToggleClickedMix(mix);
        return;
    }
    // Noted before the selection changes. A second click on the selected row so leaves a zoomed
    // map where it is, while a new item is brought into view. At zoom factor 1 the map stays as it
    // is.
    const KlOutputsMapViewItem* before = selectedItem(0);
    setSelectedItem(item);
    if (item && before != item && toMapView_->zoomFactor() != 1) onZoomToSelection();
}

// Looks one level up, so the click counts for a view that lies directly in a row. A view nested
// deeper finds no row and the click is passed over here.
void KlMixBaseUI::mouseDownInSubview(QWidget* view) {
    if (auto* row = qobject_cast<MixItemView*>(view ? view->parentWidget() : nullptr))
        if (row->delegate()) row->delegate()->setSelectedMixItemView(row);
}

// Tells whether the lower map may move to the selected item. During a mouse press on either map it
// may not, as the map would shift under the pointer. A selection being made on the global surface
// overrides that.
bool KlMixBaseUI::shouldMirrorItem() {
    if (!selectedItem(0)) return false;
    if (sIsSelectingOnGlobalSurface) return true;
    for (KlOutputsMapView* map : {toMapView_, toSelectedOutputMapView_})
        if (map && map->isHandlingMouseDown()) return false;
    return true;
}

void KlMixBaseUI::mirrorItem(KlOutputsMapViewItem* item) {
    KlOutputsMapView* map = toSelectedOutputMapView_;
    if (!map) return;
    // The map keeps its focus point but is still redrawn, since the item may have changed.
    if (!shouldMirrorItem() || !allowMirrorSelection_) {
        map->updateContext();
        map->calculateDrawableRects();
        map->setNeedsFullRedraw();
        map->setNeedsDisplay();
        return;
    }
    map->setRealSourceZoomFactor(toMapView_->realSourceZoomFactor());
    map->calculateDrawableRects();
    QRectF r = item ? item->drawable_mix_worldrect(1) : QRectF();
    // Adds 25 map units at the left and right, so the focus is worked out for a rectangle somewhat
    // wider than the item.
    r.adjust(-25, 0, 25, 0);
    const QSizeF c = map->viewport()->size();
    auto fit = [](double origin, double size, double content, double* outOrigin, double* outSize) {
        if (size <= content) {
            *outOrigin = std::max(0.0, origin - (content - size) / 2);
            *outSize = content;
        } else {
            *outOrigin = origin + (size - content) / 2;
            *outSize = size;
        }
    };
    double x, y, w, h;
    // For an item that fits, the focus is its centre unless that would begin the view below 0.
    // With 600 pixels of room, an item at 1000 and 200 wide is widened to 975 and 250; the view
    // starts at 800 and its centre is 1100. For the same item at 100 the start is held at 0 and
    // the centre is 300.
    fit(r.x(), r.width(), c.width(), &x, &w);
    fit(r.y(), r.height(), c.height(), &y, &h);
    const QRectF focus = QRectF(x, y, w, h).toAlignedRect();
    map->savePersistentFocusPt(focus.center());
}

// Adds the clicked mix to the edited multi mix, or takes it out if it is a member. If the multi
// mix is gone or is none any more, the edit mode ends. A click on the multi mix itself changes
// nothing.
void KlMixBaseUI::multiMixToggleClickedMix(MixRectangle* mix) {
    MixRectangle* multi = MixRectangle::mixRectangleAtIndex(multiMixSelected_);
    if (!multi || !multi->multiMix()) {
        multiMixEditMode_ = false;
        multiMixSelected_ = 0;
        updateMultiMixState();
        return;
    }
    if (!mix || mix == multi) return;
    MixItemView* row = nullptr;
    for (MixItemView* r : rows_)
        if (r->mixIndex() == mix->mixIndex()) row = r;
    if (!row) return;
    // A copy, so the mix stays unchanged until the undo mark has been made. With members 3 and 5,
    // a click on 7 gives 3, 5, 7 and a click on 5 leaves 3. The indices are plain decimal text;
    // the three-digit form is for the row's display.
    QStringList members = multi->multi_mix();
    const QString index = QString::number(mix->mixIndex());
    if (row->isMultiMixSelectable() && !members.contains(index))
        members << index;
    else
        members.removeAll(index);
    if (!markUndo()) return;
    multi->setMulti_mix(members);
    multi->forceUpdate();
    MixRectangle::updateConfiguration();
    // Set again after the update, so that the edit goes on with the same multi mix and further
    // clicks still toggle its members.
    multiMixEditMode_ = true;
    multiMixSelected_ = multi->mixIndex();
    updateMultiMixState();
    addUndo("Edit Multi Mix", nullptr);
}

// Brings the marks on all rows and map items into line with the edited multi mix. Without one the
// member list is empty, so old member marks are taken away.
void KlMixBaseUI::updateMultiMixState() {
    const MixRectangle* multi = MixRectangle::mixRectangleAtIndex(multiMixSelected_);
    const QStringList members = multi && multi->multiMix() ? multi->multi_mix() : QStringList();
    for (size_t i = 0; i < rows_.size(); ++i) {
        MixItemView* row = rows_[i];
        const MixRectangle* mix = MixRectangle::mixRectangleAtIndex(row->mixIndex());
        const bool member = members.contains(QString::number(row->mixIndex()));
        row->setIsMultiMixEditMode(multiMixEditMode_);
        row->setIsMultiMixMember(member);
        // Neither a multi mix nor a row without a mix can be chosen, so toggling rows does not put
        // one multi mix into another.
        row->setIsMultiMixSelectable(mix && !mix->multiMix() && mix != multi);
        if (i < mapViewItems_.size()) mapViewItems_[i]->setIsMultiMixMember(member);
        // A multi mix row shows its members as "001,004" whether it is being edited or not. Its
        // editing state is shown for the one being edited.
        if (mix && mix->multiMix()) {
            QStringList shown;
            for (const MixRectangle* m : mix->multiMixes()) shown << QString::asprintf("%03d", m->mixIndex());
            row->showMultiMixControls(multiMixEditMode_ && mix == multi, shown.join(','));
        }
    }
}

// --- Editor mode ---------------------------------------------------------------------------

void KlMixBaseUI::updateKeystoneButton(HUDButton* button, bool on) {
    // The editor buttons exist in the Outputs panel, while updateKeystoneWarpMode runs in both.
    if (!button) return;
    showButtonOn(button, on);
}

void KlMixBaseUI::showButtonOn(HUDButton* button, bool on) {
    // A momentary cell: which one is on is said by its fill and title alone.
    // The on/off flag stays with the button, as a new title takes the
    // title's colour away.
    button->setProperty(kShownOnProperty, on);
    HUDThemeKelo* theme = HUDThemeKelo::instance();
    button->cell()->setBackgroundColor(on ? theme->selectionHighlightActiveColor()
                                          : theme->selectionHighlightInActiveColor());
    button->cell()->setAttributedColor(on ? QColor(Qt::white) : veryDimTextColor());
    button->update();
}

// Sets a title and then colours it again from the flag showButtonOn left on the button. A button
// that was not shown on or off before has no such flag, which reads as off.
void KlMixBaseUI::retitleShownButton(HUDButton* button, const QString& title) {
    button->setTitle(title);
    showButtonOn(button, button->property(kShownOnProperty).toBool());
}

void KlMixBaseUI::updateKeystoneWarpMode() {
    // 0 is layout, 1 warp and 2 keystone, the numbers onEditorsButtonClicked stores. The three
    // buttons are set from this one value, so no two of them can be on together.
    editKeystoneWarpMode_ = UserDefaults::standard().integer(kEditKeystoneWarpKey);
    updateKeystoneButton(toEditLayoutButton_, editKeystoneWarpMode_ == 0);
    updateKeystoneButton(toEditKeystoneButton_, editKeystoneWarpMode_ == 2);
    updateKeystoneButton(toEditWarpButton_, editKeystoneWarpMode_ == 1);
    if (KlOutputsMapView* map = toSelectedOutputMapView_) {
        map->setEditKeystoneWarpMode(editKeystoneWarpMode_);
        map->updateContext();
        map->calculateDrawableRects();
        map->setNeedsFullRedraw();
        map->setNeedsDisplay();
    }
}

// --- Command entry points --------------------------------------------------------------------
// The mix commands, field edits and pop-ups are built on top of the panel;
// until then these do nothing.

void KlMixBaseUI::onEditMixField(QObject* sender) {
    // editSender_ names the control whose edit is running. It goes back to its former value on
    // every way out, so an edit started inside another does not lose the outer one.
    const QScopedValueRollback<QObject*> editing(editSender_, sender);
    services_->editRowControl(sender);
}

void KlMixBaseUI::onEditorsButtonClicked(QObject* sender) {
    if (sender == toReset_) {
        MixRectangle* mix = nullptr;
        // The undo mark comes last in the test, so a reset without a selection leaves no mark
        // behind.
        if (!selectedItem(&mix) || !mix || !markUndo()) return;
        // Only the selected handles go back; with none, the whole warp.
        std::set<int> corners;
        // One bit for each of the four corners, 1, 2, 4 and 8. A selection of 5 gives corners 1
        // and 4.
        for (int bit = 1; bit <= 8; bit <<= 1)
            if (selectedVertices_ & bit) corners.insert(bit);
        services_->keystone().reset(*mix, corners);
        addUndo("Reset Keystone", sender);
        redrawMaps(true);
        return;
    }
    const int mode = sender == toEditKeystoneButton_ ? 2 : sender == toEditWarpButton_ ? 1 : 0;
    // Stored first, as updateKeystoneWarpMode takes the mode from the defaults and not from an
    // argument.
    UserDefaults::standard().setObject(kEditKeystoneWarpKey, mode);
    updateKeystoneWarpMode();
    redrawMaps(true);
}

void KlMixBaseUI::onEditOutputsButtonsClicked(QObject*) {
    const int segment = toEditOutputsButtons_->selectedSegment();
    // Clearing the segment below may bring the control's signal back here with -1. That round ends
    // at this line, before it could make an undo mark.
    if (segment < 0) return;
    // The control acts as buttons: no segment stays selected.
    toEditOutputsButtons_->setSelectedSegment(-1);
    // Delete changes the table without a mark of its own.
    if (!markUndo()) return;
    if (segment == 1) {
        // The rows are read again after the mix is gone, so that they do not go on showing its
        // values.
        services_->commands().deleteSelected();
        rereadMixes();
    } else if (segment == 2) {
        // The server shows its display numbers on its screens.
        KlOutputsIFDEFs::performScreenOverlay(int(QGuiApplication::keyboardModifiers()));
    } else {
        services_->showMenu(segment, toEditOutputsButtons_);
    }
}
