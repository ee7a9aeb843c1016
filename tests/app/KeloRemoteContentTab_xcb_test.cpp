// The program's Content tab in its main window against simulated servers on
// loopback, wired as the program wires it: the scan button beside the status
// line shows only while the monitor list has servers; the tab's log lines
// reach the status line, the log panel and the history of every collection
// met, collections met later included; the history opens with the log button
// or a warning, closes with it, and keeps its height. The manage switch
// follows the collection of the server picked; the newer-file question shows
// the file as the member has it; the header's note on missing servers is red;
// the companion program's download address is a link. Screenshots are kept.

#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "app/KeloStatusLine.h"
#include "content/ContentTableView.h"
#include "content/ContentFileDetail.h"
#include "content/ContentNewerFileDialog.h"
#include "content/ContentCollectionCell.h"
#include "content/ContentUI.h"
#include "content/ContentUIPanel.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/FPColorPalette.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/statusContainer.h"
#include "support/CompanionProgramLock.h"
#include "support/KeloServerSimHost.h"
#include "support/LogCapture.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/ProgramWindow.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>

#include <map>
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

// The operator's click on a segment of the monitor/manage switch.
void clickSegment(HUDSegmentedControl* control, int segment) {
    const QPoint at =
        control->cell()->rectForSegment(segment, QRectF(control->rect())).center().toPoint();
    sendMouse(control, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(control, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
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
    clickSegment(manage, 1);
    EXPECT_TRUE(window->statusLine()->text().startsWith("Manage collection '"))
        << window->statusLine()->text().toStdString();
    EXPECT_NE(window->statusLine()->textColour(), QColor(Qt::red));
    EXPECT_TRUE(processUntil([&] { return ui->contentCollection(2)->isManaged; }, 2000));
    EXPECT_EQ(manage->selectedSegment(), 1);
    clickSegment(manage, 0);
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

// The switch reads Manage only for the collection of the server picked, when
// this controller manages that one: picked in the Status tab, or beside the
// Content tab, which then shows that collection. Managing goes on meanwhile.
TEST(ContentTabInTheProgram, ManageSwitchFollowsThePickedServersCollection) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSim sim(simNetworkFor(options));
    const QString names[] = {"Kelo Sim B", "Kelo Sim C"};
    for (int i = 0; i < 2; ++i) {
        KeloServerSim::Config config;
        config.name = names[i].toLatin1();
        config.address = loopbackAddressForTest(0x7F0B0002) + uint32_t(i);
        config.collectionID = uint8_t(i + 1);
        sim.addServer(config);
    }
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1200, 800)));
    for (const QString& name : names) {
        addSeenServer(program, *link, name, 10000,
                      [](const KeloObject& k) { return k.address() != 0 && k.collectionID() > 0; });
        if (HasFatalFailure()) return;
    }
    KeloRemote& remote = program.remote;
    HUDSegmentedControl* manage = remote.serversUI()->getMonitorOrManageControl();
    ContentUI* ui = ContentUI::instance();
    ASSERT_TRUE(manage->isVisible());

    pressServerCell(remote, "Kelo Sim B");
    clickSegment(manage, 1);
    ASSERT_TRUE(processUntil(
        [&] { return ui->contentCollection(1) && ui->contentCollection(1)->isManaged; }, 3000))
        << program.window->statusLine()->text().toStdString();
    EXPECT_EQ(manage->selectedSegment(), 1);

    struct Step {
        const char* server;
        int collection;
        bool throughContentTab;
        int segment;
    };
    for (const Step& step : {Step{"Kelo Sim C", 2, false, 0}, Step{"Kelo Sim B", 1, false, 1},
                             Step{"Kelo Sim C", 2, true, 0}, Step{"Kelo Sim B", 1, true, 1}}) {
        SCOPED_TRACE(std::string(step.server) + (step.throughContentTab ? " via Content" : ""));
        if (step.throughContentTab) {
            // Picked in the server list beside the Content tab.
            clickMainTab(*program.window, KeloMainWindow::kContentTab);
            pressServerCell(remote, step.server);
            ASSERT_TRUE(processUntil([&] { return ui->collectionID() == step.collection; }, 5000));
            runFor(1100);
            clickMainTab(*program.window, KeloMainWindow::kStatusTab);
        } else {
            pressServerCell(remote, step.server);
        }
        runFor(1100);
        EXPECT_EQ(manage->selectedSegment(), step.segment);
        EXPECT_TRUE(ui->contentCollection(1)->isManaged) << "the switch only shows it";
        if (step.segment == 0)
            program.window->grab().save(artefactPath("KeloVerozoManageSwitchOtherCollection.png"));
    }
    program.tick->stop();
    link->stopTimerAndCloseSockets();
}

