// A large fixture file imported in the program, as the operator does it: the
// Pixel Map menu's import window, the file chosen by typing its path into the
// file dialog, Import clicked. The file is read off the main thread under a
// progress window; Esc cancels and leaves the document, its undo history and
// the live server as they were; left alone, the import lands as one step and
// reaches the server. The tick and the link run throughout.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "support/AlertProbe.h"
#include "support/HeldBackWork.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ProgressWindowProbe.h"
#include "support/TestMain.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarControl.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <set>

namespace {

// The fixtures of the document the live save wrote, opened again whole;
// nothing, with the reason reported, when it does not open.
std::optional<size_t> reopenedFixtures(PixelMapModel& model) {
    bool notFound = false, canceled = false;
    QString error;
    const std::optional<QByteArray> saved =
        model.readPixelMap(model.pixelMapFile().fileName(), &notFound, &canceled, &error);
    if (!saved) {
        ADD_FAILURE() << error.toStdString();
        return std::nullopt;
    }
    const std::unique_ptr<PmDocumentBuild> reopened = PmDocumentBuild::fromFileData(*saved, &error);
    if (!reopened) {
        ADD_FAILURE() << error.toStdString();
        return std::nullopt;
    }
    size_t fixtures = 0;
    for (const auto& context : reopened->contexts) fixtures += context->fixtures().size();
    return fixtures;
}

using namespace pmprogram;

void pause(int ms) { processUntil([] { return false; }, ms); }

QMenu* menuOf(KeloMainWindow* window, const QString& title) {
    for (QAction* item : window->findChild<QMenuBar*>()->actions())
        if (item->menu() && item->text() == title) return item->menu();
    return nullptr;
}

// The menu opened in the menu bar with the mouse, read for a few ticks, and
// the item (by object name, else by its text) clicked.
void chooseFromMenuBar(KeloMainWindow* window, const QString& menuTitle, const QString& itemName) {
    QMenuBar* bar = window->findChild<QMenuBar*>();
    QMenu* menu = menuOf(window, menuTitle);
    ASSERT_NE(menu, nullptr);
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 3000));
    pause(500);
    QAction* item = menu->findChild<QAction*>(itemName);
    for (QAction* a : menu->actions())
        if (!item && a->text() == itemName) item = a;
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// "Choose File..." picked from the window's pop-up and the path typed.
void choosePath(PmImportWindow* import, const QString& path) {
    auto* chooser = import->findChild<QComboBox*>("importChooseFile");
    ASSERT_NE(chooser, nullptr);
    typeIntoTheFileDialog(path, [&] {
        import->activateWindow();
        QApplication::setActiveWindow(import);
        QTest::mouseClick(chooser, Qt::LeftButton, {}, chooser->rect().center());
        ASSERT_TRUE(processUntil([&] { return chooser->view()->isVisible(); }, 3000));
        pause(300);
        QTest::keyClick(chooser->view(), Qt::Key_Return);
    });
    ASSERT_EQ(import->findChild<QLineEdit*>("importFile")->text(), path);
}

// True when the window's picture is what the X server shows where it lies.
bool onTheXScreen(QWidget* window) {
    const QImage own = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, at.x(), at.y(), window->width(), window->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    if (screen.size() != own.size()) return false;
    qint64 same = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x)
            if (qAbs(qGray(own.pixel(x, y)) - qGray(screen.pixel(x, y))) < 24) ++same;
    return same * 10 > qint64(own.width()) * own.height() * 9;
}

