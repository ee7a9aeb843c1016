// A ".pmap" handed to the running program (a second launch passes it on)
// while the Pixel Map tab live-edits a file of a simulated server on
// loopback: the operator is asked before the session ends, unsaved edits are
// offered for saving, and either Cancel leaves session and document as they
// were; a file that is no document is refused before anything is asked.
// Once a document handed over has opened under its progress window, the
// keyboard is back in the main window.

#include "app/PixelMapProgram.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "platform/UserDefaults.h"
#include "support/AlertProbe.h"
#include "support/HeldBackWork.h"
#include "support/LoopbackNamespace.h"
#include "support/ProgressWindowProbe.h"
#include "support/TestMain.h"

namespace {

using namespace pmprogram;

TEST(PixelMapOpenFileInTheProgram, AsksBeforeEndingTheSessionAndBeforeDroppingEdits) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmLiveSession& live = pm->sessionController().session();
    const QString sessionFile = model.pixelMapFile().fileName();
    const QString other = p.dir.filePath("Other.pmap");
    writeDocument(other);
    const QString broken = p.dir.filePath("Broken.pmap");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a pixel map");
    }

    // No document: refused with its alert, no question, the session runs on.
    {
        AlertProbe probe({AlertAnswer{Qt::Key_Return, {}}});
        EXPECT_FALSE(pm->applicationOpenFile(broken));
        ASSERT_TRUE(processUntil([&] { return !probe.seen.empty(); }, 3000));
        EXPECT_TRUE((probe.seen[0].text + probe.seen[0].informative).contains("could not be parsed"));
    }
    EXPECT_EQ(live.sessionKelo(), kServer);
    EXPECT_EQ(model.pixelMapFile().fileName(), sessionFile);

    // Cancel at the question keeps the session and its file.
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(pm->applicationOpenFile(other));
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].informative, "End current live session before opening file?");
        EXPECT_EQ(probe.seen[0].buttons, QStringList({"End Session and Open", "Cancel"}));
    }
    EXPECT_EQ(live.sessionKelo(), kServer);
    EXPECT_EQ(model.pixelMapFile().fileName(), sessionFile);
    const size_t notices = p.server->payloads(239).size();

    // Agreeing ends the session and opens the file, once it is read; the
    // server hears no more.
    {
        AlertProbe probe({{0, "End Session and Open"}});
        EXPECT_TRUE(pm->applicationOpenFile(other));
        EXPECT_EQ(probe.seen.size(), 1u);
        ASSERT_TRUE(processUntil([&] { return model.pixelMapFile().fileName() == other; }, 5000));
    }
    EXPECT_TRUE(live.sessionKelo().isEmpty());
    pm->nudge(1, 0);
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(p.server->payloads(239).size(), notices);

    // Unsaved edits: Cancel at the save question keeps them and the file.
    ASSERT_TRUE(model.pixelMapFile().needsSave());
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(pm->applicationOpenFile(sessionFile));
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].informative, "Save Pixel Map File before closing?");
    }
    EXPECT_EQ(model.pixelMapFile().fileName(), other);
    EXPECT_TRUE(model.pixelMapFile().needsSave());
}

// A document handed over as at launch opens under its progress window,
// which takes the keyboard while it is up; once it has closed, the main
// window has the keyboard again and Ctrl+Shift+S brings the Save As panel
// without a click first.
TEST(PixelMapOpenFileInTheProgram, TheKeyboardComesBackAfterTheOpeningWindow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString path = p.dir.filePath("Launched.pmap");
    writeDocument(path);
    activateWindowOf(p.program->window);
    {
        // Held until the progress window has come up and taken the keyboard.
        HeldBackWork held;
        ASSERT_TRUE(processUntil([&] { return held.holding(); }, 5000));
        ASSERT_TRUE(p.program->remote.applicationOpenFile(path));
        ASSERT_TRUE(processUntil([] { return progressWindow() != nullptr; }, 5000)) << "no progress window";
        ASSERT_TRUE(QTest::qWaitForWindowActive(progressWindow(), 5000));
    }
    ASSERT_TRUE(processUntil([&] { return p.pm->model().pixelMapFile().fileName() == path; }, 10000));
    ASSERT_TRUE(processUntil([] { return progressWindowShownOrNot() == nullptr; }, 5000));
    EXPECT_TRUE(processUntil([&] { return QApplication::activeWindow() == p.program->window; }, 5000))
        << "the keyboard stayed nowhere";
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    ASSERT_NE(keys, nullptr);
    QString title;
    QTimer desk;
    QObject::connect(&desk, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        if (!panel || !title.isEmpty()) return;
        title = panel->windowTitle();
        panel->reject();
    });
    desk.start(50);
    QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(processUntil([&] { return !title.isEmpty(); }, 5000)) << "Ctrl+Shift+S brought no panel";
}

// The last run's document, read again as the tab launches, counts as a read
// under way until a frame with it is drawn, so that a start after a read
// that hung asks before reading it again. The program ends in order without
// destroying the tab: a document read and not yet drawn (another tab shown
// before it came) did not hang, and its mark says so when the quit is done.
TEST(PixelMapOpenFileInTheProgram, AQuitBeforeTheLastDocumentIsDrawnLeavesNoUnfinishedRead) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Show.pmap");
    writeDocument(path);
    if (HasFatalFailure()) return;
    KlE_Control_Status* link = useProgramLink(dir, loopbackLinkOptions(uint16_t(58300 + 3 * __LINE__)));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1400, 900)));
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kPixMapPatchFileKey, path);
    defaults.setObject(kFailsafePixMapPatchFileKey, QStringLiteral("success"));
    PixelMapUI* pm = showPixelMapTab(program, 10000);
    ASSERT_NE(pm, nullptr);
    program.remote.selectTab(KeloMainWindow::kStatusTab);
    ASSERT_TRUE(processUntil([&] { return pm->model().pixelMapFile().fileName() == path; }, 20000));
    runFor(600);
    ASSERT_EQ(defaults.string(kFailsafePixMapPatchFileKey).toStdString(), "failsafe");

    // What the program's end runs once the quit is decided.
    program.remote.applicationShouldTerminate();
    EXPECT_EQ(defaults.string(kFailsafePixMapPatchFileKey).toStdString(), "success");
}

}  // namespace

KELO_TEST_MAIN_GUI()
