// The Status tab of the program as main() wires it, against simulated
// servers on loopback that change underneath it; what the operator sees is
// read back from the X server, not from the program's own buffers.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteTickView.h"
#include "content/ContentCollection.h"
#include "content/ContentUI.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"
#include "settings/KlRemoteControlPanel.h"
#include "status/BreakoutScrollView.h"
#include "status/CellRect.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloLayerBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/ServersUIColumns.h"
#include "status/StatusTabServices.h"
#include "status/statusContainer.h"
#include "support/ContentAnalysisFixture.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTemporaryDir>

namespace {

// Counts the program's ticks, so that a test waits for ticks, not time.
class TickCounter : public KeloRemoteTickView {
public:
    void performUpdate() override {
        ++ticks;
        if (each) each();
    }
    int ticks = 0;
    // Called at the end of every tick's updates.
    std::function<void()> each;
};

// The whole X screen as the X server holds it.
QImage xScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Pixels of the warning red ("No Input", "Offline") inside `area`.
int redPixels(const QImage& screen, const QRect& area) {
    int n = 0;
    const QRect r = area.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 70 && c.blue() < 70) ++n;
        }
    return n;
}

class StatusTabInTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(52000, 500);
        link = useProgramLink(dir, options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        for (int i = 0; i < 3; ++i) {
            KeloServerSim::Config config;
            config.name = "Kelo Sim " + QByteArray::number(i + 1);
            config.address = loopbackAddressForTest(0x7F0E0002) + uint32_t(i);
            sim->addServer(config);
        }
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1200, 800)));
        program->tick->addView(&counter);
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("Kelo Sim %1").arg(i + 1);
            ASSERT_TRUE(processUntil([&] { return link->current().contains(name); }, 20000));
            program->remote.addServer(name);
        }
        ASSERT_TRUE(processUntil(
            [&] {
                for (int i = 0; i < 3; ++i) {
                    const KeloObject* k = link->keloObjectForName(QStringLiteral("Kelo Sim %1").arg(i + 1));
                    if (!k || !k->isRunning() || k->dmxSourceIP() == 0) return false;
                }
                return true;
            },
            20000));
    }
    void TearDown() override {
        if (program && program->tick) program->tick->removeView(&counter);
    }

    KeloStatusView* pane() const {
        return program->remote.serversUI()->monitorViews()[0]->statusView;
    }
    // The cell's control-source part on the X screen.
    QRect sourceOnScreen(KeloMonitorCell* cell) const {
        const CellRect* r = cell ? cell->cellRectAtindex(8) : nullptr;
        if (!r) return {};
        const QRectF part = r->rect();
        const double h = cell->frame().height();
        // The caption and the address under it, as the cell draws them
        // (y up, the part's top line at its y, the next one L + 8 lower).
        const double l = (part.height() - 6) / 2;
        const QRectF local(part.x(), h - part.y() - l - 10, part.width(), 2 * l + 32);
        const QRect inView = local.translated(cell->frame().topLeft()).toAlignedRect();
        return QRect(pane()->mapToGlobal(inView.topLeft()), inView.size());
    }
    // Runs `ticks` of the program's ticks.
    void runTicks(int ticks, const std::function<void()>& each = {}) {
        const int until = counter.ticks + ticks;
        while (counter.ticks < until) {
            processUntil([&] { return counter.ticks >= until; }, 50);
            if (each) each();
        }
    }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
    TickCounter counter;
};

// A server stopping and another leaving the list rebuild the cells of the
// servers that stay; their control source stays shown all the while, with
// no red "No Input" on any of them at any tick.
TEST_F(StatusTabInTheProgram, ControlSourceStaysShownWhileTheServerListChanges) {
    runTicks(10);
    auto cellFor = [&](const QString& name) -> KeloMonitorCell* {
        for (KeloRemoteCell* c : pane()->cellArray())
            if (c->keloObject() && c->keloObject()->name() == name)
                return dynamic_cast<KeloMonitorCell*>(c);
        return nullptr;
    };
    for (const char* name : {"Kelo Sim 1", "Kelo Sim 2", "Kelo Sim 3"}) {
        ASSERT_TRUE(processUntil([&] { return !sourceOnScreen(cellFor(name)).isEmpty(); }, 10000)) << name;
        EXPECT_EQ(redPixels(xScreen(), sourceOnScreen(cellFor(name))), 0) << name;
    }

    int alarms = 0;
    int looks = 0;
    QImage firstAlarm;
    const auto look = [&] {
        KeloMonitorCell* cell = cellFor("Kelo Sim 1");
        if (!cell) return;
        const QImage screen = xScreen();
        ++looks;
        if (redPixels(screen, sourceOnScreen(cell)) > 0 && alarms++ == 0) firstAlarm = screen;
    };
    sim->setRunning(1, false);
    runTicks(8, look);
    program->remote.removeKeloWithName("Kelo Sim 3");
    look();
    runTicks(8, look);
    sim->setAnnouncing(1, false);
    sim->setAnswering(1, false);
    runTicks(40, look);
    xScreen().save(artefactPath("KeloRemoteStatusTab-list-changed.png"));
    if (!firstAlarm.isNull()) firstAlarm.save(artefactPath("KeloRemoteStatusTab-no-input.png"));
    EXPECT_GT(looks, 40);
    EXPECT_EQ(alarms, 0);
    EXPECT_EQ(pane()->cellArray().size(), 2u);
}

