/*
 * Carries requests between a mix panel and the objects that edit its mixes. In one direction the
 * commands, field edits and menus call the service methods here, which answer from the panel, the
 * undo stack or a message box. In the other, editRowControl() takes a changed row control, finds
 * the field it stands for, reads and checks its value, hands it to the field editor and has the
 * rows reread. The dialogs run from here rebuild the list before they select a mix by index,
 * because that selection searches the rows that exist.
 */
#include "outputs/panel/KlMixPanelAdapter.h"

#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/windows/KeloAlert.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/MixItemView.h"

#include "hud/controls/HUDButton.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/KlMixRowPopups.h"
#include "outputs/panel/KlAddSubOutputsDialog.h"
#include "outputs/panel/KlChangeMixIndexDialog.h"
#include "outputs/panel/KlOutputsIFDEFs.h"

#include <QUndoStack>

#include <QAbstractButton>
#include <QPushButton>
#include <QMenu>
#include <QMessageBox>

#include <utility>

// The helpers receive this object as their services while it is still being built. commands_ is
// declared before fields_ and menus_, so it is constructed by the time they are given it; keep
// that order in the header.
KlMixPanelAdapter::KlMixPanelAdapter(KlMixBaseUI& panel)
    : panel_(panel), commands_(*this), fields_(*this, commands_), menus_(*this, commands_) {}

// Defined here because the header only forward-declares the two dialog classes, and unique_ptr
// needs their full types to delete them.
KlMixPanelAdapter::~KlMixPanelAdapter() = default;

bool KlMixPanelAdapter::isOutputsUI() const { return panel_.isOutputsUI(); }
bool KlMixPanelAdapter::markUndo() { return panel_.markUndo(); }
void KlMixPanelAdapter::addUndo(const QString& name) { panel_.addUndo(name, nullptr); }

MixRectangle* KlMixPanelAdapter::selectedMix() {
    MixRectangle* mix = nullptr;
    return panel_.selectedItem(&mix) ? mix : nullptr;
}

// The first row with the index wins. It looks only at the rows the list holds now, so after mixes
// were added the list has to be rebuilt first, or the selection is cleared instead.
void KlMixPanelAdapter::selectMixIndex(int index) {
    for (MixItemView* row : panel_.rows())
        if (row->mixIndex() == index) return panel_.setSelectedMixItemView(row);
    panel_.setSelectedItem(nullptr);
}

void KlMixPanelAdapter::rereadMixes() { panel_.refreshRows(); }
void KlMixPanelAdapter::updateUnique_ui_color_ids() { KlMixBaseUI::updateUnique_ui_color_ids(); }

void KlMixPanelAdapter::applyDeltasToMix(MixRectangle& mix, double dx, double dy, int dragVertex,
                                         const QRectF& worldrectOrig, const QRectF& boundsOrig,
                                         QPointF offsetOrig, const std::array<QPointF, 4>& vertsOrig,
                                         bool withView, int mapType) {
    KlOutputsMapView* view = nullptr;
    // Map type 1 takes the selected-output map, any other value the main map. Without a view the
    // type still goes to the panel, so it keeps its meaning there.
    if (withView) view = mapType == 1 ? panel_.selectedOutputMapView() : panel_.mapView();
    const KlMixBaseUI::MoveStart start{worldrectOrig, boundsOrig, offsetOrig, vertsOrig};
    panel_.applyDeltasToMix(&mix, dx, dy, dragVertex, start, view, nullptr, mapType);
}

void KlMixPanelAdapter::carryMix(MixRectangle& mix, double dx, double dy,
                                 const QRectF& worldrectOrig, const QRectF& boundsOrig,
                                 QPointF offsetOrig, const std::array<QPointF, 4>& vertsOrig,
                                 bool withView) {
    // The trailing true is what tells a carried move from a drag, which leaves that member at its
    // default. No vertex is dragged and the main map is meant, hence the two zeros in the call
    // below.
    const KlMixBaseUI::MoveStart start{worldrectOrig, boundsOrig, offsetOrig, vertsOrig, true};
    panel_.applyDeltasToMix(&mix, dx, dy, 0, start, withView ? panel_.mapView() : nullptr, nullptr,
                            0);
}

