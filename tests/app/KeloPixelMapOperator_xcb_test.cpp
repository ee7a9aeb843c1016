// The Pixel Map tab as an operator meets it in the program as main() wires
// it, against a simulated server on loopback with the tick and the link
// running: keys go to the focused widget, and what shows is read back from
// the X screen.

#include "app/PixelMapProgram.h"
#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/NumberField.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/session/PmFileCommands.h"
#include "status/ServersUI.h"
#include "support/AlertProbe.h"
#include "support/CaseIndex.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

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
    // From the map, the patch list and a field of the side pane alike.
    QWidget* field = p.pm->findChild<QWidget*>("pixelMapSidePane")->findChild<NumberField*>();
    ASSERT_NE(field, nullptr);
    for (QWidget* focus : {static_cast<QWidget*>(p.pm->pixelMapView()),
                           static_cast<QWidget*>(p.pm->tables()->patchListView()), field}) {
        focus->setFocus();
        runFor(1200);
        ASSERT_EQ(QApplication::focusWidget(), focus->focusProxy() ? focus->focusProxy() : focus);
        PanelProbe panels;
        QTest::keyClick(focusedWidget(), Qt::Key_N, Qt::ControlModifier);
        runFor(300);
        ASSERT_EQ(panels.asked.size(), 1u) << focus->metaObject()->className();
        EXPECT_EQ(panels.asked[0].title, "Create New Pixel Map File");
    }
}

// The Pixel Map tab widens a smaller window to room for the map beside the
// whole editing pane, within the screen; back on the Status tab the window
// has the operator's size again.
TEST(PixelMapOperator, WindowWidensForTheMapAndItsPaneAndComesBack) {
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
    const QRect room = window->screen()->availableGeometry();
    const int wide = std::min(remote.serversUI()->updateServersWidth() + 12 + 970, room.width());
    const QSize map(std::max(984, wide), std::max(700, std::min(714, room.height())));
    for (const int tab :
         {KeloMainWindow::kPixelMapTab, KeloMainWindow::kStatusTab, KeloMainWindow::kPixelMapTab}) {
        remote.selectTab(tab);
        runFor(600);
        EXPECT_EQ(window->size(), tab == KeloMainWindow::kPixelMapTab ? map : size)
            << "tab " << tab;
        EXPECT_TRUE(room.contains(window->geometry())) << "tab " << tab;
    }
    // The page has its map and its whole side pane.
    EXPECT_GT(p.pm->pixelMapView()->width(), 200);
    EXPECT_EQ(p.pm->findChild<QWidget*>("pixelMapSidePane")->width(), 460);
    screenImage(*window).save(artefactPath("PixelMapOperator-widened.png"));
}

// The last run's document lay on a server's network volume that is not
// mounted when the program starts again. A folder that appears after the
// answer stands in for the mount.
struct LaunchCase {
    const char* name;
    const char* volume;  // the GVfs folder of the share the file lies on; none: a local folder
    bool withServer;     // the last session's server is remembered
    AlertAnswer answer;
    const char* title;  // the alert shown
    bool opened;        // the document is open once the volume is there
};

