// The Pixel Map tab's saves go through the program's file manager, as a
// server's share is written: a save is announced to the session's server
// once written, and a write held up past the manager's deadline shows
// "Writing File..." with Cancel (the save given up, the document left
// unsaved) and "Save As..." (the session ended and Save As asked). A write
// given up that lands later is the program's own, no outside change; an edit
// made as a live save lands stays unsaved; a save behind a hung write waits
// its turn; what a busy manager refuses shows its overlay; "Test Only"
// refuses saving offline too, and refused edits are said and undone on
// screen. A read of the document held up the same way shows "Reading
// File..." with Cancel, which leaves the open document as it was. The writer
// and reader are held in place of a slow share.

#include "app/PixelMapProgram.h"
#include "app/PixelMapFileManagerGates.h"
#include "content/RemoteFileManager.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "support/AlertProbe.h"
#include "tabbar/TbTabViewItem.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "hud/controls/NumberField.h"
#include "pixelmap/session/PmSessionServices.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QUuid>
#include <QThread>
#include <QFileInfo>
#include <QLabel>
#include <QTextDocument>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

using namespace pmprogram;

const QString kCannotEdit = "Cannot edit yet";

// The program's window active, with its first context's pane shown: what
// the context's fields need to take the keyboard.
void activeOnContextOne(Program& p) {
    p.program->window->activateWindow();
    QApplication::setActiveWindow(p.program->window);
    ASSERT_TRUE(processUntil([&] { return p.program->window->isActiveWindow(); }, 3000));
    const auto& cells = p.pm->contextTabBar()->cells();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]->representedObject() && cells[i]->representedObject()->label() == "Context 1")
            return clickContextTab(p.pm, int(i));
    FAIL() << "no tab Context 1";
}

// The field typed over, as the operator does, and shown for more than a
// second of the program's ticks; Return is still to come.
void typeOver(QLineEdit* field, const QString& text) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    runFor(1100);
    ASSERT_EQ(field->text(), text);
}

