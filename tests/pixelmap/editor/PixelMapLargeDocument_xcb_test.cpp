// Large documents in the editor, in a real window: a fixture file of
// 200,000 rows imported through the import window, undone and redone, and a
// document of 200,000 fixtures opened, while a 10 ms timer measures how long
// the window went without answering. The canvas is hidden: its drawing is
// measured on its own.

#include "hud/windows/HUDProgressWindow.h"
#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

KELO_TEMP_DEFAULTS();

using AnswerProbe = kelo::test::MainThreadBlockProbe;

// A generous bound: the steps the window runs take well under half a second
// on an idle machine, and the suite runs beside other work.
constexpr qint64 kMaxGapMs = 1000;
constexpr int kRows = 200000;

class LargeDocumentInTheEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ui = pmtest::launchedEditor(1000, 700);
        ASSERT_TRUE(ui->finishedLaunching());
        ui->pixelMapView()->hide();
        const QVariantMap doc =
            pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", 1, 1)})});
        ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
        ui->selectContextNum(1, true);
        ui->model().clearUndoBuffer();
    }

    PixelMapModel& model() { return ui->model(); }
    // The fixtures of context 1 as the document holds them.
    qsizetype documentFixtures() {
        const QVariantList contexts = model().pixelMapFile().dict().value("contexts").toList();
        return contexts.isEmpty() ? -1 : contexts.front().toMap().value("fixtures").toList().size();
    }
    // The document as an undo step restores it: with the profiles written
    // in, and a fixture's default protocol written out as "Art-Net" where
    // the import left it out.
    QVariantMap documentAsRestored() {
        QVariantMap dict = model().pixelMapFile().dict();
        dict.remove("profiles");
        QVariantList contexts = dict.value("contexts").toList();
        for (QVariant& context : contexts) {
            QVariantMap map = context.toMap();
            QVariantList fixtures = map.value("fixtures").toList();
            for (QVariant& fixture : fixtures) {
                QVariantMap entry = fixture.toMap();
                if (!entry.contains("fix_protocol")) entry.insert("fix_protocol", "Art-Net");
                fixture = entry;
            }
            map.insert("fixtures", fixtures);
            context = map;
        }
        dict.insert("contexts", contexts);
        return dict;
    }
    // A fixture file of kRows rows, from the last universe down so that the
    // patch list has to order them; its path, empty when not written.
    QString writeRows() {
        QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n";
        for (int i = kRows - 1; i >= 0; --i)
            csv += "Bar3," + QByteArray::number(100 + i / 170) + "," +
                   QByteArray::number(1 + 3 * (i % 170)) + "," + QByteArray::number(i % 1000) +
                   "," + QByteArray::number(i / 1000) + "\n";
        const QString path = dir.filePath("rows.csv");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size()) return {};
        return path;
    }
    // The progress window shown over the editor, or null.
    static QWidget* progressWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "hudProgressWindow") return w;
        return nullptr;
    }
    // Imports the fixtures of `path` with "Add all" through the import
    // window, the probe running from the click until the summary shows;
    // the window, or null when no summary came.
    PmImportWindow* importAll(const QString& path, AnswerProbe& probe) {
        PmImportWindow* import = ui->bulkTools().importWindow();
        import->showWindow();
        if (!processUntil([&] { return import->isVisible(); })) return nullptr;
        auto* action = import->findChild<QRadioButton*>("importFixtureRadio");
        QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(8, action->height() / 2));
        auto* addAll = import->findChild<QRadioButton*>("importFixtureOption0");
        QTest::mouseClick(addAll, Qt::LeftButton, {}, QPoint(8, addAll->height() / 2));
        auto* field = import->findChild<QLineEdit*>("importFile");
        field->clear();
        QTest::keyClicks(field, path);
        auto* execute = import->findChild<QPushButton*>("importExecute");
        // The path is looked at off the main thread first.
        if (!processUntil([&] { return execute->isEnabled(); })) return nullptr;
        probe.start();
        QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
        if (!processUntil([&] { return import->statusText().contains("Summary"); }, 240000)) {
            ADD_FAILURE() << import->statusText().left(300).toStdString();
            return nullptr;
        }
        runFor(500);
        return import;
    }
    bool patchListInOrder() {
        const auto& list = model().fixList();
        return std::is_sorted(list.begin(), list.end(), [](const PmFixture* a, const PmFixture* b) {
            return SortByUniverse(a, b) < 0;
        });
    }

    QTemporaryDir dir;
    std::unique_ptr<PixelMapUI> ui;
};

