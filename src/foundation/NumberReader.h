#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>

// What reading one number gave: its value, or why the text cannot be what it
// sets. The reason is a sentence for the operator ("'1920a' is not a
// number."), ready for a status line, a pop-over or an import's row message.
// A text longer than a line allows is quoted by its start and its end.
struct NumberReading {
    bool ok = false;
    double value = 0;
    QString reason;

    int64_t integer() const { return int64_t(value); }
};

// The one way typed and imported numbers become values. The whole text must
// be one decimal number ("12", "-0.5", "1e3"; blanks around it are allowed),
// finite, whole where the value is, and inside what it sets. Nothing is
// turned into 0, cut at its first letter, or wrapped: a text that fails says
// why and the caller keeps what it had. A reader that clamps does so only for
// numbers; a text that is no number is refused all the same. Any thread.
class NumberReader {
public:
    static NumberReader real(double low, double high);
    static NumberReader integer(int64_t low, int64_t high);

    // Numbers outside the range become its nearest bound instead of being
    // refused, for values whose range is a limit rather than a meaning.
    NumberReader clamping() const;
    // Typed text may also be one operation on two numbers: "1+2", "50-8",
    // "2*3", "10/4", "2^8", each number as readTyped() takes it ("2,5*2" in
    // German, "1e9+1"). The result is held to the same rules as a number
    // typed in its place; a refusal names the text as typed and its result.
    // Files and the wire (read()) never take arithmetic.
    NumberReader arithmetic() const;

    // A typed text longer than this is no number anyone types (a double
    // written out in full is some 330 characters, a sum of two such about
    // twice that): it is refused without being looked at, whatever it holds.
    static constexpr qsizetype kLongestTyped = 1000;
    // How many characters this thread's readings have looked at so far. A
    // reading costs time in proportion to the length of its text; this
    // counts that cost, for a test or a benchmark to compare.
    static uint64_t charactersScanned();

    double low() const { return low_; }
    double high() const { return high_; }
    bool isInteger() const { return integer_; }
    bool takesArithmetic() const { return arithmetic_; }

    // C notation, as files and the wire write numbers.
    NumberReading read(QStringView text) const;
    // As typed by an operator: C notation, or the locale's own (its decimal
    // separator, and its grouping separator only where the locale puts one:
    // "1,234" but not "1,2"). Where the locale's decimal separator is not a
    // point, its own notation is tried first.
    NumberReading readTyped(QStringView text, const QLocale& locale = QLocale()) const;
    // The reason readTyped() refuses `text` with, as a log writes it: a
    // sum's result in C notation (the typed text stays as typed). Empty
    // when the text is taken.
    QString reasonForLog(QStringView text, const QLocale& locale = QLocale()) const;
    // A value the caller worked out of `text` itself (a product, feet and
    // inches), held to the same rules as a number read from it; a refusal
    // names the text as typed.
    NumberReading take(QStringView text, double value) const;

    // What a field shows for `value`, written so that readTyped() in the same
    // locale takes it back as that value: the locale's decimal separator, no
    // grouping (a German "1.500" is fifteen hundred), `decimals` places (or
    // QLocale::FloatingPointShortest: as few as give the value back exactly)
    // and never "-0". Format 'g' takes `decimals` as significant digits, as
    // QString::number does. Files and the wire keep C notation.
    static QString typedText(double value, int decimals, const QLocale& locale = QLocale(),
                             char format = 'f');
    // A refused text as the reasons name it: trimmed, in quotes, its start
    // and end around an ellipsis when it is longer than a line allows.
    static QString quoted(QStringView text);

private:
    NumberReader(double low, double high, bool integer) : low_(low), high_(high), integer_(integer) {}
    // `subject` is the refused text as the sentence names it.
    NumberReading check(const QString& subject, double value) const;
    // `notation` writes a sum's result in a refusal.
    NumberReading readTypedIn(QStringView text, const QLocale& locale, const QLocale& notation) const;
    NumberReading readExpression(QStringView text, const QLocale& locale, const QLocale& notation) const;
    QString bound(double value) const;

    double low_;
    double high_;
    bool integer_;
    bool clamps_ = false;
    bool arithmetic_ = false;
};
