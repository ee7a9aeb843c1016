// How the Outputs tab's controls look to an operator, read back from the
// pixels they draw, against a simulated server on loopback with the
// program's tick and the server link running: the snap and ortho buttons
// the moment a modifier key goes down in a drag, the add dialog's "size to
// fit" hint, the row gear's border under the pointer, the placeholder
// displays in an open output pop-up, a plain row's inner shadow in
// multi-mix editing, and the fills and dim texts of the panel's plain
// controls and of its two dialogs.

#include "app/KeloMainWindow.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlAddSubOutputsDialog.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "support/HudButtonLook.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

namespace {

std::string lookOf(HUDButton* b) {
    return hudButtonLook(b->grab().toImage());
}

std::string lookFor(bool on) {
    return hudButtonLookFor(on);
}

// The darkest grey of the pixels of `area`: the text on the open list's
// light ground.
int darkest(const QImage& image, QRect area) {
    area &= image.rect();
    int least = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            least = std::min(least, qGray(image.pixel(x, y)));
    return least;
}

}  // namespace

// A drag on the map with Shift, then Meta, held down in its middle: the
// ortho and snap buttons show the inverted choice (the mixed state) as soon
// as the key goes down, before the pointer moves again, and nothing is
// moved by the key itself. Shift then keeps the move horizontal (the ortho
// button marks the axis until Shift goes up), and the server gets the
// dragged output's place.
TEST(OutputsLooks, KeysHeldMidDragShowOnTheSnapButtonsAtOnce) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(63000 + 3 * __LINE__), "Kelo Drag Keys", 0x7F0F0022,
                     {{"001", OutputsProgram::mainOutput("400,200,1280,720")}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const bool snap = outputs->permanentSnapPref(), ortho = outputs->permanentSnapOrtho();
    KlOutputsMapView* map = outputs->mapView();
    QWidget* port = map->viewport();
    QPoint press;
    ASSERT_TRUE(processUntil(
        [&] {
            const auto& items = outputs->mapViewItems();
            if (items.empty() || items[0]->drawableBounds(0).width() <= 0) return false;
            press = viewportPoint(map, items[0]);
            return port->rect().contains(press);
        },
        5000));
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(port, QEvent::MouseButtonRelease, press, Qt::LeftButton, {});
    ASSERT_EQ(outputs->selectedMapViewItemIdx(), 0);
    MixRectangle* mix = MixRectangle::mixRectangleAtIndex(1);
    ASSERT_NE(mix, nullptr);

    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(outputs->isDragging());
    drag(port, press + QPoint(4, 0));
    runFor(300);
    EXPECT_EQ(lookOf(outputs->orthoButton()), lookFor(ortho));
    EXPECT_EQ(lookOf(outputs->snapButton()), lookFor(snap));

    const QRectF beforeKey = mix->rect();
    holdKey(Qt::Key_Shift, port->window());
    runFor(400);
    EXPECT_EQ(outputs->orthoButton()->cell()->state(), kCellMixedState);
    EXPECT_EQ(lookOf(outputs->orthoButton()), lookFor(!ortho)) << "Shift down";
    EXPECT_EQ(mix->rect(), beforeKey) << "a key alone moves nothing";

    // With Shift (ortho inverted from off), a slanted move stays level.
    if (!ortho) {
        drag(port, press + QPoint(60, 25), Qt::ShiftModifier);
        runFor(300);
        EXPECT_EQ(mix->rect().y(), beforeKey.y());
        EXPECT_GT(mix->rect().x(), beforeKey.x());
        EXPECT_EQ(outputs->orthoButton()->title(), "X");
    }

    holdKey(Qt::Key_Meta, port->window(), Qt::ShiftModifier);
    runFor(400);
    EXPECT_EQ(outputs->snapButton()->cell()->state(), kCellMixedState);
    EXPECT_EQ(lookOf(outputs->snapButton()), lookFor(!snap)) << "Meta down";
    letGoKey(Qt::Key_Meta, port->window(), Qt::ShiftModifier);
    runFor(400);
    EXPECT_EQ(lookOf(outputs->snapButton()), lookFor(snap)) << "Meta up";
    letGoKey(Qt::Key_Shift, port->window());
    runFor(400);
    EXPECT_EQ(outputs->orthoButton()->cell()->state(), ortho ? kCellOnState : kCellOffState)
        << "Shift up";
    // Orthogonal dragging ended with the key: its axis mark goes at once,
    // not at the next move.
    EXPECT_EQ(outputs->orthoButton()->title(), "orth") << "Shift up";
    EXPECT_FALSE(outputs->orthoButton()->isDown()) << "Shift up";
    EXPECT_EQ(lookOf(outputs->orthoButton()), lookFor(ortho)) << "Shift up";
    // The next move without Shift takes the axis mark away.
    drag(port, press + QPoint(64, 25));
    runFor(300);
    EXPECT_EQ(lookOf(outputs->orthoButton()), lookFor(ortho));
    EXPECT_EQ(outputs->orthoButton()->title(), "orth");

    const QRectF dropped = mix->rect();
    sendMouse(port, QEvent::MouseButtonRelease, press + QPoint(64, 25), Qt::LeftButton, {});
    EXPECT_FALSE(outputs->isDragging());
    const QString placed = QString("%1,%2,1280,720").arg(dropped.x()).arg(dropped.y());
    EXPECT_TRUE(
        processUntil([&] { return p.serverMix("001").value("rect").toString() == placed; }, 5000))
        << p.serverMix("001").value("rect").toString().toStdString() << " for "
        << placed.toStdString();
    EXPECT_EQ(lookOf(outputs->snapButton()), lookFor(snap));
}

