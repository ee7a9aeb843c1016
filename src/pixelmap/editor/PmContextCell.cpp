#include "pixelmap/editor/PmContextCell.h"

#include "hud/theme/KeloPilotColorCategory.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/canvas/PmContextColours.h"

#include <QPainter>

PmContextCell::PmContextCell(const PixelMapModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString PmContextCell::displayText(const QString& value, bool* override, bool* outOfBounds) const {
    bool ok = false;
    const int id = value.section(' ', 0, 0).toInt(&ok);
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
    const QString text = displayText(value, &override, &outOfBounds);
    if (text.isEmpty()) return;
    const int id = value.section(' ', 0, 0).toInt();
    painter->save();
    painter->fillRect(option.rect.adjusted(1, 1, -1, -1), PmContextColours::forContext(id));
    QString shown = text;
    const QFontMetrics fm(option.font);
    const int bullets = (override ? 1 : 0) + (outOfBounds ? 1 : 0);
    const int width = fm.horizontalAdvance(text) + bullets * fm.horizontalAdvance(QChar(0x2022));
    int x = option.rect.center().x() - width / 2;
    const int baseline = option.rect.center().y() + fm.ascent() / 2 - 1;
    // Engraved: a dark copy beneath the text.
    painter->setPen(QColor(0, 0, 0, 204));
    painter->drawText(QPoint(x, baseline + 1), shown);
    painter->setPen(Qt::white);
    painter->drawText(QPoint(x, baseline), shown);
    x += fm.horizontalAdvance(shown);
    if (override) {
        painter->setPen(overrideColor());
        painter->drawText(QPoint(x, baseline), QString(QChar(0x2022)));
        x += fm.horizontalAdvance(QChar(0x2022));
    }
    if (outOfBounds) {
        painter->setPen(Qt::red);
        painter->drawText(QPoint(x, baseline), QString(QChar(0x2022)));
    }
    painter->restore();
}
