/*
 * Turns mouse pulls, clicks, arrow keys and typed text into two whole step counts, which the text
 * fields show multiplied by the scale. Each axis has an integer value and a running double beside
 * it: a pull adds fractions to the double on every timer tick, and the integer follows when the
 * whole part changes. A press starts the timer, moves only record the displacement, and the tick
 * does the integration. After release the same timer shrinks the displacement and then stops
 * itself. The owner's setters write both forms together, so a later pull continues from the value
 * set.
 */
#include "settings/KeloJoystickControl.h"

#include "foundation/NumberReader.h"
#include "foundation/OmxNumberUtil.h"
#include "settings/KeloJoystickImages.h"
#include "settings/KlRefusalLine.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

KeloJoystickControl::KeloJoystickControl(QWidget* parent) : QWidget(parent) {
    // The response factor starts at the default scale of 0.1 and is separate from then on: a later
    // setScale() leaves the speed of a pull as it was.
    incValue_ = scale_;
    setFocusPolicy(Qt::StrongFocus);
    // Moves must arrive without a button held too, because mouseMoveEvent() keeps mouseInside_ up
    // to date for the arrow keys.
    setMouseTracking(true);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &KeloJoystickControl::timerProc);
}

// The field is not owned. Passing null detaches it but leaves the axis bit in mode_ set. A field
// that has been replaced stays connected, yet its entries have no effect because actionProc()
// ignores a sender that is neither current field.
void KeloJoystickControl::setHText(QLineEdit* field) {
    hText_ = field;
    if (!field) return;
    mode_ |= 1;
    connect(field, &QLineEdit::editingFinished, this, [this, field] { actionProc(field); });
    showValue(field, xvalue_);
}

void KeloJoystickControl::setVText(QLineEdit* field) {
    vText_ = field;
    if (!field) return;
    mode_ |= 2;
    connect(field, &QLineEdit::editingFinished, this, [this, field] { actionProc(field); });
    showValue(field, yvalue_);
}

namespace {

// The format's "%0.3f" written as the field reads it back: the locale's
// notation with the format's places (printf's: "%0.01f" has one).
QString formatted(const QString& format, double value) {
    // Only the first number pattern is replaced and the text around it stays. A format without a
    // precision gets six places, as printf does; a format with no match is shown unchanged,
    // without the value.
    static const QRegularExpression number(QStringLiteral("%[-+ #0]*\\d*(?:\\.(\\d*))?f"));
    const QRegularExpressionMatch m = number.match(format);
    if (!m.hasMatch()) return format;
    const int places = m.captured(1).isNull() ? 6 : m.captured(1).toInt();
    return QString(format).replace(m.capturedStart(), m.capturedLength(),
                                   NumberReader::typedText(value, places));
}

}  // namespace

// Takes steps, not units: 25 steps at a scale of 0.1 show as 2.5. Setting the text from code does
// not emit editingFinished, so this cannot loop back into actionProc().
void KeloJoystickControl::showValue(QLineEdit* field, double value) {
    if (field) field->setText(formatted(format_, double(scale_) * value));
}

// std::clamp needs its lower bound not above the upper one. Taking the larger of both limits keeps
// that true when the maximum is set below the minimum; every value then becomes the minimum.
int KeloJoystickControl::clamp(int v) const {
    return restrictRange_ ? std::clamp(v, minValue_, std::max(minValue_, maxValue_)) : v;
}

double KeloJoystickControl::scaled(int steps) const {
    // A scale of a tenth, a hundredth or a thousandth is a whole number of
    // steps per unit; dividing by it gives the nearest double to the decimal.
    const double perUnit = 1.0 / double(scale_);
    const double whole = std::round(perUnit);
    // At 0.001f, perUnit is about 999.99995 and rounds to 1000, so 2000000 steps give exactly
    // 2000. A scale of 0.3 gives 3.33, too far from 3, and is multiplied instead. A scale of 0
    // makes the comparison fail and returns 0.
    if (whole >= 1 && std::abs(perUnit - whole) < 1e-4 * whole) return double(steps) / whole;
    return double(steps) * double(scale_);
}

