// The content editor window against a simulated server on loopback, drawn
// under the X display: its tabs (and the reduced set of restricted mode), the
// jog controls by decimals, the name field and the options of each box, the
// motions box, the item-creation dialogs and the model table. Each tab, the
// motions box and a creation dialog are saved as screenshot artefacts.

#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDStepper.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/HUDTabView.h"
#include "hud/views/HUDTableView.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"
#include "settings/controlValueField.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

KELO_TEMP_DEFAULTS();

QVariantMap parse(const QByteArray& text) {
    return PropertyList::read(text).toMap();
}

class ContentEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(56000 + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        const KeloServerSim::Network network = simNetworkFor(options);
        sim = std::make_unique<KeloServerSim>(network);
        KeloServerSim::Config c;
        c.name = "Kelo Editor";
        c.address = 0x7F090001 + (uint32_t(line) << 8);  // 127.9.x.1
        sim->addServer(c);
        sim->setContentItem(0, "modelinfo", "002.001", "{ emissive = 1; camera = { camera = \"1,0,1\"; fov = 30; }; }");
        sim->setContentItem(
            0, "modelinfo", "004.001",
            "{ name = Movers; controls = ( { parameter = rotation; source = CONST; scale = 1.0; "
            "vector = \"0,0,1\"; }, { source = DMX; type = u16; address = 12; universe = 1; } ); "
            "}");
        sim->setContentItem(0, "topography", "001.001", "{ type = disc; size = \"1,2,0\"; angle = \"360,0\"; }");
        sim->setContentItem(0, "topography", "005.001",
                            "{ type = multimodel; models = ( \"001.001\" ); }");
        sim->setContentItem(0, "topography", "006.001", "{ type = alias; model = \"002.001\"; }");
        sim->setContentItem(0, "vignette", "003.001", "{ type = rect; }");
        sim->setContentItem(0, "projection", "100.001",
                            "{ name = Stage; camera = { camera = \"0,0,10\"; fov = 25; }; multihead = ( { topo = { type = rect; }; } ); }");
        ASSERT_TRUE(sim->start());
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Editor"); }, 3000));
        KeloObject* k = link->addKeloForName("Kelo Editor");
        ASSERT_TRUE(processUntil([&] { return k->isRunning() && k->generalStatusArrived() != 0; }, 4000));
        window = std::make_unique<KeloRemoteContentEditorWindow>();
        window->editor().setKeloes(link.get());
    }

    void TearDown() override {
        window.reset();
        sim.reset();
        link.reset();
    }

    void open(int kind, const QString& ident) {
        KeloRemoteContentEditor& editor = window->editor();
        editor.setSelectedIdent(kind, ident);
        window->selectTabWithIdentifier(kind);
        ASSERT_TRUE(processUntil(
            [&] { return editor.itemValid() && editor.currentObjectIdentifier() == ident; }, 3000))
            << kind;
        QApplication::processEvents();
    }

    void show() {
        window->editor().setKeloName("Kelo Editor");
        window->editor().setVisible(true);
        waitForExposure(*window);
    }

    QVariantMap stored(const char* kind, const char* ident) const {
        return parse(sim->contentItem(0, kind, ident));
    }

    size_t sets() const {
        size_t n = 0;
        for (const auto& m : sim->contentEditorMessages(0)) n += m.op == 24;
        return n;
    }

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<KeloRemoteContentEditorWindow> window;
};

QStringList listTitles(const QListWidget* list) {
    QStringList titles;
    for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
    return titles;
}

controlValueField* keyedField(KeloRemoteContentEditorWindow& window, const char* key) {
    for (controlValueField* f : window.keyedFields())
        if (f->key() == QLatin1String(key)) return f;
    return nullptr;
}

TEST_F(ContentEditorWindow, EveryTabOfAServer) {
    window->editor().setKeloName("Kelo Editor");
    window->editor().setVisible(true);
    ASSERT_TRUE(window->isVisible());
    waitForExposure(*window);
    EXPECT_EQ(window->availableKindTabs(), (QList<int>{0, 1, 2, 3}));

    const struct {
        int kind;
        const char* ident;
        int subTab;
        const char* file;
        const char* firstOption;
    } tabs[] = {
        {0, "002.001", 102, "editor_modelinfo.png", "New ModelInfo\u2026"},
        {0, "002.001", 101, "editor_modelinfo_matrix.png", "Add Model Matrix"},
        {1, "001.001", 104, "editor_topography.png", "New Topography\u2026"},
        {1, "001.001", 109, "editor_topography_texture.png", "Copy Texture"},
        {2, "003.001", -1, "editor_vignette.png", "New Vignette\u2026"},
        {3, "100.001", 108, "editor_projection.png", "Create Keystone/Warp"},
        {3, "100.001", 101, "editor_projection_camera.png", "Add Camera"},
    };
    for (const auto& t : tabs) {
        open(t.kind, t.ident);
        if (t.subTab >= 0) window->selectTabWithIdentifier(t.subTab);
        QApplication::processEvents();
        EXPECT_EQ(window->selectedKindIdentifier(), t.kind);
        if (t.subTab >= 0) {
            EXPECT_EQ(window->selectedSubTabIdentifier(), t.subTab);
        }
        ASSERT_NE(window->editView(), nullptr) << t.file;
        EXPECT_TRUE(window->editView()->isVisible()) << t.file;
        const QStringList options = window->optionsTitles();
        ASSERT_GE(options.size(), 2) << t.file;
        EXPECT_EQ(options[0], "Options");
        EXPECT_EQ(options[1], QString::fromUtf8(t.firstOption)) << t.file;
        window->grab().save(artefactPath(t.file));
    }
    // The camera box shows the item's camera, orbit included.
    EXPECT_NEAR(window->joystick(11)->floatX(), 25.0, 0.01);
    EXPECT_NEAR(window->joystick(21)->floatX(), 10.0, 0.01);
    EXPECT_EQ(window->description(), "Projection");
}

