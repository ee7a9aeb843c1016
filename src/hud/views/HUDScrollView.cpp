/*
 * Paints a scroll area's own background and optional focus frame, and offers clicks and drops to
 * an event delegate. Focus moves in the application and activation changes of the window both lead
 * to needsDisplay, which updates shouldDrawFocusRing_ and schedules a repaint; the paint event
 * then reaches drawOwnArea, which picks the frame's stroke from that flag.
 */
#include "hud/views/HUDScrollView.h"

#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/views/HUDScroller.h"
#include "hud/views/ScrollViewEventDelegate.h"
#include "hud/windows/HUDThemeKeloWindow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

HUDScrollView::HUDScrollView(QWidget* parent)
    : QScrollArea(parent), themeKey_(QString::fromLatin1(kHUDGradientThemeKey)) {
    // The scroll area takes ownership of both bars and puts them below itself in the widget tree,
    // which is how HUDScroller::theme() finds this view's key.
    setVerticalScrollBar(new HUDScroller(Qt::Vertical));
    setHorizontalScrollBar(new HUDScroller(Qt::Horizontal));
    setFrameStyle(QFrame::NoFrame);
    // The view's own fill shows through the plain viewport.
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The signal reports focus moves between any two widgets of the application; needsDisplay
    // sorts out those that cross this view's border.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this] { needsDisplay(); });
}

HUDScrollView::~HUDScrollView() {
    // The base class moves the focus while it deletes the children: this
    // view is no longer one to redraw by then.
    disconnect(focusConnection_);
}

QString HUDScrollView::description() const {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(metaObject()->className()),
                                       NSStringFromRect(QRectF(geometry())));
}

void HUDScrollView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

void HUDScrollView::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    update();
}

void HUDScrollView::setEnableDrawFocusRing(bool enable) {
    enableDrawFocusRing_ = enable;
    // Room for the one-point frame.
    setFrameStyle(enable ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    setLineWidth(1);
    update();
}

void HUDScrollView::setFocusRingAlwaysDark(bool dark) {
    focusRingAlwaysDark_ = dark;
    update();
}

// An inactive window counts as having no focused widget, so the frame goes dark there. When focus
// enters a field inside, the flag is still false, so the call records the field, repaints and
// returns true. A move on to a second field inside finds the flag already true and returns false,
// with lastResp_ still on the first.
bool HUDScrollView::needsDisplay() {
    if (!enableDrawFocusRing_) return false;
    QWidget* responder = nullptr;
    bool inside = false;
    if (window()->isActiveWindow()) {
        responder = QApplication::focusWidget();
        if (responder == lastResp_.data()) return false;
        inside = responder && isAncestorOf(responder);
    } else if (!lastResp_) {
        return false;
    }
    if (inside == shouldDrawFocusRing_) return false;
    shouldDrawFocusRing_ = inside;
    lastResp_ = responder;
    update();
    return true;
}

bool HUDScrollView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint: {
            // The base class paints first, so that the fill and frame from drawOwnArea end up on
            // top of what it drew.
            const bool handled = QScrollArea::event(event);
            drawOwnArea(static_cast<QPaintEvent*>(event));
            return handled;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            needsDisplay();
            break;
        default:
            break;
    }
    return QScrollArea::event(event);
}

void HUDScrollView::drawOwnArea(QPaintEvent* event) {
    waitIfNeeded(this);
    QPainter painter(this);
    const QColor fill =
        drawsBackground_ && backgroundColor_.isValid() ? backgroundColor_ : getSuperviewColor(this);
    for (const QRect& r : event->region()) painter.fillRect(r, fill);
    if (!enableDrawFocusRing_) return;
    // The frame always takes the main theme's strokes, whatever the view's key.
    const HUDTheme* t =
        HUDThemeManager::keyedManager()->themeForKey(QString::fromLatin1(kHUDGradientThemeKey));
    const QColor stroke =
        shouldDrawFocusRing_ && !focusRingAlwaysDark_ ? t->strokeColor() : t->darkStrokeColor();
    painter.setPen(QPen(stroke, 1.0));
    painter.setBrush(Qt::NoBrush);
    // Half a point in, the one-point pen covers just the outermost pixels: a 100 by 50 view gets a
    // rectangle from (0.5, 0.5) to (99.5, 49.5).
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void HUDScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    verticalScrollBar()->update();
    horizontalScrollBar()->update();
}

void HUDScrollView::mousePressEvent(QMouseEvent* event) {
    // A delegate that returns true has used up the click, and the base class does not see it.
    if (eventDelegate_ && eventDelegate_->mouseDown(event)) return;
    QScrollArea::mousePressEvent(event);
}

void HUDScrollView::dragEnterEvent(QDragEnterEvent* event) {
    forwardDragEnter(eventDelegate_, event);
}

void HUDScrollView::dragMoveEvent(QDragMoveEvent* event) {
    event->accept();
}

void HUDScrollView::dragLeaveEvent(QDragLeaveEvent* event) {
    if (eventDelegate_) eventDelegate_->draggingExited(event);
}

void HUDScrollView::dropEvent(QDropEvent* event) {
    forwardDrop(eventDelegate_, event);
}
