// The Outputs tab's surface and window scale fields, its map's keys and
// zoom, and its mode and snap buttons, as an operator works them against a
// simulated server on loopback with the program's tick and the server link
// running: keys and clicks go to the focused widget. What the server
// received and what the screen shows are checked.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloStatusLine.h"
#include "app/OutputsOperatorSteps.h"
#include "app/TypedSums.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDSlider.h"
#include "hud/views/OverlayView.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "support/DecimalCommaLocale.h"
#include "support/HudButtonLook.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QWindow>

#include <cmath>

namespace {

// Where the selected output's centre is on the map's viewport, once it is
// drawn there.
bool selectedOnMap(KlMixBaseUI* outputs, QPoint* at) {
    const KlOutputsMapViewItem* sel = outputs->selectedItem(nullptr);
    if (!sel || sel->drawableBounds(0).width() <= 0) return false;
    *at = (sel->drawableBounds(0).center() - outputs->mapView()->visibleRect().topLeft()).toPoint();
    return outputs->mapView()->viewport()->rect().contains(*at);
}

// A typo in the global surface width is refused and sends nothing; a field
// being typed in is not overwritten by the re-reads.
TEST(OutputsOperator, SurfaceWidthRefusesText) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Surface", 0x7F0C0012,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    typeIntoField(outputs->surfaceWidthField(), "abc");
    EXPECT_EQ(outputs->surfaceWidthField()->text(), "abc");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    runFor(1000);
    EXPECT_EQ(serverRectOf(p, "000"), "0,0,3840,1080");
    EXPECT_EQ(MixRectangle::worldRect().width(), 3840);
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    OverlayView* told = noteShown();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(outputs->surfaceWidthField()->text(), "3840");
    QPointer<OverlayView> note = told;

    // The keyboard is back in the field: Return there takes the note away.
    // A size stored over a note takes it away too.
    runFor(300);
    ASSERT_TRUE(processUntil(
        [&] { return QApplication::focusWidget() == outputs->surfaceWidthField(); }, 2000));
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    EXPECT_TRUE(processUntil([&] { return note.isNull() || !note->isVisible(); }, 2000));
    typeIntoField(outputs->surfaceWidthField(), "1920x");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !(note = noteShown()).isNull(); }, 2000));
    // A size typed over the standing note is stored and takes it away.
    ASSERT_TRUE(processUntil(
        [&] { return QApplication::focusWidget() == outputs->surfaceWidthField(); }, 2000));
    typeIntoField(outputs->surfaceWidthField(), "5000");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "000") == "0,0,5000,1080"; }, 5000))
        << serverRectOf(p, "000").toStdString();
    EXPECT_TRUE(note.isNull() || !note->isVisible());
}

// A size the global surface cannot have was stored as the nearest one it
// can (0 as 800, 20000 as 16384, 1000.5 as 1001) and sent without a word:
// it is refused with the reason beside the field, and the server hears
// nothing.
TEST(OutputsOperator, SurfaceSizesItCannotHaveAreRefusedWithTheReason) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Surface Range", 0x7F0C0019,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    const struct {
        bool width;
        const char* typed;
        const char* said;
    } cases[] = {
        {true, "0", "is outside 800 to 16384."},
        {true, "-1", "is outside 800 to 16384."},
        {true, "20000", "is outside 800 to 16384."},
        {true, "1e9", "is outside 800 to 16384."},
        {false, "599", "is outside 600 to 16384."},
        // A sum is quoted as typed, with the size it makes.
        {true, "1+2", "'1+2' (3) is outside 800 to 16384."},
        // A surface is whole pixels: a fraction is no size to round.
        {true, "1000.5", "'1000.5' is not a whole number."},
        {true, "1.5+1000", "'1.5+1000' (1001.5) is not a whole number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        VEditableTextField* field = c.width ? outputs->surfaceWidthField() : outputs->surfaceHeightField();
        typeIntoField(field, c.typed);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        QPointer<OverlayView> note;
        ASSERT_TRUE(processUntil([&] { return !(note = noteShown()).isNull(); }, 2000));
        const QString said = note->findChild<OverlayTextField*>()->text();
        EXPECT_TRUE(said.endsWith(c.said)) << said.toStdString();
        runFor(600);
        EXPECT_EQ(serverRectOf(p, "000"), "0,0,3840,1080");
        EXPECT_EQ(MixRectangle::worldRect().size(), QSizeF(3840, 1080));
        EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
        EXPECT_EQ(field->text(), c.width ? "3840" : "1080");
        note->dismiss();
        ASSERT_TRUE(processUntil([&] { return note.isNull() || !note->isVisible(); }, 2000));
    }
    // The least and the largest sizes are taken as typed.
    typeIntoField(outputs->surfaceWidthField(), "800");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "000") == "0,0,800,1080"; }, 5000))
        << serverRectOf(p, "000").toStdString();
    typeIntoField(outputs->surfaceHeightField(), "16384");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "000") == "0,0,800,16384"; }, 5000))
        << serverRectOf(p, "000").toStdString();
}

