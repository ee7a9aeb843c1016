// A selection lying scattered through the patch list in more runs than the
// view keeps itself (one context's fixtures between another's) is shown, kept
// and changed as any other selection.

#include "hud/theme/HUDThemeKelo.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

KELO_TEMP_DEFAULTS();

namespace {

// Two contexts whose fixtures take turns in the patch order: 2,100 runs of
// one row each when either context is selected whole.
constexpr int kEach = 2100;

class PatchListScatteredSelection : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = pmtest::launchedEditor(1000, 700);
        ASSERT_TRUE(ui_->finishedLaunching());
        QVariantList first, second;
        for (int n = 0; n < kEach; ++n) {
            const int universe = n / 20, address = 1 + 24 * (n % 20);
            first << pmtest::fixture("Bar3", universe, address, "Art-Net", n % 50 * 4, n / 50 * 2);
            second << pmtest::fixture("Bar3", universe, address + 12, "Art-Net", n % 50 * 4,
                                      n / 50 * 2);
        }
        const QVariantMap doc = pmtest::document(
            {pmtest::context(qint64(1), first), pmtest::context(qint64(2), second)});
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->model().updateAllPixelMapData();
        ui_->selectContextNum(2, true);
        processUntil([] { return false; }, 100);
    }

    QTableView* list() { return ui_->tables()->patchListView(); }
    PmFixture* fixtureAt(int row) { return ui_->tables()->patchList().fixtureAt(row); }
    int selectedCount() {
        int n = 0;
        for (PmFixture* f : ui_->model().mergedFixList()) n += f->mSelected() ? 1 : 0;
        return n;
    }
    QPoint cellCentre(int row) {
        return list()->visualRect(list()->model()->index(row, 2)).center();
    }
    // Whether the screen shows `row` in the selection's colour, read at the
    // right end of a cell, clear of its text.
    bool shownSelected(const QImage& screen, int row) {
        const QRect cell = list()->visualRect(list()->model()->index(row, 2));
        const QPoint at =
            list()->viewport()->mapTo(list(), QPoint(cell.right() - 3, cell.center().y()));
        return nearColour(screen.pixelColor(at), HUDThemeKelo::instance()->cellHighlightColor(),
                          12);
    }
    void click(int row, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list()->viewport(), button, mods, cellCentre(row));
        processUntil([] { return false; }, 250);
    }

    std::unique_ptr<PixelMapUI> ui_;
};

TEST_F(PatchListScatteredSelection, IsShownKeptByARightClickAndChangedByCtrlAndPlainClicks) {
    ui_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui_.get()));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
    processUntil([] { return false; }, 250);
    ASSERT_EQ(selectedCount(), kEach);
    EXPECT_TRUE(ui_->tables()->copyButton()->isEnabled());

    // Every other row on screen is drawn selected: the second context's.
    const QImage screen = screenImage(*list());
    screen.save(artefactPath("patch_list_scattered_selection.png"));
    int rowsSeen = 0;
    const QRegion seen = list()->viewport()->visibleRegion();
    // Only rows shown whole: a row the pane cuts off at its foot is not read.
    auto shownWhole = [&](int row) {
        const QRect cell = list()->visualRect(list()->model()->index(row, 2));
        return QRegion(cell).subtracted(seen).isEmpty();
    };
    for (int row = 0; row < 12 && shownWhole(row); ++row, ++rowsSeen)
        EXPECT_EQ(shownSelected(screen, row), fixtureAt(row)->mContext_unique_id() == 2)
            << "row " << row;
    EXPECT_GE(rowsSeen, 6);
    int row = 0;
    while (fixtureAt(row)->mContext_unique_id() != 2) ++row;

    // A right click on a selected row opens the menu and keeps the selection.
    // The window system follows the press with the menu's event.
    QTest::mousePress(list()->viewport(), Qt::RightButton, {}, cellCentre(row));
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, cellCentre(row),
                                list()->viewport()->mapToGlobal(cellCentre(row)));
    QApplication::sendEvent(list()->viewport(), &menuEvent);
    QTest::mouseRelease(list()->viewport(), Qt::RightButton, {}, cellCentre(row));
    ASSERT_TRUE(processUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    processUntil([] { return false; }, 400);
    EXPECT_EQ(selectedCount(), kEach);
    QApplication::activePopupWidget()->close();
    processUntil([] { return false; }, 100);

    // Ctrl takes one row out and leaves the others.
    PmFixture* dropped = fixtureAt(row);
    click(row, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(dropped->mSelected());
    EXPECT_EQ(selectedCount(), kEach - 1);
    EXPECT_FALSE(shownSelected(screenImage(*list()), row));
    click(row, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(selectedCount(), kEach);

    // A plain click chooses its row alone, and the screen follows.
    const int other = row + 2;
    click(other, Qt::LeftButton);
    EXPECT_EQ(selectedCount(), 1);
    EXPECT_TRUE(fixtureAt(other)->mSelected());
    const QImage after = screenImage(*list());
    for (int r = 0; r < 12 && seen.contains(list()->visualRect(list()->model()->index(r, 2))); ++r)
        EXPECT_EQ(shownSelected(after, r), r == other) << "row " << r;
}

}  // namespace

KELO_TEST_MAIN_GUI()
