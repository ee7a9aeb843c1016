#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

// One editable setting of the profile editor: its control, the dictionary
// key it edits, how the key is bound (PmFixtureOverrides::ControlType), the
// label above it and the revert button beside it (none for the three tuning
// texts, whose check box's button serves them).
struct PmControl {
    QWidget* control = nullptr;
    QString key;
    int type = 0;
    QLabel* label = nullptr;
    QToolButton* revertToOriginal = nullptr;

    // The revert button: a green check mark while the setting differs from
    // the value it had when editing began.
    static void updateClearButton(QToolButton* button, bool changed);
};
