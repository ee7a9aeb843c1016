/*
 * Builds and runs the server list panel and the control strip above the Status tab's columns, and
 * sizes the main window to fit them. awakeFromNib creates the views once; reloadMonitorPanes then
 * builds the list from the owner's server descriptions, and the status view's cells come from
 * createCellForDescription. After that, performUpdate is the repeated pass that refreshes widths,
 * collection marks and columns, while reloadData rebuilds cells when forced or when a server's
 * change counters moved. Clicks arrive in statusViewSelectionChanged, which keeps one selection
 * across the list and the columns and passes it to the owner. Layout values live in layout_, a
 * copy of what the owner stores, so setting changes go to the owner first and are read back.
 * Collection questions go to collections_, which is never null, whereas columns_ can be and is
 * tested before use.
 */
#include "status/ServersUI.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/Scroller.h"
#include "platform/UserDefaults.h"
#include "serverlink/ChangeIncrementsDict.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloLayerBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloRemoteOwner.h"
#include "status/KeloStatusView.h"
#include "status/SelectedServerColumn.h"
#include "status/ServersUICollections.h"
#include "status/StatusConstants.h"
#include "status/StatusTabBaseView.h"
#include "status/StatusTabServices.h"
#include "status/statusContainer.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

QString ipText(uint32_t address) {
    return QString::asprintf("%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
                             (address >> 8) & 255, address & 255);
}

// What troubleShootStringForKelo keeps of a network port while it compares them. Address and mask
// have the byte order that ipText prints.
struct Port {
    QString name;
    uint32_t address = 0;
    uint32_t mask = 0;
};

// The narrowest server list, in points.
constexpr int kMinServersWidth = 281;
// The strip below the server list with the height choice and "Edit Servers".
constexpr int kFooterHeight = 25;
// The user default naming the tab shown at start-up.
constexpr char kMainWindowSelectedTabLabelKey[] = "MainWindowSelectedTabLabel";

// The main window's controller (ServersUI::instance). Main thread only.
ServersUI* sServersUI = nullptr;

// A missing key or a value that is no number gives 0, so callers can take "at least 1" to mean
// that the entry is set.
int intValue(const QVariantMap& description, const char* key) {
    return description.value(QLatin1String(key)).toInt();
}

}  // namespace

ServersUI* ServersUI::instance() { return sServersUI; }

// The pointer is not owned. The destructor resets it, but only if it still points to the object
// being destroyed.
void ServersUI::setInstance(ServersUI* servers) { sServersUI = servers; }

// Starts with the default ServersUICollections, so collections_ can be used without a null test
// before setCollections is called.
ServersUI::ServersUI(const KeloNetworkInterface* ports, KlE_Control_Status* link)
    : ports_(ports), link_(link), collections_(std::make_unique<ServersUICollections>()) {}

ServersUI::~ServersUI() {
    // Another controller may have been installed since; its registration must survive this one's
    // end.
    if (sServersUI == this) sServersUI = nullptr;
    // The columns' views go with the tab's view; the columns first.
    columns_.reset();
    // The filter goes first, so that events sent while the view is being deleted do not come back
    // to this half-destroyed object. Deleting a null pointer does nothing.
    if (toStatusTabBaseView_) toStatusTabBaseView_->removeEventFilter(this);
    delete toStatusTabBaseView_.data();
}

// Falls back to the shared owner, so the methods here reach the owner through this call and not
// through owner_, which may be null.
KeloRemoteOwner* ServersUI::owner() const {
    return owner_ ? owner_ : &KeloRemoteOwner::shared();
}

void ServersUI::setColumns(std::unique_ptr<ServersUIColumns> columns) {
    columns_ = std::move(columns);
}

// A null argument brings back the default object instead of leaving collections_ null.
void ServersUI::setCollections(std::unique_ptr<ServersUICollections> collections) {
    collections_ = collections ? std::move(collections) : std::make_unique<ServersUICollections>();
}

// The position in this list is the segment number of the height control, in both directions: a
// click on segment 2 means 90, and a stored height of 72 selects segment 1. Labels, clicks and
// selection all read this one list, so a change here stays consistent.
const std::vector<int>& ServersUI::monitorImageHeights() {
    static const std::vector<int> heights{45, 72, 90, 120};
    return heights;
}

// Same rule as monitorImageHeights, for the control above the columns: segment 0 is 90 and segment
// 3 is 240.
const std::vector<int>& ServersUI::statusTabImageHeights() {
    static const std::vector<int> heights{90, 116, 180, 240};
    return heights;
}

int ServersUI::scrollerWidth() {
    return Scroller::scrollerWidthForControlSize(0);
}

// Without a link of its own the controller asks the default one. The result can be null for a name
// the link does not know, and callers test for that.
KeloObject* ServersUI::keloObjectForName(const QString& name) const {
    KlE_Control_Status* link = link_ ? link_ : KlE_Control_Status::defaultObject();
    return link->keloObjectForName(name);
}

QWidget* ServersUI::toWindow() const {
    return owner()->mainWindow();
}