// The program live on the simulated server, its import window open on a
// file `name` of `text` chosen by typing its path, the action `actionRadio`
// picked.
class LongImportInTheProgram : public ::testing::Test {
protected:
    void open(uint16_t portBase, const QByteArray& text, const char* actionRadio, const char* name = "big.csv") {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        p.startLive(portBase);
        if (HasFatalFailure()) return;
        path = p.dir.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        chooseFromMenuBar(p.program->window, "Pixel Map", "importExportItem");
        if (HasFatalFailure()) return;
        import = p.pm->bulkTools().importWindow();
        ASSERT_TRUE(processUntil([&] { return import && import->isVisible(); }));
        auto* action = import->findChild<QRadioButton*>(actionRadio);
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(8, action->height() / 2));
        ASSERT_TRUE(action->isChecked());
        choosePath(import, path);
    }
    uint64_t statusRequests() { return p.host->sim().counters(0).statusRequests; }
    void clickImport() {
        auto* execute = import->findChild<QPushButton*>("importExecute");
        ASSERT_TRUE(execute->isEnabled());
        QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center());
    }
    QString status() { return import->findChild<QLabel*>("importStatus")->text(); }

    Program p;
    QString path;
    PmImportWindow* import = nullptr;
};

class PixelMapLongImport : public LongImportInTheProgram {
protected:
    // Rows of the document's own profile, far from its two fixtures. Their
    // long names make the parse outlast the progress window's delay and the
    // pause before Esc also on a fast, idle machine, and the document
    // larger than 64 MB once saved.
    void SetUp() override {
        const QByteArray name(1000, 'n');
        QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos,fix_name\n";
        for (int i = 0; i < kRows; ++i)
            csv += "Bar3," + QByteArray::number(100 + i / 170) + "," + QByteArray::number(1 + 3 * (i % 170)) + "," +
                   QByteArray::number(i % 1000) + "," + QByteArray::number(i / 1000) + "," + name + "\n";
        open(uint16_t(58900 + 3 * __LINE__), csv, "importFixtureRadio");
    }

    static constexpr int kRows = 100000;
};

TEST_F(PixelMapLongImport, EscCancelsAndLeavesTheDocumentItsUndoAndTheServerAsTheyWere) {
    PixelMapModel& model = p.pm->model();
    const size_t fixtures = model.mergedFixList().size();
    const int undoSteps = model.undoManager().count();
    const int undoIndex = model.undoManager().index();
    const QString undoText = model.undoManager().undoText();
    const size_t saves = p.server->payloads(239).size();
    const uint64_t requests = statusRequests();

    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    clickImport();
    // The document cannot be edited under the work: Undo clicked now is held back.
    QPointer<HUDProgressWindow> progress = progressAfterAWhile(
        "Importing Fixtures", [&] { QTest::mouseClick(p.pm->tables()->undoButton(), Qt::LeftButton); });
    ASSERT_FALSE(progress.isNull()) << "the parse ended before it could be canceled";
    EXPECT_TRUE(onTheXScreen(progress));
    QGuiApplication::primaryScreen()->grabWindow(0).save(artefactPath("pixelmap_long_import_progress.png"));
    // The link kept asking while the work waited.
    EXPECT_GT(statusRequests(), requests);
    // The parse starts, and Esc comes before its end can reach the window.
    held.release();
    ASSERT_TRUE(cancelWithEsc(progress));
    EXPECT_EQ(model.mergedFixList().size(), fixtures);
    EXPECT_EQ(model.undoManager().count(), undoSteps);
    EXPECT_EQ(model.undoManager().index(), undoIndex);
    EXPECT_EQ(model.undoManager().undoText(), undoText);
    EXPECT_EQ(p.server->payloads(239).size(), saves);
    EXPECT_EQ(status(), "Status:\nImport canceled. Nothing was imported.\n");
}

