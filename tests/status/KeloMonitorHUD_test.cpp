/*
 * Checks the floating monitor panel: when it opens, which cell it shows, where it stands and what
 * it stores. The fixture builds a server link on fake sockets with one filled server, and gives
 * the panel that link and an owner that records saves and removals. Tests then drive the panel
 * through its public calls, such as showMonitorHUD, selectKeloObject and keloRemoved.
 * fitWindowToView follows a change of cell or place, and the window and the owner's settings are
 * read after it.
 */
#include "status/KeloMonitorHUD.h"

#include "foundation/KlStatusLine.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "serverlink/FakeDatagramSocket.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloLayerBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloStatusView.h"
#include "status/StatusTestSupport.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {

// Stands in for the application: it counts the requests to save and lists the names to be removed,
// and acts on neither.
struct HudOwner : KeloMonitorHUDOwner {
    void saveKeloes() override { ++saves; }
    void removeKeloWithName(const QString& name) override { removed << name; }
    int saves = 0;
    QStringList removed;
};

class MonitorHud : public ::testing::Test {
protected:
    void SetUp() override {
        KlE_Control_Status::Options options;
        // Without the link's timer, a test decides when things happen.
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        kelo = link->addKeloForName("Kelo Hud");
        kelo->setAddress(0x7F000002, 0x7F000002);
        statustest::fillServer(*kelo, 6, 3600 * 30);
        CurrentLayoutSettings layout;
        // The two heights differ on purpose: a panel cell of 90 shows that it took hud_height and
        // not thumbHeight.
        layout.hud_height = 90;
        layout.thumbHeight = 60;
        hud = std::make_unique<KeloMonitorHUD>(link.get(), &owner);
        hud->setLayout(layout);
        hud->layoutSettingsChanged();
    }
    void TearDown() override {
        // The panel was given plain pointers to the link and the owner, so it goes while both
        // still exist.
        hud.reset();
    }

    RecordingStatusLine statusLine;
    // Declared before the link, which uses its factory, so the sockets outlive the link.
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    KeloObject* kelo = nullptr;
    HudOwner owner;
    std::unique_ptr<KeloMonitorHUD> hud;
};

TEST_F(MonitorHud, ShowNeedsASelectedServer) {
    EXPECT_FALSE(hud->showMonitorHUD(QString()));
    EXPECT_EQ(statusLine.texts,
              QStringList{"To show Monitor HUD, first select an Kelo or an Kelo layer"});
    // value(0) gives a default colour if nothing was reported, so an empty list fails the check
    // instead of stopping the program.
    EXPECT_EQ(statusLine.colours.value(0), QColor(Qt::yellow));
    EXPECT_FALSE(hud->isOn());
    EXPECT_EQ(owner.saves, 0);
}

TEST_F(MonitorHud, FollowsTheSelectionAndKeepsItsPlace) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(hud->showMonitorHUD("Kelo Hud"));
    EXPECT_TRUE(hud->isOn());
    EXPECT_EQ(owner.saves, 1);
    HUDThemeKeloWindow* window = hud->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(hud->monitorHudView()->singleCell(), hud->breakoutHudCell());
    EXPECT_EQ(hud->breakoutHudCell()->keloObject(), kelo);
    EXPECT_EQ(hud->breakoutHudCell()->thumbHeight(), 90);
    // First shown without a stored place: centred on the screen.
    const QSize size = window->geometry().size();
    // Centres are whole pixels, so odd sizes can round by one; the margin of 2 allows for that.
    EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 2);
    EXPECT_GT(size.width(), 100);

    // A layer chosen in the Status tab shows as a layer cell.
    KeloLayerBreakoutCell clicked;
    clicked.setKeloObject(kelo);
    clicked.setLayerNumber(3);
    // The selected part comes out as 3, the clicked cell's layer, although the last argument is 0.
    // The panel shows its own layer cell, which takes over the server and layer of the clicked
    // one.
    hud->selectKeloObject(kelo, &clicked, 0);
    EXPECT_EQ(hud->selectedKeloPart(), 3);
    EXPECT_EQ(hud->monitorHudView()->singleCell(), hud->layerHudCell());
    EXPECT_EQ(hud->layerHudCell()->layerNumber(), 3);
    EXPECT_EQ(hud->layerHudCell()->keloObject(), kelo);
    hud->fitWindowToView(hud->monitorHudView());
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    window->render(&image);
    ASSERT_TRUE(image.save(artefactPath("status-monitor-hud.png")));

    // Moved by the operator: the place is kept while it shows.
    window->move(screen.x() + 40, screen.y() + 30);
    // The moved window's place is read from the settings after this call, as text made from its
    // top-left corner.
    hud->fitWindowToView(hud->monitorHudView());
    EXPECT_EQ(owner.layoutSetting("monitor_hud_posn").toString(),
              KeloMonitorHUD::stringFromPoint(window->geometry().topLeft()));

    // The server leaves the list: the HUD empties and goes away.
    hud->keloRemoved("Kelo Hud");
    // Once the server is gone, fitting hides the window and the panel is back on its whole-server
    // cell, no longer the layer cell.
    hud->fitWindowToView(hud->monitorHudView());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(hud->monitorHudView()->singleCell(), hud->breakoutHudCell());

    hud->hideMonitorHUD();
    EXPECT_FALSE(hud->isOn());
    EXPECT_EQ(owner.layoutSetting("hasmonitorbreakout"), "0");
}

