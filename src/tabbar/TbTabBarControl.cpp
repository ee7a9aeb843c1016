/*
 * Runs a bar of tabs: it holds one cell per tab view item, has the controller compute the cells'
 * frames, then puts the frames in place at once or eases them there on a timer. Most setters and
 * item changes end in update(), which needs a tab view and as many cells as the view has items,
 * and does nothing otherwise. Sizes, margins and drawing are asked of the style first, with
 * defaults here when it gives no answer. Tracking areas hold cell indexes and raw pointers, so
 * they are rebuilt after the cell list or the frames change.
 */
#include "tabbar/TbTabBarControl.h"

#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "tabbar/TbMetalTabStyle.h"
#include "tabbar/TbNotifications.h"
#include "tabbar/TbOverflowPopUpButton.h"
#include "tabbar/TbProgressIndicator.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarControlDelegate.h"
#include "tabbar/TbTabBarController.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QMap>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QSizeGrip>
#include <QToolTip>

#include <unordered_set>

namespace {

constexpr int kAnimationMilliseconds = 500;
// Integer division gives 33 ms, so a 500 ms animation gets about 15 ticks.
constexpr int kTickMilliseconds = 1000 / 30;

// Built on first use, so registering from another file's static initializer works too. The metal
// style is put in only once: after it is unregistered it stays out until
// registerDefaultTabStyleClasses() or another registration puts it back.
QMap<QString, TbTabStyleFactory>& styleRegistry() {
    static QMap<QString, TbTabStyleFactory> registry;
    static const bool once = [] {
        registry.insert(TbMetalTabStyle::className(), [] { return std::make_unique<TbMetalTabStyle>(); });
        return true;
    }();
    (void)once;
    return registry;
}

}  // namespace

TbTabBarControl::TbTabBarControl(QWidget* parent)
    : QWidget(parent), controller_(std::make_unique<TbTabBarController>(this)) {
    initAddedProperties();
    setAcceptDrops(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    draggedTypes_ = {kTbTabBarControlItemPBType};
}

// Cells are shared and may outlive the bar, for example in a drag, so the timers are stopped and
// the cells' links back to the bar are cut before the list is cleared.
TbTabBarControl::~TbTabBarControl() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    delete animationTimer_;
    delete showHideAnimationTimer_;
    stopSpring();
    // Every cell goes: each item is let go once, without asking whether
    // another cell still shows it (a scan per cell, for thousands of tabs).
    std::unordered_set<const TbTabViewItem*> unbound;
    for (const auto& cell : cells_) {
        if (const auto item = cell->representedObject();
            item && unbound.insert(item.get()).second) {
            if (QObject* identifier = item->identifierObject())
                disconnect(identifier, nullptr, this, nullptr);
        }
        // Uses existingIndicator() because indicator() would make a widget merely to drop it.
        if (cell->existingIndicator()) cell->existingIndicator()->detach();
        // A cell that has already been handed to another bar points there, and that link must
        // stay.
        if (cell->controlView() == this) cell->setControlView(nullptr);
    }
    cells_.clear();
}

void TbTabBarControl::initAddedProperties() {
    // The style must come first: the rect functions below call it without a null check. They do
    // check the two buttons, which are still null when their own rects are first asked for.
    style_ = std::make_unique<TbMetalTabStyle>();
    overflowPopUpButton_ = new TbOverflowPopUpButton(overflowButtonRect().toRect(), true, this);
    overflowPopUpButton_->setAccessibleDescription(tr("More tabs"));
    overflowPopUpButton_->hide();
    _positionOverflowMenu();
    addTabButton_ = new TbRolloverButton(this);
    addTabButton_->setGeometry(addTabButtonRect().toRect());
    addTabButton_->setUsualImage(style_->addTabButtonImage());
    addTabButton_->setAlternateImage(style_->addTabButtonPressedImage());
    addTabButton_->setRolloverImage(style_->addTabButtonRolloverImage());
    addTabButton_->setAccessibleDescription(tr("Add Tab"));
    addTabButton_->setVisible(showAddTabButton_);
}

