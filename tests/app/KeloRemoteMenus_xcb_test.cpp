// The program's own menus, the controls of its server-list panel, the
// Preferences tab across a server's stop and its quitting and relaunch, as
// the operator meets them in the main window wired as main()
// wires it, against a simulated server on loopback. Screenshots are kept.

#include "app/CAboutBoxController.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteCommands.h"
#include "app/KeloStatusLine.h"
#include "content/ContentBitRate.h"
#include "content/ContentUIPanel.h"
#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/DTableView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"
#include "settings/KlRemoteControlPanel.h"
#include "status/KeloMonitorHUD.h"
#include "status/KeloServerListPanel.h"
#include "support/AlertProbe.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeloServerSim.h"
#include "support/KeyEvents.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"

#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

namespace {

// The item `title` of the menu bar's menu `menu`, as the menu shows it
// once opened (an undo item with its step's name after the title); null
// when there is none.
QAction* menuItem(QMenuBar* bar, const QString& menu, const QString& title) {
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text() != menu) continue;
        emit top->menu()->aboutToShow();
        for (QAction* item : top->menu()->actions())
            if (item->text() == title || item->text().startsWith(title + " ")) return item;
    }
    return nullptr;
}

// The server selected, as a click on its cell does, and the menu item chosen.
void selectAndChoose(KeloRemote& remote, const QString& menu, const QString& title) {
    clickServer(remote, "Kelo Sim 1");
    QAction* item = menuItem(remote.menuBar(), menu, title);
    ASSERT_NE(item, nullptr) << title.toStdString();
    item->trigger();
}

// Every menu of the bar closed again, as after a choice.
void closeMenus(QMenuBar* bar) {
    for (QAction* top : bar->actions())
        if (top->menu()) emit top->menu()->aboutToHide();
}

class ProgramMenus : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(47000, 500);
        link = useProgramLink(dir, options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Sim 1";
        config.address = loopbackAddressForTest(0x7F0D0002);
        sim->addServer(config);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1200, 800)));
        addSeenServer(*program, *link, "Kelo Sim 1", 10000);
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
    selectAndChoose(remote, "View", "Enable Monitor HUD");
    ASSERT_TRUE(processUntil([&] { return remote.monitorHUD()->window()->isVisible(); }, 3000));
    program->window->grab().save(artefactPath("KeloRemoteMenus-hud-shown.png"));

    PixelMapUI* pixelMap = dynamic_cast<PixelMapUI*>(program->window->findChild<QWidget*>("pixelMapPage"));
    ASSERT_NE(pixelMap, nullptr);
    pixelMap->model().pixelMapFile().setNeedsSave(true);
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_EQ(runQuitLoop([&] { program->window->close(); }), 7);
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].informative, "Save Pixel Map File before quitting?");
    }
    EXPECT_TRUE(program->window->isVisible());

    pixelMap->model().pixelMapFile().setNeedsSave(false);
    EXPECT_EQ(runQuitLoop([&] { program->window->close(); }), 0);
}

