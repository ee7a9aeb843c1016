// The program's Outputs and Mixes tabs against a simulated server on
// loopback, wired as the program wires it: both tabs list the server's
// mixes, the Outputs tab also when they arrive after it was opened; a drag
// on the Outputs map snaps to the surface's edge, sends the layout at most
// once per link tick while it runs, and forms one undo step that reaches the
// server, as do its undo and redo; a nudge snaps only to edges nearer than
// its threshold; the server going away covers the tab and ends a drag in
// progress; a multi-mix row shows its members and the editing of them; the
// arrow keys nudge over the map.
// Screenshots of both tabs are kept.

#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDLabel.h"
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
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ProgramWindow.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUndoStack>

namespace {

// The rows' names up to the DMX-master note the model adds to outputs.
QStringList rowNames(KlMixBaseUI* panel) {
    QStringList names;
    for (MixItemView* row : panel->rows()) names << row->toName()->text().section(" - ", 0, 0);
    return names;
}

// The server's own copy of one mix's rectangle text.
QString serverRect(const KeloServerSim& sim, const char* key) {
    return sim.preference(0, "mixes").value("_value").toMap().value(key).toMap().value("rect").toString();
}

TEST(OutputsTabsInTheProgram, ListDragSnapUndoNudgeAndOffline) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSim sim(simNetworkFor(options));
    KeloServerSim::Config config;
    config.name = "Kelo Mixes";
    config.address = 0x7F0C0002;
    config.outputs = 2;
    config.echoPreferenceSets = true;
    sim.addServer(config);
    // Silent at first: its status and preferences arrive only once the
    // Outputs tab is open and covered.
    sim.setAnswering(0, false);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 860)));
    KeloRemote& remote = program.remote;
    KeloMainWindow* window = program.window;
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link->keloObjectForName("Kelo Mixes");
            return k && k->address() != 0;
        },
        10000));
    remote.addServer("Kelo Mixes");
    clickServer(remote, "Kelo Mixes");

    // The Outputs tab lists the outputs, the Mixes tab every mix.
    KlMixBaseUI* outputs = KlOutputsUI::instance();
    KlMixBaseUI* mixes = KlMixUI::instance();
    EXPECT_EQ(window->tabItem(KeloMainWindow::kOutputsTab)->view(), outputs->getBaseView());
    EXPECT_EQ(window->tabItem(KeloMainWindow::kMixesTab)->view(), mixes->getBaseView());
    remote.selectTab(KeloMainWindow::kOutputsTab);
    EXPECT_TRUE(outputs->serverStatusView()->isVisible());
    EXPECT_EQ(outputs->serverStatusView()->serverStatus(), "Kelo Server Offline");
    sim.setAnswering(0, true);
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 20000))
        << outputs->serverStatusView()->serverStatus().toStdString() << " rows "
        << outputs->rows().size();
    EXPECT_EQ(rowNames(outputs), (QStringList{"Output 1", "Output 2"}));
    KlOutputsMapView* map = outputs->mapView();
    ASSERT_TRUE(processUntil(
        [&] { return outputs->mapViewItems().size() == 2 && outputs->mapViewItems()[1]->didDraw(0) != 0; },
        5000));
    EXPECT_TRUE(map->isVisible());
    EXPECT_FALSE(outputs->serverStatusView()->isVisible());
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoOutputsTab.png")));
    // A preference changed elsewhere has the program fetch them all again,
    // which covers the open tab for a moment; once they are in it shows
    // the outputs again without a tab change.
    ASSERT_TRUE(sim.setPreference(0, "frameRate", "50"));
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link->keloObjectForName("Kelo Mixes");
            return k->prefsDict().value("frameRate").toMap().value("_value").toString() == "50" &&
                   !outputs->serverStatusView()->isVisible();
        },
        5000))
        << outputs->serverStatusView()->serverStatus().toStdString();
    EXPECT_EQ(outputs->rows().size(), 2u);

    remote.selectTab(KeloMainWindow::kMixesTab);
    ASSERT_TRUE(processUntil([&] { return mixes->rows().size() == 6; }, 5000));
    EXPECT_EQ(rowNames(mixes), (QStringList{"Output 1", "Stage Left", "Stage Right", "Output 2",
                                            "Backdrop", "Panorama"}));
    // Children are indented; an output's row is not editable here.
    EXPECT_EQ(mixes->rows()[1]->x(), MixItemView::kChildIndent);
    EXPECT_FALSE(mixes->rows()[0]->toName()->isEnabled());
    EXPECT_TRUE(mixes->rows()[1]->toName()->isEnabled());
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoMixesTab.png")));

    // A drag on the Outputs map: output 2 pressed once to select it, then
    // dragged right and a little down; the surface's top edge takes it back.
    remote.selectTab(KeloMainWindow::kOutputsTab);
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 5000));
    window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return window->isActiveWindow(); }, 3000));
    MixRectangle* out2 = MixRectangle::mixRectangleAtIndex(2);
    ASSERT_NE(out2, nullptr);
    const QRectF before = out2->rect();
    QWidget* port = map->viewport();
    const QPoint press = viewportPoint(map, outputs->mapViewItems()[1]);
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(port, QEvent::MouseButtonRelease, press, Qt::LeftButton, {});
    ASSERT_EQ(outputs->selectedMapViewItemIdx(), 1);
    QUndoStack* stack = KlOutputsIFDEFs::undoManager();
    ASSERT_NE(stack, nullptr);
    const int steps = stack->count();
    const uint64_t setsBefore = sim.counters(0).setPrefRequests;
    const int sendsBefore = outputs->dragSends();
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(outputs->isDragging());
    // Ten moves within one tick: one "mixes" goes out.
    for (int i = 1; i <= 10; ++i) drag(port, press + QPoint(6 * i, 1));
    EXPECT_EQ(outputs->dragSends() - sendsBefore, 1);
    sendMouse(port, QEvent::MouseButtonRelease, press + QPoint(60, 1), Qt::LeftButton, {});
    EXPECT_FALSE(outputs->isDragging());
    EXPECT_GT(out2->rect().x(), before.x() + 5);
    EXPECT_EQ(out2->rect().y(), 0) << "snapped to the surface's top edge";
    EXPECT_EQ(stack->count(), steps + 1);
    EXPECT_EQ(stack->undoText(), "Change Output Origin");
    const QString after = QString("%1,0,%2,%3")
                              .arg(out2->rect().x())
                              .arg(out2->rect().width())
                              .arg(out2->rect().height());
    ASSERT_TRUE(processUntil([&] { return serverRect(sim, "002") == after; }, 3000))
        << serverRect(sim, "002").toStdString();
    EXPECT_LE(sim.counters(0).setPrefRequests - setsBefore, 2u);

    // Undo and redo reach the server too.
    stack->undo();
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->rect(), before);
    const QString original = QString("%1,0,%2,%3").arg(before.x()).arg(before.width()).arg(before.height());
    ASSERT_TRUE(processUntil([&] { return serverRect(sim, "002") == original; }, 3000));
    EXPECT_EQ(outputs->selectedMapViewItemIdx(), 1);
    stack->redo();
    ASSERT_TRUE(processUntil([&] { return serverRect(sim, "002") == after; }, 3000));

    // Nudges with the pointer over the map: by 1, by 10 with Shift; each
    // one step. The surface's top edge, 1 away, is beyond a nudge's reach.
    QMenu* menu = outputs->mainMenu();
    QAction* down = itemTagged(menu, KlMixBaseUI::kNudgeDown);
    ASSERT_NE(down, nullptr);
    QCursor::setPos(port->mapToGlobal(port->rect().center()));
    ASSERT_TRUE(processUntil([&] { return outputs->mainMenuTargetView() == map; }, 2000));
    outputs->menuNeedsUpdate(menu);
    EXPECT_TRUE(down->isEnabled());
    outputs->mainMenuAction(down, {});
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->rect().y(), 1);
    EXPECT_EQ(stack->undoText(), "Output Nudge Down");
    outputs->mainMenuAction(down, Qt::ShiftModifier);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->rect().y(), 11);
    stack->undo();
    stack->undo();
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->rect().y(), 0);
    QCursor::setPos(window->mapToGlobal(QPoint(2, 2)));
    ASSERT_TRUE(processUntil([&] { return !outputs->mainMenuTargetView(); }, 2000));
    outputs->menuNeedsUpdate(menu);
    EXPECT_FALSE(down->isEnabled()) << "the pointer is over no map";

    // The server goes away during a drag: the tab is covered and the drag
    // ends as one step.
    const int stepsBeforeOffline = stack->index();
    ASSERT_TRUE(processUntil([&] { return outputs->mapViewItems()[1]->didDraw(0) != 0; }, 3000));
    const QPoint again = viewportPoint(map, outputs->mapViewItems()[1]);
    ASSERT_EQ(outputs->selectedMapViewItemIdx(), 1);
    sendMouse(port, QEvent::MouseButtonPress, again, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(outputs->isDragging());
    const double xBefore = MixRectangle::mixRectangleAtIndex(2)->rect().x();
    drag(port, again + QPoint(-20, 0));
    EXPECT_LT(MixRectangle::mixRectangleAtIndex(2)->rect().x(), xBefore);
    sim.stop();
    link->keloObjectForName("Kelo Mixes")->setAddress(0, 0);
    // An announcement already on its way can give the server its address
    // back; the link then drops it after its 5 s without one.
    ASSERT_TRUE(processUntil([&] { return !outputs->isDragging(); }, 10000));
    EXPECT_EQ(stack->index(), stepsBeforeOffline + 1);
    EXPECT_EQ(stack->undoText(), "Change Output Origin");
    // The tab follows the server to offline (a preference fetch under way
    // may cover it first).
    EXPECT_TRUE(processUntil(
        [&] {
            return outputs->serverStatusView()->isVisible() &&
                   outputs->serverStatusView()->serverStatus() == "Kelo Server Offline";
        },
        10000))
        << outputs->serverStatusView()->serverStatus().toStdString();
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoOutputsOffline.png")));
}

