// The Content tab on screen against simulated servers whose content
// databases differ: the analysis comes over TCP, thumbnails are asked for
// at most five at a time and drawn, the sync arrows turn while a file is
// sent, hover texts reach the window, and a screenshot is kept.

#include "content/ContentCollectionCell.h"
#include "content/ContentTabSyncServices.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/ContentUIPanel.h"
#include "content/KeloContentAnalyser.h"
#include "hud/controls/HUDButton.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/DTableView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/LinkTestSupport.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/HudButtonLook.h"
#include "support/KeloServerSimTcp.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QVBoxLayout>

namespace {

using namespace contentdb;

// The answers are fixed whatever collection is asked about: M is both the selected server and the
// master. The "Kelo " put before a name shows up again in the hover text the first test expects.
struct TestServices : ContentUIServices {
    QString selectedServerName() override { return "M"; }
    int currentSelectedCollectionID() override { return 1; }
    QStringList validServersForCollection(int32_t) override { return {"M", "A", "B"}; }
    QString masterForCollection(int32_t) override { return "M"; }
    QString screenNameForKeloWithName(const QString& name) override { return "Kelo " + name; }
};

// Works on its own copy of the database, so one base can give several variants and calls can be
// nested. An empty map of changes removes the file; otherwise each given key is set and the file's
// other keys stay as they were.
QVariantMap withFile(QVariantMap db, int folder, int file, const QVariantMap& changes) {
    QVariantMap f = db.value(folderKey(0, 0, folder)).toMap();
    if (changes.isEmpty()) {
        f.remove(fileKey(file));
    } else {
        QVariantMap entry = f.value(fileKey(file)).toMap();
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            entry.insert(it.key(), it.value());
        f.insert(fileKey(file), entry);
    }
    // The folder and file maps were taken out as copies, so each level has to be inserted back
    // into the one above; without this the edit would be lost.
    db.insert(folderKey(0, 0, folder), f);
    return db;
}

// Pixels that differ by more than a few steps in any channel.
int differingPixels(const QImage& a, const QImage& b) {
    // Pictures of different sizes can't be compared pixel by pixel, so the whole area of the first
    // counts as different.
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // One channel is enough, and the step must be above 8: red 100 against 108 counts as
            // equal, 100 against 109 as different.
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > 8 || std::abs(p.green() - q.green()) > 8 ||
                std::abs(p.blue() - q.blue()) > 8)
                ++count;
        }
    return count;
}