// The shape box shows the controls of the topography's type only: a disc
// has no sagittas, lune, zone or origin; a multimodel has no shape box at all
// (its models are edited in the model table) and offers no geometry commands.
TEST_F(ContentEditorWindow, ShapeBoxFollowsTheTopographyType) {
    sim->setContentItem(0, "topography", "007.001", "{ type = sphere; size = \"1,1,1\"; lune = \"90,0\"; }");
    sim->setContentItem(0, "topography", "008.001", "{ type = pixrect; origin = 4; size = \"100,100,0\"; }");
    show();
    const auto rowShown = [&](int tag) { return window->joystick(tag)->isVisible(); };
    const struct {
        const char* ident;
        bool box, disc, hole, sagitta, sphere, origin;
    } shapes[] = {
        {"001.001", true, true, true, false, false, false},
        {"007.001", true, false, false, false, true, false},
        {"008.001", true, false, false, false, false, true},
        {"005.001", false, false, false, false, false, false},
    };
    for (const auto& s : shapes) {
        open(1, s.ident);
        window->selectTabWithIdentifier(104);
        QApplication::processEvents();
        ASSERT_EQ(window->editView(), window->joystick(56)->parentWidget()) << s.ident;
        EXPECT_EQ(window->editView()->isVisible(), s.box) << s.ident;
        if (!s.box) {
            EXPECT_FALSE(window->optionsTitles().contains("Copy Geometry")) << s.ident;
            continue;
        }
        EXPECT_TRUE(window->optionsTitles().contains("Copy Geometry")) << s.ident;
        EXPECT_TRUE(rowShown(53) && rowShown(56) && rowShown(59)) << s.ident;
        EXPECT_EQ(rowShown(62), s.disc) << s.ident;
        EXPECT_EQ(rowShown(64), s.hole) << s.ident;
        EXPECT_EQ(rowShown(69), s.sagitta) << s.ident;
        EXPECT_EQ(rowShown(65) && rowShown(68), s.sphere) << s.ident;
        EXPECT_EQ(window->control(72)->isVisible(), s.origin) << s.ident;
        window->grab().save(artefactPath(QString("editor_shape_%1.png").arg(s.ident)));
    }
}

// The topography's type names its shape tab, unless the mesh tab already
// carries the name; before an item is chosen the tab reads "Shape". A
// multi-model, whose models keep their own depth, has no depth box in its
// model info.
TEST_F(ContentEditorWindow, TopographyTypeNamesItsShapeTabAndHidesDepthOfMultiModels) {
    sim->setContentItem(0, "topography", "007.001",
                        "{ type = mesh; size = \"1,1,0\"; meshsize = \"2,2\"; mesh = { }; }");
    show();
    const auto topographyTabs = [&] {
        for (HUDTabView* tabs : window->findChildren<HUDTabView*>())
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->property("tabId").toInt() == 104) {
                    QStringList texts;
                    for (int j = 0; j < tabs->count(); ++j) texts << tabs->tabText(j);
                    return texts.join(" | ");
                }
        return QString("(none)");
    };
    window->selectTabWithIdentifier(1);
    QApplication::processEvents();
    EXPECT_EQ(topographyTabs(), "Shape | Texture | Mesh | Model Info") << "no item chosen";
    const struct {
        const char* ident;
        const char* tabs;
        bool depthBox;
    } items[] = {{"001.001", "Disc | Texture | Mesh | Model Info", true},
                 {"005.001", "Shape | Texture | Multi Model | Model Info", false},
                 {"006.001", "Shape | Texture | Alias | Model Info", true},
                 {"007.001", "Shape | Texture | Mesh | Model Info", true}};
    for (const auto& item : items) {
        open(1, item.ident);
        EXPECT_EQ(topographyTabs(), item.tabs) << item.ident;
        window->selectTabWithIdentifier(100);
        window->selectTabWithIdentifier(102);
        QApplication::processEvents();
        EXPECT_EQ(window->control(101)->isVisible(), item.depthBox) << item.ident;
        window->selectTabWithIdentifier(104);
    }
}

