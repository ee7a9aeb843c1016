// The Pixel Map tab's session against a simulated server in the program, as
// main() wires it: an old server's version word warns and the session goes
// on; the sources are matched to the sizes the server serves for its layers
// and mixes (an automatic layer source takes the layer's size in "Live
// Editing" and is saved to the server's file; a mix source differs and its
// button offers the mix's size); and a server whose "pixmap_file_index"
// names no file brings up the begin-session sheet, whose Create New makes
// the file, and whose Begin starts the session on it; a server lost during
// a live save leaves the document unsaved. Checks read the
// widgets; screenshots are kept.

#include "hud/controls/NumberField.h"
#include "hud/windows/KlLogUI.h"
#include "app/PixelMapProgram.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "support/AlertProbe.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"
#include "tabbar/TbTabView.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

namespace {

using namespace pmprogram;

QVariantMap readDocument(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString error;
    const std::optional<QVariantMap> dict = dictionaryWithPmapData(file.readAll(), &error);
    return dict.value_or(QVariantMap());
}

QVariantMap sourceNamed(const QVariantMap& doc, int id) {
    for (const QVariant& s : doc.value("sources").toList())
        if (s.toMap().value("source_id").toInt() == id) return s.toMap();
    return {};
}

int sourceIndex(PixelMapModel& model, int id) {
    const auto& sources = model.pixMapSources();
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i]->source_id == id) return int(i);
    return -1;
}

