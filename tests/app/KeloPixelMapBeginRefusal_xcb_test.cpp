// Begin is refused only for real. With two servers on the Status list, a
// Begin chosen from the gear within a second of a click on a server waits
// for what of that server's own folder is still pending (the begin's own
// listing of it among them) and goes on once it ends; a write held on the
// other server's folder neither holds it up nor keeps the operator in the
// begin sheet, and a look at that folder is not cut short by it; a switch of
// files whose begin is given up keeps the document open and says why. What
// each server received (239) and what the tab's log says are checked, and
// the window answers throughout. The file manager's workers are held in
// place of a share that stops answering.

#include "app/PixelMapFileManagerGates.h"
#include "app/PixelMapProgram.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionServices.h"
#include "support/HeldRead.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace {

using namespace pmprogram;

const QString kOther = QStringLiteral("Kelo PM 2");

// The program with two servers on its Status list: the first's folder
// holds `files`, the second's 001.Backstage.pmap.
struct TwoServers {
    void start(uint16_t portBase, const QStringList& files = {"001.Show.pmap"}) {
        p.start(portBase, files, [](KeloServerSimHost::Options& options) { options.count = 2; });
        if (::testing::Test::HasFatalFailure()) return;
        p.host->sim().withPixelMapping(1, [&](SimPixelMapping& s) { otherFolder = s.folder(); });
        writeDocument(otherFolder + "/001.Backstage.pmap");
        if (::testing::Test::HasFatalFailure()) return;
        KeloRemote& remote = p.program->remote;
        remote.addServer(kOther);
        ASSERT_TRUE(processUntil(
            [&] { return remote.serversUI()->monitorViews()[0]->statusView->cellArray().size() == 2; }, 5000));
        KeloObject* other = p.link->keloObjectForName(kOther);
        ASSERT_TRUE(processUntil([&] { return other && other->hasPrefsDict(); }, 10000));
    }
    PmSessionController& controller() { return p.pm->sessionController(); }
    PmLiveSession& session() { return controller().session(); }
    size_t otherCommands() {
        size_t n = 0;
        p.host->sim().withPixelMapping(1, [&](SimPixelMapping& s) { n = s.commands().size(); });
        return n;
    }
    // The gear's item chosen with the mouse; for Begin and End, waited for
    // until the session has begun or ended.
    void end() {
        chooseFromGear(controller(), "End ");
        ASSERT_TRUE(processUntil([&] { return session().sessionKelo().isEmpty(); }, 5000));
    }
    // A click on the first server and, once it is the one selected, Begin
    // from the gear; whether Begin was chosen.
    bool beginOnFirst() {
        KeloRemote& remote = p.program->remote;
        pressServerCell(remote, kServer);
        if (!processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == kServer; }, 3000))
            return false;
        chooseFromGear(controller(), "Begin ");
        return true;
    }
    // Whether the begin sheet shows within `ms`.
    bool sheetShows(int ms) {
        return processUntil(
            [&] {
                return controller().beginSessionSheet() &&
                       controller().beginSessionSheet()->isVisible();
            },
            ms);
    }

    Program p;
    QString otherFolder;
};

int linesHolding(const QString& part) {
    int count = 0;
    if (PmLogPanel::history())
        for (const KlLogEntry& entry : PmLogPanel::history()->logMessages()) count += entry.log.contains(part) ? 1 : 0;
    return count;
}

// Twenty times: a click on the other server, one on the first, and Begin
// from the gear within the second, while the begin's own listing of the
// server's folder is held for a moment, as a slow share holds it. The begin
// waits for it rather than being refused with "Cannot edit yet", begins on
// the first server's file, and is ended again from the gear.
TEST(PixelMapBeginRefusal, ABeginWaitsForItsOwnListingAndIsNeverRefused) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    TwoServers two;
    two.start(uint16_t(56300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    Program& p = two.p;
    KeloRemote& remote = p.program->remote;
    // A first session finds the server's folder; offline again after it,
    // with its document open.
    p.beginSession();
    if (HasFatalFailure()) return;
    two.end();
    if (HasFatalFailure()) return;
    const QString show = p.folder + "/001.Show.pmap";
    ASSERT_EQ(p.pm->model().pixelMapFile().fileName(), show);
    const size_t notices = p.server->payloads(239).size();

    kelo::test::MainThreadBlockProbe answering(10);
    int held = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ReadGate listing(p.folder, kRfmOpDirectory);
        pressServerCell(remote, kOther);
        pressServerCell(remote, kServer);
        ASSERT_TRUE(processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == kServer; }, 3000));
        // Let go a moment after Begin was chosen: the begin's next step
        // comes while its listing is still held.
        QTimer letGo;
        letGo.setSingleShot(true);
        QObject::connect(&letGo, &QTimer::timeout, [&] { listing.open(); });
        letGo.start(1200);
        chooseFromGear(two.controller(), "Begin ");
        ASSERT_TRUE(processUntil([&] { return !two.session().sessionKelo().isEmpty(); }, 15000))
            << two.session().beginMessage().toStdString();
        held += listing.held() > 0 ? 1 : 0;
        EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), show);
        ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() >= notices + size_t(i) + 1; }, 3000));
        two.end();
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(held, 20) << "the begin's own listing was held each time";
    EXPECT_EQ(linesHolding("Cannot edit yet"), 0);
    EXPECT_EQ(two.otherCommands(), 0u) << "nothing went to the other server";
    const qint64 longest = answering.longest();
    EXPECT_LT(longest, 1000) << "the window did not answer for " << longest << " ms";
}

