// The sign that fixtures are being tested on the server, in the live
// program: while the Test button drives the selected fixtures, the testing
// controls' title and the session button read "Testing" in a green that
// dims and brightens again; once testing stops they read as before.

#include "app/PixelMapProgram.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <set>

namespace {

using namespace pmprogram;

// How green the title of `box` is drawn: the most any pixel of its title
// row has more green than red and blue.
int titleGreen(QGroupBox* box) {
    const QImage image = box->grab().toImage();
    const int rows = std::min(image.height(), box->fontMetrics().height() + 4);
    int most = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            most = std::max(most, c.green() - std::max(c.red(), c.blue()));
        }
    return most;
}

}  // namespace

TEST(PixelMapTestingInTheProgram, TheTitleAndTheSessionButtonShowThatATestRuns) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59800 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == 2; }, 3000));
    auto* controls = pm->findChild<QGroupBox*>("toTestingControls");
    auto* test = pm->findChild<QPushButton*>("toTest");
    auto* session = pm->findChild<QToolButton*>("toConfigActionMenu");
    ASSERT_TRUE(controls && test && session);
    ASSERT_TRUE(processUntil([&] { return test->isVisible(); }, 3000));
    EXPECT_EQ(session->text(), "Live Editing");
    const int idle = titleGreen(controls);
    EXPECT_LT(idle, 40) << "the title is not green before a test";

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    const size_t sent = p.server->payloads(234).size();
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(234).size() > sent; }, 3000))
        << "the server is driven";
    // Sampled across four seconds of the program's tick: both greens show.
    std::set<int> greens;
    for (int i = 0; i < 16; ++i) {
        runFor(250);
        EXPECT_EQ(session->text(), "Testing");
        greens.insert(titleGreen(controls));
    }
    ASSERT_FALSE(greens.empty());
    EXPECT_GT(*greens.begin(), idle + 30) << "green throughout";
    EXPECT_GT(*greens.rbegin(), *greens.begin() * 5 / 4) << "full and dimmed green alternate";
    EXPECT_GE(p.server->payloads(234).size(), sent + 3);

    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return session->text() == "Live Editing"; }, 2000));
    runFor(300);
    EXPECT_LT(titleGreen(controls), 40);
}

KELO_TEST_MAIN_GUI()