// Style registry.

void TbTabBarControl::registerTabStyleClass(const QString& name, TbTabStyleFactory factory) {
    styleRegistry().insert(name, std::move(factory));
}

void TbTabBarControl::unregisterTabStyleClass(const QString& name) {
    styleRegistry().remove(name);
}

// QMap keeps its keys sorted, so the names come in ascending order, not in order of registration.
QStringList TbTabBarControl::registeredTabStyleClasses() {
    return styleRegistry().keys();
}

// An unknown name gives an empty factory, which callers must test before calling.
TbTabStyleFactory TbTabBarControl::registeredClassForStyleName(const QString& name) {
    return styleRegistry().value(name);
}

void TbTabBarControl::registerDefaultTabStyleClasses() {
    registerTabStyleClass(TbMetalTabStyle::className(), [] { return std::make_unique<TbMetalTabStyle>(); });
}

// Takes ownership. A null style is ignored, which keeps style_ non-null for the metrics and
// drawing code that uses it unchecked.
void TbTabBarControl::setTabStyle(std::unique_ptr<TbTabStyle> style) {
    if (!style || style.get() == style_.get()) return;
    style_ = std::move(style);
    if (addTabButton_) {
        // A style without its own button image returns a null one, and the button then keeps the
        // image of the style before it.
        if (QImage image = style_->addTabButtonImage(); !image.isNull()) addTabButton_->setUsualImage(image);
        if (QImage image = style_->addTabButtonPressedImage(); !image.isNull())
            addTabButton_->setAlternateImage(image);
        if (QImage image = style_->addTabButtonRolloverImage(); !image.isNull())
            addTabButton_->setRolloverImage(image);
    }
    update();
}

// An unregistered name leaves the current style in place.
void TbTabBarControl::setStyleNamed(const QString& name) {
    if (const TbTabStyleFactory factory = registeredClassForStyleName(name)) setTabStyle(factory());
}

// Settings.

void TbTabBarControl::setOrientation(int orientation) {
    const bool changed = orientation != orientation_;
    orientation_ = orientation;
    // Applied on each call, even when the orientation stays the same: a width of 9 or less becomes
    // 120, while 10 is kept.
    if (tabBarWidth_ <= 9) tabBarWidth_ = 120;
    if (changed) {
        _positionOverflowMenu();
        update(false);
    }
}

void TbTabBarControl::setCanCloseOnlyTab(bool flag) {
    canCloseOnlyTab_ = flag;
    // The flag matters only to a bar with exactly one tab, so other bars skip the layout.
    if (cells_.size() == 1) update();
}

void TbTabBarControl::setDisableTabClose(bool flag) {
    disableTabClose_ = flag;
    update();
}

void TbTabBarControl::setHideForSingleTab(bool flag) {
    hideForSingleTab_ = flag;
    update();
}

void TbTabBarControl::setShowAddTabButton(bool flag) {
    // Must be set before the rect is asked for, since the default addTabButtonRect() is empty
    // while the flag is off. When hiding, the button therefore keeps its old geometry unless the
    // style supplies a rect.
    showAddTabButton_ = flag;
    if (const QRectF r = addTabButtonRect(); r != QRectF()) addTabButton_->setGeometry(r.toRect());
    addTabButton_->setVisible(flag);
    // The qualified call only repaints the button; the plain update() below lays out the bar.
    addTabButton_->QWidget::update();
    update();
}

void TbTabBarControl::setSizeCellsToFit(bool flag) {
    sizeCellsToFit_ = flag;
    update();
}

void TbTabBarControl::setUseOverflowMenu(bool flag) {
    useOverflowMenu_ = flag;
    update();
}

void TbTabBarControl::setCellMinWidth(qint64 value) {
    cellMinWidth_ = value;
    update();
}

