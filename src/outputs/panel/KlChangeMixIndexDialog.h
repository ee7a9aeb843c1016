#pragma once

#include <QDialog>

class HUDButton;
class KlMixCommands;
class KlMixPanelServices;
class MixRectangle;
class VEditableTextField;

// The dialog that gives the selected mix another index and its own colour.
// The colour applies at once; OK changes the index (a taken one is refused
// and the dialog stays). Run modally; main thread only.
class KlChangeMixIndexDialog : public QDialog {
    Q_OBJECT
public:
    KlChangeMixIndexDialog(KlMixPanelServices& panel, KlMixCommands& commands, QWidget* parent = nullptr);

    // Nothing for no selection, mix 000, or an output in the Mixes tab.
    void run(MixRectangle* mix, QWidget* over);
    // OK (editMixIndex:).
    void editMixIndex();

    VEditableTextField* newIndexField() const { return toNewMixIndex_; }
    HUDButton* okButton() const { return toOKChangeMixIndex_; }
    HUDButton* cancelButton() const { return toCancelChangeMixIndex_; }
    HUDButton* customColorCheckbox() const { return toCustomColorEnableCheckbox_; }
    HUDButton* colorWell() const { return toCustomColorWell_; }
    // What a title bar takes beside its title: icon, buttons and margins.
    static constexpr int kTitleBarRoom = 120;
    // The colour chosen for the selected mix (the well's panel sets it).
    void setCustomColor(const QColor& colour);

private:
    void customColorAction(QObject* sender);
    // The well shows the mix's own colour.
    void showCustomColor(const QColor& colour);
    void retypeIndex();

    KlMixPanelServices& panel_;
    KlMixCommands& commands_;
    int mixIndex_ = 0;
    VEditableTextField* toNewMixIndex_;
    HUDButton* toCustomColorWell_;
    HUDButton* toCustomColorEnableCheckbox_;
    HUDButton* toOKChangeMixIndex_;
    HUDButton* toCancelChangeMixIndex_;
};
