#include "hud/controls/VEditableTextField.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KlLogUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Any number at all: whether a text is one plain number or a sum.
const NumberReader kAnyNumber = NumberReader::real(-DBL_MAX, DBL_MAX);

// The keyboard may come to a field that its scroll areas show only in part
// (Tab from a neighbour, or typing after the wheel moved it away): the
// operator then sees the whole field, innermost area first. Bottom right,
// then top left, so that a field larger than the view shows its start.
void scrollBoundsIntoView(QWidget* field) {
    for (QWidget* w = field->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(field)) continue;
        const QRect bounds(field->mapTo(area->widget(), QPoint(0, 0)), field->size());
        area->ensureVisible(bounds.x() + bounds.width(), bounds.y() + bounds.height(), 0, 0);
        area->ensureVisible(bounds.x(), bounds.y(), 0, 0);
    }
}

// A button of the field's own dialog: its OK reads what was typed, and its
// Cancel must not have it sent on the way.
bool isDialogButtonOf(const QWidget* field, const QWidget* taker) {
    return qobject_cast<const QAbstractButton*>(taker) && taker->window() == field->window() &&
           qobject_cast<const QDialog*>(field->window());
}

}  // namespace

VEditableTextField::VEditableTextField(QWidget* parent) : HUDTextField(parent) {
    setReadOnly(false);
    cell()->setEditable(true);
    cell()->setSelectable(true);
    cell()->setFocusRingType(kFocusRingTypeNone);
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QLineEdit::returnPressed, this,
            [this] { VEditableTextDelegate::doCommand(this, VEditableTextDelegate::kReturn); });
    connect(this, &QLineEdit::textEdited, this, [this] { scrollBoundsIntoView(this); });
}

VEditableTextField::~VEditableTextField() = default;

void VEditableTextField::setEditingAlignmentRect(const QRectF& rect) {
    editingAlignmentRect_ = rect;
    editingRectRule_ = EditingRectRule::Fixed;
    update();
}

void VEditableTextField::setEditingAlignmentRectFollowsWiring() {
    editingRectRule_ = EditingRectRule::Wiring;
    update();
}

QRectF VEditableTextField::editingAlignmentRect() const {
    switch (editingRectRule_) {
        case EditingRectRule::Fixed:
            return editingAlignmentRect_;
        case EditingRectRule::Wiring:
            return VEditableTextDelegate::editingRectForBounds(QRectF(rect()));
        case EditingRectRule::Bounds:
            break;
    }
    return QRectF(rect());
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

void VEditableTextField::takeKeyboardBackLater(QWidget* from) {
    const QPointer<VEditableTextField> field(this);
    const auto takeKeyboard = [field] {
        if (!field || !field->isVisible()) return;
        field->window()->activateWindow();
        field->setIsSettingUpFieldEditor(true);
        field->setFocus(Qt::OtherFocusReason);
        field->setIsSettingUpFieldEditor(false);
    };
    QTimer::singleShot(0, this, takeKeyboard);
    if (!from) return;
    // The windowing system may make `from` active after this; once, then.
    auto* once = new QObject(from);
    connect(qApp, &QGuiApplication::focusWindowChanged, once,
            [from = QPointer<QWidget>(from), once, takeKeyboard](QWindow* window) {
                if (!from || !window || window != from->windowHandle()) return;
                once->deleteLater();
                takeKeyboard();
            });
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

NumberReading VEditableTextField::readNumber(const NumberReader& reader) const {
    // A number field takes what a number may be typed as, sums included,
    // whether or not its owner has the sum logged.
    const QString typed = text();
    const NumberReading reading = reader.arithmetic().readTyped(typed);
    if (reading.ok && !kAnyNumber.readTyped(typed).ok) sumTaken_.emplace(typed, reading.value);
    return reading;
}

bool VEditableTextField::sendAction() {
    // Sent once: the owner's answer may take the keyboard away again.
    setModified(false);
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&VEditableTextField::action));
    // The owner reads the text as typed, so that one text means one number
    // in every field and a refusal quotes what the operator wrote.
    const QString sent = text();
    sumTaken_.reset();
    emit action();
    showSumTaken(sent);
    return listened;
}

void VEditableTextField::showSumTaken(const QString& sent) {
    const std::optional<std::pair<QString, double>> sum = std::exchange(sumTaken_, std::nullopt);
    if (!sum || sum->first != sent) return;
    const auto written = [&](const QLocale& locale) {
        return arithmeticPrecisionDigits_ > 0
                   ? stringWithPrecision(arithmeticPrecisionDigits_, sum->second, locale)
                   : NumberReader::typedText(sum->second, QLocale::FloatingPointShortest, locale);
    };
    const QString shown = written(QLocale());
    // An owner that showed the value itself took the sum all the same; any
    // other text is its own (a refusal put the last good value back).
    if (text() != sent && text() != shown) return;
    if (delegate_ && usesArithmetic_) {
        // The field shows the operator's notation; the log keeps C notation.
        if (KlLogUI* panel = delegate_->klLogUI())
            panel->log(QStringLiteral("textViewArithmetic: %1 = %2").arg(sent, written(QLocale::c())));
    }
    setStringValue(shown);
}

void VEditableTextField::setIntValue(int32_t value) {
    setStringValue(QString::number(value));
}

void VEditableTextField::set10thsPrecisionWithFloat(double value) {
    const QString shown = stringWithPrecision(1, value, QLocale());
    // The same value read again leaves the operator's whole-text selection
    // alone: the next key typed still replaces it.
    const bool keepsSelection = window()->focusWidget() == this && !text().isEmpty() && selectedText() == text() && text() == shown;
    setAttributedStringValue(std::nullopt);
    setStringValue(shown);
    if (value != std::trunc(value)) {
        AttributedString coloured = attrStringWithColor(shown, toolTipColor());
        if (value > 1000.0) coloured = shrinkToWidth(coloured, width(), QSizeF());
        setAttributedStringValue(coloured);
    }
    if (keepsSelection) selectAll();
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
        scrollBoundsIntoView(this);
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
        reason != Qt::ActiveWindowFocusReason &&
        !isDialogButtonOf(this, QApplication::focusWidget()))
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
    // A text that is no number has no value to step from.
    const NumberReading current = readNumber(kAnyNumber);
    if (!current.ok) return;
    const double value = std::trunc(current.value) + delta * visibleWidth() / divisor;
    setIntValue(int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0)));
    sendAction();
}

void VEditableTextField::paintEvent(QPaintEvent* event) {
    if (!drawsBorder_) {
        HUDTextField::paintEvent(event);
        return;
    }
    if (isEditing_ && hasFocus()) {
        QPainter painter(this);
        const QRectF b(rect());
        const QRectF editing = editingAlignmentRect();
        const QRectF frame(b.x(), editing.y() - 2, b.width(), editing.height() + 4);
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
    HUDTheme::drawTimelineControl(painter, QRectF(rect()), editingAlignmentRect(), 0);
    cell()->drawInteriorWithFrame(painter, dirty, this);
}
