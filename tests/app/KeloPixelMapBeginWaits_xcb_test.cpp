// Beginning a session while files are looked at. The program looks at files
// now and then (the open document's date, a server's listing), each a short
// wait of the main thread: a Begin chosen during a look at its server's own
// folder waits for it to end and then begins, one chosen during a look at
// another file goes on at once; neither is refused with "Cannot edit yet".
// The begin sheet asks whether a file
// exists through the file manager, whose wait keeps the window answering
// and can be given up, rather than on the main thread, where a share that
// stops answering held the window.

#include "app/PixelMapProgram.h"
#include "content/RfmTask.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmLiveSession.h"
#include "support/KeloServerSimHost.h"
#include "pixelmap/session/PmSessionController.h"
#include "support/HeldRead.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace pmprogram;

int cannotEditWarnings(PixelMapUI* pm) {
    int count = 0;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages())
        count += entry.log.contains("Cannot edit yet") ? 1 : 0;
    return count;
}

struct Begun {
    bool began = false;
    // The session had begun while the look was still held.
    bool whileHeld = false;
};

// Chooses Begin while the file manager waits on a look at `looked` (held
// for a second, as a slow share holds it); answers whether a session began,
// and whether before the look ended.
Begun beginDuringALookAt(Program& p, const QString& looked, int timeoutMs = 8000) {
    PmSessionController& controller = p.pm->sessionController();
    HeldRead hold(looked, kRfmOpFileInfo);
    Begun begun;
    QTimer choose, letGo;
    choose.setSingleShot(true);
    letGo.setSingleShot(true);
    QObject::connect(&choose, &QTimer::timeout, [&] {
        controller.configMenuAction(PmSessionController::kTagBegin);
        letGo.start(1000);
    });
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        begun.whileHeld = !controller.session().sessionKelo().isEmpty();
        hold.release();
    });
    choose.start(200);
    bool isDir = false;
    PixelMapFileAccess::shared().exists(looked, &isDir);
    begun.began = processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, timeoutMs);
    return begun;
}

}  // namespace

TEST(PixelMapBeginWaits, ALookAtTheServersOwnFolderHoldsBeginUntilItEnds) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57900 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    const QString elsewhere = p.dir.filePath("elsewhere.pmap");
    writeDocument(elsewhere);
    if (HasFatalFailure()) return;

    // A look at a file of no server's folder: Begin goes on.
    EXPECT_TRUE(beginDuringALookAt(p, elsewhere).began) << controller.session().beginMessage().toStdString();
    EXPECT_EQ(cannotEditWarnings(p.pm), 0);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() >= 1; }, 3000));

    // A look inside the server's own folder: Begin waits for it to end,
    // then begins.
    controller.configMenuAction(PmSessionController::kTagEnd);
    ASSERT_TRUE(controller.session().sessionKelo().isEmpty());
    const size_t notices = p.server->payloads(239).size();
    const Begun own = beginDuringALookAt(p, p.folder + "/002.Next.pmap");
    EXPECT_TRUE(own.began) << controller.session().beginMessage().toStdString();
    EXPECT_FALSE(own.whileHeld);
    EXPECT_EQ(cannotEditWarnings(p.pm), 0);
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
}

// Discard Changes in the sheet looks whether the document's file is still
// there: through the file manager's worker, the window answering meanwhile.
TEST(PixelMapBeginWaits, TheSheetsDiscardLooksThroughTheFileManager) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57900 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString elsewhere = p.dir.filePath("002.Elsewhere.pmap");
    writeDocument(elsewhere);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(elsewhere));
    p.pm->model().pixelMapFile().setNeedsSave(true);
    PmBeginSessionSheet* sheet = p.beginOnAnIndexWithoutFile();
    ASSERT_NE(sheet, nullptr);
    QPushButton* discard = sheet->button(PmBeginSessionSheet::kCurrentDiscard);
    ASSERT_TRUE(processUntil([&] { return discard->isEnabled(); }, 5000));

    HeldRead hold(elsewhere, kRfmOpFileInfo);
    int reached = -1;
    int ticks = 0;
    // The look is let go once the window has answered ten times while it
    // was held, or after ten seconds: a loaded machine turns the loop less
    // often.
    QElapsedTimer held;
    held.start();
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (hold.reached() >= 1) ++ticks;
        if (reached < 0 && (ticks >= 10 || held.elapsed() > 10000)) {
            reached = hold.reached();
            hold.release();
        }
    });
    answering.start(20);
    QTest::mouseClick(discard, Qt::LeftButton);
    answering.stop();
    EXPECT_EQ(reached, 1);
    EXPECT_GE(ticks, 10) << "the window answered while the look was held";
    // The sheet's look (the one held), then the open's own, then the pane
    // of the sheet filled again for the reopened document.
    EXPECT_EQ(hold.reached(), 3);
    // Reverted to the saved file, which is still there.
    EXPECT_TRUE(processUntil([&] { return !p.pm->model().pixelMapFile().needsSave(); }, 5000));
    EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), elsewhere);
}

KELO_TEST_MAIN_GUI()
