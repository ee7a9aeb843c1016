#pragma once

#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlOutputsPopups.h"

#include <functional>
#include <vector>

class HUDPopUpButton;
class MixItemView;
class QMenu;
class QWidget;

// Puts what KlOutputsPopups works out into the pop-up buttons of a row of
// the Outputs list: the items with their tags (kept beside the button's
// titles), the DeckLink mode pop-up made on first need, the warning sign and
// the mastering status. Main thread only.
class KlMixRowPopups {
public:
    // Fills the button; `selectedTag` kNoTag selects the last item.
    // Separators are left out (the button lists titles only).
    static void fill(HUDPopUpButton* button, const std::vector<KlOutputsPopups::Item>& items,
                     int selectedTag);
    // The tag of the selected item (kNoTag for none or an untagged one).
    static int selectedTag(const HUDPopUpButton* button);
    // The row's DeckLink mode pop-up; made beside the output pop-up when
    // `create` is set, else null while it was never needed.
    static HUDPopUpButton* decklinkPopup(MixItemView& row, bool create);

    // Fills the output and mode pop-ups and the warning sign of an Outputs
    // row (the Mixes list hides them); what the row adds to the warnings.
    static int setupDisplayPopup(MixItemView& row, const MixRectangle& mix,
                                 const KlOutputsPopups::Sources& sources);
    static int setupMasteringPopup(MixItemView& row, const MixRectangle& mix, int masterCount,
                                   bool outputsPanel);

    // A menu from the gear items of a row; each item sends its tag.
    static QMenu* gearMenu(const std::vector<KlMixFieldEditing::GearItem>& items,
                           const std::function<void(int)>& action, QWidget* parent);
};
