#include "pixelmap/editor/PmInterfaceCell.h"

#include "graphics/ImageUtilCategory.h"
#include "graphics/StretchImage.h"

#include <QPainter>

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
    // The tab's gear with its down arrow, made once, at its own size.
    static const QImage gear = gearWithDownArrow(QRectF(0, 0, kButtonWidth, 18))->nsImage();
    painter->save();
    painter->setClipRect(button);
    painter->setOpacity(sHighlightingButton ? 1.0 : 0.5);
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter->drawImage(button.topLeft(), gear);
    painter->restore();
}