// Creates the views once; an existing base view ends the call at once. Both setStatusTab and
// reloadMonitorPanes call it, so either may come first.
void ServersUI::awakeFromNib() {
    if (getBaseView()) return;
    createViews();
    setHeaderTitleString(attrStringWithColor(QStringLiteral("Servers"), dimTextColor()));
    setIsInsetView();

    monitorPane_ = new QWidget;
    // Builds a control with one segment per height, labelled with the number. The segment order is
    // the list order, which the click handlers rely on.
    auto makeHeights = [](const std::vector<int>& heights, QWidget* parent) {
        auto* control = new HUDSegmentedControl(parent);
        control->cell()->setSegmentCount(int(heights.size()));
        for (size_t i = 0; i < heights.size(); ++i) {
            control->cell()->setLabel(QString::number(heights[i]), int(i));
            control->cell()->setWidth(34, int(i));
        }
        // No Qt layout manages these controls. layoutPanel only moves them and uses their width,
        // so the size has to be fixed here.
        control->resize(control->sizeHint());
        return control;
    };
    toMonitorImageHeight_ = makeHeights(monitorImageHeights(), monitorPane_);
    // The signal also reports changes made by code, which is why the methods that set the segment
    // themselves block it first.
    connect(toMonitorImageHeight_, &HUDSegmentedControl::selectedSegmentChanged, this,
            [this] { toMonitorImageHeightClicked(); });
    toEditServers_ = new HUDButton(QStringLiteral("Edit Servers"), monitorPane_);
    toEditServers_->resize(toEditServers_->sizeHint());
    connect(toEditServers_, &HUDButton::clicked, this, [this] { toEditServersClicked(); });
    addContentView(monitorPane_, kResizeWidthSizable | kResizeHeightSizable);
    // layoutPanel places the children by hand, so it has to run again whenever the container is
    // resized; eventFilter sees to that.
    getContainerView()->installEventFilter(this);

    toStatusTabBaseView_ = new StatusTabBaseView(this);
    toStatusTabImageHeight_ = makeHeights(statusTabImageHeights(), toStatusTabBaseView_);
    connect(toStatusTabImageHeight_, &HUDSegmentedControl::selectedSegmentChanged, this,
            [this] { toStatusTabImageHeightClicked(); });
    toViewButton_ = new HUDButton(QStringLiteral("View"), toStatusTabBaseView_);
    toViewButton_->resize(toViewButton_->sizeHint());
    // Tests columns_ at the time of the click, because setColumns can replace it after the button
    // is connected.
    connect(toViewButton_, &HUDButton::clicked, this, [this] {
        if (columns_) columns_->showViewActionMenu(toViewButton_);
    });
    toMonitorOrManage_ = new HUDSegmentedControl(toStatusTabBaseView_);
    toMonitorOrManage_->cell()->setSegmentCount(2);
    toMonitorOrManage_->cell()->setLabel(QStringLiteral("Monitor"), 0);
    toMonitorOrManage_->cell()->setLabel(QStringLiteral("Manage"), 1);
    toMonitorOrManage_->setSelectedSegment(0);
    toMonitorOrManage_->resize(toMonitorOrManage_->sizeHint());
    toStatusTabBaseView_->installEventFilter(this);
    // Columns installed with setColumns before this point are kept; otherwise the standard ones
    // are created.
    if (!columns_) columns_ = std::make_unique<SelectedServerColumn>(*this);
    layoutPanel();
}

// Only watches: a resize of either view triggers a new layout, and the event then goes on to the
// base class, so the view still handles it.
bool ServersUI::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize &&
        (watched == getContainerView() || watched == toStatusTabBaseView_))
        layoutPanel();
    return VSeparableController::eventFilter(watched, event);
}

// Places the children by hand from the current sizes. It can be called at any time: parts that do
// not exist yet are skipped.
void ServersUI::layoutPanel() {
    if (QWidget* container = getContainerView(); container && monitorPane_) {
        monitorPane_->setGeometry(container->rect());
        const int h = monitorPane_->height();
        const int w = monitorPane_->width();
        for (const auto& pane : monitorViews_)
            if (pane->enclosingView) pane->enclosingView->setGeometry(0, 0, w, h - kFooterHeight);
        // With a pane 400 high, the list takes the upper 375 points and the controls start at 377,
        // two points below the dividing line.
        const int footerTop = h - kFooterHeight + 2;
        toMonitorImageHeight_->move(6, footerTop);
        toEditServers_->move(w - toEditServers_->width() - 6, footerTop);
        // The line is given in the coordinates of the container's parent, hence the added
        // container->y().
        setInsetFooterLineY(container->y() + h - kFooterHeight);
    }
    // In the strip above the columns, which start 24 points down.
    if (toStatusTabBaseView_) {
        // Each control is placed from the right edge of the one before it, so these three moves
        // must keep their order.
        toStatusTabImageHeight_->move(6, 0);
        toViewButton_->move(toStatusTabImageHeight_->geometry().right() + 8, 0);
        toMonitorOrManage_->move(toViewButton_->geometry().right() + 8, 0);
    }
}

// Puts the panel into the main window the first time a window exists. Once the panel has a parent
// the call does nothing, so reloadMonitorPanes can call it on every reload.
void ServersUI::show() {
    QWidget* base = getBaseView();
    QWidget* window = toWindow();
    if (!base || base->parentWidget() || !window) return;
    auto* main = qobject_cast<QMainWindow*>(window);
    // In a QMainWindow the panel belongs inside the central widget; a plain window takes it
    // directly.
    QWidget* content = main && main->centralWidget() ? main->centralWidget() : window;
    base->setParent(content);
    // Leaves 33 points above and 27 below: in content 700 high the panel is 640 high and ends at
    // 673.
    base->setGeometry(4, 33, base->width(), content->height() - 60);
    base->show();
}

// Creates a scroll view with a status view inside. Only the outer one is returned;
// reloadMonitorPanes finds the inner one with findChild.
BreakoutScrollView* ServersUI::createBreakoutView(QWidget* parent) {
    auto* enclosing = new BreakoutScrollView(parent);
    enclosing->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* view = new KeloStatusView(QRectF(0, 0, kMinServersWidth, 10));
    view->setObjectName(QStringLiteral("statusView"));
    enclosing->setWidget(view);
    return enclosing;
}

// The views are created even for a null item, so later calls find them. With an item, the strip
// and column view takes the tab view's size and becomes the item's page.
void ServersUI::setStatusTab(const std::shared_ptr<TbTabViewItem>& item) {
    statusTab_ = item;
    awakeFromNib();
    if (!item) return;
    TbTabView* tabView = item->tabView();
    toStatusTabBaseView_->setGeometry(QRect(QPoint(0, 0), tabView ? tabView->size() : QSize()));
    item->setView(toStatusTabBaseView_);
}

// Selects the segment that stands for a height. A height of 0 or one that is not in the list
// leaves the selection as it was. Callers that must not trigger the click handler block the
// control's signals around this call.
void ServersUI::selectHeightSegment(HUDSegmentedControl* control, const std::vector<int>& heights,
                                    int height) {
    if (!control || height == 0) return;
    const auto it = std::find(heights.begin(), heights.end(), height);
    if (it != heights.end()) control->setSelectedSegment(int(it - heights.begin()));
}

