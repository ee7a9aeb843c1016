/*
 * Paints the background of a separable panel and divides its area between the header and the
 * container, which it reaches through a guarded pointer to the controller. A resize event places
 * both children. Painting takes one of two routes: the inset look, drawn directly or from a cached
 * image, or a plain fill with a border whose colour depends on whether the window is a panel. The
 * size limits apply in setFrame() and setFrameSize() only; Qt's own resize() and setGeometry()
 * pass them by.
 */
#include "hud/windows/VSeparableView.h"

#include "hud/theme/HUDTheme.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/HUDHeaderView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/VSeparableController.h"

#include <QPaintEvent>
#include <QPainter>

VSeparableView::VSeparableView(VSeparableController* controller, QWidget* parent)
    : HUDView(parent), toController_(controller) {}

void VSeparableView::setIsInsetView(bool on) {
    isInsetView_ = on;
    update();
}

// With a 22-high header the floor is 62; a minHeight of 50 leaves it at 62 and one of 100 raises
// it to 100. A hidden header still counts with its height.
int VSeparableView::minimumFrameHeight() const {
    const HUDHeaderView* header = toController_ ? toController_->getHeaderView() : nullptr;
    int height = (header ? header->height() : 0) + 40;
    if (minHeight_ != 0) height = std::max(height, int(minHeight_));
    return height;
}

void VSeparableView::setFrame(const QRect& frame) {
    setGeometry(QRect(frame.topLeft(),
                      QSize(frame.width(), std::max(frame.height(), minimumFrameHeight()))));
}

void VSeparableView::setFrameSize(const QSize& size) {
    int width = size.width();
    if (minWidth_ != 0) width = std::max(width, int(minWidth_));
    resize(width, std::max(size.height(), minimumFrameHeight()));
    update();
}

// A hidden header takes no room: in a 300-high view with a 22-high header the container gets y 22
// and height 278, or y 0 and height 300 when the header is hidden. Once the controller is gone the
// children are left as they are.
void VSeparableView::resizeEvent(QResizeEvent* event) {
    HUDView::resizeEvent(event);
    if (!toController_) return;
    HUDHeaderView* header = toController_->getHeaderView();
    QWidget* container = toController_->getContainerView();
    const int top = header && !header->isHidden() ? header->height() : 0;
    if (header) header->setGeometry(0, 0, width(), header->height());
    if (container) container->setGeometry(0, top, width(), height() - top);
}

void VSeparableView::drawHeaderUnderline(QPainter& painter) {
    const HUDHeaderView* header = toController_ ? toController_->getHeaderView() : nullptr;
    if (!header) return;
    // Below the header strip, which is at the top in these coordinates.
    painter.fillRect(QRectF(1, header->height() - 1, width() - 2, 1),
                     theme(this)->darkStrokeColor());
}

void VSeparableView::drawInsetFooterLineY(QPainter& painter) {
    painter.fillRect(QRectF(1, insetFooterLineY_, width() - 2, 1), theme(this)->darkStrokeColor());
}

void VSeparableView::drawInsetRect(QPainter& painter, const QRect& dirty) {
    const QRect inner = rect().adjusted(4, 4, -4, -4);
    const HUDHeaderView* header = toController_ ? toController_->getHeaderView() : nullptr;
    const bool headerShown = header && !header->isHidden();
    rebuiltBackground_ = false;
    // A repaint that stays at least 4 points inside the edges cannot touch the inset border, so a
    // flat fill and the lines are enough and the cached image is not needed.
    if (inner.contains(dirty)) {
        // Source mode replaces the old pixels instead of blending with them; normal blending is
        // restored before the lines are drawn.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(dirty, normalSolidFill());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (headerShown) drawHeaderUnderline(painter);
        if (insetFooterLineY_ != 0) drawInsetFooterLineY(painter);
        return;
    }
    // The cache is compared by size alone, so the image is rebuilt on the first border repaint
    // after a resize and reused until the size changes again.
    if (backgroundImg_.size() != size()) {
        backgroundImg_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        backgroundImg_.fill(Qt::transparent);
        QPainter cache(&backgroundImg_);
        cache.fillRect(rect(), normalSolidFill());
        HUDTheme::drawInsetBoxInRect(cache, QRectF(0, 0, width(), height() - 2), true);
        if (headerShown) drawHeaderUnderline(cache);
        if (insetFooterLineY_ != 0) drawInsetFooterLineY(cache);
        rebuiltBackground_ = true;
    }
    // The image has the view's size, so the same rectangle serves as source and target.
    painter.drawImage(dirty, backgroundImg_, dirty);
}

void VSeparableView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (isInsetView_) {
        drawInsetRect(painter, event->rect());
        return;
    }
    waitIfNeeded(this);
    const auto* window = qobject_cast<const HUDThemeKeloWindow*>(this->window());
    const bool panel = window && window->isPanel();
    painter.fillRect(event->rect(), panel ? floatingWindowColor() : backgroundColor());
    if (isBorderless_) return;
    painter.setClipRect(event->rect());
    // In a panel the border takes the fill's colour and so does not show.
    painter.setPen(QPen(panel ? floatingWindowColor() : theme(this)->darkStrokeColor(), 1));
    // A 1-wide pen is centred on its path, so the half-point inset puts the border exactly on the
    // outermost row and column of pixels instead of across two.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

VSeparableController* VSeparableView::getController() const { return toController_; }
