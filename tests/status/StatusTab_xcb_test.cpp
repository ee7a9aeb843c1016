// The Status tab against three simulated servers over loopback, through the
// real server link, in a window on the X display. Runs only inside a
// loopback-only network namespace (the test suite's).

#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/BreakoutColumns.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloRemoteOwner.h"
#include "status/KeloServerListPanel.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/ServersUIColumns.h"
#include "status/StatusTabBaseView.h"
#include "status/statusContainer.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "hud/views/DTableView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QTimer>
#include <QMimeData>
#include <QDrag>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <memory>

namespace {

KELO_TEMP_DEFAULTS();

// The application controller as the Status tab sees it: records what it is told.
class RecordingOwner : public KeloRemoteOwner {
public:
    // Keeps the last call and counts them all, so a test can tell a repeated selection from one
    // that never reached the owner.
    void selectKeloObject(KeloObject* kelo, KeloRemoteCell* cell, int part) override {
        selected = kelo;
        selectedCell = cell;
        selectedPart = part;
        ++selections;
    }
    QString nameOfSelectedKeloInMainWindow() override {
        return selected ? selected->name() : QString();
    }
    QWidget* mainWindow() override { return window; }
    QVariantMap layoutDict() override { return layoutDictionary; }
    // What the tab writes back lands here, and layoutDict() hands it out again. The drop test
    // reads it to see that a change was saved.
    void setLayoutDict(const QVariantMap& layout) override { layoutDictionary = layout; }
    // This is the owner's own copy of the settings. A test that changes the layout has to update
    // this copy as well as call updateMonitorSettings().
    CurrentLayoutSettings loadLayoutSettings() override { return layout; }

    KeloObject* selected = nullptr;
    KeloRemoteCell* selectedCell = nullptr;
    int selectedPart = -1;
    int selections = 0;
    QWidget* window = nullptr;
    QVariantMap layoutDictionary;
    CurrentLayoutSettings layout;
};

// Joins the real link to three simulated servers and puts the tab into a real window. Nothing
// refreshes the tab by itself here: tests call tick() or tickUntil(), which stand for the
// application's timer.
class StatusTab : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        // Each test runs in its own process beside the others: addresses and
        // ports of its own, from its line number.
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        const uint32_t first = 0x7F020001 + (uint32_t(line) << 8);  // 127.2.x.1
        const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(40000 + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        // The simulator's network is derived from the link's options, so both sides agree on the
        // ports.
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        for (int i = 0; i < 3; ++i) {
            KeloServerSim::Config config;
            config.name = "Kelo Sim " + QByteArray::number(i + 1);
            config.address = first + uint32_t(i);
            // The servers get 4, 6 and 8 layers, which lets a test recognise the third by its
            // layer count.
            config.layerCount = 4 + 2 * i;
            sim->addServer(config);
        }
        // A failure here leaves SetUp early and the test body does not run. TearDown still does,
        // and resetting pointers that were never filled is harmless.
        ASSERT_TRUE(sim->start());

        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        owner.window = window.get();
        // The window owns this view as its child, so the fixture keeps a plain pointer that dies
        // with the window.
        tabView = new TbTabView(window.get());
        statusItem = std::make_shared<TbTabViewItem>(1, "Status");
        contentItem = std::make_shared<TbTabViewItem>(2, "Content");
        pixelMapItem = std::make_shared<TbTabViewItem>(3, "Pixel Map");
        tabView->addTabViewItem(statusItem);
        tabView->addTabViewItem(contentItem);
        tabView->addTabViewItem(pixelMapItem);
        contentItem->setView(new QWidget);
        pixelMapItem->setView(new QWidget);

        ui = std::make_unique<ServersUI>(nullptr, link.get());
        ui->setOwner(&owner);
        ui->awakeFromNib();
        ui->getBaseView()->setParent(window.get());
        ui->getBaseView()->setGeometry(4, 4, 330, 560);
        tabView->setGeometry(340, 4, 550, 560);
        ui->setStatusTab(statusItem);
        // Selecting a tab from here on reports to the controller. The tab view holds a plain
        // pointer to it.
        tabView->setDelegate(ui.get());

        layout.thumbHeight = 60;
        layout.breakoutHeight = 90;
        layout.aspect = 16.0f / 9.0f;
        owner.layout = layout;
        for (int i = 0; i < 3; ++i)
            servers.append({{"name", QString::fromUtf8(sim->config(i).name)}});
        // The controller keeps using this list through its address, so tests change the list and
        // let the next reloadData() pick it up.
        ui->reloadMonitorPanes(&servers, layout);
        ui->columns()->reloadBreakouts({});
        window->show();
        waitForExposure(*window);
    }