TEST(PixelMapSavesThroughTheFileManager, ALongWriteOffersCancelAndSaveAs) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    PmSessionController& controller = p.pm->sessionController();
    OmPixelMapFile& file = model.pixelMapFile();
    const QString show = file.fileName();
    auto* progress = p.pm->findChild<QLabel*>("toProgressText");
    ASSERT_NE(progress, nullptr);

    // A save written at once: announced, dated as written, saved.
    model.pixelMapFile().setNeedsSave(true);
    size_t notices = p.server->payloads(239).size();
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == notices + 1; }, 5000));
    EXPECT_FALSE(file.needsSave());
    EXPECT_EQ(file.lastKnownModDate(), QFileInfo(show).lastModified().toUTC());
    ASSERT_TRUE(processUntil([&] { return progress->text() == "Live"; }, 3000));

    QString asked, suggested;
    std::unique_ptr<WriteGate> gate;
    // Put back however the test ends: a later test must not call into this one's frame.
    const auto restorePanel = qScopeGuard([saved = PmFileCommands::filePanel()] { PmFileCommands::filePanel() = saved; });
    // The copy goes elsewhere, off the share that holds the write.
    const QString copy = p.dir.filePath("002.Copy.pmap");
    PmFileCommands::filePanel() = [&](QWidget*, const PmFileCommands::Panel& panel) {
        asked = panel.title;
        suggested = panel.suggestedPath;
        return copy;
    };
    for (const QString choice : {"Cancel", "Save As..."}) {
        SCOPED_TRACE(choice.toStdString());
        gate.reset();
        gate = std::make_unique<WriteGate>(p.folder);
        file.setNeedsSave(true);
        notices = p.server->payloads(239).size();
        // A waited save runs the program's own loop until it ends: the
        // operator acts from within it, once the overlay shows.
        QElapsedTimer since;
        qint64 overlayAt = 0;
        QString savingShown, overlayText;
        QStringList buttons;
        bool answered = false;
        QTimer operatorAtTheDesk;
        QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
            if (answered || gate->held() == 0) return;
            if (since.elapsed() > 1000 && savingShown.isEmpty()) savingShown = progress->text();
            OverlayView* overlay = overlayReading("Writing File...");
            if (!overlay) return;
            answered = true;
            overlayAt = since.elapsed();
            if (choice == "Cancel") screenImage(*p.program->window).save(artefactPath("pixelmap_writing_file.png"));
            overlayText = QTextDocumentFragment::fromHtml(overlay->findChild<QLabel*>()->text()).toPlainText();
            for (HUDButton* b : overlay->findChildren<HUDButton*>()) buttons << b->title();
            HUDButton* pressed = overlayButton(overlay, choice);
            if (pressed) QTest::mouseClick(pressed, Qt::LeftButton, {}, pressed->rect().center());
        });
        operatorAtTheDesk.start(100);
        // The deadline runs from after the keys: no load makes it shorter.
        since.start();
        pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(processUntil([&] { return answered; }, 15000)) << "no overlay";
        // Under the deadline the tab said it saves, and no more.
        EXPECT_EQ(savingShown, "Saving");
        EXPECT_GE(overlayAt, 8000);
        EXPECT_TRUE(overlayText.contains("File write is taking a long time")) << overlayText.toStdString();
        EXPECT_EQ(buttons, QStringList({"Cancel", "Save As..."}));
        ASSERT_TRUE(processUntil([&] { return !overlayReading("Writing File..."); }, 3000));
        if (choice == "Cancel") {
            // Given up: still unsaved and nothing announced; a session whose
            // file is not written is live no more.
            processUntil([] { return false; }, 500);
            EXPECT_TRUE(file.needsSave());
            EXPECT_EQ(p.server->payloads(239).size(), notices);
            EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
            EXPECT_TRUE(asked.isEmpty());
            gate->open();
            continue;
        }
        // The session ends and Save As asks where, starting away from the
        // share that does not answer; the copy is written while that share
        // still holds the given-up write.
        ASSERT_TRUE(processUntil([&] { return asked == "Save File As..."; }, 5000));
        EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
        EXPECT_EQ(QFileInfo(suggested).fileName(), "001.Show.pmap");
        EXPECT_EQ(QFileInfo(suggested).absolutePath(), QDir(PmFileCommands::defaultFolder()).absolutePath());
        ASSERT_TRUE(processUntil([&] { return QFileInfo::exists(copy) && !file.needsSave(); }, 10000));
        EXPECT_EQ(gate->held(), 1);
        EXPECT_EQ(file.fileName(), copy);
        EXPECT_EQ(savedDocument(copy).value("uuid").toString(), file.uuid());
    }
    gate.reset();
}

// Ctrl+S, Cancel at "Writing File...", then another edit; the share answers
// again and the given-up write lands. That is the program's own write: no
// "File Changed on Disk" (whose Return would reload the given-up save over
// the edit and the undo steps), the log says so, and the document stays
// unsaved with the edit.
TEST(PixelMapSavesThroughTheFileManager, AGivenUpWriteThatLandsLaterIsNoOutsideChange) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    OmPixelMapFile& file = model.pixelMapFile();
    const QString show = file.fileName();
    WriteGate gate(p.folder);
    bool answered = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (answered || !overlayReading("Writing File...")) return;
        answered = true;
        clickOverlayButton("Cancel");
    });
    operatorAtTheDesk.start(100);
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return answered; }, 15000)) << "no overlay";
    operatorAtTheDesk.stop();
    ASSERT_EQ(gate.held(), 1);
    ASSERT_TRUE(processUntil([&] { return p.pm->sessionController().session().sessionKelo().isEmpty(); }, 3000));
    const QString givenUp = file.uuid();

    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    NumberField* y = p.pm->contextPane()->yField();
    typeOverThenReturn(y, "77");
    ASSERT_EQ(model.selectedContext()->source_rect().y(), 77);
    const int steps = model.undoManager().count();

    AlertProbe alerts({AlertAnswer{Qt::Key_Escape, {}}});
    const size_t notices = p.server->payloads(239).size();
    gate.open();
    ASSERT_TRUE(processUntil([&] { return savedDocument(show).value("uuid").toString() == givenUp; }, 5000))
        << "the given-up write lands";
    // The server's file changed: the server is told, though the session ended.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == notices + 1; }, 3000));
    EXPECT_TRUE(processUntil([&] { return p.server->loadedUuid() == QUuid::fromString(givenUp).toRfc4122(); }, 3000));
    EXPECT_TRUE(logHolds("was told to reload " + show));
    // Past the 5 s after which a change on disk is looked at.
    runFor(7000);
    for (const SeenAlert& alert : alerts.seen) ADD_FAILURE() << alert.text.toStdString();
    EXPECT_TRUE(logHolds("The write of " + show + " that was given up landed later"));
    EXPECT_TRUE(file.needsSave());
    EXPECT_EQ(file.lastKnownModDate(), QFileInfo(show).lastModified().toUTC());
    EXPECT_EQ(model.selectedContext()->source_rect().y(), 77);
    EXPECT_EQ(y->text(), "77");
    EXPECT_EQ(model.undoManager().count(), steps);
}

