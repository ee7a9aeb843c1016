// TbTabBarControl toward the outside: the tab view binding, the cell
// bindings, actions, mouse handling and drops onto the bar.
#include "tabbar/TbTabBarControl.h"

#include "platform/UserDefaults.h"
#include "tabbar/TbNotifications.h"
#include "tabbar/TbProgressIndicator.h"
#include "tabbar/TbTabBarControlDelegate.h"
#include "tabbar/TbTabBarController.h"
#include "tabbar/TbTabDragAssistant.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"
#include "hud/views/VNSViewCategory.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMetaProperty>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

#include <cmath>
#include <unordered_set>

namespace {

// Distance from the mouse-down point at which a press turns into a tab drag. The test uses hypot
// and >=, so a move of 6 across and 8 down gives exactly 10 and already counts.
constexpr double kDragThreshold = 10;
// In seconds, used when no delay is stored; dragMoveEvent turns it into 668 ms for the timer.
constexpr double kDefaultSpringDelay = 0.668;

// The identifier properties whose change signals the bar listens to. The same names are read one
// by one in _bindPropertiesForCell and identifierPropertyChanged, so a new key needs a line in
// both as well.
const char* const kIdentifierKeys[] = {"icon", "countColor", "largeImage", "isEdited"};

// Properties are optional on an identifier. Only those declared in its meta-object count; one
// added at run time with setProperty is not found here. A null object answers no.
bool answers(const QObject* object, const char* key) {
    return object && object->metaObject()->indexOfProperty(key) >= 0;
}

}  // namespace

// Binding.

void TbTabBarControl::bindPropertiesForCell(const std::shared_ptr<TbTabBarCell>& cell,
                                            const std::shared_ptr<TbTabViewItem>& item) {
    // Later changes of the item come through the tab view (setTabView).
    _bindPropertiesForCell(cell, item);
}

// The two stored connection handles are dropped before the pointer changes, so the previous tab
// view stops reporting to this bar. Null leaves the bar without a view. Cells are not touched
// here; they follow the view through tabViewDidChangeNumberOfTabViewItems.
void TbTabBarControl::setTabView(TbTabView* tabView) {
    disconnect(itemLabelConnection_);
    disconnect(itemIdentifierConnection_);
    tabView_ = tabView;
    if (!tabView_) return;
    itemLabelConnection_ =
        connect(tabView_, &TbTabView::itemLabelChanged, this, &TbTabBarControl::itemLabelChanged);
    itemIdentifierConnection_ = connect(tabView_, &TbTabView::itemIdentifierChanged, this,
                                        &TbTabBarControl::itemIdentifierChanged);
}

// Runs through all cells instead of stopping at the first match, since more than one cell may
// represent the same item.
void TbTabBarControl::itemLabelChanged(TbTabViewItem* item) {
    for (const auto& cell : cells_)
        if (cell->representedObject().get() == item) cell->setTitle(item->label());
}

// Moves the bar from the item's old identifier object to its new one. The disconnect covers every
// connection between the old object and the bar, so it is done once, at the first matching cell
// and before the new identifier is bound.
void TbTabBarControl::itemIdentifierChanged(TbTabViewItem* item, const QVariant& oldIdentifier) {
    bool shown = false;
    for (const auto& cell : cells_) {
        if (cell->representedObject().get() != item) continue;
        if (!shown) {
            // An identifier need not be an object. A variant of another type, a string for
            // instance, counts as null and leaves nothing to disconnect.
            if (QObject* object = oldIdentifier.metaType() == QMetaType::fromType<QObject*>()
                                      ? oldIdentifier.value<QObject*>()
                                      : nullptr)
                disconnect(object, nullptr, this, nullptr);
            shown = true;
        }
        _bindPropertiesForCell(cell, cell->representedObject());
    }
}

