// The content editor window in the program, against a simulated server on
// loopback with the program's tick and link running: the operator picks the
// server, opens the editor from the Window menu and clicks its tabs.

#include "app/ContentEditorProgram.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/views/HUDTabView.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloServerListPanel.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "platform/PropertyList.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// With a model info on show, a click on "Projection" lists the server's
// projections, loads the first and shows it in the output set-up; the raw
// text is that projection's, not the model info's.
TEST_F(ContentEditorInTheProgram, ProjectionTabLoadsTheServersProjection) {
    KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
    ASSERT_NE(editor, nullptr);
    KeloRemoteContentEditor& model = editor->editor();
    clickTab(editor->tabView(), "Model Info");
    // The list is waited for as well as the domain, because the click that follows needs a row 0
    // to land on.
    ASSERT_TRUE(processUntil([&] { return model.currentDomain() == 0 && editor->itemList()->count() > 0; }, 5000));
    clickRow(editor->itemList(), 0);
    ASSERT_TRUE(processUntil([&] { return loaded(model, 0, "001.001"); }, 5000));
    // Without this check the later expectation that "Stage Screen" is gone would also pass if the
    // model info's text had never been on show.
    ASSERT_TRUE(editor->textView()->toPlainText().contains("Stage Screen"));

    clickTab(editor->tabView(), "Projection");
    // No row is clicked after the tab, so the first projection has to be loaded by the change of
    // tab alone.
    ASSERT_TRUE(processUntil([&] { return loaded(model, 3, "100.001"); }, 5000))
        << model.currentDomain() << " " << model.currentObjectIdentifier().toStdString();
    // The wait above asks the model. This gives queued events a turn before the widgets are read.
    QApplication::processEvents();
    EXPECT_EQ(editor->selectedKindIdentifier(), 3);
    // The list may have no current row. The empty string then makes the comparison fail with a
    // readable message instead of following a null pointer.
    EXPECT_EQ(editor->itemList()->currentItem() ? editor->itemList()->currentItem()->text() : "",
              "100.001");
    EXPECT_EQ(editor->description(), "Projection");
    EXPECT_TRUE(editor->textView()->toPlainText().contains("Projector A"));
    EXPECT_FALSE(editor->textView()->toPlainText().contains("Stage Screen"));
    ASSERT_NE(editor->editView(), nullptr);
    EXPECT_TRUE(editor->editView()->isVisible());
    bool asked = false;
    // A message with op 22 names the kind and the identifier with the byte 0x0B between them. The
    // literal is split in two because a hex escape takes in every hex digit after it, so "\x0B100"
    // would be read as one overlong character. The loop goes through all messages, since others
    // may come before or after the one looked for.
    for (const auto& m : sim->contentEditorMessages(0))
        asked |= m.op == 22 && m.text == QByteArray("projection\x0B" "100.001");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(editor->grab().save(artefactPath("content_editor_projection_tab.png")));
}

// The title is the chosen server's display name and the group of its screen
// 1 ("Identity"): it follows a rename on the server and the choice of
// another server, and says so when none is chosen.
TEST_F(ContentEditorInTheProgram, TitleFollowsTheServer) {
    KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
    ASSERT_NE(editor, nullptr);
    // The title changes some time after its cause, so each expectation polls for up to five
    // seconds and is false only if the exact text never shows up.
    const auto titled = [&](const QString& title) {
        return processUntil([&] { return editor->windowTitle() == title; }, 5000);
    };
    // The group comes from the link's own object, not from a literal. It is read once, before the
    // rename, so the second expectation also demands that a new name leaves the group as it was.
    const int group = link->keloObjectForName("Kelo Desk 1")->groupNumberForScreen(1);
    EXPECT_TRUE(titled(QStringLiteral("Kelo Desk 1 (Identity %1)").arg(group)))
        << editor->windowTitle().toStdString();

    // Nothing is clicked or chosen again after the alias is set: the open window has to pick up
    // the new name by itself.
    sim->setAlias(0, "Left Wing");
    EXPECT_TRUE(titled(QStringLiteral("Left Wing (Identity %1)").arg(group)))
        << editor->windowTitle().toStdString();

    clickServer(program->remote, "Kelo Desk 2");
    EXPECT_TRUE(titled(QStringLiteral("Kelo Desk 2 (Identity %1)")
                           .arg(link->keloObjectForName("Kelo Desk 2")->groupNumberForScreen(1))))
        << editor->windowTitle().toStdString();
    // The choice is cleared by a direct call with null arguments instead of a click on a server.
    program->remote.selectKeloObject(nullptr, nullptr, 0);
    EXPECT_TRUE(titled("- No Kelo Selected -")) << editor->windowTitle().toStdString();
}

