/*
 * Connects Qt's button behaviour to a cell that holds the title, type and state and does the
 * drawing. Qt's checked flag mirrors the cell: any state other than off counts as checked. Clicks
 * and setState change the cell first and then the flag, while an outside setChecked travels the
 * other way through checkStateSet. Pressed and enabled states are copied into the cell before each
 * paint.
 */
#include "hud/controls/HUDButton.h"

#include <QEnterEvent>
#include <QPainter>

namespace {

// Decides whether Qt treats the button as checkable: switches, radio buttons and any cell that
// shows its state in some way.
bool keepsState(const HUDButtonCell& cell) {
    return cell.showsStateBy() != kNoCellMask || cell.buttonType() == kSwitchButton ||
           cell.buttonType() == kRadioButton;
}

}  // namespace

HUDButton::HUDButton(QWidget* parent) : HUDButton(QString(), parent) {}

HUDButton::HUDButton(const QString& title, QWidget* parent)
    : QAbstractButton(parent), cell_(std::make_unique<HUDButtonCell>(title)) {
    QAbstractButton::setText(title);
    adoptCell();
}

HUDButton::~HUDButton() = default;

void HUDButton::setCell(std::unique_ptr<HUDButtonCell> cell) {
    // The other methods use the cell without checking it, so a null replacement is ignored and the
    // current cell stays.
    if (!cell) return;
    cell_ = std::move(cell);
    adoptCell();
    update();
}

void HUDButton::adoptCell() {
    cell_->setControlView(this);
    cell_->setEnabled(isEnabled());
    // This has to come before setChecked, because Qt does not check a button that is not
    // checkable.
    setCheckable(keepsState(*cell_));
    QAbstractButton::setChecked(cell_->state() != kCellOffState);
}

void HUDButton::setTitle(const QString& title) {
    cell_->setTitle(title);
    QAbstractButton::setText(title);
    update();
}

void HUDButton::setButtonType(int type) {
    cell_->setButtonType(type);
    setCheckable(keepsState(*cell_));
    update();
}

void HUDButton::setState(int state) {
    cell_->setState(state);
    // Qt may call checkStateSet from here. The cell already holds the new state, so it is left
    // alone.
    QAbstractButton::setChecked(cell_->state() != kCellOffState);
    update();
}

QSize HUDButton::sizeHint() const {
    return cell_->cellSize().toSize();
}

void HUDButton::paintEvent(QPaintEvent*) {
    cell_->setHighlighted(isDown());
    cell_->setEnabled(isEnabled());
    QPainter painter(this);
    cell_->drawWithFrame(painter, QRectF(rect()), this);
}

void HUDButton::enterEvent(QEnterEvent* event) {
    cell_->mouseEntered();
    QAbstractButton::enterEvent(event);
}

void HUDButton::leaveEvent(QEvent* event) {
    cell_->mouseExited();
    QAbstractButton::leaveEvent(event);
}

void HUDButton::nextCheckState() {
    // A radio button goes to on even when it is on already, so a second click cannot switch it
    // off.
    if (cell_->buttonType() == kRadioButton) {
        cell_->setState(kCellOnState);
    } else {
        cell_->setNextState();
    }
    QAbstractButton::setChecked(cell_->state() != kCellOffState);
}

void HUDButton::checkStateSet() {
    // setChecked() from outside: follow it unless the cell already agrees.
    // A button that keeps no checked state (Qt calls this for it too) leaves
    // the cell's state as it was set.
    if (!isCheckable()) return;
    // Comparing checked with not-off, rather than assigning outright, lets a cell state that is
    // neither on nor off survive setChecked(true).
    if ((cell_->state() != kCellOffState) != isChecked())
        cell_->setState(isChecked() ? kCellOnState : kCellOffState);
}

void HUDButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) cell_->setEnabled(isEnabled());
    QAbstractButton::changeEvent(event);
}
