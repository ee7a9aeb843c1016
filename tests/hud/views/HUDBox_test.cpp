/*
 * Draws themed boxes, colour wells and progress bars into images and checks pixels, along with
 * their defaults, archives and interaction. The render helpers call drawRect() directly, so a
 * widget needs a size but need not be shown. Expected colours come mainly from the registered
 * theme, which is why the suite registers themes before its first test. Where exact colours would
 * be fragile, two renderings are compared instead.
 */
#include "hud/views/HUDBox.h"

#include "hud/controls/HUDColorWell.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessScratchFolder.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

class BoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
    static HUDThemeKelo* kelo() { return HUDThemeKelo::instance(); }
};

// A null dirty rectangle stands for the whole box. Passing a part shows how the box behaves when
// only that area is asked for.
QImage renderBox(HUDBox& box, const QRectF& dirty = QRectF()) {
    QImage image = canvas(box.width(), box.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    box.drawRect(p, dirty.isNull() ? QRectF(box.rect()) : dirty);
    return image;
}

template <typename Widget>
QImage renderWidget(Widget& widget) {
    QImage image = canvas(widget.width(), widget.height());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    widget.drawRect(p);
    return image;
}

bool nearBox(const QColor& a, const QColor& b, int tolerance = 4) {
    return nearColour(a, b, tolerance, true);
}

// A macro keeps the reported failure at the calling line. It evaluates its arguments more than
// once, so pass expressions without side effects.
#define EXPECT_RGBA(actual, expected)                                          \
    EXPECT_TRUE(nearBox((actual), (expected)))                                 \
        << "got " << (actual).name(QColor::HexArgb).toStdString() << ", want " \
        << (expected).name(QColor::HexArgb).toStdString()

// Compares exact pixels over the height of a, so both images must have the same size.
bool sameColumn(const QImage& a, const QImage& b, int x) {
    for (int y = 0; y < a.height(); ++y)
        if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

TEST_F(BoxTest, BoxSettingsDefaultsAndArchive) {
    HUDBox made;
    EXPECT_EQ(made.themeKey(), "gradientTheme");
    EXPECT_EQ(made.shadowColor(), QColor(0, 0, 0));
    EXPECT_EQ(made.borderColor(), kelo()->darkStrokeColor());
    EXPECT_EQ(made.color1(), kelo()->normalSolidFill());
    EXPECT_TRUE(made.useTheme());

    // A decoded box starts from other values than a constructed one: with no stored shadow colour
    // it takes the normal fill, not black, and useTheme() is true even though the archive holds
    // false.
    auto decoded = HUDBox::initWithCoder({{"useTheme", false}, {"drawLeftShadow", true}});
    EXPECT_EQ(decoded->shadowColor(), kelo()->normalSolidFill());
    EXPECT_TRUE(decoded->useTheme());
    EXPECT_TRUE(decoded->drawLeftShadow());

    // These values differ from the defaults, so they can only reach the copy through the archive.
    // The black shadow does too, since decoding without it would give the normal fill.
    made.setDrawBottomBorder(true);
    made.setColor2(QColor(1, 2, 3));
    made.setThemeKey("flatTheme");
    auto copy = HUDBox::initWithCoder(made.encodeWithCoder());
    EXPECT_TRUE(copy->drawBottomBorder());
    EXPECT_FALSE(copy->drawTopBorder());
    EXPECT_EQ(copy->color2(), QColor(1, 2, 3));
    EXPECT_EQ(copy->shadowColor(), QColor(0, 0, 0));
    EXPECT_EQ(copy->themeKey(), "flatTheme");
}

TEST_F(BoxTest, BoxWithoutTitleIsOneFill) {
    HUDBox box;
    box.setTitlePosition(kNoTitle);
    box.setTitle("ignored");
    box.resize(60, 40);
    EXPECT_TRUE(box.isOpaque());
    const QImage image = renderBox(box);
    // Two opposite corners are among the points, so rounded corners or a border would show, as
    // would a band left for the title.
    for (const QPoint p : {QPoint(0, 0), QPoint(59, 39), QPoint(1, 20), QPoint(30, 2)})
        EXPECT_RGBA(image.pixelColor(p), kelo()->boxFillColor());
}

TEST_F(BoxTest, RoundedBoxFillFollowsThePanelFlag) {
    for (bool panel : {false, true}) {
        HUDThemeKeloWindow window;
        window.setIsPanel(panel);
        // The box is a child of the window, which owns it and carries the panel flag that selects
        // the fill colour.
        auto* box = new HUDBox(&window);
        box->setTitlePosition(kBelowTop);
        box->resize(100, 80);
        EXPECT_FALSE(box->isOpaque());
        const QImage image = renderBox(*box);
        EXPECT_RGBA(image.pixelColor(50, 50), panel ? darkerStrokeColor() : boxFillColor());
        // The title band above the box is left alone.
        EXPECT_EQ(image.pixelColor(50, 5).alpha(), 0);
    }
}

TEST_F(BoxTest, TopTitleBackgroundIsRenderedOncePerSize) {
    HUDBox box;
    box.setTitlePosition(kAtTop);
    box.resize(200, 100);
    const QImage first = renderBox(box);
    ASSERT_TRUE(box.backgroundImg());
    EXPECT_RGBA(first.pixelColor(100, 5), kelo()->normalSolidFill());
    EXPECT_RGBA(first.pixelColor(100, 60), boxFillColor());

    box.resize(220, 100);
    // The background image is made while drawing, so the box must be drawn after a resize before
    // its width can be checked. Drawing again at the same size must return the same pointer, which
    // shows the image was reused.
    renderBox(box);
    const StretchImage* rendered = box.backgroundImg();
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->width(), 220);
    const QImage whole = renderBox(box);
    EXPECT_EQ(box.backgroundImg(), rendered);

    // A part of the box is the same part of the whole drawing.
    const QRectF part(30, 10, 50, 40);
    const QImage piece = renderBox(box, part);
    // The part covers x 30 to 79 and y 10 to 49. Equal pixels inside it are not enough: (5, 5)
    // lies outside and must stay untouched, which proves the drawing is clipped.
    EXPECT_EQ(piece.copy(part.toRect()), whole.copy(part.toRect()));
    EXPECT_EQ(piece.pixelColor(5, 5).alpha(), 0);
}

TEST_F(BoxTest, TitleIsDrawnInTheTextColourInTheTopBand) {
    HUDBox box;
    box.setTitlePosition(kAtTop);
    box.setTitle("HHHH");
    box.resize(120, 60);
    const QImage image = renderBox(box);
    bool found = false;
    for (int y = 0; y < 15 && !found; ++y)
        for (int x = 0; x < 60 && !found; ++x)
            found = nearBox(image.pixelColor(x, y), kelo()->textColor(), 24);
    EXPECT_TRUE(found);
}

TEST_F(BoxTest, ColourWellShowsItsColourInsideTheBezel) {
    HUDColorWell well;
    well.resize(44, 23);
    well.setColor(QColor(255, 0, 0));
    well.setUseTransparentWell(true);
    QImage image = canvas(44, 23);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&image);
        well.drawRect(p, QRectF(0, 0, 44, 23));
    }
    const double alpha = kelo()->alphaValue();
    EXPECT_RGBA(image.pixelColor(20, 11), QColor::fromRgbF(1, 0, 0, alpha));
    EXPECT_RGBA(image.pixelColor(0, 11), kelo()->darkStrokeColor());
    // With a bezel, x 0 is border and x 3 still lies outside the colour. Without one the colour
    // reaches out to x 2, but not to x 1.
    EXPECT_FALSE(nearBox(image.pixelColor(3, 11), QColor::fromRgbF(1, 0, 0, alpha)));

    well.setUseTransparentWell(false);
    well.setBordered(false);
    image = canvas(44, 23);
    {
        QPainter p(&image);
        well.drawRect(p, QRectF(0, 0, 44, 23));
    }
    EXPECT_RGBA(image.pixelColor(3, 11), QColor(255, 0, 0));
    EXPECT_RGBA(image.pixelColor(2, 2), QColor(255, 0, 0));
    EXPECT_FALSE(nearBox(image.pixelColor(1, 11), QColor(255, 0, 0)));
}

