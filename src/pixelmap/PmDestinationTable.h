#pragma once

#include <QAbstractTableModel>

#include <functional>

class PixelMapModel;

// The destinations table of the viewing protocol: where each universe is
// sent, "default" first, and an empty last row that takes a new entry. Each
// edit is one undo step. Main thread only.
class PmDestinationTable : public QAbstractTableModel {
public:
    PmDestinationTable(PixelMapModel& model, std::function<void(const QString&, const QString&)> alert,
                       QObject* parent = nullptr);
    static const QStringList& columnIds();

    QString cellText(int row, const QString& column) const;
    bool setCell(int row, const QString& column, const QString& entry);
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    PixelMapModel& model_;
    std::function<void(const QString&, const QString&)> alert_;
};