// The other server's document is saved with Ctrl+S and its write held on
// that server's share; from inside the save's wait the operator clicks the
// first server and chooses Begin. The sheet for the first server comes up
// while the write is still held, the window answering; once the write lands
// the sheet says the document is saved, and its Begin begins on the first
// server's file.
TEST(PixelMapBeginRefusal, AWriteHeldOnAnotherServersFolderNeitherHoldsUpNorRefusesBegin) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    TwoServers two;
    two.start(uint16_t(56300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    Program& p = two.p;
    KeloRemote& remote = p.program->remote;
    const QString backstage = two.otherFolder + "/001.Backstage.pmap";
    const QByteArray backstageBytes = [&] {
        QFile f(backstage);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    pressServerCell(remote, kOther);
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(backstage));
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    file.setNeedsSave(true);

    WriteGate gate(two.otherFolder);
    kelo::test::MainThreadBlockProbe answering(10);
    bool sheetWhileHeld = false, stillHeld = false, unchanged = false;
    qint64 longestWhileHeld = 0;
    bool acted = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (acted || gate.held() == 0) return;
        acted = true;
        answering.start();
        if (!two.beginOnFirst()) return;
        sheetWhileHeld = two.sheetShows(6000);
        stillHeld = gate.held() == 1;
        QFile f(backstage);
        unchanged = f.open(QIODevice::ReadOnly) && f.readAll() == backstageBytes;
        runFor(300);
        longestWhileHeld = answering.longest();
        gate.open();
    });
    operatorAtTheDesk.start(50);
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return acted; }, 5000)) << "the write was never held";
    EXPECT_TRUE(sheetWhileHeld) << "no sheet while the other server's write was held";
    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(unchanged) << "the held write had landed";
    EXPECT_LT(longestWhileHeld, 1000) << "the window did not answer for " << longestWhileHeld << " ms";
    EXPECT_EQ(linesHolding("Cannot edit yet"), 0);
    EXPECT_EQ(two.session().beginSheet().kelo.toStdString(), kServer.toStdString());

    // Landed: saved, and the sheet, looked at again, lets the session begin.
    ASSERT_TRUE(processUntil([&] { return !file.needsSave(); }, 5000));
    PmBeginSessionSheet* sheet = two.controller().beginSessionSheet();
    ASSERT_NE(sheet, nullptr);
    QPushButton* begin = sheet->button(PmBeginSessionSheet::kBegin);
    ASSERT_TRUE(processUntil([&] { return begin->isEnabled(); }, 5000)) << two.session().beginSheet().message.toStdString();
    const size_t notices = p.server->payloads(239).size();
    QTest::mouseClick(begin, Qt::LeftButton, {}, begin->rect().center());
    ASSERT_TRUE(processUntil([&] { return two.session().sessionKelo() == kServer; }, 10000));
    EXPECT_EQ(file.fileName(), p.folder + "/001.Show.pmap");
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    EXPECT_EQ(two.otherCommands(), 0u) << "nothing went to the other server";
}

