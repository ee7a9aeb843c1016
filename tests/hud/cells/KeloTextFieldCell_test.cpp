/*
 * Checks how text field cells paint transfer rows and plain strings, and which colours they and
 * the text entry cell take from the theme. A row is a map with a four-character status and
 * optional values; setting it on the cell selects the status painting, while a plain string
 * selects ordinary text. The cells are painted over black, because the row fills are partly
 * transparent and need a known ground for their expected colours. Small checks of the rectangle
 * and symbol helpers follow at the end.
 */
#include "hud/cells/KeloTextFieldCell.h"
#include "hud/cells/KeloTextEntryCell.h"
#include "hud/cells/MitreRect.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/DTableView.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QPainter>

#include <algorithm>

namespace {

KELO_TEMP_DEFAULTS();

bool near(const QColor& a, const QColor& b) {
    return nearColour(a, b, 3);
}

HUDThemeKelo* kelo() {
    return HUDThemeKelo::instance();
}

QImage draw(KeloTextFieldCell& cell, int w = 200, int h = 17, QWidget* view = nullptr) {
    QImage image = canvas(w, h);
    // Replaces the transparent canvas with black, so a sample that is still black means the cell
    // put nothing there.
    image.fill(Qt::black);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(0, 0, w, h), view);
    return image;
}

int countNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += near(image.pixelColor(x, y), colour);
    return n;
}

// The array reference accepts only literals of four characters plus the closing zero, so a status
// of the wrong length does not compile.
QVariantMap row(const char (&status)[5], QVariantMap more = {}) {
    more.insert("status", keloFourCC(status));
    return more;
}

TEST(KeloTextFieldCell, DictionaryAndPlainValuesReplaceEachOther) {
    KeloTextFieldCell cell;
    cell.setObjectValue(row("sent", {{"name", "/media/clips/intro.mov"}}));
    ASSERT_TRUE(cell.valueDict().has_value());
    // Setting plain text has to clear the map, or the cell would go on painting the old row.
    cell.setObjectValue(QStringLiteral("plain"));
    EXPECT_FALSE(cell.valueDict().has_value());
    EXPECT_EQ(cell.stringValue(), QStringLiteral("plain"));
}

TEST(KeloTextFieldCell, RateAndResetCountOnlyForRowsInFlight) {
    // The switch is static and shared by all cells, so the test sets it before relying on it and
    // turns it off again at the end.
    KeloTextFieldCell::setLogSlowest(false);
    // The rate is stored in megabits and shown in megabytes: 80 / 8 = 10.0. A row without a rate
    // gives no text, and a pending one gives none even with a rate.
    EXPECT_EQ(KeloTextFieldCell::statusDetail(row("sent", {{"sMbps", 80}})),
              QStringLiteral(", 10.0 MBytes/sec"));
    EXPECT_EQ(KeloTextFieldCell::statusDetail(row("sent")), QString());
    EXPECT_EQ(KeloTextFieldCell::statusDetail(row("pend", {{"sMbps", 80}})), QString());
    KeloTextFieldCell::setLogSlowest(true);
    EXPECT_EQ(KeloTextFieldCell::statusDetail(row("prog", {{"sMbps", 8}, {"resetCount", 3}})),
              QStringLiteral(", 1.0 MBytes/sec, 3"));
    EXPECT_EQ(KeloTextFieldCell::statusDetail(row("prog", {{"resetCount", 3}})),
              QStringLiteral(", 3"));
    KeloTextFieldCell::setLogSlowest(false);
}

TEST(KeloTextFieldCell, StatusRowsPaintSquareAndProgress) {
    const QColor queued = colorWithContrastWhite(32.0 / 255, 0.7);
    KeloTextFieldCell cell;
    cell.setObjectValue(row("prog", {{"progress", 0.25}, {"name", "a/b.mov"}}));
    QImage image = draw(cell);
    // Composited at alpha 0.7, over black or over the queued colour.
    const auto overOn = [](const QColor& c, const QColor& below) {
        // Ordinary source-over blending: the colour counts by its alpha and what lies below by the
        // rest. Results are cut to whole numbers, which the tolerance of 3 absorbs.
        const double a = c.alphaF();
        return QColor(int(c.red() * a + below.red() * (1 - a)),
                      int(c.green() * a + below.green() * (1 - a)),
                      int(c.blue() * a + below.blue() * (1 - a)));
    };
    const auto over = [&](const QColor& c) { return overOn(c, Qt::black); };
    // A progress of 0.25 covers about the first 50 of 200 columns. Column 40 therefore shows two
    // layers, progress over queued over black, and column 150 only the queued one.
    EXPECT_RGB(image.pixelColor(40, 16),
               overOn(colorWithContrastWhite(17.0 / 255, 0.7), over(queued)));
    EXPECT_RGB(image.pixelColor(150, 16), over(queued));
    EXPECT_RGB(image.pixelColor(10, 8), kelo()->textColour());

    // The pending row also carries a progress of 0.9, which would cover both columns if it
    // counted; both must show the plain queued colour.
    cell.setObjectValue(row("pend", {{"progress", 0.9}}));
    image = draw(cell);
    EXPECT_RGB(image.pixelColor(150, 16), over(queued));
    EXPECT_RGB(image.pixelColor(40, 16), over(queued));
    EXPECT_RGB(image.pixelColor(10, 8), kelo()->blueStateColour());

    cell.setObjectValue(row("rjct", {{"reportFlags", 1}}));
    EXPECT_RGB(draw(cell).pixelColor(10, 8), kelo()->greenStateColour());
    // Neither this status nor the unknown one below paints a square, so the black ground shows
    // through. A colour given in the row is used even when the status is unknown.
    cell.setObjectValue(row("abrt"));
    EXPECT_RGB(draw(cell).pixelColor(10, 8), QColor(Qt::black));
    cell.setObjectValue(row("zzzz"));
    EXPECT_RGB(draw(cell).pixelColor(10, 8), QColor(Qt::black));
    cell.setObjectValue(row("zzzz", {{"color", QColor(Qt::magenta)}}));
    EXPECT_RGB(draw(cell).pixelColor(10, 8), QColor(Qt::magenta));
}