void TbTabBarControl::setCellMaxWidth(qint64 value) {
    cellMaxWidth_ = value;
    update();
}

void TbTabBarControl::setCellOptimumWidth(qint64 value) {
    cellOptimumWidth_ = value;
    update();
}

void TbTabBarControl::setDelegate(TbTabBarControlDelegate* delegate) {
    delegate_ = delegate;
    // Starts again from the bar's own type so that the former delegate's types don't linger. The
    // new delegate is asked once, here, with the tab view set at this moment.
    draggedTypes_ = {kTbTabBarControlItemPBType};
    if (delegate_) draggedTypes_ += delegate_->allowedDraggedTypesForTabView(tabView_);
}

// Cells.

void TbTabBarControl::insertCell(const std::shared_ptr<TbTabBarCell>& cell, qsizetype index) {
    // An index out of range is moved to the nearest end: with 3 cells, -2 inserts at 0 and 10
    // appends.
    index = std::clamp<qsizetype>(index, 0, qsizetype(cells_.size()));
    cells_.insert(cells_.begin() + index, cell);
    // Inserting shifts the indexes of the cells behind, and the tracking areas store those
    // indexes. No layout is done here; the caller has to ask for it.
    updateTrackingAreas();
    emit cellsChanged();
}

void TbTabBarControl::addCell(const std::shared_ptr<TbTabBarCell>& cell) {
    insertCell(cell, qsizetype(cells_.size()));
}

// An index out of range is ignored, not clamped as in insertCell(). The cell itself lives on if
// someone else still holds it.
void TbTabBarControl::removeCellAtIndex(qsizetype index) {
    if (index < 0 || index >= qsizetype(cells_.size())) return;
    cells_.erase(cells_.begin() + index);
    updateTrackingAreas();
    emit cellsChanged();
}

void TbTabBarControl::replaceCellAtIndex(qsizetype index, const std::shared_ptr<TbTabBarCell>& cell) {
    if (index < 0 || index >= qsizetype(cells_.size())) return;
    cells_[size_t(index)] = cell;
    updateTrackingAreas();
    emit cellsChanged();
}

// Compares addresses, not items, and returns -1 when the cell isn't in this bar.
qsizetype TbTabBarControl::indexOfCell(const TbTabBarCell* cell) const {
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].get() == cell) return qsizetype(i);
    return -1;
}

// Makes a cell but doesn't add it to the bar. Its starting frame lies right behind the last cell,
// so an animated layout grows the new tab from that place.
std::shared_ptr<TbTabBarCell> TbTabBarControl::cellForItem(
    const std::shared_ptr<TbTabViewItem>& item, const QRectF& generic) {
    auto cell = std::make_shared<TbTabBarCell>();
    cell->setControlView(this);
    QRectF frame = generic;
    const TbTabBarCell* last = cells_.empty() ? nullptr : cells_.back().get();
    if (orientation_ == 0) {
        frame.moveLeft(last ? last->frame().right() : 0);
        // A horizontal cell starts 30 wide: behind a last cell that ends at 200, it covers 200 to
        // 230 until it is laid out.
        frame.setWidth(30);
    } else {
        frame.moveTop(last ? last->frame().bottom() : 0);
        // A vertical cell starts with no height and opens downwards, as wide as the cell before
        // it.
        frame.setHeight(0);
        frame.setWidth(last ? last->frame().width() : 0);
    }
    cell->setFrame(frame);
    cell->setRepresentedObject(item);
    bindPropertiesForCell(cell, item);
    return cell;
}

void TbTabBarControl::addTabViewItem(const std::shared_ptr<TbTabViewItem>& item, qsizetype index) {
    insertCell(cellForItem(item, genericCellRect()), index);
    // While items are added one by one the counts differ, so the layout waits for the last: with 3
    // items in the view, only the third call lays out.
    if (tabView_ && qsizetype(cells_.size()) == tabView_->numberOfTabViewItems()) update();
}

