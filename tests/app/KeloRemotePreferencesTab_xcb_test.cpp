// The Preferences tab in the program against simulated servers on loopback:
// the name a server is shown by, and the rows whose editors show more than
// the server last sent.

#include "app/KeloRemote.h"
#include "app/PreferencesProgram.h"
#include "hud/controls/HUDLabel.h"
#include "platform/PropertyList.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "settings/KlPrefEditorView.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr uint16_t kPortBase = 46000;

// A server the operator added and named in an earlier run ("Stage Left"),
// whose Kelo application is not running today: it tells no name of its own,
// so the program has only the one it remembers.
class RememberedServerName : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QVariantMap layout{{"monitor", QVariantList{QVariantMap{{"name", "Kelo Sim 1"}}}},
                                 {"breakouts", QVariantList{QVariant(QVariantList{})}},
                                 {"layout_settings", QVariantMap{}}};
        file.write(PropertyList::write(
            QVariantMap{{"active_keloes", QVariantMap{{"Kelo Sim 1", "Stage Left"}}},
                        {"curr_layout", "0"},
                        {"layouts", QVariantList{layout}}},
            PropertyList::Format::Xml));
        file.close();

        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(kPortBase, 300);
        link = useProgramLink(dir, options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Sim 1";
        config.address = loopbackAddressForTest(0x7F100002);
        config.running = false;
        sim->addServer(config);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1200, 800)));
        ASSERT_TRUE(processUntil(
            [&] {
                const KeloObject* k = link->keloObjectForName("Kelo Sim 1");
                return k && k->address() != 0;
            },
            10000));
    }

    KeloRemoteCell* cell() const {
        KeloStatusView* view = program->remote.serversUI()->monitorViews()[0]->statusView;
        for (KeloRemoteCell* c : view->cellArray())
            if (c->keloObject() && c->keloObject()->name() == "Kelo Sim 1") return c;
        return nullptr;
    }

    static void click(QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, {}, at); }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
};

// The Preferences tab's title and the projection editor's name the server
// as the server list beside the tabs does, from the first tick on.
TEST_F(RememberedServerName, TitlesThePreferencesTabAndTheProjectionEditor) {
    ASSERT_TRUE(processUntil([&] { return cell() && cell()->labelText() == "Stage Left"; }, 5000));
    KeloStatusView* view = program->remote.serversUI()->monitorViews()[0]->statusView;
    click(view, cell()->frame().center().toPoint());
    ASSERT_TRUE(
        processUntil([&] { return program->remote.selectedServerName() == "Kelo Sim 1"; }, 3000));
    TbTabBarControl* bar = program->window->tabBar();
    for (const auto& tab : bar->cells())
        if (tab->title() == "Preferences") click(bar, tab->frame().center().toPoint());
    auto* panel = program->window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    EXPECT_TRUE(processUntil([&] { return panel->nameText()->text() == "Stage Left"; }, 3000))
        << panel->nameText()->text().toStdString();

    // Window › Show Projection Editor, from the menu bar.
    QMenuBar* menuBar = nullptr;
    QAction* windowMenu = nullptr;
    for (QMenuBar* b : program->window->findChildren<QMenuBar*>())
        for (QAction* a : b->actions())
            if (a->menu() && a->text() == "Window") menuBar = b, windowMenu = a;
    ASSERT_NE(windowMenu, nullptr);
    click(menuBar, menuBar->actionGeometry(windowMenu).center());
    QMenu* menu = windowMenu->menu();
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 3000));
    runFor(600);
    QAction* show = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Show Projection Editor") show = a;
    ASSERT_NE(show, nullptr);
    click(menu, menu->actionGeometry(show).center());
    KeloRemoteContentEditorWindow* editor = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* e = qobject_cast<KeloRemoteContentEditorWindow*>(w); e && e->isVisible())
                    editor = e;
            return editor != nullptr;
        },
        3000));
    // The editor takes the title again each second.
    runFor(2200);
    EXPECT_TRUE(editor->windowTitle().startsWith("Stage Left (Identity "))
        << editor->windowTitle().toStdString();
    EXPECT_EQ(panel->nameText()->text(), "Stage Left");
    EXPECT_EQ(cell()->labelText(), "Stage Left");
    program->window->grab().save(artefactPath("preferences_remembered_name.png"));
}

// A live video input row whose settings editor was open: leaving the row
// asks the server for what it holds now (the editor showed what was edited
// here), and only then.
class PreferencesProgramWithAVideoInput : public PreferencesProgram {
protected:
    PreferencesProgramWithAVideoInput() {
        portBase = kPortBase;
        addVideoInput();
    }

    // How often the server was asked for `key` since the last look.
    int fetchesOf(const QByteArray& key) {
        constexpr int kGetPref = 18;
        constexpr int kHeader = 16;
        int n = 0;
        for (const auto& r : sim->takeReceived(0))
            if (r.bytes.size() > kHeader && uint8_t(r.bytes[11]) == kGetPref &&
                r.bytes.mid(kHeader).startsWith(key + '\0'))
                ++n;
        return n;
    }
};

TEST_F(PreferencesProgramWithAVideoInput, LeavingTheRowFetchesTheInputAgain) {
    KlRemoteControlListView* view = panel->leftView();
    ASSERT_GE(view->rowOfKey("VideoInput241"), 0);
    clickRow("VideoInput241");
    ASSERT_TRUE(processUntil(
        [&] {
            KlPrefEditorView* editor = view->selectedEditorView();
            return editor && editor->cameraView() && editor->isVisible();
        },
        3000));
    runFor(1000);
    fetchesOf("VideoInput241");
    runFor(1000);
    EXPECT_EQ(fetchesOf("VideoInput241"), 0) << "not while the editor is open";

    int fetched = 0;
    clickRow("layerCount");
    ASSERT_TRUE(
        processUntil([&] { return panel->list()->selectedPrefName() == "layerCount"; }, 3000));
    EXPECT_TRUE(processUntil([&] { return (fetched += fetchesOf("VideoInput241")) > 0; }, 3000));
    runFor(1000);
    fetched += fetchesOf("VideoInput241");
    EXPECT_EQ(fetched, 1);
    EXPECT_FALSE(view->selectedEditorView() && view->selectedEditorView()->isVisible());
}

}  // namespace

KELO_TEST_MAIN_GUI()
