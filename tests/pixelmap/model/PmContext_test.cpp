/*
 * Builds PmContext objects from dictionaries and checks the values they settle on when the input
 * is complete, missing or out of range. Ids come from a counter shared by the whole process, so
 * the tests that check ids reset it first. Later tests cover copying a context, mapping canvas
 * points to pixels and refusing a background image that cannot be read like a file.
 */
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmBackgroundImport.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/ReleasedFifo.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace pmtest;

TEST(PmContext, UniqueIdsFromFileAndCounter) {
    PmContext::reset_unique_id();
    PmContext a(context(qint64(5), {}), {});
    PmContext b(context(qint64(2), {}), {});
    PmContext c(context(QVariant(), {}), {});
    // A stored id of 5 moves the counter to 6, and the lower 2 leaves it there. The context
    // without an id takes 6, so the counter stands at 7.
    EXPECT_EQ(a.unique_id(), 5);
    EXPECT_EQ(b.unique_id(), 2);
    EXPECT_EQ(c.unique_id(), 6);
    // Reading the counter does not use up the value: the next context to need an id still gets 7.
    EXPECT_EQ(PmContext::next_unique_id(), 7);
    EXPECT_EQ(c.dict().value("context").toMap().value("unique_id").toInt(), 6);

    // An id the counter could not go past is replaced, not trusted.
    PmTypeRepairs repairs;
    PmContext huge(context(qint64(2147483647), {}), {}, &repairs);
    EXPECT_EQ(huge.unique_id(), 7);
    EXPECT_EQ(repairs.value("unique_id"), 1);
    PmContext negative(context(qint64(-3), {}), {});
    EXPECT_EQ(negative.unique_id(), 8);
}

TEST(PmContext, DefaultsOfAMissingOrOddSetting) {
    PmContext::reset_unique_id();
    QVariantMap dict = context(QVariant(), {});
    dict.remove("fixtures");
    QVariantMap settings = dict.value("context").toMap();
    settings.insert("bgimage_scale", 0.0);
    settings.insert("ctx_protocol", qint64(9));
    dict.insert("context", settings);
    PmTypeRepairs repairs;
    PmContext c(dict, {}, &repairs);
    EXPECT_EQ(c.dict().value("fixtures").toList().size(), 0);
    // value() also gives an empty list for a key that does not exist, so only contains() shows
    // that the missing list was added.
    EXPECT_TRUE(c.dict().contains("fixtures"));
    EXPECT_EQ(c.bgimage_rect(), QRectF(0, 0, 192, 108));
    EXPECT_FLOAT_EQ(c.bgimage_scale(), 1.0f);
    EXPECT_FLOAT_EQ(c.dmx_ghost(), 0.25f);
    EXPECT_EQ(c.source_rect(), QRectF(0, 0, 1920, 1080));
    // Protocol 9 is out of range and falls back to 0, which is counted as a repair. The scale of 0
    // above becomes 1.
    EXPECT_EQ(c.ctx_protocol(), 0);
    EXPECT_EQ(repairs.value("ctx_protocol"), 1);
    EXPECT_EQ(c.basePixelSize(), QSizeF(1, 1));
}

TEST(PmContext, FixturesTakeTheContextIdAndTheFirstSetsTheProtocol) {
    PmContext::reset_unique_id();
    const QVariantList profiles{profile("RGB", 1)};
    PmContext c(context(qint64(3),
                        {fixture("RGB", "1", 1, "sACN"), fixture("RGB", "1", 4, "Art-Net"),
                         QVariant(QStringLiteral("not a fixture"))}),
                profiles);
    // The entry that is a string is skipped, leaving two fixtures. The first one's sACN decides
    // the context's protocol, and the later Art-Net does not change it.
    ASSERT_EQ(c.fixtures().size(), 2u);
    EXPECT_EQ(c.fixtures()[1]->mContext_unique_id(), 3);
    EXPECT_EQ(c.ctx_protocol(), 1);

    std::vector<PmFixture*> gone{c.fixtures()[0].get()};
    c.removeFixturesInArray(gone);
    ASSERT_EQ(c.fixtures().size(), 1u);
    // The dictionary has to lose the entry together with the object, or a saved document would
    // bring the fixture back.
    EXPECT_EQ(c.mutableCopyDeep().value("fixtures").toList().size(), 1);
}

TEST(PmContext, CopyTakesTheNextIdAndSameSettings) {
    PmContext::reset_unique_id();
    const QVariantList profiles{profile("RGB", 1)};
    PmContext source(context(qint64(4), {fixture("RGB", "1", 1)}), profiles);
    auto empty = PmContext::context(source, profiles, false);
    EXPECT_EQ(empty->unique_id(), 5);
    EXPECT_TRUE(empty->fixtures().empty());
    QVariantMap a = source.dict().value("context").toMap();
    QVariantMap b = empty->dict().value("context").toMap();
    // The id is the one setting that has to differ between a context and its copy, so it is taken
    // out before the comparison.
    a.remove("unique_id");
    b.remove("unique_id");
    EXPECT_EQ(a, b);
    auto full = PmContext::context(source, profiles, true);
    EXPECT_EQ(full->unique_id(), 6);
    ASSERT_EQ(full->fixtures().size(), 1u);
    EXPECT_EQ(full->fixtures()[0]->mContext_unique_id(), 6);
}

TEST(PmContext, PixelUnderACanvasPoint) {
    auto c = PmContext::initDummyWithPixelSize(QSizeF(1, 1), QSizeF(4, 4));
    c->setDrawableContextRect(QRectF(100, 100, 40, 40));
    bool inside = true;
    // A canvas point maps to (point - origin) / 4. Points outside are first moved to the nearest
    // one inside: x = 90 becomes 100 and gives 0, and 500 becomes 139, the last point of a
    // rectangle 40 wide from 100, giving 39 / 4. The flag is optional.
    EXPECT_EQ(c->pixelForMousePt(QPointF(90, 120), &inside), QPointF(0, 5));
    EXPECT_FALSE(inside);
    EXPECT_EQ(c->pixelForMousePt(QPointF(110, 102), &inside), QPointF(2.5, 0.5));
    EXPECT_TRUE(inside);
    EXPECT_EQ(c->pixelForMousePt(QPointF(500, 500)), QPointF(39.0 / 4, 39.0 / 4));
}

// A FIFO chosen as a background image (nothing writes to it): refused at
// once with its reason, rather than holding the pool's thread, and with it
// the end of the program, for good.
TEST(PmContext, ABackgroundImageThatIsAFifoIsRefusedUnread) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("stage.png");
    const ReleasedFifo fifo(path);
    ASSERT_TRUE(fifo.made());
    QElapsedTimer took;
    took.start();
    const PmBackgroundImport::Result read = PmBackgroundImport::read(path);
    // Opening a FIFO for reading normally blocks until a writer appears, so a quick return shows
    // that the path was checked beforehand.
    EXPECT_LT(took.elapsed(), 2000);
    EXPECT_FALSE(fifo.released()) << "the import waited in the FIFO";
    EXPECT_TRUE(read.stored.isEmpty());
    EXPECT_EQ(read.refusal.toStdString(),
              QStringLiteral("the file cannot be opened ('%1' is a FIFO, not a file to read)").arg(path).toStdString());
}

KELO_TEST_MAIN()