QString labelText(QWidget* parent, const char* name) {
    auto* label = parent->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

TEST(PixelMapSessionInTheProgram, SourcesOldServersAndTheBeginSheet) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57200 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    // The server's file 1: an automatic context on layer 1 (whose content
    // the server serves at 1280 x 720) and a context on mix 1 ("Output 1",
    // 1920 x 1080) whose source says 1024 x 768.
    QVariantMap layerContext = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)}, 0, 1);
    QVariantMap settings = layerContext["context"].toMap();
    settings["source_auto"] = true;
    layerContext["context"] = settings;
    QVariantMap doc = pmtest::document({layerContext, pmtest::context(qint64(2), {}, 0, -1)});
    doc["sources"] = QVariantList{
        QVariantMap{{"source_id", qint64(1)}, {"source_width", qint64(1920)}, {"source_height", qint64(1080)}, {"source_auto", true}},
        QVariantMap{{"source_id", qint64(-1)}, {"source_width", qint64(1024)}, {"source_height", qint64(768)}, {"source_auto", false}}};
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString showPath = p.folder + "/001.Show.pmap";
    {
        QFile file(showPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    KeloServerSim& sim = p.host->sim();
    sim.setLayerSize(0, 0, 1280, 720);
    sim.setVersionWord(0, 0x030814BD);
    ASSERT_TRUE(processUntil([&] { return uint32_t(p.kelo->keloVersion()) == 0x030814BDu; }, 5000));

    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmSessionController& controller = pm->sessionController();
    // 3.0.8 r5309 is too old: the warning, and the session goes on.
    {
        AlertProbe probe({{0, "OK"}});
        controller.configMenuAction(PmSessionController::kTagBegin);
        ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 15000))
            << controller.session().beginMessage().toStdString();
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].text, "Kelo version");
        EXPECT_EQ(probe.seen[0].informative.toStdString(),
                  ("Warning: Kelo '" + p.shownName() + "' version 3.0.8 r5309 is too old.").toStdString());
    }
    EXPECT_EQ(model.pixelMapFile().fileName(), showPath);
    EXPECT_EQ(controller.configButton()->text(), "Live Editing");

    // The editor's timer matches the sources about every 5 s: the automatic
    // layer takes the layer's size, with its context's source rect, and the
    // server's file is saved with it and announced.
    PixMapSource* layer = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            layer = model.sourceForId(1);
            return layer && layer->source_width == 1280 && layer->source_height == 720;
        },
        20000));
    EXPECT_EQ(layer->keloDimensions, QSizeF(1280, 720));
    ASSERT_TRUE(processUntil([&] { return sourceNamed(readDocument(showPath), 1).value("source_width").toInt() == 1280; },
                             5000));
    const QVariantMap saved = readDocument(showPath);
    EXPECT_EQ(sourceNamed(saved, 1).value("source_height").toInt(), 720);
    const QString rect =
        saved.value("contexts").toList().value(0).toMap().value("context").toMap().value("source_rect").toString();
    EXPECT_TRUE(rect.contains("1280") && rect.contains("720")) << rect.toStdString();
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() >= 2; }, 3000)) << "the save is announced";

    // The mix source's tab: its size differs from the server's mix, so the
    // fields are red and the button offers the mix's size.
    const int mixIndex = sourceIndex(model, -1);
    ASSERT_GE(mixIndex, 0);
    pm->contextTabView()->selectTabViewItemAtIndex(mixIndex);
    QPushButton* useKelo = controller.sourceUseKeloDimensions();
    // (The mix is named as the Outputs pages name it.)
    ASSERT_TRUE(processUntil(
        [&] {
            controller.updateSourceUseKeloDimensions();
            const QString title = useKelo->text();
            return title.startsWith("Use '" + p.shownName() + ": Output 1") &&
                   title.endsWith("'\nDimensions: 1920x1080");
        },
        15000))
        << useKelo->text().toStdString();
    EXPECT_TRUE(useKelo->isEnabled());
    EXPECT_TRUE(model.sourceForId(-1)->diff);
    auto* pane = controller.sourcePane();
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(static_cast<QGroupBox*>(pane)->title(), "Source 'Mix 1' Configuration");
    auto* width = pane->findChild<NumberField*>("sourceWidth");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->value(), 1024);
    EXPECT_TRUE(width->styleSheet().contains("#ff0000")) << width->styleSheet().toStdString();
    p.program->window->grab().save(artefactPath("pixelmap_sources_mix_differs.png"));
    const size_t notices = p.server->payloads(239).size();
    useKelo->click();
    EXPECT_EQ(model.sourceForId(-1)->source_width, 1920);
    EXPECT_EQ(width->value(), 1920);
    EXPECT_FALSE(model.sourceForId(-1)->diff);
    EXPECT_FALSE(useKelo->isEnabled());
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    ASSERT_TRUE(processUntil([&] { return sourceNamed(readDocument(showPath), -1).value("source_width").toInt() == 1920; },
                             3000));

    // The server, updated, is switched (by its own operator) to file 3,
    // which does not exist: beginning again brings up the sheet.
    controller.configMenuAction(PmSessionController::kTagEnd);
    sim.setVersionWord(0, 0);
    ASSERT_TRUE(processUntil([&] { return uint32_t(p.kelo->keloVersion()) != 0x030814BDu; }, 5000));
    ASSERT_TRUE(sim.setPreference(0, "pixmap_file_index", "3"));
    ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(p.kelo) == 3; }, 5000));
    controller.configMenuAction(PmSessionController::kTagBegin);
    ASSERT_TRUE(processUntil([&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); },
                             15000));
    PmBeginSessionSheet* sheet = controller.beginSessionSheet();
    EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
    EXPECT_EQ(labelText(sheet, "toBeginSessionKelo"), p.shownName());
    EXPECT_EQ(labelText(sheet, "toBeginSessionPixMap"), "003");
    EXPECT_EQ(labelText(sheet, "toBeginSessionFolder"), p.folder);
    EXPECT_EQ(labelText(sheet, "toBeginSessionMsg").toStdString(),
              ("'" + p.shownName() + "' has no PixelMapping .pmap file with index '003.'.\n").toStdString());
    // The tab's log has the hint's line, and no entry of a time alone for
    // its line break.
    ASSERT_NE(PmLogPanel::history(), nullptr);
    const QList<KlLogEntry>& logged = PmLogPanel::history()->logMessages();
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.last().log.toStdString(),
              ("'" + p.shownName() + "' has no PixelMapping .pmap file with index '003.'.").toStdString());
    for (const KlLogEntry& entry : logged)
        EXPECT_FALSE(entry.log.trimmed().isEmpty()) << "an empty entry at " << entry.ended.toStdString();
    EXPECT_TRUE(sheet->button(PmBeginSessionSheet::kCreateNew)->isVisible());
    EXPECT_TRUE(sheet->button(PmBeginSessionSheet::kCreateNew)->isEnabled());
    EXPECT_FALSE(sheet->button(PmBeginSessionSheet::kBegin)->isEnabled());
    // The open document is the server's file 1, not in the way.
    EXPECT_EQ(labelText(sheet, "toCurrentFileName"), "001.Show.pmap");
    // Its own index, in the colour of a file that is not the server's.
    EXPECT_EQ(labelText(sheet, "toCurrentFilePixMap"), "001");
    EXPECT_TRUE(sheet->findChild<QLabel*>("toCurrentFilePixMap")->styleSheet().contains("#d8c000"));
    EXPECT_TRUE(labelText(sheet, "toCurrentFileMsg").isEmpty());
    EXPECT_FALSE(sheet->button(PmBeginSessionSheet::kCurrentCopy)->isVisible());
    EXPECT_EQ(sheet->button(PmBeginSessionSheet::kCurrentDiscard)->text(), "Ignore File");
    ASSERT_TRUE(processUntil([&] { return sheet->filePopUp()->count() == 2; }, 5000)) << "File... and 001";
    EXPECT_EQ(sheet->filePopUp()->itemText(1), "001.Show.pmap");
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_no_file.png"));

    // Create New: the save panel suggests the server's index in its folder;
    // the file is made and the server told to rescan.
    QString suggested;
    const auto panel = PmFileCommands::filePanel();
    PmFileCommands::filePanel() = [&](QWidget*, const PmFileCommands::Panel& asked) {
        suggested = asked.suggestedPath;
        return asked.suggestedPath;
    };
    const size_t rescans = p.server->payloads(242).size();
    sheet->button(PmBeginSessionSheet::kCreateNew)->click();
    EXPECT_EQ(suggested, p.folder + "/003.Untitled.pmap");
    EXPECT_TRUE(QFileInfo::exists(p.folder + "/003.Untitled.pmap"));
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(242).size() > rescans; }, 3000));
    // Looked at again: one file, the sheet ready and Begin enabled.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(labelText(sheet, "toBeginSessionMsg").isEmpty());
    EXPECT_FALSE(sheet->button(PmBeginSessionSheet::kCreateNew)->isVisible());
    EXPECT_TRUE(sheet->button(PmBeginSessionSheet::kBegin)->isEnabled());
    EXPECT_EQ(labelText(sheet, "toCurrentFileName"), "003.Untitled.pmap");
    ASSERT_TRUE(processUntil([&] { return sheet->filePopUp()->currentText() == "003.Untitled.pmap"; }, 5000))
        << sheet->filePopUp()->currentText().toStdString() << " of "
        << controller.session().candidateFileList().join(",").toStdString() << " candidate "
        << controller.session().sessionKeloOrCandidate().toStdString();
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_ready.png"));

    // Begin: the session runs on the new file.
    sheet->button(PmBeginSessionSheet::kBegin)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(controller.session().sessionKelo(), kServer);
    EXPECT_EQ(model.sessionPath(), p.folder + "/003.Untitled.pmap");
    EXPECT_EQ(controller.configButton()->text(), "Live Editing");
    ASSERT_TRUE(processUntil([&] { return controller.pmFileContent()->count() == 2; }, 5000));
    EXPECT_EQ(controller.pmFileContent()->currentText().toStdString(),
              ("'" + p.shownName() + "' using 003.Untitled.pmap").toStdString());
    p.program->window->grab().save(artefactPath("pixelmap_session_on_new_file.png"));
    PmFileCommands::filePanel() = panel;

    // The server is lost during a live save (silent, its volume gone): the
    // write fails off the main thread, the document stays unsaved and
    // nothing is announced.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() >= 4; }, 3000));
    const size_t announced = p.server->payloads(239).size();
    sim.setAnswering(0, false);
    ASSERT_TRUE(QDir(p.folder).rename(p.folder, p.folder + ".lost"));
    ASSERT_TRUE(model.markUndo());
    model.addUndo("Edit Source Width");
    processUntil([] { return false; }, 1000);
    EXPECT_TRUE(model.pixelMapFile().needsSave());
    EXPECT_EQ(p.server->payloads(239).size(), announced);
    EXPECT_FALSE(QFileInfo::exists(p.folder)) << "nothing is made in the lost volume's place";
}