TEST_F(PixelMapLongImport, LeftAloneTheImportLandsAsOneStepAndReachesTheServer) {
    PixelMapModel& model = p.pm->model();
    const size_t fixtures = model.mergedFixList().size();
    const int undoSteps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    // Held until its window shows, which a fast machine's parse would not
    // wait for.
    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    clickImport();
    ASSERT_TRUE(processUntil([] { return progressWindow() != nullptr; }, 5000));
    HUDProgressIndicator* bar = progressWindow()->bar();
    held.release();
    ASSERT_TRUE(processUntil([&] { return !progressWindow() || bar->doubleValue() > 0; }, 30000));
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 60000)) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("added %1 fixtures\nmerged 0 fixtures\ndiscarded 0").arg(kRows)))
        << status().toStdString();
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(model.mergedFixList().size(), fixtures + kRows);
    EXPECT_EQ(model.undoManager().count(), undoSteps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Import Fixture(s)");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 30000));
    // The document the live save wrote opens again, whole.
    EXPECT_EQ(reopenedFixtures(model), std::optional<size_t>(fixtures + kRows));
}

// Undo and Redo typed quickly after an import too large to be restored in
// place: every step typed runs, in the order typed, also those typed into
// the progress window of the step being restored, and the server is left
// with the document the keys ask for.
class PixelMapQuickUndoRedo : public LongImportInTheProgram {
protected:
    void SetUp() override {
        QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n";
        for (int i = 0; i < kRows; ++i)
            csv += "Bar3," + QByteArray::number(100 + i / 170) + "," +
                   QByteArray::number(1 + 3 * (i % 170)) + "," + QByteArray::number(i % 1000) +
                   "," + QByteArray::number(i / 1000) + "\n";
        open(uint16_t(58900 + 3 * __LINE__), csv, "importFixtureRadio");
    }
    // No window manager here: the main window is made active, as a click on
    // the map would, also once a progress window over it is gone.
    void toTheMap() {
        QApplication::setActiveWindow(p.program->window);
        p.pm->pixelMapView()->setFocus();
    }
    // Ctrl+Z, or Ctrl+Shift+Z with `redo`, into the window with the focus.
    void step(bool redo) {
        pressKey(Qt::Key_Z, p.program->window,
                 redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    }
    bool settled() {
        PixelMapModel& model = p.pm->model();
        return processUntil([&] { return !model.isRestoring() && model.queuedSteps() == 0; },
                            120000);
    }
    int logged(const QString& line) {
        int n = 0;
        for (const KlLogEntry& entry : p.pm->klLogUI()->logMessages())
            n += entry.log == line ? 1 : 0;
        return n;
    }

    // More than an undo restores in place.
    static constexpr int kRows = 30000;
};

TEST_F(PixelMapQuickUndoRedo, EveryStepTypedRunsInTheOrderTyped) {
    PixelMapModel& model = p.pm->model();
    const size_t small = model.mergedFixList().size();
    const size_t large = small + kRows;
    clickImport();
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 60000))
        << status().toStdString();
    ASSERT_EQ(model.mergedFixList().size(), large);
    toTheMap();
    step(false);
    ASSERT_TRUE(settled());
    ASSERT_EQ(model.mergedFixList().size(), small);

    // Redo (built aside), then Undo (in place) and Redo before it is done.
    const QString undo = "Undo Import Fixture(s)", redo = "Redo Import Fixture(s)";
    const int undos = logged(undo), redos = logged(redo);
    step(true);
    ASSERT_TRUE(model.isRestoring());
    step(false);
    step(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.mergedFixList().size(), large);
    EXPECT_EQ(logged(undo), undos + 1);
    EXPECT_EQ(logged(redo), redos + 2);
    toTheMap();
    step(false);
    ASSERT_TRUE(settled());
    ASSERT_EQ(model.mergedFixList().size(), small);

    // Undo typed into the progress window of a Redo.
    const QString waits = "Undo waits for the step being restored";
    const int waited = logged(waits);
    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    toTheMap();
    step(true);
    ASSERT_TRUE(processUntil([] { return progressWindow() != nullptr; }, 10000));
    QPointer<HUDProgressWindow> progress = progressWindow();
    ASSERT_TRUE(processUntil([&] { return QApplication::activeWindow() == progress; }, 5000));
    step(false);
    EXPECT_EQ(model.queuedSteps(), 1u);
    EXPECT_EQ(logged(waits), waited + 1);
    held.release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(model.mergedFixList().size(), small);
    EXPECT_TRUE(model.undoManager().canRedo());

    // The server was told to load the document as last saved: the small one.
    ASSERT_TRUE(p.serverHasTheLastSave(60000));
    EXPECT_EQ(reopenedFixtures(model), std::optional<size_t>(small));
}

