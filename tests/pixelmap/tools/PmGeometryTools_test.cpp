/*
 * Runs geometry tools on a small document and compares where the fixtures end up, then checks a
 * refused grid, clamping at zero, an empty selection and the reading of typed points. load()
 * builds the document and selects its fixtures, PmGeometryTools::apply() moves them, and places()
 * reads them back in address order. The selection must be set before apply(), as the tools work on
 * nothing else. One model serves all the cases of a test, so undo steps are compared as
 * differences.
 */
#include "pixelmap/tools/PmGeometryTools.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace pmtest;
using Tool = PmGeometryTools::Tool;

namespace {

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    }
    // Fixtures at `places`, all selected, given in reverse address order so
    // that the tools' universe/address order shows. The context is 640 x 480.
    void load(const std::vector<QPointF>& places) {
        QVariantList list;
        // The first place gets the highest address: three places get 3, 2 and 1. places()
        // therefore returns them in the opposite order to the one given here.
        for (size_t i = 0; i < places.size(); ++i) {
            QVariantMap f = fixture("P1", qint64(1), int(places.size() - i), "Art-Net", places[i].x(), places[i].y());
            list.append(f);
        }
        QVariantMap ctx = context(qint64(0), list);
        // toMap() returns a copy, so the changed settings have to be put back into `ctx`. The size
        // is what the flips mirror in: x 0 goes to 640, y 80 to 480 - 80 = 400.
        QVariantMap settings = ctx.value("context").toMap();
        settings.insert("context_size", "{640, 480}");
        ctx.insert("context", settings);
        const QVariantMap doc = document({ctx}, {profile("P1", 1, 3)});
        // load() runs once per case on the same model, which keeps its profiles between documents;
        // P1 is the same in each.
        if (model.profileList().isEmpty()) model.loadFixtureProfiles(doc, false, true);
        ASSERT_EQ(model.loadPixelMapData(&doc), QString());
        model.selectContextNum(1);
        for (const auto& f : model.selectedContext()->fixtures()) f->setMSelected(true);
    }
    // Positions in address order.
    std::vector<QPointF> places() const {
        std::vector<QPointF> out;
        for (PmFixture* f : PmGeometryTools::selectedFixtures(model)) out.push_back(f->mPosition());
        return out;
    }

    QTemporaryDir dir;
    PixelMapModel model;
};

void expectNear(const std::vector<QPointF>& got, const std::vector<QPointF>& want, const char* name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
        // Rotations and arcs give rounded results, so positions are compared with a tolerance.
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-3) << name << " #" << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-3) << name << " #" << i;
    }
}

TEST_F(GeometryTest, ToolsMoveTheSelectionInAddressOrder) {
    struct Case {
        const char* name;
        Tool tool;
        PmGeometryTools::Fields fields;
        // Its centre is the pivot: (40, 40, 20, 20) puts an arc of radius 10 around (50, 50),
        // starting at (50, 60). A quarter turn about (10, 10) takes (20, 10), an offset of (10,
        // 0), to (10, 20).
        QRectF frame;
        std::vector<QPointF> before;  // in address order
        std::vector<QPointF> after;
    };
    auto with = [](auto set) {
        PmGeometryTools::Fields f;
        set(f);
        return f;
    };
    // An open arc includes both ends, so three fixtures over 180 degrees stand 180 / 2 = 90 apart;
    // a ring divides by the count, 360 / 4 = 90, or the last would land on the first. A line
    // spaces five fixtures by 100 / 4 = 25. A single fixture, row or column has no gap to divide
    // and stays at the start. Respacing counts from the first address: 10, 14, 18, whatever x the
    // others had. Scaling by 0 moves nothing but still adds an undo step.
    const std::vector<Case> cases{
        {"scale by 0 keeps", Tool::MultX, with([](auto& f) { f.multFactor = 0; }), {}, {{10, 5}}, {{10, 5}}},
        {"scale x", Tool::MultX, with([](auto& f) { f.multFactor = 2; }), {}, {{10, 5}}, {{20, 5}}},
        {"move y", Tool::MoveY, with([](auto& f) { f.moveFactor = 3; }), {}, {{10, 5}}, {{10, 8}}},
        {"rotate 90 about (10,10)", Tool::Rot, with([](auto& f) { f.rotFactor = 90; }), QRectF(0, 0, 20, 20),
         {{20, 10}}, {{10, 20}}},
        {"flip x at 0", Tool::FlipX, {}, {}, {{0, 7}}, {{640, 7}}},
        {"flip y", Tool::FlipY, {}, {}, {{0, 80}}, {{0, 400}}},
        {"arc", Tool::Circle, with([](auto& f) { f.arcDegrees = 180; f.radius = 10; }), QRectF(40, 40, 20, 20),
         {{0, 0}, {1, 1}, {2, 2}}, {{50, 60}, {40, 50}, {50, 40}}},
        {"ring", Tool::CircleClosed, with([](auto& f) { f.arcDegrees = 360; f.radius = 10; }),
         QRectF(40, 40, 20, 20), {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{50, 60}, {40, 50}, {50, 40}, {60, 50}}},
        {"one fixture on an arc", Tool::Circle, with([](auto& f) { f.arcDegrees = 180; f.radius = 10; }),
         QRectF(40, 40, 20, 20), {{0, 0}}, {{50, 60}}},
        {"align top", Tool::AlignTopEdge, {}, {}, {{1, 9}, {5, 3}}, {{1, 9}, {5, 9}}},
        {"respace", Tool::RespaceHorizontal, with([](auto& f) { f.spacingHorizontal = 4; }), {},
         {{10, 1}, {0, 2}, {0, 3}}, {{10, 1}, {14, 2}, {18, 3}}},
        {"linear", Tool::LinearDistribution, with([](auto& f) { f.pointA = {0, 0}; f.pointB = {100, 0}; }), {},
         {{9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}}, {{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}}},
        {"linear, one fixture", Tool::LinearDistribution, with([](auto& f) { f.pointA = {5, 6}; f.pointB = {100, 0}; }),
         {}, {{9, 9}}, {{5, 6}}},
        {"grid 2x3", Tool::RectangularDistribution,
         with([](auto& f) { f.pointA = {0, 0}; f.pointB = {20, 10}; f.rows = 2; f.columns = 3; }), {},
         std::vector<QPointF>(6, QPointF(1, 1)), {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}}},
        {"grid of one row", Tool::RectangularDistribution,
         with([](auto& f) { f.pointA = {4, 4}; f.pointB = {20, 10}; f.rows = 1; f.columns = 2; }), {},
         {{1, 1}, {1, 1}}, {{4, 4}, {20, 4}}},
        {"grid of one column", Tool::RectangularDistribution,
         with([](auto& f) { f.pointA = {4, 4}; f.pointB = {20, 10}; f.rows = 2; f.columns = 1; }), {},
         {{1, 1}, {1, 1}}, {{4, 4}, {4, 10}}},
    };
    for (const Case& c : cases) {
        // Turned round here and again by load()'s addresses, so `before[0]` ends up at address 1.
        std::vector<QPointF> given(c.before.rbegin(), c.before.rend());
        load(given);
        // Taken after load(), so that only the tool's own step is counted.
        const int steps = model.undoManager().count();
        const auto result = PmGeometryTools::apply(model, c.tool, c.fields, c.frame);
        EXPECT_TRUE(result.applied) << c.name;
        EXPECT_EQ(model.undoManager().count(), steps + 1) << c.name;
        expectNear(places(), c.after, c.name);
    }
}

