/*
 * Turns keys and clicks on a tree into calls on the target panel, which does the editing itself.
 * commandFor() is the single mapping from keys to commands: event() uses it to claim a key ahead
 * of menu shortcuts and keyPressEvent() uses it to carry the command out, so the two cannot
 * disagree. Cut, copy and paste also arrive through the KlCutterPaster overrides and end in the
 * same panel methods.
 */
#include "imageremap/DragOutline.h"

#include "imageremap/MultiScreenEditorPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>

DragOutline::DragOutline(MultiScreenEditorPanel& target, QWidget* parent)
    : QTreeWidget(parent), target_(target) {}

bool DragOutline::canCut() const {
    return target_.editType() != 0;
}

bool DragOutline::canCopy() const {
    return target_.editType() != 0;
}

bool DragOutline::canPaste() const {
    return target_.canPaste();
}

void DragOutline::performCut() {
    target_.performCut();
}

void DragOutline::performCopy() {
    target_.performCopy();
}

void DragOutline::performPaste() {
    target_.performPaste();
}

DragOutline::Command DragOutline::commandFor(const QKeyEvent& key) {
    if (key.matches(QKeySequence::Cut)) return Command::Cut;
    if (key.matches(QKeySequence::Copy)) return Command::Copy;
    if (key.matches(QKeySequence::Paste)) return Command::Paste;
    // Keys on the numeric keypad carry an extra modifier; dropping it lets the keypad's arrows and
    // Delete work like the others. Delete then needs no modifier at all, and the arrows need Ctrl
    // alone.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Delete || key.key() == Qt::Key_Backspace) && mods == Qt::NoModifier)
        return Command::Delete;
    if (mods == Qt::ControlModifier && key.key() == Qt::Key_Up) return Command::Up;
    if (mods == Qt::ControlModifier && key.key() == Qt::Key_Down) return Command::Down;
    return Command::None;
}

bool DragOutline::event(QEvent* event) {
    // The outline's own keys come before the menus' shortcuts, as a text
    // field's do: Ctrl+C copies the selected item, not what the Edit menu
    // would copy elsewhere.
    if (event->type() == QEvent::ShortcutOverride &&
        commandFor(*static_cast<QKeyEvent*>(event)) != Command::None) {
        // Accepting the override makes Qt send the key on as an ordinary key press instead of
        // triggering a shortcut, so the command itself runs in keyPressEvent().
        event->accept();
        return true;
    }
    return QTreeWidget::event(event);
}

void DragOutline::keyPressEvent(QKeyEvent* event) {
    // A handled command skips the base class, so the tree's own use of the same key, such as
    // moving the current item on Ctrl+Up, does not happen as well.
    switch (commandFor(*event)) {
        case Command::Delete:
            return target_.deleteItem();
        case Command::Up:
            return target_.reorderItem(true);
        case Command::Down:
            return target_.reorderItem(false);
        case Command::Cut:
            return target_.performCut();
        case Command::Copy:
            return target_.performCopy();
        case Command::Paste:
            target_.performPaste();
            return;
        case Command::None:
            break;
    }
    QTreeWidget::keyPressEvent(event);
}

void DragOutline::mousePressEvent(QMouseEvent* event) {
    // Below the last row, as in any outline: nothing is selected, and the
    // document's own settings show.
    if (!itemAt(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        clearSelection();
        // Clearing the selection leaves the current item in place, so it has to be reset
        // separately.
        setCurrentItem(nullptr);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}