    // The controller goes first, because it was given plain pointers to the link and the owner and
    // its views sit inside the window. The link goes last, after the simulator that talks to it.
    void TearDown() override {
        ui.reset();
        window.reset();
        sim.reset();
        link.reset();
    }

    // What the application's 0.2 s tick does for the Status tab.
    void tick() {
        for (const QVariantMap& s : servers) {
            const QString name = s.value("name").toString();
            // Names the link does not hold are passed over, so a tick does not itself create a
            // server that was never heard.
            if (link->keloObjectForName(name)) link->addKeloForName(name);
        }
        // The cells are brought in line with the list before they are updated, and the link's
        // changes are cleared last, once the tab has had its chance to read them.
        ui->reloadData(false);
        ui->performUpdate();
        link->sendChangeNotificationsAndClear();
    }

    // Ticks first and then asks, so the condition sees fresh cells. The time limit is looked at
    // between rounds, so a call may run over by about one round.
    bool tickUntil(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            tick();
            if (done()) return true;
            // The condition never holds, so this spends the full 50 ms handling events. Without it
            // no datagram, timer or paint event would be served between ticks.
            processUntil([] { return false; }, 50);
        }
        return false;
    }

    KeloStatusView* pane() const { return ui->monitorViews().at(0)->statusView; }
    // Null when the cell is of another kind. The two helpers below take that as "not yet", while
    // tests that use the result directly wait for the cells first.
    KeloMonitorCell* monitor(int i) const {
        return dynamic_cast<KeloMonitorCell*>(pane()->cellAtIndex(i));
    }
    KeloStatusView* column() const { return ui->columns()->breakoutColumns().at(0)->statusView; }
    // Demands all three cells, so it stays false once a test has taken a server off the list.
    bool allOnline() const {
        for (int i = 0; i < 3; ++i)
            if (!monitor(i) || monitor(i)->lamp().word != "Online") return false;
        return true;
    }
    bool thumbnailsShown() const {
        for (int i = 0; i < 3; ++i)
            if (!monitor(i) || monitor(i)->getThumbNail()->image.isNull()) return false;
        return true;
    }
    QImage screenshot(const QString& name) {
        // Pending layout and paint work is finished first, so the picture shows the state the test
        // has just reached.
        QApplication::processEvents();
        const QImage image = window->grab().toImage();
        EXPECT_TRUE(image.save(artefactPath(name)));
        return image;
    }
    // Where a cell sits in the window.
    QRect inWindow(KeloStatusView* view, const KeloRemoteCell* cell) const {
        // Cell frames are fractional and relative to the view. They are widened to whole pixels
        // and then moved into window coordinates, to match the screenshot.
        const QRect f = cell->frame().toAlignedRect();
        return QRect(view->mapTo(window.get(), f.topLeft()), f.size());
    }

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<QWidget> window;
    RecordingOwner owner;
    TbTabView* tabView = nullptr;
    std::shared_ptr<TbTabViewItem> statusItem, contentItem, pixelMapItem;
    std::unique_ptr<ServersUI> ui;
    CurrentLayoutSettings layout;
    QList<QVariantMap> servers;
};

TEST_F(StatusTab, ACellPerServerWithNameLampAndThumbnail) {
    ASSERT_EQ(pane()->cellArray().size(), 3u);
    ASSERT_TRUE(tickUntil([&] { return allOnline() && thumbnailsShown(); }, 5000));
    const QImage image = screenshot("status-tab-three-servers.png");
    const QRect paneRect(pane()->mapTo(window.get(), QPoint()), pane()->size());
    for (int i = 0; i < 3; ++i) {
        KeloMonitorCell* cell = monitor(i);
        const QString name = QString::fromUtf8(sim->config(i).name);
        ASSERT_TRUE(cell->keloObject());
        EXPECT_EQ(cell->keloObject()->name(), name);
        // The label may drop the front of the name, as the troubleshooting text turns "Kelo on
        // Stage" into "Stage", so any matching end is accepted.
        EXPECT_TRUE(name.endsWith(cell->labelText())) << cell->labelText().toStdString();
        EXPECT_EQ(cell->lamp().imageName, "KLR_Status Green");
        EXPECT_NE(cell->tcValue(), -1);
        const QRect where = inWindow(pane(), cell);
        EXPECT_TRUE(paneRect.contains(where.center()));
        // Something was drawn there: the thumbnail is not one flat colour.
        const QColor corner = image.pixelColor(where.topLeft() + QPoint(1, 1));
        // Looks at every third pixel each way and stops at the first that differs from the one
        // just inside the corner.
        bool varied = false;
        for (int y = where.top(); y < where.bottom() && !varied; y += 3)
            for (int x = where.left(); x < where.right() && !varied; x += 3)
                varied = image.pixelColor(x, y) != corner;
        EXPECT_TRUE(varied);
    }
    // The window holds the widest cell and the scroll bar.
    EXPECT_GE(ui->updateServersWidth(), int(monitor(0)->size().width()));
}

