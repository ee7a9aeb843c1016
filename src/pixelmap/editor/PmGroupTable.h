#pragma once

#include "pixelmap/editor/PmTableModel.h"

#include <functional>

class PixelMapModel;

// The groups table: "default" first, then the group numbers, and an empty
// last row that takes a new group. Each edit is one undo step. Main thread
// only.
class PmGroupTable : public PmTableModel {
public:
    // `alert` shows a refusal's title and text; the third text, when given,
    // is what the log writes (numbers in C notation).
    PmGroupTable(PixelMapModel& model,
                 std::function<void(const QString&, const QString&, const QString&)> alert,
                 QObject* parent = nullptr);
    const QStringList& columns() const override;
    QString cellText(int row, const QString& column) const override;
    bool setCell(int row, const QString& column, const QString& entry) override;

    QVariant data(const QModelIndex& index, int role) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

protected:
    QVariant decoration(int row, const QString& column, int role) const override;

private:
    PixelMapModel& model_;
    std::function<void(const QString&, const QString&, const QString&)> alert_;
};
