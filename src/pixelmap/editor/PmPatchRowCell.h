#pragma once

#include <QStyledItemDelegate>

#include <functional>

// The patch list's cells: a selected row shows the theme's highlight and
// keeps a conflict's colour on its text, where the style would paint every
// selected cell in one text colour. A row can also be shown selected from
// outside the view's selection model (see PmTablesPanel::updateTableSelection).
class PmPatchRowCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setHeldSelection(std::function<bool(int row)> held) { held_ = std::move(held); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<bool(int row)> held_;
};
