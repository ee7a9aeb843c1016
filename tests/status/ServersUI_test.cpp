/*
 * Checks the texts and cells the server controller derives, without touching real network
 * hardware. One fixture feeds a made-up list of network ports and a hand-set clock to the
 * troubleshooting texts. Plain tests cover the packed daemon version and the parsing of version
 * strings. The other fixture runs the controller over a link with fake sockets, fills in its
 * servers by hand, and watches when cells are rebuilt, which kind of cell a description yields,
 * and how the strip of controls below the list is laid out.
 */
#include "status/ServersUI.h"
#include "hud/cells/HUDSegmentedCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/views/HUDView.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/OmNetInterface.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloBreakoutCell.h"
#include "status/KeloLayerBreakoutCell.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloStatusView.h"
#include "status/statusContainer.h"
#include "support/PixelTestSupport.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "serverlink/FakeDatagramSocket.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QResizeEvent>

namespace {

KELO_TEMP_DEFAULTS();

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}
constexpr uint32_t k24 = 0xFFFFFF00u;
constexpr uint32_t k16 = 0xFFFF0000u;

class Troubleshooting : public ::testing::Test {
protected:
    // The lister has to be in place before scanForInterfaces(), or the scan would look at the
    // ports of the computer running the test. The controller gets a raw pointer to the scanned
    // ports, which is why they are created first and declared ahead of it.
    void SetUp() override {
        OmNetInterface::setInterfaceLister([] {
            return std::vector<OmInterfaceAddress>{
                {"eth0", ip(10, 0, 0, 5), k24, 2, 0, {}},
                {"eth1", ip(192, 168, 1, 20), k24, 3, 0, {}},
            };
        });
        ports = std::make_unique<KeloNetworkInterface>();
        ports->scanForInterfaces();
        ui = std::make_unique<ServersUI>(ports.get());
        KeloObject::setClock([this] { return clock; });
        kelo.setName("Kelo on Stage");
    }
    // Both hooks are static and outlive the fixture. The clock's lambda captures this, so leaving
    // it installed would let later code read a destroyed object.
    void TearDown() override {
        KeloObject::setClock({});
        OmNetInterface::setInterfaceLister({});
    }
    // Puts the server in the state it has after being heard on one port. The mask is the server's
    // own, which is judged separately from the masks of this machine's ports.
    void hear(uint32_t address, const QString& ifName, uint32_t serverMask) {
        kelo.setAddress(address, address);
        kelo.updateEthIfNames(ifName);
        kelo.setOtherSideSubnetMask(serverMask);
    }

    // Tests move time by assigning to this, in seconds, so the four-second rule is checked without
    // waiting.
    double clock = 1000;
    std::unique_ptr<KeloNetworkInterface> ports;
    std::unique_ptr<ServersUI> ui;
    KeloObject kelo;
};

TEST_F(Troubleshooting, TrafficOnTheWrongPortNamesBothPorts) {
    hear(ip(10, 0, 0, 9), "eth1", k24);
    // Index 1 is eth1, following the order of the lister. The expected name is asked for rather
    // than spelled out, so the test does not depend on how a port is labelled.
    const QString eth1 = ports->getPortName(1);
    EXPECT_EQ(ui->externalInterfaceForKelo(&kelo), eth1);
    EXPECT_EQ(ui->troubleShootStringForKelo(&kelo, true), "wrong subnet " + eth1);
    const QString text = ui->troubleShootStringForKelo(&kelo, false);
    EXPECT_TRUE(text.startsWith("Detected 'Stage' (10.0.0.9) on '" + eth1 + "'"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Your '" + ports->getPortName(0) +
                              "' subnet, however, DOES match (10.0.0.5)"));
}

TEST_F(Troubleshooting, NoMatchingPortAtAllNamesTheReceivingPort) {
    hear(ip(172, 16, 0, 9), "eth1", k24);
    EXPECT_EQ(ui->troubleShootStringForKelo(&kelo, false),
              "Detected 'Stage' (172.16.0.9) on " + ports->getPortName(1) +
                  " (192.168.1.20), but cannot reply because of subnet mismatch.");
}