// Destinations: KiNET DMX devices, each row valid and new, their addresses
// long. Their parse is short: the tests hold it back until the progress
// window showed.
class PixelMapLongDestinationImport : public LongImportInTheProgram {
protected:
    void SetUp() override {
        const QByteArray padding(600, 'x');
        QByteArray csv = "protocol,universe,ip_addr\n";
        for (int i = 1; i <= kRows; ++i) csv += "KiNET_DMXOUT," + QByteArray::number(i) + ",10.0.0.1" + padding + "\n";
        open(uint16_t(58900 + 3 * __LINE__), csv, "importDestRadio");
    }
    QList<QVariantMap> destinations() { return p.pm->model().destList(kPmProtocolKinetDmxOut); }

    static constexpr int kRows = 100000;
};

TEST_F(PixelMapLongDestinationImport, EscCancelsAndLeavesTheListsItsUndoAndTheServerAsTheyWere) {
    PixelMapModel& model = p.pm->model();
    const QList<QVariantMap> before = destinations();
    const int undoSteps = model.undoManager().count();
    const QString undoText = model.undoManager().undoText();
    const size_t saves = p.server->payloads(239).size();
    const uint64_t requests = statusRequests();

    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    clickImport();
    QPointer<HUDProgressWindow> progress = progressAfterAWhile("Importing Destinations");
    ASSERT_FALSE(progress.isNull()) << "the parse ended before it could be canceled";
    EXPECT_GT(statusRequests(), requests);
    // The parse starts, and Esc comes before its end can reach the window.
    held.release();
    ASSERT_TRUE(cancelWithEsc(progress));
    EXPECT_EQ(destinations(), before);
    EXPECT_EQ(model.undoManager().count(), undoSteps);
    EXPECT_EQ(model.undoManager().undoText(), undoText);
    EXPECT_EQ(p.server->payloads(239).size(), saves);
    EXPECT_EQ(status(), "Status:\nImport canceled. Nothing was imported.\n");
}

TEST_F(PixelMapLongDestinationImport, LeftAloneTheRowsLandAsOneStep) {
    PixelMapModel& model = p.pm->model();
    const qsizetype before = destinations().size();
    const int undoSteps = model.undoManager().count();

    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    clickImport();
    ASSERT_TRUE(processUntil([] { return progressWindow() != nullptr; }, 5000));
    held.release();
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 60000)) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("added %1 destinations\ndiscarded 0").arg(kRows)))
        << status().left(300).toStdString();
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(destinations().size(), before + kRows);
    EXPECT_EQ(model.undoManager().count(), undoSteps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Import Destination(s)");
    QTest::mouseClick(p.pm->tables()->undoButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return destinations().size() == before; }, 10000));
}

// Another ".pmap" whose context matches the open one: the document is
// inflated and read off the main thread, its fixtures added on it.
TEST_F(LongImportInTheProgram, APmapChosenInTheImportWindowAddsItsFixturesAsOneStep) {
    constexpr int kFixtures = 5000;
    QVariantList fixtures;
    for (int i = 0; i < kFixtures; ++i)
        fixtures.append(
            pmtest::fixture("Bar3", qint64(100 + i / 170), 1 + 3 * (i % 170), "Art-Net", i % 1000, i / 1000));
    const std::optional<QByteArray> data =
        pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), fixtures)}), true);
    ASSERT_TRUE(data);
    open(uint16_t(58900 + 3 * __LINE__), *data, "importFixtureRadio", "other.pmap");
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    const size_t before = model.mergedFixList().size();
    const int undoSteps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    clickImport();
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 30000)) << status().toStdString();
    EXPECT_TRUE(status().startsWith("Status:\n\nMatching context found.")) << status().left(300).toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("added %1 fixtures\nmerged 0 fixtures").arg(kFixtures)));
    EXPECT_EQ(model.mergedFixList().size(), before + kFixtures);
    EXPECT_EQ(model.undoManager().count(), undoSteps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Import Fixture(s)");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 30000));
}

