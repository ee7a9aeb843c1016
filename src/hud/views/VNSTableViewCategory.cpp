/*
 * Works out which rows of a table are on screen, scrolls to a row, searches cell by cell and
 * exports the cells as text. The row helpers build on visibleRows(), whose (first, count) pair is
 * (0, 0) when no row shows. The search keeps no state of its own: it reads and writes the last hit
 * through the model's TableSearchProtocol keys, so repeated calls step from hit to hit. Export
 * turns the model into one string first and then hands it to the atomic writer.
 */
#include "hud/views/VNSTableViewCategory.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/views/TableSearchProtocol.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/KeloFilePanel.h"
#include "platform/AtomicFileWriter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>

namespace {

int rowCount(const QTableView* table) {
    return table->model() ? table->model()->rowCount(table->rootIndex()) : 0;
}

int rowTop(const QTableView* table, int row) {
    return table->verticalHeader()->sectionPosition(row);
}

// The scrolled distance in pixels, in the same document coordinates as rowTop().
int visibleTop(const QTableView* table) {
    return table->verticalHeader()->offset();
}

// The range is half-open, so an empty pair contains no row, and the -1 of "no selection" is never
// visible.
bool rowVisible(const std::pair<qint64, qint64>& rows, qint64 row) {
    return row >= rows.first && row < rows.first + rows.second;
}

// The current row wins when it is selected; otherwise the last entry of the selection's list is
// taken, which need not be the lowest row. Only rows selected across all columns count, and -1
// means there is none.
qint64 selectedRow(const QTableView* table) {
    const QItemSelectionModel* selection = table->selectionModel();
    if (!selection) return -1;
    const QModelIndex current = table->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), table->rootIndex())) {
        return current.row();
    }
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.last().row();
}

// Moves the vertical scroller so that document y `y` is at the top.
void scrollToY(QTableView* table, int y) {
    if (table->verticalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        table->verticalScrollBar()->setValue(y);
    } else {
        // The scroll bar counts rows in this mode, so the pixel position becomes a row first.
        // logicalIndexAt() expects a position relative to the viewport, hence the subtraction.
        table->verticalScrollBar()->setValue(
            table->verticalHeader()->logicalIndexAt(y - visibleTop(table)));
    }
}

}  // namespace

std::pair<qint64, qint64> visibleRows(const QTableView* table) {
    const int n = rowCount(table);
    if (n == 0) return {0, 0};
    const int height = table->viewport()->height();
    int first = table->rowAt(0);
    if (first < 0) return {0, 0};
    int last = table->rowAt(height - 1);
    // No row at the bottom edge means the rows end above it, so the last model row closes the
    // range. Rows cut off by an edge count too: first 4 and last 9 give a count of 6.
    if (last < 0) last = n - 1;
    return {first, last - first + 1};
}

qint64 visibleRow(const QTableView* table) {
    const auto rows = visibleRows(table);
    if (rows.second == 0) return -1;
    // An editor with the focus inside the table means the current cell is edited.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != table->viewport() && table->viewport()->isAncestorOf(focus)) {
        const qint64 edited = table->currentIndex().row();
        if (rowVisible(rows, edited)) return edited;
    }
    const QVariant clicked = table->property("clickedRow");
    if (clicked.isValid() && rowVisible(rows, clicked.toLongLong())) return clicked.toLongLong();
    const qint64 selected = selectedRow(table);
    if (rowVisible(rows, selected)) return selected;
    // For first 10 and count 5 this is row 12.
    return rows.first + rows.second / 2;
}

void scrollRowToVisibleTwoThirds(QTableView* table, quint64 r) {
    const int n = rowCount(table);
    // The unsigned compare also turns away a -1 that a caller converted to quint64.
    if (r >= quint64(n)) return;
    const int row = int(r);
    const auto [first, count] = visibleRows(table);
    const qint64 d = qint64(row) - first;
    // A row already in the upper two thirds mostly stays put: with 12 visible rows that means d
    // below 8. At the top of the table only rows 0 and 1 cause a scroll, which brings row 0 fully
    // into view. Further down, rows with d of 0 to 2 go on to the scroll below, because they have
    // too little context above them.
    if (rowVisible({first, count}, row) && d < (2 * count) / 3) {
        if (first == 0) {
            if (row <= 1) table->scrollTo(table->model()->index(0, 0, table->rootIndex()));
            return;
        }
        if (d >= 3) return;
    }
    const int visibleHeight = table->viewport()->height();
    // A row at 1000 in a viewport 400 high gives a target of 900, leaving 100 pixels above the
    // row.
    const int targetY = std::max(0, rowTop(table, row) - visibleHeight / 4);
    const int last = n - 1;
    const int lastBottom = rowTop(table, last) + table->rowHeight(last);
    // The target would show space past the last row, so the table goes to its end instead. With a
    // target of 900, a height of 400 and rows ending at 1200, 1300 exceeds 1200.
    if (targetY + visibleHeight > lastBottom) {
        table->scrollTo(table->model()->index(last, 0, table->rootIndex()));
    } else {
        scrollToY(table, targetY);
    }
}