// An untitled document copied to the server with "Save to Kelo ->": the
// copy, "000.Untitled.pmap", shows its own index in the colour of a file
// that is not the server's, beside the reason Begin is off. Then another
// machine puts the server's file into the folder: the sheet, following the
// document's folder, offers it and Begin at once.
TEST(PixelMapSessionInTheProgram, TheSheetShowsTheCopysIndexAndFollowsTheFolder) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57200 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    ASSERT_FALSE(p.pm->model().pixelMapFile().isOpen()) << "the program starts untitled";
    ASSERT_TRUE(p.host->sim().setPreference(0, "pixmap_file_index", "1"));
    ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(p.kelo) == 1; }, 5000));
    controller.configMenuAction(PmSessionController::kTagBegin);
    ASSERT_TRUE(processUntil([&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); },
                             15000));
    PmBeginSessionSheet* sheet = controller.beginSessionSheet();
    QPushButton* copy = sheet->button(PmBeginSessionSheet::kCurrentCopy);
    ASSERT_TRUE(copy->isVisible());
    ASSERT_EQ(copy->text(), "Save to Kelo ->");
    // The save panel, confirmed as the operator does, suggests the name.
    QString suggested;
    const auto panel = PmFileCommands::filePanel();
    PmFileCommands::filePanel() = [&](QWidget*, const PmFileCommands::Panel& asked) {
        suggested = asked.suggestedPath;
        return asked.suggestedPath;
    };
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    PmFileCommands::filePanel() = panel;
    EXPECT_EQ(suggested, p.folder + "/000.Untitled.pmap");
    const QString copied = p.folder + "/000.Untitled.pmap";
    ASSERT_TRUE(processUntil([&] { return QFileInfo::exists(copied); }, 5000));
    ASSERT_TRUE(processUntil([&] { return labelText(sheet, "toCurrentFileName") == "000.Untitled.pmap"; }, 5000));
    runFor(1000);
    EXPECT_EQ(labelText(sheet, "toCurrentFilePixMap"), "000");
    const QString tint = sheet->findChild<QLabel*>("toCurrentFilePixMap")->styleSheet();
    EXPECT_TRUE(tint.contains("#d8c000")) << tint.toStdString();
    EXPECT_EQ(labelText(sheet, "toBeginSessionPixMap"), "001");
    EXPECT_EQ(labelText(sheet, "toBeginSessionMsg").toStdString(),
              ("'" + p.shownName() + "' has no PixelMapping .pmap file with index '001.'.\n").toStdString());
    EXPECT_FALSE(sheet->button(PmBeginSessionSheet::kBegin)->isEnabled());
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_copied_untitled.png"));

    writeDocument(p.folder + "/001.Stage.pmap");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(processUntil([&] { return sheet->button(PmBeginSessionSheet::kBegin)->isEnabled(); }, 5000))
        << labelText(sheet, "toBeginSessionMsg").toStdString();
    EXPECT_TRUE(labelText(sheet, "toBeginSessionMsg").isEmpty());
    EXPECT_TRUE(processUntil([&] { return sheet->filePopUp()->currentText() == "001.Stage.pmap"; }, 5000))
        << sheet->filePopUp()->currentText().toStdString();
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_folder_changed.png"));
    sheet->reject();
}