// The map's fixtures imported again into a new context: each new fixture
// sorts beside the one it copies, so the patch list selects rows that lie
// one apart among unselected ones. The window keeps answering.
TEST_F(LongImportInTheProgram, AnImportBesideTheSameFixturesKeepsTheWindowAnswering) {
    constexpr int kRows = 16000;
    QByteArray csv = "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\n";
    for (int i = 0; i < kRows; ++i)
        csv += "Bar3," + QByteArray::number(100 + i / 170) + "," +
               QByteArray::number(1 + 3 * (i % 170)) + "," + QByteArray::number(i % 1000) + "," +
               QByteArray::number(i / 1000) + "\n";
    open(uint16_t(58900 + 3 * __LINE__), csv, "importFixtureRadio", "context1.csv");
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    const size_t before = model.mergedFixList().size();
    clickImport();
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 60000))
        << status().toStdString();
    ASSERT_EQ(model.mergedFixList().size(), before + kRows);

    // A new context from the tab bar's add button, then the same file.
    const size_t contexts = model.contextList().size();
    QWidget* add = p.pm->contextTabBar()->addTabButton();
    p.pm->window()->activateWindow();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    ASSERT_EQ(model.contextList().size(), contexts + 1);
    ASSERT_EQ(model.selectedContext(), model.contextList().back().get());
    const size_t saves = p.server->payloads(239).size();
    import->activateWindow();
    kelo::test::MainThreadBlockProbe block(10);
    clickImport();
    ASSERT_TRUE(
        processUntil([&] { return status().contains("Summary") && !progressWindow(); }, 60000))
        << status().toStdString();
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 30000));
    processUntil([] { return false; }, 500);
    EXPECT_TRUE(status().contains(QStringLiteral("added %1 fixtures").arg(kRows)))
        << status().toStdString();
    EXPECT_EQ(model.mergedFixList().size(), before + 2 * kRows);
    // The new fixtures are the selection, every other row of the patch list.
    int rows = 0;
    const PmContext* added = model.selectedContext();
    for (const PmFixture* f : model.fixList()) {
        EXPECT_EQ(f->mSelected(), f->mContext_unique_id() == added->unique_id());
        rows += f->mSelected() ? 1 : 0;
    }
    EXPECT_EQ(rows, kRows);
    EXPECT_TRUE(p.pm->tables()->copyButton()->isEnabled());
    EXPECT_LT(block.longest(), 1000);
}

