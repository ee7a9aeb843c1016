/*
 * Fills the pop-ups of a mix row and builds its gear menu from item lists prepared elsewhere. Each
 * filled button carries the tags of its items as a property; fill() writes it and selectedTag()
 * reads it back, so a choice is known by tag and not by its place in the list. The two setup
 * methods also place, show or hide the row's controls and return how many warnings they raised.
 */
#include "outputs/panel/KlMixRowPopups.h"

#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/HUDPopUpButton.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/MixItemView.h"
#include "outputs/model/MixRectangle.h"
#include "hud/views/VNSViewCategory.h"

#include <QLabel>
#include <QMenu>

namespace {

// The tags of a button's items, in item order.
constexpr const char* kTagsProperty = "klItemTags";
constexpr const char* kModePopupName = "toOutputDecklinkPopup";

}  // namespace

void KlMixRowPopups::fill(HUDPopUpButton* button, const std::vector<KlOutputsPopups::Item>& items,
                          int selectedTag) {
    HUDPopUpButtonCell* cell = button->cell();
    cell->removeAllItems();
    QVariantList tags;
    QColor selectedColour;
    int selected = -1;
    for (const KlOutputsPopups::Item& item : items) {
        // Separators get neither an item nor a tag, so both lists keep the same positions. Tags 5,
        // separator, 7 become {5, 7}, and selecting 7 gives index 1, not 2.
        if (item.separator) continue;
        cell->addItem(item.title());
        cell->setItemEnabled(cell->numberOfItems() - 1, item.enabled);
        // The open list colours an item as the title does once it is chosen.
        cell->setItemColor(cell->numberOfItems() - 1, item.colour);
        tags << item.tag;
        // The loop runs on after a match, so of several items with the same tag the last is
        // selected. With no match the index stays -1.
        if (item.tag == selectedTag && selectedTag != KlOutputsPopups::kNoTag) {
            selected = int(tags.size()) - 1;
            selectedColour = item.colour;
        }
    }
    // A selection of kNoTag means the last item added, whatever its own tag is.
    if (selectedTag == KlOutputsPopups::kNoTag && !tags.isEmpty()) {
        selected = int(tags.size()) - 1;
        selectedColour = items.back().colour;
    }
    // Stored before the index changes, so that selectedTag() pairs the new index with the new
    // tags.
    button->setProperty(kTagsProperty, tags);
    // Only the shown title takes a colour: grey for a placeholder, red for a
    // display without a name.
    cell->setAttributedColor(selectedColour);
    button->setCurrentIndex(selected);
    button->update();
}

// A button that was never filled has no such property and reads as an empty list; that, like index
// -1, gives kNoTag.
int KlMixRowPopups::selectedTag(const HUDPopUpButton* button) {
    const QVariantList tags = button->property(kTagsProperty).toList();
    const int index = button->currentIndex();
    return index >= 0 && index < tags.size() ? tags[index].toInt() : KlOutputsPopups::kNoTag;
}

// The object name is how a later call finds the pop-up again among the row's direct children, so
// one is made per row at most. It starts hidden, on top of the output pop-up, until
// setupDisplayPopup() places it.
HUDPopUpButton* KlMixRowPopups::decklinkPopup(MixItemView& row, bool create) {
    auto* popUp = row.findChild<HUDPopUpButton*>(kModePopupName, Qt::FindDirectChildrenOnly);
    if (popUp || !create) return popUp;
    popUp = new HUDPopUpButton(&row);
    popUp->setObjectName(kModePopupName);
    popUp->setFont(row.toOutputPopup()->font());
    popUp->setGeometry(row.toOutputPopup()->geometry());
    popUp->hide();
    return popUp;
}

