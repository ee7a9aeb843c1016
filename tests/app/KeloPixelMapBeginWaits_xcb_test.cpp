// Beginning a session while files are looked at. Begin is refused only while
// the server's own pixel-mapping folder is being read or written: the
// program looks at other files now and then (the open document's date,
// another server's listing), each a short wait of the main thread, and a
// Begin chosen during one of those waited for it to end rather than being
// refused with "Cannot edit yet". The begin sheet asks whether a file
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

// Chooses Begin while the file manager waits on a look at `looked` (held
// for a second, as a slow share holds it); answers whether a session began.
bool beginDuringALookAt(Program& p, const QString& looked, int timeoutMs = 8000) {
    PmSessionController& controller = p.pm->sessionController();
    HeldRead hold(looked, kRfmOpFileInfo);
    QTimer::singleShot(200, [&] {
        controller.configMenuAction(PmSessionController::kTagBegin);
        QTimer::singleShot(1000, [&] { hold.release(); });
    });
    bool isDir = false;
    PixelMapFileAccess::shared().exists(looked, &isDir);
    return processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, timeoutMs);
}

}  // namespace

TEST(PixelMapBeginWaits, OnlyTheServersOwnFolderBeingReadRefusesBegin) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(57900 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    const QString elsewhere = p.dir.filePath("elsewhere.pmap");
    writeDocument(elsewhere);
    if (HasFatalFailure()) return;

    // A look at a file of no server's folder: Begin waits for it, then begins.
    EXPECT_TRUE(beginDuringALookAt(p, elsewhere)) << controller.session().beginMessage().toStdString();
    EXPECT_EQ(cannotEditWarnings(p.pm), 0);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() >= 1; }, 3000));

    // A look inside the server's own folder: refused, and said.
    controller.configMenuAction(PmSessionController::kTagEnd);
    ASSERT_TRUE(controller.session().sessionKelo().isEmpty());
    EXPECT_FALSE(beginDuringALookAt(p, p.folder + "/002.Next.pmap", 2500));
    EXPECT_EQ(cannotEditWarnings(p.pm), 1);

    // Nothing pending any more: Begin begins at once.
    controller.configMenuAction(PmSessionController::kTagBegin);
    EXPECT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 8000));
    EXPECT_EQ(cannotEditWarnings(p.pm), 1);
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
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] { ++ticks; });
    answering.start(20);
    QTimer::singleShot(500, [&] {
        reached = hold.reached();
        hold.release();
    });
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
