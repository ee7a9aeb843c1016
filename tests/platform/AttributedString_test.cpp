// Tab stops of attributed texts: the layout's own, or an interval of the
// text's choosing.

#include "platform/AttributedString.h"

#include "support/TestMain.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace {

TEST(AttributedString, TabsStopAtTheTextsOwnInterval) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    TextAttributes plain;
    plain.font = font;
    TextAttributes tabbed = plain;
    tabbed.tabInterval = 28;
    const QFontMetricsF metrics(font);
    const double word = metrics.horizontalAdvance(QStringLiteral("Syncing"));
    const double figures = metrics.horizontalAdvance(QStringLiteral("0.52 of"));
    // Three tabs after the word reach the third stop past it.
    const double expected = (std::floor(word / 28) + 3) * 28 + figures;
    const AttributedString line(QStringLiteral("Syncing\t\t\t0.52 of"), tabbed);
    EXPECT_NEAR(line.size().width(), expected, 1.0);
    EXPECT_GT(AttributedString(line.string(), plain).size().width(), expected + 28)
        << "the layout's own stops lie much further apart";
    // A second line keeps the same stops.
    const AttributedString twoLines(line.string() + QStringLiteral("\n\t\tx"), tabbed);
    EXPECT_NEAR(twoLines.size().width(), expected, 1.0);
    EXPECT_GT(twoLines.size().height(), 1.5 * metrics.height());
}

}  // namespace

KELO_TEST_MAIN_WITH_APP(QGuiApplication)
