#pragma once

#include "foundation/NumberReader.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QWidget;
class VEditableTextField;
class VEditableTextFieldDelegate;

// Small pieces the pixel-map tool windows share: their number fields, the
// read-only values, the sort pop-up and the modal alerts.
namespace PmDialogKit {

// A number field. Its text is read with readNumber(): a sum typed into it
// ("1+2", "10/4") is worked out by the one number reader, and its result
// held to what the field sets.
VEditableTextField* numberField(QWidget* parent, const QString& name, bool arithmetic = true);
// The field's text as `reader` takes it, a sum included.
NumberReading readNumber(const VEditableTextField* field, const NumberReader& reader);
// The sentence for a refused reading, naming the field by its accessible
// name: "From address: '1+x' is not a number.".
QString refusal(const VEditableTextField* field, const NumberReading& reading);
// The sentence for the field's text refused by `reader` as a log writes it:
// a sum's result in C notation.
QString refusalForLog(const VEditableTextField* field, const NumberReader& reader);
// What a number field shows for `value` once taken: the locale's own
// notation, as few decimals as give it back ("2.5", never "2.500000").
QString shownNumber(double value);
// The delegate of the fields that the tab's editor answers for (the
// geometry-tools and place-multiple windows): a sum such a field takes is
// recorded in the tab's log panel.
VEditableTextFieldDelegate& editorFieldDelegate();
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