TEST_F(LargeDocumentInTheEditor, ALargeImportItsUndoAndRedoKeepTheWindowAnswering) {
    const QString path = writeRows();
    ASSERT_FALSE(path.isEmpty());

    AnswerProbe probe;
    PmImportWindow* import = importAll(path, probe);
    ASSERT_TRUE(import);
    EXPECT_LT(probe.longest(), kMaxGapMs)
        << "the window did not answer for " << probe.longest() << " ms";

    EXPECT_TRUE(import->statusText().contains(QStringLiteral("added %1 fixtures").arg(kRows)));
    ASSERT_EQ(model().mergedFixList().size(), size_t(kRows + 1));
    EXPECT_EQ(documentFixtures(), kRows + 1);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), kRows + 1);
    EXPECT_TRUE(patchListInOrder());
    const auto& list = model().fixList();
    EXPECT_EQ(
        std::count_if(list.begin(), list.end(), [](const PmFixture* f) { return f->mSelected(); }),
        kRows);
    EXPECT_EQ(list.front()->mUniverse(), 1);
    EXPECT_EQ(list.back()->mUniverse(), 100 + (kRows - 1) / 170);
    EXPECT_EQ(model().undoManager().undoText(), "Import Fixture(s)");
    const QVariantMap imported = documentAsRestored();

    probe.start();
    QPushButton* undo = ui->tables()->undoButton();
    ASSERT_TRUE(undo->isEnabled());
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(processUntil([&] { return model().mergedFixList().size() == 1; }, 60000));
    runFor(500);
    EXPECT_LT(probe.longest(), kMaxGapMs)
        << "the window did not answer for " << probe.longest() << " ms";
    EXPECT_EQ(documentFixtures(), 1);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), 1);
    EXPECT_FALSE(model().undoManager().canUndo());
    EXPECT_TRUE(model().undoManager().canRedo());

    probe.start();
    QPushButton* redo = ui->tables()->redoButton();
    ASSERT_TRUE(redo->isEnabled());
    QTest::mouseClick(redo, Qt::LeftButton, {}, redo->rect().center());
    ASSERT_TRUE(
        processUntil([&] { return model().mergedFixList().size() == size_t(kRows + 1); }, 60000));
    runFor(500);
    EXPECT_LT(probe.longest(), kMaxGapMs)
        << "the window did not answer for " << probe.longest() << " ms";
    EXPECT_TRUE(documentAsRestored() == imported);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), kRows + 1);
    EXPECT_TRUE(patchListInOrder());
    const auto& redone = model().fixList();
    EXPECT_EQ(std::count_if(redone.begin(), redone.end(),
                            [](const PmFixture* f) { return f->mSelected(); }),
              kRows);
    EXPECT_EQ(model().undoManager().undoText(), "Import Fixture(s)");
    EXPECT_FALSE(model().undoManager().canRedo());
}

// The export's text is made beside the window, not in it.
TEST_F(LargeDocumentInTheEditor, ALargeExportKeepsTheWindowAnswering) {
    const QString path = writeRows();
    ASSERT_FALSE(path.isEmpty());
    AnswerProbe probe;
    PmImportWindow* window = importAll(path, probe);
    ASSERT_TRUE(window);
    const QString exported = dir.filePath("exported.csv");
    const auto restore = qScopeGuard([saved = PmImportWindow::fileChooser()] { PmImportWindow::fileChooser() = saved; });
    PmImportWindow::fileChooser() = [exported](QWidget*, const QString&, const QString&, bool) { return exported; };
    auto* action = window->findChild<QRadioButton*>("exportFixtureRadio");
    QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(8, action->height() / 2));
    auto* execute = window->findChild<QPushButton*>("importExecute");
    QElapsedTimer clock;
    clock.start();
    probe.start();
    QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
    ASSERT_TRUE(processUntil([&] { return !window->statusText().contains("Exporting to"); }, 120000));
    const qint64 exporting = clock.elapsed();
    const qint64 held = probe.longest();
    // Bounded by the export's own length too, so that a machine fast enough
    // to make the text within the bound still tells where it was made.
    EXPECT_LT(held, kMaxGapMs) << "the window did not answer for " << held << " ms";
    EXPECT_LT(held, exporting / 2) << "the window did not answer for " << held << " ms of the export's "
                                   << exporting;
    EXPECT_EQ(window->statusText(),
              QStringLiteral("Status:\nExport to file.\nexported %1 fixtures to file\n").arg(kRows + 1));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), kRows + 2);
}

