/*
 * Builds and reads the small widgets that dialogs share: entry fields, value labels, a sort popup
 * and modal alerts. Widgets are made with the given parent, which owns them when it is not null.
 * Number entry runs in two steps: readNumber gives a reading, and refusal turns a failed one into
 * a message naming the field.
 */
#include "pixelmap/tools/PmDialogKit.h"

#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/model/PmLogPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace PmDialogKit {

VEditableTextField* numberField(QWidget* parent, const QString& name, bool arithmetic) {
    auto* field = new VEditableTextField(parent);
    field->setObjectName(name);
    field->setUsesArithmetic(arithmetic);
    // Bordered, so that an empty field shows where to type on the dark panels.
    field->setDrawsBorder(true);
    field->setMinimumWidth(60);
    return field;
}

NumberReading readNumber(const VEditableTextField* field, const NumberReader& reader) {
    // Read by the field, so that a sum its action takes reaches the log.
    return field->readNumber(reader.arithmetic());
}

// The accessible name serves as the label, less one trailing colon: "Width:" with reason "too
// large" gives "Width: too large". A field without a name gives the bare reason.
QString refusal(const VEditableTextField* field, const NumberReading& reading) {
    QString name = field->accessibleName();
    if (name.endsWith(u':')) name.chop(1);
    return name.isEmpty() ? reading.reason : QStringLiteral("%1: %2").arg(name, reading.reason);
}

// Only `reason` is filled in, as refusal looks at nothing else in the reading.
QString refusalForLog(const VEditableTextField* field, const NumberReader& reader) {
    NumberReading reading;
    reading.reason = reader.arithmetic().reasonForLog(field->text());
    return refusal(field, reading);
}

QString shownNumber(double value) {
    return NumberReader::typedText(value, QLocale::FloatingPointShortest);
}

VEditableTextFieldDelegate& editorFieldDelegate() {
    class EditorFields : public VEditableTextFieldDelegate {
    public:
        KlLogUI* klLogUI() override { return PmLogPanel::history(); }
    };
    // One delegate serves every caller and lives until the program ends, so callers must not
    // delete it.
    static EditorFields delegate;
    return delegate;
}

VEditableTextField* textField(QWidget* parent, const QString& name) {
    return numberField(parent, name, false);
}

QLabel* valueLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // Values include profile and fixture names: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(50);
    return label;
}

QComboBox* sortOrderPopup(QWidget* parent) {
    auto* popup = new QComboBox(parent);
    popup->setObjectName("sortOrderPopup");
    popup->addItems({"Universe", "X", "Y", "Name"});
    return popup;
}

// Blocks until answered and returns the index in `buttons` of the one clicked. With an empty list
// Qt adds its own OK button, which is not in `added`, so the result is -1.
int alert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          const QStringList& buttons, const QString& informative) {
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    if (!informative.isEmpty()) box.setInformativeText(informative);
    KeloAlert::showTextsPlainly(&box);
    QList<QAbstractButton*> added;
    // The first button accepts and is the default for Return. With exactly two, Escape picks the
    // second, the sole reject button, and gives 1; with three or more, Qt finds no single escape
    // button.
    for (int i = 0; i < buttons.size(); ++i)
        added << box.addButton(buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!added.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(added.front()));
    KeloAlert::fitToScreen(&box);
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

// Reaches only the line edits already below `root`, at any depth, so call it once the dialog is
// built. The colour is copied into each palette and does not follow later changes.
void initDimText(QWidget* root) {
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, dimTextColor());
        field->setPalette(palette);
    }
}

}  // namespace PmDialogKit