void KeloJoystickControl::sendAction() {
    emit action(this);
}

void KeloJoystickControl::setControlEnabled(bool on) {
    if (on != enabled_) update();
    enabled_ = on;
    if (hText_) hText_->setEnabled(on);
    if (vText_) vText_->setEnabled(on);
}

// Sets the integer and the running value together; otherwise the next tick of a pull would go on
// from the old position. It emits nothing, so callers that act for the user send the signals
// themselves.
void KeloJoystickControl::setXValue(int v) {
    xValue_ = clamp(v);
    xvalue_ = xValue_;
    showValue(hText_, xvalue_);
    update();
}

void KeloJoystickControl::setYValue(int v) {
    yValue_ = clamp(v);
    yvalue_ = yValue_;
    showValue(vText_, yvalue_);
    update();
}

namespace {

// Half away from zero in single precision, kept inside int.
int roundedSteps(float value, float scale) {
    if (scale == 0) return 0;
    const float steps = std::round(value / scale);
    if (!std::isfinite(steps)) return 0;
    // The bound is the largest float below 2^31. The int maximum itself would round up to 2^31 as
    // a float, and converting that to int is undefined.
    return int(std::clamp(steps, -2147483520.0f, 2147483520.0f));
}

}  // namespace

void KeloJoystickControl::setFloatValueX(float v) {
    setXValue(roundedSteps(v, scale_));
}

void KeloJoystickControl::setFloatValueY(float v) {
    setYValue(roundedSteps(v, scale_));
}

void KeloJoystickControl::loadThumbImage(const QString& name) {
    thumb_ = KeloJoystickImages::imageNamed(name);
    update();
}

void KeloJoystickControl::loadTrackImage(const QString& name) {
    track_ = KeloJoystickImages::imageNamed(name);
    update();
}

void KeloJoystickControl::actionProc(QLineEdit* sender) {
    if (!sender || scale_ == 0) return;
    const bool x = sender == hText_;
    if (!x && sender != vText_) return;
    // A restricted range is a limit: a number past it is clamped. Without
    // one, the field takes what the control's integer can hold.
    const double low = restrictRange_ ? double(minValue_) : -2147483647.0;
    const double high = restrictRange_ ? double(std::max(minValue_, maxValue_)) : 2147483647.0;
    // The limits are held in steps and the text is in units. A negative scale swaps their order,
    // so the smaller product is passed as the lower limit.
    const double a = low * double(scale_), b = high * double(scale_);
    NumberReader reader = NumberReader::real(std::min(a, b), std::max(a, b));
    if (restrictRange_) reader = reader.clamping();
    const NumberReading typed = readNumberWithUnits(sender->text(), reader.arithmetic());
    if (!typed.ok) {
        const QString field = sender->accessibleName();
        KlRefusalLine::say(sender, field.isEmpty()
                                       ? typed.reason
                                       : QStringLiteral("%1: %2").arg(field, typed.reason));
        // The refused text is replaced by the value still in force, so the field does not show a
        // number the control does not hold.
        showValue(sender, x ? xvalue_ : yvalue_);
        return;
    }
    double v = typed.value / double(scale_);
    // Rounds half away from zero together with the truncation below: 2.56 at a scale of 0.1 is
    // 25.6 steps, becomes 26.1 and is cut to 26; -2.56 gives -26.
    v = v > 0 ? v + 0.5 : v - 0.5;
    const int n = clamp(int(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0)));
    const int before = x ? xValue_ : yValue_;
    if (x)
        setXValue(n);
    else
        setYValue(n);
    // Leaving a field without a change also ends its editing, so only a different step count
    // notifies. The text has been rewritten either way.
    if (n != before) {
        sendAction();
        emit floatXChanged();
    }
}

