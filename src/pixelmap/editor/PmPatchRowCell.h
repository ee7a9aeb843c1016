#pragma once

#include <QStyledItemDelegate>

// The patch list's cells: a selected row shows the theme's highlight and
// keeps a conflict's colour on its text, where the style would paint every
// selected cell in one text colour.
class PmPatchRowCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
