/*
 * Builds the pop-up menus of a mix list's segments and carries out what is picked from them.
 * Entries are first described as plain items, chosen from the tab, the selected mix and the undo
 * stack, then turned into a menu whose actions report a tag and a title back to one dispatcher.
 * The enabled states are a snapshot, so a menu has to be built anew for each showing. The two
 * restore submenus start out empty and disabled and are filled later by asynchronous folder
 * listings, which find them again by object name.
 */
#include "outputs/panel/KlMixMenus.h"

#include "hud/controls/HUDMenuItemText.h"
#include "hud/windows/KeloAlert.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlSettingsArchives.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <QMenu>
#include <QPointer>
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

// The tag goes to the entries, not to the submenu's own line, which gets 0. All entries of one
// submenu share that tag, so only the title tells them apart when one is picked.
KlMixMenus::Item submenu(const QString& title, bool enabled, const QString& submenuTitle, int tag,
                         const QStringList& entries) {
    KlMixMenus::Item i = item(title, 0, enabled);
    i.submenuTitle = submenuTitle;
    for (const QString& name : KlSettingsArchives::menuEntries(entries)) i.submenu.push_back(item(name, tag));
    return i;
}

}  // namespace

// Segment 0 yields the add, copy and paste entries, segment 3 the index, undo and archive entries;
// any other segment yields an empty list. Entries that do not apply are mostly kept but disabled,
// so the menu keeps its shape.
std::vector<KlMixMenus::Item> KlMixMenus::menuItems(int segment) {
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
        // With nothing selected there is no index to put in the titles, so the sub entries appear
        // in a general wording and disabled.
        if (!s) {
            items.push_back(item(outputs ? "Add One Sub-Output to Selected Output" : "Add One Sub-Mix to Selected Mix",
                                 kAddSubOne, false));
            items.push_back(item(outputs ? "Add Matrix of Sub-Outputs to Selected Output"
                                         : "Add Matrix of Sub-Mixes to Selected Mix...",
                                 kAddSubMatrix, false));
        } else if (outputs && s->parent() != 0) {
            // On the Outputs tab a mix with a non-zero parent takes no children, so nesting stops
            // at one level there. On the other tab the same mix falls through to the enabled
            // entries below.
            items.push_back(item("Cannot Add Sub-Output to Sub-Output", kAddSubOne, false));
            items.push_back(item("Cannot Add Matrix of Sub-Outputs to Sub-Output", kAddSubMatrix, false));
        } else {
            // The index is padded to three digits: mix 7 gives "Add One Sub-Output to 007".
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
    // Mix index 0 is not offered for renumbering, and the entry is left out rather than disabled.
    if (s && s->mixIndex() != 0) items.push_back(item(cFormat("Change Mix Index %03d...", s->mixIndex()), kChangeIndex));
    items.push_back(separator());
    // The stack may be null; both entries then stay in place, disabled and without a step name.
    // Otherwise the name of the step follows, as in "Undo Change Output".
    const QUndoStack* undo = KlOutputsIFDEFs::undoManager();
    items.push_back(item("Undo " + (undo ? undo->undoText() : QString()), kUndo, undo && undo->canUndo(),
                         QKeySequence(Qt::CTRL | Qt::Key_Z)));
    items.push_back(item("Redo " + (undo ? undo->redoText() : QString()), kRedo, undo && undo->canRedo(),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    items.push_back(separator());
    // The restore submenus are filled, and enabled, once their folders
    // have been listed off the main thread (menuForEvent).
    items.push_back(item("Save To Archive (not available from Verozo)", kSaveArchive, false));
    items.push_back(item("Reveal Outputs & Mixes Archive In File Manager...", kRevealArchive));
    items.push_back(submenu("Restore Outputs & Mixes From Archive", false, kRestoreOutputsTitle, kRestoreArchive, {}));
    items.push_back(separator());
    items.push_back(item("Save ALL Settings To Archive (not available from Verozo)", kSaveAll, false));
    items.push_back(item("Reveal ALL Settings Archive In File Manager...", kRevealAll));
    items.push_back(submenu("Restore ALL Settings From Archive (and relaunch)", false, kRestoreAllTitle, kRestoreAll, {}));
    return items;
}

// Recurses once per submenu level. Each submenu is a child of the menu above it, so deleting the
// top menu deletes the whole tree; the top one belongs to the parent passed in.
QMenu* KlMixMenus::buildMenu(const QString& title, const std::vector<Item>& items,
                             const std::function<void(int, const QString&)>& action, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    for (const Item& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // A non-empty submenu title is what marks an item as a submenu; its tag and key are not
        // used.
        if (!item.submenuTitle.isEmpty()) {
            QMenu* sub = buildMenu(item.submenuTitle, item.submenu, action, menu);
            // The next line replaces the title given at construction with the item's own, so the
            // object name is the only place the submenu title survives. menuForEvent looks the
            // submenu up by it.
            sub->setObjectName(item.submenuTitle);
            sub->menuAction()->setText(HUDMenuItemText::fromName(item.title));
            sub->setEnabled(item.enabled);
            menu->addMenu(sub);
            continue;
        }
        addAction(menu, item, action);
    }
    return menu;
}

void KlMixMenus::addAction(QMenu* menu, const Item& item, const std::function<void(int, const QString&)>& action) {
    QAction* a = menu->addAction(HUDMenuItemText::fromName(item.title));
    a->setEnabled(item.enabled);
    a->setData(item.tag);
    if (!item.key.isEmpty()) a->setShortcut(item.key);
    // Tag and title are copied because the item may be a temporary that is gone before the click.
    // The callback gets the item's title itself, not the label converted for display, since the
    // restore actions use it to identify the archive.
    const int tag = item.tag;
    const QString text = item.title;
    QObject::connect(a, &QAction::triggered, menu, [action, tag, text] { action(tag, text); });
}

// Returns the menu without showing it. The actions hold this object and the view as plain
// pointers, so both must still exist when an entry is picked.
QMenu* KlMixMenus::menuForEvent(int segment, QWidget* view, QWidget* parent) {
    const auto action = [this, view](int tag, const QString& title) { menuAction(tag, title, view); };
    QMenu* menu = buildMenu(QStringLiteral("Mix Menu"), menuItems(segment), action, parent);
    if (segment != 3) return menu;
    // The menu shows at once; each archive submenu fills when its listing
    // lands (never, from a share that stopped answering).
    QPointer<QMenu> shown = menu;
    // False stands for the outputs archive and true for the one with all settings; title and tag
    // must match those menuItems gave the same submenu.
    for (const bool all : {false, true}) {
        const QString title = all ? kRestoreAllTitle : kRestoreOutputsTitle;
        const int tag = all ? kRestoreAll : kRestoreArchive;
        KlSettingsArchives::list(KlSettingsArchives::folder(all, view),
                                 [shown, title, tag, action](const QString&, const QStringList& entries) {
                                     // The listing can land after the menu was closed and deleted;
                                     // the guarded pointer is then null and the result is dropped.
                                     QMenu* sub = shown ? shown->findChild<QMenu*>(title) : nullptr;
                                     if (!sub) return;
                                     for (const QString& name : KlSettingsArchives::menuEntries(entries))
                                         addAction(sub, item(name, tag), action);
                                     // An empty listing leaves the submenu disabled; a single
                                     // entry is enough to enable it.
                                     sub->setEnabled(!sub->actions().isEmpty());
                                 });
    }
    return menu;
}

// The title matters only to the matrix dialog and the two restores; the other cases go by tag
// alone.
void KlMixMenus::menuAction(int tag, const QString& title, QWidget* view) {
    switch (tag) {
        case kChangeIndex: panel_.editMixIndexDialog(); break;
        case kUndo:
            // The stack is fetched again at the click rather than kept from when the menu was
            // built, and may be null.
            if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->undo();
            break;
        case kRedo:
            if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->redo();
            break;
        case kAddOne:
        // One call serves both entries; the tag passed along tells a top-level mix from a child of
        // the selected one.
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
            // The restore reports back through a callback, by which time the view may be gone. The
            // overlay below is skipped in that case, while the standing notice does not depend on
            // the view.
            QPointer<QWidget> alive = view;
            KlSettingsArchives::restoreAllSettings(
                title, view, [this, alive](const KlSettingsArchives::Report& r) {
                    // Stopped part-way, by a Cancel or an item it could not
                    // write: what it had replaced stands until read, over the
                    // window the operator went to meanwhile, whatever tab.
                    if (r.restored && (r.canceled || !r.error.isNull())) {
                        // The summary's first line becomes the heading and the rest the body:
                        // "Restored 3\nSkipped 1" splits at 10 into "Restored 3" and "Skipped 1".
                        const qsizetype end = r.summary.indexOf('\n');
                        KeloAlert::showStandingNotice(
                            r.summary.left(end), r.summary.mid(end + 1),
                            QString::fromLatin1(KlSettingsArchives::kNoticeName));
                    } else if (alive && !r.error.isNull() && !r.restored) {
                        // Reached when an error came before anything was replaced, so a passing
                        // overlay is enough. A complete restore, or a cancel without an error
                        // before anything was restored, shows nothing here.
                        panel_.overlay(report(r.error, QStringLiteral("Failed to Restore")));
                    }
                });
            break;
        }
        default: break;
    }
}
