// The Outputs tab's commands in the program against a simulated server on
// loopback: the tab title stays plain until the selected server's mixes were
// read and then warns while it has no outputs; an output added through the
// edit buttons' menu reaches the server; a typed origin is rounded to a
// tenth; a keystone drag on the selected-output map writes the "warp" the
// server then holds; the default window scale is the server's preference.
// Screenshots are kept.

#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "foundation/OmLog.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/KlServerStatusView.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "outputs/model/MixRectangle.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/statusContainer.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProgramWindow.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUndoStack>

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "support/OutputsProgram.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "outputs/model/KlKeystoneEditing.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "support/SimPreferences.h"

namespace {

QVariantMap serverMix(const KeloServerSim& sim, const char* key) {
    return sim.preference(0, "mixes").value("_value").toMap().value(key).toMap();
}

TEST(OutputsCommandsInTheProgram, TitleAddFieldAndKeystone) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58100 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSim sim(simNetworkFor(options));
    KeloServerSim::Config config;
    config.name = "Kelo Empty";
    config.address = 0x7F0C0003;
    config.echoPreferenceSets = true;
    // The global surface alone: no outputs yet.
    const QVariantMap surface{{"000", QVariantMap{{"rect", "0,0,3840,1080"},
                                                  {"name", "global surface"},
                                                  {"kKlMixVersion", "4100"}}}};
    config.preferences.insert("mixes", SimPreferences::entry("dict", surface, "Output", 4, "Outputs & Mixes", 3, {}));
    sim.addServer(config);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 860)));
    KeloRemote& remote = program.remote;
    KeloMainWindow* window = program.window;
    auto tab = window->tabItem(KeloMainWindow::kOutputsTab);
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link->keloObjectForName("Kelo Empty");
            return k && k->address() != 0;
        },
        30000));
    // No server selected: nothing is known about outputs, no warning.
    EXPECT_EQ(tab->label(), KlOutputsLightweightMonitor::kTitle);
    remote.addServer("Kelo Empty");
    clickServer(remote, "Kelo Empty");
    ASSERT_TRUE(processUntil([&] { return tab->label() == KlOutputsLightweightMonitor::kWarningTitle; }, 20000))
        << tab->label().toStdString();
    EXPECT_EQ(tab->label(), QString("Outputs\u26A0\uFE0F"));

    // "+" under the list opens the add menu; "Add One Output" adds output 1.
    KlMixBaseUI* outputs = KlOutputsUI::instance();
    remote.selectTab(KeloMainWindow::kOutputsTab);
    ASSERT_TRUE(processUntil([&] { return KlOutputsIFDEFs::undoManager() != nullptr; }, 10000));
    EXPECT_TRUE(outputs->rows().empty());
    // Without rows the edit buttons keep their height, just under the
    // surface controls.
    ASSERT_TRUE(processUntil([&] { return outputs->editOutputsButtons()->isVisible(); }, 3000));
    EXPECT_LE(outputs->editOutputsButtons()->height(), 40);
    EXPECT_LE(outputs->editOutputsButtons()->y(), outputs->surfaceWidthField()->mapTo(outputs->editOutputsButtons()->parentWidget(), QPoint(0, 0)).y() + 80);
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoOutputsEmpty.png")));
    outputs->editOutputsButtons()->setSelectedSegment(0);
    QMenu* menu = outputs->services().lastMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(outputs->editOutputsButtons()->selectedSegment(), -1);
    QAction* addOne = itemTagged(menu, KlMixMenus::kAddOne);
    ASSERT_NE(addOne, nullptr);
    EXPECT_EQ(addOne->text(), "Add One Output");
    menu->close();
    addOne->trigger();
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 5000));
    MixRectangle* out1 = MixRectangle::mixRectangleAtIndex(1);
    ASSERT_NE(out1, nullptr);
    EXPECT_TRUE(out1->isOutput());
    ASSERT_TRUE(processUntil([&] { return !serverMix(sim, "001").isEmpty(); }, 5000));

    // A typed width is kept in the whole units the layout travels in; a
    // typed origin moves the output as a drag does, landing on whole units.
    MixItemView* row = outputs->rows()[0];
    row->toOriginX()->setText("20.4");
    emit row->toOriginX()->action();
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().x(), 20);
    row = outputs->rows()[0];
    row->toWidth()->setText("100.6");
    emit row->toWidth()->action();
    EXPECT_DOUBLE_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().width(), 101);
    EXPECT_EQ(outputs->rows()[0]->toWidth()->text(), "101");
    ASSERT_TRUE(processUntil([&] { return serverMix(sim, "001").value("rect").toString() == "20,0,101,1080"; }, 5000))
        << serverMix(sim, "001").value("rect").toString().toStdString();
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->undoText(), "Change Output");
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoOutputsAdded.png")));

    // Keystone mode, then a drag of the top-right handle (cell 3, key
    // "002.000") right by a quarter of the width: +0.5 in the grid.
    HUDButton* keystoneButton = nullptr;
    for (HUDButton* b : outputs->getBaseView()->findChildren<HUDButton*>())
        if (b->text() == "keystone") keystoneButton = b;
    ASSERT_NE(keystoneButton, nullptr);
    keystoneButton->click();
    EXPECT_EQ(outputs->editKeystoneWarpMode(), 2);
    MixRectangle* mix = MixRectangle::mixRectangleAtIndex(1);
    ASSERT_TRUE(outputs->markUndo());
    const KlMixBaseUI::MoveStart start{mix->rect(), mix->mix_world_bounds(), mix->mix_offset(), {}};
    outputs->applyDeltasToMix(mix, mix->rect().width() / 4, 0, 4, start, outputs->selectedOutputMapView(),
                              nullptr, 1);
    outputs->addUndo("Change Keystone", nullptr);
    const QVariantMap warp = mix->projection().value("warp").toMap();
    EXPECT_NE(warp, KlKeystoneEditing::defaultKeystoneDict());
    ASSERT_TRUE(warp.contains("002.000")) << QStringList(warp.keys()).join(',').toStdString();
    ASSERT_TRUE(processUntil([&] { return serverMix(sim, "001").value("projection").toMap().contains("warp"); },
                             5000));
    EXPECT_EQ(serverMix(sim, "001").value("projection").toMap().value("warp").toMap().keys(), warp.keys());
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoOutputsKeystone.png")));
}