void TbTabBarControl::addTabViewItem(const std::shared_ptr<TbTabViewItem>& item) {
    addTabViewItem(item, qsizetype(cells_.size()));
}

void TbTabBarControl::awakeFromNib() {
    if (!tabView_) return;
    // Taken once before the loop, so the check is against the items the bar had at the start.
    // Existing cells are kept, and missing items are appended in the tab view's order.
    const auto represented = representedTabViewItems();
    for (const auto& item : tabView_->tabViewItems())
        if (std::find(represented.begin(), represented.end(), item) == represented.end())
            addTabViewItem(item);
}

std::vector<std::shared_ptr<TbTabViewItem>> TbTabBarControl::representedTabViewItems() const {
    std::vector<std::shared_ptr<TbTabViewItem>> items;
    // Cells without an item are skipped, so positions in the result may not match cell indexes.
    for (const auto& cell : cells_)
        if (cell->representedObject()) items.push_back(cell->representedObject());
    return items;
}

// Returns null when no cell is hit, and leaves cellFrame untouched then.
std::shared_ptr<TbTabBarCell> TbTabBarControl::cellForPoint(const QPointF& point, QRectF* cellFrame) const {
    if (orientation_ == 0) {
        const QRectF generic = genericCellRect();
        // The strip includes its left and top edges but not its right and bottom ones. Points in
        // the margins are turned away before a cell is tried.
        if (point.x() < generic.left() || point.x() >= generic.right() || point.y() < generic.top() ||
            point.y() >= generic.bottom())
            return nullptr;
    }
    for (const auto& cell : cells_) {
        // QRectF::contains() counts the edges as inside, so on an edge shared by two cells the
        // earlier cell wins.
        if (cell->frame().contains(point)) {
            if (cellFrame) *cellFrame = cell->frame();
            return cell;
        }
    }
    return nullptr;
}

std::shared_ptr<TbTabBarCell> TbTabBarControl::lastVisibleTab() const {
    // Takes the cells in the overflow menu to be the tail of the list, so the cell before the
    // first of them is the last one shown. Null when the bar is empty or its first cell is in the
    // menu.
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i]->isInOverflowMenu()) return i == 0 ? nullptr : cells_[i - 1];
    return cells_.empty() ? nullptr : cells_.back();
}

qsizetype TbTabBarControl::numberOfVisibleTabs() const {
    qsizetype count = 0;
    for (const auto& cell : cells_) {
        if (cell->isInOverflowMenu()) break;
        // A drag's gap takes room in the bar but is no tab, so it isn't counted.
        if (!cell->isPlaceholder()) ++count;
    }
    return count;
}

void TbTabBarControl::updateCell(TbTabBarCell* cell) {
    // The qualified call repaints without a layout. The rect is rounded outwards, so a frame from
    // 10.5 to 40.2 repaints 10 to 41 and no partly covered pixel stays stale.
    QWidget::update(cell->frame().toAlignedRect());
}

bool TbTabBarControl::isWindowActive() const {
    return window()->isActiveWindow();
}

// Metrics.

double TbTabBarControl::heightOfTabCells() const {
    return style_->heightOfTabCellsForTabBarControl(*this).value_or(22);
}
double TbTabBarControl::leftMargin() const {
    return style_->leftMarginForTabBarControl(*this).value_or(6);
}
double TbTabBarControl::rightMargin() const {
    return style_->rightMarginForTabBarControl(*this).value_or(6);
}
double TbTabBarControl::topMargin() const {
    return style_->topMarginForTabBarControl(*this).value_or(3);
}
double TbTabBarControl::bottomMargin() const {
    return style_->bottomMarginForTabBarControl(*this).value_or(3);
}

QSizeF TbTabBarControl::addTabButtonSize() const {
    if (auto size = style_->addTabButtonSizeForTabBarControl(*this)) return *size;
    return orientation_ == 0 ? QSizeF(12, height()) : QSizeF(width(), 18);
}

