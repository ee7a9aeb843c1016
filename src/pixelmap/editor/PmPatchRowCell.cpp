#include "pixelmap/editor/PmPatchRowCell.h"

#include "hud/theme/HUDThemeKelo.h"

#include <QBrush>

void PmPatchRowCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (held_ && held_(index.row())) option->state |= QStyle::State_Selected;
    if (!(option->state & QStyle::State_Selected)) return;
    option->palette.setColor(QPalette::Highlight, HUDThemeKelo::instance()->cellHighlightColor());
    const QVariant foreground = index.data(Qt::ForegroundRole);
    option->palette.setBrush(QPalette::HighlightedText,
                             foreground.canConvert<QBrush>() ? foreground.value<QBrush>() : QBrush(Qt::white));
}