// Fills the cell from the item's identifier object and connects that object's change signals.
// Everything is reset first, because an identifier may lack some of the properties, and the cell
// would otherwise keep the values of the one it showed before.
void TbTabBarControl::_bindPropertiesForCell(const std::shared_ptr<TbTabBarCell>& cell,
                                             const std::shared_ptr<TbTabViewItem>& item) {
    cell->setIndicatorHidden(true);
    QObject* identifier = item->identifierObject();
    cell->setHasIcon(false);
    cell->setCount(0);
    cell->setCountColor({});
    cell->setHasLargeImage(false);
    cell->setIsEdited(false);
    if (identifier) {
        if (answers(identifier, "icon")) cell->setHasIcon(!identifier->property("icon").value<QImage>().isNull());
        if (answers(identifier, "countColor")) cell->setCountColor(identifier->property("countColor").value<QColor>());
        if (answers(identifier, "largeImage"))
            cell->setHasLargeImage(!identifier->property("largeImage").value<QImage>().isNull());
        if (answers(identifier, "isEdited")) cell->setIsEdited(identifier->property("isEdited").toBool());
        // Looked up by its signature, so identifierPropertyChanged must stay a slot without
        // arguments under exactly this name. Having no arguments, it can be connected to a notify
        // signal whatever parameters that signal carries.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("identifierPropertyChanged()"));
        for (const char* key : kIdentifierKeys) {
            const int index = identifier->metaObject()->indexOfProperty(key);
            if (index < 0) continue;
            const QMetaProperty property = identifier->metaObject()->property(index);
            // A property without a notify signal is read at binding and after that only when
            // another bound property announces a change. The unique connection keeps the slot from
            // running twice when two cells show the same item or two properties share one signal.
            if (property.hasNotifySignal())
                connect(identifier, property.notifySignal(), this, slot, Qt::UniqueConnection);
        }
    }
    cell->setTitle(item->label());
}

// Shared slot for all identifiers and all their properties. It is not told which property changed,
// so it finds the cells by the sending object and reads the whole set again.
void TbTabBarControl::identifierPropertyChanged() {
    // Re-read every bound value; the bar lays out once the current event is done.
    for (const auto& cell : cells_) {
        const auto item = cell->representedObject();
        QObject* identifier = item ? item->identifierObject() : nullptr;
        // sender() is set only while a signal is calling this slot. In a direct call it is null,
        // no cell matches and just the queued update remains.
        if (!identifier || identifier != sender()) continue;
        if (answers(identifier, "icon")) cell->setHasIcon(!identifier->property("icon").value<QImage>().isNull());
        if (answers(identifier, "countColor")) cell->setCountColor(identifier->property("countColor").value<QColor>());
        if (answers(identifier, "largeImage"))
            cell->setHasLargeImage(!identifier->property("largeImage").value<QImage>().isNull());
        if (answers(identifier, "isEdited")) cell->setIsEdited(identifier->property("isEdited").toBool());
    }
    queueUpdate();
}

// Connections exist once per identifier and bar, not once per cell. They may go only when no other
// cell shows the same item, or that cell would stop following its identifier.
void TbTabBarControl::unbindCell(TbTabBarCell* cell) {
    const auto item = cell->representedObject();
    if (!item) return;
    bool shared = false;
    for (const auto& other : cells_)
        if (other.get() != cell && other->representedObject() == item) shared = true;
    if (shared) return;
    if (QObject* identifier = item->identifierObject()) disconnect(identifier, nullptr, this, nullptr);
}

void TbTabBarControl::removeTabForCell(const std::shared_ptr<TbTabBarCell>& cell) {
    // The argument may be a reference to the very element of cells_ that is erased below; this
    // copy keeps the cell alive until the method ends.
    const auto keep = cell;
    unbindCell(cell.get());
    if (cell->existingIndicator()) cell->existingIndicator()->detach();
    // A cell that is no longer in the bar gives a negative index. It is still unbound and its
    // indicator detached, but nothing is removed.
    const qsizetype index = indexOfCell(cell.get());
    if (index >= 0) removeCellAtIndex(index);
    update();
}

// Tab view delegate.

std::optional<bool> TbTabBarControl::tabViewShouldSelectTabViewItem(TbTabView* tabView,
                                                                    const std::shared_ptr<TbTabViewItem>& item) {
    // An empty answer from the delegate is passed on as it is, so to the caller an undecided
    // delegate looks the same as none.
    if (delegate_) return delegate_->tabViewShouldSelectTabViewItem(tabView, item);
    return std::nullopt;
}

void TbTabBarControl::tabViewWillSelectTabViewItem(TbTabView* tabView, const std::shared_ptr<TbTabViewItem>& item) {
    if (delegate_) delegate_->tabViewWillSelectTabViewItem(tabView, item);
}