// File > Open on a large document while the tab live-edits a small one with
// an edit on its undo stack.
class PixelMapLargeOpen : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        p.startLive(uint16_t(58900 + 3 * __LINE__));
        if (HasFatalFailure()) return;
        p.pm->selectAll();
        p.pm->nudge(1, 0);
        ASSERT_GT(p.pm->model().undoManager().count(), 0);
        // The edit's live save is written off the main thread: it reaches the
        // server before the test counts what the server received.
        ASSERT_TRUE(p.serverHasTheLastSave(10000));
        large = p.dir.filePath("Large.pmap");
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(largeDocument());
    }
    // 100,000 fixtures of a 64-pixel profile in four contexts, compressed.
    static const QByteArray& largeDocument() {
        static const QByteArray bytes = [] {
            QVariantList contexts;
            for (int c = 0; c < 4; ++c) {
                QVariantList fixtures;
                for (int i = 0; i < kFixtures / 4; ++i)
                    fixtures.append(pmtest::fixture("Strip64", qint64(c * 20000 + i / 2), 1 + 192 * (i % 2),
                                                    "Art-Net", i % 500, i / 500));
                contexts.append(pmtest::context(qint64(c + 1), fixtures));
            }
            return *pmapDataWithDictionary(pmtest::document(contexts, {pmtest::profile("Strip64", 64)}), true);
        }();
        return bytes;
    }
    // 250,000 fixtures of a small profile in ten contexts, compressed: its
    // inflation and parse alone last seconds.
    static const QByteArray& hugeDocument() {
        static const QByteArray bytes = *pmapDataWithDictionary(pmtest::bar3Document(10, 25000), true);
        return bytes;
    }
    void openThroughTheMenu(const QString& path) {
        // Another document ends the live session: the program asks first.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* question = qobject_cast<KeloAlert*>(QApplication::activeModalWidget());
            for (int i = 0; question && i < question->buttonCount(); ++i)
                if (question->buttonAt(i)->text() == "End Session and Open")
                    return QTest::mouseClick(question->buttonAt(i), Qt::LeftButton, {},
                                             question->buttonAt(i)->rect().center());
        });
        answer.start(50);
        typeIntoTheFileDialog(path, [&] { chooseFromMenuBar(p.program->window, "File", "Open Pixel Map..."); });
    }
    // What the operator's document is, to compare before and after.
    QVariantMap state() {
        PixelMapModel& model = p.pm->model();
        return {{"path", model.pixelMapFile().fileName()},
                {"document", model.pixelMapFile().dict()},
                {"fixtures", qint64(model.mergedFixList().size())},
                {"undoCount", model.undoManager().count()},
                {"undoIndex", model.undoManager().index()},
                {"undoText", model.undoManager().undoText()},
                {"session", p.pm->sessionController().session().sessionKelo()}};
    }

    static constexpr int kFixtures = 100000;
    Program p;
    QString large;
};

TEST_F(PixelMapLargeOpen, EscCancelsAndLeavesTheDocumentItsUndoAndTheServerAsTheyWere) {
    const QVariantMap before = state();
    const size_t commands = p.server->commands().size();
    const uint64_t requests = p.host->sim().counters(0).statusRequests;
    const QString huge = p.dir.filePath("Huge.pmap");
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hugeDocument());
    file.close();

    // The file is read by the file manager's own thread; its build waits
    // on the pool until the window is seen.
    HeldBackWork held;
    ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
    openThroughTheMenu(huge);
    if (HasFatalFailure()) return;
    QPointer<HUDProgressWindow> progress = progressAfterAWhile("Opening Pixel Map");
    ASSERT_FALSE(progress.isNull()) << "no progress window";
    EXPECT_TRUE(onTheXScreen(progress));
    QGuiApplication::primaryScreen()->grabWindow(0).save(artefactPath("pixelmap_large_open_progress.png"));
    EXPECT_GT(p.host->sim().counters(0).statusRequests, requests);
    // Esc takes effect within about half a second, also while the file is
    // still being inflated and parsed.
    // Time the main thread spent waiting for a processor on a busy machine
    // is not the program's.
    held.release();
    kelo::test::AnsweringClock pressed;
    pressKey(Qt::Key_Escape, progress);
    ASSERT_TRUE(processUntil([] { return progressWindow() == nullptr; }, 10000));
    EXPECT_LT(pressed.elapsed(), 600);
    // Anything the work could still send has had time to arrive.
    pause(1500);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(p.server->commands().size(), commands);
    EXPECT_EQ(p.program->window->statusLine()->text(), QStringLiteral("Open canceled. %1 was not opened.").arg(huge));
}

