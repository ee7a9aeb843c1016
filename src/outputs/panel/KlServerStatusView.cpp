/*
 * Paints a status text that other threads may replace at any time, holding the lock only to copy
 * or store the string.
 */
#include "outputs/panel/KlServerStatusView.h"

#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageGeometry.h"

#include <QPainter>
#include <QPainterPath>

KlServerStatusView::KlServerStatusView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QString KlServerStatusView::serverStatus() const {
    std::lock_guard<std::mutex> guard(lock_);
    return serverStatus_;
}

// Stores the text without scheduling a repaint; it appears with the next paint event.
void KlServerStatusView::setServerStatus(const QString& text) {
    std::lock_guard<std::mutex> guard(lock_);
    serverStatus_ = text;
}

void KlServerStatusView::paintEvent(QPaintEvent*) {
    const QString text = serverStatus();
    // Only a null text paints nothing; an empty one still gets its backing.
    if (text.isNull()) return;
    AttributedString status = attrStringWithColor(text, Qt::yellow);
    setLineBreakMode(status, LineBreakMode::Clip);
    const QSizeF size = status.size();
    QRectF frame = getCenteredRectNoScaling(QRectF(visibleRegion().boundingRect()), size.width(),
                                            size.height());
    // The text's lower edge sits 100 points below the view's top.
    frame.moveTop(rect().top() + 100 - frame.height());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath backing;
    // Text 20 high spans 80 to 100, so its backing reaches from 60 to 120.
    backing.addRoundedRect(frame.adjusted(-20, -20, 20, 20), 8, 8);
    painter.fillPath(backing, QColor(0, 0, 0, 204));
    status.draw(painter, frame);
}
