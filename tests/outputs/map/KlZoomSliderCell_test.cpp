// The zoom slider under the outputs map: its tick marks are short and sit
// below the standard ones (the first also a little right), and its title
// "zoom" ends at the bottom of the frame, centred.

#include "hud/controls/HUDSlider.h"
#include "outputs/map/KlZoomSliderCell.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace {

// Records the standard and the zoom slider's mark of every index it draws.
class RecordingCell : public KlZoomSliderCell {
public:
    QRectF rectOfTickMarkAtIndex(int index) const override {
        const QRectF mine = KlZoomSliderCell::rectOfTickMarkAtIndex(index);
        marks.emplace_back(HUDSliderCell::rectOfTickMarkAtIndex(index), mine);
        return mine;
    }
    mutable std::vector<std::pair<QRectF, QRectF>> marks;
};

TEST(KlZoomSliderCell, TickMarksAreShortAndLowAndTheTitleSitsAtTheBottom) {
    HUDSlider slider(Qt::Horizontal);
    auto owned = std::make_unique<RecordingCell>();
    RecordingCell* cell = owned.get();
    slider.setCell(std::move(owned));
    slider.setRange(1, 10);
    cell->setNumberOfTickMarks(2);
    slider.resize(110, 40);
    QImage image(110, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        cell->drawWithFrame(painter, QRectF(0, 0, 110, 40), &slider);
    }
    ASSERT_EQ(cell->marks.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& [standard, zoom] = cell->marks[i];
        EXPECT_EQ(zoom.height(), 4);
        EXPECT_EQ(zoom.x(), standard.x() + (i == 0 ? 5 : 0)) << i;
        const double top = standard.bottom() > 40 ? 40 - standard.height() - 3 : standard.y();
        EXPECT_EQ(zoom.y(), top + 15) << i;
    }
    const QSizeF title = KlZoomSliderCell::titleSize();
    const QRectF r = KlZoomSliderCell::titleRect(title, QRectF(0, 0, 110, 40));
    EXPECT_EQ(r.bottom(), 40);
    EXPECT_DOUBLE_EQ(r.center().x(), 55);
    // In a frame smaller than the title, the title is cut to the frame.
    EXPECT_EQ(KlZoomSliderCell::titleRect(title, QRectF(10, 10, 5, 5)), QRectF(10, 10, 5, 5));
    // The title is what the zoom slider adds to the standard one, in its
    // rectangle.
    HUDSlider plain(Qt::Horizontal);
    plain.setRange(1, 10);
    plain.cell()->setNumberOfTickMarks(2);
    plain.resize(110, 40);
    QImage standard(110, 40, QImage::Format_ARGB32_Premultiplied);
    standard.fill(Qt::black);
    {
        QPainter painter(&standard);
        plain.cell()->drawWithFrame(painter, QRectF(0, 0, 110, 40), &plain);
    }
    int added = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
        for (int x = int(r.left()); x < int(r.right()); ++x)
            added += qGray(image.pixel(x, y)) > qGray(standard.pixel(x, y)) + 60;
    EXPECT_GT(added, 5);
}

}  // namespace

KELO_TEST_MAIN_GUI()