// The Edit menu acts on the shown tab's document: on the Pixel Map tab it
// undoes and redoes the editor's steps (by the menu and by its keys) and
// cuts, copies and pastes the patch list's fixtures; a text field being
// edited takes the commands itself. On the Image Remap tab, whose own menu
// carries the file commands' keys, the File menu gives them up.
TEST_F(ProgramMenus, EditMenuActsOnThePixelMapAndTextFields) {
    KeloRemote& remote = program->remote;
    remote.selectTab(KeloMainWindow::kPixelMapTab);
    auto* pixelMap = dynamic_cast<PixelMapUI*>(program->window->findChild<QWidget*>("pixelMapPage"));
    ASSERT_NE(pixelMap, nullptr);
    ASSERT_TRUE(processUntil([&] { return pixelMap->finishedLaunching(); }, 10000));
    QVariantList fixtures;
    for (int i = 0; i < 3; ++i) fixtures << pmtest::fixture("Bar20", qint64(1), 1 + 20 * i, "Art-Net", 10 * i, 10);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(0), fixtures)}, {pmtest::profile("Bar20", 20, 1)});
    PixelMapModel& model = pixelMap->model();
    model.loadFixtureProfiles(doc, false, true);
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    pixelMap->selectContextNum(1, true);
    pixelMap->selectAll();
    auto xs = [&] {
        std::vector<double> list;
        for (const auto& f : model.selectedContext()->fixtures()) list.push_back(f->mPosition().x());
        return list;
    };
    const std::vector<double> before = xs();
    pixelMap->nudge(1, 0);
    const std::vector<double> nudged = xs();
    ASSERT_NE(nudged, before);
    const QString step = model.undoManager().undoText();
    ASSERT_FALSE(step.isEmpty());

    QMenuBar* bar = remote.menuBar();
    QAction* undo = menuItem(bar, "Edit", "Undo " + step);
    ASSERT_NE(undo, nullptr) << "the Edit menu names the step";
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(menuItem(bar, "Edit", "Redo")->isEnabled());
    EXPECT_TRUE(menuItem(bar, "Edit", "Copy")->isEnabled());
    program->window->grab().save(artefactPath("KeloRemoteMenus-edit.png"));
    undo->trigger();
    EXPECT_EQ(xs(), before);
    menuItem(bar, "Edit", "Redo " + step)->trigger();
    EXPECT_EQ(xs(), nudged);

    // The keys, with the map in front of the operator.
    closeMenus(bar);
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : program->window;
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(xs(), before);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(xs(), nudged);
    // With the map holding the focus, and from the geometry tools' window
    // beside it: no other key of the tab claims them.
    pixelMap->pixelMapView()->setFocus();
    QTest::keyClick(focusedWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(xs(), before);
    QWidget* tools = pixelMap->bulkTools().geometryWindow();
    tools->show();
    tools->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tools));
    QTest::keyClick(tools, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(xs(), nudged);
    tools->close();
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));

    // Cut and paste through the menu: the fixtures leave and come back where
    // the pointer is, over the map.
    QWidget* map = pixelMap->pixelMapView()->viewport();
    QCursor::setPos(map->mapToGlobal(map->rect().center()));
    menuItem(bar, "Edit", "Select All")->trigger();
    menuItem(bar, "Edit", "Cut")->trigger();
    EXPECT_TRUE(model.selectedContext()->fixtures().empty());
    menuItem(bar, "Edit", "Paste")->trigger();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 3u);

    // A text field being edited takes the command.
    auto* field = new QLineEdit(pixelMap);
    field->setText("abc");
    field->show();
    field->setFocus();
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    field->selectAll();
    const size_t count = model.selectedContext()->fixtures().size();
    menuItem(bar, "Edit", "Cut")->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(model.selectedContext()->fixtures().size(), count);
    menuItem(bar, "Edit", "Undo")->trigger();
    EXPECT_EQ(field->text(), "abc");
    delete field;

    // Where the Edit menu has nothing to act on, the keys stay with the
    // focused widget (a list's own select all and copy).
    QAction* selectAll = menuItem(bar, "Edit", "Select All");
    closeMenus(bar);
    EXPECT_TRUE(selectAll->isEnabled());
    remote.selectTab(KeloMainWindow::kContentTab);
    EXPECT_FALSE(selectAll->isEnabled());
    remote.selectTab(KeloMainWindow::kPixelMapTab);

    // The Image Remap tab's menu has the key of Save to itself; the Edit
    // menu keeps its keys, for it undoes that tab's steps too.
    closeMenus(bar);
    QAction* save = menuItem(bar, "File", "Save Pixel Map");
    ASSERT_NE(save, nullptr);
    QAction* editUndo = menuItem(bar, "Edit", "Undo");
    ASSERT_NE(editUndo, nullptr);
    remote.selectTab(KeloMainWindow::kImageRemapTab);
    EXPECT_TRUE(save->shortcut().isEmpty());
    EXPECT_EQ(editUndo->shortcut(), QKeySequence(QKeySequence::Undo));
    remote.selectTab(KeloMainWindow::kPixelMapTab);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(editUndo->shortcut(), QKeySequence(QKeySequence::Undo));
}

