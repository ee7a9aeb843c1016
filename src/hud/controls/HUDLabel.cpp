/*
 * Shows text in the colour its theme gives. applyThemeColour() copies that colour into the palette
 * when the label is built and again on setThemeKey(), and textColor() reads it back from there.
 */
#include "hud/controls/HUDLabel.h"

#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeManager.h"

HUDLabel::HUDLabel(QWidget* parent) : HUDLabel(QString(), parent) {}

HUDLabel::HUDLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), themeKey_(kHUDGradientThemeKey) {
    setFrameShape(QFrame::NoFrame);
    // Labels show names from servers, documents and the operator as typed.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    applyThemeColour();
}

// The parent owns the new label; without a parent the caller does. An archive with no "themeKey"
// keeps the constructor's default key.
HUDLabel* HUDLabel::initWithCoder(const QVariantMap& archive, QWidget* parent) {
    auto* label = new HUDLabel(archive.value("stringValue").toString(), parent);
    if (archive.contains("themeKey")) label->setThemeKey(archive.value("themeKey").toString());
    return label;
}

QVariantMap HUDLabel::encodeWithCoder() const {
    return {{"stringValue", text()}, {"themeKey", themeKey_}};
}

void HUDLabel::setThemeKey(const QString& key) {
    themeKey_ = key;
    applyThemeColour();
}

QColor HUDLabel::textColor() const {
    return palette().color(QPalette::WindowText);
}

void HUDLabel::applyThemeColour() {
    // Starts from the current palette so that its other roles keep their colours.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, theme(this)->textColor());
    setPalette(p);
}
