#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

class KlMixCommands;
class KlMixPanelServices;
class QMenu;
class QUndoStack;
class QWidget;

// The context menu of the edit buttons under the mix list: adding (segment
// 0), editing and the settings archives (segment 3), each item sending its
// tag to menuAction(). Main thread only.
class KlMixMenus {
public:
    enum Tag {
        kChangeIndex = 1, kUndo = 5, kRedo = 6,
        kAddOne = 100, kAddMatrix = 101, kAddSubOne = 102, kAddSubMatrix = 103, kAddMultiMix = 104,
        kCopy = 105, kPaste = 106,
        kSaveArchive = 777, kRevealArchive = 778, kRestoreArchive = 779,
        kSaveAll = 780, kRestoreAll = 781, kRevealAll = 782,
    };

    struct Item {
        QString title;
        int tag = 0;
        bool enabled = true;
        bool separator = false;
        QKeySequence key;
        QString submenuTitle;  // non-empty: the item opens this submenu
        std::vector<Item> submenu;
    };

    KlMixMenus(KlMixPanelServices& panel, KlMixCommands& commands) : panel_(panel), commands_(commands) {}

    // The titles of the archive submenus, also their object names.
    static inline const QString kRestoreOutputsTitle = QStringLiteral("Restore Outputs");
    static inline const QString kRestoreAllTitle = QStringLiteral("Restore ALL Settings");

    // The items of segment 0 or 3 (none for another segment). The archive
    // submenus come empty and disabled.
    std::vector<Item> menuItems(int segment);
    // "Mix Menu" with the items; each sends its tag and title to menuAction.
    // Segment 3's archive submenus are filled, and enabled when not empty,
    // once their folders have been listed off the main thread.
    QMenu* menuForEvent(int segment, QWidget* view, QWidget* parent = nullptr);
    static QMenu* buildMenu(const QString& title, const std::vector<Item>& items,
                            const std::function<void(int, const QString&)>& action, QWidget* parent);
    void menuAction(int tag, const QString& title, QWidget* view);

    // Overlay text of a failed all-settings restore.
    static QString report(const QString& error, const QString& text) { return text + '\n' + error; }

private:
    static void addAction(QMenu* menu, const Item& item, const std::function<void(int, const QString&)>& action);

    KlMixPanelServices& panel_;
    KlMixCommands& commands_;
};