// The contrast sliders of the server-list panel keep a click on their
// track and a move by the arrow keys, not only a drag: the values are stored
// and the sample asks for a relaunch.
TEST_F(ProgramMenus, ContrastSlidersKeepClicksAndKeys) {
    KeloRemote& remote = program->remote;
    remote.showServerList(true);
    QWidget* panel = remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    UserDefaults& defaults = UserDefaults::standard();
    ASSERT_FALSE(defaults.contains("Contrast"));
    QSlider* contrast = remote.contrastSlider();
    QSlider* brightness = remote.textBrightnessSlider();
    QTest::mouseClick(contrast, Qt::LeftButton, {}, QPoint(contrast->width() - 4, contrast->height() / 2));
    ASSERT_GT(contrast->value(), 0) << "the click moved the slider";
    EXPECT_TRUE(defaults.contains("Contrast"));
    EXPECT_NEAR(defaults.doubleValue("Contrast"), 1.0 - contrast->value() / 200.0, 1e-6);
    QLabel* sample = remote.commands()->contrastSample();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->text(), "Sample Contrast...\n(relaunch required)");

    brightness->setFocus();
    QTest::keyClick(brightness, Qt::Key_Right);
    ASSERT_EQ(brightness->value(), 1);
    EXPECT_NEAR(defaults.doubleValue("TextBrightness"), 1.0 - 1 / 200.0, 1e-6);
    panel->grab().save(artefactPath("KeloRemoteMenus-contrast.png"));
}

// The bit-rate field of the server-list panel, typed into and committed with
// Return while the program runs: a rate the field would show as 0.0, a
// negative one, or a text that is no number is refused with an alert and the
// rate in use stays; a sound rate is kept as typed.
TEST_F(ProgramMenus, BitRateFieldRefusesRatesThatStopTransfers) {
    KeloRemote& remote = program->remote;
    remote.showServerList(true);
    QWidget* panel = remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    QLineEdit* field = remote.bandwidthField();
    ASSERT_NE(field, nullptr);
    const QString inUse = field->text();
    struct Case {
        const char* typed;
        const char* alert;  // null: none
        QString kept;       // the field once answered
    };
    const char* low = "Selected bandwidth is too low!";
    const char* text = "Selected bandwidth is not a number!";
    const Case cases[] = {
        {"0", low, inUse},           {"0.01", low, inUse},   {"-5", low, inUse},
        {"abc", text, inUse},        {"12abc", text, inUse}, {"1.2.3", text, inUse},
        {"250.5", nullptr, "250.5"},
        // A sum, as every number field takes one.
        {"100+50", nullptr, "150.0"}, {"2*", text, "150.0"},
    };
    const auto typeAndReturn = [&](const Case& c) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(field->text(), c.typed) << "every key typed stays";
        processUntil([] { return false; }, 1000);  // the tick and the link run meanwhile
        AlertProbe probe(std::vector<AlertAnswer>{{Qt::Key_Return, {}}});
        QTest::keyClick(field, Qt::Key_Return);
        processUntil([&] { return !probe.seen.empty(); }, c.alert ? 5000 : 300);
        if (c.alert) {
            ASSERT_EQ(probe.seen.size(), 1u);
            EXPECT_EQ(probe.seen[0].text, c.alert);
            EXPECT_EQ(probe.seen[0].buttons, QStringList{"OK"});
        } else {
            EXPECT_TRUE(probe.seen.empty());
        }
        EXPECT_EQ(field->text(), c.kept);
        remote.readContentUiPreferences();
        EXPECT_EQ(field->text(), c.kept) << "the rate in use";
    };
    for (const Case& c : cases) typeAndReturn(c);
    panel->grab().save(artefactPath("KeloRemoteMenus-bit-rate.png"));
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active());
    typeAndReturn({"100+2,5", nullptr, "102,5"});
    EXPECT_EQ(remote.contentPanel()->bitRate().maxRate, 102.5f);
}

