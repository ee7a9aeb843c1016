// What the Pixel Map tab's page shows, in the program against a simulated
// server on loopback: the next-error button brings the faulty row to the
// upper part of the patch list, not to its lower edge; the geometry tools'
// Pick Points button is lit while the map picks and hands the keyboard to
// the map's window; the pixel counts show their numbers brighter than their
// captions; and the begin-session sheet's captions are drawn very dim.

#include "app/PixelMapProgram.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

using namespace pmprogram;

// The lightest and the greenest of what `widget` shows inside `area` (its
// own coordinates), read from its composed window.
struct Drawn {
    int lightest = 0;
    int contrast = 0;  // the most any pixel differs from the area's corner
    int green = 0;     // pixels drawn in green
};
Drawn drawnIn(QWidget* widget, QRect area = {}) {
    if (area.isNull()) area = widget->rect();
    QWidget* window = widget->window();
    const QImage image = window->grab().toImage();
    Drawn d;
    const int ground = image.pixelColor(widget->mapTo(window, area.topLeft()) * image.devicePixelRatio()).lightness();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(widget->mapTo(window, QPoint(x, y)) * image.devicePixelRatio());
            d.lightest = std::max(d.lightest, c.lightness());
            d.contrast = std::max(d.contrast, std::abs(c.lightness() - ground));
            if (c.green() > 150 && c.red() < 120 && c.blue() < 120) ++d.green;
        }
    return d;
}

}  // namespace

// Two fixtures sharing their addresses far down a list of 80: the
// next-error button selects the first of them and shows it in the upper
// part of the list, where the rows after it can be seen too.
TEST(PixelMapPageRulesInTheProgram, NextErrorShowsTheRowInTheUpperPartOfTheList) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    constexpr int kRows = 80, kFaulty = 40;
    QVariantList fixtures;
    for (int i = 0; i < kRows; ++i)
        fixtures << pmtest::fixture("Bar3", qint64(i == kFaulty ? kFaulty - 1 : i), 1, "Art-Net", 4 * (i % 40),
                                    4 + 8 * (i / 40));
    p.writeShow({pmtest::context(qint64(1), fixtures)});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == kRows; }, 3000));
    auto* next = pm->tables()->findChild<QAbstractButton*>("patchListNextError");
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(processUntil([&] { return next->isEnabled(); }, 3000));
    view->clearSelection();
    view->scrollToTop();
    runFor(300);
    QTest::mouseClick(next, Qt::LeftButton);
    runFor(300);
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    const int row = rows.front().row();
    EXPECT_TRUE(row == kFaulty - 1 || row == kFaulty) << row;
    const QRect shown = view->visualRect(view->model()->index(row, 0));
    const int height = view->viewport()->height();
    EXPECT_GE(shown.top(), 0);
    EXPECT_LT(shown.bottom(), 2 * height / 3) << "row at " << shown.top() << " of " << height;
}

// Pick Points lights up while the map picks the two points, and the map's
// window takes the keyboard; a second press ends the picking and dims it.
TEST(PixelMapPageRulesInTheProgram, PickPointsIsLitWhileTheMapPicks) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(57300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    pm->selectContextNum(1, true);
    pm->selectAll();
    QWidget* window = pm->window();
    choosePixelMapItem(window, "geometryToolsItem");
    PmGeometryToolsWindow* tools = pm->bulkTools().geometryWindow();
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(processUntil([&] { return tools->isVisible(); }, 3000));
    tools->activateWindow();
    ASSERT_TRUE(processUntil([&] { return tools->isActiveWindow(); }, 3000));
    QPushButton* pick = tools->pickButton();
    const int unlit = drawnIn(pick).green;

    QTest::mouseClick(pick, Qt::LeftButton);
    runFor(1100);
    ASSERT_EQ(pm->fixtureMode(), 4);
    EXPECT_TRUE(pick->isChecked());
    EXPECT_GT(drawnIn(pick).green, unlit + 10);
    EXPECT_TRUE(processUntil([&] { return window->isActiveWindow(); }, 3000));

    tools->activateWindow();
    ASSERT_TRUE(processUntil([&] { return tools->isActiveWindow(); }, 3000));
    QTest::mouseClick(pick, Qt::LeftButton);
    runFor(300);
    ASSERT_EQ(pm->fixtureMode(), 1);
    EXPECT_FALSE(pick->isChecked());
    EXPECT_LE(drawnIn(pick).green, unlit);
}

// Under the patch list: "Total: ", "Current Context: " and "Selected
// Fixtures: " dim, each number in the brighter text colour.
TEST(PixelMapPageRulesInTheProgram, PixelCountNumbersStandOutFromTheirCaptions) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(57300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    pm->selectContextNum(1, true);
    auto* counts = pm->findChild<QLabel*>("pixelCounts");
    ASSERT_NE(counts, nullptr);
    ASSERT_TRUE(processUntil([&] { return counts->text().contains("Total"); }, 3000));
    runFor(300);
    const QString total = pm->pixelCountText().section(' ', 1, 1);
    const QFontMetrics metrics(counts->font());
    const QRect text = counts->contentsRect();
    const int caption = metrics.horizontalAdvance(QStringLiteral("Total:"));
    const int number = metrics.horizontalAdvance(QStringLiteral("Total: "));
    const int end = metrics.horizontalAdvance(QStringLiteral("Total: ") + total);
    const int lineHeight = metrics.height();
    const Drawn captionDrawn = drawnIn(counts, QRect(text.left(), text.top(), caption, lineHeight));
    const Drawn numberDrawn = drawnIn(counts, QRect(text.left() + number, text.top(), end - number, lineHeight));
    EXPECT_GT(numberDrawn.lightest, captionDrawn.lightest + 40)
        << numberDrawn.lightest << " against " << captionDrawn.lightest;
}

// The begin-session sheet, up because the server's file index names no
// file: its captions ("Kelo:", "Folder:", ...) are far dimmer than the
// values beside them.
TEST(PixelMapPageRulesInTheProgram, BeginSheetCaptionsAreVeryDim) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    controller.configMenuAction(PmSessionController::kTagBegin);
    ASSERT_TRUE(processUntil([&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); },
                             15000));
    PmBeginSessionSheet* sheet = controller.beginSessionSheet();
    auto* kelo = sheet->findChild<QLabel*>("toBeginSessionKelo");
    ASSERT_NE(kelo, nullptr);
    ASSERT_TRUE(processUntil([&] { return !kelo->text().isEmpty(); }, 3000));
    runFor(300);
    const int value = drawnIn(kelo).contrast;
    int captions = 0;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->text().endsWith(':') || label->text().contains('\n')) continue;
        ++captions;
        EXPECT_LT(drawnIn(label).contrast + 60, value) << label->text().toStdString();
    }
    EXPECT_GE(captions, 6);
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_captions.png"));
    sheet->reject();
}

KELO_TEST_MAIN_GUI()
