// The session's looks at files on a server's share, as an operator meets
// them: the begin sheet's pane of the open document, the check whether the
// server must rescan before it knows the file begun on, and the check for a
// name clash in the server's folder before a Save As. Each goes through the
// file manager, whose wait keeps the window answering and can be given up;
// on the main thread, a share that stopped answering held the window.

#include "app/PixelMapProgram.h"
#include "content/RfmTask.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "support/CaseIndex.h"
#include "support/HeldRead.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

namespace {

using namespace pmprogram;

// Runs `act` with the file manager's operation `op` on `looked` held, as a
// share that stops answering holds it, until a look has been held for half
// a second. Answers how often a 20 ms timer of the window ran while it was
// held; -1 when no look at `looked` reached the file manager within 8 s.
int ticksWhileHeld(const QString& looked, int32_t op, const std::function<void()>& act) {
    HeldRead hold(looked, op);
    QElapsedTimer since;
    int ticks = -1;
    bool done = false;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (done) return;
        if (ticks < 0 && hold.reached() > 0) {
            ticks = 0;
            since.start();
        }
        if (ticks < 0) return;
        ++ticks;
        if (since.elapsed() >= 500) {
            done = true;
            hold.release();
        }
    });
    answering.start(20);
    act();
    processUntil([&] { return done; }, 8000);
    hold.release();
    return ticks;
}

struct LookCase {
    const char* name;
    // The file looked at and how, in the program started; then the
    // operator's action, and whether it did what it does without a hold.
    std::function<QString(Program&)> looked;
    int32_t op;
    std::function<void(Program&)> act;
    std::function<bool(Program&)> done;
};

const LookCase kLookCases[] = {
    {"BeginSheetPaneOfTheOpenDocument",
     [](Program& p) {
         const QString elsewhere = p.dir.filePath("002.Elsewhere.pmap");
         writeDocument(elsewhere);
         EXPECT_TRUE(p.pm->fileCommands().openPixelMap(elsewhere));
         return elsewhere;
     },
     kRfmOpFileInfo, [](Program& p) { EXPECT_NE(p.beginOnAnIndexWithoutFile(), nullptr); },
     [](Program& p) {
         const PmLiveSession::BeginSheet& s = p.pm->sessionController().session().beginSheet();
         return s.currentName == "002.Elsewhere.pmap" &&
                s.currentNameTint == PmLiveSession::Tint::Default && s.revealEnabled;
     }},
    {"RescanCheckOfTheFileBegunOn",
     [](Program& p) {
         const QString report = QFileInfo(p.folder).path() + "/Media_Report.txt";
         QFile file(report);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         return report;
     },
     kRfmOpFileInfo,
     [](Program& p) { p.pm->sessionController().configMenuAction(PmSessionController::kTagBegin); },
     [](Program& p) {
         return processUntil(
             [&] { return !p.pm->sessionController().session().sessionKelo().isEmpty(); }, 8000);
     }},
    {"NameClashCheckBeforeSaveAs", [](Program& p) { return p.folder; }, kRfmOpDirectory,
     [](Program& p) {
         PmFileCommands::filePanel() = [&p](QWidget*, const PmFileCommands::Panel&) {
             return p.folder + "/005.New.pmap";
         };
         p.pm->fileCommands().onSavePixelMapAs();
     },
     [](Program& p) {
         return processUntil(
             [&] {
                 return QFileInfo::exists(p.folder + "/005.New.pmap") &&
                        p.pm->model().pixelMapFile().fileName() == p.folder + "/005.New.pmap";
             },
             8000);
     }},
};

class ShareLooks : public ::testing::TestWithParam<LookCase> {};

TEST_P(ShareLooks, GoThroughTheFileManagerWithTheWindowAnswering) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const LookCase& c = GetParam();
    Program p;
    p.start(uint16_t(58900 + 30 * kelo::test::caseIndex(kLookCases, c)), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const auto restorePanel =
        qScopeGuard([saved = PmFileCommands::filePanel()] { PmFileCommands::filePanel() = saved; });
    const QString looked = c.looked(p);
    if (HasFailure()) return;
    const int ticks = ticksWhileHeld(looked, c.op, [&] { c.act(p); });
    EXPECT_GE(ticks, 10) << "the look at " << looked.toStdString()
                         << " reached the file manager, the window answering";
    EXPECT_TRUE(c.done(p));
}

INSTANTIATE_TEST_SUITE_P(PixelMapShareLooks, ShareLooks, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

KELO_TEST_MAIN_GUI()
