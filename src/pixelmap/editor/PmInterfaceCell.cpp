#include "pixelmap/editor/PmInterfaceCell.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Main thread only: one cell's button is lit at a time.
bool sHighlightingButton = false;

}  // namespace

void PmInterfaceCell::setHighlightingButton(bool on) { sHighlightingButton = on; }
bool PmInterfaceCell::highlightingButton() { return sHighlightingButton; }

bool PmInterfaceCell::isMouseOverUpdateButton(const QRect& frame, const QPoint& point) {
    const int right = frame.x() + frame.width();
    return point.x() >= right - kButtonWidth && point.x() <= right;
}

QRect PmInterfaceCell::buttonRectForBounds(const QRect& b) {
    return QRect(b.x() + b.width() - kButtonWidth, b.y(), kButtonWidth, b.height());
}

void PmInterfaceCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem titleOption = option;
    // The title ends where the button begins.
    titleOption.rect.setWidth(std::max(0, option.rect.width() - kButtonWidth));
    QStyledItemDelegate::paint(painter, titleOption, index);
    if (!(option.state & QStyle::State_Selected)) return;
    const QRect button = buttonRectForBounds(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(sHighlightingButton ? 1.0 : 0.5);
    painter->setPen(Qt::NoPen);
    painter->setBrush(option.palette.text());
    const QPointF gear(button.x() + 10, button.center().y());
    painter->drawEllipse(gear, 5, 5);
    painter->setBrush(option.palette.base());
    painter->drawEllipse(gear, 2, 2);
    painter->setBrush(option.palette.text());
    QPainterPath arrow;
    arrow.moveTo(button.x() + 22, button.center().y() - 2);
    arrow.lineTo(button.x() + 30, button.center().y() - 2);
    arrow.lineTo(button.x() + 26, button.center().y() + 3);
    arrow.closeSubpath();
    painter->drawPath(arrow);
    painter->restore();
}
