// The title line of a coloured panel as the X server shows it.

#include "hud/windows/KeloColouredPanel.h"

#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

KELO_TEMP_DEFAULTS();

// All the ink of "_" hangs below the baseline, where a label shorter than
// the font's lines cuts it off: "Importing big_screens.csv" showed no "_".
TEST(KeloColouredPanel, UnderscoresOfTheTitleAreDrawn) {
    KeloColouredPanel panel;
    panel.resize(300, 110);
    panel.setTitleBarColour(Qt::yellow);
    panel.setTitle("__________");
    panel.show();
    waitForExposure(panel);
    const QImage shot = screenImage(panel);
    int ink = 0;
    for (int y = 0; y < panel.height() / 2; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 128 && c.green() > 128 && c.blue() < 96) ++ink;
        }
    EXPECT_GT(ink, 40);
    shot.save(artefactPath("KeloColouredPanelUnderscoreTitle.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
