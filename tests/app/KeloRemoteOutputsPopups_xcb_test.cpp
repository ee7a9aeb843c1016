// The Outputs tab's row pop-ups in the program against a simulated server on
// loopback: the output pop-up lists placeholders while the server tells
// nothing, then its displays, NDI and DeckLink outputs; a choice in the
// output, DeckLink mode, mastering and gear menus reaches the server; the
// warning count and its buttons find the unpatched output; the zoom, snap
// and display-number buttons act; a keystone drag with the mouse on the
// selected-output map writes the corner's warp; reset takes back the
// selected handle, or with none the whole warp; a drag on the map does not
// fill the pop-ups again at each step. Screenshots are kept.

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/KlKeystoneEditing.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlAddSubOutputsDialog.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixRowPopups.h"
#include "outputs/panel/MixItemView.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"
#include "tabbar/TbTabViewItem.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>

#include <cmath>
#include <functional>

namespace {

QStringList titles(HUDPopUpButton* popUp) {
    QStringList out;
    for (int i = 0; i < popUp->cell()->numberOfItems(); ++i)
        out << popUp->cell()->itemAtIndex(i).title;
    return out;
}

// Opens the pop-up `of` the row of that mix as a click does and chooses the
// entry of that title, in the row the list shows when the choice is made:
// opening a pop-up lets the program run, and a list rebuilt meanwhile
// leaves the pop-up opened on a row no longer shown.
bool chooseInRow(KlMixBaseUI* panel, int mixIndex,
                 const std::function<HUDPopUpButton*(MixItemView&)>& of, const QString& title) {
    return processUntil(
        [&] {
            MixItemView* row = rowOf(panel, mixIndex);
            if (!row) return false;
            QPointer<MixItemView> shown = row;
            HUDPopUpButton* popUp = of(*row);
            if (!popUp) return false;
            popUp->showMenu();
            QAction* action = shown ? actionTitled(popUp->menu(), title) : nullptr;
            if (shown && popUp->menu()) popUp->menu()->close();
            if (!shown || rowOf(panel, mixIndex) != row || !action || !action->isEnabled())
                return false;
            action->trigger();
            return true;
        },
        5000);
}

TEST(OutputsPopupsInTheProgram, DisplaysDeckLinkMasteringGearWarningsAndKeystone) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap mixes{
        {"001", QVariantMap{{"name", "Left"},
                            {"rect", "0,0,1920,1080"},
                            {"is_output", "1"},
                            {"screen_index", "1"},
                            {"master_num", "1"},
                            {"unique_ui_color_id", "1"}}},
        {"002", QVariantMap{{"name", "Right"},
                            {"rect", "1920,0,1920,1080"},
                            {"is_output", "1"},
                            {"screen_index", "2"},
                            {"master_num", "3"},
                            {"unique_ui_color_id", "2"}}},
    };
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Popups", 0x7F0D0002, mixes);
    // The server tells nothing of its displays at first.
    p.sim.setContentKindSilent(0, "graphicsEnvironment", true);
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 20000));
    MixItemView* left = rowOf(outputs, 1);
    ASSERT_NE(left, nullptr);
    QStringList placeholders;
    for (int i = 1; i <= 8; ++i) placeholders << QString("%1: <unknown display>").arg(i);
    placeholders << "NDI Output";
    EXPECT_EQ(titles(left->toOutputPopup()).mid(1, 9), placeholders)
        << titles(left->toOutputPopup()).join('|').toStdString();
    EXPECT_EQ(left->toOutputPopup()->currentText(), "1: <unknown display>");

    // Master 3 of a server with 2: the entry, the status and one warning.
    MixItemView* right = rowOf(outputs, 2);
    EXPECT_EQ(right->toMasteringPopup()->currentText(), "-1: <Output 3 not patched!>");
    EXPECT_EQ(right->toMasteringStatus()->text(),
              "DMX Output Master 3\nnot patched! ( only 2 master(s) )");
    EXPECT_EQ(outputs->outputListErrorCount(), 1);
    EXPECT_EQ(outputs->outputListErrorLabel()->text(), "1");
    EXPECT_TRUE(outputs->outputListErrorButton(2)->isEnabled());
    ASSERT_TRUE(processUntil(
        [&] {
            return p.program->window->tabItem(KeloMainWindow::kOutputsTab)->label() ==
                   "Outputs\u26A0\uFE0F";
        },
        10000));

    // The next-warning button selects the unpatched output.
    outputs->outputListErrorButton(2)->click();
    MixRectangle* selected = nullptr;
    outputs->selectedItem(&selected);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->mixIndex(), 2);

    // Once the server answers, opening the pop-up lists its displays and
    // its DeckLink outputs.
    p.sim.setContentKindSilent(0, "graphicsEnvironment", false);
    left = rowOf(outputs, 1);
    left->toOutputPopup()->showMenu();
    left->toOutputPopup()->menu()->close();
    ASSERT_TRUE(processUntil(
        [&] {
            left = rowOf(outputs, 1);
            return left &&
                   titles(left->toOutputPopup())
                       .contains("2: Sim Display 2 ( 1920 x 1080 ) @ 60 Hz") &&
                   titles(left->toOutputPopup()).contains("1: Sim DeckLink 1");
        },
        10000))
        << titles(left->toOutputPopup()).join('|').toStdString();
    EXPECT_EQ(left->toOutputPopup()->currentText(), "1: Sim Display 1 ( 1920 x 1080 ) @ 60 Hz");
    EXPECT_TRUE(titles(left->toOutputPopup()).contains("2: Sim DeckLink 2 (Disabled)"));

    // Each opening asks the server for its DeckLink list again: while the
    // answer is on its way, the devices shown stay choosable and a choice
    // takes the one chosen, not a display of its number.
    p.sim.setContentKindSilent(0, "decklinkInterfaces", true);
    const auto listRequests = [&] {
        int n = 0;
        for (const auto& m : p.sim.contentEditorMessages(0))
            if (m.text.startsWith("decklinkInterfaces\x0b")) ++n;
        return n;
    };
    const int requests = listRequests();
    left = rowOf(outputs, 1);
    left->toOutputPopup()->showMenu();
    left->toOutputPopup()->menu()->close();
    ASSERT_TRUE(processUntil([&] { return listRequests() > requests; }, 10000));

    // DeckLink 1 for output 1: the device, its first mode and that size.
    ASSERT_TRUE(chooseInRow(outputs, 1, &MixItemView::toOutputPopup, "1: Sim DeckLink 1"));
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMix("001").value("screen_type").toString() == "1"; }, 15000))
        << p.serverMix("001").value("screen_type").toString().toStdString() << " display "
        << p.serverMix("001").value("screen_index").toString().toStdString();
    p.sim.setContentKindSilent(0, "decklinkInterfaces", false);
    EXPECT_EQ(p.serverMix("001").value("decklink_uid").toString(), "8800001");
    EXPECT_EQ(p.serverMix("001").value("rect").toString(), "0,0,1920,1080");
    // The mode pop-up shows beside it; 720p50 resizes the output.
    HUDPopUpButton* mode = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            left = rowOf(outputs, 1);
            mode = left ? KlMixRowPopups::decklinkPopup(*left, false) : nullptr;
            return mode && mode->isVisible();
        },
        5000));
    EXPECT_EQ(titles(mode), QStringList({"1080p50", "720p50"}));
    EXPECT_EQ(mode->currentText(), "1080p50");
    EXPECT_TRUE(chooseInRow(
        outputs, 1, [](MixItemView& row) { return KlMixRowPopups::decklinkPopup(row, false); },
        "720p50"));
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMix("001").value("rect").toString() == "0,0,1280,720"; }, 15000))
        << p.serverMix("001").value("rect").toString().toStdString();
    EXPECT_TRUE(
        p.program->window->grab().toImage().save(artefactPath("KeloVerozoOutputsDeckLink.png")));

    // Mastering: Output Master 1 for the unpatched output ends the warning.
    ASSERT_TRUE(chooseInRow(outputs, 2, &MixItemView::toMasteringPopup, "Output Master 1"));
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMix("002").value("master_num").toString() == "1"; }, 15000));
    ASSERT_TRUE(processUntil(
        [&] { return outputs->outputListErrorLabel()->text() == "no warnings"; }, 5000))
        << outputs->outputListErrorLabel()->text().toStdString();
    // NDI for output 2 never asks about conflicts.
    ASSERT_TRUE(chooseInRow(outputs, 2, &MixItemView::toOutputPopup, "NDI Output"));
    ASSERT_TRUE(processUntil(
        [&] {
            return p.serverMix("002").value("screen_type").toString() == "2" &&
                   MixRectangle::mixRectangleAtIndex(2)->screen_type() == 2;
        },
        5000));

    // The gear menu: a fit mode.
    right = rowOf(outputs, 2);
    right->toGearButton()->click();
    QMenu* gear = outputs->gearMenu();
    ASSERT_NE(gear, nullptr);
    QAction* hide = actionTitled(gear, "Hide Output in Fullscreen Mode");
    ASSERT_NE(hide, nullptr);
    EXPECT_TRUE(hide->isEnabled());  // an NDI output
    QAction* overscan = actionTitled(gear, "Fit Mode Overscan");
    ASSERT_NE(overscan, nullptr);
    gear->close();
    overscan->trigger();
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("fit_mode").toString() == "2"; },
                             15000));

    // The display-number button asks the server to show its numbers.
    outputs->editOutputsButtons()->setSelectedSegment(2);
    ASSERT_TRUE(processUntil(
        [&] {
            for (const auto& m : p.sim.contentEditorMessages(0))
                if (m.text.startsWith("ScreenIndexOverlayWindow\x0b")) return true;
            return false;
        },
        5000));

    // Snap off is remembered; zoom to surface is 1.
    const bool snap = outputs->permanentSnapPref();
    outputs->snapButton()->click();
    EXPECT_NE(outputs->permanentSnapPref(), snap);
    EXPECT_EQ(UserDefaults::standard().string("kSnap_Outputs"), snap ? "0" : "1");
    // Zoomed in far, the selection button fits the selected output.
    outputs->mapView()->zoom(4.0, false, true, false);
    ASSERT_TRUE(processUntil(
        [&] {
            const KlOutputsMapViewItem* sel = outputs->selectedItem(nullptr);
            return sel && sel->drawableBounds(0).width() > 0;
        },
        5000));
    outputs->zoomToSelectionButton()->click();
    EXPECT_LT(outputs->mapView()->zoomFactor(), 4.0);
    EXPECT_TRUE(outputs->mapView()->visibleRect().intersects(
        outputs->selectedItem(nullptr)->drawableBounds(0)));
    outputs->zoomToSurfaceButton()->click();
    EXPECT_DOUBLE_EQ(outputs->mapView()->zoomFactor(), 1.0);

    // Keystone: output 2 selected, the top-right handle dragged right by a
    // quarter of its width with the mouse.
    outputs->editorButton(2)->click();
    ASSERT_EQ(outputs->editKeystoneWarpMode(), 2);
    KlOutputsMapView* map = outputs->selectedOutputMapView();
    // The handle of a corner as the map last laid the output out (a rebuilt
    // list has new items, laid out at the map's next frame).
    QWidget* port = map->viewport();
    QRectF r;
    const auto handleOf = [&](int corner) {
        QPointF handle;
        processUntil(
            [&] {
                KlOutputsMapViewItem* item = outputs->selectedItem(nullptr);
                r = item ? item->drawable_mix_worldrect(1) : QRectF();
                handle = QPointF();
                if (r.width() <= 0 || r.height() <= 0) return false;
                for (QPointF c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                    if (outputs->keystoneMeshVertexForMousePt(c, nullptr, item, 1) == corner)
                        handle = c;
                return !handle.isNull() && map->visibleRect().contains(handle);
            },
            5000);
        return handle.isNull() ? QPoint() : (handle - map->visibleRect().topLeft()).toPoint();
    };
    const auto dragBy = [&](QPoint press, QPoint by) {
        sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        if (!by.isNull()) {
            drag(port, press + QPoint(3, 0));
            drag(port, press + by);
        }
        sendMouse(port, QEvent::MouseButtonRelease, press + by, Qt::LeftButton, {});
    };
    const QPoint press = handleOf(4);
    ASSERT_FALSE(press.isNull());
    dragBy(press, QPoint(int(std::lround(r.width() / 4)), 0));
    auto serverWarp = [&] {
        return p.serverMix("002").value("projection").toMap().value("warp").toMap();
    };
    // The drag is sent as it goes: wait for where it ended, not its first step.
    const auto cornerAt = [&](const char* corner, double x, double y) {
        const QStringList at = serverWarp().value(corner).toString().split(',');
        return at.size() == 2 && std::abs(at[0].toDouble() - x) <= 0.01 &&
               std::abs(at[1].toDouble() - y) <= 0.01;
    };
    processUntil([&] { return cornerAt("002.000", 0.5, 0.0); }, 5000);
    ASSERT_TRUE(serverWarp().contains("002.000"))
        << press.x() << "," << press.y() << " in " << port->width() << "x" << port->height()
        << " r " << r.x() << "," << r.y() << "," << r.width() << "," << r.height();
    const QStringList xy = serverWarp().value("002.000").toString().split(',');
    ASSERT_EQ(xy.size(), 2);
    EXPECT_NEAR(xy[0].toDouble(), 0.5, 0.01)
        << serverWarp().value("002.000").toString().toStdString();
    EXPECT_NEAR(xy[1].toDouble(), 0.0, 0.01);
    EXPECT_TRUE(p.program->window->grab().toImage().save(
        artefactPath("KeloVerozoOutputsKeystoneDrag.png")));

    // The top-left handle too; reset with it selected takes back only it,
    // reset with no handle selected the whole warp.
    const QPoint topLeft = handleOf(2);
    ASSERT_FALSE(topLeft.isNull());
    dragBy(topLeft, QPoint(0, int(std::lround(r.height() / 4))));
    ASSERT_TRUE(processUntil([&] { return serverWarp().contains("000.000"); }, 15000));
    outputs->editorButton(3)->click();
    ASSERT_TRUE(processUntil([&] { return !serverWarp().contains("000.000"); }, 15000));
    EXPECT_TRUE(serverWarp().contains("002.000"));
    dragBy(QPoint(int(std::lround(r.center().x() - map->visibleRect().x())),
                  int(std::lround(r.center().y() - map->visibleRect().y()))),
           QPoint());
    outputs->editorButton(3)->click();
    ASSERT_TRUE(processUntil(
        [&] { return serverWarp() == KlKeystoneEditing::defaultKeystoneDict(); }, 15000))
        << QStringList(serverWarp().keys()).join(',').toStdString() << " local "
        << QStringList(
               MixRectangle::mixRectangleAtIndex(2)->projection().value("warp").toMap().keys())
               .join(',')
               .toStdString();
}

