// The colours of the Content tab's file and folder panels, read back from
// the screen: a conflict in red, a file newer or longer on the selected
// member in its marking colours, the folder panel's values in grey, and a
// file in step in the panel's plain text colour.

#include "content/ContentFileDetail.h"
#include "content/ContentSyncServices.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/ContentUIPanel.h"
#include "content/ContentUIServices.h"
#include "content/KeloContentAnalyser.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/FPColorPalette.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/LinkTestSupport.h"
#include "support/ContentAnalysisFixture.h"
#include "support/ContentDatabaseBuilder.h"
#include "support/ContentPanelSync.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace contentdb;

// The operator has member A selected in the Status tab; M is the master.
struct MemberSelected : ContentUIServices {
    QString selectedServerName() override { return "A"; }
    int currentSelectedCollectionID() override { return 1; }
    QStringList validServersForCollection(int32_t) override { return {"A", "B"}; }
    QString masterForCollection(int32_t) override { return "M"; }
    QString screenNameForKeloWithName(const QString& name) override { return "Kelo " + name; }
};

QVariantMap changedFile(QVariantMap db, int file, const QVariantMap& changes) {
    QVariantMap f = db.value(folderKey(0, 0, 1)).toMap();
    QVariantMap entry = f.value(fileKey(file)).toMap();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        entry.insert(it.key(), it.value());
    f.insert(fileKey(file), entry);
    db.insert(folderKey(0, 0, 1), f);
    return db;
}

// The most saturated and the brightest colour drawn in a field: its text,
// against the panel's dark background.
struct Drawn {
    QColor vivid, brightest;
};

class DetailColours : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        ContentUIServices::install(&services);
        linktest::useTestInterfaces();
        linktest::gNow = linktest::kStart;
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);

        // File 1 in conflict on the master; file 2 newer and longer on A;
        // file 3 the same everywhere.
        master = changedFile(
            mediaDatabase("M", 1, 1, 3), 1,
            {{"Conflicts",
              QVariantMap{{"c1", QVariantMap{{"Path", mediaDirectory(1) + "/001.Old.mov"}}}}}});
        members = {changedFile(mediaDatabase("A", 1, 1, 3), 2,
                               {{"Modified", referenceDate(1e8 + 3600)}, {"Length", 5}}),
                   mediaDatabase("B", 1, 1, 3)};
        server("M", linktest::kServerA, master);
        server("A", linktest::kServerB, members[0]);
        server("B", linktest::kServerB + 1, members[1]);

        analyser = std::make_unique<KeloContentAnalyser>(link.get());
        ui = std::make_unique<ContentUI>(link.get(), analyser.get());
        ContentUIPanel::Options panelOptions;
        panelOptions.ui = ui.get();
        panelOptions.network = link.get();
        panelOptions.analyser = analyser.get();
        panelOptions.clock = [] { return linktest::gNow; };
        panelOptions.pilotPreferencesFolder = dir.path();
        panelOptions.timer = false;
        panel = std::make_unique<ContentUIPanel>(panelOptions);
        panel->setScanAllServers(&scanButton);
        // The model tells the panel of a folder picked through the tab's
        // services, as in the program.
        sync.setPanel(panel.get());
        ContentSyncServices::install(&sync);
        show();
        ui->addOrRemoveWatchedFolder(*ui->folderDataSource()[0], true);
        show();
        QWidget* page = panel->page();
        page->resize(1000, 700);
        page->show();
        waitForExposure(*page);
    }

    void TearDown() override {
        panel.reset();
        ui.reset();
        analyser.reset();
        link.reset();
        ContentSyncServices::install(nullptr);
        ContentUIServices::install(nullptr);
    }

    void server(const QString& name, uint32_t address, const QVariantMap& db) {
        KeloObject* kelo = link->addKeloForName(name);
        kelo->setAddress(address, address);
        kelo->setIsReachable(true);
        kelo->setCollectionID(1);
        kelo->setContentDatabase(db);
        kelo->setContentTimeStamp(db.value(".DatabaseTimestamp").toString());
    }

    void show() {
        ContentCollection* collection = ui->contentCollection(1);
        if (!collection) collection = ui->createCollection(1);
        ui->setCollectionID(1);
        ui->loadSettingsForCollectionID(1);
        collection->analysis = analyse("M", 1, master, members);
        ui->updateSelectedServer();
        panel->reloadTables();
    }

    // A click on a row's name, as the operator picks a folder or a file.
    static void clickRow(QTableView* table, int row) {
        const QRect name = table->visualRect(table->model()->index(row, 3));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, name.center());
        QApplication::processEvents();
    }

    int fileRow(const QString& number) const {
        const auto files = ui->currentFilesDataSource();
        for (size_t i = 0; files && i < files->size(); ++i)
            if ((*files)[i]->parsedName.number() == number && !(*files)[i]->isMemberOnly)
                return int(i);
        return -1;
    }

    // What the screen shows of a field.
    Drawn drawn(QWidget* field) {
        QWidget* page = panel->page();
        runFor(200);
        const QImage shot =
            screenImage(*page).copy(QRect(field->mapTo(page, QPoint(0, 0)), field->size()));
        Drawn d{QColor(Qt::black), QColor(Qt::black)};
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.hsvSaturation() * c.value() > d.vivid.hsvSaturation() * d.vivid.value())
                    d.vivid = c;
                if (c.value() > d.brightest.value()) d.brightest = c;
            }
        return d;
    }

    QTemporaryDir dir;
    HUDButton scanButton{QStringLiteral("Scan All Servers")};
    MemberSelected services;
    ContentPanelSync sync;
    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    QVariantMap master;
    std::vector<QVariantMap> members;
    std::unique_ptr<KeloContentAnalyser> analyser;
    std::unique_ptr<ContentUI> ui;
    std::unique_ptr<ContentUIPanel> panel;
};

