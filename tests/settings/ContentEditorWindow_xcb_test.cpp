// The content editor window against a simulated server on loopback, drawn
// under the X display: its tabs (and the reduced set of restricted mode),
// the options of each box, the output set-up, the item-creation dialogs and
// the model table. Each tab and a creation dialog are saved as screenshot
// artefacts.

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
#include "settings/ContentEditorWindowFixture.h"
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

// Checks which tabs, boxes, commands and dialogs the content editor window offers for an item, and
// that what is chosen there reaches the simulated server. Kinds 0 to 3 are the model info, the
// topography, the vignette and the projection; most tests open an item by kind and identifier,
// select a sub tab by its number and ask the window what it shows. Items a test adds are put into
// the server before the window is shown. Edits travel asynchronously, so results are polled, and
// silence is shown by an unchanged count of sets after a wait.
KELO_TEMP_DEFAULTS();

TEST_F(ContentEditorWindow, EveryTabOfAServer) {
    window->editor().setKeloName("Kelo Editor");
    window->editor().setVisible(true);
    ASSERT_TRUE(window->isVisible());
    // The window has to be on the screen before the visibility checks and the screenshots below
    // mean anything.
    waitForExposure(*window);
    EXPECT_EQ(window->availableKindTabs(), (QList<int>{0, 1, 2, 3}));

    // A sub tab of -1 marks the kind opened without one, the vignette. Sub tab 101 appears under
    // two kinds: for a model info it holds the model matrix and for a projection the camera, so
    // the first command tells which one is on show.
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
        // Two entries are needed before they are indexed: the first is the menu's own title,
        // "Options", and the first command comes after it.
        ASSERT_GE(options.size(), 2) << t.file;
        EXPECT_EQ(options[0], "Options");
        EXPECT_EQ(options[1], QString::fromUtf8(t.firstOption)) << t.file;
        window->grab().save(artefactPath(t.file));
    }
    // The camera box shows the item's camera, orbit included.
    EXPECT_NEAR(window->joystick(11)->floatX(), 25.0, 0.01);
    // These values belong to the item that the last entry of the table left open. The projection's
    // camera therefore has to stay the last entry, or the checks read another item.
    EXPECT_NEAR(window->joystick(21)->floatX(), 10.0, 0.01);
    EXPECT_EQ(window->description(), "Projection");
}