constexpr char kSmbShare[] = "smb-share:server=127.13.0.2,share=media";
const LaunchCase kLaunchCases[] = {
    {"MountAnsweredYes", kSmbShare, true, {Qt::Key_Return, {}}, "Mount Volume?", true},
    {"MountAnsweredNo", kSmbShare, true, {0, "No"}, "Mount Volume?", false},
    {"NoServerToMountFrom",
     kSmbShare,
     false,
     {Qt::Key_Return, {}},
     "Mounted Volume Not Found",
     false},
    {"FileGoneFromALocalFolder", nullptr, true, {Qt::Key_Return, {}}, "File Not Found", false},
    {"AfpVolumeMountAnsweredYes",
     "afp-volume:host=127.13.0.2,user=ombrel,volume=Macintosh%20HD",
     true,
     {Qt::Key_Return, {}},
     "Mount Volume?",
     true},
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviousFileAtLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(PreviousFileAtLaunch, IsOfferedAMountOrSaysWhyItIsNotOpen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const LaunchCase& c = GetParam();
    Program p;
    const QString volume = c.volume ? p.dir.filePath(QString("gvfs/") + c.volume) : QString();
    const QString path = c.volume ? volume + "/Kelo/PixelMapping/001.Show.pmap"
                                  : p.dir.filePath("gone/001.Show.pmap");
    AlertProbe alerts({c.answer});
    p.start(uint16_t(58400 + 3 * __LINE__ + 30 * kelo::test::caseIndex(kLaunchCases, c)), {},
            [&](KeloServerSimHost::Options&) {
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
        const QString text(
            "Opening Pixel Map file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\nWould you like to mount "
            "'%3' volume?");
        EXPECT_TRUE(shown.informative == text.arg(volume, path, kServer) ||
                    shown.informative == text.arg(volume, path, p.shownName()))
            << shown.informative.toStdString();
        EXPECT_EQ(shown.buttons, QStringList({"Yes", "No"}));
    } else if (title == "Mounted Volume Not Found") {
        EXPECT_EQ(shown.informative,
                  QString("Could not open previous file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\n")
                      .arg(volume, path));
        EXPECT_EQ(shown.buttons, QStringList({"OK"}));
    } else {
        EXPECT_EQ(shown.informative,
                  QString("Could not open previous file.\n\nPath:\n%1").arg(path));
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

// The program comes up on the Pixel Map tab with no server picked in the main
// window, and the last session's server, listed there, answers the link only
// seconds after the question: Yes picks that server, mounts its share once
// the server is there (the session finds its folder) and opens the file.
TEST(PixelMapOperator, MountAnsweredYesWithNoServerPickedPicksItAndOpensTheFile) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    ASSERT_TRUE(p.dir.isValid());
    const QString volume = p.dir.filePath(QString("gvfs/") + kSmbShare);
    const QString path = volume + "/Kelo/PixelMapping/001.Show.pmap";
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58400 + 3 * __LINE__));
    p.link = useProgramLink(p.dir, options);
    UserDefaults::standard().setObject(kPixMapPatchFileKey, path);
    UserDefaults::standard().setObject(kSessionKeloKey, kServer);
    p.program = std::make_unique<ProgramWindow>(p.dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(p.program->open(*p.link, QSize(1400, 900)));
    KeloRemote& remote = p.program->remote;
    remote.addServer(kServer);
    // The operator picks nothing in the main window's list.
    remote.serversUI()->monitorViews()[0]->statusView->changeSelection(-1, 0);
    ASSERT_TRUE(remote.nameOfSelectedKeloInMainWindow().isEmpty());
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    p.pm = showPixelMapTab(*p.program, 5000);
    ASSERT_NE(p.pm, nullptr);
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].text, "Mount Volume?");
    EXPECT_EQ(alerts.seen[0].chosen, "Yes");
    // The server comes up late.
    runFor(2500);
    KeloServerSimHost::Options hostOptions;
    hostOptions.count = 1;
    hostOptions.base = 0x7F0D0002;
    hostOptions.prefix = "Kelo PM";
    hostOptions.network = simNetworkFor(options);
    hostOptions.mediaParent = p.dir.path();
    p.host = std::make_unique<KeloServerSimHost>(hostOptions);
    QString error;
    ASSERT_TRUE(p.host->start(&error)) << error.toStdString();
    // The share's folder stands for the mount.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    writeDocument(path);
    EXPECT_TRUE(
        processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == kServer; }, 15000));
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    EXPECT_TRUE(processUntil([&] { return file.fileName() == path; }, 15000));
    EXPECT_EQ(p.pm->model().contextList().size(), 1u);
    EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), path);
    EXPECT_EQ(alerts.seen.size(), 1u);
}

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
    clickTestingTab(p.pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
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

// A fixture copied and pasted with the keys, the pointer over the map: the
// patch list shows the new fixtures' positions as it shows the others.
TEST(PixelMapOperator, PastedPositionsReadAsTheOthersDo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    const QVariantMap doc = pmtest::document(
        {pmtest::context(qint64(0), {pmtest::fixture("Bar20", qint64(1), 1, "Art-Net", 137, 42)})},
        {pmtest::profile("Bar20", 20, 1)});
    model.loadFixtureProfiles(doc, false, true);
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    p.pm->selectContextNum(1, true);
    activateWindow(p.program->window);
    QWidget* map = p.pm->pixelMapView()->viewport();
    p.pm->pixelMapView()->setFocus();
    p.pm->selectAll();
    runFor(1200);
    QTest::keyClick(focusedWidget(), Qt::Key_C, Qt::ControlModifier);
    QCursor::setPos(map->mapToGlobal(QPoint(map->width() / 3, map->height() / 3)));
    runFor(1200);
    QTest::keyClick(focusedWidget(), Qt::Key_V, Qt::ControlModifier);
    runFor(300);
    ASSERT_EQ(model.fixList().size(), 2u);
    PmPatchList& list = p.pm->tables()->patchList();
    for (PmFixture* f : model.fixList()) {
        const int row = list.rowOf(f);
        for (const char* column : {"xpos", "ypos"}) {
            const QString shown = list.cellText(row, column);
            EXPECT_FALSE(shown.endsWith(".00") || shown.endsWith(".0"))
                << column << " " << shown.toStdString();
            EXPECT_EQ(shown, stringWithPrecision(
                                 2, column[0] == 'x' ? f->mPosition().x() : f->mPosition().y()));
        }
    }
}

// Save panels of a document without a file start in the user's documents
// folder, not in the folder the program was started from.
TEST(PixelMapOperator, SavePanelsStartInTheDocumentsFolder) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_EQ(PmFileCommands::defaultFolder(), documents);
    activateWindow(p.program->window);
    p.pm->pixelMapView()->setFocus();
    runFor(1200);
    PanelProbe panels;
    QTest::keyClick(focusedWidget(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(focusedWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(focusedWidget(), Qt::Key_O, Qt::ControlModifier);
    runFor(300);
    ASSERT_EQ(panels.asked.size(), 3u);
    for (const auto& panel : panels.asked)
        EXPECT_TRUE(panel.suggestedPath.startsWith(documents + "/") ||
                    panel.suggestedPath == documents)
            << panel.title.toStdString() << ": " << panel.suggestedPath.toStdString();
}

// The Save As panel with its note about numbered names: its fields, the
// file type among them, keep their room.
TEST(PixelMapOperator, SaveAsPanelShowsItsFieldsWhole) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58400 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    activateWindow(p.program->window);
    p.pm->pixelMapView()->setFocus();
    runFor(1200);
    // What the panel showed, read while it is open; it is closed either way.
    bool looked = false;
    QString note;
    QStringList cut;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        if (!panel || looked) return;
        waitForExposure(*panel);
        looked = true;
        screenImage(*panel).save(artefactPath("PixelMapOperator-save-as.png"));
        if (auto* label = panel->findChild<QLabel*>("panelMessage"); label && label->isVisible())
            note = label->text();
        for (const char* name : {"fileTypeCombo", "lookInCombo", "fileNameEdit"}) {
            auto* field = panel->findChild<QWidget*>(name);
            if (!field || field->width() < field->sizeHint().width()) cut << name;
        }
        panel->reject();
    });
    poll.start(50);
    QTest::keyClick(focusedWidget(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(looked);
    EXPECT_TRUE(note.startsWith("Note: For Kelo to use this file")) << note.toStdString();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
