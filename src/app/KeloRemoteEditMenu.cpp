// KeloRemote's Edit menu. A text field being edited takes the command as it
// takes the keys, and a focused view that cuts and pastes its own items (the
// Image Remap outline) takes Cut, Copy and Paste; otherwise the shown tab's
// document does: the Pixel Map tab's undo steps and patch-list clipboard,
// the Outputs and Mixes tabs' undo steps, the Image Remap tab's undo steps.
// Find puts the keyboard in the Preferences tab's search field. The Image
// Remap tab's own menu carries the keys of its file commands.
#include "app/KeloRemote.h"

#include "app/KeloMainWindow.h"
#include "hud/controls/NumberField.h"
#include "imageremap/KlCutterPaster.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PixelMapModel.h"
#include "settings/KlRemoteControlPanel.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUndoStack>

namespace {

enum EditMenuCommand {
    kEditUndo,
    kEditRedo,
    kEditCut,
    kEditCopy,
    kEditPaste,
    kEditSelectAll,
    kEditFind
};

struct EditMenuEntry {
    const char* title;
    const char* slot;  // of the text editors
};

const EditMenuEntry kEditMenuEntries[] = {
    {"Undo", "undo"}, {"Redo", "redo"},   {"Cut", "cut"},
    {"Copy", "copy"}, {"Paste", "paste"}, {"Select All", "selectAll"},
    {"Find", nullptr},
};

// Made when the menu is: key sequences need the running application.
QKeySequence editMenuKeys(int command) {
    switch (command) {
        case kEditUndo:
            return QKeySequence::Undo;
        case kEditRedo:
            return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        case kEditCut:
            return QKeySequence::Cut;
        case kEditCopy:
            return QKeySequence::Copy;
        case kEditPaste:
            return QKeySequence::Paste;
        case kEditSelectAll:
            return QKeySequence::SelectAll;
        default:
            return QKeySequence::Find;
    }
}

// Keys an item gives up while another menu's item carries them.
constexpr char kEditMenuKeysProperty[] = "keloOwnKeys";

// The widget whose text is being edited, or null. A number field with
// nothing typed into it leaves Undo and Redo to the document.
QWidget* textBeingEdited(bool undoOrRedo = false) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* number = qobject_cast<NumberField*>(focus); number && undoOrRedo && !number->isTyping())
        return nullptr;
    if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->isReadOnly() ? nullptr : line;
    if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) return focus;
    return nullptr;
}

// The focused view that cuts, copies and pastes its own items, or null.
KlCutterPaster* focusedCutterPaster() {
    return dynamic_cast<KlCutterPaster*>(QApplication::focusWidget());
}

// The undo steps of the shown tab, or null.
QUndoStack* shownTabUndoStack(int tab, PixelMapUI* pixelMap, MultiScreenEditorPanel* imageRemap) {
    switch (tab) {
        case KeloMainWindow::kPixelMapTab:
            return pixelMap ? &pixelMap->model().undoManager() : nullptr;
        case KeloMainWindow::kOutputsTab:
            return KlMixBaseUI::existingOutputsUI() ? KlMixBaseUI::existingOutputsUI()->undoManager() : nullptr;
        case KeloMainWindow::kMixesTab:
            return KlMixBaseUI::existingMixUI() ? KlMixBaseUI::existingMixUI()->undoManager() : nullptr;
        case KeloMainWindow::kImageRemapTab:
            return imageRemap ? imageRemap->undoManager() : nullptr;
        default:
            return nullptr;
    }
}

int shownTab(KeloMainWindow* window) {
    const auto item = window ? window->tabView()->selectedTabViewItem() : nullptr;
    return item ? item->identifier().toInt() : 0;
}

}  // namespace

void KeloRemote::buildEditMenu(QMenu* menu) {
    editMenu_ = menu;
    for (int command = kEditUndo; command <= kEditFind; ++command) {
        if (command == kEditCut || command == kEditFind) menu->addSeparator();
        const EditMenuEntry& entry = kEditMenuEntries[command];
        QAction* item = menu->addAction(QString::fromLatin1(entry.title));
        item->setShortcut(editMenuKeys(command));
        item->setProperty(kEditMenuKeysProperty, item->shortcut());
        QObject::connect(item, &QAction::triggered, [this, command] { editCommand(command); });
    }
    QObject::connect(menu, &QMenu::aboutToShow, [this] { validateEditMenu(true); });
    QObject::connect(menu, &QMenu::aboutToHide, [this] { validateEditMenu(false); });
    editFocusConnection_ =
        QObject::connect(qApp, &QApplication::focusChanged, menu, [this] { validateEditMenu(false); });
}

