#include "outputs/panel/KlMixMenus.h"

#include "hud/controls/HUDMenuItemText.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlSettingsArchives.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <QMenu>
#include <QUndoStack>

namespace {

KlMixMenus::Item item(const QString& title, int tag, bool enabled = true, const QKeySequence& key = {}) {
    KlMixMenus::Item i;
    i.title = title;
    i.tag = tag;
    i.enabled = enabled;
    i.key = key;
    return i;
}

KlMixMenus::Item separator() {
    KlMixMenus::Item i;
    i.separator = true;
    return i;
}

KlMixMenus::Item submenu(const QString& title, bool enabled, const QString& submenuTitle, int tag,
                         const QStringList& entries) {
    KlMixMenus::Item i = item(title, 0, enabled);
    i.submenuTitle = submenuTitle;
    for (const QString& name : KlSettingsArchives::menuEntries(entries)) i.submenu.push_back(item(name, tag));
    return i;
}

}  // namespace

std::vector<KlMixMenus::Item> KlMixMenus::menuItems(int segment, QWidget* view) {
    std::vector<Item> items;
    const MixRectangle* s = panel_.selectedMix();
    const bool outputs = panel_.isOutputsUI();
    if (segment == 0) {
        const QString one = outputs ? "Output" : "Mix";
        const QString many = outputs ? "Outputs" : "Mixes";
        items.push_back(item("Add One " + one, kAddOne));
        items.push_back(item("Copy " + one, kCopy, s != nullptr));
        items.push_back(item("Paste " + one, kPaste, commands_.hasCopy()));
        items.push_back(item("Add Matrix of " + many + "...", kAddMatrix));
        if (!s) {
            items.push_back(item(outputs ? "Add One Sub-Output to Selected Output" : "Add One Sub-Mix to Selected Mix",
                                 kAddSubOne, false));
            items.push_back(item(outputs ? "Add Matrix of Sub-Outputs to Selected Output"
                                         : "Add Matrix of Sub-Mixes to Selected Mix...",
                                 kAddSubMatrix, false));
        } else if (outputs && s->parent() != 0) {
            items.push_back(item("Cannot Add Sub-Output to Sub-Output", kAddSubOne, false));
            items.push_back(item("Cannot Add Matrix of Sub-Outputs to Sub-Output", kAddSubMatrix, false));
        } else {
            items.push_back(item(cFormat(outputs ? "Add One Sub-Output to %03d" : "Add One Sub-Mix to %03d",
                                         s->mixIndex()),
                                 kAddSubOne));
            items.push_back(item(cFormat(outputs ? "Add Matrix of Sub-Outputs to %03d..."
                                                 : "Add Matrix of Sub-Mixes to %03d...",
                                         s->mixIndex()),
                                 kAddSubMatrix));
        }
        if (!outputs) items.push_back(item("Add Multi-Mix", kAddMultiMix));
        return items;
    }
    if (segment != 3) return items;
    if (s && s->mixIndex() != 0) items.push_back(item(cFormat("Change Mix Index %03d...", s->mixIndex()), kChangeIndex));
    items.push_back(separator());
    const QUndoStack* undo = KlOutputsIFDEFs::undoManager();
    items.push_back(item("Undo " + (undo ? undo->undoText() : QString()), kUndo, undo && undo->canUndo(),
                         QKeySequence(Qt::CTRL | Qt::Key_Z)));
    items.push_back(item("Redo " + (undo ? undo->redoText() : QString()), kRedo, undo && undo->canRedo(),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    items.push_back(separator());
    const QStringList outputsList = KlOutputsIFDEFs::getArchiveKeloSettingsFiles(nullptr, view);
    items.push_back(item("Save To Archive (not available from Verozo)", kSaveArchive, false));
    items.push_back(item("Reveal Outputs & Mixes Archive In File Manager...", kRevealArchive));
    items.push_back(submenu("Restore Outputs & Mixes From Archive", !outputsList.isEmpty(), "Restore Outputs",
                            kRestoreArchive, outputsList));
    items.push_back(separator());
    const QStringList allList = KlOutputsIFDEFs::getArchiveAllSettingsFiles(nullptr, view);
    items.push_back(item("Save ALL Settings To Archive (not available from Verozo)", kSaveAll, false));
    items.push_back(item("Reveal ALL Settings Archive In File Manager...", kRevealAll));
    items.push_back(submenu("Restore ALL Settings From Archive (and relaunch)", !allList.isEmpty(),
                            "Restore ALL Settings", kRestoreAll, allList));
    return items;
}

QMenu* KlMixMenus::buildMenu(const QString& title, const std::vector<Item>& items,
                             const std::function<void(int, const QString&)>& action, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    for (const Item& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenuTitle.isEmpty()) {
            QMenu* sub = buildMenu(item.submenuTitle, item.submenu, action, menu);
            sub->menuAction()->setText(HUDMenuItemText::fromName(item.title));
            sub->setEnabled(item.enabled);
            menu->addMenu(sub);
            continue;
        }
        QAction* a = menu->addAction(HUDMenuItemText::fromName(item.title));
        a->setEnabled(item.enabled);
        a->setData(item.tag);
        if (!item.key.isEmpty()) a->setShortcut(item.key);
        const int tag = item.tag;
        const QString text = item.title;
        QObject::connect(a, &QAction::triggered, menu, [action, tag, text] { action(tag, text); });
    }
    return menu;
}

QMenu* KlMixMenus::menuForEvent(int segment, QWidget* view, QWidget* parent) {
    return buildMenu(QStringLiteral("Mix Menu"), menuItems(segment, view),
                     [this, view](int tag, const QString& title) { menuAction(tag, title, view); }, parent);
}

void KlMixMenus::menuAction(int tag, const QString& title, QWidget* view) {
    switch (tag) {
        case kChangeIndex: panel_.editMixIndexDialog(); break;
        case kUndo:
            if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->undo();
            break;
        case kRedo:
            if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->redo();
            break;
        case kAddOne:
        case kAddSubOne: commands_.addOne(tag); break;
        case kAddMatrix:
        case kAddSubMatrix: panel_.addSubOutputsDialog(tag, title); break;
        case kAddMultiMix: commands_.addMultiMix(); break;
        case kCopy: commands_.copySelected(); break;
        case kPaste: commands_.pasteMix(); break;
        case kRevealArchive: KlSettingsArchives::reveal(false, view); break;
        case kRevealAll: KlSettingsArchives::reveal(true, view); break;
        case kRestoreArchive: KlSettingsArchives::restoreOutputs(title, panel_, view); break;
        case kRestoreAll: {
            const KlSettingsArchives::Report r = KlSettingsArchives::restoreAllSettings(title, view);
            if (!r.error.isNull() && !r.restored)
                panel_.overlay(report(r.error, QStringLiteral("Failed to Restore")));
            break;
        }
        default: break;
    }
}
