// The Pixel Map's fixture and destination CSV exports into a folder that is
// full or read-only, for real (a small tmpfs in a mount namespace of the
// test's own), through the import window as the operator runs them: the old
// file stays byte for byte, the window says the system's reason, and no
// count of exported rows is shown.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/AtomicFileWriter.h"
#include "support/HeldWrite.h"
#include "support/OwnMountNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgressWindowProbe.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

KELO_TEMP_DEFAULTS();

using ownmount::contents;
using ownmount::put;

void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

// An editor holding twenty fixtures in context 1, its import window shown:
// what each export below writes out.
void showTwentyFixturesToExport(std::unique_ptr<PixelMapUI>& ui, PmImportWindow*& window) {
    ui = pmtest::launchedEditor(1000, 700);
    ASSERT_TRUE(ui->finishedLaunching());
    QVariantList twenty;
    for (int i = 0; i < 20; ++i) twenty << pmtest::fixture("Bar3", 1, 1 + 3 * i);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), twenty)});
    ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
    ui->selectContextNum(1, true);
    window = ui->bulkTools().importWindow();
    window->showWindow();
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }));
}

// Until the guard goes, the export's save panel answers `chosen`, which the
// test may change between exports; an open panel is cancelled.
auto answerSavePanelsWith(const QString& chosen) {
    auto restore = qScopeGuard([saved = PmImportWindow::fileChooser()] { PmImportWindow::fileChooser() = saved; });
    PmImportWindow::fileChooser() = [&chosen](QWidget*, const QString&, const QString&, bool save) {
        return save ? chosen : QString();
    };
    return restore;
}

TEST(PmExportWrites, AFullOrReadOnlyFolderKeepsTheOldFileAndTheWindowSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QString fixtures = dir.filePath("fixtures.csv");
    const QString destinations = dir.filePath("destinations.csv");
    put(fixtures, "old fixtures\n");
    put(destinations, "old destinations\n");

    std::unique_ptr<PixelMapUI> ui;
    PmImportWindow* window = nullptr;
    showTwentyFixturesToExport(ui, window);
    if (HasFatalFailure()) return;
    QString chosen;
    const auto restore = answerSavePanelsWith(chosen);
    const auto run = [&](const char* radio, const QString& path) {
        chosen = path;
        click(window->findChild<QRadioButton*>(radio));
        auto* execute = window->findChild<QPushButton*>("importExecute");
        QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
        EXPECT_TRUE(processUntil([&] { return !window->statusText().contains("Exporting to"); }, 10000));
        return window->statusText();
    };

    // The exports land where there is room: the window's words for success.
    const QString free = dir.filePath("free.csv");
    EXPECT_TRUE(run("exportFixtureRadio", free).contains("exported 20 fixtures to file"));
    ASSERT_TRUE(QFile::remove(free));

    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(dir.path(), state));
        const QString reason = AtomicFileWriter::reasonFor(state.error);
        const struct {
            const char* radio;
            QString path;
            QString head;
        } exports[] = {
            {"exportFixtureRadio", fixtures, "Status:\nExport to file.\n"},
            {"exportDestRadio", destinations, "Status:\nExport destinations to file.\n"}};
        for (const auto& e : exports) {
            SCOPED_TRACE(e.radio);
            const QString status = run(e.radio, e.path);
            EXPECT_TRUE(status.startsWith(e.head)) << status.toStdString();
            EXPECT_TRUE(status.contains("\nerror writing to file!\ncannot write '" + e.path +
                                        "': " + reason))
                << status.toStdString();
            EXPECT_FALSE(status.contains("exported")) << status.toStdString();
        }
        EXPECT_EQ(contents(fixtures), "old fixtures\n");
        EXPECT_EQ(contents(destinations), "old destinations\n");
        const QStringList hidden = QDir(dir.path())
                                       .entryList(QDir::Hidden | QDir::Files)
                                       .filter(QRegularExpression("^\\."));
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
    }
    window->grab().save(artefactPath("pixelmap_export_read_only.png"));
}

