// What the Outputs tab shows an operator beside the values themselves,
// against a simulated server on loopback with the program's tick and the
// server link running: the notes a press on a row's rotation brings up and
// the keys that take them away, the warning buttons' sign and their border
// under the pointer, the gear of the editing menu, the mark a zoom of the
// selected-output map leaves on "zoom to selection", the window's hint taken back when the
// pointer leaves the map, the tab's title after the server's own change,
// the no-screens note at the Outputs tab, the colour of the mix in the
// change-index dialog and its custom colour, and the note of a surface size
// refused.

#include "graphics/ImageUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlChangeMixIndexDialog.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/MixItemColorWell.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

namespace {

// How many pixels of the widget as drawn are within 2 of `colour`.
int pixelsOf(QWidget* w, const QColor& colour) {
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 2 &&
                std::abs(c.green() - colour.green()) <= 2 &&
                std::abs(c.blue() - colour.blue()) <= 2)
                ++n;
        }
    return n;
}

QVariantMap output(const char* name, const char* rect, const char* screen, int colour) {
    return {{"name", name},
            {"rect", rect},
            {"is_output", "1"},
            {"screen_index", screen},
            {"unique_ui_color_id", QString::number(colour)}};
}

}  // namespace

// A press on the rotation of the selected row says what the rotation does:
// for a parent whose children turn differently, that setting it turns them
// all; for a child locked to its parent's rotation, why it is locked, also
// though the locked field takes no press of its own. Return, Tab, Backtab
// or Esc in a field takes the note away with the edit.
TEST(OutputsCues, RotationNotesShowAndTheFieldKeysTakeThemAway) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap parent = output("Wall", "0,0,1920,1080", "1", 1);
    parent.insert("mix_rotation", "30");
    QVariantMap same = output("Wall L", "0,0,960,1080", "0", 2);
    same.insert("parent", "1");
    same.insert("mix_rotation", "30");
    QVariantMap other = output("Wall R", "960,0,960,1080", "0", 3);
    other.insert("parent", "1");
    other.insert("mix_rotation", "10");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Notes", 0x7F0E0021,
                     {{"001", parent}, {"002", same}, {"003", other}});
    ASSERT_TRUE(openWithRows(p, 3));
    KlMixBaseUI* outputs = p.outputs;
    runFor(1100);
    const QString childrenNote =
        "Note: not all sub-outputs/sub-mixes have the same rotation.\nSetting a rotation here will "
        "set all "
        "sub-outputs/sub-mixes to the same rotation.";
    const QString lockedNote =
        "Rotation inherits its parent's rotation when its parent has rotation.\nIn some "
        "situations, you may "
        "want to set the parent rotation to 0, and instead set a rotation for each child.\nRefer "
        "to the "
        "documentation for more details.";

    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        clickAt(rowOf(outputs, 1)->toOriginX());
        runFor(300);
        clickAt(rowOf(outputs, 1)->toRotation());
        ASSERT_TRUE(processUntil([&] { return notesShown().contains(childrenNote); }, 3000))
            << notesShown().join('|').toStdString();
        ASSERT_EQ(QApplication::focusWidget(), rowOf(outputs, 1)->toRotation());
        QTest::keyClick(focusedWidget(), key);
        EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000))
            << notesShown().join('|').toStdString();
    }
    // Nothing was typed: the server holds the rotations it had.
    EXPECT_EQ(p.serverMix("001").value("mix_rotation").toString(), "30");

    MixItemView* locked = rowOf(outputs, 2);
    ASSERT_FALSE(locked->toRotation()->isEnabled());
    clickAt(locked->toOriginX());
    runFor(300);
    clickAt(rowOf(outputs, 2)->toRotation());
    EXPECT_TRUE(processUntil([&] { return notesShown().contains(lockedNote); }, 3000))
        << notesShown().join('|').toStdString();
    p.program->window->grab().save(artefactPath("KeloVerozoOutputsLockedRotationNote.png"));
}

