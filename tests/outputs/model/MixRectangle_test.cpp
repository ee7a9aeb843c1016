// The mix model: fields, counters, naming, renumbering, titles and queries.

#include "outputs/model/MixRectangle.h"
#include "support/TestMain.h"
#include "outputs/OutputsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using MixModel = MixTableTest;

// Checks the mix model in two ways. Single MixRectangle objects on the stack serve for defaults,
// setters, counters and matrix validity; mixes in the static table serve for whatever depends on
// other mixes, such as names, renumbering, titles and family queries. The table is filled by
// addRect(), which passes index 0 so that the table picks a free one, or from sampleMixes(), where
// output 2 and mix 34 are children of mix 33 and mix 35 lists 33 and 34. Counters such as
// screenIncrement() are shared by all mixes, so tests compare them with a value read beforehand.
MixRectangle* addRect(bool output, int screen = 0, QSizeF size = {100, 50}) {
    return MixRectangle::mixRectangleAtIndex(
        MixRectangle::addNewMix(size, screen, output, 0, 0));
}

TEST_F(MixModel, FreshRectangleReadsItsDefaults) {
    MixRectangle m;
    m.setMixIndex(7);
    // With no name set, one is built from the index, padded to three digits.
    EXPECT_EQ(m.name(), "Untitled Mix 007");
    EXPECT_STREQ(m.idText(), "007");
    EXPECT_EQ(m.customColor(), QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(m.screen_uuid(), "");
    // A null QString also equals "", so the comparison above cannot tell the two apart; this check
    // does.
    EXPECT_FALSE(m.screen_uuid().isNull());
}

TEST_F(MixModel, SettersRaiseTheCountersTheyShould) {
    MixRectangle m;
    m.setRect({1, 2, 3, 4});
    int updated = m.updated();
    m.setRect({1, 2, 3, 4});
    EXPECT_EQ(m.updated(), updated) << "an equal rectangle changes nothing";
    // Unlike setRect(), setParent() does not skip an equal value. The exact count of one also
    // shows that the repeated rectangle above added nothing.
    m.setParent(0);
    EXPECT_EQ(m.updated(), updated + 1) << "the same parent still forces an update";

    m.setBmd_sync_group(4);
    EXPECT_EQ(m.bmd_sync_group(), 4);
    // 4 is accepted, but 5 is out of range and resets the group to 0; it is neither cut to 4 nor
    // ignored.
    m.setBmd_sync_group(5);
    EXPECT_EQ(m.bmd_sync_group(), 0);

    const int screens = MixRectangle::screenIncrement();
    m.setScreen_uid(9);
    // Repeats the value just set, so the three setter calls raise the shared counter by two.
    m.setScreen_uid(9);
    m.setScreen_real_uid(3);
    EXPECT_EQ(MixRectangle::screenIncrement(), screens + 2);

    m.setNeedsSave(false);
    m.setName("A");
    EXPECT_TRUE(m.needsSave());
    m.setNeedsSave(false);
    m.setName("A");
    // 0 is already the colour id of a fresh mix, so this counts as unchanged.
    m.setUnique_ui_color_id(0);
    EXPECT_FALSE(m.needsSave()) << "unchanged name and colour id";

    m.setMix_offset({0, 1});
    EXPECT_TRUE(m.unnatural());
    // The flag follows the current offset and is not sticky: going back to zero clears it.
    m.setMix_offset({0, 0});
    EXPECT_FALSE(m.unnatural());
}

TEST_F(MixModel, MatricesAreValidUntilTheWorldChanges) {
    MixRectangle m;
    // The first 16 values are the matrix and the last four the eye, which is copied only when the
    // second argument is true.
    const float values[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    m.setMatrix3d(values, false);
    EXPECT_EQ(m.matrix3d()[15], 16);
    EXPECT_EQ(m.matrix3d()[16], 0) << "no eye asked for";
    m.setMatrix3d(values, true);
    EXPECT_EQ(m.matrix3d()[19], 20);
    // A null pointer leaves the stored values as they were.
    m.setMatrix3d(nullptr, true);
    EXPECT_EQ(m.matrix3d()[19], 20);

    m.setMatrixValid(true);
    EXPECT_TRUE(m.matrixValid());
    MixRectangle surface;
    surface.setMixIndex(0);
    // Recalculating a mix with index 0 counts as a change of the world. The surface has no link to
    // m, yet m loses its validity, so validity depends on shared state and not just on a flag in
    // m.
    surface.recalculate();  // the world changed
    EXPECT_FALSE(m.matrixValid());
    m.setMatrixValid(true);
    EXPECT_TRUE(m.matrixValid());

    // New controls make the mix have a matrix, but one that does not count as valid until
    // setMatrixValid() is called again.
    m.setMatrixControls({{"fov", "30"}});
    EXPECT_TRUE(m.hasMatrix());
    EXPECT_FALSE(m.matrixValid());
}

TEST_F(MixModel, OutputsAreNamedByTheirMaster) {
    // The index is 5 in all cases. A suffix appears only when the master differs from the index,
    // and only names in the default output form are rewritten. In the last case " (Master2)" is
    // cut out of the middle and the warning goes to the end.
    const struct {
        const char* what;
        QString name;
        unsigned master;
        QString expected;
    } cases[] = {
        {"another master is added", "Output 005", 3, "Output 005 (Master3)"},
        {"short index form", "Output 5", 3, "Output 5 (Master3)"},
        {"its own index stays", "Output 005", 5, "Output 005"},
        {"the operator's own name", "Left wall", 3, "Left wall"},
        {"an old master is replaced", "Output 005 (Master2)", 3, "Output 005 (Master3)"},
        {"no master is said", "Output 005", 0, "Output 005 - NO DMX Master"},
        {"said once only", "Output 005 - NO DMX Master", 0, "Output 005 - NO DMX Master"},
        {"a master ends the warning", "Output 005 - NO DMX Master", 3, "Output 005 (Master3)"},
        {"text after the master stays", "Output 005 (Master2) left", 0,
         "Output 005 left - NO DMX Master"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees index 5, which every pass asks for again.
        MixRectangle::removeAll();
        MixRectangle* m = MixRectangle::mixRectangleAtIndex(
            MixRectangle::addNewMix({10, 10}, 0, true, 0, 5));
        ASSERT_NE(m, nullptr);
        m->setIsOutput(true);
        // The name has to be in place before the master is set, because setMaster_num() is the
        // call that rewrites it.
        m->setName(c.name);
        m->setMaster_num(c.master);
        EXPECT_EQ(m->name(), c.expected);
    }
}

TEST_F(MixModel, ChildOutputsNeverCarryTheWarning) {
    MixRectangle* parent = addRect(false);
    MixRectangle* child = addRect(true);
    child->setIsOutput(true);
    child->setParent(unsigned(parent->mixIndex()));
    child->setName("Output 001 - NO DMX Master");
    // Runs after setParent(), so that the family is up to date before the masters are set.
    MixRectangle::updateConfiguration();
    child->setMaster_num(0);
    EXPECT_EQ(child->name(), "Output 001 - NO DMX Master") << "a child has no master of its own";
    parent->setIsOutput(true);
    // Setting the master of a parent output also goes through its children: the child's name
    // changes without a call on the child.
    parent->setMaster_num(4);
    EXPECT_EQ(child->name(), "Output 001") << "the parent's master covers the child";
    // A plain mix is never renamed.
    MixRectangle* mix = addRect(false);
    mix->setMaster_num(0);
    // The parent took 33, the first index for plain mixes, so this one is 34.
    EXPECT_EQ(mix->name(), "Mix 034");
}

TEST_F(MixModel, ChangeIndexMovesEveryReference) {
    ASSERT_TRUE(MixRectangle::configureWithDictionary(sampleMixes()));
    MixRectangle* stage = MixRectangle::mixRectangleAtIndex(33);
    // Adds a texture source to the references, beside the parents and the multi-mix list that the
    // sample already has.
    MixRectangle::mixRectangleAtIndex(1)->setTex_source(33);
    const uint64_t revision = MixRectangle::tableRevision();

    // 999 is the highest index allowed, so 1000 is the first one refused.
    EXPECT_FALSE(stage->changeIndex(1000));
    EXPECT_FALSE(stage->changeIndex(-1));
    EXPECT_FALSE(stage->changeIndex(34)) << "taken";
    EXPECT_EQ(stage->mixIndex(), 33);
    EXPECT_EQ(MixRectangle::tableRevision(), revision) << "a refused renumbering changes nothing";

    ASSERT_TRUE(stage->changeIndex(999));
    // The same object stays in use and only its key changes, so pointers held by callers remain
    // good across a renumbering.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(999), stage);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(33), nullptr);
    EXPECT_STREQ(stage->idText(), "999");
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(2)->parent(), 999u);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(34)->parent(), 999u);
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->tex_source(), 999u);
    // The list holds indices as text. Only the entry for 33 is replaced, and its position is kept.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(35)->multi_mix(), QStringList({"999", "34"}));

    // Renumbered to 999, it can still be deleted.
    EXPECT_TRUE(MixRectangle::_privateDeleteMix(999));
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(999), nullptr);
    EXPECT_FALSE(MixRectangle::_privateDeleteMix(0)) << "the global surface stays";
}

