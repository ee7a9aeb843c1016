/*
 * Runs the overflow button's menu, pressed state and pulse. A repeating timer advances
 * animationValue_, and paintEvent turns that phase into the opacity of the alternate image. The
 * wish to pulse is kept apart from the running timer, so that hiding stops the timer and showing
 * can start it again.
 */
#include "tabbar/TbOverflowPopUpButton.h"

#include "tabbar/TbTabBarBundle.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// The pulse phase step, as the single-precision constant it always was.
constexpr double kPulseStep = double(0.033f);
}  // namespace

TbOverflowPopUpButton::TbOverflowPopUpButton(const QRect& frame, bool, QWidget* parent)
    : QPushButton(parent),
      image_(TbTabBarBundle::imageNamed("overflowImage")),
      downImage_(TbTabBarBundle::imageNamed("overflowImagePressed")) {
    setGeometry(frame);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    // Integer division gives 66 ms. The phase takes 30 steps from 0.033 to 0.99 before it wraps,
    // so one pulse lasts about two seconds.
    animationTimer_.setInterval(1000 / 15);
    connect(&animationTimer_, &QTimer::timeout, this, &TbOverflowPopUpButton::animateStep);
}

void TbOverflowPopUpButton::setAnimatingAlternateImage(bool flag) {
    if (flag == animatingAlternateImage_) return;
    animatingAlternateImage_ = flag;
    // While the button is hidden the flag is just remembered; setVisible starts the pulse later.
    if (isHidden()) return;
    if (flag)
        startPulse();
    else
        stopPulse();
    QWidget::update();
}

void TbOverflowPopUpButton::setVisible(bool visible) {
    // True when the call really changes the state. The test must come before the base call, which
    // changes what isHidden() returns.
    if (visible == isHidden()) {
        if (!visible)
            stopPulse();
        else if (animatingAlternateImage_)
            startPulse();
    }
    QPushButton::setVisible(visible);
}

void TbOverflowPopUpButton::startPulse() {
    animationValue_ = kPulseStep;
    animationTimer_.start();
}

void TbOverflowPopUpButton::stopPulse() {
    animationTimer_.stop();
}

void TbOverflowPopUpButton::animateStep() {
    animationValue_ += kPulseStep;
    // Wraps to the first step and not to 0, the same value startPulse begins with.
    if (animationValue_ >= 1.0) animationValue_ = kPulseStep;
    QWidget::update();
}

void TbOverflowPopUpButton::mousePressEvent(QMouseEvent* event) {
    // Other mouse buttons, or a missing menu, fall through to the plain push button.
    QMenu* menu = event->button() == Qt::LeftButton ? pullDownMenu() : nullptr;
    if (!menu) return QPushButton::mousePressEvent(event);
    down_ = true;
    QWidget::update();
    // The title item stays out of the shown menu.
    QMenu shown;
    const auto actions = menu->actions();
    shown.addActions(actions.mid(1));
    // Passes the signal on, so that listeners of the source menu hear that its items are being
    // shown.
    connect(&shown, &QMenu::aboutToShow, menu, &QMenu::aboutToShow);
    connect(&shown, &QMenu::aboutToHide, this, &TbOverflowPopUpButton::notificationReceived);
    // Blocks in a nested event loop until the menu closes, which is why a menu on the stack is
    // enough. Its top left corner goes to the button's top right.
    shown.exec(mapToGlobal(QPoint(width(), 0)));
}

void TbOverflowPopUpButton::notificationReceived() {
    down_ = false;
    QWidget::update();
}

void TbOverflowPopUpButton::paintEvent(QPaintEvent* event) {
    if (image_.isNull()) return QPushButton::paintEvent(event);
    QPainter p(this);
    const QImage& image = down_ ? downImage_ : image_;
    const QRectF bounds = rect();
    const QPointF origin = bounds.topLeft() + QPointF((bounds.width() - image.width()) / 2.0,
                                                      (bounds.height() - image.height()) / 2.0);
    const bool pulsing = animatingAlternateImage_ && isPulsing();
    p.setOpacity(pulsing ? 0.7 : 1.0);
    p.drawImage(origin, image);
    if (pulsing && !alternateImage_.isNull()) {
        // Half a sine wave: nearly clear at 0.033, opaque near 0.5 and nearly clear again at 0.99.
        p.setOpacity(std::sin(M_PI * animationValue_));
        p.drawImage(bounds.topLeft() + QPointF((bounds.width() - alternateImage_.width()) / 2.0,
                                               (bounds.height() - alternateImage_.height()) / 2.0),
                    alternateImage_);
    }
}