// A live save is written while the next edit is made; that edit's own write
// then fails (the share went away). The first save's report must not leave
// the document saved: a quit would drop the edit without asking.
TEST(PixelMapSavesThroughTheFileManager, AnEditMadeAsALiveSaveLandsStaysUnsavedWhenItsWriteFails) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    WriteGate gate(p.folder);
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    NumberField* y = p.pm->contextPane()->yField();
    typeOverThenReturn(y, "77");
    ASSERT_TRUE(processUntil([&] { return gate.held() == 1; }, 5000)) << "the live save";
    typeOver(y, "78");
    if (HasFatalFailure()) return;
    // The first save lands; its report waits for the program's loop. The
    // share goes away before the next write.
    gate.failWrites(ENOTCONN);
    const size_t notices = p.server->payloads(239).size();
    gate.open();
    QElapsedTimer landing;
    landing.start();
    while (PmSessionServices::shared().isFileManagerWriting() && landing.elapsed() < 5000) QThread::msleep(10);
    ASSERT_FALSE(PmSessionServices::shared().isFileManagerWriting());
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    QTest::keyClick(y, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty(); }, 5000)) << "the failed write's alert";
    EXPECT_EQ(alerts.seen[0].text, "Warning");
    EXPECT_TRUE(alerts.seen[0].informative.startsWith(QString::fromLocal8Bit(std::strerror(ENOTCONN))))
        << alerts.seen[0].informative.toStdString();
    // A report, acknowledged.
    EXPECT_EQ(alerts.seen[0].buttons, QStringList{"OK"});
    runFor(500);
    EXPECT_EQ(p.pm->model().selectedContext()->source_rect().y(), 78);
    EXPECT_TRUE(file.needsSave());
    // The first save is on the server's disk: the server was told to load it.
    EXPECT_EQ(p.server->payloads(239).size(), notices + 1);
    EXPECT_EQ(p.server->loadedUuid(), QUuid::fromString(savedDocument(file.fileName()).value("uuid").toString()).toRfc4122());
}