// Each step of a drag on the map moves the output and nothing else: the
// rows' pop-ups are filled again once the move is recorded, not at every
// step (every row's, at every step, made a long drag crawl).
TEST(OutputsPopupsInTheProgram, ADragFillsThePopUpsOnceItIsRecorded) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Drag Popups", 0x7F0D000A,
                     {{"001", OutputsProgram::mainOutput("400,200,1280,720")}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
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
    runFor(300);

    // A fill makes the entries afresh and ticks the output's display again.
    QSignalSpy fills(rowOf(outputs, 1)->toOutputPopup(), &HUDPopUpButton::currentIndexChanged);
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(outputs->isDragging());
    const double startX = MixRectangle::mixRectangleAtIndex(1)->rect().x();
    for (int step = 1; step <= 20; ++step) {
        drag(port, press + QPoint(4 * step, 0));
        runFor(20);
    }
    EXPECT_GT(MixRectangle::mixRectangleAtIndex(1)->rect().x(), startX);
    // The server's echo of the moves may have the list read again, once.
    EXPECT_LE(fills.count(), 2);
    sendMouse(port, QEvent::MouseButtonRelease, press + QPoint(80, 0), Qt::LeftButton, {});
    const QString placed =
        QString("%1,200,1280,720").arg(MixRectangle::mixRectangleAtIndex(1)->rect().x());
    EXPECT_TRUE(
        processUntil([&] { return p.serverMix("001").value("rect").toString() == placed; }, 5000))
        << p.serverMix("001").value("rect").toString().toStdString();
    ASSERT_TRUE(processUntil([&] { return rowOf(outputs, 1) != nullptr; }, 3000));
    EXPECT_TRUE(rowOf(outputs, 1)->toOutputPopup()->currentText().startsWith("1: "));
}