// The window scale boxes clamp a number but refuse text that is none: the
// note beside the box names it and says why, the box shows the scale in
// use, the server hears nothing and no undo step is made.
TEST(OutputsOperator, WindowScaleTyposAreRefusedAndSaid) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Scales", 0x7F0C0015,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    struct Case {
        HUDComboBox* box;
        const char* typed;
        const char* said;
    };
    const Case cases[] = {
        {outputs->windowScaleSurface(), "12abc", "Surface window scale: '12abc' is not a number."},
        {outputs->windowScaleSurface(), "nan", "Surface window scale: 'nan' is not a finite number."},
        {outputs->windowScaleDefault(), "abc", "Default window scale: 'abc' is not a number."},
        {outputs->windowScaleDefault(), "75.5", "Default window scale: '75.5' is not a whole number."},
    };
    const QVariant scaleBefore = p.serverMix("000").value("screen_wscale");
    const int steps = KlOutputsIFDEFs::undoManager()->count();
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString shown = c.box->currentText();
        const int entries = c.box->count();
        typeIntoField(c.box, c.typed);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        runFor(1000);
        const QStringList notes = notesShown();
        EXPECT_TRUE(notes.contains(c.said)) << notes.join(" | ").toStdString();
        EXPECT_EQ(c.box->currentText(), shown);
        EXPECT_EQ(c.box->count(), entries) << "the typo is no entry of the list";
        dismissNotes();
    }
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    EXPECT_EQ(p.serverMix("000").value("screen_wscale"), scaleBefore);
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->count(), steps);

    // A number past the range is a limit: clamped and sent.
    typeIntoField(outputs->windowScaleDefault(), "250");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil(
        [&] { return p.sim.preference(0, "win_scale").value("_value").toString() == "100"; }, 5000))
        << p.sim.preference(0, "win_scale").value("_value").toString().toStdString();
}

// A refused window scale leaves the keyboard in its box, as a refused
// surface size leaves it in its field: the next scale is typed straight in
// and Return takes the note away with it, as Tab does. A note left standing
// goes when another tab is chosen; it stayed over that tab until its OK.
TEST(OutputsOperator, AWindowScaleRefusalLeavesTheKeysInTheBox) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Scale Keys", 0x7F0C001A,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    HUDComboBox* box = outputs->windowScaleDefault();
    typeIntoField(box, "33,3");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
    EXPECT_TRUE(notesShown().join('|').startsWith("Default window scale: '33,3'"))
        << notesShown().join('|').toStdString();
    // (The box stands in for its text's editor as the focus.)
    ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == box; }, 3000));
    runFor(1100);
    ASSERT_EQ(QApplication::focusWidget(), box);
    QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focusedWidget(), "50");
    EXPECT_EQ(box->currentText(), "50");
    EXPECT_FALSE(notesShown().isEmpty());
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000)) << notesShown().join('|').toStdString();
    EXPECT_TRUE(processUntil(
        [&] { return p.sim.preference(0, "win_scale").value("_value").toString() == "50"; }, 5000))
        << p.sim.preference(0, "win_scale").value("_value").toString().toStdString();

    // Tab out of the box takes the note away too, as out of a field.
    typeIntoField(box, "abc");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
    ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == box; }, 3000));
    runFor(1100);
    QTest::keyClick(focusedWidget(), Qt::Key_Tab);
    EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000)) << notesShown().join('|').toStdString();

    typeIntoField(box, "abc");
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
    runFor(1100);
    TbTabBarControl* bar = p.program->window->tabBar();
    QRectF mixesTab;
    for (const auto& cell : bar->cells())
        if (cell->representedObject() == p.program->window->tabItem(KeloMainWindow::kMixesTab))
            mixesTab = cell->frame();
    ASSERT_FALSE(mixesTab.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, mixesTab.center().toPoint());
    ASSERT_TRUE(processUntil([&] { return KlMixUI::instance()->getBaseView()->isVisible(); }, 3000));
    EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000)) << notesShown().join('|').toStdString();
}