TEST_F(Troubleshooting, ServerSubnetThatExcludesThisMachine) {
    // Same /24 as eth0, but the server's own /24 mask does not hold 10.0.0.5 ... unless it
    // is a /16 that still includes it: then there is nothing to say.
    hear(ip(10, 0, 0, 9), "eth0", k16);
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, true).isNull());
    hear(ip(10, 0, 0, 9), "eth0", 0xFFFFFFFCu);
    EXPECT_EQ(ui->troubleShootStringForKelo(&kelo, true), "wrong *KELO* subnet");
    const QString text = ui->troubleShootStringForKelo(&kelo, false);
    EXPECT_TRUE(text.contains("but Kelo filters out replies.")) << text.toStdString();
    EXPECT_TRUE(
        text.endsWith("KELO MACHINE subnet '?' must match\nthis machine's IP address '?'.\n"));
}

TEST_F(Troubleshooting, SeveralInterfacesWarnOnlyAfterFourSeconds) {
    hear(ip(10, 0, 0, 9), "eth1", k24);
    // A second port name is added while the first still stands, which makes multipleInterfaces()
    // nonzero. The clock reads 1000 here, so 1003 is inside the four seconds of grace and 1004.5
    // is past them.
    kelo.updateEthIfNames("eth0");
    ASSERT_NE(kelo.multipleInterfaces(), 0.0);
    clock = 1003;
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, true).isNull());
    clock = 1004.5;
    EXPECT_EQ(ui->troubleShootStringForKelo(&kelo, true), "multiple interfaces!");
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, false)
                    .startsWith("\nReceiving Management/CITP traffic from more than 1 interface!"));
}

TEST_F(Troubleshooting, MissingInputsGiveNothing) {
    // The checks use isNull() rather than isEmpty(): "nothing to say" is a default QString, and a
    // text that merely came out empty would fail.
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, true).isNull());  // no address yet
    EXPECT_TRUE(ui->externalInterfaceForKelo(&kelo).isNull());
    kelo.setAddress(ip(10, 0, 0, 9), ip(10, 0, 0, 9));
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, false).isNull());  // heard on no port
    EXPECT_TRUE(ui->troubleShootStringForKelo(nullptr, false).isNull());
    kelo.setAddress(ip(10, 0, 0, 5), ip(10, 0, 0, 5));  // this machine itself
    kelo.updateEthIfNames("eth1");
    EXPECT_TRUE(ui->troubleShootStringForKelo(&kelo, true).isNull());

    // The new lister affects just the interfaces scanned from here on. The fixture's ports were
    // scanned in SetUp and are not scanned again, so the loop below can compare a machine with two
    // ports against one with none.
    OmNetInterface::setInterfaceLister([] { return std::vector<OmInterfaceAddress>{}; });
    KeloNetworkInterface none;
    none.scanForInterfaces();
    ServersUI noPorts(&none);
    kelo.setAddress(ip(10, 0, 0, 9), ip(10, 0, 0, 9));
    EXPECT_TRUE(noPorts.troubleShootStringForKelo(&kelo, true).isNull());
    EXPECT_TRUE(noPorts.externalInterfaceForKelo(&kelo).isNull());
    // Servers beside the program, at loopback addresses of their own, are
    // reached on the "Local" port with or without other ports; 127.0.0.1 is
    // this computer itself.
    for (KeloNetworkInterface* on : {ports.get(), &none}) {
        ServersUI beside(on);
        kelo.setAddress(ip(127, 0, 0, 3), ip(127, 0, 0, 3));
        kelo.updateEthIfNames("lo");
        EXPECT_EQ(beside.externalInterfaceForKelo(&kelo), "Local");
        EXPECT_TRUE(beside.troubleShootStringForKelo(&kelo, false).isNull());
        kelo.setAddress(ip(127, 0, 0, 1), ip(127, 0, 0, 1));
        EXPECT_TRUE(beside.externalInterfaceForKelo(&kelo).isNull());
    }
}

