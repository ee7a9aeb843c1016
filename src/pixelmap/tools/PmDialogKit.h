#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QWidget;
class VEditableTextField;

// Small pieces the pixel-map tool windows share: their number fields, the
// read-only values, the sort pop-up and the modal alerts.
namespace PmDialogKit {

// A number field that evaluates a one-operator expression before its action.
VEditableTextField* numberField(QWidget* parent, const QString& name, bool arithmetic = true);
// A free-text field (a point "x,y", a name part).
VEditableTextField* textField(QWidget* parent, const QString& name);
QLabel* valueLabel(QWidget* parent, const QString& name);
// Universe, X, Y, Name: the orders the fixture dialogs number in.
QComboBox* sortOrderPopup(QWidget* parent);
// A modal alert; answers the index of the button pressed (0 the first), or
// -1 when it was closed otherwise.
int alert(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
          const QStringList& buttons, const QString& informative = {});
// Disabled text fields show their text dimmed.
void initDimText(QWidget* root);

}  // namespace PmDialogKit