// A multi-mix row lists its members; its edit button starts the editing,
// which the row tells in green, and a click on another row adds that mix,
// on the server too.
TEST(OutputsTabsInTheProgram, MultiMixRowShowsAndEditsItsMembers) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58000 + 3 * __LINE__), "Kelo Multi", 0x7F0C0004,
                     {{"001", OutputsProgram::mainOutput()},
                      {"040", QVariantMap{{"name", "Left"}, {"rect", "0,0,960,1080"}, {"unique_ui_color_id", "2"}}},
                      {"041", QVariantMap{{"name", "Both"}, {"rect", "0,0,0,0"}, {"multi_mix", QStringList{"40"}},
                                          {"unique_ui_color_id", "3"}}}});
    ASSERT_TRUE(p.open());
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return mixes->rows().size() == 3; }, 20000));
    MixItemView* both = rowOf(mixes, 41);
    ASSERT_TRUE(both && both->isMultiMix());
    EXPECT_EQ(both->toMultiMixList()->text(), "040");
    EXPECT_EQ(both->toMultiMixLabel()->text(), "<-- click edit to add/remove mixes");
    EXPECT_FALSE(both->toMultiMixList()->isEnabled());

    both->toMultiMixEditButton()->click();
    both = rowOf(mixes, 41);
    EXPECT_EQ(both->toMultiMixLabel()->text(),
              "editing mode: click on other mixes\nto add/remove them from this Multi Mix");
    EXPECT_EQ(both->toMultiMixLabel()->palette().color(QPalette::WindowText), QColor(Qt::green));
    EXPECT_TRUE(both->toMultiMixList()->isEnabled());
    EXPECT_TRUE(p.program->window->grab().toImage().save(artefactPath("KeloVerozoMultiMixEditing.png")));

    mixes->setSelectedMixItemView(rowOf(mixes, 1));
    ASSERT_TRUE(processUntil([&] { return p.serverMix("041").value("multi_mix").toStringList().size() == 2; }, 5000));
    EXPECT_EQ(p.serverMix("041").value("multi_mix").toStringList(), (QStringList{"40", "1"}));
    EXPECT_EQ(rowOf(mixes, 41)->toMultiMixList()->text(), "040,001");
}