int KlMixRowPopups::setupDisplayPopup(MixItemView& row, const MixRectangle& mix,
                                      const KlOutputsPopups::Sources& sources) {
    // Parent 0 means the mix has none; other values are looked up as a mix index.
    const MixRectangle* parent =
        mix.parent() ? MixRectangle::mixRectangleAtIndex(int(mix.parent())) : nullptr;
    const KlOutputsPopups::DisplayPopup d = KlOutputsPopups::displayPopup(mix, parent, sources);
    HUDPopUpButton* output = row.toOutputPopup();
    QLabel* warning = row.toOutputWarning();
    warning->setText(QString(QChar(0x26A0)));
    warning->setToolTip(plainToolTip(d.warningToolTip));
    warning->setVisible(d.warningShown && sources.outputsPanel);
    fill(output, d.items, d.selectedTag);
    // Creates the pop-up only when it is wanted, but one left from an earlier setup is still
    // found, and is then refilled and hidden too.
    HUDPopUpButton* mode = decklinkPopup(row, d.hasModePopup);
    if (mode) {
        mode->cell()->removeAllItems();
        mode->addItems(d.modes);
        mode->setCurrentIndex(d.selectedMode);
        mode->hide();
    }
    if (!sources.outputsPanel) {
        output->hide();
        warning->hide();
        return 0;
    }
    output->setEnabled(true);
    // The template's place and width: a narrower pop-up shrinks a display's
    // name until letters drop out.
    const QRect at = MixItemView::kOutputPopupRect;
    // An empty mode pop-up offers nothing to choose: until the device's
    // modes are known the output pop-up keeps the whole width.
    if (mode && d.modeShown && !d.modes.isEmpty()) {
        // The two share the template's width: of 200, the output pop-up gets 116, the gap 4 and
        // the mode pop-up 80. A child mix starts 20 further left, but not below 0.
        const int x = std::max(0, parent ? at.x() - 20 : at.x());
        output->setGeometry(x, at.y(), at.width() - 84, at.height());
        mode->setGeometry(x + (at.width() - 84) + 4, at.y(), 80, at.height());
        mode->show();
        mode->setEnabled(true);
    } else {
        output->setGeometry(at);
    }
    return d.warnings;
}

int KlMixRowPopups::setupMasteringPopup(MixItemView& row, const MixRectangle& mix, int masterCount,
                                        bool outputsPanel) {
    row.toOutputWarning()->setVisible(row.toOutputWarning()->isVisible() && outputsPanel);
    if (!outputsPanel) {
        row.toMasteringPopup()->hide();
        row.toMasteringStatus()->hide();
        return 0;
    }
    const KlOutputsPopups::MasteringPopup m = KlOutputsPopups::masteringPopup(mix, masterCount, true);
    fill(row.toMasteringPopup(), m.items, m.selectedTag);
    QLabel* status = row.toMasteringStatus();
    status->setText(m.status);
    QPalette pal = status->palette();
    // The normal colour is set explicitly, because the label is reused and would otherwise stay
    // yellow after a warning has passed.
    pal.setColor(QPalette::WindowText, m.warning ? QColor(Qt::yellow) : row.palette().color(QPalette::WindowText));
    status->setPalette(pal);
    return m.warning ? 1 : 0;
}

QMenu* KlMixRowPopups::gearMenu(const std::vector<KlMixFieldEditing::GearItem>& items,
                                const std::function<void(int)>& action, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Mix Menu"), parent);
    menu->setToolTipsVisible(true);
    for (const KlMixFieldEditing::GearItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // An item with a submenu only opens it: its own tag, enabled and checked values are not
        // used. The nested menu is a child of this one and reports to the same action.
        if (!item.submenu.empty()) {
            QMenu* sub = gearMenu(item.submenu, action, menu);
            sub->setTitle(QStringLiteral("Screen Group Sub Menu"));
            // Must follow setTitle(), which writes the text of the same menu action; the other way
            // round the general title would show.
            sub->menuAction()->setText(HUDMenuItemText::fromName(item.title));
            sub->menuAction()->setToolTip(plainToolTip(item.toolTip));
            menu->addMenu(sub);
            continue;
        }
        QAction* a = menu->addAction(HUDMenuItemText::fromName(item.title));
        a->setToolTip(plainToolTip(item.toolTip));
        a->setEnabled(item.enabled);
        a->setData(item.tag);
        if (item.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // A negative tag leaves the item without a handler. The others capture tag and action by
        // copy, since the item list may be gone by the time the menu is used.
        if (item.tag >= 0) {
            const int tag = item.tag;
            QObject::connect(a, &QAction::triggered, menu, [action, tag] { action(tag); });
        }
    }
    return menu;
}
