// The cells of the editor's tables. The destinations' address cell: in a
// selected row the tab's gear with its down arrow sits in the rightmost 36
// points, at half strength until the mouse is over it; an unselected row
// shows none. The patch list's context cell: an overridden fixture's bullet
// in the shared override colour.

#include "pixelmap/editor/PmContextCell.h"
#include "pixelmap/editor/PmInterfaceCell.h"

#include "graphics/ImageUtilCategory.h"
#include "graphics/StretchImage.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/model/PixelMapModel.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

const QColor kRowColour(40, 60, 90);

// The cell of a 120 x 18 row drawn on the row's colour.
QImage drawnCell(bool selected, bool overButton) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QString());
    PmInterfaceCell cell;
    PmInterfaceCell::setHighlightingButton(overButton);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 18);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    QImage image(120, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(kRowColour);
    QPainter painter(&image);
    cell.paint(&painter, option, model.index(0, 0));
    painter.end();
    PmInterfaceCell::setHighlightingButton(false);
    return image.copy(PmInterfaceCell::buttonRectForBounds(option.rect));
}

// The gear image over the row's colour at `opacity`.
QImage expectedStrip(double opacity) {
    QImage strip(PmInterfaceCell::kButtonWidth, 18, QImage::Format_ARGB32_Premultiplied);
    strip.fill(kRowColour);
    QPainter painter(&strip);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, gearWithDownArrow(QRectF(0, 0, PmInterfaceCell::kButtonWidth, 18))->nsImage());
    return strip;
}

int differingPixels(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 6)
                ++n;
        }
    return n;
}

TEST(PmInterfaceCell, SelectedRowsShowTheTabsGearLitUnderTheMouse) {
    const QImage plain = expectedStrip(0.0);
    ASSERT_GT(differingPixels(expectedStrip(1.0), plain), 20) << "the gear image has something to show";
    EXPECT_EQ(differingPixels(drawnCell(false, true), plain), 0) << "no gear in an unselected row";
    EXPECT_EQ(differingPixels(drawnCell(true, true), expectedStrip(1.0)), 0);
    EXPECT_EQ(differingPixels(drawnCell(true, false), expectedStrip(0.5)), 0);
}

// Pixels of a context cell showing `value` within a few steps of `colour`.
int cellPixelsNear(const QString& value, const QColor& colour) {
    const PixelMapModel model;
    QStandardItemModel rows(1, 1);
    rows.setData(rows.index(0, 0), value);
    PmContextCell cell(model);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 60, 18);
    QImage image(60, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    cell.paint(&painter, option, rows.index(0, 0));
    painter.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                    std::abs(p.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

TEST(PmContextCell, AnOverrideBulletTakesTheSharedOverrideColour) {
    EXPECT_GT(cellPixelsNear("3 override", overrideColor()), cellPixelsNear("3", overrideColor()) + 2);
}

}  // namespace

KELO_TEST_MAIN_GUI()
