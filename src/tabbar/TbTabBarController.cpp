/*
 * Works out where each cell of a tab bar goes and which cells are left for the overflow menu.
 * layoutCells runs two steps in order: _generateWidthsFromCells returns one number per visible
 * cell (a top in a vertical bar, otherwise a width), and _setupCells turns these into frames and
 * sets the selection bits. The length of that vector alone tells where the overflow starts. Cells
 * past it are kept as weak references, from which overflowMenu builds a menu on demand; the next
 * layout drops both.
 */
#include "tabbar/TbTabBarController.h"

#include "foundation/OmLog.h"
#include "foundation/VTruncation.h"
#include "tabbar/TbProgressIndicator.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabBarControlDelegate.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

long long truncated(double value) {
    return static_cast<long long>(value);
}

// Cuts each width before adding, so {10.6, 10.6} gives 20, not the 21 that cutting the sum would
// give.
long long truncatedSum(const std::vector<double>& widths) {
    long long sum = 0;
    for (double w : widths) sum += truncated(w);
    return sum;
}

// Hands `left` points out over the first `count` widths, from the last to
// the first, so that the earlier ones receive the remainder. Division
// truncates toward zero, so a negative `left` takes points away.
long long distribute(std::vector<double>& widths, size_t count, long long left) {
    long long handed = 0;
    // With k entries still to serve, each takes 1/k of what is left. Seven points over three
    // widths go out as 2 to the last, 2 to the middle and 3 to the first. At k = 1 the share is
    // everything left, so nothing is lost to rounding. `count` must not exceed the number of
    // widths.
    for (size_t k = count; k >= 1; --k) {
        const long long share = left / static_cast<long long>(k);
        widths[k - 1] = double(truncated(widths[k - 1]) + share);
        left -= share;
        handed += share;
    }
    return handed;
}

}  // namespace

TbTabBarController::TbTabBarController(TbTabBarControl* control) : control_(control) {}

TbTabBarController::~TbTabBarController() = default;

QRectF TbTabBarController::cellFrameAtIndex(qsizetype index) const {
    if (index < 0 || index >= qsizetype(cellFrames_.size())) {
        OmLogNoFlood(kOmLogWarning, "cellFrameAtIndex: Invalid index (%ld)", long(index));
        return {};
    }
    return cellFrames_[size_t(index)];
}

void TbTabBarController::layoutCells() {
    const auto cells = control_->cells();
    // While the cells and the tab view's items differ in number, as when drag placeholders sit
    // among the cells, the frames and menu of the last layout stay in use. Dragging one of three
    // visible tabs leaves five cells for three items.
    if (!control_->tabView() || qsizetype(cells.size()) != control_->tabView()->numberOfTabViewItems())
        return;
    // _setupCells only appends, so the old frames have to go first, or indices would no longer
    // match the cells.
    cellFrames_.clear();
    const std::vector<double> widths = _generateWidthsFromCells(cells);
    _setupCells(cells, widths);
}

long long TbTabBarController::_shrinkWidths(std::vector<double>& widths, long long minimum,
                                            double available) {
    if (widths.empty()) return 0;
    const long long start = truncatedSum(widths);
    long long current = start;
    bool lowered = true;
    while (lowered && double(current) > available) {
        lowered = false;
        // Each pass takes one point from every entry above `minimum`, so wide tabs come down
        // together and narrow ones keep their width. {100, 80, 60} with minimum 70 and 220
        // available ends as {90, 70, 60}, 20 points removed. A pass runs to its end even once the
        // sum fits, so the result can fall a few points short of `available`.
        for (size_t k = widths.size(); k-- > 0;) {
            const long long value = truncated(widths[k]);
            if (value - 1 >= minimum) {
                widths[k] = double(value - 1);
                --current;
                lowered = true;
            }
        }
    }
    return start - current;
}