// This is where the bar's highlighted cell follows the tab view's selection; tabClick only asks
// the view to select. The delegate hears of it last, when the bar already shows the new state.
void TbTabBarControl::tabViewDidSelectTabViewItem(TbTabView* tabView, const std::shared_ptr<TbTabViewItem>& item) {
    const int index = tabView->indexOfTabViewItem(item.get());
    // Cells are found by the item's index, which relies on cells_ having the order of the view's
    // items. The range check covers an item the view does not know and a view that has more items
    // than the bar has cells.
    if (!cells_.empty() && index >= 0 && size_t(index) < cells_.size()) {
        const auto cell = cells_[size_t(index)];
        if (alwaysShowActiveTab_ && cell->isInOverflowMenu())
            moveSelectedOverflowedItemToFront(cell, item);
        else
            controller_->setSelectedCell(cell);
        display();
    }
    if (delegate_) delegate_->tabViewDidSelectTabViewItem(tabView, item);
}

// Brings a selected tab out of the overflow menu by moving its item and its cell to index 0
// together, which keeps the two lists in step.
void TbTabBarControl::moveSelectedOverflowedItemToFront(const std::shared_ptr<TbTabBarCell>& cell,
                                                         const std::shared_ptr<TbTabViewItem>& item) {
    // The delegate is taken off during the move. Otherwise the removal could arrive in
    // tabViewDidChangeNumberOfTabViewItems, which would drop the cell as stale and build a new one
    // on insertion.
    TbTabViewDelegate* saved = tabView_->delegate();
    tabView_->setDelegate(nullptr);
    tabView_->removeTabViewItem(item);
    tabView_->insertTabViewItem(item, 0);
    const qsizetype from = indexOfCell(cell.get());
    cells_.erase(cells_.begin() + from);
    cells_.insert(cells_.begin(), cell);
    // The moved cell becomes visible, and the last cell takes a place in the overflow menu
    // instead.
    cell->setIsInOverflowMenu(false);
    cells_.back()->setIsInOverflowMenu(true);
    tabView_->setDelegate(saved);
    // Selected again only after the delegate is back and the overflow flag is cleared. A
    // tabViewDidSelectTabViewItem coming from this call finds the cell at index 0, outside the
    // menu, and goes straight to setSelectedCell instead of moving it again.
    tabView_->selectTabViewItem(item);
    update();
}

// Brings the cells in line with the view's items: cells whose item has gone are dropped, and items
// without a cell get one. Items that merely changed places cause no change here.
void TbTabBarControl::tabViewDidChangeNumberOfTabViewItems(TbTabView* tabView) {
    const auto& items = tabView->tabViewItems();
    // One pass over the cells and one over the items, and the tabs laid out
    // once at the end: a document with ten thousand contexts replaces all
    // its tabs at once.
    std::unordered_set<const TbTabViewItem*> inView;
    inView.reserve(items.size());
    for (const auto& item : items) inView.insert(item.get());
    std::vector<std::shared_ptr<TbTabBarCell>> stale;
    std::vector<std::shared_ptr<TbTabBarCell>> kept;
    kept.reserve(items.size());
    for (const auto& cell : cells_) {
        // A cell that represents no item is kept; only a cell whose item has left the view is
        // stale.
        const auto item = cell->representedObject();
        (item && !inView.count(item.get()) ? stale : kept).push_back(cell);
    }
    std::unordered_set<const TbTabViewItem*> represented;
    represented.reserve(items.size());
    for (const auto& cell : kept)
        if (const auto item = cell->representedObject()) represented.insert(item.get());
    if (!stale.empty()) {
        // The list is replaced before the delegate is called, so a delegate that looks at the bar
        // while handling a detach no longer finds the stale cells in it.
        cells_ = kept;
        std::unordered_set<const TbTabViewItem*> unbound;
        for (const auto& cell : stale) {
            const auto item = cell->representedObject();
            if (delegate_) delegate_->tabViewDidDetachTabViewItem(tabView, item);
            if (cell->existingIndicator()) cell->existingIndicator()->detach();
            // A kept cell may show the same item; it stays bound then.
            if (represented.count(item.get()) || !unbound.insert(item.get()).second) continue;
            if (QObject* identifier = item->identifierObject())
                disconnect(identifier, nullptr, this, nullptr);
        }
    }
    bool added = false;
    const QRectF generic = genericCellRect();
    // Items are taken in rising order, so each new cell lands at its item's index. With cells A, C
    // and items A, B, C, B goes in at 1 and C is already right. The index is capped at the number
    // of cells, which makes a later position an append.
    for (size_t i = 0; i < items.size(); ++i) {
        if (represented.count(items[i].get())) continue;
        const auto cell = cellForItem(items[i], generic);
        cells_.insert(cells_.begin() + std::min(qsizetype(i), qsizetype(cells_.size())), cell);
        // Recorded at once, so an item listed twice in the view still gets a single cell.
        represented.insert(items[i].get());
        added = true;
    }
    if (!stale.empty() || added) {
        updateTrackingAreas();
        emit cellsChanged();
        update();
    }
    // Passed on in any case, also when the cells already matched.
    if (delegate_) delegate_->tabViewDidChangeNumberOfTabViewItems(tabView);
}