// The warning buttons: the middle one shows the sign of a way to the next
// warning while there are warnings and a plain warning sign while there is
// none (the label beside says the count), and each shows its border only
// while the pointer is over it.
TEST(OutputsCues, WarningButtonsShowTheirSignAndTheirBorderUnderThePointer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap unpatched = output("Right", "1920,0,1920,1080", "2", 2);
    unpatched.insert("master_num", "3");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Signs", 0x7F0E0022,
                     {{"001", output("Left", "0,0,1920,1080", "1", 1)}, {"002", unpatched}});
    ASSERT_TRUE(openWithRows(p, 2));
    KlMixBaseUI* outputs = p.outputs;
    runFor(1100);
    ASSERT_TRUE(processUntil([&] { return outputs->outputListErrorCount() == 1; }, 5000));
    EXPECT_EQ(outputs->outputListErrorLabel()->text(), "1");
    HUDButton* next = outputs->outputListErrorButton(1);
    EXPECT_EQ(next->title(), KlMixBaseUI::kOutputListErrorTitle);

    pointTo(rowOf(outputs, 1), QPoint(4, 4));
    runFor(300);
    const QImage away = next->grab().toImage();
    pointTo(next, next->rect().center());
    ASSERT_TRUE(processUntil([&] { return next->grab().toImage() != away; }, 3000))
        << "no border under the pointer";
    pointTo(rowOf(outputs, 1), QPoint(4, 4));
    EXPECT_TRUE(processUntil([&] { return next->grab().toImage() == away; }, 3000))
        << "the border stays once the pointer left";

    // Output Master 1 patches the output: no warning, and the plain sign.
    MixItemView* right = rowOf(outputs, 2);
    right->toMasteringPopup()->showMenu();
    QAction* master1 = actionTitled(right->toMasteringPopup()->menu(), "Output Master 1");
    ASSERT_NE(master1, nullptr);
    right->toMasteringPopup()->menu()->close();
    master1->trigger();
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMix("002").value("master_num").toString() == "1"; }, 15000));
    ASSERT_TRUE(processUntil(
        [&] { return outputs->outputListErrorLabel()->text() == "no warnings"; }, 5000));
    EXPECT_EQ(next->title(), QString(QChar(0x26A0)));
}

// The server's own change of an output's DMX master beyond its masters:
// the row says it, and the Outputs tab's title warns with it.
TEST(OutputsCues, TheServersOwnUnpatchedMasterRetitlesTheTab) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap left = output("Left", "0,0,1920,1080", "1", 1);
    left.insert("master_num", "1");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Title", 0x7F0E0023, {{"001", left}});
    ASSERT_TRUE(openWithRows(p, 1));
    const auto title = [&] {
        return p.program->window->tabItem(KeloMainWindow::kOutputsTab)->label();
    };
    runFor(1100);
    ASSERT_TRUE(processUntil([&] { return title() == "Outputs"; }, 10000)) << title().toStdString();

    QVariantMap mixes = p.serverMixes();
    QVariantMap entry = mixes.value("001").toMap();
    entry.insert("master_num", "3");
    mixes.insert("001", entry);
    ASSERT_TRUE(p.sim.setPreference(0, "mixes",
                                    PropertyList::write(mixes, PropertyList::Format::OpenStep)));
    ASSERT_TRUE(processUntil(
        [&] {
            MixItemView* row = rowOf(p.outputs, 1);
            return row && row->toMasteringPopup()->currentText() == "-1: <Output 3 not patched!>";
        },
        10000));
    EXPECT_TRUE(processUntil([&] { return title() == "Outputs\u26A0\uFE0F"; }, 5000))
        << title().toStdString();
}

// The last segment under the list is the gear that opens the editing and
// archive menu; the other three keep their signs.
TEST(OutputsCues, TheLastEditSegmentIsTheGearOfItsMenu) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Gear", 0x7F0E0024,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    HUDSegmentedControl* buttons = p.outputs->editOutputsButtons();
    EXPECT_TRUE(buttons->cell()->labelForSegment(3).isNull());
    EXPECT_EQ(buttons->cell()->imageForSegment(3), gearWithDownArrow());
    EXPECT_EQ(buttons->cell()->labelForSegment(0), "+");
    // Drawn, the segment shows the gear's own pixels, not a letter's.
    const QImage gear = gearWithDownArrow();
    const QColor ink = gear.pixelColor(gear.width() / 2, gear.height() / 2);
    EXPECT_GT(pixelsOf(buttons, ink), 0);
    buttons->grab().save(artefactPath("KeloVerozoOutputsEditButtons.png"));
}

// A zoom on the selected-output map (Option and the wheel) stops its
// following the selection, and "zoom to selection" shows it in a lighter
// fill until it is pressed.
TEST(OutputsCues, AZoomOnTheSelectedOutputMapMarksZoomToSelection) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Mirror", 0x7F0E0025,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    clickAt(rowOf(outputs, 1)->toOriginX());
    runFor(300);
    HUDButton* zoomToSelection = outputs->zoomToSelectionButton();
    EXPECT_TRUE(outputs->allowMirrorSelection());
    EXPECT_GT(pixelsOf(zoomToSelection, boxFillColor()), 100);
    // The title's edges may come near the lighter fill: a few pixels.
    EXPECT_LT(pixelsOf(zoomToSelection, textFillColor()), 40);

    QWidget* port = outputs->selectedOutputMapView()->viewport();
    const QPoint at = port->rect().center();
    pointTo(port, at);
    QWheelEvent wheel(QPointF(at), QPointF(port->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &wheel);
    EXPECT_FALSE(outputs->allowMirrorSelection());
    EXPECT_GT(pixelsOf(zoomToSelection, textFillColor()), 100);

    clickAt(zoomToSelection);
    EXPECT_TRUE(outputs->allowMirrorSelection());
    EXPECT_LT(pixelsOf(zoomToSelection, textFillColor()), 40);
}