// A server named by its operator keeps that name on its cell when it goes
// offline: the cell does not fall back to the server's own name.
TEST_F(StatusTabInTheProgram, OfflineServerKeepsTheNameItTold) {
    sim->setAlias(0, "Stage Left");
    auto cell = [&]() -> KeloRemoteCell* {
        for (KeloRemoteCell* c : pane()->cellArray())
            if (c->keloObject() && c->keloObject()->name() == "Kelo Sim 1") return c;
        return nullptr;
    };
    ASSERT_TRUE(processUntil([&] { return cell() && cell()->labelText() == "Stage Left"; }, 20000));
    sim->setAnnouncing(0, false);
    sim->setAnswering(0, false);
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link->keloObjectForName("Kelo Sim 1");
            return k && (k->address() == 0 || !k->isRunning());
        },
        30000));
    runTicks(10);
    EXPECT_EQ(cell()->labelText(), "Stage Left");
    EXPECT_EQ(program->remote.screenNameForKeloWithName("Kelo Sim 1"), "Stage Left");
    xScreen().save(artefactPath("KeloRemoteStatusTab-offline-name.png"));
}

// Three custom columns of large breakouts need more width than the screen
// has: every column stays inside the window, the last one included.
TEST_F(StatusTabInTheProgram, CustomColumnsStayInsideTheWindow) {
    KeloRemote& remote = program->remote;
    // As the View menu sets them: a custom layout of three columns.
    remote.changeMonitorSetting("0", "showSelectedServerOnly");
    remote.changeMonitorSetting("3", "breakout_cols");
    remote.changeMonitorSetting("240", "breakoutheight");
    runTicks(10);
    const auto& columns = remote.serversUI()->columns()->breakoutColumns();
    ASSERT_EQ(columns.size(), 3u);
    QWidget* window = program->window;
    const QRect windowOnScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(windowOnScreen)) << "the window stays on its screen";
    for (size_t i = 0; i < columns.size(); ++i) {
        BreakoutScrollView* view = columns[i]->enclosingView;
        ASSERT_TRUE(view->isVisible()) << i;
        const QRect onScreen(view->mapToGlobal(QPoint(0, 0)), view->size());
        EXPECT_TRUE(windowOnScreen.contains(onScreen)) << "column " << i << " reaches past the window";
        EXPECT_GT(onScreen.width(), 50) << i;
    }
    xScreen().save(artefactPath("KeloRemoteStatusTab-three-columns.png"));
}