// A right click on an edit box offers that box's commands; the one chosen
// reaches the server.
TEST_F(ContentEditorWindow, EditBoxesOfferTheirCommandsOnARightClick) {
    show();
    // Presses and releases the right button on a caption of the box on show,
    // with the menu event the window system sends between; the menu shown.
    const auto rightClickBox = [&]() -> QMenu* {
        QWidget* box = window->editView();
        if (!box || !box->isVisible()) return nullptr;
        QWidget* target = box;
        for (HUDLabel* label : box->findChildren<HUDLabel*>())
            if (label->isVisible()) {
                target = label;
                break;
            }
        const QPoint at = target->rect().center();
        QTest::mousePress(target, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &menuEvent);
        QTest::mouseRelease(target, Qt::RightButton, {}, at);
        processUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, 3000);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto titlesOf = [](const QMenu* menu) {
        QStringList titles;
        for (const QAction* a : menu->actions()) titles << a->text();
        return titles;
    };
    const auto choose = [](QMenu* menu, const QString& title) {
        processUntil([] { return false; }, 500);
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no item " << title.toStdString();
    };

    // A disc's shape box: the topography's commands and its geometry's.
    open(1, "001.001");
    window->selectTabWithIdentifier(104);
    QApplication::processEvents();
    QMenu* menu = rightClickBox();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titlesOf(menu),
              (QStringList{"New Topography\u2026", "Copy Topography", "Paste Topography",
                           "Copy Geometry", "Paste Geometry", "Reset Geometry"}));
    choose(menu, "Reset Geometry");
    EXPECT_TRUE(processUntil(
        [&] {
            const QVariantMap item = stored("topography", "001.001");
            return item.value("type") == "disc" && !item.contains("size") && !item.contains("angle");
        },
        3000));

    // A model's matrix: the camera box of the model info.
    open(0, "002.001");
    window->selectTabWithIdentifier(101);
    QApplication::processEvents();
    menu = rightClickBox();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titlesOf(menu), (QStringList{"Add ModelMatrix", "Copy ModelMatrix",
                                           "Paste ModelMatrix", "Remove ModelMatrix"}));
    choose(menu, "Remove ModelMatrix");
    EXPECT_TRUE(processUntil(
        [&] {
            const QVariantMap item = stored("modelinfo", "002.001");
            return item.value("emissive") == "1" && !item.contains("camera");
        },
        3000));

    // The vignette's own box.
    open(2, "003.001");
    QApplication::processEvents();
    menu = rightClickBox();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(titlesOf(menu), (QStringList{"Add Vignette", "Copy Vignette", "Paste Vignette"}));
    menu->close();
}

// The output set-up of a projection with one output: its name and mix size,
// its warp; clearing it reaches the server. The raw text is sent when it
// parses, and says why not when it does not.
TEST_F(ContentEditorWindow, OutputSetUpAndRawTextSend) {
    sim->setContentItem(0, "projection", "200.001",
                        "{ name = Wide; is_mix = 1; mix_size = \"1920,1080\"; multihead = ( { name = "
                        "\"Head 1\"; topo = { type = rect; vign = { type = rect; }; }; modelinfo = { "
                        "warp = { fivepoint = 1; }; }; } ); }");
    show();
    open(3, "200.001");
    window->selectTabWithIdentifier(108);
    QApplication::processEvents();
    ASSERT_NE(window->editView(), nullptr);
    EXPECT_TRUE(window->control(39)->isEnabled()) << "is_mix enables the multihead set-up";
    QStringList captions;
    for (const HUDLabel* label : window->editView()->findChildren<HUDLabel*>())
        captions << label->text();
    EXPECT_TRUE(captions.contains("Head 1\n1920 x 1080")) << captions.join('|').toStdString();
    const auto warps = window->editView()->findChildren<KeloWarpEditorView*>();
    ASSERT_EQ(warps.size(), 1);
    EXPECT_TRUE(warps[0]->isVisible());
    EXPECT_EQ(window->optionsTitles().value(1), "Create Keystone/Warp");
    window->grab().save(artefactPath("editor_output_setup.png"));

    window->actionProc(47);  // Clear Output Settings
    EXPECT_TRUE(processUntil([&] { return !stored("projection", "200.001").contains("multihead"); }, 3000));

    const size_t before = sets();
    window->textView()->setPlainText("{ name = ");
    static_cast<HUDButton*>(window->control(1))->click();
    EXPECT_TRUE(window->description().startsWith("Not sent: ")) << window->description().toStdString();
    QTest::qWait(200);
    EXPECT_EQ(sets(), before) << "nothing goes out for text that does not parse";
    window->grab().save(artefactPath("editor_send_refused.png"));

    window->textView()->setPlainText("{ name = Sent; is_mix = 0; }");
    static_cast<HUDButton*>(window->control(1))->click();
    EXPECT_TRUE(processUntil([&] { return stored("projection", "200.001").value("name") == "Sent"; }, 3000));
    EXPECT_EQ(window->description(), "Projection  (sent to Kelo Editor)") << "the Send says where it went";
}

// Another kind chosen by its tab, with no item of its own chosen, shows no
// item: neither the name nor the text of the item shown before.
TEST_F(ContentEditorWindow, AnotherKindWithNoItemChosenShowsNone) {
    show();
    open(3, "100.001");
    auto* name = static_cast<HUDTextField*>(window->control(6));
    ASSERT_EQ(name->text(), "Stage");
    ASSERT_TRUE(window->textView()->toPlainText().contains("Stage"));
    QTabBar* tabs = window->tabView()->tabBar();
    int vignette = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Vignette") vignette = i;
    ASSERT_GE(vignette, 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(vignette).center());
    // The listing comes and the ticks pass; nothing is chosen in it.
    ASSERT_TRUE(processUntil([&] { return window->selectedKindIdentifier() == 2; }, 2000));
    processUntil([] { return false; }, 1200);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(window->textView()->toPlainText(), "");
    EXPECT_FALSE(window->editor().hasCurrentObject());
}