// Throws away the present list and builds a new one on `servers`. The pane and its status view
// keep the pointer, so the list must outlive them. layout_ is stored early because
// createCellForDescription takes the thumb height from it.
void ServersUI::reloadMonitorPanes(QList<QVariantMap>* servers,
                                   const CurrentLayoutSettings& layout) {
    awakeFromNib();
    // Static, because the pane keeps the pointer after this call returns; a local list would leave
    // it dangling.
    static QList<QVariantMap> none;
    if (!servers) servers = &none;
    collections_->cleanupCollections(*servers);
    layout_ = layout;
    {
        // Programmatic: the owner's layout already holds this height.
        const QSignalBlocker blocker(toMonitorImageHeight_);
        selectHeightSegment(toMonitorImageHeight_, monitorImageHeights(), layout_.thumbHeight);
    }
    // The scroll views are deleted explicitly before the panes that refer to them are dropped,
    // since they are children of monitorPane_ and would otherwise stay on screen.
    for (const auto& pane : monitorViews_) delete pane->enclosingView.data();
    monitorViews_.clear();
    // The count is the reference that paneChanged later compares the list's length with.
    serversCount_ = int(servers->size());
    if (serversCount_ > 0) emptyListNote_.clear();
    show();

    auto pane = std::make_unique<statusContainer>();
    pane->serverList = servers;
    pane->enclosingView = createBreakoutView(monitorPane_);
    // Goes below its siblings, so the footer controls created earlier are not covered.
    pane->enclosingView->lower();
    pane->enclosingView->show();
    if (KeloStatusView* view = pane->enclosingView->findChild<KeloStatusView*>()) {
        pane->statusView = view;
        view->setNumColumns(layout_.numColumns);
        // -1 means no item; the new list starts without a selected or a session cell.
        view->setSelectedItem(-1);
        view->setPixMapSessionItem(-1);
        view->setDataSource(servers);
        view->setTarget(this);
        view->setIsBreakout(false);
        view->createCellArray();
        pane->cells = view->cellArray();
    }
    monitorViews_.push_back(std::move(pane));
    // Must follow the push_back, because layoutPanel sizes the panes it finds in monitorViews_.
    layoutPanel();
    for (const auto& each : monitorViews_)
        if (each->statusView) each->statusView->reloadData();
    performUpdate();
}

// The note is kept only while the list is empty. With servers present it is cleared, even if a
// text is passed.
void ServersUI::setEmptyListNote(const QString& note) {
    emptyListNote_ = serversCount_ > 0 ? QString() : note;
    for (const auto& pane : monitorViews_)
        if (pane->statusView) pane->statusView->reloadData();
}

// Compares the change counters of a pane's servers with those seen last time and stores the new
// ones along the way. The loop does not stop at the first difference, since that would leave later
// servers unrecorded and report them again next time. changeIncrementsDict_ must exist, which
// reloadData ensures.
bool ServersUI::paneChanged(const statusContainer& pane) {
    if (!pane.serverList) return false;
    // Catches added or removed servers, whose counters alone would not show a shorter list.
    bool changed = int(pane.serverList->size()) != serversCount_;
    for (const QVariantMap& description : *pane.serverList) {
        const QString name = description.value(QStringLiteral("name")).toString();
        ServerChanges* seen = changeIncrementsDict_->changesForKelo(name);
        KeloObject* kelo = keloObjectForName(name);
        if (!kelo) {
            // A server the link does not know counts as changed, and its record goes back to the
            // initial counters, so when it returns it is compared with those and not with old
            // values.
            changed = true;
            *seen = ServerChanges();
            continue;
        }
        const ServerChanges& now = kelo->changes();
        if (now.address != seen->address || now.server != seen->server ||
            now.network != seen->network || now.name != seen->name)
            changed = true;
        *seen = now;
    }
    return changed;
}

// Rebuilds the cells when forced or when paneChanged finds a difference. A forced call skips that
// comparison, so `changed` stays false and createCellArray gets true; after a detected change it
// gets false. Cleaning up the collections and updating the outputs happen in both cases and also
// when nothing changed.
void ServersUI::reloadData(bool force) {
    if (!changeIncrementsDict_) changeIncrementsDict_ = std::make_unique<ChangeIncrementsDict>();
    bool changed = false;
    // The |= calls paneChanged for every pane, even after a first change, so each pane's counters
    // are recorded.
    if (!force)
        for (const auto& pane : monitorViews_) changed |= paneChanged(*pane);
    for (const auto& pane : monitorViews_) {
        if (!pane->serverList) continue;
        collections_->cleanupCollections(*pane->serverList);
        if ((force || changed) && pane->statusView) {
            serversCount_ = int(pane->serverList->size());
            if (serversCount_ > 0) emptyListNote_.clear();
            // A server that changed its address, network or name gets cells
            // anew; a changed list keeps the cells of the servers that stay.
            pane->statusView->createCellArray(!changed);
            pane->cells = pane->statusView->cellArray();
            pane->statusView->reloadData();
        }
    }
    if ((force || changed) && columns_) columns_->updateBreakoutSettings();
    updateKlOutputsUI();
}

// The owner gets a null item when there is no Status tab or it has no tab view.
void ServersUI::updateKlOutputsUI() {
    const std::shared_ptr<TbTabViewItem> tab = statusTab();
    TbTabView* tabs = tab ? tab->tabView() : nullptr;
    if (KeloRemoteOwner* owner = this->owner())
        owner->updateKlOutputsUI(tabs ? tabs->selectedTabViewItem() : nullptr);
}

// Applies a layout to the existing list without replacing the panes. The cells get their height
// before the arrays are made again and reloaded.
void ServersUI::updateMonitorSettings(const CurrentLayoutSettings& layout) {
    layout_ = layout;
    for (const auto& pane : monitorViews_) {
        KeloStatusView* view = pane->statusView;
        if (!view) continue;
        for (KeloRemoteCell* cell : view->cellArray()) {
            cell->setThumbHeight(layout_.thumbHeight);
            // Fills in the layout's aspect only where none is known yet; a cell that already took
            // one from its server keeps it.
            if (cell->thumbAspect() == 0) cell->setThumbAspect(layout_.aspect);
        }
        view->setNumColumns(layout_.numColumns);
        view->createCellArray();
        pane->cells = view->cellArray();
        view->reloadData();
    }
    // The control only follows the layout here. Without the blocker the selection would run the
    // click handler and send the height out as a new setting.
    const QSignalBlocker blocker(toMonitorImageHeight_);
    selectHeightSegment(toMonitorImageHeight_, monitorImageHeights(), layout_.thumbHeight);
}

