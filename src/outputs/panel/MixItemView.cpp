/*
 * Builds, paints and handles presses for one row of the mix list. The constructor creates the
 * controls of both layouts and then hides those the chosen layout does not show, so the accessors
 * return a control in either kind of row. A press goes to the delegate, which keeps the selection;
 * painting asks the delegate back through isSelected(), so the row stores no selected flag of its
 * own. Ordinary states are painted from two cached images that a resize drops, while multi-mix
 * editing and membership are drawn directly.
 */
#include "outputs/panel/MixItemView.h"

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/OverlayView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/MixItemColorWell.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemViewDelegate.h"
#include "outputs/model/MixRectangle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Both heights follow from the constructor's geometry: the ordinary row's last line ends at 178 +
// 20 = 198, the multi-mix hint at 76 + 28 = 104. Moving controls down means raising these too.
constexpr int kRowHeight = 200;
constexpr int kMultiMixRowHeight = 108;
constexpr double kCorner = 4;
constexpr double kInset = 4;

const char kInheritsRotation[] =
    "Rotation inherits its parent's rotation when its parent has rotation.\n"
    "In some situations, you may want to set the parent rotation to 0, and instead set a rotation "
    "for each child.\nRefer to the documentation for more details.";
const char kChildRotations[] =
    "Note: not all sub-outputs/sub-mixes have the same rotation.\nSetting a rotation here will "
    "set all sub-outputs/sub-mixes to the same rotation.";

// Fill and outline share this path, so they meet exactly. A 340 x 200 row gives a box from (4, 4)
// to (336, 196).
QPainterPath innerPath(const QRectF& bounds) {
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(kInset, kInset, -kInset, -kInset), kCorner, kCorner);
    return path;
}

// A plain row: the box under an inner shadow, a lighter line along its top
// edge inside, and the dark outline.
void drawPlainOutline(QPainter& p, const QRectF& bounds) {
    // The line stops a corner radius short of each side, from x = 8 to 332 in a 340 wide row, so
    // it does not run out over the rounded corners. The dark outline follows, on top.
    p.setPen(QPen(colorWithContrastWhite(90.0 / 255, 0.6), 2));
    p.drawLine(QPointF(bounds.left() + kInset + kCorner, bounds.top() + kInset + 2),
               QPointF(bounds.right() - kInset - kCorner, bounds.top() + kInset + 2));
    p.setPen(QPen(darkStrokeColor(), 1));
    p.drawPath(innerPath(bounds));
}

}  // namespace

MixItemView* MixItemView::create(bool multiMix, QWidget* parent) {
    return new MixItemView(multiMix, parent);
}

int MixItemView::templateHeight(bool multiMix) {
    return multiMix ? kMultiMixRowHeight : kRowHeight;
}