TEST_F(PixelMapLargeOpen, LeftAloneItIsTheDocumentASynchronousOpenMakes) {
    openThroughTheMenu(large);
    if (HasFatalFailure()) return;
    // The bar, followed from the start of the work (the window shows only
    // after half a second), moves while the file is inflated and parsed,
    // before any fixture is built (the last two thirds of the bar).
    ASSERT_TRUE(processUntil([] { return progressWindowShownOrNot() != nullptr; }, 5000));
    QPointer<HUDProgressIndicator> bar = progressWindowShownOrNot()->bar();
    std::set<double> early;
    ASSERT_TRUE(processUntil(
        [&] {
            if (!bar) return true;
            if (bar->doubleValue() > 0 && bar->doubleValue() < 0.3) early.insert(bar->doubleValue());
            return bar->doubleValue() >= 0.3;
        },
        30000));
    EXPECT_GE(early.size(), 2u) << "the bar did not move while the file was read";
    PixelMapModel& model = p.pm->model();
    ASSERT_TRUE(processUntil([&] { return model.pixelMapFile().fileName() == large; }, 60000));
    const int32_t nextId = PmContext::next_unique_id();
    EXPECT_EQ(model.undoManager().count(), 0);
    EXPECT_EQ(model.mergedFixList().size(), size_t(kFixtures));

    PixelMapModel reference;
    ASSERT_EQ(reference.openPixelMap(large), "");
    EXPECT_EQ(nextId, PmContext::next_unique_id());
    ASSERT_EQ(model.contextList().size(), reference.contextList().size());
    for (size_t c = 0; c < model.contextList().size(); ++c) {
        EXPECT_EQ(model.contextList()[c]->unique_id(), reference.contextList()[c]->unique_id());
        EXPECT_EQ(model.contextList()[c]->fixtures().size(), reference.contextList()[c]->fixtures().size());
    }
    EXPECT_EQ(model.profileList(), reference.profileList());
    EXPECT_EQ(model.pixelMapFile().dict().value("contexts"), reference.pixelMapFile().dict().value("contexts"));
    EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), large);
}

TEST_F(PixelMapLargeOpen, ADamagedFileIsRefusedAndTheDocumentStays) {
    QByteArray damaged = largeDocument();
    damaged.truncate(damaged.size() / 2);
    const QString path = p.dir.filePath("Damaged.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    const QVariantMap before = state();
    const size_t commands = p.server->commands().size();

    openThroughTheMenu(path);
    if (HasFatalFailure()) return;
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty(); }, 10000));
    EXPECT_TRUE((alerts.seen[0].text + alerts.seen[0].informative).contains("could not be parsed"));
    pause(500);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(p.server->commands().size(), commands);
}

// A small text file named ".pmap" is refused for what it is: its first bytes
// are no length to believe.
TEST_F(PixelMapLargeOpen, ATextFileIsRefusedAsNoPixelMap) {
    const QString path = p.dir.filePath("Notes.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are notes, not a pixel map");
    file.close();
    const QVariantMap before = state();

    openThroughTheMenu(path);
    if (HasFatalFailure()) return;
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty(); }, 10000));
    const QString said = alerts.seen[0].text + alerts.seen[0].informative;
    EXPECT_TRUE(said.contains("Not a pixel map file")) << said.toStdString();
    EXPECT_FALSE(said.contains(" MB")) << said.toStdString();
    pause(500);
    EXPECT_EQ(state(), before);
}