TEST_F(BoxTest, ColourWellEditsThroughItsDialogWhileActive) {
    HUDColorWell well;
    well.resize(44, 23);
    QList<QColor> changes;
    QObject::connect(&well, &HUDColorWell::colorChanged, [&](const QColor& c) { changes << c; });
    // One press toggles the well: the first opens its dialog, the next closes it. The event is
    // sent straight to the well, so no window has to be shown.
    auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&well, &press);
    };
    click();
    ASSERT_TRUE(well.isActive());
    ASSERT_TRUE(well.colorDialog());
    well.colorDialog()->setCurrentColor(QColor(0, 128, 255));
    EXPECT_EQ(well.color(), QColor(0, 128, 255));
    EXPECT_EQ(changes, QList<QColor>{QColor(0, 128, 255)});
    // The well drops its dialog at once, but the object itself is deleted later from the event
    // loop. QPointer turns null at that moment, which is what the wait below looks for.
    QPointer<QColorDialog> dialog = well.colorDialog();
    click();
    EXPECT_FALSE(well.isActive());
    EXPECT_FALSE(well.colorDialog());
    EXPECT_TRUE(processUntil([&] { return !dialog; }, 2000)) << "the closed dialog goes away";
    click();
    ASSERT_TRUE(well.colorDialog());
    well.colorDialog()->close();
    EXPECT_FALSE(well.isActive()) << "closing the dialog deactivates the well";
}