// The regular refresh of the list and the columns. Widths and the shared layout flag are settled
// first, because the views' own performUpdate comes after them; collection letters and master
// marks are then set on the list's cells.
void ServersUI::performUpdate() {
    const int current = collections_->currentSelectedCollectionID();
    const int w = updateServersWidth();
    // A changed list width changes the minimum window size of every tab. The value 0 marks the
    // first pass, which only records the width.
    if (lastServersWidth_ != 0 && lastServersWidth_ != w) setWindowLimits(nullptr);
    lastServersWidth_ = w;
    checkNeedsLayout();
    // One step of the turning sync symbol: 30 degrees a pass, so twelve passes make a full turn,
    // and 330 is followed by 0.
    gSyncRotateDegrees = (gSyncRotateDegrees + 30) % 360;
    StatusTabServices* services = StatusTabServices::instance();
    for (const auto& pane : monitorViews_) {
        KeloStatusView* view = pane->statusView;
        if (!view) continue;
        view->performUpdate();
        // Taken again after the view's update, so the pane does not hold on to cells the view has
        // replaced.
        pane->cells = view->cellArray();
        for (KeloRemoteCell* cell : view->cellArray()) {
            auto* monitor = dynamic_cast<KeloMonitorCell*>(cell);
            KeloObject* kelo = cell->keloObject();
            if (!monitor || !kelo) continue;
            // Comes before the ID is read, so a server that has dropped out no longer counts with
            // the ID it last reported.
            collections_->updateLastKnownCollectionID(kelo);
            const int id = collections_->collectionIDForKelo(kelo);
            monitor->setCollectionID(id, current, services->syncStateForKelo(kelo),
                                     kelo->progressSecs(), kelo->progressMax());
            // An ID of -1 is no collection and cannot have a master. For the others, the server is
            // master if its name is the one stored for the collection.
            monitor->setIsMaster(id >= 0 && collections_->masterForCollection(id) == kelo->name());
        }
    }
    if (columns_)
        for (statusContainer* column : columns_->breakoutColumns())
            if (column->statusView) column->statusView->performUpdate();
    // Carries out the reveal that statusViewSelectionChanged asked for. The flag is cleared before
    // the call, so the request is served once.
    if (breakoutsNeedsReveal_ && columns_) {
        breakoutsNeedsReveal_ = false;
        columns_->showBreakouts(false, 0.0);
    }
}

// If one view of a group needs a layout, the whole group gets it in the same pass, so neighbouring
// views stay in step. The list panes and the columns are two separate groups.
void ServersUI::checkNeedsLayout() {
    auto spread = [](const std::vector<KeloStatusView*>& views) {
        // True for an empty group as well, which then ends here.
        if (std::none_of(views.begin(), views.end(),
                         [](const KeloStatusView* v) { return v->needsLayout(); }))
            return;
        for (KeloStatusView* view : views) view->setNeedsLayout(true);
    };
    std::vector<KeloStatusView*> panes;
    for (const auto& pane : monitorViews_)
        if (pane->statusView) panes.push_back(pane->statusView);
    spread(panes);
    std::vector<KeloStatusView*> columns;
    if (columns_)
        for (statusContainer* column : columns_->breakoutColumns())
            if (column->statusView) columns.push_back(column->statusView);
    spread(columns);
}

// Measures the cells, gives them a common text position, and widens or narrows the panel, with the
// window, to the widest cell. Returns that width plus the scroller's. Without a Status tab nothing
// is measured and the minimum of 281 is returned.
int ServersUI::updateServersWidth() {
    if (!statusTab()) return kMinServersWidth;
    double maxWidth = kMinServersWidth;
    int32_t textX = 0;
    bool above = false;
    // First pass: finds the largest width and text position over all panes. The second pass can
    // apply them only once all cells have been seen.
    for (const auto& pane : monitorViews_) {
        if (!pane->statusView) continue;
        for (KeloRemoteCell* cell : pane->statusView->cellArray()) {
            auto* monitor = dynamic_cast<KeloMonitorCell*>(cell);
            if (!monitor) continue;
            maxWidth = std::max(maxWidth, monitor->sizeForCurrentSettings(true).width());
            textX = std::max(textX, monitor->textX());
            above |= monitor->drawTextAboveImage();
        }
    }
    for (const auto& pane : monitorViews_) {
        if (!pane->statusView) continue;
        for (KeloRemoteCell* cell : pane->statusView->cellArray()) {
            if (auto* monitor = dynamic_cast<KeloMonitorCell*>(cell)) {
                // A common text position lines the names up in a column, and if one cell needs its
                // text above the image, they all draw it there.
                monitor->setTextX(textX);
                monitor->setDrawTextAboveImage(above);
            }
        }
    }
    const int width = int(maxWidth) + scrollerWidth();
    double delta = 0;
    for (const auto& pane : monitorViews_) {
        if (!pane->enclosingView) continue;
        // How far the visible width is from the widest cell. A widest cell of 320 in a viewport of
        // 300 gives 20, and one of 281 in a viewport of 320 gives -39, so the panel can shrink
        // too. The visible width counts as at least 281.
        const double visible = std::max(kMinServersWidth, pane->enclosingView->viewport()->width());
        if (visible != maxWidth) delta = maxWidth - visible;
    }
    QWidget* window = toWindow();
    QWidget* base = getBaseView();
    // Drops the fraction, so a difference of less than one point does not resize anything.
    const int grow = int(delta);
    // Resizes only when the panel already sits in this window; before show() has placed it, there
    // is nothing to move along.
    if (grow != 0 && window && base && base->window() == window) {
        base->resize(base->width() + grow, base->height());
        // Pages and their bar sit right of the panel: they move along.
        std::shared_ptr<TbTabViewItem> tab = statusTab();
        QWidget* pages = tab ? tab->tabView() : nullptr;
        for (QWidget* w : {pages, owner()->mainTabBar()}) {
            // A widget whose parent has a Qt layout is left alone, since that layout sets its
            // geometry.
            if (!w || (w->parentWidget() && w->parentWidget()->layout())) continue;
            // Moves right by `grow` and gives up the same width, so its right edge stays put; the
            // window then gains that width.
            w->setGeometry(w->x() + grow, w->y(), w->width() - grow, w->height());
        }
        window->resize(window->width() + grow, window->height());
    }
    return width;
}