// A rate typed and left without Return showed again when the panel was
// reopened while another rate was in use. Left for another control, it is
// committed or refused as Return does; the panel closed with Esc drops it;
// a reopened panel shows the rate in use.
TEST_F(ProgramMenus, BitRateTypedAndLeftIsCommittedOrDropped) {
    KeloRemote& remote = program->remote;
    QWidget* panel = remote.serverListPanel()->panel();
    QLineEdit* field = remote.bandwidthField();
    ASSERT_NE(field, nullptr);
    const auto inUse = [&] {
        return NumberReader::typedText(remote.contentPanel()->bitRate().maxRate, 1);
    };
    const auto openAndType = [&](const char* typed) {
        remote.showServerList(true);
        ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
        panel->activateWindow();
        QApplication::setActiveWindow(panel);
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        runFor(1100);
    };
    const auto clickAway = [&] {
        QWidget* table = remote.serverListPanel()->table()->viewport();
        QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(4, table->height() - 4));
    };
    const auto close = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(focusedWidget() ? QApplication::focusWidget() : panel, key,
                        modifiers);
        ASSERT_TRUE(processUntil([&] { return !panel->isVisible(); }, 3000));
    };
    const QString before = inUse();

    openAndType("3.5");
    close(Qt::Key_Escape, {});
    EXPECT_EQ(inUse(), before);
    remote.showServerList(true);
    EXPECT_EQ(field->text(), before) << "the panel shows the rate in use";

    openAndType("250.5");
    clickAway();
    EXPECT_EQ(inUse(), "250.5");
    close(Qt::Key_W, Qt::ControlModifier);
    remote.showServerList(true);
    EXPECT_EQ(field->text(), "250.5");

    AlertProbe probe(std::vector<AlertAnswer>{{Qt::Key_Return, {}}});
    openAndType("abc");
    clickAway();
    ASSERT_TRUE(processUntil([&] { return !probe.seen.empty(); }, 5000));
    EXPECT_EQ(probe.seen[0].text, "Selected bandwidth is not a number!");
    EXPECT_EQ(inUse(), "250.5");
    EXPECT_EQ(field->text(), "250.5");
}

// The Automatic box is kept with the rate, at Return in the bit-rate field.
// A click alone showed an untick that was never kept: closed by its close
// button and reopened, the panel was ticked again without a word. While the
// box shows what is not kept, a note says that Return keeps it; closed
// without Return, the panel reopens with what is kept.
TEST_F(ProgramMenus, AutomaticBitRateIsKeptAtReturnAndSaysSoUntilThen) {
    KeloRemote& remote = program->remote;
    QWidget* panel = remote.serverListPanel()->panel();
    QLineEdit* field = remote.bandwidthField();
    ASSERT_NE(field, nullptr);
    QCheckBox* automatic = nullptr;
    for (QCheckBox* box : panel->findChildren<QCheckBox*>())
        if (box->text() == "Automatic") automatic = box;
    ASSERT_NE(automatic, nullptr);
    auto* note = panel->findChild<QLabel*>("automaticBitRateNote");
    ASSERT_NE(note, nullptr) << "nothing says when the box is kept";
    const auto kept = [&] { return remote.contentPanel()->bitRate().autoBitRate; };
    const auto open = [&] {
        remote.showServerList(true);
        ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
        panel->activateWindow();
        QApplication::setActiveWindow(panel);
    };
    const auto clickTheBox = [&] {
        QTest::mouseClick(automatic, Qt::LeftButton, {}, QPoint(8, automatic->height() / 2));
        runFor(1100);  // the tick and the link run meanwhile
    };
    const auto closeAndReopen = [&] {
        panel->close();  // as its title bar's close button does
        ASSERT_TRUE(processUntil([&] { return !panel->isVisible(); }, 3000));
        open();
    };
    ASSERT_TRUE(kept());

    open();
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_FALSE(note->isVisible());
    const QPoint boxAt = automatic->mapTo(panel, QPoint());
    clickTheBox();
    EXPECT_EQ(automatic->mapTo(panel, QPoint()), boxAt) << "the box moved under the pointer";
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_TRUE(kept()) << "a click alone keeps nothing";
    EXPECT_TRUE(note->isVisible());
    panel->grab().save(artefactPath("KeloRemoteMenus-automatic-waiting.png"));
    closeAndReopen();
    EXPECT_TRUE(automatic->isChecked()) << "the panel shows what is kept";
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(kept());

    clickTheBox();
    EXPECT_TRUE(note->isVisible());
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    runFor(1100);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(kept());
    EXPECT_FALSE(note->isVisible());
    closeAndReopen();
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(note->isVisible());

    clickTheBox();  // ticked again, not yet kept
    EXPECT_TRUE(note->isVisible());
    clickTheBox();  // back to what is kept
    EXPECT_FALSE(note->isVisible());
    EXPECT_FALSE(kept());
}

