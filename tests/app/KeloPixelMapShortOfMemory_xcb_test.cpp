// A document handed to the running program while memory runs out: the
// operator gets one alert saying the document could not be opened for want
// of memory, not a read or parse failure followed by the file manager's own
// warning, and the open document stays.

#include "app/PixelMapProgram.h"
#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "support/AlertProbe.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <new>

namespace {

using namespace pmprogram;

TEST(PixelMapShortOfMemory, AHandedOverDocumentWhoseReadRunsOutOfMemoryIsSaidInOneAlert) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    const QString open = p.dir.filePath("Open.pmap");
    const QString handed = p.dir.filePath("Handed.pmap");
    writeDocument(open);
    writeDocument(handed);
    ASSERT_TRUE(pm->applicationOpenFile(open));
    ASSERT_TRUE(processUntil([&] { return pm->model().pixelMapFile().fileName() == open; }, 5000));

    // The read's buffer is refused, as it is when the address space is full.
    RemoteFileManager::setReadStepForTests([handed](int32_t op, const QString& path) -> int {
        if (op == kRfmOpRead && path == handed) throw std::bad_alloc();
        return 0;
    });
    AlertProbe probe({AlertAnswer{Qt::Key_Return, {}}, AlertAnswer{Qt::Key_Return, {}}});
    pm->applicationOpenFile(handed);
    const bool alerted = processUntil([&] { return !probe.seen.empty(); }, 5000);
    // A second alert would come on the next turns of the loop.
    processUntil([] { return false; }, 1500);
    RemoteFileManager::setReadStepForTests({});
    ASSERT_TRUE(alerted);

    ASSERT_EQ(probe.seen.size(), 1u) << probe.seen.back().text.toStdString();
    const QString said = probe.seen[0].text + "\n" + probe.seen[0].informative;
    EXPECT_TRUE(said.contains("Invalid Pixel Map")) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("The pixel map file %1 could not be opened").arg(handed)))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Reason: not enough memory")) << said.toStdString();
    EXPECT_FALSE(said.contains("cannot read")) << said.toStdString();
    EXPECT_EQ(pm->model().pixelMapFile().fileName(), open);
}

}  // namespace

KELO_TEST_MAIN_GUI()
