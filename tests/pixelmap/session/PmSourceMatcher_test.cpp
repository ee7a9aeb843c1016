// Matching the sources' sizes to the session server's layers and mixes,
// against a simulated server over the real server link on loopback.

#include "pixelmap/session/PmSourceMatcher.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapSimServer.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/session/PmServerMixes.h"
#include "platform/UserDefaults.h"
#include "serverlink/keloLayerProgressRec.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

// Stands in for the server's mix list, so the mix sizes and names are fixed whatever the simulated
// server reports. Mix 1 is there to be matched by source -1, and the lack of a mix 3 is what
// source -3 relies on.
struct Mixes : PmServerMixes {
    std::vector<PmServerMix> sortedMixes(KeloObject&) override {
        return {{0, QSizeF(1920, 1080), "Surface"}, {1, QSizeF(800, 600), "Main"}};
    }
};

// The sign of the id tells the kind of source: 1 is a layer, -1 and -3 are mixes 1 and 3.
QVariantMap source(int id, int width, int height, bool automatic) {
    return {{"source_id", qint64(id)}, {"source_width", qint64(width)},
            {"source_height", qint64(height)}, {"source_auto", automatic}};
}

// Each test gets its own server, a model with one layer source and two mix sources, and the fixed
// mix list. The link and kelo pointers are borrowed from the server, so they must not be used once
// it is gone.
class SourceMatching : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        server.start(64000, 0x7F0B0001, "Kelo Sizes", {},
                     [](KeloObject& k) { return k.generalStatusArrived() != 0; });
        // A fatal assertion inside a helper returns from that helper alone, so SetUp has to stop
        // here itself before it reads the link.
        if (HasFatalFailure()) return;
        link = server.link.get();
        kelo = server.kelo;
        PmServerMixes::install(&mixes);

        // An automatic layer-1 context, and contexts of mix 1 and of a mix 3
        // the server does not have.
        QVariantMap layerContext = context(qint64(1), {}, 0, 1);
        // toMap() hands back a copy, so the changed settings must be put back into the context
        // below or the automatic flag would be lost.
        QVariantMap settings = layerContext["context"].toMap();
        settings["source_auto"] = true;
        layerContext["context"] = settings;
        QVariantMap doc = document({layerContext, context(qint64(2), {}, 0, -1), context(qint64(3), {}, 0, -3)});
        doc["sources"] = QVariantList{source(1, 1280, 720, true), source(-1, 1024, 768, false),
                                      source(-3, 640, 480, false)};
        ASSERT_EQ(model.loadPixelMapData(&doc), "");
        model.updateSources();
        ASSERT_EQ(model.pixMapSources().size(), 3u);
    }
    // The installed pointer refers to a member of this fixture, so it is withdrawn before the
    // members are destroyed.
    void TearDown() override { PmServerMixes::install(nullptr); }
    PixMapSource* sourceFor(int id) { return model.sourceForId(id); }

    QTemporaryDir dir;
    SimServer server;
    KlE_Control_Status* link = nullptr;
    KeloObject* kelo = nullptr;
    Mixes mixes;
    PixelMapModel model;
};

TEST_F(SourceMatching, OfflineNothingDiffersAndTheButtonSaysSo) {
    PmSourceMatcher matcher(link);
    // Every flag starts raised, so the test passes only if the update really clears them rather
    // than leaving them alone.
    for (const auto& s : model.pixMapSources()) s->diff = true;
    model.setSelectedSource(0);
    matcher.update(model, "", "Kelo Sizes");
    for (const auto& s : model.pixMapSources()) EXPECT_FALSE(s->diff);
    EXPECT_EQ(matcher.display().buttonTitle, "Use Kelo Dimensions:\n(Offline)");
    EXPECT_FALSE(matcher.display().buttonEnabled);
}

