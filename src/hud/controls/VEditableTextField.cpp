#include "hud/controls/VEditableTextField.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KlLogUI.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The current locale's decimal-style grouping separator; both false until
// grokLocale() has run.
bool gLocaleCommaGroupingSeparator = false;
bool gLocalePeriodGroupingSeparator = false;
bool gLocaleGrokked = false;

// The longest leading number of a piece of digits, points and minus signs,
// "." being the decimal point; 0 when there is none.
double leadingNumber(const QString& piece) {
    const QByteArray bytes = piece.toLatin1();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        return bytes.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
    }
    return result.ec == std::errc() ? value : 0.0;
}

bool onlyCharacters(const QString& text, const QString& allowed) {
    for (QChar c : text) {
        if (!allowed.contains(c)) return false;
    }
    return true;
}

}  // namespace

VEditableTextField::VEditableTextField(QWidget* parent) : HUDTextField(parent) {
    editingAlignmentRect_ = QRectF(rect());
    setReadOnly(false);
    cell()->setEditable(true);
    cell()->setSelectable(true);
    cell()->setFocusRingType(kFocusRingTypeNone);
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QLineEdit::returnPressed, this,
            [this] { VEditableTextDelegate::doCommand(this, VEditableTextDelegate::kReturn); });
}

VEditableTextField::~VEditableTextField() = default;

void VEditableTextField::setEditingAlignmentRect(const QRectF& rect) {
    editingAlignmentRect_ = rect;
    editingRectSet_ = true;
    update();
}

void VEditableTextField::setDrawsBorder(bool on) {
    drawsBorder_ = on;
    update();
}

void VEditableTextField::setIsSettingUpFieldEditor(bool on) {
    if (on) {
        isEditing_ = true;
    } else {
        selectAll();
    }
    isSettingUpFieldEditor_ = on;
}

void VEditableTextField::abortEditing() {
    clearFocus();
    isEditing_ = false;
    if (!isSettingUpFieldEditor_ && delegate_) delegate_->keyFocusEnding(this);
}

void VEditableTextField::setAllowsCustomValueScrolling(bool on) {
    allowsCustomValueScrolling_ = on;
    resetCursor();
}

void VEditableTextField::resetCursor() {
    setCursor(allowsCustomValueScrolling_ ? Qt::SizeVerCursor : Qt::IBeamCursor);
}

void VEditableTextField::grokLocale() {
    const QString group = QLocale().groupSeparator();
    gLocaleCommaGroupingSeparator = group == QStringLiteral(",");
    gLocalePeriodGroupingSeparator = group == QStringLiteral(".");
    gLocaleGrokked = true;
}

// The result of a one-operator expression; false when `text` is not one or
// has no finite result.
bool VEditableTextField::arithmeticResult(const QString& text, double* value) {
    if (!gLocaleGrokked) grokLocale();
    QString work = text;
    work.remove(QLatin1Char(' '));
    if (gLocaleCommaGroupingSeparator) work.remove(QLatin1Char(','));
    if (gLocalePeriodGroupingSeparator) work.remove(QLatin1Char('.'));

    QChar op;
    for (QChar candidate : {u'^', u'*', u'/', u'+', u'-'}) {
        if (work.contains(candidate)) {
            op = candidate;
            break;
        }
    }
    if (op.isNull()) return false;
    const QStringList pieces = work.split(op);
    if (pieces.size() > 2) return false;
    // A leading minus is the number's sign, not a subtraction from nothing.
    if (op == u'-' && pieces.value(0).isEmpty()) return false;
    const QString allowed = gLocalePeriodGroupingSeparator ? QStringLiteral("0123456789,-")
                                                           : QStringLiteral("0123456789.-");
    double operands[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        QString piece = pieces.value(i);
        if (!onlyCharacters(piece, allowed)) return false;
        // Where "." groups, "," is the decimal point.
        if (gLocalePeriodGroupingSeparator) piece.replace(QLatin1Char(','), QLatin1Char('.'));
        operands[i] = leadingNumber(piece);
    }
    double result = 0;
    switch (op.unicode()) {
        case u'^':
            result = std::pow(operands[0], operands[1]);
            break;
        case u'*':
            result = operands[0] * operands[1];
            break;
        case u'/':
            // A division by zero has no result: left as typed, the field's
            // reader refuses it rather than a 0 being taken.
            if (operands[1] == 0) return false;
            result = operands[0] / operands[1];
            break;
        case u'+':
            result = operands[0] + operands[1];
            break;
        default:
            result = operands[0] - operands[1];
            break;
    }
    // "nan" or "inf" would only replace the operator's text with garbage.
    if (!std::isfinite(result)) return false;
    *value = result;
    return true;
}