// Two colours side by side, orange on the left half and blue on the right. The first test checks
// the 64 by 36 size again once the picture has travelled over TCP.
QByteArray pngThumbnail() {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(QColor(30, 140, 220));
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&image).fillRect(0, 0, 32, 36, QColor(240, 160, 20));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs the whole path from simulated servers through link, analyser and ContentUI to the panel.
// The steps build on each other: analysis, then tables, then thumbnails, and only then the checks
// of hover text, arrows and drawing, which read the rows filled before.
TEST(ContentTabOnScreen, CollectionWithDifferingServers) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    // The defaults live in the temporary directory, so the test neither reads nor changes the
    // user's own.
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    TestServices services;
    ContentUIServices::install(&services);
    linktest::useTestInterfaces();
    setKeloTcpConnector(nullptr);
    KeloObject::setClock(nullptr);

    QVariantMap master = mediaDatabase("M", 1, 2, 8);
    // All eight files of the master want a thumbnail, three more than the limit of five, so the
    // limit has something to hold back.
    for (int file = 1; file <= 8; ++file)
        master =
            withFile(master, 1, file, {{"NeedsThumb", true}, {"Width", 1280}, {"Height", 720}});
    // The inner call runs first: A loses file 3 altogether, then file 2 gets another length. B
    // below has the same change to file 2, so both members differ from the master there.
    QVariantMap a =
        withFile(withFile(mediaDatabase("A", 1, 2, 8), 1, 3, {}), 1, 2, {{"Length", 4000}});
    QVariantMap b = withFile(mediaDatabase("B", 1, 2, 8), 1, 2, {{"Length", 4000}});
    // Folder 9 is added to B alone, a difference at folder level beside those at file level.
    b.insert(folderKey(0, 0, 9), mediaFolder(9, 2));

    KlE_Control_Status::Options options;
    options.timer = false;
    // Declared before the link, whose options take their socket factory from it, so it is still
    // there when the link goes, even if an ASSERT leaves the test early.
    linktest::FakeSockets sockets;
    options.socketFactory = sockets.factory();
    auto link = std::make_unique<KlE_Control_Status>(options);
    // Three addresses in the 127 loopback block, one for each simulated server, in the same order
    // as the names and databases below.
    const uint32_t addresses[] = {0x7F060301, 0x7F060302, 0x7F060303};
    const char* names[] = {"M", "A", "B"};
    const QVariantMap databases[] = {master, a, b};
    std::vector<std::unique_ptr<KeloServerSimTcp>> sims;
    for (int i = 0; i < 3; ++i) {
        KeloServerSimTcp::Config config;
        config.address = addresses[i];
        // Each server gets a pair of neighbouring ports: 41750 and 41751 for M, 41752 and 41753
        // for A, 41754 and 41755 for B.
        config.productPort = uint16_t(41750 + 2 * i);
        config.bftpPort = uint16_t(41751 + 2 * i);
        config.database = databases[i];
        // Only the master is given a picture, and only its requests are counted further down.
        if (i == 0) config.thumbnail = pngThumbnail();
        sims.push_back(std::make_unique<KeloServerSimTcp>(config));
        QString error;
        ASSERT_TRUE(sims.back()->start(&error)) << error.toStdString();
        // The link has fake sockets and no timer, so the test fills in by hand what the analysis
        // needs to know of a server. The BFTP port must be the one its simulator was configured
        // with.
        KeloObject* kelo = link->addKeloForName(names[i]);
        kelo->setAddress(addresses[i], addresses[i]);
        kelo->setIsReachable(true);
        kelo->setBftpTcpPort(config.bftpPort);
        kelo->setCollectionID(1);
        kelo->setContentTimeStamp("T1");
    }

    auto analyser = std::make_unique<KeloContentAnalyser>(link.get());
    analyser->setServers({"M", "A", "B"});
    analyser->setMaster("M");
    analyser->setCollectionID(1);
    analyser->analyse(true);
    // The databases come over TCP while events are processed, so the result is read only after the
    // analyser has stopped, with ten seconds as the limit.
    ASSERT_TRUE(processUntil([&] { return !analyser->analysing(); }, 10000));
    ASSERT_TRUE(analyser->contentAnalysis());

    auto ui = std::make_unique<ContentUI>(link.get(), analyser.get());
    ContentCollection* collection = ui->createCollection(1);
    ui->setCollectionID(1);
    ui->loadSettingsForCollectionID(1);
    // The collection gets the finished analysis before the selected server is updated and before
    // the panel is built on the ContentUI.
    collection->analysis = analyser->contentAnalysis();
    ui->updateSelectedServer();

    ContentUIPanel::Options panelOptions;
    panelOptions.ui = ui.get();
    panelOptions.network = link.get();
    panelOptions.analyser = analyser.get();
    auto panel = std::make_unique<ContentUIPanel>(panelOptions);
    ContentTabSyncServices sync;
    sync.setPanel(panel.get());
    ContentSyncServices::install(&sync);
    HUDThemeKeloWindow window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel->page());
    window.resize(1100, 720);
    window.show();
    waitForExposure(window);
    // The header follows the model's title on the tick.
    ui->updateHeaderTitle(link->keloObjectForName("M"));
    panel->reloadTables();
    // Here the panel's timer option keeps its default and the test waits for the tick; the later
    // tests switch the timer off and call tick() themselves.
    ASSERT_TRUE(processUntil([&] { return panel->headerCell().serverStr() == "master"; }, 2000));
    EXPECT_EQ(panel->headerCell().collectionStr(), "b");
    // Folder row 0 is watched as well as selected: the selection brings up its files, and its cell
    // is the one painted for the sync icon check near the end.
    ui->addOrRemoveWatchedFolder(*ui->folderDataSource()[0], true);
    panel->reloadTables();
    panel->folderTable()->selectRow(0);
    ContentTableView* files = panel->fileTable();
    ASSERT_GE(files->model()->rowCount(), 8);

    // Thumbnails come in over TCP, never more than five asked at once.
    int most = 0;
    // Polled by processUntil, it does two jobs: it keeps the highest number of requests seen in
    // flight, and it says whether the first eight rows all have their data. The counting comes
    // first, so polls that return false early still add to the peak.
    auto thumbnailsIn = [&] {
        int inFlight = 0;
        // An entry in the queue counts as in flight once it carries a "date"; the others are still
        // waiting.
        for (const QVariant& r : ui->thumbnailCache().value(".ThumbRequests").toList())
            inFlight += r.toMap().contains("date");
        most = std::max(most, inFlight);
        for (int row = 0; row < 8; ++row) {
            const ContentTableRow* r = panel->contentTableRow(row, false);
            if (!r || r->thumbData.isEmpty()) return false;
        }
        return true;
    };
    // The long message is put together only when the wait fails, so its lookups cost nothing in a
    // passing run.
    ASSERT_TRUE(processUntil(thumbnailsIn, 15000))
        << sims[0]->requests("GtTh") << " asked, "
        << ui->thumbnailCache().value(".ThumbRequests").toList().size() << " queued, detail "
        << QStringList(panel->fetchFileDetail(*panel->contentTableRow(0, false)).keys())
               .join(",")
               .toStdString()
        << " row " << panel->contentTableRow(0, false)->path().toStdString() << " member "
        << (collection->analysis->selectedMember ? "yes" : "no") << " db "
        << link->keloObjectForName("M")->contentDatabase().size();
    EXPECT_LE(most, 5);
    // Exactly one request for each of the eight files: a higher number would mean that one was
    // asked for twice.
    EXPECT_EQ(sims[0]->requests("GtTh"), 8);
    // Drawn from the bytes the server sent.
    files->viewport()->repaint();
    // The size is that of pngThumbnail(), so the row holds the decoded picture and not just its
    // bytes.
    EXPECT_EQ(panel->contentTableRow(0, false)->thumbnail.size(), QSize(64, 36));

    // The hover text of a file shorter on both members reaches the window.
    int two = -1;
    // File 2 is found by its parsed number, so the check doesn't depend on how the table sorts its
    // rows.
    for (int row = 0; row < files->model()->rowCount(); ++row)
        if (panel->contentTableRow(row, false)->parsedName.number() == "002") two = row;
    ASSERT_GE(two, 0);
    const QRect syncCell = files->visualRect(files->model()->index(two, 1));
    // The point is wanted relative to the corner of the first cell, not of the viewport. With the
    // table scrolled down by 40 pixels, row 0 starts at -40, and a cell centre at 30 becomes 70.
    panel->showMouseHoverInfo(
        files, QPointF(syncCell.center()) -
                   QPointF(files->columnViewportPosition(0), files->rowViewportPosition(0)));
    QColor colour;
    // Both members are named because A and B each had the length of file 2 changed, and the names
    // carry the prefix that TestServices adds.
    EXPECT_EQ(window.toolTipInfo(&colour),
              "Sync this file.\nfile length differs on members 'Kelo A', 'Kelo B'");

    // The sync arrows of a file being sent turn with each step.
    ContentTableRow* first = panel->contentTableRow(0, false);
    const QRect firstSync = files->visualRect(files->model()->index(0, 1));
    // Repaints and grabs at once without running the event loop, so no tick can come between two
    // pictures and move the arrows by itself.
    auto cellImage = [&] {
        files->viewport()->repaint();
        return files->viewport()->grab(firstSync).toImage();
    };
    first->syncQueued = true;
    // The progress stays the same for both pictures; only the animation step changes, so a
    // difference between them comes from the turning.
    first->syncProgress = 0.5f;
    const QImage still = cellImage();
    first->syncAnimatingStep = 1;
    const QImage turned = cellImage();
    EXPECT_GT(differingPixels(still, turned), 0);

    // The row is no longer marked as being sent, so the pictures taken further down don't show it
    // that way.
    first->syncQueued = false;

    // A sync icon stays inside its row: nothing of it reaches the rows
    // around it (the folder table's rows are lower than the icon).
    ContentTableView* folders = panel->folderTable();
    const QModelIndex watched = folders->model()->index(0, 0);
    const QRect syncRect = folders->visualRect(watched);
    // The delegate paints straight into an image as large as the viewport, where no widget clips
    // it. The near-black fill marks untouched pixels, so paint that strays above or below the row
    // can be counted.
    QImage around(folders->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    around.fill(QColor(1, 2, 3));
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&around);
        QStyleOptionViewItem option;
        option.rect = syncRect;
        folders->itemDelegate()->paint(&p, option, watched);
    }
    int outside = 0;
    for (int y = 0; y < around.height(); ++y)
        for (int x = 0; x < around.width(); ++x)
            if ((y < syncRect.top() || y > syncRect.bottom()) && around.pixelColor(x, y) != QColor(1, 2, 3))
                ++outside;
    EXPECT_EQ(outside, 0) << "sync icon pixels outside its " << syncRect.height() << "-high row";

    // The file table's rows are high for thumbnails; a name stands in the
    // middle of its row, as the X screen shows it.
    files->viewport()->repaint();
    // A condition that is never true makes processUntil a plain wait with events running, here 200
    // ms for the painting to reach the screen. The other tests wait the same way.
    processUntil([] { return false; }, 200);
    const QRect nameRect = files->visualRect(files->model()->index(0, 3));
    const QRect onScreen(files->viewport()->mapToGlobal(nameRect.topLeft()), nameRect.size());
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(onScreen);
    // The background is sampled near the right end of the cell, and the search below leaves out
    // the last four columns, where the sample lies.
    const QColor background = screen.pixelColor(screen.width() - 2, screen.height() / 2);
    int top = -1, bottom = -1;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width() - 4; ++x)
            if (!nearColour(screen.pixelColor(x, y), background, 40)) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0) << "the name is on the screen";
    const int above = top, below = screen.height() - 1 - bottom;
    EXPECT_LE(std::abs(above - below), 5) << above << " above the name, " << below << " below";

    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(artefactPath("ContentTab.png")));
    // grab() returns device pixels, so at a ratio of 2 the 1100 by 720 window gives a picture of
    // 2200 by 1440.
    EXPECT_EQ(shot.size(), window.size() * window.devicePixelRatio());

    // Taken down from the user to the used: the panel points to the ContentUI, analyser and link,
    // the ContentUI to the analyser and link, the analyser to the link. The simulators go last,
    // and the queries still running get five seconds to end.
    panel.reset();
    ui.reset();
    analyser.reset();
    link.reset();
    sims.clear();
    EXPECT_TRUE(processUntil([] { return keloTcpQueriesRunning() == 0; }, 5000));
    ContentSyncServices::install(nullptr);
    ContentUIServices::install(nullptr);
}

