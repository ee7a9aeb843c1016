/*
 * Checks the theme classes: how a theme is chosen, how its colours come from a table of strings,
 * and what its drawing helpers paint. The contrast is fixed once before the first theme is used,
 * so the wanted colours pass through the same adjustment as the returned ones. The theme manager,
 * the default theme, the shared theme instances and the shadow flip switch outlive a single test,
 * so the tests register, reset or create their own objects as needed. The last tests restyle real
 * widgets and turn a combo box into a pop-over button.
 */
#include "hud/theme/HUDGradientTheme.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeKeloPanel.h"
#include "hud/theme/HUDThemeKeyProtocol.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/controls/KeloPopOverButton.h"
#include "hud/theme/KeloUIAttributes.h"
#include "hud/theme/VNSColorCategory.h"
#include "platform/UserDefaults.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QWidget>

namespace {
constexpr double kThemeTol = 2e-4;
// From 1 - 0.3 / 1.5. A dark level of 80 therefore becomes 64.
constexpr double kDark = 0.8;  // the darkening factor of contrast 0.7

// Every colour of this program is made with "Contrast" 0.7 and the text
// brightness it implies, so the adjustment shows in what the themes return.
void useContrastDefaults() {
    static const QDir dir(kelo::test::processScratchFolder());
    // Runs once per process, since themes keep colours they have made and a later change would mix
    // adjusted and unadjusted ones. The value is stored before Init_gUIContrast reads it.
    static bool done = false;
    if (done) return;
    done = true;
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    UserDefaults::standard().setObject("Contrast", 0.7);
    Init_gUIContrast();
}

// The wanted greys go through the adjustment too: level 57 stands for 45.6 after darkening, and
// 217 for about 236.
QColor contrastGrey(int level) {
    return colorWithContrastWhite(level / 255.0, 1);
}

void expectColor(const QColor& got, const QColor& want, double tolerance = kThemeTol) {
    // A failed ASSERT leaves only this helper, not the calling test; it stops invalid colours from
    // being compared by component.
    ASSERT_TRUE(got.isValid());
    ASSERT_TRUE(want.isValid());
    EXPECT_NEAR(got.redF(), want.redF(), tolerance);
    EXPECT_NEAR(got.greenF(), want.greenF(), tolerance);
    EXPECT_NEAR(got.blueF(), want.blueF(), tolerance);
    EXPECT_NEAR(got.alphaF(), want.alphaF(), tolerance);
}

// Pixels hold 8 bits per component.
void expectPixel(const QImage& image, int x, int y, const QColor& want) {
    // Allows one 8-bit step of rounding, with a little margin for the float comparison.
    expectColor(QColor::fromRgba(image.pixel(x, y)), want, 1.01 / 255);
}

// The smallest object that carries a theme key, used where a control would normally be passed.
struct Keyed : HUDThemeKeyProtocol {
    explicit Keyed(QString k) : key(std::move(k)) {}
    QString themeKey() const override { return key; }
    void setThemeKey(const QString& k) override { key = k; }
    QString key;
};

class ThemesTest : public ::testing::Test {
protected:
    void SetUp() override { useContrastDefaults(); }
};

TEST_F(ThemesTest, RegistryFallsBackAndLastRegistrationWins) {
    // The manager is one shared object, and this part expects it before the Kelo themes are
    // registered. The test therefore has to run ahead of those that call registerKeloThemes.
    HUDThemeManager* manager = HUDThemeManager::keyedManager();
    EXPECT_EQ(manager, HUDThemeManager::keyedManager());
    HUDTheme* flat = manager->themeForKey("flatTheme");
    HUDTheme* gradient = manager->themeForKey("gradientTheme");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(dynamic_cast<HUDGradientTheme*>(flat), nullptr);
    EXPECT_NE(dynamic_cast<HUDGradientTheme*>(gradient), nullptr);
    // An unknown key falls back to the gradient theme here, and to the Kelo theme once that is
    // registered below.
    EXPECT_EQ(manager->themeForKey("noSuchTheme"), gradient);

    // Without a default theme the object's own key decides.
    const Keyed flatObject("flatTheme");
    // While no default theme is set, an object's key picks its theme, and a call without an object
    // gets the gradient theme.
    EXPECT_EQ(theme(&flatObject), flat);
    EXPECT_EQ(theme(), gradient);

    registerKeloThemes();
    EXPECT_EQ(manager->themeForKey("flatTheme"), HUDThemeKeloPanel::instance());
    EXPECT_EQ(manager->themeForKey("noSuchTheme"), HUDThemeKelo::instance());
    // The last registration is the default, whatever the object asks for.
    EXPECT_EQ(theme(&flatObject), HUDThemeKelo::instance());

    HUDThemeKelo other;
    manager->setTheme(&other, "otherTheme");
    EXPECT_EQ(theme(&flatObject), &other);
    EXPECT_EQ(theme(), &other);

    // Clearing the default makes the object's key count again, and it ends the use of the local
    // theme as default before that object goes out of scope.
    HUDTheme::setDefaultTheme(nullptr);
    EXPECT_EQ(theme(&flatObject), HUDThemeKeloPanel::instance());
    registerKeloThemes();
    EXPECT_EQ(theme(), HUDThemeKelo::instance());
}

TEST_F(ThemesTest, ColourStrings) {
    const double d = kDark;
    struct Case {
        const char* text;
        QColor want;  // invalid: no colour
    };
    // One number is a grey and may be brightened; three or four are RGB with optional alpha and
    // are only darkened. Thus "61,1,0,255" is scaled by 0.8, while the 200 in "200,1,0" keeps that
    // colour as it is. Alpha is out of 255 too, so 127.5 gives 0.5. Text after a number and a
    // minus sign are ignored, and an empty middle field counts as 0. Two fields, a trailing comma,
    // five fields or a value above 255 give no colour.
    const Case cases[] = {
        {"80", QColor::fromRgbF(80 / 255.0 * d, 80 / 255.0 * d, 80 / 255.0 * d)},
        {" 80 ", QColor::fromRgbF(80 / 255.0 * d, 80 / 255.0 * d, 80 / 255.0 * d)},
        {"80px", QColor::fromRgbF(80 / 255.0 * d, 80 / 255.0 * d, 80 / 255.0 * d)},
        {"0", QColor::fromRgbF(0, 0, 0)},
        {"217", contrastGrey(217)},
        {"61,1,0,255", QColor::fromRgbF(61 / 255.0 * d, 1 / 255.0 * d, 0)},
        {"200,1,0", QColor::fromRgbF(200 / 255.0, 1 / 255.0, 0)},
        {"10,20,30,127.5", QColor::fromRgbF(10 / 255.0 * d, 20 / 255.0 * d, 30 / 255.0 * d, 0.5)},
        {"1,,3", QColor::fromRgbF(1 / 255.0 * d, 0, 3 / 255.0 * d)},
        {"1.5.5", QColor::fromRgbF(1.5 / 255 * d, 1.5 / 255 * d, 1.5 / 255 * d)},
        {"-5", QColor::fromRgbF(5 / 255.0 * d, 5 / 255.0 * d, 5 / 255.0 * d)},
        {"255", contrastGrey(255)},
        {"1,2", QColor()},
        {"12,300,4", QColor()},
        {"256", QColor()},
        {"255.5", QColor()},
        {"99999999999999999999999999999999999999999", QColor()},
        {"a", QColor()},
        {"", QColor()},
        {",", QColor()},
        {"1,2,", QColor()},
        {"1,2,3,", QColor()},
        {"1,2,3,4,5", QColor()},
        {"red,green,blue", QColor()},
        {"\xff\xfe", QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor got = HUDThemeKelo::colorFromUserPrefString(QString::fromUtf8(c.text));
        EXPECT_EQ(got.isValid(), c.want.isValid());
        // Components are compared only for valid colours, because expectColor fails on an invalid
        // one.
        if (c.want.isValid()) expectColor(got, c.want);
    }
}

TEST_F(ThemesTest, TableAccessorsFallBackAndCache) {
    HUDThemeKelo kelo;
    EXPECT_EQ(kelo.userPrefsDict().value("cellHighlightColor"), "61,1,0,255");
    expectColor(kelo.scrollerStroke(), contrastGrey(57));

    // Colours are cached in each theme object, so a table change is tested on a fresh one.
    HUDThemeKelo edited;
    edited.setUserPrefsDict({{"sliderTrackColor", "12,300,4"},
                             {"selectionHighlightActiveColor", "1,2"},
                             {"cellSelectedTextColor", "90"}});
    // Malformed entries fall back to built-in greys, 38 for the track and 80 for the highlight,
    // while the valid "90" is used. Where cellHighlightColor has no entry, the result is an
    // invalid colour instead of a fallback.
    expectColor(edited.sliderTrackColor(), contrastGrey(38));
    expectColor(edited.selectionHighlightActiveColor(), contrastGrey(80));
    expectColor(edited.cellSelectedTextColor(), contrastGrey(90));
    expectColor(edited.disabledSliderTrackColor(), colorWithContrastWhite(40 / 255.0, 0.2));
    EXPECT_FALSE(edited.cellHighlightColor().isValid());
    EXPECT_EQ(edited.keloPlayerProgramColor(), edited.cellHighlightColor());
    EXPECT_EQ(edited.selectionTextActiveColor(), QColor(Qt::white));

    // Cached colours stay; the three text colours ask the table again until it answers.
    edited.setUserPrefsDict({{"cellHighlightColor", "61,1,0,255"},
                             {"sliderTrackColor", "100"},
                             {"selectionTextActiveColor", "10"}});
    // Even the invalid result was cached, so adding the entry now changes nothing. The track
    // likewise keeps its fallback 38 although the table says 100.
    EXPECT_FALSE(edited.cellHighlightColor().isValid());
    expectColor(edited.sliderTrackColor(), contrastGrey(38));
    expectColor(edited.selectionTextActiveColor(), contrastGrey(10));
    edited.setUserPrefsDict({{"selectionTextActiveColor", "20"}});
    expectColor(edited.selectionTextActiveColor(), contrastGrey(10));
    expectColor(edited.placeholderTextColor(), QColor::fromRgbF(0.5, 0.5, 0.5));
}

TEST_F(ThemesTest, PanelChangesOnlyTheScrollers) {
    HUDThemeKelo kelo;
    HUDThemeKeloPanel panel;
    const QMap<QString, QString> table{{"scrollerStroke", "200"}, {"sliderTrackColor", "30"}};
    kelo.setUserPrefsDict(table);
    panel.setUserPrefsDict(table);
    expectColor(kelo.scrollerStroke(), contrastGrey(200));
    // The panel ignores the table's 200 for the scroller stroke and keeps 57, yet still takes the
    // slider track from the table.
    expectColor(panel.scrollerStroke(), contrastGrey(57));
    expectColor(panel.sliderTrackColor(), contrastGrey(30));
    const HUDGradient track = panel.scrollerTrackGradient();
    // Both ends have the same grey, so the panel's scroller track is flat and follows the slider
    // track entry.
    expectColor(track.interpolatedColorAtLocation(0), contrastGrey(30));
    expectColor(track.interpolatedColorAtLocation(1), contrastGrey(30));
    expectColor(kelo.scrollerKnobGradient().interpolatedColorAtLocation(1), contrastGrey(53));
    expectColor(panel.scrollerKnobGradient().interpolatedColorAtLocation(1), contrastGrey(42));
    EXPECT_EQ(panel.scrollerAlphaValue(), 1.0);
    EXPECT_EQ(HUDTheme().scrollerAlphaValue(), 0.5);
}

TEST_F(ThemesTest, RowColoursByParity) {
    const HUDThemeKelo* kelo = HUDThemeKelo::instance();
    // Odd rows are 43 and even rows 36, and the list returned below holds the even colour first.
    expectColor(kelo->alternatingRowColor(7), contrastGrey(43));
    expectColor(kelo->alternatingRowColor(0), contrastGrey(36));
    const QList<QColor> rows = kelo->cellAlternatingRowColors();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], kelo->alternatingRowColor(0));
    EXPECT_EQ(rows[1], kelo->alternatingRowColor(1));

