#pragma once

#include <QAbstractTableModel>
#include <QStringList>

// What the editor's three tables share: columns known by identifier, cell
// texts and checked edits by row and identifier, and a reload after the
// model changed under them. Main thread only.
class PmTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    virtual const QStringList& columns() const = 0;
    virtual QString cellText(int row, const QString& column) const = 0;
    // Applies an edit; answers whether anything was recorded.
    virtual bool setCell(int row, const QString& column, const QString& entry) = 0;
    void reload();
    // Every cell read again without a reset, which would take an open
    // editor and the current cell from the view; a reset all the same when
    // the rows are no longer the ones the view was given.
    void refreshCells();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

protected:
    // Roles besides the text (colours); an invalid answer for none.
    virtual QVariant decoration(int row, const QString& column, int role) const;

private:
    // The rows at the last reset; -1 before the first.
    int shownRows_ = -1;
};