// The chosen file may lie on a share that stops answering: the export is
// written off the main thread, the window answers meanwhile, a progress
// window offers Cancel, and the status follows the write when it ends.
TEST(PmExportWrites, AnExportHeldByItsFolderLeavesTheWindowAnswering) {
    QTemporaryDir dir;
    std::unique_ptr<PixelMapUI> ui;
    PmImportWindow* window = nullptr;
    showTwentyFixturesToExport(ui, window);
    if (HasFatalFailure()) return;
    QString chosen;
    const auto restore = answerSavePanelsWith(chosen);
    int answers = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++answers; });
    tick.start(10);

    const struct {
        const char* radio;
        const char* file;
        const char* title;
        bool cancel;
        QString status;
    } exports[] = {
        {"exportFixtureRadio", "fixtures.csv", "Exporting fixtures.csv", false,
         "Status:\nExport to file.\nexported 20 fixtures to file\n"},
        {"exportDestRadio", "destinations.csv", "Exporting destinations.csv", false,
         "Status:\nExport destinations to file.\nexported 2 destinations to file\n"},
        {"exportFixtureRadio", "canceled.csv", "Exporting canceled.csv", true,
         "Status:\nExport to file.\n\nexport canceled\n"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.file);
        chosen = dir.filePath(e.file);
        HeldWrite held(chosen);
        click(window->findChild<QRadioButton*>(e.radio));
        auto* execute = window->findChild<QPushButton*>("importExecute");
        QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " written on the main thread";
        answers = 0;
        ASSERT_TRUE(processUntil([&] { return answers >= 20; }, 10000)) << "the window did not answer";
        EXPECT_EQ(window->statusText(), "Status:\nExporting to " + QString(e.file) + "\n");
        QPointer<HUDProgressWindow> progress = progressAfterAWhile(e.title);
        ASSERT_TRUE(progress);
        if (e.cancel) {
            EXPECT_TRUE(cancelWithEsc(progress));
        } else {
            held.release();
            EXPECT_TRUE(processUntil([&] { return progressWindowShownOrNot() == nullptr; }, 10000));
        }
        EXPECT_TRUE(processUntil([&] { return window->statusText() == e.status; }, 10000))
            << window->statusText().toStdString();
        EXPECT_EQ(QFile::exists(chosen), !e.cancel);
    }
    window->grab().save(artefactPath("pixelmap_export_held.png"));
}

// Cancel pressed while the file is being replaced comes too late to stop
// it: the window says the export was canceled, and once the replace lands,
// that the file was written after all.
TEST(PmExportWrites, ACancelTooLateToStopTheReplaceSaysTheFileWasWritten) {
    QTemporaryDir dir;
    std::unique_ptr<PixelMapUI> ui;
    PmImportWindow* window = nullptr;
    showTwentyFixturesToExport(ui, window);
    if (HasFatalFailure()) return;
    const QString chosen = dir.filePath("big.csv");
    put(chosen, "old export\n");
    const auto restore = answerSavePanelsWith(chosen);
    HeldWrite held(chosen, AtomicFileWriter::Step::Replace);
    click(window->findChild<QRadioButton*>("exportFixtureRadio"));
    auto* execute = window->findChild<QPushButton*>("importExecute");
    QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
    ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000));
    QPointer<HUDProgressWindow> progress = progressAfterAWhile("Exporting big.csv");
    ASSERT_TRUE(progress);
    EXPECT_TRUE(cancelWithEsc(progress));
    EXPECT_EQ(window->statusText(), "Status:\nExport to file.\n\nexport canceled\n");
    EXPECT_EQ(contents(chosen), "old export\n");

    held.release();
    EXPECT_TRUE(processUntil([&] { return !window->statusText().contains("canceled\n"); }, 10000));
    EXPECT_EQ(window->statusText(), "Status:\nExport to file.\nexported 20 fixtures to file\n"
                                    "\nCancel came too late: the file was written.\n");
    EXPECT_TRUE(contents(chosen).startsWith(PmCsvExportImport::standardImportHeader().toUtf8()));
    EXPECT_EQ(contents(chosen).count('\n'), 21);
    window->grab().save(artefactPath("pixelmap_export_landed_after_cancel.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