// The next-address proposal of one document is not carried into the next:
// after a document whose fixtures end at universe 4465, the server's
// two-fixture file, opened next, proposes an address of its own.
TEST_F(LongImportInTheProgram, AnotherDocumentProposesItsOwnNextAddress) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    p.start(uint16_t(58900 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString high = p.dir.filePath("High.pmap");
    QFile file(high);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(4465), 142)})}), false));
    file.close();
    PixelMapModel& model = p.pm->model();
    auto openThroughTheMenu = [&](const QString& path) {
        typeIntoTheFileDialog(path, [&] { chooseFromMenuBar(p.program->window, "File", "Open Pixel Map..."); });
        ASSERT_TRUE(processUntil([&] { return model.pixelMapFile().fileName() == path; }, 10000));
    };
    openThroughTheMenu(high);
    if (HasFatalFailure()) return;
    // A profile chosen from the pop-up starts the search in this document.
    auto* profiles = p.pm->findChild<QComboBox*>("profilePopUp");
    auto* nextUniv = p.pm->findChild<QLineEdit*>("nextUniverse");
    ASSERT_TRUE(profiles && nextUniv);
    const int bar3 = profiles->findText("Bar3");
    ASSERT_GT(bar3, 0);
    QTest::mouseClick(profiles, Qt::LeftButton, {}, profiles->rect().center());
    ASSERT_TRUE(processUntil([&] { return profiles->view()->isVisible(); }, 3000));
    pause(300);
    for (int i = profiles->currentIndex(); i < bar3; ++i) QTest::keyClick(profiles->view(), Qt::Key_Down);
    QTest::keyClick(profiles->view(), Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return nextUniv->text() == "4465"; }, 3000)) << nextUniv->text().toStdString();

    openThroughTheMenu(p.folder + "/001.Show.pmap");
    if (HasFatalFailure()) return;
    ASSERT_EQ(model.mergedFixList().size(), 2u);
    pause(600);
    // Both fixtures of the file are on universe 0.
    EXPECT_EQ(nextUniv->text(), "0");
}

// The export of a context larger than any import used to take, imported
// back into it through the same window. Last of the file: its minutes of
// work leave the link's server list in a state the next test's start does
// not expect.
class LargeExportInTheProgram : public LongImportInTheProgram {};

TEST_F(LargeExportInTheProgram, TheExportOfALargeContextImportsBack) {
    constexpr int kFixtures = 100001;
    QVariantList fixtures;
    for (int i = 0; i < kFixtures; ++i)
        fixtures.append(pmtest::fixture("Bar3", qint64(100 + i / 170), 1 + 3 * (i % 170), "Art-Net", i % 1000, i / 1000));
    const std::optional<QByteArray> document = pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), fixtures)}), true);
    ASSERT_TRUE(document);
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    p.start(uint16_t(58900 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString big = p.dir.filePath("002.Big.pmap");
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*document);
    file.close();
    typeIntoTheFileDialog(big, [&] { chooseFromMenuBar(p.program->window, "File", "Open Pixel Map..."); });
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    ASSERT_TRUE(processUntil([&] { return model.pixelMapFile().fileName() == big; }, 60000));
    ASSERT_EQ(model.mergedFixList().size(), size_t(kFixtures));

    chooseFromMenuBar(p.program->window, "Pixel Map", "importExportItem");
    if (HasFatalFailure()) return;
    import = p.pm->bulkTools().importWindow();
    ASSERT_TRUE(processUntil([&] { return import && import->isVisible(); }));
    auto pick = [&](const char* radio) {
        auto* action = import->findChild<QRadioButton*>(radio);
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(action, Qt::LeftButton, {}, QPoint(8, action->height() / 2));
        ASSERT_TRUE(action->isChecked());
    };
    pick("exportFixtureRadio");
    if (HasFatalFailure()) return;
    path = p.dir.filePath("exported.csv");
    typeIntoTheFileDialog(path, [&] { clickImport(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return status().contains("fixtures to file"); }, 60000)) << status().toStdString();
    ASSERT_TRUE(QFileInfo(path).size() > 0);

    pick("importFixtureRadio");
    if (HasFatalFailure()) return;
    choosePath(import, path);
    if (HasFatalFailure()) return;
    clickImport();
    ASSERT_TRUE(processUntil([&] { return status().contains("Summary"); }, 120000)) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("added %1 fixtures\nmerged 0 fixtures\ndiscarded 0").arg(kFixtures)))
        << status().left(400).toStdString();
    EXPECT_EQ(model.mergedFixList().size(), size_t(2 * kFixtures));
}

}  // namespace

KELO_TEST_MAIN_GUI()