MixItemView::MixItemView(bool multiMix, QWidget* parent) : QWidget(parent), isMultiMix_(multiMix) {
    setObjectName("MixItemView");
    resize(kTemplateWidth, templateHeight(multiMix));
    // The controls are children of the row, so Qt deletes them with it. Nothing is connected here.
    toColorWell_ = new MixItemColorWell(this);
    toColorWell_->setGeometry(6, 6, 42, 20);
    toName_ = field("toName", 52, 6, 220);
    toName_->setElidesText(true);
    toGearButton_ = new HUDButton(this);
    toGearButton_->setObjectName("toGearButton");
    toGearButton_->setGeometry(300, 6, 32, 20);

    label("originLabel", "origin", 6, 32, 44);
    toOriginX_ = field("toOriginX", 52, 32, 60);
    toOriginY_ = field("toOriginY", 116, 32, 60);
    label("sizeLabel", "size", 182, 32, 30);
    toWidth_ = field("toWidth", 214, 32, 56);
    toHeight_ = field("toHeight", 274, 32, 56);
    toFlipLabel_ = label("toFlipLabel", "flip", 6, 58, 44);
    toOrientation_ = popUp("toOrientation", 52, 58, 110);
    toOrientation_->addItems({"none", "left-right", "top-bottom", "both"});
    label("rotationLabel", "rotation", 170, 58, 50);
    toRotation_ = field("toRotation", 222, 58, 60);
    toFlip_ = checkBox("toFlip", "flip", 290, 58, 44);
    // Flipping is chosen in the orientation pop-up; a box that did nothing
    // is not offered.
    toFlip_->hide();
    toOffsetLabel_ = label("toOffsetLabel", "offset:", 6, 84, 150);
    toOffsetX_ = field("toOffsetX", 160, 84, 60);
    toOffsetY_ = field("toOffsetY", 224, 84, 60);
    toOffsetLabel2_ = label("toOffsetLabel2", "x / y", 288, 84, 40);
    toOutputPopup_ = popUp("toOutputPopup", kOutputPopupRect.x(), kOutputPopupRect.y(), kOutputPopupRect.width());
    toOutputWarning_ = new QLabel(this);
    toOutputWarning_->setTextFormat(Qt::PlainText);
    toOutputWarning_->setObjectName("toOutputWarning");
    // QRect::right() is x + width - 1, here 297, so the warning starts at 301 and is 33 wide,
    // ending at 334 like the controls of the other lines.
    toOutputWarning_->setGeometry(kOutputPopupRect.right() + 4, 110, 334 - kOutputPopupRect.right() - 4, 20);
    toMasteringPopup_ = popUp("toMasteringPopup", 6, 136, 248);
    toMixHideCheckbox_ = checkBox("toMixHideCheckbox", "hide", 258, 136, 76);
    toMasteringStatus_ = label("toMasteringStatus", "", 52, 160, 280);
    // label() makes everything 20 high; the status starts at one line instead and is resized by
    // fitMasteringStatus() once it has text.
    toMasteringStatus_->resize(280, kMasteringStatusLine);
    toBMDGenlockSourceCheckbox_ = checkBox("toBMDGenlockCheckbox", "genlock source", 6, 178, 100);
    toBMDGenlockLockCheckbox_ = checkBox("toBMDGenlockLockCheckbox", "lock", 110, 178, 100);
    toBMDGenlockSyncGroupPopup_ = popUp("toGenlockSyncGroupPopup", 214, 178, 120);
    toBMDGenlockSyncGroupPopup_->addItems({"no sync group", "1", "2", "3", "4"});
    toMultiMixEditButton_ = new HUDButton("edit", this);
    toMultiMixEditButton_->setObjectName("toMultiMixEditButton");
    toMultiMixEditButton_->setGeometry(52, 32, 60, 20);
    toMultiMixList_ = field("toMultiMixList", 116, 32, 218);
    // Two lines of hint under the button, the list and the hide box.
    toMultiMixLabel_ = label("toMultiMixLabel", "", 52, 76, 282);
    toMultiMixLabel_->resize(282, 28);

    // The two templates share their controls; each hides what it does not show.
    for (QWidget* w : {static_cast<QWidget*>(toMultiMixEditButton_),
                       static_cast<QWidget*>(toMultiMixLabel_),
                       static_cast<QWidget*>(toMultiMixList_)})
        w->setVisible(multiMix);
    // Hides by position: whatever lies below the first line (y = 6) goes, except the three
    // multi-mix controls. The colour well, name and gear stay. This has to run after the last
    // control is made, because findChildren() sees only existing ones, and a control added below y
    // = 30 is hidden here unless it is named in the condition.
    if (multiMix) {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->y() > 30 && w != toMultiMixEditButton_ && w != toMultiMixLabel_ &&
                w != toMultiMixList_)
                w->hide();
        // The hide box was caught by the loop as well, so it is moved up from y = 136 to the free
        // place under the list and shown again.
        toMixHideCheckbox_->move(258, 58);
        toMixHideCheckbox_->show();
    }
}

MixItemField* MixItemView::field(const char* name, int x, int y, int w) {
    auto* f = new MixItemField(this);
    f->setObjectName(name);
    f->setGeometry(x, y, w, 20);
    return f;
}

HUDLabel* MixItemView::label(const char* name, const QString& text, int x, int y, int w) {
    auto* l = new HUDLabel(text, this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 20);
    return l;
}

