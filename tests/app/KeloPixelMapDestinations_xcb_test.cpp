// The destinations table in the program, live-editing a file of a simulated
// server on loopback whose "daemon_interface" preference lists its network
// interfaces: the "ip_address" button's interface menu and the Art-Net sync
// switch, each choice one undo step that reaches the server's file.

#include "app/PixelMapProgram.h"
#include "pixelmap/editor/PmInterfaceCell.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "support/AlertProbe.h"
#include "support/LoopbackNamespace.h"
#include "support/SimPreferences.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using namespace pmprogram;

QVariantMap savedDestinationDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
}

QString savedArtNetDefault(const QString& path) {
    return savedDestinationDocument(path)
        .value("destinations")
        .toMap()
        .value("default")
        .toMap()
        .value(kPmArtNet)
        .toString();
}

// The server's interfaces: "None", "Local", en0 with a class A address and
// en1 without an address.
void withInterfaces(KeloServerSimHost::Options& options) {
    options.preferences.insert(
        "daemon_interface",
        SimPreferences::entry("list", "Local", "Network", 6, "Interface", 1,
                              {{"_list", QVariantList{"None", "Local", "en0", "en1"}},
                               {"_list_addr", QVariantList{"", "127.0.0.1", "10.1.2.3", ""}},
                               {"_list_mask", QVariantList{"", "255.0.0.0", "255.0.0.0", ""}}}));
}

// What a menu showed, its submenus' items indented.
QStringList menuTitles(const QMenu* menu, const QString& indent = {}) {
    QStringList titles;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        titles << indent + a->text() + (a->isEnabled() ? "" : " (off)");
        if (a->menu()) titles << menuTitles(a->menu(), indent + "  ");
    }
    return titles;
}

struct MenuPick {
    QStringList shown;      // the menu's titles when it opened
    QStringList submenu;    // the path of submenu titles to click through
    QString item;           // the item clicked; empty: Escape closes the menu
};

// Opens the interface menu of row 0 with a click on its button, and after a
// few ticks clicks through the submenus to the item, as an operator does.
void pickFromInterfaceMenu(QTableView* dest, MenuPick& pick) {
    QTimer clicks;
    int step = 0;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        if (pick.shown.isEmpty()) pick.shown = menuTitles(menu);
        if (++step < 3) return;
        const QString wanted = step - 3 < pick.submenu.size() ? pick.submenu[step - 3] : pick.item;
        if (wanted.isEmpty()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        for (QAction* a : menu->actions())
            if (a->text() == wanted) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
    });
    clicks.start(200);
    const QRect cell = dest->visualRect(dest->model()->index(0, 1));
    QTest::mouseClick(dest->viewport(), Qt::LeftButton, {}, PmInterfaceCell::buttonRectForBounds(cell).center());
    clicks.stop();
}

