#include "status/KeloServerListCell.h"

#include "support/TestMain.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>


namespace {

QImage drawn(TextFieldCell& cell, const QString& text, const QRectF& frame) {
    QImage image(frame.size().toSize() + QSize(20, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    cell.setStringValue(text);
    cell.setTextColor(Qt::white);
    QPainter painter(&image);
    cell.drawInteriorWithFrame(painter, frame, nullptr);
    return image;
}

// A text too long for its column ends in an ellipsis, drawn as a plain cell
// draws the text cut by hand; one that fits is drawn as it is. Cut at the
// column's edge instead, a name read as a shorter, other name.
TEST(KeloServerListCell, ALongTextEndsInAnEllipsisAShortOneIsWhole) {
    KeloServerListCell cell;
    HUDTextFieldCell plain;
    QFont font;
    font.setPixelSize(13);
    cell.setFont(font);
    plain.setFont(font);
    const QRectF frame(0, 0, 160, 20);
    const double room = cell.drawingRectForBounds(frame, nullptr).width();
    const QString name = QString::fromUtf8("Bühne \"Süd\" & Rigging – Projektor Nummer zwölf (Ersatzgerät) X");
    ASSERT_EQ(name.size(), 62);
    const QString cut = QFontMetricsF(font).elidedText(name, Qt::ElideRight, room);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_EQ(drawn(cell, name, frame), drawn(plain, cut, frame));
    EXPECT_NE(drawn(cell, name, frame), drawn(plain, name, frame));
    for (const QString& fits : {QStringLiteral("Kelo Sim 1 (KX4)"), QStringLiteral("127.0.0.2")})
        EXPECT_EQ(drawn(cell, fits, frame), drawn(plain, fits, frame)) << fits.toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
