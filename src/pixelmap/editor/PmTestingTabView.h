#pragma once

#include "hud/views/HUDTabView.h"

#include <QColor>

#include <array>
#include <functional>

// The tab view beside the map with two items: the fixture placement controls
// and the testing controls. The item chosen is kept in the user default
// "toTestingTabView" and chosen again at the next start. The placement
// item's label turns green while the map's mouse mode is one of placing
// (any mode but 1); the testing item's label takes the testing sign's colour
// while a test runs. Main thread only.
class PmTestingTabView : public HUDTabView, public TabViewItemColorProtocol {
public:
    static constexpr int kPlacementItem = 0;
    static constexpr int kTestingItem = 1;

    // `mouseMode` answers the map's mouse mode; `testingColour` the testing
    // sign's colour, invalid while testing is off.
    PmTestingTabView(QWidget* placement, QWidget* testing, std::function<int()> mouseMode,
                     std::function<QColor()> testingColour, QWidget* parent = nullptr);

    AttributedString attributedLabel(const HUDTabViewItem& item) override;
    // The label's colour for item `index` as it stands now.
    QColor labelColour(int index) const;
    // Redraws the labels whose colour changed (the editor's tick and the
    // mouse mode's changes call it).
    void refreshLabels();

private:
    std::function<int()> mouseMode_;
    std::function<QColor()> testingColour_;
    std::array<QColor, 2> drawn_;
};