// Names shown in the sheet are shown as they are: a document named
// "<b>005.pmap" in a folder named "<i>Shows" is no markup, and the
// current-file pane shows both names whole, tags and all.
TEST(PixelMapSessionInTheProgram, TheSheetShowsNamesAsTheyAre) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57200 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString folder = p.dir.filePath("<i>Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marked = folder + "/<b>005.pmap";
    writeDocument(marked);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(marked));
    p.pm->model().pixelMapFile().setNeedsSave(true);
    PmBeginSessionSheet* sheet = p.beginOnAnIndexWithoutFile();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(
        processUntil([&] { return labelText(sheet, "toCurrentFileName") == "<b>005.pmap"; }, 5000))
        << labelText(sheet, "toCurrentFileName").toStdString();
    EXPECT_EQ(labelText(sheet, "toCurrentFileFolder"), folder);
    int named = 0;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        if (!label->text().contains('<')) continue;
        ++named;
        EXPECT_TRUE(label->textFormat() == Qt::PlainText ||
                    (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
            << label->objectName().toStdString() << ": " << label->text().toStdString();
    }
    EXPECT_GE(named, 2);
    sheet->reject();
}

// The sheet follows the server's file index. Shown at index 1 (another
// document is open), cancelled; the server then moves to 2 from its own
// panel. Begin again: the sheet, its pop-up and what Begin opens are the
// server's file 2, and the session runs on the file the server plays.
TEST(PixelMapSessionInTheProgram, TheSheetFollowsTheServersIndex) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57200 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    const QString mine = p.dir.filePath("Mine.pmap");
    writeDocument(mine);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(mine));
    PmSessionController& controller = p.pm->sessionController();
    const auto sheetUp = [&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); };
    // Begin is refused ("Cannot edit yet") while the file manager still
    // reads for the content analysis: the operator chooses it again.
    const auto chooseBeginUntilTheSheetShows = [&] {
        for (int tries = 0; tries < 10 && !sheetUp(); ++tries) {
            if (!processUntil([&] { return !PmSessionServices::shared().isFileManagerBusy(); }, 15000)) break;
            controller.configMenuAction(PmSessionController::kTagBegin);
            processUntil([&] { return sheetUp() || !controller.session().isLoading(); }, 15000);
            processUntil(sheetUp, 1000);
        }
        return sheetUp();
    };
    ASSERT_TRUE(chooseBeginUntilTheSheetShows());
    PmBeginSessionSheet* sheet = controller.beginSessionSheet();
    ASSERT_TRUE(processUntil([&] { return sheet->filePopUp()->currentText() == "001.Show.pmap"; }, 5000));
    EXPECT_EQ(labelText(sheet, "toBeginSessionPixMap"), "001");
    QPushButton* cancel = sheet->button(PmBeginSessionSheet::kCancel);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    ASSERT_FALSE(sheet->isVisible());

    ASSERT_TRUE(p.host->sim().setPreference(0, "pixmap_file_index", "2"));
    ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(p.kelo) == 2; }, 5000));
    ASSERT_TRUE(chooseBeginUntilTheSheetShows());
    ASSERT_TRUE(processUntil([&] { return labelText(sheet, "toBeginSessionPixMap") == "002"; }, 15000));
    runFor(600);
    EXPECT_EQ(sheet->filePopUp()->currentText(), "002.Other.pmap");
    QPushButton* begin = sheet->button(PmBeginSessionSheet::kBegin);
    ASSERT_TRUE(begin->isEnabled());
    sheet->grab().save(artefactPath("pixelmap_begin_sheet_index_2.png"));
    QTest::mouseClick(begin, Qt::LeftButton, {}, begin->rect().center());
    ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 10000))
        << labelText(sheet, "toBeginSessionMsg").toStdString();
    EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), p.folder + "/002.Other.pmap");
    EXPECT_TRUE(processUntil(
        [&] { return controller.pmFileContent()->currentText() == "'" + p.shownName() + "' using 002.Other.pmap"; },
        5000))
        << controller.pmFileContent()->currentText().toStdString();
    // An edit reaches what the server plays.
    const size_t notices = p.server->payloads(239).size();
    ASSERT_NE(clickFirstPatchRow(p.pm, 2), nullptr);
    p.pm->nudge(1, 0);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    EXPECT_TRUE(p.serverHasTheLastSave());
    EXPECT_EQ(savedDocument(p.folder + "/002.Other.pmap").value("uuid").toString(), p.pm->model().pixelMapFile().uuid());
}