HUDButton* MixItemView::checkBox(const char* name, const QString& title, int x, int y, int w) {
    auto* b = new HUDButton(title, this);
    b->setObjectName(name);
    b->setButtonType(kSwitchButton);
    b->setGeometry(x, y, w, 20);
    return b;
}

HUDPopUpButton* MixItemView::popUp(const char* name, int x, int y, int w) {
    auto* p = new HUDPopUpButton(this);
    p->setObjectName(name);
    p->setGeometry(x, y, w, 20);
    return p;
}

// Like the two setters below, returns early on an unchanged value, so a panel refreshing its rows
// causes no needless repaints.
void MixItemView::setIsMultiMixEditMode(bool on) {
    if (isMultiMixEditMode_ == on) return;
    isMultiMixEditMode_ = on;
    update();
}

void MixItemView::setIsMultiMixSelectable(bool on) {
    if (isMultiMixSelectable_ == on) return;
    isMultiMixSelectable_ = on;
    update();
}

void MixItemView::setIsMultiMixMember(bool on) {
    if (isMultiMixMember_ == on) return;
    isMultiMixMember_ = on;
    update();
}

// Does nothing on an ordinary row, whose multi-mix controls are hidden. On a multi-mix row it sets
// text, enabled state and colours together, so it can be called repeatedly in either state.
void MixItemView::showMultiMixControls(bool editing, const QString& members) {
    if (!isMultiMix_) return;
    toMultiMixList_->setText(members);
    toMultiMixList_->setEnabled(editing);
    toMultiMixEditButton_->setState(editing ? 1 : 0);
    if (editing)
        setAttributedColor(toMultiMixEditButton_, Qt::green);
    else
        toMultiMixEditButton_->setTitle(toMultiMixEditButton_->title());  // its colour cleared
    toMultiMixLabel_->setText(editing ? QStringLiteral("editing mode: click on other mixes\nto add/remove them "
                                                       "from this Multi Mix")
                                      : QStringLiteral("<-- click edit to add/remove mixes"));
    toMultiMixLabel_->setThemeKey(toMultiMixLabel_->themeKey());  // the theme's colour again
    // Green goes on after the theme key has reset the colour; in the other order the reset would
    // undo it, and without the reset the hint would stay green after editing.
    if (editing) {
        QPalette pal = toMultiMixLabel_->palette();
        pal.setColor(QPalette::WindowText, Qt::green);
        toMultiMixLabel_->setPalette(pal);
    }
}

void MixItemView::fitMasteringStatus() {
    const QString text = toMasteringStatus_->text();
    // Lines are counted by newline characters, without regard to wrapping; an empty text still
    // takes one line.
    const int lines = text.isEmpty() ? 1 : int(text.count(QLatin1Char('\n'))) + 1;
    // Several lines use the font's own spacing when it exceeds 14: three lines at a spacing of 17
    // make 51. A single line stays at 14 whatever the font.
    const int line = std::max(kMasteringStatusLine,
                              int(std::ceil(toMasteringStatus_->fontMetrics().lineSpacing())));
    toMasteringStatus_->resize(toMasteringStatus_->width(), lines == 1 ? kMasteringStatusLine : lines * line);
}

// Reads the status label's present height, so fitMasteringStatus() has to come first. With one
// line the row is 160 + 14 + 4 = 178 high, or 202 for a DeckLink output, which leaves room for one
// more line of 20 high controls.
int MixItemView::outputRowHeight(bool decklink) const {
    return toMasteringStatus_->y() + toMasteringStatus_->height() + (decklink ? 28 : 4);
}

// Compares row pointers through the delegate's item; without a delegate or a selection the row
// counts as unselected.
bool MixItemView::isSelected() const {
    if (!delegate_) return false;
    const KlOutputsMapViewItem* item = delegate_->selectedItem(0);
    return item && item->mixItemView() == this;
}

