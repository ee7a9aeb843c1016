/*
 * Builds the Content tab's page, with its folder table, file table, detail views and transfer
 * history, and connects it to the ContentUI model. Clicks and switch changes go to the model, and
 * the panel then copies the model's state back into its controls, as with the manage switch and
 * the header line. The surrounding window hands over its own controls through separate setters,
 * which accept null. KlLogUI runs the history pane, while the panel keeps the divider and the
 * stored height in step with it. The page has to exist before the file manager delegate, which is
 * given both the page and the log panel.
 */
#include "content/ContentUIPanel.h"

#include "content/ContentAccordionItem.h"
#include "content/ContentCollectionCell.h"
#include "content/ContentDefaults.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentFileDetail.h"
#include "content/ContentFileStatusCell.h"
#include "content/ContentSyncCell.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "content/KeloContentID.h"
#include "content/KeloPilotWatch.h"
#include "content/RemoteFileManager.h"
#include "content/SimpleRemoteDelegate.h"
#include "content/keloRootPath.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilCategory.h"
#include "graphics/StretchImage.h"
#include "hud/cells/KeloTextFieldCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/KlAccordionView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlUIProtocol.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "hud/windows/VSeparableController.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr char kLogSlowest[] = "logSlowest";
// Small enough that the progress text's two lines fit beside the status line.
constexpr double kProgressTextPoints = 9;
constexpr char kShowTurtle[] = "showTurtle";

// The order fixes the column numbers used in buildPage: data cell 0 of the folder table is Sync,
// cells 0 and 1 of the file table are Status and Sync, and cell 1 of the history is Transfer.
// Moving a title means moving its cell and width too.
const QStringList kFolderTitles = {"Sync", "Ident", "#", "Name", "Files"};
const QStringList kFileTitles = {"Status", "Sync", "#",        "Name", "Ext",
                                 "Res",    "Codec", "Modified", "Size"};
const QStringList kHistoryTitles = {"Ended", "Transfer"};

}  // namespace

// The Content tab's header line.
class ContentCollectionHeader : public QWidget {
public:
    explicit ContentCollectionHeader(QWidget* parent) : QWidget(parent) {
        setFixedHeight(18);
        cell.setFont(font());
    }
    // Written directly by updateHeaderTitle, which has to call update() itself, since changing the
    // cell does not repaint the widget.
    ContentCollectionCell cell;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Taken anew at each paint, so that a font the widget received after construction is used.
        cell.setFont(font());
        cell.drawInteriorWithFrame(painter, QRectF(rect()).adjusted(4, 1, 0, 0), this);
    }
};

// Only writes the number to the log.
void ContentDesktopServices::postRemoteContentID(uint32_t contentID) {
    OmLogNoFlood(kOmLogInfo, "[Content] RemoteContentID %u\n", contentID);
}

void ContentDesktopServices::revealInFileManager(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        OmLogNoFlood(kOmLogInfo, "[Content] reveal %s\n", qPrintable(url.toString()));
}

// --- Set-up ---------------------------------------------------------------------------

ContentUIPanel::ContentUIPanel() : ContentUIPanel(Options()) {}

// The order matters: page() is null until buildPage has made the controller, and klLogUI_ is made
// there as well, so the file manager delegate can only follow it. Without options_.timer no timer
// is made here, and tick() has to be driven from elsewhere.
ContentUIPanel::ContentUIPanel(const Options& options) : options_(options) {
    const QVariantMap& settings = ui().masterSettings();
    logSlowest_ = settings.value(kLogSlowest).toBool();
    showTurtle_ = settings.value(kShowTurtle).toBool();
    // A static setting, shared by the cells of the class and not kept per panel.
    KeloTextFieldCell::setLogSlowest(logSlowest_);
    buildPage();
    // Waits for the servers' shares show their overlay over the tab.
    fileManagerDelegate_ = std::make_unique<SimpleRemoteDelegate>(page(), network());
    fileManagerDelegate_->setKlLogUI(klLogUI_);
    observeModel();
    pilotWatch_ = std::make_unique<KeloPilotWatch>(pilotPreferencesPath());
    // Known before the first menu asks.
    pilotWatch_->look();
    if (options_.timer) {
        timer_ = new QTimer(this);
        timer_->setInterval(100);
        connect(timer_, &QTimer::timeout, this, &ContentUIPanel::tick);
        timer_->start();
    }
}