// As above, the other server's write held and the first server's sheet up
// from inside the save's wait; the operator leaves the sheet, once with
// Escape and once with its Cancel. The sheet goes at once, the write still
// held, and nothing modal is left over the window, whose "Writing File..."
// overlay and its Cancel are within reach again.
TEST(PixelMapBeginRefusal, TheSheetIsLeftAtOnceWhileAnotherServersWriteIsHeld) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    TwoServers two;
    two.start(uint16_t(56300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    Program& p = two.p;
    KeloRemote& remote = p.program->remote;
    const QString backstage = two.otherFolder + "/001.Backstage.pmap";
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        pressServerCell(remote, kOther);
        ASSERT_TRUE(
            processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == kOther; }, 3000));
        if (file.fileName() != backstage) {
            ASSERT_TRUE(p.pm->fileCommands().openPixelMap(backstage));
        }
        file.setNeedsSave(true);

        WriteGate gate(two.otherFolder);
        PmSessionController& controller = two.controller();
        bool acted = false, left = false;
        bool sheetUp = false, goneWhileHeld = false, modalWhileHeld = true;
        QElapsedTimer sinceLeft, sinceActed;
        // Watches from outside whatever the operator's key or click runs;
        // lets the write land once the sheet has gone, or three seconds
        // after the operator left it (or twenty after the sheet was asked for,
        // so that a sheet that never comes fails the case on time).
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (acted && !left && sinceActed.elapsed() > 20000) gate.open();
            if (!left) return;
            PmBeginSessionSheet* sheet = controller.beginSessionSheet();
            const bool gone = !sheet || !sheet->isVisible();
            if (gone && gate.held() == 1 && !goneWhileHeld) {
                goneWhileHeld = true;
                modalWhileHeld = QApplication::activeModalWidget() != nullptr;
            }
            if (goneWhileHeld || sinceLeft.elapsed() > 3000) gate.open();
        });
        watch.start(50);
        QTimer operatorAtTheDesk;
        QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
            if (acted || gate.held() == 0) return;
            acted = true;
            sinceActed.start();
            if (!two.beginOnFirst()) return;
            sheetUp = two.sheetShows(15000);
            if (!sheetUp) return;
            PmBeginSessionSheet* sheet = controller.beginSessionSheet();
            activateWindowOf(sheet);
            left = true;
            sinceLeft.start();
            if (escape) {
                QWidget* focused = QApplication::focusWidget();
                QTest::keyClick(focused && sheet->isAncestorOf(focused) ? focused : sheet,
                                Qt::Key_Escape);
            } else {
                QPushButton* cancel = sheet->button(PmBeginSessionSheet::kCancel);
                QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
            }
        });
        operatorAtTheDesk.start(50);
        pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(processUntil([&] { return acted; }, 5000)) << "the write was never held";
        ASSERT_TRUE(sheetUp) << "no sheet while the other server's write was held";
        ASSERT_TRUE(processUntil([&] { return !file.needsSave(); }, 10000));
        EXPECT_TRUE(goneWhileHeld) << "the sheet stayed until the write landed";
        EXPECT_FALSE(modalWhileHeld) << "a modal window stood over the write's overlay";
        EXPECT_FALSE(controller.beginSessionSheet()->isVisible());
        EXPECT_TRUE(two.session().sessionKelo().isEmpty());
    }
    EXPECT_EQ(two.otherCommands(), 0u) << "nothing went to the other server";
}

// A look the program waits for at the other server's file, held as a slow
// share holds it, while the operator clicks the first server and chooses
// Begin. The look is not cut short: it finds the file, the log says no read
// was canceled, and the begin goes on once the look has ended.
TEST(PixelMapBeginRefusal, ABeginLetsALookAtAnotherServersFolderEnd) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    TwoServers two;
    two.start(uint16_t(56300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    Program& p = two.p;
    KeloRemote& remote = p.program->remote;
    const QString backstage = two.otherFolder + "/001.Backstage.pmap";
    pressServerCell(remote, kOther);
    ASSERT_TRUE(
        processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == kOther; }, 3000));

    HeldRead hold(backstage, kRfmOpFileInfo);
    bool chosen = false, begunWhileHeld = false;
    QTimer choose, letGo;
    choose.setSingleShot(true);
    letGo.setSingleShot(true);
    QObject::connect(&choose, &QTimer::timeout, [&] {
        if (!two.beginOnFirst()) return;
        chosen = true;
        // Well past the begin's first step.
        letGo.start(1500);
    });
    QObject::connect(&letGo, &QTimer::timeout, [&] {
        begunWhileHeld = !two.session().sessionKelo().isEmpty();
        hold.release();
    });
    choose.start(200);
    bool isDir = true, canceled = true;
    const bool found = PixelMapFileAccess::shared().exists(backstage, &isDir, &canceled);
    EXPECT_TRUE(chosen);
    EXPECT_GE(hold.reached(), 1);
    EXPECT_TRUE(found) << "the look was cut short";
    EXPECT_FALSE(canceled);
    EXPECT_FALSE(isDir);
    EXPECT_FALSE(logHolds("File read canceled"));
    EXPECT_FALSE(begunWhileHeld);
    ASSERT_TRUE(processUntil([&] { return two.session().sessionKelo() == kServer; }, 15000))
        << two.session().beginMessage().toStdString();
    EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), p.folder + "/001.Show.pmap");
    EXPECT_TRUE(processUntil([&] { return !p.server->payloads(239).empty(); }, 3000));
    EXPECT_EQ(two.otherCommands(), 0u) << "nothing went to the other server";
}