// Three servers of collection b, the first its master, from the simulator's
// media trees; the second holds a newer copy of the master's first clip.
struct ContentCollectionProgram {
    static constexpr char kNewerFile[] = "001.Sunrise.mov";

    void start(uint16_t portBase) {
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptions(portBase);
        link = useProgramLink(dir, options);
        QVariantMap masters;
        for (int i = 1; i <= 3; ++i) {
            QVariantMap entry{{"collectionID", "b"}};
            if (i == 1) entry.insert("isMaster", "1");
            masters.insert(QString("Kelo Sim %1").arg(i), entry);
        }
        UserDefaults::standard().setObject("_masterSlaveDict", masters);
        KeloServerSimHost::Options hostOptions;
        hostOptions.count = 3;
        hostOptions.base = loopbackAddressForTest(0x7F0E0002);
        hostOptions.network = simNetworkFor(options);
        hostOptions.mediaParent = dir.path();
        host = std::make_unique<KeloServerSimHost>(hostOptions);
        QString error;
        ASSERT_TRUE(host->makeMediaTrees(&error)) << error.toStdString();
        ASSERT_TRUE(host->mediaTree(1)->touchFile(1, 1, &error)) << error.toStdString();
        ASSERT_TRUE(host->start(&error)) << error.toStdString();
        // On the monitor list from the start, as the demo has them, so that
        // the master chosen stays.
        QVariantMap active;
        QVariantList monitor;
        for (int i = 1; i <= 3; ++i) {
            const QString name = QString("Kelo Sim %1").arg(i);
            active.insert(name, name);
            monitor << QVariantMap{{"name", name}};
        }
        const QVariantMap settings{
            {"active_keloes", active},
            {"curr_layout", "0"},
            {"layouts", QVariantList{QVariantMap{{"monitor", monitor},
                                                 {"breakouts", QVariantList{QVariantList()}},
                                                 {"layout_settings", QVariantMap()}}}}};
        QFile file(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(settings, PropertyList::Format::Xml));
        file.close();
        program = std::make_unique<ProgramWindow>(file.fileName());
        ASSERT_TRUE(program->open(*link, QSize(1400, 900)));
        ASSERT_TRUE(processUntil(
            [&] {
                for (int i = 1; i <= 3; ++i) {
                    const KeloObject* k = link->keloObjectForName(QString("Kelo Sim %1").arg(i));
                    if (!k || k->address() == 0 || k->collectionID() != 1) return false;
                }
                return true;
            },
            10000));
        pressServerCell(program->remote, "Kelo Sim 1");
        clickMainTab(*program->window, KeloMainWindow::kContentTab);
        panel = program->remote.contentPanel();
        ASSERT_NE(panel, nullptr);
    }

    // The folder table's row of media folder `number`, once the analysis
    // shows it out of step; -1 when it never does. An analysis made before
    // the servers' databases came in is redone with the Refresh button, as
    // the operator does when it flashes.
    int folderRow(const QString& number) {
        int found = -1;
        const auto shown = [&] {
            for (int i = 0; i < panel->numberOfRows(ContentTableView::kFolderTable); ++i) {
                const ContentTableRow* r = panel->contentTableRow(i, true);
                if (r && !r->isSeparatorRow && !r->isMemberOnly &&
                    r->parsedName.number() == number && r->needsSync())
                    found = i;
            }
            return found >= 0;
        };
        HUDButton* refresh = nullptr;
        for (HUDButton* b : panel->page()->findChildren<HUDButton*>())
            if (b->title() == "Refresh") refresh = b;
        for (int attempt = 0; attempt < 4 && !processUntil(shown, 6000); ++attempt)
            if (refresh) QTest::mouseClick(refresh, Qt::LeftButton);
        return found;
    }