ContentUIPanel::~ContentUIPanel() {
    // Tearing the views down below sends them events this panel no longer
    // can answer.
    for (const QPointer<QObject>& watched : watched_)
        if (watched) watched->removeEventFilter(this);
    observers_.clear();
    warnContentFileDetail_.reset();
    // Goes before the controller, because it was given the controller's page at construction.
    fileManagerDelegate_.reset();
    controller_.reset();
}

ContentUI& ContentUIPanel::ui() const {
    // Without an override the shared instance is dereferenced unchecked, so a ContentUI must exist
    // before the panel is constructed and for as long as it is used.
    return options_.ui ? *options_.ui : *ContentUI::instance();
}

KlE_Control_Status* ContentUIPanel::network() const {
    return options_.network ? options_.network : KlE_Control_Status::defaultObject();
}

KeloContentAnalyser* ContentUIPanel::analyser() const {
    return options_.analyser ? options_.analyser : KeloContentAnalyser::defaultAnalyser();
}

double ContentUIPanel::now() const {
    return options_.clock ? options_.clock() : KeloObject::now();
}

ContentCollection* ContentUIPanel::collection() const {
    return ui().contentCollection(ui().collectionID());
}

// The pointer stays owned by the collection and is null when there is no collection or no analysis
// yet, so callers have to test it each time.
ContentAnalysis* ContentUIPanel::analysis() const {
    ContentCollection* c = collection();
    return c ? c->analysis.get() : nullptr;
}

QString ContentUIPanel::selectedMemberName() const {
    ContentAnalysis* a = analysis();
    return a && a->selectedMember ? a->selectedMember->name : QString();
}

QString ContentUIPanel::screenName(const QString& name) const {
    return ContentUI::services().screenNameForKeloWithName(name);
}

QString ContentUIPanel::collectionLetter() const {
    // Follows the selected server's collection, whereas collection() follows the one the model
    // shows; the two can differ.
    return collectionIdToString(ContentUI::services().currentSelectedCollectionID());
}

KeloObject* ContentUIPanel::kelo(const QString& name) const {
    KlE_Control_Status* net = network();
    return net && !name.isEmpty() ? net->keloObjectForName(name) : nullptr;
}

bool ContentUIPanel::isWatchedKey(const QString& key) const {
    return !key.isEmpty() && ui().watchedMediaFolderArray().contains(key);
}

QWidget* ContentUIPanel::page() const {
    return controller_ ? controller_->getBaseView() : nullptr;
}

ContentFileDetail* ContentUIPanel::contentFileDetail() const {
    return contentFileDetail_;
}

HUDButton* ContentUIPanel::scanButton() const {
    return toScanAllServers_;
}

HUDTextField* ContentUIPanel::folderField(const QString& name) const {
    const auto it = folderFields_.find(name);
    return it == folderFields_.end() ? nullptr : it->second;
}

