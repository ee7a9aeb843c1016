// The mix list of the panels: one row per mix, each linked to a map item.

#include "foundation/NumberReader.h"
#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/MixItemColorWell.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {

// Rebuilds the scrolling list from the ordered mixes, wires the rows' controls to the panel and
// fills them. updateOutputList drops the old rows, makes a row and a map item per mix and passes
// them to addItem, which stores the pair at the same index and calls setupMapViewItem to copy the
// mix into both. Filling changes row heights, so reflowMixViewFrames restacks the rows after it.
// rowsBuilt closes a rebuild by recording the shape and table revision by which followTable and
// refreshRows later choose between a refill and a new rebuild.
constexpr int kListBottomMargin = 25;

void setLabelColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    w->setPalette(pal);
}

// The origin shown for a mix: exact when it is the world rectangle's origin
// (unrotated), else rounded to whole units, halves away from zero.
double originShown(double vertex, double worldOrigin) {
    // With a world origin of 10.5, a vertex at 10.5 shows 10.5. With a world origin of 8, the same
    // vertex shows 11, and -10.5 shows -11.
    return vertex == worldOrigin ? vertex : std::round(vertex);
}

}  // namespace

// The order returned here becomes the order of the rows, of the map items and of the list indexes
// given to the rows.
std::vector<MixRectangle*> KlMixBaseUI::mixes() {
    return orderedMixes(isOutputsUI_, nullptr);
}

QWidget* KlMixBaseUI::outputList() const {
    return toOutputList_;
}

QWidget* KlMixBaseUI::outputListScrollView() const {
    return toOutputListScroll_;
}

void KlMixBaseUI::updateOutputList() {
    // A field being edited sends what it shows while its row is still listed.
    if (QWidget* focus = QApplication::focusWidget(); focus && toOutputList_->isAncestorOf(focus))
        focus->clearFocus();
    // The list stays where the operator had it: rebuilt, it fell back to
    // its top, the selected row out of view.
    QScrollBar* scroll = toOutputListScroll_->verticalScrollBar();
    // Read before the rows go. The guard writes it back at both returns, after the list has its
    // new size, and the scroll bar limits the value to its range if the list became shorter.
    const int scrolled = scroll->value();
    const auto keepScrolled = qScopeGuard([scroll, scrolled] { scroll->setValue(scrolled); });
    // A row's own control may be what asked for the rebuild: rows go later.
    for (MixItemView* row : rows_) {
        // The old row lives on until the event loop deletes it. Hidden, it is not drawn among the
        // new rows; without a delegate, it cannot report to the panel for a mix it no longer
        // stands for.
        row->hide();
        row->setDelegate(nullptr);
        row->deleteLater();
    }
    rows_.clear();
    const std::vector<MixRectangle*> list = mixes();
    // rows_, itemPointers_ and mapViewItems_ run in parallel, index for index, so they are emptied
    // together before addItem refills them.
    itemPointers_.clear();
    mapViewItems_.clear();
    const int templateHeight = MixItemView::templateHeight(false);
    // A first height only: reflowMixViewFrames replaces it as soon as a row is filled. Three rows
    // of a 200 high template would give 625 in the Outputs tab and 300 in the other.
    const int listHeight = isOutputsUI_ ? int(list.size()) * templateHeight + kListBottomMargin
                                        : int(list.size()) * templateHeight / 2;
    toOutputList_->resize(MixItemView::kTemplateWidth, std::max(listHeight, 1));
    toOutputListScroll_->setVisible(!list.empty());
    if (list.empty()) {
        // An empty list still counts as built. Its shape and revision are recorded and listeners
        // are told, so followTable does not rebuild it again for the same table.
        rowsBuilt();
        return;
    }
    int y = 0;
    for (MixRectangle* mix : list) {
        MixItemView* row = MixItemView::create(mix->multiMix(), toOutputList_);
        QRect frame(0, y, MixItemView::kTemplateWidth, row->height());
        // Only the left edge moves, so a child row is narrower by the indent and still ends at the
        // same right edge.
        if (mix->parent() != 0)
            frame.adjust(MixItemView::kChildIndent, 0, 0, 0);
        row->setGeometry(frame);
        // These are the direct children of the row. The first cast that fits decides, so a control
        // is connected once.
        for (QObject* child : row->children()) {
            if (auto* field = qobject_cast<VEditableTextField*>(child)) {
                field->setDelegate(this);
                field->installEventFilter(this);
                // Names and mix lists are plain text in which a minus or a slash is no sum; the
                // other fields hold numbers.
                const bool text = field == row->toName() || field == row->toMultiMixList();
                field->setUsesArithmetic(!text);
                QObject::connect(field, &VEditableTextField::action, this,
                                 [this, field] { onEditMixField(field); });
            } else if (auto* button = qobject_cast<HUDButton*>(child)) {
                QObject::connect(button, &QAbstractButton::clicked, this,
                                 [this, button] { onEditMixField(button); });
            } else if (auto* popUp = qobject_cast<HUDPopUpButton*>(child)) {
                QObject::connect(popUp, &HUDPopUpButton::activated, this,
                                 [this, popUp] { onEditMixField(popUp); });
            } else if (auto* label = qobject_cast<HUDLabel*>(child)) {
                setLabelColour(label, veryDimTextColor());
            }
        }
        // Queued: the dialog runs once the press that asked for it is over,
        // as the gear menu's item does.
        QObject::connect(
            row->toColorWell(), &MixItemColorWell::editMixIndexDialog, this,
            [this] { services().editMixIndexDialog(); }, Qt::QueuedConnection);
        // A child widget made under a parent that is already visible stays hidden until it is
        // shown itself.
        row->show();
        addItem(new KlOutputsMapViewItem, row, mix);
        // Read after addItem, because filling resizes the row: the next one starts below the final
        // height, not the template's.
        y += row->height();
    }
    rowsBuilt();
}