// A Content tab's surroundings without servers, its history open: the
// defaults, the Status tab's answers and a link without sockets.
struct EmptyTabEnvironment {
    // Members are destroyed in reverse order, so the directory outlasts everything here that may
    // use the defaults, and the sockets outlast the link.
    QTemporaryDir dir;
    TestServices services;
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;

    EmptyTabEnvironment() {
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        // Set before a panel is built, so that the history is already open when the tab appears.
        UserDefaults::standard().setObject("ShowHistory", true);
        ContentUIServices::install(&services);
        linktest::useTestInterfaces();
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
    }
    ~EmptyTabEnvironment() {
        // The link goes while the services are still installed, and these are uninstalled before
        // the member they point to is destroyed.
        link.reset();
        ContentUIServices::install(nullptr);
    }
};

// A warning's row in the transfer history flashes: its frame changes colour
// from one refresh cycle to the next, on the screen, while it flashes.
TEST(ContentTabOnScreen, HistoryWarningRowKeepsFlashing) {
    EmptyTabEnvironment environment;
    KeloObject::setClock(nullptr);  // the refresh cycles follow the time
    KlE_Control_Status& link = *environment.link;
    KeloContentAnalyser analyser(&link);
    ContentUI ui(&link, &analyser);
    ContentUIPanel::Options panelOptions;
    panelOptions.ui = &ui;
    panelOptions.network = &link;
    panelOptions.analyser = &analyser;
    panelOptions.timer = false;
    auto panel = std::make_unique<ContentUIPanel>(panelOptions);
    ContentTabSyncServices sync;
    sync.setPanel(panel.get());
    ContentSyncServices::install(&sync);
    HUDThemeKeloWindow window;
    (new QVBoxLayout(&window))->addWidget(panel->page());
    window.resize(900, 600);
    window.show();
    waitForExposure(window);

    panel->log(kOmLogError, "ERROR: member volume full");
    DTableView* history = panel->historyTable();
    ASSERT_TRUE(history->isVisible());
    ASSERT_NE(history->flashRow(), kNSNotFound);
    // The flashing row is looked up through the table, and a point halfway along its top edge is
    // turned into screen coordinates: that is where the frame's line runs.
    const QRect row = history->visualRect(history->model()->index(int(history->flashRow()), 0));
    const QPoint edge = history->viewport()->mapToGlobal(QPoint(history->viewport()->width() / 2, row.top()));
    QSet<QRgb> seen;
    // Eight cycles of 120 ms each, about a second in all, with one tick for each, as the panel's
    // own timer is off.
    for (int cycle = 0; cycle < 8; ++cycle) {
        panel->tick();
        processUntil([] { return false; }, 120);
        // A strip one pixel wide and three high that starts a pixel above the edge, so the line is
        // still found if it lies one pixel off.
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(0, edge.x(), edge.y() - 1, 1, 3).toImage();
        // The frame's line is the bright pixel; yellow and white differ in
        // blue alone.
        for (int y = 0; y < screen.height(); ++y) {
            const QColor c = screen.pixelColor(0, y);
            if (c.red() < 200 || c.green() < 200) continue;
            // Each hit is reduced to pure white or pure yellow, so slight shades don't count as
            // further colours. The set can hold two values at most, and the expected 2 means that
            // both were seen.
            seen.insert(c.blue() > 200 ? qRgb(255, 255, 255) : qRgb(255, 255, 0));
            break;
        }
    }
    EXPECT_EQ(seen.size(), 2) << "the flashing frame changed colour on the screen";

    panel.reset();
    ContentSyncServices::install(nullptr);
}