QRectF TbTabBarControl::addTabButtonRect() const {
    if (auto rect = style_->addTabButtonRectForTabBarControl(*this)) return *rect;
    // Tests the pointer too, because initAddedProperties() reaches this before the button exists.
    if (!addTabButton_ || !showAddTabButton_) return {};
    // Follows the last shown cell's present frame, so callers must place the cells first. A cell
    // that ends at 200 puts the button at 204 in a horizontal bar.
    const auto last = lastVisibleTab();
    if (orientation_ == 0)
        return {last ? last->frame().right() + 4 : 4, 0, addTabButtonSize().width(),
                addTabButtonSize().height()};
    return {0, last ? last->frame().bottom() : 0, addTabButtonSize().width(), addTabButtonSize().height()};
}

QSizeF TbTabBarControl::overflowButtonSize() const {
    if (auto size = style_->overflowButtonSizeForTabBarControl(*this)) return *size;
    return orientation_ == 0 ? QSizeF(14, height()) : QSizeF(width(), 18);
}

QRectF TbTabBarControl::overflowButtonRect() const {
    if (auto rect = style_->overflowButtonRectForTabBarControl(*this)) return *rect;
    // Empty while the button is hidden, so it has to be shown before it can be positioned by the
    // default.
    if (!overflowPopUpButton_ || overflowPopUpButton_->isHidden()) return {};
    const QSizeF size = overflowButtonSize();
    // In a bar 400 wide with a right margin of 6 and a button of 14, x is 400 - 6 - 14 - 4 = 376,
    // which leaves 4 free before the margin.
    if (orientation_ == 0) return {width() - rightMargin() - size.width() - 4, 0, size.width(), size.height()};
    return {0, height() - bottomMargin() - size.height(), size.width(), size.height()};
}

double TbTabBarControl::availableCellWidth() const {
    // With the default metrics, a bar 400 wide that shows its add button has 400 - 6 - 6 - 12 - 8
    // = 368 for cells, or 360 when the window's size grip takes its 8.
    double width = this->width() - leftMargin() - rightMargin() - double(resizeAreaCompensation_);
    if (showAddTabButton_) width -= addTabButtonRect().width() + 8;
    return width;
}

double TbTabBarControl::availableCellHeight() const {
    double height = this->height() - topMargin() - bottomMargin() - double(resizeAreaCompensation_);
    if (showAddTabButton_) height -= addTabButtonRect().height();
    // The overflow button's height counts only while it is shown, so the result depends on the
    // button's state at the time of the call.
    if (useOverflowMenu_ && !overflowPopUpButton_->isHidden()) height -= overflowButtonRect().height();
    return height;
}

QRectF TbTabBarControl::genericCellRect() const {
    return {leftMargin(), 0, availableCellWidth(), heightOfTabCells()};
}

// Drawing.

void TbTabBarControl::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF dirty = event->rect();
    // A style that returns true has drawn the whole bar; otherwise the bezel goes first, with the
    // cells over it.
    if (style_->drawTabBarControl(p, *this, dirty)) return;
    drawBezelInRect(p, dirty);
    drawInteriorInRect(p, dirty);
}

void TbTabBarControl::drawBezelInRect(QPainter& p, const QRectF& rect) {
    style_->drawBezelOfTabBarControl(p, *this, rect);
}

void TbTabBarControl::drawInteriorInRect(QPainter& p, const QRectF& rect) {
    if (style_->drawInteriorOfTabBarControl(p, *this, rect)) return;
    // With no tab view there is nothing to show, so a label is centred in the area right of a
    // 4-pixel inset.
    if (!tabView_) {
        TextAttributes attributes;
        QFont font = QApplication::font();
        font.setPixelSize(11);
        attributes.font = font;
        attributes.foreground = palette().color(QPalette::WindowText);
        const QRectF r = QRectF(this->rect()).adjusted(4, 0, 0, 0);
        const AttributedString text("TbTabBarControl", attributes);
        const QSizeF size = text.size();
        drawInRectEmbossed(text, p,
                           QRectF(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2,
                                  size.width(), size.height()));
        return;
    }
    for (const auto& cell : cells_) {
        // During an animation the cells are drawn whatever their frame or overflow state, so that
        // tabs on their way in or out stay visible.
        if (isAnimating() || (!cell->isInOverflowMenu() && cell->frame().intersects(rect)))
            cell->drawWithFrame(p, cell->frame(), *this);
    }
}

