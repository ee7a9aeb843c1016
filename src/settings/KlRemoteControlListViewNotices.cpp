/*
 * Turns notices about the selected preference, its value and the whole dictionary into changes of
 * the row controls, the help text and the refusal shown beside a row. A refusal starts as an
 * overlay anchored to its value; scrolling moves it along, and once its row is no longer fully in
 * view its text passes to the shared status line. Both forms end when a value is taken. Matters
 * that concern both lists, such as titles and comparing, are handed on to the panel.
 */
#include "settings/KlRemoteControlListView.h"

#include "foundation/KlStatusLine.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/HUDScrollView.h"
#include "hud/views/OverlayView.h"
#include "platform/NotificationCenter.h"
#include "settings/KlPrefEditorView.h"
#include "settings/KlRemoteControlPanel.h"
#include "settings/KlSettingsNotifications.h"

#include <QHideEvent>
#include <QMoveEvent>

#include <utility>

// --- What the model tells ------------------------------------------------------------

void KlRemoteControlListView::showWarning(const QString& key, const QString& text) {
    // The live text field serves as anchor only while it is visible and bound to this key;
    // otherwise a temporary widget is laid over the row's value.
    textField_->clearFocus();
    const int index = rowOfKey(key);
    QWidget* anchor = textField_;
    QWidget* temporary = nullptr;
    if (!(textField_->isVisible() && textField_->property("key").toString() == key)) {
        temporary = new QWidget(this);
        temporary->setGeometry(valueRectOfRow(index));
        temporary->show();
        anchor = temporary;
    }
    dismissWarning();
    // Server, name and text are kept here because withdrawWarning needs them later, when the list
    // may already show another server.
    warningServer_ = list_->fixtureName();
    warningText_ = text;
    warningName_ = prefDisplayName(entryFor(key));
    warningKey_ = key;
    warningAnchor_ = mapToGlobal(valueRectOfRow(index).topLeft());
    warning_ = OverlayView::addOverlayViewWithTitle(text, anchor);
    if (warning_) warning_->addOkButton();
    if (temporary) temporary->deleteLater();
}

// An unknown row (negative index) gives the unshifted rectangle, so callers that care must test
// the index themselves.
QRect KlRemoteControlListView::valueRectOfRow(int index) const {
    return kEditText.translated(0, index >= 0 ? rows_[size_t(index)].y : 0).toRect();
}

void KlRemoteControlListView::followWarning() {
    if (!warning_) return;
    const int index = rowOfKey(warningKey_);
    const QRect value = valueRectOfRow(index);
    const QWidget* viewport = panel_->scrollView()->viewport();
    const QRect seen(mapTo(viewport, value.topLeft()), value.size());
    // The value must lie wholly inside the viewport; a row cut by its edge already counts as out
    // of sight.
    if (index < 0 || !isVisible() || !viewport->rect().contains(seen)) {
        withdrawWarning();
        return;
    }
    const QPoint now = mapToGlobal(value.topLeft());
    if (now == warningAnchor_) return;
    // Moves by the difference since the last call: a value gone from y 200 to y 180 shifts the
    // overlay by -20. The anchor must then be updated, or the next call would add the same shift
    // again.
    warning_->move(warning_->pos() + (now - warningAnchor_));
    warningAnchor_ = now;
}

void KlRemoteControlListView::dismissWarning() {
    // The member is cleared before dismiss runs, so a nested call finds nothing left to dismiss.
    if (warning_) std::exchange(warning_, nullptr)->dismiss();
}

void KlRemoteControlListView::withdrawWarning() {
    if (!warning_) return;
    // A window closing takes the status line with it.
    if (!window()->isVisible()) {
        dismissWarning();
        return;
    }
    const QString server = list_->screenNameForKeloWithName(warningServer_);
    // One arg call fills all places in a single pass, so a "%1" inside the refusal's text stays as
    // it is. The result is kept so that valueTaken can withdraw exactly this text.
    withdrawnWarning_ = server.isEmpty()
                            ? QStringLiteral("%1: %2").arg(warningName_, warningText_)
                            : QStringLiteral("%1, %2: %3").arg(server, warningName_, warningText_);
    dismissWarning();
    KlStatusLine::shared().showStatusText(withdrawnWarning_, Qt::red);
}