TEST(DaemonVersion, TextAndMismatch) {
    // The mismatch form, with true as second argument, compares against this version, so it is set
    // before any text is asked for.
    QCoreApplication::setApplicationVersion("4.1");
    ServersUI ui;
    KeloObject kelo;
    EXPECT_TRUE(ui.daemonVersionForKelo(&kelo, false).isNull());
    // The version packs major in the top 8 bits, minor and a third number in 4 bits each, and the
    // revision in the low 16. This value is 0x04120007, read as 4.1.2 r7. With true, the result is
    // null because 4.1 agrees with the application.
    kelo.setDaemonVersion(int32_t(4u << 24 | 1u << 20 | 2u << 16 | 7u));
    EXPECT_EQ(ui.daemonVersionForKelo(&kelo, false), "Daemon v4.1.2 r7");
    EXPECT_TRUE(ui.daemonVersionForKelo(&kelo, true).isNull());
    // A third number of zero is left out of the text, and it plays no part in the comparison:
    // 4.1.2 and 4.1 both agree with 4.1.
    kelo.setDaemonVersion(int32_t(4u << 24 | 1u << 20 | 7u));
    EXPECT_EQ(ui.daemonVersionForKelo(&kelo, false), "Daemon v4.1 r7");
    EXPECT_TRUE(ui.daemonVersionForKelo(&kelo, true).isNull());
    // 0xFF20FFFF is negative as an int32_t. Unpacking must treat the bits as unsigned, or the
    // major number would come out as -1 instead of 255.
    kelo.setDaemonVersion(int32_t(255u << 24 | 2u << 20 | 65535u));
    EXPECT_EQ(ui.daemonVersionForKelo(&kelo, true), "Daemon v255.2 r65535");
    EXPECT_TRUE(ui.daemonVersionForKelo(nullptr, false).isNull());
}

TEST(DaemonVersion, ApplicationVersionTexts) {
    // A leading "v" and anything after the minor number are ignored.
    EXPECT_EQ(ServersUI::majorMinorOfVersion("v4.1.3"), std::make_pair(4, 1));
    EXPECT_EQ(ServersUI::majorMinorOfVersion("4.1"), std::make_pair(4, 1));
    // Without a minor number the whole text counts as unreadable, giving (0, 0) and not (4, 0).
    EXPECT_EQ(ServersUI::majorMinorOfVersion("4"), std::make_pair(0, 0));
    EXPECT_EQ(ServersUI::majorMinorOfVersion(""), std::make_pair(0, 0));
}

// The controller over a link whose sockets go nowhere and whose servers are
// filled by hand.
class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        KlE_Control_Status::Options options;
        // With the timer off, the link's state changes just when a test changes it, so rebuilds
        // can be counted exactly.
        options.timer = false;
        options.socketFactory = [this](KlSocketRole role) {
            return std::make_unique<linktest::FakeDatagramSocket>(role, &sent);
        };
        link = std::make_unique<KlE_Control_Status>(options);
        for (const char* name : {"Kelo on A", "Kelo on B"}) {
            KeloObject* kelo = link->addKeloForName(name);
            kelo->setAddress(0x7F000002, 0x7F000002);
            servers.append({{"name", QString(name)}});
        }
        ui = std::make_unique<ServersUI>(nullptr, link.get());
        tabView.addTabViewItem(statusItem);
        ui->setStatusTab(statusItem);
        layout.thumbHeight = 60;
        // The fraction is deliberate: CellKindsFollowTheDescription expects 90, so the height is
        // cut and not rounded to 91.
        layout.breakoutHeight = 90.7f;
    }
    KeloStatusView* pane() const { return ui->monitorViews().at(0)->statusView; }

    // The fake sockets hold a pointer to this vector, so it is declared before the link and
    // destroyed after it.
    std::vector<linktest::Sent> sent;
    std::unique_ptr<KlE_Control_Status> link;
    // The controller is given the address of this list, so an entry appended here shows up at the
    // next reloadData() without another reloadMonitorPanes().
    QList<QVariantMap> servers;
    std::unique_ptr<ServersUI> ui;
    TbTabView tabView;
    std::shared_ptr<TbTabViewItem> statusItem = std::make_shared<TbTabViewItem>(1, "Status");
    CurrentLayoutSettings layout;
};

