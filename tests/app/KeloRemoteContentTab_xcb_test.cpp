// The program's Content tab in its main window against simulated servers on
// loopback, wired as the program wires it: the scan button beside the status
// line shows only while the monitor list has servers; the tab's log lines
// reach the status line, the log panel and the history of every collection
// met, collections met later included; the history opens with the log button
// or a warning, closes with it, and keeps its height. Screenshots are kept.

#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloStatusLine.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/statusContainer.h"
#include "support/LogCapture.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProgramWindow.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAbstractButton>
#include <QSplitter>
#include <QTemporaryDir>

#include <thread>

namespace {

const char kConnectionDown[] = "Connection down.  State of transfer unknown.";

// The transfer agent's forced stop, posted from a thread of its own as the
// agent posts it.
void postForcedStop() {
    std::thread([] {
        NotificationCenter::defaultCenter().post(kKeloContentTransferAgentNotification, nullptr,
                                                 {{"forceStop", "1"}});
    }).join();
}

int linesIn(const QVariantList& history, const QString& text) {
    int count = 0;
    for (const QVariant& entry : history) count += entry.toMap().value("log").toString() == text;
    return count;
}

// Where a widget shows in the window's picture.
QRect shownIn(const QWidget& widget, const QWidget& window) {
    return QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size());
}

