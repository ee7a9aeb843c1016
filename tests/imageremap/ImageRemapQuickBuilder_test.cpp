// The quick builder: arrays and screens from mixes, with their controls'
// scales and consecutive addresses across universes.

#include "imageremap/ImageRemapQuickBuilder.h"

#include "imageremap/ImageRemapAlert.h"
#include "imageremap/MultiScreenDocument.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test drives a real dialog over two shared nodes, configs and universes, and reads the
// result back from the same nodes. The alert presenter is set globally and captures this fixture,
// so the destructor has to clear it before the alerts list goes away.
struct Fixture {
    PlistNode::Ptr configs = PlistNode::array();
    // The list holds universe numbers as text, while controls store a position in it: 0 means "0"
    // and 1 means "3".
    PlistNode::Ptr universes = PlistNode::fromVariant(QVariantList{"0", "3"});
    QStringList alerts;
    ImageRemapQuickBuilder dialog;
    Fixture(const std::vector<ImageRemapMixes::Mix>& mixes = {}) {
        // Title and text are joined into one string so that a test can compare a whole alert at
        // once. The presenter is set before setUp, so an alert raised there would be recorded as
        // well.
        ImageRemapAlert::setPresenter(
            [this](ImageRemapAlert::Style, const QString& title, const QString& text) { alerts << title + ": " + text; });
        // An empty configuration takes index 0, so the first one built lands at index 1. That is
        // why the tests expect "Config 2" and UIDs starting with "[1", and why a count of 1 means
        // nothing was built.
        configs->append(PlistNode::dictionary());
        dialog.setUp(configs, universes, "{1000, 500}", mixes);
    }
    ~Fixture() { ImageRemapAlert::setPresenter({}); }
    // Reads only the first configuration built, and needs a build that succeeded; before that
    // configs has no index 1.
    PlistNode::Ptr screen(int i) const { return configs->at(1)->value("screens")->at(i); }
};

TEST(ImageRemapQuickBuilder, ArraysFillRowByRowAndMustFit) {
    Fixture f;
    using F = ImageRemapQuickBuilder;
    for (auto [field, value] : {std::pair{F::Rows, 2}, {F::Columns, 3}, {F::ScreenWidth, 300}, {F::ScreenHeight, 200},
                                {F::HorizGap, 50}, {F::VertGap, 100}, {F::OriginX, 0}, {F::TextureWidth, 640},
                                {F::TextureHeight, 480}})
        f.dialog.setField(field, value);
    // 3 x 300 + 2 x 50 = 1000 wide, 2 x 200 + 100 = 500 high: exactly the surface.
    ASSERT_TRUE(f.dialog.makeArray());
    const PlistNode::Ptr config = f.configs->at(1);
    EXPECT_EQ(config->stringValue("name"), "Config 2 - Array");
    EXPECT_EQ(config->stringValue("UID"), "[1]");
    EXPECT_EQ(config->stringValue("displaySize"), "{1000, 500}");
    EXPECT_EQ(config->stringValue("texSize"), "{640, 480}");
    ASSERT_EQ(config->value("screens")->count(), 6);
    // Screens run along a row before going down. Index 4 with three columns is row 1, column 1, so
    // its left edge is 1 x (300 + 50) = 350 and its top edge is 1 x (200 + 100) = 300.
    EXPECT_EQ(f.screen(4)->stringValue("name"), "Screen 5");
    EXPECT_EQ(f.screen(4)->stringValue("activeRect"), "{{350, 300}, {300, 200}}");
    // The texture rectangle equals the screen's rectangle and is not scaled to the 640 x 480
    // texture.
    EXPECT_EQ(f.screen(4)->stringValue("texRect"), "{{350, 300}, {300, 200}}");
    EXPECT_EQ(f.screen(4)->stringValue("UID"), "[1.4]");
    // With controls off the key is absent altogether, rather than present with an empty array.
    EXPECT_FALSE(f.screen(4)->contains("controls"));
    EXPECT_EQ(f.dialog.previewFills().size(), 6u);

    // The array filled the surface exactly, so an offset of one unit is enough to fail both ways:
    // 1001 over 1000 wide and 501 over 500 high. The alert must name both directions.
    f.dialog.setField(F::OriginX, 1);
    f.dialog.setField(F::OriginY, 1);
    EXPECT_FALSE(f.dialog.makeArray());
    EXPECT_EQ(f.alerts.last(), "Cannot Create Array: The array is too wide and too high to fit onto the Global "
                               "Surface. Reduce the number of rectangles, their size, or offset.");
    // The refused build adds nothing: the placeholder and the first array remain.
    EXPECT_EQ(f.configs->count(), 2);
    EXPECT_EQ(f.dialog.previewFills().back(), QColor(Qt::red));
}

