/*
 * Sets the text or text colour of a control whose class the caller needn't know: HUD types are
 * tried by cast first, then Qt's meta-object is asked, and a null pointer or unfit control is
 * passed over.
 */
#include "hud/controls/VNSControlCategory.h"

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDTextField.h"

#include <QMetaObject>
#include <QWidget>

void safeSetStringValue(QWidget* control, const QString& value) {
    if (!control) return;
    const QString text = value.isNull() ? QStringLiteral("") : value;
    if (auto* button = dynamic_cast<HUDButton*>(control)) {
        button->setTitle(text);
        return;
    }
    // The check is needed because setProperty() on an undeclared name would add a dynamic property
    // instead of failing.
    if (control->metaObject()->indexOfProperty("text") >= 0) {
        control->setProperty("text", text);
    }
}

void setAttributedColor(QWidget* control, const QColor& color) {
    if (!control) return;
    if (auto* button = dynamic_cast<HUDButton*>(control)) {
        button->cell()->setAttributedColor(color);
        button->update();
        return;
    }
    if (auto* field = dynamic_cast<HUDTextField*>(control)) {
        field->setAttributedColor(color);
        return;
    }
    if (control->metaObject()->indexOfMethod("setAttributedColor(QColor)") >= 0) {
        QMetaObject::invokeMethod(control, "setAttributedColor", Q_ARG(QColor, color));
    }
}
