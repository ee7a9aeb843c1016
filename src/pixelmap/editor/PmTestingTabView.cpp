/*
 * Puts two given pages into a tab view, remembers which was chosen, and colours the two labels by
 * what the owner's callbacks answer. labelColour() asks the callbacks afresh each time, and
 * attributedLabel() puts its answer into the label's text. refreshLabels() compares the same
 * colours with those kept in drawn_ and asks for a repaint only when one differs.
 */
#include "pixelmap/editor/PmTestingTabView.h"

#include "hud/theme/VNSColorCategory.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "platform/UserDefaults.h"

#include <QTabBar>

#include <memory>
#include <utility>

namespace {

// The green of the tab's "on" buttons.
const QColor kPlacingGreen(0, 220, 0);

}  // namespace

PmTestingTabView::PmTestingTabView(QWidget* placement, QWidget* testing, std::function<int()> mouseMode,
                                   std::function<QColor()> testingColour, QWidget* parent)
    : HUDTabView(parent), mouseMode_(std::move(mouseMode)), testingColour_(std::move(testingColour)) {
    setObjectName(kTestingTabViewKey);
    setControlSize(1);
    // The order of the pairs must match kPlacementItem and kTestingItem, which are used as tab
    // indexes.
    for (const auto& [label, page] : {std::pair{QStringLiteral("Placement"), placement},
                                      std::pair{QStringLiteral("Testing"), testing}}) {
        auto item = std::make_unique<HUDTabViewItem>(label);
        item->setIdentifier(this);
        addTabViewItem(std::move(item), page);
    }
    UserDefaults& defaults = UserDefaults::standard();
    const int stored = defaults.contains(kTestingTabViewKey) ? int(defaults.integer(kTestingTabViewKey)) : 0;
    // Any stored value other than kTestingItem falls back to the placement page.
    setCurrentIndex(stored == kTestingItem ? kTestingItem : kPlacementItem);
    // Connected after the stored tab is restored, so building the view does not write the default.
    // Qt sends -1 when no tab is left, and that is not stored.
    QObject::connect(this, &QTabWidget::currentChanged, this, [](int index) {
        if (index >= 0) UserDefaults::standard().setObject(kTestingTabViewKey, qint64(index));
    });
    drawn_ = {labelColour(kPlacementItem), labelColour(kTestingItem)};
}

QColor PmTestingTabView::labelColour(int index) const {
    if (index == kTestingItem) {
        // A missing callback and an invalid colour both end in the default text colour.
        const QColor sign = testingColour_ ? testingColour_() : QColor();
        return sign.isValid() ? sign : defaultTextColor();
    }
    return mouseMode_ && mouseMode_() != 1 ? kPlacingGreen : defaultTextColor();
}

AttributedString PmTestingTabView::attributedLabel(const HUDTabViewItem& item) {
    // The label is asked for by item, so its index is found by comparing addresses.
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (tabViewItem(i) == &item) index = i;
    TextAttributes attributes;
    attributes.foreground = labelColour(index);
    return AttributedString(item.label(), attributes);
}

void PmTestingTabView::refreshLabels() {
    const std::array<QColor, 2> now{labelColour(kPlacementItem), labelColour(kTestingItem)};
    if (now == drawn_) return;
    drawn_ = now;
    tabBar()->update();
}