// Three custom columns of layers at a height whose cells need more width
// than the screen leaves each column: the pictures give way, so that every
// layer's times (the right-hand side of its cell) stand inside its column,
// none cut off or scrolled out of sight.
TEST_F(StatusTabInTheProgram, CustomColumnsShowEveryLayersTimes) {
    KeloRemote& remote = program->remote;
    QVariantMap layout = remote.layoutDict();
    QVariantList breakouts;
    for (int server = 1; server <= 3; ++server) {
        QVariantList column;
        for (int layer = 1; layer <= 4; ++layer)
            column << QVariantMap{{"name", QStringLiteral("Kelo Sim %1").arg(server)}, {"layer", layer}};
        breakouts << QVariant(column);
    }
    layout.insert("breakouts", breakouts);
    remote.setLayoutDict(layout);
    remote.changeMonitorSetting("0", "showSelectedServerOnly");
    remote.changeMonitorSetting("3", "breakout_cols");
    remote.changeMonitorSetting("120", "breakoutheight");
    runTicks(10);
    const auto& columns = remote.serversUI()->columns()->breakoutColumns();
    ASSERT_EQ(columns.size(), 3u);
    const QRect windowOnScreen(program->window->mapToGlobal(QPoint(0, 0)), program->window->size());
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        BreakoutScrollView* view = columns[i]->enclosingView;
        ASSERT_TRUE(view->isVisible());
        const QRect onScreen(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
        EXPECT_TRUE(windowOnScreen.contains(onScreen));
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "cells scroll sideways";
        const auto& cells = columns[i]->statusView->cellArray();
        ASSERT_EQ(cells.size(), 4u);
        for (KeloRemoteCell* cell : cells) {
            auto* layer = dynamic_cast<KeloLayerBreakoutCell*>(cell);
            ASSERT_NE(layer, nullptr);
            // Out and Pos, the right-hand times, in the viewport's terms.
            for (int part : {3, 5}) {
                const CellRect* r = layer->cellRectAtindex(part);
                ASSERT_NE(r, nullptr);
                const double right = cell->frame().x() + r->rect().right();
                EXPECT_LE(right, view->viewport()->width()) << "part " << part;
            }
        }
    }
    xScreen().save(artefactPath("KeloRemoteStatusTab-three-columns-of-layers.png"));
}

// The media labels under a whole-server cell's layer pictures ("001.002"), in
// the status view's coordinates: the band below each picture, clear of the
// progress bar drawn just under it.
std::vector<QRect> mediaLabelBands(const KeloBreakoutCell& cell) {
    std::vector<QRect> bands;
    const QRectF frame = cell.frame();
    for (int i = 0; i < cell.numLayers(); ++i) {
        const CellRect* part = cell.cellRectAtindex(4 + i);
        if (!part) break;
        const QRectF r = part->rect();  // y up
        const double pictureBottom = frame.height() - r.y();
        bands.push_back(QRectF(frame.x() + r.x(), frame.y() + pictureBottom + 8, r.width(), 10)
                            .toAlignedRect());
    }
    return bands;
}

// Three custom columns, one server each. Removing the last column's server
// rebuilds the columns; the frame drawn right after it, before any tick
// polls the servers again, shows the other columns' layers as before: no
// cell of a server that stays falls back to empty values ("000.000").
TEST_F(StatusTabInTheProgram, RemovingAColumnsServerLeavesTheOtherColumnsShown) {
    KeloRemote& remote = program->remote;
    QVariantMap layout = remote.layoutDict();
    QVariantList breakouts;
    for (int server = 1; server <= 3; ++server)
        breakouts << QVariant(QVariantList{QVariantMap{{"name", QStringLiteral("Kelo Sim %1").arg(server)}}});
    layout.insert("breakouts", breakouts);
    remote.setLayoutDict(layout);
    remote.changeMonitorSetting("0", "showSelectedServerOnly");
    remote.changeMonitorSetting("3", "breakout_cols");
    remote.changeMonitorSetting("120", "breakoutheight");
    const auto& columns = remote.serversUI()->columns()->breakoutColumns();
    ASSERT_EQ(columns.size(), 3u);
    const auto cellOf = [&](size_t column) -> KeloBreakoutCell* {
        const auto& cells = columns[column]->statusView->cellArray();
        return cells.size() == 1 ? dynamic_cast<KeloBreakoutCell*>(cells[0]) : nullptr;
    };
    const auto showsMedia = [&](size_t column) {
        const KeloBreakoutCell* cell = cellOf(column);
        return cell && cell->numLayers() == 8 && cell->layerRec(0).media != 0 &&
               cell->layerRec(7).media != 0;
    };
    ASSERT_TRUE(processUntil([&] { return showsMedia(0) && showsMedia(1) && showsMedia(2); }, 20000));
    runTicks(3);

    std::vector<QImage> before;
    std::vector<std::vector<QRect>> labels;
    for (size_t i = 0; i < 2; ++i) {
        before.push_back(columns[i]->statusView->grab().toImage());
        labels.push_back(mediaLabelBands(*cellOf(i)));
    }
    remote.removeKeloWithName("Kelo Sim 3");
    // What the next paint shows, drawn now: no tick has run since.
    std::vector<QImage> after;
    for (size_t i = 0; i < 2; ++i) after.push_back(columns[i]->statusView->grab().toImage());
    before[0].save(artefactPath("KeloRemoteStatusTab-before-removal.png"));
    after[0].save(artefactPath("KeloRemoteStatusTab-after-removal.png"));

    ASSERT_EQ(columns.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].height(), before[i].height()) << "the column's cells changed size";
        const std::vector<QRect>& bands = labels[i];
        ASSERT_EQ(bands.size(), 8u);
        const qreal ratio = before[i].devicePixelRatio();
        for (size_t layer = 0; layer < bands.size(); ++layer) {
            SCOPED_TRACE(layer);
            const QRect band(bands[layer].topLeft() * ratio, bands[layer].size() * ratio);
            const QImage was = before[i].copy(band);
            const QImage now = after[i].copy(band);
            // The label was drawn: more than one colour in the band.
            bool text = false;
            for (int y = 0; y < was.height() && !text; ++y)
                for (int x = 0; x < was.width() && !text; ++x) text = was.pixel(x, y) != was.pixel(0, 0);
            EXPECT_TRUE(text) << "no media label before the removal";
            EXPECT_TRUE(now == was) << "the layer's media label changed";
        }
    }
}

