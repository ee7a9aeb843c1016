// The largest screens file the import takes (249,900 vertices), brought in
// through the tab's menu and dialog in the program against a simulated
// server, then shown by a click in the outline until the preview on screen
// shows its screens, left for another configuration and shown again, one
// of its screens selected, and deleted with the Delete key: a timer on the main thread must keep
// firing throughout, the whole document must reach the server without a string of re-sends, and the
// server must end up with what the window shows. Also: the yellow re-send label goes when the
// operator switches to file mode.

#include "imageremap/ImageRemapCsv.h"
#include "imageremap/ImageRemapImportExport.h"
#include "imageremap/openGLview.h"
#include "support/CheckedBuild.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"
#include "support/MainThreadBlockProbe.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using MainThreadProbe = kelo::test::MainThreadBlockProbe;

class ImageRemapLargeImport : public ImageRemapProgram {
protected:
    static constexpr int kScreens = 833, kCorners = 300;
    // Generous for a loaded machine, where the software GL's drawing of a
    // quarter of a million vertices alone can take most of a second; the
    // import blocked 0.9 to 2.4 s before and now takes a few tenths.
    static constexpr qint64 kLongestBlockMs = 1500;
    // Once the preview draws the configuration, whatever its size: a frame
    // of a million corners built and drawn in one go stopped the window for
    // 1.0 to 1.3 s on a loaded machine, spread over a worker and several
    // paints for a few tenths.
    static constexpr qint64 kDrawingBlockMs = 1000;
    // How long a step of a million corners may take to show, imported,
    // acknowledged and drawn in software on a loaded machine; the checked
    // build runs some times slower.
    static constexpr int kStepMs = 120000 * kelo::test::kCheckedSlowdown;
    static constexpr int kShowMs = 60000 * kelo::test::kCheckedSlowdown;

    void TearDown() override {
        ImageRemapImportExport::setFileChooser({});
        ImageRemapProgram::TearDown();
    }
    // Screens of 300-corner fans, as a file the export writes.
    QString writeLargeCsv() {
        const PlistNode::Ptr screens = PlistNode::array();
        for (int s = 0; s < kScreens; ++s) {
            const PlistNode::Ptr vertices = PlistNode::array();
            const double cx = (s % 30) * 64 + 32, cy = (s / 30) * 36 + 18;
            for (int k = 0; k < kCorners; ++k) {
                const double a = 2 * M_PI * k / kCorners;
                const int x = int(cx + 30 * std::cos(a)), y = int(cy + 16 * std::sin(a));
                vertices->append(
                    PlistNode::scalar(QStringLiteral("{%1,%2,0,%1,%2}").arg(x).arg(y)));
            }
            const PlistNode::Ptr screen = PlistNode::dictionary();
            screen->setValue("name", QStringLiteral("Screen %1").arg(s));
            screen->setValue("tmode", QStringLiteral("1"));
            screen->setValue("vertices", vertices);
            screens->append(screen);
        }
        const PlistNode::Ptr config = PlistNode::dictionary();
        config->setValue("screens", screens);
        const QString path = dir.filePath("Big.csv");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ImageRemapCsv::exportText(*config, 0).toUtf8());
        return path;
    }
    void chooseFromMenu(const QString& title) {
        QMenuBar* bar = program->remote.menuBar();
        // A busy machine may let a click on the menu's title go by while the
        // window is not yet active again (after a dialog, or a drawing that
        // held the loop): the operator clicks it again.
        QElapsedTimer sinceClick;
        ASSERT_TRUE(processUntil(
            [&] {
                if (panel->mainMenu()->isVisible()) return true;
                if (!sinceClick.isValid() || sinceClick.elapsed() > 5000) {
                    program->window->activateWindow();
                    QApplication::setActiveWindow(program->window);
                    QTest::mouseClick(
                        bar, Qt::LeftButton, {},
                        bar->actionGeometry(panel->mainMenu()->menuAction()).center());
                    sinceClick.start();
                }
                return false;
            },
            60000))
            << "the menu did not open";
        for (QAction* a : panel->mainMenu()->actions())
            if (a->text() == title)
                return QTest::mouseClick(panel->mainMenu(), Qt::LeftButton, {},
                                         panel->mainMenu()->actionGeometry(a).center());
        FAIL() << title.toStdString();
    }
    // The server's configuration `name`, or an empty map.
    QVariantMap servedConfiguration(const QString& name) {
        for (const QVariant& c : served().value("configurations").toList())
            if (c.toMap().value("name") == name) return c.toMap();
        return {};
    }
    double colouredShare = 0;
    QElapsedTimer sinceLook_;
    // Where the editor's document, as it stands now, holds the configuration
    // of that name; -1 where it holds none.
    int configurationAt(const QString& name) const {
        const PlistNode::Ptr doc = panel->editor().document();
        const PlistNode::Ptr configs = doc ? doc->value("configurations") : nullptr;
        for (int c = 0; configs && c < configs->count(); ++c)
            if (configs->at(c)->stringValue("name") == name) return c;
        return -1;
    }
    bool inEditor(const QString& name) const { return configurationAt(name) >= 0; }
    // True once the preview holds the large configuration's arrays and the
    // screen shows them: its screens, textured with the test grid or purple
    // where they reach past it, colour much of what was an empty grey
    // surface. Read from the X server at most every tenth of a second.
    bool largeConfigurationOnScreen(size_t vertices = size_t(kScreens * kCorners)) {
        openGLview* preview = panel->preview();
        if (preview->preparing() || preview->lastVertexCount() < vertices) return false;
        if (sinceLook_.isValid() && sinceLook_.elapsed() < 100) return false;
        sinceLook_.start();
        const QImage image = screenImage(*preview);
        int coloured = 0, total = 0;
        for (int y = 4; y < image.height(); y += 8)
            for (int x = 4; x < image.width(); x += 8, ++total) {
                const QRgb p = image.pixel(x, y);
                const int r = qRed(p), g = qGreen(p), b = qBlue(p);
                if (std::max({r, g, b}) - std::min({r, g, b}) > 15) ++coloured;
            }
        colouredShare = total ? double(coloured) / total : 0;
        return colouredShare > 0.2;
    }
    // The large file imported through the menu and the dialog's `button`.
    void importWith(const QString& button) {
        whenAnyModal([button](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button)
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << "no button " << button.toStdString();
        });
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu("Import/Export..."));
    }
    static qint64 vertexCount(const QVariantMap& config) {
        qint64 n = 0;
        for (const QVariant& s : config.value("screens").toList())
            n += s.toMap().value("vertices").toList().size();
        return n;
    }
};