TEST_F(BoxTest, ColourWellArchive) {
    EXPECT_EQ(HUDColorWell::initWithCoder({})->themeKey(), "gradientTheme");
    // The theme key is kept as plain text: even "x" comes back unchanged, while an archive without
    // the key gives the default.
    auto well = HUDColorWell::initWithCoder({{"useTransparentWell", true}, {"themeKey", "x"}});
    EXPECT_TRUE(well->useTransparentWell());
    EXPECT_EQ(well->encodeWithCoder().value("themeKey").toString(), "x");
}

TEST_F(BoxTest, ProgressBarRectFollowsControlSize) {
    HUDProgressIndicator bar;
    bar.resize(100, 20);
    // Size sets the margins inside 100 by 20. For size 0 that is 2.5 on each side, leaving 95, and
    // a height of 15 that keeps room below the bar. Size 3 shares that rectangle, and 7, which has
    // none of its own, gets the full bounds.
    const struct {
        int size;
        QRectF expected;
    } cases[] = {{0, {2.5, 0.5, 95, 15}},
                 {3, {2.5, 0.5, 95, 15}},
                 {1, {0.5, 0.5, 99, 17}},
                 {2, {1.5, 0.5, 97, 15}},
                 {7, {0, 0, 100, 20}}};
    for (const auto& c : cases) {
        bar.setControlSize(c.size);
        EXPECT_EQ(bar.barRect(), c.expected) << "size " << c.size;
    }
    EXPECT_EQ(bar.controlTint(), 6);
    EXPECT_EQ(HUDProgressIndicator::initWithCoder({})->themeKey(), "gradientTheme");
}

// A new bar shows the value it is given; stripes are asked for.
TEST_F(BoxTest, DeterminateBarFillsItsShareOfTheTrack) {
    HUDProgressIndicator bar;
    bar.resize(200, 20);
    auto at = [&](double value) {
        bar.setDoubleValue(value);
        return renderWidget(bar);
    };
    const QImage empty = at(0);
    const QImage quarter = at(25);
    // B runs from 2.5 for 195 points: a quarter ends at 51.25.
    EXPECT_FALSE(sameColumn(empty, quarter, 30));
    // Column 50 lies before the end of the fill at 51.25 and must change; column 53 lies just past
    // it and must not.
    EXPECT_FALSE(sameColumn(empty, quarter, 50));
    EXPECT_TRUE(sameColumn(empty, quarter, 53));
    EXPECT_TRUE(sameColumn(empty, quarter, 150));
    EXPECT_EQ(at(150), at(100)) << "values past the end stop at the end of the track";
    EXPECT_EQ(at(-5), empty);
    // With the maximum at 0 there is no range for 25 to be a share of, and the bar must draw as if
    // empty.
    bar.setMaxValue(0);
    EXPECT_EQ(at(25), empty) << "an empty range shows no progress";
}