// The About window closes itself the ways the operator tries: Esc, Ctrl+W
// and its own Close button, with the program's tick running meanwhile.
TEST_F(ProgramMenus, AboutWindowClosesByEscCtrlWAndItsButton) {
    auto openAbout = [&]() -> CAboutBoxController* {
        QAction* item = menuItem(program->remote.menuBar(), "Kelo Verozo", "About Kelo Verozo");
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        item->trigger();
        closeMenus(program->remote.menuBar());
        CAboutBoxController* about = nullptr;
        processUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* a = qobject_cast<CAboutBoxController*>(w); a && a->isVisible()) about = a;
            return about != nullptr;
        }, 3000);
        if (!about) return nullptr;
        about->activateWindow();
        processUntil([&] { return QApplication::activeWindow() == about; }, 3000);
        processUntil([] { return false; }, 1000);  // ticks pass with the window open
        return about;
    };
    const std::pair<const char*, std::function<void(CAboutBoxController*)>> ways[] = {
        {"Esc", [](CAboutBoxController* a) {
             QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : a;
             QTest::keyClick(focus, Qt::Key_Escape);
         }},
        {"Ctrl+W", [](CAboutBoxController* a) {
             QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : a;
             QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
         }},
        {"Close", [](CAboutBoxController* a) {
             ASSERT_NE(a->closeButton(), nullptr);
             EXPECT_TRUE(a->closeButton()->isVisible());
             a->grab().save(artefactPath("KeloRemoteMenus-about.png"));
             QTest::mouseClick(a->closeButton(), Qt::LeftButton);
         }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        QPointer<CAboutBoxController> about = openAbout();
        ASSERT_NE(about.data(), nullptr);
        close(about);
        EXPECT_TRUE(processUntil([&] { return !about || !about->isVisible(); }, 3000));
    }
    EXPECT_TRUE(program->window->isVisible()) << "only the About window closed";
}

// The server commands of the Commands menu, chosen with the server
// selected: each reaches the server and the status line says where it went.
TEST_F(ProgramMenus, ServerCommandsSayWhereTheyWent) {
    KeloStatusLine* line = program->window->statusLine();
    const struct {
        const char* title;
        QByteArray tail;  // of the datagram the server received
        const char* said;
    } commands[] = {
        {"Rescan Media", QByteArray::fromHex("00f20000"), "\"Rescan Media\" sent to Kelo Sim 1"},
        {"Show Kelo", "SHOW", "\"Show Kelo\" sent to Kelo Sim 1"},
        {"Probe Kelo", "PRBE", "\"Probe Kelo\" sent to Kelo Sim 1"},
        {"Probe All Keloes", QByteArray::fromHex("fffffffa"), "\"Probe All Keloes\" sent to 1 server"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.title);
        sim->takeReceived(0);
        selectAndChoose(program->remote, "Commands", c.title);
        closeMenus(program->remote.menuBar());
        EXPECT_TRUE(processUntil([&] { return line->text() == c.said; }, 3000)) << line->text().toStdString();
        EXPECT_TRUE(processUntil(
            [&] {
                for (const auto& r : sim->takeReceived(0))
                    if (r.bytes.endsWith(c.tail)) return true;
                return false;
            },
            5000));
        processUntil([] { return false; }, 400);  // ticks pass; the text stays a while
        EXPECT_EQ(line->text(), c.said);
    }
}