// Actions.

void TbTabBarControl::tabClick(const std::shared_ptr<TbTabBarCell>& cell) {
    if (tabView_ && cell) tabView_->selectTabViewItem(cell->representedObject());
}

// The action carries its item as a bare void pointer, and the cast back checks nothing: whoever
// fills the menu must store a TbTabViewItem there. validateMenuItem reads the same data.
void TbTabBarControl::overflowMenuAction(QAction* item) {
    auto* target = static_cast<TbTabViewItem*>(item->data().value<void*>());
    if (!tabView_ || !target) return;
    tabView_->selectTabViewItemAtIndex(tabView_->indexOfTabViewItem(target));
}

// Asks the delegate, then removes the item from the tab view. The cell is not removed here; it
// goes when the view reports its new number of items.
void TbTabBarControl::closeTabClick(const std::shared_ptr<TbTabBarCell>& cell) {
    // The last remaining tab closes only if the bar allows it, and in that case the delegate is
    // not even asked.
    if (cells_.size() == 1 && !canCloseOnlyTab_) return;
    const auto keepCell = cell;
    // Held by value, so the item still exists for the did-close call after the view has let go of
    // it.
    const auto item = cell->representedObject();
    // Only an explicit no stops the close; no answer counts as yes. After a no, the close button
    // has to be released by hand, since the cell stays in the bar.
    if (delegate_ && !delegate_->tabViewShouldCloseTabViewItem(tabView_, item).value_or(true)) {
        cell->setCloseButtonPressed(false);
        display();
        return;
    }
    if (delegate_) delegate_->tabViewWillCloseTabViewItem(tabView_, item);
    if (tabView_) tabView_->removeTabViewItem(item);
    if (delegate_) delegate_->tabViewDidCloseTabViewItem(tabView_, item);
}

bool TbTabBarControl::validateMenuItem(QAction* item) {
    auto* target = static_cast<TbTabViewItem*>(item->data().value<void*>());
    const auto selected = tabView_ ? tabView_->selectedTabViewItem() : nullptr;
    // The item's own tick only: the menu asks for each of its items in turn.
    item->setCheckable(true);
    item->setChecked(selected && target == selected.get());
    if (!delegate_ || !tabView_ || !target) return true;
    // The menu asks for every item: no search of the tab view per item.
    const auto item2 = target->tabView() == tabView_ ? target->weak_from_this().lock() : nullptr;
    return delegate_->tabViewValidateOverflowMenuItem(tabView_, item, item2).value_or(true);
}

// Called at the end of a press and of an ordinary release. Releases that finish a tab drag, a
// resize or a close click return before reaching it, as does a release outside the tabs.
void TbTabBarControl::_delegateMouseEvent(const QMouseEvent& event) {
    if (!delegate_) return;
    if (const auto cell = cellForPoint(event.position()))
        delegate_->tabViewTabViewItemEvent(tabView_, cell->representedObject(), event);
}

// Mouse.

void TbTabBarControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    didDrag_ = false;
    const QPointF point = event->position();
    lastMouseDownPoint_ = point;
    lastMouseDownModifiers_ = event->modifiers();
    lastDragPoint_ = point;
    // The last three pixels of a vertical bar are the resize grip: at a width of 120, a press
    // beyond x = 117 takes hold of it.
    if (orientation_ == 1 && allowsResizing_ && partnerView_ && point.x() > width() - 3) resizing_ = true;

    QRectF frame;
    if (const auto cell = cellForPoint(point, &frame)) {
        const bool selected = tabView_ && cell->representedObject() == tabView_->selectedTabViewItem();
        // A background tab's close button reacts only if the bar allows that or Control is held;
        // otherwise the press counts as one on the tab itself, so that a click meant to select
        // does not close.
        if (cell->closeButtonRectForBounds(frame).contains(point) && !disableTabClose_ &&
            !cell->isCloseButtonSuppressed() &&
            (allowsBackgroundTabClosing_ || selected || (event->modifiers() & Qt::ControlModifier))) {
            cell->setCloseButtonOver(false);
            cell->setCloseButtonPressed(true);
            closeClicked_ = true;
            display();
        } else {
            cell->setCloseButtonPressed(false);
            // When tabs are not selected on the press, mouseReleaseEvent selects them, which
            // leaves time for a drag to begin without switching tabs.
            if (selectsTabsOnMouseDown_ || tearOffStyle_ == 1) tabClick(cell);
            display();
        }
    }
    _delegateMouseEvent(*event);
}

// The cases are tried in a fixed order: a running tab drag, plain hovering, resizing, following
// the close button, and last the start of a new drag. Each one returns, so a single press never
// does two of these at a time.
void TbTabBarControl::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    TbTabDragAssistant* assistant = TbTabDragAssistant::sharedDragAssistant();
    if (assistant->isDragging() && assistant->sourceTabBar() == this) {
        // Global coordinates, because a dragged tab may be outside this bar.
        assistant->draggingMovedTo(event->globalPosition());
        return;
    }
    if (!(event->buttons() & Qt::LeftButton) || !lastMouseDownPoint_) {
        // A vertical bar shows the resize cursor along its right edge.
        if (orientation_ == 1 && point.x() >= width() - 2)
            setCursor(Qt::SizeHorCursor);
        else if (orientation_ == 1)
            unsetCursor();
        // Hover: the tracking areas report entering and leaving.
        for (TbTrackingArea& area : trackingAreas_) {
            const bool inside = area.rect.contains(point);
            // Only a change of state is reported, so entering and leaving stay paired for a cell.
            // The area holds its cell weakly, and a cell that has gone is skipped.
            if (inside == area.mouseInside) continue;
            area.mouseInside = inside;
            if (const auto cell = area.cell.lock()) {
                if (inside)
                    cell->mouseEntered(area.userInfo, event->modifiers());
                else
                    cell->mouseExited(area.userInfo);
            }
            display();
        }
        return;
    }

    const QPointF delta = point - lastDragPoint_;
    lastDragPoint_ = point;
    if (resizing_) {
        // The edge moves only when the pointer is on the side it is heading for. With a width of
        // 120 and the pointer at 140, moving back to 135 changes nothing; shrinking starts once
        // the pointer is inside the bar again. This keeps the edge from running ahead after it has
        // met a limit.
        const bool beyond = point.x() > width();
        if ((beyond && delta.x() > 0) || (!beyond && delta.x() < 0)) {
            setCursor(Qt::SizeHorCursor);
            const double newWidth = width() + delta.x();
            if (newWidth > double(cellMinWidth_) && newWidth < double(cellMaxWidth_) && partnerView_) {
                // Bar and partner use the same rounded step. The partner moves by it and loses it
                // in width, so the two stay joined and the partner's right edge stays put.
                const int dx = int(std::lround(delta.x()));
                setGeometry(x(), y(), width() + dx, height());
                partnerView_->setGeometry(partnerView_->x() + dx, partnerView_->y(), partnerView_->width() - dx,
                                          partnerView_->height());
                if (parentWidget()) parentWidget()->QWidget::update();
            }
        }
        return;
    }

    QRectF frame;
    // Looked up at the mouse-down point, not under the pointer: the drag concerns the tab that was
    // pressed, even when the pointer has already crossed to its neighbour.
    const auto cell = cellForPoint(*lastMouseDownPoint_, &frame);
    if (!cell) return;
    const QRectF closeRect = cell->closeButtonRectForBounds(frame);
    const bool selected = tabView_ && cell->representedObject() == tabView_->selectedTabViewItem();
    // A press that began on the close button only follows the pointer in and out of it. Returning
    // here keeps it from becoming a tab drag.
    if (closeClicked_ && closeRect.contains(*lastMouseDownPoint_) && (allowsBackgroundTabClosing_ || selected)) {
        const bool pressed = closeRect.contains(point);
        if (pressed != cell->closeButtonPressed()) {
            cell->setCloseButtonPressed(pressed);
            display();
        }
        return;
    }
    const QPointF moved = point - *lastMouseDownPoint_;
    // The delegate is asked last, once the distance is reached and no other drag is running. After
    // a no, didDrag_ stays false, so it is asked again on later moves; after a yes, this press
    // cannot start a second drag.
    if (std::hypot(moved.x(), moved.y()) >= kDragThreshold && !didDrag_ && !assistant->isDragging() && delegate_ &&
        delegate_->tabViewShouldDragTabViewItem(tabView_, cell->representedObject(), this).value_or(false)) {
        didDrag_ = true;
        assistant->startDraggingCell(cell, this, *lastMouseDownPoint_, event->globalPosition());
    }
}

void TbTabBarControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    TbTabDragAssistant* assistant = TbTabDragAssistant::sharedDragAssistant();
    if (assistant->isDragging() && assistant->sourceTabBar() == this) {
        // The press is forgotten before the assistant takes over, so the next mouse move is
        // treated as hovering.
        lastMouseDownPoint_.reset();
        closeClicked_ = false;
        assistant->dragReleasedAt(event->globalPosition());
        return;
    }
    if (resizing_) {
        resizing_ = false;
        unsetCursor();
        return;
    }
    const QPointF point = event->position();
    // Without a recorded press, the release point stands in for it, and the event is handled as a
    // click on one spot.
    const QPointF down = lastMouseDownPoint_.value_or(point);
    lastMouseDownPoint_.reset();
    const auto target = cellForPoint(point);
    QRectF originFrame;
    const auto origin = cellForPoint(down, &originFrame);
    if (!target) {
        closeClicked_ = false;
        return;
    }
    const QRectF originClose = origin ? origin->closeButtonRectForBounds(originFrame) : QRectF();
    // A close needs press and release on the same button. Sliding off it clears the pressed state
    // in mouseMoveEvent, and sliding back sets it again.
    const bool upInOriginClose = origin && originClose.contains(point);
    if (upInOriginClose && !disableTabClose_ && !target->isCloseButtonSuppressed() &&
        origin->closeButtonPressed()) {
        if (event->modifiers() & Qt::AltModifier) {
            // Alt closes all tabs but this one. The loop runs over a copy because each close can
            // shrink cells_; each tab still goes through the delegate's veto.
            const auto copy = cells_;
            for (const auto& cell : copy)
                if (cell != target) closeTabClick(cell);
            target->setCloseButtonPressed(false);
        } else {
            closeTabClick(target);
        }
        closeClicked_ = false;
        display();
        return;
    }
    if (origin && originFrame.contains(point)) {
        origin->setCloseButtonPressed(false);
        // A press on the close button that did not end in a close must not select the tab either.
        if (target->closeButtonRectForBounds(target->frame()).contains(down) && allowsBackgroundTabClosing_ &&
            !disableTabClose_) {
            tabNothing();
        } else if (!selectsTabsOnMouseDown_) {
            tabClick(target);
        }
    } else if (origin) {
        origin->setCloseButtonPressed(false);
        tabNothing();
    }
    display();
    _delegateMouseEvent(*event);
    closeClicked_ = false;
}

// No more mouse moves arrive once the pointer is outside, so areas still marked as entered are
// closed here; otherwise a tab would keep its hover look.
void TbTabBarControl::leaveEvent(QEvent* event) {
    for (TbTrackingArea& area : trackingAreas_) {
        if (!area.mouseInside) continue;
        area.mouseInside = false;
        if (const auto cell = area.cell.lock()) cell->mouseExited(area.userInfo);
    }
    display();
    QWidget::leaveEvent(event);
}

