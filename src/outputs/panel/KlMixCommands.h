#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <vector>

class KlMixPanelServices;
class MixRectangle;

// The commands of the Outputs and Mixes panel that create, remove, renumber,
// duplicate and rotate mixes, and the warning navigation of the mix list.
// Each change is one undo step of the panel. Main thread only.
class KlMixCommands {
public:
    static constexpr int kMaxOutputs = 32;
    static const QString kOutputLimitText;

    explicit KlMixCommands(KlMixPanelServices& panel) : panel_(panel) {}

    // A new mix under `parent` (0: top level); its index, below 1 on failure.
    int addNewMixWithParent(unsigned parent, QSizeF size, int screenGroup, int startAt);
    // "Add One Output/Mix" (tag 100) or a sub-output/sub-mix of the
    // selection (tag 102); the add is finished 0.5 s later. The index, or
    // below 1 when nothing was added (the 32-output limit says so).
    int addOne(int tag);
    int addMultiMix();
    // The undo step, selection and zoom after an add.
    void recordAdd();
    void delayedAddOutputs(int index);

    // Remembers the selected mix (not a snapshot); nothing for none or 000.
    void copySelected();
    void setCopyPasteMix(int index);
    // The copy's index, 0 when nothing was copied.
    int pasteMix();
    bool hasCopy() const;

    // Deletes the selection and its direct children (after asking when it
    // has any). False when nothing was deleted.
    bool deleteSelected();
    // The alert's informative text for a mix with children.
    static QString deleteChildrenText(const MixRectangle& mix);

    // The matrix of the add dialog.
    struct Matrix {
        unsigned parent = 0;  // 0: top level
        int columns = 1, rows = 1;
        double width = 1920, height = 1080;
        double overlapH = 0, overlapV = 0;
        QSizeF parentSize;  // the parent's world size, or the global surface's
        int screenGroup = 1;
        int startIndex = 0;
        QString title;
    };
    // Each cell's rectangle (inside the parent) and offset, row by row.
    struct Cell {
        QRectF rect;
        QPointF offset;
    };
    static std::vector<Cell> matrixCells(const Matrix& m);
    // Whether the Outputs tab may add that many outputs.
    static bool matrixFits(int columns, int rows);
    // Builds the matrix in one undo group; the last index added, below 1
    // when none was (refused: the limit overlay was shown).
    int buildMatrix(const Matrix& m);

    enum class IndexChange { Closed, Refused, NotMarked };
    // The OK of the change-index dialog for the selected mix.
    IndexChange editMixIndex(int newIndex);

    void rotateAndPreserveChildren(float degrees, MixRectangle& mix);
    void rotateChild(float degrees, MixRectangle& mix);

    // The next row with a warning from the selected index (forward or
    // backward, wrapping within 1..255, at most 256 visits); -1 for none.
    // `rowShowsWarning` answers -1 for an index without a row, else whether
    // the row shows its warning text.
    static int nextWarningIndex(int selected, bool forward,
                                const std::function<int(int)>& rowShowsWarning);

private:
    // Moves `d` by (dx, dy) from where it is now, as a turn carries it.
    void moveBy(MixRectangle& d, QPointF delta, bool withView);
    void settle(const std::vector<MixRectangle*>& moved);
    bool refuseForLimit(size_t adding);

    KlMixPanelServices& panel_;
    // The copied mix, by index; the pointer only tells whether the table
    // still holds that very mix (a deleted one is never pasted).
    int copyPasteMix_ = -1;
    const MixRectangle* copied_ = nullptr;
    QObject context_;  // ends the delayed steps with the commands
};
