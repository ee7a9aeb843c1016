// Menu items the program builds from a server's display name show it as
// written, "&" and quotes included, in the program against a simulated
// server on loopback.

#include "app/PixelMapProgram.h"
#include "pixelmap/session/PmSessionController.h"
#include "serverlink/KeloObject.h"
#include "support/KeloServerSimHost.h"
#include "support/LoopbackNamespace.h"
#include "support/MenuText.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace {

TEST(MenuNamesInTheProgram, PixelMapGearShowsTheServersNameAsWritten) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    pmprogram::Program p;
    p.start(uint16_t(33000 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString alias = QStringLiteral("Lights & \"Video\"");
    p.host->sim().setAlias(0, alias.toUtf8());
    ASSERT_TRUE(processUntil([&] { return p.kelo->userDefinedName() == alias; }, 10000));

    std::unique_ptr<QMenu> menu(p.pm->sessionController().buildConfigMenu());
    QAction* begin = itemTagged(menu.get(), PmSessionController::kTagBegin);
    QAction* mount = itemTagged(menu.get(), PmSessionController::kTagMount);
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(shownMenuText(begin->text()), "Begin Live Editing session for '" + alias + "'...");
    EXPECT_EQ(shownMenuText(mount->text()), "Mount '" + alias + "' Volume...");
}

}  // namespace

KELO_TEST_MAIN_GUI()
