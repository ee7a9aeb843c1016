// Why fixture testing stopped by itself: the editor tells testing whether the
// machine slept or the process stood still lately, so that the operator
// reads "inactivity" rather than "away from pixel map tab".

#include "foundation/OmLog.h"
#include "foundation/VTaskManager.h"
#include "pixelmap/session/PmSessionController.h"

#include "pixelmap/PixelMapTabTestSupport.h"
#include "support/TestMain.h"

#include <QScopeGuard>

namespace {

KELO_TEMP_DEFAULTS();

TEST_F(PixelMapTab, TestingLearnsFromTheEditorWhetherTheMachineStoodStill) {
    PmFixtureTestingDelegate& editor = ui_->sessionController();
    const auto restore = qScopeGuard([] { VTaskManager::resetHeartbeatState(false); });
    VTaskManager::resetHeartbeatState(false);
    VTaskManager::checkHeartbeatPass(getMilliS());
    EXPECT_FALSE(editor.wasRecentlyStuckOnBreakpoint()) << "a steady heartbeat";
    // Eight seconds between two passes of the heartbeat: a sleep or a stop.
    VTaskManager::resetHeartbeatState(false);
    const uint64_t now = getMilliS();
    VTaskManager::checkHeartbeatPass(now - 8000);
    VTaskManager::checkHeartbeatPass(now - 500);
    EXPECT_TRUE(editor.wasRecentlyStuckOnBreakpoint());
}

}  // namespace

KELO_TEST_MAIN_GUI()
