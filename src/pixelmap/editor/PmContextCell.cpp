/*
 * Draws a context's tab number in the middle of its cell, over the context's colour, with a
 * coloured bullet after it for each flag in the value. The value is the index's display text: the
 * id as first word, then the flag words. paint passes that text to displayText, draws nothing if
 * the answer is empty, and otherwise reads the id again to pick the fill. The model is held by
 * reference, so it must outlive the cell.
 */
#include "pixelmap/editor/PmContextCell.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/canvas/PmContextColours.h"

#include <QPainter>

PmContextCell::PmContextCell(const PixelMapModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString PmContextCell::displayText(const QString& value, bool* override, bool* outOfBounds) const {
    bool ok = false;
    const int id = value.section(' ', 0, 0).toInt(&ok);
    // These returns leave both flags untouched, so a caller must set them beforehand, as paint
    // does with false.
    if (value.isEmpty() || !ok) return {};
    int32_t tab = 0;
    PmContextColours::forContext(id, &tab, &model_);
    if (override) *override = value.contains("override");
    if (outOfBounds) *outOfBounds = value.contains("outOfBounds");
    return QString::number(tab);
}

void PmContextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString value = index.data(Qt::DisplayRole).toString();
    bool override = false, outOfBounds = false;
    const QString tab = displayText(value, &override, &outOfBounds);
    if (tab.isEmpty()) return;
    const int id = value.section(' ', 0, 0).toInt();
    // The colour the list gives the row (red for a fixture in trouble), else
    // the default text colour.
    const QVariant given = index.data(Qt::ForegroundRole);
    QColor colour = defaultTextColor();
    // A brush of style NoBrush counts as no colour given, and the default text colour stays.
    if (given.canConvert<QBrush>() && given.value<QBrush>().style() != Qt::NoBrush)
        colour = given.value<QBrush>().color();
    else if (given.canConvert<QColor>() && given.value<QColor>().isValid())
        colour = given.value<QColor>();
    TextAttributes attributes;
    attributes.font = option.font;
    attributes.foreground = colour;
    AttributedString text(tab, attributes);
    auto bullet = [&](const QColor& c) {
        TextAttributes a = attributes;
        a.foreground = c;
        text.append(AttributedString(QString(QChar(0x2022)), a));
    };
    if (override) bullet(overrideColor());
    if (outOfBounds) bullet(Qt::red);
    painter->save();
    painter->fillRect(option.rect.adjusted(1, 1, -1, -1), PmContextColours::forContext(id));
    const QSizeF size = text.size();
    // QRect::center() is a whole pixel: for a cell 11 wide starting at 0 it is 5, and the added
    // 0.5 gives the true middle, 5.5.
    const QRectF box(option.rect.center().x() + 0.5 - size.width() / 2,
                     option.rect.center().y() + 0.5 - size.height() / 2, size.width() + 1, size.height());
    drawInRectEngraved(text, *painter, box);
    painter->restore();
}