TEST_F(LargeDocumentInTheEditor, ALargeRestoreShowsItRunsAndCanBeCanceled) {
    const QString path = writeRows();
    ASSERT_FALSE(path.isEmpty());
    AnswerProbe probe;
    ASSERT_TRUE(importAll(path, probe));
    ASSERT_EQ(model().mergedFixList().size(), size_t(kRows + 1));
    const QVariantMap imported = documentAsRestored();
    QPushButton* undo = ui->tables()->undoButton();
    QPushButton* redo = ui->tables()->redoButton();
    // Back to the document of one fixture: restored at once.
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(processUntil([&] { return model().mergedFixList().size() == 1; }, 60000));
    ASSERT_FALSE(model().isRestoring());

    // Esc while the import is redone: the document and the history stay.
    QTest::mouseClick(redo, Qt::LeftButton, {}, redo->rect().center());
    ASSERT_TRUE(model().isRestoring());
    QWidget* sign = progressWindow();
    ASSERT_TRUE(sign) << "nothing shows that the redo runs";
    EXPECT_EQ(sign->windowTitle(), "Redo Import Fixture(s)");
    QTest::keyClick(redo, Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return !model().isRestoring() && !progressWindow(); }, 60000));
    runFor(300);
    EXPECT_EQ(model().mergedFixList().size(), 1u);
    EXPECT_EQ(documentFixtures(), 1);
    EXPECT_FALSE(model().undoManager().canUndo());
    EXPECT_TRUE(model().undoManager().canRedo());
    EXPECT_EQ(model().undoManager().redoText(), "Import Fixture(s)");

    // Let run, it shows until the document is in, and lands.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(redo, Qt::LeftButton, {}, redo->rect().center());
    ASSERT_TRUE(progressWindow());
    bool shown = false;
    ASSERT_TRUE(processUntil(
        [&] {
            if (QWidget* w = progressWindow()) shown = shown || w->isVisible();
            return !model().isRestoring();
        },
        60000));
    const qint64 restoring = clock.elapsed();
    EXPECT_TRUE(shown || restoring < HUDProgressWindow::kShowDelayMs + 200)
        << "the redo ran " << restoring << " ms with nothing shown";
    ASSERT_TRUE(processUntil([&] { return !progressWindow(); }));
    EXPECT_TRUE(documentAsRestored() == imported);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), kRows + 1);
    EXPECT_EQ(model().undoManager().undoText(), "Import Fixture(s)");

    // A second import, whose undo restores the first's large document: Esc
    // keeps both imports and the undo.
    ASSERT_TRUE(importAll(path, probe));
    ASSERT_EQ(model().mergedFixList().size(), size_t(2 * kRows + 1));
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(model().isRestoring());
    ASSERT_TRUE(progressWindow());
    EXPECT_EQ(progressWindow()->windowTitle(), "Undo Import Fixture(s)");
    QTest::keyClick(undo, Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return !model().isRestoring() && !progressWindow(); }, 60000));
    EXPECT_EQ(model().mergedFixList().size(), size_t(2 * kRows + 1));
    EXPECT_EQ(documentFixtures(), 2 * kRows + 1);
    EXPECT_FALSE(model().undoManager().canRedo());
    EXPECT_EQ(model().undoManager().undoText(), "Import Fixture(s)");
    EXPECT_EQ(model().undoManager().index(), 2);
    // And the undo still runs to the first import's document.
    QTest::mouseClick(undo, Qt::LeftButton, {}, undo->rect().center());
    ASSERT_TRUE(processUntil([&] { return !model().isRestoring() && !progressWindow(); }, 60000));
    EXPECT_TRUE(documentAsRestored() == imported);
}

