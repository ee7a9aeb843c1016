// The canvas rebuilds a context only when a snapshot of it would draw
// differently: the check made in place must see every change a fresh
// snapshot sees, and nothing else.

#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "platform/ParallelWalk.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <QThread>

#include <functional>
#include <thread>

#include <time.h>

namespace {

QVariantList snapshotProfiles() {
    return {pmtest::profile("Row4", 4)};
}

std::unique_ptr<PmContext> fourFixtures() {
    QVariantList fixtures;
    for (int i = 0; i < 4; ++i)
        fixtures << pmtest::fixture("Row4", 1, 1 + 12 * i, "Art-Net", 4.0 * i, 2.0 * i);
    auto context =
        std::make_unique<PmContext>(pmtest::context(qint64(1), fixtures), snapshotProfiles());
    context->setPixelSizes(QSizeF(10, 10), 1);
    return context;
}

PmFixture& at(PmContext& context, size_t n) {
    return *context.fixtures()[n];
}

TEST(PmContextSnapshot, TheCheckInPlaceSeesWhatAFreshSnapshotSees) {
    struct Edit {
        const char* name;
        std::function<void(PmContext&)> apply;
        bool changes;
    };
    const std::vector<Edit> edits = {
        {"nothing", [](PmContext&) {}, false},
        {"select the first", [](PmContext& c) { at(c, 0).setMSelected(true); }, true},
        {"select the last", [](PmContext& c) { at(c, 3).setMSelected(true); }, true},
        {"move",
         [](PmContext& c) {
             at(c, 2).setMPosition({9, 9});
         },
         true},
        {"move and back",
         [](PmContext& c) {
             const QPointF was = at(c, 2).mPosition();
             at(c, 2).setMPosition({9, 9});
             at(c, 2).setMPosition(was);
         },
         false},
        {"turn", [](PmContext& c) { at(c, 1).setMFreeRotation(30); }, true},
        {"pixel fill", [](PmContext& c) { at(c, 1).setMPixelFill(0.5f); }, true},
        {"add a pixel", [](PmContext& c) { at(c, 0).addPixel(4, 0, 3, 0, 1); }, true},
        {"pixel size", [](PmContext& c) { c.setPixelSizes(QSizeF(20, 20), 1); }, true},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        auto context = fourFixtures();
        const auto before = PmContextSnapshot::take(*context, false);
        ASSERT_TRUE(before->drawsAs(*context, false));
        EXPECT_FALSE(before->drawsAs(*context, true)) << "drawn as the selected context";
        edit.apply(*context);
        const auto after = PmContextSnapshot::take(*context, false);
        EXPECT_EQ(before->drawsAs(*context, false), !edit.changes);
        EXPECT_EQ(before->drawsAs(*context, false), before->drawsAs(*after));
        EXPECT_TRUE(after->drawsAs(*context, false));
    }
}

TEST(PmContextSnapshot, AFixtureAddedOrRemovedIsSeen) {
    auto context = fourFixtures();
    const auto before = PmContextSnapshot::take(*context, false);
    context->removeFixturesInArray({context->fixtures().back().get()});
    EXPECT_FALSE(before->drawsAs(*context, false));
    const auto fewer = PmContextSnapshot::take(*context, false);
    context->addFixture(
        std::make_unique<PmFixture>(pmtest::fixture("Row4", 2, 1), snapshotProfiles(), 0));
    EXPECT_FALSE(fewer->drawsAs(*context, false));
}

TEST(PmContextSnapshot, ATestingSoloStartingOrEndingIsSeen) {
    auto context = fourFixtures();
    // A new round: no fixture soloed.
    PmFixture::incrementTestingSoloCookie();
    const auto idle = PmContextSnapshot::take(*context, false);
    ASSERT_TRUE(idle->drawsAs(*context, false));
    at(*context, 1).setTestingSoloCookie(1);
    EXPECT_FALSE(idle->drawsAs(*context, false));
    const auto soloed = PmContextSnapshot::take(*context, false);
    ASSERT_TRUE(soloed->drawsAs(*context, false));
    PmFixture::incrementTestingSoloCookie();
    EXPECT_FALSE(soloed->drawsAs(*context, false));
}

// A large context is recorded in pieces on several threads: the records
// still come in drawing order, the unselected ones first, each fixture once.
TEST(PmContextSnapshot, ALargeContextIsRecordedInDrawingOrder) {
    constexpr int kFixtures = 150000;
    QVariantList fixtures;
    for (int i = 0; i < kFixtures; ++i)
        fixtures << pmtest::fixture("Row4", 1 + i / 40, 1 + 12 * (i % 40), "Art-Net", i, 0);
    PmContext context(pmtest::context(qint64(1), fixtures), snapshotProfiles());
    context.setPixelSizes(QSizeF(10, 10), 1);
    if (QThread::idealThreadCount() > 1) {
        ASSERT_GT(ParallelWalk::piecesFor(kFixtures), 1);
    }
    // Selected runs of uneven lengths, across where pieces may end.
    const auto chosen = [](int i) { return i % 7 == 0 || (i > 70000 && i < 90000); };
    for (int i = 0; i < kFixtures; ++i) at(context, size_t(i)).setMSelected(chosen(i));
    const auto snapshot = PmContextSnapshot::take(context, false);
    ASSERT_EQ(snapshot->fixtures.size(), size_t(kFixtures));
    std::vector<double> expected;
    for (const bool selectedPass : {false, true})
        for (int i = 0; i < kFixtures; ++i)
            if (chosen(i) == selectedPass) expected.push_back(i);
    for (size_t n = 0; n < expected.size(); ++n) {
        ASSERT_EQ(snapshot->fixtures[n].x, expected[n]) << n;
        ASSERT_EQ(snapshot->fixtures[n].selected, chosen(int(expected[n]))) << n;
    }
    EXPECT_EQ(snapshot->pixelCount, size_t(kFixtures) * at(context, 0).pixels().size());
    EXPECT_TRUE(snapshot->drawsAs(context, false));
    at(context, 80000).setMSelected(false);
    EXPECT_FALSE(snapshot->drawsAs(context, false));
}

// Fixtures built off the main thread (an import, an undo) are no part of
// the document yet: building them must not make the canvas and the pixel
// counts go through the open document's fixtures again; taking them in must.
TEST(PmContextSnapshot, FixturesBuiltOnAWorkerCountOnlyOnceTakenIn) {
    auto context = fourFixtures();
    const auto snapshot = PmContextSnapshot::take(*context, false);
    ASSERT_TRUE(snapshot->drawsAs(*context, false));
    const uint64_t looks = PmFixture::looksGeneration();
    const uint64_t counts = PmFixture::countsGeneration();
    std::unique_ptr<PmFixture> built;
    std::thread worker([&built] {
        built = std::make_unique<PmFixture>(pmtest::fixture("Row4", 2, 1), snapshotProfiles(), 1);
        built->setMSelected(true);
        built->setMPosition({30, 30});
        built->setMFreeRotation(45);
        built->addPixel(4, 0, 3, 0, 1);
    });
    worker.join();
    EXPECT_EQ(PmFixture::looksGeneration(), looks);
    EXPECT_EQ(PmFixture::countsGeneration(), counts);
    context->addFixture(std::move(built));
    EXPECT_NE(PmFixture::countsGeneration(), counts);
    EXPECT_FALSE(snapshot->drawsAs(*context, false));
}

// The canvas asks at every frame: for an unchanged map the answer must not
// cost a pass over its fixtures.
TEST(PmContextSnapshot, AnUnchangedContextIsCheckedWithoutReadingItsFixtures) {
    constexpr int kFixtures = 100000, kFrames = 1000;
    QVariantList fixtures;
    for (int i = 0; i < kFixtures; ++i)
        fixtures << pmtest::fixture("Row4", 1 + i / 40, 1 + 12 * (i % 40), "Art-Net", i % 1000,
                                    i / 1000);
    PmContext context(pmtest::context(qint64(1), fixtures), snapshotProfiles());
    context.setPixelSizes(QSizeF(10, 10), 1);
    const auto snapshot = PmContextSnapshot::take(context, false);
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double start = cpuMs();
    for (int frame = 0; frame < kFrames; ++frame) ASSERT_TRUE(snapshot->drawsAs(context, false));
    EXPECT_LT(cpuMs() - start, 250) << kFrames << " checks of an unchanged context";
    at(context, kFixtures / 2).setMPosition({5000, 5000});
    EXPECT_FALSE(snapshot->drawsAs(context, false));
}

}  // namespace

// An application, so that its thread is told from the others.
KELO_TEST_MAIN_CORE()