// Ten presses of the right arrow over the map are ten steps on the server,
// and the keyboard focus stays where it was.
TEST(OutputsOperator, ArrowKeysNudgeTenTimes) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Nudge", 0x7F0C0013,
                     {{"001", OutputsProgram::mainOutput("100,0,1920,1080")}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    MixItemView* row = outputs->rows()[0];
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_EQ(outputs->selectedMapViewItemIdx(), 0);
    // The operator then clicks the output on the map and keeps the pointer there.
    QPoint over;
    ASSERT_TRUE(processUntil([&] { return selectedOnMap(outputs, &over); }, 5000));
    QWidget* map = outputs->mapView()->viewport();
    QCursor::setPos(map->mapToGlobal(over));
    QTest::mouseMove(map, over);
    QTest::mouseClick(map, Qt::LeftButton, {}, over);
    runFor(500);
    ASSERT_EQ(outputs->selectedMapViewItemIdx(), 0);
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(focusedWidget() ? QApplication::focusWidget() : map->window(), Qt::Key_Right);
        runFor(250);
    }
    EXPECT_EQ(QApplication::focusWidget(), focus);
    ASSERT_NE(MixRectangle::mixRectangleAtIndex(1), nullptr);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->rect().x(), 110);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "001").startsWith("110,0,"); }, 5000))
        << serverRectOf(p, "001").toStdString();
}

// The arrows nudge while the pointer is over the map and only then; the
// map must notice the pointer come and go at once, not at the next tick
// (no events are handled between the move and the key below).
TEST(OutputsOperator, ArrowKeysFollowThePointerOntoAndOffTheMap) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Pointer", 0x7F0C0018,
                     {{"001", OutputsProgram::mainOutput("100,0,1920,1080")}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    MixItemView* row = outputs->rows()[0];
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
    QPoint over;
    ASSERT_TRUE(processUntil([&] { return selectedOnMap(outputs, &over); }, 5000));
    QWidget* map = outputs->mapView()->viewport();
    const auto pointTo = [](QWidget* w, QPoint at) {
        QCursor::setPos(w->mapToGlobal(at));
        QTest::mouseMove(w, at);
    };
    const auto x = [] { return MixRectangle::mixRectangleAtIndex(1)->rect().x(); };
    pointTo(row, QPoint(4, 4));
    runFor(600);
    QWindow* keyboard = row->window()->windowHandle();
    // The pointer's moves reach the panel through the X server, after the
    // synthetic ones: the keys are pressed once the panel has taken them.
    QAction* nudgeRight = nullptr;
    for (QAction* a : outputs->mainMenu()->actions())
        if (a->text() == QStringLiteral("Nudge Right")) nudgeRight = a;
    ASSERT_NE(nudgeRight, nullptr);

    pointTo(map, over);
    ASSERT_TRUE(processUntil([&] { return nudgeRight->isEnabled(); }, 3000));
    QTest::keyClick(keyboard, Qt::Key_Right);
    EXPECT_EQ(x(), 101);
    pointTo(row, QPoint(4, 4));
    ASSERT_TRUE(processUntil([&] { return !nudgeRight->isEnabled(); }, 3000));
    QTest::keyClick(keyboard, Qt::Key_Right);
    EXPECT_EQ(x(), 101);
    ASSERT_TRUE(processUntil([&] { return serverRectOf(p, "001").startsWith("101,0,"); }, 5000))
        << serverRectOf(p, "001").toStdString();
}

// The share of pixels of the map's area on the X screen that are not the
// background black.
double drawnShare(QWidget* map) {
    const QPoint at = map->mapToGlobal(QPoint(0, 0));
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), map->width(), map->height()).toImage();
    int drawn = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            if (qGray(shot.pixel(x, y)) > 12) ++drawn;
    const int samples = ((shot.height() + 3) / 4) * ((shot.width() + 3) / 4);
    return samples ? double(drawn) / samples : 0;
}