// The shape box shows the controls of the topography's type only: a disc
// has no sagittas, lune, zone or origin; a multimodel has no shape box at all
// (its models are edited in the model table) and offers no geometry commands.
TEST_F(ContentEditorWindow, ShapeBoxFollowsTheTopographyType) {
    // The fixture's items have no sphere or pixel rect, so they are put into the server first,
    // while the window is not yet shown. Each has just the keys its type needs.
    sim->setContentItem(0, "topography", "007.001", "{ type = sphere; size = \"1,1,1\"; lune = \"90,0\"; }");
    sim->setContentItem(0, "topography", "008.001", "{ type = pixrect; origin = 4; size = \"100,100,0\"; }");
    show();
    // A widget counts as visible only if its parents are too, so this answer is of use only once
    // the box itself is known to be shown.
    const auto rowShown = [&](int tag) { return window->joystick(tag)->isVisible(); };
    // One flag for each group of rows that depends on the type. Each type that has a box shows its
    // own groups only: the disc its own row and the hole, the sphere the lune and zone, the pixel
    // rect the origin. The other flags of 005.001 are not read, because the loop goes on once the
    // box is found hidden.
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
        // Makes sure that tab 104 has led to the shape box before its visibility is judged; a
        // hidden box of another tab would otherwise pass for the multimodel.
        ASSERT_EQ(window->editView(), window->joystick(56)->parentWidget()) << s.ident;
        EXPECT_EQ(window->editView()->isVisible(), s.box) << s.ident;
        if (!s.box) {
            EXPECT_FALSE(window->optionsTitles().contains("Copy Geometry")) << s.ident;
            continue;
        }
        EXPECT_TRUE(window->optionsTitles().contains("Copy Geometry")) << s.ident;
        // Width, position and rotation do not depend on the type, so their rows have to be there
        // whenever the box is.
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
    // Finds the tab view by the page numbered 104 and joins all its titles, so one comparison
    // covers their names, number and order. When no view has that page, "(none)" turns up in the
    // failure message.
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
    // Only the disc puts its name on the first tab. The multimodel, the alias and the mesh have
    // theirs on the third, so the first stays "Shape"; for 007.001 this avoids having "Mesh"
    // twice.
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
        // The depth box can only be seen when its page is in front, so the topography's model info
        // tab and then the page inside it are selected in turn. The control's tag 101 is not the
        // sub tab of that number.
        window->selectTabWithIdentifier(100);
        window->selectTabWithIdentifier(102);
        QApplication::processEvents();
        EXPECT_EQ(window->control(101)->isVisible(), item.depthBox) << item.ident;
        // Back to the shape tab, so that each item is opened from the same place as the one before
        // it.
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
        // Gives null when no box is on show or no menu comes up within three seconds, so each
        // caller asserts on the result before using it.
        QWidget* box = window->editView();
        if (!box || !box->isVisible()) return nullptr;
        QWidget* target = box;
        // A caption is clicked where there is one, because that is where an operator's pointer is
        // likely to land; the event then has to find its way from the label to the box around it.
        for (HUDLabel* label : box->findChildren<HUDLabel*>())
            if (label->isVisible()) {
                target = label;
                break;
            }
        const QPoint at = target->rect().center();
        QTest::mousePress(target, Qt::RightButton, {}, at);
        // The simulated button press alone makes no context menu event, so the event is built by
        // hand, with the position both in the widget and on the screen.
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
    // Clicks the entry at the place where the menu draws it, after half a second for the menu to
    // settle. A title that is missing records a failure and nothing is clicked.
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
    // Resetting takes the size and angle keys out of the item instead of writing default values,
    // while the type stays a disc.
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
    // These titles are not spelled like those of the options menu, where the same box offers "Add
    // Model Matrix", so the two lists cannot share their strings.
    EXPECT_EQ(titlesOf(menu), (QStringList{"Add ModelMatrix", "Copy ModelMatrix",
                                           "Paste ModelMatrix", "Remove ModelMatrix"}));
    choose(menu, "Remove ModelMatrix");
    // The matrix is stored under "camera". Only that key may go; "emissive" shows that the rest of
    // the model info is kept.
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
    // Nothing is chosen here, so the menu has to be closed by hand; an open popup would keep
    // taking the input.
    menu->close();
}