void KlMixPanelAdapter::adjustOffset(MixRectangle& mix, QPointF offsetOrig, double dx, double dy) {
    KlMixBaseUI::adjustOffset(&mix, offsetOrig, dx, dy, false);
}

bool KlMixPanelAdapter::updateShouldSnapState(bool reset, bool force) {
    return panel_.updateShouldSnapState(reset, force);
}
void KlMixPanelAdapter::setSnapMode(int mode) { panel_.setSnapMode(mode); }
void KlMixPanelAdapter::clearSnapLines() {
    panel_.clearSnapLines();
}
void KlMixPanelAdapter::zoomToSelection(bool fit) { panel_.zoomToSelection(fit); }
void KlMixPanelAdapter::zoomToSurface() { panel_.zoomToSurface(); }

// Each call needs a matching endUndoGroup(): until the macro is ended, QUndoStack adds every
// pushed step to it and can neither undo nor redo. Without an undo stack both calls do nothing.
void KlMixPanelAdapter::beginUndoGroup(const QString& name) {
    // The group is one step on the stack, and its name is the one the Edit
    // menu shows: the steps inside keep theirs to themselves.
    if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->beginMacro(panel_.undoActionName(name));
}

void KlMixPanelAdapter::endUndoGroup() {
    if (QUndoStack* undo = KlOutputsIFDEFs::undoManager()) undo->endMacro();
}

void KlMixPanelAdapter::addSubOutputsDialog(int tag, const QString& title) {
    if (!addDialog_) addDialog_ = std::make_unique<KlAddSubOutputsDialog>(*this, panel_.getContentView());
    KlAddSubOutputsDialog::Setup setup;
    setup.outputsUI = isOutputsUI();
    setup.tag = tag;
    setup.title = title;
    setup.selected = selectedMix();
    // Only the sub-matrix tag (103) makes the selected mix the parent. With tag 101 the selection
    // is still passed on, but the parent stays null.
    setup.parent = tag == KlMixMenus::kAddSubMatrix ? setup.selected : nullptr;
    const QRectF surface = MixRectangle::worldRect();
    setup.surface = surface.size();
    const std::optional<KlMixCommands::Matrix> matrix =
        addDialog_->run(setup, panel_.outputListScrollView());
    if (!matrix) return;
    // The new rows exist once the list is rebuilt: then the last one added
    // is selected.
    const int last = commands_.buildMatrix(*matrix);
    if (last < 1) return;  // refused: the list and selection stay
    panel_.updateOutputList();
    selectMixIndex(last);
    panel_.zoomToSelection(false);
}

void KlMixPanelAdapter::editMixIndexDialog() {
    // Made once and kept, so later calls run the same dialog object again.
    if (!indexDialog_)
        indexDialog_ = std::make_unique<KlChangeMixIndexDialog>(*this, commands_, panel_.getContentView());
    MixRectangle* mix = selectedMix();
    indexDialog_->run(mix, panel_.outputListScrollView());
    panel_.updateOutputList();
    // The dialog may have changed the index, so the mix is selected by the one it has now: moved
    // from 3 to 5, row 5 is selected. Comparing the table's entry with the pointer keeps a
    // different mix at that index from being selected in its place.
    if (mix && MixRectangle::mixRectangleAtIndex(mix->mixIndex()) == mix) selectMixIndex(mix->mixIndex());
}
void KlMixPanelAdapter::editableField(VEditableTextField* field) {
    panel_.editableField(field);
}

void KlMixPanelAdapter::delayedUpdateMix_screen_uid(int index) { fields_.delayedUpdateMix_screen_uid(index); }

// Blocks until the box is answered. Escape or closing the window counts as Cancel and gives false.
bool KlMixPanelAdapter::confirm(const QString& message, const QString& informative) {
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok | QMessageBox::Cancel,
                    panel_.getContentView());
    box.setInformativeText(informative);
    KeloAlert::showTextsPlainly(&box);
    KeloAlert::fitToScreen(&box);
    return box.exec() == QMessageBox::Ok;
}