    const HUDTheme base;
    // In the base theme the odd rows simply show the table background; the even rows have a grey
    // of their own.
    EXPECT_EQ(base.alternatingRowColor(1), base.tableBackgroundColor());
    expectColor(base.alternatingRowColor(0), contrastGrey(54));
}

TEST_F(ThemesTest, FlipShadowSelectsTheFlippedCopies) {
    const HUDThemeKelo* kelo = HUDThemeKelo::instance();
    struct Case {
        const char* name;
        HUDShadow (HUDThemeKelo::*shadow)() const;
        QPointF offset;
    };
    // Flipping only negates the y offset: {1.5, -1.5} becomes {1.5, 1.5}. Colour and blur must
    // stay the same.
    const Case cases[] = {
        {"dropShadow", &HUDThemeKelo::dropShadow, {1.5, -1.5}},
        {"miniDropShadow", &HUDThemeKelo::miniDropShadow, {0.5, -0.5}},
        {"darkerShadow", &HUDThemeKelo::darkerShadow, {1.5, -1.5}},
        {"sliderTrackShadow", &HUDThemeKelo::sliderTrackShadow, {0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HUDShadow plain = (kelo->*c.shadow)();
        EXPECT_EQ(plain.shadowOffset(), c.offset);
        // The flip is a static switch shared by all themes, so it is turned back right after the
        // one call that needs it.
        HUDThemeKelo::setFlipShadow(true);
        const HUDShadow flipped = (kelo->*c.shadow)();
        HUDThemeKelo::setFlipShadow(false);
        EXPECT_EQ(flipped.shadowOffset(), QPointF(c.offset.x(), -c.offset.y()));
        EXPECT_EQ(flipped.shadowColor(), plain.shadowColor());
        EXPECT_EQ(flipped.shadowBlurRadius(), plain.shadowBlurRadius());
        // Asking again after the switch is back shows that making the flipped shadow did not alter
        // the plain one.
        EXPECT_EQ((kelo->*c.shadow)().shadowOffset(), c.offset);
    }
    expectColor(kelo->dropShadow().shadowColor(), colorWithContrastWhite(100 / 255.0, 0.7));
    // The darker shadow uses the shared grey, which is not contrast-adjusted.
    expectColor(kelo->darkerShadow().shadowColor(),
                QColor::fromRgbF(50 / 255.0, 50 / 255.0, 50 / 255.0));
}

TEST_F(ThemesTest, DerivedColoursFollowTheirSources) {
    const HUDThemeKelo* kelo = HUDThemeKelo::instance();
    expectColor(kelo->textColor(), defaultTextColor());
    expectColor(kelo->textColor(), contrastGrey(217));
    EXPECT_EQ(kelo->strokeColor(), kelo->textColor());
    EXPECT_EQ(kelo->tableHeaderCellBorderColor(), kelo->sliderTrackColor());
    EXPECT_EQ(kelo->tableBackgroundColor(), boxFillColor());
    expectColor(kelo->disabledStrokeColor(), colorWithContrastWhite(70 / 255.0, 0.2));
    expectColor(kelo->normalGradient().interpolatedColorAtLocation(0.7), normalSolidFill());
    expectColor(kelo->defaultGradient().interpolatedColorAtLocation(1), headerFillColor());
    EXPECT_EQ(kelo->smallTextFont().foreground, kelo->textColour());
    EXPECT_EQ(kelo->smallTextFont().font.pointSizeF(), 10);
    EXPECT_EQ(kelo->menuTextFont().font.pointSizeF(), 9);
    expectColor(kelo->litCol(), kelo->strokeColor());
    EXPECT_EQ(kelo->bgCol(), KeloUIAttributes::attributes()->bgCol());

    // The base theme blends any colour toward its bezel greys.
    const HUDTheme base;
    const QColor red = QColor::fromRgbF(1, 0, 0);
    const HUDGradient g = base.gradientWithColor(red);
    // The grey fades out along the gradient: fraction 0.5 at the start, 0.15 at 0.2 and none at
    // the end, where the given colour appears unchanged.
    expectColor(g.interpolatedColorAtLocation(0),
                blendedColorWithFraction(red, 0.5, contrastGrey(76)));
    expectColor(g.interpolatedColorAtLocation(0.2),
                blendedColorWithFraction(red, 0.15, contrastGrey(59)));
    expectColor(g.interpolatedColorAtLocation(1), red);
    EXPECT_NEAR(base.sliderTrackColor().alphaF(), 0.6, kThemeTol);
    EXPECT_NEAR(HUDGradientTheme().normalGradient().interpolatedColorAtLocation(0).alphaF(), 0.7,
                kThemeTol);
}

TEST_F(ThemesTest, UIAttributesDarkenOnlyDarkColours) {
    const KeloUIAttributes* a = KeloUIAttributes::attributes();
    // Level 45 is dark in all components and becomes 36, and 0.13 becomes 0.104. The light colours
    // below stay exactly as given, since RGB colours are never brightened; in progColour the 0.6
    // green alone is enough to prevent darkening.
    expectColor(a->bgColour(),
                QColor::fromRgbF(45 / 255.0 * kDark, 45 / 255.0 * kDark, 45 / 255.0 * kDark));
    expectColor(a->opacityColour(), QColor::fromRgbF(0.7, 0.7, 0.7));
    expectColor(a->textColour(), QColor::fromRgbF(0.9, 0.9, 0.85));
    expectColor(a->progColour(), QColor::fromRgbF(0.1, 0.6, 0.3));
    expectColor(a->drkColour(), QColor::fromRgbF(0.13 * kDark, 0.13 * kDark, 0.13 * kDark));
    EXPECT_EQ(a->bgCol(), a->bgColour());
    EXPECT_EQ(a->smallHighlightFont().foreground, a->drkColour());
    EXPECT_EQ(a->tinyTextFont().font.pointSizeF(), 8);
    EXPECT_EQ(a->mediumTextFont().font.pointSizeF(), 12);
}

QImage blankImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // QImage starts with undefined pixels, so it is cleared before painting; untouched places can
    // then be recognised by alpha 0.
    image.fill(Qt::transparent);
    return image;
}

TEST_F(ThemesTest, FrameRectEdges) {
    struct Case {
        quint32 edges;
        bool flipped;
        bool left, right, lowRow, highRow;
    };
    // The edges are bits: 1 left, 2 right, 4 the row at the origin, 8 the opposite row. So 5 means
    // left plus the origin row. Flipping swaps the two rows, which moves the 4 to the high row and
    // the 8 to the low one, and leaves left and right alone.
    const Case cases[] = {
        {5, false, true, false, true, false},  // left and the strip at the origin
        {5, true, true, false, false, true},  {8, false, false, false, false, true},
        {8, true, false, false, true, false}, {2, false, false, true, false, false},
        {15, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.edges << (c.flipped ? " flipped" : ""));
        QImage image = blankImage(20, 20);
        {
            QPainter p(&image);
            HUDTheme::frameRect(p, QRectF(2, 2, 10, 10), c.edges, c.flipped, 1, Qt::red);
        }
        auto red = [&](int x, int y) { return QColor(image.pixel(x, y)) == QColor(Qt::red); };
        // The rectangle starts at 2 and is 10 wide, so its outermost pixels are 2 and 11. A line
        // width of 1 must leave the inside empty.
        EXPECT_EQ(red(2, 6), c.left);
        EXPECT_EQ(red(11, 6), c.right);
        EXPECT_EQ(red(6, 2), c.lowRow);
        EXPECT_EQ(red(6, 11), c.highRow);
        EXPECT_EQ(qAlpha(image.pixel(6, 6)), 0);
    }
    QImage image = blankImage(4, 4);
    QPainter p(&image);
    // A rectangle without width draws nothing, even with all four edges asked for.
    HUDTheme::frameRect(p, QRectF(0, 0, 0, 4), 15, false, 1, Qt::red);
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(0, 1)), 0);
}

