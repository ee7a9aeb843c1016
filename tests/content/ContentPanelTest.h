/*
 * Builds a working Content tab for each test: a link on fake sockets, a master M and members A and
 * B with differing databases, their analysis, the model and a panel over it. SetUp() installs the
 * service stubs before creating those objects, and TearDown() takes the objects apart in reverse.
 * show() analyses the current master and members and refreshes model and tables, so a test that
 * edits either calls it again. The panel's clock stands at linktest::gNow until a test moves it,
 * and the stubs record what is asked of the desktop or written to the status line.
 */
#pragma once

// The Content tab's panel over fixture databases that differ between the
// master and its members, for the tests of its windows. Servers live at
// documentation addresses; their TCP requests are caught by the test
// connector.

#include "content/ContentUIPanel.h"
#include "content/ContentCollectionCell.h"
#include "content/ContentDefaults.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentFileDetail.h"
#include "content/ContentSyncServices.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "content/keloRootPath.h"
#include "foundation/KlStatusLine.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/KlAccordionView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "content/ContentTransfer.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/LinkTestSupport.h"
#include "support/ContentAnalysisFixture.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/ContentPanelSync.h"
#include "support/MainThreadBlockProbe.h"
#include "support/MenuText.h"
#include "support/MouseEvents.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QAction>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolTip>
#include <QVBoxLayout>

// GoogleTest finds PrintTo() by argument-dependent lookup, so these overloads stand in the global
// namespace, beside Qt's classes; inside contentpanel a failed comparison would not use them.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QColor& colour, std::ostream* os) {
    *os << colour.name(QColor::HexArgb).toStdString();
}