// Sets the smallest window size for a tab, where a null item means the selected one, and stores
// the tab's label for the next start. The first call also restores the tab stored last time, with
// "Status" as the default.
void ServersUI::setWindowLimits(std::shared_ptr<TbTabViewItem> item) {
    std::shared_ptr<TbTabViewItem> tab = statusTab();
    TbTabView* tabView = tab ? tab->tabView() : nullptr;
    if (!windowLimitsSet_) {
        // Set before a tab is selected: tabViewDidSelectTabViewItem calls this method, and a
        // nested call must not start the restoring again.
        windowLimitsSet_ = true;
        if (tabView) {
            QString label =
                UserDefaults::standard().string(QString::fromLatin1(kMainWindowSelectedTabLabelKey));
            if (label.isEmpty()) label = QStringLiteral("Status");
            for (const auto& each : tabView->tabViewItems())
                if (each->label() == label) {
                    tabView->selectTabViewItem(each);
                    item = each;
                }
        }
        if (columns_) columns_->layoutStatusTabBaseView();
    }
    if (!item && tabView) item = tabView->selectedTabViewItem();
    // The list's width plus 12 points is part of every tab's minimum; each case adds what its page
    // needs.
    const int base = updateServersWidth() + 12;
    // No item, or an identifier that is no number, gives 0 and so the default case: the list's
    // width and a height of 200.
    const int identifier = item ? item->identifier().toInt() : 0;
    int minWidth = base;
    int minHeight = 200;
    switch (identifier) {
        case 1: {
            // Room for the open columns side by side, each with its own scroller. With a base of
            // 308, a scroller of 15 and two columns of 160, this makes 308 + 25 + 175 * 2 = 683.
            const int thumb = KeloRemoteCell::widthForThumbHeight(int(layout_.breakoutHeight),
                                                                  layout_.aspect);
            const int count = columns_ ? int(columns_->breakoutColumns().size()) : 0;
            minWidth = base + 25 + (thumb + scrollerWidth()) * count;
            break;
        }
        case 2:
            minWidth = base + 705;
            minHeight = 260;
            break;
        // Room for the map beside the whole editing pane; on a smaller
        // screen the window stays on it and the pane scrolls.
        case 3:
            minWidth = base + 970;
            minHeight = 714;
            break;
        case 4:
            // `item` cannot be null here, because a missing item has identifier 0.
            if (QWidget* page = item->view()) {
                minWidth = base + page->minimumSizeHint().width();
                minHeight = std::max(minHeight, page->minimumSizeHint().height());
            }
            break;
        case 5:
        case 6:
            minWidth = base + 580;
            minHeight = 500;
            break;
        case 7:
            minWidth = base + 720;
            minHeight = 500;
            break;
        default:
            break;
    }
    if (item)
        UserDefaults::standard().setObject(QString::fromLatin1(kMainWindowSelectedTabLabelKey),
                                           item->label());
    if (QWidget* window = toWindow()) applyWindowMinimum(window, minWidth, minHeight);
    // Lays the columns out when the operator arrives at the Status tab, not on each call while it
    // stays open. tabInView_ still holds the previous tab here, so it must be updated afterwards.
    if (identifier == 1 && tabInView_ != 1 && columns_) columns_->layoutStatusTabBaseView();
    tabInView_ = identifier;
}

// Sets the minimum and grows the window if it is too small, remembering the earlier size. Example:
// an 800x600 window that needs 1000x500 becomes 1000x600. If the next tab needs only 700x500 and
// the size is still 1000x600, the window goes back to 800x600. Had the operator resized it in
// between, the new size would be kept as the starting point.
void ServersUI::applyWindowMinimum(QWidget* window, int width, int height) {
    // A minimum beyond the screen would push the window off it for good.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size();
        width = std::min(width, room.width());
        height = std::min(height, room.height());
    }
    // Still at the size it was grown to: the operator has not resized it
    // since, so the growth can be taken back.
    const bool grown = sizeBeforeGrowth_.isValid() && window->size() == grownSize_;
    // While the window is grown, the earlier size stays the one to start from, so several large
    // tabs in a row do not lose it.
    const QSize wanted = grown ? sizeBeforeGrowth_ : window->size();
    const QSize size(std::max(wanted.width(), width), std::max(wanted.height(), height));
    // Comes before the resize: Qt does not let a window shrink below its minimum, so the old,
    // larger one has to go first.
    window->setMinimumSize(width, height);
    if (size == wanted) {
        // An invalid QSize says that no growth is outstanding, which the test of `grown` relies
        // on.
        sizeBeforeGrowth_ = grownSize_ = QSize();
    } else {
        sizeBeforeGrowth_ = wanted;
        grownSize_ = size;
    }
    if (size != window->size()) window->resize(size);
    // Grown from its top-left corner, it would reach past the screen's
    // right or bottom edge: it moves back onto the screen.
    if (screen && window->isWindow()) {
        const QRect room = screen->availableGeometry();
        // The frame includes the title bar and borders, which must fit on the screen as well.
        const QRect frame = window->frameGeometry();
        // Zero or negative, so the window only moves left or up. A frame ending at 2000 on a
        // screen ending at 1919 gives -81. The move then stops at the screen's left and top edges,
        // so the title bar stays reachable.
        const int dx = std::min(0, room.right() - frame.right());
        const int dy = std::min(0, room.bottom() - frame.bottom());
        if (dx != 0 || dy != 0)
            window->move(std::max(room.left(), window->x() + dx), std::max(room.top(), window->y() + dy));
    }
}

// Stores one setting in the owner's layout and applies it. layoutDict is a copy, so the caller's
// map does not change; the owner gets the new one.
void ServersUI::changeMonitorSetting(const QString& value, const QString& key,
                                     QVariantMap layoutDict) {
    // value() returns a copy of the inner map, so after the change it has to be inserted again.
    QVariantMap settings = layoutDict.value(kLayoutSettingsKey).toMap();
    settings.insert(key, value);
    layoutDict.insert(kLayoutSettingsKey, settings);
    KeloRemoteOwner* owner = this->owner();
    // Must come before the columns are told, since they read the layout back from the owner.
    owner->setLayoutDict(layoutDict);
    // The columns read the layout back from the owner and apply it.
    if (columns_) {
        columns_->changeMonitorSetting(value, key);
        return;
    }
    // Without columns the panel applies the setting itself. A UI update redraws with the layout in
    // hand, whereas a new height is applied after the layout has been loaded again, so that the
    // new value is used. Other keys only refresh layout_.
    if (key == QLatin1String(kUpdateUiKey)) updateMonitorSettings(layout_);
    layout_ = owner->loadLayoutSettings();
    if (key == QLatin1String(kHeightKey)) updateMonitorSettings(layout_);
}