TEST_F(Panes, OnlyAddressServerNetworkOrNameChangesRebuildTheCells) {
    ui->reloadMonitorPanes(&servers, layout);
    ui->reloadData(false);  // takes the first counters
    const struct {
        int mask;
        bool rebuilds;
    } cases[] = {
        {ServerChanges::kState, false},   {ServerChanges::kImage, false},
        {ServerChanges::kPrefsDict, false}, {ServerChanges::kGeneralStatusMajorChange, false},
        {ServerChanges::kAddress, true},  {ServerChanges::kServer, true},
        {ServerChanges::kNetwork, true},  {ServerChanges::kName, true},
    };
    for (const auto& c : cases) {
        // The cell's address is the evidence: a rebuild makes new cells, while any other update
        // leaves the old one in place. The old pointer is compared and not followed.
        const KeloRemoteCell* before = pane()->cellAtIndex(1);
        link->keloObjectForName("Kelo on B")->addChanges(c.mask);
        ui->reloadData(false);
        EXPECT_EQ(pane()->cellAtIndex(1) != before, c.rebuilds) << "mask " << c.mask;
        // Stored: the same counters do not rebuild twice.
        before = pane()->cellAtIndex(1);
        ui->reloadData(false);
        EXPECT_EQ(pane()->cellAtIndex(1), before);
    }
    // A name the link does not know: rebuilt, with a cell without a server.
    servers.append({{"name", "Kelo on Nowhere"}});
    // The count follows the list and not the servers the link knows, so the unknown name still
    // takes a cell.
    ui->reloadData(false);
    ASSERT_EQ(pane()->cellArray().size(), 3u);
    EXPECT_EQ(pane()->cellAtIndex(2)->keloObject(), nullptr);
    EXPECT_EQ(ui->serversCount(), 3);
}

TEST_F(Panes, EmptyListHasOnePaneNoCellsAndTheNarrowestWidth) {
    QList<QVariantMap> none;
    ui->reloadMonitorPanes(&none, layout);
    ASSERT_EQ(ui->monitorViews().size(), 1u);
    EXPECT_TRUE(pane()->cellArray().empty());
    EXPECT_EQ(ui->serversCount(), 0);
    EXPECT_EQ(ui->updateServersWidth(), 281 + ServersUI::scrollerWidth());
    EXPECT_EQ(ui->monitorViews().at(0)->enclosingView->helpText(), "click Edit Servers\nto begin");
}

TEST_F(Panes, HeightChoiceFollowsTheLayoutUnlessItIsZero) {
    HUDSegmentedControl* heights = ui->monitorImageHeightControl();
    const auto shown = [&] { return heights->cell()->labelForSegment(heights->selectedSegment()); };
    layout.thumbHeight = 72;
    ui->reloadMonitorPanes(&servers, layout);
    EXPECT_EQ(shown(), "72");
    layout.thumbHeight = 0;
    ui->reloadMonitorPanes(&servers, layout);
    EXPECT_EQ(shown(), "72");
    EXPECT_EQ(ui->layout().thumbHeight, 0);
    layout.thumbHeight = 120;
    // New settings reach the cells already shown, with no reload of the panes in between. Before
    // this, a height of 0 was stored in the layout but left the control on its last choice, 72.
    ui->updateMonitorSettings(layout);
    EXPECT_EQ(shown(), "120");
    EXPECT_EQ(pane()->cellAtIndex(0)->thumbHeight(), 120);
}