// A switch of the server's file from the session pop-up whose begin cannot
// go on: the listing of the server's folder hangs, and the operator gives
// the wait up at its overlay. The session has ended, but the document stays
// open, offline, and the log says what was pending and why no session began.
TEST(PixelMapBeginRefusal, ASwitchWhoseBeginIsGivenUpKeepsTheDocumentAndSaysWhy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(56300 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    const QString show = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(processUntil([&] { return controller.pmFileContent()->count() == 2; }, 5000));
    const QString name = p.shownName();

    ReadGate listing(p.folder, kRfmOpDirectory);
    bool canceled = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        OverlayView* overlay = overlayReading("Waiting to retrieve file/folder...");
        HUDButton* cancel = overlay ? overlayButton(overlay, "Cancel") : nullptr;
        if (canceled || !cancel) return;
        canceled = true;
        QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    });
    operatorAtTheDesk.start(100);
    chooseFromPopUp(controller.pmFileContent(), "'" + name + "' using 002.Other.pmap");
    ASSERT_TRUE(processUntil([&] { return canceled; }, 20000)) << "no overlay for the held listing";
    ASSERT_TRUE(processUntil([&] { return !controller.session().isLoading(); }, 5000));
    listing.open();
    runFor(500);
    EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
    EXPECT_EQ(PmLiveSession::prefIndex(p.kelo), 2) << "the server switched";
    // The document the session had is still open, and the header names it.
    EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), show);
    EXPECT_EQ(controller.configButton()->text(), "Offline");
    EXPECT_TRUE(controller.pmFileOffline()->isVisible());
    EXPECT_TRUE(controller.pmFileOffline()->toolTip().contains("001.Show.pmap"))
        << controller.pmFileOffline()->text().toStdString();
    EXPECT_EQ(linesHolding("Begin on '" + name + "' given up while the listing of " + p.folder + " was pending."), 1);
    EXPECT_EQ(linesHolding("No session began on '" + name + "' after it switched to file 002.Other.pmap; " + show +
                           " stays open, offline."),
              1);
    EXPECT_EQ(linesHolding("Cannot edit yet"), 0);
}

// Live, Ctrl+S with the write held on the share; an edit made meanwhile is
// saved behind it. Once the share answers, both land and the save waited on
// ends: no "Writing File..." for writes that landed, whose Cancel gave up
// nothing and left the edit's report kept back, the document unsaved and
// the sheet of the next Begin asking to save or discard, until a later save.
TEST(PixelMapBeginRefusal, ASaveWaitedOnEndsOnceTheEditMadeMeanwhileIsWritten) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(56300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    OmPixelMapFile& file = model.pixelMapFile();
    int protocol = 0;
    while (protocol < 3 && model.fixList(protocol).empty()) ++protocol;
    ASSERT_FALSE(model.fixList(protocol).empty());
    p.pm->updateViewingProtocol(protocol, false);
    model.fixList().front()->setMSelected(true);
    p.pm->refreshTableSelection();
    const size_t notices = p.server->payloads(239).size();

    auto gate = std::make_unique<WriteGate>(p.folder);
    bool edited = false, overlay = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        // Given up, so that a wait that does not end ends the test.
        if (OverlayView* shown = overlayReading("Writing File...")) {
            overlay = true;
            if (HUDButton* cancel = overlayButton(shown, "Cancel"))
                QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
        }
        if (edited || gate->held() == 0) return;
        edited = true;
        // The edit, saved live behind the held save; then the share answers.
        p.pm->nudge(1, 0);
        processUntil([&] { return PmSessionServices::shared().isFileManagerWriting() && file.backgroundSavesRunning() == 0; },
                     3000);
        gate->open();
    });
    operatorAtTheDesk.start(50);
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return edited; }, 5000)) << "the save was never held";
    ASSERT_TRUE(processUntil([&] { return !PmSessionServices::shared().isFileManagerBusy(); }, 15000));
    runFor(300);
    EXPECT_FALSE(overlay) << "an overlay for writes that had landed";
    EXPECT_FALSE(file.needsSave());
    EXPECT_TRUE(p.serverHasTheLastSave());
    EXPECT_GT(p.server->payloads(239).size(), notices);
    EXPECT_FALSE(p.pm->sessionController().session().sessionKelo().isEmpty()) << "the session was given up";
    gate.reset();
}

}  // namespace

KELO_TEST_MAIN_GUI()