// The session pop-up is refused while a live write hangs: the file
// manager's overlay, and the server keeps its file. Once nothing is queued,
// a switch the operator stops half-way (Cancel at the save question) ends
// the session and says so: the tab never reads "Live Editing" on a file the
// server does not play.
TEST(PixelMapSavesThroughTheFileManager, TheSessionPopUpWaitsForTheWritesAndAHalfSwitchEndsTheSession) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    QComboBox* files = controller.pmFileContent();
    ASSERT_TRUE(processUntil([&] { return files->count() == 2; }, 5000));
    const QString other = "'" + p.shownName() + "' using 002.Other.pmap";
    const QString show = "'" + p.shownName() + "' using 001.Show.pmap";
    const auto serverIndex = [&] { return p.host->sim().preference(0, "pixmap_file_index").value("_value").toInt(); };
    auto gate = std::make_unique<WriteGate>(p.folder);
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    typeOverThenReturn(p.pm->contextPane()->yField(), "77");
    ASSERT_TRUE(processUntil([&] { return gate->held() == 1; }, 5000)) << "the live save";
    chooseFromPopUp(files, other, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return overlayReading("Writing File..."); }, 2000));
    EXPECT_TRUE(logHolds(kCannotEdit));
    runFor(500);
    EXPECT_EQ(serverIndex(), 1);
    EXPECT_EQ(files->currentText(), show);
    EXPECT_EQ(controller.configButton()->text(), "Live Editing");
    // The write lands; its overlay goes with it.
    gate->failWrites(EROFS);
    gate->open();
    ASSERT_TRUE(processUntil([&] { return !overlayReading("Writing File...") && !PmSessionServices::shared().isFileManagerBusy(); }, 5000));

    // The next edit's write fails: the edit stays unsaved.
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    {
        AlertProbe failed({AlertAnswer{Qt::Key_Return, {}}});
        typeOverThenReturn(p.pm->contextPane()->yField(), "78");
        ASSERT_TRUE(processUntil([&] { return !failed.seen.empty(); }, 5000));
    }
    ASSERT_TRUE(p.pm->model().pixelMapFile().needsSave());
    AlertProbe question({AlertAnswer{0, "Cancel"}});
    chooseFromPopUp(files, other, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return !question.seen.empty(); }, 8000)) << "the save question";
    EXPECT_EQ(question.seen[0].informative, "Save Pixel Map before switching session?");
    ASSERT_TRUE(processUntil([&] { return controller.session().sessionKelo().isEmpty(); }, 3000));
    EXPECT_EQ(serverIndex(), 2);
    EXPECT_EQ(controller.configButton()->text(), "Offline");
    EXPECT_TRUE(logHolds("Session ended: '" + p.shownName() + "' now uses file 002.Other.pmap"));
    EXPECT_TRUE(p.pm->model().pixelMapFile().needsSave());
    EXPECT_EQ(p.pm->model().selectedContext()->source_rect().y(), 78);
}

// The server is set to another file while a live write hangs. From the
// moment its index no longer names the session's file, the tab refuses
// edits and says why; the hung write lands in the file the server left,
// unannounced, and only then does the session follow the server, saying
// which edit went into the file it left. An index that names no file in the
// folder then ends the session.
TEST(PixelMapSavesThroughTheFileManager, NoEditGoesIntoAFileTheServerLeft) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    PixelMapModel& model = p.pm->model();
    const QString show = p.folder + "/001.Show.pmap";
    auto* said = p.pm->findChild<QLabel*>("toProgressText");
    ASSERT_NE(said, nullptr);
    const auto serverAt = [&](const char* index) {
        ASSERT_TRUE(p.host->sim().setPreference(0, "pixmap_file_index", index));
        ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(p.kelo) == QByteArray(index).toInt(); }, 5000));
    };
    auto gate = std::make_unique<WriteGate>(p.folder);
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    NumberField* y = p.pm->contextPane()->yField();
    typeOverThenReturn(y, "77");
    ASSERT_TRUE(processUntil([&] { return gate->held() == 1; }, 5000)) << "the live save";
    const QString held = model.pixelMapFile().uuid();
    const size_t notices = p.server->payloads(239).size();

    serverAt("2");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return said->text() == "Edits refused"; }, 3000)) << said->text().toStdString();
    const QString why = "'" + p.shownName() + "' no longer uses 001.Show.pmap but file index 002: edits are refused";
    EXPECT_TRUE(logHolds(why));
    EXPECT_TRUE(said->toolTip().contains(why)) << said->toolTip().toStdString();
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    typeOverThenReturn(y, "78");
    EXPECT_TRUE(processUntil([&] { return y->text() == "77"; }, 2000)) << y->text().toStdString();
    EXPECT_EQ(model.selectedContext()->source_rect().y(), 77);
    screenImage(*p.program->window).save(artefactPath("pixelmap_server_left_the_file.png"));
    EXPECT_EQ(controller.session().sessionKelo(), kServer) << "no follow before the write lands";

    // The write lands: in the file the server left, with no notice; then
    // the session follows the server and says which edit went there.
    gate->open();
    ASSERT_TRUE(processUntil(
        [&] { return model.pixelMapFile().fileName() == p.folder + "/002.Other.pmap" && !controller.session().sessionKelo().isEmpty(); },
        8000));
    EXPECT_EQ(savedDocument(show).value("uuid").toString(), held) << "the held write landed there, and none after it";
    EXPECT_TRUE(logHolds("Session ended: '" + p.shownName() + "' now uses file 002.Other.pmap; beginning on it."));
    EXPECT_TRUE(logHolds("1 edit went into 001.Show.pmap after '" + p.shownName() +
                         "' had left it for 002.Other.pmap, and is not in the file it uses: Edit Context."));
    // One notice: the new session's, for the file the server uses.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == notices + 1; }, 3000));
    EXPECT_TRUE(p.serverHasTheLastSave());
    EXPECT_NE(said->text(), "Edits refused");

    // An index that names no file in the folder: the session ends.
    gate.reset();
    serverAt("7");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return controller.session().sessionKelo().isEmpty(); }, 5000));
    EXPECT_EQ(controller.configButton()->text(), "Offline");
    EXPECT_TRUE(logHolds("Session ended: '" + p.shownName() +
                         "' now uses file index 007, and its folder holds no file with that index."));
    EXPECT_EQ(p.server->payloads(239).size(), notices + 1);
}