void ServersUI::updateMixNames() {
    if (columns_) columns_->updateMixNames();
}

// Brings the page up to date when the operator changes tabs. For the Status tab the columns
// refresh themselves and their mix names first. The window limits come last, so they are worked
// out with the columns in their new state.
void ServersUI::tabViewDidSelectTabViewItem(TbTabView* tabView, const TbItem& item) {
    (void)tabView;
    if (!item) return;
    if (item->label().contains(QLatin1String("Status")) && columns_) {
        // Goes straight to the columns and not through this class's changeMonitorSetting, so no
        // value is written to the owner's layout dictionary here.
        columns_->changeMonitorSetting(QStringLiteral("all"), QStringLiteral("update_ui"));
        columns_->updateMixNames();
    }
    updateKlOutputsUI();
    setWindowLimits(item);
}

// Keeps one selection over the list and the columns. A click in the list clears the columns'
// selection, and a click in a column is carried over to the same server's cell in the list. The
// owner learns the result, and if the columns show only the selected server they are rebuilt for a
// new one.
void ServersUI::statusViewSelectionChanged(KeloStatusView* view) {
    const bool selectedOnly = columns_ && columns_->selectedServerOnly();
    const std::vector<statusContainer*> none;
    const std::vector<statusContainer*>& columns = columns_ ? columns_->breakoutColumns() : none;
    const bool inColumn = std::any_of(columns.begin(), columns.end(),
                                      [view](statusContainer* c) { return c->statusView == view; });
    // In this mode the columns already belong to the selected server, so a click in them selects
    // nothing. The owner is not told, and the list keeps its selection.
    if (selectedOnly && inColumn) {
        for (statusContainer* column : columns) {
            if (!column->statusView) continue;
            column->statusView->setSelectedItem(-1);
            column->statusView->setPixMapSessionItem(-1);
        }
        return;
    }
    // Read before the owner is told of the new selection; the comparison at the end needs the old
    // name.
    const QString before = selectedServerName();
    for (const auto& pane : monitorViews_)
        if (pane->statusView && pane->statusView != view) pane->statusView->setSelectedItem(-1);
    updatePixMapSessionKelo();
    for (statusContainer* column : columns)
        if (column->statusView && column->statusView != view)
            column->statusView->setSelectedItem(-1);

    KeloRemoteOwner* owner = this->owner();
    if (view->selectedItem() < 0) {
        owner->selectKeloObject(nullptr, nullptr, 0);
    } else {
        KeloRemoteCell* cell = view->cellAtIndex(view->selectedItem());
        KeloObject* kelo = cell ? cell->keloObject() : nullptr;
        // The selection belongs to the list: the column's own mark is removed and the list cell
        // with the same server gets it.
        if (inColumn) {
            view->setSelectedItem(-1);
            for (const auto& pane : monitorViews_) {
                if (!pane->statusView) continue;
                const auto& cells = pane->statusView->cellArray();
                for (size_t i = 0; i < cells.size(); ++i) {
                    if (!kelo || cells[i]->keloObject() != kelo) continue;
                    pane->statusView->setSelectedItem(int(i));
                    if (pane->enclosingView) {
                        const QRect f = cells[i]->frame().toAlignedRect();
                        // The centre of the cell with half its size as margin, which brings the
                        // whole cell into view and not just its middle.
                        pane->enclosingView->ensureVisible(f.center().x(), f.center().y(),
                                                           f.width() / 2, f.height() / 2);
                    }
                }
            }
        }
        // Cell and clicked part are those of the view that was clicked, even when the mark has
        // moved to the list.
        owner->selectKeloObject(kelo, cell, view->clickedPart());
    }
    // Selecting the same server again leaves the columns alone. selectedOnly can be true only if
    // columns_ exists, so it is not tested again.
    if (selectedOnly && selectedServerName() != before) {
        columns_->reloadBreakouts(owner->layoutDict());
        // The reveal waits for the next performUpdate and does not run inside this click.
        breakoutsNeedsReveal_ = true;
    }
    updateKlOutputsUI();
}

QMenu* ServersUI::menuForEvent(QContextMenuEvent* event, KeloStatusView* view) {
    return collections_->menuForEvent(event, view);
}

void ServersUI::actionForMenuItem(QAction* item, KeloStatusView* view) {
    collections_->actionForMenuItem(item, view);
}

void ServersUI::commitSelectedServerOnlyOrdering() {
    if (columns_) columns_->commitSelectedServerOnlyOrdering();
}