// Red pixels of the flag marks beside layer `layer` (from 1) of a
// whole-server cell: the column of marks right of the layer's picture, in
// `image`, whose point `origin` is the view's top-left corner.
int layerMarkRedPixels(const QImage& image, QPoint origin, const KeloBreakoutCell& cell,
                       int layer) {
    const CellRect* part = cell.cellRectAtindex(3 + layer);
    if (!part) return 0;
    const QRectF r = part->rect();  // y up
    const QRectF frame = cell.frame();
    const QRect marks = QRectF(frame.x() + r.right() + 1,
                               frame.y() + frame.height() - r.bottom() - 1, 4, r.height() + 2)
                            .toAlignedRect();
    return redPixels(image, marks.translated(origin));
}

// Whole-server cells keep the error marks beside their layers' pictures when
// they are drawn anew. The first server's layer count changes: the second
// server's cell, below it, moves up, and the frame drawn at once, before the
// next tick polls the servers, shows its marks and media labels as before.
TEST_F(StatusTabInTheProgram, BreakoutCellKeepsItsLayerMarksWhenRebuilt) {
    KeloRemote& remote = program->remote;
    sim->setLayerFlags(1, 0, 0x40);  // layer 1 of Kelo Sim 2 had an error
    sim->setLayerFlags(1, 2, 0x40);  // and layer 3
    QVariantMap layout = remote.layoutDict();
    layout.insert("breakouts",
                  QVariantList{QVariant(QVariantList{QVariantMap{{"name", "Kelo Sim 1"}},
                                                     QVariantMap{{"name", "Kelo Sim 2"}}})});
    remote.setLayoutDict(layout);
    remote.changeMonitorSetting("0", "showSelectedServerOnly");
    remote.changeMonitorSetting("1", "breakout_cols");
    const auto& columns = remote.serversUI()->columns()->breakoutColumns();
    ASSERT_EQ(columns.size(), 1u);
    KeloStatusView* view = columns[0]->statusView;
    const auto cell = [&](size_t i) -> KeloBreakoutCell* {
        const auto& cells = view->cellArray();
        return cells.size() == 2 ? dynamic_cast<KeloBreakoutCell*>(cells[i]) : nullptr;
    };
    const auto marked = [&] {
        const KeloBreakoutCell* c = cell(1);
        return c && c->numLayers() == 8 && (c->layerRec(0).flags & 0x40) &&
               (c->layerRec(2).flags & 0x40);
    };
    ASSERT_TRUE(processUntil(marked, 20000));
    runTicks(5);
    // In a picture of the X screen, or of the view alone.
    const auto marksShown = [&](const QImage& image, QPoint origin, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GT(layerMarkRedPixels(image, origin, *cell(1), 1), 0);
        EXPECT_GT(layerMarkRedPixels(image, origin, *cell(1), 3), 0);
        EXPECT_EQ(layerMarkRedPixels(image, origin, *cell(1), 2), 0);
    };
    const QPoint onScreen = view->mapToGlobal(QPoint(0, 0));
    marksShown(xScreen(), onScreen, "before");
    const double top = cell(1)->frame().y();
    const qreal ratio = view->grab().devicePixelRatio();
    const auto labels = [&](const QImage& image) {
        std::vector<QImage> bands;
        for (const QRect& band : mediaLabelBands(*cell(1)))
            bands.push_back(image.copy(QRect(band.topLeft() * ratio, band.size() * ratio)));
        return bands;
    };
    const std::vector<QImage> labelsBefore = labels(view->grab().toImage());

    // The tick that sees the new count lays the cells out again; what it
    // shows is drawn there and then.
    QImage moved;
    counter.each = [&] {
        if (moved.isNull() && cell(0) && cell(0)->numLayers() == 4) moved = view->grab().toImage();
    };
    sim->setLayerCount(0, 4);
    ASSERT_TRUE(processUntil([&] { return !moved.isNull(); }, 20000));
    counter.each = nullptr;
    moved.save(artefactPath("KeloRemoteStatusTab-breakout-marks-moved.png"));
    ASSERT_LT(cell(1)->frame().y(), top) << "the second cell did not move up";
    marksShown(moved, QPoint(0, 0), "drawn at the move");
    EXPECT_TRUE(labels(moved) == labelsBefore) << "the media labels changed";

    runTicks(10);
    const QImage screen = xScreen();
    screen.save(artefactPath("KeloRemoteStatusTab-breakout-marks-rebuilt.png"));
    marksShown(screen, onScreen, "after ten ticks");
}