TEST_F(ContentEditorWindow, RestrictedAndUnnamedShowOnlyOutputSetUp) {
    EXPECT_EQ(window->availableKindTabs(), QList<int>{3}) << "no server named";
    EXPECT_EQ(window->availableProjectionTabs(), QList<int>{108});
    window->editor().setKeloName("Kelo Editor");
    EXPECT_EQ(window->availableKindTabs(), (QList<int>{0, 1, 2, 3}));
    window->editor().setRestricted(true);
    EXPECT_EQ(window->availableKindTabs(), QList<int>{3});
    EXPECT_EQ(window->availableProjectionTabs(), QList<int>{108});
    EXPECT_EQ(window->selectedSubTabIdentifier(), 108);
}

// In restricted mode the projection tab and its output set-up tab are the
// only ones shown: each is a whole rounded button on the screen, not the end
// piece of a row whose other tabs are hidden.
TEST_F(ContentEditorWindow, RestrictedModesTabsAreWholeButtons) {
    show();
    window->editor().setRestricted(true);
    runFor(300);
    for (HUDTabView* tabs : window->findChildren<HUDTabView*>()) {
        QTabBar* bar = tabs->tabBar();
        if (!tabs->isVisible()) continue;
        const QImage shown = screenImage(*bar);
        int visible = 0;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            ++visible;
            SCOPED_TRACE(bar->tabText(i).toStdString());
            const QRect t = bar->tabRect(i);
            // The bar's ground, beyond the tab.
            const QColor ground = shown.pixelColor(std::min(shown.width() - 1, t.right() + 20), t.center().y());
            const QColor fill = shown.pixelColor(t.center().x(), t.bottom() - 3);
            EXPECT_FALSE(nearColour(fill, ground, 6)) << "the tab is drawn";
            for (const QPoint corner : {t.topLeft(), t.topRight(), t.bottomLeft(), t.bottomRight()})
                EXPECT_TRUE(nearColour(shown.pixelColor(corner), ground, 6))
                    << corner.x() << "," << corner.y() << " " << shown.pixelColor(corner).name().toStdString();
        }
        EXPECT_EQ(visible, 1);
    }
    window->grab().save(artefactPath("editor_restricted_tabs.png"));
}

TEST_F(ContentEditorWindow, JogsByDecimals) {
    const struct {
        int tag;
        float scale;
        const char* format;
        int min, max;
    } jogs[] = {
        {11, 0.01f, "%0.2f", 100, 9000},  {13, 0.001f, "%0.3f", -1000, 1000},
        {14, 0.001f, "%0.3f", -100000, 100000}, {64, 0.01f, "%0.2f", 0, 100},
        {69, 0.001f, "%0.3f", -50000, 50000},
    };
    for (const auto& j : jogs) {
        KeloJoystickControl* joy = window->joystick(j.tag);
        ASSERT_NE(joy, nullptr) << j.tag;
        EXPECT_FLOAT_EQ(joy->scale(), j.scale) << j.tag;
        EXPECT_EQ(joy->format(), j.format) << j.tag;
        EXPECT_EQ(joy->minValue(), j.min) << j.tag;
        EXPECT_EQ(joy->maxValue(), j.max) << j.tag;
    }
    KeloJoystickControl* lookX = window->joystick(14);
    lookX->setXValue(lookX->maxValue());
    EXPECT_EQ(lookX->hText()->text(), "100.000");
    lookX->setXValue(lookX->minValue());
    EXPECT_EQ(lookX->hText()->text(), "-100.000");
}

TEST_F(ContentEditorWindow, NameKeepsItsCommasAndJogsReachTheServer) {
    window->editor().setKeloName("Kelo Editor");
    window->editor().setVisible(true);
    open(3, "100.001");
    window->selectTabWithIdentifier(101);
    auto* name = qobject_cast<HUDTextField*>(window->control(6));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Stage");
    name->setText("Stage, left side");
    window->actionProc(6);
    ASSERT_TRUE(processUntil(
        [&] { return parse(sim->contentItem(0, "projection", "100.001")).value("name") == "Stage, left side"; },
        3000))
        << sim->contentItem(0, "projection", "100.001").toStdString();

    window->observeValue(11, 31.5);
    ASSERT_TRUE(processUntil(
        [&] {
            return parse(sim->contentItem(0, "projection", "100.001")).value("camera").toMap().value("fov") ==
                   "31.500";
        },
        3000));

    // Unknown tags change nothing.
    const QVariantMap before = window->editor().currentObject();
    window->actionProc(4242);
    EXPECT_EQ(window->editor().currentObject(), before);
}

