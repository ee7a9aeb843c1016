/*
 * Checks how a segmented cell lays out, paints and caches its segments, how its control answers
 * clicks, and how the stepper draws and counts. Most tests build a cell, paint it into an
 * off-screen image and probe single pixels or the bounds of the ink, so sample points are tied to
 * the frame sizes used. Images kept by SegCellImage live for the whole process, so tests that look
 * at the cache share it with whatever ran before. They compare with a count or width taken at
 * their own start, not with absolute numbers.
 */
#include "hud/cells/HUDSegmentedCell.h"

#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDStepper.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/cells/SegCellImage.h"
#include "platform/AttributedString.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Sets up once for the whole suite: the defaults file is pointed into the scratch folder before
// the themes are registered, so whatever the themes read or store stays out of the user's own
// settings.
class SegmentedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
    static HUDThemeKelo* kelo() { return HUDThemeKelo::instance(); }
};

// A new QImage holds uninitialised memory, so the fill is what makes "nothing drawn here" testable
// as alpha 0.
QImage canvas(int w, int h, const QColor& fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// Paints the whole control with its frame at the origin and no view, so image coordinates are also
// cell coordinates.
QImage renderControl(HUDSegmentedCell& cell, int w, int h) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    cell.drawWithFrame(p, QRectF(0, 0, w, h), nullptr);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return nearColour(a, b, tolerance);
}