TEST_F(ThemesTest, HeaderBandSitsAtTheTopOfAView) {
    // drawDefaultGradient is static and takes no theme, so the Kelo theme must be the default
    // before it is called.
    registerKeloThemes();
    QWidget view;
    view.resize(40, 60);
    QImage image = blankImage(40, 60);
    {
        QPainter p(&image);
        HUDTheme::drawDefaultGradient(p, QRectF(0, 0, 40, 60), &view);
    }
    const HUDTheme* kelo = HUDThemeKelo::instance();
    // Row 45 lies below the header band and has the plain fill, while row 2 near the top is
    // lighter. Column 0 shows the dark border.
    expectPixel(image, 20, 45, kelo->headerFillColor());
    EXPECT_GT(qRed(image.pixel(20, 2)), kelo->headerFillColor().red());
    expectPixel(image, 0, 30, kelo->darkStrokeColor());
}

TEST_F(ThemesTest, InsetBoxFillsWithTheGivenOrPaletteColour) {
    // An invalid background means none was given, and the box then uses the palette's solid fill.
    for (const QColor& background : {QColor(), QColor(Qt::blue)}) {
        QImage image = blankImage(60, 30);
        {
            QPainter p(&image);
            HUDTheme::drawInsetBoxInRect(p, QRectF(0, 0, 60, 30), true, background, true, true);
        }
        expectPixel(image, 30, 15, background.isValid() ? background : normalSolidFill());
    }
}