TEST_F(MixModel, TitlesAndDescriptions) {
    ASSERT_TRUE(MixRectangle::configureWithDictionary(sampleMixes()));
    // The prefix tells the kind: global surface, mix or output. The surface shows no rectangle.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(0)->mixTitle(), "GS:000");
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(34)->mixTitle(), "Mix:034 (1932,9 200x100)");
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->mixTitle(), "Out:001 (0,0 1920x1080)");

    MixRectangle* big = MixRectangle::mixRectangleAtIndex(33);
    big->setRect({-1e7, 1e7, 1e7, 1e7});
    const QString title = big->mixTitle();
    EXPECT_LE(title.size(), 35) << "huge coordinates are cut, not undefined";

    // The DisplayID is printed in hexadecimal: the same output matches display 0x1234 in
    // FamilyQueries.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(1)->description(),
              "MixRectangle 1: 'Output 001 (Master2)' {{0, 0}, {1920, 1080}}"
              "\r      Screen: 1, DisplayID: 1234");
    // section() from field 1 drops the first line with the mix itself and leaves the list of
    // children, in order of their index.
    EXPECT_EQ(MixRectangle::mixRectangleAtIndex(33)->description().section("\r      ", 1, -1),
              "Child 1: 002\r      Child 2: 034");
    MixRectangle* inset = MixRectangle::mixRectangleAtIndex(34);
    // 1.25 is held exactly and lies halfway between 1.2 and 1.3; the expected text takes the even
    // digit, 1.2.
    inset->setOrgOffset({1.25, -2});
    EXPECT_TRUE(inset->description().contains("\r      Parent: 033 - worldrect {{1930, 10}, {200, 100}}"
                                              "\r      Offset: 1.2,-2.0"))
        << qPrintable(inset->description());
}

