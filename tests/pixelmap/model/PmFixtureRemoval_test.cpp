// Removing many fixtures at once (a large selection deleted, a context of
// many fixtures removed) is one pass over the lists: it compared every
// fixture with every removed one, minutes at a few hundred thousand.
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapModel.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The calling thread's own processor time: another program's load does not
// add to it.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

TEST(FixtureRemoval, HalfOfALargeDocumentAndAWholeContextGoInOnePass) {
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    PixelMapModel model;
    const QVariantMap doc = pmtest::bar3Document(2, 100000);
    model.loadStockProfiles();
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ASSERT_EQ(model.mergedFixList().size(), 200000u);

    std::vector<PmFixture*> doomed;
    for (const auto& f : model.contextList().front()->fixtures())
        if (f->mAddress() % 2 == 1) doomed.push_back(f.get());
    const size_t kept = 200000 - doomed.size();
    const double start = threadCpuMs();
    model.removeFixtures(doomed);
    model.removeContextAt(1);
    // Generous: well under a second of work once it is one pass, minutes
    // when every fixture is compared with every removed one.
    EXPECT_LT(threadCpuMs() - start, 3000);
    EXPECT_EQ(model.mergedFixList().size(), kept - 100000);
    EXPECT_EQ(model.fixList(0).size(), kept - 100000);
    EXPECT_EQ(model.contextList().size(), 1u);
    for (PmFixture* f : model.mergedFixList()) EXPECT_EQ(f->mAddress() % 2, 0);
}

}  // namespace

KELO_TEST_MAIN_CORE()