// The output set-up of a projection with one output: its name and mix size,
// its warp; clearing it reaches the server. The raw text is sent when it
// parses, and says why not when it does not.
TEST_F(ContentEditorWindow, OutputSetUpAndRawTextSend) {
    // One head in a mix of 1920 by 1080, with a warp of its own: the smallest item that shows a
    // caption, a warp view and something to clear.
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
    // The caption joins the head's name with the item's mix size, written "1920 x 1080" in place
    // of the stored comma. The whole text of the label has to match, line break included.
    EXPECT_TRUE(captions.contains("Head 1\n1920 x 1080")) << captions.join('|').toStdString();
    const auto warps = window->editView()->findChildren<KeloWarpEditorView*>();
    // One warp view for each head: the item has a single head, so a second view would be left over
    // from elsewhere.
    ASSERT_EQ(warps.size(), 1);
    EXPECT_TRUE(warps[0]->isVisible());
    EXPECT_EQ(window->optionsTitles().value(1), "Create Keystone/Warp");
    window->grab().save(artefactPath("editor_output_setup.png"));

    window->actionProc(47);  // Clear Output Settings
    // Clearing removes the whole "multihead" key. Waiting for it also makes sure that this set has
    // been counted before the next count is taken.
    EXPECT_TRUE(processUntil([&] { return !stored("projection", "200.001").contains("multihead"); }, 3000));

    const size_t before = sets();
    // The brace is never closed, so the text cannot be parsed. The refusal has to appear in the
    // description at once, without asking the server.
    window->textView()->setPlainText("{ name = ");
    static_cast<HUDButton*>(window->control(1))->click();
    EXPECT_TRUE(window->description().startsWith("Not sent: ")) << window->description().toStdString();
    QTest::qWait(200);
    EXPECT_EQ(sets(), before) << "nothing goes out for text that does not parse";
    window->grab().save(artefactPath("editor_send_refused.png"));

    // The same button sends once the text parses, so a refusal leaves nothing blocked. The
    // description then carries the name of the server that was given to the editor.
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
    // The name and the text have to be there first; otherwise the empty fields at the end could
    // mean that they had never been filled.
    ASSERT_EQ(name->text(), "Stage");
    ASSERT_TRUE(window->textView()->toPlainText().contains("Stage"));
    // The tab is looked up by its title and clicked with the mouse, so the change of kind takes
    // the operator's way and not the call that the other tests use.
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

// The window is not shown, as the tabs on offer follow from the editor's state alone. A missing
// server name and the restricted mode give the same reduced set, and the restriction wins even
// though a server is named. The selected sub tab has to move to 108 as well, since it must be one
// of those still offered.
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
    // The pixels are read from the screen further down, so the window needs time to be painted
    // again without the hidden tabs.
    runFor(300);
    for (HUDTabView* tabs : window->findChildren<HUDTabView*>()) {
        QTabBar* bar = tabs->tabBar();
        // A tab view that is not on show has no pixels of its own on the screen; reading there
        // would judge whatever lies in its place.
        if (!tabs->isVisible()) continue;
        const QImage shown = screenImage(*bar);
        int visible = 0;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            ++visible;
            SCOPED_TRACE(bar->tabText(i).toStdString());
            // The samples come from the tab's own rectangle. The ground is read 20 pixels to the
            // right of it, held inside the image so that a tab close to the edge does not lead the
            // reading outside.
            const QRect t = bar->tabRect(i);
            // The bar's ground, beyond the tab.
            const QColor ground = shown.pixelColor(std::min(shown.width() - 1, t.right() + 20), t.center().y());
            // Read near the lower edge, away from the title's letters in the middle, so that the
            // colour is that of the button and not of its text.
            const QColor fill = shown.pixelColor(t.center().x(), t.bottom() - 3);
            EXPECT_FALSE(nearColour(fill, ground, 6)) << "the tab is drawn";
            // On a rounded button all four corner pixels show the ground. The end piece of a row
            // is square on the side where its neighbour was, and two of its corners would show the
            // fill.
            for (const QPoint corner : {t.topLeft(), t.topRight(), t.bottomLeft(), t.bottomRight()})
                EXPECT_TRUE(nearColour(shown.pixelColor(corner), ground, 6))
                    << corner.x() << "," << corner.y() << " " << shown.pixelColor(corner).name().toStdString();
        }
        EXPECT_EQ(visible, 1);
    }
    window->grab().save(artefactPath("editor_restricted_tabs.png"));
}