TEST_F(ContentEditorWindow, MotionsBoxEditsTheSelectedMotion) {
    show();
    open(0, "004.001");
    window->selectTabWithIdentifier(103);
    QApplication::processEvents();
    QListWidget* list = window->motionList();
    EXPECT_EQ(listTitles(list), (QStringList{"1: rotation", "2: unknown"}));
    EXPECT_EQ(window->selectedMotion(), 0);
    EXPECT_TRUE(window->currentMotionBox()->isVisible());
    EXPECT_FALSE(window->dmxBox()->isVisible()) << "a constant source";
    list->setCurrentRow(1);
    EXPECT_TRUE(window->dmxBox()->isVisible());
    EXPECT_EQ(static_cast<HUDPopUpButton*>(window->control(129))->currentText(), "u16");
    EXPECT_EQ(static_cast<QLineEdit*>(window->control(127))->text(), "12");
    window->grab().save(artefactPath("editor_motions.png"));

    // Keyed fields: a caption's default when emptied, else the key goes.
    controlValueField* travel = keyedField(*window, "scale");
    controlValueField* stride = keyedField(*window, "stride");
    ASSERT_TRUE(travel && stride);
    EXPECT_EQ(travel->label()->text(), "Travel:");
    stride->setText("4");
    window->motionAction(119, stride);
    travel->setText("");
    window->motionAction(119, travel);
    // Tab commits a number field and moves to the next one.
    window->activateWindow();
    auto* vectorY = static_cast<QLineEdit*>(window->control(121));
    vectorY->setFocus();
    ASSERT_TRUE(processUntil([&] { return vectorY->hasFocus(); }, 2000));
    vectorY->selectAll();
    QTest::keyClicks(vectorY, "2.5");
    QTest::keyClick(vectorY, Qt::Key_Tab);
    EXPECT_TRUE(window->control(122)->hasFocus());
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantMap m =
                stored("modelinfo", "004.001").value("controls").toList().value(1).toMap();
            return m.value("vector") == "0,2.5,0" && m.value("stride") == "4" &&
                   m.value("scale") == "0";
        },
        3000))
        << sim->contentItem(0, "modelinfo", "004.001").toStdString();
    stride->setText("");
    window->motionAction(119, stride);
    EXPECT_FALSE(window->editor().motions().value(1).toMap().contains("stride"));
    // A travel typed as a sum is its value.
    travel->setText("2*3");
    window->motionAction(119, travel);
    EXPECT_EQ(window->editor().motions().value(1).toMap().value("scale"), "6");

    // The stepper: up at the first motion keeps the order, down moves it.
    auto* stepper = static_cast<HUDStepper*>(window->control(112));
    list->setCurrentRow(0);
    stepper->setValue(2);
    EXPECT_EQ(listTitles(list), (QStringList{"1: rotation", "2: unknown"}));
    stepper->setValue(0);
    EXPECT_EQ(listTitles(list), (QStringList{"1: unknown", "2: rotation"}));
    EXPECT_EQ(window->selectedMotion(), 1);

    // Added after the selection; deleting the last one drops "controls".
    window->actionProc(113);
    EXPECT_EQ(listTitles(list), (QStringList{"1: unknown", "2: rotation", "3: position"}));
    EXPECT_EQ(window->selectedMotion(), 2);
    for (int i = 0; i < 3; ++i) window->actionProc(114);
    EXPECT_FALSE(window->currentMotionBox()->isVisible());
    ASSERT_TRUE(
        processUntil([&] { return !stored("modelinfo", "004.001").contains("controls"); }, 3000));
    EXPECT_EQ(stored("modelinfo", "004.001").value("name"), "Movers");
}

// Typos in a motion's number fields are refused with their reason; the
// motion keeps its values and the server hears nothing of them.
TEST_F(ContentEditorWindow, MotionNumberTyposAreRefusedAndSaid) {
    RecordingStatusLine statusLine;
    show();
    open(0, "004.001");
    window->selectTabWithIdentifier(103);
    window->motionList()->setCurrentRow(1);
    QApplication::processEvents();
    const QVariantMap before = stored("modelinfo", "004.001");
    const struct {
        int tag;
        const char* typed;
        const char* said;
    } cases[] = {
        {127, "12abc", "'12abc' is not a number."},   {127, "600", "'600' is outside 1 to 512."},
        {128, "abc", "'abc' is not a number."},       {121, "1OO", "'1OO' is not a number."},
        {126, "2.5", "'2.5' is not a whole number."},
    };
    window->activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* field = static_cast<QLineEdit*>(window->control(c.tag));
        const QString kept = field->text();
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 2000));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        processUntil([] { return false; }, 1100);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(statusLine.last(), c.said);
        EXPECT_EQ(window->refusal(), c.said) << "said in the editor's window too";
        EXPECT_EQ(static_cast<QLineEdit*>(window->control(c.tag))->text(), kept);
    }
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(stored("modelinfo", "004.001"), before);
    EXPECT_EQ(window->editor().motions().value(1).toMap().value("address"), "12");
}