void KlRemoteControlListView::valueTaken(const QString& key) {
    // The bullet's help quotes the value it would replace: a new value (the
    // default itself, after a reset) says so at once, not at the next move.
    if (key == resetHelpKey_) {
        setHelp(QString(), QColor());
        showResetHelp(key);
    }
    // Whatever key was taken, the refusal goes, in the overlay as well as in the status line.
    dismissWarning();
    if (!withdrawnWarning_.isEmpty())
        KlStatusLine::shared().withdrawStatusText(std::exchange(withdrawnWarning_, QString()));
}

void KlRemoteControlListView::valueReplaced(const QString& key) {
    if (key != list_->selectedPrefName()) return;
    if (textField_->property("key").toString() == key) setFieldText(prefDisplayText(entryFor(key)));
    if (KlPrefEditorView* v = selectedEditorView(); v && v->isVisible()) v->load(*list_, entryFor(key));
    update();
}

// Unlike valueReplaced, this refreshes only the text field and leaves an open editor view as it
// is.
void KlRemoteControlListView::valueStored(const QString& key) {
    if (key == list_->selectedPrefName() && textField_->property("key").toString() == key)
        setFieldText(prefDisplayText(entryFor(key)));
}

void KlRemoteControlListView::hideEvent(QHideEvent* event) {
    withdrawWarning();
    QWidget::hideEvent(event);
}

void KlRemoteControlListView::moveEvent(QMoveEvent* event) {
    withdrawWarning();
    QWidget::moveEvent(event);
}

void KlRemoteControlListView::selectionWillChange() {
    if (KlPrefEditorView* v = selectedEditorView()) v->takeHeldEdits();
}

void KlRemoteControlListView::prefSelected(const QString& key, bool allowScroll) {
    if (isVideoInput(key))
        NotificationCenter::defaultCenter().post(kKlRemoteControlListToKeloEgret, this,
                                                 {{QStringLiteral("name"), key}});
    placeSelectedControls();
    const int index = rowOfKey(key);
    // The key last scrolled to is remembered, so selecting it again does not pull the list back
    // after the operator has scrolled away.
    if (allowScroll && index >= 0 && !visibleKeys_.contains(key) && scrollItemToVisible_ != key) {
        scrollItemToVisible_ = key;
        panel_->ensureVisible(this, rowRect(index));
    }
    update();
}

void KlRemoteControlListView::editValuesLoaded() {
    if (KlPrefEditorView* v = selectedEditorView(); v && v->isVisible())
        v->load(*list_, entryFor(list_->selectedPrefName()));
}

// Withdraws rather than dismisses: the refusal stays readable in the status line, under its own
// server's name.
void KlRemoteControlListView::dismissWarningOfAnotherServer() {
    // A refusal belongs to the row of the server it was said for, not to
    // whatever row of another server now lies under it.
    if (warning_ && list_->fixtureName() != warningServer_) withdrawWarning();
}

void KlRemoteControlListView::dictionaryChanged() {
    dismissWarningOfAnotherServer();
    visibleKeys_.clear();
    drawnResets_.clear();
    recalculateHeight();
}

void KlRemoteControlListView::hideInRowEditors() {
    checkBox_->hide();
    // Typing survives a refresh of the dictionary underneath.
    if (!textField_->hasFocus()) textField_->hide();
}

// Repaints through the panel too, since while comparing the other list and the copy strip must
// follow.
void KlRemoteControlListView::setNeedsDisplay() {
    if (!editingAllowed()) placeSelectedControls();
    update();
    panel_->setNeedsDisplayAll();
}

void KlRemoteControlListView::commitButtonFlash(bool green) {
    if (KlPrefEditorView* v = selectedEditorView()) v->setCommitFlash(green);
}

void KlRemoteControlListView::windowTitleChanged(const QString& title) {
    dismissWarningOfAnotherServer();
    panel_->windowTitleChanged(this, title);
}

void KlRemoteControlListView::compareMenuChanged() {
    panel_->compareMenuChanged();
}

// Empty text goes out with an invalid colour, for which the panel uses the theme's text colour.
void KlRemoteControlListView::showHelpText(const QString& text) {
    setHelp(text, text.isEmpty() ? QColor() : toolTipColor());
}

void KlRemoteControlListView::comparingChanged(bool comparing) {
    panel_->comparingChanged(comparing);
}