// "size to fit" turns green when the matrix chosen no longer fits the
// parent, and its colour goes when it is pressed or once the size typed is
// the one that fits (it stayed green then).
TEST(OutputsLooks, SizeToFitTurnsGreenUntilPressed) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(63000 + 3 * __LINE__), "Kelo Fit", 0x7F0F0023,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const auto greenOf = [](QWidget* w) {
        return pixelsWhere(w->grab().toImage(), [](QColor c) {
            return c.green() > 200 && c.red() < 80 && c.blue() < 80;
        });
    };
    int plain = -1, hinted = -1, typedFit = -1, typedOther = -1, pressed = -1;
    whenAnyModal([&](QWidget*) {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        ASSERT_NE(d, nullptr);
        // The size of the last use may not fit the grid shown: fitted first.
        clickAt(d->sizeToFitButton());
        runFor(300);
        plain = greenOf(d->sizeToFitButton());
        // Three columns of the last size used: a size that no longer fits.
        QTest::mouseClick(d->gridWidth(), Qt::LeftButton, {},
                          QPoint(10, d->gridWidth()->height() / 2));
        QMenu* menu = d->gridWidth()->menu();
        ASSERT_NE(menu, nullptr);
        QAction* three = actionTitled(menu, "3");
        ASSERT_NE(three, nullptr);
        runFor(300);
        menu->setActiveAction(three);
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
        runFor(300);
        hinted = greenOf(d->sizeToFitButton());
        // A third of the surface's 3840 is what fits; another width not.
        QApplication::setActiveWindow(d);
        typeThenReturn(d->widthField(), "1280");
        runFor(300);
        typedFit = greenOf(d->sizeToFitButton());
        typeThenReturn(d->widthField(), "1000");
        runFor(300);
        typedOther = greenOf(d->sizeToFitButton());
        clickAt(d->sizeToFitButton());
        runFor(300);
        pressed = greenOf(d->sizeToFitButton());
        clickAt(d->cancelButton());
    });
    outputs->editOutputsButtons()->setSelectedSegment(0);
    QMenu* menu = outputs->services().lastMenu();
    QAction* add = actionTitled(menu, "Add Matrix of Outputs...");
    ASSERT_NE(add, nullptr);
    menu->close();
    add->trigger();
    ASSERT_TRUE(processUntil([&] { return pressed >= 0; }, 10000));
    EXPECT_EQ(plain, 0);
    EXPECT_GT(hinted, 5);
    EXPECT_EQ(typedFit, 0);
    EXPECT_GT(typedOther, 5);
    EXPECT_EQ(pressed, 0);
}

