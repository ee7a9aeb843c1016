/*
 * Shows a search text drawn by a cell and lends it a line edit while the user types. The cell
 * holds the text; typing reaches it through textEdited, and setText() updates both cell and
 * editor. Whether the editor is hidden is the only record of editing, which beginEditing() and
 * endEditing() switch.
 */
#include "hud/controls/HUDSearchField.h"

#include "hud/windows/HUDThemeKeloWindow.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

HUDSearchField::HUDSearchField(QWidget* parent)
    : QWidget(parent),
      cell_(std::make_unique<HUDSearchFieldCell>(QString(), true)),
      editor_(new QLineEdit(this)) {
    editor_->hide();
    cell_->setUpFieldEditorAttributes(editor_);
    // textEdited fires for typing only, so the editor's setText() in setText() does not come back
    // here and textChanged() is sent once.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        cell_->setStringValue(text);
        update();
        emit textChanged(text);
    });
    // Return sends the search again and keeps the keyboard in the field; only
    // leaving the field ends the editing.
    connect(editor_, &QLineEdit::editingFinished, this, [this] {
        if (!editor_->hasFocus()) endEditing();
    });
    setFocusPolicy(Qt::ClickFocus);
}

HUDSearchField::~HUDSearchField() = default;

void HUDSearchField::setText(const QString& text) {
    if (text == cell_->stringValue()) return;
    cell_->setStringValue(text);
    // Setting an equal text would still move the cursor, so it is skipped.
    if (editor_->text() != text) editor_->setText(text);
    update();
    emit textChanged(text);
}

QLineEdit* HUDSearchField::fieldEditor() const {
    return isEditing() ? editor_ : nullptr;
}

bool HUDSearchField::isEditing() const {
    // isHidden() tells of the editor's own state, so editing goes on while the window around it is
    // hidden.
    return !editor_->isHidden();
}

void HUDSearchField::beginEditing() {
    if (isEditing() || !isEnabled()) return;
    cell_->editWithFrame(QRectF(rect()), this, editor_);
    cell_->setShowsFirstResponder(true);
    editor_->show();
    editor_->setFocus();
    update();
}

void HUDSearchField::endEditing() {
    // Focus loss and disabling can both lead here, so a call with no editing under way does
    // nothing.
    if (!isEditing()) return;
    cell_->setShowsFirstResponder(false);
    editor_->hide();
    update();
}

void HUDSearchField::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    waitIfNeeded(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    cell_->drawWithFrame(p, QRectF(rect()), this);
}

void HUDSearchField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QRectF cancel = cell_->cancelButtonRectForBounds(QRectF(rect()).adjusted(5, 0, 0, 0));
    // Clearing leaves the editing state as it is. With no text there is nothing to clear, and a
    // click on that spot begins editing like any other.
    if (!cell_->stringValue().isEmpty() && cancel.contains(event->position())) {
        setText(QString());
    } else {
        beginEditing();
    }
    event->accept();
}

void HUDSearchField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The editor does not follow the field's size by itself, so the cell sets it up again for the
    // new frame.
    if (isEditing()) cell_->editWithFrame(QRectF(rect()), this, editor_);
}

void HUDSearchField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        cell_->setEnabled(isEnabled());
        // A disabled field may not be edited; beginEditing() refuses it as well.
        if (!isEnabled()) endEditing();
        update();
    }
    QWidget::changeEvent(event);
}