// Adds tabs one at a time and, when the next one does not fit, squeezes the earlier ones, shares
// the room equally or stops there. In a horizontal bar `widths` holds exactly i entries when tab i
// is reached, which is what lets `i` serve as the count of tabs placed so far.
std::vector<double> TbTabBarController::_generateWidthsFromCells(
    const std::vector<std::shared_ptr<TbTabBarCell>>& cells) {
    const size_t n = cells.size();
    const bool vertical = control_->orientation() == 1;
    double available = control_->availableCellWidth();
    double total = 0;
    size_t visible = vertical ? 0 : 1;
    double origin = vertical ? control_->topMargin() : 0;
    const QRectF rect = control_->genericCellRect();
    const long long minWidth = control_->cellMinWidth();
    TbTabBarControlDelegate* delegate = control_->delegate();
    std::vector<double> widths;

    // Room for the overflow button (and its gap) once a tab overflows.
    auto lowerForOverflowButton = [&] {
        available -= control_->overflowButtonSize().width() + 4;
        if (!control_->showAddTabButton()) available -= 4;
    };

    for (size_t i = 0; i < n; ++i) {
        TbTabBarCell& cell = *cells[i];
        const bool suppressed =
            (n == 1 && !control_->canCloseOnlyTab()) || control_->disableTabClose() ||
            (delegate && delegate
                             ->tabViewDisableTabCloseForTabViewItem(control_->tabView(),
                                                                    cell.representedObject())
                             .value_or(false));
        cell.setCloseButtonSuppressed(suppressed);

        if (vertical) {
            // The first cell that would cross the available height ends the list. With margin 0,
            // height 25 and 110 available, the tops are 0, 25, 50 and 75; a fifth cell would end
            // at 125.
            if (origin + rect.height() > control_->availableCellHeight()) break;
            widths.push_back(origin);
            ++visible;
            origin += rect.height();
            continue;
        }

        double width = control_->sizeCellsToFit()
                           ? std::min(cell.desiredWidthOfCell(), double(control_->cellMaxWidth()))
                           : double(control_->cellOptimumWidth());
        width = std::ceil(width);

        if (total + width < available) {
            total += width;
            widths.push_back(width);
            visible = n;
            continue;
        }

        if (!control_->useOverflowMenu()) {
            // Cram every tab in.
            widths.clear();
            // No tab gets more than an equal share. With sizeCellsToFit on, a tab wanting less
            // keeps its own width, and its spare room goes to nobody: 300 for four tabs gives 75
            // each, and a tab wanting 50 stays at 50.
            const long long average = truncated(available / double(n));
            for (size_t j = 0; j < n; ++j) {
                const double desired = cells[j]->desiredWidthOfCell();
                widths.push_back(control_->sizeCellsToFit() && desired < double(average) ? desired
                                                                                          : double(average));
            }
            visible = n;
            break;
        }

        if (control_->sizeCellsToFit()) {
            const long long sum = truncatedSum(widths);
            // The least room the bar needs. A tab already narrower than the minimum counts at its
            // own width, since shrinking never widens it.
            long long minSum = 0;
            for (double w : widths) minSum += std::min(truncated(w), minWidth);
            const double next = std::min(width, double(minWidth));
            if (available < double(minSum) + next) {
                // Overflow: not even every tab at its minimum fits.
                lowerForOverflowButton();
                if (i == 0) {
                    visible = 0;
                } else {
                    // The difference is negative when the tabs placed so far fill more than the
                    // lowered room, and distribute then takes points away. Three tabs summing to
                    // 200 with 176 available lose 8 points each.
                    distribute(widths, i, truncated(available - double(sum)));
                    visible = i;
                }
                break;
            }
            widths.push_back(width);
            total = double(sum) + width;
            const long long average =
                truncated(double(truncatedSum(widths)) / double(widths.size()));
            // Shrinks in stages so that wide tabs give way first: down to the average, then to the
            // smallest width, then to the minimum. With 200 available and a minimum of 60, {100,
            // 80, 90} becomes {90, 80, 90}, then {80, 80, 80}, then {66, 66, 66}.
            total -= double(_shrinkWidths(widths, average, available));
            if (total > available) {
                long long smallest = truncated(widths.front());
                for (double w : widths) smallest = std::min(smallest, truncated(w));
                if (smallest > minWidth) total -= double(_shrinkWidths(widths, smallest, available));
            }
            if (total > available) total -= double(_shrinkWidths(widths, minWidth, available));
            if (total > available)
                OmLogNoFlood(kOmLogError,
                             "**** -[TbTabBarController generateWidthsFromCells:] This is a failure "
                             "(available %f, total %f, width is %f)",
                             available, total, width);
            // The last pass can overshoot, and the spare points are given back. From 198 of 200,
            // the first two tabs get one each: {67, 67, 66}.
            if (total < available) {
                const long long left = truncated(available - total);
                if (left > 0) total += double(distribute(widths, i + 1, left));
            }
            visible = i + 1;
            if (total > available) break;
            continue;
        }

        // Equal widths.
        const long long each = truncated(available / double(i + 1));
        // With 350 available and a minimum of 100, a fourth tab would leave 87 each, so it
        // overflows. A 20-point overflow button next to a shown add button lowers the room to 326,
        // and the three earlier tabs get 108 each.
        if (each < minWidth) {
            lowerForOverflowButton();
            const long long shared = i > 0 ? truncated(available / double(i)) : 0;
            if (i > 0 && shared >= minWidth) {
                std::fill(widths.begin(), widths.end(), double(shared));
                visible = i;
            } else {
                _shrinkWidths(widths, minWidth, available);
                if (double(truncatedSum(widths)) > available && !widths.empty()) {
                    // Not even the minimum widths fit beside the button, so one more tab goes to
                    // the menu and the rest share its room. With 286 available and a minimum of
                    // 100, three tabs need 300; two get 143 each.
                    widths.pop_back();
                    visible = i - 1;
                    if (visible > 0) {
                        const long long fewer = truncated(available / double(visible));
                        if (fewer >= minWidth) std::fill(widths.begin(), widths.end(), double(fewer));
                    }
                } else {
                    visible = i;
                }
            }
            break;
        }
        std::fill(widths.begin(), widths.end(), double(each));
        widths.push_back(double(each));
        total = double(each) * double(widths.size());
        visible = i + 1;
    }

    if (!vertical && visible <= 1 && n >= 2) {
        // A bar with two or more tabs always shows at least two.
        const double half = available / 2;
        const double desired0 = cells[0]->desiredWidthOfCell();
        double w0 = desired0 < half ? desired0 : half;
        const double desired1 = cells[1]->desiredWidthOfCell();
        const double w1 = desired1 < available - w0 ? desired1 : available - w0;
        // The first tab takes up the slack, so the two widths add up to `available`. With 200
        // available and desired widths of 60 and 90, the first grows to 110.
        if (w0 + w1 < available) w0 = available - w1;
        widths = {w0, w1};
    }
    // A bar narrower than its margins leaves a negative room; no tab is
    // ever given a negative width for it.
    for (double& w : widths) w = std::max(w, 0.0);
    return widths;
}