// "Edit Servers" with a name longer than its column (as long as a server's
// own name may be, with "&", quotes and letters beyond ASCII): the row
// shows the start of it and an ellipsis, and the pointer resting on it
// shows the whole of it.
TEST_F(StatusTab, EditServersShowsALongNameCutAndWholeInItsTooltip) {
    const QString name = QString::fromUtf8("Bühne \"Süd\" & Rigging – Projektor zwölf, Ersatzgerät");
    // The limit is in bytes: the 52 characters include four umlauts of two bytes each and a dash
    // of three, making 58.
    ASSERT_EQ(name.toUtf8().size(), 58);
    // The alias changes the user-defined name alone. The server is still looked up as "Kelo Sim
    // 1", here and in the panel.
    sim->setAlias(0, name.toUtf8());
    ASSERT_TRUE(tickUntil(
        [&] {
            const KeloObject* kelo = link->keloObjectForName("Kelo Sim 1");
            return kelo && kelo->userDefinedName() == name;
        },
        5000));
    QStringList added;
    KeloServerListPanel panel(link.get(), [&](const QString& n) { added << n; });
    panel.reloadData();
    panel.showServerList(true);
    waitForExposure(*panel.panel());
    DTableView* table = panel.table();
    // The row is searched for because the panel's order is not assumed. indexOf() gives -1 for a
    // missing name, which the next check catches.
    const int row = int(panel.model()->names().indexOf("Kelo Sim 1"));
    ASSERT_GE(row, 0);
    const QModelIndex cell = panel.model()->index(row, 1);
    const QString shown = cell.data().toString();
    ASSERT_TRUE(shown.startsWith(name)) << shown.toStdString();
    const QRect place = table->visualRect(cell);
    // Guards the point of the test: if the text fitted its column, the tooltip would prove nothing
    // about cut names.
    ASSERT_LT(place.width(), QFontMetrics(table->font()).horizontalAdvance(shown)) << "the name is cut";
    const QImage image = screenImage(*table->viewport());
    ASSERT_TRUE(image.save(artefactPath("edit-servers-long-name.png")));
    // The event goes to the viewport, since visualRect() is in viewport coordinates and an item
    // view takes its mouse events there.
    pointTo(table->viewport(), place.center());
    ASSERT_TRUE(processUntil([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), shown);
    // A short text reads whole in its tooltip too.
    const QModelIndex address = panel.model()->index(row, 0);
    pointTo(table->viewport(), table->visualRect(address).center());
    // Waits for the text and not for visibility, as the tooltip of the name may still be showing.
    ASSERT_TRUE(processUntil([&] { return QToolTip::text() == address.data().toString(); }, 5000));
}

TEST_F(StatusTab, SilentServerTurnsOfflineAndComesBack) {
    // Shortens the silence the link tolerates, so that the change to Offline fits inside the
    // four-second wait below.
    link->setPlocTimeout(1.0);
    ASSERT_TRUE(tickUntil([&] { return allOnline(); }, 5000));
    // Both must stop. A server that still announced itself or still answered would go on being
    // heard.
    sim->setAnnouncing(1, false);
    sim->setAnswering(1, false);
    ASSERT_TRUE(tickUntil([&] { return monitor(1)->lamp().word == "Offline"; }, 4000));
    EXPECT_EQ(monitor(1)->lamp().imageName, "KLR_Status Red");
    EXPECT_EQ(monitor(0)->lamp().word, "Online");
    EXPECT_EQ(monitor(2)->lamp().word, "Online");
    screenshot("status-tab-server-offline.png");

    sim->setAnnouncing(1, true);
    sim->setAnswering(1, true);
    EXPECT_TRUE(tickUntil([&] { return allOnline(); }, 4000));
}

TEST_F(StatusTab, SelectionReachesTheOwnerAndTheBreakoutShowsItsLayers) {
    ASSERT_TRUE(tickUntil([&] { return allOnline(); }, 5000));
    auto* help = qobject_cast<BreakoutScrollView*>(
        ui->columns()->breakoutColumns().at(0)->enclosingView.data());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->helpText(), "select a server");

    // The frame is already in the pane's coordinates, so its centre can be clicked without
    // mapping.
    const QPoint at = monitor(2)->frame().center().toPoint();
    sendMouse(pane(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(pane(), QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    // Press and release together must count as one selection, not two.
    ASSERT_EQ(owner.selections, 1);
    EXPECT_EQ(owner.selected, link->keloObjectForName("Kelo Sim 3"));
    EXPECT_EQ(owner.selectedCell, monitor(2));
    EXPECT_EQ(pane()->selectedItem(), 2);

    // The breakout follows on a later tick, since the column is refreshed by the update and not by
    // the click. Eight layers mark the third server: 4 + 2 * 2.
    ASSERT_TRUE(tickUntil(
        [&] {
            auto* cell = dynamic_cast<KeloBreakoutCell*>(column()->cellAtIndex(0));
            return cell && cell->numLayers() == 8 && column()->isVisible();
        },
        3000));
    auto* breakout = dynamic_cast<KeloBreakoutCell*>(column()->cellAtIndex(0));
    EXPECT_EQ(breakout->keloObject(), owner.selected);
    EXPECT_EQ(breakout->layerRowCount(), 2);
    EXPECT_TRUE(help->helpText().isEmpty());
    EXPECT_TRUE(tickUntil([&] { return thumbnailsShown(); }, 3000));
    screenshot("status-tab-selected-breakout.png");
    // The tab's own controls stand inside its view, clear of the column.
    const QRect columnFrame = ui->columns()->breakoutColumns().at(0)->enclosingView->geometry();
    for (QWidget* control : {static_cast<QWidget*>(ui->statusTabImageHeightControl()),
                             static_cast<QWidget*>(ui->viewButton())}) {
        EXPECT_TRUE(ui->statusTabBaseView()->rect().contains(control->geometry()));
        // Both rectangles are compared as they stand, which requires the controls and the column
        // to share the tab's base view as parent.
        EXPECT_FALSE(control->geometry().intersects(columnFrame));
    }

    // A click in the breakout column selects nothing and tells nobody.
    const QPoint inColumn = breakout->frame().center().toPoint();
    sendMouse(column(), QEvent::MouseButtonPress, inColumn, Qt::LeftButton, Qt::LeftButton);
    sendMouse(column(), QEvent::MouseButtonRelease, inColumn, Qt::LeftButton, {});
    // The count is still the one from the click in the list, so the owner heard nothing of the
    // click in the column.
    EXPECT_EQ(owner.selections, 1);
    EXPECT_EQ(column()->selectedItem(), -1);

    // The selection from elsewhere shows in the list.
    ui->selectKeloObject(link->keloObjectForName("Kelo Sim 1"));
    EXPECT_EQ(pane()->selectedItem(), 0);
    // A selection made in code also passes through the owner, which held "Kelo Sim 3" until now.
    EXPECT_EQ(owner.selected, link->keloObjectForName("Kelo Sim 1"));
}

TEST_F(StatusTab, ServerListChangesRebuildOnlyWhenTheSetChanges) {
    ASSERT_TRUE(tickUntil([&] { return allOnline(); }, 5000));
    const KeloRemoteCell* first = monitor(0);
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(monitor(0), first);  // live status alone keeps the cells

    // A server leaves the list between two ticks, another vanishes from the
    // network in the middle of one: the grid follows, nothing dangles.
    servers.removeAt(1);
    // The two halves of a tick are called by hand, so a server can fall silent between the reload
    // and the update.
    ui->reloadData(false);
    sim->setAnnouncing(2, false);
    sim->setAnswering(2, false);
    ui->performUpdate();
    ASSERT_EQ(pane()->cellArray().size(), 2u);
    // Removing the middle entry moves the third server up to index 1. Silence alone does not take
    // it off the list.
    EXPECT_EQ(monitor(1)->keloObject()->name(), "Kelo Sim 3");
    EXPECT_EQ(ui->serversCount(), 2);

    servers.clear();
    ui->reloadData(false);
    ui->performUpdate();
    EXPECT_TRUE(pane()->cellArray().empty());
    auto* enclosing = ui->monitorViews().at(0)->enclosingView.data();
    EXPECT_EQ(enclosing->helpText(), "click Edit Servers\nto begin");
    screenshot("status-tab-empty.png");
}

TEST_F(StatusTab, HostileDatagramsLeaveTheCellsStanding) {
    ASSERT_TRUE(tickUntil([&] { return allOnline() && thumbnailsShown(); }, 5000));
    // Each count must be above zero, or the rest of the test would pass without having sent
    // anything.
    for (int i = 0; i < 3; ++i) EXPECT_GT(sim->sendHostile(i), 0);
    // Ten rounds with 30 ms of event handling give the link time to take in the datagrams before
    // the cells are looked at.
    for (int i = 0; i < 10; ++i) {
        tick();
        processUntil([] { return false; }, 30);
    }
    ASSERT_EQ(pane()->cellArray().size(), 3u);
    EXPECT_TRUE(tickUntil([&] { return allOnline() && thumbnailsShown(); }, 3000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(monitor(i)->keloObject()->name(), QString::fromUtf8(sim->config(i).name));
}

// A server dropped anywhere in an empty custom column lands there, and the
// layout keeps it when the columns are rebuilt from it.
TEST_F(StatusTab, ServerDroppedIntoAnEmptyCustomColumnStays) {
    ui->setColumns(BreakoutColumns::forStatusTab(*ui));
    ASSERT_TRUE(tickUntil([&] { return allOnline(); }, 5000));
    QVariantList listed;
    for (const QVariantMap& s : servers) listed << s;
    // Two empty custom columns, with the column count written as text. The outer list needs one
    // entry per column, as the drop is later looked up at index 1.
    owner.layoutDictionary = {{"monitor", listed},
                              {"breakouts", QVariantList{QVariantList{}, QVariantList{}}},
                              {"layout_settings", QVariantMap{{"breakout_cols", "2"}}}};
    ui->columns()->reloadBreakouts(owner.layoutDictionary);
    ui->columns()->showBreakouts(true, 0.0);
    statusContainer* target = ui->columns()->breakoutColumns().at(1);
    ASSERT_TRUE(tickUntil([&] { return target->enclosingView->isVisible(); }, 2000));
    QWidget* viewport = target->enclosingView->viewport();
    // Twenty pixels above the viewport's bottom edge, so the drop lands on the scroll view and not
    // on the view that holds the cells.
    const QPoint below(viewport->width() / 2, viewport->height() - 20);
    ASSERT_FALSE(target->statusView->geometry().contains(below)) << "below the column's cells";

    // The drop comes while the pane's drag runs, as the pointer brings it.
    bool entered = false, dropped = false;
    // QDrag::exec() runs its own event loop and does not return until the drag ends, so the events
    // are queued beforehand to arrive from within it. The captured locals stay alive because
    // exec() blocks in this scope.
    QTimer::singleShot(100, [&] {
        QMimeData data;
        // Carries the cell at index 1, "Kelo Sim 2". The running drag has empty data of its own,
        // and the events sent here bring this data instead.
        data.setData("KeloObjectName", KeloStatusView::dragData(1, pane()->cellAtIndex(1), 0));
        QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        entered = enter.isAccepted();
        QDropEvent drop(QPointF(below), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        dropped = drop.isAccepted();
        // Escape cancels the running drag. Without it exec() would not return and the test would
        // hang.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(pane(), &escape);
    });
    auto* drag = new QDrag(pane());
    drag->setMimeData(new QMimeData);
    drag->exec(Qt::CopyAction);
    EXPECT_TRUE(entered);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(target->serverList->size(), 1);
    EXPECT_EQ(target->serverList->at(0), (QVariantMap{{"name", "Kelo Sim 2"}}));
    // value(1) gives an empty list when the second column is absent, so a layout that was not
    // saved fails the comparison instead of stopping the program.
    EXPECT_EQ(owner.layoutDictionary.value("breakouts").toList().value(1).toList(),
              (QVariantList{QVariantMap{{"name", "Kelo Sim 2"}}}));

    // Rebuilds the columns from what the owner was given to save, which proves that the drop is in
    // the layout and not just on the screen.
    ui->columns()->reloadBreakouts(owner.layoutDictionary);
    ui->columns()->showBreakouts(true, 0.0);
    ASSERT_TRUE(tickUntil([&] { return target->enclosingView->isVisible(); }, 2000));
    auto* landed = dynamic_cast<KeloBreakoutCell*>(target->statusView->cellAtIndex(0));
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(landed->keloObject(), link->keloObjectForName("Kelo Sim 2"));
    screenshot("status-tab-dropped-into-custom-column.png");
}

TEST_F(StatusTab, WindowLimitsFollowTheTab) {
    const int base = ui->updateServersWidth() + 12;
    // Smaller than either tab allows, so both sets of limits have to act: heights of at least 260
    // for Content and 200 for Status.
    window->resize(400, 150);
    tabView->selectTabViewItem(contentItem);
    ui->setWindowLimits(contentItem);
    EXPECT_EQ(window->minimumWidth(), base + 705);
    EXPECT_EQ(window->minimumHeight(), 260);
    EXPECT_GE(window->width(), base + 705);
    ui->setWindowLimits(statusItem);
    const int thumb = KeloRemoteCell::widthForThumbHeight(90, 16.0f / 9.0f);
    // Room for the server list, one thumbnail at the breakout height, the scroll bar and fixed
    // margins.
    const int statusMinimum = base + 25 + thumb + ServersUI::scrollerWidth();
    EXPECT_EQ(window->minimumWidth(), statusMinimum);
    EXPECT_EQ(window->minimumHeight(), 200);
    EXPECT_EQ(ui->tabInView(), 1);
    // Grown for the Content tab, the window comes back to the operator's
    // size, as far as the Status tab allows.
    EXPECT_EQ(window->size(), QSize(std::max(400, statusMinimum), 200));

    // The Pixel Map tab widens a 900-wide window to room for its map and its
    // whole editing pane, whatever the page itself would settle for; the
    // window stays on the screen.
    window->resize(900, 700);
    window->move(300, 100);
    tabView->selectTabViewItem(pixelMapItem);
    ui->setWindowLimits(pixelMapItem);
    const QRect room = window->screen()->availableGeometry();
    // The page is an empty widget with no size demands, so the minimum comes from the controller.
    // It is capped at the screen's usable width, since a larger minimum would push the window past
    // the edge.
    EXPECT_EQ(window->minimumWidth(), std::min(base + 970, room.width()));
    EXPECT_EQ(window->minimumHeight(), std::min(714, room.height()));
    EXPECT_EQ(window->width(), std::min(base + 970, room.width()));
    EXPECT_TRUE(room.contains(window->geometry())) << window->geometry().x() << "," << window->geometry().width();
    tabView->selectTabViewItem(statusItem);
    ui->setWindowLimits(statusItem);

    // A size the operator chose stays through the tabs.
    window->resize(1100, 700);
    // 1100 survives the Content tab while base + 705 does not exceed it, that is while base is at
    // most 395. A wider server list would make the window grow here.
    ui->setWindowLimits(contentItem);
    ui->setWindowLimits(statusItem);
    EXPECT_EQ(window->size(), QSize(1100, 700));

    // Five columns of tall thumbnails would need more than the screen: the
    // window stops at the screen's edge, and shrinks again with one column.
    const QSize screen = window->screen()->availableGeometry().size();
    ui->setColumns(BreakoutColumns::forStatusTab(*ui));
    // At 16:9 a picture 480 high is about 853 wide, so five columns need more than 4200 pixels
    // before the list is added.
    layout.breakoutHeight = 480;
    owner.layout = layout;
    ui->updateMonitorSettings(layout);
    ui->columns()->reloadBreakouts(
        QVariantMap{{"layout_settings", QVariantMap{{"breakout_cols", "5"}}}});
    // The limits are worked out when this is called, so it has to follow the new settings and the
    // rebuilt columns.
    ui->setWindowLimits(statusItem);
    ASSERT_EQ(ui->columns()->breakoutColumns().size(), 5u);
    EXPECT_EQ(window->minimumWidth(), screen.width());
    EXPECT_EQ(window->width(), screen.width());
    screenshot("status-tab-five-columns.png");
    layout.breakoutHeight = 90;
    owner.layout = layout;
    ui->updateMonitorSettings(layout);
    ui->columns()->reloadBreakouts(
        QVariantMap{{"layout_settings", QVariantMap{{"breakout_cols", "1"}}}});
    ui->setWindowLimits(statusItem);
    EXPECT_LT(window->minimumWidth(), screen.width());
    // The forced growth did not replace the operator's size: with one column of 90-high pictures,
    // the window returns to 1100 by 700.
    EXPECT_EQ(window->size(), QSize(1100, 700));
}

}  // namespace

KELO_TEST_MAIN_GUI()
