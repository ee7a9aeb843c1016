#include "hud/controls/HUDComboBox.h"

#include "hud/windows/HUDThemeKeloWindow.h"

#include <QLineEdit>
#include <QPainter>

HUDComboBox::HUDComboBox(QWidget* parent)
    : QComboBox(parent), cell_(std::make_unique<HUDComboBoxCell>()) {
    cell_->doInit();
    // What is typed is a value for the box, not a choice of its list: an
    // editable box keeps only its own entries.
    setInsertPolicy(QComboBox::NoInsert);
}

HUDComboBox::~HUDComboBox() = default;

void HUDComboBox::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    waitIfNeeded(this);
    cell_->setStringValue(currentText());
    cell_->setEnabled(isEnabled());
    cell_->setShowsFirstResponder(hasFocus() || (lineEdit() && lineEdit()->hasFocus()));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    cell_->drawWithFrame(p, QRectF(rect()), this);
}

void HUDComboBox::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    placeEditor();
}

void HUDComboBox::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    placeEditor();
}

void HUDComboBox::placeEditor() {
    if (!lineEdit()) return;
    // The box's text is what it sends. A completer would put an entry of the
    // list in its place on Return: "15" typed became 150, and after a text
    // was refused, the entry it had last completed.
    if (completer()) setCompleter(nullptr);
    lineEdit()->setFrame(false);
    lineEdit()->setGeometry(cell_->interiorRectForFrame(QRectF(rect())).toAlignedRect());
}