TEST(KeloTextFieldCell, PlainValuesAlertAndHeading) {
    KeloTextFieldCell cell(QStringLiteral("?Disk full"));
    QImage image = draw(cell);
    EXPECT_RGB(image.pixelColor(150, 2), kelo()->textFieldColour());
    // The leading question mark turns the text red. Glyph edges are smoothed, so only a handful of
    // pixels is asked to match the full colour.
    EXPECT_GT(countNear(image, kelo()->redStateColour()), 5) << "alert text in red";
    cell.setStringValue(QStringLiteral("Disk full"));
    EXPECT_EQ(countNear(draw(cell), kelo()->redStateColour()), 0);

    DTableView table;
    cell.setHighlighted(true);
    // The highlight depends on where the cell is drawn: inside the table it takes the table's
    // highlight colour, without a view the text background.
    EXPECT_RGB(draw(cell, 200, 17, table.viewport()).pixelColor(150, 2),
               kelo()->cellHighlightColor());
    EXPECT_RGB(draw(cell).pixelColor(150, 2), kelo()->textBgColour());
}

TEST(KeloTextFieldCell, TextStaysWithinRowsOfTheTransferTables) {
    // The transfer history's rows are 18 high and cut off what passes
    // below: descenders and underscores of a name must stay above that.
    const QVariant values[] = {row("sent", {{"name", "/clips/gyp_jq.mov"}}), row("pend", {{"log", "gyp_jq"}}),
                               QStringLiteral("gyp_jq")};
    for (const QVariant& value : values) {
        KeloTextFieldCell cell;
        cell.setObjectValue(value);
        // The image is taller than the 18-point row, so ink that runs past the row lands on it and
        // is found.
        QImage image = canvas(200, 40);
        image.fill(Qt::black);
        QPainter painter(&image);
        cell.drawWithFrame(painter, QRectF(0, 0, 200, 18), nullptr);
        painter.end();
        int lowest = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 22; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) > 60 && c != kelo()->textFieldColour()) lowest = y;
            }
        // The lower limit proves that text was found at all; without it, -1 for an empty image
        // would pass the next check.
        EXPECT_GE(lowest, 8) << value.toString().toStdString();
        EXPECT_LT(lowest, 18) << value.toString().toStdString();
    }
}

TEST(KeloTextEntryCell, BackgroundAndHighlightFromTheAttributes) {
    KeloTextEntryCell cell(QStringLiteral("12"));
    QImage image = canvas(60, 20);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(0, 0, 60, 20), nullptr);
    painter.end();
    // Sampled near the right end, clear of the two digits at the start.
    EXPECT_RGB(image.pixelColor(55, 2), kelo()->bgColour());
    DTableView table;
    EXPECT_EQ(cell.highlightColorWithFrame({}, table.viewport()), kelo()->cellHighlightColor());
    EXPECT_EQ(cell.highlightColorWithFrame({}, nullptr), kelo()->textBgColour());
}

TEST(BevelHelpers, RectAtPointAndSymbolStrings) {
    // The point is added to the origin and the size is kept: 1 + 10 = 11 and 2 - 5 = -3.
    EXPECT_EQ(NSRectAtPoint(QRectF(1, 2, 30, 40), QPointF(10, -5)), QRectF(11, -3, 30, 40));
    EXPECT_STREQ(Bullet(), "\xA5");
    EXPECT_STREQ(DoubleBullet(), "\xA5\xA5");
    EXPECT_STREQ(TripleBullet(), "\xA5\xA5\xA5");
    EXPECT_STREQ(Ellipsis(), "\xC9");
    // Compares the two pointers, not the text: repeated calls must return the same address.
    EXPECT_EQ(Bullet(), Bullet()) << "one buffer for the process";
}

}  // namespace

KELO_TEST_MAIN_GUI()