TEST_F(BoxTest, TitleStandsOnTheBar) {
    // As the Content tab's remaining time is shown, at the heights the bar
    // is laid out at.
    TextAttributes look;
    // Magenta stands out from the bar's own colours, so matching pixels can be counted as title.
    look.foreground = QColor(Qt::magenta);
    look.font = QFont(QApplication::font().family());
    look.font->setPointSizeF(9);
    for (const int height : {20, 30}) {
        HUDProgressIndicator bar;
        bar.resize(160, height);
        bar.setCustomTitle(AttributedString("< 55 sec left", look));
        const QImage image = renderWidget(bar);
        // These start values describe "nothing found": bottom stays -1 if no pixel matches, and
        // the assertion after the loops stops the test before the limits are compared.
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (nearColour(image.pixelColor(x, y), Qt::magenta, 60)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, 0) << "the title shows at height " << height;
        EXPECT_GE(top, int(bar.barRect().top())) << height;
        EXPECT_LE(bottom, int(bar.barRect().bottom())) << height;
    }
}

TEST_F(BoxTest, IndeterminateStripesMoveWithTheAnimationIndex) {
    HUDProgressIndicator bar;
    bar.resize(200, 20);
    bar.setIndeterminate(true);
    const QImage first = renderWidget(bar);
    const QRectF b = bar.barRect();
    const QRectF stripes = bar.progressPath().boundingRect();
    // The stripes reach at least 40 points past both ends of the bar, so moving them does not
    // uncover a gap at either end.
    EXPECT_LE(stripes.left(), b.left() - 40);
    EXPECT_GE(stripes.right(), b.right() + 40);

    // The bar is 15 high here, so index 15 is half a stripe period and must look different, while
    // index 30 is a whole period and must match the first image exactly.
    bar.setAnimationIndex(int(b.height()));
    EXPECT_NE(renderWidget(bar), first);
    bar.setAnimationIndex(int(2 * b.height()));
    EXPECT_EQ(renderWidget(bar), first) << "one stripe period on, the bar looks the same";
    // Below the bar there is only its faint shadow.
    EXPECT_LT(first.pixelColor(100, 19).alpha(), 32);

    // The index is still 30 from the check above, which would satisfy the wait at once. Starting
    // from 0 means only the running animation can bring it to 2.
    bar.setAnimationIndex(0);
    bar.startAnimation();
    EXPECT_TRUE(processUntil([&] { return bar.animationIndex() >= 2; }, 2000));
    bar.stopAnimation();
    EXPECT_FALSE(bar.isAnimating());
}

TEST_F(BoxTest, ProgressTitleIsCentredAndClampedToTheBounds) {
    HUDProgressIndicator bar;
    bar.resize(200, 30);
    bar.setIndeterminate(false);
    const QImage plain = renderWidget(bar);
    TextAttributes attributes;
    attributes.foreground = QColor(0, 255, 0);
    attributes.font = AttributedString::defaultFont();
    // Collects the pixels that differ from the bar without a title, so only the text counts,
    // whatever its colour blends into.
    auto inkColumns = [&](const QImage& image) {
        QRect ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != plain.pixel(x, y)) ink |= QRect(x, y, 1, 1);
        return ink;
    };
    bar.setCustomTitle(AttributedString("HH", attributes));
    const QRect shortInk = inkColumns(renderWidget(bar));
    // QRect::right() is the last column inside the rectangle, hence the + 1: ink from 90 to 109
    // has its centre at 100.
    EXPECT_NEAR((shortInk.left() + shortInk.right() + 1) / 2.0, 100, 2);
    // On the bar, not below it.
    EXPECT_GE(shortInk.top(), bar.barRect().top());
    EXPECT_LE(shortInk.bottom(), bar.barRect().bottom());

    const AttributedString wide(QString(60, 'H'), attributes);
    bar.setCustomTitle(wide);
    // Clamped to the bounds, the text starts at the left edge.
    QImage expected = plain;
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Sixty letters are wider than the 200-point bar, so the text is given the full width from
        // x 0. Its height is capped at the widget's 30 and centred on the bar, not on the widget.
        const double height = std::min(wide.size().height(), 30.0);
        wide.draw(p, QRectF(0, bar.barRect().center().y() - height / 2, 200, height));
    }
    // The images must match exactly, so the expected one is painted with the same antialiasing
    // hint that renderWidget() sets.
    EXPECT_EQ(renderWidget(bar), expected);
}

}  // namespace

#undef EXPECT_RGBA

KELO_TEST_MAIN_GUI()
