#include "hud/windows/HUDProgressWindow.h"

#include "hud/controls/HUDProgressIndicator.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BackgroundWork.h"
#include "support/HeldWrite.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgressBarLook.h"
#include "support/ProgressWindowProbe.h"
#include "support/TestMain.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <optional>

namespace {

KELO_TEMP_DEFAULTS();

// A write held by its share sat under an empty bar before its first block
// was written, as if nothing went on: until the work tells a share the bar
// shows moving stripes; once it has, the share (a write held while its
// file is replaced has told all of it).
TEST(HUDProgressWindow, AHeldWriteShowsThatItRunsThenTheShareItTold) {
    const struct {
        const char* what;
        AtomicFileWriter::Step step;
        double shown;  // -1: stripes
    } cases[] = {
        {"held before its first block", AtomicFileWriter::Step::Open, -1},
        {"held while its file is replaced", AtomicFileWriter::Step::Replace, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("held.txt");
        std::optional<BackgroundWork::Outcome> outcome;
        {
            HeldWrite held(path, c.step);
            HUDProgressWindow::write(nullptr, "Saving held.txt", path, "the bytes",
                                     [&](BackgroundWork::Outcome how, const QString&) { outcome = how; });
            ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 5000));
            ASSERT_TRUE(processUntil(
                [] { return progressWindowShownOrNot() && progressWindowShownOrNot()->isVisible(); }, 5000));
            runFor(300);
            HUDProgressIndicator& bar = *progressWindowShownOrNot()->bar();
            EXPECT_EQ(bar.isIndeterminate(), c.shown < 0);
            EXPECT_EQ(bar.isAnimating(), c.shown < 0);
            EXPECT_NEAR(shownProgressShare(bar), c.shown, 0.02);
        }
        ASSERT_TRUE(processUntil([&] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(*outcome, BackgroundWork::Outcome::Finished);
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_TRUE(processUntil([] { return progressWindowShownOrNot() == nullptr; }, 5000));
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
