// Re-addressing a screen's controls: packed from the start address in
// address or screen order, refused past 512, written back only on a change.

#include "imageremap/ImageRemapControlsRenumber.h"

#include "imageremap/ImageRemapAlert.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

PlistNode::Ptr controls(std::initializer_list<QVariantMap> list) {
    QVariantList l;
    for (const QVariantMap& m : list) l << m;
    return PlistNode::fromVariant(l);
}

// Addresses are stored from 0 and shown from 1, so control(9) appears in the dialog as 10. The
// default format and parameter take one address each, which keeps the sums in the tests simple.
QVariantMap control(qint64 address, qint64 format = 2, qint64 parameter = 4) {
    return {{"address", address}, {"format", format}, {"parameter", parameter}};
}

// -99 stands for a missing address, so a dropped key cannot pass for a real one.
std::vector<qint64> addresses(const PlistNode::Ptr& list) {
    std::vector<qint64> out;
    for (const PlistNode::Ptr& c : list->items()) out.push_back(c->integerValue("address", -99));
    return out;
}

// Collects alerts instead of letting them show. The presenter captures this object's pointer, so
// the destructor must clear it, or a later alert would write into a destroyed object.
struct Alerts {
    QStringList titles, texts;
    Alerts() {
        ImageRemapAlert::setPresenter(
            [this](ImageRemapAlert::Style, const QString& title, const QString& text) {
                titles << title;
                texts << text;
            });
    }
    ~Alerts() { ImageRemapAlert::setPresenter({}); }
};

const PlistNode::Ptr kUniverses = PlistNode::fromVariant(QVariantList{"0", "3", "7"});

TEST(ImageRemapControlsRenumber, AddressesNeededByFormatAndParameter) {
    const struct {
        // The count is the addresses one value takes times the number of values. Format 0 takes 4,
        // so parameter 34 with its four values needs 16; format 5 takes 2, so parameter 35 with
        // three values needs 6.
        int format, parameter, needs;
    } cases[] = {{0, 4, 4}, {1, 4, 2}, {5, 35, 6}, {2, 34, 4}, {0, 34, 16}, {3, 35, 3}, {9, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ImageRemapControlsRenumber::requiredAddresses(c.format, c.parameter), c.needs)
            << c.format << "/" << c.parameter;
}

TEST(ImageRemapControlsRenumber, PacksInAddressOrderOrScreenOrder) {
    Alerts alerts;
    for (int sort : {0, 1}) {
        // Stored 9, 2, 6: the file's 10, 3, 7.
        const PlistNode::Ptr list = controls({control(9), control(2), control(6)});
        ImageRemapControlsRenumber dialog;
        // Loading fills the fields from the lowest and highest stored address, each plus one: 2
        // gives 3 and 9 gives 10.
        dialog.setControls(list, kUniverses);
        EXPECT_EQ(dialog.fromAddress()->text(), "3");
        EXPECT_EQ(dialog.lastAddressText(), "10");
        dialog.fromAddress()->setText("1");
        ASSERT_TRUE(dialog.autoRenumber(sort));
        EXPECT_EQ(dialog.lastAddressText(), "3");
        // Nothing is written before OK.
        EXPECT_EQ(addresses(list), (std::vector<qint64>{9, 2, 6}));
        ASSERT_TRUE(dialog.commit());
        // With sort 0 the lowest old address comes first: 2 becomes 0, 6 becomes 1 and 9 becomes
        // 2, which reads 2, 0, 1 in list order. With sort 1 the list order itself is numbered.
        const std::vector<qint64> expected = sort == 0 ? std::vector<qint64>{2, 0, 1} : std::vector<qint64>{0, 1, 2};
        EXPECT_EQ(addresses(list), expected);
    }
    EXPECT_TRUE(alerts.titles.isEmpty());
}

// The start is typed as the panel's address fields are: "2*5" starts at
// 10, and "To:" shows where the run would end while it is typed.
TEST(ImageRemapControlsRenumber, TheStartTakesArithmeticAndToFollowsTheTyping) {
    Alerts alerts;
    const PlistNode::Ptr list = controls({control(9), control(2), control(6)});
    ImageRemapControlsRenumber dialog;
    dialog.setControls(list, kUniverses);
    // Selecting first makes the typed keys replace the old start instead of being added to it.
    // Three controls from 511 would end at 511 + 3 - 1 = 513, one past the universe.
    dialog.fromAddress()->selectAll();
    QTest::keyClicks(dialog.fromAddress(), "511");
    EXPECT_EQ(dialog.lastAddressText(), "513");
    EXPECT_TRUE(dialog.lastAddressInRed());
    dialog.fromAddress()->selectAll();
    QTest::keyClicks(dialog.fromAddress(), "2*5");
    EXPECT_EQ(dialog.lastAddressText(), "12");
    EXPECT_FALSE(dialog.lastAddressInRed());
    // Nothing is renumbered before the start is applied.
    EXPECT_EQ(addresses(list), (std::vector<qint64>{9, 2, 6}));
    ASSERT_TRUE(dialog.autoRenumber(0));
    EXPECT_EQ(dialog.fromAddress()->text(), "10");
    EXPECT_EQ(dialog.lastAddressText(), "12");
    ASSERT_TRUE(dialog.commit());
    // Start 10 is stored as 9, so the old 2, 6 and 9 become 9, 10 and 11 while the list keeps its
    // order.
    EXPECT_EQ(addresses(list), (std::vector<qint64>{11, 9, 10}));
    EXPECT_TRUE(alerts.titles.isEmpty());
}

TEST(ImageRemapControlsRenumber, RefusesToRunPastTheUniverse) {
    Alerts alerts;
    const PlistNode::Ptr list = controls({control(100, 5, 35), control(0)});
    ImageRemapControlsRenumber dialog;
    dialog.setControls(list, kUniverses);
    EXPECT_EQ(dialog.numberOfAddresses(), 7);
    dialog.fromAddress()->setText("506");  // 6 + 1 addresses end at 512
    EXPECT_TRUE(dialog.autoRenumber(1));
    EXPECT_EQ(dialog.lastAddressText(), "512");
    // One further, 507 + 7 - 1 is 513. The refused run must leave the earlier one in place, which
    // is why the field goes back to 506.
    dialog.fromAddress()->setText("507");
    EXPECT_FALSE(dialog.autoRenumber(1));
    EXPECT_EQ(alerts.titles, QStringList{"Cannot Readdress"});
    EXPECT_EQ(dialog.fromAddress()->text(), "506");  // the first control's address again
    // A start that is no address says so rather than blaming the universe.
    for (const char* typed : {"5o6", "0"}) {
        dialog.fromAddress()->setText(typed);
        EXPECT_FALSE(dialog.autoRenumber(1));
        EXPECT_EQ(dialog.fromAddress()->text(), "506");
    }
    // The first text belongs to the refusal at 507, of which only the title is checked, so the
    // comparison starts after it.
    EXPECT_EQ(alerts.texts.mid(1),
              (QStringList{"Renumber from: '5o6' is not a number.", "Renumber from: '0' is outside 1 to 512."}));
}

TEST(ImageRemapControlsRenumber, SixteenBitRgbFitsFrom507Only) {
    Alerts alerts;
    ImageRemapControlsRenumber dialog;
    // The stored 600 is shown as 601. The red must appear on loading, before anything is typed or
    // renumbered.
    dialog.setControls(controls({control(0, 5, 35), control(600)}), kUniverses);
    EXPECT_TRUE(dialog.lastAddressInRed());  // already past 512
    // The same dialog takes a second list, which replaces the first. Its one control needs 6
    // addresses: from 507 it ends at 512, from 508 at 513.
    dialog.setControls(controls({control(0, 5, 35)}), kUniverses);
    dialog.fromAddress()->setText("507");
    EXPECT_TRUE(dialog.autoRenumber(0));
    EXPECT_EQ(dialog.lastAddressText(), "512");
    dialog.fromAddress()->setText("508");
    EXPECT_FALSE(dialog.autoRenumber(0));
}

TEST(ImageRemapControlsRenumber, UniverseChoiceAndUnchangedRuns) {
    Alerts alerts;
    const struct {
        QString choice;
        // The universe is stored as an index into kUniverses, so "7" gives 2. No universe is
        // stored as -1, so -1 cannot also mark a key that was never written.
        qint64 universe;  // -99: left alone
        bool changed;
    } cases[] = {{"Don't change", -99, false}, {"7", 2, true}, {"No universe", -1, true}};
    for (const auto& c : cases) {
        // The two controls are already packed from 3, so the universe choice is the only thing
        // that can make commit report a change.
        const PlistNode::Ptr list = controls({control(3), control(4)});
        ImageRemapControlsRenumber dialog;
        dialog.setControls(list, kUniverses);
        dialog.universeChoice()->setCurrentText(c.choice);
        EXPECT_EQ(dialog.commit(), c.changed) << c.choice.toStdString();
        EXPECT_EQ(list->at(1)->integerValue("universe", -99), c.universe) << c.choice.toStdString();
        EXPECT_EQ(list->at(1)->integerValue("address", -99), 4);
    }
}

}  // namespace

