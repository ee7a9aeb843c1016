#pragma once

#include <QStyledItemDelegate>

// The destinations' address cell: its text, and in a selected row a gear
// button in the rightmost 36 points that opens the interface menu, lit while
// the mouse is over it.
class PmInterfaceCell : public QStyledItemDelegate {
public:
    static constexpr int kButtonWidth = 36;
    using QStyledItemDelegate::QStyledItemDelegate;

    static void setHighlightingButton(bool on);
    static bool highlightingButton();
    // Whether the point's x lies on the button strip of a cell with `frame`
    // (the vertical position is not looked at).
    static bool isMouseOverUpdateButton(const QRect& frame, const QPoint& point);
    static QRect buttonRectForBounds(const QRect& bounds);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