TEST_F(LargeDocumentInTheEditor, ALargePmapImportKeepsTheWindowAnswering) {
    // Context 1 of another document, from the last universe down, with a
    // few fixtures of a profile this one lacks.
    QVariantList fixtures;
    for (int i = kRows - 1; i >= 0; --i)
        fixtures.append(pmtest::fixture(i % 50000 == 7 ? "Nope" : "Bar3", qint64(100 + i / 170),
                                        1 + 3 * (i % 170), "Art-Net", i % 1000, i / 1000));
    const int refused = kRows / 50000;
    const QString path = dir.filePath("other.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        *pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), fixtures)}), true));
    file.close();

    AnswerProbe probe;
    PmImportWindow* import = importAll(path, probe);
    ASSERT_TRUE(import);
    EXPECT_LT(probe.longest(), kMaxGapMs)
        << "the window did not answer for " << probe.longest() << " ms";

    const QString status = import->statusText();
    EXPECT_TRUE(status.contains(QStringLiteral("added %1 fixtures").arg(kRows - refused)))
        << status.left(600).toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("discarded %1 fixtures with errors").arg(refused)));
    EXPECT_TRUE(status.contains(
        QStringLiteral("Bad Profile Reference (fix_reference) Nope for fixture at row %1!")
            .arg(kRows - 7)));
    ASSERT_EQ(model().mergedFixList().size(), size_t(kRows - refused + 1));
    EXPECT_EQ(documentFixtures(), kRows - refused + 1);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), kRows - refused + 1);
    EXPECT_TRUE(patchListInOrder());
    const auto& list = model().fixList();
    EXPECT_EQ(
        std::count_if(list.begin(), list.end(), [](const PmFixture* f) { return f->mSelected(); }),
        kRows - refused);
    EXPECT_EQ(list.back()->mUniverse(), 100 + (kRows - 1) / 170);
    EXPECT_EQ(model().undoManager().undoText(), "Import Fixture(s)");
    // The document written back holds each added fixture as read.
    const QVariantMap last = model()
                                 .pixelMapFile()
                                 .dict()
                                 .value("contexts")
                                 .toList()
                                 .front()
                                 .toMap()
                                 .value("fixtures")
                                 .toList()
                                 .back()
                                 .toMap();
    EXPECT_EQ(last.value("fix_reference").toString(), "Bar3");
    EXPECT_EQ(pmIntValue(last.value("fix_univ")), 100);
    EXPECT_EQ(pmIntValue(last.value("fix_addr")), 1);
}

TEST_F(LargeDocumentInTheEditor, ALargeOpenKeepsTheWindowAnswering) {
    // Each context's fixtures from the last universe down.
    QVariantList contexts;
    for (int c = 0; c < 4; ++c) {
        QVariantList fixtures;
        for (int f = kRows / 4 - 1; f >= 0; --f) {
            const int n = c * kRows / 4 + f;
            fixtures.append(pmtest::fixture("Bar3", qint64(100 + n / 170), 1 + 3 * (n % 170),
                                            "Art-Net", f % 1000, f / 1000));
        }
        contexts.append(pmtest::context(qint64(c + 1), fixtures));
    }
    const QString path = dir.filePath("large.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(pmtest::document(contexts), true));
    file.close();
    PmFileCommands::filePanel() = [path](QWidget*, const PmFileCommands::Panel&) { return path; };

    AnswerProbe probe;
    probe.start();
    ui->fileCommands().onOpenPixelMap();
    ASSERT_TRUE(processUntil([&] { return model().pixelMapFile().fileName() == path; }, 240000));
    runFor(500);
    PmFileCommands::filePanel() = nullptr;
    EXPECT_LT(probe.longest(), kMaxGapMs)
        << "the window did not answer for " << probe.longest() << " ms";

    ASSERT_EQ(model().mergedFixList().size(), size_t(kRows));
    EXPECT_EQ(model().contextList().size(), 4u);
    EXPECT_EQ(ui->tables()->patchListView()->model()->rowCount(), kRows);
    EXPECT_TRUE(patchListInOrder());
    EXPECT_EQ(model().fixList().front()->mUniverse(), 100);
    EXPECT_EQ(model().selectedContext(), model().contextList().front().get());
    // The patch was checked where the document was built, as a refresh checks it.
    const int32_t errors = model().patchListErrorCount();
    EXPECT_GT(errors, 0) << "fixtures past the context's edge";
    EXPECT_TRUE(model().universeMap(kPmProtocolArtNet).isUsed(100, 0));
    model().updatePatchListErrors();
    EXPECT_EQ(model().patchListErrorCount(), errors);
    // The document written back holds every fixture.
    qsizetype written = 0;
    for (const QVariant& context : model().pixelMapFile().dict().value("contexts").toList())
        written += context.toMap().value("fixtures").toList().size();
    EXPECT_EQ(written, kRows);
    EXPECT_FALSE(model().undoManager().canUndo());
}

}  // namespace

KELO_TEST_MAIN_GUI()