// The most opaque pixel inside the area: the heart of a glyph.
QColor strongestPixel(const QImage& image, const QRect& area) {
    // Starts from alpha 0 and replaces only on a greater alpha: the first of equally opaque pixels
    // wins, and an area with nothing drawn gives a transparent colour.
    QColor best(0, 0, 0, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
}

// Bounds of the pixels that pass the test.
QRect boundsWhere(const QImage& image, const std::function<bool(const QColor&)>& test) {
    // A null rectangle united with a pixel becomes that pixel, so no first-hit case is needed. If
    // nothing passes the test the result stays null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixelColor(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A null QString leaves the segment's label unset, while "" sets an empty label. Tests rely on the
// difference, so callers must not swap one for the other.
std::unique_ptr<HUDSegmentedCell> cellWith(const QStringList& labels, int style = 1) {
    auto cell = std::make_unique<HUDSegmentedCell>();
    cell->setSegmentStyle(style);
    cell->setSegmentCount(int(labels.size()));
    for (int i = 0; i < labels.size(); ++i)
        if (!labels[i].isNull()) cell->setLabel(labels[i], i);
    return cell;
}

// Leaves room for the blending of smoothed edges, yet rejects green that is covered by a stroke or
// mixed with a theme colour.
bool isGreen(const QColor& c) {
    return c.green() > 200 && c.red() < 60 && c.blue() < 60;
}

TEST_F(SegmentedTest, OnlyRoundedAndSmallSquareStylesAreTaken) {
    HUDSegmentedCell cell;
    EXPECT_EQ(cell.segmentStyle(), kSegmentStyleRounded);
    const struct {
        int requested;
        int expected;
    } cases[] = {{2, 1}, {6, 6}, {3, 6}, {0, 6}, {1, 1}};
    // One cell runs through all the rows, so their order matters: 3 and 0 expect the 6 left by the
    // row before them, and 2 expects the initial rounded style.
    for (const auto& c : cases) {
        cell.setSegmentStyle(c.requested);
        EXPECT_EQ(cell.segmentStyle(), c.expected) << "after " << c.requested;
    }
}

TEST_F(SegmentedTest, ArchiveKeepsThemeKeyWithGradientThemeAsFallback) {
    // An archive without the key gives the gradient theme. A stored key must survive decoding and
    // encoding unchanged.
    EXPECT_EQ(HUDSegmentedCell::initWithCoder({})->themeKey(), "gradientTheme");
    auto cell = HUDSegmentedCell::initWithCoder({{"themeKey", "flatTheme"}});
    EXPECT_EQ(cell->themeKey(), "flatTheme");
    EXPECT_EQ(cell->encodeWithCoder().value("themeKey").toString(), "flatTheme");
}

TEST_F(SegmentedTest, HasTextNeedsANonEmptyLabel) {
    // Both kinds of missing text are covered: labels that were not set at all and labels set to an
    // empty string. One segment with text is enough to turn the answer.
    EXPECT_FALSE(cellWith({QString(), QString()})->hasText());
    EXPECT_FALSE(cellWith({"", ""})->hasText());
    EXPECT_TRUE(cellWith({"", "x"})->hasText());
}

TEST_F(SegmentedTest, SegmentsShareTheWidthLeftByFixedOnes) {
    auto cell = cellWith({"a", "b", "c"});
    // Fixing the middle segment at 40 leaves 140 - 40 = 100 for the other two, 50 each. With the
    // frame starting at x 10 the segments run 10 to 60, 60 to 100 and 100 to 150.
    cell->setWidth(40, 1);
    const QRectF frame(10, 5, 140, 20);
    EXPECT_EQ(cell->rectForSegment(0, frame), QRectF(10, 5, 50, 20));
    EXPECT_EQ(cell->rectForSegment(1, frame), QRectF(60, 5, 40, 20));
    EXPECT_EQ(cell->rectForSegment(2, frame), QRectF(100, 5, 50, 20));
    // x 99 is still inside the middle segment, which ends at 100, and x 151 is past the frame's
    // right edge at 150. A point outside gives -1, and an index past the last segment gives a null
    // rectangle.
    EXPECT_EQ(cell->segmentAtPoint({99, 10}, frame), 1);
    EXPECT_EQ(cell->segmentAtPoint({151, 10}, frame), -1);
    EXPECT_TRUE(cell->rectForSegment(3, frame).isNull());
}

// A control is as wide as its segments: set widths add up, shared ones take
// what their labels need. Drawn wider, segments of set widths end where their
// widths end; the last one does not stretch to the control's edge.
TEST_F(SegmentedTest, SizeFitsTheSegmentsAndSetWidthsNeverStretch) {
    auto heights = cellWith({"45", "60", "90", "120"});
    for (int i = 0; i < 4; ++i) heights->setWidth(34, i);
    // The 3 extra points are the 1.5 left free at each end, so four segments of 34 need 139.
    EXPECT_EQ(heights->cellSize(), QSizeF(4 * 34 + 3, 24));

    auto shared = cellWith({"Monitor", "Manage"});
    const QFontMetricsF metrics(shared->font());
    const double widest =
        std::max(metrics.horizontalAdvance("Monitor"), metrics.horizontalAdvance("Manage"));
    const QSizeF size = shared->cellSize();
    // Segments without a set width get equal shares, so the wider label decides for both. Only a
    // lower bound is checked, as the padding around the text is not fixed here.
    EXPECT_GE(size.width(), 2 * widest + 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_GE(shared->rectForSegment(i, QRectF(QPointF(0, 0), size)).width(), widest) << i;

    heights->setSelectedSegment(3);
    // Starting at 1.5, the four segments end at 1.5 + 136 = 137.5. Column 126 is therefore inside
    // the selected last segment, while 144, 200 and 238 lie beyond it and must stay untouched.
    const QImage wide = renderControl(*heights, 240, 24);
    ASSERT_TRUE(wide.save(artefactPath("hud-segmented-set-widths.png")));
    EXPECT_EQ(wide.pixelColor(4 * 34 - 10, 12).alpha(), 255) << "the last segment";
    for (int x : {4 * 34 + 8, 200, 238})
        EXPECT_EQ(wide.pixelColor(x, 12).alpha(), 0) << "nothing drawn at " << x;

    // The control takes that size.
    HUDSegmentedControl control;
    control.cell()->setSegmentCount(4);
    for (int i = 0; i < 4; ++i) control.cell()->setWidth(34, i);
    EXPECT_EQ(control.sizeHint(), QSize(4 * 34 + 3, 24));
}

TEST_F(SegmentedTest, BackgroundIsCachedFromSixteenByTen) {
    auto cell = cellWith({QString()}, kSegmentStyleSmallSquare);
    // The disabled state makes a look of its own in the cache. The exact count below holds only
    // while no test that ran earlier has cached a disabled small-square background.
    cell->setEnabled(false);
    const size_t before = SegCellImage::allImages().size();
    renderControl(*cell, 15, 24);
    renderControl(*cell, 15, 24);
    EXPECT_EQ(SegCellImage::allImages().size(), before) << "a narrow control is drawn directly";

    // The smallest size that is cached. At 15 wide even a second draw added nothing.
    renderControl(*cell, 16, 10);
    ASSERT_EQ(SegCellImage::allImages().size(), before + 1);
    const SegCellImage& entry = *SegCellImage::allImages().back();
    // A segment of -1 marks the entry as the background of the whole control. Its count and
    // selection are stored as 0, so controls that differ only in those can share it.
    EXPECT_EQ(entry.bstate.segment, -1);
    EXPECT_EQ(entry.bstate.segmentCount, 0);
    EXPECT_EQ(entry.bstate.isSelected, 0);
    EXPECT_EQ(entry.bstate.isEnabled, 0);
    ASSERT_TRUE(entry.img);
    EXPECT_EQ(entry.img->width(), 16);
}

TEST_F(SegmentedTest, BackgroundImageIsReplacedOnlyBySmallerDraws) {
    auto cell = cellWith({QString(), QString()}, kSegmentStyleSmallSquare);
    renderControl(*cell, 200, 24);
    // Looks up the entry the draw has just used, with the same -1 for the background. The pointer
    // is kept, because the checks below follow what happens to the image inside this one entry.
    SegCellImage* entry = SegCellImage::imageForCell(cell.get(), -1, QRectF(0, 0, 200, 24));
    ASSERT_TRUE(entry && entry->img);
    // Another test may have rendered this look smaller already.
    const double width = entry->img->width();
    EXPECT_LE(width, 200);
    const StretchImage* first = entry->img.get();
    // A wider draw must stretch the stored image and not render a new one, so the pointer stays
    // the same.
    renderControl(*cell, 300, 24);
    EXPECT_EQ(entry->img.get(), first);
    // Going 20 below the stored width forces a new image: from 200 the next one is 180 wide. The
    // result must still be at least 16, or the draw would skip the cache and leave the old image
    // in place.
    renderControl(*cell, int(width) - 20, 24);
    ASSERT_TRUE(entry->img);
    EXPECT_EQ(entry->img->width(), width - 20);
}

TEST_F(SegmentedTest, CachedBackgroundOutlineSitsWhereItWasRendered) {
    auto cell = cellWith({QString()}, kSegmentStyleSmallSquare);
    const QImage image = renderControl(*cell, 60, 24);
    // The outline's left edge runs at x 1.5: column 1 carries it, 0 lies outside, 4 is filled.
    EXPECT_GT(image.pixelColor(1, 12).alpha(), 60);
    // Both columns are held against the same limit of 60, so an outline shifted by one pixel when
    // the stored image is copied fails one of the two checks.
    EXPECT_LT(image.pixelColor(0, 12).alpha(), 60);
    EXPECT_EQ(image.pixelColor(4, 12).alpha(), 255);
}

TEST_F(SegmentedTest, CachedSegmentLooksLikeADirectDraw) {
    for (int style : {kSegmentStyleRounded, kSegmentStyleSmallSquare}) {
        for (int selected : {0, 1, 2}) {
            auto cached = cellWith({QString(), QString(), QString()}, style);
            cached->setSelectedSegment(selected);
            // A see-through selected fill forces the direct path without changing the look.
            auto direct = cellWith({QString(), QString(), QString()}, style);
            direct->setSelectedSegment(selected);
            direct->setSelectedBgColor(QColor(0, 0, 0, 0));
            // The first draw may have to fill the cache. Only the second is compared, so that what
            // is tested is the copy out of the stored image.
            renderControl(*cached, 151, 23);
            const QImage a = renderControl(*cached, 151, 23);
            const QImage b = renderControl(*direct, 151, 23);
            int differing = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (!near(a.pixelColor(x, y), b.pixelColor(x, y), 12)) ++differing;
            // Fewer than 12 of the 151 x 23 = 3473 pixels may differ by more than the tolerance.
            // This admits a few smoothed corner pixels but not a moved edge, which would change a
            // whole column.
            EXPECT_LT(differing, 12) << "style " << style << ", selected " << selected;
        }
    }
}

TEST_F(SegmentedTest, SelectedSegmentShapeFollowsStyleAndPosition) {
    // Control 100 x 24: segments run from x 1.5; the second ends at 98.5.
    const struct {
        int style;
        QStringList labels;
        int selected;
        QPoint green;
        QPoint notGreen;
    } cases[] = {
        // Small square without text: the last segment loses 3 points.
        {6, {QString(), QString()}, 1, {93, 12}, {97, 12}},
        {6, {"A", QString()}, 1, {97, 12}, {99, 12}},
        // Rounded: the first segment is square on its right, round on its left.
        {1, {QString(), QString()}, 0, {48, 1}, {2, 1}},
        {1, {QString(), QString()}, 1, {52, 1}, {97, 1}},
    };
    // Each row has one point inside the selected shape and one just outside it. Without text the
    // small square's last segment ends at 98.5 - 3 = 95.5, so 93 is green and 97 is not; a label
    // in either segment brings the end back to 98.5.
    for (const auto& c : cases) {
        auto cell = cellWith(c.labels, c.style);
        cell->setSelectedSegment(c.selected);
        cell->setSelectedBgColor(QColor(0, 255, 0));
        const QImage image = renderControl(*cell, 100, 24);
        EXPECT_TRUE(isGreen(image.pixelColor(c.green)))
            << "style " << c.style << " segment " << c.selected << " at " << c.green.x();
        EXPECT_FALSE(isGreen(image.pixelColor(c.notGreen)))
            << "style " << c.style << " segment " << c.selected << " at " << c.notGreen.x();
    }
}

TEST_F(SegmentedTest, SegmentsAreDividedByTheDarkerStroke) {
    auto cell = cellWith({QString(), QString()}, kSegmentStyleSmallSquare);
    // With a pure green fill under the divider, any loss of green in that column must come from
    // the stroke laid over it.
    cell->setSelectedBgColor(QColor(0, 255, 0));
    cell->setSelectedSegment(0);
    const QImage image = renderControl(*cell, 101, 24);
    // The divider at x 50 straddles columns 49 and 50 over the green fill.
    const QColor divider = image.pixelColor(50, 12);
    EXPECT_FALSE(isGreen(divider));
    EXPECT_LT(divider.green(), 200);
}

TEST_F(SegmentedTest, LabelColourPrecedence) {
    auto cell = cellWith({"HH", "HH", "HH"});
    const QColor red(255, 0, 0), blue(0, 0, 255), yellow(255, 255, 0);
    // The list covers only segments 0 and 1. Segment 0 is also selected, so its blue must lose to
    // yellow, segment 1 shows its own red, and segment 2 falls back to the theme's text colour.
    cell->setSegmentTextColors(QList<QColor>{blue, red});
    cell->setSelectedTextColor(yellow);
    cell->setSelectedSegment(0);
    const QColor expected[] = {yellow, red, kelo()->textColor()};
    for (int i = 0; i < 3; ++i) {
        QImage image = canvas(60, 24);
        QPainter p(&image);
        cell->drawInteriorForSegment(p, i, QRectF(0, 0, 60, 24));
        p.end();
        EXPECT_RGB(strongestPixel(image, image.rect()), expected[i]) << "segment " << i;
    }

    // Being disabled outranks a segment's own colour: segment 1, red a moment ago, must now be
    // dim.
    cell->setEnabled(false);
    QImage image = canvas(60, 24);
    QPainter p(&image);
    cell->drawInteriorForSegment(p, 1, QRectF(0, 0, 60, 24));
    p.end();
    EXPECT_RGB(strongestPixel(image, image.rect()), dimTextColor());
}

TEST_F(SegmentedTest, LabelIsCentredButNeverLeftOfThree) {
    const QColor white(255, 255, 255);
    // Ignores the faint fringe of smoothed glyphs, which would widen the measured ink by a pixel
    // or so.
    auto opaque = [](const QColor& c) { return c.alpha() > 100; };
    {
        auto cell = cellWith({"WWWWWWWWWW"});
        cell->setSelectedTextColor(white);
        QImage image = canvas(40, 24);
        QPainter p(&image);
        // The label is far wider than the 20-point frame, so plain centring would start it left of
        // the frame. The canvas is wider than the frame so that text running over stays on the
        // image, and the upper limit of 5 allows for the blank margin of the first glyph.
        cell->drawInteriorForSegment(p, 0, QRectF(0, 0, 20, 24));
        p.end();
        const QRect ink = boundsWhere(image, opaque);
        EXPECT_GE(ink.left(), 3);
        EXPECT_LE(ink.left(), 5);
    }
    {
        auto cell = cellWith({"HH"});
        QImage image = canvas(100, 24);
        QPainter p(&image);
        cell->drawInteriorForSegment(p, 0, QRectF(20, 0, 60, 24));
        p.end();
        const QRect ink = boundsWhere(image, opaque);
        // The frame runs from 20 to 80, so its centre is 50. The vertical check is looser because
        // capitals do not fill the line height that is centred.
        EXPECT_NEAR((ink.left() + ink.right() + 1) / 2.0, 50, 2);
        EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, 12, 3);
    }
}

TEST_F(SegmentedTest, ImageSitsBesideTheLabelOrCentredWithout) {
    QImage glyph(10, 10, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(QColor(255, 0, 0));
    // The grey canvas has a red value of 40 and so fails the first condition, while pixels of the
    // glyph that are partly blended with it can still pass.
    auto red = [](const QColor& c) { return c.red() > 60 && c.green() < 40 && c.blue() < 40; };
    const QColor grey(40, 40, 40);
    for (const QString& label : {QString(""), QString("HH")}) {
        auto cell = cellWith({label});
        cell->setImage(glyph, 0);
        cell->setImageScaling(2, 0);
        // The image is laid over what is there, so the canvas must be opaque.
        QImage image = canvas(80, 20, grey);
        QPainter p(&image);
        cell->drawInteriorForSegment(p, 0, QRectF(0, 0, 80, 20));
        p.end();
        const QRect ink = boundsWhere(image, red);
        double labelWidth = 0;
        if (!label.isEmpty()) {
            TextAttributes attributes;
            attributes.font = cell->font();
            labelWidth = AttributedString(label, attributes).size().width();
        }
        // Image, a gap of 5 and label are centred as one group, image first. A label 21 wide would
        // make a group of 36, starting at 40 - 18 = 22. Without a label the gap goes too, leaving
        // (80 - 10) / 2 = 35.
        const double left = label.isEmpty() ? 35 : 40 - (labelWidth + 10 + 5) / 2;
        EXPECT_NEAR(ink.left(), left, 1) << "label \"" << label.toStdString() << "\"";
        EXPECT_EQ(ink.size(), QSize(10, 10));
        EXPECT_EQ(ink.top(), 5);
    }
    // Scaled proportionally down to the segment's height less 4.
    auto cell = cellWith({""});
    cell->setImage(glyph, 0);
    QImage image = canvas(80, 12, grey);
    QPainter p(&image);
    cell->drawInteriorForSegment(p, 0, QRectF(0, 0, 80, 12));
    p.end();
    // A height of 12 less 4 leaves 8, so the 10 x 10 image shrinks to 8 x 8, placed at (80 - 8) /
    // 2 = 36 and (12 - 8) / 2 = 2.
    EXPECT_EQ(boundsWhere(image, red), QRect(36, 2, 8, 8));
}

TEST_F(SegmentedTest, ControlSelectsEnabledSegmentsOnClick) {
    HUDSegmentedControl control;
    control.cell()->setSegmentCount(3);
    control.cell()->setEnabled(false, 2);
    control.resize(150, 24);
    QList<int> signalled;
    QObject::connect(&control, &HUDSegmentedControl::selectedSegmentChanged,
                     [&](int segment) { signalled.append(segment); });
    // Sends only the press, so the selection has to change on mouse down without waiting for a
    // release.
    auto click = [&](double x) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 10), QPointF(x, 10), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&control, &press);
    };
    // At 150 wide each of the three segments takes about 50, so 75 hits the middle one and 140 the
    // disabled last one. The click at 76 hits the middle one again and must not signal a second
    // time.
    click(75);
    EXPECT_EQ(control.selectedSegment(), 1);
    click(140);
    EXPECT_EQ(control.selectedSegment(), 1) << "a disabled segment cannot be chosen";
    click(76);
    EXPECT_EQ(signalled, QList<int>{1});
    control.setEnabled(false);
    // Disabling the control has to reach its cell too; a click on segment 0 then leaves the
    // selection at 1.
    EXPECT_FALSE(control.cell()->isEnabled());
    click(10);
    EXPECT_EQ(control.selectedSegment(), 1);
}