TEST_F(DetailColours, ConflictsMemberDifferencesAndFolderValues) {
    clickRow(panel->folderTable(), 0);
    ASSERT_GE(fileRow("003"), 0);
    ContentFileDetail* detail = panel->contentFileDetail();
    const QColor grey(164, 164, 164);

    // The folder panel's values are grey; the file panel's in the plain
    // text colour, as its index shows it.
    ASSERT_FALSE(panel->folderField("count")->stringValue().isEmpty());
    clickRow(panel->fileTable(), fileRow("003"));
    ASSERT_EQ(detail->toFileSync()->stringValue(), "synchronized");
    const QColor plain = drawn(detail->toFileIndex()).brightest;
    ASSERT_FALSE(nearColour(plain, grey, 24)) << plain.name().toStdString();
    EXPECT_TRUE(nearColour(drawn(panel->folderField("count")).brightest, grey, 14))
        << drawn(panel->folderField("count")).brightest.name().toStdString();

    const struct {
        const char* file;
        HUDTextField* field;
        const char* text;  // at the start of the field
        QColor colour;
    } cases[] = {
        {"001", detail->toFileSync(), "N/A (conflict)", QColor(Qt::red)},
        {"002", detail->toFileMod(), "", QColor(Qt::green)},
        {"002", detail->toFileSize(), "5 bytes", kFPColorDynamicPaletteText},
        {"002", detail->toFileSync(), "needs sync", plain},
        {"003", detail->toFileSync(), "synchronized", plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.text);
        clickRow(panel->fileTable(), fileRow(c.file));
        ASSERT_TRUE(c.field->stringValue().startsWith(c.text))
            << c.field->stringValue().toStdString();
        const Drawn d = drawn(c.field);
        const QColor seen = c.colour.hsvSaturation() > 0 ? d.vivid : d.brightest;
        EXPECT_TRUE(nearColour(seen, c.colour, 24)) << seen.name().toStdString();
    }
    screenImage(*panel->page()).save(artefactPath("content_detail_colours.png"));
}

// A file that differs on the selected member is named with that member, at
// the end of its field however long the path before it: the note shows in
// its marking colour, and the tool tip has the text whole.
TEST_F(DetailColours, FileOnAMemberIsNamedWithItInANarrowPanel) {
    clickRow(panel->folderTable(), 0);
    clickRow(panel->fileTable(), fileRow("002"));
    HUDTextField* name = panel->contentFileDetail()->toFileName();
    const QString whole = name->stringValue();
    ASSERT_TRUE(whole.endsWith("/002.Clip.mov  (on member 'Kelo A')")) << whole.toStdString();
    EXPECT_EQ(name->toolTip().toStdString(), whole.toStdString());
    panel->page()->resize(760, 700);
    ASSERT_TRUE(processUntil(
        [&] { return name->fontMetrics().horizontalAdvance(whole) > name->width(); }, 2000))
        << "the panel leaves the text too little room";
    runFor(200);
    const QImage shot = screenImage(*panel->page())
                            .copy(QRect(name->mapTo(panel->page(), QPoint(0, 0)), name->size()));
    const QColor ground(shot.pixel(1, 1));
    const auto blend = [&](int marked, int under) { return int(0.8 * marked + 0.2 * under); };
    const QColor note(blend(kFPColorDynamicPaletteText.red(), ground.red()),
                      blend(kFPColorDynamicPaletteText.green(), ground.green()),
                      blend(kFPColorDynamicPaletteText.blue(), ground.blue()));
    int notePixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) notePixels += nearColour(shot.pixelColor(x, y), note, 16);
    EXPECT_GT(notePixels, 20) << "the member's note shows";
    shot.save(artefactPath("content_file_on_member.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
