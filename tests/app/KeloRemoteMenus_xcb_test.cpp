// The program's own menus and its quitting, as the operator meets them in
// the main window wired as main() wires it, against simulated servers on
// loopback. Screenshots are kept.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "pixelmap/OmPixelMapFile.h"
#include "pixelmap/PixelMapModel.h"
#include "pixelmap/PixelMapUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloMonitorHUD.h"
#include "support/AlertProbe.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// The item `title` of the menu bar's menu `menu`, as the menu shows it
// once opened; null when there is none.
QAction* menuItem(QMenuBar* bar, const QString& menu, const QString& title) {
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text() != menu) continue;
        emit top->menu()->aboutToShow();
        for (QAction* item : top->menu()->actions())
            if (item->text() == title) return item;
    }
    return nullptr;
}

// Runs the application's event loop with `act` as its first event: 0 when
// the program quit, 7 when it was still running `ms` later.
int runLoop(const std::function<void()>& act, int ms = 3000) {
    QTimer::singleShot(0, act);
    QTimer::singleShot(ms, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(47000 + 3 * (line % 500)));
        link = useProgramLink(dir, options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Sim 1";
        config.address = 0x7F0D0002 + (uint32_t(line % 200) << 8);
        sim->addServer(config);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1200, 800)));
        ASSERT_TRUE(processUntil([&] { return link->current().contains("Kelo Sim 1"); }, 10000));
        program->remote.addServer("Kelo Sim 1");
        ASSERT_TRUE(processUntil(
            [&] {
                const KeloObject* kelo = link->keloObjectForName("Kelo Sim 1");
                return kelo && kelo->isRunning();
            },
            10000));
    }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
};

// Closing the main window quits the program even while the monitor HUD
// floats beside it; an unsaved pixel map is asked about first, and Cancel
// keeps the program and the window.
TEST_F(ProgramMenus, ClosingTheWindowQuitsWithTheMonitorHudShown) {
    KeloRemote& remote = program->remote;
    clickServer(remote, "Kelo Sim 1");
    QAction* enable = menuItem(remote.menuBar(), "View", "Enable Monitor HUD");
    ASSERT_NE(enable, nullptr);
    enable->trigger();
    ASSERT_TRUE(processUntil([&] { return remote.monitorHUD()->window()->isVisible(); }, 3000));
    program->window->grab().save(artefactPath("KeloRemoteMenus-hud-shown.png"));

    PixelMapUI* pixelMap = dynamic_cast<PixelMapUI*>(program->window->findChild<QWidget*>("pixelMapPage"));
    ASSERT_NE(pixelMap, nullptr);
    pixelMap->model().pixelMapFile().setNeedsSave(true);
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_EQ(runLoop([&] { program->window->close(); }), 7);
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].informative, "Save Pixel Map File before quitting?");
    }
    EXPECT_TRUE(program->window->isVisible());

    pixelMap->model().pixelMapFile().setNeedsSave(false);
    EXPECT_EQ(runLoop([&] { program->window->close(); }), 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