TEST_F(MonitorHud, PlaceOffEveryScreenComesBack) {
    // On this screen a 300 × 200 window can start at most at 1280 - 300 = 980 and 1024 - 200 =
    // 824, the limits seen below. With nothing stored it is centred: half of 980 is 490, half of
    // 824 is 412. A 2000 × 2000 window would be centred at negative values and is held at (0, 0).
    const QRect screen(0, 0, 1280, 1024);
    const QSize size(300, 200);
    EXPECT_EQ(KeloMonitorHUD::placement("{100, 50}", size, screen, true), QPoint(100, 50));
    EXPECT_EQ(KeloMonitorHUD::placement("{-5000, 3000}", size, screen, false), QPoint(0, 824));
    EXPECT_EQ(KeloMonitorHUD::placement("{9000, -20}", size, screen, false), QPoint(980, 0));
    EXPECT_EQ(KeloMonitorHUD::placement(QVariant(), size, screen, false), QPoint(490, 412));
    EXPECT_EQ(KeloMonitorHUD::placement("rubbish", QSize(2000, 2000), screen, false), QPoint(0, 0));

    bool ok = true;
    // Fractions and negative numbers are valid in a stored place.
    KeloMonitorHUD::pointFromString("{12.5, -3}", &ok);
    EXPECT_TRUE(ok);
    // In turn: nothing, one number, letters, no braces, text after the brace, and a number too
    // large to accept.
    for (const char* bad : {"", "{1}", "{a, b}", "1, 2", "{1, 2} x", "{99999999, 1}"}) {
        KeloMonitorHUD::pointFromString(bad, &ok);
        EXPECT_FALSE(ok) << bad;
    }

    // Stored where no screen shows it: the panel opens on screen.
    owner.setLayoutSetting("monitor_hud_posn", "{-9000, -9000}");
    ASSERT_TRUE(hud->showMonitorHUD("Kelo Hud"));
    const QRect shown = hud->window()->geometry();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().intersects(shown));
    // Opening the panel also replaces the stored place, so the unreachable one is not read again
    // next time.
    EXPECT_NE(owner.layoutSetting("monitor_hud_posn"), "{-9000, -9000}");
}

TEST_F(MonitorHud, CellsForDescriptionsAndTheRemoveItem) {
    // The first case asks for a plain monitor cell. The others ask for a breakout cell, and only
    // the one without layer, mix or DMX_Master may be the whole-server kind.
    const struct {
        QVariantMap description;
        bool breakout;
        int layer, mix, dmx;
        bool whole;
    } cases[] = {
        {{{"name", "Kelo Hud"}}, false, 0, 0, 0, false},
        {{{"name", "Kelo Hud"}}, true, 0, 0, 0, true},
        {{{"name", "Kelo Hud"}, {"layer", 2}}, true, 2, 0, 0, false},
        {{{"name", "Kelo Hud"}, {"mix", 4}, {"subName", "Mix 4 'Wall'"}}, true, 0, 4, 0, false},
        {{{"name", "Kelo Hud"}, {"DMX_Master", 1}}, true, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        auto cell = hud->createCellForDescription(c.description, c.breakout, hud->monitorHudView());
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->keloObject(), kelo);
        EXPECT_EQ(cell->layerNumber(), c.layer);
        EXPECT_EQ(cell->mixNumber(), c.mix);
        EXPECT_EQ(cell->DMX_MasterNumber(), c.dmx);
        EXPECT_EQ(dynamic_cast<KeloBreakoutCell*>(cell.get()) != nullptr, c.whole);
        // A description without "subName" gives an empty string here, which a cell without one
        // must match.
        EXPECT_EQ(cell->subName(), c.description.value("subName").toString());
        EXPECT_EQ(dynamic_cast<KeloMonitorCell*>(cell.get()) != nullptr, !c.breakout);
    }
    // An unknown server still yields a cell, with no object set, so callers must check
    // keloObject() before using it.
    auto unknown =
        hud->createCellForDescription({{"name", "Kelo Nobody"}}, true, hud->monitorHudView());
    EXPECT_EQ(unknown->keloObject(), nullptr);

    QMenu* menu = hud->menuForEvent(nullptr, hud->monitorHudView());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->title(), "Contextual Menu");
    QAction other("Something");
    // An action that is not the menu's own must not remove a server.
    hud->actionForMenuItem(&other, hud->monitorHudView());
    EXPECT_TRUE(owner.removed.isEmpty());
}

}  // namespace

KELO_TEST_MAIN_GUI()