TEST_F(ImageRemapLargeImport, TheWindowAnswersThroughTheImportAndTheDeletion) {
    const QString path = writeLargeCsv();
    ImageRemapImportExport::setFileChooser(
        [path](bool, const QString&, const QString&, const QString&) { return path; });
    const int configsBefore = served().value("configurations").toList().size();
    int mostAttempts = 0;
    whenAnyModal([](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Import Screens (New Configuration)")
                return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        ADD_FAILURE() << "no new-configuration button";
    });
    {
        MainThreadProbe probe;
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu("Import/Export..."));
        // Waited for on the editor's side: asking the simulated server
        // would wait for its lock while it reads the document.
        ASSERT_TRUE(processUntil(
            [&] {
                mostAttempts = std::max(mostAttempts, panel->editor().resendAttempt());
                return inEditor("Big") && editsAcknowledged();
            },
            120000));
        processUntil([] { return false; }, 500);
        std::printf("longest main-thread block, import: %lld ms\n", probe.longest());
        EXPECT_LT(probe.longest(), kLongestBlockMs) << "import";
    }
    const PlistNode::Ptr configs = panel->editor().document()->value("configurations");
    ASSERT_EQ(configs->count(), configsBefore + 1);
    const int at = configurationAt("Big");
    ASSERT_GE(at, 0);
    const PlistNode::Ptr big = configs->at(at);
    EXPECT_EQ(big->value("screens")->count(), kScreens);
    EXPECT_EQ(big->value("screens")->at(kScreens - 1)->value("vertices")->count(), kCorners);
    EXPECT_EQ(servedConfiguration("Big").value("screens").toList().size(), kScreens);
    EXPECT_EQ(vertexCount(servedConfiguration("Big")), kScreens * kCorners);
    // The whole document reached the server at once, not sent again while
    // the server was still reading it.
    EXPECT_EQ(mostAttempts, 0) << "re-sent " << mostAttempts << " times";

    // Its first drawing, clicked in the outline, until the screen shows it;
    // then another configuration and back, which draws what was built.
    const QString bigLabel = QStringLiteral("[%1] Big").arg(at + 1, 3, 10, QChar('0'));
    const QString otherLabel = QStringLiteral("[%1]").arg(at == 0 ? 2 : 1, 3, 10, QChar('0'));
    for (const char* step : {"first drawing", "shown again"}) {
        if (std::string(step) == "shown again") {
            clickInOutline(otherLabel);
            ASSERT_TRUE(processUntil([&] { return panel->preview()->config() != at; }, 5000));
            processUntil([] { return false; }, 500);
        }
        MainThreadProbe probe;
        clickInOutline(bigLabel);
        ASSERT_TRUE(processUntil([&] { return largeConfigurationOnScreen(); }, kShowMs))
            << step << ": " << panel->preview()->lastVertexCount() << " vertices, coloured share "
            << colouredShare;
        std::printf("longest main-thread block, %s: %lld ms\n", step, probe.longest());
        EXPECT_LT(probe.longest(), kLongestBlockMs) << step;
    }
    shot("LargeImport");

    // One of its screens, whose 300 corners the screen's summary lists: the
    // preview keeps its place in the window and still shows the screens.
    clickInOutline(QStringLiteral("[0] Screen 0 {"));
    ASSERT_TRUE(processUntil([&] { return panel->editType() == 2; }, 5000));
    EXPECT_LE(panel->preview()->width(), program->window->width());
    double lit = 0;
    EXPECT_TRUE(processUntil(
        [&] {
            if (panel->preview()->preparing()) return false;
            const QImage image = screenImage(*panel->preview());
            int bright = 0, total = 0;
            for (int y = 4; y < image.height(); y += 8)
                for (int x = 4; x < image.width(); x += 8, ++total)
                    if (qGray(image.pixel(x, y)) > 40) ++bright;
            lit = total ? double(bright) / total : 0;
            return lit > 0.5;
        },
        30000))
        << "share of the preview not black: " << lit;
    shot("LargeImportScreen");

    // Deleted with the key in the outline.
    selectInOutline(QStringLiteral("[%1] Big").arg(at + 1, 3, 10, QChar('0')));
    ASSERT_EQ(panel->editType(), 1);
    auto* outline = child<QTreeWidget>("toOutlineView");
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    outline->setFocus();
    processUntil([] { return false; }, 1100);
    {
        MainThreadProbe probe;
        const size_t before = editsServed();
        QTest::keyClick(focusedWidget(), Qt::Key_Delete);
        ASSERT_TRUE(processUntil([&] { return !inEditor("Big") && editsAcknowledged(); }, kShowMs))
            << "in the editor: " << inEditor("Big")
            << ", in flight: " << (panel->editor().editInFlight() != nullptr)
            << ", queued: " << panel->editor().queuedEdits().size()
            << ", being written: " << panel->editor().kitchenSinkPending() << ", focus: "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "none")
            << ", active: "
            << (QApplication::activeWindow()
                    ? QApplication::activeWindow()->metaObject()->className()
                    : "none")
            << ", edit type: " << panel->editType() << ", loading: " << panel->editor().loading()
            << ", loaded: " << panel->editor().dictLoaded() << ", edits served: " << editsServed()
            << " of " << before
            << ", configurations: " << panel->editor().document()->value("configurations")->count();
        processUntil([] { return false; }, 500);
        std::printf("longest main-thread block, deletion: %lld ms\n", probe.longest());
        EXPECT_LT(probe.longest(), kLongestBlockMs) << "deletion";
    }
    EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configsBefore);
    EXPECT_EQ(served().value("configurations").toList().size(), configsBefore);
    EXPECT_TRUE(servedConfiguration("Big").isEmpty());
}

