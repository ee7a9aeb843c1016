#pragma once

class KlOutputsMapViewItem;
class MixItemView;

// What a row of the mix list asks of the panel that wires it: which item is
// selected (to draw itself selected) and to select the row a press landed
// on. The panel implements it, so the row needs no panel header. Main thread
// only.
class MixItemViewDelegate {
public:
    virtual ~MixItemViewDelegate() = default;
    // The selected item or null; `which` is 0 for the selection itself.
    virtual KlOutputsMapViewItem* selectedItem(int which) = 0;
    // Selects the row's mix (in multi-mix editing, toggles it instead).
    virtual void setSelectedMixItemView(MixItemView* row) = 0;
};
