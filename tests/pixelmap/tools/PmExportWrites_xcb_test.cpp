// The Pixel Map's fixture and destination CSV exports into a folder that is
// full or read-only, for real (a small tmpfs in a mount namespace of the
// test's own), through the import window as the operator runs them: the old
// file stays byte for byte, the window says the system's reason, and no
// count of exported rows is shown.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/AtomicFileWriter.h"
#include "support/OwnMountNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

KELO_TEMP_DEFAULTS();

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
}

TEST(PmExportWrites, AFullOrReadOnlyFolderKeepsTheOldFileAndTheWindowSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
    const QString fixtures = dir.filePath("fixtures.csv");
    const QString destinations = dir.filePath("destinations.csv");
    put(fixtures, "old fixtures\n");
    put(destinations, "old destinations\n");

    auto ui = pmtest::launchedEditor(1000, 700);
    ASSERT_TRUE(ui->finishedLaunching());
    QVariantList twenty;
    for (int i = 0; i < 20; ++i) twenty << pmtest::fixture("Bar3", 1, 1 + 3 * i);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), twenty)});
    ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
    ui->selectContextNum(1, true);

    PmImportWindow* window = ui->bulkTools().importWindow();
    window->showWindow();
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }));
    QString chosen;
    const PmImportWindow::FileChooser panel = PmImportWindow::fileChooser();
    PmImportWindow::fileChooser() = [&chosen](QWidget*, const QString&, const QString&, bool save) {
        return save ? chosen : QString();
    };
    const auto run = [&](const char* radio, const QString& path) {
        chosen = path;
        click(window->findChild<QRadioButton*>(radio));
        auto* execute = window->findChild<QPushButton*>("importExecute");
        QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
        processUntil([] { return false; }, 300);
        return window->statusText();
    };

    // The exports land where there is room: the window's words for success.
    const QString free = dir.filePath("free.csv");
    EXPECT_TRUE(run("exportFixtureRadio", free).contains("exported 20 fixtures to file"));
    ASSERT_TRUE(QFile::remove(free));

    const struct {
        const char* state;
        int error;
    } states[] = {{"full", ENOSPC}, {"read-only", EROFS}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        if (state.error == ENOSPC)
            ASSERT_TRUE(ownmount::fillUntilFull(dir.path()));
        else
            ASSERT_TRUE(ownmount::remountReadOnly(dir.path()));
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
    PmImportWindow::fileChooser() = panel;
}

}  // namespace

KELO_TEST_MAIN_GUI()