void TbTabBarControl::contextMenuEvent(QContextMenuEvent* event) {
    const auto cell = cellForPoint(event->pos());
    if (!cell || !delegate_) return;
    // popup() returns while the menu is still open, and the bar neither owns nor deletes it. The
    // delegate has to keep the menu alive.
    if (QMenu* menu = delegate_->tabViewMenuForTabViewItem(tabView_, cell->representedObject()))
        menu->popup(event->globalPos());
}

bool TbTabBarControl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto cell = cellForPoint(help->pos());
        std::optional<QString> text;
        if (cell && delegate_) text = delegate_->tabViewToolTipForTabViewItem(tabView_, cell->representedObject());
        // Text exists only when a cell was found, so the cell can be used here. Its frame is
        // passed along so that the tip disappears when the pointer leaves the tab.
        if (text)
            QToolTip::showText(help->globalPos(), plainToolTip(*text), this, cell->frame().toRect());
        else
            QToolTip::hideText();
        return true;
    }
    // Both events can mean a different top-level window, so the watch is renewed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) watchWindow();
    return QWidget::event(event);
}

// Drops of other kinds (files and the like) onto the bar, with spring-loading.

void TbTabBarControl::dragEnterEvent(QDragEnterEvent* event) {
    // The tab type is left out even if registered: tabs are moved by the drag assistant through
    // the mouse handlers, not through this kind of drop.
    for (const QString& type : draggedTypes_)
        if (type != kTbTabBarControlItemPBType && event->mimeData()->hasFormat(type)) {
            event->acceptProposedAction();
            return;
        }
    event->ignore();
}

void TbTabBarControl::dragMoveEvent(QDragMoveEvent* event) {
    const auto cell = cellForPoint(event->position());
    if (!cell) {
        event->ignore();
        return;
    }
    // Moving to another tab starts the wait again, while moving about within one tab lets the
    // running timer go on.
    if (cell->representedObject() != tabViewItemWithSpring_.lock()) {
        stopSpring();
        tabViewItemWithSpring_ = cell->representedObject();
    }
    // The timer has no position of its own, so fireSpring looks up the tab at this last point.
    springPoint_ = event->position();
    if (!springTimer_) {
        const QVariant stored = UserDefaults::standard().object(kTbSpringingDelayMillisecondsKey);
        // The stored value is in milliseconds: 400 becomes 0.4 seconds here and 400 ms again when
        // the timer starts.
        const double delay = stored.isValid() ? stored.toDouble() / 1000.0 : kDefaultSpringDelay;
        springTimer_ = new QTimer(this);
        springTimer_->setSingleShot(true);
        connect(springTimer_, &QTimer::timeout, this, &TbTabBarControl::fireSpring);
        springTimer_->start(int(std::lround(delay * 1000)));
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Selects the tab that lies under the last drag point now, as the cells may have changed during
// the wait. Forgetting the item lets a pointer that stays there begin a new wait.
void TbTabBarControl::fireSpring() {
    if (const auto cell = cellForPoint(springPoint_)) tabClick(cell);
    tabViewItemWithSpring_.reset();
    stopSpring();
}

void TbTabBarControl::stopSpring() {
    // Deleted later because fireSpring comes through here from the timer's own signal. The null
    // pointer tells dragMoveEvent to make a new one.
    if (springTimer_) springTimer_->deleteLater();
    springTimer_ = nullptr;
}

void TbTabBarControl::dragLeaveEvent(QDragLeaveEvent* event) {
    stopSpring();
    QWidget::dragLeaveEvent(event);
}

void TbTabBarControl::dropEvent(QDropEvent* event) {
    // Stopped first, so a pending spring cannot switch tabs after the drop.
    stopSpring();
    performDragOperation(event->mimeData(), event->position());
    event->acceptProposedAction();
}

// Null data means a dragged tab is being dropped, which the assistant finishes. With data, the
// delegate gets the drop, with a null item if it missed the tabs. The result is true either way.
bool TbTabBarControl::performDragOperation(const QMimeData* data, const QPointF& point) {
    if (!data) {
        TbTabDragAssistant::sharedDragAssistant()->performDragOperation();
        return true;
    }
    const auto cell = cellForPoint(point);
    if (delegate_) delegate_->tabViewAcceptedDraggingInfo(tabView_, data, cell ? cell->representedObject() : nullptr);
    return true;
}