// The output's switches and the models of its keystone and shutter: shown as
// the server has them, and each edit reaches it.
TEST_F(ProjectionEdits, OutputSwitchesAndModels) {
    KeloRemoteContentEditorWindow* editor = openProjection();
    ASSERT_NE(editor, nullptr);
    auto* drawing = qobject_cast<HUDButton*>(editor->control(34));
    auto* keystone = qobject_cast<HUDButton*>(editor->control(35));
    auto* shutter = qobject_cast<HUDButton*>(editor->control(36));
    auto* keyModel = qobject_cast<QLineEdit*>(editor->control(37));
    auto* shutModel = qobject_cast<QLineEdit*>(editor->control(38));
    // qobject_cast gives null for a missing control as well as for one of another class, so this
    // one check covers both before any of the five is used.
    ASSERT_TRUE(drawing && keystone && shutter && keyModel && shutModel);
    ASSERT_TRUE(shutter->isVisible() && keyModel->isVisible());
    // The buttons are compared with the off state alone, so any other state counts as on. The
    // start is drawing on, keystone on and shutter off, and each click below has to turn its
    // switch the other way.
    EXPECT_NE(drawing->state(), kCellOffState);
    EXPECT_NE(keystone->state(), kCellOffState);
    EXPECT_EQ(shutter->state(), kCellOffState);
    EXPECT_EQ(keyModel->text(), "");

    click(shutter, QPoint(8, shutter->height() / 2));
    EXPECT_TRUE(processUntil([&] { return stored().value("shutter").toString() == "1"; }, 5000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    click(drawing, QPoint(8, drawing->height() / 2));
    EXPECT_TRUE(processUntil([&] { return stored().value("drawing").toString() == "0"; }, 5000));

    // A model is stored with both of its parts padded to three digits: "3.7" becomes "003.007" and
    // "12.1" further down becomes "012.001". The field itself has to change to the padded form
    // too.
    typeInto(keyModel, "3.7");
    EXPECT_TRUE(processUntil([&] { return stored().value("key_model").toString() == "003.007"; }, 5000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    EXPECT_EQ(keyModel->text(), "003.007");
    // This entry is ended with Tab, where the one before leaves the key to the helper's default,
    // so a second way of finishing a field is covered.
    typeInto(shutModel, "12.1", Qt::Key_Tab);
    EXPECT_TRUE(processUntil([&] { return stored().value("shut_model").toString() == "012.001"; }, 5000));

    // Emptied, the model goes.
    typeInto(keyModel, "");
    // The key itself must be gone. Comparing the value with an empty string would not do, because
    // a stored empty text and a missing key both read as "".
    EXPECT_TRUE(processUntil([&] { return !stored().contains("key_model"); }, 5000));
    // Removing one model must leave the neighbouring entries alone, so the two edits made earlier
    // are read again.
    EXPECT_EQ(stored().value("shut_model").toString(), "012.001");
    EXPECT_EQ(stored().value("shutter").toString(), "1");

    // The other projection shows its own.
    clickRow(editor->itemList(), 1);
    ASSERT_TRUE(processUntil([&] { return loaded(editor->editor(), 3, "200.001"); }, 5000));
    QApplication::processEvents();
    // These values differ from what the first projection left in the controls: its shutter model
    // was "012.001" and its keystone was on. Controls that were not refreshed for the new
    // projection would fail here.
    EXPECT_EQ(shutModel->text(), "002.001");
    EXPECT_EQ(keystone->state(), kCellOffState);
    EXPECT_NE(shutter->state(), kCellOffState);
}

// The output's warp: "All Points" takes the five-point mode off, a warp made
// then is an all-points one, its points move with the keys and "Reset All"
// puts them back.
TEST_F(ProjectionEdits, WarpModeCreateAndResetAll) {
    KeloRemoteContentEditorWindow* editor = openProjection();
    ASSERT_NE(editor, nullptr);
    KeloWarpEditorView* warp = nullptr;
    // The tag picks out the output's grid from any other warp view in the window.
    for (KeloWarpEditorView* w : editor->findChildren<KeloWarpEditorView*>())
        if (w->tag() == 42) warp = w;
    ASSERT_NE(warp, nullptr);
    ASSERT_TRUE(warp->isVisible());
    HUDButton *all = nullptr, *five = nullptr, *reset = nullptr;
    for (HUDButton* b : editor->findChildren<HUDButton*>()) {
        // Hidden buttons are passed over so that one with the same title on a page not on show
        // cannot be taken. A click on that one would not test the output's warp.
        if (!b->isVisible()) continue;
        if (b->title() == "All Points") all = b;
        if (b->title() == "Five Point") five = b;
        if (b->title() == "Reset All") reset = b;
    }
    ASSERT_TRUE(all && five && reset);
    EXPECT_TRUE(five->isChecked() && five->isEnabled());

    click(all, QPoint(8, all->height() / 2));
    // A missing "fivepoint" alone proves little, as it would be missing too if the whole
    // "multihead" entry had been lost. The entry is therefore required to be there as well.
    EXPECT_TRUE(processUntil([&] { return stored().value("multihead").isValid() && !storedWarp().contains("fivepoint"); }, 5000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    EXPECT_TRUE(all->isChecked());

    chooseOption(editor, "Delete Keystone/Warp");
    // "multihead" is a list, and the warp hangs on the "modelinfo" of its first element. Each step
    // of the chain gives an empty value when its part is missing, so a bare or unreadable item
    // yields false from contains() and not a crash.
    EXPECT_TRUE(processUntil([&] { return !stored().value("multihead").toList().value(0).toMap().contains("modelinfo"); }, 5000));
    EXPECT_FALSE(warp->isVisible());
    chooseOption(editor, "Create Keystone/Warp");
    ASSERT_TRUE(processUntil([&] { return stored().value("multihead").toList().value(0).toMap().contains("modelinfo"); }, 5000));
    // An empty map means that no "fivepoint" was written: the new warp took the mode chosen before
    // the old one was deleted.
    EXPECT_EQ(storedWarp(), QVariantMap()) << "an all-points warp";
    ASSERT_TRUE(warp->isVisible());

    // The bottom-left point, two nudges right.
    const QRectF grid = warp->activeRect();
    // One sixth in from the left and up from the bottom is the middle of the lower left cell when
    // the grid is cut in three by three. With a grid of 300 by 300 at the origin the click goes to
    // (50, 250). The server names this point "000.000".
    click(warp, QPoint(int(grid.left() + grid.width() / 6), int(grid.bottom() - grid.height() / 6)));
    QTest::keyClick(warp, Qt::Key_Right, Qt::KeypadModifier);
    QTest::keyClick(warp, Qt::Key_Right, Qt::KeypadModifier);
    // Two presses add up to 0.020 across and leave the second number at 0.000, which makes 0.010
    // for each press. A lost or doubled key press would show as 0.010 or 0.030.
    EXPECT_TRUE(processUntil([&] { return storedWarp().value("000.000").toString() == "0.020,0.000"; }, 5000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    // The condition can never hold, so this simply keeps the event loop running for 300 ms between
    // the last nudge and the reset. The result is false by design and is not looked at.
    processUntil([] { return false; }, 300);
    click(reset);
    EXPECT_TRUE(processUntil([&] { return !storedWarp().contains("000.000"); }, 5000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    // The reset drops the point's offset but not its selection, which still names the same point.
    EXPECT_EQ(storedWarp().value("selection").toList(), QVariantList{"000.000"});

    click(five, QPoint(8, five->height() / 2));
    EXPECT_TRUE(processUntil([&] { return storedWarp().value("fivepoint").toString() == "1"; }, 5000));
}

// Topography › Mesh: "Reset All" is there only where something can be
// reset. A rect, a disc and a drum have no mesh: the button stays off and
// neither it nor a click in the grid sends the item. A mesh's button comes
// on once a point is moved, puts the point back and goes off again.
TEST_F(ProjectionEdits, MeshResetAllOnlyWhereThereIsSomethingToReset) {
    KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
    ASSERT_NE(editor, nullptr);
    KeloRemoteContentEditor& model = editor->editor();
    clickTab(editor->tabView(), "Topography");
    QListWidget* list = editor->itemList();
    // Waiting for a named row is stricter than waiting for any row: choose() below takes the
    // first() of what findItems() returns, and that must not be called on an empty result.
    ASSERT_TRUE(processUntil(
        [&] {
            return model.currentDomain() == 1 &&
                   !list->findItems("[2] 005.001", Qt::MatchExactly).isEmpty();
        },
        5000));
    HUDTabView* topo = nullptr;
    // The editor holds tab views inside tab views, so the right one is found by a tab title it
    // carries.
    for (HUDTabView* t : editor->findChildren<HUDTabView*>())
        for (int i = 0; i < t->tabBar()->count(); ++i)
            if (t->tabBar()->tabText(i) == "Mesh") topo = t;
    ASSERT_NE(topo, nullptr);
    // The mesh box joins the window when its tab is first shown.
    KeloWarpEditorView* mesh = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* grid = qobject_cast<KeloWarpEditorView*>(w); grid && grid->tag() == 84) mesh = grid;
    ASSERT_NE(mesh, nullptr);
    QAbstractButton* reset = mesh->resetAllButton();
    // Counts the messages with op 24 that concern a topography, over everything the first server
    // has received. The count never starts afresh, so it means something only when compared with
    // one taken earlier.
    const auto topographySets = [&] {
        size_t n = 0;
        for (const auto& m : sim->contentEditorMessages(0))
            n += m.op == 24 && m.text.startsWith("topography");
        return n;
    };
    // Reads the item anew from the server at each call. An item without a "mesh" entry gives an
    // invalid QVariant, which the loop below relies on, and toMap() turns that into an empty map
    // for the later checks.
    const auto storedMesh = [&](const char* ident) {
        return PropertyList::read(sim->contentItem(0, "topography", ident)).toMap().value("mesh");
    };
    // A failed ASSERT inside this lambda leaves the lambda and not the test. That is why each
    // caller has to ask HasFatalFailure() and return by itself; otherwise it would go on with the
    // wrong item or a hidden grid.
    const auto choose = [&](const char* ident) {
        clickRow(list, list->row(list->findItems(ident, Qt::MatchExactly).first()));
        ASSERT_TRUE(processUntil([&] { return loaded(model, 1, ident); }, 5000));
        clickTab(topo, "Mesh");
        ASSERT_TRUE(processUntil([&] { return mesh->isVisible(); }, 3000));
        QApplication::processEvents();
    };
    for (const char* ident : {"001.001", "002.001", "003.001"}) {
        SCOPED_TRACE(ident);
        choose(ident);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(reset->isEnabled());
        // The count is taken after the item is loaded and its tab is open, so whatever choosing it
        // may have sent does not weigh in the comparison.
        const size_t sets = topographySets();
        // Both ways of changing something are tried, first the button although it is off, then a
        // point in the grid followed by an arrow key.
        click(reset);
        const QRectF grid = mesh->activeRect();
        click(mesh, grid.center().toPoint());
        QTest::keyClick(mesh, Qt::Key_Right, Qt::KeypadModifier);
        // There is no event to wait for when nothing should happen. A full second passes instead,
        // so that a message sent late would still be counted.
        processUntil([] { return false; }, 1000);
        EXPECT_EQ(topographySets(), sets) << "nothing sent";
        EXPECT_FALSE(storedMesh(ident).isValid());
    }

    choose("[2] 005.001");
    if (HasFatalFailure()) return;
    // Even an item that does have a mesh starts with the button off, because it depends on a moved
    // point and not on the kind of item.
    EXPECT_FALSE(reset->isEnabled()) << "no point moved yet";
    const QRectF grid = mesh->activeRect();
    click(mesh, QPoint(int(grid.left() + grid.width() / 6), int(grid.bottom() - grid.height() / 6)));
    QTest::keyClick(mesh, Qt::Key_Right, Qt::KeypadModifier);
    EXPECT_TRUE(processUntil(
        [&] { return storedMesh("[2] 005.001").toMap().contains("000.000"); }, 5000))
        << sim->contentItem(0, "topography", "[2] 005.001").toStdString();
    // The button is checked once the server holds the moved point, and again below once the server
    // has lost it, so its state is compared with what is stored at that time.
    EXPECT_TRUE(reset->isEnabled());
    processUntil([] { return false; }, 300);
    click(reset);
    EXPECT_TRUE(processUntil(
        [&] { return !storedMesh("[2] 005.001").toMap().contains("000.000"); }, 5000))
        << sim->contentItem(0, "topography", "[2] 005.001").toStdString();
    EXPECT_FALSE(reset->isEnabled());
}

// The drawer button opens and closes the raw text.
TEST_F(ProjectionEdits, DrawerButtonTogglesTheRawText) {
    KeloRemoteContentEditorWindow* editor = openProjection();
    ASSERT_NE(editor, nullptr);
    HUDButton* button = editor->showDrawerButton();
    ASSERT_TRUE(button->isVisible());
    // The raw text has to be open at the start, or the first click would open it instead of
    // closing it.
    ASSERT_TRUE(editor->textView()->isVisible());
    click(button, QPoint(8, button->height() / 2));
    EXPECT_TRUE(processUntil([&] { return !editor->textView()->isVisible(); }, 2000));
    EXPECT_EQ(button->state(), kCellOffState);
    EXPECT_TRUE(editor->grab().save(artefactPath("content_editor_drawer_closed.png")));
    click(button, QPoint(8, button->height() / 2));
    EXPECT_TRUE(processUntil([&] { return editor->textView()->isVisible(); }, 2000));
    EXPECT_TRUE(editor->textView()->toPlainText().contains("Projector A"));
}

// Camera Eye X takes what is typed: 2000 arrives as 2000, not with the
// noise of single precision; "abc" left by a click on the other projection
// is stored nowhere, and the editor's own line says so.
TEST_F(ProjectionEdits, EyeXSendsWhatWasTypedAndSaysARefusal) {
    KeloRemoteContentEditorWindow* editor = openProjection();
    ASSERT_NE(editor, nullptr);
    HUDTabView* projection = nullptr;
    // The title alone is not enough here: a tab view may carry a "Camera" tab that is hidden, and
    // clicking that one would lead nowhere.
    for (HUDTabView* t : editor->findChildren<HUDTabView*>())
        for (int i = 0; i < t->tabBar()->count(); ++i)
            if (t->tabBar()->tabText(i) == "Camera" && t->tabBar()->isTabVisible(i)) projection = t;
    ASSERT_NE(projection, nullptr);
    clickTab(projection, "Camera");
    KeloJoystickControl* eyeX = editor->joystick(17);
    ASSERT_NE(eyeX, nullptr);
    ASSERT_TRUE(processUntil([&] { return eyeX->isVisible(); }, 3000));
    QLineEdit* field = eyeX->hText();

    // The camera is stored as three numbers with commas between them, and Eye X is the first. The
    // 0 and the 10 must come through each edit unchanged. The "^" is a power, so "2^10" gives
    // 1024, where C++'s own operator would give 8.
    const struct {
        const char* typed;
        const char* camera;
    } cases[] = {{"2000", "2000.000000,0,10"}, {"100", "100.000000,0,10"}, {"7.7", "7.700000,0,10"},
                 // Sums, as every number field takes them.
                 {"1000+500", "1500.000000,0,10"}, {"2^10", "1024.000000,0,10"}, {"5*1.5", "7.500000,0,10"}};
    // Each expected value differs from the one before it, so a value left over from the previous
    // entry cannot satisfy the wait. EXPECT lets the remaining entries run after a failure, and
    // the trace says which text was typed.
    const auto sent = [&](const char* typed, const char* camera) {
        SCOPED_TRACE(typed);
        typeInto(field, QString::fromUtf8(typed));
        EXPECT_TRUE(processUntil(
            [&] { return stored().value("camera").toMap().value("camera").toString() == camera; }, 5000))
            << sim->contentItem(0, "projection", "100.001").toStdString();
    };
    for (const auto& c : cases) sent(c.typed, c.camera);
    {
        // With a decimal comma "1+1,5" is 1 + 1.5 and has to arrive as "2.500000,0,10". The stored
        // text keeps its decimal point in this locale too, because there the comma separates the
        // three numbers. The locale object lives to the end of this block.
        DecimalCommaLocale german;
        ASSERT_TRUE(german.active());
        sent("1+1,5", "2.500000,0,10");
        sent("2,5*2", "5.000000,0,10");
    }
    // The whole item is kept byte for byte, so the comparison below notices a change anywhere in
    // it and not just in the camera.
    const QByteArray before = sim->contentItem(0, "projection", "100.001");
    // Qt::Key_unknown stands in place of a finishing key: the text is left standing in the field,
    // and the click on the other row is what ends the edit.
    typeInto(field, "abc", Qt::Key_unknown);
    clickRow(editor->itemList(), 1);
    ASSERT_TRUE(processUntil([&] { return loaded(editor->editor(), 3, "200.001"); }, 5000));
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(sim->contentItem(0, "projection", "100.001"), before);
    // By now 200.001 is on show, so the line has to name the projection the text was meant for,
    // 100.001, besides the field and the typed text.
    EXPECT_TRUE(editor->refusal().contains("Eye X")) << editor->refusal().toStdString();
    EXPECT_TRUE(editor->refusal().contains("'abc'")) << editor->refusal().toStdString();
    EXPECT_TRUE(editor->refusal().contains("100.001")) << editor->refusal().toStdString();
    EXPECT_TRUE(editor->grab().save(artefactPath("content_editor_eye_refused.png")));
}

// A number typed into a motion's field and left by a click on the next
// field reaches the server as Return would send it, so that the field never
// shows a value the server does not hold; a typo left so is refused and
// said, and the server keeps its value.
TEST_F(ProjectionEdits, AMotionNumberLeftByAClickIsSent) {
    KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
    ASSERT_NE(editor, nullptr);
    KeloRemoteContentEditor& model = editor->editor();
    clickTab(editor->tabView(), "Model Info");
    QListWidget* list = editor->itemList();
    ASSERT_TRUE(processUntil(
        [&] {
            return model.currentDomain() == 0 &&
                   !list->findItems("001.001", Qt::MatchExactly).isEmpty();
        },
        5000));
    clickRow(list, list->row(list->findItems("001.001", Qt::MatchExactly).first()));
    ASSERT_TRUE(processUntil([&] { return loaded(model, 0, "001.001"); }, 5000));
    HUDTabView* modelInfo = nullptr;
    for (HUDTabView* t : editor->findChildren<HUDTabView*>())
        for (int i = 0; i < t->tabBar()->count(); ++i)
            if (t->tabBar()->tabText(i) == "Motions") modelInfo = t;
    ASSERT_NE(modelInfo, nullptr);
    clickTab(modelInfo, "Motions");
    ASSERT_TRUE(processUntil([&] { return editor->currentMotionBox()->isVisible(); }, 3000));
    // Reads the first motion from the server's copy, not from the editor. If the item, its
    // "controls" or the first element is missing, the result is an empty map, and the comparisons
    // fail instead of crashing.
    const auto motion = [&] {
        return PropertyList::read(sim->contentItem(0, "modelinfo", "001.001"))
            .toMap()
            .value("controls")
            .toList()
            .value(0)
            .toMap();
    };
    // The known start makes the later "2.5,0,0" proof of a change, and shows that the other two
    // numbers were kept.
    ASSERT_EQ(motion().value("vector").toString(), "0,0,0");
    auto* vectorX = qobject_cast<QLineEdit*>(editor->control(120));
    auto* vectorY = qobject_cast<QLineEdit*>(editor->control(121));
    auto* delay = qobject_cast<QLineEdit*>(editor->control(117));
    ASSERT_TRUE(vectorX && vectorY && delay);

    typeInto(vectorX, "2.5", Qt::Key_unknown);
    // The click does two jobs: it takes the focus from the first field, which has to send the
    // number, and it puts the focus on a field whose own value must stay 0.
    click(vectorY);
    EXPECT_TRUE(processUntil([&] { return motion().value("vector").toString() == "2.5,0,0"; }, 5000))
        << sim->contentItem(0, "modelinfo", "001.001").toStdString();
    EXPECT_EQ(vectorX->text(), "2.5");

    typeInto(delay, "abc", Qt::Key_unknown);
    click(vectorY);
    EXPECT_TRUE(processUntil([&] { return editor->refusal().contains("'abc'"); }, 3000))
        << editor->refusal().toStdString();
    // The refusal has been shown by now; the extra second leaves time for a wrongly sent value to
    // reach the server before its copy is read.
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(motion().value("delay").toString(), "0");
    EXPECT_EQ(motion().value("vector").toString(), "2.5,0,0");
    // The typo must not stay in the field either: the text goes back to the stored "0".
    EXPECT_EQ(delay->text(), "0") << "the field shows what the server holds";
}

// A new operator, who has never ticked "Projection editor fully enabled":
// the editor offers projections alone and says where the other kinds are
// switched on; following that, with the mouse, brings a model, a
// topography and a vignette from the server, and "Projection" goes back to
// the server's projection.
class NewOperatorContentEditor : public ContentEditorInTheProgram {
protected:
    // Set in the constructor because GoogleTest runs that before SetUp(), so the flag already
    // holds when any set-up code runs.
    NewOperatorContentEditor() { fullyEnabledAtStart = false; }

    // A null point means the centre of the widget. QPoint(0, 0) counts as null as well, so the
    // very top left pixel cannot be asked for.
    static void click(QWidget* w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }

    // Picks the server with a click on its cell in the Status tab.
    void clickServerCell(const QString& name) {
        // The mouse event goes to the status view, at a spot 40 across and 8 down from the corner
        // of the cell's frame. If no cell has the name, nothing is clicked and nothing fails here;
        // the steps that follow have to show it.
        KeloStatusView* view = program->remote.serversUI()->monitorViews()[0]->statusView;
        for (KeloRemoteCell* cell : view->cellArray())
            if (cell->keloObject() && cell->keloObject()->name() == name)
                click(view, cell->frame().topLeft().toPoint() + QPoint(40, 8));
    }

    // Opens the Window menu with the mouse, lets it stand, clicks `title`.
    bool chooseFromWindowMenu(const QString& title) {
        // Finds the menu bar and its "Window" entry together, as the bar is needed to turn the
        // entry into a place to click. The result is false if the entry is missing, the menu does
        // not open or the title is not in it.
        QMenuBar* bar = nullptr;
        QAction* top = nullptr;
        for (QMenuBar* b : program->window->findChildren<QMenuBar*>())
            for (QAction* a : b->actions())
                if (a->menu() && a->text() == "Window") bar = b, top = a;
        if (!top) return false;
        click(bar, bar->actionGeometry(top).center());
        QMenu* menu = top->menu();
        if (!processUntil([&] { return menu->isVisible(); }, 3000)) return false;
        // The menu stays open for a second while the program runs on. Its visibility is asked
        // again in the loop, so a menu that closed by itself in that time makes the result false.
        processUntil([] { return false; }, 1000);
        for (QAction* a : menu->actions())
            if (a->text() == title && menu->isVisible()) {
                click(menu, menu->actionGeometry(a).center());
                return true;
            }
        return false;
    }

    // Tabs that are switched off stay in the tab bar and are merely hidden, so count() alone would
    // not tell what the operator sees.
    QStringList visibleKinds(HUDTabView* tabs) {
        QStringList titles;
        for (int i = 0; i < tabs->tabBar()->count(); ++i)
            if (tabs->tabBar()->isTabVisible(i)) titles << tabs->tabBar()->tabText(i);
        return titles;
    }

    // Looks through everything the first server was asked for and wants the exact text, so a
    // request for another item of the same kind does not count.
    bool asked(const QByteArray& text) {
        for (const auto& m : sim->contentEditorMessages(0))
            if (m.op == 22 && m.text == text) return true;
        return false;
    }
};

TEST_F(NewOperatorContentEditor, FindsAndLoadsEveryKind) {
    clickServerCell("Kelo Desk 1");
    ASSERT_TRUE(chooseFromWindowMenu("Show Projection Editor"));
    KeloRemoteContentEditorWindow* editor = nullptr;
    // The menu hands back no window, so the condition searches the top-level widgets and stores
    // the one it finds in `editor` as it goes.
    ASSERT_TRUE(processUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* e = qobject_cast<KeloRemoteContentEditorWindow*>(w); e && e->isVisible())
                    editor = e;
            return editor != nullptr;
        },
        3000));
    waitForExposure(*editor);
    KeloRemoteContentEditor& model = editor->editor();
    EXPECT_EQ(visibleKinds(editor->tabView()), QStringList{"Projection"});
    ASSERT_TRUE(editor->restrictedNote()->isVisible());
    EXPECT_TRUE(editor->restrictedNote()->text().contains("Projection editor fully enabled"));
    EXPECT_TRUE(editor->restrictedNote()->text().contains("Edit Servers"));

    // Where the note says: the Status tab's "Edit Servers", its check box.
    click(program->remote.serversUI()->editServersButton());
    QWidget* panel = program->remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    QCheckBox* box = nullptr;
    for (QCheckBox* b : panel->findChildren<QCheckBox*>())
        if (b->text() == "Projection editor fully enabled") box = b;
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    // The click further down flips the box, so it switches the setting on only if it starts
    // unticked.
    ASSERT_FALSE(box->isChecked());
    processUntil([] { return false; }, 1000);
    click(box, QPoint(8, box->height() / 2));
    // The editor has stayed open since before the tick. Its tabs have to go from one to four
    // without the window being opened again.
    ASSERT_TRUE(processUntil([&] { return visibleKinds(editor->tabView()).size() == 4; }, 3000))
        << visibleKinds(editor->tabView()).join(", ").toStdString();
    EXPECT_FALSE(editor->restrictedNote()->isVisible());
    // The choice must also be in the user defaults, not just in the open window.
    EXPECT_EQ(UserDefaults::standard().integer("content_editor_fully_enabled"), 1);

    // "001.001" appears for both the model info and the vignette, so an identifier alone does not
    // say what was loaded. Each row therefore carries its domain, and the name gives a text found
    // in that item.
    const struct {
        const char* tab;
        int domain;
        const char* ident;
        const char* name;
    } kinds[] = {{"Model Info", 0, "001.001", "Stage Screen"},
                 {"Topography", 1, "002.001", "Floor Disc"},
                 {"Vignette", 2, "001.001", "Soft Edges"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.tab);
        clickTab(editor->tabView(), kind.tab);
        ASSERT_TRUE(processUntil(
            [&] {
                QListWidget* list = editor->itemList();
                return model.currentDomain() == kind.domain &&
                       !list->findItems(kind.ident, Qt::MatchExactly).isEmpty();
            },
            5000));
        QListWidget* list = editor->itemList();
        clickRow(list, list->row(list->findItems(kind.ident, Qt::MatchExactly).first()));
        ASSERT_TRUE(processUntil([&] { return loaded(model, kind.domain, kind.ident); }, 5000))
            << model.currentObjectIdentifier().toStdString();
        QApplication::processEvents();
        EXPECT_TRUE(editor->textView()->toPlainText().contains(kind.name));
        // The domain number is also the index into kindNames(), so the expected request is built
        // from the same table row: kind, the 0x0B byte, identifier.
        EXPECT_TRUE(asked(KeloRemoteContentEditor::kindNames()[size_t(kind.domain)].toLatin1() + '\x0B' + kind.ident));
    }

    // The vignette was the last item on show and no projection is clicked in the list, so both the
    // loading of 100.001 and the disappearance of "Soft Edges" have to follow from the tab.
    clickTab(editor->tabView(), "Projection");
    ASSERT_TRUE(processUntil([&] { return loaded(model, 3, "100.001"); }, 5000))
        << model.currentDomain() << " " << model.currentObjectIdentifier().toStdString();
    QApplication::processEvents();
    EXPECT_EQ(editor->description(), "Projection");
    EXPECT_TRUE(editor->textView()->toPlainText().contains("Projector A"));
    EXPECT_FALSE(editor->textView()->toPlainText().contains("Soft Edges"));
    ASSERT_NE(editor->editView(), nullptr);
    EXPECT_TRUE(editor->editView()->isVisible());
    EXPECT_TRUE(editor->grab().save(artefactPath("content_editor_every_kind.png")));
}

}  // namespace

KELO_TEST_MAIN_GUI()
