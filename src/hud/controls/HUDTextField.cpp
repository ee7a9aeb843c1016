/*
 * Draws a line edit through a cell, and adds the line edit's own painting while the field has
 * focus and is editable. The line edit leads: syncCell copies its text, font and flags into the
 * cell when the text or enabled state changes and before painting. The background colour is
 * written to both the cell and the palette, so that both painters can use it. In copy-only mode a
 * left click opens a menu instead of placing the cursor.
 */
#include "hud/controls/HUDTextField.h"

#include "hud/cells/HUDTextFieldCell.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

HUDTextField::HUDTextField(QWidget* parent) : HUDTextField(nullptr, parent) {}

HUDTextField::HUDTextField(std::unique_ptr<TextFieldCell> cell, QWidget* parent)
    : QLineEdit(parent), cell_(std::move(cell)) {
    doInit();
}

HUDTextField::~HUDTextField() = default;

void HUDTextField::doInit() {
    ignoreMouseEvents_ = false;
    // Later code casts the cell to this type for colours and theme, so another kind is replaced
    // and only its text is carried over. A null cell starts with no text.
    if (!dynamic_cast<HUDTextFieldCell*>(cell_.get())) {
        cell_ = std::make_unique<HUDTextFieldCell>(cell_ ? cell_->stringValue() : QString());
    }
    setFrame(false);
    setReadOnly(!cell_->isEditable());
    // Loaded before the connection below, so the first text does not trigger a sync back into the
    // cell.
    setText(cell_->stringValue());
    connect(this, &QLineEdit::textChanged, this, [this] { syncCell(); });
}

void HUDTextField::syncCell() {
    // Written only when it differs, so the sync before a paint leaves an attributed value with the
    // same text in place.
    if (cell_->stringValue() != text()) cell_->setStringValue(text());
    cell_->setEnabled(isEnabled());
    cell_->setEditable(!isReadOnly());
    cell_->setFont(font());
    cell_->setAlignment(alignment() & Qt::AlignHorizontal_Mask);
    cell_->setPlaceholderString(placeholderText());
}

void HUDTextField::setEditable(bool editable) {
    // A field without a fill gets the theme's colour when it becomes editable; one that already
    // draws a background keeps its own.
    if (editable && !drawsBackground()) {
        setDrawsBackground(true);
        setBackgroundColor(theme(dynamic_cast<HUDTextFieldCell*>(cell_.get()))->textFillColor());
    }
    setReadOnly(!editable);
    cell_->setEditable(editable);
    update();
}

void HUDTextField::setDrawsBackground(bool on) {
    cell_->setDrawsBackground(on);
    setAutoFillBackground(on);
    update();
}

void HUDTextField::setBackgroundColor(const QColor& color) {
    cell_->setBackgroundColor(color);
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

void HUDTextField::setIgnoreMouseEvents(bool ignore) {
    ignoreMouseEvents_ = ignore;
    // A disabled widget passes its mouse presses on to the view behind it.
    if (ignore) setEnabled(false);
}

void HUDTextField::setStringValue(const QString& text) {
    setText(text);
    // setText emits textChanged only when the text differs, so this call covers setting the same
    // text again.
    syncCell();
}

void HUDTextField::setAttributedStringValue(const std::optional<AttributedString>& value) {
    hasCustomAttributedStringValue_ = value.has_value();
    const AttributedString text = value.value_or(AttributedString());
    // The order matters: setText can run syncCell, which writes plain text into the cell, so the
    // attributed value has to go in afterwards.
    setText(text.string());
    cell_->setAttributedStringValue(text);
    if (auto* hud = dynamic_cast<HUDTextFieldCell*>(cell_.get()); hud && !value &&
                                                                   hud->attributedColor().isValid())
        hud->clearAttributedColor();
    update();
}

void HUDTextField::setAttributedColor(const QColor& color) {
    syncCell();
    if (auto* hud = dynamic_cast<HUDTextFieldCell*>(cell_.get())) hud->setAttributedColor(color);
    update();
}

QMenu* HUDTextField::menuForEvent(const QPoint&) {
    if (!allowCopyToClipboardOnly_) return nullptr;
    auto* menu = new QMenu(QStringLiteral("Table Menu"));
    menu->addAction(QStringLiteral("Copy To Clipboard"), this, &HUDTextField::copyToClipboard);
    return menu;
}

void HUDTextField::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Cleared first, so copying an empty field leaves the clipboard empty rather than with its old
    // content.
    clipboard->clear();
    const QString value =
        hasCustomAttributedStringValue_ ? cell_->attributedStringValue().string() : text();
    if (!value.isEmpty()) clipboard->setText(value);
}

// Gives the class name, the address in hex and the geometry, such as "<HUDTextField: 7f10> {{10,
// 20}, {100, 22}}" for a 100 by 22 field at (10, 20).
QString HUDTextField::description() const {
    const QRect f = geometry();
    return QStringLiteral("%1 %2").arg(QStringLiteral("<%1: %2>")
                                           .arg(QString::fromLatin1(metaObject()->className()),
                                                QString::number(quintptr(this), 16)),
                                       QStringLiteral("{{%1, %2}, {%3, %4}}")
                                           .arg(f.x())
                                           .arg(f.y())
                                           .arg(f.width())
                                           .arg(f.height()));
}

void HUDTextField::paintEvent(QPaintEvent* event) {
    syncCell();
    if (hasFocus() && !isReadOnly()) {
        // Editing: the cell themes this line edit, which then draws itself.
        QPainter painter(this);
        cell_->drawWithFrame(painter, QRectF(rect()), this);
        // Ended by hand because QLineEdit opens its own painter, and a widget can have only one
        // active at a time.
        painter.end();
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    cell_->drawWithFrame(painter, QRectF(rect()), this);
}

void HUDTextField::mousePressEvent(QMouseEvent* event) {
    if (allowCopyToClipboardOnly_ && event->button() == Qt::LeftButton) {
        // Closing a menu deletes it and the QPointer then turns null, so this touches only a menu
        // that still exists.
        if (copyMenu_) copyMenu_->deleteLater();
        copyMenu_ = menuForEvent(event->position().toPoint());
        copyMenu_->setAttribute(Qt::WA_DeleteOnClose);
        // popup returns at once, so the menu must outlive this call and delete itself on closing.
        copyMenu_->popup(event->globalPosition().toPoint());
        return;
    }
    if (ignoreMouseEvents_ && event->button() == Qt::RightButton) {
        event->ignore();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void HUDTextField::contextMenuEvent(QContextMenuEvent* event) {
    if (ignoreMouseEvents_) {
        event->ignore();
        return;
    }
    if (QMenu* menu = menuForEvent(event->pos())) {
        // The menu belongs to the caller and has no parent, so it is set to delete itself once
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void HUDTextField::focusOutEvent(QFocusEvent* event) {
    // Editing darkens the field's fill; once it ends, a field with a box of
    // its own shows that box again rather than looking read-only.
    if (cell_->drawsBackground() && !isReadOnly()) {
        QPalette p = palette();
        // Compared first so that an unchanged fill does not set off a palette change.
        if (p.color(QPalette::Base) != cell_->backgroundColor()) {
            p.setColor(QPalette::Base, cell_->backgroundColor());
            setPalette(p);
        }
    } else if (!cell_->drawsBackground()) {
        // The editor's fill was switched on for the edit; kept, the field
        // would show the editing box after the keyboard left it.
        setAutoFillBackground(false);
    }
    QLineEdit::focusOutEvent(event);
}

void HUDTextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) syncCell();
    QLineEdit::changeEvent(event);
}