// Goes through the cells in order because neighbours depend on each other: a cell's state is
// already fresh when the next cell reads it, and a selected cell adds its bit to the cell before
// only after that cell's own bits were written. Every cell gets a frame, overflowing ones too, so
// frame i belongs to cell i.
void TbTabBarController::_setupCells(const std::vector<std::shared_ptr<TbTabBarCell>>& cells,
                                     const std::vector<double>& widths) {
    const bool vertical = control_->orientation() == 1;
    QRectF rect = control_->genericCellRect();
    const auto selected = control_->tabView() ? control_->tabView()->selectedTabViewItem() : nullptr;
    // Destroys the built menu, so a pointer from overflowMenu() must not be kept across a layout.
    overflowMenu_.reset();
    overflowed_.clear();

    for (size_t i = 0; i < cells.size(); ++i) {
        TbTabBarCell& cell = *cells[i];
        if (i < widths.size()) {
            if (vertical) {
                rect.setWidth(control_->width());
                rect.moveTop(widths[i]);
                rect.moveLeft(0);
            } else {
                rect.setWidth(widths[i]);
            }
            cellFrames_.push_back(rect);

            int flags;
            if (selected && cell.representedObject() == selected) {
                cell.setState(1);
                flags = TbTabStateSelected;
                if (i > 0) cells[i - 1]->setTabState(cells[i - 1]->tabState() | TbTabStateNextSelected);
            } else {
                cell.setState(0);
                flags = i > 0 && cells[i - 1]->state() == 1 ? TbTabStatePreviousSelected : 0;
            }
            if (widths.size() == 1)
                flags |= TbTabStateFirst | TbTabStateLast | TbTabStateSingle;
            else if (i == 0)
                flags |= TbTabStateFirst;
            else if (i == widths.size() - 1)
                flags |= TbTabStateLast;
            cell.setTabState(flags);
            cell.setIsInOverflowMenu(false);

            // Attaches only an indicator that is not yet a child of the bar, so a repeated layout
            // does not start its animation again.
            if (TbProgressIndicator* indicator =
                    cell.indicatorVisible() ? cell.indicator() : nullptr;
                indicator && !control_->isTabBarHidden() && indicator->parentWidget() != control_) {
                indicator->attachTo(control_);
                indicator->startAnimation();
            }
            if (vertical)
                rect.moveTop(rect.top() + rect.height());
            else
                rect.moveLeft(rect.x() + widths[i]);
        } else {
            cell.setState(0);
            cell.setIsInOverflowMenu(true);
            if (cell.existingIndicator()) cell.existingIndicator()->detach();
            if (vertical)
                rect.moveTop(control_->height() + 2);
            else
                rect.moveLeft(rect.x() + control_->rightMargin() + 20);
            cellFrames_.push_back(rect);

            overflowed_.push_back(cells[i]);
        }
    }
}

