/*
 * Turns key commands into the end or the move of an edit, for standalone fields and for cells open
 * in an item view. Both doCommand overloads first clear the one shared sort hold; the table
 * overload sets it again when it moves the editing or passes on a delete. Table refreshes then ask
 * periodicUpdateSuppressSort, which lets go of the hold once no widget inside the table has the
 * keyboard. The hold is a QPointer, so a destroyed control releases it by itself.
 */
#include "hud/controls/VEditableTextDelegate.h"

#include "hud/controls/VEditableTextField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPointer>
#include <QTableView>
#include <QTreeView>

namespace {

// The control through which keyboard navigation is moving the editing.
QPointer<QObject> sSuppressSortWhileNavigating;

// The next (or previous) number field of the focus chain that shows, or null.
VEditableTextField* neighbour(VEditableTextField* field, bool forward) {
    QWidget* view = field;
    // The focus chain is a ring through all kinds of widgets, so coming back to the start means
    // there is no other field. The count also ends the walk after 101 widgets, even if a field
    // lies further on.
    for (int steps = 0; steps < 101; ++steps) {
        view = forward ? view->nextInFocusChain() : view->previousInFocusChain();
        if (!view || view == field) return nullptr;
        auto* next = qobject_cast<VEditableTextField*>(view);
        // A field scrolled wholly out of view still counts as visible to Qt; its visible width of
        // 0 makes Tab pass over it.
        if (next && next->isVisible() && next->visibleWidth() != 0) return next;
    }
    return nullptr;
}

bool editableCell(QAbstractItemView* table, int row, int column) {
    const QModelIndex index = table->model()->index(row, column, table->rootIndex());
    if (!(index.flags() & Qt::ItemIsEditable)) return false;
    if (auto* grid = qobject_cast<QTableView*>(table)) return !grid->isColumnHidden(column);
    if (auto* tree = qobject_cast<QTreeView*>(table)) return !tree->isColumnHidden(column);
    return true;
}

// Ends the edit in progress, keeping what was typed, and edits another cell
// with its text selected.
void moveEditing(QAbstractItemView* table, int row, int column, bool selectRow) {
    QWidget* editor = table->indexWidget(table->currentIndex());
    if (!editor) editor = QApplication::focusWidget();
    // The focus widget may lie outside this table, and such a widget must not reach the delegate.
    // The commit comes before the close, which gives up the editor and the text in it.
    if (editor && table->isAncestorOf(editor)) {
        QMetaObject::invokeMethod(table->itemDelegate(), "commitData", Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(table->itemDelegate(), "closeEditor", Q_ARG(QWidget*, editor));
    }
    // Looked up after the commit, because writing the value may change the model and make an
    // earlier index stale.
    const QModelIndex target = table->model()->index(row, column, table->rootIndex());
    if (selectRow) {
        table->selectionModel()->select(
            target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The view's own setCurrentIndex would select the target's row as a
    // click does.
    table->selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    table->edit(target);
}

}  // namespace

bool VEditableTextDelegate::doCommand(QAbstractItemView* table, const QModelIndex& edited,
                                      int type) {
    sSuppressSortWhileNavigating = nullptr;
    if (!table || !table->model()) return false;
    const int rows = table->model()->rowCount(table->rootIndex());
    const int columns = table->model()->columnCount(table->rootIndex());
    const int row = edited.row();
    const int column = edited.column();
    switch (type) {
        case kMoveDown:
        case kMoveUp: {
            // At the first or last row the key is still consumed and the edit stays open: with 3
            // rows, Down in row 2 gives 3 and moves nothing.
            const int next = type == kMoveDown ? row + 1 : row - 1;
            if (next >= 0 && next < rows && column < columns) {
                // Set before the move, so that a sort check made while the commit writes to the
                // model already sees the hold.
                sSuppressSortWhileNavigating = table;
                moveEditing(table, next, column, true);
            }
            return true;
        }
        case kDeleteBackward:
            sSuppressSortWhileNavigating = table;
            return false;
        case kReturn:
            return false;
        case kEsc:
            keypressEndedEditing(table);
            return true;
        case kTab:
        case kBacktab: {
            const bool forward = type == kTab;
            int targetRow = -1;
            int targetColumn = -1;
            // Searches the rest of this row, then one adjoining row from its near end. With 4
            // columns and only column 1 editable, Tab from row 0, column 2 tries column 3, then
            // row 1 at columns 0 and 1, and stops there.
            for (int c = forward ? column + 1 : column - 1; c >= 0 && c < columns;
                 c += forward ? 1 : -1) {
                if (editableCell(table, row, c)) {
                    targetRow = row;
                    targetColumn = c;
                    break;
                }
            }
            const int otherRow = forward ? row + 1 : row - 1;
            if (targetRow < 0 && otherRow >= 0 && otherRow < rows) {
                for (int c = forward ? 0 : columns - 1; c >= 0 && c < columns;
                     c += forward ? 1 : -1) {
                    if (editableCell(table, otherRow, c)) {
                        targetRow = otherRow;
                        targetColumn = c;
                        break;
                    }
                }
            }
            if (targetRow < 0) return true;
            sSuppressSortWhileNavigating = table;
            moveEditing(table, targetRow, targetColumn, false);
            return true;
        }
        default:
            return false;
    }
}

void VEditableTextDelegate::editableField(VEditableTextField* field,
                                          VEditableTextFieldDelegate* delegate) {
    field->setDelegate(delegate);
    field->cell()->setFocusRingType(kFocusRingTypeExterior);
    // Sets a rule, not a fixed rectangle, so a resized field needs no new wiring.
    field->setEditingAlignmentRectFollowsWiring();
}

QRectF VEditableTextDelegate::editingRectForBounds(const QRectF& bounds) {
    // The bottom edge stays put: 100 by 24 at the origin gives (2, 4) sized 96 by 20, and 100 by
    // 20 gives (2, 2) sized 96 by 18.
    const double top = bounds.height() >= 24 ? 4 : 2;
    return bounds.adjusted(2, top, -2, 0);
}

bool VEditableTextDelegate::doCommand(VEditableTextField* field, int type) {
    sSuppressSortWhileNavigating = nullptr;
    switch (type) {
        case kEsc:
            // Cleared before the focus goes, or a field that commits on focus loss would send the
            // typing Esc gives up.
            field->setModified(false);
            keypressEndedEditing(field);
            return true;
        case kReturn:
        case kBacktab:
        case kTab: {
            const bool moving = type != kReturn;
            // Tabbing out of an unchanged field sends nothing, except in the
            // fixture editor, whose fields always report.
            const bool unchanged = moving && !field->isUndoAvailable() &&
                                   !field->window()->windowTitle().contains("Edit Fixture");
            // Sending also clears the modified flag, so the focus loss that follows does not send
            // the same text twice.
            if (!unchanged) field->sendAction();
            keypressEndedEditing(field);
            if (moving) {
                if (VEditableTextField* next = neighbour(field, type == kTab)) {
                    next->setIsSettingUpFieldEditor(true);
                    next->setFocus(type == kTab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    // Switching this off selects the whole text. It has to follow setFocus, whose
                    // focus-in handler sets the text again and would drop the selection.
                    next->setIsSettingUpFieldEditor(false);
                }
            }
            return true;
        }
        default:
            return false;
    }
}

void VEditableTextDelegate::keypressEndedEditing(QWidget* control) {
    sSuppressSortWhileNavigating = nullptr;
    if (auto* field = qobject_cast<VEditableTextField*>(control)) {
        field->abortEditing();
    } else if (control) {
        // Taking the focus to the table itself takes it from the cell's editor.
        control->setFocus(Qt::OtherFocusReason);
    }
}

void VEditableTextDelegate::noteDeleteBackward(QObject* control) {
    sSuppressSortWhileNavigating = control;
}

bool VEditableTextDelegate::suppressSortWhileNavigating(const QObject* table) {
    // Without the null check, a null table would match an empty hold and report true.
    return table && sSuppressSortWhileNavigating == table;
}

bool VEditableTextDelegate::periodicUpdateSuppressSort(const QWidget* table) {
    if (table && sSuppressSortWhileNavigating == table) {
        // The table itself holding the keyboard has no cell open.
        const QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == table || !table->isAncestorOf(focus))
            sSuppressSortWhileNavigating = nullptr;
    }
    return suppressSortWhileNavigating(table);
}