bool KlMixPanelAdapter::ask(const QString& message, const QString& informative, const QString& first,
                            const QString& second) {
    QMessageBox box(QMessageBox::Question, message, message, QMessageBox::NoButton, panel_.getContentView());
    box.setInformativeText(informative);
    KeloAlert::showTextsPlainly(&box);
    KeloAlert::fitToScreen(&box);
    QAbstractButton* one = box.addButton(first, QMessageBox::AcceptRole);
    box.addButton(second, QMessageBox::RejectRole);
    box.exec();
    // The buttons are custom ones, so the result of exec() is no standard button to compare with;
    // the clicked button is compared instead. Escape stands for the only button with the reject
    // role, the second, and gives false.
    return box.clickedButton() == one;
}

void KlMixPanelAdapter::alert(const QString& message, const QString& informative) {
    QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, panel_.getContentView());
    box.setInformativeText(informative);
    KeloAlert::showTextsPlainly(&box);
    KeloAlert::fitToScreen(&box);
    box.exec();
}

void KlMixPanelAdapter::overlay(const QString& text) {
    // In the window, not modal: the operator keeps working while it stands.
    panel_.showNote(text, panel_.editOutputsButtons());
}

// Climbs the parent chain beginning with the control itself, so a widget nested deeper in a row is
// found too. A null control gives null.
MixItemView* KlMixPanelAdapter::rowOf(QObject* control) const {
    for (QObject* o = control; o; o = o->parent())
        if (auto* row = qobject_cast<MixItemView*>(o)) return row;
    return nullptr;
}

// True means the control was dealt with, which includes refused input and an untagged pop-up
// entry. False is left for a control outside any row, a row whose index has no mix, and a control
// that is not in the table below.
bool KlMixPanelAdapter::editRowControl(QObject* sender) {
    MixItemView* row = rowOf(sender);
    MixRectangle* mix = row ? MixRectangle::mixRectangleAtIndex(row->mixIndex()) : nullptr;
    if (!mix) return false;
    if (sender == row->toGearButton()) {
        panel_.showGearMenu(row);
        return true;
    }
    if (sender == row->toMultiMixEditButton()) {
        toggleMultiMixEditMode(*row, *mix);
        return true;
    }
    using F = KlMixFieldEditing::Field;
    struct Entry {
        QObject* control;
        F field;
    };
    // False means look up only: a row without a mode pop-up gives a null entry here, which the
    // search below skips.
    HUDPopUpButton* modePopUp = KlMixRowPopups::decklinkPopup(*row, false);
    const Entry entries[] = {
        {row->toName(), F::Name},         {row->toOriginX(), F::OriginX},
        {row->toOriginY(), F::OriginY},   {row->toWidth(), F::Width},
        {row->toHeight(), F::Height},     {row->toRotation(), F::Rotation},
        {row->toOffsetX(), F::OffsetX},   {row->toOffsetY(), F::OffsetY},
        {row->toOrientation(), F::Orientation}, {row->toMixHideCheckbox(), F::Hide},
        {row->toMultiMixList(), F::MultiMixList}, {row->toOutputPopup(), F::OutputPopup},
        {row->toMasteringPopup(), F::Mastering}, {modePopUp, F::DecklinkPopup},
    };
    const Entry* hit = nullptr;
    for (const Entry& e : entries)
        if (e.control && e.control == sender) hit = &e;
    if (!hit) return false;
    double number = 0;
    QString text, modeTitle;
    // These two and the mode pop-up must be tested before the general pop-up case further down.
    // They are pop-up buttons as well, and that case would send their position in the list instead
    // of a tag.
    if (hit->field == F::OutputPopup || hit->field == F::Mastering) {
        // The chosen entry's tag; an untagged one (a heading, a missing
        // device) changes nothing.
        const int tag = KlMixRowPopups::selectedTag(static_cast<HUDPopUpButton*>(sender));
        if (tag == KlOutputsPopups::kNoTag) {
            // Rereading puts the pop-up back on the entry that matches the mix, since the one just
            // chosen has no effect.
            panel_.rereadMixes();
            return true;
        }
        number = tag;
    } else if (hit->field == F::DecklinkPopup) {
        // The mode pop-up has no tags of its own. The number sent is the tag chosen in the output
        // pop-up beside it, and the mode travels as its title.
        number = KlMixRowPopups::selectedTag(row->toOutputPopup());
        modeTitle = modePopUp->currentText();
    } else if (auto* field = qobject_cast<VEditableTextField*>(sender)) {
        text = field->text();
        // A name and a multi-mix list go on as text, with number left at 0. Every other text field
        // must read as a number before the edit may start.
        if (hit->field != F::Name && hit->field != F::MultiMixList) {
            const NumberReading reading = KlMixFieldEditing::readField(hit->field, text);
            if (!reading.ok) {
                refuse(hit->field, reading.reason);
                return true;
            }
            number = reading.value;
        } else if (hit->field == F::MultiMixList) {
            QString why;
            // Called only to check the list; its result is dropped and the field editor gets the
            // text as typed.
            if (!KlMixFieldEditing::multiMixList(text, &why)) {
                refuse(hit->field, why);
                return true;
            }
        }
    } else if (auto* popUp = qobject_cast<HUDPopUpButton*>(sender)) {
        number = popUp->currentIndex();
    } else if (auto* button = qobject_cast<QAbstractButton*>(sender)) {
        number = button->isChecked() ? 1 : 0;
    }
    // Reached only once the input was accepted, so a refused entry leaves the earlier message
    // standing until refuse() replaces it. The exchange empties refusal_ and hands over the exact
    // text that was shown, so a message is withdrawn once.
    if (!refusal_.isEmpty()) KlStatusLine::shared().withdrawStatusText(std::exchange(refusal_, {}));
    KlMixFieldEditing::ItemGeometry geometry;
    if (KlOutputsMapViewItem* item = panel_.mapViewItems().at(size_t(row->listViewIdx()))) {
        geometry = {item->mix_worldrect(), item->mix_parent_worldrect(), item->mix_world_bounds(),
                    item->mix_offset()};
    }
    const KlMixFieldEditing::Outcome outcome =
        fields_.edit(*mix, hit->field, number, text, geometry, modeTitle);
    // Said at the control edited, which keeps the keyboard.
    if (!outcome.overlay.isEmpty())
        panel_.showNote(outcome.overlay, qobject_cast<QWidget*>(sender));
    // Has to come before the field text is set: rereading makes the row show the mix again and
    // would overwrite it.
    panel_.rereadMixes();
    // Tests for null, not empty: an empty but non-null text is a real answer and clears the field.
    if (!outcome.fieldText.isNull())
        if (auto* field = qobject_cast<VEditableTextField*>(sender)) field->setText(outcome.fieldText);
    return true;
}