// A hint the window shows for something under the pointer goes when the
// pointer leaves the map.
TEST(OutputsCues, LeavingTheMapTakesBackTheWindowsHint) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Hint", 0x7F0E0027,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    QWidget* port = p.outputs->mapView()->viewport();
    auto* window = dynamic_cast<ToolTipWindowProtocol*>(port->window());
    ASSERT_NE(window, nullptr);
    pointTo(port, port->rect().center());
    runFor(300);
    window->setToolTipInfo("Sim Server: not on this subnet", Qt::red);
    pointTo(rowOf(p.outputs, 1), QPoint(4, 4));
    EXPECT_TRUE(processUntil([&] { return window->toolTipInfo(nullptr).isNull(); }, 3000))
        << window->toolTipInfo(nullptr).toStdString();
}

// "No Outputs are configured/found for Full Screen mode..." points at the
// Outputs tab, where displays are assigned.
TEST(OutputsCues, TheNoScreensNotePointsAtTheOutputsTab) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Screens", 0x7F0E0028,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    p.program->remote.selectTab(KeloMainWindow::kStatusTab);
    runFor(300);
    NotificationCenter::defaultCenter().post(QStringLiteral("kKeloNoScreensConfigured"), nullptr);
    OverlayView* note = nullptr;
    ASSERT_TRUE(processUntil([&] { return (note = noteShown()) != nullptr; }, 3000));
    TbTabBarControl* bar = p.program->window->tabBar();
    QRectF label;
    for (const auto& cell : bar->cells())
        if (cell->representedObject() == p.program->window->tabItem(KeloMainWindow::kOutputsTab))
            label = cell->frame();
    ASSERT_FALSE(label.isEmpty());
    const QRect tab(bar->mapToGlobal(label.topLeft().toPoint()), label.size().toSize());
    const QRect bubble = note->frameGeometry();
    // The bubble's pointer sits at its top corner, under the tab's label.
    EXPECT_NEAR(bubble.top(), tab.bottom(), 12);
    EXPECT_TRUE((bubble.left() >= tab.left() - 2 && bubble.left() <= tab.right() + 2) ||
                (bubble.right() >= tab.left() - 2 && bubble.right() <= tab.right() + 2))
        << bubble.left() << ".." << bubble.right() << " tab " << tab.left() << ".." << tab.right();
    p.program->window->grab().save(artefactPath("KeloVerozoOutputsNoScreensNote.png"));
    note->dismiss();
}

// The change-index dialog's colour well shows the mix's own colour.
TEST(OutputsCues, TheIndexDialogsWellShowsTheMixsColour) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap red = OutputsProgram::mainOutput();
    red.insert("custom_color", "255,0,0");
    red.insert("custom_color_enable", "1");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Well", 0x7F0E0029, {{"001", red}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    clickAt(rowOf(outputs, 1)->toOriginX());
    runFor(300);
    int redPixels = -1;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        if (!d || !d->isVisible()) return;
        poll.stop();
        redPixels = pixelsOf(d->colorWell(), Qt::red);
        d->reject();
    });
    poll.start();
    clickAt(rowOf(outputs, 1)->toColorWell());
    ASSERT_TRUE(processUntil([&] { return redPixels >= 0; }, 5000)) << "the dialog did not open";
    EXPECT_GT(redPixels, 100);
}

// The panel answers the rotations' closing call: both maps' snap lines go.
TEST(OutputsCues, TheRotationsLastCallClearsBothMapsLines) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Lines", 0x7F0E002A,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    for (KlOutputsMapView* map : {p.outputs->mapView(), p.outputs->selectedOutputMapView()})
        map->setSnapLines({QStringLiteral("{{0, 0}, {1, 1080}}")});
    KlMixPanelServices& services = p.outputs->services();
    services.clearSnapLines();
    for (KlOutputsMapView* map : {p.outputs->mapView(), p.outputs->selectedOutputMapView()})
        EXPECT_TRUE(map->snapLines().isEmpty());
}

KELO_TEST_MAIN_GUI()

