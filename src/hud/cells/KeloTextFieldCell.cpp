/*
 * Draws either a line of text or a transfer status row, depending on the last value given.
 * setObjectValue() keeps a map in valueDict_ and turns anything else into the string value;
 * drawWithFrame() then picks drawStatus() or drawPlain(). Both lay out their text with
 * centredTop() and drawLine(), and status rows add statusDetail() behind the name.
 */
#include "hud/cells/KeloTextFieldCell.h"

#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

bool sLogSlowest = false;

// The drawing resources of status rows, made on the first one.
struct StatusResources {
    QColor queued = colorWithContrastWhite(32.0 / 255, 0.7);
    QColor complete = colorWithContrastWhite(17.0 / 255, 0.7);
    QFont smallFont = labelFontOfSize(HUDThemeKelo::instance()->smallFontSize());
};

const StatusResources& resources() {
    // Built when the first status row is drawn and kept for the process, so the theme's small font
    // size is read once.
    static const StatusResources made;
    return made;
}

void drawLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
              const QColor& colour) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Where a line of `font` starts so that it stands in the middle of `height`:
// measured by the font's own line, which at the screen's resolution is
// taller than its point size, so that no descender is cut off below.
double centredTop(double height, const QFont& font) {
    // A height of 17 and a line of 14 give floor(1.5) = 1. A line taller than the space starts at
    // 0 rather than above it, so its top is not cut off.
    return std::max(0.0, std::floor((height - QFontMetricsF(font).height()) / 2));
}

}  // namespace

bool isInsideDTableView(const QWidget* view) {
    // Compares class names, so the DTableView type itself is not needed here. The walk starts at
    // the view and goes on to the last parent; a null view gives false.
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (w->inherits("DTableView")) return true;
    }
    return false;
}

void KeloTextFieldCell::setLogSlowest(bool on) {
    sLogSlowest = on;
}

bool KeloTextFieldCell::logSlowest() {
    return sLogSlowest;
}

void KeloTextFieldCell::setObjectValue(const QVariant& value) {
    // A map leaves the string value as it was. Any other value has to clear the map, or the cell
    // would go on drawing the old status row.
    if (value.typeId() == QMetaType::QVariantMap) {
        valueDict_ = value.toMap();
        return;
    }
    valueDict_.reset();
    setStringValue(value.toString());
}

// The text starts with a comma because it is drawn straight after the name. An sMbps of 80 gives
// ", 10.0 MBytes/sec", and with the log switch on and a resetCount of 3, ", 10.0 MBytes/sec, 3". A
// speed of zero is left out, and with no parts the result is empty.
QString KeloTextFieldCell::statusDetail(const QVariantMap& row) {
    const int32_t status = int32_t(row.value("status").toLongLong());
    if (status != keloFourCC("sent") && status != keloFourCC("prog")) return {};
    QStringList parts;
    const double mbps = row.value("sMbps").toDouble();
    if (mbps != 0) parts << QString::asprintf("%0.1f MBytes/sec", mbps * 0.125);
    if (sLogSlowest && row.contains("resetCount")) parts << row.value("resetCount").toString();
    return parts.isEmpty() ? QString() : QStringLiteral(", ") + parts.join(QStringLiteral(", "));
}

void KeloTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) {
    HUDThemeKelo* t = HUDThemeKelo::instance();
    QColor background = t->textFieldColour();
    if (isHighlighted()) {
        background = isInsideDTableView(view) ? t->cellHighlightColor() : t->textBgColour();
    }
    painter.save();
    // Only plain cells use the background colour; status rows tint what is already on the painter.
    // The save and restore also undo the pen, font and composition mode changes made by either.
    if (valueDict_) {
        drawStatus(painter, frame);
    } else {
        drawPlain(painter, frame, background);
    }
    painter.restore();
}