// Goes through the creation dialogs in one run: a mesh that is created, the same index refused, a
// vignette cancelled and an empty model info. The count taken after the first has to hold until
// the cancel is checked.
TEST_F(ContentEditorWindow, NewItemDialogsCreateWhatTheyAreToldOnly) {
    show();
    open(1, "001.001");
    window->actionProc(75);
    QDialog* dialog = window->newItemDialog();
    // The action returns while the dialog is still open, which lets the test fill in its controls
    // and accept or reject it itself.
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "New Topography File for:");
    auto* type = qobject_cast<HUDPopUpButton*>(window->newItemControl(3));
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->cell()->numberOfItems(), 7);
    EXPECT_EQ(type->cell()->itemAtIndex(6).title, "Pixel Rect");
    EXPECT_FALSE(window->newItemControl(10)->isVisible()) << "mesh fields only for a mesh";
    type->setCurrentIndex(4);
    // Choosing the entry in code is not an operator's choice, so the action of the type pop-up is
    // run by hand; the mesh fields only have to show after it.
    window->actionProc(3);
    auto* columns = qobject_cast<QLineEdit*>(window->newItemControl(10));
    ASSERT_TRUE(columns && columns->isVisible());
    EXPECT_EQ(columns->text(), "20");
    EXPECT_EQ(static_cast<QLineEdit*>(window->newItemControl(11))->text(), "15");
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("1.2");
    static_cast<QLineEdit*>(window->newItemControl(2))->setText("12");
    // 2+3 is 5 and goes up to 6; the 15 that stands untouched in the other field goes up to 16,
    // which together make the "6,16" checked below.
    columns->setText("2+3");  // a sum, as every number field takes one
    waitForExposure(*dialog);
    dialog->grab().save(artefactPath("editor_new_topography.png"));
    dialog->accept();
    EXPECT_EQ(window->newItemDialog(), nullptr);
    // Index "1.2" is filled up to "001.002", and the 12 typed into the second field stands before
    // it in brackets. Together they are the identifier under which the item is stored.
    ASSERT_TRUE(
        processUntil([&] { return !stored("topography", "[12] 001.002").isEmpty(); }, 3000));
    const QVariantMap mesh = stored("topography", "[12] 001.002");
    EXPECT_EQ(mesh.value("type"), "mesh");
    EXPECT_EQ(mesh.value("meshsize").toString(), "6,16") << "odd counts go up to even";
    EXPECT_EQ(mesh.value("modelinfo").toMap().value("emissive"), "1");
    // Waits until the editor itself lists the new item, so that the second try at this index meets
    // an item the editor knows of.
    ASSERT_TRUE(
        processUntil([&] { return window->editor().listItems().contains("[12] 001.002"); }, 3000));

    // The same index again: the alert, and nothing stored.
    const size_t before = sets();
    window->actionProc(75);
    ASSERT_NE(window->newItemDialog(), nullptr);
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("1.2");
    window->newItemDialog()->accept();
    QStringList alerts;
    // The alert does not hold up the test, so it is found among the window's children. The boxes
    // are closed after reading so that none is left over the dialogs that follow.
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
    // The count still dates from before the repeated index, so it proves two things at once:
    // neither the refused creation nor the cancelled one has sent anything.
    EXPECT_EQ(sets(), before);
    EXPECT_TRUE(stored("vignette", "009.009").isEmpty());

    // A new model info is an empty record.
    open(0, "002.001");
    window->actionProc(105);
    ASSERT_NE(window->newItemDialog(), nullptr);
    static_cast<QLineEdit*>(window->newItemControl(1))->setText("7.3");
    window->newItemDialog()->accept();
    // Waits on the raw bytes, because an item that is missing and one that is empty both give an
    // empty map. Only with the record known to exist does the emptiness checked next say something
    // about what is in it.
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
    // The same model serves both items: the pointer is kept when the alias is opened below, and
    // its rows are then those of the alias.
    QStandardItemModel* models = window->modelTableModel();
    ASSERT_TRUE(window->modelTable()->isVisible());
    ASSERT_EQ(models->rowCount(), 2) << "the models and a row for adding";
    EXPECT_EQ(models->item(0)->text(), "001.001");
    // Changes the cell through the model, as a finished edit in the table would, and lets the
    // window react before the next check.
    const auto edit = [&](int row, const char* text) {
        models->item(row)->setText(QString::fromLatin1(text));
        QApplication::processEvents();
    };
    edit(1, "2.3");
    // Text in the empty last row adds a model, filled up to "002.003", and a new empty row appears
    // below it, which makes three rows.
    ASSERT_TRUE(processUntil(
        [&] {
            return stored("topography", "005.001").value("models") ==
                   QVariantList{"001.001", "002.003"};
        },
        3000));
    EXPECT_EQ(models->rowCount(), 3);
    RecordingStatusLine statusLine;
    // The reason quotes the part at fault. In "300.1" that is the first part, past 255; in
    // "1.2abc" only "2abc" is wrong; with three parts the text is no index at all and is quoted
    // whole.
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
    // Emptying a row takes that model out of the list, so that the one added above is the only one
    // left.
    edit(0, "");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "005.001").value("models") == QVariantList{"002.003"}; },
        3000));

    open(1, "006.001");
    EXPECT_EQ(window->meshTabLabel(), "Alias");
    // An alias points to a single topography, so there is no extra row for adding, and the value
    // is stored as plain text under "model" and not as a list under "models".
    ASSERT_EQ(models->rowCount(), 1);
    EXPECT_EQ(models->item(0)->text(), "002.001");
    edit(0, "4.4");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "006.001").value("model") == "004.004"; }, 3000));
}

}  // namespace

KELO_TEST_MAIN_GUI()