void KeloJoystickControl::press(const QPointF& at, int clickCount) {
    startPt_ = at;
    tracking_ = false;
    tickcount_ = 0;
    clickCount_ = clickCount;
    if (canClick_ && clickCount >= 2) {
        // Splits the control into thirds: at 250 of 300 pixels the zone is 2 and gives the
        // maximum, the middle third gives the default, the first the minimum. As y runs upwards,
        // the top third is the maximum. A zero extent counts as the middle.
        const auto zoneValue = [&](double pos, double extent) {
            const int zone = extent > 0 ? int(3 * (pos / extent)) : 1;
            return zone <= 0 ? minValue_ : zone >= 2 ? maxValue_ : defaultValue_;
        };
        if (mode_ & 1) {
            xValue_ = zoneValue(at.x(), width());
            xvalue_ = xValue_;
            showValue(hText_, xvalue_);
            emit floatXChanged();
        }
        if (mode_ & 2) {
            yValue_ = zoneValue(at.y(), height());
            yvalue_ = yValue_;
            showValue(vText_, yvalue_);
            emit floatYChanged();
        }
        update();
        sendAction();
        // Tracking stays off here, so the release that follows is not taken for another click.
        return;
    }
    ydis_ = 0;
    tracking_ = true;
    dragging_ = false;
    // The timer may still be running from the spring-back of the previous pull.
    if (!timer_.isActive()) timer_.start();
    update();
}

void KeloJoystickControl::mousePressEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) return;
    press(yUp(event->position()), 1);
}

void KeloJoystickControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) return;
    // Qt delivers the second press of a double click here instead of to mousePressEvent(), which
    // is how press() learns the click count.
    press(yUp(event->position()), 2);
}

void KeloJoystickControl::mouseMoveEvent(QMouseEvent* event) {
    mouseInside_ = rect().contains(event->position().toPoint());
    if (!enabled_ || !(event->buttons() & Qt::LeftButton) || !tracking_) return;
    dragging_ = true;
    const QPointF p = yUp(event->position());
    // An axis whose mode bit is clear keeps a displacement of 0, so timerProc() never moves its
    // value.
    xdis_ = (mode_ & 1) ? float(p.x() - startPt_.x()) : 0;
    ydis_ = (mode_ & 2) ? float(p.y() - startPt_.y()) : 0;
    update();
}

void KeloJoystickControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!enabled_ || event->button() != Qt::LeftButton) return;
    // A press that neither moved nor was held counts as a click at the place where it began. The
    // position is a fraction of the thumb's travel: with a width of 120 and a thumb of 11, a press
    // at 60 gives (60 - 5.5) / 109 = 0.5.
    if (tracking_ && !dragging_) {
        const float tw = thumb_.isNull() ? 0 : float(thumb_.width());
        const float span = float(width()) - tw;
        const float r = span != 0 ? (float(startPt_.x()) - tw / 2) / span : 0.5f;
        int x = xValue_;
        bool act = true;
        if (canClick_)
            x = int(float(minValue_) + r * float(maxValue_ - minValue_));
        else if (r > 0.6f)
            x = xValue_ + 1;
        else if (r < 0.4f)
            x = xValue_ - 1;
        else if (clickCount_ >= 2)
            x = defaultValue_;
        else
            act = false;
        if (act) {
            setXValue(x);
            emit floatXChanged();
            sendAction();
        }
    }
    // The timer is left running on purpose: timerProc() now springs the displacement back and
    // stops the timer itself.
    tracking_ = false;
}