// Layout.

void TbTabBarControl::update() {
    update(automaticallyAnimates_);
}

void TbTabBarControl::update(bool animate) {
    // This layout also serves a queued one, so the flag is cleared and the pending call finds
    // nothing to do.
    updateQueued_ = false;
    // Cells and items are out of step while tabs are being added or removed; the call that evens
    // the counts has to ask again.
    if (!tabView_ || qsizetype(cells_.size()) != tabView_->numberOfTabViewItems()) return;
    if (hideForSingleTab_ && cells_.size() < 2) {
        hideTabBar(true, true);
        return;
    }
    hideTabBar(false, true);

    setToolTip({});
    // The controller must finish first: its overflow answer and the cell frames read below come
    // from this layout.
    controller_->layoutCells();
    // Shown before it is positioned, because the default overflowButtonRect() is empty for a
    // hidden button.
    overflowPopUpButton_->setVisible(controller_->hasOverflowMenu());
    // The menu is built when the button asks for it, so it isn't made on each layout.
    overflowPopUpButton_->setPullDownMenu([this] { return controller_->overflowMenu(); });
    _positionOverflowMenu();

    // Deferred: this may run inside the timer's own tick.
    if (animationTimer_) {
        // deleteLater() leaves the timer alive until control is back in the event loop, so it is
        // stopped first to keep it from ticking meanwhile.
        animationTimer_->stop();
        animationTimer_->deleteLater();
        animationTimer_ = nullptr;
    }

    if (!animate) {
        // The cells come before the add button, whose default place is taken from the last shown
        // cell's frame.
        for (size_t i = 0; i < cells_.size(); ++i)
            cells_[i]->setFrame(controller_->cellFrameAtIndex(qsizetype(i)));
        addTabButton_->setGeometry(addTabButtonRect().toRect());
        addTabButton_->setVisible(showAddTabButton_);
        updateTrackingAreas();
        display();
        emit cellsChanged();
        return;
    }

    // The cells keep their present frames and only the goals are stored, so a layout during an
    // animation goes on from where the tabs are.
    animationTargets_.clear();
    for (size_t i = 0; i < cells_.size(); ++i)
        animationTargets_.push_back(controller_->cellFrameAtIndex(qsizetype(i)));
    addTabButton_->setVisible(showAddTabButton_);
    animationClock_.start();
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(kTickMilliseconds);
    connect(animationTimer_, &QTimer::timeout, this, &TbTabBarControl::_animateCells);
    animationTimer_->start();
    // Runs the first step now instead of waiting 33 ms for the timer.
    _animateCells();
}