void KeloTextFieldCell::drawPlain(QPainter& painter, const QRectF& frame,
                                  const QColor& background) {
    HUDThemeKelo* t = HUDThemeKelo::instance();
    painter.fillRect(frame, background);
    if (headerCell_) {
        painter.setPen(QPen(t->textBgColour(), 1));
        painter.drawRect(frame.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    QString text = stringValue();
    QFont font = t->smallTextFont().font;
    QColor colour = t->smallTextFont().foreground;
    // A leading ? or ! is a style mark and is not drawn: "?Lost" shows as "Lost" in the red state
    // colour, "!Done" as "Done" in bold.
    if (text.startsWith(u'?')) {
        text.remove(0, 1);
        colour = t->redStateColour();
        font = labelFontOfSize(t->smallFontSize());
    } else if (text.startsWith(u'!')) {
        text.remove(0, 1);
        colour = t->textColour();
        font = labelFontOfSize(t->smallFontSize());
        font.setBold(true);
    }
    double y = frame.y();
    // A set size replaces the font chosen above, bold included, and the text then starts at the
    // top of the frame instead of being centred.
    if (fontSize_ != 0) {
        font = labelFontOfSize(fontSize_);
    } else {
        y += centredTop(frame.height(), font);
    }
    // The text runs on past the cell, as wide status texts did.
    drawLine(painter, QRectF(frame.x() + 5, y, 2048, frame.height()), text, font, colour);
}

void KeloTextFieldCell::drawStatus(QPainter& painter, const QRectF& frame) {
    HUDThemeKelo* t = HUDThemeKelo::instance();
    const StatusResources& r = resources();
    const QVariantMap& row = *valueDict_;
    const int32_t status = int32_t(row.value("status").toLongLong());
    const QRectF square(frame.x() + 2, frame.y(), 17, 17);

    QColor squareColour;
    // SourceAtop lets the tints show only where something has already been painted; the mode is
    // put back before the square and the text.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    if (status == keloFourCC("pend")) {
        squareColour = t->blueStateColour();
        painter.fillRect(frame, r.queued);
    } else if (status == keloFourCC("prog") || status == keloFourCC("strt")) {
        squareColour = t->textColour();
        painter.fillRect(frame, r.queued);
        // Clamped so that the bar stays within the row: 0.25 of a 200 wide row fills 50, and 1.3
        // fills all 200. A missing value counts as 0.
        const double progress = std::clamp(row.value("progress").toDouble(), 0.0, 1.0);
        painter.fillRect(QRectF(frame.x(), frame.y(), frame.width() * progress, frame.height()),
                         r.complete);
    } else if (status == keloFourCC("sent") || status == keloFourCC("move") ||
               status == keloFourCC("cflt")) {
        squareColour = t->greenStateColour();
    } else if (status == keloFourCC("same")) {
        squareColour = t->redStateColour();
    } else if (status == keloFourCC("rjct")) {
        squareColour =
            row.value("reportFlags").toInt() != 0 ? t->greenStateColour() : t->redStateColour();
    } else if (status != keloFourCC("abrt")) {
        squareColour = row.value("color").value<QColor>();
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Of the 17 by 17 square, the middle 9 by 9 is filled.
    if (squareColour.isValid()) painter.fillRect(square.adjusted(4, 4, -4, -4), squareColour);

    const QString name = row.value("name").toString();
    // Only the last part of a path is shown, "a/b.txt" as "b.txt"; a row without a name shows its
    // log text.
    const QString text = name.isEmpty() ? row.value("log").toString() : QFileInfo(name).fileName();
    const QString detail = statusDetail(row);
    // Beside the square, whatever the row's height.
    const QRectF textRect(frame.x() + 20,
                          frame.y() + centredTop(std::min(square.height(), frame.height()),
                                                 detail.isEmpty() ? t->smallTextFont().font : r.smallFont),
                          2048, frame.height());
    // Without a detail the text has the normal small style. With one, both parts use the label
    // font, and centredTop() above measured the same choice.
    if (detail.isEmpty()) {
        drawLine(painter, textRect, text, t->smallTextFont().font, t->smallTextFont().foreground);
        return;
    }
    drawLine(painter, textRect, text, r.smallFont, defaultTextColor());
    // The detail starts where the name ends, so the width has to be measured in the font the name
    // was drawn with.
    const double nameWidth = QFontMetricsF(r.smallFont).horizontalAdvance(text);
    drawLine(painter, textRect.translated(nameWidth, 0), detail, r.smallFont, dimTextColor());
}