// A typo in a field builds nothing and names the field; nothing is read
// as 0.
TEST(ImageRemapQuickBuilder, TyposInFieldsAreRefusedByName) {
    Fixture f;
    using F = ImageRemapQuickBuilder;
    const struct {
        F::Field field;
        const char* typed;
        const char* said;
    } cases[] = {
        {F::Rows, "2x", "Cannot Create Configuration: Rows: '2x' is not a number."},
        {F::Rows, "0", "Cannot Create Configuration: Rows: '0' is outside 1 to 99999."},
        {F::Columns, "0", "Cannot Create Configuration: Columns: '0' is outside 1 to 99999."},
        {F::ScreenWidth, "", "Cannot Create Configuration: Screen width: A number is needed."},
        // A screen with no area would show nothing.
        {F::ScreenWidth, "0",
         "Cannot Create Configuration: Screen width: '0' is outside 1 to 16384."},
        {F::ScreenHeight, "0",
         "Cannot Create Configuration: Screen height: '0' is outside 1 to 16384."},
        {F::OriginX, "-20000",
         "Cannot Create Configuration: Origin X: '-20000' is outside -8192 to 24576."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* edit = f.dialog.fieldEditor(c.field);
        const QString kept = edit->text();
        edit->selectAll();
        // The old text is deleted separately because the case with an empty string types no keys
        // and must still leave the field empty.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, c.typed);
        EXPECT_FALSE(f.dialog.makeArray());
        EXPECT_EQ(f.alerts.last(), c.said);
        EXPECT_EQ(f.configs->count(), 1);
        // Restoring the old text leaves the next case with only its own field wrong, so the alert
        // it checks names that field.
        edit->setText(kept);
    }
}

TEST(ImageRemapQuickBuilder, ControlsTakeScalesAndConsecutiveAddresses) {
    Fixture f;
    using F = ImageRemapQuickBuilder;
    f.dialog.setField(F::Columns, 3);
    f.dialog.setField(F::ScreenWidth, 10);
    f.dialog.setField(F::Address, 511);  // stored 510
    f.dialog.setControlsEnabled(true);
    f.dialog.setControlRow(0, 4, 2);  // 8-bit Dimmer
    ASSERT_TRUE(f.dialog.makeArray());
    // A universe ends at stored address 511. Starting at 510 with one address per screen, the
    // third screen wraps to address 0 of the next universe, stored as position 1 and not as the
    // number "3".
    const struct {
        qint64 address, universe;
    } expected[] = {{510, 0}, {511, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        const PlistNode::Ptr c = f.screen(i)->value("controls")->at(0);
        // -9 is a fallback that matches no expected value; -1 would not do, since it is what "No
        // universe" stores.
        EXPECT_EQ(c->integerValue("address", -9), expected[i].address) << i;
        EXPECT_EQ(c->integerValue("universe", -9), expected[i].universe) << i;
        // This is 1/255 to twelve decimals, which maps the full 8-bit range onto 0 to 1.
        EXPECT_EQ(c->stringValue("scale"), "0.003921568627");
        EXPECT_EQ(c->stringValue("name"), "Dimmer");
        EXPECT_EQ(c->stringValue("UID"), QStringLiteral("[1.%1.0]").arg(i));
    }
    // The scale depends on parameter and format together: format 5 gives 1/65535 for parameter 4
    // but 1 for parameter 2.
    const struct {
        int parameter, format;
        const char* scale;
    } scales[] = {{4, 5, "0.000015259022"}, {4, 0, "1"}, {2, 5, "1"}, {35, 1, "0.000015259022"}};
    for (const auto& s : scales) {
        // A new fixture per case keeps the result at index 1. It also takes over the alert
        // presenter and clears it when it ends, so f records no alerts from here on.
        Fixture g;
        g.dialog.setControlsEnabled(true);
        // The control is set in row 3 yet read back at index 0, because rows left unset produce no
        // entry.
        g.dialog.setControlRow(3, s.parameter, s.format);
        ASSERT_TRUE(g.dialog.makeArray());
        EXPECT_EQ(g.screen(0)->value("controls")->at(0)->stringValue("scale"), s.scale) << s.parameter;
    }
}

// While no controls are added, what names their settings is dim with
// them: the address, the universe and the eight control rows.
TEST(ImageRemapQuickBuilder, ControlLabelsAreDimWhileControlsAreOff) {
    Fixture f;
    std::vector<QLabel*> labels;
    // The trailing space in "Control " limits the match to the numbered rows. Two labels and eight
    // rows make the ten expected below.
    for (QLabel* l : f.dialog.findChildren<QLabel*>())
        if (l->text() == "Address:" || l->text() == "Universe:" || l->text().startsWith("Control "))
            labels.push_back(l);
    ASSERT_EQ(labels.size(), 10u);
    // Comparing rendered pixels shows that the label really looks different, which the enabled
    // flag alone would not prove.
    const auto drawn = [](QLabel* l) { return l->grab().toImage(); };
    std::vector<QImage> off;
    for (QLabel* l : labels) {
        EXPECT_FALSE(l->isEnabled()) << l->text().toStdString();
        off.push_back(drawn(l));
    }
    auto* box = f.dialog.findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr);
    // The click lands near the left edge, where the check mark's box is drawn; the assertion after
    // it confirms that the click took effect.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    ASSERT_TRUE(box->isChecked());
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(labels[i]->isEnabled()) << labels[i]->text().toStdString();
        EXPECT_NE(drawn(labels[i]), off[i]) << labels[i]->text().toStdString();
    }
}