void KeloRemote::editCommand(int command) {
    if (command == kEditFind) {
        if (shownTab(window_.get()) == KeloMainWindow::kPreferencesTab && preferences_)
            preferences_->find();
        return;
    }
    if (QWidget* text = textBeingEdited(command == kEditUndo || command == kEditRedo)) {
        QMetaObject::invokeMethod(text, kEditMenuEntries[command].slot);
        return;
    }
    if (KlCutterPaster* items = focusedCutterPaster();
        items && (command == kEditCut || command == kEditCopy || command == kEditPaste)) {
        if (command == kEditCut)
            items->performCut();
        else if (command == kEditCopy)
            items->performCopy();
        else
            items->performPaste();
        return;
    }
    const int tab = shownTab(window_.get());
    if (command == kEditUndo || command == kEditRedo) {
        // The pixel map undoes through its model, which refuses while
        // editing is not allowed.
        if (tab == KeloMainWindow::kPixelMapTab && pixelMap_) {
            if (command == kEditUndo)
                pixelMap_->model().undo();
            else
                pixelMap_->model().redo();
            return;
        }
        if (QUndoStack* stack = shownTabUndoStack(tab, pixelMap_, imageRemapPage_))
            command == kEditUndo ? stack->undo() : stack->redo();
        return;
    }
    if (tab != KeloMainWindow::kPixelMapTab || !pixelMap_) return;
    switch (command) {
        case kEditCut:
            pixelMap_->cut();
            break;
        case kEditCopy:
            pixelMap_->copy();
            break;
        case kEditPaste:
            pixelMap_->paste();
            break;
        case kEditSelectAll:
            pixelMap_->selectAll();
            break;
        default:
            break;
    }
}

void KeloRemote::validateEditMenu(bool opening) {
    if (!editMenu_) return;
    const int tab = shownTab(window_.get());
    const bool text = textBeingEdited() != nullptr;
    const bool textUndo = textBeingEdited(true) != nullptr;
    const QUndoStack* stack = shownTabUndoStack(tab, pixelMap_, imageRemapPage_);
    const KlCutterPaster* cutterPaster = text ? nullptr : focusedCutterPaster();
    const QList<QAction*> items = editMenu_->actions();
    int command = kEditUndo;
    for (QAction* item : items) {
        if (item->isSeparator()) continue;
        QString title = QString::fromLatin1(kEditMenuEntries[command].title);
        // Closed, an item keeps its keys only where it has something to act
        // on; elsewhere they reach the focused widget (a list's own select
        // all and copy). Open, it shows whether it would act now.
        bool enabled = text;
        if (command == kEditUndo || command == kEditRedo) {
            const bool undo = command == kEditUndo;
            const QString step = !stack ? QString() : undo ? stack->undoText() : stack->redoText();
            if (!textUndo && stack && !step.isEmpty()) title += QLatin1Char(' ') + step;
            enabled = textUndo || (stack && (!opening || (undo ? stack->canUndo() : stack->canRedo())));
        } else if (command == kEditFind) {
            // Only the Preferences tab has a search field to go to.
            enabled = tab == KeloMainWindow::kPreferencesTab;
        } else if (cutterPaster && command != kEditSelectAll) {
            // Closed, the view takes the keys itself.
            enabled = !opening || (command == kEditCut    ? cutterPaster->canCut()
                                   : command == kEditCopy ? cutterPaster->canCopy()
                                                          : cutterPaster->canPaste());
        } else {
            enabled = enabled || tab == KeloMainWindow::kPixelMapTab;
        }
        item->setText(title);
        item->setEnabled(enabled);
        ++command;
    }
}

void KeloRemote::panelKeysFollowTab(bool imageRemapShown) {
    // The Edit menu keeps its keys: it undoes the Image Remap tab's steps too.
    for (QMenu* menu : {fileMenu_}) {
        if (!menu) continue;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            if (!item->property(kEditMenuKeysProperty).isValid())
                item->setProperty(kEditMenuKeysProperty, item->shortcut());
            item->setShortcut(imageRemapShown ? QKeySequence()
                                              : item->property(kEditMenuKeysProperty).value<QKeySequence>());
        }
    }
}
