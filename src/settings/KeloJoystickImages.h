#pragma once

#include <QPixmap>
#include <QString>

// The pictures a jog control loads by name ("joythumb.png", "joytrack.png"),
// drawn once in the HUD's colours: a groove across the control and a knob
// that sits where the value is. Null for a name it does not know. Main
// thread only.
class KeloJoystickImages {
public:
    static QPixmap imageNamed(const QString& name);
};