TEST_F(ThemesTest, TimelineControlCachesOnlyOrdinaryBoxes) {
    QImage image = blankImage(60, 60);
    QPainter p(&image);
    HUDTheme::drawTimelineControl(p, QRectF(0, 0, 17, 40), QRectF(0, 0, 17, 40), 0);
    // The narrow 17 by 40 control is painted but leaves no cached image. This holds only while no
    // earlier test has drawn an ordinary control, as the cache is static.
    EXPECT_FALSE(HUDTheme::hasTimelineControlImage());
    EXPECT_NE(qAlpha(image.pixel(8, 20)), 0);
    HUDTheme::drawTimelineControl(p, QRectF(0, 10, 50, 20), QRectF(0, 10, 50, 20), 0);
    EXPECT_TRUE(HUDTheme::hasTimelineControlImage());
    // The painter is ended before the image is read, so that its pixels are final.
    p.end();
    expectPixel(image, 25, 20, textFillColor());
}

TEST_F(ThemesTest, FieldEditorTakesThemeColoursForThemedObjects) {
    const HUDThemeKelo* kelo = HUDThemeKelo::instance();
    QLineEdit editor;
    const QPalette before = editor.palette();
    // Without an object that has a theme key, the editor keeps its own palette.
    HUDTheme::setupFieldEditorColors(kelo, &editor, nullptr, nullptr);
    EXPECT_EQ(editor.palette(), before);

    const Keyed object("gradientTheme");
    HUDTheme::setupFieldEditorColors(kelo, &editor, nullptr, &object);
    EXPECT_EQ(editor.palette().color(QPalette::Base), kelo->cellEditingFillColor());
    EXPECT_EQ(editor.palette().color(QPalette::Text), kelo->textColor());
    // Not the key window: the inactive selection colours.
    EXPECT_EQ(editor.palette().color(QPalette::Highlight), kelo->selectionHighlightInActiveColor());
}