    // A click on the folder's mark in the sync column.
    void clickSyncMark(int row) {
        ContentTableView* folders = panel->folderTable();
        const QPoint at = folders->visualRect(folders->model()->index(row, 0)).center();
        QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSimHost> host;
    std::unique_ptr<ProgramWindow> program;
    ContentUIPanel* panel = nullptr;
};

// Pixels of a picture close to a colour (text is drawn smoothed).
int pixelsNear(const QImage& image, const std::function<bool(const QColor&)>& near) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += near(image.pixelColor(x, y));
    return count;
}

bool isRed(const QColor& c) {
    return c.red() > 180 && c.green() < 70 && c.blue() < 70;
}

bool isYellow(const QColor& c) {
    return c.red() > 180 && c.green() > 180 && c.blue() < 90;
}

// The operator syncs a folder of the master in which a member has a newer
// copy of a file: the question shows that copy in its file panel, as the
// file panel shows it for that member, while it stands; Escape cancels the
// job, and the master is asked to send nothing. Then a member falls silent:
// the header's note on it is red after its comma.
TEST(ContentTabInTheProgram, NewerFileQuestionShowsTheMembersCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    ContentCollectionProgram p;
    p.start(uint16_t(58000 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    const int row = p.folderRow("001");
    ASSERT_GE(row, 0);
    p.clickSyncMark(row);  // managed from now on
    ASSERT_TRUE(processUntil(
        [&] { return p.panel->contentTableRow(row, true)->isWatched; }, 3000));
    runFor(600);

    ContentFileDetail* panelShown = nullptr;
    QString name, modified, memberFile, memberModified, memberShown;
    QRect panelFrame;
    bool inDialog = false, nameFits = false;
    int drawnInName = 0;
    whenAnyModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<ContentNewerFileDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << modal->metaObject()->className();
            return;
        }
        // The question stands across ticks and link traffic.
        runFor(1100);
        panelShown = qobject_cast<ContentFileDetail*>(dialog->fileDetail());
        if (panelShown) {
            inDialog = panelShown->isVisible() && dialog->isAncestorOf(panelShown);
            panelFrame = QRect(panelShown->mapTo(dialog, QPoint(0, 0)), panelShown->size());
            name = panelShown->toFileName()->stringValue();
            nameFits = panelShown->toFileName()->width() >=
                       panelShown->toFileName()->fontMetrics().horizontalAdvance(name);
            modified = panelShown->toFileMod()->stringValue();
            const QImage field = screenImage(*panelShown->toFileName());
            drawnInName = pixelsNear(field, [](const QColor& c) { return c.lightness() > 120; });
        }
        memberShown = p.program->remote.screenNameForKeloWithName("Kelo Sim 2");
        memberFile = dialog->memberFile()->text();
        memberModified = dialog->findChild<QLabel*>("memberModified")->text();
        screenImage(*dialog).save(artefactPath("KeloVerozoNewerFileQuestion.png"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    p.clickSyncMark(row);
    ASSERT_NE(panelShown, nullptr) << "no file panel in the question";
    EXPECT_EQ(panelShown, p.panel->warnContentFileDetail());
    EXPECT_TRUE(inDialog);
    EXPECT_GT(panelFrame.height(), 100) << "the panel laid out in the question";
    EXPECT_GT(drawnInName, 20) << "the name is drawn";
    EXPECT_TRUE(name.endsWith(QString("/001 Backgrounds/%1  (on member '%2')")
                                  .arg(ContentCollectionProgram::kNewerFile, memberShown)))
        << name.toStdString();
    EXPECT_TRUE(nameFits) << "the whole path shows";
    EXPECT_EQ(memberFile.toStdString(), ContentCollectionProgram::kNewerFile);
    EXPECT_FALSE(modified.isEmpty());
    EXPECT_EQ(memberModified.toStdString(), modified.toStdString());
    EXPECT_EQ(panelShown->parentWidget(), nullptr) << "given back when the question went";

    // Cancelled before anything was sent.
    runFor(1500);
    EXPECT_EQ(p.host->transfersServed(0), 0);
    for (const QVariant& entry : ContentUI::instance()->contentCollection(1)->fileTransferList)
        EXPECT_FALSE(entry.toMap().contains("transfer")) << entry.toMap().value("name").toString().toStdString();

    // A member falls silent; the header says so after a comma, in red.
    p.host->sim().setAnnouncing(2, false);
    p.host->sim().setAnswering(2, false);
    const ContentCollectionCell& cell = p.panel->headerCell();
    ASSERT_TRUE(processUntil([&] { return cell.offlineStr().has_value(); }, 30000));
    const QString note = cell.offlineStr()->string();
    EXPECT_TRUE(note == ", stale" || (note.startsWith(", ") && note.endsWith(" unavailable")))
        << note.toStdString();
    QWidget* header = p.program->window->findChild<QWidget*>("collectionHeader");
    ASSERT_NE(header, nullptr);
    runFor(300);
    const QImage drawn = screenImage(*header);
    drawn.save(artefactPath("KeloVerozoContentHeaderUnavailable.png"));
    EXPECT_GT(pixelsNear(drawn, isRed), 10);
    EXPECT_EQ(pixelsNear(drawn, isYellow), 0);

    p.program->tick->stop();
    p.link->stopTimerAndCloseSockets();
}

// Catches the addresses the desktop is asked to open.
class AddressCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Without the companion program the status line says where to get it: the
// words in yellow, the address in the links' pale blue and underlined; a
// click on the address hands it to the desktop.
TEST(ContentTabInTheProgram, CompanionProgramNotFoundLinksToItsPage) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const CompanionProgramLock alone;
    ASSERT_TRUE(alone.held());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KlE_Control_Status* link =
        useProgramLink(dir, loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__)));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1200, 800)));
    AddressCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler("https"); });

    program.remote.contentPanel()->launchPilotIfNeeded();
    KeloStatusLine* line = program.window->statusLine();
    ASSERT_TRUE(processUntil([&] { return line->textColour() == QColor(Qt::yellow); }, 3000));
    runFor(300);
    const QImage shown = screenImage(*line);
    shown.save(artefactPath("KeloVerozoPilotNotFound.png"));
    // Columns holding yellow and pale blue text, and the rows of the blue.
    const auto paleBlue = [](const QColor& c) {
        return c.blue() > 150 && c.blue() > c.red() + 10 && c.green() > c.red() + 8;
    };
    int yellowEnd = -1, blueStart = shown.width(), blueEnd = -1;
    std::map<int, int> blueInRow;
    for (int x = 0; x < shown.width(); ++x)
        for (int y = 0; y < shown.height(); ++y) {
            const QColor c = shown.pixelColor(x, y);
            if (isYellow(c)) yellowEnd = std::max(yellowEnd, x);
            if (paleBlue(c)) {
                blueStart = std::min(blueStart, x);
                blueEnd = std::max(blueEnd, x);
                ++blueInRow[y];
            }
        }
    ASSERT_GT(yellowEnd, 100) << "the words in yellow";
    ASSERT_GT(blueEnd - blueStart, 100) << "the address in pale blue";
    EXPECT_LT(yellowEnd, blueStart) << "the address follows the words";
    int longestRow = 0;
    for (const auto& [y, count] : blueInRow) longestRow = std::max(longestRow, count);
    EXPECT_GT(longestRow, (blueEnd - blueStart) * 8 / 10) << "underlined";

    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint((blueStart + blueEnd) / 2, line->height() / 2));
    ASSERT_TRUE(processUntil([&] { return !catcher.opened.isEmpty(); }, 2000));
    EXPECT_EQ(catcher.opened.value(0).scheme(), "https");
    EXPECT_TRUE(line->text().contains(catcher.opened.value(0).toString()));

    program.tick->stop();
    link->stopTimerAndCloseSockets();
}

}  // namespace

KELO_TEST_MAIN_GUI()

#include "KeloRemoteContentTab_xcb_test.moc"