TEST_F(SegmentedTest, StepperCellDrawsOnlyARedOutlineInsetByTwo) {
    HUDStepperCell cell;
    QImage image = canvas(20, 30);
    QPainter p(&image);
    cell.drawWithFrame(p, QRectF(0, 0, 20, 30), nullptr);
    p.end();
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Insetting 20 x 30 by 2 leaves columns 2 to 17 and rows 2 to 27. Colours are compared
            // exactly, so the outline must fall on whole pixels with no smoothing.
            const bool inside = x >= 2 && x <= 17 && y >= 2 && y <= 27;
            const bool edge = inside && (x == 2 || x == 17 || y == 2 || y == 27);
            const QColor c = image.pixelColor(x, y);
            if (edge) {
                EXPECT_EQ(c, QColor(255, 0, 0)) << x << "," << y;
            } else {
                EXPECT_EQ(c.alpha(), 0) << x << "," << y;
            }
        }
    }
}

TEST_F(SegmentedTest, StepperStepsByHalvesWithinItsLimits) {
    HUDStepper stepper;
    stepper.resize(19, 27);
    stepper.setMaxValue(2);
    int signalled = 0;
    QObject::connect(&stepper, &HUDStepper::valueChanged, [&] { ++signalled; });
    auto click = [&](double y, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(9, y), QPointF(9, y), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(&stepper, &press);
    };
    // Each click in the upper half adds 1, and the third is held at the maximum of 2 without a
    // signal. The right button is ignored, and the click at 24, in the lower half of 27, goes down
    // to 1. That makes three signals: two up and one down.
    click(3);
    click(3);
    click(3);
    EXPECT_EQ(stepper.value(), 2);
    click(3, Qt::RightButton);
    click(24);
    EXPECT_EQ(stepper.value(), 1);
    EXPECT_EQ(signalled, 3);
}

}  // namespace

KELO_TEST_MAIN_GUI()
