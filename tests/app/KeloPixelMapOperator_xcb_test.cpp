// The Pixel Map tab as an operator meets it in the program as main() wires
// it, against a simulated server on loopback with the tick and the link
// running: keys go to the focused widget, and what shows is read back from
// the X screen.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/session/PmFileCommands.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QTest>

namespace {

using namespace pmprogram;

// The main window in front, as a window manager makes it on a click.
void activateWindow(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 3000));
}

// The file panels asked for while it lives, each answered "not confirmed".
struct PanelProbe {
    PanelProbe() {
        saved = PmFileCommands::filePanel();
        PmFileCommands::filePanel() = [this](QWidget*, const PmFileCommands::Panel& p) {
            asked.push_back(p);
            return QString();
        };
    }
    ~PanelProbe() { PmFileCommands::filePanel() = saved; }
    std::function<QString(QWidget*, const PmFileCommands::Panel&)> saved;
    std::vector<PmFileCommands::Panel> asked;
};

TEST(PixelMapOperator, CtrlNAsksForANewPixelMapAfterTheImageRemapTab) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    KeloRemote& remote = p.program->remote;
    // The Image Remap tab once visited leaves its menu in the bar.
    remote.selectTab(KeloMainWindow::kImageRemapTab);
    runFor(600);
    remote.selectTab(KeloMainWindow::kPixelMapTab);
    activateWindow(p.program->window);
    p.pm->pixelMapView()->setFocus();
    runFor(1200);
    PanelProbe panels;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    runFor(300);
    ASSERT_EQ(panels.asked.size(), 1u);
    EXPECT_EQ(panels.asked[0].title, "Create New Pixel Map File");
}

TEST(PixelMapOperator, WindowKeepsItsSizeAcrossTheTabs) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    KeloRemote& remote = p.program->remote;
    QWidget* window = p.program->window;
    remote.selectTab(KeloMainWindow::kStatusTab);
    window->resize(984, 700);
    runFor(600);
    const QSize size = window->size();
    ASSERT_EQ(size, QSize(984, 700));
    for (const int tab : {KeloMainWindow::kPixelMapTab, KeloMainWindow::kStatusTab, KeloMainWindow::kPixelMapTab}) {
        remote.selectTab(tab);
        runFor(600);
        EXPECT_EQ(window->size(), size) << "tab " << tab;
    }
    // The page still has its map and its whole side pane.
    EXPECT_GT(p.pm->pixelMapView()->width(), 200);
    EXPECT_EQ(p.pm->findChild<QWidget*>("pixelMapSidePane")->width(), 460);
    screenImage(*window).save(artefactPath("PixelMapOperator-984.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