// The gear beside the folder's volume bar, as the X screen shows it: the
// gear and its arrow on the panel's fill, a border only while the pointer
// is over it. A click opens the menu, which stays open across the ticks.
TEST(ContentTabOnScreen, VolumeGearShowsItselfAndItsBorderUnderThePointer) {
    EmptyTabEnvironment environment;
    KlE_Control_Status& link = *environment.link;
    ContentUI ui(&link);
    ContentUIPanel::Options panelOptions;
    panelOptions.ui = &ui;
    panelOptions.network = &link;
    panelOptions.timer = false;
    // Declared before the window, so at the end of the test the window goes first and the panel
    // after it.
    ContentUIPanel panel(panelOptions);
    HUDThemeKeloWindow window;
    (new QVBoxLayout(&window))->addWidget(panel.page());
    window.resize(900, 600);
    window.show();
    waitForExposure(window);
    HUDButton* gear = panel.volumeActionMenu();
    ASSERT_TRUE(gear->isVisible());

    // The gear is drawn in the light text colour; the border is the
    // outline grey along the button's edge.
    const auto gearPixels = [](const QImage& image) {
        return pixelsWhere(image, [](QColor c) { return nearColour(c, defaultTextColor(), 40); });
    };
    const auto borderPixels = [](const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // The distance to the nearest side decides. In a button of 30 by 20, pixel (27,
                // 10) is 2 from the right side and belongs to the band; pixel (15, 10) is 9 from
                // the bottom and doesn't.
                const bool edge =
                    std::min({x, y, image.width() - 1 - x, image.height() - 1 - y}) < 4;
                if (edge && nearColour(image.pixelColor(x, y),
                                       HUDThemeKelo::instance()->rowOutlineColor(), 10))
                    ++n;
            }
        return n;
    };
    // The pointer may rest anywhere when the test starts, so it is first parked in the window's
    // top right corner, away from the gear.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() - 5, 5)));
    processUntil([] { return false; }, 300);
    const QImage away = screenImage(*gear);
    QCursor::setPos(gear->mapToGlobal(gear->rect().center()));
    // The pointer's move comes back as an event from the X server, so the test waits until the
    // button knows of it, then gives the border time to be drawn.
    ASSERT_TRUE(processUntil([&] { return gear->cell()->mouseInside(); }, 3000));
    processUntil([] { return false; }, 300);
    const QImage under = screenImage(*gear);
    away.save(artefactPath("ContentVolumeGear-away.png"));
    under.save(artefactPath("ContentVolumeGear-under.png"));
    EXPECT_GT(gearPixels(away), 40);
    EXPECT_GT(gearPixels(under), 40);
    // A few stray pixels near the outline grey are tolerated; a drawn border gives far more than
    // 30.
    EXPECT_LT(borderPixels(away), 5);
    EXPECT_GT(borderPixels(under), 30);

    QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
    ASSERT_TRUE(processUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    for (int i = 0; i < 5; ++i) {
        panel.tick();
        processUntil([] { return false; }, 200);
    }
    // The popup is asked for again after the ticks: had one of them closed the menu, the cast
    // would give null and the test would stop here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList titles;
    for (const QAction* action : menu->actions()) titles << action->text();
    EXPECT_TRUE(titles.contains("KeloDaemon Archive (%)")) << titles.join(", ").toStdString();
    // Closed by key so that no popup is left open when the window and panel are destroyed.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(processUntil([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
}