TEST_F(MixModel, FamilyQueries) {
    ASSERT_TRUE(MixRectangle::configureWithDictionary(sampleMixes()));
    MixRectangle* stage = MixRectangle::mixRectangleAtIndex(33);
    EXPECT_TRUE(stage->hasChildOutputs());
    EXPECT_FALSE(stage->allChildOutputsHaveSameRotation()) << "output 002 is turned by 90";
    MixRectangle::mixRectangleAtIndex(2)->setMix_rotation(0);
    EXPECT_TRUE(stage->allChildOutputsHaveSameRotation());
    // The same rotation separates the two queries: the first looks at outputs only and passes over
    // mix 034, the second looks at every child.
    MixRectangle::mixRectangleAtIndex(34)->setMix_rotation(NAN);
    EXPECT_TRUE(stage->allChildOutputsHaveSameRotation()) << "mix 034 is no output";
    EXPECT_FALSE(stage->allChildrenHaveSameRotation()) << "a NaN never matches";

    // 0 is the answer for "none", both for master 0 and for a master no mix uses, such as 9.
    EXPECT_EQ(MixRectangle::firstMixForDMX_Master(0), 0u);
    EXPECT_EQ(MixRectangle::firstMixForDMX_Master(2), 1u);
    EXPECT_EQ(MixRectangle::firstMixForDMX_Master(3), 2u);
    EXPECT_EQ(MixRectangle::firstMixForDMX_Master(9), 0u);

    MixRectangle* one = MixRectangle::mixRectangleAtIndex(1);
    EXPECT_TRUE(one->needScreenWarning()) << "display 1234 chosen, none found";
    // The display found now equals the one chosen, which ends the warning.
    one->setScreen_real_uid(0x1234);
    EXPECT_FALSE(one->needScreenWarning());
    MixRectangle* two = MixRectangle::mixRectangleAtIndex(2);
    two->setScreen_real_uid(0x1234);
    EXPECT_TRUE(two->needScreenWarning()) << "found a display another output has chosen";
    // No output has chosen 0x99, so finding it is no conflict.
    two->setScreen_real_uid(0x99);
    EXPECT_FALSE(two->needScreenWarning());
}

// With a and b as each other's parent, a walk up or down the family would never end by itself.
// That the calls return at all is the main check; finite positions come second.
TEST_F(MixModel, ParentLoopsEndWithoutRecursingForever) {
    MixRectangle* a = addRect(false);
    MixRectangle* b = addRect(false);
    a->setParent(unsigned(b->mixIndex()));
    b->setParent(unsigned(a->mixIndex()));
    a->setRect({5, 5, 10, 10});
    MixRectangle::updateConfiguration();
    a->forceUpdate();
    EXPECT_TRUE(std::isfinite(a->worldrect().x()));
    EXPECT_TRUE(std::isfinite(b->worldrect().x()));
}

TEST_F(MixModel, FourCharacterCodes) {
    EXPECT_TRUE(fourCCfromInt(0).isNull());
    // The first character sits in the highest byte: H is 0x48, p is 0x70, 6 is 0x36 and 0 is 0x30.
    EXPECT_EQ(fourCCfromInt(0x48703630), "Hp60");
    EXPECT_EQ(fourCCfromInt(0x48700000), "Hp") << "stops at the first NUL";
    EXPECT_EQ(intFromFourCC(QString()), 0u);
    EXPECT_EQ(intFromFourCC("Hp60"), 0x48703630u);
    // A short text is filled with zero bytes at the low end, the reverse of stopping at the first
    // NUL. Text beyond four characters is ignored.
    EXPECT_EQ(intFromFourCC("Hp"), 0x48700000u);
    EXPECT_EQ(intFromFourCC("Hp60xyz"), 0x48703630u);
}

TEST_F(MixModel, SortByMixIndex) {
    MixRectangle a, b;
    a.setMixIndex(1);
    b.setMixIndex(2);
    EXPECT_TRUE(SortByMixIndex(&a, &b));
    EXPECT_FALSE(SortByMixIndex(&b, &a));
    // A null pointer gives false and is not read.
    EXPECT_FALSE(SortByMixIndex(nullptr, &a));
}

}  // namespace

KELO_TEST_MAIN()
