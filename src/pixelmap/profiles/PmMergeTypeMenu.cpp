/*
 * Fills a combo box or a menu from one list of merge types, where an entry's tag decides its form:
 * -1 becomes a separator and a disabled heading, 1 to 6 get the one-to-many tool tip. The combo
 * box keeps the tag as item data; the menu also passes it to the callback.
 */
#include "pixelmap/profiles/PmMergeTypeMenu.h"

#include "pixelmap/model/PixelMapProfiles.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QStandardItemModel>

void PmMergeTypeMenu::populate(QComboBox* popUp) {
    popUp->clear();
    for (const auto& type : PixelMapProfiles::mergeTypes()) {
        if (type.tag == -1) {
            popUp->insertSeparator(popUp->count());
            popUp->addItem(type.title, -1);
            // QComboBox cannot disable a single entry itself, so this goes through its item model,
            // by default a QStandardItemModel.
            if (auto* items = qobject_cast<QStandardItemModel*>(popUp->model()))
                items->item(popUp->count() - 1)->setEnabled(false);
            continue;
        }
        popUp->addItem(type.title, type.tag);
        if (type.tag >= 1 && type.tag <= 6)
            popUp->setItemData(popUp->count() - 1, QString::fromLatin1(PixelMapProfiles::kOneToManyToolTip), Qt::ToolTipRole);
    }
}

void PmMergeTypeMenu::populate(QMenu* menu, const std::function<void(int)>& choose) {
    menu->clear();
    for (const auto& type : PixelMapProfiles::mergeTypes()) {
        if (type.tag == -1) {
            menu->addSeparator();
            menu->addAction(type.title)->setEnabled(false);
            continue;
        }
        QAction* item = menu->addAction(type.title);
        item->setData(type.tag);
        if (type.tag >= 1 && type.tag <= 6) item->setToolTip(PixelMapProfiles::kOneToManyToolTip);
        const int tag = type.tag;
        QObject::connect(item, &QAction::triggered, menu, [choose, tag] { choose(tag); });
    }
    // QMenu does not show the tool tips of its actions by default.
    menu->setToolTipsVisible(true);
}