// Builds from the outside in and hands widgets to Qt parents, so most pointers kept here are not
// owning. Models are attached before selection signals are connected, and both panes are in the
// splitter before buildHistorySplit asks for its handle.
void ContentUIPanel::buildPage() {
    controller_ = VSeparableController::create();
    controller_->setIsInsetView();
    controller_->setHeaderTitleString(QStringLiteral("Content"));
    auto* content = new QWidget;
    content->setObjectName("ContentUI");
    content_ = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* top = new QHBoxLayout;
    header_ = new ContentCollectionHeader(content);
    header_->setObjectName("collectionHeader");
    top->addWidget(header_, 1);
    toRefresh_ = new HUDButton("Refresh", content);
    connect(toRefresh_, &QAbstractButton::clicked, this, [this] { refreshButtonClicked(); });
    top->addWidget(toRefresh_);
    toLogButton_ = new HUDButton("Log", content);
    toLogButton_->setToolTip("show or hide the transfer history");
    top->addWidget(toLogButton_);
    column->addLayout(top);

    toSplitView_ = new QSplitter(Qt::Vertical, content);
    toSplitView_->setChildrenCollapsible(false);
    column->addWidget(toSplitView_, 1);

    auto* tables = new QSplitter(Qt::Horizontal, toSplitView_);
    auto* left = new QWidget(tables);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    toFolderAccordion_ = new KlAccordionView(left);
    toFolderAccordion_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    leftColumn->addWidget(toFolderAccordion_, 1);
    toFolderTable_ = new ContentTableView;
    toFolderTable_->setIsFolderTable(true);
    toFolderTable_->setController(this);
    toFolderTable_->setDelegate(this);
    // The lambda is called on the spot: it lets the cell get its delegate before ownership passes
    // to the table. The flag is true for the folder table and false for the file table.
    toFolderTable_->setDataCell(0, [this] {
        auto cell = std::make_unique<ContentSyncCell>();
        cell->setDelegate(this, true);
        return cell;
    }());
    folderModel_ = attachModel(toFolderTable_, ContentTableView::kFolderTable, kFolderTitles,
                               {22, 44, 36, 160});
    toFolderAccordion_->setContentView(toFolderTable_);
    // The order is that of display, not of type number, so a position in accordionItems_ is not a
    // type: position 2 holds Masks, which is type 4. The second text is used only when
    // KeloContentID has no title for the type.
    const std::pair<int, const char*> types[] = {
        {0, "Media"}, {1, "Models"}, {4, "Masks"}, {2, "Plugins"}, {kMetadataType, "Metadata"}};
    for (const auto& [type, fallback] : types) {
        QString title = KeloContentID::userStringForFolderType(type);
        if (title.isEmpty()) title = fallback;
        auto item = std::make_shared<ContentAccordionItem>(title, type);
        accordionItems_.push_back(item);
        toFolderAccordion_->addItem(item);
    }
    connect(toFolderAccordion_, &QAbstractButton::clicked, this,
            [this] { folderAccordionClicked(); });

    toFldrDetailView_ = new QWidget(left);
    auto* fgrid = new QGridLayout(toFldrDetailView_);
    fgrid->setContentsMargins(4, 2, 4, 2);
    fgrid->setVerticalSpacing(1);
    // The keys are the names folderField() looks up, and the order gives the rows.
    const std::pair<const char*, const char*> fields[] = {
        {"index", "Index"}, {"identity", "Identity"}, {"name", "Name"}, {"path", "Path"},
        {"count", "Files"}, {"modified", "Changed"},  {"sync", "Sync"},
    };
    // Counts on past the loop: the seven fields take rows 0 to 6, and the volume bar, free space
    // text and menu button share row 7.
    int frow = 0;
    for (const auto& [key, title] : fields) {
        auto* label = new HUDLabel(title, toFldrDetailView_);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, veryDimTextColor());
        label->setPalette(lp);
        auto* field = new HUDTextField(toFldrDetailView_);
        field->setEditable(false);
        field->setDrawsBackground(false);
        fgrid->addWidget(label, frow, 0, Qt::AlignRight);
        fgrid->addWidget(field, frow, 1, 1, 2);
        folderFields_[key] = field;
        ++frow;
    }
    toFldrVolumeBar_ = new HUDProgressIndicator(toFldrDetailView_);
    toFldrVolumeBar_->setMinValue(0);
    toFldrVolumeBar_->setMaxValue(1);
    auto* free = new HUDTextField(toFldrDetailView_);
    free->setEditable(false);
    free->setDrawsBackground(false);
    // Kept in the same map so that folderField("free") finds it, though it stands in the volume
    // row and has no label.
    folderFields_["free"] = free;
    toFldrVolumeActionMenu_ = new HUDButton(QString(), toFldrDetailView_);
    toFldrVolumeActionMenu_->setFixedSize(30, 20);
    // The gear alone, at the size it was drawn for, on the panel's fill; the
    // textured bezel is the one that leaves its border out while the
    // pointer is away. The image is made as wide as that bezel (3 points
    // narrower than the button), which it is centred in: a wider one loses
    // its gear's edge.
    HUDButtonCell* gear = toFldrVolumeActionMenu_->cell();
    // setFixedSize has already resized the button, so rect() is 30 by 20 here and the image is
    // made 27 by 20.
    const QRectF bezel = QRectF(toFldrVolumeActionMenu_->rect()).adjusted(0, 0, -3, 0);
    gear->setImage(gearWithDownArrow(bezel)->nsImage());
    gear->setImagePosition(kImageOnly);
    gear->setImageScaling(kImageScaleNone);
    gear->setBezelStyle(kTexturedRoundedBezelStyle);
    gear->setBackgroundColor(normalSolidFill());
    gear->setShowsBorderOnlyWhileMouseInside(true);
    connect(toFldrVolumeActionMenu_, &QAbstractButton::clicked, this,
            [this] { showVolumeActionMenu(); });
    fgrid->addWidget(toFldrVolumeBar_, frow, 0, 1, 2);
    fgrid->addWidget(free, frow, 2);
    fgrid->addWidget(toFldrVolumeActionMenu_, frow, 3);
    // Maximum keeps the details at their preferred height at most, which leaves spare height to
    // the accordion above.
    toFldrDetailView_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    leftColumn->addWidget(toFldrDetailView_);

    auto* right = new QWidget(tables);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    toFileTable_ = new ContentTableView(right);
    toFileTable_->setIsFileTable(true);
    toFileTable_->setController(this);
    toFileTable_->setDelegate(this);
    toFileTable_->setDataCell(0, [this] {
        auto cell = std::make_unique<ContentFileStatusCell>();
        cell->setDelegate(this);
        return cell;
    }());
    toFileTable_->setDataCell(1, [this] {
        auto cell = std::make_unique<ContentSyncCell>();
        cell->setDelegate(this, false);
        return cell;
    }());
    fileModel_ = attachModel(toFileTable_, ContentTableView::kFileTable, kFileTitles,
                             {60, 22, 36, 150, 40});
    toFileTable_->verticalHeader()->setDefaultSectionSize(36);
    rightColumn->addWidget(toFileTable_, 1);
    // Released from its unique_ptr because the parent set on the next line deletes it.
    // warnContentFileDetail_ gets no parent here and stays in its unique_ptr, which is why the
    // destructor resets it.
    contentFileDetail_ = ContentFileDetail::create().release();
    contentFileDetail_->setParent(right);
    contentFileDetail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rightColumn->addWidget(contentFileDetail_);
    warnContentFileDetail_ = ContentFileDetail::create();
    tables->addWidget(left);
    tables->addWidget(right);
    tables->setStretchFactor(1, 2);

    toHistoryTable_ = new ContentTableView(toSplitView_);
    auto* history = static_cast<ContentTableView*>(toHistoryTable_);
    history->setController(this);
    history->setFlashType(1);
    history->setDataCell(1, std::make_unique<KeloTextFieldCell>());
    historyModel_ = attachModel(history, ContentTableView::kHistoryTable, kHistoryTitles, {70});
    history->horizontalHeader()->setStretchLastSection(true);
    // Adding a widget that is already in the splitter moves it to the end, so these two calls fix
    // the order: tables at 0, history at 1. handle(1), widget(1) and sizes().value(1) elsewhere
    // rely on it.
    toSplitView_->addWidget(tables);
    toSplitView_->addWidget(history);
    toSplitView_->setStretchFactor(0, 3);
    buildHistorySplit();

    // Connected after attachModel, because setModel gives a view a new selection model. Setting
    // another model later would leave these connections on the old one.
    connect(toFolderTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(toFolderTable_); });
    connect(toFileTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(toFileTable_); });
    connect(toHistoryTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(toHistoryTable_); });

    controller_->addContentView(content, kResizeWidthSizable | kResizeHeightSizable);
    containerView_ = controller_->getContainerView();
    // The content is sized by eventFilter, which copies the container's rectangle on each resize.
    watch(containerView_);
    updateFolderDetailView();
}