// The shown configuration grows by the largest import three times, to
// almost a million corners: the window keeps answering from each click on
// the dialog's button until the preview on screen shows the whole of it.
TEST_F(ImageRemapLargeImport, AppendingToTheShownConfigurationKeepsTheWindowAnswering) {
    const QString path = writeLargeCsv();
    ImageRemapImportExport::setFileChooser(
        [path](bool, const QString&, const QString&, const QString&) { return path; });
    ASSERT_NO_FATAL_FAILURE(importWith("Import Screens (New Configuration)"));
    ASSERT_TRUE(processUntil([&] { return inEditor("Big") && editsAcknowledged(); }, kStepMs));
    const int at = configurationAt("Big");
    clickInOutline(QStringLiteral("[%1] Big").arg(at + 1, 3, 10, QChar('0')));
    ASSERT_TRUE(processUntil([&] { return largeConfigurationOnScreen(); }, kShowMs));
    for (int copies = 2; copies <= 4; ++copies) {
        MainThreadProbe probe;
        ASSERT_NO_FATAL_FAILURE(importWith("Import Screens (Append)"));
        const size_t vertices = size_t(copies * kScreens * kCorners);
        ASSERT_TRUE(processUntil(
            [&] { return editsAcknowledged() && largeConfigurationOnScreen(vertices); }, kStepMs))
            << copies << " copies: " << panel->preview()->lastVertexCount()
            << " vertices, coloured share " << colouredShare;
        std::printf("longest main-thread block, %zu vertices: %lld ms\n", vertices,
                    probe.longest());
        EXPECT_LT(probe.longest(), kDrawingBlockMs) << vertices << " vertices";
    }
    // The document as it stands now: a slow acknowledgement has the editor
    // read the server's again, and the tree read before is no longer it.
    const int big = configurationAt("Big");
    ASSERT_GE(big, 0);
    EXPECT_EQ(panel->editor().document()->value("configurations")->at(big)->value("screens")->count(),
              4 * kScreens);
}