TEST(ImageRemapQuickBuilder, ControlRowsAreChecked) {
    Fixture f;
    f.dialog.setControlsEnabled(true);
    EXPECT_FALSE(f.dialog.makeArray());
    f.dialog.setControlRow(0, 31, 2);
    // The formats differ on purpose: two rows clash by parameter alone.
    f.dialog.setControlRow(5, 31, 1);
    EXPECT_FALSE(f.dialog.makeArray());
    EXPECT_EQ(f.alerts,
              QStringList({"Cannot Create Configuration: Controls are enabled, but no control has a valid parameter selected.",
                           "Cannot Create Configuration: Two or more controls have the same parameter selected."}));
    EXPECT_EQ(f.configs->count(), 1);
}

TEST(ImageRemapQuickBuilder, ScreensFromMixesSkipTheGlobalSurface) {
    {
        // With only the global surface in the list there is nothing to build, so the call fails
        // with a single alert.
        Fixture f({{0, "Global", QRectF(0, 0, 1000, 500)}});
        EXPECT_FALSE(f.dialog.makeScreenObjects());
        EXPECT_EQ(f.alerts.size(), 1);
    }
    // The fractional rectangle shows that coordinates are cut and not rounded: 0.9 becomes 0 and
    // 500.5 becomes 500.
    Fixture f({{0, "Global", QRectF(0, 0, 1000, 500)}, {1, "Output 1", QRectF(0.9, 0, 500.5, 500)},
               {33, "Mix A", QRectF(500, 0, 500, 250)}});
    f.dialog.setControlsEnabled(true);
    f.dialog.setControlRow(0, 35, 2);  // RGB: three addresses each
    f.dialog.setUniverseIndex(2);      // "No universe": the run goes on in the first
    ASSERT_TRUE(f.dialog.makeScreenObjects());
    EXPECT_EQ(f.configs->at(1)->stringValue("name"), "Config 2 - Mixes");
    EXPECT_EQ(f.screen(0)->stringValue("name"), "Output 1");
    EXPECT_EQ(f.screen(0)->stringValue("activeRect"), "{{0, 0}, {500, 500}}");
    // The UID counts the screens built, so the mix numbered 33 becomes screen 1.
    EXPECT_EQ(f.screen(1)->stringValue("UID"), "[1.1]");
    // The first screen uses addresses 0 to 2, so the second starts at 3.
    EXPECT_EQ(f.screen(1)->value("controls")->at(0)->integerValue("address", -9), 3);
    EXPECT_EQ(f.screen(1)->value("controls")->at(0)->integerValue("universe", -9), -1);
}