void search(QTableView* table, const QVariant& sender) {
    auto* source = dynamic_cast<TableSearchProtocol*>(table->model());
    if (!source) return;
    QAbstractItemModel* model = table->model();
    const QString text = stringFromObject(sender);
    const QHeaderView* header = table->horizontalHeader();
    // Maps a position among the visible columns, in screen order, to the model's column. `column`
    // below is such a position, not a model column.
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) columns << logical;
    }

    qint64 start = selectedRow(table);
    const QVariant stored = source->valueForKey("virtSearchRow");
    // The last hit takes precedence over the selection as the starting point. It is cleared here,
    // so a search without a hit leaves no row marked.
    if (stored.isValid()) {
        start = stored.toLongLong();
        source->setValue(QVariant(), "virtSearchRow");
        table->viewport()->update();
    }
    if (text.isEmpty()) {
        source->setValue(QVariant(), "virtSearchString");
        return;
    }
    source->setValue(text, "virtSearchString");

    const qint64 n = model->rowCount(table->rootIndex());
    if (n <= 0 || columns.isEmpty()) return;
    qint64 row = (start >= 0 && start < n) ? start : 0;
    const QVariant storedColumn = source->valueForKey("virtSearchColumn");
    // Resumes one column after the last hit, so that the same cell is not found again at once.
    // With three visible columns and a hit at position 2, this gives 3, which wraps to column 0 of
    // the next row.
    qint64 column = storedColumn.isValid() ? storedColumn.toLongLong() + 1 : 1;
    if (column >= columns.size()) {
        column = 0;
        row = (row + 1) % n;
    }

    source->beginSearch();
    // The walk wraps and returns to the starting row, whose earlier columns the first pass may
    // have skipped. With 3 rows, starting at row 1, the order is 1, 2, 0, 1, 2.
    for (qint64 visited = 0; visited < n + 2; ++visited) {
        for (; column < columns.size(); ++column) {
            const int logical = columns[int(column)];
            const QModelIndex index = model->index(int(row), logical, table->rootIndex());
            const QString value = stringFromObject(index.data(Qt::DisplayRole));
            if (value.isEmpty() || !value.contains(text, Qt::CaseInsensitive)) continue;
            if (!source->customMatchString(value, text, logical, row)) continue;

            // Show some rows below the hit, then the hit itself.
            const int below = int(std::min<qint64>(row + 5, n - 1));
            table->scrollTo(model->index(below, logical, table->rootIndex()));
            table->scrollTo(index);
            source->setPlaceholderRow(quint64(row));
            source->setValue(row, "virtSearchRow");
            // Stored as a position among the visible columns, which is how the next call reads it.
            source->setValue(column, "virtSearchColumn");
            source->endSearch();
            table->viewport()->update();
            return;
        }
        column = 0;
        row = (row + 1) % n;
    }
    // Both ways out of the loop call endSearch(), to pair with beginSearch().
    source->endSearch();
}

// Goes by the model's own order, so columns hidden or moved in the view are exported in their
// model places. Without a model the result is empty.
QString exportTable(const QTableView* table) {
    QString out;
    const QAbstractItemModel* model = table->model();
    if (!model) return out;
    const int rows = model->rowCount(table->rootIndex());
    const int columns = model->columnCount(table->rootIndex());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            out += stringFromObject(model->index(row, column, table->rootIndex()).data());
            out += column + 1 < columns ? QChar('\t') : QChar('\n');
        }
    }
    return out;
}

bool writeExportedTable(const QString& path, const QString& text, QString* reason) {
    if (!AtomicFileWriter::writeFile(path, text.toUtf8(), reason)) {
        QApplication::beep();
        return false;
    }
    return true;
}

void exportToFile(QTableView* table, const QString& folder) {
    const QString path = KeloFilePanel::choose(
        table, {.save = true, .start = QDir::home().filePath(folder), .filters = {QStringLiteral("Text (*.txt)")}});
    if (path.isEmpty()) return;
    QString reason;
    // The table is read only after a path was chosen. The message fills both markers in one arg()
    // call, so a "%2" within the file name is not replaced by the reason.
    if (!writeExportedTable(path, exportTable(table), &reason))
        KeloAlert::warnPlainly(table, QStringLiteral("Export Failed"),
                             QStringLiteral("Cannot write \"%1\": %2").arg(QFileInfo(path).fileName(), reason));
}