// The exports of the large configuration make their text on the writing
// thread: the window answers while it is made.
TEST_F(ImageRemapLargeImport, ALargeExportKeepsTheWindowAnswering) {
    const QString path = writeLargeCsv();
    ImageRemapImportExport::setFileChooser(
        [path](bool, const QString&, const QString&, const QString&) { return path; });
    ASSERT_NO_FATAL_FAILURE(importWith("Import Screens (New Configuration)"));
    ASSERT_TRUE(processUntil([&] { return inEditor("Big") && editsAcknowledged(); }, kStepMs));
    const int at = configurationAt("Big");
    clickInOutline(QStringLiteral("[%1] Big").arg(at + 1, 3, 10, QChar('0')));
    const struct {
        const char* button;
        const char* file;
        const char* lastLine;
    } exports[] = {
        {"Export Screens (.csv)", "Big export.csv", "Screen 832,"},
        {"Export Screens (.svg)", "Big export.svg", "</svg>"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.file);
        const QString exported = dir.filePath(QString::fromLatin1(e.file));
        ImageRemapImportExport::setFileChooser(
            [exported](bool, const QString&, const QString&, const QString&) { return exported; });
        MainThreadProbe probe;
        QElapsedTimer clock;
        clock.start();
        ASSERT_NO_FATAL_FAILURE(importWith(QString::fromLatin1(e.button)));
        ASSERT_TRUE(processUntil([&] { return !QApplication::activeModalWidget() && QFile::exists(exported); }, kStepMs));
        const qint64 exporting = clock.elapsed();
        const qint64 held = probe.longest();
        std::printf("longest main-thread block, %s: %lld of %lld ms\n", e.file, held, exporting);
        // Bounded by the export's own length too, so that a machine fast
        // enough to make the text within the bound still tells where it was
        // made.
        EXPECT_LT(held, kLongestBlockMs);
        EXPECT_LT(held, exporting / 2) << "the window did not answer for " << held << " ms of " << exporting;
        QFile file(exported);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        EXPECT_TRUE(lines.last().startsWith(e.lastLine)) << lines.last().left(40).toStdString();
    }
}

TEST_F(ImageRemapLargeImport, TheResendLabelGoesInFileMode) {
    sim->withMultiScreen(0, [](MultiScreenSim& m) { m.loseAcks(1000); });
    child<QPushButton>("toAddUniverse")->click();
    ASSERT_TRUE(
        processUntil([&] { return panel->stateText().startsWith("re-sending, attempt #"); }, 5000))
        << panel->stateText().toStdString();
    clickMode(0);
    EXPECT_EQ(child<HUDSegmentedControl>("toFileMode")->selectedSegment(), 0);
    processUntil([] { return false; }, 1100);
    EXPECT_FALSE(panel->stateText().contains("re-sending")) << panel->stateText().toStdString();
    EXPECT_TRUE(panel->editor().resendStatusText().isEmpty());
}

}  // namespace

KELO_TEST_MAIN_GUI()