// The Preferences tab in a 984-pixel window: the Compare pop-up stands inside
// it, and a server that takes a long display name does not widen the window.
TEST_F(StatusTabInTheProgram, PreferencesTabFitsA984PixelWindow) {
    KeloRemote& remote = program->remote;
    KeloMainWindow* window = program->window;
    clickServer(remote, "Kelo Sim 1");
    remote.selectTab(KeloMainWindow::kPreferencesTab);
    window->resize(984, 700);
    runTicks(5);
    auto* panel = window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    const int before = window->width();
    EXPECT_LE(before, 984);
    sim->setAlias(0, "A display name far longer than any window would want to show whole");
    ASSERT_TRUE(processUntil(
        [&] { return remote.screenNameForKeloWithName("Kelo Sim 1").startsWith("A display"); }, 20000));
    runTicks(10);
    EXPECT_EQ(window->width(), before) << "the long name widened the window";
    const QRect windowOnScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
    // Comparing is chosen in the pop-up; the button it stands in for stays hidden.
    EXPECT_FALSE(panel->compareButton()->isVisible());
    HUDPopUpButton* compare = panel->comparePopUp();
    ASSERT_TRUE(compare->isVisible());
    const QRect compareOnScreen(compare->mapToGlobal(QPoint(0, 0)), compare->size());
    EXPECT_TRUE(windowOnScreen.contains(compareOnScreen)) << "Compare is cut off";
    xScreen().save(artefactPath("KeloRemoteStatusTab-preferences-984.png"));

    // Another server chosen in the Compare pop-up: the window widens for the
    // second list as far as the screen allows, and the pop-up and both lists
    // stand inside it.
    HUDPopUpButton* partners = panel->comparePopUp();
    QTest::mouseClick(partners, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return partners->menu() && partners->menu()->isVisible(); }, 3000));
    processUntil([] { return false; }, 600);  // the menu stays open across ticks
    QAction* partner = nullptr;
    for (QAction* item : partners->menu()->actions())
        if (item->text().contains("Kelo Sim 2")) partner = item;
    ASSERT_NE(partner, nullptr);
    QTest::mouseClick(partners->menu(), Qt::LeftButton, {},
                      partners->menu()->actionGeometry(partner).center());
    ASSERT_TRUE(processUntil([&] { return panel->isComparing(); }, 3000));
    runTicks(10);
    const QRect wider(window->mapToGlobal(QPoint(0, 0)), window->size());
    EXPECT_GT(wider.width(), before);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(wider));
    const auto onScreen = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    EXPECT_TRUE(wider.contains(onScreen(panel->comparePopUp()))) << "the Compare pop-up is cut off";
    EXPECT_TRUE(wider.contains(onScreen(panel->scrollView()))) << "the lists run past the window";
    EXPECT_LE(onScreen(panel->rightView()).right(), onScreen(panel->scrollView()->viewport()).right())
        << "the compared list is cut off";
    xScreen().save(artefactPath("KeloRemoteStatusTab-preferences-compare.png"));
}

// Text pixels, greyed ones too, in the top band of `view` on the X screen, where the
// first rows of the list are drawn.
int rowTextPixels(const QImage& screen, QWidget* view) {
    const QRect band(view->mapToGlobal(QPoint(0, 0)), QSize(view->width(), 120));
    int n = 0;
    const QRect r = band.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(screen.pixel(x, y)) > 90) ++n;
    return n;
}