void TbTabBarControl::_animateCells() {
    if (cells_.empty()) return finishCellAnimation();
    const QPointF mouse = mapFromGlobal(QCursor::pos());
    // Tabs slide under a mouse that may be standing still and sends no events, so the hover state
    // is worked out again with each new frame.
    auto place = [&](TbTabBarCell& cell, const QRectF& frame) {
        cell.setFrame(frame);
        cell.setHighlighted(frame.contains(mouse));
        cell.setCloseButtonOver(cell.closeButtonRectForBounds(frame).contains(mouse));
    };
    // Cells may have been added or removed since the targets were stored, so only indexes valid in
    // both lists are used.
    const size_t n = std::min(cells_.size(), animationTargets_.size());
    const qint64 elapsed = animationClock_.elapsed();
    if (elapsed < kAnimationMilliseconds) {
        const double progress =
            QEasingCurve(QEasingCurve::InOutSine).valueForProgress(double(elapsed) / kAnimationMilliseconds);
        // Progress is applied to the distance still left, not to that from the starting frame. A
        // tab at 100 bound for 200 goes to 150 at progress 0.5, and then to 180 if the next tick
        // has 0.6.
        for (size_t i = 0; i < n; ++i) {
            QRectF frame = cells_[i]->frame();
            const QRectF& target = animationTargets_[i];
            // Only the axis along the bar moves; the position and size across it stay as they are.
            if (orientation_ == 0) {
                frame.moveLeft(frame.x() + (target.x() - frame.x()) * progress);
                frame.setWidth(frame.width() + (target.width() - frame.width()) * progress);
            } else {
                frame.moveTop(frame.y() + (target.y() - frame.y()) * progress);
                frame.setHeight(frame.height() + (target.height() - frame.height()) * progress);
            }
            place(*cells_[i], frame);
        }
        if (showAddTabButton_) {
            // Read after the cells have moved, so the button chases the last shown cell's present
            // place, not its final one.
            const QRectF target = addTabButtonRect();
            const QPointF at = addTabButton_->pos();
            addTabButton_->move((at + (target.topLeft() - at) * progress).toPoint());
        }
        display();
        return;
    }
    // The time is up: the exact targets are set, which removes whatever distance the eased steps
    // left.
    for (size_t i = 0; i < n; ++i) {
        QRectF frame = cells_[i]->frame();
        const QRectF& target = animationTargets_[i];
        if (orientation_ == 0) {
            frame.moveLeft(target.x());
            frame.setWidth(target.width());
        } else {
            frame.moveTop(target.y());
            frame.setHeight(target.height());
        }
        place(*cells_[i], frame);
    }
    finishCellAnimation();
}

void TbTabBarControl::finishCellAnimation() {
    if (showAddTabButton_) addTabButton_->setGeometry(addTabButtonRect().toRect());
    if (animationTimer_) {
        // This usually runs inside the timer's own timeout signal, where deleting the timer
        // directly would destroy the object that is still sending.
        animationTimer_->deleteLater();
        animationTimer_ = nullptr;
    }
    // Waits until the frames are final; the areas are not rebuilt on each tick.
    updateTrackingAreas();
    display();
    emit cellsChanged();
}

// Merges several requests in one pass of the event loop into a single layout. A direct update() in
// the meantime clears the flag and makes the queued call a no-op.
void TbTabBarControl::queueUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        if (updateQueued_) update();
    });
}

void TbTabBarControl::_positionOverflowMenu() {
    if (!overflowPopUpButton_) return;
    // An empty rect means there is no place to give, and the button keeps its old geometry.
    if (const QRectF r = overflowButtonRect(); r != QRectF()) overflowPopUpButton_->setGeometry(r.toRect());
}

// Window and view events.

void TbTabBarControl::_checkWindowFrame() {
    QWidget* win = window();
    const QRect content = win->rect();
    // QRect::right() is the last pixel inside, hence the + 1: in a window 800 wide the square
    // covers pixels 778 to 799.
    const QRect corner(content.right() - 22 + 1, content.bottom() - 22 + 1, 22, 22);
    bool indicator = false;
    for (const QSizeGrip* grip : win->findChildren<QSizeGrip*>())
        if (grip->isVisible()) indicator = true;
    const QRect barInWindow(mapTo(win, QPoint(0, 0)), size());
    // Room is kept free only if a size grip is visible and the bar reaches into that corner.
    resizeAreaCompensation_ = indicator && barInWindow.intersects(corner) ? 8 : 0;
}

void TbTabBarControl::watchWindow() {
    QWidget* win = window();
    // A bar that is its own window isn't watched, as it would be filtering its own events.
    if (win == watchedWindow_ || win == this) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    // A show or hide animation begun before the window changed is dropped, and its step goes back
    // to -1.
    if (showHideAnimationTimer_) {
        delete showHideAnimationTimer_;
        showHideAnimationTimer_ = nullptr;
        currentStep_ = -1;
    }
    watchedWindow_ = win;
    win->installEventFilter(this);
    _checkWindowFrame();
}