// The values the dialog only shows are drawn in the dim text colour, the
// last address past the universe in red, as typed.
TEST(ImageRemapControlsRenumber, ShownValuesAreDimAndALastAddressPastTheUniverseRed) {
    const PlistNode::Ptr list = controls({control(9), control(2), control(6)});
    ImageRemapControlsRenumber dialog;
    dialog.setControls(list, kUniverses);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The ink of a label as drawn: its pixel farthest from the background.
    const auto ink = [&](const char* name) {
        auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
        const QImage image = label ? label->grab().toImage() : QImage();
        if (image.isNull()) return QColor();
        // The corner pixel is taken as the background, so the text must not reach it. Smoothed
        // edges of the letters are blends with the background, so the farthest pixel is the
        // closest to the real text colour.
        const QColor ground = image.pixelColor(0, 0);
        QColor out = ground;
        int far = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                              std::abs(c.blue() - ground.blue());
                // Both assignments hang on the condition, joined by the comma; splitting them
                // without braces would copy the colour for every pixel.
                if (d > far) far = d, out = c;
            }
        return out;
    };
    for (const char* name : {"toNumberOfControls", "toNumberOfAddresses", "toOrigFromAddr", "toOrigToAddr", "toToAddr"})
        EXPECT_TRUE(nearColour(ink(name), dimTextColor(), 12)) << name << " " << ink(name).name().toStdString();
    dialog.fromAddress()->setFocus();
    dialog.fromAddress()->selectAll();
    QTest::keyClicks(dialog.fromAddress(), "511");
    EXPECT_TRUE(nearColour(ink("toToAddr"), Qt::red, 12)) << ink("toToAddr").name().toStdString();
}

KELO_TEST_MAIN_GUI()
