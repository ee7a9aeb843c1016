#pragma once

#include "pixelmap/editor/PmTableModel.h"

#include <QStringList>

#include <functional>

class PixelMapModel;
class PmFixture;

// The patch list: one row per fixture of the viewing protocol, in the
// columns of the view choice. Cells turn red on address conflicts,
// out-of-range addresses and pixels off their context; edits are checked and
// recorded as one undo step each. Main thread only.
class PmPatchList : public PmTableModel {
public:
    // Every column the list knows, by identifier.
    static const QStringList& columnIds();
    // The columns of a view choice: 0 patch, 1 layout, 2 physical, 3 merge;
    // anything else the patch set.
    static QStringList columnSet(int segment);

    // `maxGroups` answers the highest group number; `alert` shows a refusal
    // (title, text).
    PmPatchList(PixelMapModel& model, std::function<int32_t()> maxGroups,
                std::function<void(const QString&, const QString&, const QString&)> alert, QObject* parent = nullptr);

    const QStringList& columns() const override { return columnIds(); }
    // The cell text and whether it is drawn red; an unknown column logs and
    // gives an empty text.
    QString cellText(int row, const QString& column, bool* red) const;
    QString cellText(int row, const QString& column) const override { return cellText(row, column, nullptr); }
    // Applies an edit; answers whether a step was recorded.
    bool setCell(int row, const QString& column, const QString& entry) override;
    PmFixture* fixtureAt(int row) const;
    int rowOf(const PmFixture* fixture) const;
    // The universe column's title for the viewing protocol.
    static QString universeHeader(int32_t protocol);

    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setViewChoice(int segment) { viewChoice_ = segment; }
    // Told of a refused edit after its alert: the row, the column and the
    // text as typed.
    void setEditRefused(std::function<void(int, const QString&, const QString&)> told) {
        editRefused_ = std::move(told);
    }
    int viewChoice() const { return viewChoice_; }

protected:
    QVariant decoration(int row, const QString& column, int role) const override;

private:
    PixelMapModel& model_;
    std::function<int32_t()> maxGroups_;
    // Title, text, and the text as the log writes it (empty: the same).
    std::function<void(const QString&, const QString&, const QString&)> alert_;
    int viewChoice_ = 0;
    std::function<void(int, const QString&, const QString&)> editRefused_;
    struct Refused {
        int row = -1;
        QString column;
        QString entry;
    };
    Refused lastRefused_;
};