// Ctrl+S behind a live write that hangs is no refusal: it waits its turn,
// the overlay comes after the manager's 8 s, and once the share answers both
// are written and the document is saved.
TEST(PixelMapSavesThroughTheFileManager, SaveBehindAHungLiveWriteWaitsItsTurn) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    WriteGate gate(p.folder);
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    typeOverThenReturn(p.pm->contextPane()->yField(), "77");
    ASSERT_TRUE(processUntil([&] { return gate.held() == 1; }, 5000)) << "the live save";
    const size_t notices = p.server->payloads(239).size();
    QElapsedTimer since;
    qint64 overlayAt = -1;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (overlayAt >= 0 || !overlayReading("Writing File...")) return;
        overlayAt = since.elapsed();
        gate.open();
    });
    operatorAtTheDesk.start(100);
    since.start();
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return overlayAt >= 0 && !file.needsSave(); }, 15000))
        << "overlay at " << overlayAt;
    EXPECT_GE(overlayAt, 8000);
    EXPECT_FALSE(logHolds(kCannotEdit));
    EXPECT_TRUE(logHolds("saved file " + file.fileName()));
    EXPECT_FALSE(p.pm->sessionController().session().sessionKelo().isEmpty());
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    EXPECT_TRUE(processUntil([&] { return !overlayReading("Writing File..."); }, 3000));
}