// The Preferences tab lists the chosen server's own preferences: another
// server's replace them (both servers' change counters being alike), and
// with no server chosen the list is empty on screen, not the last server's
// rows greyed under the status.
TEST_F(StatusTabInTheProgram, PreferencesListFollowsTheChosenServer) {
    KeloRemote& remote = program->remote;
    clickServer(remote, "Kelo Sim 1");
    remote.selectTab(KeloMainWindow::kPreferencesTab);
    auto* panel = program->window->findChild<KlRemoteControlPanel*>();
    ASSERT_NE(panel, nullptr);
    KlRemoteControlList* list = panel->list();
    KeloObject* first = link->keloObjectForName("Kelo Sim 1");
    KeloObject* second = link->keloObjectForName("Kelo Sim 2");
    ASSERT_TRUE(processUntil([&] { return first->hasPrefsDict() && second->hasPrefsDict(); }, 20000));
    runTicks(5);
    EXPECT_EQ(list->dictionary(), first->mutablePrefsDict());
    const int shown = rowTextPixels(xScreen(), panel->leftView());
    EXPECT_GT(shown, 50) << "no rows drawn for a chosen server";

    clickServer(remote, "Kelo Sim 2");
    runTicks(5);
    EXPECT_EQ(list->dictionary(), second->mutablePrefsDict());

    remote.selectKeloObject(nullptr, nullptr, 0);
    runTicks(5);
    EXPECT_EQ(list->dictionary(), nullptr);
    EXPECT_TRUE(list->sortedKeys().isEmpty());
    const QImage screen = xScreen();
    screen.save(artefactPath("KeloRemoteStatusTab-preferences-none.png"));
    EXPECT_LT(rowTextPixels(screen, panel->leftView()), shown / 10)
        << "rows left on screen with no server chosen";
}


// The monitor cells' sync part shows what the Content tab knows: the sync
// state of each server of the collection it analyses, and the slow-server
// mark once the operator ticks it in Edit Servers.
TEST_F(StatusTabInTheProgram, MonitorCellsTakeTheContentTabsSyncStateAndTurtle) {
    KeloRemote& remote = program->remote;
    remote.showServerList(true);
    QCheckBox* turtle = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QCheckBox* box : w->findChildren<QCheckBox*>())
            if (box->text() == "Show slow-server mark") turtle = box;
    ASSERT_NE(turtle, nullptr);
    ASSERT_TRUE(processUntil([&] { return turtle->isVisible(); }, 3000));
    EXPECT_FALSE(StatusTabServices::instance()->showTurtle());
    QTest::mouseClick(turtle, Qt::LeftButton, {}, QPoint(8, turtle->height() / 2));
    ASSERT_TRUE(turtle->isChecked());
    EXPECT_TRUE(StatusTabServices::instance()->showTurtle());
    remote.showServerList(false);

    // The Content tab, chosen by a click on its tab, shows collection b
    // with an analysis (of "Kelo Sim 1" alone, until the analyser's own
    // replaces it): each server has a sync state there, and its cell the same.
    TbTabBarControl* bar = program->window->tabBar();
    for (const auto& cell : bar->cells())
        if (cell->title() == "Content")
            QTest::mouseClick(bar, Qt::LeftButton, {}, cell->frame().center().toPoint());
    ContentUI* content = ContentUI::instance();
    clickServer(remote, "Kelo Sim 1");
    ASSERT_TRUE(processUntil([&] { return content->contentCollection(1) != nullptr; }, 5000));
    content->contentCollection(1)->analysis = contentdb::analyse("Kelo Sim 1", 1, {}, {});
    for (const char* name : {"Kelo Sim 1", "Kelo Sim 2"}) {
        const KeloObject* kelo = link->keloObjectForName(name);
        // The cells are made again whenever the server list changes.
        auto shown = [&]() -> int {
            for (KeloRemoteCell* c : pane()->cellArray())
                if (auto* cell = dynamic_cast<KeloMonitorCell*>(c); cell && c->keloObject() == kelo)
                    return cell->syncState();
            return -1;
        };
        int known = 0;
        EXPECT_TRUE(processUntil(
            [&] {
                known = content->syncStateForKelo(kelo);
                return known != 0 && shown() == known;
            },
            5000))
            << name << ": the content tab knows " << known << ", the cell shows " << shown();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