void ContentUIPanel::watch(QObject* object) {
    object->installEventFilter(this);
    watched_.emplace_back(object);
}

// Three watched objects meet here: the container, whose size the content follows; the file table,
// whose height helps decide on the divider; and the divider itself. Only the double-click is
// consumed.
bool ContentUIPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && content_ && containerView_ && watched == containerView_)
        content_->setGeometry(containerView_->rect());
    if (event->type() == QEvent::Resize && watched == toFileTable_) updateDividerVisibility();
    if (divider_ && watched == divider_) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            splitViewDoubleClickedDivider();
            return true;
        }
        // The splitter shows its dividers again whenever it lays out.
        if (event->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, [this] { updateDividerVisibility(); },
                                      Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// Any of the arguments may be null, and that part is then skipped. The progress controls start
// hidden. The cancel button is connected on each call, so passing the same one twice would cancel
// twice per click.
void ContentUIPanel::setContentTab(QWidget* tab, HUDProgressIndicator* progressBar,
                                   HUDTextField* progressText, HUDButton* cancelButton) {
    toProgressBar_ = progressBar;
    toProgressText_ = progressText;
    toCancelTransferButton_ = cancelButton;
    if (cancelButton) {
        static const QString cross(QChar(0x2573));
        cancelButton->setTitle(cross);
        cancelButton->cell()->setBGButtonType(512);
        cancelButton->cell()->setShowsBorderOnlyWhileMouseInside(true);
        cancelButton->setToolTip("cancel all transfers");
        connect(cancelButton, &QAbstractButton::clicked, this,
                [this] { ui().cancelAllTransfers(); });
        cancelButton->hide();
    }
    if (progressBar) {
        // The transfer's share done and the scan's steps are fractions.
        progressBar->setMinValue(0);
        progressBar->setMaxValue(1);
        progressBar->hide();
        progressBar->stopAnimation();
    }
    if (progressText) {
        // The progress text has two lines (the figures, then the rate and
        // the total): the field is made tall enough for both.
        progressText->setFont(labelFontOfSize(kProgressTextPoints));
        // Rounded up before the margin is added: a line spacing of 10.6 gives 21.2, then 22, and a
        // height of 26.
        progressText->setFixedHeight(
            int(std::ceil(2 * QFontMetricsF(progressText->font()).lineSpacing())) + 4);
        progressText->hide();
    }
    if (tab && page()) {
        // An existing layout is reused because Qt refuses a second one on the same widget.
        // addWidget also moves the page under the tab.
        auto* layout = tab->layout() ? tab->layout() : new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page());
    }
}