// A zoom by the operator's controls, held through ticks and re-reads (which
// used to take it back towards 1), then zoom to surface and the slider back
// at 1. `checkScreen`: the map's area on the X screen is drawn throughout.
void zoomInAndBack(bool checkScreen) {
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__ + (checkScreen ? 1 : 0) * 30), "Kelo Zoom", 0x7F0C0015,
                     {{"001", OutputsProgram::mainOutput("1000,0,1920,1080")}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    KlOutputsMapView* map = outputs->mapView();
    runFor(1000);
    const double whole = drawnShare(map->viewport());
    EXPECT_GT(whole, 0.05);
    const auto drawn = [&](double atLeast) {
        if (checkScreen) {
            EXPECT_GT(drawnShare(map->viewport()), atLeast);
        }
    };

    QTest::mouseClick(outputs->rows()[0], Qt::LeftButton, {}, QPoint(4, 4));
    HUDButton* toSelection = outputs->zoomToSelectionButton();
    QTest::mouseClick(toSelection, Qt::LeftButton, {}, toSelection->rect().center());
    runFor(300);
    const double zoomed = map->zoomFactor();
    EXPECT_GT(zoomed, 1.0);
    runFor(1500);
    EXPECT_DOUBLE_EQ(map->zoomFactor(), zoomed);
    drawn(0.05);

    HUDButton* toSurface = outputs->zoomToSurfaceButton();
    QTest::mouseClick(toSurface, Qt::LeftButton, {}, toSurface->rect().center());
    runFor(1000);
    EXPECT_DOUBLE_EQ(map->zoomFactor(), 1.0);
    EXPECT_EQ(map->visibleRect().size(), QSizeF(map->viewport()->size()));
    drawn(whole * 0.8);

    HUDSlider* slider = map->toZoomSlider();
    ASSERT_NE(slider, nullptr);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
    runFor(1200);
    const double bySlider = map->zoomFactor();
    EXPECT_GT(bySlider, 1.0);
    runFor(1000);
    EXPECT_DOUBLE_EQ(map->zoomFactor(), bySlider);
    drawn(0.05);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
    runFor(1000);
    EXPECT_DOUBLE_EQ(map->zoomFactor(), 1.0);
    drawn(whole * 0.8);
}

TEST(OutputsOperator, ZoomInAndBack) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    zoomInAndBack(false);
}

// The same walk read back from the X screen: the map was black once zoomed.
TEST(OutputsOperator, ZoomedMapIsDrawn) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    zoomInAndBack(true);
}

// The visible HUD button titled `title`, wherever its window is (the snap
// buttons float over the map in a window of their own).
HUDButton* shownButton(const QString& title) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<HUDButton*>(w); b && b->isVisible() && b->text() == title) return b;
    return nullptr;
}

// The mean grey of `area` of a picture.
int meanGrey(const QImage& shot, QRect area) {
    area &= shot.rect();
    long sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n) sum += qGray(shot.pixel(x, y));
    return n ? int(sum / n) : 0;
}

void clickButton(const QString& title) {
    HUDButton* b = shownButton(title);
    ASSERT_NE(b, nullptr) << title.toStdString();
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    runFor(500);
}

// The editor mode and snap buttons showed the same on and off: on the
// screen, the one that is on after each click is lit by the active
// selection highlight with a white title, the others by the inactive one
// with a very dim title.
TEST(OutputsOperator, ModeButtonsShowWhichIsOn) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58700 + 3 * __LINE__), "Kelo Modes", 0x7F0C0015,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    runFor(600);
    const auto shownLook = [](const QString& title) {
        return hudButtonLook(screenImage(*shownButton(title)));
    };
    const QStringList modes{"layout", "keystone", "warp", "layout"};
    for (const QString& on : modes) {
        clickButton(on);
        for (const QString& other : modes)
            EXPECT_EQ(shownLook(other), hudButtonLookFor(other == on))
                << on.toStdString() << " on, " << other.toStdString();
    }

    // Snap starts on and orth off; each click flips one of them.
    struct Step { const char* click; bool snapOn, orthOn; };
    const Step steps[] = {{nullptr, true, false},
                          {"snap", false, false},
                          {"orth", false, true},
                          {"snap", true, true},
                          {"orth", true, false}};
    for (const Step& step : steps) {
        if (step.click) clickButton(step.click);
        const std::string at = step.click ? step.click : "start";
        EXPECT_EQ(shownLook("snap"), hudButtonLookFor(step.snapOn)) << at;
        EXPECT_EQ(shownLook("orth"), hudButtonLookFor(step.orthOn)) << at;
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