// A jog control's field takes feet and inches, products and quotients, but
// text that is none of them is refused and said: the field shows the value
// again and the server hears nothing. The texture panel's jogs clamp a
// number to their range.
TEST_F(ContentEditorWindow, JogFieldTyposAreRefusedAndSaid) {
    RecordingStatusLine statusLine;
    show();
    open(1, "001.001");
    window->selectTabWithIdentifier(109);
    QApplication::processEvents();
    auto* texture = window->findChild<TopoTextureControl*>();
    ASSERT_NE(texture, nullptr);
    QLineEdit* rotation = texture->joystick(8)->hText();
    QLineEdit* originX = texture->joystick(4)->hText();
    ASSERT_TRUE(rotation->isVisible() && originX->isVisible());
    const QVariantMap before = stored("topography", "001.001");
    const size_t setsBefore = sets();
    const struct {
        QLineEdit* field;
        const char* typed;
        const char* said;
    } cases[] = {
        {rotation, "12abc", "'12abc' is not a number."},
        {rotation, "abc", "'abc' is not a number."},
        {rotation, "nan", "'nan' is not a finite number."},
        {rotation, "3 * 4x", "'3 * 4x' is not a number."},
        {rotation, "1 / 0", "'1 / 0' divides by zero."},
        {originX, "0.5mm", "'0.5mm' is not a number."},
    };
    window->activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString kept = c.field->text();
        typeThenReturn(c.field, c.typed);
        EXPECT_EQ(statusLine.last(), c.said);
        EXPECT_EQ(window->refusal(), c.said);
        EXPECT_EQ(c.field->text(), kept);
    }
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(sets(), setsBefore);
    EXPECT_EQ(stored("topography", "001.001"), before);

    // A number past the range is its bound; a product is worked out.
    typeThenReturn(rotation, "400");
    EXPECT_EQ(rotation->text(), "180.0");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "001.001").value("texrotation") == "180.0"; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
    typeThenReturn(rotation, "6 * 5");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "001.001").value("texrotation") == "30.0"; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
}

