// The colour badge of a mix row, read back from its pixels: it stands on the
// theme's plain fill, and its index is embossed (a dark copy under the
// light figures), so that it reads on a light colour as on a dark one.

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/panel/MixItemColorWell.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(MixItemColorWell, TheIndexIsEmbossedOnTheThemesFill) {
    const QColor wells[] = {QColor(12, 54, 86), QColor(230, 220, 60)};
    for (const QColor& colour : wells) {
        SCOPED_TRACE(colour.name().toStdString());
        MixItemColorWell well;
        well.resize(42, 20);
        well.setColor(colour);
        well.setMixIndex(7);
        well.setCanEditMixIndex(true);
        const QImage shot = well.grab().toImage();
        ASSERT_EQ(shot.size(), QSize(42, 20));
        // Outside the rounded well, top and bottom alike.
        EXPECT_TRUE(nearColour(shot.pixelColor(0, 0), normalSolidFill(), 2))
            << shot.pixelColor(0, 0).name().toStdString();
        EXPECT_TRUE(nearColour(shot.pixelColor(0, 19), normalSolidFill(), 2))
            << shot.pixelColor(0, 19).name().toStdString();
        // Inside, around the figures: the light text and, below and right of
        // it, the embossing's shade, darker than the well.
        int text = 0, shade = 0;
        for (int y = 4; y < 16; ++y)
            for (int x = 8; x < 34; ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (nearColour(c, defaultTextColor(), 24)) ++text;
                if (qGray(c.rgb()) < qGray(colour.rgb()) - 10) ++shade;
            }
        EXPECT_GT(text, 5);
        EXPECT_GT(shade, 5);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