// While a write into the server's folder hangs: the gear's Mount behind a
// live write waits for it under its overlay, refusing nothing, and given up
// there says what it waited for; a button of the begin-session sheet during
// the sheet's own save is refused with the overlay at once (and the log
// line), rather than a log line alone.
TEST(PixelMapSavesThroughTheFileManager, RefusedWhileBusyTheOverlayShows) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    WriteGate gate(p.folder);
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    typeOverThenReturn(p.pm->contextPane()->yField(), "77");
    ASSERT_TRUE(processUntil([&] { return gate.held() == 1; }, 5000)) << "the live save";
    // The mount's wait runs the program's own loop: the operator acts from
    // within it, once the overlay shows.
    bool gaveUp = false, loadingUnderOverlay = false, refusedFirst = true;
    QTimer waitingAtTheDesk;
    QObject::connect(&waitingAtTheDesk, &QTimer::timeout, [&] {
        if (gaveUp || !overlayReading("Writing File...")) return;
        gaveUp = true;
        loadingUnderOverlay = controller.session().isLoading();
        refusedFirst = logHolds(kCannotEdit);
        screenImage(*p.program->window).save(artefactPath("pixelmap_busy_gear_overlay.png"));
        clickOverlayButton("Cancel");
    });
    waitingAtTheDesk.start(100);
    chooseFromGear(controller, "Mount '");
    ASSERT_TRUE(processUntil([&] { return gaveUp; }, 15000));
    waitingAtTheDesk.stop();
    EXPECT_TRUE(loadingUnderOverlay);
    EXPECT_FALSE(refusedFirst);
    ASSERT_TRUE(processUntil([&] { return controller.session().sessionKelo().isEmpty(); }, 3000));
    EXPECT_TRUE(processUntil([&] { return !controller.session().isLoading(); }, 3000));
    EXPECT_TRUE(logHolds("Mount '" + p.shownName() + "' Volume given up while the write of " + p.folder +
                         "/001.Show.pmap was pending."));

    // The sheet, for an index with no file; the document is unsaved.
    ASSERT_TRUE(p.host->sim().setPreference(0, "pixmap_file_index", "3"));
    ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(p.kelo) == 3; }, 5000));
    chooseFromGear(controller, "Begin ");
    ASSERT_TRUE(processUntil([&] { return controller.beginSessionSheet() && controller.beginSessionSheet()->isVisible(); },
                             15000));
    PmBeginSessionSheet* sheet = controller.beginSessionSheet();
    QPushButton* save = sheet->button(PmBeginSessionSheet::kCurrentSave);
    QPushButton* rescan = sheet->button(PmBeginSessionSheet::kRescan);
    ASSERT_TRUE(processUntil([&] { return save->isEnabled(); }, 3000));
    const size_t rescans = p.server->payloads(242).size();
    QElapsedTimer since;
    qint64 clickedAt = -1, overlayAt = -1;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (gate.held() < 2 || overlayAt >= 0) return;
        if (clickedAt < 0) {
            clickedAt = since.elapsed();
            QTest::mouseClick(rescan, Qt::LeftButton, {}, rescan->rect().center());
            return;
        }
        if (!overlayReading("Writing File...")) {
            // None at all, not even past the deadline: the share answers
            // again, so that the save's wait ends and the test says so.
            if (since.elapsed() - clickedAt > 12000) gate.open();
            return;
        }
        overlayAt = since.elapsed();
        screenImage(*sheet).save(artefactPath("pixelmap_busy_sheet_overlay.png"));
        clickOverlayButton("Cancel");
    });
    operatorAtTheDesk.start(100);
    since.start();
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    ASSERT_TRUE(processUntil([&] { return overlayAt >= 0; }, 1000)) << "no overlay over the sheet";
    EXPECT_GE(clickedAt, 0);
    EXPECT_LT(overlayAt - clickedAt, 1500) << "at " << overlayAt;
    EXPECT_EQ(p.server->payloads(242).size(), rescans);
    sheet->reject();
}

// In desired mode "Test Only", offline too, Save is refused with its alert
// and the file is not written.
TEST(PixelMapSavesThroughTheFileManager, TestOnlyRefusesSavingOffline) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString show = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(show));
    const QString onDisk = savedDocument(show).value("uuid").toString();
    PmSessionController& controller = p.pm->sessionController();
    chooseFromGear(controller, "Test Only");
    ASSERT_EQ(controller.session().desiredFileMode(), int(PmLiveSession::TestOnly));
    ASSERT_TRUE(controller.session().sessionKelo().isEmpty());
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty(); }, 3000));
    runFor(1000);
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].text, "Test Only");
    EXPECT_EQ(alerts.seen[0].informative, "Your session type is 'Test Only'\nPixel Map file editing not allowed.");
    EXPECT_EQ(alerts.seen[0].buttons, QStringList({"OK"}));
    EXPECT_EQ(alerts.seen[0].returnKey, "OK");
    EXPECT_TRUE(logHolds("Warning: Editing & Saving is disabled in 'Test Only' mode"));
    EXPECT_FALSE(logHolds("saved file"));
    EXPECT_EQ(savedDocument(show).value("uuid").toString(), onDisk);
}