TEST_F(ThemesTest, TextColourWalkRestylesNestedViews) {
    const KeloUIAttributes* a = KeloUIAttributes::attributes();
    QWidget root;
    auto* label = new QLabel("label", &root);
    auto* field = new QLineEdit(&root);
    // The group holds a label and a text editor, so the walk must go below the direct children to
    // reach them. All the widgets belong to root, which deletes them with itself.
    auto* group = new QWidget(&root);
    auto* nested = new QLabel("nested", group);
    auto* table = new QTableWidget(2, 2, &root);
    auto* notes = new QPlainTextEdit(group);
    setTextColourforView(&root);
    EXPECT_EQ(notes->palette().color(QPalette::Text), a->textColour());
    EXPECT_EQ(notes->palette().color(QPalette::Base), a->textFieldColour());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), a->textColour());
    EXPECT_EQ(label->palette().color(QPalette::Window), a->textFieldColour());
    EXPECT_EQ(nested->palette().color(QPalette::WindowText), a->textColour());
    EXPECT_EQ(field->palette().color(QPalette::Text), a->textColour());
    EXPECT_EQ(field->palette().color(QPalette::Base), a->textFieldColour());
    // A table takes the general background colour, unlike labels and text fields, which take the
    // text field colour.
    EXPECT_EQ(table->palette().color(QPalette::Base), a->bgColour());
    setTextColourforView(nullptr);
}
TEST_F(ThemesTest, PopUpBecomesPopOverThatStillDrivesItsReceivers) {
    QWidget root;
    auto* plain = new QPushButton("plain", &root);
    // Anything that is not a combo box is returned as it is, still in its parent, and null gives
    // null.
    EXPECT_EQ(convertToPopOver(plain), plain);
    EXPECT_EQ(plain->parentWidget(), &root);
    EXPECT_EQ(convertToPopOver(nullptr), nullptr);

    auto* popUp = new QComboBox(&root);
    popUp->addItems({"one", "two", "three"});
    popUp->setGeometry(10, 10, 100, 22);
    int activated = -1;
    // Connected before the conversion: a receiver of the old combo box must still be told when the
    // new button is used.
    QObject::connect(popUp, &QComboBox::activated, [&](int index) { activated = index; });
    // QPointer turns null when its object is deleted, which makes the end of the combo box visible
    // below.
    QPointer<QComboBox> watch(popUp);

    auto* button = qobject_cast<KeloPopOverButton*>(convertToPopOver(popUp));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->parentWidget(), &root);
    // The button is inset by 3 on each side: 10 becomes 13, 100 becomes 94 and 22 becomes 16.
    EXPECT_EQ(button->geometry(), QRect(13, 13, 94, 16));
    ASSERT_EQ(button->numberOfItems(), 3);
    EXPECT_EQ(button->itemTitleAtIndex(0), "one");
    EXPECT_EQ(button->itemTitleAtIndex(2), "three");
    EXPECT_TRUE(button->isList());
    EXPECT_FALSE(button->pullsDown());
    EXPECT_EQ(button->fontSize(), 10);
    EXPECT_EQ(button->textColour(), KeloUIAttributes::attributes()->textColour());
    EXPECT_EQ(button->backgroundColour(), KeloUIAttributes::attributes()->bgColour());
    // The combo box is no longer among root's children but still exists, since its index is read
    // below.
    EXPECT_FALSE(root.findChildren<QComboBox*>().contains(popUp));

    button->setIndexOfSelectedItem(2);
    // Emitting the signal acts as the user's choice. It must set the combo box to index 2 and make
    // it send activated with the same index.
    emit button->triggered(button);
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(popUp->currentIndex(), 2);

    delete button;
    // No event loop runs here, so deferred deletions are delivered by hand. The combo box must go
    // once its button is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}
}  // namespace

KELO_TEST_MAIN_GUI()
