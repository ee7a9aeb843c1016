#pragma once

#include "outputs/panel/KlMixCommands.h"

#include "foundation/NumberReader.h"

#include <QDialog>
#include <QHash>

#include <optional>

class HUDButton;
class HUDLabel;
class HUDPopUpButton;
class KlMixPanelServices;
class MixRectangle;
class VEditableTextField;

// The dialog that adds a matrix of outputs or mixes, at top level or under
// the selected mix: the grid, the size of each cell, the overlaps, the first
// index and the window group. The sizes and overlaps keep the values of the
// last use. Run modally; main thread only.
class KlAddSubOutputsDialog : public QDialog {
    Q_OBJECT
public:
    struct Setup {
        bool outputsUI = true;
        int tag = 101;  // 101 top level, 103 under `parent`
        QString title;  // the menu item's, for the undo step
        MixRectangle* parent = nullptr;
        MixRectangle* selected = nullptr;
        QSizeF surface;  // the global surface, for a top-level matrix
    };

    explicit KlAddSubOutputsDialog(KlMixPanelServices& panel, QWidget* parent = nullptr);

    // Shows the dialog over `over` and waits; the matrix when the grid
    // button closed it, none for Cancel.
    std::optional<KlMixCommands::Matrix> run(const Setup& setup, QWidget* over);
    // A control's action (addSubOutputs:).
    void addSubOutputs(QObject* sender);

    HUDButton* gridButton() const { return toAddSubGrid_; }
    HUDButton* cancelButton() const { return toAddSubCancel_; }
    HUDButton* sizeToFitButton() const { return toAddSubSizeToFit_; }
    HUDPopUpButton* gridWidth() const { return toAddSubGridWidth_; }
    HUDPopUpButton* gridHeight() const { return toAddSubGridHeight_; }
    VEditableTextField* widthField() const { return toAddSubWidth_; }
    VEditableTextField* heightField() const { return toAddSubHeight_; }
    VEditableTextField* overlapH() const { return toAddSubOverlapH_; }
    VEditableTextField* overlapV() const { return toAddSubOverlapV_; }
    VEditableTextField* startIndex() const { return toAddSubStartIndex_; }

private:
    KlMixCommands::Matrix matrix() const;
    NumberReader reader(const VEditableTextField* field) const;
    // The field's number, or its last good one while it holds a typo.
    double number(const VEditableTextField* field) const;
    // Takes the field's number as its good one; a typo is said and replaced
    // by the last good number.
    bool takeNumber(VEditableTextField* field, bool tell = true);

    KlMixPanelServices& panel_;
    Setup setup_;
    bool build_ = false;
    QHash<const VEditableTextField*, double> good_;
    HUDButton *toAddSubCancel_, *toAddSubOne_, *toAddSubGrid_, *toAddSubSizeToFit_;
    VEditableTextField *toAddSubWidth_, *toAddSubHeight_, *toAddSubStartIndex_, *toAddSubOverlapH_,
        *toAddSubOverlapV_;
    HUDPopUpButton *toAddSubGridWidth_, *toAddSubGridHeight_, *toAddSubWindowGroup_;
    HUDLabel *toNumOutputsLabel_, *toAddSubParentLabel_, *toAddSubParentWidth_, *toAddSubParentHeight_,
        *toAddSubWindowGroupLabel_;
};