QMenu* TbTabBarController::overflowMenu() {
    if (overflowMenu_ || overflowed_.empty()) return overflowMenu_.get();
    overflowMenu_ = std::make_unique<QMenu>();
    QMenu* menu = overflowMenu_.get();
    // The first entry is blank and stands for no tab. It carries no data, so menuUpdateItem passes
    // over it, and both handlers below compare with the front action to leave it out.
    menu->addAction(QString());
    QObject::connect(menu, &QMenu::aboutToShow, control_, [this, menu] {
        const auto actions = menu->actions();
        for (QAction* action : actions) {
            menuUpdateItem(menu, action);
            if (action != actions.front()) action->setEnabled(control_->validateMenuItem(action));
        }
    });
    // One connection for the whole menu, not one per tab.
    QObject::connect(menu, &QMenu::triggered, control_,
                     [control = control_, menu](QAction* action) {
                         if (action != menu->actions().front()) control->overflowMenuAction(action);
                     });
    for (const auto& weak : overflowed_) {
        const auto cell = weak.lock();
        if (!cell) continue;
        QString title =
            stringWithEllipsisByTruncatingToLength(cell->attributedStringValue().string(), 60);
        if (cell->count() > 0) title += QString(" (%1)").arg(quint64(cell->count()));
        QAction* action = menu->addAction(title);
        // Stored as a plain pointer that menuUpdateItem casts back; the action does not keep the
        // tab item alive.
        action->setData(QVariant::fromValue(static_cast<void*>(cell->representedObject().get())));
    }
    return menu;
}

void TbTabBarController::setSelectedCell(const std::shared_ptr<TbTabBarCell>& cell) {
    const auto cells = control_->cells();
    auto at = [&](size_t i) -> TbTabBarCell* { return i < cells.size() ? cells[i].get() : nullptr; };
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i]->state() != 1) continue;
        cells[i]->setState(0);
        cells[i]->setTabState(TbTabStateDeselected);
        if (TbTabBarCell* before = i > 0 ? at(i - 1) : nullptr;
            before && before != control_->lastVisibleTab().get())
            before->setTabState(before->tabState() & ~TbTabStateNextSelected);
        if (TbTabBarCell* after = at(i + 1))
            after->setTabState(after->tabState() & ~TbTabStatePreviousSelected);
        break;
    }
    cell->setState(1);
    cell->setTabState(TbTabStateSelected);
    if (cell->isInOverflowMenu()) return;
    const qsizetype index = control_->indexOfCell(cell.get());
    if (index > 0) cells[size_t(index - 1)]->setTabState(cells[size_t(index - 1)]->tabState() | TbTabStateNextSelected);
    if (TbTabBarCell* after = at(size_t(index + 1)))
        after->setTabState(after->tabState() | TbTabStatePreviousSelected);
}

int TbTabBarController::numberOfItemsInMenu(const QMenu* menu) const {
    if (menu != overflowMenu_.get() || !menu) {
        OmLogNoFlood(kOmLogWarning, "Warning: Unexpected menu delegate call for menu %p",
                     static_cast<const void*>(menu));
        return 0;
    }
    // Counts the blank first entry too, so three listed tabs give four.
    return int(menu->actions().size());
}

bool TbTabBarController::menuUpdateItem(QMenu* menu, QAction* item) {
    if (menu != overflowMenu_.get()) return true;
    auto* tabItem = static_cast<TbTabViewItem*>(item->data().value<void*>());
    if (!tabItem) return true;
    const QObject* object = tabItem->identifierObject();
    if (object && object->metaObject()->indexOfProperty("icon") >= 0)
        item->setIcon(QIcon(QPixmap::fromImage(object->property("icon").value<QImage>())));
    return true;
}