bool TbTabBarControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_) {
        switch (event->type()) {
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
            case QEvent::Move:
                display();
                break;
            case QEvent::Show:
            case QEvent::UpdateRequest:
                windowDidUpdate();
                break;
            case QEvent::Resize:
                _checkWindowFrame();
                break;
            default:
                break;
        }
    }
    // The window's events are only observed; the base class returns false, so they still reach the
    // window.
    return QWidget::eventFilter(watched, event);
}

void TbTabBarControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Checks here whether the bar has come into another window, and moves the event filter along
    // if so.
    watchWindow();
    // Must come before the layout below, since the width for cells includes the size grip's
    // compensation.
    _checkWindowFrame();
    for (const auto& cell : cells_) {
        if (TbProgressIndicator* indicator = cell->existingIndicator();
            indicator && indicator->isAnimating()) {
            indicator->stopAnimation();
            indicator->startAnimationLater();
        }
    }
    // Done here as well as in update(), which returns early without a tab view or while the counts
    // differ.
    _positionOverflowMenu();
    // Not animated, so the tabs keep up with the bar while it is being resized.
    update(false);
}

// Tracking areas and tool tips.

void TbTabBarControl::updateTrackingAreas() {
    trackingAreas_.clear();
    const QPointF mouse = mapFromGlobal(QCursor::pos());
    // Only what the bar can show: cells not laid out yet lie beyond its end,
    // and a bar given thousands of tabs at once shows a few of them.
    const double end = orientation_ == 0 ? width() : height();
    for (size_t i = 0; i < cells_.size(); ++i) {
        // Both breaks rely on cells lying in list order along the bar: behind the first one hidden
        // or past the end, no later one can be seen.
        if (cells_[i]->isInOverflowMenu()) break;
        const QRectF frame = cells_[i]->frame();
        if ((orientation_ == 0 ? frame.left() : frame.top()) >= end) break;
        cells_[i]->addTrackingAreasForView(
            *this, cells_[i]->frame(),
            {{"cellIndex", qlonglong(i)}, {"cell", QVariant::fromValue(static_cast<void*>(cells_[i].get()))}},
            mouse);
    }
}

// Accessibility.

QVariant TbTabBarControl::accessibilityAttributeValue(const QString& attribute) const {
    if (attribute == "role") return QStringLiteral("tabGroup");
    if (attribute == "children") {
        QVariantList children;
        for (qsizetype i = 0; i < numberOfVisibleTabs(); ++i) children << qlonglong(i);
        if (!overflowPopUpButton_->isHidden()) children << QStringLiteral("overflowButton");
        if (!addTabButton_->isHidden()) children << QStringLiteral("addTabButton");
        return children;
    }
    if (attribute == "tabs") {
        // Unlike the children, this includes the cells in the overflow menu.
        QVariantList tabs;
        for (size_t i = 0; i < cells_.size(); ++i) tabs << qlonglong(i);
        return tabs;
    }
    if (attribute == "value") {
        const auto selected = tabView_ ? tabView_->selectedTabViewItem() : nullptr;
        qsizetype found = -1;
        for (size_t i = 0; i < cells_.size(); ++i)
            if (selected && cells_[i]->representedObject() == selected) found = qsizetype(i);
        // Reached with no tab view, no selection, or a selected item that has no cell yet; the
        // answer is then null, not an index.
        if (found < 0) {
            OmLogNoFlood(kOmLogWarning, "WARNING: seems no tab cell is currently selected");
            return {};
        }
        return qlonglong(found);
    }
    return {};
}

// Each of the two setters ends in update(), so a bar that is already filled is laid out twice.
void applyPageBarSettings(TbTabBarControl& bar) {
    bar.setTabStyle(std::make_unique<TbMetalTabStyle>());
    bar.setDisableTabClose(true);
}