QString VEditableTextField::applyArithmetic(const QString& text) {
    double result = 0;
    if (!arithmeticResult(text, &result)) return text;
    if (result >= std::numeric_limits<int32_t>::min() &&
        result <= std::numeric_limits<int32_t>::max() && result == std::trunc(result)) {
        return QString::number(int32_t(result));
    }
    // Written as the field reads it back.
    return NumberReader::typedText(result, 6);
}

void VEditableTextField::textViewArithmetic() {
    const QString typed = text();
    QString result = applyArithmetic(typed);
    if (result == typed) return;
    double value = 0;
    if (arithmeticPrecisionDigits_ != 0 && arithmeticResult(typed, &value)) {
        result = stringWithPrecision(arithmeticPrecisionDigits_, float(value), QLocale());
    }
    if (delegate_) {
        if (KlLogUI* panel = delegate_->klLogUI()) {
            panel->log(QStringLiteral("textViewArithmetic: %1 = %2").arg(typed, result));
        }
    }
    setStringValue(result);
}

bool VEditableTextField::parseOnDemand(double* value) {
    // The one number reader: the locale's grouping separator only where the
    // locale puts one, so "1,2" is no number rather than 12, and a sign is
    // never dropped.
    static const NumberReader anyNumber = NumberReader::real(-DBL_MAX, DBL_MAX);
    const QLocale locale;
    const NumberReading reading = anyNumber.readTyped(text(), locale);
    if (!reading.ok) {
        onDemandFormatterFailed_ = true;
        // A typo is the operator's to see where the field's owner says so;
        // the log keeps it for whoever follows an edit, off the error stream.
        OmLogNoFlood(kOmLogDebug,
                     "VEditableTextField usesOnDemandFormatter returned nil, locale is %s\n",
                     qPrintable(locale.name()));
        *value = 0;
        return false;
    }
    *value = reading.value;
    return true;
}

bool VEditableTextField::sendAction() {
    // Sent once: the owner's answer may take the keyboard away again.
    setModified(false);
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&VEditableTextField::action));
    if (listened && usesArithmetic_) textViewArithmetic();
    // The text goes to the owner as typed (after arithmetic): a refusal then
    // quotes what the operator wrote, not a reformatted number.
    if (usesOnDemandFormatter_ && !validator()) {
        // What this text reads as, not an earlier value read.
        onDemandFormatterFailed_ = false;
        double value = 0;
        parseOnDemand(&value);
    }
    emit action();
    onDemandFormatterFailed_ = false;
    return listened;
}

float VEditableTextField::onDemandFloatValue() {
    double value = 0;
    parseOnDemand(&value);
    return float(value);
}

int32_t VEditableTextField::intValue() {
    if (usesOnDemandFormatter_) {
        const double value = onDemandFloatValue();
        return std::isfinite(value) && std::abs(value) < 2147483648.0 ? int32_t(value) : 0;
    }
    return int32_t(std::clamp<int64_t>(integerValue(), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int64_t VEditableTextField::integerValue() {
    if (usesOnDemandFormatter_) return int64_t(onDemandFloatValue());
    // The leading integer, as the platform's value reading does.
    const QString t = text().trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == u'-' || t[end] == u'+')) ++end;
    while (end < t.size() && t[end].isDigit() && end < 20) ++end;
    bool ok = false;
    const qlonglong value = t.left(end).toLongLong(&ok);
    return ok ? value : 0;
}

void VEditableTextField::setIntValue(int32_t value) {
    setStringValue(QString::number(value));
}

void VEditableTextField::set10thsPrecisionWithFloat(double value) {
    setAttributedStringValue(std::nullopt);
    const QString shown = stringWithPrecision(1, value, QLocale());
    setStringValue(shown);
    if (value == std::trunc(value)) return;
    AttributedString coloured = attrStringWithColor(shown, toolTipColor());
    if (value > 1000.0) coloured = shrinkToWidth(coloured, width(), QSizeF());
    setAttributedStringValue(coloured);
}

double VEditableTextField::visibleWidth() const {
    QRect visible = rect();
    QPoint offset;
    for (const QWidget* w = this; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        offset += w->pos();
        visible &= w->parentWidget()->rect().translated(-offset);
    }
    return visible.isValid() ? visible.width() : 0.0;
}

bool VEditableTextField::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const int type = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)
                                 ? VEditableTextDelegate::kBacktab
                                 : VEditableTextDelegate::kTab;
            VEditableTextDelegate::doCommand(this, type);
            return true;
        }
    }
    return HUDTextField::event(event);
}

void VEditableTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        VEditableTextDelegate::doCommand(this, VEditableTextDelegate::kEsc);
        return;
    }
    if (event->key() == Qt::Key_Backspace) VEditableTextDelegate::noteDeleteBackward(this);
    HUDTextField::keyPressEvent(event);
}

void VEditableTextField::mousePressEvent(QMouseEvent* event) {
    if (isEditing_) {
        HUDTextField::mousePressEvent(event);
        return;
    }
    isSettingUpFieldEditor_ = true;
    isEditing_ = true;
    HUDTextField::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    setIsSettingUpFieldEditor(false);
}

void VEditableTextField::focusInEvent(QFocusEvent* event) {
    // Each edit starts with an empty undo history. The keyboard coming back
    // from a menu or another window continues the edit: what was typed is
    // still to be sent when the field is left.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
        const QString current = text();
        QLineEdit::setText(current);
    }
    isEditing_ = true;
    if (delegate_) delegate_->rememberKeyFocus(this);
    HUDTextField::focusInEvent(event);
}

void VEditableTextField::focusOutEvent(QFocusEvent* event) {
    HUDTextField::focusOutEvent(event);
    if (!isSettingUpFieldEditor_) isEditing_ = false;
    const Qt::FocusReason reason = event->reason();
    if (commitsOnFocusLoss_ && isModified() && reason != Qt::PopupFocusReason &&
        reason != Qt::ActiveWindowFocusReason)
        sendAction();
}

void VEditableTextField::wheelEvent(QWheelEvent* event) {
    if (!allowsCustomValueScrolling_) {
        HUDTextField::wheelEvent(event);
        return;
    }
    update();
    event->accept();
    const double delta = event->pixelDelta().y();
    const bool precise = !event->pixelDelta().isNull();
    if (delta == 0 || !(event->modifiers() & Qt::ControlModifier) ||
        event->phase() == Qt::ScrollMomentum || !precise) {
        return;
    }
    double divisor = 10.0;
    if (event->modifiers() & Qt::ShiftModifier) {
        divisor = 2.5;
    } else if (event->modifiers() & Qt::AltModifier) {
        divisor = 40.0;
    }
    const double value = intValue() + delta * visibleWidth() / divisor;
    setIntValue(int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)));
    sendAction();
}

void VEditableTextField::resizeEvent(QResizeEvent* event) {
    HUDTextField::resizeEvent(event);
    if (!editingRectSet_) editingAlignmentRect_ = QRectF(rect());
}

void VEditableTextField::paintEvent(QPaintEvent* event) {
    if (!drawsBorder_) {
        HUDTextField::paintEvent(event);
        return;
    }
    if (isEditing_ && hasFocus()) {
        QPainter painter(this);
        const QRectF b(rect());
        const QRectF frame(b.x(), editingAlignmentRect_.y() - 2, b.width(),
                           editingAlignmentRect_.height() + 4);
        painter.setClipRect(frame.adjusted(-1, -2, 1, 2));
        if (drawsBackground()) painter.fillRect(frame, backgroundColor());
        painter.setRenderHint(QPainter::Antialiasing);
        QColor yellow(Qt::yellow);
        yellow.setAlphaF(0.6);
        painter.setPen(QPen(yellow, 1));
        painter.drawRoundedRect(QRectF(frame.x(), frame.y(), frame.width() - 0.5, frame.height()),
                                3, 3);
        painter.end();
        // The line edit is its own field editor and draws the text.
        QLineEdit::paintEvent(event);
        return;
    }
    if (isEditing_) isEditing_ = false;
    waitIfNeeded(this);
    QPainter painter(this);
    const QRectF dirty(event->rect());
    if (drawsBackground()) painter.fillRect(dirty, backgroundColor());
    HUDTheme::drawTimelineControl(painter, QRectF(rect()), editingAlignmentRect_, 0);
    cell()->drawInteriorWithFrame(painter, dirty, this);
}