// The row's gear stands on the panel's solid fill; its border shows while
// the pointer is over it and goes when it leaves.
TEST(OutputsLooks, TheRowGearShowsItsBorderOnlyUnderThePointer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(63000 + 3 * __LINE__), "Kelo Gear", 0x7F0F0024,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    HUDButton* gear = rowOf(outputs, 1)->toGearButton();
    ASSERT_TRUE(gear->isVisible());
    const auto border = [&] {
        return pixelsWhere(gear->grab().toImage(), [](QColor c) {
            return nearColour(c, HUDThemeKelo::instance()->rowOutlineColor(), 3);
        });
    };
    const auto fill = [&] {
        return pixelsWhere(gear->grab().toImage(),
                           [](QColor c) { return nearColour(c, normalSolidFill(), 2); });
    };
    pointTo(rowOf(outputs, 1), QPoint(4, 4));
    runFor(300);
    // The gear's own drawing has a few pixels of the outline's colour.
    const int away = border();
    EXPECT_GT(fill(), gear->width() * gear->height() / 4);
    pointTo(gear, gear->rect().center());
    EXPECT_TRUE(processUntil([&] { return border() > away + 20; }, 3000))
        << border() << " vs " << away;
    EXPECT_GT(fill(), gear->width() * gear->height() / 4);
    pointTo(rowOf(outputs, 1), QPoint(4, 4));
    EXPECT_TRUE(processUntil([&] { return border() == away; }, 3000)) << border() << " vs " << away;
}

// An output whose display is gone: its pop-up's placeholders ("<no
// display>", "<unknown display>") are grey in the open list as in the
// title, the displays the server has are not.
TEST(OutputsLooks, PlaceholderDisplaysAreGreyInTheOpenList) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap gone = OutputsProgram::mainOutput();
    gone.insert("screen_index", "5");
    OutputsProgram p(uint16_t(63000 + 3 * __LINE__), "Kelo Gone", 0x7F0F0025, {{"001", gone}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    HUDPopUpButton* popUp = rowOf(outputs, 1)->toOutputPopup();
    ASSERT_TRUE(processUntil([&] { return popUp->cell()->numberOfItems() > 3; }, 10000));
    runFor(600);
    QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(10, popUp->height() / 2));
    ASSERT_TRUE(processUntil([&] { return popUp->menu() && popUp->menu()->isVisible(); }, 2000));
    QMenu* menu = popUp->menu();
    runFor(600);
    QAction* none = actionTitled(menu, "<no display>");
    QAction* display = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().contains("Sim Display 1")) display = a;
    ASSERT_NE(none, nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_NE(menu->activeAction(), none);
    ASSERT_NE(menu->activeAction(), display);
    const QImage shot = screenImage(*menu);
    shot.save(artefactPath("KeloVerozoOutputsPlaceholderDisplays.png"));
    // The titles, right of the check boxes.
    const auto title = [&](QAction* a) { return menu->actionGeometry(a).adjusted(30, 0, 0, 0); };
    EXPECT_NEAR(darkest(shot, title(none)), 128, 16);
    EXPECT_LT(darkest(shot, title(display)), 80);
    menu->close();
}