// A 10 x 3 matrix added with the edit menu and its dialog on a server with
// two displays puts its outputs on displays 1 to 30: each output's pop-up
// lists and ticks its own display, "<unknown display>" past the two the
// server has. Past 8 the pop-up showed nothing and ticked nothing.
TEST(OutputsPopupsInTheProgram, AMatrixPastTheServersDisplaysTicksEachOnesDisplay) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Matrix Displays", 0x7F0D0009, {});
    ASSERT_TRUE(openWithRows(p, 0));
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return MixRectangle::worldRect().width() == 3840; }, 10000));
    runFor(600);

    bool added = false;
    whenAnyModal([&](QWidget* dialog) {
        auto* d = qobject_cast<KlAddSubOutputsDialog*>(dialog);
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        for (auto [popUp, count] :
             {std::pair{d->gridWidth(), "10"}, std::pair{d->gridHeight(), "3"}}) {
            QMenu* menu = openedByClick(popUp);
            ASSERT_NE(menu, nullptr);
            clickMenuItem(menu, count);
            ASSERT_TRUE(processUntil(
                [&, popUp = popUp, count = count] { return popUp->currentText() == count; }, 2000));
        }
        runFor(1100);
        clickAt(d->gridButton());
        added = true;
    });
    HUDSegmentedControl* buttons = outputs->editOutputsButtons();
    QTest::mouseClick(
        buttons, Qt::LeftButton, {},
        buttons->cell()->rectForSegment(0, QRectF(buttons->rect())).center().toPoint());
    QMenu* menu = outputs->services().lastMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    clickMenuItem(menu, "Add Matrix of Outputs...");
    ASSERT_TRUE(processUntil([&] { return added; }, 10000));

    // What the server holds: thirty outputs, display by display.
    const auto outputOn = [&](int display) {
        const QVariantMap mixes = p.serverMixes();
        for (auto it = mixes.begin(); it != mixes.end(); ++it)
            if (it.value().toMap().value("screen_index").toInt() == display)
                return it.key().toInt();
        return 0;
    };
    ASSERT_TRUE(
        processUntil([&] { return p.serverMixes().size() == 31 && outputOn(30) > 0; }, 10000))
        << p.serverMixes().size();
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 30; }, 10000));
    for (int display = 1; display <= 30; ++display) {
        const MixItemView* row = rowOf(outputs, outputOn(display));
        ASSERT_NE(row, nullptr) << display;
        EXPECT_TRUE(row->toOutputPopup()->currentText().startsWith(QString("%1: ").arg(display)))
            << display << ": '" << row->toOutputPopup()->currentText().toStdString() << "'";
    }

    // Opened, the pop-up of the output on display 12 ticks its display.
    runFor(1100);
    MixItemView* row = rowOf(outputs, outputOn(12));
    QScrollArea* scroll = nullptr;
    for (QWidget* up = row->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(scroll, nullptr);
    scroll->ensureWidgetVisible(row->toOutputPopup());
    runFor(300);
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    QMenu* list = openedByClick(row->toOutputPopup());
    ASSERT_NE(list, nullptr);
    runFor(600);
    QStringList ticked;
    for (QAction* a : list->actions())
        if (a->isChecked()) ticked << a->text();
    EXPECT_EQ(ticked, QStringList{"12: <unknown display>"});
    EXPECT_TRUE(screenImage(*list).save(artefactPath("KeloVerozoOutputsUnknownDisplay.png")));
    QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
    runFor(1000);
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
}

}  // namespace

KELO_TEST_MAIN_GUI()