// The strip under the server list at its narrowest: the height choices keep
// their set widths, the last one not stretched, and "Edit Servers" beside
// them rather than over them.
TEST_F(Panes, HeightChoicesAndEditServersShareTheNarrowestStrip) {
    ui->reloadMonitorPanes(&servers, layout);
    QWidget* container = ui->getContainerView();
    container->resize(281, 400);
    // Hidden, the container hears of its size only when told.
    QResizeEvent resized(container->size(), QSize());
    QApplication::sendEvent(container, &resized);
    HUDSegmentedControl* heights = ui->monitorImageHeightControl();
    HUDButton* edit = ui->editServersButton();
    // The geometries compared below are relative to the parent, so they can be set against each
    // other only when both controls share one.
    ASSERT_EQ(heights->parentWidget(), edit->parentWidget());
    EXPECT_EQ(heights->width(), heights->sizeHint().width());
    const QRectF face(heights->rect());
    for (int i = 0; i < heights->cell()->segmentCount(); ++i)
        EXPECT_EQ(heights->cell()->rectForSegment(i, face).width(), 34) << i;
    EXPECT_LE(heights->cell()->rectForSegment(3, face).right(), face.right());
    EXPECT_FALSE(heights->geometry().intersects(edit->geometry()))
        << heights->geometry().right() << " against " << edit->geometry().left();
    EXPECT_LE(edit->geometry().right(), container->width());

    QImage strip(container->width(), 30, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is filled before the bottom 30 rows of the
    // container are drawn into it.
    strip.fill(Qt::black);
    heights->parentWidget()->render(&strip, QPoint(), QRegion(0, container->height() - 30,
                                                              container->width(), 30));
    ASSERT_TRUE(strip.save(artefactPath("status-height-choices-and-edit-servers.png")));
}

TEST_F(Panes, CellKindsFollowTheDescription) {
    ui->reloadMonitorPanes(&servers, layout);
    KeloObject* a = link->keloObjectForName("Kelo on A");
    auto monitor = ui->createCellForDescription({{"name", "Kelo on A"}}, false, nullptr);
    ASSERT_TRUE(dynamic_cast<KeloMonitorCell*>(monitor.get()));
    EXPECT_EQ(monitor->thumbHeight(), 60);
    EXPECT_EQ(monitor->keloObject(), a);

    // In the last row a layer of 0 counts as no layer, so the mix decides. Only a mix has a
    // sub-name here.
    const struct {
        QVariantMap description;
        int layer, mix, master;
        const char* subName;
    } cases[] = {
        {{{"name", "Kelo on A"}, {"layer", 3}}, 3, 0, 0, ""},
        {{{"name", "Kelo on A"}, {"mix", 2}}, 0, 2, 0, "Mix 2"},
        {{{"name", "Kelo on A"}, {"DMX_Master", 4}}, 0, 0, 4, ""},
        {{{"name", "Kelo on A"}, {"layer", 0}, {"mix", 1}}, 0, 1, 0, "Mix 1"},
    };
    for (const auto& c : cases) {
        auto cell = ui->createCellForDescription(c.description, true, nullptr);
        ASSERT_TRUE(dynamic_cast<KeloLayerBreakoutCell*>(cell.get()));
        EXPECT_EQ(cell->layerNumber(), c.layer);
        EXPECT_EQ(cell->mixNumber(), c.mix);
        EXPECT_EQ(cell->DMX_MasterNumber(), c.master);
        EXPECT_EQ(cell->subName(), c.subName);
        EXPECT_EQ(cell->thumbHeight(), 90);
        EXPECT_EQ(cell->cellWidth(),
                  KeloRemoteCell::widthForThumbHeight(90, cell->thumbAspect()));
    }
    auto whole = ui->createCellForDescription({{"name", "Kelo on B"}}, true, nullptr);
    EXPECT_TRUE(dynamic_cast<KeloBreakoutCell*>(whole.get()));
    // An unknown name still yields a cell, with a null keloObject(), so users of a cell must check
    // for that.
    auto missing = ui->createCellForDescription({{"name", "Kelo on Nowhere"}}, true, nullptr);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->keloObject(), nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