// In multi-mix editing a row that is neither the multi-mix, a member nor
// locked out keeps the inner shadow it has outside it.
TEST(OutputsLooks, APlainRowKeepsItsInnerShadowInMultiMixEditing) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(
        uint16_t(63000 + 3 * __LINE__), "Kelo Shadow", 0x7F0F0026,
        {{"001", OutputsProgram::mainOutput()},
         {"040",
          QVariantMap{{"name", "Left"}, {"rect", "0,0,960,1080"}, {"unique_ui_color_id", "2"}}},
         {"041", QVariantMap{{"name", "Both"},
                             {"rect", "0,0,0,0"},
                             {"multi_mix", QStringList{"40"}},
                             {"unique_ui_color_id", "3"}}}});
    ASSERT_TRUE(p.open());
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return mixes->rows().size() == 3; }, 20000));
    mixes->setSelectedMixItemView(rowOf(mixes, 41));
    runFor(300);
    // The top of the row: its outline and the shadow under it.
    const auto top = [&] {
        MixItemView* row = rowOf(mixes, 1);
        return row->grab().toImage().copy(0, 0, row->width(), 12);
    };
    const QImage resting = top();
    clickAt(rowOf(mixes, 41)->toMultiMixEditButton());
    ASSERT_TRUE(processUntil([&] { return mixes->multiMixEditMode(); }, 3000));
    runFor(300);
    EXPECT_GT(sameShare(top(), resting, 4), 0.98);
}

// The reset button stands on the box's fill, as the zoom buttons do (the
// mode buttons beside it show by their fill which one is on); the "=NN%"
// after the window scales is as dim as the other labels there; the add and
// change-index dialogs stand on the dark stroke colour, darker than the
// window behind them.
TEST(OutputsLooks, PlainControlsAndDialogsStandOnTheirFills) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(63000 + 3 * __LINE__), "Kelo Fills", 0x7F0F0027,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const auto share = [](const QImage& image, const QColor& colour) {
        return double(pixelsWhere(image, [&](QColor c) { return nearColour(c, colour, 1); })) /
               (image.width() * image.height());
    };
    HUDButton* reset = outputs->editorButton(3);
    EXPECT_GT(share(screenImage(*reset), boxFillColor()), 0.15);
    EXPECT_GT(share(screenImage(*outputs->zoomToSurfaceButton()), boxFillColor()), 0.15);

    QLabel* scale = outputs->windowScaleLabel2();
    ASSERT_EQ(scale->text(), "=100%");
    int brightest = 0;
    const QImage label = screenImage(*scale);
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x)
            brightest = std::max(brightest, qGray(label.pixel(x, y)));
    EXPECT_NEAR(brightest, qGray(veryDimTextColor().rgb()), 8);

    // Each dialog, opened from the edit buttons' menus as an operator does.
    HUDSegmentedControl* buttons = outputs->editOutputsButtons();
    const struct {
        int segment;
        const char* item;
    } dialogs[] = {{0, "Add Matrix of Outputs..."}, {3, "Change Mix Index 001..."}};
    clickAt(rowOf(outputs, 1)->toOriginX());
    runFor(300);
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.item);
        double dark = -1;
        whenAnyModal([&](QWidget* dialog) {
            runFor(300);
            const QImage shot = screenImage(*dialog);
            shot.save(artefactPath(QString("KeloVerozoOutputsDialogFill%1.png").arg(d.segment)));
            dark = share(shot, darkStrokeColor());
            qobject_cast<QDialog*>(dialog)->reject();
        });
        QTest::mouseClick(
            buttons, Qt::LeftButton, {},
            buttons->cell()->rectForSegment(d.segment, QRectF(buttons->rect())).center().toPoint());
        QMenu* menu = outputs->services().lastMenu();
        ASSERT_TRUE(menu && menu->isVisible());
        QAction* item = actionTitled(menu, d.item);
        ASSERT_NE(item, nullptr);
        runFor(300);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        ASSERT_TRUE(processUntil([&] { return dark >= 0; }, 10000));
        EXPECT_GT(dark, 0.4);
    }
}

KELO_TEST_MAIN_GUI()