// A locked field takes precedence, so the note about differing children appears only when the
// rotation can be edited. An index without a mix gives no note, and the null string returned then
// is what mouseDownInSubview() tests for.
QString MixItemView::rotationNote() const {
    if (!toRotation_->isEnabled()) return kInheritsRotation;
    const MixRectangle* mix = MixRectangle::mixRectangleAtIndex(mixIndex_);
    if (mix && !mix->children().empty() && !mix->allChildrenHaveSameRotation())
        return kChildRotations;
    return {};
}

void MixItemView::mouseDownInSubview(QWidget* subview) {
    // The press selects the row first, so a first press on a rotation says
    // at once what it says on the next.
    const QPointer<MixItemView> self(this);
    if (delegate_) delegate_->setSelectedMixItemView(this);
    // Selecting may lead the panel to delete this row, so the guarded pointer is tested before any
    // member is touched. In multi-mix editing the press toggles membership instead, and a row left
    // unselected shows no note.
    if (!self || subview != toRotation_ || !isSelected()) return;
    const QString note = rotationNote();
    if (note.isNull()) return;
    if (OverlayView* overlay = OverlayView::addOverlayViewWithTitle(note, toRotation_))
        overlay->addOkButton();
}

// The visibility test matters in a multi-mix row, where the hidden rotation field keeps its
// rectangle at (222, 58) and would otherwise claim presses on empty space.
void MixItemView::mousePressEvent(QMouseEvent* event) {
    // A locked rotation field takes no press: the row gets it, and the field
    // still says why it is locked.
    if (!toRotation_->isEnabled() && toRotation_->isVisible() &&
        toRotation_->geometry().contains(event->position().toPoint())) {
        mouseDownInSubview(toRotation_);
        return;
    }
    if (delegate_) delegate_->setSelectedMixItemView(this);
    // The base handler ignores the event, which passes it on to the parent widget. While multi-mix
    // editing is on, the press ends here.
    if (!isMultiMixEditMode_) QWidget::mousePressEvent(event);
}

void MixItemView::resizeEvent(QResizeEvent* event) {
    // The cached backgrounds are of the old size.
    backgroundImg_ = QImage();
    selectedBackgroundImg_ = QImage();
    QWidget::resizeEvent(event);
}

// The reference points into the row's own cache and holds until the next resize. A null image has
// an empty size, so the size test also covers the first call.
const QImage& MixItemView::background(bool selected) {
    QImage& img = selected ? selectedBackgroundImg_ : backgroundImg_;
    if (img.size() == size()) return img;
    img = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; the fill also colours the margin outside the rounded box.
    img.fill(normalSolidFill());
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = innerPath(rect());
    p.fillPath(path, boxFillColor());
    if (selected) {
        p.setPen(QPen(defaultTextColor(), 2));
        p.drawPath(path);
    } else {
        drawPlainOutline(p, QRectF(rect()));
    }
    return img;
}

void MixItemView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const bool selected = isSelected();
    if (!isMultiMixEditMode_ && !isMultiMixMember_) {
        // Source and target are the same rectangle, so just the exposed part is copied, unscaled.
        p.drawImage(event->rect(), background(selected), event->rect());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), normalSolidFill());
    const QPainterPath path = innerPath(rect());
    p.fillPath(path, boxFillColor());
    // The states are tested in order of precedence: selected, member, not selectable, plain. A
    // selected member therefore has the solid selection outline and no dashes.
    if (selected) {
        p.setPen(QPen(defaultTextColor(), 2));
    } else if (isMultiMixMember_) {
        QPen pen(QColor::fromRgbF(0, 1, 0, isMultiMixEditMode_ ? 1.0 : 0.7),
                 isMultiMixEditMode_ ? 2 : 1);
        // Qt measures dashes in pen widths. Dividing by the width keeps them 8 long with gaps of
        // 4: width 2 gives {4, 2}, width 1 gives {8, 4}.
        pen.setDashPattern({8.0 / pen.widthF(), 4.0 / pen.widthF()});
        p.setPen(pen);
    } else if (!isMultiMixSelectable_) {
        p.setPen(QPen(Qt::black, 2));
    } else {
        // A row that could be added but is not a member looks like an ordinary one.
        drawPlainOutline(p, QRectF(rect()));
        return;
    }
    p.drawPath(path);
}
