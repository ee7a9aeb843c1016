/*
 * Paints patch list cells in the theme's highlight and passes the keys that end an edit to the
 * shared table navigation. The standard delegate still gets a key that doCommand declines. The
 * held_ callback can mark a row as selected while the view's selection model holds nothing for it.
 */
#include "pixelmap/editor/PmPatchRowCell.h"

#include "hud/controls/VEditableTextDelegate.h"
#include "hud/theme/HUDThemeKelo.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QKeyEvent>

bool PmPatchRowCell::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::KeyPress && editor && editor->parentWidget()) {
        // The editor is a child of the viewport and the viewport a child of the view, so the table
        // is two parents up.
        auto* table = qobject_cast<QAbstractItemView*>(editor->parentWidget()->parentWidget());
        int type = VEditableTextDelegate::kOther;
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            // Shift+Tab can arrive as Key_Tab with the Shift modifier or as Key_Backtab; both
            // become kBacktab.
            case Qt::Key_Tab:
                type = key->modifiers() & Qt::ShiftModifier ? VEditableTextDelegate::kBacktab
                                                            : VEditableTextDelegate::kTab;
                break;
            case Qt::Key_Backtab: type = VEditableTextDelegate::kBacktab; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: type = VEditableTextDelegate::kReturn; break;
            default: break;
        }
        if (table && type != VEditableTextDelegate::kOther &&
            VEditableTextDelegate::doCommand(table, table->currentIndex(), type))
            return true;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void PmPatchRowCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (held_ && held_(index.row())) option->state |= QStyle::State_Selected;
    if (!(option->state & QStyle::State_Selected)) return;
    option->palette.setColor(QPalette::Highlight, HUDThemeKelo::instance()->cellHighlightColor());
    const QVariant foreground = index.data(Qt::ForegroundRole);
    option->palette.setBrush(QPalette::HighlightedText,
                             foreground.canConvert<QBrush>() ? foreground.value<QBrush>() : QBrush(Qt::white));
}