void KeloJoystickControl::timerProc() {
    const float oldX = xdis_, oldY = ydis_;
    if (tracking_) {
        // From the eleventh tick, after about half a second, a press held still counts as a drag,
        // so its release no longer steps the value.
        if (tickcount_++ >= 10) dragging_ = true;
        // Subtracted as doubles, since the difference of two far-apart ints can overflow.
        const double range = double(maxValue_) - double(minValue_);
        const float fx = xdis_ * float(incValue_);
        const float fy = ydis_ * float(incValue_);
        // The cube keeps the sign of the pull and makes small pulls fine. With a range of 255 and
        // a factor of 0.1, 2 pixels add 255 * 0.008 = 2.04 steps a tick, and 4 pixels add eight
        // times that.
        xvalue_ += range * fx * fx * fx;
        yvalue_ += range * fy * fy * fy;
        if (restrictRange_) {
            xvalue_ =
                std::clamp(xvalue_, double(minValue_), double(std::max(minValue_, maxValue_)));
            yvalue_ =
                std::clamp(yvalue_, double(minValue_), double(std::max(minValue_, maxValue_)));
        }
        const auto toInt = [](double v) {
            return int(std::clamp(std::trunc(v), -2147483647.0, 2147483647.0));
        };
        const int nx = toInt(xvalue_), ny = toInt(yvalue_);
        // Fractions gather in the running values, so a slow pull may take several ticks before the
        // integer changes and anyone is notified.
        if (nx != xValue_ || ny != yValue_) {
            xValue_ = nx;
            yValue_ = ny;
            showValue(hText_, xvalue_);
            showValue(vText_, yvalue_);
            sendAction();
            emit floatXChanged();
            update();
        }
    } else {
        xdis_ /= 2;
        ydis_ /= 2;
        // Halving alone would take very long to reach zero, and the timer stops only at zero. From
        // 8 the steps are 4, 2, 1, 0.5, 0.25 and then 0.
        if (std::fabs(xdis_) <= 0.2f) xdis_ = 0;
        if (std::fabs(ydis_) <= 0.2f) ydis_ = 0;
        if (xdis_ == 0 && ydis_ == 0) timer_.stop();
    }
    if (xdis_ != oldX / 2 || ydis_ != oldY / 2) update();
}

void KeloJoystickControl::keyPressEvent(QKeyEvent* event) {
    int dx = 0, dy = 0;
    switch (event->key()) {
        case Qt::Key_Up:
            dy = 1;
            break;
        case Qt::Key_Down:
            dy = -1;
            break;
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Arrows act only while the pointer is over the control; otherwise the base class gets the
    // key.
    if (!mouseInside_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // An arrow moves ten steps, or a single one with Alt held.
    if (!(event->modifiers() & Qt::AltModifier)) {
        dx *= 10;
        dy *= 10;
    }
    if (dx && (mode_ & 1)) {
        setXValue(xValue_ + dx);
        emit floatXChanged();
    }
    if (dy && (mode_ & 2)) {
        setYValue(yValue_ + dy);
        emit floatYChanged();
    }
    sendAction();
    update();
}

void KeloJoystickControl::enterEvent(QEnterEvent* event) {
    mouseInside_ = true;
    QWidget::enterEvent(event);
}

void KeloJoystickControl::leaveEvent(QEvent* event) {
    mouseInside_ = false;
    QWidget::leaveEvent(event);
}

void KeloJoystickControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double w = width(), h = height();
    double knob = 16;
    // With one active axis the knob fills the short side of the strip; with both or neither it
    // keeps its 16 pixels.
    if (mode_ == 2) knob = w - 3;
    if (mode_ == 1) knob = h - 3;
    if (!track_.isNull()) {
        p.drawPixmap(rect(), track_);
    } else {
        p.fillRect(rect(), QColor(64, 64, 64));
        p.setPen(Qt::black);
        p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
    }
    // The stick leans a little towards the pull; y-up, so up is -y here.
    const double ox = std::clamp(0.25 * xdis_, -3.0, 3.0);
    const double oy = -std::clamp(0.25 * ydis_, -3.0, 3.0);
    if (!thumb_.isNull()) {
        const double tw = thumb_.width(), th = thumb_.height();
        double pos = 0;
        // Places the thumb by the running value: 51 in a range of 0 to 255, with 109 pixels of
        // travel, lands at 21.8. Values below the minimum and an empty range stay at the left
        // edge, and values above the maximum stop at the right.
        if (xvalue_ > maxValue_)
            pos = w - tw;
        else if (xvalue_ >= minValue_ && maxValue_ != minValue_)
            pos = (xvalue_ - minValue_) * (w - tw) / (double(maxValue_) - minValue_);
        p.setOpacity(enabled_ ? 1.0 : 0.3);
        p.drawPixmap(QPointF(ox + pos, (h - th) / 2), thumb_);
    } else if (enabled_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(128, 128, 128));
        p.setPen(Qt::black);
        p.drawEllipse(QPointF(w / 2 + ox, h / 2 + oy), knob / 2, knob / 2);
    }
}
