#pragma once

#include "outputs/model/KlKeystoneEditing.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlMixPanelServices.h"

#include <QMenu>
#include <QPointer>

#include <memory>

class KlAddSubOutputsDialog;
class KlChangeMixIndexDialog;

class KlMixBaseUI;
class MixItemView;
class QObject;
class QWidget;

// Runs the mix commands, field edits, menus and keystone editing on a live
// panel: the panel's undo, selection, maps and message boxes answer them.
// One per panel, owned by it. Main thread only.
class KlMixPanelAdapter : public KlMixPanelServices {
public:
    explicit KlMixPanelAdapter(KlMixBaseUI& panel);
    ~KlMixPanelAdapter() override;

    KlMixCommands& commands() { return commands_; }
    KlMixFieldEditing& fieldEditing() { return fields_; }
    KlMixMenus& menus() { return menus_; }
    KlKeystoneEditing& keystone() { return keystone_; }

    // A control of a row changed; false when it belongs to no row.
    bool editRowControl(QObject* sender);
    // The edit buttons' segment: its menu pops up under the control.
    void showMenu(int segment, QWidget* anchor);
    // The menu last shown (tests drive its items).
    QMenu* lastMenu() const { return lastMenu_; }
    // The dialogs, made on first use (null before).
    KlAddSubOutputsDialog* addDialog() const { return addDialog_.get(); }
    KlChangeMixIndexDialog* indexDialog() const { return indexDialog_.get(); }

    // KlMixPanelServices
    bool isOutputsUI() const override;
    bool markUndo() override;
    void addUndo(const QString& name) override;
    MixRectangle* selectedMix() override;
    void selectMixIndex(int index) override;
    void rereadMixes() override;
    void updateUnique_ui_color_ids() override;
    void applyDeltasToMix(MixRectangle& mix, double dx, double dy, int dragVertex,
                          const QRectF& worldrectOrig, const QRectF& boundsOrig, QPointF offsetOrig,
                          const std::array<QPointF, 4>& vertsOrig, bool withView, int mapType) override;
    void carryMix(MixRectangle& mix, double dx, double dy, const QRectF& worldrectOrig,
                  const QRectF& boundsOrig, QPointF offsetOrig,
                  const std::array<QPointF, 4>& vertsOrig, bool withView) override;
    void adjustOffset(MixRectangle& mix, QPointF offsetOrig, double dx, double dy) override;
    bool updateShouldSnapState(bool reset, bool force) override;
    void setSnapMode(int mode) override;
    void clearSnapLines() override;
    void zoomToSelection(bool fit) override;
    void zoomToSurface() override;
    void delayedUpdateMix_screen_uid(int index) override;
    bool confirm(const QString& message, const QString& informative) override;
    bool ask(const QString& message, const QString& informative, const QString& first,
             const QString& second) override;
    void alert(const QString& message, const QString& informative) override;
    void overlay(const QString& text) override;

    void beginUndoGroup(const QString& name) override;
    void endUndoGroup() override;
    // The modal dialogs of the panel (KlMixDialogs); the open one, for tests.
    void addSubOutputsDialog(int tag, const QString& title) override;
    void editMixIndexDialog() override;
    void editableField(VEditableTextField* field) override;

private:
    MixItemView* rowOf(QObject* control) const;
    void toggleMultiMixEditMode(MixItemView& row, MixRectangle& mix);
    void refuse(KlMixFieldEditing::Field field, const QString& why);

    KlMixBaseUI& panel_;
    KlMixCommands commands_;
    KlMixFieldEditing fields_;
    KlMixMenus menus_;
    KlKeystoneEditing keystone_;
    QPointer<QMenu> lastMenu_;
    std::unique_ptr<KlAddSubOutputsDialog> addDialog_;
    std::unique_ptr<KlChangeMixIndexDialog> indexDialog_;
    // The row refusal last said on the status line, taken off it again by
    // the next edit a row takes.
    QString refusal_;
};
