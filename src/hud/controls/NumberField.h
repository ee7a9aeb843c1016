#pragma once

#include "foundation/NumberReader.h"

#include <QLineEdit>
#include <QLocale>
#include <QString>

// A field for one number that shows exactly what is typed and reads it
// through the one number reader, arithmetic included ("1+2", "2*3"). Typing
// commits on Return or when the focus leaves the field: a number the reader
// takes becomes the value (`committed`); anything else is refused (`refused`,
// with a sentence that names the field and the range it takes) and the
// field shows its value again. The owner says the refusal on the status
// line; once the field takes a value, its refusal is taken off the line
// again if it still shows there. Escape puts the shown value back without
// committing. The refusal comes twice: as the operator reads it, and with
// its numbers in C notation, as a log writes them. While nothing is typed,
// Undo and Redo are left to the window's menu. Main thread only.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    // The most decimals a value is shown with.
    static constexpr int kMostDecimalsShown = 6;
    // What a field of real numbers shows for `value`: as few decimals as
    // give it back, at most kMostDecimalsShown (trailing zeros trimmed), in
    // the operator's locale, so that readTyped() there takes it back.
    static QString shownReal(double value, const QLocale& locale = QLocale());

    // `name` is what the operator reads beside the field ("Width").
    NumberField(const QString& name, const NumberReader& reader, QWidget* parent = nullptr);

    QString name() const { return name_; }
    const NumberReader& reader() const { return reader_; }
    double value() const { return value_; }
    int intValue() const { return int(value_); }
    // Shows `value` as the field's value; drops whatever was being typed.
    void setValue(double value);
    // Whether the text was typed into since the value was last shown.
    bool isTyping() const { return typing_; }

    // Reads what was typed, as Return does: true when a value was committed
    // or nothing was typed.
    bool commit();
    // Puts the value back over what was typed.
    void revert();

    // The operator's sentence for `typed`, refused as `reading` says: the
    // field's name, why, and the range it takes.
    QString refusal(const QString& typed, const NumberReading& reading) const;
    // The same sentence as a log writes it: its numbers in C notation.
    QString refusalForLog(const QString& typed) const;

signals:
    // A sum (not a plain number) taken: what was typed and what it showed as.
    void sumTaken(const QString& typed, const QString& shown);
    void committed(double value);
    void refused(const QString& message, const QString& logged);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString shown(double value, const QLocale& locale = QLocale()) const;
    QString refusal(const QString& typed, const QString& reason, const QLocale& notation) const;

    QString name_;
    NumberReader reader_;
    double value_ = 0;
    bool typing_ = false;
    QString refusal_;
};
