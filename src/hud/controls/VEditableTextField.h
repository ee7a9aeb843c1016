#pragma once

#include "foundation/NumberReader.h"
#include "hud/controls/HUDTextField.h"
#include "hud/views/EditingAlignmentProtocol.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

class KlLogUI;
class VEditableTextField;

// What the owner of a number field may answer; every call is optional.
class VEditableTextFieldDelegate {
public:
    virtual ~VEditableTextFieldDelegate() = default;
    virtual void rememberKeyFocus(VEditableTextField* field) { (void)field; }
    virtual void keyFocusEnding(VEditableTextField* field) { (void)field; }
    // The log panel in which evaluated expressions are recorded, or null.
    virtual KlLogUI* klLogUI() { return nullptr; }
};

// The entry field of the panels and dialogs: a HUD text field whose owner
// reads it with readNumber(), through the one number reader, a
// one-operator expression ("^", "*", "/", "+", "-") included; it steps its
// integer value with Control (the Command key here) and the wheel, and
// draws a rounded yellow frame while edited. The action is the `action`
// signal, sent on Return, when the operator leaves an edited field for
// another control, or by sendAction(). Main thread only.
class VEditableTextField : public HUDTextField, public EditingAlignmentProtocol {
    Q_OBJECT
public:
    explicit VEditableTextField(QWidget* parent = nullptr);
    ~VEditableTextField() override;

    void setDelegate(VEditableTextFieldDelegate* delegate) { delegate_ = delegate; }
    VEditableTextFieldDelegate* delegate() const { return delegate_; }

    QRectF editingAlignmentRect() const override;
    // Fixes the editing rectangle, whatever the field's size later.
    void setEditingAlignmentRect(const QRectF& rect);
    // The editing rectangle as the wiring of the shared editing scheme puts
    // it in the field's bounds (VEditableTextDelegate::editingRectForBounds),
    // taken from the field's size at each use: fields are wired before their
    // panel is laid out, and a rectangle of the size at wiring would cut the
    // text of a field laid out wider.
    void setEditingAlignmentRectFollowsWiring();
    bool hasActiveFieldEditor() const override { return isEditing_ && hasFocus(); }
    bool drawsBorder() const { return drawsBorder_; }
    void setDrawsBorder(bool on);
    bool isEditing() const { return isEditing_; }
    bool isSettingUpFieldEditor() const { return isSettingUpFieldEditor_; }
    void setIsSettingUpFieldEditor(bool on);
    // After an alert or a note took the window's keys: they come back to this
    // field once the event under way is over (Return ends the edit after its
    // action), so the operator goes on typing here. A window `from` that is
    // still to become active gives them back when it does.
    void takeKeyboardBackLater(QWidget* from = nullptr);
    // Drops the editor; the delegate hears of it unless an edit is being set up.
    void abortEditing();

    // Whether the field's number is evaluated as typed arithmetic: a sum it
    // took is recorded in the delegate's log panel. Off for a field of text.
    void setUsesArithmetic(bool on) { usesArithmetic_ = on; }
    bool usesArithmetic() const { return usesArithmetic_; }
    // Decimals (at most) with which a sum taken is shown; 0 shows it as
    // briefly as gives its value back.
    void setArithmeticPrecisionDigits(int digits) { arithmeticPrecisionDigits_ = digits; }
    int arithmeticPrecisionDigits() const { return arithmeticPrecisionDigits_; }
    void setAllowsCustomValueScrolling(bool on);
    // Whether losing the keyboard to another control sends an edited text as
    // Return does, so that what the field shows is what its owner stores (or
    // refuses and shows again); on unless the owner turns it off. A menu or
    // another window taking the keyboard for a while is no end of the edit;
    // Escape ends it without sending; a button of the field's own dialog
    // settles the text itself (OK takes it, Cancel drops it).
    void setCommitsOnFocusLoss(bool on) { commitsOnFocusLoss_ = on; }
    bool commitsOnFocusLoss() const { return commitsOnFocusLoss_; }
    bool allowsCustomValueScrolling() const { return allowsCustomValueScrolling_; }

    void setIntValue(int32_t value);
    // The text as the number `reader` takes, a sum included: the one way a
    // typed value is read. A refused reading carries the reason to show;
    // the owner then shows its last good value again. A sum read during the
    // action is shown as its value once the action is over, unless the owner
    // showed something else, and recorded in the delegate's log panel where
    // the field uses arithmetic.
    NumberReading readNumber(const NumberReader& reader) const;
    // At most one decimal; a fraction shows in the tooltip colour.
    void set10thsPrecisionWithFloat(double value);

    // The action, with the text as typed. True when someone listens to it.
    bool sendAction();

    // Visible width of the field: its rectangle clipped by its ancestors.
    double visibleWidth() const;

signals:
    void action();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void resetCursor();
    // Shows a sum that the action read and took as its value.
    void showSumTaken(const QString& sent);

    VEditableTextFieldDelegate* delegate_ = nullptr;
    bool drawsBorder_ = false;
    bool isEditing_ = false;
    QRectF editingAlignmentRect_;
    // Where the editing rectangle comes from; the rectangle is kept only
    // when fixed.
    enum class EditingRectRule { Bounds, Fixed, Wiring };
    EditingRectRule editingRectRule_ = EditingRectRule::Bounds;
    bool isSettingUpFieldEditor_ = false;
    bool usesArithmetic_ = false;
    int arithmeticPrecisionDigits_ = 0;
    // The last sum readNumber() took: its text and value.
    mutable std::optional<std::pair<QString, double>> sumTaken_;
    bool allowsCustomValueScrolling_ = false;
    bool commitsOnFocusLoss_ = true;
};
