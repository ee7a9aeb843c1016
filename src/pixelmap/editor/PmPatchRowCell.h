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
    // Tab and Backtab move the edit to the next editable cell as in the
    // panels' other tables, holding the list's order meanwhile; Return
    // lets the order go.
    bool eventFilter(QObject* object, QEvent* event) override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    std::function<bool(int row)> held_;
};