TEST_F(GeometryTest, RefusalsAndClamping) {
    PmGeometryTools::Fields grid;
    grid.rows = 2;
    grid.columns = 2;
    grid.pointB = {10, 10};
    load(std::vector<QPointF>(5, QPointF(3, 3)));
    auto result = PmGeometryTools::apply(model, Tool::RectangularDistribution, grid, {});
    EXPECT_FALSE(result.applied);
    EXPECT_EQ(result.alertText, "Rows x Columns (2 x 2 = 4) must be greater than the number of selected fixtures (5).\n"
                                "No action taken.");
    expectNear(places(), std::vector<QPointF>(5, QPointF(3, 3)), "grid too small");

    result = PmGeometryTools::apply(model, Tool::NudgeLeft, {}, {});
    EXPECT_TRUE(result.applied);
    // Only the last of the four nudges is checked: by then all five fixtures, from x = 3, would
    // pass zero, so they are counted as negatives and held at 0 while y stays 3.
    for (int i = 0; i < 3; ++i) result = PmGeometryTools::apply(model, Tool::NudgeLeft, {}, {});
    EXPECT_EQ(result.negatives, 5);
    EXPECT_EQ(result.alertTitle, "Negative X/Y positions");
    expectNear(places(), std::vector<QPointF>(5, QPointF(0, 3)), "clamped");

    // Nothing selected: no step.
    for (const auto& f : model.selectedContext()->fixtures()) f->setMSelected(false);
    // Counted afresh, since the nudges above added steps of their own.
    const int steps = model.undoManager().count();
    EXPECT_FALSE(PmGeometryTools::apply(model, Tool::NudgeRight, {}, {}).applied);
    EXPECT_EQ(model.undoManager().count(), steps);
}

TEST(GeometryPoints, FieldsReadAsXCommaY) {
    struct Case {
        QString text;
        bool ok;
        QPointF point;
    };
    // Only a text of exactly two parts sets y: "40" and "40,1,2" both give (40, 0). Parts that go
    // unused are still checked, so "40,1,x" is refused, as is the empty part in "40,". A finite
    // number can be refused too: 2000000 is out of range.
    const std::vector<Case> cases{
        {"12.5,7", true, {12.5, 7}},
        {" -3 , 4 ", true, {-3, 4}},
        {"40", true, {40, 0}},
        {"40,1,2", true, {40, 0}},
        // Every part is a number a position can take, or the point is refused.
        {"x,y", false, {}},
        {"12abc,5", false, {}},
        {"5,12abc", false, {}},
        {"abc", false, {}},
        {"nan,0", false, {}},
        {"0,inf", false, {}},
        {"1e400,0", false, {}},
        {"2000000,0", false, {}},
        {"40,1,x", false, {}},
        {"40,", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        const PmGeometryTools::PointReading r = PmGeometryTools::readPoint(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text.toStdString();
        // A reason is given exactly when the point is refused.
        EXPECT_EQ(r.reason.isEmpty(), c.ok) << c.text.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.point, c.point) << c.text.toStdString();
        }
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
