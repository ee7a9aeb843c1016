#pragma once

#include <QStyledItemDelegate>

class PixelMapModel;

// The patch list's context cell: the context's colour with its tab number,
// and a bullet each for profile overrides (override colour) and pixels off
// the context (red).
class PmContextCell : public QStyledItemDelegate {
public:
    explicit PmContextCell(const PixelMapModel& model, QObject* parent = nullptr);
    // What the cell shows for a value "id[ override][ outOfBounds]": the tab
    // number and the bullets; empty for no valid value.
    QString displayText(const QString& value, bool* override = nullptr, bool* outOfBounds = nullptr) const;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const PixelMapModel& model_;
};