void ContentUIPanel::setScanAllServers(HUDButton* button) {
    toScanAllServers_ = button;
    if (!button) return;
    // Shift is read at the moment of the click and passed on as the flag.
    connect(button, &QAbstractButton::clicked, this,
            [this] { scanAllServers(QApplication::keyboardModifiers() & Qt::ShiftModifier); });
}

void ContentUIPanel::setMonitorOrManage(HUDSegmentedControl* control) {
    toMonitorOrManage_ = control;
    if (!control) return;
    // Set before the connection is made, so that the starting position is not taken for a user's
    // choice to stop managing.
    control->setSelectedSegment(0);
    connect(control, &HUDSegmentedControl::selectedSegmentChanged, this, [this](int segment) {
        ui().monitorOrManageSelected(segment);
        // The model may not have followed the click: a declined takeover puts its segment back to
        // 0, and one under way disables the switch. The control is therefore set from the model
        // again.
        showManageSwitch();
    });
}

void ContentUIPanel::showManageSwitch() {
    if (!toMonitorOrManage_) return;
    {
        // Without the blocker, setting the segment would emit selectedSegmentChanged and run
        // monitorOrManageSelected again. The inner braces end the blocking before the control is
        // enabled or disabled.
        const QSignalBlocker quiet(toMonitorOrManage_);
        toMonitorOrManage_->setSelectedSegment(ui().manageSwitchSegment());
    }
    toMonitorOrManage_->setEnabled(ui().manageSwitchEnabled());
}

// --- Header ---------------------------------------------------------------------------

const ContentCollectionCell& ContentUIPanel::headerCell() const {
    return header_->cell;
}

