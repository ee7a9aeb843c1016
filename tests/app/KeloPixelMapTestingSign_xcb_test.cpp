// The sign that fixtures are being tested on the server, in the live
// program: while the Test button drives the selected fixtures, the testing
// controls' title and the session button read "Testing" in a green that
// dims and brightens again; once testing stops they read as before.

#include "app/PixelMapProgram.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/editor/PmTestingTabView.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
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

// How green the label of tab `index` of the placement and testing tab view
// is on the screen.
int tabGreen(PixelMapUI* pm, int index) {
    QTabBar* bar = pm->testingTabView()->tabBar();
    const QRect r = bar->tabRect(index);
    const QPoint at = bar->mapToGlobal(r.topLeft());
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), r.width(), r.height()).toImage();
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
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
    clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return test->isVisible(); }, 3000));
    EXPECT_EQ(session->text(), "Live Editing");
    const int idle = titleGreen(controls);
    EXPECT_LT(idle, 40) << "the title is not green before a test";
    EXPECT_LT(tabGreen(pm, PmTestingTabView::kTestingItem), 40) << "nor the tab's label";

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    const size_t sent = p.server->payloads(234).size();
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(234).size() > sent; }, 3000))
        << "the server is driven";
    // Sampled across four seconds of the program's tick: both greens show.
    std::set<int> greens, tabGreens;
    for (int i = 0; i < 16; ++i) {
        runFor(250);
        EXPECT_EQ(session->text(), "Testing");
        greens.insert(titleGreen(controls));
        tabGreens.insert(tabGreen(pm, PmTestingTabView::kTestingItem));
    }
    ASSERT_FALSE(greens.empty());
    EXPECT_GT(*greens.begin(), idle + 30) << "green throughout";
    EXPECT_GT(*greens.rbegin(), *greens.begin() * 5 / 4) << "full and dimmed green alternate";
    EXPECT_GT(*tabGreens.begin(), 30) << "the tab's label is green throughout";
    EXPECT_GT(*tabGreens.rbegin(), *tabGreens.begin() * 5 / 4) << "and flashes with the title";
    EXPECT_GE(p.server->payloads(234).size(), sent + 3);

    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return session->text() == "Live Editing"; }, 2000));
    runFor(300);
    EXPECT_LT(titleGreen(controls), 40);
    EXPECT_LT(tabGreen(pm, PmTestingTabView::kTestingItem), 40);
}

// The placement and testing tab view: the tab chosen is kept for the next
// start; the placement tab's label is green while the map places.
TEST(PixelMapTestingInTheProgram, TheTabChosenIsKeptAndPlacingShowsOnItsTab) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59800 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PmTestingTabView* tabs = pm->testingTabView();
    EXPECT_EQ(tabs->currentIndex(), PmTestingTabView::kPlacementItem);
    auto* place = pm->findChild<QPushButton*>("placeButton");
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->isVisible());
    EXPECT_LT(tabGreen(pm, PmTestingTabView::kPlacementItem), 40);
    // A profile chosen and Place pressed: the map places, the tab says so.
    pm->selectContextNum(1, true);
    auto* profiles = pm->findChild<QComboBox*>("profilePopUp");
    ASSERT_NE(profiles, nullptr);
    QString profile;
    for (int i = PmFixtureBox::kFirstProfileItem; i < profiles->count() && profile.isEmpty(); ++i)
        profile = profiles->itemText(i);
    ASSERT_FALSE(profile.isEmpty());
    chooseFromPopUp(profiles, profile);
    if (HasFatalFailure()) return;
    QTest::mouseClick(place, Qt::LeftButton, {}, place->rect().center());
    ASSERT_EQ(pm->fixtureMode(), 0);
    runFor(300);
    EXPECT_GT(tabGreen(pm, PmTestingTabView::kPlacementItem), 60);
    // Place pressed again ends placing.
    QTest::mouseClick(place, Qt::LeftButton, {}, place->rect().center());
    ASSERT_EQ(pm->fixtureMode(), 1);
    runFor(300);
    EXPECT_LT(tabGreen(pm, PmTestingTabView::kPlacementItem), 40);

    clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(pm->findChild<QPushButton*>("toTest")->isVisible());
    EXPECT_FALSE(place->isVisible());
    EXPECT_EQ(UserDefaults::standard().integer("toTestingTabView"), 1);
    // The next start shows the testing tab.
    PmTestingTabView again(new QWidget, new QWidget, [] { return 1; }, [] { return QColor(); });
    EXPECT_EQ(again.currentIndex(), PmTestingTabView::kTestingItem);
    clickTestingTab(pm, PmTestingTabView::kPlacementItem);
    EXPECT_EQ(UserDefaults::standard().integer("toTestingTabView"), 0);
}

KELO_TEST_MAIN_GUI()