// The arrow keys nudge the selected output while the pointer is over the
// map, by 10 with Shift; over no map they do nothing.
TEST(OutputsTabsInTheProgram, ArrowKeysNudgeOverTheMap) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58000 + 3 * __LINE__), "Kelo Nudge", 0x7F0C0006,
                     {{"001", OutputsProgram::mainOutput("100,100,1920,1080")}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 20000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    p.program->window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return p.program->window->isActiveWindow(); }, 3000));
    QWidget* port = outputs->mapView()->viewport();
    QCursor::setPos(port->mapToGlobal(port->rect().center()));
    QAction* down = nullptr;
    for (QAction* a : outputs->mainMenu()->actions())
        if (a->data().toInt() == KlMixBaseUI::kNudgeDown) down = a;
    ASSERT_NE(down, nullptr);
    ASSERT_TRUE(processUntil([&] { return down->isEnabled(); }, 3000)) << "the pointer is over the map";
    const QRectF before = MixRectangle::mixRectangleAtIndex(1)->rect();

    QTest::keyClick(p.program->window, Qt::Key_Down);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().y(), before.y() + 1);
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->undoText(), "Output Nudge Down");
    QTest::keyClick(p.program->window, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().x(), before.x() - 10);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("001").value("rect").toString() == "90,101,1920,1080"; }, 5000))
        << p.serverMix("001").value("rect").toString().toStdString();

    QCursor::setPos(outputs->rows()[0]->mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(processUntil([&] { return !down->isEnabled(); }, 3000)) << "the pointer left the map";
    QTest::keyClick(p.program->window, Qt::Key_Down);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().y(), before.y() + 1);

    // Other tabs keep the arrow keys.
    p.program->remote.selectTab(KeloMainWindow::kPixelMapTab);
    for (KlMixBaseUI* panel : {outputs, static_cast<KlMixBaseUI*>(KlMixUI::instance())})
        for (QAction* a : panel->mainMenu()->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