// Repaints only when a text has changed. The offline part is stored with its separator, so offline
// text "A" is compared as ", A"; colours and fonts do not take part in the comparison.
void ContentUIPanel::updateHeaderTitle() {
    const ContentUI::HeaderTitle& title = ui().headerTitle();
    ContentCollectionCell& cell = header_->cell;
    std::optional<AttributedString> offline;
    if (!title.offline.isEmpty()) {
        offline = AttributedString(
            ", ", TextAttributes{.foreground = defaultTextColor(), .font = cell.font()});
        offline->append(AttributedString(
            title.offline, TextAttributes{.foreground = QColor(Qt::red), .font = cell.font()}));
    }
    const QString shown = cell.offlineStr() ? cell.offlineStr()->string() : QString();
    if (cell.serverStr() == title.server && cell.collectionStr() == title.collection &&
        shown == (offline ? offline->string() : QString()))
        return;
    cell.setServerStr(title.server);
    cell.setCollectionStr(title.collection);
    cell.setOfflineStr(offline);
    header_->update();
}

// --- Settings -------------------------------------------------------------------------

void ContentUIPanel::commitSettings() {
    ui().setMasterSettingsValue(kLogSlowest, logSlowest_);
    ui().setMasterSettingsValue(kShowTurtle, showTurtle_);
}

ContentBitRate ContentUIPanel::bitRate() const {
    return ui().bitRate();
}

void ContentUIPanel::setBitRate(const ContentBitRate& rate) {
    ui().setBitRate(rate);
    // A transfer under way is not restarted here, so the user is told how to make the new rate
    // take effect.
    if (agent()->isActive())
        log(kOmLogWarning,
            "Please cancel and restart the transfer to apply bandwidth preferences.");
}

void ContentUIPanel::logSlowest(bool logSlowest, bool turtle) {
    logSlowest_ = logSlowest;
    KeloTextFieldCell::setLogSlowest(logSlowest);
    showTurtle_ = turtle;
    // The history cells draw by the static setting changed above, so rows already on screen need a
    // repaint to show it.
    if (toHistoryTable_) toHistoryTable_->viewport()->update();
    commitSettings();
}

// --- History split view -----------------------------------------------------------------

ContentTableModel* ContentUIPanel::attachModel(ContentTableView* table, int kind,
                                               const QStringList& titles,
                                               std::initializer_list<int> widths) {
    // The model belongs to the panel, not to the table. Widths are given for the first columns
    // only: the folder table gets four for its five columns, and the last one keeps its default.
    auto* model = new ContentTableModel(this, kind, titles, this);
    table->setModel(model);
    int column = 0;
    // Never narrower than the column's heading.
    for (const int width : widths) {
        // Needs the model in place, since the header has no sections to measure without it. A
        // width of 22 is raised to the size hint when the heading needs more.
        table->setColumnWidth(column,
                              std::max(width, table->horizontalHeader()->sectionSizeHint(column)));
        ++column;
    }
    return model;
}

void ContentUIPanel::buildHistorySplit() {
    // Only the history may be collapsed; the tables pane stays at least at its minimum size.
    for (int i = 0; i < toSplitView_->count(); ++i)
        toSplitView_->setCollapsible(i, splitViewCanCollapseSubview(toSplitView_->widget(i)));
    omLog_ = std::make_unique<OmLog>();
    omLog_->setLoggingTag("Content");
    klLogUI_ = new KlLogUI(toSplitView_, toLogButton_, toHistoryTable_, this);
    // After the log panel's own handlers (a warning may have opened the
    // history): the model and the divider follow it.
    auto followLogPanel = [this] {
        ui().setHistoryShown(klLogUI_->historyShown());
        updateDividerVisibility();
    };
    connect(klLogUI_, &KlLogUI::historyRowsChanged, this, [this, followLogPanel] {
        historyModel_->reload();
        followLogPanel();
    });
    // Qt calls slots in the order of their connection, so this one must be connected after KlLogUI
    // has been given the button.
    connect(toLogButton_, &QAbstractButton::clicked, this, followLogPanel);
    klLogUI_->setDelegate(this, omLog_.get(), kContentShowHistoryKey,
                          kContentHistoryTableHeightKey);
    // The presence of the key decides, not its value: a stored false would open the history as
    // well.
    const bool shown = UserDefaults::standard().object(kContentShowHistoryKey).isValid();
    klLogUI_->setHistoryShown(shown);
    ui().setHistoryShown(shown);
    if (!shown) {
        toSplitView_->setSizes({1, 0});
        toHistoryTable_->hide();
    }
    connect(toSplitView_, &QSplitter::splitterMoved, this,
            [this] { splitViewDidResizeSubviews(); });
    // The handle between the two panes; handle(0) lies before the first widget and is kept hidden
    // by Qt.
    divider_ = toSplitView_->handle(1);
    watch(divider_);
    watch(toFileTable_);
}

