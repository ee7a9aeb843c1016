#pragma once

#include "pixelmap/model/PmFixturePlacement.h"

#include <QString>
#include "hud/windows/HUDThemeKeloWindow.h"

#include <map>

class PmToolsHost;
class QComboBox;
class QLabel;
class QPushButton;
class VEditableTextField;

// The place-multiple window: the shape and size of the array of new
// fixtures that each map click places (mouse mode 3), and the button that
// starts and ends the placing.
class PmPlaceMultipleWindow : public HUDThemeKeloWindow {
public:
    explicit PmPlaceMultipleWindow(PmToolsHost& editor, QWidget* parent = nullptr);

    // Shows the window in front without taking the keyboard.
    void showWindow();
    // The profile label follows the profile chosen beside the map.
    void updateProfileLabel();
    // The action of the arrangement buttons, the pop-ups, the start button
    // and the fields.
    void onPlaceMultipleFixturesEdit(QObject* sender);
    // The start button follows the mouse mode.
    void showFixtureMode(int mode);
    // The fields' last good values and the controls' choices.
    PmFixturePlacement::ArrayParams params() const;

    QPushButton* arrangementButton(PmFixturePlacement::Arrangement a) const { return arrangements_[int(a)]; }
    QPushButton* startButton() const { return start_; }

private:
    struct Good {
        QString text;
        double value = 0;
    };
    void showArrangement(PmFixturePlacement::Arrangement a);
    // Reads the shown number fields anew; false (and said) when one is refused.
    bool readFields();

    PmToolsHost& editor_;
    QLabel* profileLabel_;
    QPushButton* arrangements_[4];
    VEditableTextField *hSpacing_, *vSpacing_, *rows_, *columns_;
    QLabel *hSpacingLabel_, *vSpacingLabel_, *rowsLabel_, *columnsLabel_, *originLabel_, *layoutLabel_;
    QComboBox *origin_, *layout_;
    QPushButton* start_;
    std::map<const VEditableTextField*, Good> good_;
};