// A typo in a row is said, and the row shows the mix as it is: nothing is
// changed, sent or recorded for undo.
void KlMixPanelAdapter::refuse(KlMixFieldEditing::Field field, const QString& why) {
    const QString reason = QStringLiteral("%1: %2").arg(KlMixFieldEditing::fieldName(field), why);
    OmLogNoFlood(kOmLogWarning, "mix field refused: %s\n", qPrintable(reason));
    KlStatusLine::shared().showStatusText(reason, Qt::red);
    // Kept word for word as shown, because the next accepted edit withdraws the message by its
    // text.
    refusal_ = reason;
    panel_.rereadMixes();
}

// The mode belongs to the panel, not to a row: while it is on, the button of any row ends it, and
// a second press is needed to start it for that row.
void KlMixPanelAdapter::toggleMultiMixEditMode(MixItemView& row, MixRectangle& mix) {
    if (!panel_.multiMixEditMode()) {
        panel_.setMultiMixEditMode(true);
        const auto& items = panel_.mapViewItems();
        // A row whose list index has no map item leaves the selection as it is; the mode and the
        // selected mix index are still set.
        if (row.listViewIdx() >= 0 && size_t(row.listViewIdx()) < items.size())
            panel_.setSelectedItem(items[size_t(row.listViewIdx())]);
        panel_.setMultiMixEditMode(true);
        panel_.setMultiMixSelected(mix.mixIndex());
    } else {
        panel_.setMultiMixEditMode(false);
    }
    panel_.updateMultiMixState();
}

void KlMixPanelAdapter::showMenu(int segment, QWidget* anchor) {
    // lastMenu_ is a QPointer, so it is null again if the previous menu has already deleted itself
    // on closing. Only a menu still alive is disposed of here.
    if (lastMenu_) lastMenu_->deleteLater();
    lastMenu_ = menus_.menuForEvent(segment, anchor, anchor);
    if (!lastMenu_) return;
    lastMenu_->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, unlike exec(), so the menu must outlive this call. Its corner goes
    // to the control's lower left: for a control 24 high, 24 below its top edge.
    lastMenu_->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}
