// What the Outputs and Mixes tabs follow besides their own rows, in the
// program against simulated servers on loopback: the Outputs tab's warning
// title follows the server the operator clicks in the server list, with that
// server's own displays; the floating map controls follow the main window
// when it is moved or resized.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/GLOverlayView.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/MixItemView.h"
#include "hud/controls/HUDPopUpButton.h"
#include "serverlink/KeloObject.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/statusContainer.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OutputsProgram.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPreferences.h"
#include "support/TestMain.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Two outputs on displays 1 and 2 (the simulator gives display n the unique
// id 4000 + n), no mastering.
QVariantMap twoOutputs() {
    QVariantMap mixes{{"000", QVariantMap{{"rect", "0,0,3840,1080"}, {"name", "global surface"},
                                          {"kKlMixVersion", "4100"}}}};
    for (int n : {1, 2})
        mixes.insert(QString::asprintf("%03d", n),
                     QVariantMap{{"name", QString("Out %1").arg(n)},
                                 {"rect", QString("%1,0,1920,1080").arg((n - 1) * 1920)},
                                 {"is_output", "1"},
                                 {"screen_index", QString::number(n)},
                                 {"screen_uid", QString::number(4000 + n)},
                                 {"unique_ui_color_id", QString::number(n)}});
    return mixes;
}

// The operator's click on the server's cell in the server list.
void clickServerCell(KeloRemote& remote, const QString& name) {
    KeloStatusView* view = remote.serversUI()->monitorViews()[0]->statusView;
    for (KeloRemoteCell* cell : view->cellArray())
        if (cell->keloObject() && cell->keloObject()->name() == name) {
            const QPoint at = cell->frame().topLeft().toPoint() + QPoint(30, 8);
            QTest::mouseClick(view, Qt::LeftButton, {}, at);
            return;
        }
    ADD_FAILURE() << "no cell for " << name.toStdString();
}

// A server's displays are its own: with two servers whose outputs sit on
// displays 1 and 2, the one that has only display 1 warns and the one with
// both does not, whichever was clicked before; a server whose mixes hold no
// output warns too. The Outputs tab itself is never opened.
TEST(OutputsFollowInTheProgram, TabTitleWarnsWithTheClickedServersDisplays) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(63500 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSim sim(simNetworkFor(options));
    struct Server { const char* name; int displays; bool outputs; const char* title; };
    const Server servers[] = {
        {"Kelo Both", 2, true, "Outputs"},
        {"Kelo One", 1, true, "Outputs\u26A0\uFE0F"},
        {"Kelo Bare", 2, false, "Outputs\u26A0\uFE0F"},
    };
    uint32_t address = 0x7F0D0001;
    for (const Server& s : servers) {
        KeloServerSim::Config config;
        config.name = s.name;
        config.address = address++;
        config.outputs = s.displays;
        config.echoPreferenceSets = true;
        config.standardContentItems = true;
        QVariantMap mixes = twoOutputs();
        if (!s.outputs) mixes = {{"000", mixes.value("000")}};
        config.preferences.insert("mixes", SimPreferences::entry("dict", mixes, "Output", 4, "Outputs & Mixes", 3, {}));
        sim.addServer(config);
    }
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 900)));
    for (const Server& s : servers) {
        ASSERT_TRUE(processUntil([&] {
            const KeloObject* k = link->keloObjectForName(s.name);
            return k && k->address() != 0;
        }, 20000)) << s.name;
        program.remote.addServer(s.name);
    }
    ASSERT_TRUE(processUntil([&] {
        return program.remote.serversUI()->monitorViews()[0]->statusView->cellArray().size() == 3;
    }, 10000));
    runFor(500);
    auto tab = program.window->tabItem(KeloMainWindow::kOutputsTab);
    ASSERT_TRUE(tab);

    // First from the Status tab, then with the Outputs tab open, where the
    // second output's display pop-up must name only the server's own display.
    const int order[] = {0, 1, 0, 2, 0, 1, 0};
    for (bool outputsShown : {false, true}) {
        if (outputsShown) program.remote.selectTab(KeloMainWindow::kOutputsTab);
        for (int i : order) {
            const Server& s = servers[i];
            const std::string at = std::string(outputsShown ? "Outputs tab, " : "Status tab, ") + s.name;
            clickServerCell(program.remote, s.name);
            ASSERT_TRUE(processUntil([&] {
                const KeloObject* k = KlOutputsIFDEFs::kelo();
                return k && k->name() == s.name;
            }, 3000)) << at;
            // Past the monitor's delay and the environment's round trip.
            runFor(2500);
            EXPECT_EQ(tab->label(), QString(s.title)) << at;
            KlMixBaseUI* outputs = KlMixBaseUI::existingOutputsUI();
            if (!outputsShown || !s.outputs) continue;
            ASSERT_EQ(outputs->rows().size(), 2u) << at;
            const QString display2 = outputs->rows()[1]->toOutputPopup()->currentText();
            EXPECT_EQ(display2.contains("Sim Display 2"), s.displays == 2) << at << ": " << display2.toStdString();
        }
    }
}

// Where the floating controls sit against their map, on the X screen.
QPoint overlayOffset(KlMixBaseUI* panel) {
    const QWidget* overlay = panel->glOverlayView();
    return overlay->frameGeometry().topLeft() - panel->mapView()->mapToGlobal(QPoint(0, 0));
}

// The zoom and snap controls float over each map in a window of their own:
// moving the main window or dragging its left edge must take them along, and
// a narrow window must not leave them hanging past the map's right edge.
TEST(OutputsFollowInTheProgram, MapControlsFollowTheWindow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(63500 + 3 * __LINE__), "Kelo Moves", 0x7F0D0011, twoOutputs());
    ASSERT_TRUE(p.open());
    ASSERT_TRUE(processUntil([&] { return p.outputs->rows().size() == 2; }, 20000));
    KeloMainWindow* window = p.program->window;
    for (KeloMainWindow::TabId tab : {KeloMainWindow::kOutputsTab, KeloMainWindow::kMixesTab}) {
        p.program->remote.selectTab(tab);
        KlMixBaseUI* panel = tab == KeloMainWindow::kOutputsTab ? KlMixBaseUI::existingOutputsUI()
                                                                : KlMixBaseUI::existingMixUI();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processUntil([&] { return panel->glOverlayView() && panel->glOverlayView()->isVisible(); }, 5000));
        runFor(600);
        const QPoint attached = overlayOffset(panel);
        EXPECT_LE(std::abs(attached.x() - 3) + std::abs(attached.y() - 3), 2)
            << attached.x() << "," << attached.y();
        struct Step { const char* what; QRect to; };
        const QRect at = window->geometry();
        const Step steps[] = {
            {"moved", at.translated(60, 40)},
            {"left edge dragged", QRect(at.x() - 90, at.y() + 40, at.width() + 150, at.height())},
            {"narrow", QRect(at.x() + 50, at.y(), 1000, at.height())},
            {"back", at},
        };
        for (const Step& step : steps) {
            window->setGeometry(step.to);
            ASSERT_TRUE(processUntil([&] { return window->geometry() == step.to; }, 3000)) << step.what;
            runFor(400);
            EXPECT_EQ(overlayOffset(panel), attached) << step.what;
            const QWidget* map = panel->mapView()->viewport();
            EXPECT_LE(panel->glOverlayView()->frameGeometry().right(),
                      map->mapToGlobal(QPoint(map->width() - 1, 0)).x())
                << step.what << ": the map is " << map->width() << " wide, the controls " << panel->glOverlayView()->width() << " x " << panel->glOverlayView()->height();
        }
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