void KlMixBaseUI::rowsBuilt() {
    rereadMixes();
    updateMultiMixState();
    // Taken after the reread, so a change to the table made during the steps above counts as
    // already shown. The signal comes last, when listeners can find the list complete.
    rowsShape_ = rowsShape();
    rowsRevision_ = MixRectangle::tableRevision();
    emit outputListRebuilt();
}

void KlMixBaseUI::addItem(KlOutputsMapViewItem* item, MixItemView* row, MixRectangle* mix) {
    item->setMixItemView(row);
    mapViewItems_.emplace_back(item);
    itemPointers_.push_back(item);
    // The row must be in rows_ before setupMapViewItem runs, since that ends by restacking rows_.
    // The index is the size less one, so the first row gets 0.
    rows_.push_back(row);
    row->setDelegate(this);
    row->setListViewIdx(int(mapViewItems_.size()) - 1);
    setupMapViewItem(item, row, mix);
}

// Copies one mix into its row and map item. Fields for which keepsTypedText answers true are
// passed over, so a refill does not wipe what the operator is typing; the map item gets the mix's
// values regardless.
void KlMixBaseUI::setupMapViewItem(KlOutputsMapViewItem* item, MixItemView* row, MixRectangle* mix) {
    // Ids of 0 or below count as not yet given. They must be settled before colorForMix uses the
    // id further down.
    if (mix->unique_ui_color_id() <= 0) updateUnique_ui_color_ids();
    item->fillFromMix(*mix);
    if (!keepsTypedText(row->toName())) row->toName()->setText(mix->name());
    item->setToName(mix->name());
    const QRectF world = item->mix_worldrect();
    const QPointF first = mix->worldVerts()[0];
    const auto show = [this](MixItemField* field, double value) {
        if (!keepsTypedText(field)) field->set10thsPrecisionWithFloat(value);
    };
    // x and y are judged apart: a vertex that meets the world origin in x but not in y shows x
    // exactly and y rounded.
    show(row->toOriginX(), originShown(first.x(), world.x()));
    show(row->toOriginY(), originShown(first.y(), world.y()));
    show(row->toWidth(), mix->rect().width());
    show(row->toHeight(), mix->rect().height());
    for (MixItemField* f : {row->toName(), row->toOriginX(), row->toOriginY(), row->toWidth(),
                            row->toHeight(), row->toRotation()})
        f->setAllowsCustomValueScrolling(false);
    row->toOrientation()->setCurrentIndex(mix->screen_orientation());
    row->toOrientation()->setVisible(!row->isMultiMix() && mix->isOutput());
    row->toFlipLabel()->setVisible(!row->isMultiMix() && mix->isOutput());

    MixItemField* rotation = row->toRotation();
    // Unlocked first, so that a lock set by an earlier fill does not outlast a change of parent or
    // rotation.
    rotation->setEnabled(true);
    rotation->setEditable(true);
    // The field's cell draws its text: the colour goes to the cell. None is
    // the default text colour.
    setAttributedColor(rotation, QColor());
    const MixRectangle* parent =
        mix->parent() ? MixRectangle::mixRectangleAtIndex(int(mix->parent())) : nullptr;
    // With a parent at 90 degrees, a child at 90 has its rotation field locked, while a child at
    // 45 keeps it editable in yellow. A parent at 0, or a parent index that finds no mix, leaves
    // the field as reset above.
    if (parent && parent->mix_rotation() != 0) {
        if (parent->mix_rotation() != mix->mix_rotation()) {
            setAttributedColor(rotation, QColor(Qt::yellow));
        } else {
            rotation->setEnabled(false);
            rotation->setEditable(false);
        }
    }
    if (!keepsTypedText(rotation))
        rotation->setText(stringWithPrecision(2, mix->mix_rotation(), QLocale()) + QChar(0x00B0));
    row->setMixIndex(mix->mixIndex());
    item->setMixIndex(mix->mixIndex());

    const QColor colour = mix->customColorEnable() ? mix->customColor()
                                                   : colorForMix(mix->unique_ui_color_id(), nullptr);
    MixItemColorWell* well = row->toColorWell();
    well->setColor(colour);
    well->setDelegate(this);
    well->setMixIndex(mix->mixIndex());
    well->setCanEditMixIndex(isOutputsUI_ || !mix->isOutput());
    item->updateStrings(colour, -mix->mix_rotation());

    row->toMixHideCheckbox()->setState(mix->mix_hide() ? 1 : 0);
    for (HUDButton* b : {row->toBMDGenlockSourceCheckbox(), row->toBMDGenlockLockCheckbox()}) {
        b->hide();
        b->setState(0);
    }
    row->toBMDGenlockSyncGroupPopup()->hide();
    row->toBMDGenlockSyncGroupPopup()->setCurrentIndex(0);

    int height = row->isMultiMix() ? MixItemView::templateHeight(true)
                                   : row->outputRowHeight(mix->screen_index() >= 100);

    const bool showOffset = !row->isMultiMix() && mix->isOutput() && parent;
    QPointF offset = mix->mix_offset();
    if (showOffset) {
        // The offset is measured in the world, from the parent's corner to this one: a mix at
        // (300, 50) under a parent at (100, 20) shows (200, 30). The label pads the parent's
        // index, so 7 reads 007.
        offset = item->mix_worldrect().topLeft() - item->mix_parent_worldrect().topLeft();
        row->toOffsetLabel()->setText(QString::asprintf("offset from parent %03d:", int(mix->parent())));
    }
    for (QWidget* w : {static_cast<QWidget*>(row->toOffsetLabel()),
                       static_cast<QWidget*>(row->toOffsetLabel2()),
                       static_cast<QWidget*>(row->toOffsetX()), static_cast<QWidget*>(row->toOffsetY())})
        w->setVisible(showOffset);
    if (!keepsTypedText(row->toOffsetX())) row->toOffsetX()->setText(NumberReader::typedText(offset.x(), 1));
    if (!keepsTypedText(row->toOffsetY())) row->toOffsetY()->setText(NumberReader::typedText(offset.y(), 1));

    if (!isOutputsUI_) {
        row->toGearButton()->hide();
        if (mix->isOutput()) {
            // Outputs are edited in the Outputs tab.
            for (QObject* child : row->children()) {
                auto* w = qobject_cast<QWidget*>(child);
                // The colour well alone stays enabled; its index editing was already refused
                // through setCanEditMixIndex. This loop has to follow the rotation set-up above,
                // which enables that field and may colour it yellow.
                if (!w || w == row->toColorWell()) continue;
                w->setEnabled(false);
                if (auto* field = qobject_cast<VEditableTextField*>(w)) {
                    field->setEditable(false);
                    setAttributedColor(field, veryDimTextColor());
                }
            }
            row->toMixHideCheckbox()->hide();
        }
        if (!row->isMultiMix()) {
            // The row ends 8 below its lowest control in use: one at y 60 and 20 high gives 88.
            // isHidden reads the control's own flag and so also works while the whole panel is not
            // on screen, where isVisible would be false.
            QWidget* control =
                row->toMultiMixList()->isHidden() ? static_cast<QWidget*>(row->toWidth())
                                                  : static_cast<QWidget*>(row->toMultiMixList());
            height = control->y() + control->height() + 8;
            // The hide box takes the gear's place, which this tab has not.
            row->toMixHideCheckbox()->move(row->toGearButton()->x() - 24, row->toName()->y());
            for (QWidget* w : {static_cast<QWidget*>(row->toOutputPopup()),
                               static_cast<QWidget*>(row->toMasteringPopup()),
                               static_cast<QWidget*>(row->toMasteringStatus()),
                               static_cast<QWidget*>(row->toOutputWarning())})
                w->hide();
        }
    } else {
        row->toGearButton()->show();
        // The cell draws the button; an icon of the widget would not show.
        if (HUDButtonCell* gear = row->toGearButton()->cell(); gear->image().isNull()) {
            gear->setImage(gearWithDownArrow());
            gear->setImagePosition(kImageOnly);
            gear->setImageScaling(kImageScaleNone);
            // A plain gear on the panel's fill; its border only under the pointer.
            gear->setBezelStyle(kTexturedRoundedBezelStyle);
            gear->setBackgroundColor(normalSolidFill());
            gear->setBordered(true);
            gear->setShowsBorderOnlyWhileMouseInside(true);
        }
    }
    // The width is kept because it carries the child indent. A new height shifts the rows below,
    // hence the restacking.
    row->resize(row->width(), height);
    reflowMixViewFrames();
}

