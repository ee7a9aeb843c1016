// The texture and vignette panels with real events offscreen: loading,
// typing into their fields, jogging and writing back.

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "settings/KeloJoystickControl.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Selecting the old text makes the first key replace it, and Return commits, so one call is one
// complete edit.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

TEST(TopoTextureControl, SourceSizeSetsRangesAndScalesTheRectangle) {
    TopoTextureControl panel;
    panel.show();
    QVariantMap out;
    EXPECT_FALSE(panel.updateDictionary(out));
    EXPECT_TRUE(out.isEmpty());
    panel.loadFromDictionary(QVariantMap{{"texsize", "1920, 1080"}});
    EXPECT_EQ(panel.texRect(), QRectF(0, 0, 1, 1));
    // The jogs count in steps, not pixels: at a width of 1920 a step is 0.1, so the limit is 1920
    // / 0.1 = 19200. An origin may be negative, hence a range on both sides of 0.
    KeloJoystickControl* x = panel.joystick(4);
    EXPECT_EQ(x->minValue(), -19200);
    EXPECT_EQ(x->maxValue(), 19200);
    EXPECT_EQ(x->format(), "%0.1f");
    EXPECT_EQ(panel.joystick(6)->maxValue(), 19200);
    EXPECT_EQ(panel.joystick(6)->defaultValue(), 19200);

    // Smaller sizes get finer steps: 50 wide gives a scale of 0.01, and 8 high gives 8000 steps of
    // 0.001.
    panel.loadFromDictionary(QVariantMap{{"texsize", "50, 8"}, {"texrect", "10, 1, 40, 4"}});
    EXPECT_EQ(panel.joystick(6)->format(), "%0.01f");
    EXPECT_FLOAT_EQ(panel.joystick(6)->scale(), 0.01f);
    EXPECT_EQ(panel.joystick(7)->maxValue(), 8000);

    panel.loadFromDictionary(QVariantMap{
        {"texsize", "1920, 1080"}, {"texrect", "100, 0, 960, 1080"}, {"showgrid", "3"}});
    QSignalSpy reports(&panel, &TopoTextureControl::action);
    type(panel.sourceWidth(), "3840");
    // The rectangle keeps its share of the source: 3840 / 1920 = 2, so x goes from 100 to 200 and
    // the width from 960 to 1920, while y and height stay.
    EXPECT_EQ(panel.texRect(), QRectF(200, 0, 1920, 1080));
    EXPECT_EQ(reports.size(), 1);
    type(panel.sourceWidth(), "3840");
    EXPECT_EQ(reports.size(), 1) << "the same width again reports nothing";
    // Through zero and back: no rescale by infinity or NaN.
    type(panel.sourceWidth(), "0");
    type(panel.sourceWidth(), "1920");
    // The width ended at half of 3840, yet the rectangle is not halved: with 0 in between there is
    // no ratio to scale by.
    EXPECT_EQ(panel.texRect(), QRectF(200, 0, 1920, 1080));
    // A typo is no size of 0: nothing changes and the field shows the size.
    const qsizetype before = reports.size();
    type(panel.sourceWidth(), "19z0");
    EXPECT_EQ(panel.sourceWidth()->text(), "1920");
    EXPECT_EQ(panel.texRect(), QRectF(200, 0, 1920, 1080));
    EXPECT_EQ(reports.size(), before);
    // A sum is a size as every number field takes one.
    type(panel.sourceWidth(), "1920*2");
    EXPECT_EQ(panel.texRect(), QRectF(400, 0, 3840, 1080));
    EXPECT_EQ(reports.size(), before + 1);
    type(panel.sourceWidth(), "3840/2");
    EXPECT_EQ(panel.texRect(), QRectF(200, 0, 1920, 1080));

    // A typed origin goes through its jog.
    type(panel.joystick(4)->hText(), "12.5");
    EXPECT_DOUBLE_EQ(panel.texRect().x(), 12.5);
    panel.texOrient()->setCurrentIndex(6);
    // The index was set in code, so the test delivers the choice itself by calling actionProc.
    panel.actionProc(panel.texOrient(), 3);
    QTest::mouseClick(panel.flip(), Qt::LeftButton);
    ASSERT_TRUE(panel.updateDictionary(out));
    EXPECT_EQ(out.value("texsize").toString(), "1920, 1080");
    EXPECT_EQ(out.value("texrect").toString(), "12.5, 0, 1920, 1080");
    EXPECT_EQ(out.value("texorient").toString(), "6");
    EXPECT_EQ(out.value("texflipped").toString(), "1");
    EXPECT_EQ(out.value("texrotation").toString(), "0.0");
    EXPECT_EQ(out.value("showgrid").toString(), "3");
    panel.texOrient()->setCurrentIndex(0);
    panel.actionProc(panel.texOrient(), 3);
    // The map still holds the 6 written above, so the update has to remove the key, not just leave
    // it unwritten.
    panel.updateDictionary(out);
    EXPECT_FALSE(out.contains("texorient")) << "Normal is not stored";

    // Loading nothing hides the panel, and updateDictionary returns false again as it did before
    // the first load.
    panel.loadFromDictionary(std::nullopt);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.updateDictionary(out));
}