// Makes the cell for one entry of the list or of a column. In a column the first number of at
// least 1 decides, in the order layer, mix, DMX master; an entry without any becomes a plain
// breakout cell. For example, an entry with just mix 2 gives a layer cell named "Mix 2". The
// caller owns the cell.
std::unique_ptr<KeloRemoteCell> ServersUI::createCellForDescription(
    const QVariantMap& description, bool breakout, KeloStatusView* view) {
    const int layer = intValue(description, "layer");
    const int mix = intValue(description, "mix");
    const int dmxMaster = intValue(description, "DMX_Master");
    std::unique_ptr<KeloRemoteCell> cell;
    if (!breakout) {
        cell = std::make_unique<KeloMonitorCell>();
        cell->setThumbHeight(layout_.thumbHeight);
    } else {
        if (layer >= 1) {
            auto layerCell = std::make_unique<KeloLayerBreakoutCell>();
            layerCell->setLayerNumber(layer);
            cell = std::move(layerCell);
        } else if (mix >= 1) {
            auto mixCell = std::make_unique<KeloLayerBreakoutCell>();
            mixCell->setMixNumber(mix);
            mixCell->setSubName(QStringLiteral("Mix %1").arg(mix));
            cell = std::move(mixCell);
        } else if (dmxMaster >= 1) {
            auto masterCell = std::make_unique<KeloLayerBreakoutCell>();
            masterCell->setDMX_MasterNumber(dmxMaster);
            cell = std::move(masterCell);
        } else {
            cell = std::make_unique<KeloBreakoutCell>();
        }
        // A height fitted by the view goes before the layout's, whose fraction is cut off: 180.7
        // becomes 180. Without a view the layout's height is used.
        const int fitted = view ? view->fittedThumbHeight() : 0;
        cell->setThumbHeight(fitted > 0 ? fitted : int(std::trunc(layout_.breakoutHeight)));
    }
    KeloObject* kelo = keloObjectForName(description.value(QStringLiteral("name")).toString());
    const QString subName = description.value(QStringLiteral("subName")).toString();
    // The stored name is set first and the server second, because taking the server can replace
    // the name. Comparing the two afterwards shows whether the mix was renamed since the columns
    // were saved.
    if (description.contains(QStringLiteral("subName"))) {
        cell->setSubName(subName);
        cell->setKeloObject(kelo);
        // The cell took the server's current mix name: the stored columns follow.
        if (cell->subName() != subName && view && view->dataSource()) {
            bool wrote = false;
            for (QVariantMap& each : *view->dataSource()) {
                // The test for the key matters: intValue gives 0 for a missing one, so a cell that
                // is no mix would otherwise match the entries without a mix number.
                if (!each.contains(QStringLiteral("mix")) || intValue(each, "mix") != mix)
                    continue;
                each.insert(QStringLiteral("subName"), cell->subName());
                wrote = true;
            }
            // Saved once after the loop, and only if an entry was rewritten.
            if (wrote) owner()->forceBreakoutSave();
        }
    } else {
        cell->setKeloObject(kelo);
    }
    cell->setThumbAspect(cell->isAspect_16x9() ? 16.0f / 9.0f : 4.0f / 3.0f);
    // The width follows from thumb height and aspect, so both must be set by now.
    cell->setCellWidth(KeloRemoteCell::widthForThumbHeight(cell->thumbHeight(), cell->thumbAspect()));
    if (view) clearLayerOwners(view);
    return cell;
}

// Selects by pointer, not by name, through changeSelection, in whichever pane shows the server.
void ServersUI::selectKeloObject(const KeloObject* kelo) {
    for (const auto& pane : monitorViews_) {
        if (!pane->statusView) continue;
        const auto& cells = pane->statusView->cellArray();
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i]->keloObject() == kelo) pane->statusView->changeSelection(int(i), 0);
    }
}

// Moves the session mark to the cell of the server named by the services. The old mark is removed
// first, so an ended session, or one whose server is not in the list, leaves none behind.
void ServersUI::updatePixMapSessionKelo() {
    const QString session = StatusTabServices::instance()->sessionKelo();
    for (const auto& pane : monitorViews_) {
        if (!pane->statusView) continue;
        pane->statusView->setPixMapSessionItem(-1);
        if (session.isEmpty()) continue;
        const auto& cells = pane->statusView->cellArray();
        for (size_t i = 0; i < cells.size(); ++i)
            if (cells[i]->keloObject() && cells[i]->keloObject()->name() == session)
                pane->statusView->setPixMapSessionItem(int(i));
    }
    // Nothing is saved when there is no session.
    if (!session.isEmpty()) owner()->saveKeloes();
}

QString ServersUI::selectedServerName() {
    return owner()->nameOfSelectedKeloInMainWindow();
}

void ServersUI::setRenamed(bool renamed) {
    for (const auto& pane : monitorViews_)
        if (pane->statusView)
            for (KeloRemoteCell* cell : pane->statusView->cellArray()) cell->setRenamed(renamed);
    if (columns_)
        for (statusContainer* column : columns_->breakoutColumns())
            if (column->statusView)
                for (KeloRemoteCell* cell : column->statusView->cellArray()) cell->setRenamed(true);
}

// Takes the server out of the views before the collections forget it, so no cell is left showing
// it. The reload at the end is forced, because the cells have to be made again whether or not the
// counters moved.
void ServersUI::removeKelo(const KeloObject* kelo) {
    for (const auto& pane : monitorViews_)
        if (pane->statusView) pane->statusView->removeKeloObject(kelo);
    if (columns_)
        for (statusContainer* column : columns_->breakoutColumns())
            if (column->statusView) column->statusView->removeKeloObject(kelo);
    collections_->removeKelo(kelo);
    reloadData(true);
}

// The height travels as text under the key "height"; the columns store and apply it. With no
// segment selected (-1) or no columns the click does nothing.
void ServersUI::toMonitorImageHeightClicked() {
    const int segment = toMonitorImageHeight_ ? toMonitorImageHeight_->selectedSegment() : -1;
    if (segment < 0 || segment >= int(monitorImageHeights().size()) || !columns_) return;
    columns_->changeMonitorSetting(QString::number(monitorImageHeights()[size_t(segment)]),
                                   QStringLiteral("height"));
}

// Like the handler for the list, but with the columns' own heights and the key "breakoutheight".
void ServersUI::toStatusTabImageHeightClicked() {
    const int segment =
        toStatusTabImageHeight_ ? toStatusTabImageHeight_->selectedSegment() : -1;
    if (segment < 0 || segment >= int(statusTabImageHeights().size()) || !columns_) return;
    columns_->changeMonitorSetting(QString::number(statusTabImageHeights()[size_t(segment)]),
                                   QStringLiteral("breakoutheight"));
}

// For showing a height that is already in force. With signals on, the selection would return to
// the columns as a click.
void ServersUI::selectStatusTabImageHeight(int height) {
    const QSignalBlocker blocker(toStatusTabImageHeight_);
    selectHeightSegment(toStatusTabImageHeight_, statusTabImageHeights(), height);
}

void ServersUI::toEditServersClicked() {
    owner()->showServerList(true);
}

// Falls back to the shared table of ports when none was given to the constructor.
const KeloNetworkInterface* ServersUI::ports() const {
    return ports_ ? ports_ : KeloNetworkInterface::networkInterface();
}