TEST_F(SourceMatching, MixesAreFlaggedAndNamedAndUnknownMixesAreNotFound) {
    PmSourceMatcher matcher(link);
    // Selection goes by position in the source list, not by source id, hence this lookup. It gives
    // -1 for an id that is not in the list.
    const auto index = [&](int id) {
        for (size_t i = 0; i < model.pixMapSources().size(); ++i)
            if (model.pixMapSources()[i]->source_id == id) return int(i);
        return -1;
    };
    model.setSelectedSource(index(-1));
    // The pass is repeated inside the condition, so each try compares again while the server's
    // data may still be arriving. Source -1 is 1024x768 and mix 1 is 800x600, so it ends up
    // flagged.
    ASSERT_TRUE(processUntil([&] { matcher.update(model, "Kelo Sizes", "Kelo Sizes"); return sourceFor(-1)->diff; }, 3000))
        << matcher.display().warning.toStdString();
    EXPECT_EQ(matcher.display().buttonTitle, "Use 'Kelo Sizes: Main'\nDimensions: 800x600");
    EXPECT_TRUE(matcher.display().buttonEnabled);
    EXPECT_EQ(matcher.display().buttonColour, PmSourceMatcher::Display::Colour::Green);
    EXPECT_EQ(sourceFor(-1)->keloDimensions, QSizeF(800, 600));
    EXPECT_EQ(sourceFor(-1)->source_width, 1024) << "not automatic: left as it is";

    // The list offers mixes 0 and 1 only, so source -3 has no size to compare with; it is flagged
    // all the same.
    model.setSelectedSource(index(-3));
    matcher.update(model, "Kelo Sizes", "Kelo Sizes");
    EXPECT_TRUE(sourceFor(-3)->diff);
    EXPECT_EQ(matcher.display().buttonTitle, "Mix 3 not found!");
    EXPECT_EQ(matcher.display().buttonColour, PmSourceMatcher::Display::Colour::Red);
}

TEST_F(SourceMatching, AnAutomaticLayerTakesTheServersSizeInLiveEditingOnly) {
    PmSourceMatcher matcher(link);
    keloLayerProgressRec rec{};
    // Source 1 corresponds to layer index 0 on the server. The detail is requested again at each
    // try until a record with a real width and height has come in.
    ASSERT_TRUE(processUntil(
        [&] {
            link->requestLayerDetail(0, kelo);
            return kelo->layerProgressInfo(&rec, 0) == 0 && rec.width != 0 && rec.height != 0;
        },
        4000));
    // With equal sizes nothing would be flagged or changed, and the checks below would prove
    // nothing.
    ASSERT_TRUE(rec.width != 1280 || rec.height != 720) << "the server's layer must differ";

    // Test Only: flagged, not changed.
    model.setPmFileMode(2);
    matcher.update(model, "Kelo Sizes", "Kelo Sizes");
    EXPECT_TRUE(sourceFor(1)->diff);
    EXPECT_EQ(sourceFor(1)->source_width, 1280);
    EXPECT_EQ(matcher.pollCounter(), PmSourceMatcher::kPollAgain);

    // The same update in mode 1 takes over the size. The flag then drops because both sides agree,
    // and the rectangle of the context using the source follows.
    model.setPmFileMode(1);
    matcher.update(model, "Kelo Sizes", "Kelo Sizes");
    EXPECT_FALSE(sourceFor(1)->diff);
    EXPECT_EQ(sourceFor(1)->source_width, rec.width);
    EXPECT_EQ(sourceFor(1)->source_height, rec.height);
    EXPECT_EQ(model.contextList()[0]->source_rect(), QRectF(0, 0, rec.width, rec.height));
    EXPECT_TRUE(model.pixelMapFile().needsSave()) << "a save was wanted";
}

// The pass runs every kPollAt ticks, and at the next tick once a session
// begins or its server's mix list changes.
TEST_F(SourceMatching, AChangedMixListIsMatchedAtTheNextTick) {
    PmSourceMatcher matcher(link);
    matcher.sessionBegan();
    EXPECT_TRUE(matcher.tick(kelo)) << "a session began";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(matcher.tick(kelo)) << i;
    // Asking for the sorted mixes is what moves the counter here; the list itself is not needed.
    // The assertion makes sure the change happened before the matcher is expected to notice it.
    const int32_t before = kelo->cachedSortedMixesIncrement();
    (void)kelo->sortedMixes();
    ASSERT_NE(kelo->cachedSortedMixesIncrement(), before);
    EXPECT_TRUE(matcher.tick(kelo)) << "the mix list changed";
    // Counting from 1 includes the tick that finally returns true: if the third call did, ticks
    // would be 3. The upper bound ends the loop should the pass never come due.
    int ticks = 1;
    while (!matcher.tick(kelo) && ticks < 2 * PmSourceMatcher::kPollAt) ++ticks;
    EXPECT_EQ(ticks, PmSourceMatcher::kPollAt) << "the count starts again at a change";
}

TEST(SourceNames, StringForSource) {
    EXPECT_EQ(PmSourceMatcher::stringForSource(0), "Global Surface");
    EXPECT_EQ(PmSourceMatcher::stringForSource(-2), "Mix 2");
    EXPECT_EQ(PmSourceMatcher::stringForSource(3), "Layer 3");
}

}  // namespace

KELO_TEST_MAIN_CORE()