// The monitor HUD, last left where it would cover the status line, comes
// back off it: an error shown there stays readable on the X screen.
TEST_F(ProgramMenus, MonitorHudKeepsOffTheStatusLine) {
    KeloRemote& remote = program->remote;
    KeloStatusLine* line = program->window->statusLine();
    ASSERT_TRUE(line->isVisible());
    const QRect lineOnScreen(line->mapToGlobal(QPoint(0, 0)), line->size());
    remote.setLayoutSetting("monitor_hud_posn",
                            KeloMonitorHUD::stringFromPoint(lineOnScreen.topLeft() - QPoint(0, 30)));
    selectAndChoose(remote, "View", "Enable Monitor HUD");
    closeMenus(remote.menuBar());
    QWidget* hud = remote.monitorHUD()->window();
    ASSERT_TRUE(processUntil([&] { return hud->isVisible(); }, 3000));
    processUntil([] { return false; }, 1000);  // ticks pass with the HUD up
    KlStatusLine::shared().showStatusText("Error: something to read", QColor());
    ASSERT_TRUE(processUntil([&] { return line->text() == "Error: something to read"; }, 3000));
    EXPECT_FALSE(hud->frameGeometry().intersects(lineOnScreen));
    processUntil([] { return false; }, 300);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    screen.save(artefactPath("KeloRemoteMenus-hud-and-status-line.png"));
    // The error's letters (red or orange as the line flashes) are there to read.
    const QImage shown = screen.copy(lineOnScreen);
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            red += c.red() > 150 && c.blue() < 80 && c.red() - c.green() > 60;
        }
    EXPECT_GT(red, 30) << "the status line as the screen shows it";
}

// A quit closes every window before the program saves: the projection
// editor open at the quit is still recorded as open, for the next start.
TEST_F(ProgramMenus, QuittingKeepsTheProjectionEditorOpenForTheNextStart) {
    KeloRemote& remote = program->remote;
    selectAndChoose(remote, "Window", "Show Projection Editor");
    ASSERT_TRUE(processUntil([&] { return remote.contentEditor()->visible(); }, 3000));
    QObject context;
    // As main() does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context, [&] { remote.applicationShouldTerminate(); });
    EXPECT_EQ(runQuitLoop([] { QCoreApplication::quit(); }), 0);
    EXPECT_FALSE(remote.contentEditor()->visible()) << "the quit closed its window";
    EXPECT_TRUE(UserDefaults::standard().boolValue("content_editor_vis"));
}

// The Preferences tab's action menu sends the Commands menu's commands to
// the selected server.
TEST_F(ProgramMenus, PreferencesActionMenuSendsACommand) {
    clickServer(program->remote, "Kelo Sim 1");
    auto* panel = program->window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    std::unique_ptr<QMenu> menu(panel->menuForEvent(nullptr));
    QAction* send = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == "Send Command") send = item;
    ASSERT_NE(send, nullptr);
    ASSERT_NE(send->menu(), nullptr);
    QAction* rescan = nullptr;
    for (QAction* item : send->menu()->actions())
        if (item->text() == "Rescan Media") rescan = item;
    ASSERT_NE(rescan, nullptr);
    EXPECT_TRUE(rescan->isEnabled());
    rescan->trigger();
    EXPECT_TRUE(processUntil(
        [&] {
            const std::vector<int> got = sim->remoteCommands(0);
            return std::find(got.begin(), got.end(), 242) != got.end();
        },
        5000));
    menu.reset();
    EXPECT_NE(menuItem(program->remote.menuBar(), "Commands", "Rescan Media"), nullptr) << "still in the menu bar";
}

