// Text cells with a text longer than their room: cut round a "…" and placed
// as their alignment asks, never losing their start.

#include "hud/cells/TextFieldCell.h"

#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

namespace {

QImage drawn(TextFieldCell& cell, const QRectF& frame) {
    QImage image = canvas(int(frame.width()), int(frame.height()));
    image.fill(Qt::black);
    QPainter painter(&image);
    cell.drawWithFrame(painter, frame, nullptr);
    return image;
}

TEST(TextFieldCell, TooLongTextEndsInAnEllipsisWhateverItsAlignment) {
    const QString name = QStringLiteral("Lights & \"Video\" main stage, a name far too long to show");
    QFont font = QApplication::font();
    font.setPointSizeF(10);
    const QRectF frame(0, 0, 140, 20);
    for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}) {
        TextFieldCell cell;
        cell.setFont(font);
        cell.setTextColor(Qt::white);
        cell.setAlignment(alignment);
        TextAttributes cut;
        cut.lineBreakMode = LineBreakMode::TruncateTail;
        cell.setAttributedStringValue(AttributedString(name, cut));
        const QImage shown = drawn(cell, frame);

        // What the operator should see: the name's start, then "…".
        const double room = cell.drawingRectForBounds(frame, nullptr).width();
        const QString elided = QFontMetricsF(font).elidedText(name, Qt::ElideRight, room);
        ASSERT_TRUE(elided.endsWith(QChar(0x2026)));
        TextFieldCell expected(cell);
        expected.setStringValue(elided);
        EXPECT_EQ(shown, drawn(expected, frame)) << int(alignment);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