// Names the port through which a server is reached. A null string means that there is nothing to
// name: no server, no address yet, this computer's own address, or no port that matches.
QString ServersUI::externalInterfaceForKelo(const KeloObject* kelo) const {
    const KeloNetworkInterface* ports = this->ports();
    if (!kelo || kelo->address() == 0 || ports->isLocalAddress(kelo->address())) return QString();
    // A server at a loopback address other than this computer's own runs
    // beside the program (simulated servers do) and is reached through the
    // loopback, the "Local" port, which the table of ports leaves out.
    if ((kelo->address() >> 24) == 127) return QStringLiteral("Local");
    if (ports->portCount() == 0) return QString();
    const QString ifName = kelo->ethIfName();
    // The interface recorded for the server is a system name, so it is compared with bsdName; the
    // result is the port's display name.
    for (int i = 0; i < ports->portCount(); ++i) {
        const auto port = ports->portDescriptionForInterfaceNumber(i);
        if (port && QString::fromLatin1(port->bsdName) == ifName) return ports->getPortName(i);
    }
    return QString();
}

// Explains why a detected server cannot be talked to, as a short label or a full text; a null
// string means no problem was found. It compares the port on which the server is heard (rx) with
// the port whose subnet fits the server's address (best), then checks the same from the server's
// side with its own mask.
QString ServersUI::troubleShootStringForKelo(const KeloObject* kelo, bool shortString) const {
    const KeloNetworkInterface* ports = this->ports();
    if (!kelo) return QString();
    const uint32_t a = kelo->address();
    if (a == 0 || ports->isLocalAddress(a) || ports->portCount() == 0) return QString();

    const QString ifName = kelo->ethIfName();
    std::optional<Port> rx;
    std::optional<Port> best;
    int rxIndex = -1;
    int bestIndex = -1;
    for (int i = 0; i < ports->portCount(); ++i) {
        const auto port = ports->portDescriptionForInterfaceNumber(i);
        if (!port) continue;
        const Port p{ports->getPortName(i), port->address, port->mask};
        if (!ifName.isEmpty() && QString::fromLatin1(port->bsdName) == ifName) {
            rx = p;
            rxIndex = i;
        }
        if (((port->address ^ a) & port->mask) == 0 && (!best || port->mask > best->mask)) {
            best = p;
            bestIndex = i;
        }
    }
    // Without the port the server is heard on there is nothing to compare, so no verdict is given.
    if (!rx) return QString();

    // Names go into the texts through one arg() call with several strings. Qt fills the markers in
    // a single pass there, so a "%1" inside a server's name is not taken for a marker.
    const QString name = StatusTabServices::instance()->screenNameForKeloObject(kelo);
    const QString address = kelo->addressString();
    QString text;
    // A point in time, with 0 for none. The warning needs more than 4 s, so a brief overlap is not
    // reported. The short form ends with it, while the long form goes on and adds a subnet problem
    // if there is one.
    const double since = kelo->multipleInterfaces();
    if (since != 0 && KeloObject::now() - since > 4.0) {
        if (shortString) return QStringLiteral("multiple interfaces!");
        text += QStringLiteral(
            "\nReceiving Management/CITP traffic from more than 1 interface!  This can cause "
            "erratic behavior.  Check network cables.\n\n");
    }
    // With no fitting port bestIndex is still -1, which differs from any rxIndex, so this branch
    // covers both a wrong port and no port at all.
    if (bestIndex != rxIndex) {
        if (shortString)
            text += QStringLiteral("wrong subnet %1").arg(rx->name);
        else if (best)
            text += QStringLiteral(
                        "Detected '%1' (%2) on '%3', but cannot reply because of subnet "
                        "mismatch.\nAre your cables swapped?  Your '%4' subnet, however, DOES "
                        "match (%5)")
                        .arg(name, address, rx->name, best->name, ipText(best->address));
        else
            text += QStringLiteral(
                        "Detected '%1' (%2) on %3 (%4), but cannot reply because of subnet "
                        "mismatch.")
                        .arg(name, address, rx->name, ipText(rx->address));
    } else {
        const uint32_t m = kelo->otherSideSubnetMask();
        if (((a ^ rx->address) & m) != 0) {
            if (shortString) {
                text += QStringLiteral("wrong *KELO* subnet");
            } else {
                text += QStringLiteral(
                            "Detected '%1' (%2) on %3 (%4),\nbut Kelo filters out replies.\n\n")
                            .arg(name, address, rx->name, ipText(rx->address));
                text += QStringLiteral(
                            "Check ***KELO MACHINE's System Preferences***\nKELO MACHINE subnet "
                            "'%1' must match\nthis machine's IP address '%2'.\n")
                            .arg(KeloNetworkInterface::subnetStringForIP(a, m),
                                 KeloNetworkInterface::subnetStringForIP(rx->address, m));
            }
        }
    }
    return text.isEmpty() ? QString() : text;
}

// Reads the first two numbers: "v5.2.1" gives {5, 2}. A text without a dot gives {0, 0}, and a
// part that is not purely a number counts as 0, so "5.2b1" gives {5, 0}.
std::pair<int, int> ServersUI::majorMinorOfVersion(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 2) return {0, 0};
    QString major = parts[0];
    if (major.startsWith(QLatin1Char('v'))) major.remove(0, 1);
    return {major.toInt(), parts[1].toInt()};
}

// Unpacks the version number: 8 bits major, 4 bits minor, 4 bits patch and 16 bits revision.
// 0x05210007 reads "Daemon v5.2.1 r7", and with a patch of 0 the third number is left out. A
// version of 0 means unknown and gives a null string.
QString ServersUI::daemonVersionForKelo(const KeloObject* kelo, bool onlyIfMismatch) {
    // Worked out once, at the first call, so the application's version must be set before then.
    static const std::pair<int, int> application =
        majorMinorOfVersion(QCoreApplication::applicationVersion());
    if (!kelo) return QString();
    // Unsigned, so that shifting a major number of 128 or more does not bring in the sign.
    const uint32_t v = uint32_t(kelo->daemonVersion());
    if (v == 0) return QString();
    const int major = int(v >> 24);
    const int minor = int((v >> 20) & 15);
    const int patch = int((v >> 16) & 15);
    const int revision = int(v & 0xFFFF);
    // Patch and revision may differ without counting as a mismatch.
    if (onlyIfMismatch && std::make_pair(major, minor) == application) return QString();
    if (patch == 0) return QString::asprintf("Daemon v%d.%d r%d", major, minor, revision);
    return QString::asprintf("Daemon v%d.%d.%d r%d", major, minor, patch, revision);
}
