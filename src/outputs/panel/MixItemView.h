#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class HUDButton;
class HUDLabel;
class HUDPopUpButton;
class MixItemColorWell;
class MixItemField;
class MixItemViewDelegate;
class QLabel;

// One row of the mix list: the controls of one mix (index badge, name,
// origin, size, flip, orientation, rotation, offsets, output and mastering
// pop-ups, gear, multi-mix controls, hide and genlock check boxes). Rows are
// made in code from one of two layouts, the ordinary row and the multi-mix
// row; the panel wires and fills them. Controls are positioned y-down.
// Main thread only.
class MixItemView : public QWidget {
    Q_OBJECT
public:
    // A new row laid out as the ordinary or the multi-mix template.
    static MixItemView* create(bool multiMix, QWidget* parent = nullptr);
    // The template rows' heights.
    static int templateHeight(bool multiMix);
    static constexpr int kTemplateWidth = 340;
    static constexpr int kChildIndent = 20;
    // Where the template puts the output (display) pop-up: wide enough for
    // a display's name, size and refresh rate.
    static constexpr QRect kOutputPopupRect{6, 110, 292, 20};
    // The height of one line of the mastering status.
    static constexpr int kMasteringStatusLine = 14;

    MixItemViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MixItemViewDelegate* delegate) { delegate_ = delegate; }
    int listViewIdx() const { return listViewIdx_; }
    void setListViewIdx(int index) { listViewIdx_ = index; }
    int mixIndex() const { return mixIndex_; }
    void setMixIndex(int index) { mixIndex_ = index; }
    bool isMultiMix() const { return isMultiMix_; }

    MixItemColorWell* toColorWell() const { return toColorWell_; }
    MixItemField* toName() const { return toName_; }
    MixItemField* toOriginX() const { return toOriginX_; }
    MixItemField* toOriginY() const { return toOriginY_; }
    MixItemField* toWidth() const { return toWidth_; }
    MixItemField* toHeight() const { return toHeight_; }
    HUDLabel* toFlipLabel() const { return toFlipLabel_; }
    HUDButton* toFlip() const { return toFlip_; }
    HUDPopUpButton* toOrientation() const { return toOrientation_; }
    MixItemField* toRotation() const { return toRotation_; }
    HUDLabel* toOffsetLabel() const { return toOffsetLabel_; }
    HUDLabel* toOffsetLabel2() const { return toOffsetLabel2_; }
    MixItemField* toOffsetX() const { return toOffsetX_; }
    MixItemField* toOffsetY() const { return toOffsetY_; }
    HUDPopUpButton* toOutputPopup() const { return toOutputPopup_; }
    QLabel* toOutputWarning() const { return toOutputWarning_; }
    HUDPopUpButton* toMasteringPopup() const { return toMasteringPopup_; }
    HUDLabel* toMasteringStatus() const { return toMasteringStatus_; }
    HUDButton* toGearButton() const { return toGearButton_; }
    HUDButton* toMultiMixEditButton() const { return toMultiMixEditButton_; }
    HUDLabel* toMultiMixLabel() const { return toMultiMixLabel_; }
    MixItemField* toMultiMixList() const { return toMultiMixList_; }
    HUDButton* toMixHideCheckbox() const { return toMixHideCheckbox_; }
    HUDButton* toBMDGenlockSourceCheckbox() const { return toBMDGenlockSourceCheckbox_; }
    HUDButton* toBMDGenlockLockCheckbox() const { return toBMDGenlockLockCheckbox_; }
    HUDPopUpButton* toBMDGenlockSyncGroupPopup() const { return toBMDGenlockSyncGroupPopup_; }

    bool isVisibleRow() const { return isVisible_; }
    void setIsVisibleRow(bool on) { isVisible_ = on; }
    bool isMultiMixEditMode() const { return isMultiMixEditMode_; }
    void setIsMultiMixEditMode(bool on);
    bool isMultiMixSelectable() const { return isMultiMixSelectable_; }
    void setIsMultiMixSelectable(bool on);
    bool isMultiMixMember() const { return isMultiMixMember_; }
    void setIsMultiMixMember(bool on);
    // A multi-mix row's own controls: the members' indexes in the list
    // field, and whether this row is the one being edited (button and hint
    // green, the list open for typing).
    void showMultiMixControls(bool editing, const QString& members);

    // The mastering status as high as its lines; the height of an output's
    // row, which ends below it (further below for a DeckLink output).
    void fitMasteringStatus();
    int outputRowHeight(bool decklink) const;

    // The delegate's selected item has this row.
    bool isSelected() const;
    // A control of the row was pressed: the row is selected, and a press on
    // the rotation field of the selected row explains why it is locked or
    // what setting it does to the children.
    void mouseDownInSubview(QWidget* subview);
    // The text of that explanation for the mix shown, or null for none.
    QString rotationNote() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit MixItemView(bool multiMix, QWidget* parent);
    MixItemField* field(const char* name, int x, int y, int w);
    HUDLabel* label(const char* name, const QString& text, int x, int y, int w);
    HUDButton* checkBox(const char* name, const QString& title, int x, int y, int w);
    HUDPopUpButton* popUp(const char* name, int x, int y, int w);
    // The background for the state, made once per size.
    const QImage& background(bool selected);

    MixItemViewDelegate* delegate_ = nullptr;
    int listViewIdx_ = -1;
    int mixIndex_ = 0;
    bool isMultiMix_ = false;
    MixItemColorWell* toColorWell_ = nullptr;
    MixItemField* toName_ = nullptr;
    MixItemField* toOriginX_ = nullptr;
    MixItemField* toOriginY_ = nullptr;
    MixItemField* toHeight_ = nullptr;
    MixItemField* toWidth_ = nullptr;
    HUDLabel* toFlipLabel_ = nullptr;
    HUDButton* toFlip_ = nullptr;
    HUDPopUpButton* toOrientation_ = nullptr;
    MixItemField* toRotation_ = nullptr;
    HUDLabel* toOffsetLabel_ = nullptr;
    HUDLabel* toOffsetLabel2_ = nullptr;
    MixItemField* toOffsetX_ = nullptr;
    MixItemField* toOffsetY_ = nullptr;
    HUDPopUpButton* toOutputPopup_ = nullptr;
    QLabel* toOutputWarning_ = nullptr;
    HUDPopUpButton* toMasteringPopup_ = nullptr;
    HUDLabel* toMasteringStatus_ = nullptr;
    HUDButton* toGearButton_ = nullptr;
    HUDButton* toMultiMixEditButton_ = nullptr;
    HUDLabel* toMultiMixLabel_ = nullptr;
    MixItemField* toMultiMixList_ = nullptr;
    HUDButton* toMixHideCheckbox_ = nullptr;
    HUDButton* toBMDGenlockSourceCheckbox_ = nullptr;
    HUDButton* toBMDGenlockLockCheckbox_ = nullptr;
    HUDPopUpButton* toBMDGenlockSyncGroupPopup_ = nullptr;
    QImage backgroundImg_, selectedBackgroundImg_;
    bool isVisible_ = true;
    bool isMultiMixEditMode_ = false;
    bool isMultiMixSelectable_ = false;
    bool isMultiMixMember_ = false;
};