// The default window scale is the server's "win_scale" preference; the
// label beside the surface's own scale shows the product of the two.
TEST(OutputsCommandsInTheProgram, DefaultWindowScaleReachesTheServer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58100 + 3 * __LINE__), "Kelo Scale", 0x7F0C0005,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 20000));
    HUDComboBox* surface = outputs->windowScaleSurface();
    surface->setCurrentIndex(surface->findText("50"));
    emit surface->activated(surface->currentIndex());
    ASSERT_TRUE(processUntil([&] { return p.serverMix("000").value("screen_wscale").toString() == "0.5"; }, 5000));
    EXPECT_EQ(outputs->windowScaleLabel2()->text(), "=50%");

    HUDComboBox* byDefault = outputs->windowScaleDefault();
    byDefault->setCurrentIndex(byDefault->findText("50"));
    emit byDefault->activated(byDefault->currentIndex());
    ASSERT_TRUE(processUntil([&] { return p.sim.preference(0, "win_scale").value("_value").toString() == "50"; },
                             5000))
        << p.sim.preference(0, "win_scale").value("_value").toString().toStdString();
    ASSERT_TRUE(processUntil([&] { return outputs->windowScaleLabel2()->text() == "=25%"; }, 5000))
        << outputs->windowScaleLabel2()->text().toStdString();
    EXPECT_EQ(byDefault->currentText(), "50");
}

}  // namespace

KELO_TEST_MAIN_GUI()