// Stacks the rows without gaps, leaving x alone for the indent. Heights of 80 and 60 put the rows
// at 0 and 80 and make the list 165 high. With no rows, the size set by updateOutputList stands.
void KlMixBaseUI::reflowMixViewFrames() {
    int y = 0;
    for (MixItemView* row : rows_) {
        row->move(row->x(), y);
        y += row->height();
    }
    // Rows shrink when filled: a list as high as its templates would scroll
    // on past its last row.
    if (!rows_.empty()) toOutputList_->resize(toOutputList_->width(), y + kListBottomMargin);
}

// Expects the list in row order, as mixes() gives it, and stops at the shorter of the two. Rows
// are restacked once at the end, and not at all if no height changed.
void KlMixBaseUI::fitRowsToMasteringStatus(const std::vector<MixRectangle*>& list) {
    bool moved = false;
    for (size_t i = 0; i < list.size() && i < rows_.size(); ++i) {
        MixItemView* row = rows_[i];
        if (row->isMultiMix()) continue;
        row->fitMasteringStatus();
        const int height = row->outputRowHeight(list[i]->screen_index() >= 100);
        if (height == row->height()) continue;
        row->resize(row->width(), height);
        moved = true;
    }
    if (moved) reflowMixViewFrames();
}

QRectF KlMixBaseUI::metaUnionRect(KlOutputsMapView* view) {
    QRectF u = MixRectangle::worldRect();
    const bool selectedOutputMap = view && view->mapType() == 1;
    // Starting from the world rectangle, the union is never without a base when there are no
    // items. A null view is treated like a map other than the selected-output one.
    for (const auto& item : mapViewItems_)
        u = nsUnionRect(u, selectedOutputMap ? item->mix_worldrect() : item->mix_world_bounds());
    return MixRectangle::constrainRectSize(u, QSizeF(1, 1), KlMixFieldEditing::kMapExtent);
}