// The first control of Address 0 was written at -1; a document holding it,
// or a configuration of more screens than a document may hold, fails the
// document check, and the server's whole document no longer loads.
TEST(ImageRemapQuickBuilder, WhatItMakesPassesTheDocumentCheck) {
    using F = ImageRemapQuickBuilder;
    // Puts the built nodes into a new document and checks it as a whole, so a bad value anywhere
    // in them fails the test with the validator's own message.
    const auto valid = [](const Fixture& f) {
        const PlistNode::Ptr doc = MultiScreenDocument::newDocument();
        doc->setValue("configurations", f.configs);
        doc->setValue("universes", f.universes);
        QString error;
        EXPECT_TRUE(MultiScreenDocument::validate(*doc, &error)) << error.toStdString();
    };
    {
        Fixture f;
        f.dialog.setControlsEnabled(true);
        f.dialog.setControlRow(0, 34, 5);  // 16-bit RGBW: eight addresses
        QLineEdit* address = f.dialog.fieldEditor(F::Address);
        for (const char* typed : {"0", "-1"}) {
            // Clearing first lets the joined text below prove that each attempt raised exactly one
            // alert.
            f.alerts.clear();
            address->selectAll();
            QTest::keyClicks(address, typed);
            EXPECT_FALSE(f.dialog.makeArray());
            EXPECT_EQ(
                f.alerts.join('|'),
                QStringLiteral("Cannot Create Configuration: Address: '%1' is outside 1 to 99999.")
                    .arg(QString::fromLatin1(typed)));
        }
        EXPECT_EQ(f.configs->count(), 1);
        // Both ends of the allowed range are accepted. Each pass adds a configuration, at index 1
        // for "1" and index 2 for "99999".
        for (const char* typed : {"1", "99999"}) {
            address->selectAll();
            QTest::keyClicks(address, typed);
            f.dialog.setField(F::Columns, 3);
            f.dialog.setField(F::ScreenWidth, 10);
            ASSERT_TRUE(f.dialog.makeArray()) << typed;
        }
        const auto address0 = [&](int config, int screen) {
            const PlistNode::Ptr controls =
                f.configs->at(config)->value("screens")->at(screen)->value("controls");
            return controls->at(0)->integerValue("address", -9);
        };
        EXPECT_EQ(address0(1, 0), 0);
        EXPECT_EQ(address0(2, 0), 99998);
        // The first screen keeps the large start address, but the second begins at 0 instead of
        // 99998 + 8 = 100006.
        EXPECT_EQ(address0(2, 1), 0);
        valid(f);
    }
    {
        // 101 rows of 100 small screens fit the surface but not a configuration.
        Fixture f;
        // The screens cover 100 x 10 = 1000 by 101 x 4 = 404, within the surface, so only the
        // count of 10100 can cause the refusal.
        for (auto [field, value] : {std::pair{F::Rows, 101},
                                    {F::Columns, 100},
                                    {F::ScreenWidth, 10},
                                    {F::ScreenHeight, 4}})
            f.dialog.setField(field, value);
        EXPECT_FALSE(f.dialog.makeArray());
        EXPECT_EQ(f.alerts.join('|'),
                  "Cannot Create Array: This would make 10100 screens; a configuration holds at "
                  "most 10000.");
        // Exactly 10000 screens is still allowed.
        f.dialog.setField(F::Rows, 100);
        ASSERT_TRUE(f.dialog.makeArray());
        EXPECT_EQ(f.configs->at(1)->value("screens")->count(), 10000);
        valid(f);
    }
    {
        // A mix's name longer than a document's names.
        Fixture f({{0, "Global", QRectF(0, 0, 1000, 500)},
                   {1, QString(300, 'm'), QRectF(0, 0, 500, 500)}});
        // An overlong name does not stop the build; it is shortened to the document's limit.
        ASSERT_TRUE(f.dialog.makeScreenObjects());
        EXPECT_EQ(f.screen(0)->stringValue("name"),
                  QString(MultiScreenDocument::kMaxNameLength, 'm'));
        valid(f);
    }
    {
        Fixture f;
        // The list is filled after setUp, and the dialog still sees it as full because it works on
        // the same node.
        while (f.configs->count() < MultiScreenDocument::kMaxItems)
            f.configs->append(PlistNode::dictionary());
        EXPECT_FALSE(f.dialog.makeArray());
        EXPECT_EQ(f.alerts.join('|'),
                  "Cannot Create Array: The document already holds 10000 configurations, the most "
                  "it may hold.");
        EXPECT_EQ(f.configs->count(), MultiScreenDocument::kMaxItems);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