namespace contentpanel {


using namespace contentdb;

// Answers for collection 1 with M as master and A and B as the valid servers. The panel pointer is
// not owned: it is null before openPanel() and again from TearDown(), and the log is then an empty
// list.
struct TestServices : ContentUIServices {
    QString selected = "M";
    ContentUIPanel* panel = nullptr;  // whose log the collections start with
    QString selectedServerName() override { return selected; }
    int currentSelectedCollectionID() override { return 1; }
    QStringList validServersForCollection(int32_t) override { return {"A", "B"}; }
    QString masterForCollection(int32_t) override { return "M"; }
    QMap<QString, QString> screenNames;  // else "Kelo " and the name
    QString screenNameForKeloWithName(const QString& name) override {
        return screenNames.value(name, "Kelo " + name);
    }
    QVariantList logMessages() override { return panel ? panel->logMessages() : QVariantList(); }
};

struct StatusLine : KlStatusLine {
    QString text;
    QColor color;
    AttributedString attributed;
    void showStatusText(const QString& t, const QColor& c) override {
        text = t;
        color = c;
    }
    // The attributed form is kept and also handed to the base class; the plain overload above only
    // stores.
    void showStatusText(const AttributedString& t) override {
        attributed = t;
        KlStatusLine::showStatusText(t);
    }
};

// Stands in for the desktop: requests are only kept for a test to compare, and confirm is the
// answer to the launch question.
struct Desktop : ContentDesktopServices {
    bool confirm = true;
    std::vector<uint32_t> posted;
    QList<QUrl> revealed;
    bool confirmLaunchPilot() override { return confirm; }
    void postRemoteContentID(uint32_t id) override { posted.push_back(id); }
    void revealInFileManager(const QList<QUrl>& urls) override { revealed += urls; }
};

// Nested maps come out of a QVariant as copies, so the changed entry is put back into its folder
// and the folder into the database, innermost first. The caller's map stays as it was. A folder or
// file that is missing starts as an empty map and is thereby added.
QVariantMap withFile(QVariantMap db, int folder, int file, const QVariantMap& changes) {
    QVariantMap f = db.value(folderKey(0, 0, folder)).toMap();
    QVariantMap entry = f.value(fileKey(file)).toMap();
    // An invalid QVariant as the value removes the key, which is how an entry that lacks a value
    // is made.
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        if (it.value().isValid())
            entry.insert(it.key(), it.value());
        else
            entry.remove(it.key());
    f.insert(fileKey(file), entry);
    db.insert(folderKey(0, 0, folder), f);
    return db;
}

QVariantMap withoutFile(QVariantMap db, int folder, int file) {
    QVariantMap f = db.value(folderKey(0, 0, folder)).toMap();
    f.remove(fileKey(file));
    db.insert(folderKey(0, 0, folder), f);
    return db;
}

class ContentPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Before the objects below are created, the defaults are pointed at a file in the
        // temporary folder, so tests neither see nor change the user's own.
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        ContentUIServices::install(&services);
        KlStatusLine::install(&statusLine);
        ContentDesktopServices::install(&desktop);
        ContentSyncServices::install(&sync);
        linktest::useTestInterfaces();
        linktest::gNow = linktest::kStart;
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);

        // Folder 1 of the master: file 1 a megabyte with thumbnail and
        // picture values, file 2 shorter on both members, file 3 missing on A.
        master = mediaDatabase("M", 1, 2, 3);
        // These values give file 1 the time code 01:02:03:12: half a second at 25 frames a second
        // is 12.5, cut to 12.
        master = withFile(master, 1, 1,
                          {{"Length", 1000000},
                           {"NeedsThumb", true},
                           {"Codec", "ProRes"},
                           {"Width", 1920},
                           {"Height", 1080},
                           {"Duration", 3723.5},
                           {"FPS", 25}});
        master = withFile(master, 1, 2, {{"NeedsThumb", true}});
        QVariantMap a =
            withFile(withoutFile(mediaDatabase("A", 1, 2, 3), 1, 3), 1, 2, {{"Length", 2000}});
        a.insert(folderKey(0, 0, 9), mediaFolder(9, 1));  // only on A
        QVariantMap b = withFile(mediaDatabase("B", 1, 2, 3), 1, 2, {{"Length", 2000}});
        members = {a, b};
        server("M", linktest::kServerA, master);
        server("A", linktest::kServerB, a);
        server("B", linktest::kServerB + 1, b);

        analyser = std::make_unique<KeloContentAnalyser>(link.get());
        ui = std::make_unique<ContentUI>(link.get(), analyser.get());
        openPanel();
        panel->page()->resize(1000, 700);
        show();
    }

    // A new panel over the current model, as at the program's start.
    void openPanel(int pilotLaunchWaitMs = 300) {
        ContentUIPanel::Options panelOptions;
        panelOptions.ui = ui.get();
        panelOptions.network = link.get();
        panelOptions.analyser = analyser.get();
        panelOptions.clock = [] { return linktest::gNow; };
        panelOptions.pilotPreferencesFolder = dir.path();
        panelOptions.pilotLaunchWaitMs = pilotLaunchWaitMs;
        panelOptions.timer = false;
        panel = std::make_unique<ContentUIPanel>(panelOptions);
        panel->setScanAllServers(&scanButton);
        // The stubs hold plain pointers to the panel, so a new one must be handed to them here.
        sync.setPanel(panel.get());
        services.panel = panel.get();
    }

    void TearDown() override {
        // The panel, model and analyser were given raw pointers to the objects created before
        // them, so they go first; the stub lets go of the panel before it dies.
        services.panel = nullptr;
        panel.reset();
        ui.reset();
        analyser.reset();
        link.reset();
        // Waits at most 500 * 10 ms = 5 s for running TCP queries; the services stay installed
        // meanwhile.
        for (int i = 0; i < 500 && keloTcpQueriesRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ContentUIServices::install(nullptr);
        KlStatusLine::install(nullptr);
        ContentDesktopServices::install(nullptr);
        ContentSyncServices::install(nullptr);
    }

    KeloObject* server(const QString& name, uint32_t address, const QVariantMap& db) {
        KeloObject* kelo = link->addKeloForName(name);
        kelo->setAddress(address, address);
        kelo->setIsReachable(true);
        kelo->setBftpTcpPort(4812);
        kelo->setCollectionID(1);
        kelo->setContentDatabase(db);
        kelo->setContentTimeStamp(db.value(".DatabaseTimestamp").toString());
        return kelo;
    }

    void show() {
        ContentCollection* collection = ui->contentCollection(1);
        // The collection is created once; later calls put a new analysis into the same one.
        if (!collection) collection = ui->createCollection(1);
        ui->setCollectionID(1);
        ui->loadSettingsForCollectionID(1);
        collection->analysis = analyse("M", 1, master, members);
        // Rows are built from the analysis, so it must be in place before the model updates, and
        // the tables are reloaded last.
        ui->updateSelectedServer();
        panel->reloadTables();
    }

    // Selects a folder row, which fills the file table.
    void selectFolder(int row) {
        // Clearing first makes choosing the row already selected a change again; otherwise no
        // selection signal would come and the file table would not refill.
        panel->folderTable()->clearSelection();
        panel->folderTable()->selectRow(row);
    }

    // Another server selected in the Status tab.
    void selectServer(const QString& name) {
        services.selected = name;
        ui->updateSelectedServer();
        ui->updateMasterStatus();
        panel->reloadTables();
    }

    // What the refresh cycle does once rows are drawn.
    void consumeRedraws() {
        for (int row = 0; row < panel->fileTable()->model()->rowCount(); ++row)
            if (ContentTableRow* r = panel->contentTableRow(row, false))
                r->uiRedrawIncrement = r->redrawIncrement;
    }

    // Takes the first row with that number that is not member-only; -1 when there is no such row
    // or no file source yet.
    int fileRowNamed(const QString& number) {
        const auto files = ui->currentFilesDataSource();
        for (size_t i = 0; files && i < files->size(); ++i)
            if ((*files)[i]->parsedName.number() == number && !(*files)[i]->isMemberOnly)
                return int(i);
        return -1;
    }

    void watchFolder(int row) {
        ui->addOrRemoveWatchedFolder(*ui->folderDataSource()[size_t(row)], true);
    }

    QTemporaryDir dir;
    HUDButton scanButton{QStringLiteral("Scan All Servers")};
    TestServices services;
    StatusLine statusLine;
    Desktop desktop;
    ContentPanelSync sync;
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    QVariantMap master;
    std::vector<QVariantMap> members;
    std::unique_ptr<KeloContentAnalyser> analyser;
    std::unique_ptr<ContentUI> ui;
    std::unique_ptr<ContentUIPanel> panel;
};

}  // namespace contentpanel