// The number fields beside the shape and camera jogs and the model info's
// mask take typing: feet and inches and plain numbers reach the server, a
// typo is said in the editor's own window and the server hears nothing of
// it; the next value taken clears the refusal.
TEST_F(ContentEditorWindow, ShapeCameraAndMaskFieldsTakeTyping) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    const auto component = [&](const char* kind, const char* ident, const char* key, int i) {
        return stored(kind, ident).value(key).toString().split(',').value(i).toDouble();
    };

    open(1, "001.001");
    window->selectTabWithIdentifier(104);
    QApplication::processEvents();
    QLineEdit* width = window->joystick(53)->hText();
    ASSERT_TRUE(width->isVisible());
    EXPECT_FALSE(width->isReadOnly());
    typeThenReturn(width, "1' 6\"");
    ASSERT_TRUE(
        processUntil([&] { return component("topography", "001.001", "size", 0) == 1.5; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
    EXPECT_EQ(width->text(), "1.500");
    typeThenReturn(width, "2'");
    ASSERT_TRUE(
        processUntil([&] { return component("topography", "001.001", "size", 0) == 2; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();

    const size_t setsBefore = sets();
    typeThenReturn(width, "4.5m");
    EXPECT_EQ(window->refusal(), "Width: '4.5m' is not a number.");
    EXPECT_EQ(statusLine.last(), "Width: '4.5m' is not a number.");
    EXPECT_EQ(width->text(), "2.000");
    window->grab().save(artefactPath("editor_shape_refusal.png"));
    processUntil([] { return false; }, 500);
    EXPECT_EQ(sets(), setsBefore);

    open(3, "100.001");
    window->selectTabWithIdentifier(101);
    QApplication::processEvents();
    QLineEdit* fov = window->joystick(11)->hText();
    ASSERT_TRUE(fov->isVisible());
    typeThenReturn(fov, "40");
    ASSERT_TRUE(processUntil(
        [&] {
            return stored("projection", "100.001").value("camera").toMap().value("fov") == "40.000";
        },
        3000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    EXPECT_EQ(window->refusal(), "") << "a value taken ends the refusal";

    open(0, "002.001");
    window->selectTabWithIdentifier(102);
    QApplication::processEvents();
    auto* mask = static_cast<QLineEdit*>(window->control(103));
    ASSERT_TRUE(mask->isVisible());
    typeThenReturn(mask, "3.4");
    ASSERT_TRUE(processUntil(
        [&] { return stored("modelinfo", "002.001").value("mask") == "003.004"; }, 3000))
        << sim->contentItem(0, "modelinfo", "002.001").toStdString();
    EXPECT_EQ(stored("modelinfo", "002.001").value("emissive"), "1")
        << "the rest of the item stays";
}

// Each jog field shows its value so that the locale reads it back as that
// value: a typed "1,5" shown as "1.500" would be fifteen hundred to a German
// reader. A click into a field as shown and Return change and send nothing.
TEST_F(ContentEditorWindow, FieldsAsShownReadBackUnchangedInEachLocale) {
    show();
    window->activateWindow();
    const QLocale before;
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(before);
    });
    // A value for each locale: the second must differ to be sent at all.
    const struct {
        int kind;
        const char* ident;
        int tab;
        int tag;
        double typed[2];
    } cases[] = {
        {3, "100.001", 101, 11, {32.25, 40.5}},     // FOV
        {3, "100.001", 101, 13, {-0.125, 0.25}},    // astigmatism
        {3, "100.001", 101, 14, {1.5, 2.75}},       // look X
        {3, "100.001", 101, 17, {1.5, 3.25}},       // eye X
        {3, "100.001", 101, 21, {12.5, 8.125}},     // distance
        {3, "100.001", 101, 22, {0.75, -0.5}},      // offset X
        {3, "100.001", 101, 24, {-0.25, 0.5}},      // lens shift X
        {1, "001.001", 104, 53, {1.5, 2.5}},        // width
        {1, "001.001", 104, 56, {-2.75, 4.5}},      // position X
        {1, "001.001", 104, 59, {45.5, -30.25}},    // rotation X
    };
    static const NumberReader anyNumber = NumberReader::real(-1e9, 1e9);
    const char* const names[] = {"de_DE", "en_US"};
    for (int n = 0; n < 2; ++n) {
        const char* name = names[n];
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QLocale locale;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << name << " tag " << c.tag);
            if (window->editor().currentObjectIdentifier() != c.ident) open(c.kind, c.ident);
            window->selectTabWithIdentifier(c.tab);
            QApplication::processEvents();
            QLineEdit* field = window->joystick(c.tag)->hText();
            ASSERT_TRUE(field->isVisible());
            const double value = c.typed[n];
            const QString typed = QString::number(value).replace('.', locale.decimalPoint());
            const size_t setsBeforeTyping = sets();
            typeThenReturn(field, typed);
            ASSERT_TRUE(processUntil([&] { return sets() > setsBeforeTyping; }, 3000));
            const QString shown = field->text();
            const NumberReading read = anyNumber.readTyped(shown);
            EXPECT_TRUE(read.ok && std::fabs(read.value - value) < 1e-9) << shown.toStdString();

            processUntil([] { return false; }, 300);
            const size_t setsShown = sets();
            const QByteArray stored = sim->contentItem(0, c.kind == 3 ? "projection" : "topography", c.ident);
            QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
            ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
            runFor(1100);
            QTest::keyClick(field, Qt::Key_Return);
            processUntil([] { return false; }, 500);
            EXPECT_EQ(field->text(), shown);
            EXPECT_EQ(sets(), setsShown);
            EXPECT_EQ(sim->contentItem(0, c.kind == 3 ? "projection" : "topography", c.ident), stored);
        }
    }
}

// The vignette's source size takes a grouping separator only where the
// locale puts one: "1,920" reaches the server as 1920, "1,2" is a typo that
// is said and sent nowhere, not 12.
TEST_F(ContentEditorWindow, VignetteSizesTakeGroupingOnlyWhereTheLocalePutsIt) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    open(2, "003.001");
    auto* vignette = window->findChild<VignetteControl*>();
    ASSERT_NE(vignette, nullptr);
    ASSERT_TRUE(processUntil([&] { return vignette->sourceWidth()->isVisible(); }, 3000));
    typeThenReturn(vignette->sourceWidth(), "1,920");
    typeThenReturn(vignette->sourceHeight(), "1080");
    ASSERT_TRUE(processUntil(
        [&] { return stored("vignette", "003.001").value("scale") == "1920, 1080"; }, 3000))
        << sim->contentItem(0, "vignette", "003.001").toStdString();

    const size_t setsBefore = sets();
    const struct {
        HUDTextField* field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {vignette->sourceWidth(), "1,2", "1920"},
        {vignette->sourceWidth(), "19,20", "1920"},
        {vignette->sourceHeight(), "1,0800", "1080"},
        {vignette->sourceHeight(), "1080,", "1080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeThenReturn(c.field, c.typed);
        const QString said = QStringLiteral("'%1' is not a number.").arg(c.typed);
        EXPECT_EQ(statusLine.last(), said);
        EXPECT_EQ(window->refusal(), said);
        EXPECT_EQ(c.field->text(), c.kept);
    }
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(sets(), setsBefore);
    EXPECT_EQ(stored("vignette", "003.001").value("scale"), "1920, 1080");
}

TEST_F(ContentEditorWindow, NewItemDialogsCreateWhatTheyAreToldOnly) {
    show();
    open(1, "001.001");
    window->actionProc(75);
    QDialog* dialog = window->newItemDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "New Topography File for:");
    auto* type = qobject_cast<HUDPopUpButton*>(window->newItemControl(3));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->cell()->numberOfItems(), 7);
    EXPECT_EQ(type->cell()->itemAtIndex(6).title, "Pixel Rect");
    EXPECT_FALSE(window->newItemControl(10)->isVisible()) << "mesh fields only for a mesh";
    type->setCurrentIndex(4);
    window->actionProc(3);
    auto* columns = qobject_cast<QLineEdit*>(window->newItemControl(10));
    ASSERT_TRUE(columns && columns->isVisible());
    EXPECT_EQ(columns->text(), "20");
    EXPECT_EQ(static_cast<QLineEdit*>(window->newItemControl(11))->text(), "15");
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("1.2");
    static_cast<QLineEdit*>(window->newItemControl(2))->setText("12");
    columns->setText("2+3");  // a sum, as every number field takes one
    waitForExposure(*dialog);
    dialog->grab().save(artefactPath("editor_new_topography.png"));
    dialog->accept();
    EXPECT_EQ(window->newItemDialog(), nullptr);
    ASSERT_TRUE(
        processUntil([&] { return !stored("topography", "[12] 001.002").isEmpty(); }, 3000));
    const QVariantMap mesh = stored("topography", "[12] 001.002");
    EXPECT_EQ(mesh.value("type"), "mesh");
    EXPECT_EQ(mesh.value("meshsize").toString(), "6,16") << "odd counts go up to even";
    EXPECT_EQ(mesh.value("modelinfo").toMap().value("emissive"), "1");
    ASSERT_TRUE(
        processUntil([&] { return window->editor().listItems().contains("[12] 001.002"); }, 3000));

    // The same index again: the alert, and nothing stored.
    const size_t before = sets();
    window->actionProc(75);
    ASSERT_NE(window->newItemDialog(), nullptr);
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("1.2");
    window->newItemDialog()->accept();
    QStringList alerts;
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        alerts << box->text();
        box->close();
    }
    EXPECT_TRUE(
        alerts.contains("An object already exists at that index, please use another index"));

    // Cancel changes nothing.
    open(2, "003.001");
    window->actionProc(96);
    ASSERT_NE(window->newItemDialog(), nullptr);
    EXPECT_EQ(window->newItemDialog()->windowTitle(), "New Vignette File for:");
    auto* vignetteType = qobject_cast<HUDPopUpButton*>(window->newItemControl(4));
    ASSERT_NE(vignetteType, nullptr);
    EXPECT_EQ(vignetteType->currentText(), "Rectangle");
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("9.9");
    window->newItemDialog()->reject();
    processUntil([] { return false; }, 200);
    EXPECT_EQ(sets(), before);
    EXPECT_TRUE(stored("vignette", "009.009").isEmpty());

    // A new model info is an empty record.
    open(0, "002.001");
    window->actionProc(105);
    ASSERT_NE(window->newItemDialog(), nullptr);
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("7.3");
    window->newItemDialog()->accept();
    ASSERT_TRUE(
        processUntil([&] { return !sim->contentItem(0, "modelinfo", "007.003").isNull(); }, 3000));
    EXPECT_TRUE(stored("modelinfo", "007.003").isEmpty());
}

