// The canvas rebuilds a context only when a snapshot of it would draw
// differently: the check made in place must see every change a fresh
// snapshot sees, and nothing else.

#include "pixelmap/canvas/PmContextSnapshot.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/TestMain.h"

#include <functional>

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

}  // namespace

KELO_TEST_MAIN()
