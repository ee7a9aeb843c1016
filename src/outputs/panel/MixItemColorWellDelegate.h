#pragma once

class KlOutputsMapViewItem;

// What the colour badge of a mix row asks of the panel that wires it: the
// selected item, so that a press which leaves the selection as it was opens
// the change-index dialog. The panel implements it, so the badge needs no
// panel header. Main thread only.
class MixItemColorWellDelegate {
public:
    virtual ~MixItemColorWellDelegate() = default;
    // The selected item or null; `which` is 0 for the selection itself.
    virtual KlOutputsMapViewItem* selectedItem(int which) = 0;
};
