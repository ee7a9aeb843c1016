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

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

protected:
    // Roles besides the text (colours); an invalid answer for none.
    virtual QVariant decoration(int row, const QString& column, int role) const;
};
