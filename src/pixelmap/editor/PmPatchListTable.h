#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QTableView>
#include <QTimer>

// The patch list's view. While fixtures are tested on the server their rows
// are its solo rows, framed so that the operator sees which fixtures light
// up: the row stepped to with Next or Previous (the flash row) in green, the
// others in green when one row is tested and in a faint white when several
// are. Main thread only.
class PmPatchListTable : public QTableView {
public:
    // Faint white of the solo rows when several are tested.
    static constexpr double kManySoloAlpha = 0.35;

    explicit PmPatchListTable(QWidget* parent = nullptr);

    QList<int> soloRows() const { return soloRows_; }
    int flashRow() const { return flashRow_; }
    // `rows` are rows of the model, ascending; -1 for no flash row. Only the
    // rows whose frame changed are drawn again.
    void setSoloRows(const QList<int>& rows, int flashRow);
    // Opens the cell again with `text` (a refused entry, to be corrected)
    // once its refusal is answered and the window has the keyboard back,
    // unless the keyboard has gone elsewhere meanwhile.
    void editAgain(const QModelIndex& index, const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSoloRow(int row) const;
    // The row's strip across the viewport, inset by 1; empty when the row
    // is not laid out.
    QRect frameOf(int row) const;
    void updateRow(int row);

    QList<int> soloRows_;
    int flashRow_ = -1;
    QPersistentModelIndex againIndex_;
    QString againText_;
    QTimer again_;
};
