/*
 * Runs a button whose items, selection and look live in its cell, while the widget adds input,
 * signals and the menu. showMenu() builds a fresh menu from the cell's items at each opening, and
 * menu_ is set only while that menu is open. Menu choices and arrow keys both end in choose(),
 * which selects through setCurrentIndex() for a pop-up and then emits activated().
 */
#include "hud/controls/HUDPopUpButton.h"

#include "hud/controls/HUDMenuItemStyle.h"
#include "hud/controls/HUDMenuItemText.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

HUDPopUpButton::HUDPopUpButton(QWidget* parent)
    : QWidget(parent), cell_(std::make_unique<HUDPopUpButtonCell>()) {
    cell_->setControlView(this);
    setFocusPolicy(Qt::StrongFocus);
}

HUDPopUpButton::~HUDPopUpButton() {
    // Deleted while cell_ still exists, because the menu's aboutToHide handler uses it; as a mere
    // child the menu would outlive the members.
    delete menu_;
}

void HUDPopUpButton::addItems(const QStringList& titles) {
    const int before = currentIndex();
    cell_->addItems(titles);
    // The cell may change its selection as items come in, so the index is compared with the one
    // before.
    if (currentIndex() != before) emit currentIndexChanged(currentIndex());
    update();
}

void HUDPopUpButton::setCurrentIndex(int index) {
    if (index == currentIndex()) return;
    cell_->selectItemAtIndex(index);
    update();
    // Sends the index the cell now reports, which need not be the one asked for.
    emit currentIndexChanged(currentIndex());
}

QSize HUDPopUpButton::sizeHint() const {
    return cell_->cellSize().toSize();
}

void HUDPopUpButton::paintEvent(QPaintEvent*) {
    cell_->setEnabled(isEnabled());
    QPainter painter(this);
    cell_->drawWithFrame(painter, QRectF(rect()), this);
}

void HUDPopUpButton::showMenu() {
    if (menu_ || cell_->numberOfItems() == 0) return;
    emit aboutToPopUp();
    // Receivers of aboutToPopUp() may have emptied the list, so the count is checked again.
    if (cell_->numberOfItems() == 0) return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    HUDMenuItemStyle::install(menu);
    // A pull-down's first item is its title, not a choice.
    for (int i = cell_->pullsDown() ? 1 : 0; i < cell_->numberOfItems(); ++i) {
        const auto& item = cell_->itemAtIndex(i);
        QAction* action = menu->addAction(HUDMenuItemText::fromName(item.title));
        action->setEnabled(item.enabled);
        if (item.colour.isValid()) HUDMenuItemStyle::setItemColour(action, item.colour);
        if (!cell_->pullsDown()) {
            action->setCheckable(true);
            action->setChecked(i == currentIndex());
        }
        // `i` is the index in the cell, not the place in the menu: the top entry of a pull-down
        // reports 1.
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // Deleted later; a new click may open the next one meanwhile.
        menu_ = nullptr;
        cell_->setHighlighted(false);
        update();
        emit menuClosed();
    });
    menu_ = menu;
    cell_->setHighlighted(true);
    update();
    // popup() returns at once, so what follows runs with the menu open.
    menu->popup(mapToGlobal(QPoint(0, height())));
    // The keys move on from the chosen item and show where they are: a menu
    // with no active item takes Down to its first item, so Down and Return
    // chose the top entry whatever was selected.
    if (!cell_->pullsDown() && currentIndex() >= 0 && currentIndex() < menu->actions().size())
        menu->setActiveAction(menu->actions().at(currentIndex()));
}

void HUDPopUpButton::choose(int index) {
    // Selecting comes first, so currentIndexChanged() precedes activated(). Choosing the item
    // already selected emits activated() alone.
    if (!cell_->pullsDown()) setCurrentIndex(index);
    emit activated(index);
}

void HUDPopUpButton::step(int direction) {
    // Skips disabled items and does not wrap: from 0 with item 1 disabled, Down chooses 2. With no
    // enabled item left in that direction nothing is chosen or emitted.
    for (int i = currentIndex() + direction; i >= 0 && i < cell_->numberOfItems(); i += direction) {
        if (cell_->itemAtIndex(i).enabled) {
            choose(i);
            return;
        }
    }
}

void HUDPopUpButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    showMenu();
    event->accept();
}

void HUDPopUpButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
            showMenu();
            break;
        case Qt::Key_Up:
            // In a pull-down the arrow keys are accepted but do nothing.
            if (!cell_->pullsDown()) step(-1);
            break;
        case Qt::Key_Down:
            if (!cell_->pullsDown()) step(1);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void HUDPopUpButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) cell_->setEnabled(isEnabled());
    QWidget::changeEvent(event);
}
