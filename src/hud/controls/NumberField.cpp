#include "hud/controls/NumberField.h"

#include "foundation/KlStatusLine.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocale>

#include <limits>

namespace {

bool isUndoOrRedoKey(const QKeyEvent* key) {
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
           key->keyCombination() ==
               QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// A number as written, with no operation in it.
bool isPlainNumber(const QString& typed) {
    return NumberReader::real(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max())
        .readTyped(typed)
        .ok;
}

}  // namespace

NumberField::NumberField(const QString& name, const NumberReader& reader, QWidget* parent)
    : QLineEdit(parent), name_(name), reader_(reader.arithmetic()) {
    setAccessibleName(name);
    setText(shown(value_));
    connect(this, &QLineEdit::textEdited, this, [this] { typing_ = true; });
}

void NumberField::setValue(double value) {
    value_ = value;
    typing_ = false;
    setText(shown(value));
}

QString NumberField::shown(double value, const QLocale& locale) const {
    // Written as the reader takes it back in the same locale.
    if (reader_.isInteger()) return QString::number(qint64(value));
    return shownReal(value, locale);
}

QString NumberField::shownReal(double value, const QLocale& locale) {
    const QString shortest = NumberReader::typedText(value, QLocale::FloatingPointShortest, locale);
    const qsizetype point = shortest.indexOf(locale.decimalPoint());
    if (point < 0 || shortest.size() - point - 1 <= kMostDecimalsShown) return shortest;
    // A value far below the field's step (1e-320) would fill it with zeros.
    QString text = NumberReader::typedText(value, kMostDecimalsShown, locale);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(locale.decimalPoint())) text.chop(locale.decimalPoint().size());
    return text;
}

void NumberField::revert() {
    typing_ = false;
    setText(shown(value_));
}

QString NumberField::refusal(const QString& typed, const NumberReading& reading) const {
    return refusal(typed, reading.reason, QLocale());
}

QString NumberField::refusalForLog(const QString& typed) const {
    return refusal(typed, reader_.reasonForLog(typed), QLocale::c());
}

QString NumberField::refusal(const QString& typed, const QString& reason, const QLocale& notation) const {
    const QString line = QStringLiteral("%1: %2").arg(name_, reason);
    // A number past the ends is refused with the range already.
    if (reader_.clamping().readTyped(typed).ok) return line;
    const QString kind = reader_.isInteger() ? QStringLiteral("a whole number") : QStringLiteral("a number");
    return QStringLiteral("%1 Type %2 from %3 to %4.")
        .arg(line, kind, shown(reader_.low(), notation), shown(reader_.high(), notation));
}

bool NumberField::commit() {
    if (!typing_) return true;
    const QString typed = text();
    const NumberReading reading = reader_.readTyped(typed);
    if (!reading.ok) {
        // The value stays what it was; the operator reads why on screen.
        revert();
        refusal_ = refusal(typed, reading);
        emit refused(refusal_, refusalForLog(typed));
        return false;
    }
    // The refusal would otherwise stay on the line beside the value taken.
    if (!refusal_.isEmpty()) KlStatusLine::shared().withdrawStatusText(refusal_);
    refusal_.clear();
    setValue(reading.value);
    if (!isPlainNumber(typed)) emit sumTaken(typed, text());
    emit committed(reading.value);
    return true;
}

bool NumberField::event(QEvent* event) {
    // Undo and Redo take back what is being typed; once it is committed,
    // they go to the document's steps through the menu.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!typing_ && isUndoOrRedoKey(key)) {
            event->ignore();
            return true;
        }
        // Escape takes back the typing before any shortcut sees it.
        if (typing_ && key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void NumberField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            commit();
            selectAll();
            event->accept();
            return;
        case Qt::Key_Escape:
            if (!typing_) break;
            revert();
            selectAll();
            event->accept();
            return;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
}

void NumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A pop-up (a menu, a completer) takes the focus only for a moment.
    if (event->reason() != Qt::PopupFocusReason) commit();
}