TEST_F(ContentEditorWindow, ModelTableOfMultiModelsAndAliases) {
    show();
    open(1, "005.001");
    window->selectTabWithIdentifier(105);
    QApplication::processEvents();
    EXPECT_EQ(window->meshTabLabel(), "Multi Model");
    QStandardItemModel* models = window->modelTableModel();
    ASSERT_TRUE(window->modelTable()->isVisible());
    ASSERT_EQ(models->rowCount(), 2) << "the models and a row for adding";
    EXPECT_EQ(models->item(0)->text(), "001.001");
    const auto edit = [&](int row, const char* text) {
        models->item(row)->setText(QString::fromLatin1(text));
        QApplication::processEvents();
    };
    edit(1, "2.3");
    ASSERT_TRUE(processUntil(
        [&] {
            return stored("topography", "005.001").value("models") ==
                   QVariantList{"001.001", "002.003"};
        },
        3000));
    EXPECT_EQ(models->rowCount(), 3);
    RecordingStatusLine statusLine;
    const std::pair<const char*, const char*> typos[] = {
        {"300.1", "'300' is outside 0 to 255."},
        {"1.2abc", "'2abc' is not a number."},
        {"1.2.3", "'1.2.3' is not an index such as 1.2."},
    };
    const size_t setsBefore = sets();
    for (const auto& [typed, said] : typos) {
        edit(0, typed);
        EXPECT_EQ(statusLine.last(), said);
        EXPECT_EQ(models->item(0)->text(), "001.001") << "refused, shown as it stands";
    }
    processUntil([] { return false; }, 300);
    EXPECT_EQ(sets(), setsBefore);
    edit(0, "");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "005.001").value("models") == QVariantList{"002.003"}; },
        3000));

    open(1, "006.001");
    EXPECT_EQ(window->meshTabLabel(), "Alias");
    ASSERT_EQ(models->rowCount(), 1);
    EXPECT_EQ(models->item(0)->text(), "002.001");
    edit(0, "4.4");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "006.001").value("model") == "004.004"; }, 3000));
}


// A pasted text far too long for a number is refused like any other, and
// the window keeps its size: the reason is cut to the room its line has,
// and its tool tip has it whole.
TEST_F(ContentEditorWindow, LongRefusedTextLeavesTheWindowItsSize) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    open(1, "001.001");
    window->selectTabWithIdentifier(104);
    QApplication::processEvents();
    const QSize before = window->size();
    QLineEdit* width = window->joystick(53)->hText();
    QTest::mouseClick(width, Qt::LeftButton, {}, width->rect().center());
    ASSERT_TRUE(processUntil([&] { return width->hasFocus(); }, 3000));
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QString(40000, '7'));
    QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
    ASSERT_GT(width->text().size(), 30000);
    runFor(500);
    QTest::keyClick(width, Qt::Key_Return);
    const QString said =
        "Width: '" + QString(24, '7') + QChar(0x2026) + QString(12, '7') + "' is too long for a number.";
    ASSERT_EQ(window->refusal(), said);
    EXPECT_EQ(statusLine.last(), said);
    runFor(300);
    EXPECT_EQ(window->width(), before.width());
    EXPECT_EQ(window->height(), before.height());

    HUDLabel* line = nullptr;
    for (HUDLabel* label : window->findChildren<HUDLabel*>())
        if (label->isVisible() && label->toolTip() == said) line = label;
    ASSERT_NE(line, nullptr) << "the reason whole in its line's tool tip";
    const QString shown = line->text();
    EXPECT_TRUE(shown.startsWith("Width: '")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("' is too long for a number.")) << shown.toStdString();
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
    EXPECT_LE(line->geometry().right(), window->width());
    window->grab().save(artefactPath("editor_long_refusal.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()