// "Revert Pixel Map to Saved" from the File menu while the share holds the
// read: past the read's deadline "Reading File..." offers Cancel, and the
// Cancel leaves the open document, its edits and its undo steps as they
// were.
TEST(PixelMapSavesThroughTheFileManager, AHeldReadOffersCancelAndLeavesTheDocument) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString show = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(show));
    PixelMapModel& model = p.pm->model();
    const QString uuid = model.pixelMapFile().uuid();
    const size_t contexts = model.contextList().size();
    ReadGate gate(show);
    QMenu* fileMenu = p.program->window->findChild<QMenu*>("pixelMapFileMenu");
    ASSERT_NE(fileMenu, nullptr);
    QAction* revert = nullptr;
    for (QAction* item : fileMenu->actions())
        if (item->text() == "Revert Pixel Map to Saved") revert = item;
    ASSERT_NE(revert, nullptr);
    QElapsedTimer since;
    qint64 overlayAt = -1;
    QStringList buttons;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        OverlayView* overlay = overlayAt < 0 ? overlayReading("Reading File...") : nullptr;
        if (!overlay) return;
        overlayAt = since.elapsed();
        for (HUDButton* b : overlay->findChildren<HUDButton*>()) buttons << b->title();
        HUDButton* cancel = overlayButton(overlay, "Cancel");
        if (cancel) QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    });
    operatorAtTheDesk.start(100);
    since.start();
    QTimer::singleShot(300, fileMenu, [fileMenu, revert] {
        fileMenu->close();
        revert->trigger();
    });
    fileMenu->exec(QPoint(100, 100));
    ASSERT_TRUE(processUntil([&] { return overlayAt >= 0; }, 15000)) << "no overlay; reads held " << gate.held();
    EXPECT_EQ(gate.held(), 1);
    EXPECT_GE(overlayAt, 8000);
    EXPECT_EQ(buttons, QStringList{"Cancel"});
    ASSERT_TRUE(processUntil([&] { return !overlayReading("Reading File..."); }, 3000));
    runFor(500);
    EXPECT_EQ(model.pixelMapFile().fileName(), show);
    EXPECT_EQ(model.pixelMapFile().uuid(), uuid);
    EXPECT_EQ(model.contextList().size(), contexts);
}

// In "Test Only" an edit typed into a field is refused: the log says so and
// the field shows the document's value again.
TEST(PixelMapSavesThroughTheFileManager, TestOnlyRefusedEditsAreSaidAndUndoneOnScreen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    chooseFromGear(controller, "Test Only");
    ASSERT_EQ(controller.session().desiredFileMode(), int(PmLiveSession::TestOnly));
    p.beginSession();
    if (HasFatalFailure()) return;
    ASSERT_EQ(p.pm->model().pmFileMode(), int(PmLiveSession::TestOnly));
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    NumberField* y = p.pm->contextPane()->yField();
    const int before = p.pm->model().selectedContext()->source_rect().y();
    const QString shown = y->text();
    ASSERT_NE(shown, "77");
    typeOverThenReturn(y, "77");
    EXPECT_TRUE(processUntil([&] { return y->text() == shown; }, 2000)) << y->text().toStdString();
    EXPECT_EQ(p.pm->model().selectedContext()->source_rect().y(), before);
    EXPECT_TRUE(logHolds("Warning: Editing & Saving is disabled in 'Test Only' mode"));
    EXPECT_FALSE(p.pm->model().pixelMapFile().needsSave());
}

// With "Test Only" asked for and no session, edits are refused as Save is:
// a context field typed into and Place both stay as they were.
TEST(PixelMapSavesThroughTheFileManager, TestOnlyOfflineRefusesEditsAndPlacing) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(p.folder + "/001.Show.pmap"));
    PmSessionController& controller = p.pm->sessionController();
    chooseFromGear(controller, "Test Only");
    ASSERT_EQ(controller.session().desiredFileMode(), int(PmLiveSession::TestOnly));
    ASSERT_TRUE(controller.session().sessionKelo().isEmpty());
    activeOnContextOne(p);
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    NumberField* x = p.pm->contextPane()->xField();
    const int before = model.selectedContext()->source_rect().x();
    const QString shown = x->text();
    ASSERT_NE(shown, "16");
    typeOverThenReturn(x, "16");
    EXPECT_TRUE(processUntil([&] { return x->text() == shown; }, 2000)) << x->text().toStdString();
    EXPECT_EQ(model.selectedContext()->source_rect().x(), before);
    EXPECT_EQ(model.undoManager().count(), 0);
    EXPECT_FALSE(model.pixelMapFile().needsSave());
    // Place, with a profile chosen as placing needs.
    auto* profiles = p.pm->findChild<QComboBox*>("profilePopUp");
    ASSERT_TRUE(profiles && profiles->count() > PmFixtureBox::kFirstProfileItem);
    chooseFromPopUp(profiles, profiles->itemText(PmFixtureBox::kFirstProfileItem));
    if (HasFatalFailure()) return;
    auto* place = p.pm->findChild<QPushButton*>("placeButton");
    ASSERT_NE(place, nullptr);
    QTest::mouseClick(place, Qt::LeftButton, {}, place->rect().center());
    runFor(300);
    EXPECT_EQ(p.pm->fixtureMode(), 1);
    EXPECT_FALSE(place->isChecked());
    EXPECT_TRUE(logHolds("Warning: Editing & Saving is disabled in 'Test Only' mode"));
}