// Answers each message box that comes up with Return and keeps its title;
// the begin-session sheet (a dialog too) is left alone.
struct MessageBoxes {
    MessageBoxes() {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box == last) continue;
                last = box;
                titles << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        poll.start(50);
    }
    QTimer poll;
    QPointer<QMessageBox> last;
    QStringList titles;
};

// The open document's own file, outside the server's folder, is removed
// (from a shell) while the sheet is up: "File Not Found" once, and the
// sheet's current-file pane follows: the name in the colour of a missing
// file, no "Copy to Kelo ->" nor "Show in File Manager" for it, and Save and
// Discard for the unsaved document. Later changes in that folder say
// nothing more.
TEST(PixelMapSessionInTheProgram, TheSheetFollowsTheDocumentsFileGoneAndSaysItOnce) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57200 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString shows = p.dir.filePath("shows");
    ASSERT_TRUE(QDir().mkpath(shows));
    const QString elsewhere = shows + "/002.Elsewhere.pmap";
    writeDocument(elsewhere);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(elsewhere));
    PmBeginSessionSheet* sheet = p.beginOnAnIndexWithoutFile();
    ASSERT_NE(sheet, nullptr);
    QPushButton* copy = sheet->button(PmBeginSessionSheet::kCurrentCopy);
    QPushButton* reveal = sheet->button(PmBeginSessionSheet::kCurrentReveal);
    QPushButton* save = sheet->button(PmBeginSessionSheet::kCurrentSave);
    QPushButton* discard = sheet->button(PmBeginSessionSheet::kCurrentDiscard);
    ASSERT_EQ(copy->text(), "Copy to Kelo ->");
    ASSERT_TRUE(reveal->isEnabled());
    ASSERT_FALSE(save->isEnabled());

    MessageBoxes alerts;
    ASSERT_TRUE(QFile::remove(elsewhere));
    ASSERT_TRUE(processUntil([&] { return !alerts.titles.isEmpty(); }, 10000));
    EXPECT_EQ(alerts.titles, QStringList{"File Not Found"});
    ASSERT_TRUE(processUntil([&] { return copy->text() == "Save to Kelo ->"; }, 3000)) << copy->text().toStdString();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(labelText(sheet, "toCurrentFileName"), "002.Elsewhere.pmap");
    EXPECT_TRUE(sheet->findChild<QLabel*>("toCurrentFileName")->styleSheet().contains("#d8c000"));
    EXPECT_FALSE(reveal->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(discard->isEnabled());
    EXPECT_EQ(discard->text(), "Discard Changes");
    screenImage(*sheet).save(artefactPath("pixelmap_begin_sheet_file_gone.png"));

    writeDocument(shows + "/004.Other.pmap");
    if (HasFatalFailure()) return;
    runFor(7000);
    EXPECT_EQ(alerts.titles, QStringList{"File Not Found"});
    sheet->reject();
}

}  // namespace

KELO_TEST_MAIN_GUI()