TEST(VignetteControl, EdgesLoadWriteBackAndKeepTheirBackups) {
    VignetteControl panel;
    panel.show();
    // Three ways for an edge to start: left is on with amount, curve and power, top has just a
    // backup, and right has no entry at all.
    QVariantMap d{{"scale", "1920, 1080"}, {"left", "96, 1, 1.5"}, {"top_bk", "54"}};
    EXPECT_FALSE(panel.updateDictionary(d));
    panel.loadFromDictionary(d);
    // A reference, so the checks after later edits and loads read the edge's current values.
    const auto& left = panel.edge(VignetteControl::kLeft);
    EXPECT_TRUE(left.enable);
    EXPECT_FLOAT_EQ(left.amount, 96.0f);
    EXPECT_EQ(left.toAmount->hText()->text(), "96.0");
    EXPECT_EQ(left.toCurve->currentText(), "Raised Cosine");
    EXPECT_EQ(left.toPower->hText()->text(), "1.500");
    // A backup loads its amount but leaves the edge off with its jog disabled; the curve and power
    // it lacks take their defaults.
    const auto& top = panel.edge(VignetteControl::kTop);
    EXPECT_FALSE(top.enable);
    EXPECT_FLOAT_EQ(top.amount, 54.0f);
    EXPECT_EQ(top.toCurve->currentText(), "Linear");
    EXPECT_FALSE(top.toAmount->controlEnabled());
    const auto& right = panel.edge(VignetteControl::kRight);
    EXPECT_FLOAT_EQ(right.amount, 0.1f);
    EXPECT_FLOAT_EQ(right.power, 1.0f);

    QSignalSpy reports(&panel, &VignetteControl::action);
    type(panel.sourceWidth(), "3,840");
    EXPECT_EQ(panel.texSize().width(), 3840);
    // Edge amounts scale with the source: 96 * 3840 / 1920 = 192.
    EXPECT_FLOAT_EQ(left.amount, 192.0f);
    EXPECT_EQ(reports.size(), 1);
    type(panel.sourceWidth(), "wide");
    EXPECT_EQ(panel.sourceWidth()->text(), "3840");
    EXPECT_EQ(panel.texSize().width(), 3840);
    EXPECT_EQ(reports.size(), 1);

    // Off keeps the stored text as a backup; on again writes the panel's.
    QTest::mouseClick(left.toEnable, Qt::LeftButton);
    ASSERT_TRUE(panel.updateDictionary(d));
    EXPECT_FALSE(d.contains("left"));
    // The backup is the text as it was stored, so it still says 96 although the panel already
    // holds 192.
    EXPECT_EQ(d.value("left_bk").toString(), "96, 1, 1.5");
    QTest::mouseClick(left.toEnable, Qt::LeftButton);
    panel.updateDictionary(d);
    EXPECT_EQ(d.value("left").toString(), "192, 1, 1.5");
    EXPECT_FALSE(d.contains("left_bk"));
    EXPECT_EQ(d.value("scale").toString(), "3840, 1080");
    // One report for the typed width and one for each click; the refused text and the dictionary
    // updates add none.
    EXPECT_EQ(reports.size(), 3);

    panel.loadFromDictionary(QVariantMap{{"scale", "1920, 50"}});
    EXPECT_EQ(top.toAmount->format(), "%0.2f");
    EXPECT_FLOAT_EQ(top.toAmount->scale(), 0.01f);
    // The top edge is measured along the height: 50 / 0.01 = 5000 steps.
    EXPECT_EQ(top.toAmount->maxValue(), 5000);
}

TEST(VignetteControl, LenientEdgeTexts) {
    EXPECT_FLOAT_EQ(*VignetteControl::amountFromString("1/4"), 0.25f);
    EXPECT_FALSE(VignetteControl::amountFromString("1/0").has_value());
    EXPECT_EQ(VignetteControl::intValueNoComma("1,920").value_or(-1), 1920);
    EXPECT_FALSE(VignetteControl::intValueNoComma("19x0"));
    // A comma must group thousands, so 1,920 is a number and 1,2 is not.
    EXPECT_FALSE(VignetteControl::intValueNoComma("1,2"));
    EXPECT_FALSE(VignetteControl::intValueNoComma("-5"));
    EXPECT_EQ(VignetteControl::intValueNoComma("1920+80").value_or(-1), 2000);
    VignetteControl panel;
    // The rows share one panel and their order matters: 3/0 keeps the 12 that the row before it
    // loaded. A missing power becomes 1, while an unreadable one becomes 0.
    const struct {
        const char* text;
        float amount;
        int curve;
        float power;
    } cases[] = {{"12", 12, 0, 1},
                 {"12, 2", 12, 2, 1},
                 {"3/0, 1, 2", 12, 1, 2},  // a zero divisor keeps the old amount
                 {"x, y, z", 0, 0, 0},
                 {"", 0, 0, 1}};
    for (const auto& c : cases) {
        panel.loadFromDictionary(QVariantMap{{"scale", "100, 100"}, {"left", c.text}});
        const auto& e = panel.edge(VignetteControl::kLeft);
        EXPECT_FLOAT_EQ(e.amount, c.amount) << c.text;
        EXPECT_EQ(e.curve, c.curve) << c.text;
        EXPECT_FLOAT_EQ(e.power, c.power) << c.text;
    }
    // Zero sizes: amounts keep finite values.
    panel.loadFromDictionary(QVariantMap{{"scale", "0, 0"}, {"left", "5"}});
    panel.loadFromDictionary(QVariantMap{{"scale", "100, 100"}, {"left_bk", "5"}});
    // The load before this one follows a size of 0, where scaling by new over old would divide by
    // zero.
    EXPECT_TRUE(std::isfinite(panel.edge(VignetteControl::kLeft).amount));
    EXPECT_EQ(VignetteControl::defaultDictionary(),
              (QVariantMap{{"scale", "1, 1"}, {"type", "rect"}}));
}

}  // namespace

KELO_TEST_MAIN_GUI()