TEST(PixelMapDestinationsInTheProgram, TheInterfaceMenuSetsTheSelectedDestination) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap"}, withInterfaces);
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QTableView* dest = pm->tables()->destinationView();
    pm->updateViewingProtocol(kPmProtocolArtNet, false);
    ASSERT_TRUE(processUntil([&] { return dest->model()->rowCount() >= 2; }, 2000));
    // The row is selected by a click beside its button.
    QTest::mouseClick(dest->viewport(), Qt::LeftButton, {}, dest->visualRect(dest->model()->index(0, 0)).center());
    ASSERT_TRUE(dest->selectionModel()->isRowSelected(0, {}));

    // Offline the gear menu stands in, with the interface's "None" on top
    // and without the document's items.
    MenuPick offline;
    pickFromInterfaceMenu(dest, offline);
    ASSERT_GE(offline.shown.size(), 3) << offline.shown.join(" | ").toStdString();
    EXPECT_EQ(offline.shown[0], "Choose Kelo Ethernet Interface: (off)");
    EXPECT_EQ(offline.shown[1], "None");
    EXPECT_TRUE(std::any_of(offline.shown.begin(), offline.shown.end(),
                            [](const QString& t) { return t.startsWith("Begin Live Editing session for"); }))
        << offline.shown.join(" | ").toStdString();
    EXPECT_FALSE(offline.shown.contains("Edit .pmap file using external editor"));

    p.beginSession();
    if (HasFatalFailure()) return;
    const QString path = model.pixelMapFile().fileName();
    ASSERT_TRUE(processUntil([&] { return p.kelo->prefsDict().contains("daemon_interface"); }, 5000));
    pm->updateViewingProtocol(kPmProtocolArtNet, false);
    if (!dest->selectionModel()->isRowSelected(0, {}))
        QTest::mouseClick(dest->viewport(), Qt::LeftButton, {},
                          dest->visualRect(dest->model()->index(0, 0)).center());

    struct Case {
        const char* what;
        QStringList submenu;
        QString item;
        std::vector<AlertAnswer> answers;
        QString stored;  // the row's "ip_address" afterwards
        bool warned;
    };
    const Case cases[] = {
        {"subnet", {}, "10.x.x.x subnet: en0", {}, "10.x.x.x subnet", false},
        {"local", {}, "Local", {}, "Local", false},
        {"strict, canceled", {"Strict Interface Name"}, "en0: 10.1.2.3", {{0, "Cancel"}}, "Local", true},
        {"strict", {"Strict Interface Name"}, "en0: 10.1.2.3", {{0, "OK"}}, "en0", true},
        {"strict without address", {"Strict Interface Name"}, "en1", {}, "en1", false},
    };
    for (const Case& c : cases) {
        const size_t notices = p.server->payloads(239).size();
        const QString stepBefore = model.undoManager().undoText();
        AlertProbe alerts(c.answers);
        MenuPick pick{{}, c.submenu, c.item};
        pickFromInterfaceMenu(dest, pick);
        EXPECT_EQ(pick.shown.value(0), "Choose Kelo Ethernet Interface: (off)") << c.what;
        EXPECT_TRUE(pick.shown.contains("  en0: 10.1.2.3")) << pick.shown.join(" | ").toStdString();
        EXPECT_EQ(pick.shown.last(), "  en1") << c.what;
        ASSERT_EQ(alerts.seen.size(), c.warned ? 1u : 0u) << c.what;
        if (c.warned) {
            EXPECT_EQ(alerts.seen[0].text, "Using Interface Name");
        }
        EXPECT_EQ(model.destList(kPmProtocolArtNet)[0].value("ip_address").toString(), c.stored) << c.what;
        EXPECT_TRUE(dest->selectionModel()->isRowSelected(0, {})) << c.what;
        if (c.answers.empty() || c.answers[0].click == "OK") {
            EXPECT_EQ(model.undoManager().undoText(), "Edit Destination(s)") << c.what;
            ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000)) << c.what;
            EXPECT_EQ(savedArtNetDefault(path), c.stored) << c.what;
        }
    }
    // The interface menu's order: heading, "None", "Local", the subnets, and
    // the strict names last.
    MenuPick look;
    pickFromInterfaceMenu(dest, look);
    EXPECT_EQ(look.shown, (QStringList{"Choose Kelo Ethernet Interface: (off)", "None", "Local",
                                       "10.x.x.x subnet: en0", "Strict Interface Name", "  en0: 10.1.2.3",
                                       "  en1"}));
    model.undo();
    EXPECT_EQ(model.destList(kPmProtocolArtNet)[0].value("ip_address").toString(), "en0");

    // KiNET needs an address: the menu only says so.
    pm->updateViewingProtocol(kPmProtocolKinetPortOut, false);
    const QString kinetStep = model.undoManager().undoText();
    ASSERT_TRUE(processUntil([&] { return dest->model()->rowCount() >= 1; }, 2000));
    QTest::mouseClick(dest->viewport(), Qt::LeftButton, {}, dest->visualRect(dest->model()->index(0, 0)).center());
    MenuPick kinet;
    pickFromInterfaceMenu(dest, kinet);
    EXPECT_EQ(kinet.shown, QStringList{"KiNet requires a specific IP address (off)"});
    EXPECT_EQ(model.undoManager().undoText(), kinetStep);
}

// The switch shows for documents that have it (here through the beta
// feature); a click is one undo step and reaches the server's file.
TEST(PixelMapDestinationsInTheProgram, TheArtNetSyncSwitchIsSavedAndUndone) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    UserDefaults::standard().setObject(kBetaFeatureArtSyncEnabled, true);
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    QCheckBox* sync = p.pm->tables()->artSyncSwitch();
    ASSERT_TRUE(processUntil([&] { return sync->isVisible(); }, 2000));
    EXPECT_FALSE(sync->isChecked());
    const QString path = model.pixelMapFile().fileName();
    const size_t notices = p.server->payloads(239).size();
    QTest::mouseClick(sync, Qt::LeftButton);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Art-Net Sync Enable/Disable");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    EXPECT_TRUE(savedDestinationDocument(path).value("artSyncEnabled").toBool());
    model.undo();
    EXPECT_FALSE(sync->isChecked());
    EXPECT_TRUE(sync->isVisible());
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices + 1; }, 3000));
    EXPECT_FALSE(savedDestinationDocument(path).value("artSyncEnabled").toBool());
}

}  // namespace

KELO_TEST_MAIN_GUI()