// A missing entry reads as 0 and gives 100, as does anything under 50; 50 itself is kept.
int ContentUIPanel::openHistoryHeight() {
    const int stored = UserDefaults::standard().object(kContentHistoryTableHeightKey).toInt();
    return stored < 50 ? 100 : stored;
}

bool ContentUIPanel::splitViewCanCollapseSubview(const QWidget* subview) const {
    return subview && subview == toHistoryTable_;
}

bool ContentUIPanel::splitViewShouldHideDivider() const {
    return toFileTable_ && toFileTable_->height() >= 200;
}

// Two ways of being closed: the table is hidden, or it is dragged down to no height while still
// counted as shown.
bool ContentUIPanel::historyCollapsed() const {
    return toHistoryTable_->isHidden() || toSplitView_->sizes().value(1) == 0;
}

void ContentUIPanel::splitViewDoubleClickedDivider() {
    if (!splitViewCanCollapseSubview(toSplitView_->widget(1))) return;
    // A closed history opens as the log button opens it.
    if (toHistoryTable_->isHidden()) {
        // Goes through the button so that the log panel's handlers and followLogPanel run as for a
        // real click.
        toLogButton_->click();
        return;
    }
    const QList<int> sizes = toSplitView_->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Opens to the stored height but to no more than half the room: with 500 in all and 120 stored
    // the sizes become 380 and 120, while with 160 and 100 they become 80 and 80. An open history
    // gets 0.
    const int history = historyCollapsed() ? std::min(openHistoryHeight(), total / 2) : 0;
    toSplitView_->setSizes({total - history, history});
    // Called by hand because setSizes does not emit splitterMoved.
    splitViewDidResizeSubviews();
}

void ContentUIPanel::updateDividerVisibility() {
    if (!toSplitView_) return;
    QSplitterHandle* divider = toSplitView_->handle(1);
    // The divider goes away only when the history is closed and the file table is at least 200
    // high; a lower file table keeps it within reach.
    const bool hide = historyCollapsed() && splitViewShouldHideDivider();
    if (divider->isHidden() != hide) divider->setHidden(hide);
}

void ContentUIPanel::splitViewDidResizeSubviews() {
    if (!toHistoryTable_) return;
    const int height = toSplitView_->sizes().value(1);
    // Heights under 51 are not stored, so closing the history, which gives 0, leaves the last
    // useful height for the next opening.
    if (height >= 51) UserDefaults::standard().setObject(kContentHistoryTableHeightKey, height);
    updateDividerVisibility();
}

// --- Log panel ------------------------------------------------------------------------

void ContentUIPanel::log(OmLogLevel level, const QString& text) {
    // Needs klLogUI_, so it must not be called before buildHistorySplit has made it.
    klLogUI_->log(level, text);
}

QVariantList ContentUIPanel::logMessages() const {
    QVariantList entries;
    entries.reserve(klLogUI_->logMessages().size());
    for (const KlLogEntry& entry : klLogUI_->logMessages()) entries.append(entry.dictionary());
    return entries;
}

int ContentUIPanel::logEntryAdded(const KlLogEntry& entry) {
    return ui().logEntryAdded(entry.dictionary());
}

void ContentUIPanel::clearLog() {
    ui().clearLog();
}

// With a collection, rows come from its transfer list, otherwise from the panel's own log. The
// test of klLogUI_ matters during set-up, as the history model is attached before the log panel
// exists. A row past the end gives an empty value.
QVariant ContentUIPanel::historyEntry(int row) const {
    if (row < 0 || !klLogUI_) return {};
    if (ContentCollection* c = collection()) return c->fileTransferList.value(row);
    const QList<KlLogEntry>& entries = klLogUI_->logMessages();
    return row < entries.size() ? QVariant(entries[row].dictionary()) : QVariant();
}