// The Preferences tab after the selected server stops and starts again, or
// stops answering and answers again: its list comes back, and while it is
// empty the tab says why.
TEST_F(ProgramMenus, PreferencesTabComesBackAfterTheServerReturns) {
    KeloRemote& remote = program->remote;
    clickServer(remote, "Kelo Sim 1");
    program->window->tabView()->selectTabViewItemWithIdentifier(KeloMainWindow::kPreferencesTab);
    auto* panel = program->window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    KlRemoteControlList* list = panel->list();
    const auto rows = [&] { return list->dictionary() ? list->sortedKeys().size() : 0; };
    ASSERT_TRUE(processUntil([&] { return rows() > 0 && list->serverStatus().isEmpty(); }, 10000))
        << "rows " << rows() << " status '" << list->serverStatus().toStdString() << "'";

    const std::vector<std::pair<const char*, std::function<void(bool)>>> losses = {
        {"running off/on", [&](bool on) { sim->setRunning(0, on); }},
        {"answer off/on", [&](bool on) { sim->setAnswering(0, on); }},
    };
    for (const auto& [what, set] : losses) {
        SCOPED_TRACE(what);
        // How long the tab has shown an empty list without a word, at most.
        QElapsedTimer silent;
        qint64 longestSilence = 0;
        const auto watch = [&] {
            if (rows() > 0 || !list->serverStatus().isEmpty()) {
                silent.invalidate();
                return;
            }
            if (!silent.isValid()) silent.start();
            longestSilence = std::max(longestSilence, silent.elapsed());
        };
        set(false);
        processUntil([&] { watch(); return false; }, 6000);
        set(true);
        EXPECT_TRUE(processUntil(
            [&] {
                watch();
                return rows() > 0 && list->serverStatus().isEmpty();
            },
            15000))
            << "rows " << rows() << " status '" << list->serverStatus().toStdString() << "'";
        EXPECT_LT(longestSilence, 1000) << "ms of an empty list that says nothing";
    }
}

// The main window's tab `title` clicked in its tab bar.
void clickMainTab(KeloMainWindow& window, const QString& title) {
    TbTabBarControl* bar = window.tabBar();
    for (const auto& cell : bar->cells())
        if (cell->title() == title) {
            const QPoint at = cell->frame().center().toPoint();
            QTest::mouseClick(bar, Qt::LeftButton, {}, at);
            return;
        }
    ADD_FAILURE() << "no tab " << title.toStdString();
}

// The texts of the pop-overs the window shows now.
QStringList shownRefusals(QWidget* window) {
    QStringList texts;
    for (OverlayView* overlay : window->findChildren<OverlayView*>())
        if (overlay->isVisible())
            for (const QLabel* text : overlay->findChildren<QLabel*>()) texts << text->text();
    return texts;
}

// A value refused in the Preferences tab is said in a pop-over at its row;
// the pop-over goes with the tab when the operator shows another tab, and
// does not come back with it.
TEST_F(ProgramMenus, PreferencesRefusalGoesWithItsTab) {
    KeloRemote& remote = program->remote;
    clickServer(remote, "Kelo Sim 1");
    clickMainTab(*program->window, "Preferences");
    auto* panel = program->window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    KlRemoteControlList* list = panel->list();
    KlRemoteControlListView* view = panel->leftView();
    ASSERT_TRUE(processUntil(
        [&] { return list->dictionary() && view->rowOfKey("layerCount") >= 0 && list->serverStatus().isEmpty(); },
        10000));
    const QRectF row = view->rowRect(view->rowOfKey("layerCount"));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(340, int(row.center().y())));
    VEditableTextField* field = view->textField();
    ASSERT_TRUE(processUntil([&] { return field->isVisible(); }, 3000));
    // The window in front, as the window manager makes it on a click: the
    // field takes the keys only then.
    program->window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "abc");
    EXPECT_EQ(field->text(), "abc");
    processUntil([] { return false; }, 1000);  // ticks pass while typing
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !shownRefusals(program->window).isEmpty(); }, 3000));
    EXPECT_TRUE(shownRefusals(program->window).value(0).contains("New value 'abc' is not a number"))
        << shownRefusals(program->window).join('|').toStdString();
    program->window->grab().save(artefactPath("KeloRemoteMenus-refusal.png"));

    clickMainTab(*program->window, "Content");
    EXPECT_TRUE(processUntil([&] { return shownRefusals(program->window).isEmpty(); }, 1000))
        << shownRefusals(program->window).join('|').toStdString();
    clickMainTab(*program->window, "Preferences");
    processUntil([] { return false; }, 600);
    EXPECT_TRUE(shownRefusals(program->window).isEmpty());
}