// A first press on a locked rotation of a row not yet selected selects the
// row and says why the field is locked at once; a press on a row beside it
// leaves the note to its own keys.
TEST(OutputsCues, ALockedRotationSaysWhyOnTheFirstPress) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap parent = output("Wall", "0,0,1920,1080", "1", 1);
    parent.insert("mix_rotation", "30");
    QVariantMap locked = output("Wall L", "0,0,960,1080", "0", 2);
    locked.insert("parent", "1");
    locked.insert("mix_rotation", "30");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo First Press", 0x7F0E002B,
                     {{"001", parent}, {"002", locked}});
    ASSERT_TRUE(openWithRows(p, 2));
    KlMixBaseUI* outputs = p.outputs;
    runFor(1100);
    clickAt(rowOf(outputs, 1)->toOriginX());
    runFor(300);
    ASSERT_TRUE(notesShown().isEmpty());
    MixItemView* row = rowOf(outputs, 2);
    ASSERT_FALSE(row->toRotation()->isEnabled());
    clickAt(row->toRotation());
    EXPECT_TRUE(processUntil(
        [&] {
            return notesShown().join('|').startsWith("Rotation inherits its parent's rotation");
        },
        3000))
        << notesShown().join('|').toStdString();
    MixRectangle* selected = nullptr;
    outputs->selectedItem(&selected);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->mixIndex(), 2);
}

// A surface size refused names its field, and the keyboard is back in the
// field after it: typing goes on there, and Tab or Backtab takes the note
// away as in the other fields.
TEST(OutputsCues, ASurfaceRefusalNamesItsFieldAndGivesItTheKeysBack) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Surface Keys", 0x7F0E002C,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const struct {
        VEditableTextField* field;
        const char* name;
        const char* retyped;
        Qt::Key key;
        const char* stored;
    } cases[] = {
        {outputs->surfaceWidthField(), "Surface width: ", "4000", Qt::Key_Tab, "0,0,4000,1080"},
        {outputs->surfaceHeightField(), "Surface height: ", "1200", Qt::Key_Backtab,
         "0,0,4000,1200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typeThenReturn(c.field, "12x");
        ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
        EXPECT_TRUE(notesShown().join('|').startsWith(c.name))
            << notesShown().join('|').toStdString();
        ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == c.field; }, 3000));
        // The keys stay with the field while the ticks run.
        runFor(1100);
        ASSERT_EQ(QApplication::focusWidget(), c.field);
        QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusedWidget(), c.retyped);
        EXPECT_EQ(c.field->text(), c.retyped);
        EXPECT_FALSE(notesShown().isEmpty());
        QTest::keyClick(focusedWidget(), c.key);
        EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000))
            << notesShown().join('|').toStdString();
        EXPECT_TRUE(processUntil(
            [&] { return p.serverMix("000").value("rect").toString() == c.stored; }, 5000))
            << p.serverMix("000").value("rect").toString().toStdString();
    }
}

// "custom colour" in the change-index dialog: ticked, the row's badge and
// the map take the mix's own colour at once; OK sends it; the dialog opened
// again shows it ticked; unticked, the palette colour comes back and the
// server hears that too.
TEST(OutputsCues, TheIndexDialogsCustomColourAppliesAndIsSent) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap red = OutputsProgram::mainOutput();
    red.insert("custom_color", "255,0,0");
    OutputsProgram p(uint16_t(62000 + 3 * __LINE__), "Kelo Custom", 0x7F0E002D, {{"001", red}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    clickAt(rowOf(outputs, 1)->toOriginX());
    runFor(300);
    const QColor palette = rowOf(outputs, 1)->toColorWell()->color();
    ASSERT_NE(palette, QColor(Qt::red));

    // Ticks or unticks the box with a click, then OK once the ticks ran.
    const auto tick = [&](bool wanted) {
        int shownTicked = -1;
        QColor badge;
        whenAnyModal([&](QWidget*) {
            KlChangeMixIndexDialog* d = outputs->services().indexDialog();
            ASSERT_NE(d, nullptr);
            shownTicked = d->customColorCheckbox()->state();
            if ((shownTicked != 0) != wanted) clickAt(d->customColorCheckbox());
            runFor(1100);
            badge = rowOf(outputs, 1)->toColorWell()->color();
            clickAt(d->okButton());
        });
        clickAt(rowOf(outputs, 1)->toColorWell());
        EXPECT_TRUE(processUntil([&] { return badge.isValid(); }, 5000))
            << "the dialog did not open";
        return std::make_pair(shownTicked, badge);
    };
    auto [before, badge] = tick(true);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(badge, QColor(Qt::red));
    EXPECT_TRUE(processUntil(
        [&] { return p.serverMix("001").value("custom_color_enable").toString() == "1"; }, 5000));
    EXPECT_EQ(outputs->mapViewItems()[0]->customColorEnable(), true);

    std::tie(before, badge) = tick(false);
    EXPECT_EQ(before, 1) << "reopened, the box shows the colour in use";
    EXPECT_EQ(badge, palette);
    EXPECT_TRUE(
        processUntil([&] { return !p.serverMix("001").contains("custom_color_enable"); }, 5000));
}