// Save As into a folder that cannot take the file says the system's reason,
// and the document keeps its name and path: the next Save writes the file
// it came from.
TEST(PixelMapSavesThroughTheFileManager, AFailedSaveAsKeepsTheDocumentsName) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString show = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(show));
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    const QString nowhere = p.dir.filePath("Gone/002.Copy.pmap");
    const auto restorePanel = qScopeGuard([saved = PmFileCommands::filePanel()] { PmFileCommands::filePanel() = saved; });
    PmFileCommands::filePanel() = [&](QWidget*, const PmFileCommands::Panel&) { return nowhere; };
    AlertProbe alerts({AlertAnswer{Qt::Key_Return, {}}});
    p.pm->fileCommands().onSavePixelMapAs();
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty() && file.backgroundSavesRunning() == 0; }, 5000));
    EXPECT_TRUE(alerts.seen[0].informative.startsWith(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << alerts.seen[0].informative.toStdString();
    runFor(300);
    EXPECT_EQ(file.fileName(), show);
    EXPECT_FALSE(file.needsSave());
    EXPECT_EQ(p.pm->sessionController().pmFileOffline()->toolTip(), show);
    EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), show);
    const QString before = savedDocument(show).value("uuid").toString();
    p.pm->model().pixelMapFile().setNeedsSave(true);
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return !file.needsSave(); }, 5000));
    EXPECT_NE(savedDocument(show).value("uuid").toString(), before);
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// Save As and Create New name the file as typed, with ".pmap" added to a
// name that does not end in it, "001.name" included: Qt's own panel adds its
// suffix only to a name without any, and reads double quotes as a list of
// names.
TEST(PixelMapSavesThroughTheFileManager, SaveAsAndCreateNewNameTheFileAsTypedWithItsPmap) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59500 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(p.folder + "/001.Show.pmap"));
    const auto restorePanel = qScopeGuard([saved = PmFileCommands::filePanel()] { PmFileCommands::filePanel() = saved; });
    QString folder;
    // The program's own panel, started in the case's folder under the name
    // the command offers.
    PmFileCommands::filePanel() = [saved = PmFileCommands::filePanel(), &folder](QWidget* parent,
                                                                                const PmFileCommands::Panel& panel) {
        PmFileCommands::Panel here = panel;
        here.suggestedPath = QDir(folder).filePath(QFileInfo(panel.suggestedPath).fileName());
        return saved(parent, here);
    };
    const struct {
        bool createNew;
        const char* typed;
        const char* file;
    } cases[] = {
        {false, "004.Plain", "004.Plain.pmap"},
        {false, "Show \"A\"", "Show \"A\".pmap"},
        {true, "005.Other", "005.Other.pmap"},
        {true, "003.Show \"A\"", "003.Show \"A\".pmap"},
        {false, "<b>006.Marked", "<b>006.Marked.pmap"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        folder = p.dir.filePath(QStringLiteral("Copies%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        NameTypedInFilePanel operatorAtTheDesk(QString::fromUtf8(c.typed));
        if (c.createNew)
            p.pm->fileCommands().onNewPixelMap();
        else
            p.pm->fileCommands().onSavePixelMapAs();
        const QString expected = QDir(folder).filePath(c.file);
        ASSERT_TRUE(processUntil(
            [&] { return QFileInfo::exists(expected) && !p.pm->model().pixelMapFile().needsSave(); }, 8000))
            << QDir(folder).entryList(QDir::Files).join(" | ").toStdString();
        EXPECT_TRUE(operatorAtTheDesk.typed());
        EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), expected);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{c.file});
        // The document's path above the map shows the name as it is, no markup.
        const QLabel* path = p.pm->sessionController().pmFileOffline();
        EXPECT_TRUE(path->textFormat() == Qt::PlainText ||
                    (path->textFormat() == Qt::AutoText && !Qt::mightBeRichText(path->text())))
            << path->text().toStdString();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