// Set while a test expects the program to leave through its event loop: an
// exit() from inside a command ends the test program here, as a failure.
bool gExitIsAFault = false;

// Reset Preferences, chosen with the mouse from the program's menu and
// confirmed in its alert, leaves through the event loop with a relaunch
// asked for; the quit that follows and the windows' teardown write neither
// the settings file nor a default again. No other alert stands: a copy
// that a reset has just started has no settings file yet, and its own reset
// has nothing to delete.
class ResetFromTheMenu : public ProgramMenus {
protected:
    void resetFromTheMenu(bool settingsSaved);
};

TEST_F(ResetFromTheMenu, ResetPreferencesQuitsCleanlyAndSavesNothingMore) {
    resetFromTheMenu(true);
}

TEST_F(ResetFromTheMenu, AFreshCopyResetsWithoutAnError) {
    resetFromTheMenu(false);
}

void ResetFromTheMenu::resetFromTheMenu(bool settingsSaved) {
    std::atexit([] {
        if (gExitIsAFault) std::_Exit(3);
    });
    KeloRemote& remote = program->remote;
    clickServer(remote, "Kelo Sim 1");
    UserDefaults::standard().setObject("Contrast", 0.5);
    ASSERT_TRUE(remote.applicationShouldTerminate());
    const QString settingsFile = dir.filePath("KeloRemote.plist");
    ASSERT_TRUE(QFile::exists(settingsFile));
    if (!settingsSaved) {
        ASSERT_TRUE(QFile::remove(settingsFile));
    }

    QMenuBar* bar = remote.menuBar();
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == "Kelo Verozo") top = a;
    ASSERT_NE(top, nullptr);
    QMenu* menu = top->menu();
    QAction* reset = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Reset Preferences...") reset = a;
    ASSERT_NE(reset, nullptr);

    // The alert's button is clicked as the operator clicks it, once the
    // alert has stood for a few ticks.
    // Every alert that stands is noted.
    QTimer answer;
    QElapsedTimer shown;
    QStringList alerts;
    bool answered = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (alerts.isEmpty() || alerts.last() != box->text()) alerts << box->text();
        if (answered) return;
        if (!shown.isValid()) shown.start();
        if (shown.elapsed() < 1000) return;
        for (QPushButton* b : AlertProbe::buttonsInOrder(box))
            if (AlertProbe::shownText(b) == "Reset Preferences") {
                answered = true;
                QTest::mouseClick(b, Qt::LeftButton);
            }
    });
    answer.start(20);

    QObject context;
    bool savedAtQuit = false;
    // As main() does.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context,
                     [&] { savedAtQuit = remote.applicationShouldTerminate(); });
    gExitIsAFault = true;
    const int status = runQuitLoop(
        [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
            QTimer::singleShot(1200, [&] {
                ASSERT_TRUE(menu->isVisible()) << "the menu stays open across ticks";
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(reset).center());
            });
        },
        8000);
    gExitIsAFault = false;
    answer.stop();
    EXPECT_EQ(alerts, QStringList{"Reset Preferences"}) << alerts.join(" / ").toStdString();
    EXPECT_EQ(status, 0) << "the program left its event loop";
    EXPECT_TRUE(remote.relaunchAsked());
    EXPECT_TRUE(savedAtQuit);

    program.reset();
    EXPECT_FALSE(QFile::exists(settingsFile)) << "written again after the reset";
    QFile defaults(UserDefaults::standard().filePath());
    ASSERT_TRUE(!defaults.exists() || defaults.open(QIODevice::ReadOnly));
    const QVariantMap kept = defaults.exists() ? PropertyList::read(defaults.readAll()).toMap() : QVariantMap();
    EXPECT_TRUE(kept.isEmpty()) << QStringList(kept.keys()).join(", ").toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