TEST(ContentTabInTheProgram, ScanButtonFollowsTheMonitorListAndLogLinesReachEveryHistory) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program's own link, on ports of this test's.
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSim sim(simNetworkFor(options));
    for (int i = 0; i < 2; ++i) {
        KeloServerSim::Config config;
        config.name = "Kelo Sim " + QByteArray::number(i + 1);
        config.address = 0x7F0B0002 + uint32_t(i);
        config.collectionID = uint8_t(i + 1);
        sim.addServer(config);
    }
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1200, 800)));
    KeloRemote& remote = program.remote;
    KeloMainWindow* window = program.window;
    KeloRemoteTick& tick = *program.tick;
    HUDButton* scan = window->scanAllServersButton();
    EXPECT_FALSE(scan->isVisible()) << "no server in the monitor list";
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* a = link->keloObjectForName("Kelo Sim 1");
            const KeloObject* b = link->keloObjectForName("Kelo Sim 2");
            return a && b && a->address() != 0 && b->address() != 0;
        },
        10000));

    remote.addServer("Kelo Sim 1");
    EXPECT_TRUE(scan->isVisible());
    EXPECT_EQ(scan->title(), "Scan All Servers");
    remote.addServer("Kelo Sim 2");
    remote.selectTab(KeloMainWindow::kContentTab);
    ASSERT_TRUE(processUntil(
        [&] { return link->keloObjectForName("Kelo Sim 1")->collectionID() == 1; }, 10000));
    ContentUI* ui = ContentUI::instance();
    {
        // The first collection shown is not a switch from an unnamed one.
        LogCapture log;
        clickServer(remote, "Kelo Sim 1");
        ASSERT_TRUE(processUntil([&] { return ui->contentCollection(1) != nullptr; }, 5000));
        processUntil([] { return false; }, 1500);  // the tick flushes the log
        const QByteArray said = log.text();
        EXPECT_TRUE(said.contains("Showing collection 'b'")) << said.toStdString();
        EXPECT_FALSE(said.contains("Switching from collection ''"));
    }
    // The tab's page is the panel's; its scan button is the window's.
    const QWidget* page = window->tabItem(KeloMainWindow::kContentTab)->view();
    ASSERT_NE(page, nullptr);
    ContentTableView* history = nullptr;
    for (ContentTableView* table : page->findChildren<ContentTableView*>())
        if (table->table() == ContentTableView::kHistoryTable) history = table;
    ASSERT_NE(history, nullptr);

    // The history starts closed; the agent's forced stop is a warning that
    // reaches the status line, opens the history and lands in collection 1.
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.object("ShowHistory").isValid());
    postForcedStop();
    ASSERT_TRUE(processUntil(
        [&] { return linesIn(ui->contentCollection(1)->fileTransferList, kConnectionDown) == 1; },
        3000));
    EXPECT_EQ(window->statusLine()->text(), kConnectionDown);
    EXPECT_EQ(window->statusLine()->textColour(), QColor(Qt::yellow));
    EXPECT_EQ(defaults.string("ShowHistory"), "YES");
    ASSERT_TRUE(processUntil([&] { return history->isVisible(); }, 2000));
    EXPECT_EQ(history->model()->rowCount(), 1);
    QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(artefactPath("KeloVerozoContentLog.png")));
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(shownIn(*history, *window)));
    EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(shownIn(*scan, *window)));

    // A collection met later starts with the log's lines, and takes the next.
    clickServer(remote, "Kelo Sim 2");
    ASSERT_TRUE(processUntil([&] { return ui->contentCollection(2) != nullptr; }, 5000));
    EXPECT_EQ(linesIn(ui->contentCollection(2)->fileTransferList, kConnectionDown), 1);
    postForcedStop();
    ASSERT_TRUE(processUntil(
        [&] { return linesIn(ui->contentCollection(2)->fileTransferList, kConnectionDown) == 2; },
        3000));
    EXPECT_EQ(linesIn(ui->contentCollection(1)->fileTransferList, kConnectionDown), 2);

    // The Status tab's monitor/manage switch: each simulated server holds a
    // loopback address of its own, which counts as a networked Kelo, so the
    // collection is managed on the loopback interface; the switch stays on
    // manage until the operator goes back to monitor.
    HUDSegmentedControl* manage = remote.serversUI()->getMonitorOrManageControl();
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(manage->selectedSegment(), 0);
    remote.selectTab(KeloMainWindow::kStatusTab);
    ASSERT_TRUE(processUntil([&] { return manage->isVisible(); }, 2000));
    EXPECT_TRUE(window->grab().toImage().save(artefactPath("KeloVerozoManageSwitch.png")));
    auto clickSegment = [&](int segment) {
        const QPoint at =
            manage->cell()->rectForSegment(segment, QRectF(manage->rect())).center().toPoint();
        sendMouse(manage, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(manage, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    };
    clickSegment(1);
    EXPECT_TRUE(window->statusLine()->text().startsWith("Manage collection '"))
        << window->statusLine()->text().toStdString();
    EXPECT_NE(window->statusLine()->textColour(), QColor(Qt::red));
    EXPECT_TRUE(processUntil([&] { return ui->contentCollection(2)->isManaged; }, 2000));
    EXPECT_EQ(manage->selectedSegment(), 1);
    clickSegment(0);
    EXPECT_TRUE(processUntil([&] { return !ui->contentCollection(2)->isManaged; }, 2000));
    EXPECT_EQ(manage->selectedSegment(), 0);
    remote.selectTab(KeloMainWindow::kContentTab);
    ASSERT_TRUE(processUntil([&] { return history->isVisible(); }, 2000));

    // The operator drags the history higher; the log button closes it and
    // the height is kept for the next opening.
    auto* split = qobject_cast<QSplitter*>(history->parentWidget());
    ASSERT_NE(split, nullptr);
    const int total = split->sizes().value(0) + split->sizes().value(1);
    split->setSizes({total - 160, 160});
    emit split->splitterMoved(total - 160, 1);
    EXPECT_EQ(defaults.integer("HistoryTableHeight"), 160);
    HUDButton* logButton = nullptr;
    for (HUDButton* b : page->findChildren<HUDButton*>())
        if (b->title() == "Log") logButton = b;
    ASSERT_NE(logButton, nullptr);
    EXPECT_TRUE(logButton->isChecked());
    logButton->click();
    EXPECT_FALSE(history->isVisible());
    EXPECT_FALSE(defaults.object("ShowHistory").isValid());
    logButton->click();
    EXPECT_TRUE(history->isVisible());
    EXPECT_EQ(split->sizes().value(1), 160);

    // The history's Clear button empties it, and the transfer history of
    // every collection with it.
    ASSERT_GT(history->model()->rowCount(), 0);
    auto* clear = page->findChild<QAbstractButton*>("clearLogButton");
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisible());
    EXPECT_TRUE(history->rect().contains(clear->geometry())) << "inside the pane";
    const QPoint clearAt = clear->rect().center();
    sendMouse(clear, QEvent::MouseButtonPress, clearAt, Qt::LeftButton, Qt::LeftButton);
    sendMouse(clear, QEvent::MouseButtonRelease, clearAt, Qt::LeftButton, {});
    EXPECT_EQ(history->model()->rowCount(), 0);
    EXPECT_TRUE(ui->contentCollection(1)->fileTransferList.isEmpty());
    EXPECT_TRUE(ui->contentCollection(2)->fileTransferList.isEmpty());
    EXPECT_TRUE(history->isVisible());

    // A click on the scan button: the servers are asked to rescan, and the
    // status line says so once the progress text has gone.
    sim.takeReceived(0);
    sim.takeReceived(1);
    const QPoint middle = scan->rect().center();
    sendMouse(scan, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    sendMouse(scan, QEvent::MouseButtonRelease, middle, Qt::LeftButton, {});
    EXPECT_TRUE(processUntil(
        [&] { return window->statusLine()->text() == "Scan All Servers: rescan sent to 2 servers"; },
        60000))
        << window->statusLine()->text().toStdString();
    for (int server : {0, 1}) {
        bool rescan = false;
        for (const auto& r : sim.takeReceived(server))
            if (r.bytes.endsWith(QByteArray::fromHex("00f20000"))) rescan = true;
        EXPECT_TRUE(rescan) << server;
    }

    // Without servers in the monitor list the scan button goes.
    remote.removeKeloWithName("Kelo Sim 1");
    EXPECT_TRUE(scan->isVisible());
    remote.removeKeloWithName("Kelo Sim 2");
    EXPECT_FALSE(scan->isVisible());
    shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(artefactPath("KeloVerozoContentNoServers.png")));

    tick.stop();
    link->stopTimerAndCloseSockets();
}

}  // namespace

KELO_TEST_MAIN_GUI()