// The tab's page torn down before its panel, and the panel before its page,
// with the pointer resting on the divider to the history (whose leave event
// then reaches the panel's filter): the panel never reaches into a view
// already gone. Best run under valgrind, where a read of freed memory shows.
TEST(ContentTabOnScreen, PageAndPanelTearDownInEitherOrder) {
    EmptyTabEnvironment environment;
    KlE_Control_Status& link = *environment.link;
    ContentUI ui(&link);
    // Both rounds share the link and the ContentUI, while panel and window are made anew, so each
    // order starts with a whole tab.
    for (const bool pageFirst : {true, false}) {
        SCOPED_TRACE(pageFirst ? "page first" : "panel first");
        ContentUIPanel::Options panelOptions;
        panelOptions.ui = &ui;
        panelOptions.network = &link;
        panelOptions.timer = false;
        auto panel = std::make_unique<ContentUIPanel>(panelOptions);
        auto window = std::make_unique<HUDThemeKeloWindow>();
        (new QVBoxLayout(window.get()))->addWidget(panel->page());
        window->resize(900, 600);
        window->show();
        waitForExposure(*window);
        // Handle 1 lies between the splitter's first and second views; Qt keeps handle 0 hidden.
        QSplitterHandle* divider = panel->splitView()->handle(1);
        ASSERT_NE(divider, nullptr);
        QCursor::setPos(divider->mapToGlobal(divider->rect().center()));
        processUntil([] { return false; }, 300);
        if (pageFirst) {
            window.reset();
            // Events that the first destruction left behind are delivered now, while the panel
            // lives on without its views. The other branch does the same with the page left and
            // the panel gone.
            QApplication::processEvents();
            panel.reset();
        } else {
            panel.reset();
            QApplication::processEvents();
            window.reset();
        }
        QApplication::processEvents();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
