// The Pixel Map tab as an operator meets it in the program as main() wires
// it, against a simulated server on loopback with the tick and the link
// running: keys go to the focused widget, and what shows is read back from
// the X screen.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/session/PmFileCommands.h"
#include "support/AlertProbe.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

using namespace pmprogram;

// The main window in front, as a window manager makes it on a click.
void activateWindow(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 3000));
}

// The file panels asked for while it lives, each answered "not confirmed".
struct PanelProbe {
    PanelProbe() {
        saved = PmFileCommands::filePanel();
        PmFileCommands::filePanel() = [this](QWidget*, const PmFileCommands::Panel& p) {
            asked.push_back(p);
            return QString();
        };
    }
    ~PanelProbe() { PmFileCommands::filePanel() = saved; }
    std::function<QString(QWidget*, const PmFileCommands::Panel&)> saved;
    std::vector<PmFileCommands::Panel> asked;
};

TEST(PixelMapOperator, CtrlNAsksForANewPixelMapAfterTheImageRemapTab) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    KeloRemote& remote = p.program->remote;
    // The Image Remap tab once visited leaves its menu in the bar.
    remote.selectTab(KeloMainWindow::kImageRemapTab);
    runFor(600);
    remote.selectTab(KeloMainWindow::kPixelMapTab);
    activateWindow(p.program->window);
    p.pm->pixelMapView()->setFocus();
    runFor(1200);
    PanelProbe panels;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
    runFor(300);
    ASSERT_EQ(panels.asked.size(), 1u);
    EXPECT_EQ(panels.asked[0].title, "Create New Pixel Map File");
}

TEST(PixelMapOperator, WindowKeepsItsSizeAcrossTheTabs) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    KeloRemote& remote = p.program->remote;
    QWidget* window = p.program->window;
    remote.selectTab(KeloMainWindow::kStatusTab);
    window->resize(984, 700);
    runFor(600);
    const QSize size = window->size();
    ASSERT_EQ(size, QSize(984, 700));
    for (const int tab : {KeloMainWindow::kPixelMapTab, KeloMainWindow::kStatusTab, KeloMainWindow::kPixelMapTab}) {
        remote.selectTab(tab);
        runFor(600);
        EXPECT_EQ(window->size(), size) << "tab " << tab;
    }
    // The page still has its map and its whole side pane.
    EXPECT_GT(p.pm->pixelMapView()->width(), 200);
    EXPECT_EQ(p.pm->findChild<QWidget*>("pixelMapSidePane")->width(), 460);
    screenImage(*window).save(artefactPath("PixelMapOperator-984.png"));
}

// The last run's document lay on a server's network volume that is not
// mounted when the program starts again. A folder that appears after the
// answer stands in for the mount.
struct LaunchCase {
    const char* name;
    bool onVolume;      // the file lies on a share's own folder
    bool withServer;    // the last session's server is remembered
    AlertAnswer answer;
    const char* title;  // the alert shown
    bool opened;        // the document is open once the volume is there
};

const LaunchCase kLaunchCases[] = {
    {"MountAnsweredYes", true, true, {Qt::Key_Return, {}}, "Mount Volume?", true},
    {"MountAnsweredNo", true, true, {0, "No"}, "Mount Volume?", false},
    {"NoServerToMountFrom", true, false, {Qt::Key_Return, {}}, "Mounted Volume Not Found", false},
    {"FileGoneFromALocalFolder", false, true, {Qt::Key_Return, {}}, "File Not Found", false},
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class PreviousFileAtLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(PreviousFileAtLaunch, IsOfferedAMountOrSaysWhyItIsNotOpen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const LaunchCase& c = GetParam();
    Program p;
    const QString volume = p.dir.filePath("gvfs/smb-share:server=127.13.0.2,share=media");
    const QString path = c.onVolume ? volume + "/Kelo/PixelMapping/001.Show.pmap" : p.dir.filePath("gone/001.Show.pmap");
    AlertProbe alerts({c.answer});
    p.start(uint16_t(58400 + 3 * __LINE__ + 30 * int(&c - &kLaunchCases[0])), {}, [&](KeloServerSimHost::Options&) {
        UserDefaults::standard().setObject(kPixMapPatchFileKey, path);
        if (c.withServer) UserDefaults::standard().setObject(kSessionKeloKey, kServer);
    });
    if (HasFatalFailure()) return;
    ASSERT_EQ(alerts.seen.size(), 1u);
    const SeenAlert& shown = alerts.seen[0];
    EXPECT_EQ(shown.text, c.title);
    const QString title = c.title;
    if (title == "Mount Volume?") {
        // The server's own name until it has told the one it shows.
        const QString text("Opening Pixel Map file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\nWould you like to mount '%3' volume?");
        EXPECT_TRUE(shown.informative == text.arg(volume, path, kServer) ||
                    shown.informative == text.arg(volume, path, p.shownName()))
            << shown.informative.toStdString();
        EXPECT_EQ(shown.buttons, QStringList({"Yes", "No"}));
    } else if (title == "Mounted Volume Not Found") {
        EXPECT_EQ(shown.informative, QString("Could not open previous file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\n").arg(volume, path));
        EXPECT_EQ(shown.buttons, QStringList({"OK"}));
    } else {
        EXPECT_EQ(shown.informative, QString("Could not open previous file.\n\nPath:\n%1").arg(path));
        EXPECT_EQ(shown.buttons, QStringList({"OK", "Cancel"}));
    }
    // The volume comes: mounted by the session, or by the operator.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeDocument(path);
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    EXPECT_EQ(processUntil([&] { return file.fileName() == path; }, 8000), c.opened);
    if (c.opened) {
        EXPECT_EQ(p.pm->model().contextList().size(), 1u);
        EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), path);
    } else {
        EXPECT_TRUE(file.fileName().isEmpty());
        EXPECT_TRUE(UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty());
    }
    EXPECT_EQ(alerts.seen.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(PixelMapOperator, PreviousFileAtLaunch, ::testing::ValuesIn(kLaunchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixels of `image` in the tab's "on" green.
int greenPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c.green() > 150 && c.red() < 110 && c.blue() < 110) ++n;
        }
    return n;
}

TEST(PixelMapOperator, TestButtonShowsWhileTestingRuns) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58400 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    activateWindow(p.program->window);
    QPushButton* test = p.pm->sessionController().testButton();
    auto* side = p.pm->findChild<QScrollArea*>("pixelMapSidePane");
    side->ensureWidgetVisible(test);
    runFor(300);
    ASSERT_TRUE(test->isVisible());
    EXPECT_EQ(greenPixels(screenImage(*test)), 0);

    QTest::mouseClick(test, Qt::LeftButton);
    runFor(1200);
    EXPECT_FALSE(p.server->payloads(234).empty());
    const QImage on = screenImage(*test);
    on.save(artefactPath("PixelMapOperator-test-on.png"));
    EXPECT_GT(greenPixels(on), 10);

    QTest::mouseClick(test, Qt::LeftButton);
    runFor(1200);
    EXPECT_EQ(greenPixels(screenImage(*test)), 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
